# Shared steps of the end-to-end scripts: a private display with a window manager, a private
# audio device paced in real time, the application as a direct child, and eyes (screenshots and
# OCR) and hands (xdotool) to use it as a person would. Sourced, not run.
#
# Every wait is bounded; whatever a script starts is stopped by the exit trap, by its process id.

set -euo pipefail

E2E_NAME=$(basename "$0" .sh)
# The status that ctest counts as a skipped test (tests/CMakeLists.txt sets SKIP_RETURN_CODE).
E2E_SKIP_STATUS=77
E2E_START=$EPOCHREALTIME
E2E_DIR=""
E2E_KEEP=0
APP_PID=""
APP_WIN=""
APP_RUNS=0
E2E_CANDIDATE=""
XVFB_PID=""
OPENBOX_PID=""
JACK_PID=""
BUS_PID=""
XSETTINGS_PID=""
WATCHDOG_PID=""
# A second program a script may start beside the application (a bare window of the framework).
BARE_PID=""
PIPEWIRE_PID=""
WIREPLUMBER_PID=""
PIPEWIRE_PULSE_PID=""
E2E_RECORDERS=()

e2e_log() {
    printf '[%s %6.1fs] %s\n' "$E2E_NAME" "$(e2e_elapsed)" "$*" >&2
}

# Ends the whole script, also from inside a command substitution.
e2e_fail() {
    printf '[%s %6.1fs] FAIL: %s\n' "$E2E_NAME" "$(e2e_elapsed)" "$*" >&2
    E2E_KEEP=1
    [ "$BASHPID" = "$$" ] || kill -USR1 "$$"
    exit 1
}

e2e_elapsed() {
    awk -v a="$E2E_START" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}

e2e_now() { printf '%s' "$EPOCHREALTIME"; }

# Seconds since the given e2e_now reading, as a decimal.
e2e_since() {
    awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}

e2e_before() {  # true while fewer than $2 seconds have passed since reading $1
    awk -v a="$1" -v b="$EPOCHREALTIME" -v t="$2" 'BEGIN { exit !(b - a < t) }'
}

# e2e_wait_until TIMEOUT WHAT COMMAND...: runs COMMAND every 0.1 s until it succeeds.
e2e_wait_until() {
    local timeout=$1 what=$2 start
    shift 2
    start=$(e2e_now)
    while ! "$@"; do
        if ! e2e_before "$start" "$timeout"; then
            e2e_log "gave up waiting for $what after ${timeout}s"
            return 1
        fi
        sleep 0.1
    done
}

# ---------------------------------------------------------------------------------------------
# Set-up and teardown

# e2e_init [LIMIT]: a private HOME and runtime folder, the exit trap, and a watchdog that ends the
# script after LIMIT seconds (default 120) so that nothing can hang the suite.
e2e_init() {
    local limit=${1:-120}
    : "${SEROVIN_APP:?SEROVIN_APP must name the application binary}"
    [ -x "$SEROVIN_APP" ] || e2e_fail "no application binary at $SEROVIN_APP"
    local tool
    for tool in Xvfb openbox wmctrl xdotool xwininfo import /usr/bin/convert tesseract jackd jack_lsp; do
        command -v "$tool" >/dev/null || e2e_skip "missing tool $tool (scripts/install-deps.sh installs it)"
    done

    E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/serovin-e2e-$E2E_NAME.XXXXXX")
    mkdir -p "$E2E_DIR/home" "$E2E_DIR/run" "$E2E_DIR/shots"
    chmod 700 "$E2E_DIR/run"
    export HOME="$E2E_DIR/home"
    export XDG_RUNTIME_DIR="$E2E_DIR/run"
    export XDG_CONFIG_HOME="$HOME/.config"
    unset ALSA_CONFIG_PATH JACK_DEFAULT_SERVER
    # Only a PipeWire server that the script starts in its runtime folder is ever reached.
    unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SERVER
    # A JACK client must never start a server of its own behind the test's back.
    export JACK_NO_START_SERVER=1

    trap e2e_cleanup EXIT
    trap 'e2e_log "interrupted"; E2E_KEEP=1; exit 130' INT TERM
    trap 'exit 1' USR1
    e2e_start_watchdog "$limit"
}

e2e_start_watchdog() {
    local limit=$1 main=$$
    (
        sleep "$limit" &
        nap=$!
        trap 'kill "$nap" 2>/dev/null; exit 0' TERM
        wait "$nap"
        echo "[$E2E_NAME] watchdog: still running after ${limit}s, stopping" >&2
        kill -TERM "$main"
    ) &
    WATCHDOG_PID=$!
}

# Stops one process that this script started: a polite signal first, SIGKILL if it lingers.
e2e_stop_pid() {
    local pid=$1 signal=$2 start
    [ -n "$pid" ] || return 0
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    kill "-$signal" "$pid" 2>/dev/null || true
    start=$(e2e_now)
    while kill -0 "$pid" 2>/dev/null && e2e_before "$start" 5; do sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
        e2e_log "process $pid ignored SIG$signal, killing it"
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

# e2e_stop_also VAR...: the variables that hold the process ids of helpers the script starts
# itself; the exit trap stops each with SIGTERM, in this order, before what the library started.
E2E_OWN_PIDS=()
e2e_stop_also() { E2E_OWN_PIDS+=("$@"); }

# e2e_stop_at_exit NAME...: variables that will hold the pids of what the script starts; each
# starts empty, and the exit trap stops whatever they hold then.
e2e_stop_at_exit() {
    local name
    for name in "$@"; do printf -v "$name" '%s' ""; done
    e2e_stop_also "$@"
}

# e2e_use_probe: PROBE runs the accessibility probe (atspi_probe.py), each call at most 30 s.
e2e_use_probe() { PROBE=(timeout 30 /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi_probe.py"); }

e2e_cleanup() {
    local status=$? own
    trap - EXIT INT TERM USR1
    [ "$status" -eq 0 ] || [ "$status" -eq "$E2E_SKIP_STATUS" ] || E2E_KEEP=1
    e2e_stop_orca
    for own in "${E2E_OWN_PIDS[@]}"; do e2e_stop_pid "${!own:-}" TERM; done
    e2e_stop_pid "$APP_PID" INT
    e2e_stop_pid "$BARE_PID" TERM
    e2e_stop_recorders
    e2e_stop_pipewire
    e2e_stop_pid "$BUS_PID" TERM
    e2e_stop_pid "$XSETTINGS_PID" TERM
    e2e_stop_pid "$OPENBOX_PID" TERM
    e2e_stop_pid "$JACK_PID" TERM
    e2e_release_killed_jack
    e2e_stop_pid "$XVFB_PID" TERM
    e2e_stop_pid "$WATCHDOG_PID" TERM
    if [ -n "$E2E_DIR" ] && [ -d "$E2E_DIR" ]; then
        if [ "$E2E_KEEP" -eq 1 ]; then
            local keep="${SEROVIN_BUILD_DIR:-${TMPDIR:-/tmp}}/e2e-artifacts/$E2E_NAME"
            rm -rf "$keep"
            mkdir -p "$keep"
            (cd "$E2E_DIR" && find . -type f ! -name '*.raw' -exec cp --parents {} "$keep" \;) || true
            echo "[$E2E_NAME] logs and screenshots kept in $keep" >&2
        fi
        rm -rf "$E2E_DIR"
    fi
    exit "$status"
}

# e2e_start_display [WxH]: a display of its own (1280x1024 unless given) with openbox drawing
# real title bars. The number is drawn at random from a high range, away from the small fixed
# numbers that people and other tools tend to use.
e2e_start_display() {
    local size=${1:-1280x1024} attempt number ready
    for attempt in 1 2 3 4 5 6 7 8; do
        number=$((300 + RANDOM % 600))
        [ ! -e "/tmp/.X$number-lock" ] && [ ! -e "/tmp/.X11-unix/X$number" ] || continue
        rm -f "$E2E_DIR/display.fifo"
        mkfifo "$E2E_DIR/display.fifo"
        Xvfb ":$number" -displayfd 3 -screen 0 "${size}x24" -noreset -nolisten tcp \
            3>"$E2E_DIR/display.fifo" >"$E2E_DIR/xvfb.log" 2>&1 &
        XVFB_PID=$!
        ready=$(timeout 20 head -n 1 "$E2E_DIR/display.fifo") || ready=""
        [ "$ready" = "$number" ] && break
        e2e_stop_pid "$XVFB_PID" TERM
        XVFB_PID=""
    done
    [ -n "$XVFB_PID" ] || e2e_fail "Xvfb did not start: $(cat "$E2E_DIR/xvfb.log")"
    export DISPLAY=":$number"
    e2e_start_service OPENBOX_PID openbox e2e_wm_running openbox --sm-disable
    e2e_log "display $DISPLAY with openbox"
}

e2e_wm_running() {
    timeout 10 wmctrl -m 2>/dev/null | grep -q '^Name: Openbox'
}

# e2e_start_service VAR NAME READY COMMAND...: starts COMMAND in the background with its output
# in NAME.log, keeps its process id in VAR and waits until READY succeeds while it runs.
e2e_start_service() {
    local var=$1 name=$2 ready=$3
    shift 3
    "$@" >"$E2E_DIR/$name.log" 2>&1 &
    printf -v "$var" '%s' "$!"
    e2e_wait_until 20 "$name" e2e_service_ready "${!var}" "$name" "$ready" \
        || e2e_fail "$name did not get ready: $(cat "$E2E_DIR/$name.log")"
}

e2e_service_ready() {
    kill -0 "$1" 2>/dev/null || e2e_fail "$2 ended: $(cat "$E2E_DIR/$2.log")"
    "$3"
}

# A private session bus, its address exported for whatever starts afterwards. With an argument,
# dbus-daemon's configuration file in place of the session's.
e2e_start_bus() {
    command -v dbus-daemon >/dev/null || e2e_skip "missing tool dbus-daemon (scripts/install-deps.sh installs it)"
    dbus-daemon "${1:---session}" --nofork --print-address=1 >"$E2E_DIR/bus.address" 2>"$E2E_DIR/bus.log" &
    BUS_PID=$!
    e2e_wait_until 10 "session bus" test -s "$E2E_DIR/bus.address" \
        || e2e_fail "dbus-daemon did not start: $(cat "$E2E_DIR/bus.log")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_DIR/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    e2e_log "private session bus at $DBUS_SESSION_BUS_ADDRESS"
}

# e2e_need_portal: skips unless the desktop portal and its GTK back end are installed.
e2e_need_portal() {
    [ -x /usr/libexec/xdg-desktop-portal ] && [ -x /usr/libexec/xdg-desktop-portal-gtk ] \
        || e2e_skip "missing xdg-desktop-portal or xdg-desktop-portal-gtk (scripts/install-deps.sh installs them)"
}

e2e_portal_answers() {
    timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
        org.freedesktop.DBus.Properties.Get string:org.freedesktop.portal.FileChooser string:version >/dev/null 2>&1
}

# e2e_start_portal: xdg-desktop-portal with its GTK back end on the session bus, as a GNOME
# desktop has them, once it answers; PORTAL_PID and PORTAL_GTK_PID are stopped at exit.
e2e_start_portal() {
    export XDG_CURRENT_DESKTOP=GNOME
    timeout 10 dbus-update-activation-environment DISPLAY XDG_CURRENT_DESKTOP >/dev/null 2>&1 || true
    /usr/libexec/xdg-desktop-portal-gtk >"$E2E_DIR/portal-gtk.log" 2>&1 &
    PORTAL_GTK_PID=$!
    /usr/libexec/xdg-desktop-portal -r >"$E2E_DIR/portal.log" 2>&1 &
    PORTAL_PID=$!
    e2e_stop_also PORTAL_PID PORTAL_GTK_PID
    e2e_wait_until 20 "the desktop portal" e2e_portal_answers || e2e_fail "the portal did not answer: $(cat "$E2E_DIR/portal.log")"
}

# A private session bus on which no desktop portal can start: every service the session bus
# would start on demand but the portals, as on a desktop that has none installed.
e2e_start_bus_without_portal() {
    local services="$E2E_DIR/bus-services" file
    mkdir -p "$services"
    for file in /usr/share/dbus-1/services/*.service; do
        case "${file##*/}" in
            org.freedesktop.portal.* | org.freedesktop.impl.portal.*) ;;
            *) cp "$file" "$services/" ;;
        esac
    done
    cat >"$E2E_DIR/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$E2E_DIR</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    e2e_start_bus "--config-file=$E2E_DIR/bus.conf"
}

# e2e_start_xsettings SCALE: the desktop's settings daemon publishing a window scale, as GNOME,
# KDE and Xfce do; e2e_stop_xsettings ends it and waits until the screen has none.
e2e_start_xsettings() {
    command -v xsettingsd >/dev/null || e2e_skip "missing tool xsettingsd (scripts/install-deps.sh installs it)"
    printf 'Gdk/WindowScalingFactor %s\n' "$1" >"$E2E_DIR/xsettingsd.conf"
    e2e_start_service XSETTINGS_PID xsettingsd e2e_xsettings_published xsettingsd -c "$E2E_DIR/xsettingsd.conf"
    e2e_log "xsettingsd publishes Gdk/WindowScalingFactor $1"
}

e2e_stop_xsettings() {
    e2e_stop_pid "$XSETTINGS_PID" TERM
    XSETTINGS_PID=""
    e2e_wait_until 5 "the settings withdrawn" eval '! e2e_xsettings_published' \
        || e2e_fail "the screen's XSETTINGS selection still has an owner"
}

# Whether a settings manager owns the screen's XSETTINGS selection.
e2e_xsettings_published() {
    /usr/bin/python3 - "$DISPLAY" 2>/dev/null <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(sys.argv[1].encode())
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_XSETTINGS_S0", 0)) else 1)
PY
}

# ---------------------------------------------------------------------------------------------
# Audio devices, written into the private HOME before the application starts

# A private JACK server with the dummy driver: it pulls audio at the pace of the wall clock.
e2e_start_jack() {
    e2e_release_dead_jacks
    export JACK_DEFAULT_SERVER="serovin-e2e-$$"
    e2e_start_service JACK_PID jackd e2e_jack_ready \
        env JACK_NO_AUDIO_RESERVATION=1 jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512
    e2e_log "JACK server $JACK_DEFAULT_SERVER running"
}

e2e_jack_ready() {
    timeout 10 jack_lsp 2>/dev/null | grep -q '^system:playback_1$'
}

# e2e_kill_jack: ends the JACK server at once, as a crash would. JACK keeps one table of at most
# eight servers for the whole machine, and a server killed outright leaves its entry there for
# good ("Too many servers already active" for everyone once eight are left); the exit trap
# frees it: a server started under the same name takes over a dead one's entry, and a polite
# stop removes it.
E2E_JACK_KILLED=""
e2e_kill_jack() {
    kill -KILL "$JACK_PID"
    wait "$JACK_PID" 2>/dev/null || true
    JACK_PID=""
    E2E_JACK_KILLED=$JACK_DEFAULT_SERVER
}

e2e_release_killed_jack() {
    [ -n "$E2E_JACK_KILLED" ] || return 0
    e2e_release_jack_entry "$E2E_JACK_KILLED"
    E2E_JACK_KILLED=""
}

# e2e_release_jack_entry NAME: frees the table entry of a server that is gone.
e2e_release_jack_entry() {
    local name=$1 pid start
    JACK_NO_AUDIO_RESERVATION=1 jackd -n "$name" -d dummy -r 48000 -p 512 \
        >"$E2E_DIR/jackd-release-$name.log" 2>&1 &
    pid=$!
    start=$(e2e_now)
    while kill -0 "$pid" 2>/dev/null && ! JACK_DEFAULT_SERVER=$name e2e_jack_ready \
        && e2e_before "$start" 10; do sleep 0.1; done
    e2e_stop_pid "$pid" TERM
}

# A test run that was itself killed (a watchdog, a person's Ctrl+C twice, a session that
# stopped) can leave its server's entry behind too; entries whose server no longer runs are
# freed before a new one is started, so leftovers never fill the table for later runs.
e2e_release_dead_jacks() {
    local registry=/dev/shm/jack-shm-registry name
    [ -r "$registry" ] || return 0
    for name in $(strings "$registry" | sed -n 's/^jack-[0-9]*:\(serovin-e2e-[0-9]*\):$/\1/p' | sort -u); do
        pgrep -f -x "jackd -n $name .*" >/dev/null && continue
        e2e_log "freeing the JACK table entry of $name, whose server is gone"
        e2e_release_jack_entry "$name"
    done
}

# The default ALSA device plays into $E2E_DIR/<name>.raw and on into the JACK server; the same
# for every extra name given, each shown in device lists as "<Name> speakers".
e2e_use_file_device() {
    local extra
    {
        echo 'pcm.!default { type plug  slave.pcm "capture_default" }'
        e2e_capture_pcm default
        for extra in "$@"; do
            echo "pcm.$extra { type plug  slave.pcm \"capture_$extra\""
            echo "  hint { show on  description \"${extra^} speakers\" } }"
            e2e_capture_pcm "$extra"
        done
        echo 'pcm.tojack { type jack  playback_ports { 0 system:playback_1  1 system:playback_2 } }'
    } >"$HOME/.asoundrc"
}

e2e_capture_pcm() {
    echo "pcm.capture_$1 { type file  slave.pcm \"tojack\"  file \"$E2E_DIR/$1.raw\"  format \"raw\" }"
}

# What the file PCM writes: the JACK side's format, 32-bit float, 2 channels, 48000 Hz.
E2E_CAPTURE_BYTES_PER_SECOND=384000

# A device that takes every block at once: sessions run far faster than real time (a
# 10-minute session is over in seconds).
e2e_use_null_device() {
    echo 'pcm.!default { type null }' >"$HOME/.asoundrc"
}

# No usable device at all: ALSA reads an empty configuration, so not even the machine's own
# cards or sound servers are found.
e2e_use_no_device() {
    : >"$E2E_DIR/empty-alsa.conf"
    export ALSA_CONFIG_PATH="$E2E_DIR/empty-alsa.conf"
}

e2e_capture_file() { printf '%s/%s.raw' "$E2E_DIR" "$1"; }

e2e_file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# e2e_bytes_written FILE SECONDS: bytes that reach FILE during SECONDS of wall time, counting a
# file that is truncated and written afresh (a device opened again) from its new start.
e2e_bytes_written() {
    local file=$1 seconds=$2 start previous size total=0
    previous=$(e2e_file_size "$file")
    start=$(e2e_now)
    while e2e_before "$start" "$seconds"; do
        sleep 0.1
        size=$(e2e_file_size "$file")
        if [ "$size" -ge "$previous" ]; then
            total=$((total + size - previous))
        else
            total=$((total + size))
        fi
        previous=$size
    done
    echo "$total"
}

e2e_file_grows() {
    [ "$(e2e_bytes_written "$1" 0.3)" -gt 0 ]
}

# e2e_expect_device_runs FILE WHAT: FILE starts to grow within 10 s (a device takes a moment to
# open), then grows at about real-time pace over two seconds (a device that is not paced would
# write a hundred times as much).
e2e_expect_device_runs() {
    local file=$1 what=$2 bytes rate
    e2e_wait_until 10 "$what" e2e_file_grows "$file" \
        || e2e_fail "$what: the device plays nothing, $file does not grow"
    bytes=$(e2e_bytes_written "$file" 2)
    rate=$(awk -v b="$bytes" -v r="$E2E_CAPTURE_BYTES_PER_SECOND" 'BEGIN { printf "%.2f", b / 2 / r }')
    e2e_log "$what: $bytes bytes in 2 s ($rate x real time)"
    awk -v x="$rate" 'BEGIN { exit !(x > 0.4 && x < 2.5) }' \
        || e2e_fail "$what: the device should play at real-time pace, wrote $rate x real time"
}

e2e_expect_device_idle() {
    local file=$1 what=$2 bytes
    bytes=$(e2e_bytes_written "$file" 1)
    [ "$bytes" -eq 0 ] || e2e_fail "$what: expected no audio in $file, got $bytes bytes in 1 s"
    e2e_log "$what: nothing written in 1 s"
}

# e2e_peak_of_last FILE SECONDS: the largest absolute sample in the last SECONDS of FILE.
e2e_peak_of_last() {
    local file=$1 seconds=$2 bytes
    bytes=$(awk -v s="$seconds" -v r="$E2E_CAPTURE_BYTES_PER_SECOND" 'BEGIN { printf "%d", s * r }')
    tail -c "$bytes" "$file" | od -An -v -f -w4 | awk '
        { v = $1 < 0 ? -$1 : $1; if (v > m) m = v }
        END { printf "%.6f", m + 0 }'
}

# ---------------------------------------------------------------------------------------------
# A private PipeWire server in the script's runtime folder, as a desktop runs it

# e2e_start_pipewire: pipewire at a graph rate of 48000 Hz, wireplumber as its session manager
# and pipewire-pulse for pactl. The only speakers are a null sink described as "Test Speakers"
# (node name test-speakers), which wireplumber makes and makes the default: like a desktop's
# sound cards, it goes away with the session manager and comes back with it. Needs e2e_start_bus
# first.
e2e_start_pipewire() {
    local tool
    for tool in pipewire wireplumber pipewire-pulse pw-cli pw-dump pw-metadata pw-record pactl; do
        command -v "$tool" >/dev/null || e2e_skip "missing tool $tool (scripts/install-deps.sh installs it)"
    done
    [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || e2e_fail "e2e_start_pipewire needs the session bus (e2e_start_bus)"
    mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$XDG_CONFIG_HOME/wireplumber/main.lua.d" \
        "$XDG_CONFIG_HOME/wireplumber/scripts"
    echo 'context.properties = { default.clock.rate = 48000 default.clock.allowed-rates = [ 48000 ] }' \
        >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/graph-rate.conf"
    echo 'load_script("test-speakers.lua")' >"$XDG_CONFIG_HOME/wireplumber/main.lua.d/60-test-speakers.lua"
    cat >"$XDG_CONFIG_HOME/wireplumber/scripts/test-speakers.lua" <<'LUA'
speakers = LocalNode ("adapter", {
  ["factory.name"] = "support.null-audio-sink",
  ["node.name"] = "test-speakers",
  ["node.description"] = "Test Speakers",
  ["media.class"] = "Audio/Sink",
  ["audio.position"] = "FL,FR",
  ["monitor.channel-volumes"] = "true",
})
speakers:activate (Feature.Proxy.BOUND)
LUA
    # pipewire-pulse makes its socket folder after finding it missing, and fails when another
    # client made it in between: there is then nothing left for it to make.
    mkdir -p -m 700 "$XDG_RUNTIME_DIR/pulse"
    e2e_start_pipewire_daemon
    e2e_start_wireplumber
    e2e_start_pipewire_pulse
    e2e_log "PipeWire running with \"Test Speakers\" as the default sink"
}

e2e_start_pipewire_daemon() { e2e_start_service PIPEWIRE_PID pipewire e2e_pipewire_ready pipewire; }
e2e_start_wireplumber() { e2e_start_service WIREPLUMBER_PID wireplumber e2e_default_sink_ready wireplumber; }
e2e_start_pipewire_pulse() { e2e_start_service PIPEWIRE_PULSE_PID pipewire-pulse e2e_pulse_ready pipewire-pulse; }

e2e_pipewire_ready() { timeout 5 pw-cli info 0 >/dev/null 2>&1; }
e2e_default_sink_ready() {
    timeout 5 pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q '"test-speakers"'
}
e2e_pulse_ready() { timeout 5 pactl info >/dev/null 2>&1; }

# Kills one of the three at once, as a crash would, and waits until it is gone.
e2e_kill_service() {
    local var=$1 pid
    pid=${!var}
    [ -n "$pid" ] || return 0
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    printf -v "$var" '%s' ""
}

e2e_stop_pipewire() {
    e2e_stop_pid "$PIPEWIRE_PULSE_PID" TERM
    e2e_stop_pid "$WIREPLUMBER_PID" TERM
    e2e_stop_pid "$PIPEWIRE_PID" TERM
    PIPEWIRE_PULSE_PID="" WIREPLUMBER_PID="" PIPEWIRE_PID=""
}

# e2e_record_sink SINK FILE: records what SINK plays (its monitor) into FILE as raw 16-bit
# stereo at 48000 Hz, from now until the recorder is stopped or the server goes away.
e2e_record_sink() {
    pw-record --target "$1" -P stream.capture.sink=true --rate 48000 --channels 2 --format s16 - \
        >"$2" 2>>"$E2E_DIR/pw-record.log" &
    E2E_RECORDERS+=("$!")
    e2e_wait_until 10 "recorder of $1" e2e_file_grows "$2" || e2e_fail "recording $1 gives nothing"
}

e2e_stop_recorders() {
    local pid
    for pid in "${E2E_RECORDERS[@]}"; do e2e_stop_pid "$pid" TERM; done
    E2E_RECORDERS=()
}

E2E_RECORD_BYTES_PER_SECOND=192000

# e2e_record_peak FILE SECONDS: the largest absolute sample (0..32768) in the last SECONDS of a
# recording.
e2e_record_peak() {
    local bytes
    bytes=$(awk -v s="$2" -v r="$E2E_RECORD_BYTES_PER_SECOND" 'BEGIN { printf "%d", s * r }')
    tail -c "$bytes" "$1" | od -An -v -t d2 -w2 | awk '
        { v = $1 < 0 ? -$1 : $1; if (v > m) m = v }
        END { printf "%d", m + 0 }'
}

# e2e_pipewire_streams: one line per playback stream the server knows, "NODE APPLICATION
# RATE TARGET", where RATE is the rate of its format and TARGET the node name of the sink it is
# linked to ("-" for none).
e2e_pipewire_streams() {
    timeout 10 pw-dump 2>/dev/null | /usr/bin/python3 -c '
import json, sys
objects = json.load(sys.stdin)
nodes = {o["id"]: o for o in objects if o.get("type", "").endswith(":Node")}
links = [o for o in objects if o.get("type", "").endswith(":Link")]
for id, node in nodes.items():
    props = node["info"]["props"]
    if props.get("media.class") != "Stream/Output/Audio":
        continue
    formats = node["info"].get("params", {}).get("Format", [])
    rate = formats[0].get("rate", 0) if formats else 0
    targets = sorted({nodes[l["info"]["input-node-id"]]["info"]["props"].get("node.name", "?")
                      for l in links if l["info"]["output-node-id"] == id and l["info"]["input-node-id"] in nodes})
    name = props.get("application.name", "?").replace(" ", "_")
    print(id, name, rate, ",".join(targets) or "-")
'
}

# The graph's rate as the server announces it.
e2e_pipewire_rate() {
    timeout 10 pw-dump 2>/dev/null | /usr/bin/python3 -c '
import json, sys
for o in json.load(sys.stdin):
    if o.get("type", "").endswith(":Core"):
        print(o["info"]["props"].get("default.clock.rate", 0))
'
}

# ---------------------------------------------------------------------------------------------
# The application

# Starts the application as a direct child of this script, with the arguments given, and waits
# for its main window.
e2e_launch_app() {
    APP_RUNS=$((APP_RUNS + 1))
    "$SEROVIN_APP" "$@" >"$E2E_DIR/app-$APP_RUNS.log" 2>&1 &
    APP_PID=$!
    APP_WIN=""
    E2E_CANDIDATE=""
    e2e_wait_until 30 "main window" e2e_find_app_window \
        || e2e_fail "no window titled \"Tessel Serovin\" stayed on screen"
    e2e_log "application running (pid $APP_PID, window $APP_WIN)"
}

# The framework may show a window and replace it at once (a native title bar makes a new one):
# the main window is the one found, and visible, twice in a row.
e2e_find_app_window() {
    local found
    kill -0 "$APP_PID" 2>/dev/null || e2e_fail "the application ended at start: $(cat "$E2E_DIR/app-$APP_RUNS.log")"
    found=$(e2e_find_window "Tessel Serovin")
    if [ -n "$found" ] && e2e_window_viewable "$found" && [ "$found" = "$E2E_CANDIDATE" ]; then
        APP_WIN=$found
        return 0
    fi
    E2E_CANDIDATE=$found
    sleep 0.2
    return 1
}

e2e_window_viewable() {
    timeout 10 xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# e2e_find_window TITLE: the id of a visible window of the application with exactly this title,
# or nothing.
e2e_find_window() {
    { timeout 10 xdotool search --all --onlyvisible --pid "$APP_PID" --name "^$1\$" 2>/dev/null || true; } | head -n 1
}

# e2e_wait_window TITLE SECONDS: waits until the application has a window with exactly this
# title (it may not be mapped yet); E2E_FOUND_WIN is its id.
E2E_FOUND_WIN=""
e2e_wait_window() {
    local start
    start=$(e2e_now)
    while :; do
        E2E_FOUND_WIN=$(e2e_find_window "$1")
        [ -n "$E2E_FOUND_WIN" ] && return 0
        e2e_before "$start" "$2" || e2e_fail "no window titled \"$1\" within $2 s"
        sleep 0.1
    done
}

e2e_window_gone() { [ -z "$(e2e_find_window "$1")" ]; }

# Sets WIN_X WIN_Y (on the screen) and WIN_W WIN_H of a window's client area.
e2e_geometry() {
    local win=${1:-$APP_WIN} info
    [[ $win =~ ^[0-9]+$ ]] || e2e_fail "e2e_geometry: \"$win\" is not a window id"
    info=$(timeout 10 xwininfo -id "$win" 2>&1) || e2e_fail "window $win is gone: $info"
    WIN_X=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    WIN_Y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    WIN_W=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
    WIN_H=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
}

# Resizes the main window through the window manager and waits until the client has that size.
e2e_resize() {
    local w=$1 h=$2
    timeout 10 wmctrl -i -r "$APP_WIN" -e "0,-1,-1,$w,$h"
    e2e_wait_until 10 "resize" e2e_has_size "$w" "$h" \
        || { e2e_geometry; e2e_fail "window is ${WIN_W}x$WIN_H, asked for ${w}x$h"; }
}

e2e_has_size() {
    e2e_geometry
    [ "$WIN_W" -eq "$1" ] && [ "$WIN_H" -eq "$2" ]
}

# e2e_click X Y [WINDOW]: a left click at a position in a window's client area (default the main
# window), made as a hand makes it: the pointer moves there on the screen, the button goes down
# and comes up a tenth of a second later. (Clicks addressed to a window, or a press and release
# arriving together, were seen to close the framework's drop-down lists as soon as they opened.)
e2e_click() {
    e2e_geometry "${3:-$APP_WIN}"
    timeout 10 xdotool mousemove "$((WIN_X + $1))" "$((WIN_Y + $2))" sleep 0.05 \
        mousedown 1 sleep 0.1 mouseup 1
}

# e2e_wheel X Y up|down COUNT: turns the mouse wheel over a position of the main window.
e2e_wheel() {
    local button=5
    [ "$3" = up ] && button=4
    e2e_geometry
    timeout 10 xdotool mousemove "$((WIN_X + $1))" "$((WIN_Y + $2))" sleep 0.05 \
        click --repeat "$4" --delay 30 "$button"
}

# Closes the main window as a person would, through the window manager's close request, and
# expects the application to quit by itself with exit status 0.
e2e_close_app() {
    timeout 10 wmctrl -i -c "$APP_WIN" || e2e_fail "the window manager could not close window $APP_WIN"
    e2e_expect_exit 15 "its window was closed"
}

# e2e_expect_exit TIMEOUT WHAT: the application quits by itself within TIMEOUT seconds of WHAT,
# with exit status 0; E2E_EXIT_SECONDS is how long it took.
E2E_EXIT_SECONDS=""
e2e_expect_exit() {
    local timeout=$1 what=$2 start status=0
    start=$(e2e_now)
    while kill -0 "$APP_PID" 2>/dev/null; do
        e2e_before "$start" "$timeout" || e2e_fail "the application is still running $timeout s after $what"
        sleep 0.02
    done
    E2E_EXIT_SECONDS=$(e2e_since "$start")
    wait "$APP_PID" || status=$?
    APP_PID=""
    [ "$status" -eq 0 ] \
        || e2e_fail "the application exited with status $status after $what: $(tail -n 20 "$E2E_DIR/app-$APP_RUNS.log")"
    e2e_log "$what: exited with status 0 after $E2E_EXIT_SECONDS s"
}

# ---------------------------------------------------------------------------------------------
# Eyes: screenshots and OCR

# e2e_shot [WINDOW|root]: a screenshot of the screen cropped to the window (default the main
# window; "root" for the whole screen); prints the file name, which sorts in the order the shots
# were taken.
e2e_shot() {
    local win=${1:-$APP_WIN} file crop=()
    file="$E2E_DIR/shots/${EPOCHREALTIME/./}.png"
    if [ "$win" != root ]; then
        e2e_geometry "$win"
        crop=(-crop "${WIN_W}x${WIN_H}+${WIN_X}+${WIN_Y}" +repage)
    fi
    timeout 20 import -window root "${crop[@]}" "$file" || e2e_fail "screenshot failed"
    printf '%s' "$file"
}

# e2e_ocr IMAGE [X Y W H] [-negate] [-psm N]: the text tesseract reads in a region of the image,
# on one line with single spaces.
e2e_ocr() {
    local image=$1 region="" negate="" psm=11 out
    shift
    if [ $# -ge 4 ] && [[ $1 =~ ^[0-9]+$ ]]; then
        region="-crop ${3}x${4}+${1}+${2} +repage"
        shift 4
    fi
    while [ $# -gt 0 ]; do
        case $1 in
            -negate) negate=-negate ;;
            -psm) psm=$2; shift ;;
            *) e2e_fail "e2e_ocr: unknown option $1" ;;
        esac
        shift
    done
    out="${image%.png}-ocr.png"
    # shellcheck disable=SC2086
    timeout 20 /usr/bin/convert "$image" $region -colorspace Gray -resize 300% $negate "$out"
    timeout 30 tesseract "$out" - --psm "$psm" 2>/dev/null | tr -s ' \n\t' '   ' | sed 's/^ //; s/ $//'
}

# e2e_read [X Y W H] [-negate] [-psm N]: OCR of a fresh screenshot of the main window.
e2e_read() {
    e2e_ocr "$(e2e_shot)" "$@"
}

# e2e_wait_text TIMEOUT PATTERN [OCR ARGS...]: waits until the main window shows text matching
# the extended regular expression PATTERN; E2E_SEEN holds the last reading and E2E_SEEN_SHOT the
# screenshot it was read from.
E2E_SEEN=""
E2E_SEEN_SHOT=""
e2e_wait_text() {
    local timeout=$1 pattern=$2 start
    shift 2
    start=$(e2e_now)
    while :; do
        E2E_SEEN_SHOT=$(e2e_shot)
        E2E_SEEN=$(e2e_ocr "$E2E_SEEN_SHOT" "$@")
        grep -Eq -- "$pattern" <<<"$E2E_SEEN" && return 0
        e2e_before "$start" "$timeout" || return 1
        sleep 0.1
    done
}

# e2e_expect_text TIMEOUT PATTERN WHAT [OCR ARGS...]
e2e_expect_text() {
    local timeout=$1 pattern=$2 what=$3
    shift 3
    e2e_wait_text "$timeout" "$pattern" "$@" \
        || e2e_fail "$what: expected /$pattern/ on screen within ${timeout}s, read: \"$E2E_SEEN\""
    e2e_log "$what: read \"$E2E_SEEN\""
}

# e2e_locate IMAGE PHRASE: prints the centre "X Y" of PHRASE (words on one line of text,
# compared without case and trailing punctuation) in IMAGE, read as it is and then, for light
# text on a dark fill, negated; then as a page of text blocks, which finds light captions in dark
# boxes on a light page better; or fails.
e2e_locate() {
    e2e_locate_once "$1" "$2" 11 || e2e_locate_once "$1" "$2" 11 -negate || e2e_locate_once "$1" "$2" 3
}

e2e_locate_once() {
    local image=$1 phrase=$2 psm=$3 negate=${4:-} out
    out="${image%.png}-tsv$negate.png"
    timeout 20 /usr/bin/convert "$image" -colorspace Gray -resize 300% $negate "$out"
    timeout 30 tesseract "$out" - --psm "$psm" tsv 2>/dev/null | awk -F '\t' -v phrase="$phrase" '
        function norm(s) { s = tolower(s); gsub(/[^a-z0-9%:]+$/, "", s); return s }
        BEGIN { n = split(phrase, want, " "); for (i = 1; i <= n; i++) want[i] = norm(want[i]) }
        $1 == 5 && $12 != "" {
            key = $3 "/" $4 "/" $5
            if (key != line) { line = key; count = 0 }
            count++
            word[count] = norm($12); l[count] = $7; t[count] = $8; r[count] = $7 + $9; b[count] = $8 + $10
            if (count >= n) {
                first = count - n + 1
                for (i = 1; i <= n; i++) if (word[first + i - 1] != want[i]) next
                printf "%d %d\n", (l[first] + r[count]) / 6, (t[first] + b[count]) / 6
                found = 1
                exit
            }
        }
        END { exit !found }'
}

# e2e_click_text PHRASE [WINDOW]: finds PHRASE in a window (default the main window) and clicks
# its middle.
e2e_click_text() {
    local phrase=$1 win=${2:-$APP_WIN} shot at
    shot=$(e2e_shot "$win")
    at=$(e2e_locate "$shot" "$phrase") || e2e_fail "\"$phrase\" is not on screen: \"$(e2e_ocr "$shot")\""
    # shellcheck disable=SC2086
    e2e_click $at "$win"
    e2e_log "clicked \"$phrase\" at $at"
}

# e2e_pixel IMAGE X Y: the colour at a pixel, as "R G B" in 0..255.
e2e_pixel() {
    timeout 20 /usr/bin/convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- \
        | sed -n '2s/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p'
}

# e2e_keep_shot IMAGE NAME: copies a screenshot to $SEROVIN_SCREENS_DIR, if that is set.
e2e_keep_shot() {
    [ -n "${SEROVIN_SCREENS_DIR:-}" ] || return 0
    mkdir -p "$SEROVIN_SCREENS_DIR"
    cp "$1" "$SEROVIN_SCREENS_DIR/$2.png"
    e2e_log "screenshot kept: $SEROVIN_SCREENS_DIR/$2.png"
}

# ---------------------------------------------------------------------------------------------
# The screen's fixed places, from the window's client size (set by e2e_geometry)

# e2e_layout: where the program puts things in a window of the main window's client size, from
# the root's layout tool: BAND_Y (the pinned band's top), BUTTON_X BUTTON_Y BUTTON_W BUTTON_H
# (the start button), CIRCLE_X CIRCLE_Y (the breathing circle's centre), and the same four
# for the screen's TITLE, STATUS (the status line),
# SPEAKERS, LENGTH, SOUND0..2, SLIDER0..2 (volume, reverb, delay) and VALUE0..2 (their
# percentages), with the column scrolled to its top.
e2e_layout() {
    e2e_geometry
    local layout
    layout=$("${SEROVIN_ROOT_LAYOUT:?SEROVIN_ROOT_LAYOUT must name the root layout tool}" "$WIN_W" "$WIN_H") \
        || e2e_fail "the root layout tool failed for ${WIN_W}x$WIN_H"
    [[ $layout =~ ^([A-Z0-9_]+=-?[0-9]+[[:space:]]*)+$ ]] || e2e_fail "the root layout tool printed \"$layout\""
    eval "$layout"
}

e2e_start_button() { e2e_layout; }

e2e_start_button_centre() {
    e2e_layout
    echo "$((BUTTON_X + BUTTON_W / 2)) $((BUTTON_Y + BUTTON_H / 2))"
}

# The region "X Y W H" inside the button's border, for reading its caption.
e2e_start_button_region() {
    e2e_layout
    echo "$((BUTTON_X + 12)) $((BUTTON_Y + 6)) $((BUTTON_W - 24)) $((BUTTON_H - 12))"
}

# The region of the status line, across the window and a little above and below it.
e2e_status_region() {
    e2e_layout
    echo "0 $((STATUS_Y - 6)) $WIN_W $((STATUS_H + 12))"
}

# The region of the volume's percentage, from a little before it to the window's edge.
e2e_volume_value_region() {
    e2e_layout
    echo "$((VALUE0_X - 12)) $((VALUE0_Y - 6)) $((WIN_W - VALUE0_X + 12)) $((VALUE0_H + 12))"
}

# e2e_wheel_over_title up|down COUNT: the wheel over the title, where no control passes under
# the pointer to take it.
e2e_wheel_over_title() {
    e2e_layout
    e2e_wheel $((TITLE_X + TITLE_W / 2)) $((TITLE_Y + TITLE_H / 2)) "$1" "$2"
}

# e2e_burst SECONDS: screenshots of the main window, one after another for SECONDS; prints their
# names, oldest first. For texts that last only a moment (the first second of a countdown).
e2e_burst() {
    local start
    start=$(e2e_now)
    while e2e_before "$start" "$1"; do
        e2e_shot
        echo
    done
}

# e2e_luma IMAGE X Y: the brightness of a pixel, 0..255.
e2e_luma() {
    e2e_pixel "$@" | awk '{ printf "%d", 0.299 * $1 + 0.587 * $2 + 0.114 * $3 }'
}

# e2e_start_bare_window: the framework's bare window ($SEROVIN_BARE_WINDOW), the floor a
# measurement holds the program against, placed beside the program's window rather than over
# it so that screenshots see the program. Sets BARE_PID; e2e_cleanup stops it.
e2e_start_bare_window() {
    local bare
    "$SEROVIN_BARE_WINDOW" >"$E2E_DIR/bare-window.log" 2>&1 &
    BARE_PID=$!
    e2e_wait_until 30 "bare window" e2e_bare_window_shows || e2e_fail "the bare JUCE window did not show"
    bare=$(timeout 10 xdotool search --all --onlyvisible --pid "$BARE_PID" --name '^Bare JUCE window$' | head -n 1)
    timeout 10 wmctrl -i -r "$bare" -e "0,880,0,-1,-1"
}
e2e_bare_window_shows() {
    [ -n "$(timeout 10 xdotool search --all --onlyvisible --pid "$BARE_PID" --name '^Bare JUCE window$' 2>/dev/null)" ]
}

# e2e_speech_to ALSA_DEVICE: speech-dispatcher, for this run's user, speaks through espeak-ng
# into the ALSA device named, which the caller defines in ~/.asoundrc.
e2e_speech_to() {
    mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher"
    {
        cat /etc/speech-dispatcher/speechd.conf
        echo 'AudioOutputMethod "alsa"'
        echo "AudioALSADevice \"$1\""
        echo 'DefaultModule espeak-ng'
    } >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"
}

# e2e_thread_times PID: one line per thread of PID, "id|name|nanoseconds", sorted by id for join.
# The time is schedstat's time on a core: the ticks of stat, 10 ms each, are too coarse for a
# thread that runs a fraction of a percent. A thread that ends meanwhile leaves its fields empty.
e2e_thread_times() {
    local t
    for t in /proc/"$1"/task/*; do
        echo "${t##*/}|$(cat "$t/comm" 2>/dev/null)|$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null)"
    done | sort -t'|' -k1,1
}

# e2e_start_button_disabled [IMAGE]: the pinned button's fill beside its caption: solid green when
# enabled, drawn at half strength over the pale background when disabled. A new screenshot by default.
e2e_start_button_disabled() {
    local luma
    e2e_start_button
    luma=$(e2e_luma "${1:-$(e2e_shot)}" $((BUTTON_X + 12)) $((BUTTON_Y + BUTTON_H / 2)))
    [ "$luma" -ge 140 ]
}

# e2e_start_button_enabled: the pinned button, on a new screenshot, is not drawn disabled.
e2e_start_button_enabled() { ! e2e_start_button_disabled; }

# e2e_status_reads PATTERN TIMEOUT WHAT: the status line reads PATTERN within TIMEOUT s.
e2e_status_reads() {
    # shellcheck disable=SC2046
    e2e_expect_text "$2" "$1" "$3" $(e2e_status_region) -psm 7
}

# e2e_sound_in FILE: the last second of a recording (e2e_record_sink) holds sound.
e2e_sound_in() { [ "$(e2e_record_peak "$1" 1)" -gt 30 ]; }

# e2e_expect_sound FILE WHAT: sound arrives in the recording within 10 s.
e2e_expect_sound() {
    e2e_wait_until 10 "$2" e2e_sound_in "$1" || e2e_fail "$2: no sound in $1 (peak $(e2e_record_peak "$1" 1))"
    e2e_log "$2: peak $(e2e_record_peak "$1" 1) of 32768 over the last second"
}

# e2e_press_space CLIENT WHAT: Space on the pinned button, through the desktop client tool CLIENT,
# is answered on screen within 100 ms.
e2e_press_space() {
    local ms
    ms=$("$1" key-response "$APP_WIN" "$BUTTON_X" "$BUTTON_Y" "$BUTTON_W" "$BUTTON_H") \
        || e2e_fail "$2: the window did not answer Space within 20 s"
    e2e_log "$2: Space answered after $ms ms"
    awk -v ms="$ms" 'BEGIN { exit !(ms < 100) }' || e2e_fail "$2: Space took $ms ms to answer, more than 100 ms"
}

# e2e_watch_saves FILE: notes every inode FILE has, in $E2E_DIR/inodes.log, from now until
# WATCH_PID is stopped. Every save renames a new file into place: each inode seen is one save.
e2e_watch_saves() {
    (
        while :; do
            stat -c %i "$1" 2>/dev/null || true
            sleep 0.02
        done
    ) >"$E2E_DIR/inodes.log" &
    WATCH_PID=$!
}

# e2e_space_during_flood CLIENT SETTLE: with a flood running as FLOOD_PID (its output in
# $E2E_DIR/flood.log), Space starts and stops the session in time, both while the flood goes on;
# then the flood ends well. Sets flood_seconds, the flood's length from SETTLE s before the presses.
e2e_space_during_flood() {
    local client=$1 start
    start=$(e2e_now)
    sleep "$2"
    kill -0 "$FLOOD_PID" 2>/dev/null || e2e_fail "the flood ended at once: $(cat "$E2E_DIR/flood.log")"
    e2e_press_space "$client" "during the flood, idle"
    # shellcheck disable=SC2046
    e2e_expect_text 5 '(10:00|9:5[0-9]) remaining' "started by Space during the flood" $(e2e_status_region) -psm 7
    kill -0 "$FLOOD_PID" 2>/dev/null || e2e_fail "the flood was over before Space was pressed the second time"
    e2e_press_space "$client" "during the flood, playing"
    kill -0 "$FLOOD_PID" 2>/dev/null || e2e_fail "the flood was over before the second answer: the measurement is not during it"

    wait "$FLOOD_PID" || e2e_fail "the flood failed: $(cat "$E2E_DIR/flood.log")"
    FLOOD_PID=""
    flood_seconds=$(e2e_since "$start")
    e2e_log "flood: $(cat "$E2E_DIR/flood.log"), over after $flood_seconds s"
}

# e2e_expect_few_saves: stops the e2e_watch_saves watcher; the file was saved at most twice a
# second over the flood's flood_seconds.
e2e_expect_few_saves() {
    local saves allowed
    e2e_stop_pid "$WATCH_PID" TERM
    WATCH_PID=""
    saves=$(sort -u "$E2E_DIR/inodes.log" | grep -c . || true)
    allowed=$(awk -v s="$flood_seconds" 'BEGIN { printf "%d", 2 * s + 3 }')
    e2e_log "the settings file was written $saves times in $flood_seconds s of flood"
    [ "$saves" -le "$allowed" ] || e2e_fail "the settings file was written $saves times in $flood_seconds s, more than twice a second"
}

# e2e_first_within SINCE LIMIT COMMAND...: tries COMMAND over and over until LIMIT s after SINCE
# (an e2e_now). E2E_FIRST is the seconds from SINCE to its first success, empty if none.
e2e_first_within() {
    local since=$1 limit=$2
    shift 2
    E2E_FIRST=""
    while e2e_before "$since" "$limit"; do
        if "$@"; then
            E2E_FIRST=$(e2e_since "$since")
            break
        fi
    done
}

# e2e_shot_shows_disabled_start: a new screenshot, kept as E2E_LOST_SHOT, shows the start button
# disabled.
e2e_shot_shows_disabled_start() {
    E2E_LOST_SHOT=$(e2e_shot)
    e2e_start_button_disabled "$E2E_LOST_SHOT"
}

# e2e_desktop_client: `client` is the desktop client tool the build made.
e2e_desktop_client() {
    client="${SEROVIN_DESKTOP_CLIENT:?SEROVIN_DESKTOP_CLIENT must name the desktop client tool}"
    [ -x "$client" ] || e2e_fail "no desktop client at $client"
}

# e2e_expect_device_lost SINCE LABEL: within 2 s of SINCE (an e2e_now) the start button is disabled
# and its caption still reads "Stop". Sets E2E_LOST_AFTER (the seconds it took), E2E_LOST_SHOT (the
# screenshot that showed it) and E2E_LOST_CAPTION.
e2e_expect_device_lost() {
    local since=$1 label=$2
    e2e_first_within "$since" 4 e2e_shot_shows_disabled_start
    E2E_LOST_AFTER=$E2E_FIRST
    [ -n "$E2E_LOST_AFTER" ] || e2e_fail "$label: the start button is still enabled 4 s later"
    awk -v t="$E2E_LOST_AFTER" 'BEGIN { exit !(t <= 2.0) }' \
        || e2e_fail "$label: the screen took $E2E_LOST_AFTER s to show the lost device, at most 2 s"
    # shellcheck disable=SC2046
    E2E_LOST_CAPTION=$(e2e_ocr "$E2E_LOST_SHOT" $(e2e_start_button_region) -negate -psm 7)
    [[ $E2E_LOST_CAPTION =~ (^| )Stop( |$) ]] \
        || e2e_fail "$label: without the device the caption should stay \"Stop\", reads \"$E2E_LOST_CAPTION\""
}

# ---------------------------------------------------------------------------------------------
# Screen readers

# e2e_skip WHY: ends the script as skipped, not passed; the exit trap, when set, stops whatever
# was started.
e2e_skip() {
    echo "[$E2E_NAME] SKIPPED: $*" >&2
    exit "$E2E_SKIP_STATUS"
}

# e2e_need_tools TOOL...: skips the script where one of the tools is missing.
e2e_need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || e2e_skip "missing $tool (scripts/install-deps.sh installs it)"
    done
}

# e2e_need_accessibility_tools: skips the script where the accessibility bus or pyatspi is
# missing (scripts/install-deps.sh installs them).
e2e_need_accessibility_tools() {
    local missing=""
    [ -x /usr/libexec/at-spi-bus-launcher ] || missing="at-spi2-core"
    /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); import pyatspi' 2>/dev/null \
        || missing="$missing python3-pyatspi"
    [ -z "$missing" ] || e2e_skip "missing $missing (scripts/install-deps.sh installs it)"
}

# e2e_start_accessibility [off]: the accessibility bus and its registry on the private session
# bus, switched on as a desktop switches them on when a screen reader is wanted; with "off" they
# run but stay switched off, as on a desktop where no reader has asked yet. Needs e2e_start_bus.
e2e_start_accessibility() {
    timeout 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >"$E2E_DIR/a11y-address.log" 2>&1 || e2e_fail "no accessibility bus: $(cat "$E2E_DIR/a11y-address.log")"
    if [ "${1:-on}" = off ]; then
        e2e_switch_accessibility false
    else
        e2e_switch_accessibility true
    fi
    e2e_log "accessibility bus at $(sed -n 's/^ *string "\(.*\)"$/\1/p' "$E2E_DIR/a11y-address.log")"
}

# e2e_switch_accessibility true|false: the desktop's accessibility switch, as a reader flips it.
e2e_switch_accessibility() {
    timeout 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "variant:boolean:$1" >/dev/null \
        || e2e_fail "could not switch accessibility to $1"
}

# ---------------------------------------------------------------------------------------------
# Orca, Debian's screen reader, as a blind person runs it: speech-dispatcher with espeak-ng
# speaks into an ALSA file device of its own, and Orca's debug log says what was spoken.

ORCA_PID=""
ORCA_SCRIPT_PID=""
ORCA_LOG=""

# e2e_need_orca: skips the script where Orca or its speech is missing.
e2e_need_orca() {
    e2e_need_accessibility_tools
    e2e_need_tools orca speech-dispatcher espeak-ng script
}

# e2e_orca_speech_device: the speech's own device, never the one the application plays on;
# added to ~/.asoundrc, so after each e2e_use_*_device that writes it afresh.
e2e_orca_speech_device() {
    cat >>"$HOME/.asoundrc" <<ALSA
pcm.orcaspeech { type file  slave.pcm "speechsink"  file "$E2E_DIR/speech.raw"  format "raw" }
pcm.speechsink { type null }
ALSA
}

# e2e_start_orca: Orca on the script's display and buses, logging what it says in ORCA_LOG;
# waits until it has said that it runs. Needs e2e_start_accessibility.
e2e_start_orca() {
    e2e_orca_speech_device
    e2e_speech_to orcaspeech
    ORCA_LOG="$E2E_DIR/orca-debug.log"
    # Orca refuses to start while another Orca of the same user runs anywhere on the machine: it
    # asks `pgrep -u UID -x orca` through the shell. For the test's Orca, pgrep looks only in its
    # own session (the terminal that script gives it), so another Orca is neither met nor, were
    # it ever asked to replace one, harmed. Its own session bus, runtime folder and HOME keep it
    # from hearing another desktop, and another Orca from hearing this one.
    mkdir -p "$E2E_DIR/orca-bin"
    printf '#!/bin/sh\nexec /usr/bin/pgrep -s 0 "$@"\n' >"$E2E_DIR/orca-bin/pgrep"
    chmod 755 "$E2E_DIR/orca-bin/pgrep"
    # Orca's debug file is written through a block buffer unless it is a terminal: run on a
    # terminal of its own, it writes each line as it is spoken.
    PATH="$E2E_DIR/orca-bin:$PATH" script -q -f -e -c 'exec orca --debug-file=/dev/tty' "$ORCA_LOG" \
        </dev/null >/dev/null 2>&1 &
    ORCA_SCRIPT_PID=$!
    e2e_wait_until 10 "Orca" eval 'ORCA_PID=$(pgrep -P "$ORCA_SCRIPT_PID")' || e2e_fail "Orca did not start"
    e2e_expect_said '^Screen reader on' "Orca started" 30
}

e2e_stop_orca() {
    local speech
    # Orca sometimes ignores SIGTERM.
    if [ -n "$ORCA_PID" ] && kill -0 "$ORCA_PID" 2>/dev/null; then
        kill -TERM "$ORCA_PID" 2>/dev/null || true
        sleep 1
        kill -KILL "$ORCA_PID" 2>/dev/null || true
    fi
    ORCA_PID=""
    e2e_stop_pid "$ORCA_SCRIPT_PID" TERM
    ORCA_SCRIPT_PID=""
    # Orca started speech-dispatcher for this test; it keeps its process id in the test's
    # runtime folder.
    [ -n "$E2E_DIR" ] || return 0
    for speech in "$E2E_DIR"/run/speech-dispatcher/pid/*.pid; do
        [ -f "$speech" ] && kill -TERM "$(cat "$speech")" 2>/dev/null || true
    done
}

# e2e_spoken: every utterance Orca made so far, one a line.
e2e_spoken() {
    grep -F "SPEECH OUTPUT: '" "$ORCA_LOG" 2>/dev/null | sed "s/^.*SPEECH OUTPUT: '\([^']*\)'.*$/\1/" || true
}

# e2e_said PATTERN: Orca has said something matching the extended regular expression.
e2e_said() { e2e_spoken | grep -Eq -- "$1"; }

# e2e_spoken_since MARK: what Orca said after its first MARK utterances, joined by "|".
e2e_spoken_since() { e2e_spoken | tail -n +"$(($1 + 1))" | tr '\n' '|'; }

# e2e_spoken_count: how many utterances Orca made so far, a mark for e2e_spoken_since.
e2e_spoken_count() { e2e_spoken | wc -l; }

# e2e_expect_said PATTERN WHAT [TIMEOUT]: Orca says something matching PATTERN within TIMEOUT
# seconds (default 10).
e2e_expect_said() {
    e2e_wait_until "${3:-10}" "$2" e2e_said "$1" || e2e_fail "$2: Orca did not say /$1/; it said: $(e2e_spoken | tr '\n' '|')"
    e2e_log "$2: Orca said \"$(e2e_spoken | grep -E -- "$1" | tail -n 1)\""
}
