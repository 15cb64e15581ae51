#!/usr/bin/env bash
# Builds and runs the audio path benchmarks pinned to one core, ten repetitions each, and
# prints every figure per sample and as a ratio to the reverb reference timed alongside it.
# Extra arguments go to tessel-bench (e.g. --benchmark_filter=Engine); SEROVIN_BENCH_CORE
# picks the core (default 3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" tessel-bench >/dev/null
core="${SEROVIN_BENCH_CORE:-3}"
exec taskset -c "$core" "$build/bench/tessel-bench" \
  --benchmark_repetitions=10 --benchmark_min_time=0.3 --benchmark_display_aggregates_only=true "$@"
