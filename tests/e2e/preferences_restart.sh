#!/usr/bin/env bash
# A moved slider is remembered: click on the volume slider's track, quit, start again, and the
# screen and the preferences file show the moved value.
source "$(dirname "$0")/lib.sh"

e2e_init 120
e2e_start_display
# The amounts are remembered whether or not a device plays them.
e2e_use_no_device

settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"

read_volume() {
    # shellcheck disable=SC2046
    e2e_expect_text 10 '^[0-9]{1,3}%$' "$1" $(e2e_volume_value_region) -psm 7
    echo "${E2E_SEEN%\%}"
}

# True once the screen shows a volume other than $1 %; VOLUME holds it.
VOLUME=""
volume_differs_from() {
    local text
    # shellcheck disable=SC2046
    text=$(e2e_read $(e2e_volume_value_region) -psm 7)
    [[ $text =~ ^[0-9]{1,3}%$ ]] && [ "${text%\%}" -ne "$1" ] && VOLUME=${text%\%}
}

stored_volume() {
    [ -f "$settings" ] || return 0
    sed -n 's/.*name="volume" val="\([^"]*\)".*/\1/p' "$settings"
}

stored_volume_is() {
    awk -v s="$(stored_volume)" -v want="$1" 'BEGIN { exit !(s != "" && (s - want / 100) ^ 2 < 1e-12) }'
}

e2e_launch_app
[ ! -f "$settings" ] || e2e_fail "a fresh HOME should have no preferences file yet"
before=$(read_volume "first start: volume")
[ "$before" -eq 50 ] || e2e_fail "first start: volume should be the default 50%, reads $before%"

# Three quarters along the slider's track: a value that neither the default nor a failed load
# (0) could give.
e2e_layout
e2e_click $((SLIDER0_X + SLIDER0_W * 3 / 4)) $((SLIDER0_Y + SLIDER0_H / 2))
e2e_wait_until 5 "the volume to move" volume_differs_from 50 \
    || e2e_fail "a click on the volume slider's track did not change the volume on screen"
moved=$VOLUME
[ "$moved" -ge 60 ] && [ "$moved" -le 90 ] \
    || e2e_fail "a click three quarters along the track should give about 75%, reads $moved%"
e2e_wait_until 5 "preferences saved" stored_volume_is "$moved" \
    || e2e_fail "the preferences file should hold volume $moved/100 at once, holds \"$(stored_volume)\""
e2e_log "volume moved to $moved%, stored as $(stored_volume)"
e2e_close_app
stored_volume_is "$moved" || e2e_fail "quitting changed the stored volume to \"$(stored_volume)\""

e2e_launch_app
again=$(read_volume "after a restart: volume")
[ "$again" -eq "$moved" ] || e2e_fail "after a restart the volume reads $again%, was moved to $moved%"
e2e_close_app
e2e_log "passed"
