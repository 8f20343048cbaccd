#!/usr/bin/env bash
# A crash's report (runtime/crash.c's) in a line: what ended the program,
# and the first place in its own sources on the way there, as addr2line
# finds it in the program's debug information.
# Usage: watch/crash.sh PROGRAM REPORT
set -uo pipefail
program=$1 report=$2

# Its own sources are the files at the top of the tree (the build names them
# ./NAME, or ././NAME); raylib's, GLFW's and the C library's are elsewhere.
ours='^(\./)*([^/]+\.(c|cpp|h|hpp):[0-9]+)'
where() {
    local function_ place
    while IFS= read -r function_ && IFS= read -r place; do
        place=${place%% (discriminator*}
        if [[ $place =~ $ours ]]; then
            printf "in %s at %s" "$function_" "${BASH_REMATCH[2]}"
            return
        fi
    done
    printf "not in the program's own sources"
}

field() { sed -n "s/^$1 //p" "$report" | head -n 1; }
signal=$(field signal) trap=$(field trap) code=$(field code) access=$(field access) address=$(field address) stack=$(field stack)
case $signal in
ILL | TRAP) [[ $trap == yes ]] && what="an index out of an array's bounds, which the build's bounds check stopped" || what="SIG$signal, an illegal instruction" ;;
SEGV | BUS)
    [[ $access == read || $access == write ]] && access="a $access" || access="an access"
    if [[ $address =~ ^0x0*$ ]]; then
        what="$access through a null pointer"
    elif ((stack != 0 && address < stack + 4096 && address > stack - 65536)); then
        what="a stack overflow: a recursion too deep, or endless"
    else
        what="$access at a bad address ($address)"
    fi
    what="SIG$signal, $what"
    ;;
FPE) ((code == 1)) && what="SIGFPE, an integer division by zero" || what="SIGFPE, an arithmetic fault" ;;
ABRT) what="SIGABRT: abort() was called, or an exception was not caught" ;;
*) what="SIG${signal:-?}" ;;
esac
offsets=$(sed -n 's/^frame \(0x[0-9a-f]*\)$/\1/p' "$report")
place=$(if [[ -n $offsets ]]; then
    # shellcheck disable=SC2086 # one argument each
    addr2line -f -C -e "$program" $offsets
fi | where)
# Where the session was: the frame it had reached, and its time.
frame=$(field session-frame) ms=$(field session-ms)
when=
if [[ $frame =~ ^[0-9]+$ && $ms =~ ^[0-9]+$ ]]; then
    when=$(printf ', at frame %d (%d.%d s into the session)' "$frame" $((ms / 1000)) $((ms % 1000 / 100)))
fi
printf '%s, %s%s\n' "$what" "$place" "$when"
