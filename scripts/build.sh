#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh [release|asan|install] [ninja targets...]
#   release  build/          RelWithDebInfo, with the tests and benchmarks (run.sh, test.sh)
#   asan     build-asan/     Debug under AddressSanitizer and UndefinedBehaviorSanitizer, tests only
#   install  build-install/  Release, the programs only, for cmake --install build-install
# Each kind sets every option it builds by, so that an option another
# command left in a tree's cache never changes what it builds.
# CMAKE_BUILD_PARALLEL_LEVEL sets the jobs (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift || true
case "$kind" in
  release) dir=build
           flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVIN_BUILD_TESTS=ON -DQUORVIN_BUILD_BENCHMARKS=ON
                  -DQUORVIN_SANITIZE=OFF -DQUORVIN_FUZZ=OFF) ;;
  asan)    dir=build-asan
           flags=(-DCMAKE_BUILD_TYPE=Debug -DQUORVIN_BUILD_TESTS=ON -DQUORVIN_BUILD_BENCHMARKS=OFF
                  -DQUORVIN_SANITIZE=ON -DQUORVIN_FUZZ=OFF) ;;
  install) dir=build-install
           flags=(-DCMAKE_BUILD_TYPE=Release -DQUORVIN_BUILD_TESTS=OFF -DQUORVIN_BUILD_BENCHMARKS=OFF
                  -DQUORVIN_SANITIZE=OFF -DQUORVIN_FUZZ=OFF) ;;
  *) echo "unknown build kind: $kind (release, asan or install)" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" ${1:+--target "$@"}
