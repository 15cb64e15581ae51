#!/usr/bin/env bash
# Configures (once) and builds into build/ on every core: everything, or the targets named.
# SEROVIN_BUILD_DIR names another folder, and SEROVIN_CMAKE_OPTIONS adds options to its
# first configuration (scripts/tsan.sh builds with ThreadSanitizer this way).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  read -r -a options <<<"${SEROVIN_CMAKE_OPTIONS:-}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "${SEROVIN_JOBS:-$(nproc)}" "${targets[@]}"
