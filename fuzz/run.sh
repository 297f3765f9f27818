#!/usr/bin/env bash
# Builds one libFuzzer target (clang, ASan + UBSan) in build-fuzz/ and runs it over
# its checked-in corpus (fuzz/corpus/<target>/: seeds, and every input a fuzzing run
# ever found a fault with, kept as a regression) and then for a fixed number of
# mutated inputs from a fixed seed. Seeds larger than the inputs mutated (-max_len),
# which the mutation run cuts to that length, are first run whole, each once. The same build makes the same inputs every time,
# so the test suite fails only on a real regression; long random fuzzing is
# scripts/fuzz.sh. Unlike scripts/fuzz.sh it builds only that target.
# Usage: fuzz/run.sh <target, e.g. vantor_decoder> <runs> [extra libFuzzer args...]
# A crash, a sanitizer report, a failed check or an input that takes longer than the
# per-input limit (-timeout) ends it with a non-zero status; the failing input is kept
# in build-fuzz/artifacts/.
set -euo pipefail

# Building and fuzzing only keep processors busy: in the test suite, tests that watch
# real threads and sockets run beside it and come first.
renice -n 10 $$ >/dev/null 2>&1 || true

root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz/run.sh <target> <runs>}
runs=${2:?usage: fuzz/run.sh <target> <runs>}
shift 2
build="$root/build-fuzz"
mkdir -p "$build"

# The same configuration as scripts/fuzz.sh, so the two share one build.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="env;CCACHE_SLOPPINESS=time_macros;ccache"
            -DCMAKE_C_COMPILER_LAUNCHER="env;CCACHE_SLOPPINESS=time_macros;ccache")
fi

# Targets may be fuzzed side by side (CTest runs in parallel): one build at a time.
(
  flock 9
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVORLET_BUILD_FUZZERS=ON -DVORLET_BUILD_TESTS=OFF -DVORLET_BUILD_BENCHMARKS=OFF \
      "${launcher[@]}" >/dev/null
  fi
  cmake --build "$build" --target "fuzz_$target" -j "${VORLET_JOBS:-4}" >/dev/null
) 9>"$build/.lock"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"
corpora=("$work")
seeds="$root/fuzz/corpus/$target"
large=()
if [ -d "$seeds" ]; then
  corpora+=("$seeds")
  while IFS= read -r -d '' seed; do large+=("$seed"); done < <(find "$seeds" -maxdepth 1 -type f -size +16k -print0 | sort -z)
fi

export VORLET_LOOPBACK_ONLY=1
export ASAN_OPTIONS=${FUZZ_ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${FUZZ_UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# -seed fixes the mutations and -runs their number; -reload=0 keeps the corpus from
# being read again on a clock, and with address-space randomisation off (setarch -R,
# where the system allows it) compared pointers cannot steer the mutations either.
# The time cap only guards against a build so slow that the suite's own time-out
# would strike first.
fixed=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed=(setarch "$(uname -m)" -R)
else
  echo "note: address-space randomisation stays on (setarch -R refused): the run may vary" >&2
fi
if [ ${#large[@]} -gt 0 ]; then
  "${fixed[@]}" "$build/fuzz/fuzz_$target" -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$target-" \
    "$@" "${large[@]}"
fi
"${fixed[@]}" "$build/fuzz/fuzz_$target" -seed=1 -runs="$runs" -reload=0 -max_total_time=600 -timeout=20 -rss_limit_mb=2048 \
  -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
  "$@" "${corpora[@]}"
