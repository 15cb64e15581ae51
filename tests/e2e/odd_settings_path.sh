#!/usr/bin/env bash
# A named pipe or a folder where the settings file belongs: the program starts with the default
# settings, says on stderr why, works as usual, and quits without having opened or replaced it.
source "$(dirname "$0")/lib.sh"

e2e_init 120
e2e_start_display
e2e_use_no_device

folder="$HOME/.Tessel Serovin iOS"
settings="$folder/Tessel Serovin iOS.settings"
mkdir -p "$folder"

# The entry at the settings path: its kind and inode.
entry() { stat -c '%F %i' "$settings"; }

try_with() {
    local what=$1 before message
    before=$(entry)
    e2e_launch_app
    # shellcheck disable=SC2046
    e2e_expect_text 15 'Audio is unavailable' "$what: status line" $(e2e_status_region) -psm 7
    # The defaults: 50 % volume. A choice is saved at once, and must not touch the path either.
    e2e_expect_text 5 'Volume 50%' "$what: default volume"
    e2e_click_text "Night sky"
    e2e_close_app
    [ "$(entry)" = "$before" ] || e2e_fail "$what: the settings path was replaced: was \"$before\", is \"$(entry)\""
    message="Tessel Serovin: \"$settings\" is $what, not a settings file; the settings start from their defaults and are not saved"
    grep -qxF -- "$message" "$E2E_DIR/app-$APP_RUNS.log" \
        || e2e_fail "$what: stderr should say \"$message\", the log holds: $(cat "$E2E_DIR/app-$APP_RUNS.log")"
    e2e_log "$what: defaults shown, path left as it was, stderr says why"
}

mkfifo "$settings"
try_with "a named pipe"
rm "$settings"

mkdir "$settings"
try_with "a folder"
e2e_log "passed"
