#!/usr/bin/env bash
# Media keys as a desktop sends them: the application on a private session bus, driven by
# playerctl, the desktop's own player control. The track shown is the chosen sound and length
# with the installed icon, and follows a click on another sound; the player's volume is the
# volume slider, both ways. Play starts a session and never restarts one, Stop fades it,
# PlayPause follows the start button, the playback status follows the screen (announced as it
# changes), Raise brings a minimised window back and Quit quits. The bus thread and the launch
# listener sleep while nothing happens. Without any session bus the application runs as usual.
# The window carries the program's icon.
source "$(dirname "$0")/lib.sh"

e2e_init 180
for tool in dbus-send playerctl xprop; do
    command -v "$tool" >/dev/null || e2e_skip "missing tool $tool (scripts/install-deps.sh installs it)"
done

player=TesselSerovin
FOLLOW_PID=""
TITLE_PID=""
VOLUME_PID=""
settings="$HOME/.Tessel Serovin iOS/Tessel Serovin iOS.settings"

e2e_stop_also VOLUME_PID TITLE_PID FOLLOW_PID

playerctl_() { timeout 10 playerctl -p "$player" "$@"; }

player_listed() { timeout 10 playerctl -l 2>/dev/null | grep -qx "$player"; }

status_is() { [ "$(playerctl_ status 2>/dev/null)" = "$1" ]; }

expect_status() {
    e2e_wait_until 5 "playback status" status_is "$1" \
        || e2e_fail "$2: playerctl reads status \"$(playerctl_ status 2>&1)\", expected \"$1\""
}

status_line() { e2e_read $(e2e_status_region) -psm 7; }

expect_status_line() {
    # shellcheck disable=SC2046
    e2e_expect_text "$1" "$2" "$3" $(e2e_status_region) -psm 7
}

call_root() {
    timeout 10 dbus-send --session --print-reply --dest="org.mpris.MediaPlayer2.$player" \
        /org/mpris/MediaPlayer2 "org.mpris.MediaPlayer2.$1" >/dev/null \
        || e2e_fail "the $1 call failed"
}

root_property() {
    timeout 10 dbus-send --session --print-reply=literal --dest="org.mpris.MediaPlayer2.$player" \
        /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
        string:org.mpris.MediaPlayer2 "string:$1" | sed 's/^ *variant *//; s/^ *//'
}

metadata_is() { [ "$(playerctl_ metadata "$1" 2>/dev/null)" = "$2" ]; }

expect_metadata() {
    e2e_wait_until 5 "metadata $1" metadata_is "$1" "$2" \
        || e2e_fail "$3: playerctl reads $1 \"$(playerctl_ metadata "$1" 2>&1)\", expected \"$2\""
}

# The volume percentage beside the "Volume" heading.
volume_on_screen() {
    # shellcheck disable=SC2046
    e2e_read $(e2e_volume_value_region) -psm 7
}

stored_volume() {
    [ -f "$settings" ] || return 0
    sed -n 's/.*name="volume" val="\([^"]*\)".*/\1/p' "$settings"
}

stored_volume_is() {
    awk -v s="$(stored_volume)" -v want="$1" 'BEGIN { exit !(s != "" && (s - want) ^ 2 < 1e-12) }'
}

# Wake-ups of the application's thread named $1 (context switches it made or suffered).
wakeups_of() {
    local task
    for task in /proc/"$APP_PID"/task/*; do
        [ "$(cat "$task/comm" 2>/dev/null)" = "$1" ] || continue
        awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }' "$task/status"
        return 0
    done
    e2e_fail "the application has no thread named \"$1\""
}

# The threads named sleep while nothing they serve happens: at most a handful of wake-ups each
# in 5 s, where the screen's timer ticks a hundred times.
expect_asleep() {
    local what=$1 name before=() i=0 woke
    shift
    for name in "$@"; do before+=("$(wakeups_of "$name")"); done
    sleep 5
    for name in "$@"; do
        woke=$(($(wakeups_of "$name") - before[i++]))
        [ "$woke" -le 5 ] || e2e_fail "$what: the \"$name\" thread woke $woke times in 5 s"
        e2e_log "$what: the \"$name\" thread woke $woke times in 5 s"
    done
}

e2e_start_display
e2e_start_jack
e2e_use_file_device
e2e_start_bus
# The icon as installed, found in the data folders (set after the window manager started, which
# would read its themes there).
export XDG_DATA_DIRS="$SEROVIN_SOURCE_DIR/data"
icon_url="file://$SEROVIN_SOURCE_DIR/data/icons/hicolor/256x256/apps/org.tesselserovin.TesselSerovin.png"

e2e_launch_app
expect_status_line 10 'Ready when you are' "idle with a device"

icon=$(timeout 10 xprop -id "$APP_WIN" _NET_WM_ICON | sed -n 1,2p)
grep -q 'Icon (128 x 128)' <<<"$icon" || e2e_fail "the window carries no 128x128 icon: $icon"
e2e_log "window icon: 128 x 128"

e2e_wait_until 10 "player on the bus" player_listed || e2e_fail "playerctl does not list $player: $(playerctl -l 2>&1)"
[ "$(root_property Identity)" = "Tessel Serovin" ] || e2e_fail "Identity is \"$(root_property Identity)\""
[ "$(root_property DesktopEntry)" = "org.tesselserovin.TesselSerovin" ] \
    || e2e_fail "DesktopEntry is \"$(root_property DesktopEntry)\""
[ -f "$SEROVIN_SOURCE_DIR/data/$(root_property DesktopEntry).desktop" ] \
    || e2e_fail "DesktopEntry names no menu entry of this program"
expect_status Stopped "idle"
expect_asleep "idle" "Media keys" "Launches"

# The track is the chosen sound and length, by the program, with its icon.
expect_metadata xesam:title "Still water" "idle"
expect_metadata xesam:artist "Tessel Serovin" "idle"
expect_metadata mpris:length 600000000 "idle, 10 minutes"
expect_metadata mpris:artUrl "$icon_url" "idle"
playerctl -p "$player" metadata --format '{{xesam:title}}' --follow >"$E2E_DIR/title.log" 2>&1 &
TITLE_PID=$!
e2e_wait_until 5 "title follower" grep -qx "Still water" "$E2E_DIR/title.log" || e2e_fail "playerctl --follow printed no title"
e2e_layout
e2e_click $((SOUND2_X + SOUND2_W / 2)) $((SOUND2_Y + SOUND2_H / 2))
e2e_wait_until 5 "the new title announced" grep -qx "Night sky" "$E2E_DIR/title.log" \
    || e2e_fail "a click on Night sky was not announced: $(tr '\n' ' ' <"$E2E_DIR/title.log")"
expect_metadata xesam:title "Night sky" "after a click on Night sky"
e2e_log "a click on Night sky: the track is \"Night sky\", announced"

# The player's volume is the volume slider: set from the desktop it moves the slider and is
# saved; a moved slider is announced.
[ "$(playerctl_ volume)" = "0.500000" ] || e2e_fail "the player's volume reads $(playerctl_ volume), the slider 50%"
playerctl -p "$player" volume --follow >"$E2E_DIR/volume.log" 2>&1 &
VOLUME_PID=$!
playerctl_ volume 0.3
e2e_wait_until 5 "the slider at 30%" eval '[ "$(volume_on_screen)" = "30%" ]' \
    || e2e_fail "playerctl volume 0.3: the screen reads \"$(volume_on_screen)\""
e2e_wait_until 5 "volume saved" stored_volume_is 0.3 || e2e_fail "volume 0.3 is not saved: \"$(stored_volume)\""
e2e_log "playerctl volume 0.3: the slider reads 30%, saved"
e2e_layout
e2e_click $((SLIDER0_X + SLIDER0_W * 3 / 4)) $((SLIDER0_Y + SLIDER0_H / 2))
e2e_wait_until 5 "the slider moved" eval '[ "$(volume_on_screen)" != "30%" ]' || e2e_fail "a click did not move the slider"
shown=$(volume_on_screen)
e2e_wait_until 5 "the move announced" eval 'awk -v v="$(tail -n 1 "$E2E_DIR/volume.log")" -v s="${shown%\%}" "BEGIN { exit !((v - s / 100) ^ 2 < 1e-6) }"' \
    || e2e_fail "the slider at $shown: playerctl --follow saw $(tr '\n' ' ' <"$E2E_DIR/volume.log")"
e2e_log "the slider moved to $shown: announced, playerctl reads $(playerctl_ volume)"

playerctl -p "$player" status --follow >"$E2E_DIR/follow.log" 2>&1 &
FOLLOW_PID=$!
e2e_wait_until 5 "status follower" grep -qx Stopped "$E2E_DIR/follow.log" || e2e_fail "playerctl --follow printed nothing"

# Play starts a session.
playerctl_ play
expect_status_line 5 '(10:00|9:5[0-9]) remaining' "after playerctl play"
expect_status Playing "playing"
e2e_expect_device_runs "$(e2e_capture_file default)" "playing"
track=$(playerctl_ metadata mpris:trackid)

# Play again does not restart it: the countdown goes on.
sleep 2
playerctl_ play
sleep 1
expect_status_line 5 '9:5[0-6] remaining' "after a second playerctl play"
expect_asleep "playing" "Media keys" "Launches"

# Stop fades it out; then the screen is ready again and the status announced as stopped.
playerctl_ stop
expect_status_line 3 'Fading gently' "after playerctl stop"
expect_status Playing "fading"
expect_status_line 10 'Ready when you are' "after the stop fade"
expect_status Stopped "stopped"

# PlayPause is the start button: start, stop, and nothing while fading.
playerctl_ play-pause
expect_status_line 5 '(10:00|9:5[0-9]) remaining' "after play-pause"
[ "$(playerctl_ metadata mpris:trackid)" != "$track" ] || e2e_fail "the new session has the last one's track id $track"
playerctl_ play-pause
expect_status_line 3 'Fading gently' "after the second play-pause"
playerctl_ play-pause
expect_status_line 10 'Ready when you are' "after play-pause while fading"
sleep 1
text=$(status_line)
grep -q 'Ready when you are' <<<"$text" || e2e_fail "play-pause while fading started a session: \"$text\""

# Every change of the status was announced: Stopped, Playing, Stopped, Playing, Stopped.
e2e_wait_until 5 "announcements" test "$(grep -c . "$E2E_DIR/follow.log")" -ge 5 || true
follow=$(tr '\n' ' ' <"$E2E_DIR/follow.log")
[ "$follow" = "Stopped Playing Stopped Playing Stopped " ] || e2e_fail "playerctl --follow saw: $follow"
e2e_log "announced: $follow"

# Raise brings a minimised window back to the front.
timeout 10 xdotool windowminimize --sync "$APP_WIN" || e2e_fail "could not minimise the window"
e2e_window_viewable "$APP_WIN" && e2e_fail "the window is still viewable after minimising"
call_root Raise
e2e_wait_until 5 "raised" e2e_window_viewable "$APP_WIN" || e2e_fail "Raise did not bring the window back"
e2e_log "Raise brought the minimised window back"

# Quit quits, as closing the window does.
call_root Quit
e2e_expect_exit 15 "Quit"

# Without any session bus the application runs as usual.
e2e_stop_pid "$FOLLOW_PID" TERM
FOLLOW_PID=""
e2e_stop_pid "$BUS_PID" TERM
BUS_PID=""
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_DIR/no-bus"
e2e_launch_app
expect_status_line 10 'Ready when you are' "idle without a session bus"
# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
expect_status_line 5 '(10:00|9:5[0-9]) remaining' "started without a session bus"
e2e_close_app
