#!/usr/bin/env bash
# The desktop's sound server: with a private PipeWire server (wireplumber as its session
# manager, a null sink "Test Speakers" as the default speakers) and no ALSA device at all, the
# program plays through a PipeWire stream of its own, at the graph's rate (48000 Hz, so the
# server resamples nothing), into the default speakers, at the pace of the server's clock.
source "$(dirname "$0")/lib.sh"

e2e_init 300
e2e_start_display
e2e_start_bus
e2e_start_pipewire
# ALSA offers nothing, so whatever plays comes through the program's own PipeWire stream.
e2e_use_no_device
speakers="$E2E_DIR/test-speakers.raw"

status_reads() {
    # shellcheck disable=SC2046
    e2e_expect_text "$2" "$1" "$3" $(e2e_status_region) -psm 7
}

# The program's stream as the server sees it: "RATE TARGET", or nothing.
program_stream() {
    e2e_pipewire_streams | awk '$2 == "Tessel_Serovin" { print $3, $4 }'
}

stream_plays_into() {
    [ "$(program_stream | awk '{ print $2 }')" = "$1" ]
}

# e2e_expect_sound FILE WHAT: sound arrives in the recording within 10 s.
sound_in() { [ "$(e2e_record_peak "$1" 1)" -gt 30 ]; }
expect_sound() {
    e2e_wait_until 10 "$2" sound_in "$1" || e2e_fail "$2: no sound in $1 (peak $(e2e_record_peak "$1" 1))"
    e2e_log "$2: peak $(e2e_record_peak "$1" 1) of 32768 over the last second"
}

e2e_record_sink test-speakers "$speakers"
e2e_launch_app
status_reads 'Ready when you are' 15 "at start"
e2e_wait_until 10 "the program's stream linked to Test Speakers" stream_plays_into test-speakers \
    || e2e_fail "the program's stream is not linked to test-speakers: $(e2e_pipewire_streams)"
read -r rate target <<<"$(program_stream)"
graph=$(e2e_pipewire_rate)
e2e_log "the program's stream: $rate Hz into $target; the graph runs at $graph Hz"
[ "$graph" = 48000 ] || e2e_fail "the test server should run its graph at 48000 Hz, runs at $graph"
[ "$rate" = "$graph" ] || e2e_fail "the program's stream runs at $rate Hz, not at the graph's $graph Hz"

# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
status_reads '9:5[0-9] remaining' 5 "playing"
expect_sound "$speakers" "Test Speakers while playing"
start=$(e2e_file_size "$speakers")
sleep 2
played=$(awk -v a="$start" -v b="$(e2e_file_size "$speakers")" -v r="$E2E_RECORD_BYTES_PER_SECOND" \
    'BEGIN { printf "%.2f", (b - a) / r }')
e2e_log "the recorder took $played s of audio in 2 s of wall time"
e2e_close_app
e2e_log "passed"
