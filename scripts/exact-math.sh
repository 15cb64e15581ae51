#!/usr/bin/env bash
# The long check of ExactMath against glibc 2.36, the C library whose sin, cos, tan, exp and
# pow (2, y) it follows (docs/exact-maths.md says what this proves):
#   - every call the program makes in 18 whole sessions (3 sounds, 44.1 and 48 kHz, blocks 1,
#     256 and 512, 600 s each), compared as it happens;
#   - random arguments, a billion per function by default, half where the program's own lie,
#     half anywhere or near an edge of the library's ways, on both kernels, half of them with
#     subnormals flushed;
#   - the filter's tangent for every float cutoff from 20 Hz to 0.45 of 44.1, 48, 88.2 and 96 kHz;
#   - pow (2, n / 12) for every int n >= -69;
#   - the emulated fused multiply-add against the processor's, a billion by default;
#   - with MinGW-w64 and wine installed, the same hashes from a Windows build of ExactMath.
# Prints what it compared and how many differ (all must be 0). Takes some minutes.
# Options: --threads T (default 6), --millions M random arguments per function (1000).
# --record instead rewrites tests/core/GlibcReference.h, the results the regular tests compare with,
# from this system's C library (only on glibc 2.36).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
threads=6 millions=1000 record=0
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads="$2"; shift 2 ;;
    --millions) millions="$2"; shift 2 ;;
    --record) record=1; shift ;;
    *) echo "usage: $0 [--threads T] [--millions M] | --record" >&2; exit 2 ;;
  esac
done
version=$(dpkg-query -W -f='${Version}' libc6)
case "$version" in
  2.36-*) ;;
  *) echo "libc6 is $version; ExactMath follows glibc 2.36" >&2; exit 1 ;;
esac

if [ "$record" = 1 ]; then
  "$root/scripts/build.sh" tessel-core-tests >/dev/null
  out="$root/tests/core/GlibcReference.h"
  lines=$(SEROVIN_RECORD_GLIBC=1 "$build/tests/tessel-core-tests" \
    --gtest_filter='ExactMath.*:Modes/ExactTanhFloats.*' | sed -n 's/^reference: //p')
  cat >"$out" <<HEADER
// Written by scripts/exact-math.sh --record from libc6 $version; do not edit.
// glibc's results over the tests' fixed arguments (tests/support/MathSamples.h and the
// ExactTanh sample), for the tests that must hold on every system.
#pragma once

#include <cstdint>

namespace glibc_reference
{
struct Value
{
    uint64_t argument;
    uint64_t result;
};

constexpr uint64_t mathSampleCount = 1 << 20;
// sin, cos, tan and exp at every tableStride-th of the sample's arguments.
constexpr uint64_t tableStride = 4096;
constexpr uint64_t tableLength = mathSampleCount / tableStride;

$lines
} // namespace glibc_reference
HEADER
  echo "wrote $out"
  exit 0
fi

"$root/scripts/build.sh" tessel-exact-math-check tessel-exact-math-hashes >/dev/null
check="$build/tests/tessel-exact-math-check"
status=0
for what in sessions random cutoffs notes fma; do
  "$check" "$what" "$threads" "$millions" || status=1
done

echo "ExactMath's hashes over the tests' arguments, Linux:"
linux=$("$build/tests/tessel-exact-math-hashes")
echo "$linux" | sed 's/^/  /'
if echo "$linux" | grep -q "NOT glibc's"; then status=1; fi
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -ffp-contract=off -static -I"$root" -I"$root/tests" \
    -o "$work/hashes.exe" "$root/tests/exactmath/ExactMathHashes.cpp" "$root/sim/ExactMath.cpp" "$root/sim/ExactMathTables.cpp"
  export WINEPREFIX="$work/wine" WINEDEBUG=-all
  wine wineboot -i >/dev/null 2>&1 || true
  windows=$(wine "$work/hashes.exe" | tr -d '\r')
  echo "The same from a MinGW-w64 build under wine:"
  echo "$windows" | sed 's/^/  /'
  if [ "$windows" = "$linux" ]; then
    echo "  Windows and Linux give the same hashes"
  else
    echo "  Windows and Linux DIFFER"
    status=1
  fi
else
  echo "(no MinGW-w64 or wine: the Windows build is not compared)"
fi
exit $status
