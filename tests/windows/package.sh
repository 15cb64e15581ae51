#!/usr/bin/env bash
# The Windows zip that CPack makes from the cross build: the two programs, the licence and the
# README, and programs that run from the folder they are unpacked into, with nothing beside them.
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
win_init CPackConfig.cmake tessel-serovin.exe tools/tessel-render.exe
command -v unzip >/dev/null || win_skip "unzip is not installed (scripts/install-deps.sh installs it)"
cd "$WIN_DIR/work"
timeout 300 cpack -G ZIP -B "$WIN_DIR/work/out" --config "$WIN_BUILD/CPackConfig.cmake" >cpack.log 2>&1 \
    || win_fail "cpack failed: $(tail -n 5 cpack.log)"
zips=(out/tessel-serovin-*-windows-x64.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || win_fail "no single zip: ${zips[*]}"
unzip -q "${zips[0]}" -d unpacked
folder=$(find unpacked -mindepth 1 -maxdepth 1 -type d)
listed=$(cd "$folder" && ls | sort | tr '\n' ' ')
[ "$listed" = "LICENSE README.txt tessel-render.exe tessel-serovin.exe " ] || win_fail "the zip holds: $listed"
for exe in tessel-render.exe tessel-serovin.exe; do
    x86_64-w64-mingw32-objdump -p "$folder/$exe" | grep -qi 'DLL Name: lib' \
        && win_fail "$exe needs a DLL that is not in the folder: $(x86_64-w64-mingw32-objdump -p "$folder/$exe" | grep 'DLL Name')"
done
(cd "$folder" && timeout 60 wine ./tessel-serovin.exe --version) >version.txt 2>&1 || win_fail "tessel-serovin.exe --version: $(cat version.txt)"
grep -q '^Tessel Serovin [0-9]' version.txt || win_fail "tessel-serovin.exe --version says: $(cat version.txt)"
(cd "$folder" && timeout 120 wine ./tessel-render.exe --seconds 5 -o five.wav) >render.txt 2>&1 || win_fail "the unpacked renderer: $(cat render.txt)"
[ -s "$folder/five.wav" ] || win_fail "the unpacked renderer wrote nothing"
win_log "the zip holds $listed; both programs run from the unpacked folder ($(tr -d '\r' <version.txt))"
