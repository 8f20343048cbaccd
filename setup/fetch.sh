# The set-up's part that fetches raylib's and GLFW's sources: Debian's source
# packages from this machine's mirror through a private apt configuration,
# checked by apt against Debian's signed indexes and here against the
# SHA-256 pinned in deps.sh; or nothing, where an installed raylib will do.
# Sourced by deps.sh.

# True when CMake finds a raylib 6.0 or newer outside .deps (system or
# CMAKE_PREFIX_PATH). The probe enables C++, as the project does: only then
# does CMake search the multiarch folders (/usr/lib/x86_64-linux-gnu), where
# Debian's libraylib-dev is.
have_installed_raylib() {
    local probe
    probe=$(mktemp -d)
    cat >"$probe/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(probe CXX)
find_package(raylib 6.0 CONFIG QUIET)
if(NOT raylib_FOUND)
  message(FATAL_ERROR "no raylib")
endif()
EOF
    local ok=1
    cmake -S "$probe" -B "$probe/b" ${CMAKE_PREFIX_PATH:+"-DCMAKE_PREFIX_PATH=$CMAKE_PREFIX_PATH"} >/dev/null 2>&1 && ok=0
    rm -rf "$probe"
    return $ok
}

# The Debian mirror this machine's apt already uses, unless VANTOREL_MIRROR names another.
mirror() {
    if [[ -n ${VANTOREL_MIRROR:-} ]]; then echo "$VANTOREL_MIRROR"; return; fi
    local codename m
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    m=$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" "Created-By: Packages" 2>/dev/null | head -n1)
    # Unstable calls itself by the next release's codename (forky), while its
    # apt sources name sid: then Debian's own archive, whatever its suite.
    [[ -n $m ]] || m=$(apt-get indextargets --format '$(REPO_URI)' "Label: Debian" "Created-By: Packages" 2>/dev/null | head -n1)
    [[ -n $m ]] || die "found no Debian mirror for '$codename' in this machine's apt sources; set VANTOREL_MIRROR to a Debian mirror URL. $installed_hint"
    echo "${m%/}"
}

sha256_of() { sha256sum "$1" | cut -d' ' -f1; }

# Downloads the two pinned upstream tarballs into $deps/downloads through a
# private apt configuration: the machine's own apt lists and sources stay untouched.
fetch() {
    local dl=$deps/downloads
    local raylib_tgz=raylib_$RAYLIB_UPSTREAM.orig.tar.gz glfw_tgz=glfw3_$GLFW_UPSTREAM.orig.tar.gz
    if [[ -f $dl/$raylib_tgz && -f $dl/$glfw_tgz ]] &&
        [[ $(sha256_of "$dl/$raylib_tgz") == "$RAYLIB_SHA256" && $(sha256_of "$dl/$glfw_tgz") == "$GLFW_SHA256" ]]; then
        return 0
    fi
    command -v apt-get >/dev/null || die "apt-get is missing; this set-up needs Debian's apt. $installed_hint"
    local url apt=$deps/apt
    url=$(mirror)
    rm -rf "$apt" && mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/dl"
    # A mirror signed with another key (a private one) names its keyring in VANTOREL_KEYRING.
    local keyring=${VANTOREL_KEYRING:-/usr/share/keyrings/debian-archive-keyring.gpg}
    [[ -r $keyring ]] || die "the keyring $keyring is missing; install the debian-archive-keyring package"
    {
        echo "deb-src [signed-by=$keyring] $url $RAYLIB_SUITE main"
        [[ $GLFW_SUITE == "$RAYLIB_SUITE" ]] || echo "deb-src [signed-by=$keyring] $url $GLFW_SUITE main"
    } >"$apt/sources.list"
    local opts=(
        -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/none"
        -o "Dir::Etc::Preferences=$apt/none" -o "Dir::Etc::PreferencesParts=$apt/none"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
        -o "Dir::State::status=/dev/null" -o "APT::Sandbox::User=$(id -un)"
    )
    say "reading Debian's signed source indexes for $RAYLIB_SUITE and $GLFW_SUITE from $url"
    # apt's own words say what went wrong (refused, expired, a bad signature);
    # a warning counts, since apt carries on past an index it could not trust.
    local status=0
    apt-get "${opts[@]}" -q update >"$apt/update.log" 2>&1 || status=$?
    if ((status)) || grep -qE '^(W|E): ' "$apt/update.log"; then
        grep -E '^(W|E): ' "$apt/update.log" | sed 's/^/deps:   apt said: /' >&2 || true
        die "cannot read the source indexes from the mirror $url (apt's words above; all of it in $apt/update.log). Check the network, or set VANTOREL_MIRROR to a reachable Debian mirror. $installed_hint"
    fi

    local raylib_v glfw_v
    raylib_v=$(pick_version "$url" raylib "$RAYLIB_UPSTREAM" "$RAYLIB_SUITE" "${opts[@]}")
    glfw_v=$(pick_version "$url" glfw3 "$GLFW_UPSTREAM" "$GLFW_SUITE" "${opts[@]}")
    say "downloading raylib $raylib_v and glfw3 $glfw_v"
    (cd "$apt/dl" && apt-get "${opts[@]}" -q source --download-only "raylib=$raylib_v" "glfw3=$glfw_v") >"$apt/source.log" 2>&1 ||
        die "downloading the source packages failed (see $apt/source.log). $installed_hint"
    check_pin "$apt/dl/$raylib_tgz" "$RAYLIB_SHA256"
    check_pin "$apt/dl/$glfw_tgz" "$GLFW_SHA256"
    mkdir -p "$dl"
    mv -f "$apt/dl/$raylib_tgz" "$apt/dl/$glfw_tgz" "$dl/"
    rm -rf "$apt"
}

# Newest Debian revision of an upstream version in a suite, e.g. 6.0+ds -> 6.0+ds-2.
# Usage: pick_version MIRROR PACKAGE UPSTREAM SUITE APT_OPTION...
pick_version() {
    local url=$1 pkg=$2 upstream=$3 suite=$4 v
    shift 4
    v=$(apt-cache "$@" showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' |
        grep -E "^([0-9]+:)?${upstream//+/\\+}-[^-]+$" | sort -V | tail -n1 || true)
    [[ -n $v ]] || die "$pkg $upstream is not in $suite on $url any more; update the pins in deps.sh. $installed_hint"
    echo "$v"
}

check_pin() {
    local got
    got=$(sha256_of "$1")
    [[ $got == "$2" ]] || die "checksum mismatch for $(basename "$1"): expected $2, got $got; refusing it. Nothing was installed."
}
