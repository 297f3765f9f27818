# Sourced by run.sh and test.sh: makes the run's temporary folder "$work", removed with
# the X server when the script ends; start_private_x starts an X server of the run's own
# and exports DISPLAY and XAUTHORITY for it, on a display number of the run's own (runs
# side by side, two sanitizer builds or two checkouts, never start on the same number);
# Xvfb tells when it accepts clients (-displayfd); only clients with this run's cookie
# get in. It never resets: by default the server starts afresh whenever its last client
# leaves, and a client that connects just then loses its connection (ended by SIGPIPE on
# its next request, or left without a display).
# The server runs in a session of its own (setsid; a script's background job is no group
# leader, so setsid starts it in place and $! is the server), so a terminal's Ctrl+C,
# which goes to the whole foreground group, never ends it under a program still using it:
# it stops when the script ends, and with the script if that is killed outright.
# A server killed outright leaves its socket in /tmp/.X11-unix: it goes with the script.
# A script killed outright (SIGKILL) cannot remove its folder (with the X cookie): the
# next run of either script does, once no process holds the folder's lock.

# The socket of the display "$1" once its server, process "$2", has ended (a server
# ended in order removes its own).
remove_stale_x()
{
  local display=$1 pid=$2
  [ -n "$display" ] && [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || rm -f "/tmp/.X11-unix/X$display"
}

# The folders of runs that ended without removing them: each run holds its folder's
# lock as long as it or anything it started lives (the lock file appears only once
# held), so a lock that can be taken belongs to a run that has gone, with its X
# server's leftovers if it had any.
for stale in "${TMPDIR:-/tmp}"/vorlet-run.*; do
  [ -d "$stale" ] && [ -O "$stale" ] && [ -f "$stale/lock" ] || continue
  ( exec 8<"$stale/lock" && flock -n 8 || exit 0
    if [ -f "$stale/x-server" ]; then read -r display pid <"$stale/x-server"; remove_stale_x "$display" "$pid"; fi
    rm -rf "$stale" ) 2>/dev/null || true
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vorlet-run.XXXXXXXXXX")
# The lock, held on a descriptor of this shell (and of what it starts) until the last
# of them ends; renamed into place once held, so no other run ever takes it first.
exec 9>"$work/lock.new"
flock -n 9
mv "$work/lock.new" "$work/lock"
xvfb_pid=
xvfb_display=
cleanup()
{
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  # A server that was killed outright could not remove its socket.
  remove_stale_x "$xvfb_display" "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

start_private_x()
{
  export XAUTHORITY="$work/Xauthority"
  : >"$XAUTHORITY"
  local cookie
  cookie=$(mcookie)
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
  # A display number of this run's own (this shell's process id above the numbers the
  # tests' own servers take, which need no TCP port either); only when someone else holds
  # it does Xvfb pick a free one itself (-displayfd), which tries every number from 0 up.
  local display= attempt
  for attempt in ":$((300000 + $$))" ""; do
    rm -f "$work/display"
    mkfifo "$work/display"
    setsid setpriv --pdeathsig TERM -- Xvfb $attempt -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset \
      -auth "$XAUTHORITY" 3>"$work/display" >/dev/null 2>"$work/xvfb.log" &
    xvfb_pid=$!
    display=
    read -r -t 60 display <"$work/display" || true
    [ -n "$display" ] && break
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
  if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  xvfb_display=$display
  echo "$display $xvfb_pid" >"$work/x-server"
  xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
  export DISPLAY=":$display"
}
