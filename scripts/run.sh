#!/usr/bin/env bash
# Sets up this machine, builds everything and starts the program with the
# files given (the tool's format list until the program is there).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -x build/app/vendrel ]; then
  exec build/app/vendrel "$@"
fi
exec build/cli/vlqim formats
