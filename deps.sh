#!/usr/bin/env bash
# Sets up what a target needs, and nothing that is already there:
#   1. the Debian packages of the groups named on the command line (below);
#   2. raylib 6.0 and GLFW 3.4, built as static libraries from Debian's source
#      packages into .deps/usr, unless an installed raylib 6.0 or newer is
#      found; for a cross target (the group of the same name: windows,
#      arm64), built with its toolchain file in targets/ into .deps/TARGET,
#      always;
#   3. for arm64, a sysroot of Debian's arm64 packages in .deps/arm64-sysroot.
# Every download is checked twice: by apt against Debian's signed indexes, and
# against the SHA-256 pinned below.
# Usage: deps.sh [GROUP...]   (default: build; the Makefile names each target's)
set -euo pipefail

RAYLIB_SUITE=unstable
RAYLIB_UPSTREAM=6.0+ds
RAYLIB_SHA256=48063be6305afd417a7f44fc588b2f266354cb30c0073ba8fb503d5a0429688e
GLFW_SUITE=trixie
GLFW_UPSTREAM=3.4
GLFW_SHA256=c038d34200234d071fae9345bc455e4a8f2f544ab60150765d7704e08f3dac01

# How both are built; make bench measured each choice (README, Performance).
# Link-time optimisation drops the code the sketch never reaches; the objects
# are fat (setup/fat-lto.cmake), so the edit loop links them without it.
OPTIMISE=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON)
# raylib as its own config.h sets it up, every module and file format it
# turns on, audio included, so that all of raylib.h links from main.cpp.
# The page leaves out only what a browser cannot do: the screenshot that F12
# saves at the end of a frame, since F12 opens the browser's own tools and
# the page has no file system to save into.
RAYLIB_WEB_OFF=(SUPPORT_SCREEN_CAPTURE)
# A batch of 512 quads, not 8192: a frame flushes when it fills, and the
# smaller buffers (CPU and GL copies) took 2.7 to 3 MiB off peak memory.
RAYLIB_BATCH=512

# The X11 headers GLFW's X11 platform is built on, here and in the arm64 sysroot.
GLFW_X11_DEV=(libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libxext-dev)

# The Debian packages, by what they are for; a target asks only for its own
# groups, so make run never pulls in a linter. The names are the same on
# Debian 12 and 13.
packages_of() {
    case $1 in
    # Compiling the sketch and the two libraries, and checking what is fetched.
    build) echo g++ cmake make patch ca-certificates debian-archive-keyring "${GLFW_X11_DEV[@]}" libgl-dev \
        libgl1-mesa-dri libglx-mesa0 ;;  # the OpenGL driver the window is drawn with
    # The behaviour tests: a private X server, input, repaints, pictures.
    test) echo xvfb libxtst-dev libxdamage-dev libpng-dev libgtest-dev ;;
    # The .deb and the installed layout, and what validates them.
    package) echo dpkg-dev file desktop-file-utils appstream lintian groff-base ;;
    # The set-up's own tests: a signed local mirror (gpg's key generation needs its agent).
    setup) echo gpg gpg-agent apt-utils ;;
    lint) echo clang-tidy clang-format cppcheck ;;
    # The edit loop (make run, make watch, make watch-web): Ninja, whose
    # rebuild of one file starts soonest, and the file watch.
    dev) echo ninja-build ;;
    watch) echo inotify-tools ;;
    # The bench's peer and its chart.
    bench) echo libsdl2-dev gnuplot-nox ;;
    # The fresh-machine check: pristine Debian roots, the user's display, and
    # what fetches the served page.
    fresh) echo debootstrap xvfb curl ;;
    # make web: the sketch for a browser, with npm's closure compiler;
    # make test-web: Debian's chromium and firefox-esr, driven by npm's
    # puppeteer-core, Firefox on an Xvfb of its own, with WebGL from Mesa
    # (chromium brings its own SwiftShader). Chromium's setuid sandbox
    # is only a Recommends, but it needs it wherever it may not make user namespaces.
    web) echo emscripten nodejs npm cmake make patch ca-certificates debian-archive-keyring ;;
    # make watch-web: raylib for the web once more, without LTO (below).
    webdev) echo emscripten nodejs cmake make patch ca-certificates debian-archive-keyring ;;
    webtest) echo chromium chromium-sandbox firefox-esr xvfb libegl1 libegl-mesa0 libgl1-mesa-dri unzip nodejs npm ;;
    # make windows: mingw-w64, and the icon drawn at the sizes Windows uses;
    # make package-windows: NSIS; make test-windows: Wine (64-bit only), and
    # xmllint, which reads the program's manifest back.
    windows) echo g++-mingw-w64-x86-64-posix cmake make patch ca-certificates debian-archive-keyring librsvg2-bin icoutils ;;
    windowspackage) echo nsis ;;
    windowstest) echo wine64 wine libxml2-utils ;;
    # make arm64: the cross compiler, and apt's tools for its sysroot (below);
    # make package-arm64: dpkg-shlibdeps and lintian; make test-arm64: qemu.
    arm64) echo g++-aarch64-linux-gnu cmake make patch ca-certificates debian-archive-keyring ;;
    arm64package) echo dpkg-dev file lintian ;;
    arm64test) echo qemu-user-static ;;
    # make es: this machine on OpenGL ES through EGL, as the arm64 program draws.
    es) echo g++ cmake make patch ca-certificates debian-archive-keyring "${GLFW_X11_DEV[@]}" libegl-dev libgles-dev \
        libegl-mesa0 libgl1-mesa-dri ;;
    # make test-xwayland: headless sway and mutter with Xwayland; the
    # compositors' own screenshot (grim) and virtual keyboard (wtype).
    xwayland) echo sway xwayland x11-xserver-utils mutter dbus-daemon grim wtype jq ;;
    *) return 1 ;;
    esac
}

root=$(cd "$(dirname "$0")" && pwd)
deps=${VANTOREL_DEPS:-$root/.deps}
prefix=$deps/usr
# The recipe itself (this file, the stand-ins the web build forces in, the
# toolchain files, the patches) is part of each stamp: a changed build step rebuilds.
recipe=$(shopt -s nullglob && cat "${BASH_SOURCE[0]}" "$root/setup/fat-lto.cmake" "$root/web/glfw_compat.h" "$root"/targets/*.cmake "$root"/patches/*.patch | sha256sum | cut -c1-16)
stamp="recipe $recipe raylib $RAYLIB_UPSTREAM $RAYLIB_SHA256 glfw $GLFW_UPSTREAM $GLFW_SHA256 ${OPTIMISE[*]} fat defaults batch $RAYLIB_BATCH"
web_stamp="recipe $recipe raylib $RAYLIB_UPSTREAM $RAYLIB_SHA256 defaults but ${RAYLIB_WEB_OFF[*]} batch $RAYLIB_BATCH web"
jobs=$(nproc 2>/dev/null || echo 2)

say() { printf 'deps: %s\n' "$*"; }
die() { printf 'deps: error: %s\n' "$*" >&2; exit 1; }
installed_hint="Or build against a raylib 6.0 you installed yourself: make CMAKE_PREFIX_PATH=/its/prefix (see README)."

# How long the set-up waits for another package manager run (a desktop's
# unattended upgrades or software centre, another set-up) to let go of apt's
# and dpkg's locks, in seconds: an upgrade after boot takes minutes.
apt_wait=${VANTOREL_APT_WAIT:-900}

# apt_locked COMMAND...: an apt-get run (through sudo where needed) that
# waits its turn. apt-get's own wait covers dpkg's lock but not the lists
# lock of apt-get update, so each try is asked not to wait and the waiting is
# done here, for both: one line when it starts, naming the holder as apt names
# it, and a failure that says what to do once the wait is over. What apt says
# on standard error is shown after each try that was not turned away by a lock.
apt_locked() {
    local err status waited=0 said= holder
    err=$(mktemp)
    while :; do
        status=0
        "$@" -o DPkg::Lock::Timeout=0 2>"$err" || status=$?
        if ! ((status)) || ! grep -q 'Could not get lock' "$err"; then
            cat "$err" >&2
            rm -f "$err"
            return "$status"
        fi
        holder=$(sed -n 's/.*Could not get lock \([^ ]*\)\. It is held by process \([0-9]* (.*)\).*/\1 is held by process \2/p' "$err" | head -n1)
        [[ -n $holder ]] || holder=$(sed -n 's/.*Could not get lock \([^ ]*\).*/\1 is held by another process/p' "$err" | head -n1)
        if ((waited >= apt_wait)); then
            rm -f "$err"
            die "the package manager is still busy after $apt_wait s: $holder. Let it finish (a desktop often upgrades or refreshes its software centre after boot), then run make again."
        fi
        [[ -n $said ]] || say "waiting for the package manager: $holder; going on once it lets go (at most $apt_wait s)"
        said=1
        sleep 1
        waited=$((waited + 1))
    done
}

install_packages() {
    local wanted=() missing=() group p
    for group in "$@"; do
        local these
        these=$(packages_of "$group") || die "unknown package group '$group'; the groups are build, test, package, setup, lint, dev, watch, bench, fresh, web, webdev, webtest, windows, windowspackage, windowstest, arm64, arm64package, arm64test, es and xwayland"
        read -ra these <<<"$these"
        wanted+=("${these[@]}")
    done
    # What installed packages provide counts too (npm comes with some nodejs builds).
    local provided
    provided=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null | sed -n 's/^ii *|//p' |
        tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | tr '\n' ' ') "
    for p in "${wanted[@]}"; do
        [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null) == ii* || $provided == *" $p "* ]] || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || die "missing packages (${missing[*]}) and no sudo to install them; ask an administrator to run: apt-get install ${missing[*]}"
        sudo=(sudo)
    fi
    say "installing Debian packages: ${missing[*]}"
    apt_locked "${sudo[@]}" apt-get update -q || die "apt-get update failed; check the network and /etc/apt/sources.list*"
    # A configuration file the user changed is kept, never asked about.
    apt_locked "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}" \
        || die "apt-get install failed for: ${missing[*]}"
}

# True when CMake finds a raylib 6.0 or newer outside .deps (system or CMAKE_PREFIX_PATH).
have_installed_raylib() {
    local probe
    probe=$(mktemp -d)
    cat >"$probe/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(probe NONE)
find_package(raylib 6.0 CONFIG QUIET)
if(NOT raylib_FOUND)
  message(FATAL_ERROR "no raylib")
endif()
EOF
    local ok=1
    cmake -S "$probe" -B "$probe/b" ${CMAKE_PREFIX_PATH:+"-DCMAKE_PREFIX_PATH=$CMAKE_PREFIX_PATH"} >/dev/null 2>&1 && ok=0
    rm -rf "$probe"
    return $ok
}

# The Debian mirror this machine's apt already uses, unless VANTOREL_MIRROR names another.
mirror() {
    if [[ -n ${VANTOREL_MIRROR:-} ]]; then echo "$VANTOREL_MIRROR"; return; fi
    local codename m
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    m=$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" "Created-By: Packages" 2>/dev/null | head -n1)
    [[ -n $m ]] || die "found no Debian mirror for '$codename' in this machine's apt sources; set VANTOREL_MIRROR to a Debian mirror URL. $installed_hint"
    echo "${m%/}"
}

sha256_of() { sha256sum "$1" | cut -d' ' -f1; }

# Downloads the two pinned upstream tarballs into $deps/downloads through a
# private apt configuration: the machine's own apt lists and sources stay untouched.
fetch() {
    local dl=$deps/downloads
    local raylib_tgz=raylib_$RAYLIB_UPSTREAM.orig.tar.gz glfw_tgz=glfw3_$GLFW_UPSTREAM.orig.tar.gz
    if [[ -f $dl/$raylib_tgz && -f $dl/$glfw_tgz ]] &&
        [[ $(sha256_of "$dl/$raylib_tgz") == "$RAYLIB_SHA256" && $(sha256_of "$dl/$glfw_tgz") == "$GLFW_SHA256" ]]; then
        return 0
    fi
    command -v apt-get >/dev/null || die "apt-get is missing; this set-up needs Debian's apt. $installed_hint"
    local url apt=$deps/apt
    url=$(mirror)
    rm -rf "$apt" && mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/dl"
    # A mirror signed with another key (a private one) names its keyring in VANTOREL_KEYRING.
    local keyring=${VANTOREL_KEYRING:-/usr/share/keyrings/debian-archive-keyring.gpg}
    [[ -r $keyring ]] || die "the keyring $keyring is missing; install the debian-archive-keyring package"
    {
        echo "deb-src [signed-by=$keyring] $url $RAYLIB_SUITE main"
        [[ $GLFW_SUITE == "$RAYLIB_SUITE" ]] || echo "deb-src [signed-by=$keyring] $url $GLFW_SUITE main"
    } >"$apt/sources.list"
    local opts=(
        -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/none"
        -o "Dir::Etc::Preferences=$apt/none" -o "Dir::Etc::PreferencesParts=$apt/none"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
        -o "Dir::State::status=/dev/null" -o "APT::Sandbox::User=$(id -un)"
    )
    say "reading Debian's signed source indexes for $RAYLIB_SUITE and $GLFW_SUITE from $url"
    # apt's own words say what went wrong (refused, expired, a bad signature);
    # a warning counts, since apt carries on past an index it could not trust.
    local status=0
    apt-get "${opts[@]}" -q update >"$apt/update.log" 2>&1 || status=$?
    if ((status)) || grep -qE '^(W|E): ' "$apt/update.log"; then
        grep -E '^(W|E): ' "$apt/update.log" | sed 's/^/deps:   apt said: /' >&2 || true
        die "cannot read the source indexes from the mirror $url (apt's words above; all of it in $apt/update.log). Check the network, or set VANTOREL_MIRROR to a reachable Debian mirror. $installed_hint"
    fi

    local raylib_v glfw_v
    raylib_v=$(pick_version "$url" raylib "$RAYLIB_UPSTREAM" "$RAYLIB_SUITE" "${opts[@]}")
    glfw_v=$(pick_version "$url" glfw3 "$GLFW_UPSTREAM" "$GLFW_SUITE" "${opts[@]}")
    say "downloading raylib $raylib_v and glfw3 $glfw_v"
    (cd "$apt/dl" && apt-get "${opts[@]}" -q source --download-only "raylib=$raylib_v" "glfw3=$glfw_v") >"$apt/source.log" 2>&1 ||
        die "downloading the source packages failed (see $apt/source.log). $installed_hint"
    check_pin "$apt/dl/$raylib_tgz" "$RAYLIB_SHA256"
    check_pin "$apt/dl/$glfw_tgz" "$GLFW_SHA256"
    mkdir -p "$dl"
    mv -f "$apt/dl/$raylib_tgz" "$apt/dl/$glfw_tgz" "$dl/"
    rm -rf "$apt"
}

# Newest Debian revision of an upstream version in a suite, e.g. 6.0+ds -> 6.0+ds-2.
# Usage: pick_version MIRROR PACKAGE UPSTREAM SUITE APT_OPTION...
pick_version() {
    local url=$1 pkg=$2 upstream=$3 suite=$4 v
    shift 4
    v=$(apt-cache "$@" showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' |
        grep -E "^([0-9]+:)?${upstream//+/\\+}-[^-]+$" | sort -V | tail -n1 || true)
    [[ -n $v ]] || die "$pkg $upstream is not in $suite on $url any more; update the pins in deps.sh. $installed_hint"
    echo "$v"
}

check_pin() {
    local got
    got=$(sha256_of "$1")
    [[ $got == "$2" ]] || die "checksum mismatch for $(basename "$1"): expected $2, got $got; refusing it. Nothing was installed."
}

# The copyright and licence of everything linked into the sketch, in Debian's
# machine-readable format, read from the unpacked sources themselves: raylib,
# GLFW, and each of raylib's bundled files that its build really compiled (as
# the compiler's dependency lists name them). The package's copyright file is
# made from it. GLFW_SRC is - where GLFW is not built (the web build, on
# emscripten's own). Usage: linked_copyright RAYLIB_SRC GLFW_SRC RAYLIB_BUILD OUT_DIR
linked_copyright() {
    local rsrc=$1 gsrc=$2 rbuild=$3 out=$4 rname gname
    rname=$(basename "$rsrc") gname=$(basename "$gsrc")
    mkdir -p "$out"
    # DEP-5 text: each line indented one space, an empty line as " ."
    dep5() { sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /'; }
    # A copyright line, however a file writes it: "Copyright (c) 2020 A",
    # "Copyright (C) 2020 A", "Copyright 2020 A".
    local notice='Copyright (\([cC]\) *)?[0-9]'
    holders() { grep -E "$notice" | sed -E 's/.*Copyright (\([cC]\) *)?//' | sed '2,$s/^/ /'; }
    local who=  # the holders, where a file names them in no copyright line
    stanza() {  # stanza FILES LICENSE-NAME TEXT-FILE [COMMENT]
        printf '\nFiles: %s\nCopyright: %s\n' "$1" "${who:-$(holders <"$3")}"
        [[ -z ${4:-} ]] || printf 'Comment: %s\n' "$4"
        printf 'License: %s\n' "$2"
        grep -vE "$notice" "$3" | sed -e '/./,$!d' | dep5
    }
    # A comment's text, without its markers: "// ", " * ", "*   ", "** ".
    uncomment() { sed -E 's/^[[:space:]]*(\/\/|\/\*+|\*+)?[[:space:]]*//'; }
    local text=$out/text components=()
    {
        cp "$rsrc/LICENSE" "$text"
        stanza "$rname/*" Zlib "$text" "raylib ${rname#raylib-}, from Debian's raylib source package, linked statically into the program"
        if [[ $gsrc != - ]]; then
            cp "$gsrc/LICENSE.md" "$text"
            stanza "$gname/*" Zlib "$text" "GLFW ${gname#glfw-}, from Debian's glfw3 source package, linked statically into the program"
        fi
        local f name
        # GCC's dependency lists: *.o.d, or *.obj.d where objects are .obj (Windows).
        for f in $(find "$rbuild" \( -name '*.o.d' -o -name '*.obj.d' \) -exec cat {} + | grep -oE '[^ ]+/src/external/[^ :\\]+' | sort -u); do
            [[ $f == "$rsrc"/* ]] || continue
            name=${f#"$rsrc/"}
            if grep -q 'ALTERNATIVE A - MIT License' "$f"; then
                # stb style: MIT or public domain, in a block of its own.
                awk '/^ALTERNATIVE A - MIT License/ { on = 1 } on && /^ALTERNATIVE B/ { b = 1 }
                     on && b && /^(```|\*\/)/ { exit } on && !/^-+$/ { print }' "$f" >"$text"
                stanza "$rname/$name" "MIT or public-domain" "$text"
            elif grep -q 'LICENSE: zlib/libpng' "$f"; then
                # raylib's own style: a comment block ending in a row of stars.
                awk '/LICENSE: zlib\/libpng/ { on = 1; next } on && /^\*\*\*\*/ { exit } on { sub(/^\*[ ]{0,3}/, ""); print }' "$f" >"$text"
                stanza "$rname/$name" Zlib "$text"
            elif grep -q 'ALTERNATIVE 2 - MIT No Attribution' "$f"; then
                # dr_libs style (miniaudio, dr_wav, dr_mp3): the Unlicense or MIT-0,
                # in the comment at the end of the file.
                awk '/^This software is available as a choice of the following licenses/ { on = 1 }
                     on && /^\*\// { exit } on && !/^=+$/ { print }' "$f" >"$text"
                stanza "$rname/$name" "Unlicense or MIT-0" "$text"
            elif grep -q 'The Khronos Group Inc' "$f"; then
                # glad's loader carries Khronos's platform header and its licence.
                awk '/Copyright \(c\) [0-9-]+ The Khronos Group/ { on = 1 } on && /^\*\// { exit } on { sub(/^\*\* ?/, ""); print }' "$f" >"$text"
                stanza "$rname/$name" MIT-Khronos-old "$text"
            elif grep -q '^SPDX-License-Identifier: MIT$' "$f" && ! grep -q 'Permission is hereby granted' "$f"; then
                # qoi.h, qoa.h: a copyright line and an SPDX tag, with no text;
                # the text is SPDX's own for that tag.
                { grep -m1 -E "$notice" "$f"; mit_text; } >"$text"
                stanza "$rname/$name" MIT "$text" "the file gives its licence as SPDX-License-Identifier: MIT alone; the text is the MIT licence's own"
            elif grep -q 'Permission is hereby granted, free of charge' "$f"; then
                # The MIT licence in a comment, each block from its copyright
                # line to the end of its disclaimer; a file that bundles
                # another's code (cgltf.h: jsmn) has one block for each, and
                # the same text is kept once.
                uncomment <"$f" | awk -v notice="$notice" '
                    $0 ~ notice { on = 1; block = ""; holder = $0; next }
                    on { block = block $0 "\n" }
                    on && /SOFTWARE\.[[:space:]]*$/ { on = 0; holders = holders holder "\n"; if (!(block in seen)) { seen[block] = 1; texts = texts "\n" block } }
                    END { printf "%s%s", holders, texts }' >"$text"
                stanza "$rname/$name" MIT "$text"
            elif grep -q 'Do What The Fuck You Want To Public' "$f"; then
                # jar_mod.h, jar_xm.h: the WTFPL, after the lines that name the
                # authors; the file states no copyright, so those are its holders.
                local by='^(Author|Contributor|Written by|Adapted to|Repackaged into)[^:]*: *'
                uncomment <"$f" | awk '/^This program is free software/ && !done { on = 1 } on { print } on && /COPYING for more details\./ { on = 0; done = 1 }' >"$text"
                who=$(uncomment <"$f" | sed -nE "s/$by//p" | sed '2,$s/^/ /')
                stanza "$rname/$name" WTFPL "$text" "the file names its authors and states no copyright; they are listed as its holders"
            else
                die "raylib now compiles in $name, whose licence this set-up cannot read; teach linked_copyright in deps.sh"
            fi
            components+=("$rname/$name")
            [[ $who || $(holders <"$text") ]] || die "found no copyright line in $name"
            who=
        done
    } >"$out/copyright"
    rm -f "$text"
    { echo "$rname/*"; [[ $gsrc == - ]] || echo "$gname/*"; ((${#components[@]} == 0)) || printf '%s\n' "${components[@]}"; } >"$out/components"
}

# The MIT licence's text, for a file that names it by its SPDX tag alone.
mit_text() {
    cat <<'EOF'
Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
EOF
}

# A scratch folder in .deps, named NAME.XXXXXX, gone however the run ends;
# an interrupted run's is never reused. Sets work.
scratch() {
    rm -rf "$deps/$1".*
    work=$(mktemp -d "$deps/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/src"
}

# unpack TARBALL DIR NAME: a verified download into $work/src/DIR, with our
# changes to it applied: patches/NAME-*.patch, in name order, each a patch
# with a DEP-3 header as Debian keeps them. The sketch is written from the
# libraries' documentation alone: their samples are not kept.
unpack() {
    tar -xzf "$deps/downloads/$1" -C "$work/src"
    [[ -d $work/src/$2 ]] || die "$1 did not unpack to $2"
    rm -rf "$work/src/$2/examples" "$work/src/$2/projects" "$work/src/$2/tests"
    local p
    for p in "$root/patches/$3"-*.patch; do
        [[ -e $p ]] || continue
        patch -d "$work/src/$2" -p1 -s --no-backup-if-mismatch <"$p" >"$work/patch.log" 2>&1 ||
            { cat "$work/patch.log" >&2; die "patches/$(basename "$p") does not apply to $2 (above); it was written for $1"; }
    done
}

# settle DEST STAMP: what the build installed into $work/usr becomes DEST, in
# one move, so a half-built tree is never in place.
settle() {
    echo "$2" >"$work/usr/.stamp"
    rm -rf "$1"
    mv "$work/usr" "$1"
    rm -rf "$work"
}

# build TARGET PREFIX: GLFW and raylib for a desktop target (native: this
# machine, on X11; windows: targets/windows.cmake, on Win32), with the same
# switches, into PREFIX.
build() {
    local target=$1 dest=$2 toolchain=() glfw_platform
    # X11 only; on a Wayland desktop the window goes through Xwayland (make
    # test-xwayland). A native Wayland GLFW 3.4 was tried, and broke what the
    # X11 build does right: it never reports a window as minimised, so raylib
    # drew at full speed while hidden; at output scale 2 the square came out
    # half size and misplaced (raylib's fix is compiled only for a GLFW that
    # is Wayland alone); it logged three warnings about window position; it
    # had no app_id for the menu entry. And a GLFW that can reach Wayland
    # takes it over X11 whenever a Wayland socket exists, even with only
    # DISPLAY set, so the X tests would inherit a developer's session.
    glfw_platform=(-DGLFW_BUILD_X11=ON -DGLFW_BUILD_WAYLAND=OFF)
    # The OpenGL raylib draws with: 3.3, or what a target's toolchain file names.
    local gl=3.3
    if [[ $target != native ]]; then
        toolchain=("-DCMAKE_TOOLCHAIN_FILE=$root/targets/$target.cmake" "-DVANTOREL_SYSROOT=$deps/$target-sysroot")
        gl=$(sed -n 's/^set(VANTOREL_OPENGL "\(.*\)")$/\1/p' "$root/targets/$target.cmake")
        gl=${gl:-3.3}
        [[ $target != windows ]] || glfw_platform=()
    fi
    scratch "build-$target"
    say "unpacking raylib $RAYLIB_UPSTREAM and GLFW $GLFW_UPSTREAM"
    unpack "raylib_$RAYLIB_UPSTREAM.orig.tar.gz" "raylib-$RAYLIB_UPSTREAM" raylib
    unpack "glfw3_$GLFW_UPSTREAM.orig.tar.gz" "glfw-$GLFW_UPSTREAM" glfw
    local rsrc=$work/src/raylib-$RAYLIB_UPSTREAM gsrc=$work/src/glfw-$GLFW_UPSTREAM

    local common=("${OPTIMISE[@]}" "-DCMAKE_PROJECT_INCLUDE=$root/setup/fat-lto.cmake" "${toolchain[@]}" -DBUILD_SHARED_LIBS=OFF
        "-DCMAKE_INSTALL_PREFIX=$work/usr" -DCMAKE_INSTALL_LIBDIR=lib)
    say "building GLFW $GLFW_UPSTREAM for $target (static)"
    cmake -S "$gsrc" -B "$work/b/glfw" "${common[@]}" "${glfw_platform[@]}" \
        -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF >"$work/glfw.log" 2>&1 &&
        cmake --build "$work/b/glfw" -j "$jobs" >>"$work/glfw.log" 2>&1 &&
        cmake --install "$work/b/glfw" >>"$work/glfw.log" 2>&1 ||
        { tail -n 30 "$work/glfw.log" >&2; die "building GLFW for $target failed (log above)"; }

    say "building raylib $RAYLIB_UPSTREAM for $target (static, desktop, OpenGL $gl, on that GLFW; all its default modules, audio included)"
    cmake -S "$rsrc" -B "$work/b/raylib" "${common[@]}" "-DCMAKE_PREFIX_PATH=$work/usr" \
        "-DCMAKE_C_FLAGS=-DRL_DEFAULT_BATCH_BUFFER_ELEMENTS=$RAYLIB_BATCH" \
        -DPLATFORM=Desktop "-DOPENGL_VERSION=$gl" -DUSE_EXTERNAL_GLFW=ON \
        "${glfw_platform[@]}" -DBUILD_EXAMPLES=OFF >"$work/raylib.log" 2>&1 &&
        cmake --build "$work/b/raylib" -j "$jobs" >>"$work/raylib.log" 2>&1 &&
        cmake --install "$work/b/raylib" >>"$work/raylib.log" 2>&1 ||
        { tail -n 30 "$work/raylib.log" >&2; die "building raylib for $target failed (log above)"; }

    # raylib's exported target names the X11 libraries it calls by their
    # paths in the sysroot: as the toolchain's sysroot at the time of use, so
    # that the prefix holds wherever the checkout is moved or copied.
    [[ $target == native ]] || sed -i "s|$deps/$target-sysroot/|\${CMAKE_SYSROOT}/|g" "$work/usr/lib/cmake/raylib/"*.cmake
    linked_copyright "$rsrc" "$gsrc" "$work/b/raylib" "$work/usr/share/doc/linked"
    settle "$dest" "$stamp $target"
    say "raylib and GLFW for $target are ready in $dest"
}

# The arm64 sysroot: Debian's arm64 packages, fetched by this machine's apt
# from its own sources (so checked against their signed indexes) with a
# private configuration whose one architecture is arm64 and whose status is
# empty, then unpacked with dpkg -x. The host's dpkg architectures are never
# changed. Beside the files, a dpkg database of the sysroot's own (its file
# lists name the sysroot's paths), from which dpkg-shlibdeps works out the
# package's Depends. libc6-dev stays out: its absolute libm.so link would
# dangle from the host, and the cross compiler brings its own C library.
# Usage: sysroot DEST PACKAGE...
ARM64_SYSROOT=("${GLFW_X11_DEV[@]}"
    libgl-dev libegl-dev libgles-dev    # the headers and libraries GLFW and raylib build on
    libgl1-mesa-dri libegl-mesa0)       # Mesa, which draws under qemu
sysroot() {
    local dest=$1
    shift
    scratch sysroot
    local apt=$work/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$work/usr/var/lib/dpkg/info"
    : >"$apt/status"
    local opts=(-o APT::Architecture=arm64 -o APT::Architectures::=arm64 -o "Dir::State::status=$apt/status"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
        -o "APT::Sandbox::User=$(id -un)")
    say "reading Debian's arm64 package indexes from this machine's apt sources"
    apt-get "${opts[@]}" -q update >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log" >&2; die "apt could not read the arm64 indexes (above); check the network and this machine's apt sources"; }
    say "downloading an arm64 sysroot: $*"
    apt-get "${opts[@]}" -q -y install --download-only --no-install-recommends "$@" >>"$work/apt.log" 2>&1 ||
        { tail -n 20 "$work/apt.log" >&2; die "apt could not download the arm64 packages (above)"; }
    local deb name info
    for deb in "$apt"/cache/archives/*.deb; do
        name=$(dpkg-deb -f "$deb" Package)
        [[ $name != libc6-dev ]] || continue
        dpkg-deb -x "$deb" "$work/usr"
        # dpkg names a Multi-Arch: same package's files NAME:arm64.
        info=$work/usr/var/lib/dpkg/info/$name
        [[ $(dpkg-deb -f "$deb" Multi-Arch) != same ]] || info+=:arm64
        dpkg-deb -c "$deb" | awk -v root="$dest" '{ p = $6; sub(/^\./, "", p); sub(/\/$/, "", p); if (p != "") print root p }' >"$info.list"
        mkdir -p "$work/ctrl" && rm -rf "$work/ctrl"/* && dpkg-deb -e "$deb" "$work/ctrl"
        for f in shlibs symbols; do [[ ! -f $work/ctrl/$f ]] || cp "$work/ctrl/$f" "$info.$f"; done
        { dpkg-deb -f "$deb"; echo "Status: install ok installed"; echo; } >>"$work/usr/var/lib/dpkg/status"
    done
    # The layout of file lists named NAME:ARCH.
    echo 1 >"$work/usr/var/lib/dpkg/info/format"
    rm -rf "$work/ctrl" "$apt"
    settle "$dest" "$sysroot_stamp"
    say "the arm64 sysroot is ready in $dest"
}

# raylib for a browser (make web): the same pinned tarball and the same
# modules, on raylib's web platform, emscripten's GLFW and WebGL 2 (OpenGL ES
# 3.0), into .deps/web; with link-time optimisation, or (make watch-web's
# quick page) without it, into .deps/web-dev: this clang makes no fat
# objects, and optimising raylib at each link was a quarter of its time.
# Usage: build_web DEST lto|no-lto
build_web() {
    local dest=$1 lto=
    [[ $2 == no-lto ]] || lto=-flto
    scratch webbuild
    unpack "raylib_$RAYLIB_UPSTREAM.orig.tar.gz" "raylib-$RAYLIB_UPSTREAM" raylib
    local rsrc=$work/src/raylib-$RAYLIB_UPSTREAM off=() switch
    for switch in "${RAYLIB_WEB_OFF[@]}"; do off+=("-D$switch=0"); done
    command -v emcmake >/dev/null || die "emcmake is missing; install emscripten (./deps.sh web)"
    say "building raylib $RAYLIB_UPSTREAM for the web (emscripten, WebGL 2, $2; all its default modules, audio included, but ${RAYLIB_WEB_OFF[*]})"
    # Debian's emscripten finds its JavaScript tools through NODE_PATH when the
    # node on PATH is not Debian's own.
    NODE_PATH=/usr/share/nodejs emcmake cmake -S "$rsrc" -B "$work/b" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
        "-DCMAKE_INSTALL_PREFIX=$work/usr" -DCMAKE_INSTALL_LIBDIR=lib \
        "-DCMAKE_C_FLAGS=-include $root/web/glfw_compat.h -DRL_DEFAULT_BATCH_BUFFER_ELEMENTS=$RAYLIB_BATCH ${off[*]} $lto" \
        -DPLATFORM=Web "-DOPENGL_VERSION=ES 3.0" -DBUILD_EXAMPLES=OFF >"$work/raylib.log" 2>&1 &&
        NODE_PATH=/usr/share/nodejs cmake --build "$work/b" -j "$jobs" >>"$work/raylib.log" 2>&1 &&
        cmake --install "$work/b" >>"$work/raylib.log" 2>&1 ||
        { tail -n 30 "$work/raylib.log" >&2; die "building raylib for the web failed (log above)"; }
    linked_copyright "$rsrc" - "$work/b" "$work/usr/share/doc/linked"
    settle "$dest" "$web_stamp $2"
    say "raylib for the web ($2) is ready in $dest"
}

# The closure compiler that this machine's emscripten works with, for make
# web's --closure 1: npm's google-closure-compiler, as web/closure-VERSION
# pins it (its native build, which needs no Java), into .deps/closure.
closure() {
    local v lock stamp
    v=$(NODE_PATH=/usr/share/nodejs emcc --version 2>/dev/null | sed -n '1s/.* \([0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*\).*/\1/p')
    lock=$root/web/closure-$v/package-lock.json
    [[ -f $lock ]] || die "no closure compiler is pinned for emscripten ${v:-(none found)}; pin the one its release names in web/closure-$v, as web/closure-* do"
    stamp="closure $(sha256_of "$lock")"
    ! ready "$deps/closure" "$stamp" || return 0
    scratch closure
    mkdir -p "$work/usr"
    cp "$root/web/closure-$v/package.json" "$lock" "$work/usr/"
    say "installing the closure compiler for emscripten $v from npm, as web/closure-$v pins it"
    (cd "$work/usr" && npm ci --no-audit --no-fund --cache "$deps/npm-cache") >"$work/npm.log" 2>&1 ||
        { tail -n 20 "$work/npm.log" >&2; die "npm could not install the closure compiler (above); check the network and npm's settings"; }
    settle "$deps/closure" "$stamp"
}

command -v dpkg-query >/dev/null || die "dpkg-query is missing; this set-up is for Debian 12 or 13. $installed_hint"
release=$(. /etc/os-release && echo "${ID:-?} ${VERSION_ID:-?}")
case $release in
"debian 12" | "debian 13") ;;
*) say "warning: this set-up is for Debian 12 or 13, and this is $release; carrying on, but package names may differ" ;;
esac
mkdir -p "$deps"
# One set-up at a time: a second run (another make, a test) would delete the
# first one's scratch folder under its feet.
exec 9>"$deps/.lock"
if ! flock -n 9; then
    say "another set-up is running in $deps; waiting for it to finish"
    flock 9
fi
# deps.sh --sysroot DEST PACKAGE...: an arm64 sysroot of those packages alone
# (the arm64 package test's, to show its Depends is enough).
if [[ ${1:-} == --sysroot ]]; then
    sysroot_stamp="packages ${*:3}"
    sysroot "$2" "${@:3}"
    exit
fi
groups=("${@:-build}")
install_packages "${groups[@]}"
ready() { [[ -f $1/.stamp && $(cat "$1/.stamp") == "$2" ]]; }
wants() { [[ " ${groups[*]} " == *" $1 "* ]]; }
if wants build && ! ready "$prefix" "$stamp native"; then
    if have_installed_raylib; then
        say "using the installed raylib 6.0 or newer; nothing to fetch"
    else
        fetch
        build native "$prefix"
    fi
fi
sysroot_stamp="recipe $recipe sysroot ${ARM64_SYSROOT[*]}"
if wants arm64 && ! ready "$deps/arm64-sysroot" "$sysroot_stamp"; then
    sysroot "$deps/arm64-sysroot" "${ARM64_SYSROOT[@]}"
fi
# A cross target never takes a raylib installed on this machine.
for target in windows arm64 es; do
    if wants "$target" && ! ready "$deps/$target" "$stamp $target"; then
        fetch
        build "$target" "$deps/$target"
    fi
done
if wants web && ! ready "$deps/web" "$web_stamp lto"; then
    fetch
    build_web "$deps/web" lto
fi
if wants webdev && ! ready "$deps/web-dev" "$web_stamp no-lto"; then
    fetch
    build_web "$deps/web-dev" no-lto
fi
if wants web; then closure; fi
