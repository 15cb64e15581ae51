#!/usr/bin/env bash
# The windows around the screen, read through the accessibility bus (at-spi2-core with pyatspi)
# and used by keys alone. The length list: Alt+Down, Space and Return each open it as a pop-up
# menu of its four items with the current one focused; Down, Down, Up move the focus and each
# move is told; Return chooses the focused item, closes the menu and keeps the choice; Escape
# closes it and keeps the choice; a plain click opens it too. The speaker dialog: opened from
# its button with Return, it is a dialog named "Choose speakers" beside the frame, Tab moves the
# focus through its controls and each move is told; Down in its speakers list chooses the next
# output, tells its name once and plays on it, until the second speakers play; Escape closes it.
source "$(dirname "$0")/lib.sh"

e2e_need_accessibility_tools
e2e_init 120

e2e_use_probe
e2e_stop_at_exit LISTENER_PID

heard() { grep -c -F -- "$2" "$1" || true; }
has_heard() { [ "$(heard "$1" "$2")" -ge 1 ]; }
expect_heard() {
    e2e_wait_until 5 "$2" has_heard "$EVENTS" "$1" || e2e_fail "$2: no \"$1\" among the events: $(cat "$EVENTS")"
}
key() {
    timeout 10 xdotool key --window "$APP_WIN" "$@"
    sleep 0.3
}
TREE=""
read_tree() { TREE=$("${PROBE[@]}" tree) || e2e_fail "the tree could not be read"; }
tree_has() { read_tree; grep -q -E -- "$1" <<<"$TREE"; }
tree_lacks() { ! tree_has "$1"; }
menu_open_with_four() {
    read_tree
    [ "$(grep -c -E '^    menu item ' <<<"$TREE")" -eq 4 ] && grep -q -E "^  popup menu " <<<"$TREE"
}
expect_menu() {
    e2e_wait_until 5 "$1: the menu" menu_open_with_four || e2e_fail "$1: no pop-up menu with four items: $TREE"
    grep -q -E "^    menu item '$2' \[.*focused" <<<"$TREE" || e2e_fail "$1: '$2' is not the focused item: $TREE"
    e2e_log "$1: a pop-up menu of four items, '$2' focused"
}
expect_menu_closed() {
    e2e_wait_until 5 "$1: the menu gone" tree_lacks '^  popup menu ' || e2e_fail "$1: the menu is still open: $TREE"
}
chosen_length() { "${PROBE[@]}" tree | sed -n "s/^      list 'Session length' .* selected=\(.*\)$/\1/p"; }

e2e_start_display
e2e_start_bus
e2e_start_accessibility
e2e_start_jack
# Besides the default device, a second one listed as "Second speakers".
e2e_use_file_device second
e2e_launch_app
"${PROBE[@]}" wait-app
timeout 10 xdotool windowactivate --sync "$APP_WIN" || true

EVENTS="$E2E_DIR/events.txt"
"${PROBE[@]}" listen 60 "$EVENTS" 2>"$EVENTS.log" &
LISTENER_PID=$!
e2e_wait_until 10 "the event listener" grep -qs '^listening$' "$EVENTS" || e2e_fail "the listener did not start: $(cat "$EVENTS.log")"

e2e_log "--- the length list"
"${PROBE[@]}" focus "combo box" "Session length"
expect_heard "object:state-changed:focused|combo box|Session length|1|" "the length list focused"
key alt+Down
expect_menu "Alt+Down" "10 minutes"
key Down
expect_heard "object:state-changed:focused|menu item|20 minutes|1|" "Down"
key Down
expect_heard "object:state-changed:focused|menu item|30 minutes|1|" "Down again"
key Up
e2e_wait_until 5 "Up" eval '[ "$(heard "$EVENTS" "object:state-changed:focused|menu item|20 minutes|1|")" -ge 2 ]' \
    || e2e_fail "Up told no focus on 20 minutes again: $(cat "$EVENTS")"
e2e_log "Down, Down, Up: each move focused an item and was told"
key Return
expect_menu_closed "Return"
[ "$(chosen_length)" = "20 minutes" ] || e2e_fail "Return in the menu chose \"$(chosen_length)\", not 20 minutes"
expect_heard "object:state-changed:selected|list item|20 minutes|1|" "the choice told"
SETTINGS="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"
e2e_wait_until 5 "the saved length" grep -q 'name="minutes" val="20"' "$SETTINGS" \
    || e2e_fail "the settings file does not keep 20 minutes: $(cat "$SETTINGS" 2>&1)"
e2e_log "Return chose 20 minutes: the menu closed, the choice was told and kept"

"${PROBE[@]}" focus "combo box" "Session length"
key space
expect_menu "Space" "20 minutes"
key Down
key Escape
expect_menu_closed "Escape"
[ "$(chosen_length)" = "20 minutes" ] || e2e_fail "Escape in the menu changed the length to \"$(chosen_length)\""
key Return
expect_menu "Return" "20 minutes"
key Escape
expect_menu_closed "Escape after Return"

# A plain click, as a hand makes it.
read -r bx by bw bh <<<"$("${PROBE[@]}" extents "combo box" "Session length")"
e2e_click $((bx + bw / 2)) $((by + bh / 2))
e2e_wait_until 5 "a click: the menu" menu_open_with_four || e2e_fail "a click on the length list opened no menu: $TREE"
e2e_log "a plain click opened the menu"
key Escape
expect_menu_closed "Escape after the click"

e2e_log "--- the speaker dialog"
"${PROBE[@]}" focus "push button" "Choose speakers..."
expect_heard "object:state-changed:focused|push button|Choose speakers...|1|" "the speakers button focused"
key Return
e2e_wait_until 10 "the dialog" tree_has "^  dialog 'Choose speakers' \[.*active" \
    || e2e_fail "Return on the speakers button showed no active dialog named Choose speakers: $TREE"
echo "$TREE" >"$E2E_DIR/dialog-tree.txt"
e2e_log "the dialog: $(grep -c '^   ' <<<"$(sed -n "/^  dialog /,\$p" <<<"$TREE")") nodes"
# The framework may replace a window it has just shown: the dialog is found afresh for each key.
dialog_key() {
    local dialog
    dialog=$(e2e_find_window "Choose speakers")
    [ -n "$dialog" ] || e2e_fail "no window titled Choose speakers on screen"
    # Escape closes the dialog on its press: the release then finds no window.
    timeout 10 xdotool key --window "$dialog" "$1" 2>"$E2E_DIR/xdotool.log" || [ "$1" = Escape ] \
        || e2e_fail "xdotool could not type $1: $(cat "$E2E_DIR/xdotool.log")"
    sleep 0.3
}
expect_heard "window:activate|dialog|Choose speakers|" "the dialog's activation"
focused_count() { grep -c '^object:state-changed:focused|[^|]*|[^|]*|1|' "$EVENTS" || true; }
e2e_wait_until 5 "the first control focused" eval '[ "$(focused_count)" -ge 2 ]' || e2e_fail "no control of the dialog got the focus: $(cat "$EVENTS")"
first=$(grep '^object:state-changed:focused|[^|]*|[^|]*|1|' "$EVENTS" | tail -n 1 | cut -d'|' -f2,3)
focus_moves=$(focused_count)
dialog_key Tab
dialog_key Tab
e2e_wait_until 5 "Tab in the dialog" eval '[ "$(focused_count)" -ge $((focus_moves + 2)) ]' \
    || e2e_fail "Tab in the dialog told no focus moves: $(cat "$EVENTS")"
e2e_log "the dialog opened with $first focused; Tab, Tab: $(grep '^object:state-changed:focused|[^|]*|[^|]*|1|' "$EVENTS" | tail -n 2 | cut -d'|' -f2,3 | tr '\n' ' ')"

# The output chosen by keys alone: back to the speakers list, then Down, one output at a time.
focused_now() { grep '^object:state-changed:focused|[^|]*|[^|]*|1|' "$EVENTS" | tail -n 1 | cut -d'|' -f2,3; }
for _ in 1 2 3 4 5; do
    [ "$(focused_now)" = "combo box|Speakers" ] && break
    dialog_key shift+Tab
done
e2e_wait_until 5 "the speakers list focused" eval '[ "$(focused_now)" = "combo box|Speakers" ]' \
    || e2e_fail "Shift+Tab in the dialog never reached the speakers list: $(cat "$EVENTS")"
chosen_output() { "${PROBE[@]}" items Speakers | sed -n 's/^\* //p'; }
told_since() { tail -n +"$(($1 + 1))" "$EVENTS" | grep -c -F -x -- "$2" || true; }
outputs=$("${PROBE[@]}" items Speakers) || e2e_fail "the speakers list could not be read"
e2e_log "the speakers list: $(tr '\n' '|' <<<"$outputs")"
grep -q -x -F 'Second speakers' <<<"$outputs" || e2e_fail "the speakers list has no Second speakers: $outputs"
while [ "$(chosen_output)" != "Second speakers" ]; do
    now=$(chosen_output)
    next=$(sed 's/^\* //' <<<"$outputs" | grep -A1 -x -F -- "$now" | sed -n 2p)
    [ -n "$next" ] || e2e_fail "the speakers list passed Second speakers: \"$now\" is chosen"
    selected="object:state-changed:selected|list item|$next|1|0"
    mark=$(wc -l <"$EVENTS")
    dialog_key Down
    e2e_wait_until 5 "the output $next told" eval '[ "$(told_since "$mark" "$selected")" -ge 1 ]' \
        || e2e_fail "Down from \"$now\" told no choice of \"$next\": $(tail -n +"$((mark + 1))" "$EVENTS")"
    # A device takes a moment to open: a second telling would come meanwhile.
    sleep 1
    [ "$(told_since "$mark" "$selected")" -eq 1 ] \
        || e2e_fail "Down to \"$next\" was told $(told_since "$mark" "$selected") times: $(tail -n +"$((mark + 1))" "$EVENTS")"
    [ "$(chosen_output)" = "$next" ] || e2e_fail "Down from \"$now\" told \"$next\" but chose \"$(chosen_output)\""
    [ "$(focused_now)" = "combo box|Speakers" ] || e2e_fail "choosing \"$next\" moved the focus to $(focused_now)"
    e2e_log "Down: \"$next\" chosen and told once"
done
e2e_expect_device_runs "$(e2e_capture_file second)" "the second speakers, chosen by keys"

dialog_key Escape
e2e_wait_until 5 "the dialog gone" tree_lacks "^  dialog " || e2e_fail "Escape left the dialog in the tree: $TREE"
e2e_log "Escape closed the dialog"

e2e_log "passed"
