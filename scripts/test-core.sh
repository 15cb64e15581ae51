#!/usr/bin/env bash
# Builds the session's core alone (-DSEROVIN_APP=OFF: tessel-render and the core's tests) as a
# machine without any desktop library would, and runs its tests. pkg-config is shown every .pc
# file of this machine except those of X11, D-Bus and sdbus-c++, AT-SPI, PipeWire, ALSA, JACK
# and PulseAudio, so a dependency on any of them stops the configuration or the build.
# SEROVIN_CORE_BUILD_DIR names the folder (build-core/ by default).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SEROVIN_CORE_BUILD_DIR:-$root/build-core}"
"$root/scripts/install-deps.sh"

desktop='^(x11|x11-xcb|xau|xdmcp|xcb.*|xext|xrandr|xrender|xinerama|xcursor|xcomposite|xfixes|xi|xtst|xt|xft|xdamage|xscrnsaver|xkbcommon.*|dbus-1|sdbus-c\+\+.*|atspi-2|libpipewire-.*|libspa-.*|alsa|jack|libpulse.*)\.pc$'
pcdir="$build/pkgconfig"
rm -rf "$pcdir"
mkdir -p "$pcdir"
IFS=: read -r -a searched <<<"$(pkg-config --variable pc_path pkg-config)"
for dir in "${searched[@]}"; do
  [ -d "$dir" ] || continue
  for pc in "$dir"/*.pc; do
    [ -e "$pc" ] || continue
    name="$(basename "$pc")"
    [[ "$name" =~ $desktop ]] && continue
    [ -e "$pcdir/$name" ] || ln -s "$pc" "$pcdir/$name"
  done
done
for hidden in x11 sdbus-c++ atspi-2 libpipewire-0.3 alsa; do
  if PKG_CONFIG_LIBDIR="$pcdir" pkg-config --exists "$hidden"; then
    echo "test-core: pkg-config still finds $hidden" >&2
    exit 1
  fi
done

export PKG_CONFIG_LIBDIR="$pcdir"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEROVIN_APP=OFF -DSEROVIN_BENCH=OFF
fi
cmake --build "$build" -j "${SEROVIN_JOBS:-$(nproc)}"
if [ -e "$build/tessel-serovin" ]; then
  echo "test-core: the core build made the application" >&2
  exit 1
fi
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
