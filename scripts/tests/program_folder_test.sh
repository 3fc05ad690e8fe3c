#!/usr/bin/env bash
# check-program-folder.sh, as scripts/test.sh runs it: a program folder
# checked as it was recorded passes; one whose sound a test emptied, whose
# picture went or that got a language file fails, naming each file; the
# test programs and other files beside them are none of its business.
set -uo pipefail
script="$(dirname "$0")/../check-program-folder.sh"
build=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-folder-XXXXXX")
trap 'rm -rf "$build"' EXIT
failed=0
fail() { echo "FAIL $1"; failed=1; }

mkdir -p "$build/bin/Sound" "$build/bin/Ani"
printf 'RIFF sound' >"$build/bin/Sound/Alarm.wav"
printf 'RIFF ring' >"$build/bin/Sound/Ring.wav"
printf 'PNG' >"$build/bin/Ani/talk.png"
printf 'APP_Btn_OK=OK\r\n' >"$build/bin/Quorvin.ENU"
printf 'ELF lib' >"$build/bin/libreplaydock.so"
printf 'ELF test' >"$build/bin/lang_test"

bash "$script" record "$build" || fail "record: exit $?"
out=$(bash "$script" check "$build" 2>&1) || fail "unchanged: exit $?, $out"

# What the tests may change: their own output beside the programs.
printf 'ELF test, rebuilt' >"$build/bin/lang_test"
out=$(bash "$script" check "$build" 2>&1) || fail "a test program is no resource: $out"

: >"$build/bin/Sound/Alarm.wav"
rm "$build/bin/Ani/talk.png"
printf 'APP_Btn_OK=D accord\r\n' >"$build/bin/Quorvin.FRA"
out=$(bash "$script" check "$build" 2>&1)
rc=$?
[ $rc -ne 0 ] || fail "changed: exit 0"
for want in "$build/bin/Sound/Alarm.wav changed" "$build/bin/Ani/talk.png is gone" \
  "$build/bin/Quorvin.FRA was added"; do
  grep -qF -- "$want" <<<"$out" || { fail "missing '$want'"; echo "$out"; }
done
if grep -qF -- "Ring.wav" <<<"$out"; then fail "an unchanged sound is named"; fi

# Nothing recorded: it says so instead of passing.
rm "$build/program-folder.sha256"
out=$(bash "$script" check "$build" 2>&1) && fail "nothing recorded: exit 0"
exit $failed
