#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each of them
# for a bounded time over a copy of its seed corpus, from a new random seed each
# time: long fuzzing by hand, never part of the test suite (which runs fuzz/run.sh
# with a fixed seed). An input that finds a fault is kept in build-fuzz/artifacts/;
# it joins fuzz/corpus/<target>/ together with its mend, and from then on every
# test run replays it. An input that takes longer than 10 s is a finding as a crash is
# (-timeout). Seeds larger than the inputs fuzzed (-max_len, 16 KiB, as in
# fuzz/run.sh), which fuzzing cuts to that length, are each run whole first, under
# the same limit: a flood of names, say.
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
  large=()
  if [ -d "$seeds" ]; then
    cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
    while IFS= read -r -d '' seed; do large+=("$seed"); done < <(find "$seeds" -maxdepth 1 -type f -size +16k -print0 | sort -z)
  fi
  mkdir -p "$build/artifacts"
  if [ ${#large[@]} -gt 0 ]; then
    echo "== $name (${#large[@]} large seeds, whole)"
    "$fuzzer" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$name-" "${large[@]}"
  fi
  echo "== $name ($seconds s)"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus"
done
