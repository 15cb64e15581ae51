#!/usr/bin/env bash
# A desktop that floods the player's volume: 20,000 sets over the session bus, each answered
# before the next. The window keeps answering the keyboard at once (Space starts and stops the
# session within 100 ms while the flood runs), the slider follows the last set, and the
# settings file follows at most twice a second, ending with the last value.
source "$(dirname "$0")/lib.sh"

e2e_init 240
e2e_desktop_client

settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"
e2e_stop_at_exit WATCH_PID FLOOD_PID

e2e_start_display
e2e_start_jack
e2e_use_file_device
e2e_start_bus

player_listed() { timeout 10 playerctl -l 2>/dev/null | grep -qx TesselSerovin; }

volume_on_screen() {
    e2e_geometry
    # shellcheck disable=SC2046
    e2e_read $((WIN_W - 120)) 426 120 42 -psm 7
}

stored_volume() {
    [ -f "$settings" ] || return 0
    sed -n 's/.*name="volume" val="\([^"]*\)".*/\1/p' "$settings"
}

e2e_launch_app
# shellcheck disable=SC2046
e2e_expect_text 10 'Ready when you are' "idle with a device" $(e2e_status_region) -psm 7
e2e_wait_until 10 "player on the bus" player_listed || e2e_fail "the player is not on the bus"
timeout 10 xdotool windowactivate --sync "$APP_WIN" >/dev/null 2>&1 || true

# The start button as the screen shows it: pressing Space flashes it and changes its caption.
e2e_start_button

e2e_watch_saves "$settings"

"$client" volume-flood 20000 >"$E2E_DIR/flood.log" 2>&1 &
FLOOD_PID=$!
e2e_space_during_flood "$client" 0.5

# The last set was 19999 % 101 = 1 %: the slider shows it, the file holds it within a second.
e2e_wait_until 5 "the slider at 1%" eval '[[ "$(volume_on_screen)" =~ ^1%( |$) ]]' \
    || e2e_fail "after the flood the screen reads \"$(volume_on_screen)\", the last set was 1%"
e2e_wait_until 1.5 "the last volume saved" eval 'awk -v s="$(stored_volume)" "BEGIN { exit !(s != \"\" && (s - 0.01) ^ 2 < 1e-12) }"' \
    || e2e_fail "the file holds volume \"$(stored_volume)\" after the flood, the last set was 0.01"
e2e_expect_few_saves

e2e_close_app
e2e_log "passed"
