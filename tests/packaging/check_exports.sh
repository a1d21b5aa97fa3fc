#!/usr/bin/env bash
# The shared library exports exactly the entry points vlqim.h declares, and
# every qim_ entry point except the file routines and the colour reduction
# has its capitalised Qim_ twin.
set -euo pipefail
library=$1 header=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

declared=$(grep -E '^QIM_API ' "$header" | sed -E 's/^QIM_API[^(]*[ *]([A-Za-z_0-9]+) *\(.*/\1/' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sort -u)
[ -n "$declared" ] || fail "no declarations found in $header"

missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
[ -z "$missing" ] || fail "declared but not exported: $missing"
extra=$(comm -13 <(echo "$declared") <(echo "$exported"))
[ -z "$extra" ] || fail "exported but not declared: $extra"

for name in $(grep -E "^qim_" <<<"$declared" | grep -vE "^qim_(io_|errdiff_|ht_)"); do
  twin=Q${name#q}
  grep -qx "$twin" <<<"$declared" || fail "$name has no twin $twin"
done
echo "$(wc -l <<<"$declared") entry points exported"
