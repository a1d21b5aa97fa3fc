#!/usr/bin/env bash
# Pixmap (P6) on 4096 x 4096 pictures: the library's decoder and encoder
# against pamtopnm (which reads and writes the same file), on the same files;
# maximum 255 and maximum 100 (scaled samples).  The library side is timed
# in-process by qimbench (best of $REPEATS); the peer by wall time of the
# whole command (best of $REPEATS), output to /dev/null.  Prints the times and
# the ratios peer / library (above 1: the library is faster).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init qimbench
# the library writes where the peers do: to /dev/null
ln -s /dev/null null.ppm

# a smooth picture and a noisy one
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -depth 8 ppm:- | pamdepth 255 > smooth.ppm 2>/dev/null
/usr/bin/convert -size 4096x4096 xc: +noise Random -depth 8 ppm:- | pamdepth 255 > noisy.ppm 2>/dev/null
pamdepth 100 smooth.ppm > smooth100.ppm

printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim peer peer/vlqim
for p in smooth noisy smooth100; do
  t_q=$("$qimbench" decode $p.ppm "" "$repeats")
  peer_row $p decode "$t_q" "$(best "pamtopnm $p.ppm > /dev/null")" pamtopnm
done
for p in smooth noisy; do
  t_q=$("$qimbench" encode $p.ppm null.ppm "" "$repeats")
  peer_row $p encode "$t_q" "$(best "pamtopnm $p.ppm > /dev/null")" pamtopnm
done
