# Reads program.cmake, the one file that names the program, before project():
# checks each value, and works out what the data files and packages say
# (PROGRAM_MAN_TITLE and the rest below). make rename and make version
# write program.cmake; data/program.sh is how make and the scripts read it.
# make rename checks the file it is about to write so:
#   cmake -DNAMES_FILE=FILE -P data/names.cmake
# The tree's top, spelled as CMake spells it elsewhere: one file named two
# ways would be two of Ninja's rules for it.
get_filename_component(names_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(names_file "${names_top}/program.cmake")
if(NAMES_FILE)
  set(names_file "${NAMES_FILE}")
endif()
# (CMake reads an included file again when it changes.)
include("${names_file}")
# What else is read here, CMake reads again when it changes.
macro(names_read file)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  endif()
endmacro()

function(names_wrong key why)
  message(FATAL_ERROR "program.cmake: PROGRAM_${key} \"${PROGRAM_${key}}\" ${why}. "
    "make rename NAME=... PACKAGE=... ID=... MAINTAINER=... HOMEPAGE=... and make version VERSION=... set them, with everything that must agree")
endfunction()

# make and the scripts read each line with sed, before CMake is installed:
# the value CMake sees must be the one they see.
set(name_keys NAME PACKAGE ID VERSION SUMMARY MAINTAINER HOMEPAGE LICENSE ICON)
file(STRINGS "${names_file}" name_lines ENCODING UTF-8 REGEX "^set\\(PROGRAM_")
foreach(key IN LISTS name_keys)
  set(seen "")
  set(found FALSE)
  foreach(line IN LISTS name_lines)
    if(line MATCHES "^set\\(PROGRAM_${key} \"(.*)\"\\)$")
      set(seen "${CMAKE_MATCH_1}")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found OR NOT seen STREQUAL "${PROGRAM_${key}}")
    message(FATAL_ERROR "program.cmake: make reads each value from a line of its own, set(PROGRAM_${key} \"value\"), "
      "and found none for PROGRAM_${key} that gives \"${PROGRAM_${key}}\"; write it so")
  endif()
endforeach()

# The name goes into a desktop entry, XML, HTML, JavaScript, roff, NSIS and
# Windows resources, and the package name into every file name: each is
# held to what all of them take as it is.
string(LENGTH "${PROGRAM_NAME}" name_length)
if(name_length EQUAL 0 OR PROGRAM_NAME MATCHES "[\"\\\\$`<>&@;]|^[ .'-]| $")
  names_wrong(NAME "is empty, starts or ends with a space, or has one of \" \\ $ ` < > & @ ; in it, which one of its files would take as code")
endif()
# Debian policy's package name, which is also a file name on every target,
# and not one of the project's own targets.
if(NOT PROGRAM_PACKAGE MATCHES "^[a-z0-9][a-z0-9+.-]+$")
  names_wrong(PACKAGE "is not a Debian package name: two or more of a-z, 0-9, + - and ., starting with a letter or digit")
endif()
if(PROGRAM_PACKAGE MATCHES "^(all|test|install|package|package_source|clean|help|edit_cache|rebuild_cache|list_install_components|tour|sketch|assets|docs|approve|probe|snapshot|installer|bench|edits|floor|sdl2|game-files|xharness|raylib|glfw)$")
  names_wrong(PACKAGE "is the name of one of the build's own targets; choose another")
endif()
if(NOT PROGRAM_ID MATCHES "^[A-Za-z][A-Za-z0-9_-]*(\\.[A-Za-z0-9_][A-Za-z0-9_-]*)+$")
  names_wrong(ID "is not a reverse-DNS id (org.example.program)")
endif()
if(NOT PROGRAM_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  names_wrong(VERSION "is not MAJOR.MINOR.PATCH, as CMake, Windows' version information and Debian each take it")
endif()
if(NOT PROGRAM_MAINTAINER MATCHES "^[^<>\"]+ <[^<> @\"]+@[^<> \"]+>$")
  names_wrong(MAINTAINER "is not \"Full Name <address@example.org>\"")
endif()
if(NOT PROGRAM_HOMEPAGE STREQUAL "" AND NOT PROGRAM_HOMEPAGE MATCHES "^https?://[^ \"<>&]+$")
  names_wrong(HOMEPAGE "is not an http or https address (or empty, for none yet)")
endif()
if(NOT PROGRAM_LICENSE MATCHES "^[A-Za-z0-9.+-]+$" OR PROGRAM_SUMMARY STREQUAL "" OR PROGRAM_SUMMARY MATCHES "[\"\\\\$`<>&@;]")
  names_wrong(LICENSE "or the summary is not plain: the licence is an SPDX id (Zlib, MIT), the summary a line with none of \" \\ $ ` < > & @ ;")
endif()
set(PROGRAM_ICON_FILE "${names_top}/${PROGRAM_ICON}")
if(NOT PROGRAM_ICON MATCHES "\\.svg$" OR NOT EXISTS "${PROGRAM_ICON_FILE}")
  names_wrong(ICON "is not an SVG file in the tree (a path from its top, as data/icon.svg)")
endif()

# The manual page's title is the command's, in capitals; its text names the
# program in quotes when the name has a space.
string(TOUPPER "${PROGRAM_PACKAGE}" PROGRAM_MAN_TITLE)
set(PROGRAM_MAN_NAME "${PROGRAM_NAME}")
if(PROGRAM_NAME MATCHES " ")
  set(PROGRAM_MAN_NAME "\"${PROGRAM_NAME}\"")
endif()
set(PROGRAM_URL_LINE "")
if(PROGRAM_HOMEPAGE)
  set(PROGRAM_URL_LINE "\n  <url type=\"homepage\">${PROGRAM_HOMEPAGE}</url>")
endif()
# The Windows manifest's assembly name takes only ASCII letters, digits, . - _.
set(PROGRAM_MANIFEST_NAME "${PROGRAM_NAME}")
if(NOT PROGRAM_NAME MATCHES "^[A-Za-z0-9._-]+$")
  set(PROGRAM_MANIFEST_NAME "${PROGRAM_PACKAGE}")
endif()
# A JavaScript name for the page's own global, made from the package's.
string(REGEX REPLACE "[^a-z0-9]" "_" PROGRAM_JS "${PROGRAM_PACKAGE}")

# The release's date: CHANGELOG.md's entry for this version, which make
# version opens.
file(STRINGS "${names_top}/CHANGELOG.md" release REGEX "^## ${PROGRAM_VERSION} \\([0-9-]+\\)$" ENCODING UTF-8)
if(NOT release MATCHES "\\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)")
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${PROGRAM_VERSION} (YYYY-MM-DD)\" for program.cmake's version; "
    "make version VERSION=${PROGRAM_VERSION} opens one")
endif()
set(PROGRAM_RELEASE_DATE "${CMAKE_MATCH_1}")
names_read("${names_top}/CHANGELOG.md")

# Who holds the copyright, from LICENSE's first line, and its terms as the
# copyright file's format writes them (one space in, "." for a blank line).
file(READ "${names_top}/LICENSE" license_text)
if(NOT license_text MATCHES "^Copyright \\(c\\) (([0-9, -]+) ([^\n]+))\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE does not start with a line 'Copyright (c) YEAR HOLDER', then its terms")
endif()
set(PROGRAM_COPYRIGHT "${CMAKE_MATCH_1}")
set(PROGRAM_COPYRIGHT_LINE "Copyright (c) ${CMAKE_MATCH_1}")
set(PROGRAM_COMPANY "${CMAKE_MATCH_3}")
string(REPLACE "\n" "\n " terms " ${CMAKE_MATCH_4}")
string(REGEX REPLACE "\n \n" "\n .\n" terms "${terms}")
string(REGEX REPLACE "\n \n" "\n .\n" PROGRAM_LICENSE_TEXT "${terms}")
names_read("${names_top}/LICENSE")
