# Sourced by the benchmark scripts (with $top set to the repository):
# prepare_bench PACKAGE... installs the given programs and what the build needs, and
# configures the Release build folder build-bench/ once (no sanitizers, no tests, the bench
# programs on); $build names that folder afterwards.
prepare_bench() {
  local build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libcurl4-openssl-dev libssl-dev
                        zlib1g-dev libminizip-dev)
  source "$top/scripts/packages.sh"
  install_missing "$@" "${build_packages[@]}"
  build="$top/build-bench"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DZARVO_SANITIZE=OFF -DZARVO_BUILD_TESTS=OFF -DZARVO_BUILD_BENCH=ON
  fi
}
