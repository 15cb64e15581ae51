#!/usr/bin/env bash
# Plays the session matrix (44.1, 48, 96 kHz x blocks of 1 to 4096 x three sounds, with
# start, stop and changes between blocks) and fails on any allocation or lock on the audio
# threads. Default: ten hours of audio. Options go to the test: --hours H, --minutes M, --jobs N.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" tessel-rt-safety
if [ $# -eq 0 ]; then set -- --hours 10; fi
exec "$build/tests/reliability/tessel-rt-safety" "$@"
