#!/usr/bin/env bash
# make watch: the program rebuilt on every save of one of its files (its
# sources at the top of the tree, and assets/ and resources/), and its window
# replaced by the new one once the build succeeds. A failed build prints the
# compiler's message and leaves the last good window running. Whatever it
# started ends with it: Ctrl-C, a closed terminal, or its make killed (make
# starts it with a parent-death signal).
# Usage: watch/desktop.sh BUILD_DIR
set -uo pipefail
build=$1
cd "$(dirname "$0")/.."
program=$build/vantorel

say() { printf 'watch: %s\n' "$*"; }
window=
stop() {
    trap - EXIT INT HUP TERM
    local p
    for p in $(jobs -rp); do kill "$p" 2>/dev/null; done
    wait
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 129' HUP
trap 'exit 143' TERM

# The folders are watched, not the files: an editor that saves by writing a
# new file and renaming it over main.cpp replaces the file a watch on it would
# hold. The whole tree but the folders at its top that are not the program's
# files' (@: the build folders among them); assets/ or resources/ made while
# it runs is watched from then on. Started before the first build, so no
# save is missed.
skip=()
for dir in * .[!.]*; do
    [[ -d $dir && $dir != assets && $dir != resources ]] && skip+=("@./$dir")
done
coproc events {
    exec inotifywait -m -q -r -e close_write -e moved_to -e moved_from -e delete -e create --format '%e %w%f' . \
        ${skip[@]+"${skip[@]}"}
}
# What a save is of: a source at the top, one of the program's files (not an
# editor's dot file), or a files' folder just made, with what is in it already.
ours() {
    local kind=$1 name=$2
    case $name in
    ./assets | ./resources) [[ $kind == CREATE,ISDIR ]] ;;
    ./assets/* | ./resources/*) [[ $kind != CREATE* && ${name##*/} != .* ]] ;;
    ./*/*) return 1 ;;
    ./*.c | ./*.cpp | ./*.h | ./*.hpp) [[ $kind != CREATE* ]] ;;
    *) return 1 ;;
    esac
}

# The running window closes, then the new one opens. Only a window still
# running is ended: a PID that bash has reaped may be another process's by now.
# The window gets the default signal handling, whatever this script was started with.
show() {
    if [[ -n $window ]] && jobs -rp | grep -qx "$window"; then
        kill "$window" 2>/dev/null
        wait "$window" 2>/dev/null
    fi
    env --default-signal "$program" &
    window=$!
}
rebuild() { cmake --build "$build" --target vantorel; }

if rebuild; then show; else say "the program does not build (above); the window opens after the next save that does"; fi
say "watching the program's sources and its assets/ and resources/; each save rebuilds it and replaces the window (Ctrl-C ends it)"
while read -r -u "${events[0]}" kind name; do
    ours "$kind" "$name" || continue
    # Saves that came together are built once.
    while read -r -t 0.01 -u "${events[0]}" kind name; do :; done
    if rebuild; then
        show
        say "rebuilt; the new window is up"
    else
        say "the build failed (above); the last good window stays up"
    fi
done
say "the file watch ended; stopping"
exit 1
