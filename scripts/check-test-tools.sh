#!/usr/bin/env bash
# Checks that every program the tests run (scripts/test-tools.txt) is
# installed, and that scripts/install-deps.sh installs the Debian package of
# each; names each one missing with its package and fails. scripts/test.sh
# runs it before the first test, CTest as test_tools.
set -uo pipefail
cd "$(dirname "$0")/.."

# The package names the install script lists, comments left out.
listed=$(sed -n '/^PACKAGES=(/,/^)/p' scripts/install-deps.sh | sed 's/#.*//' | tr -s ' \t()' '\n\n')

found() {  # an executable file, on PATH or in the sbin folders unless a path (glob) is named
  local tool=$1 f dir
  local -a candidates=()
  if [[ $tool == */* ]]; then
    candidates=($tool)
  else
    IFS=: read -ra dirs <<<"$PATH:/usr/local/sbin:/usr/sbin:/sbin"
    for dir in "${dirs[@]}"; do [ -n "$dir" ] && candidates+=("$dir/$tool"); done
  fi
  for f in "${candidates[@]}"; do [ -f "$f" ] && [ -x "$f" ] && return 0; done
  return 1
}

failed=0
while read -r tool package _; do
  case "$tool" in ''|'#'*) continue ;; esac
  if ! grep -qxF -- "$package" <<<"$listed"; then
    echo "scripts/install-deps.sh does not install $package, the Debian package of $tool" >&2
    failed=1
  fi
  if ! found "$tool"; then
    echo "missing: $tool (Debian package $package); run: bash scripts/install-deps.sh" >&2
    failed=1
  fi
done <scripts/test-tools.txt
[ $failed -eq 0 ] && echo "every tool the tests run is installed"
exit $failed
