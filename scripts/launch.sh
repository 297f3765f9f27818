#!/usr/bin/env bash
# Starts a built Vorlet: scripts/launch.sh PROGRAM [ARGUMENTS...] (run.sh calls it once
# the program is built; tests call it with theirs).
# With a display set it becomes the program. Without one (a headless machine) the program
# runs under an X server of its own (Xvfb), and this says which display that is and how to
# see it. Ctrl+C here, a kill of this script or of the program, or the terminal closing,
# ends the program through its own quit path: unsaved changes are kept in an auto-save
# (the program says where), the settings are written. Only then does the X server stop,
# and this script's exit status is the program's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
shift
if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi

# An X server of its own (scripts/private-x.sh), in a session of its own: a terminal's
# Ctrl+C goes to this script and the program, never to the server under the program.
. "$root/scripts/private-x.sh"
start_private_x

# How to see the screen: a screenshot (import comes with the dependencies), or a VNC
# viewer where x11vnc is installed.
seen="DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY"
echo "No display is set: Vorlet starts on the X display $DISPLAY of its own (Xvfb, 1600x1000)."
echo "To see it, take a screenshot from another terminal:"
echo "    $seen import -window root vorlet.png"
if command -v x11vnc >/dev/null 2>&1; then
  echo "Or share it with a VNC viewer (on this machine only, at localhost:5900):"
  echo "    $seen x11vnc -localhost -nopw -forever"
fi

# The program runs in the background so that a signal sent to this script alone (kill,
# a service manager, the terminal closing) reaches it too: the script passes each one on
# and waits for the program to end, however many signals come meanwhile. Ctrl+C (and
# Ctrl+\) reaches both already: the program takes the second one as what it is, a
# request it is carrying out.
program=
pending=()
pass_on()
{
  if [ -n "$program" ]; then kill "-$1" "$program" 2>/dev/null || true; else pending+=("$1"); fi
}
trap 'pass_on INT' INT
trap 'pass_on TERM' TERM
trap 'pass_on HUP' HUP
trap 'pass_on QUIT' QUIT

# The program takes the ending signals over only in its first line, and a shell starts a
# background job with SIGINT and SIGQUIT ignored (setting that drops one already
# pending): one that came before would be lost. So the process is given them at their
# defaults and blocked (env) before the shell it runs first says it exists (through a
# FIFO) and becomes the program: from then on a signal stays pending until the program
# takes them over, and none is lost. The script tells the program's process only then.
# The program itself says how to end it once it has taken the signals over; a later
# launch hands its file to the Vorlet already running and says that instead.
mkfifo "$work/started"
VORLET_TELL_HOW_TO_END=1 env --default-signal=INT,QUIT --block-signal=INT,QUIT,TERM,HUP \
  bash -c 'echo started >"$0"; exec "$@"' "$work/started" "$exe" "$@" &
started=$!
read -r _ <"$work/started" || true
program=$started
for signal in ${pending[@]+"${pending[@]}"}; do pass_on "$signal"; done
echo "Vorlet starts (process $program)."

# A signal cuts a wait short (status above 128) while the program still runs: wait again.
# Bash keeps the status of a background program it has seen end, so the last wait gives
# the program's own.
while kill -0 "$program" 2>/dev/null; do
  wait "$program" || true
done
status=0
wait "$program" || status=$?
exit "$status"
