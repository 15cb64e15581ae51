#!/usr/bin/env bash
# The audio server dies in the middle of a session: with the ALSA → JACK test device, the JACK
# server is killed while a session plays. The framework reports nothing (its ALSA thread blocks
# inside the driver), yet within 2 s the screen shows the lost device: the start button is
# disabled, the caption stays "Stop" and the countdown stands still. The speaker chooser then opens
# beside the blocked device without ending the program; closing the window then quits within 3 s
# with status 0 and the settings on disk, and does not crash.
source "$(dirname "$0")/lib.sh"

e2e_init 120
e2e_start_display
e2e_start_jack
e2e_use_file_device
capture=$(e2e_capture_file default)
settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"


stored_sound() {
    [ -f "$settings" ] || return 0
    sed -n 's/.*name="sound" val="\([^"]*\)".*/\1/p' "$settings"
}

stored_sound_is() { [ "$(stored_sound)" = "$1" ]; }

e2e_launch_app
# shellcheck disable=SC2046
e2e_expect_text 15 'Ready when you are' "before" $(e2e_status_region) -psm 7
e2e_click_text "Night sky"
e2e_wait_until 5 "the sound to be stored" stored_sound_is 2 \
    || e2e_fail "choosing \"Night sky\" should store sound 2, the file holds \"$(stored_sound)\""
# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
# shellcheck disable=SC2046
e2e_expect_text 5 '9:5[0-9] remaining' "playing" $(e2e_status_region) -psm 7
e2e_expect_device_runs "$capture" "playing"
e2e_start_button_disabled && e2e_fail "playing: the start button looks disabled"

e2e_log "killing the JACK server"
e2e_kill_jack
killed=$(e2e_now)

e2e_expect_device_lost "$killed" lost
e2e_log "the start button was disabled $E2E_LOST_AFTER s after the server died"

# shellcheck disable=SC2046
frozen=$(e2e_ocr "$E2E_LOST_SHOT" $(e2e_status_region) -psm 7)
[[ $frozen =~ ^9:5[0-9]\ remaining$ ]] || e2e_fail "without the device the countdown should stay, reads \"$frozen\""
sleep 2
# shellcheck disable=SC2046
later=$(e2e_read $(e2e_status_region) -psm 7)
[ "$later" = "$frozen" ] || e2e_fail "the countdown moved without a device: \"$frozen\", then \"$later\""
e2e_log "the countdown stands still at \"$frozen\", the caption is \"$E2E_LOST_CAPTION\""

# Choosing speakers now must not touch the blocked device (closing it ends the process): the
# chooser opens beside it, and the program lives on.
e2e_wheel 190 40 down 15
e2e_click_text "Choose speakers..."
chooser_open() { [ -n "$(e2e_find_window "Choose speakers")" ]; }
e2e_wait_until 10 "the chooser" chooser_open || e2e_fail "no chooser opened with the device blocked"
dialog=$(e2e_find_window "Choose speakers")
e2e_wait_until 5 "the chooser mapped" e2e_window_viewable "$dialog" || e2e_fail "the chooser never showed"
kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the program ended when the chooser opened: $(tail -n 20 "$E2E_DIR/app-1.log")"
# Other speakers chosen in it: the output list's other entry, the JACK bridge.
e2e_click 20 200 "$dialog"
e2e_geometry "$dialog"
e2e_click $((WIN_W * 35 / 100 + 60)) 69 "$dialog"
menu_open() { MENU=$(e2e_find_window menu); [ -n "$MENU" ]; }
MENU=""
if e2e_wait_until 5 "the output list" menu_open && at=$(e2e_locate "$(e2e_shot "$MENU")" "JACK Audio Connection Kit"); then
    # shellcheck disable=SC2086
    e2e_click $at "$MENU"
    e2e_log "chose \"JACK Audio Connection Kit\" in the chooser"
else
    e2e_fail "the chooser's output list did not offer the JACK bridge"
fi
sleep 2
kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the program ended when other speakers were chosen: $(tail -n 20 "$E2E_DIR/app-1.log")"
# Closed through the window manager, as its close button does.
timeout 10 wmctrl -i -c "$dialog" || e2e_fail "the window manager could not close the chooser"
e2e_wait_until 5 "the chooser closed" eval '! chooser_open' || e2e_fail "the chooser did not close"
e2e_wheel 190 40 up 15
kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the program ended when the chooser closed: $(tail -n 20 "$E2E_DIR/app-1.log")"
e2e_log "the chooser opened, chose and closed beside the blocked device"

timeout 10 wmctrl -i -c "$APP_WIN" || e2e_fail "the window manager could not close window $APP_WIN"
e2e_expect_exit 10 "its window was closed with the server dead"
awk -v t="$E2E_EXIT_SECONDS" 'BEGIN { exit !(t <= 3.0) }' || e2e_fail "the application took $E2E_EXIT_SECONDS s to quit, at most 3 s"
[ "$(stored_sound)" = 2 ] || e2e_fail "after quitting the settings file should hold sound 2, holds \"$(stored_sound)\""
e2e_log "passed"
