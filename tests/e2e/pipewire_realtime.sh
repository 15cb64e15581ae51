#!/usr/bin/env bash
# The PipeWire stream's real-time thread allocates and locks nothing: a session played through
# the program's own device into a private server for a few seconds, every allocation and lock on
# that thread counted from its first block on (tessel-pipewire-rt), and the sound recorded from
# the speakers.
source "$(dirname "$0")/lib.sh"

e2e_init 120
: "${SEROVIN_PIPEWIRE_RT:?SEROVIN_PIPEWIRE_RT must name the PipeWire real-time probe}"
e2e_start_bus
e2e_start_pipewire
speakers="$E2E_DIR/test-speakers.raw"
e2e_record_sink test-speakers "$speakers"

status=0
"$SEROVIN_PIPEWIRE_RT" >"$E2E_DIR/probe.out" 2>"$E2E_DIR/probe.err" || status=$?
e2e_log "the probe: $(cat "$E2E_DIR/probe.out")"
[ "$status" -ne 2 ] || e2e_fail "the probe found no server: $(cat "$E2E_DIR/probe.err")"
[ "$status" -eq 0 ] || e2e_fail "the stream's real-time thread allocated or locked: $(cat "$E2E_DIR/probe.out") $(head -c 3000 "$E2E_DIR/probe.err")"
peak=$(e2e_record_peak "$speakers" 2)
[ "$peak" -gt 30 ] || e2e_fail "the probe's session reached the speakers with a peak of $peak only"
e2e_log "the speakers heard it, peak $peak of 32768; passed"
