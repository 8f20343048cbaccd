# Where make approve keeps its record of what the program does
# (tests/approved/: program.json and its pictures), which the checks of
# tests/program/ read when they run: a new record needs no new build.
# Included by tests/ and bench/; the first one defines the target.
if(TARGET approved_record)
  return()
endif()
# Read and written with nlohmann/json (Debian's nlohmann-json3-dev).
find_package(nlohmann_json 3.2 REQUIRED)
add_library(approved_record INTERFACE)
target_link_libraries(approved_record INTERFACE nlohmann_json::nlohmann_json)
target_compile_definitions(approved_record INTERFACE "APPROVED_DIR=\"${CMAKE_CURRENT_LIST_DIR}/approved\"")
target_include_directories(approved_record INTERFACE ${CMAKE_CURRENT_LIST_DIR})
