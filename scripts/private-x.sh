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
work=$(mktemp -d)
xvfb_pid=
cleanup()
{
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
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
  xauth -q -f "$XAUTHORITY" add ":$display" . "$cookie"
  export DISPLAY=":$display"
}
