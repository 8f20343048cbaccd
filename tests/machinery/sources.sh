#!/bin/sh
# The source tree as it stands, as a tar on standard output: every file that
# git tracks or would track, so that a new file not yet added (a patch, say)
# is built too and never silently left out; never a build folder or .deps/,
# which a parallel test may be writing.
# With --sketch, the machinery's own tree: the program is its own sketch
# (tests/machinery/sketch.cpp as main.cpp, the program's other sources gone),
# with no assets/, resources/ or plays, so that what is
# proven on the copy holds whatever main.cpp has become.
# Usage: sources.sh SOURCE_DIR [--sketch]
set -eu
cd "$1"
own=${2:-}
list() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        # A tracked file deleted in the working tree is gone from it here too.
        # .deps as a link to another tree's is no folder to .gitignore's .deps/.
        git ls-files -z --cached --others --exclude-standard |
            xargs -0 -r sh -c 'for f; do [ -e "$f" ] && [ "$f" != .deps ] && printf "%s\0" "$f"; done; true' sh
    else
        # (obj-*: debhelper's build folder, when debian/ builds the package.)
        find . \( -path './build*' -o -path './obj-*' -o -path ./.deps -o -path ./.pc \) -prune -o \
            ! -type d -printf '%P\0'
    fi
}
if [ "$own" = --sketch ]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    list | tar --null -T - -cf - | tar -C "$tmp" -xf -
    # (The plays are the person's, of their program: not the sketch's.)
    rm -rf "$tmp/assets" "$tmp/resources" "$tmp/tests/approved/plays"
    find "$tmp" -maxdepth 1 \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -delete
    cp "$tmp/tests/machinery/sketch.cpp" "$tmp/main.cpp"
    cd "$tmp" && find . -mindepth 1 -maxdepth 1 -printf '%P\0' | tar --null -T - -cf -
else
    list | tar --null -T - -cf -
fi
