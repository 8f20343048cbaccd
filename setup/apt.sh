# The set-up's part that installs Debian packages: apt-get through sudo where
# needed, waiting its turn for apt's and dpkg's locks (a desktop's unattended
# upgrades, another set-up), with a limit and a message that says what to do.
# Sourced by deps.sh, which names the groups (packages_of).

# How long the set-up waits for another package manager run (a desktop's
# unattended upgrades or software centre, another set-up) to let go of apt's
# and dpkg's locks, in seconds: an upgrade after boot takes minutes.
apt_wait=${VANTOREL_APT_WAIT:-900}

# apt_locked COMMAND...: an apt-get run (through sudo where needed) that
# waits its turn. apt-get's own wait covers dpkg's lock but not the lists
# lock of apt-get update, so each try is asked not to wait and the waiting is
# done here, for both: one line when it starts, naming the holder as apt names
# it, and a failure that says what to do once the wait is over. What apt says
# on standard error is shown after each try that was not turned away by a lock.
apt_locked() {
    local err status waited=0 said= holder
    err=$(mktemp)
    while :; do
        status=0
        "$@" -o DPkg::Lock::Timeout=0 2>"$err" || status=$?
        if ! ((status)) || ! grep -q 'Could not get lock' "$err"; then
            cat "$err" >&2
            rm -f "$err"
            return "$status"
        fi
        holder=$(sed -n 's/.*Could not get lock \([^ ]*\)\. It is held by process \([0-9]* (.*)\).*/\1 is held by process \2/p' "$err" | head -n1)
        [[ -n $holder ]] || holder=$(sed -n 's/.*Could not get lock \([^ ]*\).*/\1 is held by another process/p' "$err" | head -n1)
        if ((waited >= apt_wait)); then
            rm -f "$err"
            die "the package manager is still busy after $apt_wait s: $holder. Let it finish (a desktop often upgrades or refreshes its software centre after boot), then run make again."
        fi
        [[ -n $said ]] || say "waiting for the package manager: $holder; going on once it lets go (at most $apt_wait s)"
        said=1
        sleep 1
        waited=$((waited + 1))
    done
}

install_packages() {
    local wanted=() missing=() group p
    for group in "$@"; do
        local these
        these=$(packages_of "$group") || die "unknown package group '$group'; the groups are build, test, package, setup, lint, dev, watch, debug, bench, fresh, web, webdev, webtest, windows, windowspackage, windowstest, arm64, arm64package, arm64test, es and xwayland"
        read -ra these <<<"$these"
        wanted+=("${these[@]}")
    done
    # What installed packages provide counts too (npm comes with some nodejs builds).
    local provided
    provided=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null | sed -n 's/^ii *|//p' |
        tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | tr '\n' ' ') "
    for p in "${wanted[@]}"; do
        [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null) == ii* || $provided == *" $p "* ]] || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || die "missing packages (${missing[*]}) and no sudo to install them; ask an administrator to run: apt-get install ${missing[*]}"
        sudo=(sudo)
    fi
    say "installing Debian packages: ${missing[*]}"
    apt_locked "${sudo[@]}" apt-get update -q || die "apt-get update failed; check the network and /etc/apt/sources.list*"
    # A configuration file the user changed is kept, never asked about.
    apt_locked "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}" \
        || die "apt-get install failed for: ${missing[*]}"
}
