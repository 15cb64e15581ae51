#!/usr/bin/env bash
# Ctrl+S on a desktop where no portal answers: the program's own chooser opens as a window of the
# desktop's, framed by the window manager, whose title bar reads "Save a recording", drawn in the
# dialogs' light look. A screen reader finds it through the accessibility bus as a dialog, its
# name box ("File name", editable, holding the suggested name and focused), its folder list and
# its Save and Cancel; Tab moves the focus from control to control and each move is told.
# Return in the name box saves the recording under the suggested name. On a second opening,
# Escape closes the chooser, it leaves the tree, and nothing is saved.
source "$(dirname "$0")/lib.sh"

e2e_need_accessibility_tools
e2e_need_tools flac xprop
e2e_init 200

e2e_use_probe
e2e_stop_at_exit LISTENER_PID
EVENTS="$E2E_DIR/events.txt"
heard() { grep -c -F -- "$1" "$EVENTS" || true; }
has_heard() { [ "$(heard "$1")" -ge 1 ]; }

e2e_start_display
e2e_start_bus_without_portal
e2e_start_accessibility
e2e_start_jack
e2e_use_file_device

timeout 10 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames >"$E2E_DIR/activatable.txt" || e2e_fail "the session bus lists nothing"
grep -q 'org.a11y.Bus' "$E2E_DIR/activatable.txt" || e2e_fail "the accessibility bus cannot start: $(cat "$E2E_DIR/activatable.txt")"
if grep -q 'portal' "$E2E_DIR/activatable.txt"; then e2e_fail "a portal can start on this bus: $(cat "$E2E_DIR/activatable.txt")"; fi
e2e_log "a session bus on which no portal can start"

tree=""
read_tree() { tree=$("${PROBE[@]}" tree); }
chooser_in_tree() { read_tree && grep -q "^  dialog 'Save a recording' " <<<"$tree"; }
chooser_gone_from_tree() { read_tree && ! grep -q "'Save a recording'" <<<"$tree"; }
expect_line() {
    grep -q -x -E -- "$1" <<<"$tree" || e2e_fail "the chooser's tree has no line matching /$1/: $(sed -n '/^  dialog /,$p' <<<"$tree")"
}

CHOOSER=""
open_chooser() {
    timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
    # Typed as a person types (XTEST): keys sent to the window alone were seen to leave the
    # display thinking "s" held, and its repeats typed into the chooser.
    timeout 10 xdotool key ctrl+s
    e2e_wait_window "Save a recording" 20
    CHOOSER=$E2E_FOUND_WIN
    e2e_wait_until 10 "the chooser mapped" e2e_window_viewable "$CHOOSER" || e2e_fail "the chooser never showed"
    e2e_wait_until 15 "the chooser in the tree" chooser_in_tree || e2e_fail "no dialog 'Save a recording' in the tree: $tree"
}

e2e_launch_app
"${PROBE[@]}" wait-app
suggested="Still water, 10 minutes.flac"
saved="$HOME/$suggested"

# ---- the window: a frame of the window manager's, with the title in its bar ---------------
open_chooser
e2e_log "Ctrl+S opened the program's own chooser (window $CHOOSER)"
extents=$(timeout 10 xprop -id "$CHOOSER" _NET_FRAME_EXTENTS)
read -r left right top bottom <<<"$(sed -n 's/^.* = \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\)$/\1 \2 \3 \4/p' <<<"$extents")"
[ "${top:-0}" -ge 10 ] || e2e_fail "the chooser has no title bar of the window manager's: $extents"
frame=$(timeout 10 xwininfo -id "$CHOOSER" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*$/\1/p')
root=$(timeout 10 xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*$/\1/p')
if [ -z "$frame" ] || [ "$frame" = "$root" ]; then
    e2e_fail "the chooser is not inside a frame of the window manager's (its parent is the root)"
fi
e2e_geometry "$CHOOSER"
shot=$(e2e_shot root)
e2e_keep_shot "$shot" save-in-window
bar=$(e2e_ocr "$shot" "$((WIN_X - left))" "$((WIN_Y - top))" "$((WIN_W + left + right))" "$top" -psm 7)
grep -qi "Save a recording" <<<"$bar" || e2e_fail "the title bar does not read \"Save a recording\": \"$bar\""
# The dialogs' light fills, not the framework's dark ones.
lightness=$(timeout 20 /usr/bin/convert "$shot" -crop "${WIN_W}x${WIN_H}+${WIN_X}+${WIN_Y}" +repage -colorspace Gray -format '%[fx:mean]' info:)
awk -v l="$lightness" 'BEGIN { exit !(l > 0.8) }' || e2e_fail "the chooser is drawn dark: mean grey $lightness"
e2e_log "framed by the window manager (frame extents $left $right $top $bottom, frame $frame), its title bar reads \"$bar\""

# ---- what a screen reader finds --------------------------------------------------------------
echo "$tree" >"$E2E_DIR/chooser-tree.txt"
expect_line "  dialog 'Save a recording' \[active enabled modal sensitive showing visible\]"
expect_line "    text 'File name' \[editable enabled focusable focused sensitive showing single line visible\] text='$suggested'"
expect_line "    combo box 'Folder' .*"
expect_line "    list 'Files' \[enabled focusable sensitive showing visible\]"
expect_line "    push button 'Cancel' \[enabled focusable sensitive showing visible\] actions=click"
expect_line "    push button 'Save' \[enabled focusable sensitive showing visible\] actions=click"
name_text=$("${PROBE[@]}" text text)
[ "$name_text" = "$suggested" ] || e2e_fail "the name box's Text reads \"$name_text\", not \"$suggested\""
"${PROBE[@]}" text-check text >"$E2E_DIR/name-text-check.txt" || e2e_fail "the name box's text read by offsets disagrees"
e2e_log "in the tree: $(sed -n '/^  dialog /,$p' <<<"$tree" | grep -E "^  dialog|^    (text|push button|combo box|list) " | sed 's/ \[.*$//' | tr -s ' ' | tr '\n' ';')"

# ---- Tab among its controls, each move told --------------------------------------------------
"${PROBE[@]}" listen 60 "$EVENTS" 2>"$EVENTS.log" &
LISTENER_PID=$!
e2e_wait_until 10 "the event listener" grep -qs '^listening$' "$EVENTS" || e2e_fail "the listener did not start: $(cat "$EVENTS.log")"
tab() {
    timeout 10 xdotool key --window "$CHOOSER" "$1"
    e2e_wait_until 5 "focus on $2" has_heard "object:state-changed:focused|$2|1|" \
        || e2e_fail "$1 told no focus on \"$2\": $(cat "$EVENTS")"
    : >"$EVENTS"
}
tab Tab "combo box|Folder"
tab Tab "push button|Parent folder"
tab Tab "list|Files"
tab shift+Tab "push button|Parent folder"
tab shift+Tab "combo box|Folder"
tab shift+Tab "text|File name"
e2e_keep_shot "$(e2e_shot root)" save-in-window-focus
e2e_log "Tab and Shift+Tab moved the focus Folder, Parent folder, Files and back to File name, each move told"

# ---- Return saves ---------------------------------------------------------------------------
# Typed into the focused window, as a person types: the chooser is gone before the key is up.
timeout 10 xdotool key Return
e2e_wait_until 15 "the chooser closed" chooser_gone_from_tree || e2e_fail "Return left the chooser in the tree: $tree"
e2e_wait_until 120 "the recording" test -s "$saved" || e2e_fail "no recording at $saved; the screen reads \"$(e2e_ocr "$(e2e_shot root)")\""
e2e_wait_until 60 "the progress window to close" e2e_window_gone "Saving a recording" || e2e_fail "the progress window stays open"
flac -s -t "$saved" || e2e_fail "the saved FLAC does not decode"
e2e_log "Return saved \"$saved\" ($(e2e_file_size "$saved") bytes, a FLAC that decodes)"

# ---- Escape on a second opening ---------------------------------------------------------------
rm -f "$saved"
open_chooser
e2e_log "opened again (window $CHOOSER)"
timeout 10 xdotool key Escape
e2e_wait_until 10 "the chooser closed" e2e_window_gone "Save a recording" || e2e_fail "Escape did not close the chooser"
e2e_wait_until 10 "the chooser gone from the tree" chooser_gone_from_tree || e2e_fail "the chooser stays in the tree after Escape: $tree"
grep -q "^  frame 'Tessel Serovin' \[active " <<<"$tree" || e2e_fail "the main window is not active again after Escape: $tree"
sleep 1
e2e_window_gone "Saving a recording" || e2e_fail "Escape started a save"
[ ! -e "$saved" ] || e2e_fail "Escape saved $saved"
e2e_log "Escape closed the chooser; it left the tree and nothing was saved"

# ---- a quit while it saves ----------------------------------------------------------------------
# The system asks the program to end while the recording renders: it stops the render and quits
# cleanly, however far the render had come.
open_chooser
timeout 10 xdotool key Return
e2e_wait_window "Saving a recording" 10
kill -TERM "$APP_PID"
e2e_expect_exit 15 "SIGTERM while it saved"
! grep -q -i "malloc\|corrupt\|double free" "$E2E_DIR/app-$APP_RUNS.log" \
    || e2e_fail "the quit while saving damaged the heap: $(grep -v '^ALSA' "$E2E_DIR/app-$APP_RUNS.log" | tail -n 3)"
e2e_log "a quit while it saved ended the program cleanly"
e2e_log "passed"
