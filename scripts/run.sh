#!/usr/bin/env bash
# Sets up this machine, builds everything and starts the program with the
# files given (the tool's format list until the program is there).
set -euo pipefail
# Files named relative to where the script was started, not to the
# repository it changes to; from the first option on (as the program reads
# them) the arguments go as they are.
started_in=$PWD
files=()
options=no
for arg in "$@"; do
  case "$options:$arg" in
    no:-*) options=yes; files+=("$arg") ;;
    no:/*) files+=("$arg") ;;
    no:*) files+=("$started_in/$arg") ;;
    *) files+=("$arg") ;;
  esac
done
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
if [ -x build/app/vendrel ]; then
  exec build/app/vendrel "${files[@]}"
fi
exec build/cli/vlqim formats
