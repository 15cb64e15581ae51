#!/usr/bin/env bash
# Measures the application while it plays a session: CPU time over a window of seconds
# (the audio thread and the rest of the process apart) and resident memory. It runs the
# real program under Xvfb, in a private HOME whose ALSA default device writes everything
# played to a file and passes it on to a JACK server with a dummy driver, which keeps the
# pace of a real sound card.
# Usage: scripts/measure-app.sh [APP] [SECONDS]   (default: build/Tessel Serovin, 60)
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="${1:-$root/build/Tessel Serovin}"
seconds="${2:-60}"
work="$(mktemp -d)"
pids=()

cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

within() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
within 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"

server="serovin-measure-$$"
JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -d dummy -r 48000 -p 512 >"$work/jack.log" 2>&1 &
pids+=($!)
export JACK_DEFAULT_SERVER="$server"
within 10 grep -q "ALSA\|dummy\|Using" "$work/jack.log" 2>/dev/null || sleep 1

cat >"$HOME/.asoundrc" <<EOF
pcm.!default { type plug  slave.pcm "tofile" }
pcm.tofile   { type file  slave.pcm "tojack"  file "$work/out.raw"  format "raw" }
pcm.tojack   { type jack  playback_ports { 0 system:playback_1  1 system:playback_2 } }
EOF

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

window() { xdotool search --onlyvisible --name '^Tessel Serovin$' 2>/dev/null | tail -n1; }
has_window() { [ -n "$(window)" ]; }
within 10 has_window || fail "no window opened"
sleep 1
win="$(window)"

# The Start button, in the window's default layout; a click posts Start.
xdotool mousemove --window "$win" 195 738 click 1
size() { stat -c %s "$work/out.raw" 2>/dev/null || echo 0; }
grew() { [ "$(size)" -gt "$1" ]; }
within 10 grew 0 || fail "nothing was played"

# Past the fade-in, so the window shows a steady session.
sleep 6
ticks=$(getconf CLK_TCK)
# One line per thread: id|name|CPU ticks. A name may hold spaces; the fields after the
# closing parenthesis of stat are fixed.
thread_times() {
    local t
    for t in /proc/"$app_pid"/task/*; do
        echo "${t##*/}|$(cat "$t/comm")|$(sed 's/.*) //' "$t/stat" | awk '{print $12 + $13}')"
    done | sort -t'|' -k1,1
}
process_time() { sed 's/.*) //' /proc/"$app_pid"/stat | awk '{print $12 + $13}'; }

before_threads="$(thread_times)"
before_total=$(process_time)
before_bytes=$(size)
start_ns=$(date +%s%N)
sleep "$seconds"
after_total=$(process_time)
after_bytes=$(size)
end_ns=$(date +%s%N)
after_threads="$(thread_times)"

wall=$(awk -v a="$start_ns" -v b="$end_ns" 'BEGIN { print (b - a) / 1e9 }')
played=$(awk -v a="$before_bytes" -v b="$after_bytes" 'BEGIN { print (b - a) / 8 / 48000 }')
echo "played $played s of audio (48 kHz stereo float at the file) in $wall s"
awk -v a="$before_total" -v b="$after_total" -v t="$ticks" -v w="$wall" \
    'BEGIN { printf "process CPU: %.2f s in %.1f s = %.2f %% of one core\n", (b - a) / t, w, 100 * (b - a) / t / w }'
join -t'|' <(echo "$before_threads") <(echo "$after_threads") | \
    awk -F'|' -v t="$ticks" -v w="$wall" '$5 - $3 > 0 { printf "  thread %-7s %-18s %6.2f %% of one core\n", $1, $2, 100 * ($5 - $3) / t / w }'
grep -E "VmRSS|VmHWM" /proc/"$app_pid"/status | tr -s ' \t' ' '

kill -INT "$app_pid"
within 10 eval '! kill -0 "$app_pid" 2>/dev/null' || fail "the program did not quit"
