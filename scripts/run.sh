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

# The X server as scripts/test.sh starts it: Xvfb picks a free display number and
# tells it (-displayfd); only clients with this run's cookie get in.
work=$(mktemp -d)
xvfb_pid=
cleanup()
{
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XAUTHORITY="$work/Xauthority"
: >"$XAUTHORITY"
cookie=$(mcookie)
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3>"$work/display" >/dev/null 2>"$work/xvfb.log" &
xvfb_pid=$!
display=
read -r -t 60 display <"$work/display" || true
if [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
export DISPLAY=":$display"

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
