#!/usr/bin/env bash
# make play NAME=jump: the program opened as make run opens it, built on the
# tests' own clock (BUILD_DIR/PACKAGE-clocked, which runs on the real one
# here), with what the person does recorded until they end it (Escape, or
# the close control). Each F12 marks the frame after it for make test to
# hold. The play goes to tests/approved/plays/NAME/, and its pictures are
# made by replaying it in a private X server (BUILD_DIR/tests/approve).
# Usage: NAME=... watch/play.sh BUILD_DIR
set -uo pipefail
build=$1
cd "$(dirname "$0")/.."
package=$(data/program.sh PACKAGE)
program=$build/$package-clocked

say() { printf 'play: %s\n' "$*"; }

name=${NAME:-}
# A folder's name, of the play's own: nothing that leads elsewhere.
if [[ -z $name ]]; then
    say "name the play: make play NAME=jump records tests/approved/plays/jump/" >&2
    exit 2
fi
if [[ ! $name =~ ^[A-Za-z0-9][A-Za-z0-9_-]*$ ]]; then
    say "\"$name\" cannot name a play: use letters, digits, - and _, as in NAME=jump or NAME=level-2" >&2
    exit 2
fi
if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
    say "there is no display to open the window on: run make play in a desktop session" >&2
    exit 1
fi
session=$build/play.session
rm -f "$session" "$session.new"
[[ -d tests/approved/plays/$name ]] && say "tests/approved/plays/$name/ is there already: this play replaces it once it ends"
say "recording the play $name: play, press F12 at each frame that make test should hold, and end the program (Escape, or close its window)"
env --default-signal VANTOREL_SESSION="$session" VANTOREL_MARKS=1 VANTOREL_SAY_AS=play "./$program"
status=$?
if [[ ! -s $session ]]; then
    say "nothing was recorded (the program ended with status $status before its first frame); nothing changed" >&2
    exit 1
fi
say "the program ended; replaying the play in a private X server for its pictures"
exec "$build/tests/approve" --play "$build/$package" tests/approved "$name" "$session"
