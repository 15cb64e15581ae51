#!/usr/bin/env bash
# Rewrites tests/golden/engine-output.txt from the current build's audio output.
# Only for a deliberate change of sound: the regular suite compares against the file.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" tessel-core-tests
HOME="$build/test-home" "$build/tests/tessel-core-tests" \
  --gtest_also_run_disabled_tests --gtest_filter='GoldenOutputData.DISABLED_Regenerate'
git -C "$root" diff --stat -- tests/golden
