#!/usr/bin/env bash
# Saving a recording from the window, as a person does: Ctrl+S while a session plays, a file
# name typed into the chooser, the progress window, and a file that is the one tessel-render
# makes with the options written in its comment tag; the playing session goes on meanwhile.
# Then a right click's "Save a recording..." with "No time limit", cancelled in the progress
# window: no file, and nothing half-written beside it.
source "$(dirname "$0")/lib.sh"

e2e_init 400
: "${SEROVIN_RENDER:?SEROVIN_RENDER must name tessel-render}"
for tool in metaflac flac; do
    command -v "$tool" >/dev/null || e2e_skip "missing tool $tool (scripts/install-deps.sh installs it)"
done
e2e_start_display
e2e_start_jack
e2e_use_file_device
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_DIR/no-bus"

out="$E2E_DIR/recordings"
mkdir -p "$out"
settings_dir="$HOME/.Tessel Serovin iOS"
mkdir -p "$settings_dir"
write_settings() {  # sound minutes volume reverb delay
    cat >"$settings_dir/Tessel Serovin iOS.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="sound" val="$1"/>
  <VALUE name="minutes" val="$2"/>
  <VALUE name="volume" val="$3"/>
  <VALUE name="reverb" val="$4"/>
  <VALUE name="delay" val="$5"/>
</PROPERTIES>
XML
}

keys() { timeout 10 xdotool key --delay 60 "$@"; }


# Clicks into the chooser's name box (it holds the suggested name), replaces the name with a
# full file name and presses Return: the chooser moves to the file's folder and keeps the
# name; a second Return saves.
choose_file() {
    local chooser shot="" at
    e2e_wait_window "Save a recording" 10
    chooser=$E2E_FOUND_WIN
    # Looked for until the chooser is drawn whole: its first frames may lack the name box.
    local start
    start=$(e2e_now)
    until sleep 0.3 && shot=$(e2e_shot "$chooser") && at=$(e2e_locate "$shot" "file:"); do
        e2e_before "$start" 5 || e2e_fail "no file name box in the chooser: \"$(e2e_ocr "$shot")\""
    done
    e2e_keep_shot "$shot" save-chooser
    # The screen's light fills, not the framework's dark ones (a mean grey near 0.25).
    local lightness
    lightness=$(/usr/bin/convert "$shot" -colorspace Gray -format '%[fx:mean]' info:)
    awk -v l="$lightness" 'BEGIN { exit !(l > 0.8) }' || e2e_fail "the chooser is drawn dark: mean grey $lightness"
    # shellcheck disable=SC2086
    set -- "$1" $at
    e2e_click $(($2 + 150)) "$3" "$chooser"
    keys ctrl+a
    timeout 10 xdotool type --delay 20 "$1"
    keys Return
    sleep 0.3
    keys Return
    e2e_log "typed \"$1\" into the chooser"
}

status_line() {
    # shellcheck disable=SC2046
    e2e_read $(e2e_status_region) -psm 7
}

# ---- Ctrl+S while a 10-minute "Warm light" session plays ----------------------------------
write_settings 1 10 0.42 0.3 0.25
e2e_launch_app
timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
keys space
# shellcheck disable=SC2046
e2e_expect_text 5 '(10:00|9:5[0-9]) remaining' "session started" $(e2e_status_region) -psm 7

keys ctrl+s
choose_file "$out/warm light.flac"
e2e_wait_window "Saving a recording" 10
progress=$E2E_FOUND_WIN
shot=$(e2e_shot "$progress")
e2e_keep_shot "$shot" save-progress
e2e_ocr "$shot" | grep -qi 'warm light.flac' || e2e_fail "the progress window does not name the file: \"$(e2e_ocr "$shot")\""
e2e_log "progress window: \"$(e2e_ocr "$shot")\""

# The session plays on at real-time pace while the recording renders.
e2e_expect_device_runs "$(e2e_capture_file default)" "while saving"
e2e_wait_until 120 "the progress window to close" e2e_window_gone "Saving a recording" \
    || e2e_fail "the progress window is still open after 120 s"
e2e_wait_until 5 "the recording" test -f "$out/warm light.flac" || e2e_fail "no recording at $out/warm light.flac"
text=$(status_line)
grep -Eq '[0-9]:[0-5][0-9] remaining' <<<"$text" || e2e_fail "the session did not play on: status line \"$text\""
e2e_log "saved; the session plays on: \"$text\""

flac -s -t "$out/warm light.flac" || e2e_fail "the saved FLAC does not decode"
comment=$(metaflac --show-tag=COMMENT "$out/warm light.flac" | sed 's/^[^=]*=//')
title=$(metaflac --show-tag=TITLE "$out/warm light.flac" | sed 's/^[^=]*=//')
e2e_log "title \"$title\", comment \"$comment\""
[ "$title" = "Warm light, 10 minutes" ] || e2e_fail "title tag \"$title\""
grep -q -- '--sound warm-light --minutes 10 --volume 42 --reverb 30 --delay 25 ' <<<"$comment" \
    || e2e_fail "the comment does not hold the screen's choices: \"$comment\""

# The comment's options make the same file again.
read -r -a options <<<"${comment#tessel-render }"
"$SEROVIN_RENDER" "${options[@]}" -o "$out/reference.flac" >"$E2E_DIR/render.log" 2>&1 \
    || e2e_fail "tessel-render failed: $(cat "$E2E_DIR/render.log")"
cmp "$out/warm light.flac" "$out/reference.flac" || e2e_fail "the saved file differs from tessel-render's"
e2e_log "identical to: tessel-render ${options[*]}"

e2e_close_app

# ---- targets that cannot be written: said at once, before any render ------------------------
# The user's own link into a shared folder where a second user has planted a link back to the
# user's notes: refused with the reason before a progress window shows. (The framework's
# chooser opens a folder, or a socket, that is named, rather than saving over it.)
PLANTER=""
remove_planter_and_clean_up() {
    local status=$?
    [ -z "$PLANTER" ] || userdel "$PLANTER" 2>/dev/null || true
    set +e
    (exit "$status")
    e2e_cleanup
}
trap remove_planter_and_clean_up EXIT
notes="$out/notes.txt"
printf 'private notes' >"$notes"
refused=()
if [ "$(id -u)" -eq 0 ] && PLANTER="serovin-planter-$$" && useradd -M -d /nonexistent -s /usr/sbin/nologin "$PLANTER"; then
    shared="$E2E_DIR/shared"
    mkdir -m 1777 "$shared"
    chmod 755 "$E2E_DIR"
    runuser -u "$PLANTER" -- ln -s "$notes" "$shared/x.flac"
    ln -s "$shared/x.flac" "$out/chain.flac"
    refused+=("chain.flac|'$shared/x.flac' is a symbolic link that another user made in a shared folder")
else
    PLANTER=""
    e2e_log "not root: the link planted by a second user is left out"
fi
e2e_launch_app
for entry in "${refused[@]}"; do
    name=${entry%%|*}
    timeout 10 xdotool windowactivate --sync "$APP_WIN" || e2e_fail "could not give the window the focus"
    keys ctrl+s
    choose_file "$out/$name"
    # The chooser asks first, as the name is taken.
    e2e_wait_window "File already exists" 10
    # Return presses its first button, "Overwrite" (OCR finds that word in the question too).
    sleep 0.5
    keys Return
    seen=""
    start=$(e2e_now)
    while e2e_before "$start" 10; do
        e2e_window_gone "Saving a recording" || e2e_fail "$name: a render started for a target that cannot be written"
        alert=$(e2e_find_window "Save a recording")
        if [ -n "$alert" ]; then
            seen=$(e2e_ocr "$(e2e_shot "$alert")")
            grep -q "could not be saved" <<<"$seen" && break
        fi
        sleep 0.1
    done
    grep -q "could not be saved" <<<"$seen" || e2e_fail "$name: no message within 10 s, read \"$seen\""
    cause=${entry#*|}
    # OCR reads the message's words, not its quotes and slashes.
    for word in $(tr -c 'a-z \n' ' ' <<<"${cause##*/}"); do
        grep -qi -- "$word" <<<"$seen" || e2e_fail "$name: the message does not say \"$cause\": \"$seen\""
    done
    e2e_log "$name: refused at once: \"$seen\""
    sleep 1
    e2e_window_gone "Saving a recording" || e2e_fail "$name: a render started after the message"
    keys Return
    e2e_wait_until 5 "the message to close" e2e_window_gone "Save a recording" || e2e_fail "the message did not close"
done
[ "$(cat "$notes")" = "private notes" ] || e2e_fail "the notes behind the planted link were written over"
e2e_close_app

# ---- a right click's menu, "No time limit", cancelled ---------------------------------------
write_settings 2 0 0.5 0.6 0.18
e2e_launch_app
# On the breathing circle, where no control takes the click.
e2e_layout
timeout 10 xdotool mousemove "$((WIN_X + CIRCLE_X))" "$((WIN_Y + CIRCLE_Y))" sleep 0.1 click 3
sleep 0.5
menu=$(e2e_shot root)
at=$(e2e_locate "$menu" "Save a recording") || e2e_fail "no \"Save a recording...\" in the menu: \"$(e2e_ocr "$menu")\""
# shellcheck disable=SC2086
set -- $at
timeout 10 xdotool mousemove "$1" "$2" sleep 0.1 click 1
choose_file "$out/endless.opus"
e2e_wait_window "Saving a recording" 10
sleep 1
e2e_click_text "Cancel" "$E2E_FOUND_WIN"
e2e_wait_until 15 "the progress window to close" e2e_window_gone "Saving a recording" \
    || e2e_fail "Cancel did not close the progress window"
sleep 0.5
left=$(cd "$out" && ls -A | grep -v -e '^warm light.flac$' -e '^reference.flac$' -e '^notes.txt$' -e '^chain.flac$' || true)
[ -z "$left" ] || e2e_fail "Cancel left files behind: $left"
e2e_log "Cancel: no file left"
e2e_close_app
