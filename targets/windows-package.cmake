# The Windows program and what it ships in: included by CMakeLists.txt for a
# Windows build (make windows, make package-windows).

# How it is linked (the GUI subsystem, static, stripped) is CMakeLists.txt's,
# as for every raylib program of this target.

# The icon, drawn from program.cmake's SVG at the sizes Windows shows, as the
# program's first icon resource; GLFW takes the one named GLFW_ICON for the window.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
  add_custom_command(OUTPUT icon-${size}.png
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o icon-${size}.png ${PROGRAM_ICON_FILE}
    DEPENDS ${PROGRAM_ICON_FILE} VERBATIM)
  list(APPEND icon_pngs icon-${size}.png)
endforeach()
# The largest is kept as PNG inside the icon, as Windows' own are.
list(REMOVE_ITEM icon_pngs icon-256.png)
add_custom_command(OUTPUT ${PROGRAM_PACKAGE}.ico
  COMMAND ${ICOTOOL} -c -o ${PROGRAM_PACKAGE}.ico ${icon_pngs} -r icon-256.png
  DEPENDS ${icon_pngs} icon-256.png VERBATIM)

# The version information, in the program and in its installer: program.cmake's
# name and version, and the copyright line of LICENSE, whose holder is the
# company (data/names.cmake read them).
set(VANTOREL_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
string(REPLACE "." "," VANTOREL_VERSION_COMMAS ${VANTOREL_VERSION4})
set(VANTOREL_ICO ${CMAKE_BINARY_DIR}/${PROGRAM_PACKAGE}.ico)
set(VANTOREL_MANIFEST ${CMAKE_BINARY_DIR}/${PROGRAM_PACKAGE}.manifest)
configure_file(targets/windows.manifest.in ${PROGRAM_PACKAGE}.manifest @ONLY)
configure_file(targets/windows.rc.in ${PROGRAM_PACKAGE}.rc @ONLY)
target_sources(${PROGRAM_PACKAGE} PRIVATE ${CMAKE_BINARY_DIR}/${PROGRAM_PACKAGE}.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/${PROGRAM_PACKAGE}.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/${PROGRAM_PACKAGE}.ico;${CMAKE_BINARY_DIR}/${PROGRAM_PACKAGE}.manifest")

# LICENSES.txt: everything linked into the program. raylib, GLFW and each of
# raylib's bundled files its build compiled in, as the set-up read them from
# their sources; the mingw-w64 runtime (its C runtime and winpthreads); and
# libgcc and libstdc++, under the GPL with GCC's runtime library exception.
set(linked "${raylib_DIR}/../../../share/doc/linked/copyright")
set(mingw_notices /usr/share/doc/mingw-w64-common/copyright)
set(gcc_notices /usr/share/doc/gcc-mingw-w64-base/copyright)
foreach(part linked mingw_notices gcc_notices)
  if(NOT EXISTS "${${part}}")
    message(FATAL_ERROR "${${part}} is missing, so LICENSES.txt could not cover what is linked in; "
      "run ./deps.sh windows (raylib's and GLFW's are written beside the libraries it builds)")
  endif()
endforeach()
file(READ "${linked}" linked_text)
set(licence "${PROGRAM_LICENSE} licence")
if(PROGRAM_LICENSE STREQUAL "Zlib")
  set(licence "zlib licence")
endif()
file(READ "${mingw_notices}" mingw_text)
file(READ "${gcc_notices}" gcc_text)
string(REGEX MATCH "GCC RUNTIME LIBRARY EXCEPTION.*2\\. No Weakening of GCC Copyleft\\.[^\n]*\n([^\n]+\n)*" exception "${gcc_text}")
if(NOT exception)
  message(FATAL_ERROR "found no GCC runtime library exception in ${gcc_notices}")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/LICENSES.txt
  "What is linked into ${PROGRAM_PACKAGE}.exe, and under which terms. ${PROGRAM_NAME} itself is\n"
  "under the ${licence} (LICENSE.txt).\n\n"
  "== raylib, GLFW, and raylib's bundled files compiled in ==\n${linked_text}\n"
  "== The mingw-w64 runtime (C runtime, winpthreads), from Debian's mingw-w64 ==\n\n${mingw_text}\n"
  "== libgcc and libstdc++, from GCC (Debian's gcc-mingw-w64) ==\n\n"
  "They are under the GNU General Public License, version 3, with the GCC\n"
  "Runtime Library Exception, version 3.1, which lets a program compiled with\n"
  "GCC be conveyed under terms of its own:\n\n${exception}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${linked}" "${mingw_notices}" "${gcc_notices}")

# The zip: the program and both licence files, in a folder of the zip's name.
install(TARGETS ${PROGRAM_PACKAGE} RUNTIME DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${CMAKE_BINARY_DIR}/LICENSES.txt DESTINATION .)
# assets/ and resources/ beside the program, where runtime/assets.cpp looks.
foreach(folder IN LISTS VANTOREL_ASSET_FOLDERS)
  install(DIRECTORY ${folder} DESTINATION . PATTERN ".*" EXCLUDE)
endforeach()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROGRAM_PACKAGE})
set(CPACK_PACKAGE_FILE_NAME ${PROGRAM_PACKAGE}-${PROJECT_VERSION}-windows-x86_64)
include(CPack)

# The installer (make package-windows): NSIS, with a Start-menu entry, an
# uninstaller and the silent mode NSIS gives every installer (/S).
find_program(MAKENSIS makensis)
# assets/ and resources/ in the installer: each file, and each folder, which the
# uninstaller removes only when nothing of the user's is left in it. With
# none, the script is given nothing and makes the same installer.
set(asset_scripts)
if(VANTOREL_ASSETS)
  set(put "")
  set(take "")
  set(folders "")
  foreach(name IN LISTS VANTOREL_ASSETS)
    string(REPLACE "/" "\\" win "${name}")
    get_filename_component(dir "${name}" DIRECTORY)
    string(REPLACE "/" "\\" windir "${dir}")
    string(APPEND put "  SetOutPath \"$INSTDIR\\${windir}\"\n  File \"${PROJECT_SOURCE_DIR}/${name}\"\n")
    string(APPEND take "  Delete \"$INSTDIR\\${win}\"\n")
    while(dir AND NOT dir IN_LIST folders)
      list(APPEND folders "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
  endforeach()
  # Deepest first.
  list(SORT folders ORDER DESCENDING)
  foreach(dir IN LISTS folders)
    string(REPLACE "/" "\\" windir "${dir}")
    string(APPEND take "  RMDir \"$INSTDIR\\${windir}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT assets-install.nsh CONTENT "${put}")
  file(CONFIGURE OUTPUT assets-uninstall.nsh CONTENT "${take}")
  set(asset_scripts -DASSETS_INSTALL=${CMAKE_BINARY_DIR}/assets-install.nsh -DASSETS_UNINSTALL=${CMAKE_BINARY_DIR}/assets-uninstall.nsh)
endif()
if(MAKENSIS)
  # makensis reads its arguments in the locale's character set, and the
  # names are UTF-8 (a login with no LANG is POSIX, where it cannot).
  add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION} -DVERSION4=${VANTOREL_VERSION4}
      "-DNAME=${PROGRAM_NAME}" -DPACKAGE=${PROGRAM_PACKAGE}
      "-DCOMPANY=${PROGRAM_COMPANY}" "-DCOPYRIGHT=${PROGRAM_COPYRIGHT_LINE}" -DEXE=$<TARGET_FILE:${PROGRAM_PACKAGE}>
      -DICON=${CMAKE_BINARY_DIR}/${PROGRAM_PACKAGE}.ico -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
      -DLICENSES=${CMAKE_BINARY_DIR}/LICENSES.txt -DOUTFILE=${CMAKE_BINARY_DIR}/${PROGRAM_PACKAGE}-${PROJECT_VERSION}-setup.exe
      -DOUTNAME=${PROGRAM_PACKAGE}-${PROJECT_VERSION}-setup.exe ${asset_scripts}
      ${PROJECT_SOURCE_DIR}/targets/windows-installer.nsi
    DEPENDS ${PROGRAM_PACKAGE} ${CMAKE_BINARY_DIR}/${PROGRAM_PACKAGE}.ico ${PROJECT_SOURCE_DIR}/targets/windows-installer.nsi
    COMMENT "Making ${PROGRAM_PACKAGE}-${PROJECT_VERSION}-setup.exe with NSIS" VERBATIM)
else()
  add_custom_target(installer
    COMMAND ${CMAKE_COMMAND} -E echo "makensis is missing: ./deps.sh windowspackage installs NSIS, then configure again"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
