# Packs the page's assets/ (web/assets.js): cmake -DSOURCE=TREE -DOUT=BUILD -P assets.cmake
# OUT/assets.list names the files, one a line, as CMakeLists.txt found them.
# vantorel.data holds them one after the other; assets-packed.js is
# web/assets.js with each file's name and size, and the data's SHA-256.
file(STRINGS "${OUT}/assets.list" names)
set(files)
set(table)
foreach(name IN LISTS names)
  file(SIZE "${SOURCE}/assets/${name}" size)
  list(APPEND files "${SOURCE}/assets/${name}")
  string(REPLACE "\\" "\\\\" quoted "${name}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(APPEND table "[\"assets/${quoted}\", ${size}], ")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat ${files} OUTPUT_FILE "${OUT}/vantorel.data" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not pack assets/ into ${OUT}/vantorel.data")
endif()
file(SIZE "${OUT}/vantorel.data" ASSETS_SIZE)
file(SHA256 "${OUT}/vantorel.data" ASSETS_SHA256)
string(REGEX REPLACE ", $" "" table "${table}")
set(ASSETS_FILES "[${table}]")
configure_file("${CMAKE_CURRENT_LIST_DIR}/assets.js" "${OUT}/assets-packed.js" @ONLY)
