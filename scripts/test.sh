#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test through CTest: the unit
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the whole
# suite on the normal build; last, each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Every program the tests run is there (each missing one is named with its
# Debian package), before a test fails on what it could not start.
bash scripts/check-test-tools.sh
jobs=$(nproc)

# One code style: the root .clang-format.
bash scripts/format-check.sh

bash scripts/build.sh asan tests_unit
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"

bash scripts/build.sh release
# The build's program folder as the build made it: no test may change it
# (checked at the end, also when a test failed).
bash scripts/check-program-folder.sh record build
# Most tests spend their time waiting on timers and devices: two a core.
status=0
ctest --test-dir build --output-on-failure -j "$((jobs * 2))" || status=$?

# Each parser of outside bytes under the fuzzer for about 20 seconds (longer
# runs: scripts/fuzz.sh --seconds N).
if [ "$status" -eq 0 ]; then
  bash scripts/fuzz.sh --seconds 20 --jobs "$jobs" || status=$?
fi

bash scripts/check-program-folder.sh check build || status=1
exit "$status"
