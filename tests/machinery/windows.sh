#!/usr/bin/env bash
# What only the Windows program has, beside the behaviour suite that runs it
# under Wine. Usage: windows.sh CASE SOURCE_DIR BUILD_DIR PROBE
#   Program    GUI subsystem, Windows' own DLLs only, the icon at every size,
#              the embedded manifest and the version information
#   Zip        the program and licence files that cover all that is linked in
#   Installer  silent installs under Wine: the uninstall entry, the program
#              started from the Start menu, an install over a running program,
#              a move to another folder and an upgrade into it, and the
#              uninstaller, which leaves nothing of the installer's behind
#   Assets     BUILD_DIR built with assets/ (tests/machinery/assets_test.cpp): its
#              installer into a folder named outside the ANSI code page and
#              into another, the program showing its file from each (from the
#              Start menu in the second), and an uninstall that keeps what
#              the user added to assets\
# With TITLE and OLD, the program is the machinery's sketch renamed TITLE
# from OLD (tests/machinery/rename.sh): the probe looks for it so, and
# nothing the installer puts in place says OLD, in any case.
set -euo pipefail
case=$1 src=$2 build=$3 probe=("$4") title=${5:-} old=${6:-}
[[ -z $title ]] || probe+=(--title "$title")
# Named as program.cmake names the program.
name=$("$src/data/program.sh" NAME) package=$("$src/data/program.sh" PACKAGE) version=$("$src/data/program.sh" VERSION)
copyright=$(grep -m1 '^Copyright ' "$src/LICENSE")
company=$(sed -E 's/^Copyright \(c\) [0-9, -]+ //' <<<"$copyright")
exe=$build/$package.exe
scratch=$(mktemp -d "${TMPDIR:-/tmp}/windows-test.XXXXXX")
server= prefix=
cleanup() {
    [[ -z $server ]] || kill "$server" 2>/dev/null || true
    rm -rf "$scratch" ${prefix:+"$prefix"}
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# version_info FILE ORIGINAL-NAME DESCRIPTION: its VERSIONINFO resource holds
# the project's version, names and copyright.
version_info() {
    local rc field want file shown
    file=$(basename "$1")
    rc=$(x86_64-w64-mingw32-windres -i "$1" -O rc 2>/dev/null | sed -n '/VERSIONINFO/,/^END/p')
    [[ -n $rc ]] || { fail "$file has no version information"; return; }
    for field in FILEVERSION PRODUCTVERSION; do
        grep -qxF " $field ${version//./, }, 0" <<<"$rc" || fail "$file's $field is not $version.0"
    done
    while IFS='|' read -r field want; do
        # windres writes a character outside ASCII as its code in octal (ä: \344).
        shown=$(perl -CSDA -e 'print join "", map { ord($_) < 128 ? $_ : sprintf("\\%o", ord($_)) } split //, $ARGV[0]' "$want")
        grep -qxE "      VALUE \"$field\", L?\"$(sed 's/[][\\.*^$()+?{}|]/\\&/g' <<<"$shown")\"" <<<"$rc" || fail "$file's $field is not '$want'"
    done <<END
ProductName|$name
FileDescription|$3
FileVersion|$version
ProductVersion|$version
CompanyName|$company
LegalCopyright|$copyright
OriginalFilename|$2
END
}

# The installers' cases: a Wine prefix of the installer's own, beside the
# template whose files it links to, on a display from the start, as a
# person's desktop has (Wine keeps the prefix's desktop from the first
# program it runs there). What its drive holds then is in $scratch/before.
shortcut="C:\ProgramData\Microsoft\Windows\Start Menu\Programs\\$name.lnk"
key="HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\\$name"
# In the installers' prefix, each Wine command starts once the last one's
# Wine server has gone. Debian runs that server with -p0: it lets go of its
# socket the moment the prefix's last program ends, and a command that
# connects just then is reset ("wine client error:0: recvmsg: Connection
# reset by peer") and exits 1.
run() {
    [[ ! -d ${VANTOREL_WINEPREFIX:-/nonexistent} ]] || settled
    "$src/targets/windows-run" "$@"
}
# beside COMMAND...: a command while a program of the prefix runs, which keeps its server up.
beside() { "$src/targets/windows-run" "$@"; }
# What Wine's programs write to a pipe is in one of Windows' code pages, not
# UTF-8: reg's in the console's (437), the installer's in the ANSI one (1252).
console_text() { iconv -f CP437 -t UTF-8; }
windows_text() { iconv -f CP1252 -t UTF-8; }
# Every Wine process of the prefix has ended (an uninstaller goes on from a copy of itself).
settled() { WINEPREFIX=$VANTOREL_WINEPREFIX TMPDIR=$VANTOREL_WINE_DIR/tmp wineserver -w; }
# unix PATH: where a C:\ path of the prefix is here.
unix() { local p=${1#C:\\}; echo "$drive/${p//\\//}"; }
# What the prefix's drive holds, but for temporary files.
contents() { find "$drive" -path '*/Temp' -prune -o -print | sort; }
installer_prefix() {
    # What Wine's programs cache and set (Mesa's shader cache, say) stays in
    # the scratch folder, as in every other test; so does the runtime folder
    # its sound library would otherwise make in /tmp and leave there.
    export XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    export VANTOREL_WINE_DIR=${VANTOREL_WINE_DIR:-$build/wine}
    export VANTOREL_WINEPREFIX=$VANTOREL_WINE_DIR/installer.$$
    prefix=$VANTOREL_WINEPREFIX
    drive=$prefix/drive_c
    # Room for a window larger than the sketch's, whole on the screen.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1200x24 3>"$scratch/display" >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 300); do [[ -s $scratch/display ]] && break; sleep 0.1; done
    export DISPLAY=:$(head -n1 "$scratch/display")
    run cmd /c exit 0 >/dev/null 2>&1 || true
    settled
    contents >"$scratch/before"
}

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

    # The manifest Windows reads at start (resource type 24, RT_MANIFEST, id 1).
    manifest=$scratch/manifest.xml
    wrestool -x --raw --type=24 --name=1 -o "$manifest" "$exe" 2>/dev/null && [[ -s $manifest ]] || fail "no embedded manifest"
    xmllint --noout "$manifest" 2>/dev/null || fail "the manifest is not well-formed XML"
    in_manifest() { xmllint --xpath "$1" "$manifest" 2>/dev/null || true; }
    setting() { in_manifest "string(//*[local-name()='windowsSettings']/*[local-name()='$1'])"; }
    [[ $(in_manifest "string(//*[local-name()='requestedExecutionLevel']/@level)") == asInvoker ]] ||
        fail "the manifest does not run it asInvoker"
    # Windows 7, 8, 8.1, and 10 and 11.
    oses=$(in_manifest "//*[local-name()='supportedOS']/@Id" | sed 's/.*Id="\(.*\)"/\1/' | sort | paste -sd' ')
    [[ $oses == "{1f676c76-80e1-4239-95bb-83d0f6d0da78} {35138b9a-5d96-4fbd-8e2d-a2440225f93a} {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38} {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" ]] ||
        fail "the manifest's supportedOS are '$oses'"
    [[ $(setting activeCodePage) == UTF-8 ]] || fail "the manifest's activeCodePage is '$(setting activeCodePage)', not UTF-8"
    [[ $(setting longPathAware) == true ]] || fail "the manifest is not longPathAware"
    # What GLFW asks for at run time: per-monitor v2, per-monitor before it.
    [[ $(setting dpiAwareness) == "PerMonitorV2, PerMonitor" ]] || fail "the manifest's dpiAwareness is '$(setting dpiAwareness)'"
    [[ $(setting dpiAware) == true/pm ]] || fail "the manifest's dpiAware fallback is '$(setting dpiAware)'"
    [[ $(in_manifest "string(//*[local-name()='assemblyIdentity']/@version)") == "$version.0" ]] ||
        fail "the manifest's version is not $version.0"

    # The version information Explorer and Task Manager show, as windres reads it back.
    version_info "$exe" "$package.exe" "$name"
    ;;
Zip)
    zip=$build/$package-$version-windows-x86_64.zip
    top=$package-$version-windows-x86_64
    # Its files (not its folders): the program, the licences, and the tree's own assets/ (a dot file is none).
    listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort | paste -sd' ')
    want=$({
        printf '%s\n' "$top/LICENSE.txt" "$top/LICENSES.txt" "$top/$package.exe"
        [[ ! -d $src/assets ]] || (cd "$src" && find assets -type f ! -path '*/.*' -printf "$top/%p\n")
    } | sort | paste -sd' ')
    [[ $listing == "$want" ]] || fail "the zip holds '$listing', not '$want'"
    unzip -q "$zip" -d "$scratch"
    cmp -s "$scratch/$top/$package.exe" "$exe" || fail "the zip's $package.exe is not the one built"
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
    setup=$build/$package-$version-setup.exe
    version_info "$setup" "$package-$version-setup.exe" "$name installer"
    installer_prefix
    default="C:\Program Files\\$name" games="C:\Games\\$name"
    # entry: the uninstall entry as reg shows it, read once after each
    # install (a Wine command waits for the last one's server to go).
    entry() {
        local status=0
        run reg query "$key" >"$scratch/entry.raw" 2>&1 || status=$?
        console_text <"$scratch/entry.raw" | tr -d '\r' >"$scratch/entry"
        ((status == 0)) || fail "reg query of the uninstall entry exited $status: $(cat "$scratch/entry")"
    }
    # field NAME: the entry's value of NAME.
    field() { sed -n "s/^ *$1 *REG_[A-Z]* *//p" "$scratch/entry" | head -n1; }
    # is NAME WANT: the entry's NAME is WANT, else a failure naming what it is.
    is() {
        local value
        value=$(field "$1")
        [[ $value == "$2" ]] || fail "the uninstall entry's $1 is '$value', not '$2'"
    }
    # installed_in FOLDER: every file there is the build's, and the entry (read afresh) names it.
    installed_in() {
        local dir f
        entry
        dir=$(unix "$1")
        for f in $package.exe LICENSE.txt LICENSES.txt uninstall.exe; do
            [[ -f $dir/$f ]] || fail "the installer left no $f in $1"
        done
        cmp -s "$dir/$package.exe" "$exe" || fail "the $package.exe in $1 is not the one built"
        is InstallLocation "$1"
        is UninstallString "\"$1\\uninstall.exe\""
    }
    # shown [KEY...]: the program on the display shows the square; the keys, then Escape, are pressed.
    shown() { "${probe[@]}" "$@" >"$scratch/probe" 2>&1 || fail "the installed program did not show its approved picture: $(cat "$scratch/probe")"; }

    # Where Windows keeps programs, with the entry Apps & features lists.
    run "$setup" /S || fail "setup.exe /S exited $?"
    settled
    installed_in "$default"
    [[ -f $(unix "$shortcut") ]] || fail "no Start-menu entry"
    is DisplayName "$name"
    is DisplayVersion "$version"
    is Publisher "$company"
    is QuietUninstallString "\"$default\\uninstall.exe\" /S"
    if [[ -n $old ]]; then
        # Each file (its UTF-16 strings too), the uninstall entry and the shortcut.
        while IFS= read -r -d '' f; do
            ! tr -d '\0' <"$f" | grep -cai -- "$old" >/dev/null || fail "the installed $(basename "$f") says $old"
        done < <(find "$(unix "$default")" "$(unix "$shortcut")" -type f -print0)
        ! grep -cai -- "$old" "$scratch/entry" >/dev/null || fail "the uninstall entry says $old"
    fi
    # In KiB, as the files take it.
    # (its files, which is what NSIS counts: a folder of assets/ takes nothing)
    size=$(find "$(unix "$default")" -type f -printf '%s\n' | awk '{ n += $1 } END { printf "%d", (n + 1023) / 1024 }')
    estimated=$(($(field EstimatedSize) + 0))
    ((estimated >= size - 8 && estimated <= size + 8)) || fail "the uninstall entry's EstimatedSize is $estimated KiB; the files take $size"

    # Started from the Start menu, it works in the user's Pictures, where F12's screenshot lands.
    run start "$shortcut" >/dev/null 2>&1 || fail "the Start-menu entry did not start the program"
    shown F12
    settled
    shot=$(find "$drive/users" -path '*/Pictures/screenshot000.png' ! -path '*/Public/*')
    [[ -n $shot ]] || fail "F12 from the Start-menu entry left no screenshot000.png in the user's Pictures; found: $(cd "$drive" && find . -name 'screenshot*.png')"

    # Over a running program: it fails, says so, and leaves the old file alone.
    run "$(unix "$default")/$package.exe" >/dev/null 2>&1 &
    program=$!
    status=0
    "${probe[@]}" --no-escape >"$scratch/probe" 2>&1 || fail "the installed program did not show its approved picture: $(cat "$scratch/probe")"
    beside "$setup" /S 2>"$scratch/setup.err" || status=$?
    ((status == 2)) || fail "setup.exe /S over the running program exited $status, not 2"
    windows_text <"$scratch/setup.err" | grep -c "^$name is running from .*; close it, then run this again" >/dev/null ||
        fail "setup.exe /S over the running program said '$(windows_text <"$scratch/setup.err")'"
    shown
    wait "$program" || fail "the installed program exited $? after Escape"
    settled

    # Moved: /D= installs elsewhere, and the last folder goes with its entry.
    # (Renamed, the move and the upgrade are the same steps under other names.)
    last=$default
    if [[ -z $old ]]; then
        run "$setup" /S "/D=$games" || fail "setup.exe /S /D=$games exited $?"
        settled
        installed_in "$games"
        [[ ! -e $(unix "$default") ]] || fail "the move to $games left $default behind"
        # An upgrade goes where the last install went.
        run "$setup" /S || fail "the upgrade exited $?"
        settled
        installed_in "$games"
        [[ ! -e $(unix "$default") ]] || fail "the upgrade went to $default, not to $games"
        last=$games
    fi

    run "$(unix "$last")/uninstall.exe" /S || fail "uninstall.exe /S exited $?"
    settled
    status=0
    run reg query "$key" >"$scratch/entry.raw" 2>&1 || status=$?
    ((status == 1)) && console_text <"$scratch/entry.raw" | grep -c 'Unable to find the specified registry key' >/dev/null ||
        fail "the uninstaller left its registry entry: reg query exited $status: $(console_text <"$scratch/entry.raw" | tr -d '\r' | paste -sd' ')"
    # The screenshot is the user's, not the installer's: it stays.
    [[ -z $shot || -f $shot ]] || fail "the uninstaller removed the user's screenshot"
    [[ -z $shot ]] || rm -f "$shot"
    contents | diff "$scratch/before" - >"$scratch/left" ||
        fail "the installs and the uninstaller left this behind: $(grep '^[<>]' "$scratch/left" | paste -sd' ')"
    settled
    ;;
Assets)
    # A build with assets/ (tests/machinery/assets_test.cpp makes it in BUILD). Wine
    # writes a Start-menu shortcut to a folder named outside the ANSI code
    # page with that path in ANSI alone, and cannot start it then; so the
    # program is started from such a folder directly, and from the Start
    # menu in another.
    setup=$build/$package-$version-setup.exe
    installer_prefix
    # No space: Wine quotes an argument that has one, and NSIS takes /D= unquoted.
    for folder in "C:\Игры\\$name" "C:\Games\\$name"; do
        run "$setup" /S "/D=$folder" || fail "setup.exe /S /D=$folder exited $?"
        settled
        dir=$(unix "$folder")
        [[ -f $dir/assets/fixture.png ]] || fail "the installer left no assets\\fixture.png in $folder"
        [[ ! -e $dir/assets/.fixture.png.swp ]] || fail "the installer installed a dot file of assets/"
        if [[ $folder == *Games* ]]; then
            run start "$shortcut" >/dev/null 2>&1 || fail "the Start-menu entry did not start the program"
        else
            run "$dir/$package.exe" >/dev/null 2>&1 &
        fi
        "${probe[@]}" --assets >"$scratch/probe" 2>&1 || fail "the program installed in $folder did not show its file: $(cat "$scratch/probe")"
        settled
    done
    # The uninstaller takes its files and folders away, and keeps a file
    # the user added to assets\, and that folder.
    echo mine >"$dir/assets/mine.txt"
    run "$dir/uninstall.exe" /S || fail "uninstall.exe /S exited $?"
    settled
    [[ -f $dir/assets/mine.txt ]] || fail "the uninstaller removed a file the user added to assets\\"
    rm -f "$dir/assets/mine.txt"
    rmdir "$dir/assets" "$dir" "$(dirname "$dir")" 2>/dev/null ||
        fail "the uninstaller left more than the user's file in $folder: $(find "$dir" -type f | paste -sd' ')"
    contents | diff "$scratch/before" - >"$scratch/left" ||
        fail "the installs and the uninstaller left this behind: $(grep '^[<>]' "$scratch/left" | paste -sd' ')"
    settled
    ;;
*)
    echo "windows.sh: unknown case $case" >&2
    exit 2
    ;;
esac
((failed == 0)) && echo "pass: $case"
exit $failed
