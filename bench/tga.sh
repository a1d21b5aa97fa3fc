#!/usr/bin/env bash
# 24-bit Targa on 4096 x 4096 pictures: the library's decoder on run-length
# files against tgatoppm, and its (uncompressed) encoder against pamtotga,
# both uncompressed (like for like) and run-length (pamtotga's default).  The
# library side is timed in-process by qimbench (best of $REPEATS); the peers
# by wall time of the whole command (best of $REPEATS), output to /dev/null.
# Prints the times and the ratios peer / library (above 1: the library is faster).
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${REPEATS:-5}
build=${BUILD_DIR:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQIM_BUILD_BENCH=ON \
    -DVLQIM_BUILD_APP=OFF -DVLQIM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target qimbench >/dev/null
qimbench=$PWD/$build/bench/qimbench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# the library writes where the peers do: to /dev/null
ln -s /dev/null null.tga

# a smooth picture and a noisy one
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -depth 8 ppm:- | pamdepth 255 > smooth.ppm 2>/dev/null
/usr/bin/convert -size 4096x4096 xc: +noise Random -depth 8 ppm:- | pamdepth 255 > noisy.ppm 2>/dev/null
for p in smooth noisy; do pamtotga -rgb $p.ppm > $p.tga 2>/dev/null; done

best() {
  local best=999999 t0 t1 t
  for _ in $(seq "$repeats"); do
    t0=$(date +%s.%N); bash -c "$1" >/dev/null 2>&1; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

# row: picture op library-seconds peer-seconds peer-name
row() {
  printf '%-8s %-7s %10.4f %10.4f %8.2f   (%s)\n' "$1" "$2" "$3" "$4" "$(echo "$4 / $3" | bc -l)" "$5"
}

printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim peer peer/vlqim
for p in smooth noisy; do
  t_q=$("$qimbench" decode $p.tga "" "$repeats")
  row $p decode "$t_q" "$(best "tgatoppm $p.tga > /dev/null")" tgatoppm
  t_q=$("$qimbench" encode $p.tga null.tga "" "$repeats")
  row $p encode "$t_q" "$(best "pamtotga -rgb -norle $p.ppm > /dev/null")" "pamtotga -norle"
  row $p encode "$t_q" "$(best "pamtotga -rgb $p.ppm > /dev/null")" "pamtotga, run-length"
done
