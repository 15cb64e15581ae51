#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run Tessel Serovin.
# Safe to run again: it only asks apt for what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # JUCE and the system libraries Debian's JUCE build expects
  juce-modules-source
  libasound2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxrender-dev libxcomposite-dev
  zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
  # recordings in WAV, FLAC, Ogg Vorbis, Opus and MP3
  libsndfile1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # headless end-to-end tests: display, window manager, input, screenshots, OCR, fonts
  xvfb openbox wmctrl xdotool x11-utils x11-xserver-utils imagemagick tesseract-ocr fonts-dejavu-core
  # a desktop that publishes a high-resolution window scale
  xsettingsd
  # a real audio device without a sound card, and measuring what it played
  alsa-utils libasound2-plugins jackd2 sox
  # the sound server desktops run: building the native output, and a private server with a test sink,
  # its recorder and the pulse tools that load and suspend sinks
  libpipewire-0.3-dev pipewire pipewire-bin wireplumber pipewire-pulse pulseaudio-utils
  # ALSA's own way into that server, as desktops set it up (its configuration is never relied on)
  pipewire-alsa
  # a file player to measure the program's playing cost against: playbin into the server through pulsesink
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # checking recordings with each format's own tools
  flac vorbis-tools opus-tools libsox-fmt-mp3 id3v2
  # desktop integration: validating the installed menu entry and metadata, drawing the icons;
  # media keys on the session bus, and a private bus and player control to test them
  desktop-file-utils appstream librsvg2-bin
  libsdbus-c++-dev dbus-daemon dbus-bin playerctl
  # keeping the machine awake while a session plays: the desktop portal with the GTK back end
  # (which refuses suspend without GNOME) and a power manager that holds it, to test against
  xdg-desktop-portal xdg-desktop-portal-gtk xfce4-power-manager
  # pressing keys as a person would, to time the window's answer
  libxtst-dev
  # screen readers: the AT-SPI protocol's numbers, its bus and registry, a client library to read
  # the window with, and Orca speaking through speech-dispatcher and espeak-ng
  libatspi2.0-dev at-spi2-core python3-pyatspi python3-gi orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
  # the desktop portal and its GTK back end, whose file chooser Ctrl+S asks for in a test
  xdg-desktop-portal xdg-desktop-portal-gtk
  # finding where the audio path spends its time
  linux-perf valgrind
  # the Debian package: its shared-library dependencies, its checks, and reading its manual pages
  dpkg-dev fakeroot file lintian man-db groff-base
  # the Windows programs: cross-built with MinGW-w64 (posix threads, for std::thread) against its
  # zlib and googletest's sources, tested under wine, and its zip unpacked
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 unzip
  # the drawing of the program's rooms in docs/architecture.md (scripts/render-architecture.sh)
  graphviz
  # the exact maths: reading glibc's tables from its debugging symbols (scripts/exact-math-tables.sh),
  # and the long check's build of them for Windows, run under wine (scripts/exact-math.sh)
  gdb libc6-dbg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
