#!/usr/bin/env bash
# A test run leaves the home of the user who runs it as it was. With HOME on
# a scratch home that holds a user's own log, database settings, program
# settings, window settings and database (and XDG_RUNTIME_DIR on a scratch
# runtime folder), the test programs that write these places (the Rigbench
# and Wardrun acceptance tests, the first start, the console and language
# settings, Rigbench's language menu) run and pass; afterwards every file
# and folder under them is unchanged, nothing was added, and the build's
# own "Quorvin.ini" is as it was.
# Usage: userhome_test.sh <folder of the test programs>
set -uo pipefail
bin=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-userhome-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
user_home=$scratch/home user_runtime=$scratch/run
mkdir -m 0700 "$user_home" "$user_runtime"

put() {  # put <path under the home> <content>
  mkdir -p "$(dirname "$user_home/$1")"
  printf '%s\n' "$2" >"$user_home/$1"
}
put .local/state/quorvin/rigbench.log "09:00:00:000  the user's own line"
put .local/state/quorvin/quorvin.log "09:00:00:000  another line of the user's"
put .config/quorvin/database.conf "Server=/home/user/quorvin
Database=Quorvin"
put .config/quorvin/Quorvin.ini "Language=ENU"
put .config/Wardrun/Wardrun.ini "[Login]
Server=/home/user/quorvin"
put .local/share/quorvin/Quorvin.db "the user's own database"
mkdir -p "$user_home/.config/autostart" "$user_home/.cache"

# And the settings in the build's program folder, which the programs that
# run.sh starts read.
listing() {
  (cd "$scratch" && find . -printf '%p %y %m %s\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2)
  (cd "$bin" && find . -maxdepth 1 -name '*.ini' -exec sha256sum {} + | LC_ALL=C sort -k2)
}
before=$(listing)

# The environment of a user's desktop session: HOME and the runtime folder
# say where their files are, the other folders are the defaults under HOME.
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME
unset QUORVIN_DB_SETTINGS QUORVIN_DATA_DIR
export HOME=$user_home XDG_RUNTIME_DIR=$user_runtime

failed=0
run() {  # run <test program> [gtest filter]
  local out
  if ! out=$("$bin/$1" ${2:+--gtest_filter="$2"} 2>&1); then
    echo "FAIL: $1 did not pass:" >&2
    tail -n 30 <<<"$out" >&2
    failed=1
  fi
}
run rigbench_program_test '*SQLite*'
run wardrun_test '*SQLite*:WardrunStartupTest.*:WardrunWindowTest.*'
run ui_firstrun_test
run console_settings_test
run lang_test
run rigbench_console_test '*LanguageMenu*/SQLite'

after=$(listing)
if [ "$before" != "$after" ]; then
  echo "FAIL: the test programs changed the user's home, runtime folder or the build's settings:" >&2
  diff <(echo "$before") <(echo "$after") >&2
  failed=1
fi
[ $failed -eq 0 ] && echo "the user's home is unchanged"
exit $failed
