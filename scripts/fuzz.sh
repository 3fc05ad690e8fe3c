#!/usr/bin/env bash
# Builds the fuzz targets (testing/fuzz) with clang, libFuzzer and the
# address and undefined-behaviour sanitizers in build-fuzz/, and runs each
# for a set time. Usage:
#   scripts/fuzz.sh [--seconds N] [--jobs N] [target...]
# --seconds: how long each target runs (60 by default); --jobs: how many
# targets run at once (1 by default). Without targets, all of them run.
# Each target starts from its seeds (testing/fuzz/seeds/<target>.txt) and
# keeps what it learns in build-fuzz/corpus/<target>/; a fault leaves its
# input as build-fuzz/findings/<target>/crash-* and the script fails.
# Rerun one input: build-fuzz/bin/<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
jobs=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

dir=build-fuzz
# Every option it builds by, the compiler too, whatever the tree's cache holds.
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DQUORVIN_FUZZ=ON -DQUORVIN_SANITIZE=ON -DQUORVIN_BUILD_TESTS=OFF -DQUORVIN_BUILD_BENCHMARKS=OFF >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  for f in testing/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]}"

# A seed file holds one input a line: "hex <digits>" (blanks allowed) or
# "text <printf %b escapes>"; lines starting with # are notes.
write_seeds() {
  local target=$1 out=$2 n=0 kind rest
  local file=testing/fuzz/seeds/$target.txt
  [ -f "$file" ] || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in ''|'#'*) continue ;; esac
    kind=${line%% *}
    rest=${line#* }
    n=$((n + 1))
    case "$kind" in
      hex) printf "$(printf '%s' "${rest// /}" | sed 's/../\\x&/g')" >"$out/seed-$n" ;;
      text) printf '%b' "$rest" >"$out/seed-$n" ;;
      *) echo "$file: unknown seed kind: $kind" >&2; return 1 ;;
    esac
  done <"$file"
}

run_one() {
  local target=$1
  local corpus=$dir/corpus/$target findings=$dir/findings/$target
  mkdir -p "$corpus" "$findings"
  write_seeds "$target" "$corpus"
  if ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
     "$dir/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$corpus" >"$dir/findings/$target.log" 2>&1; then
    echo "fuzz $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/findings/$target.log" | grep -o '[0-9]*$') runs, no fault"
  else
    echo "fuzz $target: FAULT, see $dir/findings/$target.log" >&2
    tail -n 40 "$dir/findings/$target.log" >&2
    return 1
  fi
}

failed=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
