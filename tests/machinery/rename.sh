#!/usr/bin/env bash
# The program under a name of its own, in a copy of this tree (the
# machinery's own sketch as its program, on this tree's .deps/): make rename
# NAME="Mottengärten" (or another name, for a tree of that name), then
# TARGET's packages. Nothing built says the old
# name, in any case: no file name, no file's text or binary strings (UTF-16
# ones too), nothing compressed inside; each file that keeps the name keeps
# the new one. For native, also: renaming back gives the same tree byte for
# byte, names.sh holds the renamed tree, lintian passes, the running
# window's WM_CLASS is the desktop entry's StartupWMClass, after make
# version to the next minor version every file of the .deb says it, and
# with a maintainer and homepage of its own nothing excuses a missing one. The other
# targets' own checks (windows.sh, arm64.sh) run on the renamed packages.
# Usage: rename.sh SOURCE_DIR native|web|windows|arm64 PROBE [CMAKE_PREFIX_PATH]
set -euo pipefail
# (Under pipefail a grep that stops at its first match would end what feeds
# it with SIGPIPE, and the pipe would fail; grep -c reads all of it.)
src=$1 target=$2 probe=$3 prefix_path=${4:-}
unset MAKEFLAGS MFLAGS MAKELEVEL SANITIZE PREFIX DESTDIR
# In the locale of a login with no LANG (POSIX), where a name outside ASCII
# is only bytes to every tool that builds it.
export LC_ALL=C
name="Mottengärten" package=mottengarten
# The tree's own version, whatever make version has made it; the version
# test takes the next minor one from there.
version=$("$src/data/program.sh" VERSION)
IFS=. read -r major minor _ <<<"$version"
next=$major.$((minor + 1)).0
old_name=$("$src/data/program.sh" NAME) old_package=$("$src/data/program.sh" PACKAGE) old_id=$("$src/data/program.sh" ID)
# A tree that has that name already gets another one outside ASCII.
if [[ $old_name == "$name" || $old_package == "$package" ]]; then
    name="Nachtfalterhöhle" package=nachtfalterhohle
fi
# The id the tree's own gives: each part that was the package name (or its
# id form, comet_field for comet-field) is the new one's.
id=$(tr '.' '\n' <<<"$old_id" | sed "s/^\(${old_package//./\\.}\|${old_package//[-+.]/_}\)\$/${package//[-+.]/_}/" | paste -sd.)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rename.XXXXXX")
server= program=
cleanup() {
    [[ -z $program ]] || kill "$program" 2>/dev/null || true
    [[ -z $server ]] || kill "$server" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
say() { echo "rename.sh: $*"; }
# made LOG COMMAND...: COMMAND in the tree, its output in LOG, shown if it fails.
made() {
    local log=$scratch/$1
    shift
    (cd "$tree" && "$@") >"$log" 2>&1 || { tail -n 30 "$log"; fail "$* failed in the renamed tree"; return 1; }
}
# unsaid WHERE PATH...: no file name under PATH, and no file's bytes
# (gzip'd ones unpacked, NULs of UTF-16 taken out) has the old name in it.
unsaid() {
    local where=$1 f
    shift
    while IFS= read -r -d '' f; do
        [[ ${f,,} != *"${old_package,,}"* && ${f,,} != *"${old_name,,}"* ]] || fail "$where: a file is named $f"
        [[ -f $f ]] || continue
        if [[ $f == *.gz ]]; then zcat "$f"; else cat "$f"; fi | tr -d '\0' | grep -caiF -e "$old_package" -e "$old_name" >/dev/null &&
            fail "$where: ${f#"$scratch"/} says $old_name"
    done < <(find "$@" -print0)
    return 0
}
# line FILE WANT: FILE has the line WANT.
line() { grep -qxF -- "$2" "$1" || fail "$(basename "$1") has no line '$2': $(head -c 600 "$1")"; }

# The machinery's sketch, titled as the tree names its program, renamed.
tree=$scratch/tree
mkdir -p "$tree"
"$src/tests/machinery/sources.sh" "$src" --sketch | tar -C "$tree" -xf -
[[ ! -d $src/.deps ]] || ln -s "$src/.deps" "$tree/.deps"
perl -CSDA -i -pe 'BEGIN { ($o, $n) = splice(@ARGV, 0, 2) } s/"\Q$o\E"/"$n"/g' Vantorel "$old_name" "$tree/main.cpp"
# The sketch's words too, under the tree's name, whatever the person has
# written in program.txt and program.cmake; a rename to the name the tree
# has makes what says them (debian/control) agree.
perl -CSDA -pe 'BEGIN { $n = shift } s/Vantorel/$n/g' "$old_name" "$src/tests/machinery/sketch.txt" >"$tree/program.txt"
sed -i "s/^set(PROGRAM_SUMMARY \".*\")\$/set(PROGRAM_SUMMARY \"$("$src/data/words.sh" summary)\")/" "$tree/program.cmake"
made sketch-words.log make rename NAME="$old_name" PACKAGE="$old_package" ID="$old_id" || exit 1
if [[ $target == native ]]; then
    cp -a "$tree" "$scratch/before"
fi
made rename.log make rename NAME="$name" || exit 1
for f in program.cmake main.cpp tests/approved/program.json debian/control debian/changelog; do
    grep -qxF "rename: changed $f" "$scratch/rename.log" || fail "make rename did not say it changed $f: $(cat "$scratch/rename.log")"
done
[[ $("$tree/data/program.sh" PACKAGE) == "$package" && $("$tree/data/program.sh" ID) == "$id" ]] ||
    fail "make rename NAME=\"$name\" made the package $("$tree/data/program.sh" PACKAGE) and the id $("$tree/data/program.sh" ID), not $package and $id"

case $target in
native)
    "$src/tests/program/names.sh" "$tree" >"$scratch/names" || fail "the renamed tree's names disagree: $(cat "$scratch/names")"
    # Renamed back, it is the tree it was, byte for byte (modes too).
    cp -a "$tree" "$scratch/back"
    (cd "$scratch/back" && make rename NAME="$old_name" PACKAGE="$old_package" ID="$old_id") >"$scratch/back.log" 2>&1 ||
        fail "renaming back failed: $(cat "$scratch/back.log")"
    rm -f "$scratch/back/.deps" "$scratch/before/.deps"
    diff -r "$scratch/before" "$scratch/back" >"$scratch/back.diff" || fail "renamed back, the tree differs: $(head -n 20 "$scratch/back.diff")"
    [[ -z $(cd "$scratch/before" && find . -printf '%m %p\n' | sort | diff - <(cd "$scratch/back" && find . -printf '%m %p\n' | sort)) ]] ||
        fail "renamed back, a file's mode differs"
    rm -rf "$scratch/back" "$scratch/before"
    # Any valid name, then this test's own next rename from there: names.sh
    # holds each tree, and the id's parts follow both ways (comet_field is
    # comet-field's), as this script works out the id at its start.
    while IFS='|' read -r other args; do
        cp -a "$tree" "$scratch/other"
        log=$scratch/other.log
        if ! (cd "$scratch/other" && eval "make rename NAME=\"\$other\" $args") >"$log" 2>&1; then
            fail "make rename NAME=\"$other\" $args failed: $(cat "$log")"
        elif ! "$src/tests/program/names.sh" "$scratch/other" >"$scratch/names"; then
            fail "renamed \"$other\", the tree's names disagree: $(cat "$scratch/names")"
        else
            was_package=$("$scratch/other/data/program.sh" PACKAGE) was_id=$("$scratch/other/data/program.sh" ID)
            want=$(tr '.' '\n' <<<"$was_id" | sed "s/^\(${was_package//./\\.}\|${was_package//[-+.]/_}\)\$/${package//[-+.]/_}/" | paste -sd.)
            (cd "$scratch/other" && make rename NAME="$name") >>"$log" 2>&1 ||
                fail "after \"$other\", make rename NAME=\"$name\" failed: $(cat "$log")"
            [[ $("$scratch/other/data/program.sh" PACKAGE) == "$package" && $("$scratch/other/data/program.sh" ID) == "$want" ]] ||
                fail "after \"$other\" ($was_package, $was_id), make rename NAME=\"$name\" made the package $("$scratch/other/data/program.sh" PACKAGE) and the id $("$scratch/other/data/program.sh" ID), not $package and $want: $(cat "$log")"
        fi
        rm -rf "$scratch/other"
    done <<'NAMES'
Comet Field|
Moth Garden|
Ünïcode Dreams|
Rock-Paper 3|
Mottengärten|PACKAGE=mottengarten ID=org.example.mottengarten
NAMES

    # The words about the program are still the sketch's, and make rename
    # says so; once they are the person's (program.txt), everything that
    # describes the program says them, and nothing the dark red square.
    grep -qF "still describes the sketch (a dark red square" "$scratch/rename.log" ||
        fail "make rename did not say that program.txt still describes the sketch: $(cat "$scratch/rename.log")"
    cat >"$tree/program.txt" <<WORDS
description:
$name drifts comets across a field of 960 by 540 pixels.

Steer the ship between them; a comet that touches it ends the game.

keys:
Space: fires the ship's gun.
Escape: ends the game.
WORDS
    sed -i 's/^set(PROGRAM_SUMMARY ".*")$/set(PROGRAM_SUMMARY "comets to steer between")/' "$tree/program.cmake"
    "$src/tests/program/names.sh" "$tree" >"$scratch/names" &&
        fail "names.sh took debian/control's description of the sketch for program.txt's: $(cat "$scratch/names")"
    made words.log make rename NAME="$name" || exit 1
    grep -qF "still describes the sketch" "$scratch/words.log" && fail "make rename says the person's words are the sketch's"
    "$src/tests/program/names.sh" "$tree" >"$scratch/names" || fail "with words of its own, the names disagree: $(cat "$scratch/names")"

    made package.log make package "CMAKE_PREFIX_PATH=$prefix_path" || exit 1
    deb=$tree/build/${package}_${version}_amd64.deb
    dpkg-deb -f "$deb" Description | grep -cF "drifts comets across a field" >/dev/null ||
        fail "the .deb's description is not program.txt's: $(dpkg-deb -f "$deb" Description)"
    [[ -f $deb ]] || { fail "make package made no $(basename "$deb"): $(ls "$tree/build")"; exit 1; }
    [[ $(dpkg-deb -f "$deb" Package) == "$package" ]] || fail "the .deb's Package is $(dpkg-deb -f "$deb" Package)"
    dpkg-deb -R "$deb" "$scratch/deb"
    unsaid .deb "$scratch/deb"
    dpkg-deb -f "$deb" | grep -caiF -e "$old_package" -e "$old_name" >/dev/null && fail "the .deb's fields say $old_name: $(dpkg-deb -f "$deb")"
    share=$scratch/deb/usr/share
    desktop=$share/applications/$package.desktop
    for l in "Name=$name" "Exec=$package" "Icon=$package" "StartupWMClass=$name"; do line "$desktop" "$l"; done
    [[ -f $share/icons/hicolor/scalable/apps/$package.svg ]] || fail "no icon named $package.svg"
    line "$share/metainfo/$id.metainfo.xml" "  <id>$id</id>"
    zcat "$share/man/man1/$package.1.gz" >"$scratch/man"
    [[ $(head -n 1 "$scratch/man") == ".TH ${package^^} 1 "*" \"$name $version\" \"User Commands\"" ]] || fail "the manual page's title is $(head -n 1 "$scratch/man")"
    grep -qF "drifts comets across a field" "$scratch/man" && grep -qxF ".B Space" "$scratch/man" ||
        fail "the manual page does not say program.txt's words and keys: $(cat "$scratch/man")"
    grep -qF "<li>Space: fires the ship's gun.</li>" "$share/metainfo/$id.metainfo.xml" ||
        fail "the AppStream metadata does not list program.txt's keys: $(cat "$share/metainfo/$id.metainfo.xml")"
    # (The icon is the sketch's too, until program.cmake names another.)
    grep -rlaF --exclude="*.svg" "dark red square" "$scratch/deb" "$scratch/man" >"$scratch/said" && fail "the .deb still says the sketch's dark red square: $(cat "$scratch/said")"
    dpkg-deb -f "$deb" Description | grep -cF "dark red square" >/dev/null && fail "the .deb's description still says the sketch's dark red square"
    # (lintian leaves a file of its own in its temporary folder.)
    TMPDIR=$scratch lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 || fail "lintian: $(cat "$scratch/lintian")"

    # The window, as the .deb's program opens it, is what the entry names.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$scratch/display" >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 300); do [[ -s $scratch/display ]] && break; sleep 0.1; done
    export DISPLAY=:$(head -n1 "$scratch/display")
    # Its GL driver's shader cache stays in the scratch folder, out of the user's home.
    (cd "$scratch" && exec env --default-signal XDG_CACHE_HOME="$scratch/cache" "$scratch/deb/usr/bin/$package") >"$scratch/out" 2>&1 &
    program=$!
    if "$probe" --title "$name" >"$scratch/probe" 2>&1; then
        wait "$program" || fail "the renamed program exited $? after Escape"
    else
        # No Escape was sent: the program would never end by itself.
        fail "the renamed program's window: $(cat "$scratch/probe")"
        kill "$program" 2>/dev/null
        wait "$program" 2>/dev/null || true
    fi
    program=
    wm_class=$(sed -n 's/^probe: WM_CLASS .* \/ //p' "$scratch/probe")
    [[ $wm_class == "$name" ]] || fail "the window's WM_CLASS class is '$wm_class', the desktop entry's StartupWMClass '$name'"

    # A new version, and a maintainer and homepage of one's own: every file
    # of the .deb that says the version, and nothing that excuses a missing
    # homepage any more.
    made version.log make version VERSION=$next || exit 1
    "$src/tests/program/names.sh" "$tree" >"$scratch/names" || fail "after make version, the names disagree: $(cat "$scratch/names")"
    homepage=https://$package.example/code maintainer="Ada Lovelace <ada@$package.example>"
    made own.log make rename MAINTAINER="$maintainer" HOMEPAGE="$homepage" || exit 1
    "$src/tests/program/names.sh" "$tree" >"$scratch/names" || fail "with a homepage, the names disagree: $(cat "$scratch/names")"
    ! grep -rq appstream-metadata-validation-failed "$tree/debian" || fail "debian/ still excuses the missing homepage"
    grep -qF "  $homepage refs/tags/" "$tree/debian/watch" || fail "debian/watch does not look at $homepage: $(cat "$tree/debian/watch")"
    made package2.log make package "CMAKE_PREFIX_PATH=$prefix_path" || exit 1
    deb=$tree/build/${package}_${next}_amd64.deb
    [[ -f $deb ]] || { fail "make package after make version made no $(basename "$deb")"; exit 1; }
    [[ $(dpkg-deb -f "$deb" Version) == "$next" ]] || fail "the .deb's Version is $(dpkg-deb -f "$deb" Version)"
    [[ $(dpkg-deb -f "$deb" Homepage) == "$homepage" && $(dpkg-deb -f "$deb" Maintainer) == "$maintainer" ]] ||
        fail "the .deb's Homepage and Maintainer are '$(dpkg-deb -f "$deb" Homepage)' and '$(dpkg-deb -f "$deb" Maintainer)'"
    dpkg-deb -x "$deb" "$scratch/deb2"
    share=$scratch/deb2/usr/share
    [[ $(zcat "$share/doc/$package/changelog.gz" | head -n 1) == "$package ($next) unstable; urgency=medium" ]] ||
        fail "the .deb's changelog begins $(zcat "$share/doc/$package/changelog.gz" | head -n 1)"
    grep -q "<release version=\"$next\" date=\"" "$share/metainfo/$id.metainfo.xml" || fail "the AppStream metadata's release is not $next"
    zcat "$share/man/man1/$package.1.gz" | sed -n 1p | grep -cF "\"$name $next\"" >/dev/null || fail "the manual page does not say $next"
    line "$share/metainfo/$id.metainfo.xml" "  <url type=\"homepage\">$homepage</url>"
    [[ ! -e $share/lintian/overrides/$package ]] || fail "the .deb still carries a lintian override for the missing homepage"
    appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >"$scratch/appstream" 2>&1 ||
        fail "appstreamcli: $(cat "$scratch/appstream")"
    TMPDIR=$scratch lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 || fail "lintian, with a homepage: $(cat "$scratch/lintian")"
    ;;
web)
    made package.log make package-web || exit 1
    zip=$tree/build/$package-$version-web.zip single=$tree/build/$package-$version.html
    [[ -f $zip && -f $single ]] || { fail "make package-web made no $(basename "$zip") and $(basename "$single"): $(ls "$tree/build")"; exit 1; }
    mkdir "$scratch/page"
    (cd "$scratch/page" && unzip -q "$zip")
    [[ $(cd "$scratch/page" && ls | paste -sd' ') == "LICENSES.txt index.html $package.js $package.svg $package.wasm" ]] ||
        fail "the zip holds $(cd "$scratch/page" && ls | paste -sd' ')"
    unsaid "the page's zip" "$scratch/page"
    cp "$single" "$scratch/single.html"
    unsaid "the page as one file" "$scratch/single.html"
    for page in "$scratch/page/index.html" "$scratch/single.html"; do
        grep -qF "<title>$name</title>" "$page" || fail "$(basename "$page")'s title is $(grep -o '<title>.*</title>' "$page")"
    done
    ;;
windows)
    made package.log make package-windows || exit 1
    build=$tree/build-windows
    top=$package-$version-windows-x86_64
    mkdir "$scratch/zip"
    (cd "$scratch/zip" && cmake -E tar xf "$build/$top.zip")
    [[ -d $scratch/zip/$top ]] || fail "the zip has no folder $top: $(ls "$scratch/zip")"
    unsaid "the Windows zip" "$scratch/zip"
    # Its names, its version information and its installer, as for the program itself.
    for case in Program Zip Installer; do
        "$src/tests/machinery/windows.sh" "$case" "$tree" "$build" "$probe" "$name" "$old_package" >"$scratch/$case" 2>&1 ||
            fail "windows.sh $case on the renamed program: $(grep FAIL "$scratch/$case" || tail -n 5 "$scratch/$case")"
    done
    ;;
arm64)
    made package.log make package-arm64 || exit 1
    deb=$tree/build-arm64/${package}_${version}_arm64.deb
    [[ -f $deb ]] || { fail "make package-arm64 made no $(basename "$deb"): $(ls "$tree/build-arm64")"; exit 1; }
    dpkg-deb -R "$deb" "$scratch/deb"
    unsaid "the arm64 .deb" "$scratch/deb"
    # Its Depends, lintian, its copyright file and its program run, as for the program itself.
    "$src/tests/machinery/arm64.sh" "$tree" "$tree/build-arm64" "$probe" "$name" >"$scratch/arm64" 2>&1 ||
        fail "arm64.sh on the renamed package: $(grep FAIL "$scratch/arm64" || tail -n 5 "$scratch/arm64")"
    ;;
*) echo "rename.sh: no target $target" >&2; exit 2 ;;
esac
((failed == 0)) && say "$target: the program is $name, and nothing built says $old_name"
exit $failed
