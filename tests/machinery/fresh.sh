#!/usr/bin/env bash
# make test-fresh: the README, walked as its user walks it. For each release, a
# pristine minimal Debian root (debootstrap minbase, then only git, make, sudo
# and ca-certificates), read from this machine's mirror with its apt settings;
# a normal user with sudo who logs in (su -, so PAM's session applies: on
# Debian 13 the umask is 0002); a fresh clone of this repository's last commit;
# then every command of the README's sh blocks and of the pages in docs/ it
# sends a reader to, in their order, as that user, each taken from them at run time. The table below says how a
# command is walked where running it as written will not do.
# A line per command, then one per release. Needs root.
# Usage: tests/machinery/fresh.sh [RELEASE...]
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tests/machinery/root.sh
. "$src/tests/machinery/root.sh"
user=newcomer
probe=${VANTOREL_PROBE:-$src/build-probe/tests/probe}

die() { printf 'test-fresh: error: %s\n' "$*" >&2; exit 1; }

# How each README command is walked, and on which releases. A command not
# named here runs as written, on both. Both walk the set-up, test, package
# and install commands; Debian 12 also the Windows, arm64 and sanitizer
# ones, Debian 13 the rest: the two walks, side by side, take about as
# long as each other, which keeps CI inside its time.
#   shown    its window is looked at on the user's display by tests/probe,
#            which presses Escape; the command must then end with status 0
#   watched  as shown, but the probe leaves the window up; then the command
#            is ended as Ctrl-C ends it, and nothing it started may be left
#   served   run with PORT=0 (a free port); the page and its two files are
#            fetched from the address it prints, then it is ended as Ctrl-C
#            ends it, and nothing it started may be left
#   undone   run as written, then the clone is put back as it was, so
#            that the walk goes on with the program's own name and version
#   short    run with the settings after it, which only make it shorter (a
#            bench's rounds, a soak's length): make test runs both for a
#            round already, and the walk proves the command, not its figures
#   skipped  not run
handling() {
    case $1 in
    "make rename "* | "make version "*) echo "all undone" ;;
    "make run" | vantorel | "make play NAME="*) echo "all shown" ;;
    "make watch") echo "all watched" ;;
    "make serve" | "make serve HOST="* | "make watch-web") echo "trixie served" ;;
    "make test-fresh") echo "none skipped it makes these roots, so it is not run inside one" ;;
    "make bench") echo "trixie short ROUNDS=1" ;;
    "make soak") echo "trixie short SOAK_SECONDS=5 SOAK_CYCLES=2" ;;
    "make web" | "make package-web" | "make lint" | "make test-web" | "make bench-web" | "make test-xwayland")
        echo "trixie run" ;;
    "make windows" | "make package-windows" | "make test-windows" | "make arm64" | "make package-arm64" | "make test-arm64" | \
        "make test SANITIZE=1")
        echo "bookworm run" ;;
    "make bench ROUNDS="*) echo "none skipped make bench is walked; ROUNDS sets only how many rounds" ;;
    # The source package needs Debian unstable's libraylib-dev.
    "sudo apt-get build-dep ./" | "dpkg-buildpackage"* | "make test-debian")
        echo "none skipped Debian 12 and 13 have no raylib 6.0; make test-debian walks it in an unstable root" ;;
    "make es") echo "bookworm run" ;;
    # docs/performance.md's measurements of this build against another one
    # (a worktree without a patch, an earlier commit), each a recipe of its
    # own, longer than CI's time allows.
    "git worktree add"* | "make -C /tmp/"* | "build/bench/bench "*)
        echo "none skipped a measurement against another build, recorded with its figures" ;;
    *) echo "all run" ;;
    esac
}
# The pages walked, in this order: the README, then the pages it sends a
# reader to, as their topics build on each other; a page of docs/ that is
# not named here comes last, so that none is left out.
pages=(README.md docs/setup.md docs/raylib.md docs/assets.md docs/install.md docs/browser.md docs/wayland.md
    docs/windows.md docs/arm64.md docs/packaging.md docs/tests.md docs/performance.md)

# The pages' commands: each line of their sh blocks, without its comment,
# once each.
readme_commands() {
    local extra
    extra=$(cd "$src" && for f in docs/*.md; do [[ " ${pages[*]} " == *" $f "* ]] || echo "$f"; done)
    (cd "$src" && cat "${pages[@]}" $extra) |
        awk '/^```sh$/ { on = 1; next } /^```/ { on = 0 } on' |
        sed -e 's/[[:space:]]*#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' | awk '!seen[$0]++'
}

# --- inside the namespace: the root made, then the README walked in it ------
inside() {
    local release=$1 root=$2 log=$3
    root_mounts "$root"
    local home=/home/$user

    # The user's desktop: an X server of this machine's, which the root
    # reaches through its abstract socket (the network namespace is shared).
    # Its socket folder is this namespace's own, so nothing is left behind.
    mkdir -p /tmp/.X11-unix
    mount -t tmpfs tmpfs /tmp/.X11-unix
    chmod 1777 /tmp/.X11-unix
    local fd=$log.display
    Xvfb -displayfd 1 -nolisten tcp -screen 0 1920x1200x24 >"$fd" 2>/dev/null &
    xh_wait 300 test -s "$fd" || { echo "FAIL: Xvfb did not start"; return 1; }
    local display=:$(head -n1 "$fd")

    # as LOG COMMAND: COMMAND in the clone, as the user after logging in.
    # A login resets what a background job of this script ignores (SIGINT).
    login=(env -i --default-signal PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb chroot "$root" su - "$user" -c)
    as() { "${login[@]}" "cd ~/vantorel && $2" >"$1" 2>&1 </dev/null; }
    installed() { chroot "$root" dpkg-query -W -f '${db:Status-Abbrev}\n' | grep -c '^ii'; }
    # Each file of the home outside the clone, with its size and time: a test
    # that writes into a cache the program made already changes them.
    home_files() { chroot "$root" find "$home" -mindepth 1 -path "$home/vantorel" -prune -o -printf '%p %s %T@\n' | sort; }
    # What is in the machine's temporary folders; a command that ends leaves
    # none of its own there (X's socket folder is the system's).
    tmp_files() { chroot "$root" find /tmp /var/tmp /dev/shm -mindepth 1 -maxdepth 1 ! -path /tmp/.X11-unix -printf '%p\n' | sort; }
    own_tmp() { grep -oE '(/tmp|/var/tmp|/dev/shm)/[^ /]+' <<<"$1" || echo; }
    # The end of a log, indented, after a FAIL line; and the whole output of
    # each case that failed in a test suite it ran, from CTest's log.
    tail_of() {
        tail -n 25 "$1" | sed 's/^/    /'
        local t clone=$root/home/$user/vantorel
        [[ -f $1.started ]] || return 0
        while IFS= read -r t; do
            cp "$t" "$1.$(tr / _ <<<"${t#"$clone/"}")" 2>/dev/null || true
            failed_cases "$t" | sed 's/^/    /'
        done < <(find "$clone" -path "$clone/.deps" -prune -o -name LastTest.log -newer "$1.started" -print 2>/dev/null)
    }
    # unseen LOG: what the probe and the command said, when the window was not seen.
    unseen() {
        echo "  $cmd: FAIL after $((SECONDS - started)) s: its window was not seen with its approved picture (log: $1)"
        sed 's/^/    /' "$1.probe"
        tail_of "$1"
        echo "FAIL: $cmd"
    }
    gone() { ! kill -0 "$1" 2>/dev/null; }
    served_or_gone() { grep -qsE '^(serve|watch-web): .* at http' "$1" || gone "$2"; }
    # kill_matching REGEX [SIGNAL]: every process of this namespace whose
    # command line (its words and a space after each) matches.
    kill_matching() {
        local p c
        for p in "$root"/proc/[0-9]*; do
            c=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline") || continue
            [[ $c =~ $1 ]] && kill "-${2:-TERM}" "${p##*/}" 2>/dev/null
        done
        return 0
    }
    none_matching() {
        local p c
        for p in "$root"/proc/[0-9]*; do
            c=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline") || continue
            [[ $c =~ $1 ]] && return 1
        done
        return 0
    }
    # What a watch starts: Ctrl-C reaches all of it, and none may outlive it.
    local watching='^(make watch|bash watch/desktop\.sh|node watch/web\.mjs|inotifywait|ninja|build-dev/vantorel|node web/serve\.mjs|make serve)'
    # ctrl_c LOG RUN: the command's job ended as Ctrl-C ends it, then nothing of it left.
    ctrl_c() {
        kill_matching "$watching" INT
        wait "$2" || true
        xh_wait 300 none_matching "$watching" && return 0
        echo "  $cmd: FAIL: processes it started outlived Ctrl-C:"
        for p in "$root"/proc/[0-9]*; do
            c=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline") || continue
            [[ ! $c =~ $watching ]] || echo "    ${p##*/} $c"
        done
        kill_matching "$watching" KILL
        return 1
    }

    # Locks of apt's and dpkg's, held for SECONDS by another process, as a
    # desktop's unattended upgrades or software centre hold them after boot.
    # Sets holder, the process apt names. Usage: hold_apt_locks SECONDS LOCK...
    hold_apt_locks() {
        local said=$log.locks.$1
        chroot "$root" perl -MFcntl=:DEFAULT,:seek -e '
            my @held;
            for my $f (@ARGV[1 .. $#ARGV]) {
                sysopen(my $h, $f, O_RDWR | O_CREAT, 0640) or die "$f: $!\n";
                my $lock = pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 0, 0, 0);
                fcntl($h, F_SETLK, $lock) or die "lock $f: $!\n";
                push @held, $h;
            }
            $| = 1; print "held\n"; sleep $ARGV[0];' "$@" >"$said" 2>&1 &
        holder=$!
        xh_wait 300 grep -q '^held$' "$said" || { cat "$said"; echo "FAIL: the locks could not be taken"; return 1; }
    }

    local n0 walked=0 skipped=0 elsewhere=0 i=0 cmd where how line started status holder
    n0=$(installed)
    local umask_seen
    umask_seen=$("${login[@]}" umask </dev/null)
    home_files >"$log.home"
    tmp_files >"$log.tmp"

    # The set-up waits its turn for the package manager, and gives up after a
    # limit (here a short one) with what holds it and what to do. Here apt's
    # lists are locked too, so apt-get update is what waits.
    local lists=/var/lib/apt/lists/lock dpkg=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock)
    hold_apt_locks 600 "$lists" "${dpkg[@]}"
    started=$SECONDS status=0
    as "$log.busy" "VANTOREL_APT_WAIT=5 make" || status=$?
    kill "$holder"
    wait "$holder" 2>/dev/null || true
    if ((status == 0)) || ! grep -q "^deps: error: the package manager is still busy after 5 s: .* is held by process $holder (perl)\. .*then run make again\.$" "$log.busy"; then
        echo "  make, apt's locks held past a 5 s limit: FAIL, status $status, without the message naming process $holder (log: $log.busy)"
        tail_of "$log.busy"
        echo "FAIL: the set-up's wait for the package manager"
        return 1
    fi
    echo "  make, apt's locks held past a 5 s limit: status $status in $((SECONDS - started)) s, naming the holder and what to do"
    # The first command below runs while another process holds dpkg's locks
    # for a while, so apt-get install is what waits.
    hold_apt_locks 20 "${dpkg[@]}"
    local busy=1
    while IFS= read -r cmd; do
        i=$((i + 1))
        read -r where how line <<<"$(handling "$cmd")"
        if [[ $where != all && $where != "$release" ]]; then
            if [[ $how == skipped ]]; then
                echo "  $cmd: skipped ($line)"
                skipped=$((skipped + 1))
            else
                elsewhere=$((elsewhere + 1))
            fi
            continue
        fi
        local l=$log.$i
        started=$SECONDS status=0
        touch "$l.started"
        case $how in
        run) as "$l" "$cmd" || status=$? ;;
        short) as "$l" "$cmd $line" || status=$? ;;
        undone)
            as "$l" "$cmd" || status=$?
            as "$l.undo" "git checkout -q -- . && git clean -qf -- debian && test -z \"\$(git status --porcelain)\"" || status=1
            ;;
        shown)
            as "$l" "export DISPLAY=$display; $cmd" &
            local run=$! pr first seen=0
            DISPLAY=$display "$probe" >"$l.probe" 2>&1 &
            pr=$!
            wait -n -p first "$run" "$pr" || true
            # A command that ended first gets a moment for the probe to
            # finish; a probe that failed leaves a window no one will close.
            [[ $first == "$run" ]] && ! xh_wait 100 gone "$pr" && kill "$pr" 2>/dev/null
            wait "$pr" || seen=$?
            ((seen == 0)) || kill_matching '(^|/)vantorel '
            wait "$run" || status=$?
            ((seen == 0)) || { unseen "$l"; return 1; }
            ;;
        watched)
            as "$l" "export DISPLAY=$display; $cmd" &
            local run=$! seen=0
            DISPLAY=$display "$probe" --no-escape >"$l.probe" 2>&1 || seen=$?
            ctrl_c "$l" "$run" || status=1
            ((seen == 0)) || { unseen "$l"; return 1; }
            ;;
        served)
            as "$l" "$cmd PORT=0" &
            local run=$! url name
            xh_wait 6000 served_or_gone "$l" "$run" || true
            url=$(sed -nE 's/^(serve|watch-web): .* at (http[^ ;]*).*/\2/p' "$l")
            [[ -n $url ]] || status=1
            for name in "" vantorel.js vantorel.wasm; do
                [[ -z $url ]] || curl -fsS -o /dev/null "$url$name" 2>>"$l" || status=1
            done
            # This release's development page, for this machine's browsers (below).
            [[ $cmd != "make watch-web" ]] || cp -r "$root/home/$user/vantorel/build-web-dev/page" "$log.watch-web-page" || status=1
            # It never ends by itself.
            ctrl_c "$l" "$run" || status=1
            ;;
        esac
        # A play the walk recorded (Escape, as the probe ends a window) is
        # checked, then taken away: the walk goes on with the clone as it was.
        if ((status == 0)) && [[ $cmd == "make play NAME="* ]]; then
            local plays=$root/home/$user/vantorel/tests/approved/plays
            if [[ ! -f $plays/${cmd#make play NAME=}/play.json ]] || ! grep -q '"ending": "exits 0"' "$plays/${cmd#make play NAME=}/play.json"; then
                echo "  $cmd: it recorded no play that ends on Escape in tests/approved/plays/${cmd#make play NAME=}/" >>"$l"
                status=1
            fi
            rm -rf "${plays:?}/${cmd#make play NAME=}"
            rmdir "$plays" 2>/dev/null || true
        fi
        if ((status)); then
            echo "  $cmd: FAIL, status $status after $((SECONDS - started)) s (log: $l)"
            tail_of "$l"
            echo "FAIL: $cmd"
            return 1
        fi
        if ((busy)); then
            busy=0
            wait "$holder" 2>/dev/null || true
            if (($(grep -c "^deps: waiting for the package manager: /var/lib/dpkg/lock-frontend is held by process $holder (perl)" "$l") != 1)); then
                echo "  $cmd: FAIL: dpkg's locks were held for 20 s, and it did not say once that it waited for process $holder (log: $l)"
                tail_of "$l"
                echo "FAIL: $cmd did not wait its turn"
                return 1
            fi
            echo "  $cmd: waited its turn while another process held dpkg's locks for 20 s"
        fi
        # Nothing but the program itself writes into the user's home outside
        # the clone: its GL driver keeps a shader cache there, as for any
        # program. sudo's first use leaves its own ~/.sudo_as_admin_successful.
        # Nor does a command leave anything in the temporary folders, but
        # what it names there as its own (DESTDIR=/tmp/stage).
        local left
        left=$(tmp_files | comm -13 "$log.tmp" - | grep -vxF -f <(own_tmp "$cmd") || true)
        tmp_files >"$log.tmp"
        if [[ $how == shown || $how == watched ]]; then
            home_files >"$log.home"
        elif [[ -n $left ]]; then
            echo "  $cmd: FAIL: it left files in the machine's temporary folders:"
            # What each holds, with its modes and owner, says what left it.
            while IFS= read -r entry; do
                chroot "$root" find "$entry" -maxdepth 2 -printf '%M %u %s %p\n' | head -n 20
            done <<<"$left" | sed 's/^/    /'
            echo "FAIL: $cmd left files in /tmp"
            return 1
        elif ! home_files | grep -v "^$home/.sudo_as_admin_successful " | cmp -s - <(grep -v "^$home/.sudo_as_admin_successful " "$log.home"); then
            echo "  $cmd: FAIL: it wrote into the user's home outside the clone:"
            home_files | diff "$log.home" - | sed 's/^/    /' || true
            echo "FAIL: $cmd wrote into the home"
            return 1
        fi
        echo "  $cmd: 0 in $((SECONDS - started)) s"
        walked=$((walked + 1))
    done < <(readme_commands)
    # Last, a file of the user's own in assets/, as docs/assets.md has it,
    # on the page this release's emscripten makes, for this machine's
    # browsers (below).
    if [[ $release == trixie && -d $src/tests/web/node_modules ]]; then
        local clone=$root/home/$user/vantorel
        started=$SECONDS
        node "$src/tests/web/assets-test.mjs" --fixture "$clone" && chroot "$root" chown -R "$user:$user" "/home/$user/vantorel" &&
            as "$log.assets" "make package-web" && mkdir "$log.assets-page" &&
            (cd "$log.assets-page" && unzip -q "$clone"/build/vantorel-*-web.zip) || {
            echo "  a file in assets/, make package-web: FAIL after $((SECONDS - started)) s (log: $log.assets)"
            tail_of "$log.assets"
            echo "FAIL: make package-web with a file in assets/"
            return 1
        }
        echo "  a file in assets/, make package-web: 0 in $((SECONDS - started)) s"
    fi
    echo "PASS: $walked commands of the README and its pages walked as a logged-in user (umask $umask_seen), $skipped skipped, $elsewhere left to the other release; packages $n0 pristine, $(installed) at the end"
}

# failed_cases LASTTEST.LOG: the output of each case that did not pass, as
# CTest logged it.
failed_cases() {
    awk '/^[0-9]+\/[0-9]+ Testing: / { block = "" } { block = block $0 "\n" }
        /^Test [A-Z][a-z]+/ && !/^Test time/ { if ($0 !~ /^Test (Passed|Skipped)/) printf "%s", block; block = "" }' "$1"
}

# xh_wait TENTHS COMMAND...: until COMMAND succeeds, for at most TENTHS tenths of a second.
xh_wait() {
    local n=$1
    shift
    until "$@"; do
        ((n-- > 0)) || return 1
        sleep 0.1
    done
}

# One release, start to end, in a mount and PID namespace of its own (see
# below): its mounts, debootstrap's among them, are never seen outside and
# vanish with it, and so does every process it started, however it ends.
# Usage: walk RELEASE WORK LOGS
walk() {
    local release=$1 work=$2 logs=$3 started=$SECONDS
    local root=$work/$release log=$logs/$release
    local tarball=$cache/$release-$(printf '%s' "$mirror" | sha256sum | cut -c1-12).tgz
    if [[ ! -f $tarball || -n $(find "$tarball" -mtime +7) ]]; then
        echo "making a minimal root from $mirror (kept in $cache)"
        debootstrap --variant=minbase --include=git,make,sudo,ca-certificates --make-tarball="$tarball.part" \
            "$release" "$work/tarball-$release" "$mirror" >"$log.debootstrap" 2>&1 ||
            { tail -n 20 "$log.debootstrap"; echo "FAIL after $((SECONDS - started)) s: debootstrap could not fetch $release from $mirror"; return 1; }
        mv "$tarball.part" "$tarball"
        rm -rf "$work/tarball-$release"
    fi
    debootstrap --variant=minbase --include=git,make,sudo,ca-certificates --unpack-tarball="$tarball" \
        "$release" "$root" "$mirror" >"$log.debootstrap" 2>&1 ||
        { tail -n 20 "$log.debootstrap"; echo "FAIL after $((SECONDS - started)) s: debootstrap could not unpack $tarball"; return 1; }
    root_settings "$root" "$release"
    chroot "$root" useradd -m -s /bin/bash -G sudo "$user"
    echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
    chmod 0440 "$root/etc/sudoers.d/$user"
    git clone -q "$src" "$root/home/$user/vantorel"
    chroot "$root" chown -R "$user:$user" "/home/$user/vantorel"

    echo "walking the README as $user (logs: $log.*)"
    inside "$release" "$root" "$log"
}

if [[ ${1:-} == --walk ]]; then
    shift
    walk "$@"
    exit
fi

# --- outside ---------------------------------------------------------------
((EUID == 0)) && "$src/deps.sh" fresh
if ((EUID != 0)) || ! command -v debootstrap >/dev/null || ! command -v unshare >/dev/null; then
    echo "test-fresh: skipped: needs root and debootstrap"
    exit 77
fi
[[ -x $probe ]] || die "$probe is missing; make test-fresh builds it (or set VANTOREL_PROBE)"
releases=("$@")
((${#releases[@]})) || releases=(bookworm trixie)

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=${VANTOREL_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" "Created-By: Packages" 2>/dev/null | head -n1)}
mirror=${mirror%/}
[[ -n $mirror ]] || die "found no Debian mirror in this machine's apt sources; set VANTOREL_MIRROR to one"
# The debootstrap tarballs are kept, so a rerun skips the download; a week old, they are made again.
cache=${VANTOREL_FRESH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantorel/fresh}
export mirror cache
mkdir -p "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-fresh.XXXXXX")
logs=$src/build/fresh
rm -rf "$logs"
mkdir -p "$logs"
# Every mount lives in the namespaces below, so the roots are plain folders
# here and go whatever way the run ends.
trap 'rm -rf --one-file-system "$work"' EXIT
trap 'exit 130' INT TERM

# One release's walk, each line as it comes, prefixed with its name; then its summary.
release_line() {
    local release=$1 started=$SECONDS out=$logs/$1.walk last
    unshare --mount --pid --fork --kill-child -- "$0" --walk "$release" "$work" "$logs" 2>&1 | tee "$out" |
        grep --line-buffered -v -e '^PASS: ' -e '^FAIL: ' | sed -u "s/^/$release: /" || true
    last=$(tail -n1 "$out")
    rm -rf --one-file-system "${work:?}/$release"
    if [[ $last == PASS:* ]]; then
        printf '%s: pass in %d s. %s
' "$release" $((SECONDS - started)) "${last#PASS: }"
    else
        printf '%s: FAIL after %d s. %s
' "$release" $((SECONDS - started)) "${last#FAIL: }"
        return 1
    fi
}

# The releases side by side, on any machine: much of a walk waits (for
# apt, the mirror, frames), and the cases hold on a busy machine, as on a
# user's with a build beside them.
failed=0 pids=()
for release in "${releases[@]}"; do
    release_line "$release" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

# The page with a file in assets/ from Debian 13's emscripten, then make
# watch-web's page from each release's, in this machine's chromium and
# firefox (make test-web sets them up).
for page in "$logs"/*.assets-page; do
    [[ -d $page ]] || continue
    release=$(basename "$page" .assets-page)
    if node "$src/tests/web/assets-test.mjs" --page "$page" >"$logs/$release.assets-page.log" 2>&1; then
        echo "$release: the page with a file in assets/ draws it in chromium and firefox"
    else
        echo "$release: FAIL: the page with a file in assets/ did not pass in a browser (log: $logs/$release.assets-page.log)"
        grep '^not ok' "$logs/$release.assets-page.log" | sed 's/^/    /'
        failed=1
    fi
done
for page in "$logs"/*.watch-web-page; do
    [[ -d $page ]] || continue
    release=$(basename "$page" .watch-web-page)
    if [[ ! -d $src/tests/web/node_modules ]]; then
        echo "$release: make watch-web's page not shown in a browser: run make web-tools first"
    elif node "$src/tests/web/watch-test.mjs" --page "$page" >"$logs/$release.watch-web-page.log" 2>&1; then
        echo "$release: make watch-web's page draws in chromium and firefox"
    else
        echo "$release: FAIL: make watch-web's page did not draw in a browser (log: $logs/$release.watch-web-page.log)"
        tail -n 25 "$logs/$release.watch-web-page.log" | sed 's/^/    /'
        failed=1
    fi
done
exit $failed
