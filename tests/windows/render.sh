#!/usr/bin/env bash
# tessel-render.exe under wine, as a person on Windows would run it, against the Linux build's
# renderer ($SEROVIN_RENDER): the same samples and tags for 60 s of each sound, each WAV depth
# and a whole session; a stop that ends the session idle; the exit statuses (2 before any work
# with the old file untouched, 1 for a file that cannot be written); FLAC refused naming WAV;
# the session's picture; and Ctrl+C leaving no part-file.
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
: "${SEROVIN_RENDER:?SEROVIN_RENDER must name the Linux build of tessel-render}"
win_init tools/tessel-render.exe
exe="$WIN_BUILD/tools/tessel-render.exe"
work="$WIN_DIR/work"
cd "$work"

render() { timeout 300 wine "$exe" "$@"; }
# A summary without its real-time factor, which is the machine's.
summary() { tr -d '\r' <"$1" | sed 's/, [0-9.]*x real time$//'; }

# The RIFF chunks of a WAV: its format, the SHA-256 of its samples and its INFO tags.
describe() {
    /usr/bin/python3 - "$1" <<'PY'
import hashlib, struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV"
at, out = 12, {}
while at + 8 <= len(data):
    kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    body = data[at + 8:at + 8 + size]
    if kind == b"fmt ":
        tag, channels, rate = struct.unpack("<HHI", body[:8])
        bits = struct.unpack("<H", body[14:16])[0]
        if tag == 0xFFFE:
            tag = struct.unpack("<H", body[24:26])[0]
        out["format"] = "tag %d, %d channels, %d Hz, %d bits" % (tag, channels, rate, bits)
    elif kind == b"data":
        out["samples"] = "%d bytes sha256 %s" % (size, hashlib.sha256(body).hexdigest())
    elif kind == b"LIST" and body[:4] == b"INFO":
        i = 4
        while i + 8 <= len(body):
            k, n = body[i:i + 4].decode(), struct.unpack("<I", body[i + 4:i + 8])[0]
            out[k] = body[i + 8:i + 8 + n].rstrip(b"\0").decode("utf-8", "replace")
            i += 8 + n + (n & 1)
    at += 8 + size + (size & 1)
for k in sorted(out):
    print("%s: %s" % (k, out[k]))
PY
}

# Case: sound, depth (0 the default), seconds (0 the whole 10-minute session: the sound's maths
# is the program's own, so the builds agree to the end).
cases=("still-water 0 60" "warm-light 0 60" "night-sky 0 60" "warm-light 16 30" "night-sky 24 30" "still-water 0 0")
for c in "${cases[@]}"; do
    read -r sound bits seconds <<<"$c"
    options=(--sound "$sound")
    [ "$seconds" -eq 0 ] || options+=(--seconds "$seconds")
    [ "$bits" -eq 0 ] || options+=(--bits "$bits")
    render "${options[@]}" -o "w-$sound-$bits.wav" >"w.out" 2>"w.err" || win_fail "$c: exited with $?: $(cat w.err)"
    "$SEROVIN_RENDER" "${options[@]}" -o "l-$sound-$bits.wav" >"l.out" 2>/dev/null || win_fail "$c: the Linux renderer failed"
    describe "w-$sound-$bits.wav" >w.txt
    describe "l-$sound-$bits.wav" >l.txt
    diff -u l.txt w.txt >&2 || win_fail "$c: the Windows file differs from the Linux build's"
    grep -q '^samples: [1-9]' w.txt && grep -q '^IART: Tessel Serovin' w.txt || win_fail "$c: no samples or no title: $(cat w.txt)"
    diff -u <(summary l.out) <(summary w.out) >&2 || win_fail "$c: the summaries differ"
    win_log "$c: same samples and tags as Linux ($(grep '^format' w.txt))"
    rm -f "w-$sound-$bits.wav" "l-$sound-$bits.wav"
done

render --help >help.txt || win_fail "--help exited with $?"
grep -q '^Usage: tessel-render' help.txt && grep -q 'WAV: 32 (float), 16 or 24 bits' help.txt \
    || win_fail "--help does not show the usage: $(head -n 5 help.txt)"
! grep -q 'flac\|FLAC' help.txt || win_fail "--help offers FLAC, which this build cannot write"

# A stop at 20 s: the session fades out and the render ends idle, as on Linux.
render --stop-at 20 -o stop.wav >w.out 2>w.err || win_fail "--stop-at 20 exited with $?: $(cat w.err)"
"$SEROVIN_RENDER" --stop-at 20 -o lstop.wav >l.out 2>/dev/null
diff -u <(summary l.out) <(summary w.out) >&2 || win_fail "--stop-at 20: the summaries differ"
grep -qi 'idle' w.out || win_fail "--stop-at 20 did not end idle: $(cat w.out)"
[ "$(describe stop.wav)" = "$(describe lstop.wav)" ] || win_fail "--stop-at 20: the samples differ from Linux"

# Refused before any work (2), the old file kept and no part-file left: a bad option, FLAC by
# name and by --format, and a folder as the output.
printf 'old recording\n' >old.wav
expect_two() {
    local what=$1 mentions=$2 status=0
    shift 2
    render "$@" >/dev/null 2>err.txt || status=$?
    [ "$status" -eq 2 ] || win_fail "$what: exit status $status, not 2: $(cat err.txt)"
    grep -q -- "$mentions" err.txt || win_fail "$what: the message does not name $mentions: $(cat err.txt)"
    [ "$(cat old.wav)" = "old recording" ] || win_fail "$what: the old file was touched"
    [ -z "$(find . -name '*.part-*')" ] || win_fail "$what: a part-file was left: $(find . -name '*.part-*')"
    win_log "$what: exit 2, $(tr -d '\r' <err.txt)"
}
expect_two "--volume 500" "--volume" --volume 500 -o old.wav
expect_two "a .flac name" "wav" --seconds 1 -o old.flac
expect_two "--format flac" "wav" --seconds 1 --format flac -o old.wav
expect_two "--quality on WAV" "--quality" --seconds 1 --quality 5 -o old.wav
mkdir folder.wav
expect_two "a folder" "folder" --seconds 1 -o folder.wav

# A file that cannot be written: no such folder (1).
status=0
render --seconds 1 -o "missing/x.wav" >/dev/null 2>err.txt || status=$?
[ "$status" -eq 1 ] || win_fail "a missing folder: exit status $status, not 1: $(cat err.txt)"
win_log "a missing folder: exit 1, $(tr -d '\r' <err.txt)"

# The session's picture, written as PNG without a display.
render --seconds 20 --impacts impacts.csv --picture picture.png -o pictured.wav >/dev/null 2>w.err \
    || win_fail "--picture exited with $?: $(cat w.err)"
"$SEROVIN_RENDER" --seconds 20 --impacts limpacts.csv --picture lpicture.png -o lpictured.wav >/dev/null 2>&1
[ "$(/usr/bin/identify -format '%m %wx%h' picture.png)" = "$(/usr/bin/identify -format '%m %wx%h' lpicture.png)" ] \
    || win_fail "the picture is not a PNG the size of Linux's: $(/usr/bin/identify picture.png 2>&1)"
cmp -s <(tr -d '\r' <impacts.csv) <(tr -d '\r' <limpacts.csv) || win_fail "the impact lists differ"
win_log "picture: $(/usr/bin/identify -format '%m %wx%h' picture.png), impact list as on Linux"

# Ctrl+C (wine hands SIGINT to the console's handlers) ends a long render with no part-file.
rm -f long.wav
timeout 120 wine "$exe" --minutes 0 --seconds 36000 -o long.wav >/dev/null 2>long.err &
pid=$!
for _ in $(seq 1 300); do
    [ -n "$(find . -name '.long.wav.part-*')" ] && break
    sleep 0.1
done
[ -n "$(find . -name '.long.wav.part-*')" ] || win_fail "the long render made no part-file: $(cat long.err)"
sleep 1
kill -INT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 130 ] || win_fail "Ctrl+C: exit status $status, not 130"
[ -z "$(find . -name '.long.wav.part-*')" ] && [ ! -e long.wav ] || win_fail "Ctrl+C left $(ls -a)"
win_log "Ctrl+C: exit 130, no part-file and no long.wav"
win_log "passed"
