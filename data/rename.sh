#!/usr/bin/env bash
# make rename: gives the program another name, and with it every file in
# the tree that must say it as it stands (debian/, main.cpp's title, the
# tests' record, CHANGELOG.md, LICENSE's holder); everything built reads
# program.cmake, so nothing else needs to change. Renaming back gives the
# same tree again. Each value left out stays as it is, or follows the name
# (the package name is made from the name, the id from the package name,
# and the placeholder maintainer from both).
# Usage: NAME="Display Name" [PACKAGE=name] [ID=reverse.dns] [MAINTAINER="Name <address>"] [HOMEPAGE=https://...] data/rename.sh
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf 'rename: %s\n' "$*"; }
die() { printf 'rename: %s\n' "$*" >&2; exit 1; }
value() { data/program.sh "$1"; }

if [[ -z ${NAME+set}${PACKAGE+set}${ID+set}${MAINTAINER+set}${HOMEPAGE+set} ]]; then
    die 'say what to rename: make rename NAME="Display Name" [PACKAGE=name] [ID=org.example.name] [MAINTAINER="Full Name <address>"] [HOMEPAGE=https://...]'
fi
command -v cmake >/dev/null || die "make rename checks the names with CMake, which is not installed yet: run make once (it sets up what is missing), or sudo apt install cmake"

old_name=$(value NAME) old_package=$(value PACKAGE) old_id=$(value ID)
old_maintainer=$(value MAINTAINER) old_homepage=$(value HOMEPAGE)

# text OLD NEW: OLD as a whole word (not inside a longer one) replaced by
# NEW, on standard input, every name taken as it is, in UTF-8.
words() {
    perl -CSDA -Mutf8 -pe 'BEGIN { ($o, $n) = splice(@ARGV, 0, 2) } s/(?<![\w.-])\Q$o\E(?![\w-])/$n/g' "$@"
}
# What follows the name: the old name and package name in TEXT made the new ones.
follow() { printf '%s' "$1" | words "$old_name" "$name" | words "$old_package" "$package"; }

name=${NAME-$old_name}
if [[ -n ${PACKAGE+set} ]]; then
    package=$PACKAGE
elif [[ $name != "$old_name" ]]; then
    # Debian's form of the name: ASCII lower case, the rest as hyphens.
    package=$(printf '%s' "$name" | LC_ALL=C.UTF-8 iconv -f UTF-8 -t ASCII//TRANSLIT 2>/dev/null | tr 'A-Z' 'a-z' |
        sed 's/[^a-z0-9+.]\{1,\}/-/g; s/^-*//; s/-*$//') || package=
    [[ $package =~ ^[a-z0-9][a-z0-9+.-]+$ && $package != *'?'* ]] ||
        die "could not make a package name from \"$name\"; give one: make rename NAME=\"$name\" PACKAGE=name (a-z, 0-9, + - .)"
else
    package=$old_package
fi
# An id's parts that were the package name, as it stands or as an id takes it
# (no hyphen, plus or dot: "comet-field" is comet_field), become the new one.
id=${ID-$(printf '%s\n' "$old_id" | tr '.' '\n' | while IFS= read -r part; do
    [[ $part == "$old_package" || $part == "${old_package//[-+.]/_}" ]] && part=${package//[-+.]/_}
    printf '%s\n' "$part"
done | paste -sd.)}
maintainer=${MAINTAINER-$(follow "$old_maintainer")}
homepage=${HOMEPAGE-$(follow "$old_homepage")}

# The new program.cmake, checked as CMake will read it before anything is written.
sed_escape() { printf '%s' "$1" | sed 's/[\\/&]/\\&/g'; }
new=$(mktemp)
trap 'rm -f "$new"' EXIT
sed -e "s/^set(PROGRAM_NAME \".*\")\$/set(PROGRAM_NAME \"$(sed_escape "$name")\")/" \
    -e "s/^set(PROGRAM_PACKAGE \".*\")\$/set(PROGRAM_PACKAGE \"$(sed_escape "$package")\")/" \
    -e "s/^set(PROGRAM_ID \".*\")\$/set(PROGRAM_ID \"$(sed_escape "$id")\")/" \
    -e "s/^set(PROGRAM_MAINTAINER \".*\")\$/set(PROGRAM_MAINTAINER \"$(sed_escape "$maintainer")\")/" \
    -e "s/^set(PROGRAM_HOMEPAGE \".*\")\$/set(PROGRAM_HOMEPAGE \"$(sed_escape "$homepage")\")/" program.cmake >"$new"
checked=$(cmake -DNAMES_FILE="$new" -P data/names.cmake 2>&1) ||
    die "nothing changed: $(printf '%s\n' "$checked" | sed -n '/^Call Stack/q; s/^  //p' | paste -sd' ')"

changed=()
# put FILE: standard input becomes FILE when it differs, and is said.
put() {
    local next
    next=$(mktemp)
    cat >"$next"
    if cmp -s "$next" "$1"; then rm -f "$next"; return; fi
    chmod --reference="$1" "$next" && mv "$next" "$1"
    changed+=("$1")
}

put program.cmake <"$new"

# main.c or main.cpp's title, wherever it is written as the old name.
main=
for f in main.c main.cpp; do [[ -f $f ]] && main=$f; done
if [[ -n $main && $name != "$old_name" ]]; then
    if grep -qF "\"$name\"" "$main" && ! grep -qF "\"$old_name\"" "$main"; then
        :  # already titled so
    elif grep -qF "\"$old_name\"" "$main"; then
        put "$main" < <(perl -CSDA -Mutf8 -pe 'BEGIN { ($o, $n) = splice(@ARGV, 0, 2) } s/"\Q$o\E"/"$n"/g' "$old_name" "$name" "$main")
    else
        say "$main has no \"$old_name\" in it: make its window's title \"$name\" yourself, as InitWindow's last argument"
    fi
fi
record=tests/approved/program.json
if [[ -f $record ]]; then
    put "$record" < <(perl -CSDA -Mutf8 -pe 'BEGIN { ($o, $n) = splice(@ARGV, 0, 2) } s/^(  "title": )"\Q$o\E",$/$1"$n",/' "$old_name" "$name" "$record")
fi

# The files that say the name as they stand: the maintainer first, whose
# placeholder has the name in it.
texts=(CHANGELOG.md LICENSE program.txt debian/control debian/changelog debian/copyright debian/tests/control debian/tests/behaviour)
for f in "${texts[@]}"; do
    [[ -f $f ]] || continue
    put "$f" < <(words "$old_maintainer" "$maintainer" <"$f" | words "$old_name" "$name" | words "$old_package" "$package")
done

# The binary package's Description: program.cmake's summary, then the words
# of program.txt (data/words.sh), which are the person's.
summary=$(value SUMMARY)
described=$(mktemp)
awk -v summary="$summary" -v body="$(data/words.sh debian)" '
    /^Description: / { print "Description: " summary; print body; skipping = 1; next }
    skipping && /^ / { next }
    { skipping = 0; print }' debian/control >"$described"
put debian/control <"$described"
rm -f "$described"

# The homepage: the source package's field, and the watch file, which
# looks for the releases' tags in the repository at that address.
control=$(mktemp)
if [[ -n $homepage ]]; then
    sed '/^Homepage: /d' debian/control | awk -v url="$homepage" '{ print } /^Standards-Version: / { print "Homepage: " url }' >"$control"
else
    sed '/^Homepage: /d' debian/control >"$control"
fi
put debian/control <"$control"
rm -f "$control"
if [[ -n $homepage ]]; then
    watch=("# The project's releases are its repository's tags, v0.1.0 and on, at its"
        "# homepage (program.cmake)." "version=4" 'opts="mode=git, pgpmode=none" \'
        "  $homepage refs/tags/v?(\\d[\\d.]*)")
else
    watch=("# The project's releases are its repository's tags, v0.1.0 and on; the"
        "# address is the placeholder its maintainer address uses until the"
        "# repository has a public home." "version=4" 'opts="mode=git, pgpmode=none" \'
        "  https://example.org/$package.git refs/tags/v?(\\d[\\d.]*)")
fi
put debian/watch < <(printf '%s\n' "${watch[@]}")

# debhelper's overrides are named as the package is; the one that excuses
# the homepage's absence goes once there is a homepage.
overrides=debian/$package.lintian-overrides
if [[ $package != "$old_package" && -f debian/$old_package.lintian-overrides ]]; then
    mv "debian/$old_package.lintian-overrides" "$overrides"
    say "renamed debian/$old_package.lintian-overrides to $overrides"
fi
if [[ -f $overrides ]]; then
    excuse="# As data/program.lintian-overrides.in says for make package's .deb: there is
# no homepage yet, so the AppStream metadata names none, and appstreamcli
# warns of that; the project's tests fail on any other of its warnings.
$package: appstream-metadata-validation-failed *"
    kept=$(words "$old_name" "$name" <"$overrides" | words "$old_package" "$package" | perl -0pe 's/\n# As data\/program\.lintian-overrides\.in says.*?appstream-metadata-validation-failed \*\n/\n/s')
    if [[ -n $homepage ]]; then
        put "$overrides" < <(printf '%s\n' "$kept")
    else
        put "$overrides" < <(printf '%s\n%s\n' "$kept" "$excuse")
    fi
fi

if [[ ${#changed[@]} -eq 0 ]]; then
    say "nothing to change: program.cmake already names \"$name\" ($package, $id)"
    exit 0
fi
printf '%s\n' "${changed[@]}" | awk '!seen[$0]++ { print "rename: changed " $0 }'
say "the program is \"$name\": package $package, id $id, maintainer $maintainer${homepage:+, homepage $homepage}"
say "everything built follows program.cmake (docs/naming.md lists it); make test checks what must agree"
data/words.sh note rename
