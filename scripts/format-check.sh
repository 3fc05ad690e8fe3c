#!/usr/bin/env bash
# Checks that every C++ source git tracks follows the root .clang-format;
# with --fix it formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/format-check.$$; then
  grep -o '^[^:]*:' /tmp/format-check.$$ | sort -u | sed 's/:$//; s/^/not formatted: /' >&2
  rm -f /tmp/format-check.$$
  echo "run: bash scripts/format-check.sh --fix" >&2
  exit 1
fi
rm -f /tmp/format-check.$$
