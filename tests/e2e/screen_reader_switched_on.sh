#!/usr/bin/env bash
# A screen reader that switches accessibility on while the window is already up and active, as
# Orca does when it is started on a desktop where no reader ran: the window's activation is told
# once as the application first joins the accessibility bus, from a frame the reader can
# already read, though no activation happens then. A reader listening already (started before
# the switch, as Orca is) hears it; one that flips the switch off and on again later is not
# told a second time.
source "$(dirname "$0")/lib.sh"

e2e_need_accessibility_tools
e2e_init 90

e2e_use_probe
e2e_stop_at_exit LISTENER_PID

EVENTS="$E2E_DIR/events.txt"
ACTIVATION="window:activate|frame|Tessel Serovin|"
activations() { grep -c -F -- "$ACTIVATION" "$EVENTS" || true; }
window_active() { [ "$(timeout 10 xdotool getactivewindow 2>/dev/null)" = "$APP_WIN" ]; }

e2e_start_display
e2e_start_bus
e2e_start_accessibility off
e2e_start_jack
e2e_use_file_device
e2e_launch_app
timeout 10 xdotool windowactivate --sync "$APP_WIN" || true
e2e_wait_until 10 "the window active" window_active || e2e_fail "the window never became the active one"
# The window takes its activation from the X server's focus notice, which comes a moment after
# the window manager has handed the focus over.
sleep 1

"${PROBE[@]}" listen 60 "$EVENTS" 2>"$EVENTS.log" &
LISTENER_PID=$!
e2e_wait_until 10 "the event listener" grep -qs '^listening$' "$EVENTS" || e2e_fail "the listener did not start: $(cat "$EVENTS.log")"
# The order this test is about: the window became active before the application served anything.
"${PROBE[@]}" tree >/dev/null 2>&1 && e2e_fail "the application is on the accessibility bus while accessibility is off"
e2e_log "the window is active and not yet served"

e2e_switch_accessibility true
"${PROBE[@]}" wait-app
tree=$("${PROBE[@]}" tree) || e2e_fail "the tree could not be read"
grep -q -E "^  frame 'Tessel Serovin' \[active " <<<"$tree" || e2e_fail "the frame is not active: $tree"
e2e_wait_until 10 "the activation" eval '[ "$(activations)" -ge 1 ]' \
    || e2e_fail "switched on over the active window, the application told no activation: $(cat "$EVENTS")"
sleep 1
[ "$(activations)" -eq 1 ] || e2e_fail "the activation was told $(activations) times: $(cat "$EVENTS")"
e2e_log "switched on over the active window: its activation told once, from the frame"

e2e_switch_accessibility false
"${PROBE[@]}" wait-gone
e2e_switch_accessibility true
"${PROBE[@]}" wait-app
sleep 2
[ "$(activations)" -eq 1 ] || e2e_fail "switched on again, the activation was told again: $(cat "$EVENTS")"
e2e_log "switched off and on again: not told a second time"

e2e_close_app
e2e_log "passed"
