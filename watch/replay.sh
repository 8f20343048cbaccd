#!/usr/bin/env bash
# make replay: the session a crash under make watch kept (BUILD_DIR/crash.session)
# run again in the program as it is now built, without a watch, to the same
# crash at the same frame, said with its line as the watch says it. With
# debug, in gdb, which stops at the crash for a look at the variables.
# Usage: watch/replay.sh BUILD_DIR [debug]
set -uo pipefail
build=$1 debug=${2:-}
cd "$(dirname "$0")/.."
package=$(data/program.sh PACKAGE)
program=$build/$package
kept=$build/crash.session

say() { printf 'replay: %s\n' "$*"; }

if [[ ! -s $kept ]]; then
    say "no crash is kept: when the program crashes under make watch, its session is kept in $kept, and make replay runs it again" >&2
    exit 1
fi
say "building $program"
if ! cmake --build "$build" --target "$package"; then
    say "the program does not build (above); mend it, then make replay again" >&2
    exit 1
fi
# Its own copy: a replay records nothing over the kept session.
copy=$(mktemp "$build/replay.XXXXXX")
trap 'rm -f "$copy" "$build/replay-crash".*' EXIT
cp "$kept" "$copy"
say "replaying the session that crashed ($kept)"
if [[ -n $debug ]]; then
    command -v gdb >/dev/null || { say "gdb is not installed: make replay DEBUG=1 installs it" >&2; exit 1; }
    say "gdb stops where it crashes: bt shows the calls that led there, frame N and info locals the variables, quit ends it"
    env --default-signal VANTOREL_REPLAY="$copy" VANTOREL_SAY_AS=replay gdb -q -ex run --args "$program"
    exit
fi
env --default-signal VANTOREL_REPLAY="$copy" VANTOREL_SAY_AS=replay VANTOREL_CRASH_LOG="$build/replay-crash" "$program" &
pid=$!
wait "$pid"
status=$?
report=$build/replay-crash.$pid
if [[ -s $report ]]; then
    say "the program crashed again: $(watch/crash.sh "$program" "$report")"
    exit 1
fi
((status == 0)) || say "the program ended with exit status $status"
exit "$status"
