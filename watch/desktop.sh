#!/usr/bin/env bash
# make watch: the program rebuilt on every save of one of its files (its
# sources at the top of the tree, and assets/ and resources/), and its window
# replaced by the new one once the build succeeds. A failed build prints the
# compiler's message and leaves the last good window running; a window that
# ends by itself is said at once: closed, or crashed, with the line.
# The terminal gets the watch's own lines, the compiler's messages and what
# the program prints, but raylib's INFO lines and the sound library's
# complaints, which go to BUILD_DIR/PACKAGE.log.
# Each new window picks up where the last was: the build records the session
# (runtime/session.c) in BUILD_DIR/session, and the new program replays it
# before it shows anything. Enter in the terminal starts it fresh; so does a
# save after the window was closed, and every save with FRESH=1. A crash
# keeps the session that led to it in BUILD_DIR/crash.session (make replay).
# Whatever it started ends with it: Ctrl-C, a closed terminal, or its make
# killed (make starts it with a parent-death signal).
# Usage: [FRESH=1] watch/desktop.sh BUILD_DIR
set -uo pipefail
shopt -s nullglob
build=$1
cd "$(dirname "$0")/.."
package=$(data/program.sh PACKAGE)
program=$build/$package
log=$build/$package.log
session=$build/session
fresh=${FRESH:-}
[[ $fresh == 0 ]] && fresh=

say() { printf 'watch: %s\n' "$*"; }

# One watch per build folder: a second one would build over the first's
# program while its window runs. The holder's process id is in the lock; one
# that is no longer a watch (ended by kill -9) holds nothing.
lock=$build/watch.pid
holding() {
    local pid
    pid=$(cat "$lock" 2>/dev/null) || return 1
    [[ $pid =~ ^[0-9]+$ ]] && [[ $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) == *watch/desktop.sh* ]] || return 1
    holder=$pid
}
if ! (set -C && echo $$ >"$lock") 2>/dev/null; then
    if holding; then
        say "this tree is already watched, by process $holder (another make watch, in $build/); stop it with Ctrl-C in its terminal, or: kill $holder" >&2
        exit 1
    fi
    echo $$ >"$lock"
fi

stop() {
    trap - EXIT INT HUP TERM
    local p
    for p in $(jobs -rp); do kill "$p" 2>/dev/null; done
    wait
    [[ $(cat "$lock" 2>/dev/null) == "$$" ]] && rm -f "$lock"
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
# Enter in the terminal comes in among them: a reader of the terminal
# writes BUILD_DIR/enter, which is watched too.
enter=$build/enter
: >"$enter"
coproc events {
    exec inotifywait -m -q -r -e close_write -e moved_to -e moved_from -e delete -e create --format '%e %w%f' . \
        ${skip[@]+"${skip[@]}"} "$enter"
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

# The build, quietly: a file added or removed is configured in first, with
# CMake's lines in BUILD_DIR/configure.log (ninja would print them, and its
# check of the file lists), then ninja without its progress lines, and a
# failed step's command line left out: what is left is the compiler's own.
files() {
    printf '%s\n' *.c *.cpp *.h *.hpp
    find assets resources -type f ! -name '.*' 2>/dev/null | LC_ALL=C sort
}
configured=
compiler() {
    local line
    while IFS= read -r line || [[ -n $line ]]; do
        case $line in
        "FAILED: "*) IFS= read -r line ;;  # and the command on the next line
        "ninja: build stopped: "* | "ninja: no work to do.") ;;
        *) printf '%s\n' "$line" ;;
        esac
    done
}
rebuild() {
    local now
    now=$(files)
    if [[ $now != "$configured" ]]; then
        if ! cmake "$build" >"$build/configure.log" 2>&1; then
            sed -n '/^CMake Error/,$p' "$build/configure.log"
            return 1
        fi
        configured=$now
    fi
    ninja -C "$build" --quiet "$package" 2>&1 | compiler
    return "${PIPESTATUS[0]}"
}

# raylib's own INFO lines (a tag in capitals, or one of its start-up and
# closing lines) go to the log; the rest of what the program prints, its
# warnings and errors and the person's own lines, to the terminal.
raylib_info='^INFO: ([A-Z][A-Z0-9 ]*:|    > |Initializing raylib |Supported raylib modules:|Platform backend: |Window closed successfully)'
quiet() {
    local line
    exec 3>>"$log"
    while IFS= read -r line || [[ -n $line ]]; do
        if [[ $line =~ $raylib_info ]]; then printf '%s\n' "$line" >&3; else printf '%s\n' "$line"; fi
    done
}
# The sound library's complaints on the error output (ALSA's, on a machine
# with no sound card: some 35 lines at every start) go to the log as well.
sound_lines='^ALSA lib '
quiet_errors() {
    local line
    exec 3>>"$log"
    while IFS= read -r line || [[ -n $line ]]; do
        if [[ $line =~ $sound_lines ]]; then printf '%s\n' "$line" >&3; else printf '%s\n' "$line" >&2; fi
    done
}

# A window that ended by itself ends its session, but a crash, whose session
# is kept for make replay and for the next save, which picks up there.
ended() {
    local status=$1 report=$build/crash.$2
    if [[ -s $report ]]; then
        mv -f "$report" "$build/crash.log"
        [[ -s $session ]] && cp -f "$session" "$build/crash.session"
        say "the program crashed: $(watch/crash.sh "$program" "$build/crash.log")"
        say "its whole report: $build/crash.log; make replay runs its session again to the crash; the next save that builds picks up there"
        return
    fi
    rm -f "$session"
    if ((status == 0)); then
        say "the window was closed; the next save opens it again, fresh"
    elif ((status == 129 || status == 130)); then
        :  # the terminal's Ctrl-C or hang-up, which ends this watch too
    elif ((status > 128)); then
        say "the program ended on SIG$(kill -l $((status - 128))); the next save that builds starts it again"
    else
        say "the program ended with exit status $status; the next save that builds starts it again"
    fi
}

# Each window has a watcher of its own, which says how it ended, unless it
# is ended from here: replaced by a new build, or with this watch. Only a
# watcher still running is ended: a PID that bash has reaped may be another
# process's by now. The window gets the default signal handling, whatever
# this script was started with.
# With "fresh", or FRESH set, the new window starts from nothing; the last
# one is gone by then, so that nothing of its session comes back.
window=
show() {
    if [[ -n $window ]] && jobs -rp | grep -qx "$window"; then
        kill "$window" 2>/dev/null
        wait "$window" 2>/dev/null
    fi
    [[ ${1:-} == fresh || -n $fresh ]] && rm -f "$session" "$session.new"
    : >"$log"
    (
        pid=
        trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid"; exit 0' TERM
        env --default-signal VANTOREL_CRASH_LOG="$build/crash" VANTOREL_SESSION="$session" VANTOREL_REPLAY="$session" \
            VANTOREL_SAY_AS=watch "$program" > >(quiet) 2> >(quiet_errors) &
        pid=$!
        wait "$pid" 2>/dev/null  # bash's own line on a signal: ended says it
        ended $? "$pid"
    ) &
    window=$!
}

# (A job in the background reads /dev/null as its standard input: the terminal goes by another descriptor.)
exec {terminal}<&0
while IFS= read -r -u "$terminal" _; do : >"$enter"; done &
exec {terminal}<&-
say "raylib's INFO lines go to $log"
rm -f "$session" "$session.new"  # a new watch starts fresh
if rebuild; then show; else say "the program does not build (above); the window opens after the next save that does"; fi
say "watching the program's sources and its assets/ and resources/; each save rebuilds it and replaces the window (Ctrl-C ends it)"
if [[ -n $fresh ]]; then
    say "FRESH is set: each new window starts from nothing"
else
    say "each new window picks up where the last one was, replaying your session; Enter here starts it fresh"
fi
while read -r -u "${events[0]}" kind name; do
    if [[ $name == "$enter" ]]; then
        [[ $kind == CLOSE_WRITE* ]] || continue
        if [[ -x $program ]]; then
            show fresh
            say "started fresh, from nothing"
        fi
        continue
    fi
    ours "$kind" "$name" || continue
    # Saves that came together are built once.
    while read -r -t 0.01 -u "${events[0]}" kind name; do :; done
    if rebuild; then
        show
        say "rebuilt; the new window is up"
    elif [[ -n $window ]] && jobs -rp | grep -qx "$window"; then
        say "the build failed (above); the last good window stays up"
    else
        say "the build failed (above); the window opens after the next save that builds"
    fi
done
say "the file watch ended; stopping"
exit 1
