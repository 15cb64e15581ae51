#!/usr/bin/env bash
# The launch channel as a careless or hostile program of the user's, and as the system, would
# use it: a client that trickles its message in holds up neither other launches nor the quit;
# a launch whose options did not reach the window and were not carried out fails with a
# message (too long, no answer); a runtime folder that is not private, or squatted by another
# user, is refused with a message and the lock kept elsewhere, still one window; SIGTERM,
# SIGHUP and SIGINT quit through the normal shutdown (settings saved, socket removed), status 0.
source "$(dirname "$0")/lib.sh"

e2e_init 300
client="${SEROVIN_DESKTOP_CLIENT:?SEROVIN_DESKTOP_CLIENT must name the desktop client tool}"
[ -x "$client" ] || e2e_fail "no desktop client at $client"

# A temporary folder of the script's own, where no lock may ever go: a refused runtime folder
# gives way to the state folder under HOME.
export TMPDIR="$E2E_DIR/tmp"
mkdir -m 1777 "$TMPDIR"
state="$HOME/.local/state/tessel-serovin"
socket="$XDG_RUNTIME_DIR/tessel-serovin/instance"
settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"
TRICKLE_PID=""

stop_helpers_and_clean_up() {
    local status=$?
    e2e_stop_pid "$TRICKLE_PID" TERM
    chmod 700 "$XDG_RUNTIME_DIR" 2>/dev/null || true
    set +e
    (exit "$status")
    e2e_cleanup
}
trap stop_helpers_and_clean_up EXIT

e2e_start_display
e2e_use_no_device
e2e_start_bus

volume_on_screen() {
    e2e_geometry
    # shellcheck disable=SC2046
    e2e_read $((WIN_W - 120)) 426 120 42 -psm 7
}

volume_is() { [[ "$(volume_on_screen)" =~ ^$1%( |$) ]]; }

expect_volume() {
    e2e_wait_until 5 "the slider at $1%" volume_is "$1" \
        || e2e_fail "$2: the screen reads \"$(volume_on_screen)\", expected $1%"
}

stored_volume() {
    [ -f "$settings" ] || return 0
    sed -n 's/.*name="volume" val="\([^"]*\)".*/\1/p' "$settings"
}

window_count() { { timeout 10 xdotool search --onlyvisible --name '^Tessel Serovin$' 2>/dev/null || true; } | grep -c . || true; }

# Launches the program again with the arguments given; sets LAUNCH_STATUS, LAUNCH_MS and
# LAUNCH_ERR (its stderr).
launch_again() {
    local start
    start=$(e2e_now)
    LAUNCH_STATUS=0
    timeout 20 "$SEROVIN_APP" "$@" >"$E2E_DIR/launch.out" 2>"$E2E_DIR/launch.err" || LAUNCH_STATUS=$?
    LAUNCH_MS=$(awk -v s="$(e2e_since "$start")" 'BEGIN { printf "%d", s * 1000 }')
    LAUNCH_ERR=$(cat "$E2E_DIR/launch.err")
}

expect_handed_over() {
    [ "$LAUNCH_STATUS" -eq 0 ] || e2e_fail "$1: the launch ended with status $LAUNCH_STATUS: $LAUNCH_ERR"
    [ "$LAUNCH_MS" -lt "$2" ] || e2e_fail "$1: the launch took $LAUNCH_MS ms, more than $2"
    e2e_log "$1: handed over in $LAUNCH_MS ms"
}

expect_failed_launch() {
    [ "$LAUNCH_STATUS" -eq 1 ] || e2e_fail "$1: the launch ended with status $LAUNCH_STATUS, expected 1: $LAUNCH_ERR"
    grep -q -- "$2" <<<"$LAUNCH_ERR" || e2e_fail "$1: stderr does not say \"$2\": $LAUNCH_ERR"
    e2e_log "$1: status 1 after $LAUNCH_MS ms, \"$LAUNCH_ERR\""
}

start_trickle() {
    "$client" trickle "$socket" 900 >"$E2E_DIR/trickle.log" 2>&1 &
    TRICKLE_PID=$!
    sleep 0.2
}

# ---- a client that sends one byte every 0.9 s ----
e2e_launch_app
expect_volume 50 "first start"
start_trickle
launch_again --volume 20
expect_handed_over "a launch while a client trickles" 1000
expect_volume 20 "the launch while a client trickles"
wait "$TRICKLE_PID" || e2e_fail "the trickling client was not dropped: $(cat "$E2E_DIR/trickle.log")"
TRICKLE_PID=""
dropped=$(cat "$E2E_DIR/trickle.log")
[ "$dropped" -ge 900 ] && [ "$dropped" -le 1500 ] || e2e_fail "the trickling client was dropped after $dropped ms, not after its second"
e2e_log "the trickling client was dropped after $dropped ms"
[ "$(volume_on_screen)" != "10%" ] || e2e_fail "the trickled message was carried out"

# Quitting while one trickles does not wait for it.
start_trickle
timeout 10 wmctrl -i -c "$APP_WIN" || e2e_fail "the window manager could not close the window"
e2e_expect_exit 1 "its window was closed, with a client trickling"
e2e_stop_pid "$TRICKLE_PID" TERM
TRICKLE_PID=""

# ---- launches whose options are not carried out ----
e2e_launch_app
expect_volume 20 "restarted"
many=()
for _ in $(seq 6000); do many+=(--volume 30); done
launch_again "${many[@]}"
expect_failed_launch "a launch of over 64 KiB" "too long"
kill -STOP "$APP_PID"
launch_again --volume 40
kill -CONT "$APP_PID"
expect_failed_launch "a launch to a window that does not answer" "did not answer in time"
sleep 1
expect_volume 20 "after the launches that failed"

# ---- signals: the normal shutdown, with what the desktop set last saved ----
for signal in TERM HUP INT; do
    [ -n "$APP_PID" ] || e2e_launch_app
    amount="0.$((RANDOM % 80 + 10))"
    timeout 10 dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.TesselSerovin /org/mpris/MediaPlayer2 \
        org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:Volume variant:double:"$amount" >/dev/null \
        || e2e_fail "SIG$signal: the volume could not be set over the bus"
    kill "-$signal" "$APP_PID"
    e2e_expect_exit 5 "SIG$signal"
    [ ! -e "$socket" ] || e2e_fail "SIG$signal: the launch socket was left behind"
    awk -v s="$(stored_volume)" -v want="$amount" 'BEGIN { exit !(s != "" && (s - want) ^ 2 < 1e-12) }' \
        || e2e_fail "SIG$signal: the file holds volume \"$(stored_volume)\", the desktop set $amount just before"
    e2e_log "SIG$signal: socket removed, volume $amount saved"
done

# ---- runtime folders that keep no one out ----
one_window_guarded() {
    launch_again --volume "$2"
    expect_handed_over "$1: a second launch" 3000
    expect_volume "$2" "$1: the second launch"
    [ "$(window_count)" -eq 1 ] || e2e_fail "$1: $(window_count) windows"
}

chmod 755 "$XDG_RUNTIME_DIR"
e2e_launch_app
grep -q "the runtime folder \"$XDG_RUNTIME_DIR\" is not private to this user" "$E2E_DIR/app-$APP_RUNS.log" \
    || e2e_fail "a runtime folder open to others: stderr says $(cat "$E2E_DIR/app-$APP_RUNS.log")"
one_window_guarded "a runtime folder open to others" 60
[ -S "$state/instance" ] || e2e_fail "a runtime folder open to others: no launch socket in $state"
e2e_close_app
chmod 700 "$XDG_RUNTIME_DIR"
# Open to the group only, it is no more private.
chmod 750 "$XDG_RUNTIME_DIR"
e2e_launch_app
grep -q "the runtime folder \"$XDG_RUNTIME_DIR\" is not private to this user (owner $(id -u), mode 0750); the launch lock is kept in \"$state\" instead" \
    "$E2E_DIR/app-$APP_RUNS.log" || e2e_fail "a runtime folder open to the group: stderr says $(cat "$E2E_DIR/app-$APP_RUNS.log")"
one_window_guarded "a runtime folder open to the group" 70
e2e_close_app
chmod 700 "$XDG_RUNTIME_DIR"

if [ "$(id -u)" -eq 0 ]; then
    rm -rf "$XDG_RUNTIME_DIR/tessel-serovin"
    mkdir -m 700 "$XDG_RUNTIME_DIR/tessel-serovin"
    chown 65534:65534 "$XDG_RUNTIME_DIR/tessel-serovin"
    e2e_launch_app
    grep -q "tessel-serovin\" cannot keep the launch lock (it belongs to user 65534)" "$E2E_DIR/app-$APP_RUNS.log" \
        || e2e_fail "a squatted folder: stderr says $(cat "$E2E_DIR/app-$APP_RUNS.log")"
    one_window_guarded "a folder squatted by another user" 80
    e2e_close_app

    # With the state folder squatted too, the program says it cannot keep to one window.
    rm -rf "$state"
    mkdir -m 700 "$state"
    chown 65534:65534 "$state"
    e2e_launch_app
    grep -q "no private folder for the launch lock" "$E2E_DIR/app-$APP_RUNS.log" \
        || e2e_fail "no private folder: stderr says $(cat "$E2E_DIR/app-$APP_RUNS.log")"
    e2e_log "no private folder at all: said so"
    e2e_close_app
    [ -z "$(ls -A "$TMPDIR")" ] || e2e_fail "something was put in the temporary folder: $(ls -A "$TMPDIR")"
else
    e2e_log "not root: the folders squatted by another user are skipped"
fi
e2e_log "passed"
