#!/usr/bin/env bash
# Builds everything and runs the whole test suite: first the core built alone, as on a machine
# without any desktop library, then the unit tests and end-to-end scripts of the whole program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
"$root/scripts/test-core.sh"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
