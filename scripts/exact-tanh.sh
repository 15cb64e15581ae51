#!/usr/bin/env bash
# The long check of the fast hyperbolic tangents: every one of the 2^32 floats through each
# kernel against the C library's std::tanh (float), with subnormals kept and flushed, on every
# core (about half a minute on 15 cores). Prints, per kernel and mode, how many floats differ
# (must be 0) and how many came from a fallback. Options: --threads T.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_BUILD_DIR:-$root/build}"
threads=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) threads="$2"; shift 2 ;;
    *) echo "usage: $0 [--threads T]" >&2; exit 2 ;;
  esac
done
"$root/scripts/build.sh" tessel-core-tests >/dev/null
SEROVIN_TANH_EVERY_FLOAT=1 SEROVIN_TANH_THREADS="$threads" \
  exec "$build/tests/tessel-core-tests" --gtest_filter='*ExactTanhFloats*'
