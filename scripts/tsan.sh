#!/usr/bin/env bash
# Builds the concurrency test with ThreadSanitizer in build-tsan/ (the JUCE modules too, so
# the first build takes a while) and runs it; any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_TSAN_BUILD_DIR:-$root/build-tsan}"
SEROVIN_BUILD_DIR="$build" SEROVIN_CMAKE_OPTIONS="-DSEROVIN_TSAN=ON -DSEROVIN_BENCH=OFF" \
  "$root/scripts/build.sh" tessel-concurrency
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  exec "$build/tests/reliability/tessel-concurrency" "$@"
