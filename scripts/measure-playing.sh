#!/usr/bin/env bash
# Measures what playing costs, side by side in one run, on a desktop's sound server (a private
# pipewire + wireplumber + pipewire-pulse with a null sink as the speakers):
#   program    the program playing a "Warm light" session through its PipeWire stream
#   before     the same with an older build, when SEROVIN_BEFORE names its binary
#   playbin    GStreamer's playbin playing the program's own Ogg render of the same sound into the
#              server through pulsesink, as a player of recorded files does
#   bare       a bare framework window at rest (tests/e2e/BareWindowMain.cpp)
# Each is measured over the same window of seconds, in rounds that interleave them, so that the
# machine's other work falls on all alike; the figures are medians over the rounds. CPU is each
# process's time on a core over all its threads (/proc/PID/task/TID/schedstat), and the server's
# three processes are counted beside it. The floor is the bare window plus synthesis alone (the
# renderer's CPU per second of sound, rendered in the same rounds).
# Then the control latency: the time from a Space press (start) or an MPRIS volume change to the
# first changed sample the speakers receive, read from the sink's monitor as it arrives.
# Usage: scripts/measure-playing.sh [SECONDS [ROUNDS]]   (default 30 and 3; SEROVIN_APP names the
# binary, default build/Tessel Serovin; SEROVIN_BEFORE an older one to measure beside it)
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-30}"
rounds="${2:-3}"
export SEROVIN_APP="${SEROVIN_APP:-$root/build/Tessel Serovin}"
export SEROVIN_ROOT_LAYOUT="${SEROVIN_ROOT_LAYOUT:-$root/build/tests/tessel-root-layout}"
bare="${SEROVIN_BARE_WINDOW:-$root/build/tests/tessel-bare-window}"
render="${SEROVIN_RENDER:-$root/build/tools/tessel-render}"
before="${SEROVIN_BEFORE:-}"
program="$SEROVIN_APP"
for tool in "$bare" "$render"; do
    [ -x "$tool" ] || { echo "no $tool (build the targets tessel-bare-window and tessel-render)" >&2; exit 1; }
done
command -v gst-launch-1.0 >/dev/null || { echo "missing gst-launch-1.0 (scripts/install-deps.sh)" >&2; exit 1; }
source "$root/tests/e2e/lib.sh"

kinds="program${before:+ before} playbin bare"
e2e_init $((rounds * (4 * seconds + 60) + 300))
e2e_start_display
e2e_start_bus
e2e_start_pipewire
# ALSA offers nothing: the program plays through its own PipeWire stream.
e2e_use_no_device
PLAYER_PID=""
e2e_stop_also PLAYER_PID

ogg="$E2E_DIR/warm-light.ogg"
"$render" --sound warm-light --minutes 0 --seconds $((seconds + 30)) -o "$ogg" >/dev/null \
    || e2e_fail "could not render $ogg"

# cpu PID...: nanoseconds on a core, summed over every thread of the processes.
cpu() {
    local pid t sum=0 v
    for pid in "$@"; do
        for t in /proc/"$pid"/task/*/schedstat; do
            read -r v _ <"$t" 2>/dev/null || continue
            sum=$((sum + v))
        done
    done
    echo "$sum"
}
servers() { echo "$PIPEWIRE_PID $WIREPLUMBER_PID $PIPEWIRE_PULSE_PID"; }

results="$E2E_DIR/results"
: >"$results"
# window KIND PID: the subject's and the server's CPU over the window, as % of one core.
window() {
    local kind=$1 pid=$2 s0 s1 p0 p1 started wall threads0 threads1
    # shellcheck disable=SC2046
    s0=$(cpu $(servers)); p0=$(cpu "$pid"); threads0=$(e2e_thread_times "$pid")
    started=$(e2e_now)
    sleep "$seconds"
    # shellcheck disable=SC2046
    s1=$(cpu $(servers)); p1=$(cpu "$pid"); threads1=$(e2e_thread_times "$pid")
    wall=$(e2e_since "$started")
    awk -v k="$kind" -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v w="$wall" \
        'BEGIN { printf "%s %.4f %.4f\n", k, 100 * p / 1e9 / w, 100 * s / 1e9 / w }' >>"$results"
    join -t'|' <(echo "$threads0") <(echo "$threads1") | awk -F'|' -v w="$wall" -v k="$kind" -v p="$pid" '
        { cpu = $5 - $3; if (cpu > 0) printf "  %-8s thread %-7s %-18s %6.3f %%\n", k, $1 == p ? "main" : $1, $2, 100 * cpu / 1e9 / w }' >&2
    tail -n 1 "$results" >&2
}

played() { [ "$(e2e_record_peak "$1" 1)" -gt 30 ]; }

measure_program() {
    local kind=$1 binary=$2 speakers="$E2E_DIR/$1-speakers.raw"
    SEROVIN_APP=$binary e2e_launch_app --sound warm-light --start
    e2e_record_sink test-speakers "$speakers"
    e2e_wait_until 15 "$kind plays" played "$speakers" || e2e_fail "$kind plays nothing"
    # Past the fade-in: a steady session.
    sleep 6
    window "$kind" "$APP_PID"
    e2e_stop_recorders
    rm -f "$speakers"
    e2e_close_app
}

measure_playbin() {
    local speakers="$E2E_DIR/playbin-speakers.raw"
    gst-launch-1.0 -q playbin "uri=file://$ogg" audio-sink=pulsesink video-sink=fakesink \
        >"$E2E_DIR/playbin.log" 2>&1 &
    PLAYER_PID=$!
    e2e_record_sink test-speakers "$speakers"
    e2e_wait_until 15 "playbin plays" played "$speakers" || e2e_fail "playbin plays nothing: $(cat "$E2E_DIR/playbin.log")"
    sleep 3
    window playbin "$PLAYER_PID"
    e2e_stop_recorders
    rm -f "$speakers"
    e2e_stop_pid "$PLAYER_PID" INT
    PLAYER_PID=""
}

measure_bare() {
    "$bare" >"$E2E_DIR/bare.log" 2>&1 &
    BARE_PID=$!
    e2e_wait_until 30 "bare window" e2e_bare_window_shows || e2e_fail "the bare window did not show"
    sleep 3
    window bare "$BARE_PID"
    e2e_stop_pid "$BARE_PID" TERM
    BARE_PID=""
}

# Synthesis alone: the renderer's CPU per second of sound, 600 s of "Warm light" into nothing.
measure_synthesis() {
    local t
    t=$( { TIMEFORMAT='%3U %3S'; time "$render" --sound warm-light --minutes 0 --seconds 600 --format wav \
        -o /dev/null >/dev/null; } 2>&1 | tail -n 1)
    awk -v t="$t" 'BEGIN { split(t, a, " "); printf "synthesis %.4f 0\n", 100 * (a[1] + a[2]) / 600 }' >>"$results"
    tail -n 1 "$results" >&2
}

for ((round = 1; round <= rounds; round++)); do
    e2e_log "round $round of $rounds"
    for kind in $kinds; do
        case $kind in
            program) measure_program program "$program" ;;
            before) measure_program before "$before" ;;
            playbin) measure_playbin ;;
            bare) measure_bare ;;
        esac
    done
    measure_synthesis
done

# ---------------------------------------------------------------------------------------------
# Control latency: what the speakers receive, timed as it arrives.

# The monitor's samples as they arrive; a line "sound T" or "silence T" for each change heard,
# T the time the first changed sample plays: the first sample out of silence, or (going silent)
# the start of the volume's ramp, its length before the first stretch of 10 ms of silence. A
# cycle's frames arrive at once and play from then on, one frame after another.
latency_probe() {
    pw-record --target test-speakers -P stream.capture.sink=true --rate 48000 --channels 2 --format s16 - \
        2>>"$E2E_DIR/pw-record.log" | /usr/bin/python3 -u -c '
import os, sys, time, struct
rate, ramp = 48000, 0.05
out = open(sys.argv[1], "a")
fd = sys.stdin.fileno()
silent_run, state, rest = 0, None, b""
while True:
    data = os.read(fd, 65536)
    if not data:
        break
    now = time.time()
    data = rest + data
    n = len(data) // 4
    rest = data[4 * n:]
    values = struct.unpack("<%dh" % (2 * n), data[: 4 * n])
    for k in range(n):
        t = now + k / rate
        if values[2 * k] or values[2 * k + 1]:
            if state == "silent":
                print("sound %.6f" % t, file=out, flush=True)
            silent_run, state = 0, "sounding"
        else:
            silent_run += 1
            if silent_run == rate // 100:
                if state == "sounding":
                    print("silence %.6f" % (t - silent_run / rate - ramp), file=out, flush=True)
                state = "silent"
' "$E2E_DIR/heard" &
    E2E_RECORDERS+=("$!")
}

# How far into a session its first sample that is not silent comes, as the renderer makes it.
"$render" --sound warm-light --minutes 0 --seconds 2 --format wav --bits 16 -o "$E2E_DIR/first.wav" >/dev/null \
    || e2e_fail "could not render the session's first seconds"
first_sound_ms=$(tail -c +45 "$E2E_DIR/first.wav" | od -An -v -t d2 -w4 \
    | awk '! found && ($1 != 0 || $2 != 0) { found = 1; printf "%.2f", 1000 * (NR - 1) / 48000 }')
e2e_log "a session's first sound comes ${first_sound_ms} ms into it"

# latency_of KIND WHAT EXPECTED OFFSET COMMAND...: runs COMMAND, and records the milliseconds
# until the monitor hears EXPECTED ("sound" or "silence"), less OFFSET ms of the sound's own.
latency_of() {
    local kind=$1 what=$2 expected=$3 offset=$4 lines asked heard
    shift 4
    lines=$(wc -l <"$E2E_DIR/heard")
    asked=$(e2e_now)
    "$@"
    heard_since() { tail -n +$((lines + 1)) "$E2E_DIR/heard" | awk -v e="$expected" '$1 == e && ! n++ { print $2 }'; }
    e2e_wait_until 5 "$what heard" eval '[ -n "$(heard_since)" ]' || e2e_fail "$kind, $what: nothing heard"
    heard=$(heard_since)
    awk -v k="$kind" -v a="$asked" -v h="$heard" -v o="$offset" -v w="$what" \
        'BEGIN { printf "latency %s|%s %.1f\n", k, w, 1000 * (h - a) - o }' | tee -a "$results" >&2
}

measure_latency() {
    local kind=$1 binary=$2 name
    SEROVIN_APP=$binary e2e_launch_app --sound warm-light --volume 50
    timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
    name=$(timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames \
        | grep -o 'org.mpris.MediaPlayer2[^"]*' | awk 'NR == 1')
    [ -n "$name" ] || e2e_fail "$kind has no MPRIS name on the bus"
    volume() {
        timeout 5 dbus-send --session --print-reply --dest="$name" /org/mpris/MediaPlayer2 \
            org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2.Player string:Volume variant:double:"$1" >/dev/null
    }
    sleep 2
    local i
    for ((i = 1; i <= 5; i++)); do
        sleep 0.$((RANDOM % 9 + 1))
        latency_of "$kind" "start (Space)" sound "$first_sound_ms" timeout 5 xdotool key space
        sleep 1.$((RANDOM % 9))
        latency_of "$kind" "volume to 0 (MPRIS)" silence 0 volume 0
        sleep 0.$((RANDOM % 9 + 1))
        latency_of "$kind" "volume from 0 (MPRIS)" sound 0 volume 0.5
        sleep 0.5
        timeout 5 xdotool key space
        # Past the stop's fade and the reverb's tail.
        sleep 5
    done
    e2e_close_app
}

: >"$E2E_DIR/heard"
latency_probe
for kind in program${before:+ before}; do
    case $kind in
        program) measure_latency program "$program" ;;
        before) measure_latency before "$before" ;;
    esac
done
e2e_stop_recorders

# ---------------------------------------------------------------------------------------------
echo "== per round, % of one core (subject, the server's three processes)"
cat "$results"
awk -v before="$before" '
    function median(list,   n, a, i, j, t) {
        n = split(list, a, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == "latency" { w = $0; sub(/^latency /, "", w); sub(/ [^ ]*$/, "", w); lat[w] = lat[w] " " $NF; next }
    { p[$1] = p[$1] " " $2; s[$1] = s[$1] " " $3 }
    END {
        print "== medians, % of one core"
        for (k in p) printf "%-10s %7.3f  server %7.3f  together %7.3f\n", k, median(p[k]), median(s[k]), median(p[k]) + median(s[k])
        floor = median(p["bare"]) + median(p["synthesis"])
        printf "floor (bare window + synthesis): %.3f\n", floor
        split("program" (before != "" ? " before" : ""), who, " ")
        for (i in who) {
            k = who[i]
            printf "%s: %.3f above the floor (goal <= 0.3); with the server %.2f x playbin with the server (goal <= 1.5); the server %.2f x its own with playbin (goal <= 1.2)\n", \
                k, median(p[k]) - floor, (median(p[k]) + median(s[k])) / (median(p["playbin"]) + median(s["playbin"])), \
                median(s[k]) / median(s["playbin"])
        }
        print "== control latency, ms from the change to the first changed sample at the speakers (median, largest of 5)"
        for (w in lat) {
            n = split(lat[w], a, " "); m = 0; for (i = 1; i <= n; i++) if (a[i] > m) m = a[i]
            printf "%-36s %6.1f %6.1f\n", w, median(lat[w]), m
        }
    }' "$results"
