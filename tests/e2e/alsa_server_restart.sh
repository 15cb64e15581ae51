#!/usr/bin/env bash
# The sound server restarts under the ALSA path: the program plays through ALSA's default device,
# which Debian's pipewire-alsa plug-in takes to a private PipeWire server, and the server is
# killed in the middle of a session. The plug-in then answers every write at once, and the
# framework's ALSA loop would spin. Within 2 s the screen shows the lost device (Start disabled,
# "Stop" with the countdown standing still, never ahead of the wall clock); during the outage the
# program costs no more than 1.3 times a bare window of the framework measured beside it, and its
# memory grows by at most 5 MB; within 3 s of the server's return the device runs again, the
# screen idle and saying that the speakers ended the session, and a new session plays into the
# server's sink.
source "$(dirname "$0")/lib.sh"

e2e_init 300
e2e_start_display
e2e_start_bus
e2e_start_pipewire
# ALSA's default is the server, through the plug-in, whatever the machine's own configuration
# says. The program runs with a runtime folder of its own, where its own PipeWire client finds no
# server, so it plays through the ALSA device as it does wherever its own client finds nothing;
# the plug-in is given the server's socket by its path.
socket="$XDG_RUNTIME_DIR/pipewire-0"
{
    echo "pcm.!default { type pipewire  server \"$socket\" }"
    echo "ctl.!default { type pipewire  server \"$socket\" }"
} >"$HOME/.asoundrc"
mkdir -m 700 "$E2E_DIR/app-run"
speakers="$E2E_DIR/test-speakers.raw"
: "${SEROVIN_BARE_WINDOW:?SEROVIN_BARE_WINDOW must name the bare window binary}"

alsa_stream_plays() {
    e2e_pipewire_streams | awk '$2 ~ /^PipeWire_ALSA/ && $4 == "test-speakers" { found = 1 } END { exit !found }'
}

# CPU time of a whole process in clock ticks, its threads that have ended included.
process_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_anon_kb() { awk '/^RssAnon:/ { print $2 }' "/proc/$1/status"; }

# countdown_seconds TEXT: "M:SS remaining" as seconds.
countdown_seconds() {
    [[ $1 =~ ^([0-9]+):([0-5][0-9])\ remaining$ ]] || e2e_fail "\"$1\" is no countdown"
    echo $((10#${BASH_REMATCH[1]} * 60 + 10#${BASH_REMATCH[2]}))
}

# The countdown must never be ahead of the wall clock: the time left it shows is at least the
# session's length less the wall time since Start was pressed (a second of rounding and reading).
expect_not_ahead() {
    local text=$1 left wall
    left=$(countdown_seconds "$text")
    wall=$(e2e_since "$started")
    awk -v l="$left" -v w="$wall" 'BEGIN { exit !(l + 1 >= 600 - w) }' \
        || e2e_fail "the countdown reads \"$text\" $wall s after Start: ahead of the wall clock"
}

e2e_record_sink test-speakers "$speakers"
XDG_RUNTIME_DIR="$E2E_DIR/app-run" e2e_launch_app
e2e_status_reads 'Ready when you are' 15 "at start"
e2e_wait_until 10 "the ALSA plug-in's stream linked to Test Speakers" alsa_stream_plays \
    || e2e_fail "no ALSA plug-in stream plays into test-speakers: $(e2e_pipewire_streams)"
# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
started=$(e2e_now)
e2e_status_reads '9:5[0-9] remaining' 5 "playing"
e2e_expect_sound "$speakers" "Test Speakers while playing"
e2e_start_button_disabled && e2e_fail "playing: the start button looks disabled"

# The framework's floor, resting beside the program through the outage.
e2e_start_bare_window

e2e_stop_recorders
e2e_log "killing the PipeWire server and its session manager"
e2e_kill_service PIPEWIRE_PULSE_PID
e2e_kill_service WIREPLUMBER_PID
e2e_kill_service PIPEWIRE_PID
killed=$(e2e_now)

e2e_expect_device_lost "$killed" lost
e2e_log "the start button was disabled $E2E_LOST_AFTER s after the server died"
# shellcheck disable=SC2046
frozen=$(e2e_ocr "$E2E_LOST_SHOT" $(e2e_status_region) -psm 7)
expect_not_ahead "$frozen"
e2e_log "lost: the caption is \"$E2E_LOST_CAPTION\", the countdown \"$frozen\""

# The outage: a few tries to open the device again come and go meanwhile. On a machine shared
# with other work a window of measurement can be unlucky for one program: the better of two
# counts.
sleep 1
rss_before=$(rss_anon_kb "$APP_PID")
tick=$(getconf CLK_TCK)
outage_ok=0
for window in 1 2; do
    app_ticks=$(process_ticks "$APP_PID")
    bare_ticks=$(process_ticks "$BARE_PID")
    outage_from=$(e2e_now)
    sleep 8
    app_ticks=$(($(process_ticks "$APP_PID") - app_ticks))
    bare_ticks=$(($(process_ticks "$BARE_PID") - bare_ticks))
    wall=$(e2e_since "$outage_from")
    e2e_log "during $wall s of outage: the program $(awk -v t="$app_ticks" -v k="$tick" -v w="$wall" 'BEGIN { printf "%.2f", 100 * t / k / w }') % of a core, the bare window $(awk -v t="$bare_ticks" -v k="$tick" -v w="$wall" 'BEGIN { printf "%.2f", 100 * t / k / w }') %"
    if awk -v a="$app_ticks" -v b="$bare_ticks" 'BEGIN { exit !(a <= 1.3 * b + 1) }'; then
        outage_ok=1
        break
    fi
done
rss_after=$(rss_anon_kb "$APP_PID")
e2e_stop_pid "$BARE_PID" TERM
BARE_PID=""
e2e_log "anonymous memory during the outage: $rss_before kB, then $rss_after kB"
[ "$outage_ok" -eq 1 ] \
    || e2e_fail "during the outage the program took $app_ticks ticks of CPU, the bare window $bare_ticks: more than 1.3 times"
[ $((rss_after - rss_before)) -le 5120 ] \
    || e2e_fail "during the outage the program's memory grew from $rss_before kB to $rss_after kB"
# shellcheck disable=SC2046
later=$(e2e_read $(e2e_status_region) -psm 7)
[ "$later" = "$frozen" ] || e2e_fail "the countdown moved without a device: \"$frozen\", then \"$later\""
expect_not_ahead "$later"

e2e_log "starting the server again"
e2e_start_pipewire_daemon
e2e_start_wireplumber
back=$(e2e_now)
e2e_status_reads 'Session ended: speakers lost' 3 "after the server's return"
e2e_log "running again $(e2e_since "$back") s after the server's return"
awk -v t="$(e2e_since "$back")" 'BEGIN { exit !(t <= 3.5) }' \
    || e2e_fail "the device took $(e2e_since "$back") s to run again, at most 3 s"
e2e_start_button_disabled && e2e_fail "after the server's return the start button looks disabled"

again="$E2E_DIR/test-speakers-again.raw"
e2e_record_sink test-speakers "$again"
# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
e2e_status_reads '9:5[0-9] remaining' 5 "playing again"
e2e_expect_sound "$again" "Test Speakers after the server's return"
e2e_close_app
e2e_log "passed"
