#!/usr/bin/env bash
# A screen reader (or a script through the accessibility bus) that floods the window: 40,000
# DoAction calls on two sound buttons in turn, each answered before the next. The window keeps
# answering the keyboard at once (Space starts and stops the session within 100 ms while the
# flood runs), the settings file follows at most twice a second, and it ends with the sound of
# the last action.
source "$(dirname "$0")/lib.sh"

e2e_need_accessibility_tools
e2e_init 300
e2e_desktop_client

settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"
PROBE=(/usr/bin/python3 "$(dirname "$0")/atspi_probe.py")
e2e_stop_at_exit WATCH_PID FLOOD_PID

e2e_start_display
e2e_start_jack
e2e_use_file_device
e2e_start_bus
e2e_launch_app
e2e_start_accessibility
timeout 30 "${PROBE[@]}" wait-app || e2e_fail "the window is not on the accessibility bus"
# shellcheck disable=SC2046
e2e_expect_text 10 'Ready when you are' "idle with a device" $(e2e_status_region) -psm 7
timeout 10 xdotool windowactivate --sync "$APP_WIN" >/dev/null 2>&1 || true

e2e_start_button
stored_sound() { [ -f "$settings" ] && sed -n 's/.*name="sound" val="\([^"]*\)".*/\1/p' "$settings"; }

e2e_watch_saves "$settings"

timeout 240 "${PROBE[@]}" flood 40000 "radio button" "Warm light" "Night sky" >"$E2E_DIR/flood.log" 2>&1 &
FLOOD_PID=$!
e2e_space_during_flood "$client" 1

# The last action was on "Night sky" (the 40,000th, of the second name): the file holds it within a second.
e2e_wait_until 1.5 "the last sound saved" eval '[ "$(stored_sound)" = 2 ]' \
    || e2e_fail "the file holds sound \"$(stored_sound)\" after the flood, the last action chose Night sky"
e2e_expect_few_saves

e2e_close_app
e2e_log "passed"
