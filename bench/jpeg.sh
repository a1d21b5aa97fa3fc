#!/usr/bin/env bash
# JPEG on 4096 x 4096 pictures: the library's decoder against djpeg and its
# encoder against cjpeg (both at quality 75, baseline and progressive), on the
# same files.  The library side is timed in-process by qimbench (best of
# $REPEATS); the peers by wall time of the whole command (best of $REPEATS),
# output to /dev/null.  Prints the times and the ratios peer / library (above
# 1: the library is faster; the target is at least 1/1.10 = 0.91).
# The library's decode time includes what qimbench does for every caller:
# allocating and zero-filling the 48 MB pixel buffer and faulting its pages
# in, which djpeg, writing one row at a time to /dev/null, never pays.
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
ln -s /dev/null null.jpg

# a smooth picture and a noisy one
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -depth 8 ppm:- | pamdepth 255 > smooth.ppm 2>/dev/null
/usr/bin/convert -size 4096x4096 xc: +noise Random -depth 8 ppm:- | pamdepth 255 > noisy.ppm 2>/dev/null
for p in smooth noisy; do
  cjpeg -quality 75 $p.ppm > $p.jpg
  cjpeg -quality 75 -progressive $p.ppm > $p-prog.jpg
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

# row: picture op library-seconds peer-seconds peer-name
row() {
  printf '%-8s %-7s %10.4f %10.4f %8.2f   (%s)\n' "$1" "$2" "$3" "$4" "$(echo "$4 / $3" | bc -l)" "$5"
}

printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim peer peer/vlqim
for p in smooth noisy; do
  t_q=$("$qimbench" decode $p.jpg "" "$repeats")
  row $p decode "$t_q" "$(best "djpeg -outfile /dev/null $p.jpg")" djpeg
  t_q=$("$qimbench" decode $p-prog.jpg "" "$repeats")
  row $p-prog decode "$t_q" "$(best "djpeg -outfile /dev/null $p-prog.jpg")" djpeg
  t_q=$("$qimbench" encode $p.jpg null.jpg "quality=75" "$repeats")
  row $p encode "$t_q" "$(best "cjpeg -quality 75 $p.ppm > /dev/null")" cjpeg
  t_q=$("$qimbench" encode $p.jpg null.jpg "quality=75,prog" "$repeats")
  row $p-prog encode "$t_q" "$(best "cjpeg -quality 75 -progressive $p.ppm > /dev/null")" cjpeg
done
