#!/usr/bin/env bash
# Cross-builds the Windows programs (tessel-serovin.exe, tessel-render.exe and the core's
# tests) with MinGW-w64 into build-windows/ ($SEROVIN_WINDOWS_BUILD_DIR names another folder),
# the targets named or everything. They run from their folder: the compiler's runtime is
# linked into them. pkg-config is shown no .pc file at all, so nothing of this machine's
# libraries reaches the Windows build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_WINDOWS_BUILD_DIR:-$root/build-windows}"
"$root/scripts/install-deps.sh"
mkdir -p "$build/no-pkgconfig"
export PKG_CONFIG_LIBDIR="$build/no-pkgconfig" PKG_CONFIG_PATH=
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/WindowsToolchain.cmake" \
    -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 -DSEROVIN_BENCH=OFF
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "${SEROVIN_JOBS:-$(nproc)}" "${targets[@]}"
