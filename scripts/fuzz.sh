#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz/ and runs each one.
#   scripts/fuzz.sh [seconds per target, default 120] [target ...]
# Not part of the test command: fuzzing takes minutes and needs clang, which CI does not.
# New inputs collect in build-fuzz/corpus/<target>, crashing ones in build-fuzz/artifacts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
shift $(($# > 0 ? 1 : 0))

# The project's own packages, then clang and its libFuzzer runtime.
"$top/scripts/setup.sh"
source "$top/scripts/packages.sh"
install_missing clang libclang-rt-14-dev

export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
build="$top/build-fuzz"
# The core library is compiled by clang into this folder too, with the same instrumentation
# as the targets; ZARVO_BUILD_FUZZERS replaces the ZARVO_SANITIZE flags.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DZARVO_BUILD_FUZZERS=ON
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in "$top"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  seeds="$top/tests/fuzz/corpus/$target"
  dict="$top/tests/fuzz/$target.dict"
  mkdir -p "$corpus" "$build/artifacts"
  args=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
        -artifact_prefix="$build/artifacts/$target-")
  [ -f "$dict" ] && args+=(-dict="$dict")
  # New inputs go to the first folder only; the checked-in seeds stay as they are.
  folders=("$corpus")
  [ -d "$seeds" ] && folders+=("$seeds")
  echo "== $target for ${seconds}s"
  "$build/fuzz/$target" "${args[@]}" "${folders[@]}" || failed+=("$target")
done
if ((${#failed[@]})); then
  echo "Failed: ${failed[*]} (inputs in $build/artifacts)" >&2
  exit 1
fi
