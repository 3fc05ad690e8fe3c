#!/usr/bin/env bash
# What scripts/run.sh does, from its dry run: it builds only the program it
# starts, says so plainly when there is no display, and under sudo builds and
# runs as the calling user. Given a build tree (Ninja), also what that build
# makes: each program and the init tool its first start runs, side by side.
# Usage: run_script_test.sh [build-tree]
set -uo pipefail
tree=${1:-}
script="$(dirname "$0")/../run.sh"
source "$(dirname "$0")/../../testing/support/testhome.sh"
trap 'rm -rf "$test_home"' EXIT
failed=0
check() {  # check <name> <output> <grep pattern> [absent]
  if [ "${4:-}" = absent ]; then
    if grep -qF -- "$3" <<<"$2"; then echo "FAIL $1: unexpected '$3'"; failed=1; fi
  elif ! grep -qF -- "$3" <<<"$2"; then
    echo "FAIL $1: missing '$3'"; echo "$2"; failed=1
  fi
}

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SUDO_USER QUORVIN_RUN_DRY=1 bash "$script" 2>&1)
rc=$?
[ $rc -eq 0 ] || { echo "FAIL no display: exit $rc"; failed=1; }
check "no display" "$out" "+ bash scripts/build.sh release stewardo"
check "no display" "$out" "no display"
check "no display" "$out" "+ build/bin/stewardo" absent

out=$(env -u SUDO_USER DISPLAY=:97 QUORVIN_RUN_DRY=1 bash "$script" --x 2>&1)
check "display" "$out" "+ build/bin/stewardo --x"
check "display" "$out" "no display" absent

# A program named first is the one built and started; the rest is its.
out=$(env -u SUDO_USER DISPLAY=:97 QUORVIN_RUN_DRY=1 bash "$script" keyloft --x 2>&1)
check "keyloft" "$out" "+ bash scripts/build.sh release keyloft"
check "keyloft" "$out" "+ build/bin/keyloft --x"
check "keyloft" "$out" "stewardo" absent

out=$(env -u SUDO_USER DISPLAY=:97 QUORVIN_RUN_DRY=1 bash "$script" rigbench --x 2>&1)
check "rigbench" "$out" "+ bash scripts/build.sh release rigbench"
check "rigbench" "$out" "+ build/bin/rigbench --x"
check "rigbench" "$out" "stewardo" absent

out=$(env -u SUDO_USER DISPLAY=:97 QUORVIN_RUN_DRY=1 bash "$script" wardrun -x 2>&1)
check "console" "$out" "+ bash scripts/build.sh release wardrun"
check "console" "$out" "+ build/bin/wardrun -x"
check "console" "$out" "build/bin/stewardo" absent

# The build run.sh asks for, as ninja would run it from nothing (a fresh
# clone): the program and the init tool are linked into one folder, where
# the program's first start looks for the tool to make the database.
if [ -n "$tree" ]; then
  for program in stewardo keyloft rigbench wardrun; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SUDO_USER QUORVIN_RUN_DRY=1 bash "$script" "$program" 2>&1)
    targets=$(sed -n 's/^+ bash scripts\/build.sh release //p' <<<"$out")
    if [ -z "$targets" ]; then
      echo "FAIL $program: no build step"; echo "$out"; failed=1; continue
    fi
    # shellcheck disable=SC2086 # the targets are words
    if ! commands=$(ninja -C "$tree" -t commands $targets 2>&1); then
      echo "FAIL $program: ninja: $commands"; failed=1; continue
    fi
    for made in "$program" quorvin-dbinit; do
      grep -qF -- "-o bin/$made " <<<"$commands" ||
        { echo "FAIL $program alone: builds no bin/$made (targets: $targets)"; failed=1; }
    done
  done
fi

if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  home=$(getent passwd "$user" | cut -d: -f6)
  out=$(env SUDO_USER=$user DISPLAY=:97 QUORVIN_RUN_DRY=1 bash "$script" 2>&1)
  check "sudo" "$out" "+ bash scripts/install-deps.sh"
  check "sudo" "$out" "+ runuser -u $user -- env HOME=$home bash scripts/build.sh release stewardo"
  check "sudo" "$out" "+ runuser -u $user -- env HOME=$home build/bin/stewardo"
  check "sudo" "$out" "+ runuser -u $user -- env HOME=$home bash scripts/install-deps.sh" absent
fi
[ $failed -eq 0 ] && echo "run.sh: all checks passed"
exit $failed
