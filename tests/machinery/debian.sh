#!/usr/bin/env bash
# make test-debian: the source package (debian/) as Debian builds it. A
# pristine Debian unstable root, made as make test-fresh makes its roots
# (debootstrap minbase, from this machine's mirror with its apt settings);
# the package's Build-Depends installed; then, as a normal user and with no
# network: dpkg-buildpackage (source and binary, with the tests at build
# time), lintian on everything it made, the .deb installed and its program
# looked at under Xvfb by tests/probe (the exact square; Escape ends it
# with 0), the autopkgtest (debian/tests/) against it, and a second build
# with the nocheck profile. Needs root.
# Usage: tests/machinery/debian.sh   (VANTOREL_MIRROR: another mirror)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/machinery/root.sh
. "$src/tests/machinery/root.sh"
probe=${VANTOREL_PROBE:-$src/build/tests/probe}
user=packager release=sid
die() { printf 'test-debian: error: %s\n' "$*" >&2; exit 1; }
say() { printf 'test-debian: %s\n' "$*"; }

# xh_wait TENTHS COMMAND...: until COMMAND succeeds, for at most TENTHS tenths of a second.
xh_wait() {
    local n=$1
    shift
    while ((n-- > 0)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# --- inside a mount and PID namespace of its own: every mount and process
# of the run goes with it, however it ends ----------------------------------
inside() {
    local work=$1 logs=$2 started=$SECONDS
    local root=$work/root
    local tarball=$cache/$release-$(printf '%s' "$mirror" | sha256sum | cut -c1-12).tgz
    if [[ ! -f $tarball || -n $(find "$tarball" -mtime +7) ]]; then
        say "making a minimal $release root from $mirror (kept in $cache)"
        debootstrap --variant=minbase --include=ca-certificates --make-tarball="$tarball.part" \
            "$release" "$work/tarball" "$mirror" >"$logs/debootstrap" 2>&1 ||
            { tail -n 20 "$logs/debootstrap"; die "debootstrap could not fetch $release from $mirror"; }
        mv "$tarball.part" "$tarball"
        rm -rf "$work/tarball"
    fi
    debootstrap --variant=minbase --include=ca-certificates --unpack-tarball="$tarball" \
        "$release" "$root" "$mirror" >"$logs/debootstrap" 2>&1 ||
        { tail -n 20 "$logs/debootstrap"; die "debootstrap could not unpack $tarball"; }
    root_settings "$root" "$release"
    root_mounts "$root"
    chroot "$root" useradd -m -s /bin/bash "$user"

    # The source package's two parts, as a packager has them: the project's
    # last commit without debian/ as the upstream tarball, and debian/.
    local version upstream home=$root/home/$user package
    package=$("$src/data/program.sh" PACKAGE)
    version=$(sed -n "1s/^$package (\([^)]*\)).*/\1/p" "$src/debian/changelog")
    [[ -n $version ]] || die "debian/changelog's first entry is not for $package, program.cmake's package name: make rename puts it right"
    upstream=${version%-*}
    git -C "$src" archive --format=tar --prefix="$package-$upstream/" HEAD -- . ':(exclude)debian' |
        gzip -n >"$home/${package}_$upstream.orig.tar.gz"
    tar -C "$home" -xzf "$home/${package}_$upstream.orig.tar.gz"
    git -C "$src" archive --format=tar HEAD debian | tar -C "$home/$package-$upstream" -xf -
    chroot "$root" chown -R "$user:$user" "/home/$user"

    say "installing the Build-Depends in the $release root (log: $logs/build-deps)"
    chroot "$root" sh -c "apt-get update && apt-get install -y --no-install-recommends build-essential dpkg-dev &&
        cd /home/$user/$package-$upstream && apt-get build-dep -y ./" >"$logs/build-deps" 2>&1 ||
        { tail -n 25 "$logs/build-deps"; die "the Build-Depends did not install (above)"; }
    say "the root is ready in $((SECONDS - started)) s"

    # as LOG COMMAND: COMMAND in the source tree, as the user after logging
    # in, in a network namespace of its own: no network at all.
    as() {
        env -i --default-signal PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb unshare --net \
            chroot "$root" su - "$user" -c "cd ~/$package-$upstream && $2" >"$1" 2>&1 </dev/null
    }
    local failed=0
    fail() { say "FAIL: $*"; failed=1; }

    started=$SECONDS
    say "dpkg-buildpackage, with the tests, offline (log: $logs/build)"
    if as "$logs/build" "dpkg-buildpackage -us -uc"; then
        say "built in $((SECONDS - started)) s: $(grep -E '^[0-9]+% tests passed' "$logs/build" || echo 'no test summary')"
        grep -oE 'cannot hold with a shared raylib: [^"]*' "$logs/build" | sort -u | sed 's/^/  skipped, /' || true
    else
        tail -n 40 "$logs/build" | sed 's/^/    /'
        fail "dpkg-buildpackage"
        return 1
    fi

    local changes=${package}_${version}_amd64.changes deb=${package}_${version}_amd64.deb
    started=$SECONDS
    # Not a Build-Depends: installed once the build is done.
    chroot "$root" apt-get install -y --no-install-recommends lintian >"$logs/lintian-install" 2>&1 ||
        { tail -n 20 "$logs/lintian-install"; die "lintian did not install"; }
    if as "$logs/lintian" "lintian --info --display-info --fail-on error,warning ../$changes"; then
        say "lintian: no error or warning in $((SECONDS - started)) s"
        grep -E '^[IP]: ' "$logs/lintian" | sed 's/^/  /' || true
    else
        grep -E '^[EW]: ' "$logs/lintian" | sed 's/^/    /'
        fail "lintian (log: $logs/lintian)"
    fi

    # The .deb installed, and its program as a user starts it.
    if chroot "$root" apt-get install -y "/home/$user/$deb" >"$logs/install" 2>&1; then
        mkdir -p /tmp/.X11-unix
        mount -t tmpfs tmpfs /tmp/.X11-unix
        chmod 1777 /tmp/.X11-unix
        Xvfb -displayfd 1 -nolisten tcp -screen 0 1920x1200x24 >"$logs/display" 2>/dev/null &
        xh_wait 300 test -s "$logs/display" || die "Xvfb did not start"
        local display=:$(head -n1 "$logs/display") program status=0
        env -i --default-signal PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$root" su - "$user" \
            -c "DISPLAY=$display $package" >"$logs/program" 2>&1 </dev/null &
        program=$!
        if DISPLAY=$display "$probe" >"$logs/probe" 2>&1; then
            wait "$program" || status=$?
            ((status == 0)) && say "the installed program shows the exact square, and Escape ends it with 0" ||
                fail "the installed program exited $status after Escape (log: $logs/program)"
        else
            sed 's/^/    /' "$logs/probe" "$logs/program"
            kill "$program" 2>/dev/null || true
            fail "the installed program did not show its approved picture"
        fi
    else
        tail -n 20 "$logs/install" | sed 's/^/    /'
        fail "the .deb did not install (log: $logs/install)"
    fi

    # The autopkgtest, as debci runs it: the behaviour suite against the
    # installed program (the package is in, and its Depends with the build's).
    started=$SECONDS
    if as "$logs/autopkgtest" 'AUTOPKGTEST_TMP=$(mktemp -d) debian/tests/behaviour'; then
        say "the autopkgtest passed in $((SECONDS - started)) s: $(grep -E '^[0-9]+% tests passed' "$logs/autopkgtest")"
    else
        tail -n 25 "$logs/autopkgtest" | sed 's/^/    /'
        fail "the autopkgtest (log: $logs/autopkgtest)"
    fi

    # With the nocheck profile: nothing of the tests is needed or run.
    started=$SECONDS
    if as "$logs/nocheck" "dpkg-checkbuilddeps -Pnocheck && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b -Pnocheck"; then
        if grep -qE 'Test +#[0-9]+:' "$logs/nocheck"; then
            fail "the nocheck build ran tests (log: $logs/nocheck)"
        else
            say "built again with the nocheck profile in $((SECONDS - started)) s, no test run"
        fi
    else
        tail -n 25 "$logs/nocheck" | sed 's/^/    /'
        fail "the nocheck build (log: $logs/nocheck)"
    fi
    return $failed
}

if [[ ${1:-} == --inside ]]; then
    shift
    inside "$@"
    exit
fi

# --- outside ---------------------------------------------------------------
((EUID == 0)) || die "needs root (it makes a Debian root with debootstrap and chroots into it)"
"$src/deps.sh" fresh
[[ -x $probe ]] || die "$probe is missing; make test-debian builds it (or set VANTOREL_PROBE)"
[[ -f $src/debian/changelog ]] || die "no debian/ in $src"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=${VANTOREL_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" "Created-By: Packages" 2>/dev/null | head -n1)}
mirror=${mirror%/}
[[ -n $mirror ]] || die "found no Debian mirror in this machine's apt sources; set VANTOREL_MIRROR to one"
cache=${VANTOREL_FRESH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantorel/fresh}
export mirror cache probe src user release
mkdir -p "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-debian.XXXXXX")
logs=$src/build/debian
rm -rf "$logs"
mkdir -p "$logs"
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 130' INT TERM
started=$SECONDS
if unshare --mount --pid --fork --kill-child -- "$0" --inside "$work" "$logs"; then
    say "pass in $((SECONDS - started)) s"
else
    say "FAIL after $((SECONDS - started)) s (logs: $logs)"
    exit 1
fi
