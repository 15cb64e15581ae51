#!/usr/bin/env bash
# While a session plays the machine must not suspend, and only then. The desktop's own services
# answer: the desktop portal with its GTK back end (which, without GNOME's session manager,
# refuses anything but idle: the program must take that as no portal) and xfce4-power-manager,
# which keeps the freedesktop power-management inhibitors and answers HasInhibit. Checked with
# the real program: nothing held while it rests; held through the power manager once a session
# plays, with suspend asked of the portal for the window and never the screen's idle; released
# when the session completes, is stopped, loses its device, and when the program quits.
source "$(dirname "$0")/lib.sh"

e2e_init 300
for tool in /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gtk xfce4-power-manager dbus-monitor \
    dbus-update-activation-environment dbus-send; do
    command -v "$tool" >/dev/null || e2e_fail "missing tool $tool (scripts/install-deps.sh)"
done

MONITOR_PID="" PORTAL_PID="" PORTAL_GTK_PID="" POWER_PID=""
e2e_stop_also POWER_PID PORTAL_PID PORTAL_GTK_PID MONITOR_PID

e2e_start_display
e2e_start_bus
export XDG_CURRENT_DESKTOP=GNOME
# Back ends that the bus starts by itself must see the display too.
dbus-update-activation-environment DISPLAY XDG_CURRENT_DESKTOP
MONITOR="$E2E_DIR/bus-monitor.log"
dbus-monitor --session >"$MONITOR" 2>&1 &
MONITOR_PID=$!

bus_has_name() {
    timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
portal_ready() { bus_has_name org.freedesktop.portal.Desktop; }
portal_gtk_ready() { bus_has_name org.freedesktop.impl.portal.desktop.gtk; }
power_ready() { bus_has_name org.freedesktop.PowerManagement; }
e2e_start_service PORTAL_GTK_PID portal-gtk portal_gtk_ready /usr/libexec/xdg-desktop-portal-gtk
e2e_start_service PORTAL_PID portal portal_ready /usr/libexec/xdg-desktop-portal -r
start_power_manager() { e2e_start_service POWER_PID power-manager power_ready xfce4-power-manager --no-daemon; }
start_power_manager
e2e_log "the desktop portal (GTK back end) and xfce4-power-manager are on the bus"

# What the power manager says: "true", "false", or "gone" when it is no longer there.
held() {
    local reply
    if ! kill -0 "$POWER_PID" 2>/dev/null; then
        echo gone
        return
    fi
    reply=$(timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.PowerManagement \
        /org/freedesktop/PowerManagement/Inhibit org.freedesktop.PowerManagement.Inhibit.HasInhibit 2>/dev/null) \
        || { echo gone; return; }
    sed -n 's/^ *boolean //p' <<<"$reply"
}
is_held() { [ "$(held)" = true ]; }
calls() { grep -c -E "$1" "$MONITOR" || true; }
released_calls() { calls 'interface=org.freedesktop.PowerManagement.Inhibit; member=UnInhibit'; }

expect_held() {
    local from=$1 what=$2
    e2e_wait_until 3 "$what" is_held || e2e_fail "$what: no suspend inhibitor 3 s later (HasInhibit: $(held))"
    e2e_log "$what: suspend held $(e2e_since "$from") s later"
}

# expect_released FROM WHAT RELEASES_BEFORE: HasInhibit false within 3 s. Without a system bus
# xfce4-power-manager may crash as an inhibitor goes; the bus then shows whether the program
# let go (its UnInhibit, or its connection closing as it quits), and the manager is started again.
expect_released() {
    local from=$1 what=$2 before=$3 state
    e2e_wait_until 3 "$what" eval '[ "$(held)" != true ]' || e2e_fail "$what: suspend is still held 3 s later"
    state=$(held)
    if [ "$state" = gone ]; then
        sleep 0.5
        [ "$(released_calls)" -gt "$before" ] || [ -z "$APP_PID" ] \
            || e2e_fail "$what: the power manager went, and the program never released its inhibitor"
        e2e_log "$what: released $(e2e_since "$from") s later (xfce4-power-manager crashed on the release: $(tail -n 2 "$E2E_DIR/power-manager.log" | tr '\n' ' '))"
        wait "$POWER_PID" 2>/dev/null || true
        POWER_PID=""
        start_power_manager
    else
        e2e_log "$what: released $(e2e_since "$from") s later"
    fi
}

never_held_for() {
    local start
    start=$(e2e_now)
    while e2e_before "$start" "$1"; do
        [ "$(held)" != true ] || e2e_fail "$2: suspend is held although no session plays"
        sleep 0.2
    done
    e2e_log "$2: nothing held for $1 s"
}

start_session() {
    # The power manager may have crashed after the last release (see expect_released).
    kill -0 "$POWER_PID" 2>/dev/null || { wait "$POWER_PID" 2>/dev/null || true; start_power_manager; }
    # shellcheck disable=SC2046
    e2e_click $(e2e_start_button_centre)
    STARTED=$(e2e_now)
}

# A whole 10-minute session on a device that takes every block at once: over in seconds.
e2e_use_null_device
e2e_launch_app --minutes 10
never_held_for 2 "at rest"
before=$(released_calls)
start_session
e2e_wait_until 3 "a hold" eval '[ "$(calls "PowerManagement.Inhibit; member=Inhibit$")" -ge 1 ]' \
    || e2e_fail "the session plays and nothing asked the power manager for an inhibitor"
e2e_log "the session asked for an inhibitor $(e2e_since "$STARTED") s after Start"
e2e_status_reads 'Your session is complete' 30 "the session's end"
expect_released "$STARTED" "the completed session" "$before"
never_held_for 2 "after the completion"
e2e_close_app

# The portal was asked for suspend alone, for the window, and refused.
portal_asks=$(awk '/interface=org.freedesktop.portal.Inhibit; member=Inhibit$/ { getline w; getline f; print w "|" f }' "$MONITOR")
e2e_log "the portal was asked: $portal_asks"
[ -n "$portal_asks" ] || e2e_fail "the portal was never asked"
grep -q -v -E '^ *string "x11:[0-9a-f]+"\| *uint32 4$' <<<"$portal_asks" \
    && e2e_fail "the portal was asked for something else than suspend for an X11 window: $portal_asks"
grep -A1 -E 'interface=org.freedesktop.portal.Request; member=Response$' "$MONITOR" | grep -q 'uint32 2' \
    || e2e_fail "the portal's GTK back end did not refuse suspend"
e2e_log "the portal refused suspend as its GTK back end does; the power manager held it instead"

# On the real sound server, in real time: a session stopped, one that loses its device, and one
# playing as the program quits.
e2e_start_pipewire
: >"$HOME/.asoundrc"
e2e_launch_app --minutes 10
e2e_status_reads 'Ready when you are' 15 "on PipeWire"
never_held_for 2 "at rest on PipeWire"
window_hex=$(printf 'x11:%x' "$APP_WIN")

start_session
expect_held "$STARTED" "a session playing"
grep -q "string \"$window_hex\"" "$MONITOR" || e2e_fail "the portal was not given the window $window_hex as parent"
before=$(released_calls)
# shellcheck disable=SC2046
e2e_click $(e2e_start_button_centre)
stopped=$(e2e_now)
e2e_status_reads 'Ready when you are' 20 "after Stop"
expect_released "$stopped" "the stopped session" "$before"
never_held_for 2 "after the stop"

start_session
expect_held "$STARTED" "a second session"
before=$(released_calls)
e2e_kill_service WIREPLUMBER_PID
lost=$(e2e_now)
e2e_log "killed wireplumber"
expect_released "$lost" "the session without its device" "$before"
e2e_start_wireplumber
e2e_log "wireplumber started again"
never_held_for 4 "after the device came back"
e2e_wait_until 10 "the device back" eval '! e2e_start_button_disabled' || e2e_fail "Start stays disabled after wireplumber came back"

start_session
expect_held "$STARTED" "a session playing as the program quits"
before=$(released_calls)
quit=$(e2e_now)
e2e_close_app
expect_released "$quit" "the program quit" "$before"
e2e_log "passed"
