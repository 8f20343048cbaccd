#!/bin/sh
# The source tree as it stands, as a tar on standard output: every file that
# git tracks or would track, so that a new file not yet added (a patch, say)
# is built too and never silently left out; never a build folder or .deps/,
# which a parallel test may be writing. Usage: sources.sh SOURCE_DIR
set -eu
cd "$1"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # A tracked file deleted in the working tree is gone from it here too.
    git ls-files -z --cached --others --exclude-standard |
        xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done; true' sh |
        tar --null -T - -cf -
else
    # (obj-*: debhelper's build folder, when debian/ builds the package.)
    tar --exclude='./build*' --exclude='./obj-*' --exclude=./.deps --exclude=./.pc -cf - .
fi
