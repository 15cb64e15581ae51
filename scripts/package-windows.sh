#!/usr/bin/env bash
# Makes the Windows package with CPack from the cross build (scripts/build-windows.sh) and
# prints its path: tessel-serovin-<version>-windows-x64.zip, in build-windows/ (or
# $SEROVIN_WINDOWS_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_WINDOWS_BUILD_DIR:-$root/build-windows}"
"$root/scripts/build-windows.sh" serovin_app tessel-render >&2
rm -f "$build"/tessel-serovin-*-windows-x64.zip
(cd "$build" && cpack -G ZIP >&2)
zips=("$build"/tessel-serovin-*-windows-x64.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || { echo "package-windows.sh: cpack made no single zip: ${zips[*]}" >&2; exit 1; }
echo "${zips[0]}"
