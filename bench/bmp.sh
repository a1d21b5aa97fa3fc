#!/usr/bin/env bash
# BMP to BMP with vlqim convert, side by side with ImageMagick (one thread and
# default threads) and netpbm, with cp of the same bytes as the floor.  cp
# copies inside the kernel; cat, which moves the bytes through a process as
# any converter must, is shown as a second floor.
# Prints the best of several runs and the ratios to cp.
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${REPEATS:-5}
if [ ! -f build-bench/CMakeCache.txt ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQIM_BUILD_BENCH=ON \
    -DVLQIM_BUILD_APP=OFF -DVLQIM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build build-bench >/dev/null
vlqim=$PWD/build-bench/cli/vlqim
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -type TrueColor BMP3:rgb24.bmp
/usr/bin/convert rgb24.bmp -colors 200 -type Palette BMP3:pal8.bmp
/usr/bin/convert -size 4096x4096 gradient:navy-gold -colors 64 -type Palette -compress RLE BMP3:rle8.bmp

# best wall time of $repeats runs of a shell command
best() {
  local best=999999 t0 t1 t
  for _ in $(seq "$repeats"); do
    t0=$(date +%s.%N); bash -c "$1" >/dev/null 2>&1; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

printf '%-10s %8s %8s %8s %9s %8s %8s   %s\n' file cp cat vlqim "im(1thr)" im netpbm "vlqim/cp vlqim/cat im/vlqim netpbm/vlqim"
for f in rgb24.bmp pal8.bmp rle8.bmp; do
  t_cp=$(best "cp $f out-cp.bmp")
  t_cat=$(best "cat $f > out-cat.bmp")
  t_q=$(best "$vlqim convert $f out-q.bmp")
  t_im1=$(best "/usr/bin/convert -limit thread 1 $f BMP3:out-im.bmp")
  t_im=$(best "/usr/bin/convert $f BMP3:out-im.bmp")
  t_np=$(best "bmptopnm $f | ppmtobmp > out-np.bmp")
  t_imbest=$t_im; (( $(echo "$t_im1 < $t_im" | bc -l) )) && t_imbest=$t_im1
  printf '%-10s %8.4f %8.4f %8.4f %9.4f %8.4f %8.4f   %8.2f %9.2f %8.2f %12.2f\n' "$f" "$t_cp" "$t_cat" "$t_q" "$t_im1" "$t_im" "$t_np" \
    "$(echo "$t_q / $t_cp" | bc -l)" "$(echo "$t_q / $t_cat" | bc -l)" "$(echo "$t_imbest / $t_q" | bc -l)" "$(echo "$t_np / $t_q" | bc -l)"
done
