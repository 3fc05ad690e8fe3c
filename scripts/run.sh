#!/usr/bin/env bash
# Installs what is needed, builds, and starts the administration program on
# the embedded SQLite database.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
if [ -x build/bin/stewardo ]; then
  exec build/bin/stewardo "$@"
fi
echo "Built into build/bin; no program to start yet."
