# shellcheck shell=bash
# Sourced by the bench/*.sh scripts: the release build they time, a scratch
# folder for their pictures, and the timing and table helpers they share.
#
#   REPEATS        runs per measurement, best kept (default 5, or what the
#                  script set before sourcing this file)
#   BUILD_DIR      the build tree (default build-bench)
#   APP_BUILD_DIR  the build tree with the program (default build-bench-app)

repeats=${REPEATS:-5}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_init [--app] [TARGETS...]: configure the build tree if it is not there
# yet, build TARGETS (everything when none are named) and enter a fresh
# scratch folder that is removed on exit.  --app builds the program too, in a
# tree of its own (a library-only tree cannot take the program's targets).
# Sets build, qimbench, vlqim and work.
bench_init() {
  local app=OFF
  build=${BUILD_DIR:-build-bench}
  if [ "${1:-}" = --app ]; then
    app=ON
    build=${APP_BUILD_DIR:-build-bench-app}
    shift
  fi
  cd "$root" || exit 1
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQIM_BUILD_BENCH=ON \
      -DVLQIM_BUILD_APP=$app -DVLQIM_BUILD_TESTS=OFF >/dev/null
  fi
  if [ $# -gt 0 ]; then
    cmake --build "$build" --target "$@" >/dev/null
  else
    cmake --build "$build" >/dev/null
  fi
  qimbench=$root/$build/bench/qimbench
  vlqim=$root/$build/cli/vlqim
  # Files in memory where the machine has it: on a disk the tool's synced
  # writes would time the disk.
  local parent=${TMPDIR:-/tmp}
  [ -d /dev/shm ] && [ -w /dev/shm ] && parent=/dev/shm
  work=$(mktemp -d "$parent/bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work" || exit 1
}

# best [--check] CMD: the best wall time in seconds of $repeats runs of the
# shell command CMD, its output discarded.  With --check a run that fails
# stops the script (for commands whose time means nothing unless they
# succeed).
best() {
  local check=0
  if [ "$1" = --check ]; then check=1; shift; fi
  local best=999999 t0 t1 t
  for _ in $(seq "$repeats"); do
    t0=$(date +%s.%N)
    if ! bash -c "$1" >/dev/null 2>&1 && [ $check = 1 ]; then
      echo "failed: $1" >&2
      exit 1
    fi
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

# ratio A B: A / B, for the ratio columns
ratio() {
  echo "$1 / $2" | bc -l
}

# least A B: the smaller of two times
least() {
  if (( $(echo "$1 < $2" | bc -l) )); then echo "$1"; else echo "$2"; fi
}

# peer_row PICTURE OP LIBRARY-SECONDS PEER-SECONDS [PEER-NAME]: one row of the
# library-against-peer table, with the ratio peer / library
peer_row() {
  printf '%-8s %-7s %10.4f %10.4f %8.2f' "$1" "$2" "$3" "$4" "$(ratio "$4" "$3")"
  if [ $# -ge 5 ]; then printf '   (%s)' "$5"; fi
  printf '\n'
}
