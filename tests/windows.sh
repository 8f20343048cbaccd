#!/usr/bin/env bash
# What only the Windows program has, beside the behaviour suite that runs it
# under Wine. Usage: windows.sh CASE SOURCE_DIR BUILD_DIR PROBE
#   Program    GUI subsystem, Windows' own DLLs only, the icon at every size
#   Zip        the program and licence files that cover all that is linked in
#   Installer  a silent install under Wine, the installed program run and
#              looked at, then the uninstaller, which leaves nothing behind
set -euo pipefail
case=$1 src=$2 build=$3 probe=$4
version=$(sed -n 's/^project(vantorel VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
exe=$build/vantorel.exe
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-windows.XXXXXX")
server= prefix=
cleanup() {
    [[ -z $server ]] || kill "$server" 2>/dev/null || true
    rm -rf "$scratch" ${prefix:+"$prefix"}
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

case $case in
Program)
    dump=$(x86_64-w64-mingw32-objdump -p "$exe")
    grep -q 'Subsystem.*(Windows GUI)' <<<"$dump" || fail "not a GUI program, so a console window opens with it"
    # What every Windows has; a runtime DLL (libstdc++, libgcc, winpthread) would have to ship beside it.
    system=" ADVAPI32.dll GDI32.dll IMM32.dll KERNEL32.dll msvcrt.dll OLE32.dll OPENGL32.dll SHELL32.dll USER32.dll WINMM.dll "
    while read -r dll; do
        [[ $system == *" $dll "* ]] || fail "imports $dll, which is not Windows' own"
    done < <(sed -n 's/^\tDLL Name: //p' <<<"$dump")
    [[ -n $(sed -n 's/^\tDLL Name: //p' <<<"$dump") ]] || fail "objdump found no imports at all"
    # Explorer shows the first icon group, and GLFW gives the window the one named GLFW_ICON.
    wrestool -x --type=14 --name=GLFW_ICON -o "$scratch/icon.ico" "$exe" 2>/dev/null || fail "no GLFW_ICON icon group"
    sizes=$(icotool -l "$scratch/icon.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\).*/\1x\2/p' |
        sort -n | paste -sd' ')
    [[ $sizes == "16x16 24x24 32x32 48x48 64x64 256x256" ]] || fail "icon sizes are '$sizes'"
    ;;
Zip)
    zip=$build/vantorel-$version-windows-x86_64.zip
    top=vantorel-$version-windows-x86_64
    listing=$(unzip -Z1 "$zip" | sort | paste -sd' ')
    [[ $listing == "$top/ $top/LICENSE.txt $top/LICENSES.txt $top/vantorel.exe" || $listing == "$top/LICENSE.txt $top/LICENSES.txt $top/vantorel.exe" ]] ||
        fail "the zip holds '$listing'"
    unzip -q "$zip" -d "$scratch"
    cmp -s "$scratch/$top/vantorel.exe" "$exe" || fail "the zip's vantorel.exe is not the one built"
    cmp -s "$scratch/$top/LICENSE.txt" "$src/LICENSE" || fail "the zip's LICENSE.txt is not LICENSE"
    licences=$scratch/$top/LICENSES.txt
    # Every component the set-up saw compiled into the libraries, then the runtimes.
    while read -r component; do
        grep -qxF "Files: $component" "$licences" || fail "LICENSES.txt has no paragraph for $component"
    done <"$src/.deps/windows/share/doc/linked/components"
    grep -q 'Upstream-Name: mingw-w64' "$licences" || fail "LICENSES.txt lacks the mingw-w64 runtime's notices"
    grep -q 'mingw-w64-libraries/winpthreads' "$licences" || fail "LICENSES.txt lacks winpthreads"
    grep -q '^GCC RUNTIME LIBRARY EXCEPTION' "$licences" && grep -q 'No Weakening of GCC Copyleft' "$licences" ||
        fail "LICENSES.txt lacks GCC's runtime library exception"
    ;;
Installer)
    setup=$build/vantorel-$version-setup.exe
    # A prefix of its own beside the template, whose files it links to.
    export VANTOREL_WINE_DIR=$build/wine VANTOREL_WINEPREFIX=$build/wine/installer.$$
    prefix=$VANTOREL_WINEPREFIX
    installed="$prefix/drive_c/Program Files/Vantorel"
    shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vantorel.lnk"
    key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorel'
    run() { "$src/targets/windows-run" "$@"; }
    # Every Wine process of the prefix has ended (an uninstaller goes on from a copy of itself).
    settled() { WINEPREFIX=$VANTOREL_WINEPREFIX wineserver -w; }

    # A display from the start, as a person's desktop has: Wine keeps the
    # prefix's desktop from the first program it runs there.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 640x640x24 3>"$scratch/display" >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 300); do [[ -s $scratch/display ]] && break; sleep 0.1; done
    export DISPLAY=:$(head -n1 "$scratch/display")

    run "$setup" /S || fail "setup.exe /S exited $?"
    settled
    for f in vantorel.exe LICENSE.txt LICENSES.txt uninstall.exe; do
        [[ -f $installed/$f ]] || fail "the installer left no $f in Program Files\\Vantorel"
    done
    cmp -s "$installed/vantorel.exe" "$exe" || fail "the installed vantorel.exe is not the one built"
    [[ -f $shortcut ]] || fail "no Start-menu entry"
    run reg query "$key" >/dev/null 2>&1 || fail "no uninstall entry in the registry"

    # The installed program: the square, then Escape ends it with 0.
    (cd "$scratch" && XDG_CACHE_HOME=$scratch/cache run "$installed/vantorel.exe" >"$scratch/out" 2>&1) &
    program=$!
    "$probe" || fail "the installed program did not show the square"
    status=0
    wait "$program" || status=$?
    ((status == 0)) || fail "the installed program exited $status after Escape: $(tail -n 5 "$scratch/out")"
    settled

    run "$installed/uninstall.exe" /S || fail "uninstall.exe /S exited $?"
    settled
    [[ ! -e $installed ]] || fail "the uninstaller left $(ls -A "$installed" | paste -sd' ') in Program Files\\Vantorel"
    [[ ! -e $shortcut ]] || fail "the uninstaller left the Start-menu entry"
    ! run reg query "$key" >/dev/null 2>&1 || fail "the uninstaller left its registry entry"
    settled
    ;;
*)
    echo "windows.sh: unknown case $case" >&2
    exit 2
    ;;
esac
((failed == 0)) && echo "pass: $case"
exit $failed
