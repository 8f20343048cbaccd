# Pristine Debian roots as make test-fresh and make test-debian make them:
# sourced by tests/machinery/fresh.sh and tests/machinery/debian.sh.

# root_settings ROOT RELEASE: the machine's own apt settings (its mirror
# serves Release files past their Valid-Until, which a root without them
# refuses), $mirror for RELEASE, and the machine's own certificate
# authorities, npm settings and resolver: a network that inspects TLS is
# this machine's, not the user's. Only the machine's own apt settings: a
# file that came with one of its packages is that package's, and the root
# gets its own copy when it installs it.
root_settings() {
    local root=$1 release=$2 conf
    for conf in /etc/apt/apt.conf.d/*; do
        dpkg -S "$conf" >/dev/null 2>&1 || cp -a "$conf" "$root/etc/apt/apt.conf.d/"
    done
    echo "deb $mirror $release main" >"$root/etc/apt/sources.list"
    if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
        cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
        chroot "$root" update-ca-certificates >/dev/null 2>&1
    fi
    [[ ! -f /etc/npmrc ]] || cp /etc/npmrc "$root/etc/npmrc"
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
}

# root_mounts ROOT: what a program in it needs, in the caller's mount namespace.
root_mounts() {
    local root=$1
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/tmp"
    chmod 1777 "$root/tmp"
}
