#!/usr/bin/env bash
# The .deb's changelog as data/changelog.cmake writes it from CHANGELOG.md:
# each entry dated later than the one before it, releases of one day too
# (lintian errs on latest-changelog-entry-without-new-date), and dpkg reads it.
# Usage: changelog.sh SOURCE_DIR
set -euo pipefail
src=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/changelog.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/CHANGELOG.md" <<'MD'
# Changelog

## 1.3.1 (2027-01-05)

- A fix, the same day.

## 1.3.0 (2027-01-05)

- Comets.

## 1.2.0 (2027-01-05)

- Version 1.2.0.

## 0.1.0 (2026-12-31)

- First release.
MD
cmake -DIN="$scratch/CHANGELOG.md" -DOUT="$scratch/changelog" -DNAME=comets "-DMAINTAINER=A <a@example.org>" \
    -P "$src/data/changelog.cmake"
dpkg-parsechangelog -l "$scratch/changelog" --all >/dev/null || { echo "FAIL: dpkg-parsechangelog cannot read it"; exit 1; }
dates=$(sed -n 's/^ -- .*>  //p' "$scratch/changelog")
[[ $(wc -l <<<"$dates") == 4 ]] || { echo "FAIL: not four dated entries: $dates"; exit 1; }
previous=
while IFS= read -r date; do
    t=$(date -u -d "$date" +%s)
    if [[ -n $previous ]] && ((t >= previous)); then
        echo "FAIL: an entry is dated $date, no earlier than the newer one above it:"
        echo "$dates"
        exit 1
    fi
    previous=$t
done <<<"$dates"
echo "dated in their order: $(paste -sd'|' <<<"$dates")"
