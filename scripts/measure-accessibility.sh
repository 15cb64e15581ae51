#!/usr/bin/env bash
# Measures what the screen-reader bridge costs the running application: CPU time of the main
# thread (which builds the bridge's snapshots) and of the "Accessibility" thread (which serves
# the accessibility bus) over a window of seconds, from /proc/PID/task/TID/schedstat, in three
# cases one after another under Xvfb with a private session bus and the accessibility bus:
#   off, idle        accessibility switched off, no session
#   off, playing     accessibility switched off, a session playing
#   Orca, playing    accessibility on, Orca running and following the focused Volume slider,
#                    a session playing and its status line counting down
# In every case the window is active with the keyboard focus on Volume.
# Usage: scripts/measure-accessibility.sh [SECONDS]   (per case, default 20; SEROVIN_APP names
# the binary, default build/tessel-serovin)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
export SEROVIN_APP="${SEROVIN_APP:-$root/build/tessel-serovin}"
source "$root/tests/e2e/lib.sh"

e2e_init $((3 * seconds + 120))
SCRIPT_PID=""
ORCA_PID=""
stop_orca_and_clean_up() {
    local status=$? speech
    [ -n "$ORCA_PID" ] && kill -KILL "$ORCA_PID" 2>/dev/null
    e2e_stop_pid "$SCRIPT_PID" TERM
    for speech in "$XDG_RUNTIME_DIR"/speech-dispatcher/pid/*.pid; do
        [ -f "$speech" ] && kill -TERM "$(cat "$speech")" 2>/dev/null
    done
    set +e
    (exit "$status")
    e2e_cleanup
}
trap stop_orca_and_clean_up EXIT

e2e_start_display
e2e_start_bus
e2e_start_jack
e2e_use_file_device
echo 'pcm.orcaspeech { type null }' >>"$HOME/.asoundrc"
e2e_speech_to orcaspeech
e2e_launch_app

measure() {
    local before after started wall
    before=$(e2e_thread_times "$APP_PID")
    started=$(e2e_now)
    sleep "$seconds"
    after=$(e2e_thread_times "$APP_PID")
    wall=$(e2e_since "$started")
    join -t'|' <(echo "$before") <(echo "$after") |
        awk -F'|' -v w="$wall" -v main="$APP_PID" -v name="$1" '
            function share(cpu) { return 100 * cpu / 1e9 / w }
            $1 == main { mainCpu = $5 - $3 }
            $2 == "Accessibility" { bridge = $5 - $3; seen = 1 }
            END {
                printf "%-16s main thread %6.3f %%, Accessibility thread %s of one core over %.1f s\n", name,
                       share(mainCpu), seen ? sprintf("%6.3f %%", share(bridge)) : "(none)", w
            }'
}

# The same window in every case: active, with the keyboard focus on Volume.
timeout 10 xdotool windowactivate --sync "$APP_WIN" || true
for _ in 1 2 3 4; do timeout 10 xdotool key --window "$APP_WIN" Tab; sleep 0.3; done
sleep 3
measure "off, idle"
"$SEROVIN_APP" --start >/dev/null 2>&1
e2e_expect_device_runs "$(e2e_capture_file default)" "the session"
sleep 5
measure "off, playing"

e2e_start_accessibility
script -q -f -e -c 'exec orca --debug-file=/dev/tty' "$E2E_DIR/orca.log" </dev/null >/dev/null 2>&1 &
SCRIPT_PID=$!
e2e_wait_until 10 "Orca" eval 'ORCA_PID=$(pgrep -P "$SCRIPT_PID")' || e2e_fail "Orca did not start"
e2e_wait_until 30 "Orca speaking" grep -q "SPEECH OUTPUT: 'Screen reader on" "$E2E_DIR/orca.log" \
    || e2e_fail "Orca did not start speaking"
# Orca reads the focused control once it knows the window: away from Volume and back.
timeout 10 xdotool key --window "$APP_WIN" shift+Tab
sleep 0.3
timeout 10 xdotool key --window "$APP_WIN" Tab
e2e_wait_until 10 "Orca at Volume" grep -q "SPEECH OUTPUT: 'Volume slider" "$E2E_DIR/orca.log" \
    || e2e_fail "Orca did not reach the Volume slider"
sleep 3
measure "Orca, playing"
