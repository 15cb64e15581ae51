#!/usr/bin/env bash
# The core's unit tests, built as a Windows program, pass under wine. Left out: the tests that
# run tessel-render through a POSIX shell and check its files with Linux tools (tests/windows/
# render.sh runs the Windows renderer itself), reading a PNG back (the Windows build writes PNGs
# but reads none), and the delay test whose reference computes with the C library's tanhf,
# which differs from glibc's in the last bit under MinGW.
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
win_init tests/tessel-core-tests.exe
excluded='RenderTool.*:SessionPictureTest.WritesAPngOfThePicture:SynthDelay.ShortAndGlidingDelaysFeedBackAsSampleBySample'
cd "$WIN_DIR/work"
status=0
timeout 600 wine "$WIN_BUILD/tests/tessel-core-tests.exe" --gtest_filter="-$excluded" >"$WIN_DIR/tests.log" 2>&1 || status=$?
tail -n 30 "$WIN_DIR/tests.log" >&2
[ "$status" -eq 0 ] || win_fail "tessel-core-tests.exe exited with $status"
grep -q '^\[  PASSED  \]' "$WIN_DIR/tests.log" || win_fail "no tests passed"
