#!/usr/bin/env bash
# deps.sh under faults, with no network: a file: mirror laid out here and signed
# with a key made here, serving the tarballs the real set-up already verified.
# Usage: setup_test.sh tampered|unreachable|interrupted
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
verified=$src/.deps/downloads
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-setup.XXXXXX")
# Whatever line fails, what deps.sh said is shown before the scratch goes.
finish() {
    local status=$?
    if ((status != 0 && status != 77)); then
        echo "--- what deps.sh said:"
        cat "$scratch"/log* 2>/dev/null || echo "(nothing yet)"
    fi
    rm -rf "$scratch"
}
trap finish EXIT
export VANTOREL_DEPS=$scratch/deps CMAKE_PREFIX_PATH=
failures=0

check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

if [[ ! -f $verified/raylib_6.0+ds.orig.tar.gz || ! -f $verified/glfw3_3.4.orig.tar.gz ]]; then
    echo "skipped: no verified tarballs in $verified (the build uses an installed raylib)"
    exit 77
fi

# mirror DIR RAYLIB_TARBALL: a signed Debian-style mirror with raylib in
# unstable and glfw3 in trixie, as the set-up expects them.
mirror() {
    local dir=$1 raylib_tgz=$2
    export GNUPGHOME=$scratch/gnupg
    if [[ ! -f $scratch/key.gpg ]]; then
        mkdir -p -m 700 "$GNUPGHOME"
        gpg --batch --quiet --passphrase '' --quick-gen-key "setup test <test@example.org>" ed25519 sign never
        gpg --batch --quiet --export >"$scratch/key.gpg"
    fi
    package "$dir" unstable raylib 6.0+ds-2 "$raylib_tgz" raylib_6.0+ds.orig.tar.gz
    package "$dir" trixie glfw3 3.4-3 "$verified/glfw3_3.4.orig.tar.gz" glfw3_3.4.orig.tar.gz
}

package() {
    local dir=$1 suite=$2 name=$3 version=$4 tarball=$5 orig=$6
    local pool=pool/main/${name:0:1}/$name
    mkdir -p "$dir/$pool" "$dir/dists/$suite/main/source"
    cp "$tarball" "$dir/$pool/$orig"
    local size sha md5
    size=$(stat -c %s "$dir/$pool/$orig") sha=$(sha256sum <"$dir/$pool/$orig" | cut -d' ' -f1)
    md5=$(md5sum <"$dir/$pool/$orig" | cut -d' ' -f1)
    cat >"$dir/$pool/${name}_$version.dsc" <<EOF
Format: 3.0 (quilt)
Source: $name
Binary: $name
Architecture: any
Version: $version
Maintainer: setup test <test@example.org>
Checksums-Sha256:
 $sha $size $orig
Files:
 $md5 $size $orig
EOF
    (cd "$dir" && apt-ftparchive -q sources "$pool" 2>/dev/null >"dists/$suite/main/source/Sources")
    (cd "$dir/dists/$suite" && apt-ftparchive -q -o "APT::FTPArchive::Release::Suite=$suite" \
        -o "APT::FTPArchive::Release::Codename=$suite" release . >Release &&
        gpg --batch --quiet --yes --clearsign -o InRelease Release)
}

setup() {  # setup LOG: deps.sh against the test's mirror, trusting the test's key where there is one
    local keyring=()
    [[ -f $scratch/key.gpg ]] && keyring=("VANTOREL_KEYRING=$scratch/key.gpg")
    # A compiler killed with the run leaves its temporary files: in the scratch folder, not in /tmp.
    mkdir -p "$scratch/tmp"
    env "${keyring[@]}" TMPDIR="$scratch/tmp" VANTOREL_MIRROR="${MIRROR:-file:$scratch/mirror}" "$src/deps.sh" >"$1" 2>&1
}

nothing_installed() { [[ ! -e $VANTOREL_DEPS/usr && -z $(ls "$VANTOREL_DEPS"/downloads 2>/dev/null) ]]; }

case ${1:-} in
tampered)
    cp "$verified/raylib_6.0+ds.orig.tar.gz" "$scratch/raylib.tgz"
    printf 'not from raylib' >>"$scratch/raylib.tgz"
    mirror "$scratch/mirror" "$scratch/raylib.tgz"
    setup "$scratch/log" && status=0 || status=$?
    check "a tampered tarball, listed rightly by its signed mirror, fails the run" test "$status" -ne 0
    check "it says the checksum does not match" grep -q "checksum mismatch for raylib_6.0+ds.orig.tar.gz" "$scratch/log"
    check "nothing is installed" nothing_installed
    ;;
unreachable)
    # Port 9 on loopback: nothing listens, so the connection is refused at once.
    MIRROR=http://127.0.0.1:9/debian setup "$scratch/log" && status=0 || status=$?
    check "the run fails" test "$status" -ne 0
    check "it names the mirror it cannot read" grep -q "cannot read the source indexes from the mirror http://127.0.0.1:9/debian" "$scratch/log"
    check "it says how to build against an installed raylib" grep -q "CMAKE_PREFIX_PATH" "$scratch/log"
    check "nothing is installed" nothing_installed
    ;;
interrupted)
    mirror "$scratch/mirror" "$verified/raylib_6.0+ds.orig.tar.gz"
    # Killed in the middle of the raylib build, as by a closed terminal.
    setsid bash -c "$(declare -f setup); $(declare -p scratch src); setup '$scratch/log1'" &
    killer=$!
    if timeout 600 bash -c "until grep -q 'building raylib' '$scratch/log1' 2>/dev/null; do sleep 0.1; done"; then
        kill -KILL -- -"$killer" 2>/dev/null || true
    fi
    wait "$killer" 2>/dev/null || true
    # The whole group (make, the compilers) is gone before the rerun starts.
    timeout 60 bash -c "while kill -0 -- -$killer 2>/dev/null; do sleep 0.1; done" ||
        echo "note: the killed run's processes are still there after 60 s"
    check "the first run was cut short before installing" test ! -e "$VANTOREL_DEPS/usr"
    setup "$scratch/log2" && status=0 || status=$?
    check "the next run recovers and completes" test "$status" -eq 0
    check "raylib and GLFW are installed" test -f "$VANTOREL_DEPS/usr/lib/libraylib.a" -a -f "$VANTOREL_DEPS/usr/lib/libglfw3.a"
    check "no scratch folder is left" bash -c "! ls -d '$VANTOREL_DEPS'/build.* 2>/dev/null"
    before=$(stat -c %Y "$VANTOREL_DEPS/usr")
    rm -rf "$scratch/mirror"  # a ready tree must not even ask the mirror
    setup "$scratch/log3" && status=0 || status=$?
    check "a run on the ready tree succeeds" test "$status" -eq 0
    check "it downloads and builds nothing, and says nothing" test ! -s "$scratch/log3"
    check "the installed tree is untouched" test "$(stat -c %Y "$VANTOREL_DEPS/usr")" = "$before"
    ;;
*)
    echo "usage: $0 tampered|unreachable|interrupted" >&2
    exit 2
    ;;
esac
((failures == 0)) || exit 1
