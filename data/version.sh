#!/usr/bin/env bash
# make version: sets program.cmake's version, and opens an entry for it, dated
# today, in each changelog that must stay as it stands: CHANGELOG.md (which
# make package turns into the .deb's changelog) and debian/changelog. What
# changed in it is yours to write in each.
# Usage: VERSION=X.Y.Z data/version.sh
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf 'version: %s\n' "$*"; }
die() { printf 'version: %s\n' "$*" >&2; exit 1; }

old=$(data/program.sh VERSION)
version=${VERSION:-}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "give the new version as MAJOR.MINOR.PATCH: make version VERSION=X.Y.Z (it is $old now)"
[[ $version != "$old" ]] || die "the version is $old already"
dpkg --compare-versions "$version" gt "$old" 2>/dev/null ||
    die "$version is not later than $old: a package's versions only go up (dpkg, apt and Windows' installer each compare them)"
package=$(data/program.sh PACKAGE) maintainer=$(data/program.sh MAINTAINER)
grep -q "^## $version " CHANGELOG.md && die "CHANGELOG.md has an entry for $version already"

day=$(date -u +%F)
sed -i "s/^set(PROGRAM_VERSION \".*\")\$/set(PROGRAM_VERSION \"$version\")/" program.cmake
# Before the newest entry, or at the end of a changelog that has none.
awk -v head="## $version ($day)" -v item="- Version $version." '
    !done && /^## / { print head; print ""; print item; print ""; done = 1 }
    { print }
    END { if (!done) { print ""; print head; print ""; print item } }' CHANGELOG.md >CHANGELOG.md.new
mv CHANGELOG.md.new CHANGELOG.md
{
    printf '%s (%s-1) unstable; urgency=medium\n\n  * New upstream release %s.\n\n -- %s  %s\n\n' \
        "$package" "$version" "$version" "$maintainer" "$(LC_ALL=C date -u -R)"
    cat debian/changelog
} >debian/changelog.new
mv debian/changelog.new debian/changelog
say "program.cmake: $old -> $version"
say "CHANGELOG.md and debian/changelog: an entry for $version, dated $day; write what changed in each"
