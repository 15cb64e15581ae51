#!/usr/bin/env bash
# Paints the dialogs' reference images (tests/reference) afresh from the current build. Only for
# a change of look that is meant: look at every new image before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
SEROVIN_JOBS=${SEROVIN_JOBS:-6} ./scripts/build.sh tessel-tests
JUCE_FONT_PATH=/usr/share/fonts/truetype/dejavu SEROVIN_WRITE_REFERENCES=1 ./build/tests/tessel-tests --gtest_filter='Chooser.LooksAsItsReferenceImages'
git status --short tests/reference
