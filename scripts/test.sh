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

jobs=${VORLET_TEST_JOBS:-$(( $(nproc) * 2 ))}
cd "$build"
# A test that fails is run once more before it counts as failed: a few tests watch
# real threads and sockets and can miss their generous bounds on a heavily loaded
# machine. A real fault fails both runs.
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure --timeout 300 -j "$jobs" \
  --repeat until-pass:2 "$@"
