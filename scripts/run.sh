#!/usr/bin/env bash
# Installs what is needed, builds one program (no tests, no benchmarks) and
# starts it. The first argument names the program (stewardo, keyloft,
# rigbench, wardrun); without one it is the administration program. Each is
# built with the init tool its first start uses to make the embedded SQLite
# database. Further arguments go to the program.
#
# Run it as yourself (the package step asks sudo when something is missing),
# as root, or through sudo. Through sudo the packages are installed as root
# and everything else runs as the user who called sudo, so build/ and that
# user's database, settings and logs stay theirs.
#
# QUORVIN_RUN_DRY=1 prints each step instead of running it.
set -euo pipefail
cd "$(dirname "$0")/.."

dry=${QUORVIN_RUN_DRY:-}

program=stewardo
case "${1:-}" in
  stewardo|keyloft|rigbench|wardrun) program=$1; shift ;;
esac
step() {
  if [ -n "$dry" ]; then
    echo "+ $*"
  else
    "$@"
  fi
}

# The user the build and the program run as.
as_user=()
user_home=$HOME
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  user_home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
  as_user=(runuser -u "$SUDO_USER" -- env HOME="$user_home")
fi

step bash scripts/install-deps.sh

if [ ${#as_user[@]} -gt 0 ]; then
  # An earlier run as root may have left root's files in the build tree or
  # in the user's data folders; hand them back.
  for d in build "$user_home/.local/share/quorvin" "$user_home/.config/quorvin" \
           "$user_home/.config/Wardrun" "$user_home/.local/state/quorvin"; do
    if [ -e "$d" ] && [ -n "$(find "$d" ! -user "$SUDO_USER" -print -quit)" ]; then
      step chown -R "$SUDO_USER:" "$d"
    fi
  done
fi

step "${as_user[@]}" bash scripts/build.sh release "$program"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built build/bin/$program, but there is no display to show it on (DISPLAY is not set)."
  echo "Start it from a desktop session: bash scripts/run.sh $program, or build/bin/$program;"
  echo "or on a virtual display: xvfb-run -a build/bin/$program"
  exit 0
fi
if [ -n "$dry" ]; then
  step "${as_user[@]}" "build/bin/$program" "$@"
  exit 0
fi
exec "${as_user[@]}" "build/bin/$program" "$@"
