#!/usr/bin/env bash
# Prints the project's version, as CMakeLists.txt's project() gives it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sed -n 's/^project(TesselSerovin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
