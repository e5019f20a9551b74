#!/usr/bin/env bash
# A ThreadSanitizer build of its own in build-tsan/ that runs the transfer tests (test_platform),
# the engine tests and the download tests, for whoever changes what crosses between the
# user-interface thread and the transfer thread. Not part of the test command or of CI.
#   scripts/tsan.sh [gtest filter, default: every test of the three programs]
# Each program's reports go to build-tsan/tsan/<program>.<pid>; reports wholly inside Qt or
# GLib are suppressed (scripts/tsan.supp). It exits 1 when a report or a failed test remains.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-*}

"$top/scripts/setup.sh"

export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
build="$top/build-tsan"
# ZARVO_SANITIZE (AddressSanitizer) cannot be combined with ThreadSanitizer.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_SANITIZE=OFF \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
fi
programs=(test_platform test_engine test_downloads)
cmake --build "$build" --target "${programs[@]}"

logs="$build/tsan"
rm -rf "$logs"
mkdir -p "$logs"
export QT_QPA_PLATFORM=offscreen
status=0
for program in "${programs[@]}"; do
  echo "== $program"
  # Reports do not stop the run; the exit code of a program with reports is 66. A child
  # started while threads run would otherwise end the program (see the README).
  if TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp halt_on_error=0 exitcode=66 \
second_deadlock_stack=1 die_after_fork=0 log_path=$logs/$program" \
     "$build/bin/$program" --gtest_filter="$filter" >"$logs/$program.out" 2>&1; then
    result=0
  else
    result=$?
  fi
  reports=$(cat "$logs/$program".[0-9]* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer' || true)
  failed=$(grep -c '^\[  FAILED  \] .*(' "$logs/$program.out" || true)
  echo "   exit $result, $reports report(s), $failed failed test(s)  (logs: $logs/$program.*)"
  grep -q '^\[==========\] .* ran\.' "$logs/$program.out" || echo "   ENDED BEFORE ITS LAST TEST"
  # each report by its kind and its first line of the project's code, to see what was hit
  cat "$logs/$program".[0-9]* 2>/dev/null | awk 'BEGIN { RS = "==================\n" }
    /WARNING: ThreadSanitizer/ {
      match($0, /WARNING: ThreadSanitizer: [^(\n]+/); kind = substr($0, RSTART + 26, RLENGTH - 27)
      where = match($0, / [.][.]\/(src|tests)\/[^ ]+:[0-9]+/) ? substr($0, RSTART + 4, RLENGTH - 4) : "no line of the project"
      print kind " at " where }' | sort | uniq -c | sort -rn | sed 's/^/  /' || true
  if [ "$result" -ne 0 ] || [ "$reports" -ne 0 ]; then status=1; fi
done
exit "$status"
