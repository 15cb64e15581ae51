#!/usr/bin/env bash
# Started where there is no graphical display (DISPLAY unset, as over SSH, or naming a display
# that cannot be opened): one line on stderr that says so, exit status 1, and nothing created:
# no window, no instance channel in the runtime folder, no settings folder in HOME.
source "$(dirname "$0")/lib.sh"

e2e_init 60

# A display number that nothing on this machine serves.
unused_display() {
    local number
    while :; do
        number=$((2000 + RANDOM % 5000))
        [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ] && break
    done
    echo ":$number"
}

# expect_refused WHAT MESSAGE [DISPLAY]: runs the application without a usable display.
expect_refused() {
    local what=$1 message=$2 status=0 lines
    if [ $# -ge 3 ]; then
        DISPLAY=$3 timeout 20 "$SEROVIN_APP" >"$E2E_DIR/out.txt" 2>"$E2E_DIR/err.txt" || status=$?
    else
        (unset DISPLAY; exec timeout 20 "$SEROVIN_APP") >"$E2E_DIR/out.txt" 2>"$E2E_DIR/err.txt" || status=$?
    fi
    [ "$status" -eq 1 ] || e2e_fail "$what: exit status $status, expected 1; stderr: $(cat "$E2E_DIR/err.txt")"
    lines=$(wc -l <"$E2E_DIR/err.txt")
    [ "$lines" -eq 1 ] || e2e_fail "$what: expected one line on stderr, got $lines: $(cat "$E2E_DIR/err.txt")"
    [ "$(cat "$E2E_DIR/err.txt")" = "$message" ] \
        || e2e_fail "$what: stderr reads \"$(cat "$E2E_DIR/err.txt")\", expected \"$message\""
    [ ! -s "$E2E_DIR/out.txt" ] || e2e_fail "$what: printed on stdout: $(cat "$E2E_DIR/out.txt")"
    [ -z "$(ls -A "$HOME")" ] || e2e_fail "$what: created in HOME: $(ls -A "$HOME")"
    [ -z "$(ls -A "$XDG_RUNTIME_DIR")" ] || e2e_fail "$what: created in the runtime folder: $(ls -A "$XDG_RUNTIME_DIR")"
    e2e_log "$what: status 1, \"$message\""
}

intro="Tessel Serovin needs a graphical display;"
expect_refused "DISPLAY unset" "$intro DISPLAY is not set"
expect_refused "DISPLAY empty" "$intro DISPLAY is not set" ""
display=$(unused_display)
expect_refused "DISPLAY $display (nothing serves it)" "$intro cannot open display $display" "$display"
expect_refused "DISPLAY that is not a display name" "$intro cannot open display nowhere" "nowhere"

# The same program starts where there is a display: the check refuses only what it should.
e2e_start_display
e2e_use_no_device
e2e_launch_app
e2e_close_app
e2e_log "passed"
