#!/usr/bin/env bash
# A second launch of the program opens no second window: it hands over to the running
# instance, which comes to the front with the keyboard focus, and exits. Checked with real
# processes under Xvfb and openbox, in a private HOME and runtime folder.
set -uo pipefail

app="${SEROVIN_APP:?SEROVIN_APP must name the application binary}"
work="$(mktemp -d)"
pids=()

cleanup() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid="${pids[i]}"
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits up to $1 seconds for the command that follows to succeed.
within() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

start() {
    "$@" &
    pids+=($!)
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
within 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"

start openbox --sm-disable >/dev/null 2>&1
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
within 10 wm_ready || fail "openbox did not start"

# The program's shown windows. While it starts, the framework maps and replaces its window
# once before the size limits are set: only a window with them is the one that stays.
windows() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Tessel Serovin$' 2>/dev/null); do
        xprop -id "$w" WM_NORMAL_HINTS 2>/dev/null | grep -q "minimum size" && echo "$w"
    done
}
window_count() { windows | wc -l; }
has_windows() { [ "$(window_count)" -ge "$1" ]; }
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
viewable() { xwininfo -id "$1" | grep -q "Map State: IsViewable"; }

# Launches the program again and expects it to leave at once, successfully.
launch_again() {
    local status
    timeout 10 "$app" >/dev/null 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "a second launch ended with status $status"
}

expect_one_window_in_front() {
    local first_pid="$1" win="$2"
    within 5 active_is "$win" || fail "the running window was not brought to the front ($3)"
    within 2 viewable "$win" || fail "the running window is not shown ($3)"
    [ "$(xdotool getwindowfocus)" = "$win" ] || fail "the running window has no keyboard focus ($3)"
    [ "$(window_count)" -eq 1 ] || fail "$(window_count) windows after a second launch ($3)"
    kill -0 "$first_pid" 2>/dev/null || fail "the running instance died ($3)"
}

# Starts the instance that later launches hand over to; sets $first and $win.
launch_first() {
    "$app" >"$work/$1.log" 2>&1 &
    first=$!
    pids+=("$first")
    within 10 has_windows 1 || fail "no window opened ($1)"
    win="$(windows)"
}

# Opens a window of another program, which takes the focus from ours.
take_focus_away() {
    local name="$1"
    start xmessage -name "$name" -center "another window" >/dev/null 2>&1
    within 5 eval '! active_is "$win" && [ -n "$(xdotool search --classname "$name")" ]' \
        || fail "another window did not take the focus ($name)"
}

launch_first "first launch"
take_focus_away other
launch_again
expect_one_window_in_front "$first" "$win" "behind another window"

# Minimised, it comes back too.
xdotool windowminimize "$win"
within 5 eval '! viewable "$win"' || fail "the window did not minimise"
launch_again
expect_one_window_in_front "$first" "$win" "minimised"

# Several launches at once are all handed over.
launches=()
for _ in 1 2 3 4 5 6; do
    timeout 10 "$app" >/dev/null 2>&1 &
    launches+=($!)
done
for pid in "${launches[@]}"; do
    wait "$pid" || fail "one of several simultaneous launches ended with status $?"
done
[ "$(window_count)" -eq 1 ] || fail "$(window_count) windows after simultaneous launches"
kill -0 "$first" 2>/dev/null || fail "the running instance died after simultaneous launches"

# An instance that crashed leaves its pipe behind; the next launch still opens its window
# and then guards it as before.
kill -KILL "$first"
wait "$first" 2>/dev/null
within 5 eval '[ "$(window_count)" -eq 0 ]' || fail "the crashed instance's window stayed"
launch_first "after a crash"
take_focus_away other-after-crash
launch_again
expect_one_window_in_front "$first" "$win" "after a crash"

# Closing the window still quits the program cleanly.
wmctrl -i -c "$win"
within 10 eval '! kill -0 "$first" 2>/dev/null' || fail "closing the window did not quit"
wait "$first"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status after its window closed"

echo "PASS: one window per user, brought to the front"
