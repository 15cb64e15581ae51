#!/usr/bin/env bash
# What a person hears and is told when the sound server fails under a playing session: the
# session manager (wireplumber) restarted three times (at once, after 1 s and after 5 s), after which the program's stream is in
# the graph and linked to the speakers again within 3 s and a Start plays; and pipewire itself
# stopped for 10 s (SIGSTOP), which is shown as a lost device within 2 s, as a dead server is,
# with the player interface no longer "Playing" while no sound flows. Once the server is back,
# the session that the device ended is said on the status line and to the screen reader, once.
source "$(dirname "$0")/lib.sh"

e2e_need_accessibility_tools
e2e_init 300

e2e_use_probe
e2e_stop_at_exit LISTENER_PID

e2e_start_display
e2e_start_bus
e2e_start_accessibility
e2e_start_pipewire
e2e_use_no_device
speakers="$E2E_DIR/test-speakers.raw"
ENDED='Session ended: speakers lost'

start_session() {
    e2e_wait_until 5 "Start enabled" e2e_start_button_enabled || e2e_fail "$1: Start is disabled"
    # shellcheck disable=SC2046
    e2e_click $(e2e_start_button_centre)
    e2e_status_reads '9:5[0-9] remaining' 5 "$1: playing"
    e2e_expect_sound "$speakers" "$1: Test Speakers"
}
playback_status() {
    timeout 5 dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.TesselSerovin \
        /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
        string:org.mpris.MediaPlayer2.Player string:PlaybackStatus 2>/dev/null | sed 's/^ *variant *//; s/^ *//'
}
# The program's own stream linked to the speakers, as the graph shows it.
stream_linked() { e2e_pipewire_streams | grep -q '^[0-9]* Tessel_Serovin [0-9]* test-speakers$'; }
heard() { grep -c -F -- "$2" "$1" || true; }

e2e_record_sink test-speakers "$speakers"
e2e_launch_app --minutes 10
"${PROBE[@]}" wait-app
e2e_status_reads 'Ready when you are' 15 "at start"
EVENTS="$E2E_DIR/events.txt"
"${PROBE[@]}" listen 280 "$EVENTS" 2>"$EVENTS.log" &
LISTENER_PID=$!
e2e_wait_until 10 "the event listener" grep -qs '^listening$' "$EVENTS" || e2e_fail "the listener did not start: $(cat "$EVENTS.log")"

run=0
for gap in 0 1 5; do
    run=$((run + 1))
    start_session "wireplumber restart $run"
    e2e_kill_service WIREPLUMBER_PID
    e2e_log "wireplumber restart $run: killed wireplumber, started again $gap s later"
    sleep "$gap"
    e2e_start_wireplumber
    back=$(e2e_now)
    e2e_wait_until 5 "the stream linked again" stream_linked \
        || e2e_fail "wireplumber restart $run: the program's stream is not linked to the speakers 5 s after wireplumber came back: $(e2e_pipewire_streams)"
    linked=$(e2e_since "$back")
    awk -v t="$linked" 'BEGIN { exit !(t <= 3.0) }' \
        || e2e_fail "wireplumber restart $run: the stream was linked again only $linked s after wireplumber came back, at most 3 s"
    e2e_log "wireplumber restart $run: the stream linked to Test Speakers $linked s after wireplumber came back"
    e2e_status_reads "$ENDED" 5 "wireplumber restart $run: the ended session"
done

start_session "server stalled"
[ "$(playback_status)" = Playing ] || e2e_fail "the player interface reads \"$(playback_status)\" while a session plays"
kill -STOP "$PIPEWIRE_PID"
stalled=$(e2e_now)
e2e_log "stopped pipewire"
e2e_expect_device_lost "$stalled" "server stalled"
e2e_log "server stalled: the start button was disabled $E2E_LOST_AFTER s later"
shown=$(playback_status)
[ "$shown" != Playing ] || e2e_fail "server stalled: the player interface still reads \"Playing\" while no sound flows"
e2e_log "server stalled: the player interface reads \"$shown\""
# A listener that has followed the window through the stall has been seen to hear nothing more
# from it, while one that connects meanwhile hears every event the window sends: the stall's
# end is counted by a second listener, started while the server stands still.
EVENTS_AFTER="$E2E_DIR/events-after-stall.txt"
"${PROBE[@]}" listen 200 "$EVENTS_AFTER" 2>"$EVENTS_AFTER.log" &
LATE_LISTENER_PID=$!
e2e_stop_also LATE_LISTENER_PID
e2e_wait_until 10 "the second event listener" grep -qs '^listening$' "$EVENTS_AFTER" \
    || e2e_fail "the second listener did not start: $(cat "$EVENTS_AFTER.log")"
while e2e_before "$stalled" 10; do sleep 0.2; done
told_before=$(heard "$EVENTS" "object:state-changed:showing|notification|$ENDED|1|")
kill -CONT "$PIPEWIRE_PID"
e2e_log "let pipewire go on after 10 s"
e2e_status_reads "$ENDED" 8 "server stalled: the ended session"

told_after_stall() { [ "$(heard "$EVENTS_AFTER" "object:state-changed:showing|notification|$ENDED|1|")" -ge 1 ]; }
e2e_wait_until 10 "the fourth ended session told" told_after_stall || true
sleep 0.5
told_after=$(heard "$EVENTS_AFTER" "object:state-changed:showing|notification|$ENDED|1|")
[ "$told_before" -eq 3 ] && [ "$told_after" -eq 1 ] \
    || e2e_fail "the four sessions ended by their device were told $told_before times before the stall ended and $told_after times after: $(grep notification "$EVENTS" "$EVENTS_AFTER")"
e2e_log "each session ended by its device was told once to the screen reader"
start_session "after every fault"
e2e_close_app
e2e_log "passed"
