#!/usr/bin/env bash
# The core's unit tests, built as a Windows program, pass under wine. Left out: the tests that
# run tessel-render through a POSIX shell and check its files with Linux tools (tests/windows/
# render.sh runs the Windows renderer itself), reading a PNG back (the Windows build writes PNGs
# but reads none), and those that hold the C library's sin, cos, exp and tanh to the last bit,
# where MinGW's differ from glibc's.
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
win_init tests/tessel-core-tests.exe
excluded='RenderTool.*:SessionPictureTest.WritesAPngOfThePicture:ExactTanh.EveryLengthAndPlaceGivesTheLibrarysBits'
excluded+=':Modes/ExactTanhFloats.EveryKernelGivesTheLibrarysBits/*'
excluded+=':Runtime.SameSettingsGiveTheSameImpactsEveryRun:SynthDelay.ShortAndGlidingDelaysFeedBackAsSampleBySample'
cd "$WIN_DIR/work"
status=0
timeout 600 wine "$WIN_BUILD/tests/tessel-core-tests.exe" --gtest_filter="-$excluded" >"$WIN_DIR/tests.log" 2>&1 || status=$?
tail -n 30 "$WIN_DIR/tests.log" >&2
[ "$status" -eq 0 ] || win_fail "tessel-core-tests.exe exited with $status"
grep -q '^\[  PASSED  \]' "$WIN_DIR/tests.log" || win_fail "no tests passed"
