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
# This file holds the pins, the package groups and the order of the steps;
# each step is a file in setup/ (apt and its lock, fetching and verifying,
# the scratch folders, the copyright collection, the desktop and web builds,
# the arm64 sysroot, the closure compiler).
# Usage: deps.sh [GROUP...]   (default: build; the Makefile names each target's)
set -euo pipefail

RAYLIB_SUITE=unstable
RAYLIB_UPSTREAM=6.0+ds
RAYLIB_SHA256=48063be6305afd417a7f44fc588b2f266354cb30c0073ba8fb503d5a0429688e
GLFW_SUITE=trixie
GLFW_UPSTREAM=3.4
GLFW_SHA256=c038d34200234d071fae9345bc455e4a8f2f544ab60150765d7704e08f3dac01

# How both are built; make bench measured each choice (docs/performance.md).
# Link-time optimisation drops the code the sketch never reaches; the objects
# are fat (setup/fat-lto.cmake), so the edit loop links them without it.
OPTIMISE=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON)
# raylib as its own config.h sets it up, every module and file format it
# turns on, audio included, so that all of raylib.h links from main.cpp.
# The page leaves out only what a browser cannot do: the screenshot that F12
# saves at the end of a frame, since F12 opens the browser's own tools and
# the page has no file system to save into.
RAYLIB_WEB_OFF=(SUPPORT_SCREEN_CAPTURE)
# The file formats people's images and sounds come in that config.h leaves
# out (a photo's JPEG, a paint program's TGA, a sound's FLAC), on every
# target; BMP is named because it is on only for the clipboard's sake. A
# program that loads none of them carries none of their code.
RAYLIB_FORMATS=(SUPPORT_FILEFORMAT_JPG SUPPORT_FILEFORMAT_BMP SUPPORT_FILEFORMAT_TGA SUPPORT_FILEFORMAT_FLAC)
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
    # The behaviour tests: a private X server, input, repaints, pictures, and the record's JSON.
    test) echo xvfb libxtst-dev libxdamage-dev libpng-dev libgtest-dev nlohmann-json3-dev ;;
    # The .deb and the installed layout, and what validates them.
    package) echo dpkg-dev file desktop-file-utils appstream lintian groff-base ;;
    # The set-up's own tests: a signed local mirror (gpg's key generation needs its agent).
    setup) echo gpg gpg-agent apt-utils ;;
    lint) echo clang-tidy clang-format cppcheck ;;
    # The edit loop (make run, make watch, make watch-web): Ninja, whose
    # rebuild of one file starts soonest, and the file watch.
    dev) echo ninja-build ;;
    watch) echo inotify-tools ;;
    # make replay DEBUG=1: the debugger it stops in.
    debug) echo gdb ;;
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
# The recipe itself (this file, its steps in setup/, the stand-ins the web
# build forces in, the toolchain files, the patches) is part of each stamp: a
# changed build step rebuilds.
recipe=$(shopt -s nullglob && cat "${BASH_SOURCE[0]}" "$root"/setup/* "$root/web/glfw_compat.h" "$root"/targets/*.cmake "$root"/patches/*.patch | sha256sum | cut -c1-16)
stamp="recipe $recipe raylib $RAYLIB_UPSTREAM $RAYLIB_SHA256 glfw $GLFW_UPSTREAM $GLFW_SHA256 ${OPTIMISE[*]} fat defaults and ${RAYLIB_FORMATS[*]} batch $RAYLIB_BATCH"
web_stamp="recipe $recipe raylib $RAYLIB_UPSTREAM $RAYLIB_SHA256 defaults and ${RAYLIB_FORMATS[*]} but ${RAYLIB_WEB_OFF[*]} batch $RAYLIB_BATCH web"
formats=$(printf -- '-D%s=1 ' "${RAYLIB_FORMATS[@]}")
jobs=$(nproc 2>/dev/null || echo 2)

say() { printf 'deps: %s\n' "$*"; }
die() { printf 'deps: error: %s\n' "$*" >&2; exit 1; }
installed_hint="Or build against a raylib 6.0 you installed yourself: make CMAKE_PREFIX_PATH=/its/prefix (see docs/setup.md)."

# The steps, a file each in setup/, which say in their first lines what they do.
for part in apt fetch scratch copyright build-desktop sysroot build-web closure; do
    # shellcheck source=/dev/null
    . "$root/setup/$part.sh"
done

# The arm64 sysroot's packages (setup/sysroot.sh makes it).
ARM64_SYSROOT=("${GLFW_X11_DEV[@]}"
    libgl-dev libegl-dev libgles-dev    # the headers and libraries GLFW and raylib build on
    libgl1-mesa-dri libegl-mesa0)       # Mesa, which draws under qemu

command -v dpkg-query >/dev/null || die "dpkg-query is missing; this set-up is for Debian 12 or 13. $installed_hint"
release=$(. /etc/os-release && echo "${ID:-?} ${VERSION_ID:-?}")
case $release in
# Testing and unstable name no version; debian/ builds on unstable's raylib.
"debian 12" | "debian 13" | "debian ?") ;;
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
