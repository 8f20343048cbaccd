# The set-up's part that makes the arm64 sysroot the cross build and its
# package's Depends are worked out against. Sourced by deps.sh, which names
# the packages (ARM64_SYSROOT).

# The arm64 sysroot: Debian's arm64 packages, fetched by this machine's apt
# from its own sources (so checked against their signed indexes) with a
# private configuration whose one architecture is arm64 and whose status is
# empty, then unpacked with dpkg -x. The host's dpkg architectures are never
# changed. Beside the files, a dpkg database of the sysroot's own (its file
# lists name the sysroot's paths), from which dpkg-shlibdeps works out the
# package's Depends. libc6-dev stays out: its absolute libm.so link would
# dangle from the host, and the cross compiler brings its own C library.
# Usage: sysroot DEST PACKAGE...
sysroot() {
    # Its real path: dpkg-shlibdeps looks a library up by its real path, and
    # a copy of the tree on this .deps/ (a link) sets it up as well.
    local dest
    dest=$(realpath -m "$1")
    shift
    scratch sysroot
    local apt=$work/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$work/usr/var/lib/dpkg/info"
    : >"$apt/status"
    local opts=(-o APT::Architecture=arm64 -o APT::Architectures::=arm64 -o "Dir::State::status=$apt/status"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
        -o "APT::Sandbox::User=$(id -un)")
    say "reading Debian's arm64 package indexes from this machine's apt sources"
    apt-get "${opts[@]}" -q update >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log" >&2; die "apt could not read the arm64 indexes (above); check the network and this machine's apt sources"; }
    say "downloading an arm64 sysroot: $*"
    apt-get "${opts[@]}" -q -y install --download-only --no-install-recommends "$@" >>"$work/apt.log" 2>&1 ||
        { tail -n 20 "$work/apt.log" >&2; die "apt could not download the arm64 packages (above)"; }
    local deb name info
    for deb in "$apt"/cache/archives/*.deb; do
        name=$(dpkg-deb -f "$deb" Package)
        [[ $name != libc6-dev ]] || continue
        dpkg-deb -x "$deb" "$work/usr"
        # dpkg names a Multi-Arch: same package's files NAME:arm64.
        info=$work/usr/var/lib/dpkg/info/$name
        [[ $(dpkg-deb -f "$deb" Multi-Arch) != same ]] || info+=:arm64
        dpkg-deb -c "$deb" | awk -v root="$dest" '{ p = $6; sub(/^\./, "", p); sub(/\/$/, "", p); if (p != "") print root p }' >"$info.list"
        mkdir -p "$work/ctrl" && rm -rf "$work/ctrl"/* && dpkg-deb -e "$deb" "$work/ctrl"
        for f in shlibs symbols; do [[ ! -f $work/ctrl/$f ]] || cp "$work/ctrl/$f" "$info.$f"; done
        { dpkg-deb -f "$deb"; echo "Status: install ok installed"; echo; } >>"$work/usr/var/lib/dpkg/status"
    done
    # The layout of file lists named NAME:ARCH.
    echo 1 >"$work/usr/var/lib/dpkg/info/format"
    rm -rf "$work/ctrl" "$apt"
    settle "$dest" "$sysroot_stamp"
    say "the arm64 sysroot is ready in $dest"
}
