#!/usr/bin/env bash
# The words about the program (program.txt), for what cannot read them at
# build time, and whether they are still the sketch's
# (tests/machinery/sketch.txt, the words it came with).
#   words.sh debian [FILE]   the description as debian/control's Description
#                            field continues it: a space before each line,
#                            " ." between paragraphs
#   words.sh sketch [FILE]   exits 0 while they are the sketch's
#   words.sh summary         the sketch's one-line summary (PROGRAM_SUMMARY)
#   words.sh note WHO        says so, as WHO, when they are the sketch's but
#                            the program no longer is (another name, or
#                            another main)
set -uo pipefail
cd "$(dirname "$0")/.."
what=$1 file=${2:-program.txt}
sketch_summary="minimal raylib sketch: a dark red square in a window"
# The lines under a heading ("description:"), comments and the heading left out.
section() {
    awk -v want="$1:" '/^#/ { next } /^[a-z]+:$/ { on = ($0 == want); next } on' "$file"
}
case $what in
debian)
    section description | awk 'NF == 0 { if (seen) gap = 1; next } { if (gap) print " ."; gap = 0; seen = 1; print " " $0 }'
    ;;
# The sketch's words, under whatever name make rename gave it.
sketch)
    name=$(data/program.sh NAME)
    cmp -s <(perl -CSDA -Mutf8 -pe 'BEGIN { $n = shift } s/\Q$n\E/Vantorel/g' "$name" "$file") tests/machinery/sketch.txt
    ;;
note)
    who=${2:-make}
    "$0" sketch || [[ $(data/program.sh SUMMARY) == "$sketch_summary" ]] || exit 0
    name=$(data/program.sh NAME)
    main=$(ls main.c main.cpp 2>/dev/null | head -n 1)
    if [[ $name != Vantorel || $main != main.cpp ]] || ! cmp -s "$main" tests/machinery/sketch.cpp; then
        echo "$who: program.txt or program.cmake's PROGRAM_SUMMARY still describes the sketch (a dark red square in a window), and the packages and the manual page say so of $name: write what it is and its keys in program.txt, and its one-line summary in program.cmake"
    fi
    ;;
summary) echo "$sketch_summary" ;;
*) echo "usage: words.sh debian|sketch|summary|note" >&2; exit 2 ;;
esac
