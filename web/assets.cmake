# Packs the page's assets/ and resources/ (web/assets.js):
# cmake -DSOURCE=TREE -DOUT=BUILD -DPROGRAM_PACKAGE=NAME -DPROGRAM_NAME=NAME -P assets.cmake
# OUT/assets.list names the files, one a line, as CMakeLists.txt found them.
# PACKAGE.data holds them one after the other; assets-packed.js is
# web/assets.js with each file's name and size, and the data's SHA-256.
file(STRINGS "${OUT}/assets.list" names)
set(files)
set(table)
foreach(name IN LISTS names)
  file(SIZE "${SOURCE}/${name}" size)
  list(APPEND files "${SOURCE}/${name}")
  string(REPLACE "\\" "\\\\" quoted "${name}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(APPEND table "[\"${quoted}\", ${size}], ")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E cat ${files} OUTPUT_FILE "${OUT}/${PROGRAM_PACKAGE}.data" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not pack the program's files into ${OUT}/${PROGRAM_PACKAGE}.data")
endif()
file(SIZE "${OUT}/${PROGRAM_PACKAGE}.data" ASSETS_SIZE)
file(SHA256 "${OUT}/${PROGRAM_PACKAGE}.data" ASSETS_SHA256)
string(REGEX REPLACE ", $" "" table "${table}")
set(ASSETS_FILES "[${table}]")
configure_file("${CMAKE_CURRENT_LIST_DIR}/assets.js" "${OUT}/assets-packed.js" @ONLY)
