#!/usr/bin/env bash
# Fuzzes every reader for SECONDS (default 600) each, the targets side by
# side, and prints the executions of each target.  Builds the fuzz targets in
# build-fuzz/ first (clang, AddressSanitizer + UBSan).
#
#   bash scripts/fuzz.sh [SECONDS]
#   FUZZ_JOBS=4 bash scripts/fuzz.sh 60     # at most 4 targets at a time
#   FUZZ_TIMEOUT=300 nice -n 19 bash scripts/fuzz.sh   # politely, on a busy machine
#
# A single input that runs for FUZZ_TIMEOUT seconds (default 60) counts as a
# hang.  The limit is wall-clock time: under nice on a crowded machine a
# target can wait minutes for the processor, so raise it there.
# Each target starts from the seeds in fuzz/corpus/NAME and keeps what it
# finds in fuzz/corpus/found/NAME (not part of the repository), so later
# runs go on from there.  Crashes, leaks and timeouts are written to
# build-fuzz/fuzz/artifacts/NAME/ and kept, minimised, in
# fuzz/regressions/NAME/ (replayed by the test command); the script then
# exits with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
timeout=${FUZZ_TIMEOUT:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ && $timeout =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: [FUZZ_JOBS=N] [FUZZ_TIMEOUT=SECONDS] scripts/fuzz.sh [SECONDS]" >&2
  exit 1
fi

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVLQIM_FUZZ=ON -DVLQIM_BUILD_APP=OFF -DVLQIM_BUILD_TESTS=OFF
fi
cmake --build build-fuzz -j "$(nproc)"

targets=()
for t in build-fuzz/fuzz/fuzz_*; do
  [ -x "$t" ] && targets+=("${t##*/fuzz_}")
done
jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt ${#targets[@]} ] && jobs=${#targets[@]}

logs=build-fuzz/fuzz/logs
mkdir -p "$logs"
echo "fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time; logs in $logs/"

run_target() {
  local name=$1
  local found=fuzz/corpus/found/$name artifacts=build-fuzz/fuzz/artifacts/$name
  mkdir -p "$found" "$artifacts"
  local rc=0
  ASAN_OPTIONS=detect_leaks=1 "build-fuzz/fuzz/fuzz_$name" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout="$timeout" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$found" "fuzz/corpus/$name" > "$logs/$name.log" 2>&1 || rc=$?
  echo "$rc" > "$logs/$name.rc"
}

failed=()
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait || true

printf '%-10s %14s %10s %8s  %s\n' target executions "exec/s" corpus result
for name in "${targets[@]}"; do
  log=$logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  units=$(find "fuzz/corpus/found/$name" -type f | wc -l)
  result=ok
  if [ "$(cat "$logs/$name.rc")" != 0 ]; then
    result="FAILED (see $log)"
    failed+=("$name")
  fi
  printf '%-10s %14s %10s %8s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$units" "$result"
done

# What a run found is kept: each crash, leak or timeout minimised into
# fuzz/regressions/NAME/, which the test command replays (commit it with
# the fix).
for name in "${failed[@]}"; do
  mkdir -p "fuzz/regressions/$name"
  for artifact in "build-fuzz/fuzz/artifacts/$name"/*; do
    [ -f "$artifact" ] || continue
    kept=fuzz/regressions/$name/${artifact##*/}
    ASAN_OPTIONS=detect_leaks=1 "build-fuzz/fuzz/fuzz_$name" -minimize_crash=1 -runs=20000 \
      -rss_limit_mb=2048 -timeout="$timeout" -exact_artifact_path="$kept" "$artifact" \
      > "$logs/$name.minimise.log" 2>&1 || true
    # An out-of-memory or a timeout does not minimise: kept as it came.
    [ -f "$kept" ] || cp "$artifact" "$kept"
    echo "kept $kept"
  done
done

[ ${#failed[@]} -eq 0 ] || exit 1
