#!/usr/bin/env bash
# Renders the bitmap icons from the scalable drawing. Run it after editing the SVG and
# commit the PNGs with it: the build installs them as they are.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
icons="$root/data/icons/hicolor"
id=org.tesselserovin.TesselSerovin
for size in 16 32 48 64 128 256; do
  mkdir -p "$icons/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$icons/scalable/apps/$id.svg" -o "$icons/${size}x${size}/apps/$id.png"
done
