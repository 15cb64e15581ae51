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

# The program's stream as the server sees it: "RATE TARGET", or nothing.
program_stream() {
    e2e_pipewire_streams | awk '$2 == "Tessel_Serovin" { print $3, $4 }'
}

stream_plays_into() {
    [ "$(program_stream | awk '{ print $2 }')" = "$1" ]
}

e2e_record_sink test-speakers "$speakers"
e2e_launch_app
e2e_status_reads 'Ready when you are' 15 "at start"
e2e_wait_until 10 "the program's stream linked to Test Speakers" stream_plays_into test-speakers \
    || e2e_fail "the program's stream is not linked to test-speakers: $(e2e_pipewire_streams)"
read -r rate target <<<"$(program_stream)"
graph=$(e2e_pipewire_rate)
e2e_log "the program's stream: $rate Hz into $target; the graph runs at $graph Hz"
[ "$graph" = 48000 ] || e2e_fail "the test server should run its graph at 48000 Hz, runs at $graph"
[ "$rate" = "$graph" ] || e2e_fail "the program's stream runs at $rate Hz, not at the graph's $graph Hz"

start_session() {
    # shellcheck disable=SC2046
    e2e_click $(e2e_start_button_centre)
    e2e_status_reads '9:5[0-9] remaining' 5 "$1"
}

start_session "playing"
e2e_expect_sound "$speakers" "Test Speakers while playing"

# ---------------------------------------------------------------------------------------------
# The chooser lists the server's sinks, also one that appears while it is open.

DIALOG=""
find_dialog() {
    DIALOG=$(e2e_find_window "Choose speakers")
    [ -n "$DIALOG" ]
}
dialog_gone() { [ -z "$(e2e_find_window "Choose speakers")" ]; }
MENU=""
find_menu() {
    MENU=$(e2e_find_window menu)
    [ -n "$MENU" ]
}

open_chooser() {
    e2e_wheel 190 40 down 15
    e2e_click_text "Choose speakers..."
    e2e_wait_until 10 "dialog" find_dialog || e2e_fail "no dialog titled \"Choose speakers\" opened"
    e2e_wait_until 5 "dialog mapped" e2e_window_viewable "$DIALOG" \
        || e2e_fail "the \"Choose speakers\" dialog never became visible"
    # A first click into the dialog's empty corner, as a person settles into it (a list opened
    # by the click that raises the dialog was seen to close again at once).
    e2e_click 20 200 "$DIALOG"
}

close_chooser() {
    timeout 10 xdotool windowfocus --sync "$DIALOG" key Escape
    e2e_wait_until 5 "dialog closed" dialog_gone || e2e_fail "Escape did not close the dialog"
    e2e_wheel 190 40 up 15
}

# open_output_list CURRENT: opens the output list, shown under the name of the current device,
# and reads it; E2E_LIST holds what it says and MENU its window.
E2E_LIST=""
open_output_list() {
    local attempt
    for attempt in 1 2 3; do
        e2e_click_text "$1" "$DIALOG"
        if e2e_wait_until 10 "device list" find_menu; then
            E2E_LIST=$(e2e_ocr "$(e2e_shot "$MENU")" -psm 3)
            [ -n "$E2E_LIST" ] && return 0
        fi
        e2e_log "the output list closed before it could be read (attempt $attempt)"
        sleep 1
    done
    e2e_fail "the output list under \"$1\" never opened"
}

close_output_list() {
    timeout 10 xdotool key Escape
    e2e_wait_until 5 "list closed" bash -c '[ -z "$(xdotool search --all --onlyvisible --pid '"$APP_PID"' --name "^menu\$" 2>/dev/null)" ]' \
        || e2e_fail "the output list stayed open"
}

# choose_output CURRENT NAME: picks NAME in the output list.
choose_output() {
    local attempt at
    for attempt in 1 2 3; do
        open_output_list "$1"
        if at=$(e2e_locate "$(e2e_shot "$MENU")" "$2"); then
            # shellcheck disable=SC2086
            e2e_click $at "$MENU"
            e2e_log "chose \"$2\" in the output list"
            return 0
        fi
        close_output_list
    done
    e2e_fail "\"$2\" is not in the output list: \"$E2E_LIST\""
}

open_chooser
shown=$(e2e_ocr "$(e2e_shot "$DIALOG")" -psm 3)
e2e_log "the dialog shows: \"$shown\""
grep -Fq "System default" <<<"$shown" || e2e_fail "the dialog should name \"System default\" as the output: \"$shown\""
open_output_list "System default"
e2e_log "the output list reads: \"$E2E_LIST\""
grep -Fq "Test Speakers" <<<"$E2E_LIST" || e2e_fail "the output list does not offer \"Test Speakers\": \"$E2E_LIST\""
close_output_list

timeout 10 pactl load-module module-null-sink sink_name=second sink_properties=device.description=Second-Speakers \
    >"$E2E_DIR/second.module" || e2e_fail "pactl could not load a second sink"
e2e_log "loaded a second sink \"Second-Speakers\" while the dialog is open"
second="$E2E_DIR/second.raw"
e2e_record_sink second "$second"
choose_output "System default" "Second-Speakers"
e2e_wait_until 10 "the program's stream moved to the second sink" stream_plays_into second \
    || e2e_fail "after choosing Second-Speakers the program plays into: $(e2e_pipewire_streams)"
close_chooser
e2e_status_reads 'Ready when you are' 5 "after choosing other speakers"
start_session "playing on the second sink"
e2e_expect_sound "$second" "Second-Speakers while playing"
[ "$(e2e_record_peak "$speakers" 2)" -eq 0 ] || e2e_fail "Test Speakers still get sound after choosing the second sink"

timeout 10 pactl unload-module "$(cat "$E2E_DIR/second.module")" || e2e_fail "pactl could not unload the second sink"
unloaded=$(e2e_now)
e2e_log "unloaded the second sink while it plays"
e2e_status_reads 'Session ended: speakers lost' 5 "after the chosen sink went away"
e2e_wait_until 5 "the program's stream back on the default sink" stream_plays_into test-speakers \
    || e2e_fail "after its sink went away the program plays into: $(e2e_pipewire_streams)"
e2e_log "back on System default $(e2e_since "$unloaded") s after the sink went away"
open_chooser
open_output_list "System default"
e2e_log "the output list reads: \"$E2E_LIST\""
grep -Fq "Second" <<<"$E2E_LIST" && e2e_fail "the output list still offers the sink that went away: \"$E2E_LIST\""
close_output_list
close_chooser
start_session "playing after the fall back"
e2e_expect_sound "$speakers" "Test Speakers after the fall back"

# "System default" has no target of its own: the session manager moves it with the default.
timeout 10 pactl load-module module-null-sink sink_name=third sink_properties=device.description=Third-Speakers \
    >/dev/null || e2e_fail "pactl could not load a third sink"
third="$E2E_DIR/third.raw"
e2e_record_sink third "$third"
timeout 10 pactl set-default-sink third || e2e_fail "pactl could not make the third sink the default"
e2e_wait_until 5 "the program's stream following the default to the third sink" stream_plays_into third \
    || e2e_fail "after the default changed the program plays into: $(e2e_pipewire_streams)"
e2e_expect_sound "$third" "Third-Speakers, the new default"
# shellcheck disable=SC2046
playing=$(e2e_read $(e2e_status_region) -psm 7)
[[ $playing =~ remaining$ ]] || e2e_fail "following the default should not end the session, the screen reads \"$playing\""

# A suspend as pactl asks for it: PipeWire resumes a sink that a stream plays into, and the
# program plays on (the recorder's own stream does not survive it, a new one hears the sound).
timeout 10 pactl suspend-sink third 1 || e2e_fail "pactl could not suspend the third sink"
sleep 1
timeout 10 pactl suspend-sink third 0 || e2e_fail "pactl could not resume the third sink"
e2e_stop_recorders
e2e_record_sink third "$E2E_DIR/third-after-suspend.raw"
e2e_expect_sound "$E2E_DIR/third-after-suspend.raw" "Third-Speakers after a suspend"

e2e_close_app
e2e_log "passed"
