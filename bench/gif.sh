#!/usr/bin/env bash
# 8-bit GIF on a 4096 x 4096 picture: the library's decoder against giftopnm
# and its encoder against pamtogif, on the same files.  The library side is
# timed in-process by qimbench (best of $REPEATS); the peers by wall time of
# the whole command (best of $REPEATS), output to /dev/null.
# Prints the times and the ratios peer / library (above 1: the library is faster).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init qimbench vlqim_tool

# a smooth picture (long strings) and a noisy one (short strings, many clears)
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -colors 200 +dither -depth 8 ppm:- \
  | pamdepth 255 > smooth.ppm 2>/dev/null
/usr/bin/convert -size 4096x4096 xc: +noise Random -colors 256 +dither -depth 8 ppm:- \
  | pamdepth 255 > noisy.ppm 2>/dev/null
for p in smooth noisy; do pamtogif $p.ppm > $p.gif 2>/dev/null; done

printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim peer peer/vlqim
for p in smooth noisy; do
  t_q=$("$qimbench" decode $p.gif "" "$repeats")
  t_p=$(best "giftopnm $p.gif > /dev/null")
  peer_row $p decode "$t_q" "$t_p" giftopnm
  t_q=$("$qimbench" encode $p.gif out.gif "" "$repeats")
  t_p=$(best "pamtogif $p.ppm > /dev/null")
  peer_row $p encode "$t_q" "$t_p" pamtogif
done
