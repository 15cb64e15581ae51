#!/usr/bin/env bash
# The Windows program's window under wine, on a private display with a session bus and a
# PipeWire server that wine's pulse driver plays into: the window opens titled "Tessel
# Serovin"; Space starts a session and its sound reaches the null sink (its monitor recorded,
# above -50 dBFS RMS); a second launch with --stop hands over, exits 0, and the session falls
# silent; Ctrl+Q quits with status 0, and the settings are in %APPDATA%, where the framework
# puts them; a save that Windows refuses (the file made read-only) leaves them as they were. Skipped (77) where wine or the Windows build is missing.
windows_build="${SEROVIN_WINDOWS_BUILD_DIR:-${SEROVIN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}/build-windows}"
windows_app="$windows_build/tessel-serovin.exe"
skip() { echo "[windows_window] SKIPPED: $*" >&2; exit 77; }
command -v wine >/dev/null && command -v wineserver >/dev/null || skip "wine is not installed (scripts/install-deps.sh installs it)"
[ -f "$windows_app" ] || skip "no tessel-serovin.exe in $windows_build (scripts/build-windows.sh builds it)"

# The application the helpers start and watch is wine running the Windows program.
SEROVIN_APP=$(command -v wine)
export SEROVIN_APP
source "$(dirname "$0")/lib.sh"

e2e_init 300
export WINEPREFIX="$E2E_DIR/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# wine's server for this prefix, started here so that the exit trap can stop it by its id,
# once it has ended every program of the prefix (the services wine starts for itself outlive a
# server that only ends).
e2e_stop_at_exit WINESERVER_PID
windows_cleanup() {
    local status=$?
    set +e
    timeout 20 wineserver -k 2>/dev/null
    (exit "$status")
    e2e_cleanup
}
trap windows_cleanup EXIT
e2e_start_display
e2e_start_bus
e2e_start_pipewire
wineserver -f -p >"$E2E_DIR/wineserver.log" 2>&1 &
WINESERVER_PID=$!
timeout 120 wine wineboot -i >"$E2E_DIR/wineboot.log" 2>&1 || e2e_fail "wineboot failed: $(tail -n 5 "$E2E_DIR/wineboot.log")"
e2e_log "wine prefix ready"

speakers="$E2E_DIR/test-speakers.raw"
e2e_record_sink test-speakers "$speakers"

# RMS of the last SECONDS of the recording, in dBFS (-200 for silence).
rms_db() {
    local bytes
    bytes=$(awk -v s="$1" -v r="$E2E_RECORD_BYTES_PER_SECOND" 'BEGIN { printf "%d", s * r }')
    tail -c "$bytes" "$speakers" | od -An -v -t d2 -w2 | awk '
        { s += $1 * $1; n++ }
        END { if (n == 0 || s == 0) print -200; else printf "%.1f", 10 * log(s / n / 32768 / 32768) / log(10) }'
}
louder_than() { awk -v a="$(rms_db 1)" -v b="$1" 'BEGIN { exit !(a > b) }'; }
quieter_than() { awk -v a="$(rms_db 1)" -v b="$1" 'BEGIN { exit !(a < b) }'; }

e2e_launch_app "$windows_app" --sound night-sky
e2e_log "the window \"Tessel Serovin\" is on screen ($APP_WIN)"
quieter_than -60 || e2e_fail "sound before any session: $(rms_db 1) dBFS"

timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
timeout 10 xdotool key space
e2e_wait_until 20 "sound on Test Speakers" louder_than -50 \
    || e2e_fail "Space: no sound reached the null sink ($(rms_db 1) dBFS RMS over the last second)"
e2e_log "Space: the session plays, $(rms_db 1) dBFS RMS on the sink's monitor"

status=0
timeout 30 wine "$windows_app" --stop >"$E2E_DIR/second.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || e2e_fail "the second launch with --stop exited with $status: $(cat "$E2E_DIR/second.log")"
kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the first window ended when the second launch handed over"
e2e_wait_until 15 "the session to fade out" quieter_than -70 \
    || e2e_fail "after --stop the sink still plays ($(rms_db 1) dBFS RMS)"
e2e_log "--stop: handed over with status 0, the session faded to $(rms_db 1) dBFS"

timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
timeout 10 xdotool key ctrl+q
e2e_expect_exit 20 "Ctrl+Q"
settings="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Tessel Serovin iOS/Tessel Serovin iOS.settings"
[ -f "$settings" ] || e2e_fail "no settings file in %APPDATA%: $(find "$WINEPREFIX/drive_c/users" -name '*.settings')"
grep -q 'name="sound" val="2"' "$settings" || e2e_fail "the settings do not hold the sound chosen: $(cat "$settings")"
e2e_log "the settings are in %APPDATA%\\Tessel Serovin iOS, with the sound chosen"

cp "$settings" "$E2E_DIR/settings.before"
chmod a-w "$settings"
e2e_launch_app "$windows_app" --sound warm-light
timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
timeout 10 xdotool key ctrl+q
e2e_expect_exit 20 "Ctrl+Q with the settings read-only"
cmp -s "$E2E_DIR/settings.before" "$settings" || e2e_fail "a refused save changed the settings: $(cat "$settings")"
grep -q 'could not be saved' "$E2E_DIR/app-$APP_RUNS.log" \
    || e2e_fail "the refused save was not reported: $(cat "$E2E_DIR/app-$APP_RUNS.log")"
[ -z "$(find "$(dirname "$settings")" -name '*_temp*')" ] || e2e_fail "the refused save left its temporary file"
e2e_log "a refused save: $(tr -d '\r' <"$E2E_DIR/app-$APP_RUNS.log" | grep 'could not be saved')"
