#!/usr/bin/env bash
# BMP to BMP with vlqim convert, side by side with ImageMagick (one thread and
# default threads) and netpbm, with cp of the same bytes as the floor.  cp
# copies inside the kernel; cat, which moves the bytes through a process as
# any converter must, is shown as a second floor.
# Prints the best of several runs and the ratios to cp.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init

/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -type TrueColor BMP3:rgb24.bmp
/usr/bin/convert rgb24.bmp -colors 200 -type Palette BMP3:pal8.bmp
/usr/bin/convert -size 4096x4096 gradient:navy-gold -colors 64 -type Palette -compress RLE BMP3:rle8.bmp

printf '%-10s %8s %8s %8s %9s %8s %8s   %s\n' file cp cat vlqim "im(1thr)" im netpbm "vlqim/cp vlqim/cat im/vlqim netpbm/vlqim"
for f in rgb24.bmp pal8.bmp rle8.bmp; do
  t_cp=$(best "cp $f out-cp.bmp")
  t_cat=$(best "cat $f > out-cat.bmp")
  t_q=$(best "$vlqim convert $f out-q.bmp")
  t_im1=$(best "/usr/bin/convert -limit thread 1 $f BMP3:out-im.bmp")
  t_im=$(best "/usr/bin/convert $f BMP3:out-im.bmp")
  t_np=$(best "bmptopnm $f | ppmtobmp > out-np.bmp")
  t_imbest=$(least "$t_im1" "$t_im")
  printf '%-10s %8.4f %8.4f %8.4f %9.4f %8.4f %8.4f   %8.2f %9.2f %8.2f %12.2f\n' "$f" "$t_cp" "$t_cat" "$t_q" "$t_im1" "$t_im" "$t_np" \
    "$(ratio "$t_q" "$t_cp")" "$(ratio "$t_q" "$t_cat")" "$(ratio "$t_imbest" "$t_q")" "$(ratio "$t_np" "$t_q")"
done
