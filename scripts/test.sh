#!/usr/bin/env bash
# Builds everything and runs the whole test suite: first the core built alone, as on a machine
# without any desktop library, then the Windows programs (tested under wine by the suite), then
# the unit tests and end-to-end scripts of the whole program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
"$root/scripts/test-core.sh"
# Where no MinGW-w64 can be had the Windows tests report themselves skipped.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  "$root/scripts/build-windows.sh"
else
  echo "test: no MinGW-w64 compiler: the Windows programs are not built and their tests are skipped" >&2
fi
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
