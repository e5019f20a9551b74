#!/usr/bin/env bash
# One command for the benchmarks: installs what they need, builds a Release build without
# sanitizers in build-bench/, and runs them. Not part of CI or scripts/test.sh.
# Extra arguments go to transfer_bench (--runs N, --size-mb N).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# Programs the benchmarks run or compare against; add the next ones here.
bench_packages=(nginx-light vsftpd curl openssl)
build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libcurl4-openssl-dev libssl-dev)

missing=()
for p in "${bench_packages[@]}" "${build_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build="$top/build-bench"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DZARVO_SANITIZE=OFF -DZARVO_BUILD_TESTS=OFF -DZARVO_BUILD_BENCH=ON
fi
cmake --build "$build" --target transfer_bench

# nginx and vsftpd live in /usr/sbin, which a plain user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"
"$build/bin/transfer_bench" "$@"
