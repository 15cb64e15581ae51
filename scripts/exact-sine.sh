#!/usr/bin/env bash
# The long check of the oscillator's fast sines: every term of every argument family against
# the C library's, for both kernels and the fundamental. Default: 4 billion terms per kernel
# on 6 threads (about a minute here). Options: --billions B, --threads T.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
billions=4
threads=6
while [ $# -gt 0 ]; do
  case "$1" in
    --billions) billions="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    *) echo "usage: $0 [--billions B] [--threads T]" >&2; exit 2 ;;
  esac
done
"$root/scripts/build.sh" tessel-core-tests >/dev/null
families=5
terms=16
arguments=$(awk -v b="$billions" -v t="$threads" -v f="$families" -v n="$terms" 'BEGIN { printf "%d", b * 1e9 / (t * f * n) }')
SEROVIN_SINE_ARGUMENTS="$arguments" SEROVIN_SINE_THREADS="$threads" \
  exec "$build/tests/tessel-core-tests" --gtest_filter='*ExactSine*'
