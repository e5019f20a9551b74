#!/usr/bin/env bash
# One command for the benchmarks: installs what they need, builds a Release build without
# sanitizers in build-bench/, and runs them. Not part of CI or scripts/test.sh.
#
#   bench/run.sh [transfer|downloader|join|list|archive|ui|stall|batch|windows|all] [options of that benchmark]
#
# The first word picks the benchmark (default all: each in turn, with its defaults); extra
# arguments go to the one picked (see its --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

all_benchmarks=(transfer downloader join list archive ui stall batch windows)
picked=("${all_benchmarks[@]}")
case "${1:-all}" in
  all)
    [ $# -eq 0 ] || shift
    if [ $# -gt 0 ]; then echo "options go to one benchmark: name it first" >&2; exit 2; fi ;;
  transfer|downloader|join|list|archive|ui|stall|batch|windows) picked=("$1"); shift ;;
  -*) picked=(transfer) ;; # options without a name: the transfer benchmark's, as before
  *) echo "usage: $0 [transfer|downloader|join|list|archive|ui|stall|batch|windows|all] [options of that benchmark]" >&2; exit 2 ;;
esac

# Programs the benchmarks run or compare against; add the next ones here.
source "$top/bench/prepare.sh"
prepare_bench nginx-light vsftpd curl openssl aria2 time zip unzip
targets=()
for b in "${picked[@]}"; do targets+=("${b}_bench"); done
cmake --build "$build" --target "${targets[@]}"

# nginx and vsftpd live in /usr/sbin, which a plain user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"
status=0
for b in "${picked[@]}"; do
  echo "=== $b ($(date -u '+%Y-%m-%d %H:%M UTC'), load: $(cut -d' ' -f1-3 /proc/loadavg))"
  "$build/bin/${b}_bench" "$@" || status=1
  echo
done
exit $status
