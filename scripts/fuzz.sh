#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each of them
# for a bounded time over a copy of its seed corpus, from a new random seed each
# time: long fuzzing by hand, never part of the test suite (which runs fuzz/run.sh
# with a fixed seed). An input that finds a fault is kept in build-fuzz/artifacts/;
# it joins fuzz/corpus/<target>/ together with its mend, and from then on every
# test run replays it.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target name filter]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
filter=${2:-}
build="$root/build-fuzz"

bash "$root/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  # As in build.sh: a second checkout reuses what the first compiled.
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="env;CCACHE_SLOPPINESS=time_macros;ccache"
            -DCMAKE_C_COMPILER_LAUNCHER="env;CCACHE_SLOPPINESS=time_macros;ccache")
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLET_BUILD_FUZZERS=ON -DVORLET_BUILD_TESTS=OFF -DVORLET_BUILD_BENCHMARKS=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${VORLET_JOBS:-$(nproc)}"

export VORLET_LOOPBACK_ONLY=1
for fuzzer in "$build"/fuzz/fuzz_*; do
  name=$(basename "$fuzzer")
  [[ -n "$filter" && "$name" != *"$filter"* ]] && continue
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "== $name ($seconds s)"
  mkdir -p "$build/artifacts"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus"
done
