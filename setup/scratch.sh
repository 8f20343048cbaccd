# What every step of the set-up that makes a tree shares: a scratch folder
# that is gone however the run ends, the verified sources unpacked and
# patched into it, and the finished tree moved into place in one step.
# Sourced by deps.sh.

# A scratch folder in .deps, named NAME.XXXXXX, gone however the run ends;
# an interrupted run's is never reused. Sets work.
scratch() {
    rm -rf "$deps/$1".*
    work=$(mktemp -d "$deps/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/src"
}

# unpack TARBALL DIR NAME: a verified download into $work/src/DIR, with our
# changes to it applied: patches/NAME-*.patch, in name order, each a patch
# with a DEP-3 header as Debian keeps them. The sketch is written from the
# libraries' documentation alone: their samples are not kept.
unpack() {
    tar -xzf "$deps/downloads/$1" -C "$work/src"
    [[ -d $work/src/$2 ]] || die "$1 did not unpack to $2"
    rm -rf "$work/src/$2/examples" "$work/src/$2/projects" "$work/src/$2/tests"
    local p
    for p in "$root/patches/$3"-*.patch; do
        [[ -e $p ]] || continue
        patch -d "$work/src/$2" -p1 -s --no-backup-if-mismatch <"$p" >"$work/patch.log" 2>&1 ||
            { cat "$work/patch.log" >&2; die "patches/$(basename "$p") does not apply to $2 (above); it was written for $1"; }
    done
}

# settle DEST STAMP: what the build installed into $work/usr becomes DEST, in
# one move, so a half-built tree is never in place.
settle() {
    echo "$2" >"$work/usr/.stamp"
    rm -rf "$1"
    mv "$work/usr" "$1"
    rm -rf "$work"
}
