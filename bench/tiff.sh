#!/usr/bin/env bash
# 24-bit LZW TIFF on a 4096 x 4096 picture: the library's decoder against
# tiffcp -c none (LZW in, uncompressed out) and its encoder against
# tiffcp -c lzw (uncompressed in, LZW out), on the same files.  The library
# side is timed in-process by qimbench (best of $REPEATS); tiffcp by wall time
# of the whole command (best of $REPEATS).
# Prints the times and the ratios tiffcp / library (above 1: the library is faster).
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

# plasma (grainy: short strings, LZW output larger than its input), the same
# plasma blurred (smooth: long strings) and random noise (the shortest strings)
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -depth 8 ppm:- | pamdepth 255 > plasma.ppm 2>/dev/null
/usr/bin/convert plasma.ppm -blur 0x3 -depth 8 ppm:- | pamdepth 255 > blurred.ppm 2>/dev/null
/usr/bin/convert -size 4096x4096 xc: +noise Random -depth 8 ppm:- | pamdepth 255 > noise.ppm 2>/dev/null
pictures="plasma blurred noise"
for p in $pictures; do
  pnmtotiff -none $p.ppm > $p-raw.tif 2>/dev/null
  tiffcp -c lzw $p-raw.tif $p-lzw.tif
done

best() {
  local best=999999 t0 t1 t
  for _ in $(seq "$repeats"); do
    t0=$(date +%s.%N); bash -c "$1" >/dev/null 2>&1; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim tiffcp tiffcp/vlqim
for p in $pictures; do
  t_q=$("$qimbench" decode $p-lzw.tif "" "$repeats")
  t_p=$(best "tiffcp -c none $p-lzw.tif out-cp.tif")
  printf '%-8s %-7s %10.4f %10.4f %8.2f\n' $p decode "$t_q" "$t_p" "$(echo "$t_p / $t_q" | bc -l)"
  t_q=$("$qimbench" encode $p-raw.tif out-q.tif "lzw" "$repeats")
  t_p=$(best "tiffcp -c lzw $p-raw.tif out-cp.tif")
  printf '%-8s %-7s %10.4f %10.4f %8.2f\n' $p encode "$t_q" "$t_p" "$(echo "$t_p / $t_q" | bc -l)"
done
