#!/usr/bin/env bash
# Measures the application while it plays a session: CPU time over a window of seconds, for
# the whole process and for each of its threads (the audio callback runs on "JUCE ALSA", the
# screen's repaints on the first), and its resident memory. The real program runs under Xvfb
# with the end-to-end scripts' set-up: a private HOME whose default ALSA device writes what is
# played to a file and passes it on to a JACK server with a dummy driver, which keeps the pace
# of a sound card.
# Usage: scripts/measure-app.sh [SECONDS]   (default 60; SEROVIN_APP names the binary,
# default build/Tessel Serovin)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
export SEROVIN_APP="${SEROVIN_APP:-$root/build/Tessel Serovin}"
export SEROVIN_ROOT_LAYOUT="${SEROVIN_ROOT_LAYOUT:-$root/build/tests/tessel-root-layout}"
source "$root/tests/e2e/lib.sh"

e2e_init $((seconds + 120))
e2e_start_display
e2e_start_jack
e2e_use_file_device
e2e_launch_app
capture=$(e2e_capture_file default)

# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
e2e_expect_device_runs "$capture" "after Start"
# Past the fade-in: a steady session.
sleep 5

ticks=$(getconf CLK_TCK)
# One line per thread: id|name|CPU ticks. A name may hold spaces; the fields after the
# closing parenthesis of stat are fixed.
thread_times() {
    local t
    for t in /proc/"$APP_PID"/task/*; do
        echo "${t##*/}|$(cat "$t/comm")|$(sed 's/.*) //' "$t/stat" | awk '{ print $12 + $13 }')"
    done | sort -t'|' -k1,1
}
process_time() { sed 's/.*) //' /proc/"$APP_PID"/stat | awk '{ print $12 + $13 }'; }

before_threads=$(thread_times)
before_total=$(process_time)
before_bytes=$(e2e_file_size "$capture")
started=$(e2e_now)
sleep "$seconds"
after_total=$(process_time)
after_bytes=$(e2e_file_size "$capture")
wall=$(e2e_since "$started")
after_threads=$(thread_times)

awk -v a="$before_bytes" -v b="$after_bytes" -v r="$E2E_CAPTURE_BYTES_PER_SECOND" -v w="$wall" \
    'BEGIN { printf "played %.2f s of audio in %.2f s\n", (b - a) / r, w }'
awk -v a="$before_total" -v b="$after_total" -v t="$ticks" -v w="$wall" \
    'BEGIN { printf "process CPU: %.2f s in %.2f s = %.2f %% of one core\n", (b - a) / t, w, 100 * (b - a) / t / w }'
join -t'|' <(echo "$before_threads") <(echo "$after_threads") |
    awk -F'|' -v t="$ticks" -v w="$wall" '$5 > $3 { printf "  thread %-7s %-18s %6.2f %% of one core\n", $1, $2, 100 * ($5 - $3) / t / w }'
grep -E "VmRSS|VmHWM" /proc/"$APP_PID"/status | tr -s ' \t' ' '
