#!/usr/bin/env bash
# Measures the running application: CPU time over a window of seconds for the whole process,
# for its main thread (which runs the screen's timer and paints) and for each other thread (the
# audio callback runs on "JUCE ALSA"), and its resident memory, in four cases one after another:
#   idle       the window at 390x780, no session
#   playing    a session playing at 390x780
#   wide       the same session with the window at 1000x900
#   minimised  the same session with the window minimised
# The real program runs under Xvfb with the end-to-end scripts' set-up: a private HOME whose
# default ALSA device writes what is played to a file and passes it on to a JACK server with a
# dummy driver, which keeps the pace of a sound card.
# Beside it, on the same display and over the same seconds, runs a bare framework window of the
# same size (tests/e2e/BareWindowMain.cpp), shown while the program's window shows and minimised with it:
# each case gives both main threads and the program's over the bare window's.
# Usage: scripts/measure-app.sh [SECONDS]   (per case, default 20; SEROVIN_APP names the binary,
# default build/Tessel Serovin; SEROVIN_BARE_WINDOW the reference, build/tests/tessel-bare-window)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
export SEROVIN_APP="${SEROVIN_APP:-$root/build/Tessel Serovin}"
bare="${SEROVIN_BARE_WINDOW:-$root/build/tests/tessel-bare-window}"
[ -x "$bare" ] || { echo "no bare window at $bare (build the target tessel-bare-window)" >&2; exit 1; }
export SEROVIN_ROOT_LAYOUT="${SEROVIN_ROOT_LAYOUT:-$root/build/tests/tessel-root-layout}"
source "$root/tests/e2e/lib.sh"

e2e_init $((4 * seconds + 180))
e2e_start_display
e2e_start_jack
e2e_use_file_device
e2e_launch_app
capture=$(e2e_capture_file default)

"$bare" >"$E2E_DIR/bare.log" 2>&1 &
BARE_PID=$!
bare_window() {
    BARE_WIN=$({ timeout 10 xdotool search --all --onlyvisible --pid "$BARE_PID" --name '^Bare JUCE window$' 2>/dev/null || true; } | head -n 1)
    [ -n "$BARE_WIN" ]
}
e2e_wait_until 30 "the bare window" bare_window || e2e_fail "the bare window did not show: $(cat "$E2E_DIR/bare.log")"

main_thread_time() { cut -d' ' -f1 "/proc/$1/task/$1/schedstat"; }

# measure CASE: CPU per thread over the window, the main thread (its id is the process id)
# first, then the others and their sum without the audio thread, then the whole process.
measure() {
    local before after started wall before_bytes after_bytes
    local bare_before bare_after
    before_bytes=$(e2e_file_size "$capture")
    before=$(e2e_thread_times "$APP_PID")
    bare_before=$(main_thread_time "$BARE_PID")
    started=$(e2e_now)
    sleep "$seconds"
    after=$(e2e_thread_times "$APP_PID")
    bare_after=$(main_thread_time "$BARE_PID")
    wall=$(e2e_since "$started")
    after_bytes=$(e2e_file_size "$capture")

    echo "== $1"
    awk -v a="$before_bytes" -v b="$after_bytes" -v r="$E2E_CAPTURE_BYTES_PER_SECOND" -v w="$wall" \
        'BEGIN { printf "played %.2f s of audio in %.2f s\n", (b - a) / r, w }'
    join -t'|' <(echo "$before") <(echo "$after") |
        awk -F'|' -v w="$wall" -v main="$APP_PID" -v name="$1" -v bare=$((bare_after - bare_before)) '
            function share(cpu) { return 100 * cpu / 1e9 / w }
            {
                cpu = $5 - $3
                total += cpu
                if ($1 == main) { mainCpu = cpu; next }
                if ($2 != "JUCE ALSA") others += cpu
                if (cpu > 0) lines = lines sprintf("  thread %-7s %-18s %6.3f %% of one core\n", $1, $2, share(cpu))
            }
            END {
                printf "main thread: %.3f %% of one core (%s)\n", share(mainCpu), name
                printf "bare window main thread: %.3f %%; the program %.2f x the bare window\n", share(bare), mainCpu / (bare > 0 ? bare : 1)
                printf "%s", lines
                printf "all threads but the audio thread: %.3f %%; process: %.3f %%\n", share(mainCpu + others), share(total)
            }'
    grep -E "VmRSS|RssAnon" /proc/"$APP_PID"/status | tr -s ' \t' ' '
}

# Past the start-up: the first paints and the device opening.
sleep 3
measure "idle, 390x780"

# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
e2e_expect_device_runs "$capture" "after Start"
# Past the fade-in: a steady session.
sleep 5
measure "playing, 390x780"

e2e_resize 1000 900
sleep 1
measure "playing, 1000x900"

e2e_resize 390 780
timeout 10 xdotool windowminimize --sync "$APP_WIN" || e2e_fail "could not minimise the window"
e2e_window_viewable "$APP_WIN" && e2e_fail "the window is still viewable after minimising"
timeout 10 xdotool windowminimize --sync "$BARE_WIN" || e2e_fail "could not minimise the bare window"
sleep 1
measure "playing, minimised"
e2e_stop_pid "$BARE_PID" INT
