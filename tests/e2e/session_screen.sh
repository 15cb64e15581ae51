#!/usr/bin/env bash
# A session as a person runs it: without any audio device the screen says so and will not start;
# with a real device it starts, counts down, stops with a fade and is ready again, in the
# narrow and the wide layout; closing the window quits cleanly. With SEROVIN_SCREENS_DIR set,
# the idle and the playing screen of both sizes are kept there.
source "$(dirname "$0")/lib.sh"

e2e_init 180
e2e_start_display

# The pinned button's fill, sampled beside its caption: solid green when enabled, drawn at half
# strength over the pale background when disabled.
start_button_luma() {
    e2e_start_button
    e2e_luma "$1" $((BUTTON_X + 12)) $((BUTTON_Y + BUTTON_H / 2))
}

# expect_start_enabled|disabled WHAT [SCREENSHOT]: by default on a fresh screenshot.
expect_start_enabled() {
    local luma
    luma=$(start_button_luma "${2:-$(e2e_shot)}")
    [ "$luma" -lt 140 ] || e2e_fail "$1: the start button looks disabled (fill brightness $luma)"
}

expect_start_disabled() {
    local luma
    luma=$(start_button_luma "${2:-$(e2e_shot)}")
    [ "$luma" -ge 140 ] || e2e_fail "$1: the start button looks enabled (fill brightness $luma)"
}

# Playing, the session is heard: the first impacts ring within seconds. Every sample is a tanh
# times the fades, the volume (0.5 by default) and 0.55, so none is above 0.275.
PEAK=""
audible() {
    PEAK=$(e2e_peak_of_last "$capture" 1)
    awk -v p="$PEAK" 'BEGIN { exit !(p > 0.001) }'
}

expect_sound() {
    e2e_wait_until 10 "sound" audible || e2e_fail "$1: the session is silent (peak $PEAK)"
    awk -v p="$PEAK" 'BEGIN { exit !(p <= 0.275) }' \
        || e2e_fail "$1: a sample of $PEAK is louder than the volume 0.5 allows (0.275)"
    e2e_log "$1: sound with a peak of $PEAK in the last second"
}

# Idle, the engine writes exact zeros; what the device still held of the fade may reach the
# file a little after the screen says so.
silent() { PEAK=$(e2e_peak_of_last "$capture" 0.5); [ "$PEAK" = "0.000000" ]; }
expect_silence() {
    local since
    since=$(e2e_now)
    e2e_wait_until 2 "silence" silent || e2e_fail "$1: the device should play silence, peak $PEAK"
    e2e_log "$1: the device plays exact zeros ($(e2e_since "$since") s after the screen said so)"
}

click_start_button() {
    # shellcheck disable=SC2046
    e2e_click $(e2e_start_button_centre)
}

# Starts a session and expects a countdown from "10:00 remaining" to "9:5x remaining" on the
# status line and "Stop" on the button; prints the last screenshot of the burst.
start_and_watch_countdown() {
    local what=$1 shots shot text first="" later="" last=""
    click_start_button
    shots=$(e2e_burst 2.5)
    for shot in $shots; do
        # shellcheck disable=SC2046
        text=$(e2e_ocr "$shot" $(e2e_status_region) -psm 7)
        if [ -z "$first" ]; then
            [[ $text =~ 10:00\ remaining ]] && first=$shot
        elif [[ $text =~ 9:5[0-9]\ remaining ]]; then
            later=$shot
            last=$text
            break
        fi
        last=$text
    done
    [ -n "$first" ] || e2e_fail "$what: no \"10:00 remaining\" in the first 2.5 s after Start (last read \"$last\")"
    [ -n "$later" ] || e2e_fail "$what: the countdown did not move on to 9:5x (last read \"$last\")"
    e2e_log "$what: countdown went from \"10:00 remaining\" to \"$last\""
    # shellcheck disable=SC2046
    e2e_expect_text 5 '(^| )Stop( |$)' "$what: caption while playing" $(e2e_start_button_region) -negate -psm 7
    e2e_shot
}

# Stops the session: "Finishing..." with "Fading gently...", then after the 3-second fade
# "Ready when you are" and "Start" again.
stop_and_watch_fade() {
    local what=$1 clicked faded
    click_start_button
    clicked=$(e2e_now)
    # shellcheck disable=SC2046
    e2e_expect_text 3 'Fading gently' "$what: status line after Stop" $(e2e_status_region) -psm 7
    # shellcheck disable=SC2046
    e2e_expect_text 3 'Finishing' "$what: caption while fading" $(e2e_start_button_region) -negate -psm 7
    expect_start_disabled "$what: while fading" "$E2E_SEEN_SHOT"
    # shellcheck disable=SC2046
    e2e_expect_text 10 'Ready when you are' "$what: status line after the fade" $(e2e_status_region) -psm 7
    faded=$(e2e_since "$clicked")
    awk -v t="$faded" 'BEGIN { exit !(t >= 2.5) }' \
        || e2e_fail "$what: ready again after only $faded s; the stop fade lasts 3 s"
    e2e_log "$what: ready again $faded s after Stop"
    # shellcheck disable=SC2046
    e2e_expect_text 3 '(^| )Start( |$)' "$what: caption after the fade" $(e2e_start_button_region) -negate -psm 7
    expect_start_enabled "$what: after the fade" "$E2E_SEEN_SHOT"
}

e2e_log "--- without an audio device"
e2e_use_no_device
e2e_launch_app
# shellcheck disable=SC2046
e2e_expect_text 15 'Audio is unavailable' "no device: status line" $(e2e_status_region) -psm 7
expect_start_disabled "no device" "$E2E_SEEN_SHOT"
click_start_button
# shellcheck disable=SC2046
if e2e_wait_text 2 'remaining' $(e2e_status_region) -psm 7; then
    e2e_fail "no device: a click on the disabled Start began a session: \"$E2E_SEEN\""
fi
# shellcheck disable=SC2046
e2e_expect_text 1 'Audio is unavailable' "no device: status line after a click on Start" $(e2e_status_region) -psm 7
e2e_close_app
unset ALSA_CONFIG_PATH

e2e_log "--- with an audio device, 390x780"
e2e_start_jack
e2e_use_file_device
capture=$(e2e_capture_file default)
e2e_launch_app
e2e_geometry
[ "$WIN_W" -eq 390 ] && [ "$WIN_H" -eq 780 ] || e2e_fail "the window opened at ${WIN_W}x$WIN_H, not 390x780"
# shellcheck disable=SC2046
e2e_expect_text 15 'Ready when you are' "device: status line" $(e2e_status_region) -psm 7
# shellcheck disable=SC2046
e2e_expect_text 3 '(^| )Start( |$)' "device: caption" $(e2e_start_button_region) -negate -psm 7
expect_start_enabled "device, idle" "$E2E_SEEN_SHOT"
e2e_expect_device_runs "$capture" "idle"
expect_silence "idle"
e2e_keep_shot "$(e2e_shot)" idle-390x780

# The screen is taller than its viewport: scrolled to the end it shows the session length and the
# speakers button, while the start button stays pinned where it was. The wheel turns over the
# title, where no control passes under the pointer to take it.
e2e_wheel_over_title down 15
e2e_expect_text 5 'Session length.*10 minutes.*Choose speakers' "scrolled to the end"
# shellcheck disable=SC2046
e2e_expect_text 3 '(^| )Start( |$)' "scrolled: caption" $(e2e_start_button_region) -negate -psm 7
e2e_keep_shot "$E2E_SEEN_SHOT" idle-390x780-scrolled
e2e_wheel_over_title up 15
# shellcheck disable=SC2046
e2e_expect_text 5 'Ready when you are' "scrolled back" $(e2e_status_region) -psm 7

# Twelve clicks of the wheel over the Reverb slider scroll the column past every slider below
# the pointer, and none of them moves: the settings stay as they were, on screen and on disk.
settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"
saved_settings() { cat "$settings" 2>/dev/null || echo "no settings file"; }
settings_before=$(saved_settings)
e2e_layout
e2e_wheel $((SLIDER1_X + SLIDER1_W / 2)) $((SLIDER1_Y + SLIDER1_H / 2)) down 12
e2e_expect_text 5 'Session length.*10 minutes.*Choose speakers' "wheel over Reverb: scrolled to the end"
sleep 0.6
[ "$(saved_settings)" = "$settings_before" ] \
    || e2e_fail "the wheel over the sliders changed the settings: $(saved_settings)"
e2e_wheel_over_title up 15
# shellcheck disable=SC2046
e2e_expect_text 5 '^50%$' "wheel over Reverb: Volume kept" $(e2e_volume_value_region) -psm 7
e2e_log "the wheel over the sliders scrolled the column and moved none of them"

playing=$(start_and_watch_countdown "390x780")
e2e_expect_device_runs "$capture" "playing"
expect_sound "playing"
e2e_keep_shot "$playing" playing-390x780
stop_and_watch_fade "390x780"

e2e_log "--- wide, 1000x900"
e2e_resize 1000 900
# shellcheck disable=SC2046
e2e_expect_text 5 'Ready when you are' "wide: status line" $(e2e_status_region) -psm 7
e2e_keep_shot "$(e2e_shot)" idle-1000x900
playing=$(start_and_watch_countdown "1000x900")
e2e_keep_shot "$playing" playing-1000x900
stop_and_watch_fade "1000x900"
expect_silence "after the fade"

e2e_close_app
e2e_log "passed"
