#!/usr/bin/env bash
# Installs what is missing, builds Vorlet and starts it.
# Without a display (a headless machine) it runs under an X server of its own
# (Xvfb) and says which display that is and how to see it; Ctrl+C ends the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exe="$root/build/app/Vorlet"
if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi

# An X server of its own (scripts/private-x.sh).
. "$root/scripts/private-x.sh"
start_private_x

# How to see the screen: a screenshot (import comes with the dependencies), or a VNC
# viewer where x11vnc is installed.
seen="DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY"
echo "No display is set: Vorlet runs on the X display $DISPLAY of its own (Xvfb, 1600x1000)."
echo "To see it, take a screenshot from another terminal:"
echo "    $seen import -window root vorlet.png"
if command -v x11vnc >/dev/null 2>&1; then
  echo "Or share it with a VNC viewer (on this machine only, at localhost:5900):"
  echo "    $seen x11vnc -localhost -nopw -forever"
fi
echo "Press Ctrl+C here to end the program."

status=0
"$exe" "$@" || status=$?
exit "$status"
