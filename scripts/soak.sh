#!/usr/bin/env bash
# Plays one "No time limit" session per sound at 48 kHz for the given length and checks
# every sample, the status and the clock. Default: one hour. Options: --hours H, --minutes M.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "${SEROVIN_JOBS:-$(nproc)}" --target tessel-soak
if [ $# -eq 0 ]; then set -- --hours 1; fi
exec "$build/tests/reliability/tessel-soak" "$@"
