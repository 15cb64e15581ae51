#!/usr/bin/env bash
# The command line as a person, a shortcut or a script uses it. --help and --version print and
# exit 0 without a display. Options given at the first launch are applied before the window
# shows, and saved, as the matching clicks would be. A later launch hands its options to the
# running window, which applies them in order, and exits 0: one window stays, showing the
# chosen sound and the countdown, without taking the focus from another window (a launch without
# options brings it to the front); --start while a session plays does nothing; --stop fades it.
# A bad option exits 2 with a message and changes nothing; --help never reaches the window.
source "$(dirname "$0")/lib.sh"

e2e_init 180
command -v xmessage >/dev/null || e2e_skip "missing tool xmessage (scripts/install-deps.sh installs it)"

e2e_stop_at_exit OTHER_PID

settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"

stored() { [ -f "$settings" ] && sed -n "s/.*name=\"$1\" val=\"\\([^\"]*\\)\".*/\\1/p" "$settings"; }

expect_stored() {
    awk -v s="$(stored "$1")" -v want="$2" 'BEGIN { exit !(s != "" && (s - want) ^ 2 < 1e-12) }' \
        || e2e_fail "$3: the settings hold $1 \"$(stored "$1")\", expected $2"
}

status_line() {
    # shellcheck disable=SC2046
    e2e_expect_text "$1" "$2" "$3" $(e2e_status_region) -psm 7
}

# The chosen sound button is filled dark, the others light.
chosen_sound() {
    local shot i x y h
    e2e_layout
    shot=$(e2e_shot)
    for i in 0 1 2; do
        x="SOUND${i}_X" y="SOUND${i}_Y" h="SOUND${i}_H"
        [ "$(e2e_luma "$shot" $((${!x} + 16)) $((${!y} + ${!h} / 2)))" -lt 140 ] && echo "$i"
    done
}

chosen_is() { [ "$(chosen_sound | tr '\n' ' ')" = "$1 " ]; }

expect_chosen_sound() {
    e2e_wait_until 5 "sound $1 chosen" chosen_is "$1" \
        || e2e_fail "$2: the chosen sound buttons are \"$(chosen_sound | tr '\n' ' ')\", expected $1"
}

volume_on_screen() {
    # shellcheck disable=SC2046
    e2e_read $(e2e_volume_value_region) -psm 7
}

active_is() { [ "$(timeout 10 xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

expect_in_background() {
    sleep 1
    ! active_is "$APP_WIN" || e2e_fail "$1 brought the window to the front"
}

windows_shown() {
    { timeout 10 xdotool search --all --onlyvisible --name '^Tessel Serovin$' 2>/dev/null || true; } | grep -c .
}

# launch_again STATUS ARGS...: a later launch, which must end by itself with STATUS.
launch_again() {
    local want=$1 status=0
    shift
    timeout 10 "$SEROVIN_APP" "$@" >"$E2E_DIR/again.out" 2>"$E2E_DIR/again.err" || status=$?
    [ "$status" -eq "$want" ] || e2e_fail "a launch with \"$*\" exited with status $status, expected $want: $(cat "$E2E_DIR/again.err")"
}

# Help and version need no display, and never reach a running instance.
for args in --help -h --version; do
    status=0
    env -u DISPLAY "$SEROVIN_APP" "$args" >"$E2E_DIR/out.txt" 2>"$E2E_DIR/err.txt" || status=$?
    [ "$status" -eq 0 ] || e2e_fail "$args without a display exited with status $status: $(cat "$E2E_DIR/err.txt")"
    [ ! -s "$E2E_DIR/err.txt" ] || e2e_fail "$args printed on stderr: $(cat "$E2E_DIR/err.txt")"
    if [ "$args" = --version ]; then
        [ "$(cat "$E2E_DIR/out.txt")" = "Tessel Serovin 0.2.0" ] || e2e_fail "--version printed \"$(cat "$E2E_DIR/out.txt")\""
    else
        for word in --sound --minutes --volume --reverb --delay --start --stop --help --version \
                    Space Ctrl+Q 'Tessel Serovin iOS.settings'; do
            grep -qF -- "$word" "$E2E_DIR/out.txt" || e2e_fail "$args does not mention $word: $(cat "$E2E_DIR/out.txt")"
        done
    fi
done
e2e_log "--help, -h and --version print and exit 0 without a display"

e2e_start_display
e2e_start_jack
e2e_use_file_device

# A bad option at the first launch: status 2, a message, no window, nothing saved.
for args in "--bogus" "--minutes 15" "--volume 101" "--sound loud" "--sound"; do
    # shellcheck disable=SC2086
    launch_again 2 $args
    grep -q . "$E2E_DIR/again.err" || e2e_fail "\"$args\" exited 2 without a message"
    [ ! -e "$settings" ] || e2e_fail "\"$args\" wrote the settings"
done
e2e_log "bad options exit 2: $(cat "$E2E_DIR/again.err")"

# The first launch applies its options before the window shows, and saves them.
e2e_launch_app --sound warm-light --volume 30 --delay 0
expect_chosen_sound 1 "launched with --sound warm-light"
[ "$(volume_on_screen)" = "30%" ] || e2e_fail "launched with --volume 30: the screen reads \"$(volume_on_screen)\""
expect_stored sound 1 "launched with --sound warm-light"
expect_stored volume 0.3 "launched with --volume 30"
expect_stored delay 0 "launched with --delay 0"
status_line 10 'Ready when you are' "launched without --start"
e2e_log "the first launch's options are on screen and saved"

# Another window takes the focus; help, the version and a bad option never reach the running
# window, nor does a launch with options take the focus back.
xmessage -name other-window -center "another window" >/dev/null 2>&1 &
OTHER_PID=$!
e2e_wait_until 10 "another window in front" eval '! active_is "$APP_WIN" && [ -n "$(xdotool search --classname other-window)" ]' \
    || e2e_fail "another window did not take the focus"
launch_again 0 --help
grep -q -- '--start' "$E2E_DIR/again.out" || e2e_fail "--help while running printed: $(cat "$E2E_DIR/again.out")"
launch_again 0 --version
expect_in_background "--help and --version"

# A bad option later: status 2, the running window untouched.
before=$(md5sum "$settings")
launch_again 2 --sound night-sky --minutes 15 --start
sleep 1
[ "$(md5sum "$settings")" = "$before" ] || e2e_fail "a launch with a bad option changed the settings"
expect_chosen_sound 1 "after a launch with a bad option"
status_line 2 'Ready when you are' "after a launch with a bad option"
expect_in_background "a launch with a bad option"

# A later launch hands its options over, in order, and leaves one window.
launch_again 0 --sound night-sky --minutes 20 --start
status_line 5 '(20:00|19:5[0-9]) remaining' "after a launch with --sound night-sky --minutes 20 --start"
expect_chosen_sound 2 "after --sound night-sky"
[ "$(windows_shown)" -eq 1 ] || e2e_fail "$(windows_shown) windows after a later launch"
kill -0 "$APP_PID" || e2e_fail "the running instance ended"
expect_in_background "a launch with options"
expect_stored sound 2 "after --sound night-sky"
expect_stored minutes 20 "after --minutes 20"
e2e_expect_device_runs "$(e2e_capture_file default)" "playing after --start"
status_line 5 '19:5[0-9] remaining' "a little later"

# --start while it plays does nothing: the countdown goes on.
sleep 1
launch_again 0 --start
sleep 1
status_line 3 '19:([0-4][0-9]|5[0-6]) remaining' "after --start while playing"

# --stop is the Stop button.
launch_again 0 --stop
status_line 3 'Fading gently' "after --stop"
status_line 10 'Ready when you are' "after the stop fade"
[ "$(windows_shown)" -eq 1 ] || e2e_fail "$(windows_shown) windows at the end"

# A launch without options asks for the window.
launch_again 0
e2e_wait_until 5 "the window in front" active_is "$APP_WIN" || e2e_fail "a plain launch did not bring the window to the front"
e2e_log "a plain launch brought the window to the front"

e2e_close_app
