#!/usr/bin/env bash
# What in the tree must say what program.cmake says, and cannot read it:
# the program's window title (main.c or main.cpp, and the record make
# approve made), the changelogs' newest entries, and debian/. Each that
# differs is named, with what to change.
# Usage: names.sh SOURCE_DIR
set -uo pipefail
src=$1
value() { "$src/data/program.sh" "$1" "$src/program.cmake"; }
name=$(value NAME) package=$(value PACKAGE) version=$(value VERSION)
maintainer=$(value MAINTAINER) homepage=$(value HOMEPAGE)
failed=0
# differs FILE SAYS WANTED FIX
differs() {
    [[ $2 == "$3" ]] && return
    echo "FAIL: $1 says ${2:-nothing} where program.cmake says ${3:-nothing}: $4"
    failed=1
}
rename="make rename puts it right, or change program.cmake to match"

# The title InitWindow is given, where it is a literal.
main=$(cd "$src" && ls main.c main.cpp 2>/dev/null | head -n 1)
title=$(sed -n 's/.*InitWindow([^,]*,[^,]*, *"\(\([^"\\]\|\\.\)*\)").*/\1/p' "$src/$main" | head -n 1)
if [[ -n $title ]]; then
    differs "$main's window title" "\"$title\"" "\"$name\"" "change one of them to the other (make rename changes both)"
fi
record=$src/tests/approved/program.json
if [[ -f $record ]]; then
    recorded=$(sed -n 's/^  "title": "\(.*\)",$/\1/p' "$record")
    differs "tests/approved/program.json's title" "\"$recorded\"" "\"$name\"" "make approve records the window's title again, once main's title is program.cmake's"
fi

newest=$(sed -n 's/^## \([^ ]*\) (.*/\1/p' "$src/CHANGELOG.md" | head -n 1)
differs "CHANGELOG.md's newest entry" "$newest" "$version" "make version VERSION=X.Y.Z opens an entry in each changelog"

if [[ -d $src/debian ]]; then
    top=$(head -n 1 "$src/debian/changelog")
    differs "debian/changelog's newest entry" "$(sed -n '1s/^\([^ ]*\) (\([^)-]*\)-[^)]*).*/\1 \2/p' <<<"$top")" "$package $version" \
        "make version opens its entry; make rename names the package"
    differs "debian/changelog's newest entry's maintainer" \
        "$(sed -n 's/^ -- \(.*>\)  .*/\1/p' "$src/debian/changelog" | head -n 1)" "$maintainer" "$rename"
    field() { sed -n "s/^$1: *//p" "$src/debian/$2" | head -n 1; }
    differs "debian/control's Source" "$(field Source control)" "$package" "$rename"
    differs "debian/control's Package" "$(field Package control)" "$package" "$rename"
    differs "debian/control's Maintainer" "$(field Maintainer control)" "$maintainer" "$rename"
    differs "debian/control's Homepage" "$(field Homepage control)" "$homepage" "$rename"
    differs "debian/copyright's Upstream-Name" "$(field Upstream-Name copyright)" "$name" "$rename"
    differs "debian/copyright's Upstream-Contact" "$(field Upstream-Contact copyright)" "$maintainer" "$rename"
    differs "debian/tests/control's first Depends" "$(field Depends tests/control)" "$package," "$rename"
    if [[ -n $homepage ]]; then
        differs "debian/watch's address" "$(grep -o 'https\?://[^ ]*' "$src/debian/watch" | head -n 1)" "$homepage" "$rename"
    fi
    differs "debian/control's Description" "$(field Description control)" "$(value SUMMARY)" "$rename"
    if ! cmp -s <(sed -n '/^Description: /,/^[^ ]/{/^ /p}' "$src/debian/control") <("$src/data/words.sh" debian "$src/program.txt"); then
        echo "FAIL: debian/control's description is not program.txt's: $rename"
        failed=1
    fi
    for f in "$src"/debian/*.lintian-overrides; do
        [[ -e $f ]] || continue
        differs "debian/'s lintian overrides file" "$(basename "$f")" "$package.lintian-overrides" "$rename"
        if [[ -n $homepage ]] && grep -q 'appstream-metadata-validation-failed' "$f"; then
            differs "$(basename "$f")" "an excuse for no homepage" "a homepage" "$rename"
        fi
    done
fi
if ((failed == 0)); then echo "names: everything says \"$name\" ($package $version), as program.cmake does"; fi
exit $failed
