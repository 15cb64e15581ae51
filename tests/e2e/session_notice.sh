#!/usr/bin/env bash
# A timed session that completes while the window is behind another window sends one desktop
# notification, "Your session is complete" with the sound's name, seen on a private session
# bus by dbus-monitor; so does one that completes while the window is minimised; one that
# completes in the active window sends none. The device takes
# every block at once, so a 10-minute session is over in seconds.
source "$(dirname "$0")/lib.sh"

e2e_init 180
for tool in dbus-monitor playerctl xmessage; do
    command -v "$tool" >/dev/null || e2e_skip "missing tool $tool (scripts/install-deps.sh installs it)"
done

e2e_stop_at_exit OTHER_PID MONITOR_PID

playerctl_() { timeout 10 playerctl -p TesselSerovin "$@"; }
status_is() { [ "$(playerctl_ status 2>/dev/null)" = "$1" ]; }
active_is() { [ "$(timeout 10 xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
notices() { grep -c 'member=Notify' "$E2E_DIR/notify.log" || true; }
has_notices() { [ "$(notices)" -ge "$1" ]; }

# Plays one whole session from Play to its end and waits until the screen says so.
play_a_session() {
    playerctl_ play
    e2e_wait_until 10 "a session" status_is Playing || e2e_fail "$1: playerctl play started no session"
    e2e_wait_until 60 "the session's end" status_is Stopped || e2e_fail "$1: the session did not end within 60 s"
    e2e_log "$1: a 10-minute session played to its end"
}

e2e_start_display
e2e_use_null_device
e2e_start_bus
stdbuf -oL dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" \
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" >"$E2E_DIR/notify.log" 2>&1 &
MONITOR_PID=$!

e2e_launch_app
e2e_wait_until 10 "player on the bus" status_is Stopped || e2e_fail "the player is not on the bus"

# Behind another window: one notification, naming the sound.
xmessage -name other-window -center "another window" >/dev/null 2>&1 &
OTHER_PID=$!
e2e_wait_until 10 "another window in front" eval '! active_is "$APP_WIN" && [ -n "$(xdotool search --classname other-window)" ]' \
    || e2e_fail "another window did not take the focus"
play_a_session "behind another window"
e2e_wait_until 5 "a notification" has_notices 1 || e2e_fail "no Notify call after the session completed unseen"
sleep 1
[ "$(notices)" -eq 1 ] || e2e_fail "$(notices) Notify calls for one session: $(cat "$E2E_DIR/notify.log")"
for text in '"Tessel Serovin"' '"Your session is complete"' '"Still water"'; do
    grep -q "string $text" "$E2E_DIR/notify.log" || e2e_fail "the notification lacks $text: $(cat "$E2E_DIR/notify.log")"
done
e2e_log "one notification: $(sed -n '/member=Notify/,$p' "$E2E_DIR/notify.log" | grep -o 'string "[^"]*"' | head -n 5 | tr '\n' ' ')"

# Minimised: a notification too.
timeout 10 xdotool windowminimize --sync "$APP_WIN" || e2e_fail "could not minimise the window"
play_a_session "minimised"
e2e_wait_until 5 "a second notification" has_notices 2 || e2e_fail "no Notify call after the session completed minimised"
sleep 1
[ "$(notices)" -eq 2 ] || e2e_fail "$(notices) Notify calls after two unseen sessions"
e2e_log "minimised: one more notification"

# In the active window the screen itself says it: no notification.
timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not bring the window back"
e2e_wait_until 5 "the window active" active_is "$APP_WIN" || e2e_fail "the window did not become active"
play_a_session "in the active window"
# shellcheck disable=SC2046
e2e_expect_text 5 'Your session is complete' "the active window" $(e2e_status_region) -psm 7
sleep 1
[ "$(notices)" -eq 2 ] || e2e_fail "a session completed in the active window sent a notification: $(cat "$E2E_DIR/notify.log")"
e2e_log "in the active window: no notification"

e2e_close_app
