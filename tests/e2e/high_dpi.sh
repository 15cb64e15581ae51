#!/usr/bin/env bash
# A high-resolution screen: with the desktop's XSETTINGS window scale of 2 (xsettingsd, as GNOME,
# KDE and Xfce publish it), and with GDK_SCALE=2 under a bare window manager that publishes
# none, the window opens at 780x1560 pixels, every text is where the layout puts it at twice
# its size and reads as it does at 1x, the edges of the text are as sharp as at 1x (drawn at
# the screen's resolution, not enlarged), and the speaker chooser and the recording's progress
# window are twice their 1x size too. A desktop that publishes a scale of 1 keeps it, whatever
# GDK_SCALE says.
source "$(dirname "$0")/lib.sh"

e2e_init 300
e2e_start_display 2560x1700
e2e_start_jack
e2e_use_file_device
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_DIR/no-bus"
unset GDK_SCALE
keys() { timeout 10 xdotool key --delay 60 "$@"; }

# How sharp the "Start" caption is: the share of its pixels that lie between the button's fill
# and the caption's colour. Text drawn at the screen's resolution has an anti-aliased rim one
# pixel wide around strokes twice as thick, so at 2x the share is about half the 1x share; text
# drawn at 1x and enlarged keeps the 1x share (or, smoothed, exceeds it).
edge_share() {  # IMAGE X Y W H
    timeout 20 /usr/bin/convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace Gray -depth 8 \
        -format %c histogram:info:- | awk '
        { count = $1 + 0; sub(/^[^(]*\(/, ""); level = $0 + 0; n[level] += count; if (level > top) top = level
          if (bottom == "" || level < bottom) bottom = level }
        END {
            span = top - bottom
            for (l in n) {
                if (l + 0 >= top - span * 0.15) ink += n[l]
                else if (l + 0 > bottom + span * 0.15) rim += n[l]
            }
            printf "%.3f", rim / (rim + ink)
        }'
}

# The window's places at its logical size (the root's layout tool's variables, see e2e_layout).
at_scale() {  # SCALE
    local layout
    e2e_geometry
    layout=$("$SEROVIN_ROOT_LAYOUT" $((WIN_W / $1)) $((WIN_H / $1))) || e2e_fail "the root layout tool failed"
    eval "$layout"
}

# The region inside the start button's border, in pixels at SCALE.
button_region() {  # SCALE
    at_scale "$1"
    echo "$(((BUTTON_X + 12) * $1)) $(((BUTTON_Y + 6) * $1)) $(((BUTTON_W - 24) * $1)) $(((BUTTON_H - 12) * $1))"
}

# The chooser shows the device that plays (dark text on light controls, read as a page).
CHOOSER_TEXT=""
chooser_reads() {
    CHOOSER_TEXT=$(e2e_ocr "$(e2e_shot "$1")" -psm 3)
    grep -Fq 'More settings' <<<"$CHOOSER_TEXT"
}

expect_size() {  # WINDOW W H WHAT
    e2e_geometry "$1"
    [ "$WIN_W" -eq "$2" ] && [ "$WIN_H" -eq "$3" ] || e2e_fail "$4 is ${WIN_W}x$WIN_H pixels, expected ${2}x$3"
    e2e_log "$4: ${WIN_W}x$WIN_H pixels"
}

# The screen, the speaker chooser and the recording's progress window at SCALE; LABEL names
# the run. Sets SHARE to the caption's edge share and DIALOG_W PROGRESS_W to those windows'
# widths.
inspect() {  # SCALE LABEL
    local scale=$1 label=$2 shot text chooser at dialog
    e2e_launch_app
    expect_size "$APP_WIN" $((390 * scale)) $((780 * scale)) "$label: the window"
    # Once the device plays.
    at_scale "$scale"
    e2e_expect_text 10 'Ready when you are' "$label: the status line" \
        0 $(((STATUS_Y - 6) * scale)) "$WIN_W" $(((STATUS_H + 12) * scale)) -psm 7
    shot=$E2E_SEEN_SHOT
    e2e_keep_shot "$shot" "high-dpi-$label"
    text=$(e2e_ocr "$shot")
    for phrase in 'Tessel Serovin' 'A quiet moment, just for you.' 'Ready when you are' 'Choose a sound' \
                  'Warm light' 'Night sky' 'Volume' 'Reverb' 'Delay'; do
        grep -Fqi "$phrase" <<<"$text" || e2e_fail "$label: \"$phrase\" is not on the screen: \"$text\""
    done
    # The chosen sound is light text on a dark fill, read as such.
    e2e_locate "$shot" "Still water" >/dev/null || e2e_fail "$label: \"Still water\" is not on the screen"
    # shellcheck disable=SC2046
    text=$(e2e_ocr "$shot" $(button_region "$scale") -negate -psm 7)
    [ "$text" = Start ] || e2e_fail "$label: the start button reads \"$text\""
    # shellcheck disable=SC2046
    SHARE=$(edge_share "$shot" $(button_region "$scale"))
    e2e_log "$label: the screen reads in full; the caption's edge share is $SHARE"

    # The speaker chooser, below the fold: scrolled to with the wheel over the title.
    at_scale "$scale"
    e2e_wheel $(((TITLE_X + TITLE_W / 2) * scale)) $(((TITLE_Y + TITLE_H / 2) * scale)) down 15
    e2e_click_text "Choose speakers..."
    e2e_wait_window "Choose speakers" 10
    e2e_wait_until 5 "the chooser mapped" e2e_window_viewable "$E2E_FOUND_WIN" \
        || e2e_fail "$label: the speaker chooser never showed"
    e2e_geometry "$E2E_FOUND_WIN"
    DIALOG_W=$WIN_W
    dialog=$E2E_FOUND_WIN
    e2e_wait_until 5 "the chooser drawn" chooser_reads "$dialog" \
        || e2e_fail "$label: the speaker chooser shows \"$CHOOSER_TEXT\""
    e2e_log "$label: the speaker chooser is ${DIALOG_W} wide and reads \"$CHOOSER_TEXT\""
    keys Escape
    e2e_wait_until 5 "chooser closed" e2e_window_gone "Choose speakers" \
        || e2e_fail "$label: Escape did not close the speaker chooser"

    # A recording of "No time limit" (60 minutes) takes long enough to see its progress window.
    timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
    keys ctrl+s
    e2e_wait_window "Save a recording" 10
    chooser=$E2E_FOUND_WIN
    sleep 0.3
    shot=$(e2e_shot "$chooser")
    at=$(e2e_locate "$shot" "file:") || e2e_fail "$label: no file name box in the chooser: \"$(e2e_ocr "$shot")\""
    # shellcheck disable=SC2086
    set -- $at
    e2e_click $(($1 + 150 * scale)) "$2" "$chooser"
    keys ctrl+a
    # A folder of each run's own: a recording that ran to its end must not meet the next run's.
    mkdir -p "$E2E_DIR/$label"
    timeout 10 xdotool type --delay 20 "$E2E_DIR/$label/recording.flac"
    keys Return
    sleep 0.3
    keys Return
    e2e_wait_window "Saving a recording" 10
    e2e_wait_until 5 "the progress window mapped" e2e_window_viewable "$E2E_FOUND_WIN" \
        || e2e_fail "$label: the progress window never showed"
    e2e_geometry "$E2E_FOUND_WIN"
    PROGRESS_W=$WIN_W
    shot=$(e2e_shot "$E2E_FOUND_WIN")
    e2e_keep_shot "$shot" "high-dpi-$label-progress"
    text=$(e2e_ocr "$shot")
    grep -Fq "recording.flac" <<<"$text" \
        || e2e_fail "$label: the progress window reads \"$text\""
    e2e_log "$label: the progress window is ${WIN_W}x$WIN_H and reads \"$text\""
    at=$(e2e_locate "$shot" Cancel) || e2e_fail "$label: the progress window has no Cancel: \"$text\""
    # On a slow machine reading the picture can outlast the recording, whose window then closes
    # by itself: a click then finds no window, and that is no fault.
    # shellcheck disable=SC2086
    set -- $at
    timeout 10 xdotool mousemove --window "$E2E_FOUND_WIN" "$1" "$2" sleep 0.05 mousedown 1 sleep 0.1 mouseup 1 \
        >/dev/null 2>&1 || true
    e2e_wait_until 10 "progress closed" e2e_window_gone "Saving a recording" \
        || e2e_fail "$label: Cancel did not close the progress window"
    e2e_close_app
}

window_only() {  # SCALE WHAT
    e2e_launch_app
    expect_size "$APP_WIN" $((390 * $1)) $((780 * $1)) "$2: the window"
    e2e_close_app
}

inspect 1 1x
share1=$SHARE dialog1=$DIALOG_W progress1=$PROGRESS_W

check_2x() {  # LABEL
    awk -v a="$SHARE" -v b="$share1" 'BEGIN { exit !(a < 0.75 * b) }' \
        || e2e_fail "$1: the caption's edges are not drawn at the screen's resolution (edge share $SHARE, at 1x $share1)"
    [ "$DIALOG_W" -eq $((2 * dialog1)) ] || e2e_fail "$1: the speaker chooser is $DIALOG_W wide, at 1x $dialog1"
    [ "$PROGRESS_W" -eq $((2 * progress1)) ] || e2e_fail "$1: the progress window is $PROGRESS_W wide, at 1x $progress1"
}

e2e_start_xsettings 2
inspect 2 xsettings-2x
check_2x xsettings-2x

# The desktop's own scale stands: GDK_SCALE does not double it.
GDK_SCALE=2 window_only 2 "the desktop's scale 2 and GDK_SCALE=2"
e2e_stop_xsettings

export GDK_SCALE=2
inspect 2 gdk-scale-2x
check_2x gdk-scale-2x

e2e_start_xsettings 1
window_only 1 "the desktop's scale 1 and GDK_SCALE=2"
e2e_stop_xsettings
e2e_log "passed"
