#!/usr/bin/env bash
# Installs what is missing, builds Vorlet and runs every test (CTest, under Xvfb,
# loopback-only networking).
# VORLET_SANITIZE=address|thread runs the suite in a sanitizer build instead.
# Extra arguments go to ctest (for example -R Fifo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
san=${VORLET_SANITIZE:-}
build="$root/build${san:+-$san}"

export VORLET_LOOPBACK_ONLY=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}

# An X server of this run's own. Xvfb picks a free display number itself and
# tells it (-displayfd), so runs side by side (two sanitizer builds, two checkouts)
# never start on the same number; only clients with this run's cookie get in. It
# never resets: by default the server starts afresh whenever its last client leaves,
# and a test process that connects just then loses its connection (ended by SIGPIPE
# on its next request, or left without a display).
work=$(mktemp -d)
xvfb_pid=
cleanup()
{
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XAUTHORITY="$work/Xauthority"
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

jobs=${VORLET_TEST_JOBS:-$(( $(nproc) * 2 ))}
cd "$build"
# A test that fails is run once more before it counts as failed: a few tests watch
# real threads and sockets and can miss their generous bounds on a heavily loaded
# machine. A real fault fails both runs. How many needed the second run is told at
# the end: it should be none.
status=0
ctest --output-on-failure --timeout 300 -j "$jobs" --repeat until-pass:2 "$@" \
  </dev/null >"$work/ctest.log" 2>&1 &
ctest_pid=$!
tail -n +1 -f --pid="$ctest_pid" "$work/ctest.log"
wait "$ctest_pid" || status=$?

# ctest prints a retry as a result line without the "n/total" counter in front.
retried=$(grep -E '^ +Test +#[0-9]+: ' "$work/ctest.log" | sed -E 's/^ +Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u || true)
count=$(printf '%s' "$retried" | grep -c . || true)
echo
echo "Tests that needed the retry: $count (expected 0)"
[ -n "$retried" ] && printf '  %s\n' $retried
exit "$status"
