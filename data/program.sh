#!/bin/sh
# One value of program.cmake, as make and the scripts read it: the line
# set(PROGRAM_KEY "value"). CMake checks at each configure that it reads
# the file the same way (CMakeLists.txt).
# Usage: data/program.sh KEY [PROGRAM_CMAKE]
sed -n "s/^set(PROGRAM_$1 \"\\(.*\\)\")\$/\\1/p" "${2:-$(dirname "$0")/../program.cmake}"
