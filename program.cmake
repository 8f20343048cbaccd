# Your program's name, and what is said about it: the one place for each.
# Everything that is built reads this file: the program's file names, its
# packages, its menu entry, its page, its Windows exe and installer.
# make rename and make version change it, with the files in the tree that
# must say the same (debian/, main.cpp's title, the tests' record);
# docs/naming.md lists what follows each line.
# One set(PROGRAM_... "value") a line: make reads it too, before CMake is installed.
set(PROGRAM_NAME "Vantorel")
set(PROGRAM_PACKAGE "vantorel")
set(PROGRAM_ID "org.vantorel.vantorel")
set(PROGRAM_VERSION "0.1.0")
set(PROGRAM_SUMMARY "minimal raylib sketch: a dark red square in a window")
set(PROGRAM_MAINTAINER "Vantorel developers <vantorel@example.org>")
set(PROGRAM_HOMEPAGE "")
set(PROGRAM_LICENSE "Zlib")
set(PROGRAM_ICON "data/icon.svg")
