#!/usr/bin/env bash
# Plays one "No time limit" session per sound at 48 kHz for the given length and checks
# every sample, the status and the clock. Default: one hour. Options: --hours H, --minutes M.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" tessel-soak
if [ $# -eq 0 ]; then set -- --hours 1; fi
exec "$build/tests/reliability/tessel-soak" "$@"
