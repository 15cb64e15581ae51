#!/usr/bin/env bash
# The renderer's speed per sound on one core, in one run: this build's tessel-render, the
# straightforward build of the same maths (85ef73b, built once into build-straightforward/)
# and juce::Reverb driven one sample at a time (tessel-bench's reference), each sound's three
# timed back to back, the fastest of R runs (on a shared machine others' work only adds time).
# Prints per sound the time per sample, the ratio to the one-sample reverb, how many times
# faster than the straightforward build, and how many times real time. Every float render is
# checked to write the same samples as the straightforward one (the two builds' writers turn
# floats into 16-bit integers each its own way).
# Options: --core N (default 3), --seconds S of audio per render (300), --bits 32 (float) or 16,
# --runs R (5).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
plain="${SEROVIN_STRAIGHTFORWARD_DIR:-$root/build-straightforward}"
core=3 seconds=300 bits=32 runs=5
source "$root/scripts/options.sh"
take_options "$0 [--core N] [--seconds S] [--bits 32|16] [--runs R]" core seconds bits runs -- "$@"

"$root/scripts/build.sh" tessel-render tessel-bench >/dev/null
if [ ! -x "$plain/build/tools/tessel-render" ]; then
  mkdir -p "$plain/src"
  git -C "$root" archive 85ef73b | tar -x -C "$plain/src"
  cmake -S "$plain/src" -B "$plain/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSEROVIN_TESTS=OFF -DSEROVIN_BENCH=OFF >/dev/null
  cmake --build "$plain/build" -j "${SEROVIN_JOBS:-$(nproc)}" --target tessel-render >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds of CPU a command takes on the core.
cpu_seconds() {
  /usr/bin/time -f '%U %S' -o "$work/time" taskset -c "$core" "$@" >/dev/null 2>&1
  awk '{ printf "%.4f", $1 + $2 }' "$work/time"
}

# ns per stereo sample of the one-sample reverb: the fastest repetition, from the benchmarks'
# table per sample.
reverb_ns() {
  taskset -c "$core" "$build/bench/tessel-bench" --benchmark_filter=Reverb/ProcessStereoOneSampleAtATime \
    --benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_display_aggregates_only=true 2>/dev/null |
    awk '$1 == "Reverb/ProcessStereoOneSampleAtATime" && NF == 5 { print $2 }'
}

# Whether two WAV files hold the same data chunk (their headers and tags differ).
same_samples() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import struct, sys
def data(path):
    with open(path, "rb") as f:
        b = f.read()
    i = 12
    while i + 8 <= len(b):
        tag, size = b[i:i + 4], struct.unpack("<I", b[i + 4:i + 8])[0]
        if tag == b"data":
            return b[i + 8:i + 8 + size]
        i += 8 + size + (size & 1)
    sys.exit(1)
sys.exit(0 if data(sys.argv[1]) == data(sys.argv[2]) else 1)
PY
}

fastest() { sort -g | head -n 1; }

samples=$((seconds * 48000))
printf '%-12s %12s %12s %14s %12s\n' sound "ns/sample" "x reverb" "x faster" "x real time"
for sound in still-water warm-light night-sky; do
  : >"$work/now" ; : >"$work/plain" ; : >"$work/reverb"
  for ((r = 0; r < runs; r++)); do
    args=(--sound "$sound" --minutes 30 --seconds "$seconds" --bits "$bits")
    cpu_seconds "$build/tools/tessel-render" "${args[@]}" -o "$work/now.wav" >>"$work/now"; echo >>"$work/now"
    cpu_seconds "$plain/build/tools/tessel-render" "${args[@]}" -o "$work/plain.wav" >>"$work/plain"; echo >>"$work/plain"
    reverb_ns >>"$work/reverb"
    [ "$bits" != 32 ] || same_samples "$work/now.wav" "$work/plain.wav" || { echo "$sound: the samples differ from the straightforward build's" >&2; exit 1; }
  done
  now=$(fastest <"$work/now") old=$(fastest <"$work/plain") ref=$(fastest <"$work/reverb")
  awk -v s="$sound" -v now="$now" -v old="$old" -v ref="$ref" -v n="$samples" -v secs="$seconds" 'BEGIN {
    ns = now * 1e9 / n
    printf "%-12s %12.1f %12.2f %14.2f %12.1f\n", s, ns, ns / ref, old / now, secs / now }'
done
echo "(CPU time of each render on core $core, $seconds s of ${bits}-bit WAV, fastest of $runs; the reverb reference ${ref} ns per sample for the last sound)"
