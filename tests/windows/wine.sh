# Shared steps of the Windows tests: the Windows programs cross-built by
# scripts/build-windows.sh, run under wine in a prefix of their own that the exit trap removes.
# Where wine or the Windows build is missing the test says so and exits 77, which ctest reports
# as skipped. Sourced, not run.

set -euo pipefail

WIN_NAME=$(basename "$0" .sh)
WIN_BUILD="${SEROVIN_WINDOWS_BUILD_DIR:-${SEROVIN_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}/build-windows}"
WIN_DIR=""
WIN_SERVER_PID=""

win_log() { printf '[%s] %s\n' "$WIN_NAME" "$*" >&2; }
win_fail() { printf '[%s] FAIL: %s\n' "$WIN_NAME" "$*" >&2; exit 1; }
win_skip() { printf '[%s] SKIPPED: %s\n' "$WIN_NAME" "$*" >&2; exit 77; }

win_cleanup() {
    local status=$?
    trap - EXIT
    # Every program of the prefix, through its server (which knows them all: the services
    # wine starts for itself outlive a server that only ends), then the server.
    if [ -n "$WIN_SERVER_PID" ]; then
        timeout 20 wineserver -k 2>/dev/null || true
        kill "$WIN_SERVER_PID" 2>/dev/null || true
        wait "$WIN_SERVER_PID" 2>/dev/null || true
    fi
    [ -z "$WIN_DIR" ] || rm -rf "$WIN_DIR"
    exit "$status"
}

# win_init PROGRAM...: skips unless wine and every named program of the Windows build are
# there; then a temporary folder ($WIN_DIR/work) and a fresh wine prefix in it.
win_init() {
    command -v wine >/dev/null || win_skip "wine is not installed (scripts/install-deps.sh installs it)"
    command -v wineserver >/dev/null || win_skip "wineserver is not installed (scripts/install-deps.sh installs wine)"
    local program
    for program in "$@"; do
        [ -f "$WIN_BUILD/$program" ] || win_skip "no $program in $WIN_BUILD (scripts/build-windows.sh builds it)"
    done
    WIN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/serovin-windows-$WIN_NAME.XXXXXX")
    mkdir -p "$WIN_DIR/work"
    trap win_cleanup EXIT
    export WINEPREFIX="$WIN_DIR/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineserver -f -p >"$WIN_DIR/wineserver.log" 2>&1 &
    WIN_SERVER_PID=$!
    timeout 120 wine wineboot -i >"$WIN_DIR/wineboot.log" 2>&1 || win_fail "wineboot failed: $(tail -n 5 "$WIN_DIR/wineboot.log")"
    win_log "wine prefix ready in $WINEPREFIX"
}
