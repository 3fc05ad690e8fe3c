#!/usr/bin/env bash
# What scripts/run.sh does, from its dry run: it builds only the program it
# starts, says so plainly when there is no display, and under sudo builds and
# runs as the calling user.
set -uo pipefail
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
