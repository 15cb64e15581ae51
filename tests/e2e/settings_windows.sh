#!/usr/bin/env bash
# Two windows on one HOME, as when their runtime folders differ (each keeps its own launch
# lock): 20 rounds of launches hand "--volume" to one and "--delay" to the other at the same
# moment, 40 hand-overs in all. Neither save removes the other's temporary file, so no save
# fails; each writes only what its window changed, so the file ends with the last volume of
# the one and the last delay of the other, while both run and after both have quit.
source "$(dirname "$0")/lib.sh"

e2e_init 240
e2e_start_display
e2e_use_no_device
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_DIR/no-bus"

settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"
e2e_stop_at_exit SECOND_PID

mkdir -m 700 "$E2E_DIR/run-a" "$E2E_DIR/run-b"
stored() { [ -f "$settings" ] && sed -n "s/.*name=\"$1\" val=\"\\([^\"]*\\)\".*/\\1/p" "$settings"; }
holds() {  # KEY PERCENT: the file's amount is the float of PERCENT %
    awk -v s="$(stored "$1")" -v p="$2" 'BEGIN { exit !(s != "" && (s - p / 100) ^ 2 < 1e-12) }'
}

XDG_RUNTIME_DIR="$E2E_DIR/run-a" e2e_launch_app
first_log="$E2E_DIR/app-$APP_RUNS.log"
XDG_RUNTIME_DIR="$E2E_DIR/run-b" "$SEROVIN_APP" >"$E2E_DIR/second.log" 2>&1 &
SECOND_PID=$!
e2e_wait_until 30 "the second window" eval '[ "$(timeout 10 xdotool search --all --onlyvisible --name "^Tessel Serovin\$" | wc -l)" -ge 2 ]' \
    || e2e_fail "the second window did not show: $(cat "$E2E_DIR/second.log")"
e2e_log "two windows on one HOME (pids $APP_PID and $SECOND_PID)"

for round in $(seq 1 20); do
    volume=$((round * 3))
    delay=$((100 - round * 2))
    XDG_RUNTIME_DIR="$E2E_DIR/run-a" timeout 20 "$SEROVIN_APP" --volume "$volume" >"$E2E_DIR/launch-a.log" 2>&1 &
    a=$!
    XDG_RUNTIME_DIR="$E2E_DIR/run-b" timeout 20 "$SEROVIN_APP" --delay "$delay" >"$E2E_DIR/launch-b.log" 2>&1 &
    b=$!
    wait "$a" || e2e_fail "round $round: --volume was not handed over: $(cat "$E2E_DIR/launch-a.log")"
    wait "$b" || e2e_fail "round $round: --delay was not handed over: $(cat "$E2E_DIR/launch-b.log")"
done
e2e_log "40 hand-overs: --volume to the first window, --delay to the second"

e2e_wait_until 2 "both last changes in the file" eval 'holds volume 60 && holds delay 60' \
    || e2e_fail "while both run the file holds volume \"$(stored volume)\" and delay \"$(stored delay)\", expected 0.6 and 0.6"
e2e_log "while both run: volume $(stored volume), delay $(stored delay)"

e2e_close_app
kill -INT "$SECOND_PID"
e2e_wait_until 15 "the second window to quit" eval '! kill -0 "$SECOND_PID" 2>/dev/null' || e2e_fail "the second window did not quit"
status=0
wait "$SECOND_PID" || status=$?
SECOND_PID=""
[ "$status" -eq 0 ] || e2e_fail "the second window exited with status $status"
holds volume 60 && holds delay 60 && holds reverb 60 \
    || e2e_fail "after both quit the file holds volume \"$(stored volume)\", delay \"$(stored delay)\", reverb \"$(stored reverb)\""
for log in "$first_log" "$E2E_DIR/second.log"; do
    ! grep -q "could not be saved" "$log" || e2e_fail "a save failed: $(grep "could not be saved" "$log")"
done
left=$(find "$(dirname "$settings")" -name '*.tmp' | wc -l)
[ "$left" -eq 0 ] || e2e_fail "$left temporary files left behind"
e2e_log "after both quit: volume $(stored volume), delay $(stored delay); no save failed"
e2e_log "passed"
