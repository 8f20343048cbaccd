# What make approve saw the program do (tests/approved/program.json and its
# pictures), as compile definitions for the checks that hold main.cpp to it.
# A renewed record configures the tests again. Included by tests/ and
# bench/; the first one defines the target.
if(TARGET approved_record)
  return()
endif()
set(record_dir ${CMAKE_CURRENT_LIST_DIR}/approved)
set(record ${record_dir}/program.json)
if(NOT EXISTS ${record})
  message(FATAL_ERROR "${record} is missing: the tests hold main.cpp to what you approved there; run make approve")
endif()
file(READ ${record} json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${record})
# A text value as a C string literal.
function(c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
set(defs "APPROVED_DIR=\"${record_dir}\"")
# Every key, whether or not the record holds it: one left out is the empty text.
foreach(key title size resizable position type state decorated samples pacing "first frame" "later frame"
    log "own output" "error output" "files written" escape "close control" "after close" minimised "no display")
  string(JSON value ERROR_VARIABLE missing GET "${json}" "${key}")
  if(missing)
    set(value "")
  endif()
  string(TOUPPER "${key}" name)
  string(REPLACE " " "_" name "${name}")
  c_string(value "${value}")
  list(APPEND defs "APPROVED_${name}=${value}")
endforeach()
add_library(approved_record INTERFACE)
target_compile_definitions(approved_record INTERFACE ${defs})
target_include_directories(approved_record INTERFACE ${CMAKE_CURRENT_LIST_DIR})
