#!/usr/bin/env bash
# make test-xwayland: a headless Wayland compositor with Xwayland, as the
# desktops people run today have one, and tests/program/xwayland_test run with the
# sketch's window in it. The compositor runs as an unprivileged user (nobody,
# under root: sway refuses root) in private folders; it and all it starts end
# with this script, however it ends.
# Usage: xwayland.sh sway|mutter XWAYLAND_TEST
set -euo pipefail
compositor=$1 test=$2
say() { printf 'test-xwayland: %s: %s\n' "$compositor" "$*"; }

run=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-xwayland.XXXXXX")
chmod 0755 "$run"
rt=$run/runtime  # the compositor's XDG_RUNTIME_DIR, its own and private
mkdir -m 0700 "$rt"
as=()
if ((EUID == 0)); then
    as=(runuser -u nobody --)
    chown nobody "$rt"
fi
pid= bus=
cleanup() {
    local p
    for p in $pid $bus; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# until TENTHS COMMAND...: COMMAND succeeds within TENTHS tenths of a second.
until_ok() {
    local n=$1
    shift
    until "$@"; do
        ((n-- > 0)) || return 1
        [[ -z $pid ]] || kill -0 "$pid" 2>/dev/null || { say "the compositor ended (its log follows)"; cat "$run/log"; return 1; }
        sleep 0.1
    done
}

# Each process of the chain dies with the one that started it (--pdeathsig),
# so nothing outlives this script even when it is killed outright.
env=(env -i PATH=/usr/bin:/bin HOME="$rt" XDG_RUNTIME_DIR="$rt")
case $compositor in
sway)
    printf 'xwayland force\noutput * bg #000000 solid_color\n' >"$run/config"
    setpriv --pdeathsig KILL "${as[@]}" setpriv --pdeathsig KILL "${env[@]}" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$run/config" >"$run/log" 2>&1 &
    pid=$!
    sock() { compgen -G "$rt/sway-ipc.*.sock" >/dev/null; }
    until_ok 300 sock || { say "no sway IPC socket appeared"; exit 1; }
    export SWAYSOCK
    SWAYSOCK=$(compgen -G "$rt/sway-ipc.*.sock")
    # Its Xwayland's display, which other X servers on this machine share numbers with.
    swaymsg -q exec "echo \$DISPLAY > $rt/display"
    until_ok 300 test -s "$rt/display" || { say "sway named no Xwayland display"; exit 1; }
    display=$(cat "$rt/display") authority=
    "${as[@]}" env DISPLAY="$display" xhost "+si:localuser:$(id -un)" >/dev/null
    ;;
mutter)
    # Its session bus, started here rather than by dbus-run-session, whose
    # daemon would outlive a killed session.
    setpriv --pdeathsig KILL "${as[@]}" setpriv --pdeathsig KILL "${env[@]}" \
        dbus-daemon --session --nofork --nopidfile --address="unix:path=$rt/bus" >"$run/bus.log" 2>&1 &
    bus=$!
    until_ok 300 test -S "$rt/bus" || { say "its session bus did not start"; cat "$run/bus.log"; exit 1; }
    setpriv --pdeathsig KILL "${as[@]}" setpriv --pdeathsig KILL "${env[@]}" DBUS_SESSION_BUS_ADDRESS="unix:path=$rt/bus" \
        mutter --wayland --headless --virtual-monitor 640x640 >"$run/log" 2>&1 &
    pid=$!
    named() { grep -q 'Using public X11 display :' "$run/log"; }
    until_ok 300 named || { say "mutter named no Xwayland display"; exit 1; }
    display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$run/log" | head -n1)
    authority=$(compgen -G "$rt/.mutter-Xwaylandauth.*" | head -n1)
    ;;
*)
    echo "xwayland.sh: no compositor $compositor; sway or mutter" >&2
    exit 2
    ;;
esac
say "Xwayland on $display"
# The compositor's own clients (its screenshot, its virtual keyboard) reach it here.
WAYLAND_DISPLAY=$(compgen -G "$rt/wayland-[0-9]" | head -n1)
export WAYLAND_DISPLAY XDG_RUNTIME_DIR=$rt XWAYLAND_DISPLAY=$display XWAYLAND_AUTHORITY=$authority
status=0
setpriv --pdeathsig KILL "$test" --gtest_filter="${compositor^}*" || status=$?
((status == 0)) || { say "the compositor's log ends:"; tail -n 20 "$run/log"; }
exit $status
