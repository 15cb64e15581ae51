#!/usr/bin/env bash
# A system that will start no more threads (too many processes for the user, no memory for a
# stack): each thread the program asks for fails in turn, with the others started, through a
# shim that makes the Nth pthread_create fail with EAGAIN; then every one from the first on.
# The program never aborts: a thread of its own that cannot start is one line on stderr naming
# the feature left out (the launch channel, the media keys, the screen reader's view, the hold
# on the machine's sleep), and the window still shows, plays when Space is pressed and closes
# with status 0.
source "$(dirname "$0")/lib.sh"

e2e_init 400
faults="${SEROVIN_FAULTS:?SEROVIN_FAULTS must name the fault library}"
[ -f "$faults" ] || e2e_fail "no fault library at $faults"
e2e_start_display
e2e_start_jack
e2e_use_file_device
e2e_start_bus
app=$SEROVIN_APP

# launch_failing N: the program with its Nth thread refused (0: none, counted instead).
launch_failing() {
    SEROVIN_APP=env e2e_launch_app LD_PRELOAD="$faults" TESSEL_FAIL_THREADS="$1" "$app"
}
log() { cat "$E2E_DIR/app-$APP_RUNS.log"; }
status_text() {
    # shellcheck disable=SC2046
    e2e_wait_text "${1:-5}" 'Ready when you are|Audio is unavailable|remaining' $(e2e_status_region) -psm 7 || true
    printf '%s' "$E2E_SEEN"
}

# How many threads the program starts by the time its window is ready.
launch_failing 0
# shellcheck disable=SC2046
e2e_expect_text 10 'Ready when you are' "with every thread" $(e2e_status_region) -psm 7
sleep 1
count=$(log | grep -c '^tessel-faults: thread #[0-9]* started$' || true)
e2e_close_app
[ "$count" -ge 3 ] || e2e_fail "only $count threads were started: the shim did not count them ($(log | tail -n 5))"
e2e_log "the program starts $count threads by the time its window is ready"

declare -A left_out=()
for n in $(seq 1 "$count") 1-; do
    launch_failing "$n"
    sleep 1
    log | grep -q "^tessel-faults: thread #${n%-} failed$" || e2e_fail "thread $n: the shim refused nothing ($(log | tail -n 5))"
    seen=$(status_text)
    said=$(log | grep '^Tessel Serovin: .*no thread could be started' || true)
    kill -0 "$APP_PID" 2>/dev/null || e2e_fail "thread $n refused: the program ended: $(log | tail -n 5)"
    if [ -n "$said" ] && [ "$n" != 1- ]; then
        [ "$(wc -l <<<"$said")" -eq 1 ] || e2e_fail "thread $n refused: more than one line said so: $said"
        left_out[$n]=$said
        # Only a feature is left out: the session plays.
        [[ $seen =~ Ready\ when\ you\ are ]] || e2e_fail "thread $n refused (\"$said\"): the status line reads \"$seen\""
        timeout 10 xdotool windowactivate --sync "$APP_WIN" >/dev/null 2>&1 || true
        timeout 10 xdotool key space
        # shellcheck disable=SC2046
        e2e_expect_text 5 '(10:00|9:5[0-9]) remaining' "thread $n refused, Space" $(e2e_status_region) -psm 7
        e2e_expect_device_runs "$(e2e_capture_file default)" "thread $n refused"
    fi
    e2e_close_app
    e2e_log "thread $n refused: status \"$seen\"${said:+, said \"$said\"}"
done

for feature in "later launches cannot reach this window" "the media keys and the desktop's player controls are left out" \
    "the screen reader's view of the window is left out" "keeping the machine awake while a session plays is left out"; do
    found=""
    for n in "${!left_out[@]}"; do
        [[ ${left_out[$n]} == *"$feature"* ]] && found=$n
    done
    [ -n "$found" ] || e2e_fail "no refused thread left out \"$feature\" with a message"
    e2e_log "\"$feature\" when thread $found cannot start"
done
e2e_log "passed"
