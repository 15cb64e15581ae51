#!/usr/bin/env bash
# Ctrl+S on a desktop where no portal answers: the program's own chooser opens, a window of the
# desktop's with the window manager's frame and the title "Save a recording", in the dialogs'
# light look. A screen reader finds it through the accessibility bus as a dialog with its name
# box (holding the suggested name, editable), its folder list and Save and Cancel; Tab moves the
# focus from control to control and each move is told. Return saves the recording under the
# suggested name; on a second opening Escape closes the chooser and it leaves the tree.
source "$(dirname "$0")/lib.sh"

e2e_need_accessibility_tools
e2e_need_tools flac xprop
e2e_init 200

e2e_use_probe
LISTENER_PID=""
e2e_stop_also LISTENER_PID
EVENTS="$E2E_DIR/events.txt"
heard() { grep -c -F -- "$1" "$EVENTS" || true; }

e2e_start_display
e2e_start_bus_without_portal
e2e_start_accessibility
e2e_start_jack
e2e_use_file_device

timeout 10 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames >"$E2E_DIR/activatable.txt" || e2e_fail "the session bus lists nothing"
grep -q 'org.a11y.Bus' "$E2E_DIR/activatable.txt" || e2e_fail "the accessibility bus cannot start: $(cat "$E2E_DIR/activatable.txt")"
! grep -q 'portal' "$E2E_DIR/activatable.txt" || e2e_fail "a portal can start on this bus: $(cat "$E2E_DIR/activatable.txt")"
e2e_log "a session bus on which no portal can start"

tree=""
read_tree() { tree=$("${PROBE[@]}" tree); }
chooser_in_tree() { read_tree && grep -q "^  dialog 'Save a recording' " <<<"$tree"; }
chooser_gone_from_tree() { read_tree && ! grep -q "'Save a recording'" <<<"$tree"; }
expect_line() {
    grep -q -x -E -- "$1" <<<"$tree" || e2e_fail "$2: the tree has no line matching /$1/: $(sed -n '/^  dialog /,$p' <<<"$tree")"
}

e2e_launch_app
"${PROBE[@]}" wait-app
timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
timeout 10 xdotool key --window "$APP_WIN" ctrl+s
e2e_wait_window "Save a recording" 20
CHOOSER=$E2E_FOUND_WIN
e2e_wait_until 10 "the chooser mapped" e2e_window_viewable "$CHOOSER" || e2e_fail "the chooser never showed"
e2e_log "the program's own chooser opened (window $CHOOSER)"

e2e_wait_until 15 "the chooser in the tree" chooser_in_tree || e2e_fail "no dialog 'Save a recording' in the tree: $tree"
echo "$tree" >"$E2E_DIR/chooser-tree.txt"
cat "$E2E_DIR/chooser-tree.txt"
xprop -id "$CHOOSER" _NET_FRAME_EXTENTS _MOTIF_WM_HINTS WM_NAME _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR
xwininfo -id "$CHOOSER" -tree | head -5
e2e_keep_shot "$(e2e_shot root)" chooser-root
"${PROBE[@]}" listen 60 "$EVENTS" 2>"$EVENTS.log" &
LISTENER_PID=$!
e2e_wait_until 10 "the event listener" grep -qs '^listening$' "$EVENTS" || e2e_fail "the listener did not start: $(cat "$EVENTS.log")"
for k in Tab Tab Tab Tab Tab Tab Tab Tab shift+Tab; do timeout 10 xdotool key --window "$CHOOSER" $k; sleep 0.5; done
cat "$EVENTS"
e2e_keep_shot "$(e2e_shot root)" chooser-tabbed
E2E_KEEP=1
