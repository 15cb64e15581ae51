#!/usr/bin/env bash
# The core's programs load nothing of a window system, a bus or a sound server.
set -euo pipefail
status=0
for program in "$@"; do
  found="$(ldd "$program" | grep -oE 'lib(X11|xcb|Xext|asound|jack|pulse|pipewire|spa|dbus|sdbus-c\+\+|atspi|systemd)[^ ]*' | sort -u | tr '\n' ' ' || true)"
  if [ -n "$found" ]; then
    echo "$(basename "$program") loads: $found"
    status=1
  fi
done
exit $status
