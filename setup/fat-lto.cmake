# Read by deps.sh's builds of raylib and GLFW (CMAKE_PROJECT_INCLUDE), after
# each project() has set up its compiler: their link-time-optimised objects
# also carry ordinary code (fat objects), so that one build serves both the
# release program's LTO link and the edit loop's quick link without it.
# CMake's own LTO options for GCC ask for thin objects, after any flag given
# on the command line, so they are changed here.
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILE_OPTIONS_IPO)
    list(REMOVE_ITEM CMAKE_${lang}_COMPILE_OPTIONS_IPO -fno-fat-lto-objects)
    list(APPEND CMAKE_${lang}_COMPILE_OPTIONS_IPO -ffat-lto-objects)
  endif()
endforeach()
