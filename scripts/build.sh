#!/usr/bin/env bash
# Configures and builds Vorlet into build/ (or build-<sanitizer>/).
# Usage: scripts/build.sh [extra cmake args...]
# VORLET_SANITIZE=address|thread selects a sanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
san=${VORLET_SANITIZE:-}
build="$root/build${san:+-$san}"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  # Debug information names the build folder; without this, a second checkout
  # (a git worktree, a fresh clone) would compile everything again.
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="env;CCACHE_SLOPPINESS=time_macros;ccache"
            -DCMAKE_C_COMPILER_LAUNCHER="env;CCACHE_SLOPPINESS=time_macros;ccache")
fi

buildtype=RelWithDebInfo
[ -n "$san" ] && buildtype=Debug

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$buildtype" \
  -DVORLET_SANITIZE="$san" "${launcher[@]}" "$@" >/dev/null

jobs=${VORLET_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs"
