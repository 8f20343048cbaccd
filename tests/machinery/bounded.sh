#!/usr/bin/env bash
# bounded.sh SECONDS COMMAND...: a script that is one case, bounded as the
# cases of the test binaries are (VANTOREL_CASE_SECONDS): past its bound it
# fails, naming what it was still running (each process of its group, the
# one it waits for last), then ends them all. CTest's own timeout, which
# says nothing of that, is only the last resort.
set -uo pipefail
seconds=$1
shift
setsid "$@" &
pid=$!
# The command's group is its own (setsid), so an end takes all of it.
trap 'kill -TERM -- -"$pid" 2>/dev/null' INT TERM
for ((tenths = seconds * 10; tenths > 0; tenths--)); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        exit
    fi
    sleep 0.1
done
echo "FAIL: $(basename "$1") still running after its bound of $seconds s; it was waiting for:"
ps -o pid=,etimes=,args= -g "$pid" | sed 's/^/  /'
kill -KILL -- -"$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 1
