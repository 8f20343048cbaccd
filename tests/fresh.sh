#!/usr/bin/env bash
# make test-fresh: the README's promise, tried as its user would. For each
# release, a pristine minimal Debian root (debootstrap minbase, then only git,
# make, sudo and ca-certificates), read from this machine's mirror with its apt
# settings; a normal user with sudo; a fresh clone of this repository's last
# commit; as that user, make (counting what it installs), make test, then make
# run in an Xvfb inside the root, looked at and ended with Escape, the same
# for the package installed with apt-get, then make test-web.
# One line per release. Needs root. Usage: tests/fresh.sh [RELEASE...]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
user=newcomer

say() { printf 'test-fresh: %s\n' "$*"; }
die() { printf 'test-fresh: error: %s\n' "$*" >&2; exit 1; }

# --- inside: runs in a mount and PID namespace of its own (see below) --------
# Its mounts are never seen outside and vanish with it, and so does every
# process it started, however the run ends.
inside() {
    local release=$1 root=$2 log=$3
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/tmp"
    chmod 1777 "$root/tmp"
    local home=/home/$user
    as_user() {  # as_user LOGFILE COMMAND: a login as the user would have it, no more
        chroot "$root" runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash \
            PATH=/usr/local/bin:/usr/bin:/bin TERM=dumb ${DISPLAY_FOR_USER:+DISPLAY=$DISPLAY_FOR_USER} \
            bash -c "cd ~/vantorel && $2" >"$1" 2>&1
    }
    installed() { chroot "$root" dpkg-query -W -f '${db:Status-Abbrev}\n' | grep -c '^ii'; }
    # "Need to get 132 MB of archives." from each apt-get install in a log.
    downloaded() { sed -n 's/^Need to get \([0-9.,]* [kMG]*B\)\( of archives\|\/\).*/\1/p' "$1" | paste -sd+ -; }
    home_files() { chroot "$root" find "$home" -mindepth 1 -path "$home/vantorel" -prune -o -print | sort; }
    # must LOG COMMAND: COMMAND as the user, or the end of what it said and a FAIL line.
    must() { as_user "$1" "$2" || { tail -n 40 "$1"; echo "FAIL: $2 ($1)"; return 1; }; }

    local n0 n1 n2 n3
    n0=$(installed)
    must "$log.make" "make" || return 1
    n1=$(installed)
    # Taken after make: its first sudo leaves sudo's own ~/.sudo_as_admin_successful.
    home_files >"$log.home-before"
    must "$log.test" "make test" || return 1
    n2=$(installed)
    home_files >"$log.home-after"
    if ! cmp -s "$log.home-before" "$log.home-after"; then
        diff "$log.home-before" "$log.home-after" | sed 's/^/  /'
        echo "FAIL: make test wrote into the user's home outside the clone (above)"
        return 1
    fi

    # make run in an X server inside the root, looked at as its user would.
    chroot "$root" runuser -u "$user" -- Xvfb -displayfd 1 -nolisten tcp -screen 0 640x640x24 >"$root/tmp/display" 2>/dev/null &
    local waited=0
    until [[ -s $root/tmp/display ]]; do
        ((waited++ < 300)) || { echo "FAIL: Xvfb did not start in the root"; return 1; }
        sleep 0.1
    done
    DISPLAY_FOR_USER=:$(head -n1 "$root/tmp/display")
    # shows_square LOG COMMAND: COMMAND's window shows the square, and it exits 0 on Escape.
    shows_square() {
        as_user "$1" "$2" &
        local run=$! probe=0 status=0
        as_user "$1.probe" "build/tests/probe" || probe=$?
        wait "$run" || status=$?
        ((probe == 0)) || { cat "$1.probe" "$1"; echo "FAIL: $2 did not show the square"; return 1; }
        ((status == 0)) || { tail -n 20 "$1"; echo "FAIL: $2 exited $status after Escape"; return 1; }
    }
    shows_square "$log.run" "make run" || return 1

    # The package, installed as the README says, and its program run from PATH.
    must "$log.package" "make package && sudo apt-get install -y -q ./build/vantorel_*.deb" || return 1
    shows_square "$log.installed" "cd && vantorel" || return 1
    unset DISPLAY_FOR_USER

    # The same sketch in a browser, with only what make test-web installs itself.
    must "$log.web" "make test-web" || return 1
    n3=$(installed)
    echo "PASS: packages $n0 pristine; make added $((n1 - n0)) ($(downloaded "$log.make")); make test added $((n2 - n1)) ($(downloaded "$log.test")); make run and the installed package showed the square and exited 0; make test-web passed, adding $((n3 - n2)) ($(downloaded "$log.web"))"
}

if [[ ${1:-} == --inside ]]; then
    shift
    inside "$@"
    exit
fi

# --- outside ---------------------------------------------------------------
((EUID == 0)) && "$src/deps.sh" fresh
if ((EUID != 0)) || ! command -v debootstrap >/dev/null || ! command -v unshare >/dev/null; then
    echo "test-fresh: skipped: needs root and debootstrap"
    exit 77
fi
releases=("$@")
((${#releases[@]})) || releases=(bookworm trixie)

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=${VANTOREL_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" "Created-By: Packages" 2>/dev/null | head -n1)}
mirror=${mirror%/}
[[ -n $mirror ]] || die "found no Debian mirror in this machine's apt sources; set VANTOREL_MIRROR to one"
# The debootstrap tarballs are kept, so a rerun skips the download; a week old, they are made again.
cache=${VANTOREL_FRESH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantorel/fresh}
mkdir -p "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-fresh.XXXXXX")
logs=$src/build/fresh
mkdir -p "$logs"
# Every mount lives in the namespaces below, so the roots are plain folders
# here and go whatever way the run ends.
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 130' INT TERM

failed=0
for release in "${releases[@]}"; do
    started=$SECONDS
    root=$work/$release log=$logs/$release
    tarball=$cache/$release-$(printf '%s' "$mirror" | sha256sum | cut -c1-12).tgz
    if [[ ! -f $tarball || -n $(find "$tarball" -mtime +7) ]]; then
        say "$release: making a minimal root from $mirror (kept in $cache)"
        debootstrap --variant=minbase --include=git,make,sudo,ca-certificates --make-tarball="$tarball.part" \
            "$release" "$work/tarball-$release" "$mirror" >"$log.debootstrap" 2>&1 ||
            { tail -n 20 "$log.debootstrap"; die "debootstrap could not fetch $release from $mirror"; }
        mv "$tarball.part" "$tarball"
        rm -rf "$work/tarball-$release"
    fi
    say "$release: unpacking a pristine root"
    debootstrap --variant=minbase --include=git,make,sudo,ca-certificates --unpack-tarball="$tarball" \
        "$release" "$root" "$mirror" >"$log.debootstrap" 2>&1 ||
        { tail -n 20 "$log.debootstrap"; die "debootstrap could not unpack $tarball"; }
    # The machine's apt settings: its mirror serves Release files past their
    # Valid-Until, which a root without them refuses.
    # Only the machine's own settings: a file that came with one of its
    # packages is that package's, and the root gets its own copy when it installs it.
    for conf in /etc/apt/apt.conf.d/*; do
        dpkg -S "$conf" >/dev/null 2>&1 || cp -a "$conf" "$root/etc/apt/apt.conf.d/"
    done
    echo "deb $mirror $release main" >"$root/etc/apt/sources.list"
    # The same goes for the machine's own certificate authorities and npm
    # settings: a network that inspects TLS is this machine's, not the user's.
    if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
        cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
        chroot "$root" update-ca-certificates >/dev/null 2>&1
    fi
    [[ ! -f /etc/npmrc ]] || cp /etc/npmrc "$root/etc/npmrc"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    chroot "$root" useradd -m -s /bin/bash -G sudo "$user"
    echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
    chmod 0440 "$root/etc/sudoers.d/$user"
    git clone -q "$src" "$root/home/$user/vantorel"
    chroot "$root" chown -R "$user:$user" "/home/$user/vantorel"

    say "$release: make, make test and make run as $user (logs: $log.*)"
    result=$(unshare --mount --pid --fork --kill-child -- "$0" --inside "$release" "$root" "$log" 2>&1) || true
    line=$(tail -n1 <<<"$result")
    if [[ $line == PASS:* ]]; then
        printf '%s: pass in %d s. %s\n' "$release" $((SECONDS - started)) "${line#PASS: }"
    else
        printf '%s\n' "$result" | head -n -1 | sed 's/^/  /'
        printf '%s: FAIL after %d s. %s\n' "$release" $((SECONDS - started)) "${line#FAIL: }"
        failed=1
    fi
    rm -rf --one-file-system "$root"
done
exit $failed
