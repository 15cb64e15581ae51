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

e2e_need_accessibility_tools
e2e_need_tools orca speech-dispatcher espeak-ng
e2e_init 150

PROBE=(timeout 30 /usr/bin/python3 "$(dirname "$0")/atspi_probe.py")
SCRIPT_PID=""
ORCA_PID=""
stop_readers_and_clean_up() {
    local status=$? speech
    # Orca sometimes ignores SIGTERM.
    if [ -n "$ORCA_PID" ] && kill -0 "$ORCA_PID" 2>/dev/null; then
        kill -TERM "$ORCA_PID" 2>/dev/null || true
        sleep 1
        kill -KILL "$ORCA_PID" 2>/dev/null || true
    fi
    e2e_stop_pid "$SCRIPT_PID" TERM
    # Orca started speech-dispatcher for this test; it keeps its process id in the test's
    # runtime folder.
    for speech in "$XDG_RUNTIME_DIR"/speech-dispatcher/pid/*.pid; do
        [ -f "$speech" ] && kill -TERM "$(cat "$speech")" 2>/dev/null || true
    done
    set +e
    (exit "$status")
    e2e_cleanup
}
trap stop_readers_and_clean_up EXIT

ORCA_LOG="$E2E_DIR/orca-debug.log"
spoken() { grep -F "SPEECH OUTPUT: '" "$ORCA_LOG" 2>/dev/null | sed "s/^.*SPEECH OUTPUT: '\([^']*\)'.*$/\1/" || true; }
# said PATTERN: Orca has said something matching the extended regular expression.
said() { spoken | grep -Eq -- "$1"; }
expect_said() {
    e2e_wait_until "${3:-10}" "$2" said "$1" || e2e_fail "$2: Orca did not say /$1/; it said: $(spoken | tr '\n' '|')"
    e2e_log "$2: Orca said \"$(spoken | grep -E -- "$1" | tail -n 1)\""
}
key() {
    timeout 10 xdotool key --window "$APP_WIN" "$@"
    sleep 0.4
}

e2e_start_display
e2e_start_bus
e2e_start_accessibility
e2e_start_jack
e2e_use_file_device
# The speech goes to a device of its own, never into the one the application plays on.
cat >>"$HOME/.asoundrc" <<ALSA
pcm.orcaspeech { type file  slave.pcm "speechsink"  file "$E2E_DIR/speech.raw"  format "raw" }
pcm.speechsink { type null }
ALSA
e2e_speech_to orcaspeech

e2e_launch_app
"${PROBE[@]}" wait-app
# Orca's debug file is written through a block buffer unless it is a terminal: run on a
# terminal of its own, it writes each line as it is spoken.
# Orca refuses to start while another Orca of the same user runs anywhere on the machine: it
# asks `pgrep -u UID -x orca` through the shell. For the test's Orca, pgrep looks only in its
# own session (the terminal that script gives it), so another Orca is neither met nor, were it
# ever asked to replace one, harmed. Its own session bus, runtime folder and HOME (e2e_init,
# e2e_start_bus) keep it from hearing another desktop, and another Orca from hearing this one.
mkdir -p "$E2E_DIR/orca-bin"
printf '#!/bin/sh\nexec /usr/bin/pgrep -s 0 "$@"\n' >"$E2E_DIR/orca-bin/pgrep"
chmod 755 "$E2E_DIR/orca-bin/pgrep"
PATH="$E2E_DIR/orca-bin:$PATH" script -q -f -e -c 'exec orca --debug-file=/dev/tty' "$ORCA_LOG" </dev/null >/dev/null 2>&1 &
SCRIPT_PID=$!
e2e_wait_until 10 "Orca" eval 'ORCA_PID=$(pgrep -P "$SCRIPT_PID")' || e2e_fail "Orca did not start"
expect_said '^Screen reader on' "Orca started" 30
expect_said '^Tessel Serovin frame' "the active window" 30

key shift+Tab
expect_said '^Start push button' "Shift+Tab from a window without focus"
key Tab
key Tab
key Tab
key Tab
expect_said '^Volume slider 50' "Tab to Volume"
e2e_wait_until 5 "speech reaching its device" test -s "$E2E_DIR/speech.raw" \
    || e2e_fail "espeak-ng wrote nothing to the speech device"

# Orca's learn mode takes every key for itself: Right reaches Orca, not the slider.
key Insert+h
expect_said '[Ll]earn mode' "Orca+H"
key Right
sleep 0.5
[ "$("${PROBE[@]}" value Volume)" = 50 ] || e2e_fail "Right moved the slider while Orca's learn mode took the keys"
key Escape
expect_said '[Ee]xiting learn mode' "Escape"
key Right
e2e_wait_until 5 "Volume at 51" eval '[ "$("${PROBE[@]}" value Volume)" = 51 ]' \
    || e2e_fail "Right after the learn mode left Volume at $("${PROBE[@]}" value Volume)"
expect_said "^51" "the slider moved"
e2e_log "a key Orca took did not reach the slider; the next one did, and its new value was spoken"

key space
expect_said 'Session started' "Space"
key space
expect_said 'Session stopped' "Space again"
[ "$(spoken | grep -c 'Session started')" -eq 1 ] || e2e_fail "the start was spoken more than once: $(spoken | tr '\n' '|')"

# The length list by keys: Alt+Down opens it, each item is spoken as the arrows reach it, and
# Return chooses one and closes it, and the choice is spoken. Then the speaker dialog: its name when it opens, each control as Tab
# reaches it, and Escape back.
spoken_since() { spoken | tail -n +"$(($1 + 1))" | tr '\n' '|'; }
key Tab
key Tab
key Tab
expect_said '^Session length' "Tab to the length list"
mark=$(spoken | wc -l)
key alt+Down
expect_said '10 minutes' "Alt+Down"
key Down
expect_said '20 minutes' "Down in the open list"
chosen=$(spoken | wc -l)
key Return
e2e_wait_until 5 "the choice told" eval 'spoken_since "$chosen" | grep -q "20 minutes"' \
    || e2e_fail "Return in the open list did not tell the choice: $(spoken_since "$chosen")"
e2e_log "the length list by keys: Orca said \"$(spoken_since "$mark")\""
key Tab
expect_said '^Choose speakers\.\.\. push button' "Tab to the speakers button"
mark=$(spoken | wc -l)
key Return
e2e_wait_until 10 "the dialog named" eval 'spoken_since "$mark" | grep -q "Choose speakers"' \
    || e2e_fail "the dialog's opening was not spoken: $(spoken_since "$mark")"
dialog=$(e2e_find_window "Choose speakers")
[ -n "$dialog" ] || e2e_fail "no window titled Choose speakers"
timeout 10 xdotool key --window "$dialog" Tab
sleep 0.6
e2e_wait_until 10 "Tab in the dialog" eval 'spoken_since "$mark" | grep -q "Speakers"' \
    || e2e_fail "Tab in the dialog was not spoken: $(spoken_since "$mark")"
e2e_log "the speaker dialog by keys: Orca said \"$(spoken_since "$mark")\""
outputs=$("${PROBE[@]}" items Speakers) || e2e_fail "the speakers list could not be read"
next=$(grep -A1 '^\* ' <<<"$outputs" | sed -n 2p)
[ -n "$next" ] || e2e_fail "no output after the chosen one: $outputs"
mark=$(spoken | wc -l)
timeout 10 xdotool key --window "$dialog" Down
e2e_wait_until 10 "the output chosen by Down" eval 'spoken_since "$mark" | grep -q -F "|$next.|"' \
    || e2e_fail "Down in the speakers list did not speak \"$next\": $(spoken_since "$mark")"
e2e_log "Down in the speakers list: Orca said \"$(spoken_since "$mark")\""
timeout 10 xdotool key --window "$dialog" Escape 2>/dev/null || true
sleep 0.6
e2e_close_app

# Again on ALSA's null device, which takes every block at once: a 10-minute session is over in
# seconds, and its end is spoken.
e2e_use_null_device
cat >>"$HOME/.asoundrc" <<ALSA
pcm.orcaspeech { type file  slave.pcm "speechsink"  file "$E2E_DIR/speech.raw"  format "raw" }
pcm.speechsink { type null }
ALSA
e2e_launch_app --minutes 10
"${PROBE[@]}" wait-app
# A window that comes up while Orca runs is announced as it appears, and the first Tab in it
# is spoken.
e2e_wait_until 10 "the new window announced" eval '[ "$(spoken | grep -c "^Tessel Serovin frame")" -ge 2 ]' \
    || e2e_fail "the new window was not announced: $(spoken | tr '\n' '|')"
e2e_log "the new window: Orca said \"$(spoken | grep '^Tessel Serovin frame' | tail -n 1)\""
key Tab
expect_said 'Still water' "the first Tab in the new window"
key shift+Tab
key shift+Tab
e2e_wait_until 10 "Start spoken again" eval '[ "$(spoken | grep -c "^Start push button")" -ge 2 ]' \
    || e2e_fail "Shift+Tab in the new window: Orca did not say Start push button: $(spoken | tr '\n' '|')"
key space
expect_said 'Your session is complete' "the session's end" 40
e2e_close_app
e2e_log "PASS"
