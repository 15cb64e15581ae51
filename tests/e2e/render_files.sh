#!/usr/bin/env bash
# The files tessel-render writes, tried as an attacker and as an unlucky user would: links
# planted by another user in a shared folder, a device and a named pipe as the output, a
# read-only target, a disk that fills one page before the end in every format, outputs that
# name one file twice or a folder, signals during a render, the shortest render in every
# format, and a target that cannot be replaced when the render is done. Whatever fails leaves
# every old file as it was, no part-file, and a message naming the file and the cause.
# The cases that need root (a second user, a small tmpfs) say so when they cannot run.
source "$(dirname "$0")/lib.sh"

e2e_init 400
: "${SEROVIN_RENDER:?SEROVIN_RENDER must name tessel-render}"
for tool in flac metaflac ogginfo opusinfo sox soxi; do
    command -v "$tool" >/dev/null || e2e_skip "missing tool $tool (scripts/install-deps.sh installs it)"
done

VICTIM=""
PLANTER=""
FROZEN=""
MOUNTED=()
RUNNING=()
undo_the_world() {
    local status=$? m p
    for p in "${RUNNING[@]}"; do e2e_stop_pid "$p" KILL; done
    for m in "${MOUNTED[@]}"; do umount "$m" 2>/dev/null || true; done
    [ -z "$FROZEN" ] || chattr -i "$FROZEN" 2>/dev/null || true
    [ -z "$VICTIM" ] || userdel "$VICTIM" 2>/dev/null || true
    [ -z "$PLANTER" ] || userdel "$PLANTER" 2>/dev/null || true
    set +e
    (exit "$status")
    e2e_cleanup
}
trap undo_the_world EXIT

# Every user must reach the program and the folders (mktemp makes them private).
chmod 755 "$E2E_DIR"
RENDER="$E2E_DIR/tessel-render"
install -m 755 "$SEROVIN_RENDER" "$RENDER"
OUT="$E2E_DIR/out.txt"
RC=0
SKIPPED=()

# render ARGS...: runs tessel-render (as $AS when set); its status in RC, its words in $OUT.
AS=""
render() {
    set +e
    if [ -n "$AS" ]; then
        timeout 120 runuser -u "$AS" -- "$RENDER" "$@" >"$OUT" 2>&1
    else
        timeout 120 "$RENDER" "$@" >"$OUT" 2>&1
    fi
    RC=$?
    set -e
}
said() { cat "$OUT"; }
expect_status() {  # WANT WHAT
    [ "$RC" -eq "$1" ] || e2e_fail "$2: status $RC, expected $1: $(said)"
}
expect_said() {  # PATTERN WHAT
    grep -Eq -- "$1" "$OUT" || e2e_fail "$2: the message does not say /$1/: $(said)"
}
expect_failed_naming() {  # STATUS FILE CAUSE-PATTERN WHAT
    expect_status "$1" "$4"
    expect_said "'$2'" "$4 (the file)"
    expect_said "$3" "$4 (the cause)"
    ! grep -q '^rendered' "$OUT" || e2e_fail "$4: reported as written: $(said)"
}
parts_in() { find "$1" -maxdepth 1 -name '.*.part-*' 2>/dev/null; }
expect_no_parts() {  # FOLDER WHAT
    local left
    left=$(parts_in "$1")
    [ -z "$left" ] || e2e_fail "$2: part-files left: $left"
}
expect_content() {  # FILE TEXT WHAT
    [ -f "$1" ] && [ ! -L "$1" ] && [ "$(cat "$1")" = "$2" ] || e2e_fail "$3: $1 is no longer the old file"
}
expect_absent() {  # FILE WHAT
    [ ! -e "$1" ] && [ ! -L "$1" ] || e2e_fail "$2: $1 was written"
}
decodes() {  # FILE: with the format's own tool
    case "$1" in
        *.flac) flac -s -t "$1" ;;
        *.ogg) ogginfo -q "$1" >/dev/null ;;
        *.opus) opusinfo -q "$1" >/dev/null ;;
        *) sox -V1 "$1" -n stat >/dev/null 2>&1 ;;
    esac
}
skip() {
    e2e_log "SKIPPED: $*"
    SKIPPED+=("$*")
}
new_folder() {  # NAME: an empty folder of the test's
    rm -rf "${E2E_DIR:?}/$1"
    mkdir -p "$E2E_DIR/$1"
    printf '%s' "$E2E_DIR/$1"
}
SHORT=(--minutes 0 --seconds 2 --rate 8000)
FORMATS=(wav flac ogg opus mp3)

# start_render FOLDER ARGS...: a render in the background with the signals' default
# dispositions (a script's background job starts with SIGINT ignored); its pid in BG once it
# has made its part-files in FOLDER.
start_render() {
    local folder=$1 start
    shift
    env --default-signal=INT,TERM,HUP "$RENDER" "$@" >"$OUT" 2>&1 &
    BG=$!
    RUNNING+=("$BG")
    start=$(e2e_now)
    until [ -n "$(parts_in "$folder")" ]; do
        kill -0 "$BG" 2>/dev/null || e2e_fail "the render ended before it was interrupted: $(said)"
        e2e_before "$start" 20 || e2e_fail "no part-file in $folder within 20 s"
        sleep 0.02
    done
}
wait_render() {
    set +e
    wait "$BG"
    RC=$?
    set -e
}
LONG=(--minutes 0 --seconds 36000 --rate 8000)

# ---- cases -------------------------------------------------------------------------------

case_links_planted_by_another_user() {
    [ "$(id -u)" -eq 0 ] || { skip "a second user needs root"; return; }
    VICTIM="serovin-victim-$$"
    useradd -M -d /nonexistent -s /usr/sbin/nologin "$VICTIM" 2>/dev/null \
        || { VICTIM=""; skip "useradd could not make a second user"; return; }
    runuser -u "$VICTIM" -- "$RENDER" --help >/dev/null 2>&1 || { skip "runuser cannot run as a second user"; return; }
    local own shared notes
    own=$(new_folder victim)
    chown "$VICTIM" "$own"
    chmod 700 "$own"
    notes="$own/notes.txt"
    printf 'private notes' >"$notes"
    chown "$VICTIM" "$notes"
    chmod 600 "$notes"
    # A shared folder like /tmp, owned by nobody in particular.
    shared=$(new_folder shared)
    chown nobody "$shared"
    chmod 1777 "$shared"
    # The part-file names a render would have used for the next thousands of processes,
    # each a link to the victim's notes.
    perl -e 'my ($last, $max, $to, $dir) = @ARGV;
             for my $i (1 .. 4000) { my $p = ($last + $i) % $max; symlink $to, "$dir/.session.wav.part-$p"; }' \
        "$(cat /proc/sys/kernel/ns_last_pid)" "$(cat /proc/sys/kernel/pid_max)" "$notes" "$shared"
    AS=$VICTIM render "${SHORT[@]}" -o "$shared/session.wav"
    expect_status 0 "a render into a shared folder full of planted links"
    expect_content "$notes" "private notes" "the planted part-file links"
    [ -f "$shared/session.wav" ] && [ ! -L "$shared/session.wav" ] && decodes "$shared/session.wav" \
        || e2e_fail "the render did not write its own file: $(said)"
    [ "$(stat -c %U "$shared/session.wav")" = "$VICTIM" ] || e2e_fail "the recording is not the victim's"

    # The target itself planted as a link to the victim's notes.
    ln -s "$notes" "$shared/planted.wav"
    AS=$VICTIM render "${SHORT[@]}" -o "$shared/planted.wav"
    expect_failed_naming 1 "$shared/planted.wav" "another user" "a link planted as the target"
    expect_content "$notes" "private notes" "a link planted as the target"
    [ -L "$shared/planted.wav" ] || e2e_fail "the planted link was replaced"

    # The victim's own link leads into the shared folder, where a second user has planted a
    # link back to the victim's notes: refused wherever the chain is, for every kind of output.
    PLANTER="serovin-planter-$$"
    useradd -M -d /nonexistent -s /usr/sbin/nologin "$PLANTER" 2>/dev/null \
        || { PLANTER=""; skip "useradd could not make a third user"; return; }
    local kind args
    for kind in wav csv png; do
        runuser -u "$PLANTER" -- ln -s "$notes" "$shared/x.$kind"
        runuser -u "$VICTIM" -- ln -s "$shared/x.$kind" "$own/out.$kind"
        case $kind in
            wav) args=(-o "$own/out.wav") ;;
            csv) args=(-o "$own/fine.wav" --impacts "$own/out.csv") ;;
            png) args=(-o "$own/fine.wav" --picture "$own/out.png") ;;
        esac
        AS=$VICTIM render "${SHORT[@]}" "${args[@]}"
        expect_failed_naming 1 "$own/out.$kind" "'$shared/x.$kind' is a symbolic link that another user made in a shared folder" \
            "the $kind output through the user's link to a planted one"
        expect_content "$notes" "private notes" "the $kind output through the user's link to a planted one"
        expect_absent "$own/fine.wav" "the recording beside a refused $kind output"
        expect_no_parts "$own" "the $kind output through a planted link"
    done
    e2e_log "the user's own link to another user's planted link is refused for the recording, --impacts and --picture"

    # The victim's own read-only file, in the victim's own folder: refused, as cp would.
    printf 'keep me' >"$own/kept.wav"
    chown "$VICTIM" "$own/kept.wav"
    chmod 444 "$own/kept.wav"
    AS=$VICTIM render "${SHORT[@]}" -o "$own/kept.wav"
    expect_failed_naming 1 "$own/kept.wav" "Permission denied" "a 0444 file of a user"
    expect_content "$own/kept.wav" "keep me" "a 0444 file of a user"
    expect_no_parts "$own" "a 0444 file of a user"
    e2e_log "planted links lead nowhere; a user's read-only file is refused"
}

case_read_only_target_as_root() {
    local dir
    dir=$(new_folder readonly)
    printf 'keep me' >"$dir/kept.flac"
    chmod 444 "$dir/kept.flac"
    render "${SHORT[@]}" -o "$dir/kept.flac"
    expect_failed_naming 1 "$dir/kept.flac" "read-only|Permission denied" "a 0444 file"
    expect_content "$dir/kept.flac" "keep me" "a 0444 file"
    expect_no_parts "$dir" "a 0444 file"
}

case_links_keep_pointing() {
    local dir real
    dir=$(new_folder links)
    mkdir "$dir/real"
    real="$dir/real/take.wav"
    printf 'old take' >"$real"
    chmod 640 "$real"
    ln -s real/take.wav "$dir/link.wav"
    render "${SHORT[@]}" -o "$dir/link.wav"
    expect_status 0 "a link to a file"
    [ -L "$dir/link.wav" ] && [ "$(readlink "$dir/link.wav")" = real/take.wav ] || e2e_fail "the link was replaced"
    decodes "$real" || e2e_fail "the file the link points to is not the recording"
    [ "$(stat -c %a "$real")" = 640 ] || e2e_fail "the replaced file lost its mode: $(stat -c %a "$real")"
    ln -s nothing-here.wav "$dir/dangling.wav"
    render "${SHORT[@]}" -o "$dir/dangling.wav"
    expect_failed_naming 1 "$dir/dangling.wav" "link to nothing" "a dangling link"
    expect_absent "$dir/nothing-here.wav" "a dangling link"
    # A new file takes its mode from the umask.
    (umask 027 && "$RENDER" "${SHORT[@]}" -o "$dir/fresh.wav" >/dev/null)
    [ "$(stat -c %a "$dir/fresh.wav")" = 640 ] || e2e_fail "umask 027 gave mode $(stat -c %a "$dir/fresh.wav")"
    expect_no_parts "$dir" "links"
    expect_no_parts "$dir/real" "links"
}

case_devices_and_pipes() {
    local dir reference
    dir=$(new_folder devices)
    [ "$(id -u)" -eq 0 ] && mknod "$dir/sink" c 1 3 && mknod "$dir/full" c 1 7 \
        || { skip "device nodes need root"; return; }
    render "${SHORT[@]}" --format wav -o "$dir/sink"
    expect_status 0 "a character device as the output"
    [ -c "$dir/sink" ] || e2e_fail "the device was replaced by $(stat -c %F "$dir/sink")"
    render "${SHORT[@]}" --format mp3 -o "$dir/full"
    expect_failed_naming 1 "$dir/full" "No space left on device" "a device that is full"
    [ -c "$dir/full" ] || e2e_fail "the full device was replaced"

    mkfifo "$dir/pipe"
    reference="$dir/reference.ogg"
    "$RENDER" "${SHORT[@]}" -o "$reference" >/dev/null
    cat "$dir/pipe" >"$dir/through-pipe.ogg" &
    RUNNING+=("$!")
    render "${SHORT[@]}" --format ogg -o "$dir/pipe"
    expect_status 0 "Ogg Vorbis into a named pipe"
    wait "${RUNNING[-1]}"
    [ -p "$dir/pipe" ] || e2e_fail "the pipe was replaced"
    cmp -s "$reference" "$dir/through-pipe.ogg" || e2e_fail "what came through the pipe is not the file a render writes"
    # Standard output as a pipe, named the usual way; the summary goes to stderr instead.
    "$RENDER" "${SHORT[@]}" --format ogg -o /dev/stdout 2>"$dir/summary" | cat >"$dir/stdout.ogg"
    cmp -s "$reference" "$dir/stdout.ogg" || e2e_fail "-o /dev/stdout into a pipe is not the file a render writes"
    grep -q '^rendered' "$dir/summary" || e2e_fail "-o /dev/stdout: no summary on stderr"
    # WAV cannot be streamed: refused before the pipe is opened, so no reader is needed.
    render "${SHORT[@]}" --format wav -o "$dir/pipe"
    expect_failed_naming 1 "$dir/pipe" "named pipe.*WAV" "WAV into a named pipe"
    [ -p "$dir/pipe" ] || e2e_fail "the pipe was replaced"
    expect_no_parts "$dir" "devices and pipes"
    e2e_log "a device and a pipe are written in place; a full device fails"
}

case_shared_names_and_folders() {
    local dir
    dir=$(new_folder names)
    printf 'old take' >"$dir/k.wav"
    ln "$dir/k.wav" "$dir/hard.csv"
    ln -s k.wav "$dir/soft.csv"
    mkdir "$dir/empty" "$dir/full.wav" "$dir/album.png"
    touch "$dir/full.wav/inside"
    local -a cases=(
        "-o $dir/k.wav --impacts $dir/k.wav|would be both"
        "-o $dir/k.wav --impacts $dir/hard.csv|would be both"
        "-o $dir/k.wav --impacts $dir/soft.csv|would be both"
        "--format wav -o $dir/s.png --picture $dir/s.png|would be both"
        "-o $dir/new.wav --impacts $dir/../names/new.wav|would be both"
        "-o $dir/k.wav --impacts $dir/empty|is a folder"
        "-o $dir/full.wav|is a folder"
        "-o $dir/other.wav --picture $dir/album.png|is a folder"
    )
    local c args
    for c in "${cases[@]}"; do
        read -r -a args <<<"${c%%|*}"
        render "${LONG[@]}" "${args[@]}"
        expect_status 2 "${c%%|*}"
        expect_said "${c#*|}" "${c%%|*}"
        expect_content "$dir/k.wav" "old take" "${c%%|*}"
        [ -d "$dir/empty" ] && [ -f "$dir/full.wav/inside" ] || e2e_fail "${c%%|*}: a folder was touched"
        [ "$(find "$dir" -mindepth 1 | wc -l)" -eq 7 ] || e2e_fail "${c%%|*}: files appeared: $(ls -A "$dir")"
    done
}

case_full_disk_in_every_format() {
    [ "$(id -u)" -eq 0 ] || { skip "a small tmpfs needs root"; return; }
    local big disk size pages what f target
    big=$(new_folder big)
    disk=$(new_folder disk)
    mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null || { skip "mount -t tmpfs is not permitted here"; return; }
    umount "$disk"
    MOUNTED+=("$disk")
    local -a audio=(--minutes 0 --seconds 40 --rate 16000)
    local -a kinds=()
    for f in "${FORMATS[@]}"; do kinds+=("$f"); done
    kinds+=(csv png)
    for what in "${kinds[@]}"; do
        # The file's size, from a render with room; the old target takes one page.
        rm -f "$big"/*
        case $what in
            csv) "$RENDER" "${audio[@]}" --seconds 600 -o "$big/a.flac" --impacts "$big/reference" >/dev/null ;;
            png) "$RENDER" "${audio[@]}" -o "$big/a.flac" --picture "$big/reference.png" >/dev/null
                 mv "$big/reference.png" "$big/reference" ;;
            *) "$RENDER" "${audio[@]}" --format "$what" -o "$big/reference" >/dev/null ;;
        esac
        size=$(stat -c %s "$big/reference")
        pages=$(( (size + 4095) / 4096 ))
        for room in 0 1; do
            rm -f "$big"/a.flac
            mount -t tmpfs -o size=$(( (pages + room) * 4096 )) tmpfs "$disk"
            target="$disk/target.$what"
            printf 'old' >"$target"
            case $what in
                csv) render "${audio[@]}" --seconds 600 -o "$big/a.flac" --impacts "$target" ;;
                png) render "${audio[@]}" -o "$big/a.flac" --picture "$target" ;;
                *) render "${audio[@]}" -o "$target" ;;
            esac
            if [ "$room" -eq 0 ]; then
                expect_failed_naming 1 "$target" "No space left on device" "$what on a disk one page too small"
                expect_content "$target" "old" "$what on a disk one page too small"
                expect_no_parts "$disk" "$what on a disk one page too small"
                case $what in csv | png) expect_absent "$big/a.flac" "$what on a full disk: the recording" ;; esac
                expect_no_parts "$big" "$what on a disk one page too small"
            else
                # With that one page more, the same render fits: the page was what it lacked.
                expect_status 0 "$what with one page more"
                cmp -s "$target" "$big/reference" || e2e_fail "$what with one page more is not the file"
            fi
            umount "$disk"
        done
    done
    MOUNTED=()
    e2e_log "a disk one page too small fails every format, the impact list and the picture"
}

case_signals() {
    local dir sig want
    dir=$(new_folder signals)
    printf 'old take' >"$dir/take.ogg"
    for sig in INT TERM HUP; do
        case $sig in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
        start_render "$dir" "${LONG[@]}" -o "$dir/take.ogg" --impacts "$dir/take.csv" --picture "$dir/take.png"
        sleep 0.3
        kill -s "$sig" "$BG"
        wait_render
        [ "$RC" -eq "$want" ] || e2e_fail "SIG$sig: status $RC, expected $want"
        expect_no_parts "$dir" "SIG$sig during a render"
        expect_content "$dir/take.ogg" "old take" "SIG$sig during a render"
        expect_absent "$dir/take.csv" "SIG$sig during a render"
        expect_absent "$dir/take.png" "SIG$sig during a render"
    done

    # A render killed outright leaves its part-files; a render beside a live one leaves that
    # one's alone; the next render after its death removes them.
    start_render "$dir" "${LONG[@]}" -o "$dir/killed.ogg" --impacts "$dir/killed.csv"
    local live
    live=$(parts_in "$dir" | sort)
    "$RENDER" "${SHORT[@]}" -o "$dir/beside.wav" >/dev/null
    [ "$(parts_in "$dir" | sort)" = "$live" ] || e2e_fail "a render removed the part-files of a live one"
    kill -KILL "$BG"
    wait_render
    [ -n "$(parts_in "$dir")" ] || e2e_fail "SIGKILL left no part-file to clean up (nothing was tested)"
    "$RENDER" "${SHORT[@]}" -o "$dir/after.wav" >/dev/null
    expect_no_parts "$dir" "the render after one killed outright"
    e2e_log "SIGINT, SIGTERM and SIGHUP remove the part-files; a killed render's go with the next"
}

case_one_sample_in_every_format() {
    local dir f comment again
    dir=$(new_folder one)
    for f in "${FORMATS[@]}"; do
        render --minutes 0 --seconds 0.000001 -o "$dir/none.$f"
        expect_status 2 "--seconds 0.000001 as $f"
        expect_said "--seconds.*one sample" "--seconds 0.000001 as $f"
        expect_absent "$dir/none.$f" "--seconds 0.000001 as $f"
        render --minutes 0 --seconds 0.000020833333333333333 -o "$dir/one.$f"
        expect_status 0 "one sample as $f"
        decodes "$dir/one.$f" || e2e_fail "one sample as $f does not decode"
    done
    [ "$(soxi -s "$dir/one.wav" 2>/dev/null)" = 1 ] || e2e_fail "the one-sample WAV holds $(soxi -s "$dir/one.wav") samples"
    [ "$(metaflac --show-total-samples "$dir/one.flac")" = 1 ] || e2e_fail "the one-sample FLAC is not one sample"
    # Its comment makes the same file again, to the last digit of its length.
    comment=$(metaflac --show-tag=COMMENT "$dir/one.flac" | sed 's/^[^=]*=//')
    grep -q -- '--seconds 0.000020833333333333333 ' <<<"$comment" || e2e_fail "the comment's length lost digits: $comment"
    read -r -a again <<<"${comment#tessel-render }"
    render "${again[@]}" -o "$dir/again.flac"
    expect_status 0 "the one-sample comment's options"
    cmp -s "$dir/one.flac" "$dir/again.flac" || e2e_fail "the comment's options make another file"
}

case_rename_fails_at_the_end() {
    local dir which
    for which in audio csv; do
        dir=$(new_folder "end-$which")
        printf 'old take' >"$dir/take.ogg"
        printf 'old list' >"$dir/take.csv"
        start_render "$dir" "${LONG[@]}" --seconds 1200 -o "$dir/take.ogg" --impacts "$dir/take.csv"
        # While it renders, the target becomes a folder with something in it.
        local victim="$dir/take.ogg"
        [ "$which" = csv ] && victim="$dir/take.csv"
        rm "$victim"
        mkdir "$victim"
        touch "$victim/inside"
        wait_render
        expect_failed_naming 1 "$victim" "become a folder" "the $which target made a folder mid-render"
        [ -f "$victim/inside" ] || e2e_fail "the folder made mid-render was touched"
        # All or nothing: the other target keeps its old file.
        if [ "$which" = csv ]; then
            expect_content "$dir/take.ogg" "old take" "the recording, when the impact list cannot be put in place"
        else
            expect_content "$dir/take.csv" "old list" "the impact list, when the recording cannot be put in place"
        fi
        expect_no_parts "$dir" "a rename that fails at the end ($which)"
    done

    # The folder made immutable while the render runs: nothing can be renamed in it, and the
    # part-file cannot go either until it is mutable again; the next render then removes it.
    dir=$(new_folder end-frozen)
    printf 'old take' >"$dir/take.ogg"
    if chattr +i "$dir" 2>/dev/null && chattr -i "$dir"; then
        start_render "$dir" "${LONG[@]}" --seconds 1200 -o "$dir/take.ogg"
        FROZEN=$dir
        chattr +i "$dir"
        wait_render
        chattr -i "$dir"
        FROZEN=""
        expect_failed_naming 1 "$dir/take.ogg" "Operation not permitted" "the folder made immutable mid-render"
        expect_content "$dir/take.ogg" "old take" "the folder made immutable mid-render"
        "$RENDER" "${SHORT[@]}" -o "$dir/after.wav" >/dev/null
        expect_no_parts "$dir" "the render after one in an immutable folder"
    else
        skip "chattr +i does not work on $dir's file system"
    fi
    e2e_log "a target that cannot be replaced at the end fails the render and leaves the others"
}

CASES=(
    links_planted_by_another_user
    read_only_target_as_root
    links_keep_pointing
    devices_and_pipes
    shared_names_and_folders
    full_disk_in_every_format
    signals
    one_sample_in_every_format
    rename_fails_at_the_end
)
for c in "${CASES[@]}"; do
    e2e_log "case: $c"
    "case_$c"
done
for s in "${SKIPPED[@]}"; do e2e_log "skipped: $s"; done
e2e_log "all cases passed"
