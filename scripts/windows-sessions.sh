#!/usr/bin/env bash
# A long check beside scripts/exact-math.sh, not part of the regular suite (half an hour and more: the session in blocks of 1 is slow under wine):
#   SEROVIN_RENDER=build/tools/tessel-render scripts/windows-sessions.sh
# Whole sessions under wine against the Linux build, sample for sample: each sound's 10-minute
# session at 48 kHz, "Night sky" for 30 minutes at 44.1 kHz in blocks of 256, and "Warm light"
# for 20 minutes without a time limit at 80/100/100 in blocks of 1. The simulation is chaotic:
# one last bit that differs in any function it calls moves the later impacts, so a session
# that agrees to its end agrees in every call it made.
source "$(dirname "${BASH_SOURCE[0]}")/../tests/windows/wine.sh"
: "${SEROVIN_RENDER:?SEROVIN_RENDER must name the Linux build of tessel-render}"
# The renders run in a folder of their own.
SEROVIN_RENDER=$(realpath "$SEROVIN_RENDER")
win_init tools/tessel-render.exe
exe="$WIN_BUILD/tools/tessel-render.exe"
cd "$WIN_DIR/work"

# The SHA-256 of a WAV's samples (its data chunk), whatever else its header holds.
samples() {
    /usr/bin/python3 - "$1" <<'PY'
import hashlib, struct, sys
with open(sys.argv[1], "rb") as f:
    assert f.read(12)[8:] == b"WAVE", "not a WAV"
    while True:
        head = f.read(8)
        assert len(head) == 8, "no data chunk"
        kind, size = head[:4], struct.unpack("<I", head[4:])[0]
        if kind == b"data":
            digest, left = hashlib.sha256(), size
            while left > 0:
                part = f.read(min(left, 1 << 20))
                assert part, "a data chunk cut short"
                digest.update(part)
                left -= len(part)
            print("%d bytes %s" % (size, digest.hexdigest()))
            break
        f.seek(size + (size & 1), 1)
PY
}

cases=(
  "--sound still-water --minutes 10"
  "--sound warm-light --minutes 10"
  "--sound night-sky --minutes 10"
  "--sound night-sky --minutes 30 --rate 44100 --block 256"
  "--sound warm-light --minutes 0 --seconds 1200 --volume 80 --reverb 100 --delay 100 --block 1"
)
for c in "${cases[@]}"; do
    read -r -a options <<<"$c"
    timeout 3600 wine "$exe" "${options[@]}" -o w.wav >w.out 2>w.err || win_fail "$c: exited with $?: $(cat w.err)"
    "$SEROVIN_RENDER" "${options[@]}" -o l.wav >l.out 2>/dev/null || win_fail "$c: the Linux renderer failed"
    windows=$(samples w.wav)
    linux=$(samples l.wav)
    [ "$windows" = "$linux" ] || win_fail "$c: the samples differ from Linux ($windows against $linux)"
    win_log "$c: the same samples as Linux ($linux)"
    rm -f w.wav l.wav
done
