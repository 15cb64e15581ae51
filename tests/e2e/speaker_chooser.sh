#!/usr/bin/env bash
# The speaker chooser: "Choose speakers..." opens the framework's device selector in a dialog
# titled "Choose speakers"; a device picked there plays at once; Escape closes the dialog; the
# choice is not remembered, so a restart plays on the default device again.
source "$(dirname "$0")/lib.sh"

e2e_init 150
e2e_start_display
e2e_start_jack
# Besides the default device, a second one listed as "Second speakers".
e2e_use_file_device second
default_capture=$(e2e_capture_file default)
second_capture=$(e2e_capture_file second)

status_reads() {
    # shellcheck disable=SC2046
    e2e_expect_text "$2" "$1" "status line" $(e2e_status_region) -psm 7
}

# The button sits below the viewport's fold at the opening size: scroll down as a person would,
# with the wheel over the title, where no control passes under the pointer to take the wheel.
open_chooser() {
    e2e_wheel_over_title down 15
    e2e_click_text "Choose speakers..."
    e2e_wait_until 10 "dialog" find_dialog || e2e_fail "no dialog titled \"Choose speakers\" opened"
    e2e_wait_until 5 "dialog mapped" e2e_window_viewable "$DIALOG" \
        || e2e_fail "the \"Choose speakers\" dialog never became visible"
    e2e_log "dialog \"Choose speakers\" is open (window $DIALOG)"
}

DIALOG=""
find_dialog() {
    DIALOG=$(e2e_find_window "Choose speakers")
    [ -n "$DIALOG" ]
}

dialog_gone() { [ -z "$(e2e_find_window "Choose speakers")" ]; }

e2e_launch_app
status_reads 'Ready when you are' 15
e2e_expect_device_runs "$default_capture" "default device at start"
e2e_expect_device_idle "$second_capture" "second device at start"

open_chooser
# The selector draws in the screen's light colours (read best as a page of blocks): the current
# device in the speakers list, the output channels, the button that shows the more advanced
# settings; beside them its captions, dark on the dialog's pale background.
shot=$(e2e_shot "$DIALOG")
e2e_geometry "$DIALOG"
# The selector puts its controls in the right 65 % of its width, their captions to the left.
controls=$(e2e_ocr "$shot" $((WIN_W * 35 / 100)) 0 $((WIN_W * 65 / 100)) "$WIN_H" -psm 3)
captions=$(e2e_ocr "$shot" 0 0 $((WIN_W * 35 / 100)) "$WIN_H" -psm 3)
e2e_log "the dialog shows: \"$controls\", captioned \"$captions\""
for part in 'default' 'channel 1' 'More settings'; do
    grep -Fq "$part" <<<"$controls $captions" || e2e_fail "the dialog shows no device selector (no \"$part\"): \"$controls\""
done
for part in 'Speakers' 'Channels'; do
    grep -Fq "$part" <<<"$captions" || e2e_fail "the dialog's caption \"$part\" cannot be read: \"$captions\""
done
e2e_keep_shot "$(e2e_shot root)" speaker-chooser

# Open the output list and pick the second device in its popup menu (a window of its own).
# First a click on the dialog's empty lower left corner, as a person settles into a dialog: the
# framework closes an open list when its dialog window is moved or restacked, which the window
# manager may do on the first click into it; a list opened by that first click was seen to close
# again at once.
e2e_click 20 200 "$DIALOG"
MENU=""
find_menu() {
    MENU=$(e2e_find_window menu)
    [ -n "$MENU" ]
}
# Clicks PHRASE among the selector's controls, found apart from the captions beside them.
click_control() {
    local shot left at
    shot=$(e2e_shot "$DIALOG")
    e2e_geometry "$DIALOG"
    left=$((WIN_W * 35 / 100))
    timeout 20 /usr/bin/convert "$shot" -crop "$((WIN_W - left))x${WIN_H}+${left}+0" +repage "${shot%.png}-controls.png"
    at=$(e2e_locate "${shot%.png}-controls.png" "$1") || e2e_fail "\"$1\" is not among the controls: \"$(e2e_ocr "${shot%.png}-controls.png")\""
    read -r x y <<<"$at"
    e2e_click $((x + left)) "$y" "$DIALOG"
    e2e_log "clicked \"$1\" at $((x + left)) $y"
}
# On a loaded machine the list can still close before it has been read: a person would open it
# again, and so does the script, a few times at most.
pick_second_speakers() {
    local attempt shot at
    for attempt in 1 2 3; do
        click_control "default"
        if e2e_wait_until 10 "device list" find_menu; then
            shot=$(e2e_shot "$MENU")
            if at=$(e2e_locate "$shot" "Second speakers"); then
                # shellcheck disable=SC2086
                e2e_click $at "$MENU"
                e2e_log "clicked \"Second speakers\" at $at"
                return 0
            fi
        fi
        e2e_log "the output list closed before it could be read (attempt $attempt)"
        sleep 1
    done
    return 1
}
# A click that reaches the list as it closes chooses nothing: the dialog still names the
# default device, and a person would choose again. A choice the dialog shows must play.
choose_second_speakers() {
    local attempt shown
    for attempt in 1 2 3; do
        pick_second_speakers || return 1
        e2e_wait_until 10 "second device, chosen in the open dialog" e2e_file_grows "$second_capture" && return 0
        shown=$(e2e_ocr "$(e2e_shot "$DIALOG")" -psm 3)
        grep -Fq "Second speakers" <<<"$shown" \
            && e2e_fail "the dialog shows \"Second speakers\" chosen, but $second_capture does not grow"
        e2e_log "the choice did not take, the dialog shows \"$shown\" (attempt $attempt)"
    done
    return 1
}
choose_second_speakers || e2e_fail "choosing \"Second speakers\" never took (screen: $(e2e_shot root))"
e2e_expect_device_runs "$second_capture" "second device, chosen in the open dialog"
e2e_expect_device_idle "$default_capture" "default device after choosing the second"

timeout 10 xdotool windowfocus --sync "$DIALOG" key Escape
e2e_wait_until 5 "dialog closed" dialog_gone || e2e_fail "Escape did not close the dialog"
e2e_log "Escape closed the dialog"
e2e_wheel_over_title up 15
status_reads 'Ready when you are' 5
e2e_expect_device_runs "$second_capture" "second device after the dialog closed"
e2e_close_app

e2e_launch_app
status_reads 'Ready when you are' 15
e2e_expect_device_runs "$default_capture" "default device after a restart"
e2e_expect_device_idle "$second_capture" "second device after a restart"
e2e_close_app
e2e_log "passed"
