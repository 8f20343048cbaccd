#!/usr/bin/env bash
# Two clean builds of the same source in different folders, under a Debian
# 13 login's umask and under Debian 12's, must give a byte-identical program
# and package; for Windows, the same .exe, zip and installer; for arm64 the
# same program and package, on the same sysroot seen from two folders; for
# the web, the same zip and the same page as one file.
# Usage: repro.sh SOURCE_DIR native CMAKE_PREFIX_PATH | repro.sh SOURCE_DIR windows|arm64|web
set -euo pipefail
src=$1 target=$2 prefix_path=${3:-}
p=$("$src/data/program.sh" PACKAGE)
case $target in
native) make_it=(package "CMAKE_PREFIX_PATH=$prefix_path") made=(build/$p "build/${p}_*_amd64.deb") ;;
windows) make_it=(package-windows) made=(build-windows/$p.exe "build-windows/$p-*-windows-x86_64.zip" "build-windows/$p-*-setup.exe") ;;
arm64) make_it=(package-arm64) made=(build-arm64/$p "build-arm64/${p}_*_arm64.deb") ;;
web) make_it=(package-web) made=("build/$p-*-web.zip" "build/$p-*.html") ;;
*) echo "repro.sh: no target $target" >&2; exit 2 ;;
esac
# A make that runs this test (make test SANITIZE=1) passes its variables
# down through MAKEFLAGS and the environment; the trees are built as a user
# builds them.
unset MAKEFLAGS MFLAGS MAKELEVEL SANITIZE PREFIX DESTDIR
scratch=$(mktemp -d "${TMPDIR:-/tmp}/repro.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 1)}

for side in one:0002 two/deeper/down:0022; do
    tree=$scratch/${side%:*}
    (
        umask "${side#*:}"
        mkdir -p "$tree/src"
        "$src/tests/machinery/sources.sh" "$src" | tar -C "$tree/src" -xf -
        # As a user makes it, on the libraries this build was made on.
        [[ ! -d $src/.deps ]] || ln -s "$src/.deps" "$tree/src/.deps"
        make -C "$tree/src" "${make_it[@]}" >"$tree/log" 2>&1 || { cat "$tree/log"; exit 1; }
    )
done

status=0
for f in "${made[@]}"; do
    a=$(echo "$scratch"/one/src/$f) b=$(echo "$scratch"/two/deeper/down/src/$f)
    if cmp -s "$a" "$b"; then
        echo "same: $(basename "$a") $(sha256sum <"$a" | cut -c1-16)"
    else
        echo "DIFFERENT: $(basename "$a") built in two folders, under umask 0002 and 0022"
        status=1
    fi
done
exit $status
