#!/usr/bin/env bash
# The save by keys alone, with Orca reading. First the desktop's own chooser, the GTK one that
# xdg-desktop-portal shows, for what Orca says in a GTK save dialog; Escape closes it unsaved
# and opens no chooser of the program's own.
# Then, with no portal on the bus, Ctrl+S opens the program's own chooser: Orca names the dialog
# "Save a recording" and reads the focused name box with the suggested file name; Tab to the
# folder list is spoken with the folder it shows, and Shift+Tab back; Return saves. While the hour renders, Orca reads
# the progress window once, then Cancel and the bar; the end, "Recording saved", is spoken once.
source "$(dirname "$0")/lib.sh"

e2e_need_portal
e2e_need_orca
e2e_need_tools flac
e2e_init 120

e2e_use_probe

e2e_start_display
e2e_start_bus_without_portal
e2e_start_accessibility
e2e_use_null_device

# The portal is started by hand on a bus that cannot start it by itself: once it is stopped,
# no portal answers.
e2e_start_portal

# "No time limit" records an hour: long enough to Tab in the progress window while it renders.
e2e_launch_app --minutes 0
"${PROBE[@]}" wait-app
e2e_start_orca
e2e_expect_said '^Tessel Serovin frame' "the active window" 30
suggested="Still water, no time limit, 60 minutes.flac"
saved="$HOME/$suggested"

# Typed as a person types (XTEST), into the window that has the focus: GTK takes no keys sent
# to a window, and keys sent to the program's window were seen to leave the display thinking
# "s" held.
press() {
    timeout 10 xdotool key "$1"
    sleep 0.4
}
ctrl_s() {
    timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
    press ctrl+s
}

# said_since MARK PATTERN: Orca has said something matching PATTERN after its first MARK
# utterances.
said_since() { e2e_spoken | tail -n +"$(($1 + 1))" | grep -Eq -- "$2"; }
# expect_said_since MARK PATTERN WHAT [TIMEOUT]
expect_said_since() {
    e2e_wait_until "${4:-10}" "$3" said_since "$1" "$2" \
        || e2e_fail "$3: Orca did not say /$2/; it said: $(e2e_spoken_since "$1")"
}
# Orca's words are logged once it has had time to say all it says about a step.
log_said_since() {
    sleep 0.8
    e2e_log "$2: Orca said \"$(e2e_spoken_since "$1")\""
}
name_pattern="^${suggested//./\\.}"

# ---- the desktop's chooser, for comparison ------------------------------------------------
mark=$(e2e_spoken_count)
ctrl_s
gtk=""
find_gtk() {
    gtk=$(timeout 5 xdotool search --all --onlyvisible --pid "$PORTAL_GTK_PID" --name '^Save a recording$' 2>/dev/null | head -n 1)
    [ -n "$gtk" ]
}
e2e_wait_until 20 "the desktop's chooser" find_gtk || e2e_fail "no GTK chooser appeared: $(cat "$E2E_DIR/portal-gtk.log")"
expect_said_since "$mark" "^Save a recording" "the GTK chooser's opening"
log_said_since "$mark" "GTK's chooser opened"
for tab in 1 2; do
    mark=$(e2e_spoken_count)
    press Tab
    log_said_since "$mark" "GTK's chooser, Tab $tab"
done
press Escape
e2e_wait_until 10 "the GTK chooser closed" eval '! find_gtk' || e2e_fail "Escape left the GTK chooser open"
# The user declined the desktop's chooser: the program's own does not ask again.
sleep 1.5
e2e_window_gone "Save a recording" || e2e_fail "Escape in the desktop's chooser opened the program's own"
[ ! -e "$saved" ] || e2e_fail "Escape in the GTK chooser saved $saved"
e2e_stop_pid "$PORTAL_PID" TERM
e2e_stop_pid "$PORTAL_GTK_PID" TERM
PORTAL_PID="" PORTAL_GTK_PID=""

# ---- the program's own chooser, where no portal answers --------------------------------------
mark=$(e2e_spoken_count)
ctrl_s
e2e_wait_window "Save a recording" 20
expect_said_since "$mark" "^Save a recording dialog" "the chooser named as a dialog"
expect_said_since "$mark" "^File name text" "the focused name box"
expect_said_since "$mark" "$name_pattern" "the name box's text"
log_said_since "$mark" "the program's chooser opened"
mark=$(e2e_spoken_count)
press Tab
expect_said_since "$mark" "^Folder combo box" "Tab to the folder list"
# The folder the chooser is in, a path none of the list's items reads, is its value.
expect_said_since "$mark" "^${HOME//./\\.}" "the folder list's folder"
log_said_since "$mark" "the program's chooser, Tab"
mark=$(e2e_spoken_count)
press shift+Tab
expect_said_since "$mark" "^File name text" "Shift+Tab back to the name box"
expect_said_since "$mark" "$name_pattern" "the name box's text again"
log_said_since "$mark" "the program's chooser, Shift+Tab"

# ---- Return saves: the progress window, then the end ---------------------------------------------
mark=$(e2e_spoken_count)
press Return
e2e_wait_window "Saving a recording" 10
expect_said_since "$mark" "^Saving a recording dialog" "the progress window named as a dialog"
expect_said_since "$mark" "^Cancel push button" "Cancel focused in the progress window"
expect_said_since "$mark" "^[0-9]+ percent" "the progress bar's value"
log_said_since "$mark" "the progress window"
# As a GTK program's dialog, the window is told once before its focused control.
openings=$(e2e_spoken | tail -n +"$((mark + 1))" | sed '/^Cancel push button/q' | grep -c '^Saving a recording' || true)
[ "$openings" -eq 1 ] || e2e_fail "the progress window was spoken $openings times before Cancel: $(e2e_spoken_since "$mark")"
# The count is read before the file is looked for: an end told while no file is there came
# too soon.
written_unless_told_early() {
    local told
    told=$(e2e_spoken_since "$mark" | grep -o 'Recording saved' | wc -l)
    test -s "$saved" && return 0
    [ "$told" -eq 0 ] || e2e_fail "\"Recording saved\" was spoken before the file was there: $(e2e_spoken_since "$mark")"
    return 1
}
e2e_wait_until 60 "the recording" written_unless_told_early || e2e_fail "no recording at $saved"
e2e_wait_until 30 "the progress window to close" e2e_window_gone "Saving a recording" || e2e_fail "the progress window stays open"
expect_said_since "$mark" "Recording saved" "the end of the save"
sleep 2
ends=$(e2e_spoken_since "$mark" | grep -o 'Recording saved' | wc -l)
[ "$ends" -eq 1 ] || e2e_fail "\"Recording saved\" was spoken $ends times: $(e2e_spoken_since "$mark")"
if e2e_spoken_since "$mark" | grep -Eq 'Recording (not saved|cancelled)'; then
    e2e_fail "a saved recording was also spoken as not saved: $(e2e_spoken_since "$mark")"
fi
e2e_log "the render and its end: Orca said \"$(e2e_spoken_since "$mark")\""
flac -s -t "$saved" || e2e_fail "the saved FLAC does not decode"
e2e_close_app
e2e_log "passed"
