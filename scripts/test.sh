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

# An X server of this run's own (scripts/private-x.sh).
. "$root/scripts/private-x.sh"
start_private_x

# The fuzz tests build their targets as they go: their compiler cache stays where it is.
if command -v ccache >/dev/null 2>&1; then
  CCACHE_DIR=$(ccache --get-config cache_dir)
  export CCACHE_DIR
fi

# The tests (not the build, whose compiler cache stays where it is) run with a home of
# this run's own, empty at the start, so no test reads or writes the user's real home
# or depends on what it holds; every tool the tests start (espeak-ng, xdg-open,
# addr2line, python) inherits it. Each test process goes on to make a private home of
# its own below the temporary folder; this one catches what runs outside them.
home="$work/home"
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$work/run"
chmod 700 "$work/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$work/run"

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

written=$(cd "$home" && find . \( -type f -o -type l \) | sort)
if [ -n "$written" ]; then
  echo "Files the tests left in the run's home (a test must not write the user's home):"
  printf '%s\n' "$written" | sed 's/^/  /'
  status=1
fi
exit "$status"
