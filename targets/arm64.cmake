# 64-bit ARM Linux (Debian arm64, Raspberry Pi OS), cross-built with Debian's
# aarch64 compilers on the sysroot the set-up fetched (.deps/arm64-sysroot).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triple aarch64-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})

set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
# The archivers that understand link-time-optimised objects.
set(CMAKE_AR ${triple}-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib CACHE FILEPATH "")
set(CMAKE_C_COMPILER_AR ${CMAKE_AR})
set(CMAKE_CXX_COMPILER_AR ${CMAKE_AR})
set(CMAKE_C_COMPILER_RANLIB ${CMAKE_RANLIB})
set(CMAKE_CXX_COMPILER_RANLIB ${CMAKE_RANLIB})

if(NOT VANTOREL_SYSROOT)
  set(VANTOREL_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../.deps/arm64-sysroot")
endif()
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTOREL_SYSROOT)
set(CMAKE_SYSROOT "${VANTOREL_SYSROOT}")

# A Raspberry Pi's GPU (Mesa's v3d) offers OpenGL ES 3.1 and desktop OpenGL
# only up to 3.1, so raylib draws with OpenGL ES 3.0 here, through EGL.
set(VANTOREL_OPENGL "ES 3.0")

# Headers and libraries only from the sysroot and the prefix the set-up built
# for this target; packages from CMAKE_PREFIX_PATH too.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
