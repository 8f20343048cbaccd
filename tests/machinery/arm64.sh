#!/usr/bin/env bash
# The arm64 .deb, beside the behaviour suite that runs its program under qemu:
# a Depends that dpkg-shlibdeps worked out (libc6 among it), no lintian error
# or warning, a copyright file for all that is linked in, and the packaged
# program shown and ended with Escape in a sysroot of nothing but the
# package's Depends and Mesa. Usage: arm64.sh SOURCE_DIR BUILD_DIR PROBE [TITLE]
# With TITLE, the program is the machinery's sketch renamed so (tests/machinery/rename.sh).
set -euo pipefail
src=$1 build=$2 probe=("$3")
[[ -z ${4:-} ]] || probe+=(--title "$4")
package=$("$src/data/program.sh" PACKAGE)
deb=$(ls "$build"/"$package"_*_arm64.deb)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/arm64-test.XXXXXX")
server=
cleanup() {
    [[ -z $server ]] || kill "$server" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

[[ $(dpkg-deb -f "$deb" Architecture) == arm64 ]] || fail "the package is not arm64's"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libx11-6 libegl1 libgles2; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "no $dep in Depends: $depends"
done
twice=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | sort | uniq -d)
[[ -z $twice ]] || fail "named twice in Depends: $twice"
# (lintian leaves a file of its own in its temporary folder.)
faults=$(TMPDIR=$scratch lintian "$deb" 2>&1 | grep -E '^(E|W): ' || true)
[[ -z $faults ]] || fail "lintian: $faults"
dpkg-deb -x "$deb" "$scratch/unpacked"
while read -r component; do
    grep -qxF "Files: $component" "$scratch/unpacked/usr/share/doc/$package/copyright" ||
        fail "the copyright file has no paragraph for $component"
done <"$src/.deps/arm64/share/doc/linked/components"

# A sysroot of the Depends (without their versions) and Mesa alone, the
# package unpacked into it, and its program run from there.
read -ra names <<<"$(sed -e 's/([^)]*)//g' -e 's/,/ /g' <<<"$depends")"
"$src/deps.sh" --sysroot "$scratch/sysroot" "${names[@]}" libgl1-mesa-dri libegl-mesa0 >"$scratch/sysroot.log" 2>&1 ||
    { cat "$scratch/sysroot.log"; fail "could not fetch the Depends' sysroot"; exit 1; }
dpkg-deb -x "$deb" "$scratch/sysroot"
# Room for a window larger than the sketch's, whole on the screen.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1200x24 3>"$scratch/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 300); do [[ -s $scratch/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$scratch/display")
# Its GL driver's shader cache goes into the scratch folder, not the user's home.
(cd "$scratch" && XDG_CACHE_HOME=$scratch/cache ARM64_SYSROOT=$scratch/sysroot "$src/targets/arm64-run" "$scratch/sysroot/usr/bin/$package" >"$scratch/out" 2>&1) &
program=$!
"${probe[@]}" || fail "the packaged program did not show its approved picture: $(tail -n 5 "$scratch/out")"
status=0
wait "$program" || status=$?
((status == 0)) || fail "the packaged program exited $status after Escape: $(tail -n 5 "$scratch/out")"
((failed == 0)) && echo "pass: $(basename "$deb"), Depends: $depends"
exit $failed
