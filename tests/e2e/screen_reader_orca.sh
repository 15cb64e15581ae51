#!/usr/bin/env bash
# Orca, Debian's screen reader, used on the window as a blind person uses it: speech-dispatcher
# with espeak-ng speaks into an ALSA file device of its own, and Orca's debug log says what was
# spoken. Shift+Tab from a window without focus reaches Start: "Start push button"; Tab reaches
# Volume: "Volume slider 50". Orca hears the keys typed in the window: in its learn mode it
# takes Right for itself and the slider stays at 50; after Escape, Right moves it to 51. Space
# starts a session and Space again stops it: both are spoken once. On a device that takes every
# block at once, a timed session started with Space ends in seconds and its completion is spoken.
# The length list opened with Alt+Down speaks its items as Down reaches them and its choice; the speaker dialog
# is named as it opens and speaks its controls as Tab reaches them, and Down in its speakers list
# speaks the output it chooses. Another Orca running on the
# machine neither keeps it from starting nor is touched by it.
source "$(dirname "$0")/lib.sh"

e2e_need_orca
e2e_init 150

e2e_use_probe

key() {
    timeout 10 xdotool key --window "$APP_WIN" "$@"
    sleep 0.4
}

e2e_start_display
e2e_start_bus
e2e_start_accessibility
e2e_start_jack
e2e_use_file_device

e2e_launch_app
"${PROBE[@]}" wait-app
e2e_start_orca
e2e_expect_said '^Tessel Serovin frame' "the active window" 30

key shift+Tab
e2e_expect_said '^Start push button' "Shift+Tab from a window without focus"
key Tab
key Tab
key Tab
key Tab
e2e_expect_said '^Volume slider 50' "Tab to Volume"
e2e_wait_until 5 "speech reaching its device" test -s "$E2E_DIR/speech.raw" \
    || e2e_fail "espeak-ng wrote nothing to the speech device"

# Orca's learn mode takes every key for itself: Right reaches Orca, not the slider.
key Insert+h
e2e_expect_said '[Ll]earn mode' "Orca+H"
key Right
sleep 0.5
[ "$("${PROBE[@]}" value Volume)" = 50 ] || e2e_fail "Right moved the slider while Orca's learn mode took the keys"
key Escape
e2e_expect_said '[Ee]xiting learn mode' "Escape"
key Right
e2e_wait_until 5 "Volume at 51" eval '[ "$("${PROBE[@]}" value Volume)" = 51 ]' \
    || e2e_fail "Right after the learn mode left Volume at $("${PROBE[@]}" value Volume)"
e2e_expect_said "^51" "the slider moved"
e2e_log "a key Orca took did not reach the slider; the next one did, and its new value was spoken"

key space
e2e_expect_said 'Session started' "Space"
key space
e2e_expect_said 'Session stopped' "Space again"
[ "$(e2e_spoken | grep -c 'Session started')" -eq 1 ] || e2e_fail "the start was spoken more than once: $(e2e_spoken | tr '\n' '|')"

# The length list by keys: Alt+Down opens it, each item is spoken as the arrows reach it, and
# Return chooses one and closes it, and the choice is spoken. Then the speaker dialog: its name when it opens, each control as Tab
# reaches it, and Escape back.
key Tab
key Tab
key Tab
e2e_expect_said '^Session length' "Tab to the length list"
mark=$(e2e_spoken_count)
key alt+Down
e2e_expect_said '10 minutes' "Alt+Down"
key Down
e2e_expect_said '20 minutes' "Down in the open list"
chosen=$(e2e_spoken_count)
key Return
e2e_wait_until 5 "the choice told" eval 'e2e_spoken_since "$chosen" | grep -q "20 minutes"' \
    || e2e_fail "Return in the open list did not tell the choice: $(e2e_spoken_since "$chosen")"
e2e_log "the length list by keys: Orca said \"$(e2e_spoken_since "$mark")\""
key Tab
e2e_expect_said '^Choose speakers\.\.\. push button' "Tab to the speakers button"
mark=$(e2e_spoken_count)
key Return
e2e_wait_until 10 "the dialog named" eval 'e2e_spoken_since "$mark" | grep -q "Choose speakers"' \
    || e2e_fail "the dialog's opening was not spoken: $(e2e_spoken_since "$mark")"
dialog=$(e2e_find_window "Choose speakers")
[ -n "$dialog" ] || e2e_fail "no window titled Choose speakers"
timeout 10 xdotool key --window "$dialog" Tab
sleep 0.6
e2e_wait_until 10 "Tab in the dialog" eval 'e2e_spoken_since "$mark" | grep -q "Speakers"' \
    || e2e_fail "Tab in the dialog was not spoken: $(e2e_spoken_since "$mark")"
e2e_log "the speaker dialog by keys: Orca said \"$(e2e_spoken_since "$mark")\""
outputs=$("${PROBE[@]}" items Speakers) || e2e_fail "the speakers list could not be read"
next=$(grep -A1 '^\* ' <<<"$outputs" | sed -n 2p)
[ -n "$next" ] || e2e_fail "no output after the chosen one: $outputs"
mark=$(e2e_spoken_count)
timeout 10 xdotool key --window "$dialog" Down
e2e_wait_until 10 "the output chosen by Down" eval 'e2e_spoken_since "$mark" | grep -q -F "|$next.|"' \
    || e2e_fail "Down in the speakers list did not speak \"$next\": $(e2e_spoken_since "$mark")"
e2e_log "Down in the speakers list: Orca said \"$(e2e_spoken_since "$mark")\""
timeout 10 xdotool key --window "$dialog" Escape 2>/dev/null || true
sleep 0.6
e2e_close_app

# Again on ALSA's null device, which takes every block at once: a 10-minute session is over in
# seconds, and its end is spoken.
e2e_use_null_device
e2e_orca_speech_device
e2e_launch_app --minutes 10
"${PROBE[@]}" wait-app
# A window that comes up while Orca runs is announced as it appears, and the first Tab in it
# is spoken.
e2e_wait_until 10 "the new window announced" eval '[ "$(e2e_spoken | grep -c "^Tessel Serovin frame")" -ge 2 ]' \
    || e2e_fail "the new window was not announced: $(e2e_spoken | tr '\n' '|')"
e2e_log "the new window: Orca said \"$(e2e_spoken | grep '^Tessel Serovin frame' | tail -n 1)\""
key Tab
e2e_expect_said 'Still water' "the first Tab in the new window"
key shift+Tab
key shift+Tab
e2e_wait_until 10 "Start spoken again" eval '[ "$(e2e_spoken | grep -c "^Start push button")" -ge 2 ]' \
    || e2e_fail "Shift+Tab in the new window: Orca did not say Start push button: $(e2e_spoken | tr '\n' '|')"
key space
e2e_expect_said 'Your session is complete' "the session's end" 40
e2e_close_app
e2e_log "PASS"
