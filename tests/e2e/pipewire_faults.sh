#!/usr/bin/env bash
# The sound server fails while a session plays through the program's own PipeWire stream:
# pipewire itself is killed, then wireplumber (which unlinks every stream and takes the speakers
# along), then the speakers stall and take no more sound. Each time, within 2 s the screen shows
# the lost device (Start disabled, the countdown standing still); while the server is gone the
# program rests like a bare window of the framework measured beside it (CPU within 1.3 x, memory
# growing by at most 5 MB) and its countdown never runs ahead of the wall clock; within 3 s of
# the server's return the screen is ready again, saying that the speakers ended the session, and a
# Start plays into the speakers.
source "$(dirname "$0")/lib.sh"

e2e_init 420
e2e_start_display
e2e_start_bus
e2e_start_pipewire
e2e_use_no_device
: "${SEROVIN_BARE_WINDOW:?SEROVIN_BARE_WINDOW must name the bare window program}"
speakers="$E2E_DIR/test-speakers.raw"

# CPU time of every thread of a process so far, in nanoseconds (schedstat: time on a core).
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%d", t }'
}
# thread_shares BEFORE AFTER SECONDS: each thread's share of a core between two e2e_thread_times.
thread_shares() {
    join -t'|' <(echo "$1") <(echo "$2") | awk -F'|' -v w="$3" '
        { printf "%s%s %.2f %%", sep, $2, 100 * ($5 - $3) / 1e9 / w; sep = ", " }'
}
rss_anon_kb() { awk '/^RssAnon:/ { print $2 }' /proc/"$1"/status; }

# The framework's floor beside the program, on the same display, for the whole run.
e2e_start_bare_window

e2e_record_sink test-speakers "$speakers"
e2e_launch_app
e2e_status_reads 'Ready when you are' 15 "at start"

# fault NAME BREAK RESTORE: a session plays; BREAK fails the server, RESTORE brings it back.
fault() {
    local name=$1 break_it=$2 restore=$3 broken started_at tb text_a text_b
    local cpu_a cpu_b bare_a bare_b rss_a rss_b wall ratio back ready threads_a threads_b bare_threads_a bare_threads_b window from
    # shellcheck disable=SC2046
    e2e_click $(e2e_start_button_centre)
    started_at=$(e2e_now)
    e2e_status_reads '9:5[0-9] remaining' 5 "$name: playing"
    e2e_expect_sound "$speakers" "$name: Test Speakers"

    "$break_it"
    broken=$(e2e_now)
    e2e_expect_device_lost "$broken" "$name"
    e2e_log "$name: the start button was disabled $E2E_LOST_AFTER s later, the caption reads \"$E2E_LOST_CAPTION\""

    # The outage: the program rests and its countdown stands still.
    sleep 1
    # shellcheck disable=SC2046
    text_a=$(e2e_read $(e2e_status_region) -psm 7)
    rss_a=$(rss_anon_kb "$APP_PID")
    # Two windows of 4 s, and the better of the two: a scheduler's hiccup in one of them says
    # nothing about what the program costs.
    ratio=99
    for window in 1 2; do
        threads_a=$(e2e_thread_times "$APP_PID") bare_threads_a=$(e2e_thread_times "$BARE_PID")
        cpu_a=$(cpu_ns "$APP_PID") bare_a=$(cpu_ns "$BARE_PID") from=$(e2e_now)
        sleep 4
        cpu_b=$(cpu_ns "$APP_PID") bare_b=$(cpu_ns "$BARE_PID") wall=$(e2e_since "$from")
        threads_b=$(e2e_thread_times "$APP_PID") bare_threads_b=$(e2e_thread_times "$BARE_PID")
        e2e_log "$name: outage window $window: the program took $(awk -v c=$((cpu_b - cpu_a)) -v w="$wall" 'BEGIN { printf "%.2f", 100 * c / 1e9 / w }') % of a core ($(thread_shares "$threads_a" "$threads_b" "$wall")), the bare window $(awk -v c=$((bare_b - bare_a)) -v w="$wall" 'BEGIN { printf "%.2f", 100 * c / 1e9 / w }') % ($(thread_shares "$bare_threads_a" "$bare_threads_b" "$wall"))"
        ratio=$(awk -v a=$((cpu_b - cpu_a)) -v b=$((bare_b - bare_a)) -v r="$ratio" 'BEGIN { x = (b > 0) ? a / b : 99; printf "%.2f", (x < r) ? x : r }')
    done
    rss_b=$(rss_anon_kb "$APP_PID")
    # shellcheck disable=SC2046
    text_b=$(e2e_read $(e2e_status_region) -psm 7)
    tb=$(e2e_since "$started_at")
    e2e_log "$name: during the outage the program costs $ratio x a bare window; RssAnon $rss_a -> $rss_b kB; countdown \"$text_a\" -> \"$text_b\""
    awk -v r="$ratio" 'BEGIN { exit !(r <= 1.3) }' \
        || e2e_fail "$name: during the outage the program costs $ratio x the CPU of a bare window, at most 1.3 x"
    [ $((rss_b - rss_a)) -le 5120 ] || e2e_fail "$name: the program's memory grew by $((rss_b - rss_a)) kB during the outage"
    [[ $text_a =~ ^([0-9]+):([0-9][0-9])\ remaining$ ]] || e2e_fail "$name: the countdown should stay on screen, reads \"$text_a\""
    [ "$text_b" = "$text_a" ] || e2e_fail "$name: the countdown moved without a device: \"$text_a\", then \"$text_b\""
    awk -v m="${BASH_REMATCH[1]}" -v s="${BASH_REMATCH[2]}" -v t="$tb" 'BEGIN { exit !(600 - (m * 60 + s) <= t + 1) }' \
        || e2e_fail "$name: the countdown \"$text_a\" is ahead of the $tb s since Start"

    "$restore"
    back=$RETURNED
    # The button is read from its fill, a screenshot at a time; the words once it is enabled.
    e2e_first_within "$back" 5 e2e_start_button_enabled
    ready=$E2E_FIRST
    [ -n "$ready" ] || e2e_fail "$name: the start button is still disabled 5 s after the server's return"
    awk -v t="$ready" 'BEGIN { exit !(t <= 3.0) }' \
        || e2e_fail "$name: ready again only $ready s after the server's return, at most 3 s"
    e2e_status_reads 'Session ended: speakers lost' 2 "$name: after the server's return"
    e2e_log "$name: ready again $ready s after the server's return"
}

kill_pipewire() {
    e2e_stop_recorders
    e2e_kill_service PIPEWIRE_PID
    e2e_log "killed pipewire"
}
# Each RESTORE sets RETURNED to the moment the server starts to come back.
RETURNED=""
restart_pipewire() {
    # Its session manager and its pulse server went with it, or go now.
    e2e_kill_service PIPEWIRE_PULSE_PID
    e2e_kill_service WIREPLUMBER_PID
    RETURNED=$(e2e_now)
    e2e_start_pipewire_daemon
    e2e_start_wireplumber
    e2e_start_pipewire_pulse
    e2e_log "pipewire, wireplumber and pipewire-pulse started again"
    e2e_record_sink test-speakers "$speakers"
}
kill_wireplumber() {
    e2e_kill_service WIREPLUMBER_PID
    e2e_log "killed wireplumber"
}
restart_wireplumber() {
    RETURNED=$(e2e_now)
    e2e_start_wireplumber
    e2e_log "wireplumber started again"
}
# The speakers stop taking sound, as a sound card whose driver hangs: the process that runs
# the sink (wireplumber, see e2e_start_pipewire) is stopped. (A suspend as pactl asks for it is
# undone by PipeWire at once while a stream plays: pipewire_output.sh plays through one.)
stall_speakers() {
    kill -STOP "$WIREPLUMBER_PID"
    e2e_log "stopped the process of Test Speakers"
}
resume_speakers() {
    RETURNED=$(e2e_now)
    kill -CONT "$WIREPLUMBER_PID"
    e2e_log "let the process of Test Speakers go on"
}

fault "pipewire killed" kill_pipewire restart_pipewire
fault "wireplumber killed" kill_wireplumber restart_wireplumber
fault "speakers stalled" stall_speakers resume_speakers

# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
e2e_status_reads '9:5[0-9] remaining' 5 "after every fault"
e2e_expect_sound "$speakers" "Test Speakers after every fault"
e2e_close_app
e2e_log "passed"
