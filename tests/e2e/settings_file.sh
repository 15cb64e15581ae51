#!/usr/bin/env bash
# The settings file as an unlucky user meets it, with the real program: on a disk that is full,
# a choice's save leaves the old file whole and says why, and the next choice, with room again,
# saves; a disk that cannot flush (an LD_PRELOAD shim failing fsync) leaves the old file and
# says why; a garbled file is kept aside, named on stderr, and the defaults shown; a private
# file stays private; a file that cannot be read (mode 000, run as another user, since root
# reads it anyway) is never saved over, through a start, a choice and a quit.
source "$(dirname "$0")/lib.sh"

e2e_init 180
e2e_start_display
e2e_use_no_device

folder="$HOME/.Tessel Serovin iOS"
settings="$folder/Tessel Serovin iOS.settings"
MOUNTED=""

unmount_and_clean_up() {
    local status=$?
    [ -z "$MOUNTED" ] || umount -l "$MOUNTED" 2>/dev/null || true
    set +e
    (exit "$status")
    e2e_cleanup
}
trap unmount_and_clean_up EXIT

# A valid file of the framework's format: volume 30 %, and a long note under a key of its own,
# so that a rewrite needs about as much room again.
write_settings() {
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
        printf '  <VALUE name="sound" val="0"/>\n  <VALUE name="minutes" val="10"/>\n  <VALUE name="volume" val="0.3"/>\n'
        printf '  <VALUE name="reverb" val="0.6"/>\n  <VALUE name="delay" val="0.18"/>\n'
        printf '  <VALUE name="notes" val="%s"/>\n' "$(head -c 200000 /dev/zero | tr '\0' n)"
        printf '</PROPERTIES>\n'
    } >"$1"
}

stored() { sed -n "s/.*name=\"$1\" val=\"\\([^\"]*\\)\".*/\\1/p" "$settings"; }

log_says() { grep -qF -- "$1" "$E2E_DIR/app-$APP_RUNS.log"; }

# ---- a full disk ----
if [ "$(id -u)" -eq 0 ] && mkdir -p "$folder" && mount -t tmpfs -o size=1m tmpfs "$folder" 2>/dev/null; then
    MOUNTED=$folder
    write_settings "$settings"
    cp "$settings" "$E2E_DIR/before.settings"
    head -c 2000000 /dev/zero >"$folder/filler" 2>/dev/null || true

    e2e_launch_app
    e2e_expect_text 10 'Volume 30%' "full disk: the stored volume"
    e2e_click_text "Night sky"
    full="\"$settings\" could not be saved (No space left on device); the file keeps what it held, and the next change tries again"
    e2e_wait_until 5 "the message" log_says "$full" \
        || e2e_fail "full disk: stderr does not say why the save failed: $(cat "$E2E_DIR/app-$APP_RUNS.log")"
    cmp -s "$settings" "$E2E_DIR/before.settings" || e2e_fail "full disk: the old file was cut or replaced ($(stat -c %s "$settings") bytes)"
    leftovers=$(find "$folder" -mindepth 1 ! -name filler ! -name "$(basename "$settings")" ! -name "$(basename "$settings").lock" | wc -l)
    [ "$leftovers" -eq 0 ] || e2e_fail "full disk: the failed save left $leftovers files behind"
    e2e_log "full disk: the save failed, the old file is whole, stderr says why"

    rm "$folder/filler"
    e2e_click_text "Warm light"
    e2e_wait_until 5 "the save with room again" eval '[ "$(stored sound)" = 1 ]' \
        || e2e_fail "with room again the next choice was not saved: sound is \"$(stored sound)\""
    [ "$(stored notes | wc -c)" -gt 200000 ] || e2e_fail "with room again the save lost the other keys"
    e2e_close_app
    e2e_log "room again: the next choice was saved whole"
    umount -l "$folder"
    MOUNTED=""
else
    e2e_log "not root, or no tmpfs can be mounted here: the full disk is skipped"
fi

# ---- a disk that cannot flush ----
faults="${SEROVIN_FAULTS:?SEROVIN_FAULTS must name the fault library}"
mkdir -p "$folder"
write_settings "$settings"
chmod 600 "$settings"
cp -p "$settings" "$E2E_DIR/before.settings"
app=$SEROVIN_APP
SEROVIN_APP=env e2e_launch_app LD_PRELOAD="$faults" TESSEL_FAIL_FSYNC=1 "$app"
e2e_expect_text 10 'Volume 30%' "no flush: the stored volume"
e2e_click_text "Night sky"
flush="\"$settings\" could not be saved (Input/output error); the file keeps what it held, and the next change tries again"
e2e_wait_until 5 "the message" log_says "$flush" \
    || e2e_fail "no flush: stderr does not say why the save failed: $(cat "$E2E_DIR/app-$APP_RUNS.log")"
log_says "tessel-faults: fsync #1 failed" || e2e_fail "no flush: the shim failed no fsync"
e2e_close_app
cmp -s "$settings" "$E2E_DIR/before.settings" || e2e_fail "no flush: the old file was replaced"
e2e_log "no flush: the save failed, the old file stands, stderr says why"

# ---- a private file stays private ----
e2e_launch_app
e2e_expect_text 10 'Volume 30%' "private file: the stored volume"
e2e_click_text "Warm light"
e2e_wait_until 5 "the choice saved" eval '[ "$(stored sound)" = 1 ]' || e2e_fail "private file: the choice was not saved"
e2e_close_app
[ "$(stat -c %a "$settings")" = 600 ] || e2e_fail "private file: the save made it mode $(stat -c %a "$settings")"
e2e_log "private file: saved, still mode 600"

# ---- a garbled file ----
head -c 300 "$E2E_DIR/before.settings" >"$settings"
cp -p "$settings" "$E2E_DIR/garbled.settings"
e2e_launch_app
e2e_expect_text 10 'Volume 50%' "garbled: the defaults"
aside=$(find "$folder" -name "$(basename "$settings").garbled-*" | head -n 1)
[ -n "$aside" ] || e2e_fail "garbled: nothing was kept aside: $(ls -A "$folder")"
log_says "\"$settings\" holds no settings that can be read; it is kept as \"$aside\" and the settings start from their defaults" \
    || e2e_fail "garbled: stderr does not name the file and its copy: $(cat "$E2E_DIR/app-$APP_RUNS.log")"
cmp -s "$aside" "$E2E_DIR/garbled.settings" || e2e_fail "garbled: the copy kept aside is not the garbled file"
[ "$(stat -c %a "$aside")" = 600 ] || e2e_fail "garbled: the copy of a private file is mode $(stat -c %a "$aside")"
e2e_close_app
[ "$(stored volume)" = 0.5 ] || e2e_fail "garbled: the save after it holds volume \"$(stored volume)\""
e2e_log "garbled: kept aside as $(basename "$aside"), named on stderr, the defaults shown and saved"

# ---- a file that cannot be read, as another user ----
if [ "$(id -u)" -eq 0 ]; then
    other=65534
    chmod 711 "$E2E_DIR"
    export HOME="$E2E_DIR/other-home" XDG_RUNTIME_DIR="$E2E_DIR/other-run"
    folder="$HOME/.Tessel Serovin iOS"
    settings="$folder/Tessel Serovin iOS.settings"
    mkdir -p "$folder" "$XDG_RUNTIME_DIR"
    write_settings "$settings"
    cp "$settings" "$E2E_DIR/before.settings"
    chown -R "$other:$other" "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    chmod 000 "$settings"
    printf '#!/bin/sh\nexec setpriv --reuid=%s --regid=%s --clear-groups -- "%s" "$@"\n' "$other" "$other" "$SEROVIN_APP" >"$E2E_DIR/as-other"
    chmod 755 "$E2E_DIR/as-other"
    real_app=$SEROVIN_APP
    SEROVIN_APP="$E2E_DIR/as-other"

    e2e_launch_app
    e2e_expect_text 10 'Volume 50%' "unreadable: the defaults"
    unreadable="\"$settings\" cannot be read (Permission denied); the settings start from their defaults and are not saved over it"
    log_says "$unreadable" || e2e_fail "unreadable: stderr does not say so: $(cat "$E2E_DIR/app-$APP_RUNS.log")"
    e2e_click_text "Night sky"
    e2e_close_app
    SEROVIN_APP=$real_app
    [ "$(stat -c %a "$settings")" = 0 ] || e2e_fail "unreadable: the file's mode became $(stat -c %a "$settings")"
    cmp -s "$settings" "$E2E_DIR/before.settings" || e2e_fail "unreadable: the file was saved over"
    [ "$(grep -cF -- "$unreadable" "$E2E_DIR/app-$APP_RUNS.log")" -eq 1 ] || e2e_fail "unreadable: the message was not given once"
    e2e_log "unreadable: defaults shown, said once, the file is as it was after a choice and a quit"
else
    e2e_log "not root: the unreadable file, which needs another user, is skipped"
fi
e2e_log "passed"
