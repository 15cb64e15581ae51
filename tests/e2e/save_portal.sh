#!/usr/bin/env bash
# Ctrl+S on a desktop with the desktop portal (xdg-desktop-portal and its GTK back end): the
# program asks the portal's FileChooser.SaveFile with its window as parent, the suggested name
# and the five formats as filters; the desktop's own chooser opens, Return in it saves the
# recording under the suggested name. While it renders, a screen reader finds the progress
# window with its progress bar, the bar's value and Cancel, all through the accessibility bus.
# Once the file is written and the window gone, the reader is told so, once.
source "$(dirname "$0")/lib.sh"

e2e_need_portal
e2e_need_accessibility_tools
e2e_init 200

e2e_use_probe
e2e_stop_at_exit LISTENER_PID MONITOR_PID
heard() { grep -c -F -- "$1" "$EVENTS" || true; }
SAVED_SAID="object:state-changed:showing|notification|Recording saved|1|"

e2e_start_display
e2e_start_bus
e2e_start_accessibility
e2e_start_jack
e2e_use_file_device

MONITOR_LOG="$E2E_DIR/portal-calls.log"
dbus-monitor --session "interface='org.freedesktop.portal.FileChooser'" >"$MONITOR_LOG" 2>&1 &
MONITOR_PID=$!
e2e_start_portal
e2e_log "xdg-desktop-portal with its GTK back end on the session bus"

# "No time limit" records an hour: long enough to read the progress window while it renders.
e2e_launch_app --minutes 0
"${PROBE[@]}" wait-app
timeout 10 xdotool windowactivate --sync "$APP_WIN" || true
timeout 10 xdotool key --window "$APP_WIN" ctrl+s

e2e_wait_until 15 "SaveFile" grep -q 'member=SaveFile' "$MONITOR_LOG" || e2e_fail "Ctrl+S asked the portal nothing: $(cat "$MONITOR_LOG")"
sleep 0.5
call=$(sed -n '/member=SaveFile/,/^method call\|^signal\|^method return/p' "$MONITOR_LOG")
parent=$(printf 'x11:%x' "$APP_WIN")
grep -q "string \"$parent\"" <<<"$call" || e2e_fail "SaveFile's parent is not \"$parent\": $call"
suggested=$(grep -A1 'string "current_name"' <<<"$call" | sed -n 's/^ *variant *string "\(.*\)"$/\1/p')
[[ $suggested == "Still water, "*.flac ]] || e2e_fail "SaveFile suggests \"$suggested\", not the session's name: $call"
saved="$HOME/$suggested"
for pattern in wav flac ogg opus mp3; do
    grep -q "string \"\\*.$pattern\"" <<<"$call" || e2e_fail "SaveFile's filters hold no *.$pattern: $call"
done
e2e_log "SaveFile asked with parent $parent, the name \"$suggested\" and the five formats as filters"

# The GTK chooser opens in its own process, with the suggested name in its box.
chooser=""
find_chooser() { chooser=$(timeout 5 xdotool search --onlyvisible --name '^Save a recording$' 2>/dev/null | head -n 1); [ -n "$chooser" ]; }
e2e_wait_until 20 "the desktop's chooser" find_chooser || e2e_fail "no chooser window appeared: $(cat "$E2E_DIR/portal-gtk.log")"
e2e_keep_shot "$(e2e_shot "$chooser")" portal-chooser
sleep 1
# GTK takes no synthetic key events: the key is typed into the focused chooser.
timeout 10 xdotool windowactivate --sync "$chooser" >/dev/null 2>&1 || true
timeout 10 xdotool key Return

# While it renders: the progress window, its bar with a value, and Cancel.
tree=""
has_dialog() { tree=$("${PROBE[@]}" tree) && grep -q "^  dialog " <<<"$tree"; }
e2e_wait_until 15 "the progress window" has_dialog \
    || e2e_fail "no progress window in the tree after Return in the chooser: $("${PROBE[@]}" tree 2>&1 | head -n 40)"
echo "$tree" >"$E2E_DIR/progress-tree.txt"
grep -q -E "^    progress bar .*value=[0-9.e+-]+ min=0 max=1" <<<"$tree" || e2e_fail "the progress window has no progress bar with a value: $tree"
grep -q -E "^    push button 'Cancel' " <<<"$tree" || e2e_fail "the progress window has no Cancel button: $tree"
e2e_log "the progress window: $(sed -n '/^  dialog /,$p' <<<"$tree" | grep -E '^    (progress bar|push button)' | tr -s ' ' | tr '\n' ';')"

EVENTS="$E2E_DIR/events.txt"
timeout 190 /usr/bin/python3 "$(dirname "$0")/atspi_probe.py" listen 180 "$EVENTS" 2>"$EVENTS.log" &
LISTENER_PID=$!
e2e_wait_until 10 "the event listener" grep -qs '^listening$' "$EVENTS" || e2e_fail "the listener did not start: $(cat "$EVENTS.log")"
# The count is read before the file is looked for: an announcement heard while no file is
# there came too soon.
written_unless_told_early() {
    local told
    told=$(heard "$SAVED_SAID")
    if test -s "$saved"; then return 0; fi
    [ "$told" -eq 0 ] || e2e_fail "\"Recording saved\" was told before the file was there: $(cat "$EVENTS")"
    return 1
}
e2e_wait_until 120 "the recording" written_unless_told_early || e2e_fail "no recording at $saved"
e2e_wait_until 60 "the progress window to close" eval '! has_dialog' \
    || e2e_fail "the progress window stays open"
e2e_wait_until 10 "the end announced" eval '[ "$(heard "$SAVED_SAID")" -ge 1 ]' \
    || e2e_fail "the end of the save was not announced: $(grep notification "$EVENTS")"
sleep 0.5
[ "$(heard "$SAVED_SAID")" -eq 1 ] || e2e_fail "\"Recording saved\" told $(heard "$SAVED_SAID") times: $(grep notification "$EVENTS")"
[ "$(heard "|notification|Recording not saved|")$(heard "|notification|Recording cancelled|")" = "00" ] \
    || e2e_fail "a saved recording was also told as not saved: $(grep notification "$EVENTS")"
e2e_log "the end of the save announced once: \"Recording saved\""
flac -s -t "$saved" || e2e_fail "the saved FLAC does not decode"
e2e_log "Return in the desktop's chooser saved \"$saved\""
e2e_close_app
e2e_log "passed"
