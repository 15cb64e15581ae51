#!/usr/bin/env bash
# The keyboard alone, as a person without a mouse uses the window: Space starts and stops a
# session as the start button does (and does nothing while it fades), also while a sound
# button has the focus, which Return presses; Tab reaches every control in screen order and
# scrolls it into view, the arrow keys move a slider and the length box; Ctrl+Q quits. A
# focus outline shows where Tab moved the focus, never where a click did.
source "$(dirname "$0")/lib.sh"

e2e_init 180
e2e_start_display
e2e_start_jack
e2e_use_file_device
# No session bus: the media keys have nothing to do with this.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_DIR/no-bus"

settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"

stored() { sed -n "s/.*name=\"$1\" val=\"\([^\"]*\)\".*/\1/p" "$settings" 2>/dev/null; }
stored_is() { awk -v s="$(stored "$1")" -v want="$2" 'BEGIN { exit !(s != "" && (s - want) ^ 2 < 1e-12) }'; }

expect_stored() {
    e2e_wait_until 5 "$1 stored" stored_is "$1" "$2" \
        || e2e_fail "$3: the preferences should hold $1 = $2, hold \"$(stored "$1")\""
    e2e_log "$3: $1 = $2"
}

keys() { timeout 10 xdotool key --delay 60 "$@"; }

# The strip of the scrolling column just above the pinned band, where a control scrolled
# into view from below ends up.
column_bottom_shows() {
    e2e_start_button
    e2e_read 0 $((BAND_Y - 44)) "$WIN_W" 44 -psm 7 | grep -qi "$1"
}

expect_status_line() {
    # shellcheck disable=SC2046
    e2e_expect_text "$1" "$2" "$3" $(e2e_status_region) -psm 7
}

e2e_launch_app
timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
expect_status_line 10 'Ready when you are' "idle"

# Space with nothing focused: start, stop, and nothing while the stop fades.
keys space
expect_status_line 5 '(10:00|9:5[0-9]) remaining' "after Space"
keys space
expect_status_line 3 'Fading gently' "after a second Space"
keys space
expect_status_line 10 'Ready when you are' "after Space while fading"
sleep 1
text=$(e2e_read $(e2e_status_region) -psm 7)
grep -q 'Ready when you are' <<<"$text" || e2e_fail "Space while fading started a session: \"$text\""

# Tab from nowhere reaches the first sound, then the second; Return presses the focused one.
keys Tab Tab Return
expect_stored sound 1 "Tab, Tab, Return"

# Space while that button has the focus still starts the session and leaves the sound alone.
keys space
expect_status_line 5 '(10:00|9:5[0-9]) remaining' "Space with a sound button focused"
stored_is sound 1 || e2e_fail "Space pressed the focused sound button: sound = $(stored sound)"
keys space
expect_status_line 3 'Fading gently' "Space again with the sound button focused"
expect_status_line 10 'Ready when you are' "after the fade"

# On to the volume slider (third sound, volume): the right arrow moves it a percent a press.
keys Tab Tab Right Right Right
expect_stored volume 0.53 "Tab to the volume slider, three times Right"

# Reverb, delay, then the length box: Down picks the next length.
keys Tab Tab Tab Down
expect_stored minutes 20 "Tab to the length box, Down"

# The speakers button sits below the fold of the opening window: with the focus it scrolls
# into view.
column_bottom_shows 'Choose speakers' && e2e_fail "the speakers button is in view before it has the focus"
keys Tab
e2e_wait_until 5 "speakers button in view" column_bottom_shows 'Choose speakers' \
    || e2e_fail "Tab to the speakers button: it did not scroll into view"
e2e_log "Tab to the speakers button: scrolled into view"

# The last stop is the pinned start button; Return presses it as a click would. The column
# has scrolled the status line away, the button's caption tells the state.
expect_caption() {
    # shellcheck disable=SC2046
    e2e_expect_text "$1" "$2" "$3" $(e2e_start_button_region) -negate
}
keys Tab Return
expect_caption 5 '^Stop$' "Tab to the start button, Return"
keys space
expect_caption 3 'Finishin' "Space with the start button focused"
expect_caption 10 '^Start$' "after the last fade"

# Ctrl+Q quits as closing the window does.
keys ctrl+q
e2e_expect_exit 15 "Ctrl+Q"

# The focus outline follows the keyboard, not the mouse: none around a clicked button, one
# around the slider that Tab moves on to. In the narrow opening layout a control's outline
# runs 4 pixels outside its bounds, its top edge 3 pixels above the control.
outline_colour="50 105 94"
outline_above() {
    e2e_geometry
    e2e_pixel "$(e2e_shot)" $((WIN_W / 2)) $(($1 - 3))
}
e2e_launch_app
timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
expect_status_line 10 'Ready when you are' "started again"
e2e_layout
still_water_top=$SOUND0_Y
night_sky_top=$SOUND2_Y
volume_top=$SLIDER0_Y
expect_outline_above() {
    e2e_wait_until 5 "outline" test "$(outline_above "$1")" = "$outline_colour" \
        || e2e_fail "$2: no outline above the control at $1 (colour $(outline_above "$1"))"
}
expect_no_outline_above() {
    [ "$(outline_above "$1")" != "$outline_colour" ] || e2e_fail "$2: an outline above the control at $1"
}
keys Tab
expect_outline_above $still_water_top "Tab to Still water"
e2e_click $((SOUND2_X + SOUND2_W / 2)) $((SOUND2_Y + SOUND2_H / 2))
expect_stored sound 2 "a click on Night sky"
sleep 0.5
expect_no_outline_above $night_sky_top "a click on Night sky"
expect_no_outline_above $still_water_top "a click on Night sky"
keys Tab
expect_outline_above $volume_top "Tab on to the volume slider"
expect_no_outline_above $night_sky_top "Tab on to the volume slider"
e2e_log "the outline follows Tab and not the mouse"
e2e_close_app
