#!/usr/bin/env bash
# The desktop entry validates and the manual pages render without warnings.
set -euo pipefail
source=$1
desktop-file-validate "$source/packaging/vendrel.desktop"
for page in "$source"/docs/man/*.1; do
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page: $warnings" >&2
    exit 1
  fi
done
echo "desktop entry and manual pages are clean"
