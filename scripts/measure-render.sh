#!/usr/bin/env bash
# A render against its two halves, side by side in one run: a session rendered to each
# compressed format; synthesis alone (the same session as a float WAV on /dev/null); and each
# format's standalone encoder on the same samples (a float WAV of the session), at the
# settings the program uses with its default --quality 6 (recording/RecordingFormat.cpp; what
# libsndfile makes of them, read off its calls into the codec libraries):
#   flac  sox -b 24 -C 5        the program sets no level: libsndfile's FLAC level 5, 24 bits
#   ogg   sox -C 6              compression level 0.4: Vorbis quality 0.6
#   opus  opusenc --bitrate 132 level 0.76: 132000 bit/s, VBR, complexity 10
#   mp3   sox -C -4             level 0.4: LAME's default VBR mode at quality 4
# Every command runs R times, the rounds interleaved so that a busy machine weighs on all
# alike; each figure is the median wall-clock time (and the CPU time beside it). Prints per
# format the render's time as a ratio to the longer of the two halves.
# Options: --runs R (3), --sound NAME (warm-light), --minutes M (10), --folder DIR for the
# files (default /dev/shm, so that no disk is timed), --against TESSEL_RENDER: another build
# rendered beside this one (its time and ratio too, and its files must be the same bytes).
# SEROVIN_RENDER names this build's tessel-render (default build/tools/tessel-render).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
render="${SEROVIN_RENDER:-$root/build/tools/tessel-render}"
runs=3 sound=warm-light minutes=10 folder=/dev/shm against=""
source "$root/scripts/options.sh"
take_options "$0 [--runs R] [--sound NAME] [--minutes M] [--folder DIR] [--against TESSEL_RENDER]" \
  runs sound minutes folder against -- "$@"
[ -n "${SEROVIN_RENDER:-}" ] || "$root/scripts/build.sh" tessel-render >/dev/null
[ -x "$render" ] || { echo "no tessel-render at $render" >&2; exit 1; }
[ -z "$against" ] || [ -x "$against" ] || { echo "no tessel-render at $against" >&2; exit 1; }
for tool in sox opusenc; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d -p "$folder" measure-render.XXXXXX)
trap 'rm -rf "$work"' EXIT
session=(--sound "$sound" --minutes "$minutes")
formats=(flac ogg opus mp3)

encode() {  # FORMAT OUT: the standalone encoder on the session's samples
  case "$1" in
    flac) sox -V1 -D "$work/session.wav" -b 24 -C 5 "$2" ;;
    ogg) sox -V1 -D "$work/session.wav" -C 6 "$2" ;;
    opus) opusenc --quiet --bitrate 132 "$work/session.wav" "$2" ;;
    mp3) sox -V1 -D "$work/session.wav" -C -4 "$2" ;;
  esac
}

# time NAME COMMAND...: appends "wall cpu" in seconds to $work/NAME.
time_it() {
  local name=$1
  shift
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null 2>"$work/stderr"; } 2>"$work/time" \
    || { echo "$name failed: $(cat "$work/stderr")" >&2; exit 1; }
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time" >>"$work/$name"
}

"$render" "${session[@]}" -o "$work/session.wav" >/dev/null
for ((r = 0; r < runs; r++)); do
  time_it synthesis "$render" "${session[@]}" --format wav -o /dev/null
  for f in "${formats[@]}"; do
    time_it "render-$f" "$render" "${session[@]}" -o "$work/render.$f"
    if [ -n "$against" ]; then
      time_it "against-$f" "$against" "${session[@]}" -o "$work/against.$f"
      cmp -s "$work/render.$f" "$work/against.$f" || { echo "$f: the two builds wrote different files" >&2; exit 1; }
    fi
    time_it "encoder-$f" encode "$f" "$work/encoder.$f"
  done
done

# median NAME COLUMN: the middle of the runs (the upper middle of an even count).
median() { cut -d' ' -f"$2" "$work/$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int(NR / 2) + 1] }'; }

synthesis=$(median synthesis 1)
printf '%s, %s minutes, median of %s runs, wall-clock seconds (CPU seconds)\n' "$sound" "$minutes" "$runs"
printf 'synthesis alone (WAV on /dev/null): %.2f (%.2f)\n' "$synthesis" "$(median synthesis 2)"
header="%-6s %14s %14s %14s %10s"
row="%-6s %7.2f (%5.2f) %7.2f (%5.2f) %7.2f (%5.2f) %9.2fx"
if [ -n "$against" ]; then
  header+=" %14s %10s"
  row+=" %7.2f (%5.2f) %9.2fx"
fi
# shellcheck disable=SC2059
printf "$header\n" format render encoder "longer half" ratio ${against:+against ratio}
for f in "${formats[@]}"; do
  wall=$(median "render-$f" 1) encoder=$(median "encoder-$f" 1)
  longer=$(awk -v a="$synthesis" -v b="$encoder" 'BEGIN { print (a > b ? a : b) }')
  values=("$f" "$wall" "$(median "render-$f" 2)" "$encoder" "$(median "encoder-$f" 2)" "$longer" "$(median "encoder-$f" 2)"
          "$(awk -v w="$wall" -v l="$longer" 'BEGIN { print w / l }')")
  # The longer half's CPU column is the encoder's when it is the longer, else synthesis's.
  awk -v a="$synthesis" -v b="$encoder" 'BEGIN { exit !(a > b) }' && values[6]=$(median synthesis 2)
  if [ -n "$against" ]; then
    old=$(median "against-$f" 1)
    values+=("$old" "$(median "against-$f" 2)" "$(awk -v w="$old" -v l="$longer" 'BEGIN { print w / l }')")
  fi
  # shellcheck disable=SC2059
  printf "$row\n" "${values[@]}"
done
