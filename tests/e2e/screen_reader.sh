#!/usr/bin/env bash
# A screen reader's view of the window, read through the accessibility bus (at-spi2-core's bus
# and registry, read with pyatspi): the application and its frame, every control with its role,
# name, states and value, the sounds as one group of radio buttons and the length box with its
# list, the status line read by offsets (its length, and the character, word and line at each),
# and Start where the root places it, and found at its centre. Then used as a reader uses it:
# Tab and GrabFocus move the focus and each move is told, so are the window's deactivation and
# activation; DoAction on
# Start plays a session that reaches the device and renames the button Stop; setting Volume to
# 30 moves the slider, the screen shows 30% and the settings keep 0.3; choosing Night sky and
# 20 minutes checks and selects them and keeps them; the start and the stop of
# a session are each announced once. Switched off, the application leaves the registry; on
# again, it returns. A timed session played to its end on a device that takes every block at
# once announces its completion. Without any device, Start is neither enabled nor sensitive.
source "$(dirname "$0")/lib.sh"

e2e_need_accessibility_tools
e2e_init 150

e2e_use_probe
e2e_stop_at_exit OTHER_PID LISTENER_PID

# listen FILE SECONDS: follows the events in the background until they are read with `heard`.
listen() {
    "${PROBE[@]}" listen "$2" "$1" 2>"$1.log" &
    LISTENER_PID=$!
    e2e_wait_until 10 "the event listener" grep -qs '^listening$' "$1" || e2e_fail "the listener did not start: $(cat "$1.log")"
}
heard() { grep -c -F -- "$2" "$1" || true; }
# The engine writes exact zeros while idle; a session's first impacts ring within seconds.
PEAK=""
audible() {
    PEAK=$(e2e_peak_of_last "$(e2e_capture_file default)" 1)
    awk -v p="$PEAK" 'BEGIN { exit !(p > 0.001) }'
}
has_heard() { [ "$(heard "$1" "$2")" -ge 1 ]; }
expect_heard_once() {
    local count
    e2e_wait_until 10 "$3" has_heard "$1" "$2" || e2e_fail "$3: no \"$2\" among the events: $(cat "$1")"
    sleep 0.5
    count=$(heard "$1" "$2")
    [ "$count" -eq 1 ] || e2e_fail "$3: \"$2\" told $count times: $(cat "$1")"
    e2e_log "$3: told once"
}
status_text() { "${PROBE[@]}" text "status bar"; }
status_is() { [ "$(status_text)" = "$1" ]; }

e2e_start_display
e2e_start_bus
e2e_start_jack
e2e_use_file_device
# Started before accessibility is switched on, as when a screen reader is started later.
e2e_launch_app
e2e_start_accessibility
"${PROBE[@]}" wait-app

tree=$("${PROBE[@]}" tree) || e2e_fail "the tree could not be read"
echo "$tree" >"$E2E_DIR/tree.txt"
expect_line() {
    grep -q -x -E -- "$1" <<<"$tree" || e2e_fail "the tree has no line matching /$1/: $tree"
}
expect_line "application 'Tessel Serovin' \[\]"
expect_line "  frame 'Tessel Serovin' \[active enabled focusable resizable sensitive showing visible\]"
expect_line "    status bar 'Ready when you are' \[enabled sensitive showing visible\] text='Ready when you are'"
expect_line "    grouping 'Sound' \[enabled sensitive showing visible\]"
expect_line "      radio button 'Still water' \[checkable checked enabled focusable sensitive showing visible\] actions=click"
expect_line "      radio button 'Warm light' \[checkable enabled focusable sensitive showing visible\] actions=click"
expect_line "      radio button 'Night sky' \[checkable enabled focusable sensitive showing visible\] actions=click"
expect_line "    slider 'Volume' \[enabled focusable sensitive showing visible\] value=50 min=0 max=100 step=1"
expect_line "    slider 'Reverb' \[enabled focusable sensitive showing visible\] value=60 min=0 max=100 step=1"
expect_line "    slider 'Delay' \[enabled focusable sensitive showing visible\] value=18 min=0 max=100 step=1"
expect_line "    combo box 'Session length' \[collapsed enabled expandable focusable sensitive showing visible\] actions=press"
expect_line "      list 'Session length' \[enabled sensitive visible\] selected=10 minutes"
expect_line "        list item 'No time limit' \[enabled selectable sensitive visible\] actions=click"
expect_line "    push button 'Choose speakers...' \[enabled focusable sensitive showing visible\] actions=click"
expect_line "    push button 'Start' \[enabled focusable sensitive showing visible\] actions=click"
[ "$(grep -c '^      radio button' <<<"$tree")" -eq 3 ] || e2e_fail "the sound group should hold three radio buttons: $tree"
[ "$(grep -c 'checked' <<<"$tree")" -eq 1 ] || e2e_fail "exactly one sound should be checked: $tree"
e2e_log "the tree: $(grep -c . <<<"$tree") nodes with their roles, names, states and values"

# The status line read as braille displays and review commands read it: its length, and the
# character, word and line at every offset, each agreeing with its text.
read_status=$("${PROBE[@]}" text-check "status bar") || e2e_fail "the status line's text interface disagrees with its text"
e2e_log "the status line, read by offsets: $read_status"

# Where things are: the start button where the root places it, and found again at its centre.
e2e_start_button
[ "$("${PROBE[@]}" extents "push button" Start)" = "$BUTTON_X $BUTTON_Y $BUTTON_W $BUTTON_H" ] \
    || e2e_fail "Start's extents $("${PROBE[@]}" extents "push button" Start) differ from its place $BUTTON_X $BUTTON_Y $BUTTON_W $BUTTON_H"
[ "$("${PROBE[@]}" at $((BUTTON_X + BUTTON_W / 2)) $((BUTTON_Y + BUTTON_H / 2)))" = "push button 'Start'" ] \
    || e2e_fail "the node at Start's centre is $("${PROBE[@]}" at $((BUTTON_X + BUTTON_W / 2)) $((BUTTON_Y + BUTTON_H / 2)))"
e2e_log "Start's extents and the node at its centre match the window's layout"

EVENTS="$E2E_DIR/events.txt"
listen "$EVENTS" 40

# Tab from a window where nothing has the focus: the first sound, then the next.
timeout 10 xdotool windowactivate --sync "$APP_WIN" || true
timeout 10 xdotool key --window "$APP_WIN" Tab
e2e_wait_until 5 "focus on the first sound" has_heard "$EVENTS" "object:state-changed:focused|radio button|Still water|1|" \
    || e2e_fail "Tab told no focus on Still water: $(cat "$EVENTS")"
timeout 10 xdotool key --window "$APP_WIN" Tab
e2e_wait_until 5 "focus on the second sound" has_heard "$EVENTS" "object:state-changed:focused|radio button|Warm light|1|" \
    || e2e_fail "a second Tab told no focus on Warm light: $(cat "$EVENTS")"
e2e_log "Tab moved the focus and each move was told"
"${PROBE[@]}" focus slider Delay
e2e_wait_until 5 "focus on Delay" has_heard "$EVENTS" "object:state-changed:focused|slider|Delay|1|" \
    || e2e_fail "GrabFocus told no focus on Delay: $(cat "$EVENTS")"
e2e_log "GrabFocus moved the focus to Delay"

# Another window in front, then the window again: deactivated, and activated.
xmessage -name other-window -center "another window" >/dev/null 2>&1 &
OTHER_PID=$!
e2e_wait_until 10 "the deactivation" has_heard "$EVENTS" "window:deactivate|frame|Tessel Serovin|" \
    || e2e_fail "another window in front told no deactivation: $(cat "$EVENTS")"
e2e_stop_pid "$OTHER_PID" TERM
OTHER_PID=""
timeout 10 xdotool windowactivate --sync "$APP_WIN" || true
e2e_wait_until 10 "the activation" has_heard "$EVENTS" "window:activate|frame|Tessel Serovin|" \
    || e2e_fail "the window in front again told no activation: $(cat "$EVENTS")"
e2e_log "the window's deactivation and activation were told"

# Start, as a screen reader's "activate" does it.
e2e_expect_device_runs "$(e2e_capture_file default)" "the device"
[ "$(e2e_peak_of_last "$(e2e_capture_file default)" 0.5)" = "0.000000" ] || e2e_fail "the device plays sound before Start"
"${PROBE[@]}" action Start
e2e_wait_until 10 "sound" audible || e2e_fail "DoAction on Start: the device stays silent (peak $PEAK)"
e2e_log "DoAction on Start: sound with a peak of $PEAK reaches the device"
e2e_wait_until 5 "the caption Stop" has_heard "$EVENTS" "object:property-change:accessible-name|push button|Stop|0|Stop" \
    || e2e_fail "the start button's new name was not told: $(cat "$EVENTS")"
e2e_wait_until 5 "a countdown" eval '[[ "$(status_text)" =~ ^[0-9]+:[0-9][0-9]\ remaining$ ]]' \
    || e2e_fail "the status line reads \"$(status_text)\" while a session plays"
read_status=$("${PROBE[@]}" text-check "status bar") || e2e_fail "the countdown's text interface disagrees with its text"
e2e_log "the countdown, read by offsets: $read_status"
expect_heard_once "$EVENTS" "object:state-changed:showing|notification|Session started|1|" "the start announced"

# Volume to 30: the slider shows it, the screen draws it and the settings keep it.
[ "$("${PROBE[@]}" set-value Volume 30)" = 30 ] || e2e_fail "Volume does not read 30 after it was set to 30"
e2e_wait_until 5 "the value told" has_heard "$EVENTS" "object:property-change:accessible-value|slider|Volume|" \
    || e2e_fail "the volume's new value was not told: $(cat "$EVENTS")"
e2e_expect_text 5 '30%' "the screen after Volume was set to 30"
SETTINGS="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"
e2e_wait_until 5 "the saved volume" grep -q 'name="volume" val="0.3' "$SETTINGS" \
    || e2e_fail "the settings file does not keep volume 0.3: $(cat "$SETTINGS" 2>&1)"
e2e_log "Volume set to 30: read back, drawn and saved"

# Another sound and another length, chosen as a reader chooses them.
"${PROBE[@]}" action "Night sky" "radio button"
e2e_wait_until 5 "Night sky checked" has_heard "$EVENTS" "object:state-changed:checked|radio button|Night sky|1|" \
    || e2e_fail "choosing Night sky told no check: $(cat "$EVENTS")"
has_heard "$EVENTS" "object:state-changed:checked|radio button|Still water|0|" \
    || e2e_fail "choosing Night sky told no uncheck of Still water: $(cat "$EVENTS")"
"${PROBE[@]}" select list "Session length" 1
e2e_wait_until 5 "20 minutes selected" has_heard "$EVENTS" "object:state-changed:selected|list item|20 minutes|1|" \
    || e2e_fail "selecting 20 minutes told no selection: $(cat "$EVENTS")"
has_heard "$EVENTS" "object:selection-changed|list|Session length|" \
    || e2e_fail "the list told no change of its selection: $(cat "$EVENTS")"
e2e_wait_until 5 "the saved choices" eval 'grep -q "name=\"sound\" val=\"2\"" "$SETTINGS" && grep -q "name=\"minutes\" val=\"20\"" "$SETTINGS"' \
    || e2e_fail "the settings file does not keep sound 2 and 20 minutes: $(cat "$SETTINGS" 2>&1)"
e2e_log "Night sky and 20 minutes chosen: checked, selected, told and saved"

# Stop: Finishing..., then Start again, and the stop announced once.
"${PROBE[@]}" action Stop
e2e_wait_until 10 "the caption Start" has_heard "$EVENTS" "object:property-change:accessible-name|push button|Start|0|Start" \
    || e2e_fail "the start button was not renamed Start after the stop: $(cat "$EVENTS")"
has_heard "$EVENTS" "object:property-change:accessible-name|push button|Finishing...|0|" \
    || e2e_fail "the fade's caption was not told: $(cat "$EVENTS")"
expect_heard_once "$EVENTS" "object:state-changed:showing|notification|Session stopped|1|" "the stop announced"
[ "$(heard "$EVENTS" "|notification|Session started|1|")" -eq 1 ] || e2e_fail "the start was announced again: $(cat "$EVENTS")"
e2e_stop_pid "$LISTENER_PID" TERM
LISTENER_PID=""

# Switched off, the application leaves the registry; switched on again, it comes back.
e2e_switch_accessibility false
"${PROBE[@]}" wait-gone
e2e_switch_accessibility true
"${PROBE[@]}" wait-app
e2e_log "accessibility switched off and on: the application left the registry and came back"
e2e_close_app

# A whole timed session on ALSA's null device, which takes every block at once.
e2e_use_null_device
e2e_launch_app --minutes 10
"${PROBE[@]}" wait-app
EVENTS="$E2E_DIR/events-complete.txt"
listen "$EVENTS" 60
"${PROBE[@]}" action Start
expect_heard_once "$EVENTS" "object:state-changed:showing|notification|Session started|1|" "the timed session's start announced"
e2e_wait_until 40 "the session's end" status_is "Your session is complete" \
    || e2e_fail "the status line reads \"$(status_text)\" 40 s after a 10-minute session started"
expect_heard_once "$EVENTS" "object:state-changed:showing|notification|Your session is complete|1|" "the completion announced"
e2e_stop_pid "$LISTENER_PID" TERM
LISTENER_PID=""
e2e_close_app

# Without any audio device Start can be found but not used, and the status line says why.
e2e_use_no_device
e2e_launch_app
"${PROBE[@]}" wait-app
e2e_wait_until 5 "the status line" status_is "Audio is unavailable" \
    || e2e_fail "without a device the status line reads \"$(status_text)\""
tree=$("${PROBE[@]}" tree) || e2e_fail "the tree could not be read"
expect_line "    push button 'Start' \[showing visible\] actions=click"
e2e_log "without a device: Start is neither enabled nor sensitive"
e2e_close_app
e2e_log "PASS"
