#!/usr/bin/env bash
# Media keys as a desktop sends them: the application on a private session bus, driven by
# playerctl, the desktop's own player control. Play starts a session and never restarts one,
# Stop fades it, PlayPause follows the start button, the playback status follows the screen
# (announced as it changes), Raise brings a minimised window back and Quit quits. Without any
# session bus the application runs as usual. The window carries the program's icon.
source "$(dirname "$0")/lib.sh"

e2e_init 180
for tool in dbus-daemon dbus-send playerctl xprop; do
    command -v "$tool" >/dev/null || e2e_fail "missing tool $tool (scripts/install-deps.sh)"
done

player=TesselSerovin
BUS_PID=""
FOLLOW_PID=""

# The library's exit trap stops what it started; the bus and the status follower are this
# script's, so they are stopped first and the exit status is handed on unchanged.
stop_bus_and_clean_up() {
    local status=$?
    e2e_stop_pid "$FOLLOW_PID" TERM
    e2e_stop_pid "$BUS_PID" TERM
    set +e
    (exit "$status")
    e2e_cleanup
}
trap stop_bus_and_clean_up EXIT

start_bus() {
    dbus-daemon --session --nofork --print-address=1 >"$E2E_DIR/bus.address" 2>"$E2E_DIR/bus.log" &
    BUS_PID=$!
    e2e_wait_until 10 "session bus" test -s "$E2E_DIR/bus.address" \
        || e2e_fail "dbus-daemon did not start: $(cat "$E2E_DIR/bus.log")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_DIR/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    e2e_log "private session bus at $DBUS_SESSION_BUS_ADDRESS"
}

playerctl_() { timeout 10 playerctl -p "$player" "$@"; }

player_listed() { timeout 10 playerctl -l 2>/dev/null | grep -qx "$player"; }

status_is() { [ "$(playerctl_ status 2>/dev/null)" = "$1" ]; }

expect_status() {
    e2e_wait_until 5 "playback status" status_is "$1" \
        || e2e_fail "$2: playerctl reads status \"$(playerctl_ status 2>&1)\", expected \"$1\""
}

status_line() { e2e_read $(e2e_status_region) -psm 7; }

expect_status_line() {
    # shellcheck disable=SC2046
    e2e_expect_text "$1" "$2" "$3" $(e2e_status_region) -psm 7
}

call_root() {
    timeout 10 dbus-send --session --print-reply --dest="org.mpris.MediaPlayer2.$player" \
        /org/mpris/MediaPlayer2 "org.mpris.MediaPlayer2.$1" >/dev/null \
        || e2e_fail "the $1 call failed"
}

root_property() {
    timeout 10 dbus-send --session --print-reply=literal --dest="org.mpris.MediaPlayer2.$player" \
        /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
        string:org.mpris.MediaPlayer2 "string:$1" | sed 's/^ *variant *//; s/^ *//'
}

e2e_start_display
e2e_start_jack
e2e_use_file_device
start_bus

e2e_launch_app
expect_status_line 10 'Ready when you are' "idle with a device"

icon=$(timeout 10 xprop -id "$APP_WIN" _NET_WM_ICON | sed -n 1,2p)
grep -q 'Icon (128 x 128)' <<<"$icon" || e2e_fail "the window carries no 128x128 icon: $icon"
e2e_log "window icon: 128 x 128"

e2e_wait_until 10 "player on the bus" player_listed || e2e_fail "playerctl does not list $player: $(playerctl -l 2>&1)"
[ "$(root_property Identity)" = "Tessel Serovin" ] || e2e_fail "Identity is \"$(root_property Identity)\""
[ "$(root_property DesktopEntry)" = "org.tesselserovin.TesselSerovin" ] \
    || e2e_fail "DesktopEntry is \"$(root_property DesktopEntry)\""
[ -f "$SEROVIN_SOURCE_DIR/data/$(root_property DesktopEntry).desktop" ] \
    || e2e_fail "DesktopEntry names no menu entry of this program"
expect_status Stopped "idle"

playerctl -p "$player" status --follow >"$E2E_DIR/follow.log" 2>&1 &
FOLLOW_PID=$!
e2e_wait_until 5 "status follower" grep -qx Stopped "$E2E_DIR/follow.log" || e2e_fail "playerctl --follow printed nothing"

# Play starts a session.
playerctl_ play
expect_status_line 5 '(10:00|9:5[0-9]) remaining' "after playerctl play"
expect_status Playing "playing"
e2e_expect_device_runs "$(e2e_capture_file default)" "playing"

# Play again does not restart it: the countdown goes on.
sleep 2
playerctl_ play
sleep 1
expect_status_line 5 '9:5[0-6] remaining' "after a second playerctl play"

# Stop fades it out; then the screen is ready again and the status announced as stopped.
playerctl_ stop
expect_status_line 3 'Fading gently' "after playerctl stop"
expect_status Playing "fading"
expect_status_line 10 'Ready when you are' "after the stop fade"
expect_status Stopped "stopped"

# PlayPause is the start button: start, stop, and nothing while fading.
playerctl_ play-pause
expect_status_line 5 '(10:00|9:5[0-9]) remaining' "after play-pause"
playerctl_ play-pause
expect_status_line 3 'Fading gently' "after the second play-pause"
playerctl_ play-pause
expect_status_line 10 'Ready when you are' "after play-pause while fading"
sleep 1
text=$(status_line)
grep -q 'Ready when you are' <<<"$text" || e2e_fail "play-pause while fading started a session: \"$text\""

# Every change of the status was announced: Stopped, Playing, Stopped, Playing, Stopped.
e2e_wait_until 5 "announcements" test "$(grep -c . "$E2E_DIR/follow.log")" -ge 5 || true
follow=$(tr '\n' ' ' <"$E2E_DIR/follow.log")
[ "$follow" = "Stopped Playing Stopped Playing Stopped " ] || e2e_fail "playerctl --follow saw: $follow"
e2e_log "announced: $follow"

# Raise brings a minimised window back to the front.
timeout 10 xdotool windowminimize --sync "$APP_WIN" || e2e_fail "could not minimise the window"
e2e_window_viewable "$APP_WIN" && e2e_fail "the window is still viewable after minimising"
call_root Raise
e2e_wait_until 5 "raised" e2e_window_viewable "$APP_WIN" || e2e_fail "Raise did not bring the window back"
e2e_log "Raise brought the minimised window back"

# Quit quits, as closing the window does.
call_root Quit
start=$(e2e_now)
while kill -0 "$APP_PID" 2>/dev/null; do
    e2e_before "$start" 15 || e2e_fail "the application is still running 15 s after Quit"
    sleep 0.05
done
status=0
wait "$APP_PID" || status=$?
APP_PID=""
[ "$status" -eq 0 ] || e2e_fail "the application exited with status $status after Quit"
e2e_log "Quit: exited with status 0 after $(e2e_since "$start") s"

# Without any session bus the application runs as usual.
e2e_stop_pid "$FOLLOW_PID" TERM
FOLLOW_PID=""
e2e_stop_pid "$BUS_PID" TERM
BUS_PID=""
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_DIR/no-bus"
e2e_launch_app
expect_status_line 10 'Ready when you are' "idle without a session bus"
# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
expect_status_line 5 '(10:00|9:5[0-9]) remaining' "started without a session bus"
e2e_close_app
