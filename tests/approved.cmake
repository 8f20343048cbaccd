# Where make approve keeps its record of what the program does
# (tests/approved/: program.json and its pictures), which the checks of
# tests/program/ read when they run: a new record needs no new build.
# Included by tests/ and bench/; the first one defines the target.
if(TARGET approved_record)
  return()
endif()
add_library(approved_record INTERFACE)
target_compile_definitions(approved_record INTERFACE "APPROVED_DIR=\"${CMAKE_CURRENT_LIST_DIR}/approved\"")
target_include_directories(approved_record INTERFACE ${CMAKE_CURRENT_LIST_DIR})
