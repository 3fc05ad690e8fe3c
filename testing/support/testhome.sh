# Sourced by the shell-script tests: a home and XDG folders of the script's
# own in $test_home, as the test programs' main makes them, so nothing the
# script starts reads or writes the files of the user who runs the suite.
# The script removes $test_home when it ends (its EXIT trap).
test_home=$(mktemp -d "${TMPDIR:-/tmp}/quorvin-home-XXXXXX")
for d in home config data state cache runtime; do mkdir -m 0700 "$test_home/$d"; done
export HOME=$test_home/home XDG_CONFIG_HOME=$test_home/config XDG_DATA_HOME=$test_home/data \
  XDG_STATE_HOME=$test_home/state XDG_CACHE_HOME=$test_home/cache XDG_RUNTIME_DIR=$test_home/runtime
unset QUORVIN_DB_SETTINGS QUORVIN_DATA_DIR QUORVIN_DB_PASSWORD QUORVIN_PG_DUMP
