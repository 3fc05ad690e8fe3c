#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop user
# gets: each program reachable from bin/ and starting from there (its
# folder holds the media libraries and resources), a valid desktop entry
# naming an installed icon.
set -euo pipefail
build=$1 libdir=$2 bindir=$3
source "$(dirname "$0")/../../testing/support/testhome.sh"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix" "$test_home"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
program_dir=$prefix/$libdir/quorvin
for f in libmediaweave.so libreplaydock.so quorvin-dbinit Quorvin.ENU Sound/Alarm.wav Ani/calling.png; do
  [ -e "$program_dir/$f" ] || fail "$f missing from the program folder"
done
[ ! -e "$program_dir/Sound/.wardrun-res" ] || fail "the build stamp was installed"

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed (scripts/install-deps.sh)"
for p in wardrun keyloft rigbench stewardo; do
  [ -x "$program_dir/$p" ] || fail "$p missing"
  [ -L "$prefix/$bindir/$p" ] || fail "no link $bindir/$p"
  [ "$(readlink -f "$prefix/$bindir/$p")" = "$(readlink -f "$program_dir/$p")" ] || fail "$bindir/$p points elsewhere"
  # The installed program finds its libraries without the build tree.
  if ldd "$program_dir/$p" | grep -q 'not found'; then
    ldd "$program_dir/$p" | grep 'not found' >&2
    fail "$p misses a library"
  fi
  if ldd "$program_dir/$p" | grep -q "$build"; then fail "$p loads a library from the build tree"; fi
  entry=$prefix/share/applications/quorvin-$p.desktop
  [ -f "$entry" ] || fail "no desktop entry for $p"
  desktop-file-validate "$entry" || fail "desktop entry of $p is not valid"
  grep -qx "Exec=$p" "$entry" || fail "the entry of $p does not start it"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -s "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon of $p not installed"
done
echo "install layout ok"
