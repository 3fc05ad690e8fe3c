#!/usr/bin/env bash
# The program folder a build made (sounds, pictures, language files,
# libraries) is the installation the programs and the tests read: nothing
# may change it but the build. "record" writes the checksum of each such
# file right after the build; "check" fails, naming each file changed,
# gone or added since, when the folder is no longer what was recorded.
# Usage: check-program-folder.sh record|check <build folder>
set -euo pipefail
mode=${1:-}
build=${2:-}
if [ -z "$build" ] || { [ "$mode" != record ] && [ "$mode" != check ]; }; then
  echo "usage: $0 record|check <build folder>" >&2
  exit 2
fi
bin=$build/bin
manifest=$build/program-folder.sha256

# One line a file: its name below the program folder, a tab, its checksum.
listing() {
  (cd "$bin" &&
    { find ./Sound ./Ani \( -type f -o -type l \) -print0 2>/dev/null || true
      find . -maxdepth 1 \( -name 'Quorvin.*' -o -name '*.so' -o -name '*.so.*' \) \( -type f -o -type l \) -print0
    } | while IFS= read -r -d '' f; do
      printf '%s\t%s\n' "${f#./}" "$(sha256sum <"$f" | cut -d' ' -f1)"
    done | LC_ALL=C sort)
}

if [ "$mode" = record ]; then
  listing >"$manifest"
  exit 0
fi
if [ ! -f "$manifest" ]; then
  echo "check-program-folder: nothing recorded for $bin (run it with record after the build)" >&2
  exit 2
fi
changed=0
while IFS=$'\t' read -r name before after; do
  if [ "$after" = - ]; then
    echo "check-program-folder: $bin/$name is gone since the build" >&2
  elif [ "$before" = - ]; then
    echo "check-program-folder: $bin/$name was added since the build" >&2
  elif [ "$before" != "$after" ]; then
    echo "check-program-folder: $bin/$name changed since the build" >&2
  else
    continue
  fi
  changed=1
done < <(LC_ALL=C join -t $'\t' -a 1 -a 2 -e - -o 0,1.2,2.2 "$manifest" <(listing))
exit $changed
