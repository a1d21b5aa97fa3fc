#!/usr/bin/env bash
# 24-bit Targa on 4096 x 4096 pictures: the library's decoder on run-length
# files against tgatoppm, and its (uncompressed) encoder against pamtotga,
# both uncompressed (like for like) and run-length (pamtotga's default).  The
# library side is timed in-process by qimbench (best of $REPEATS); the peers
# by wall time of the whole command (best of $REPEATS), output to /dev/null.
# Prints the times and the ratios peer / library (above 1: the library is faster).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init qimbench
# the library writes where the peers do: to /dev/null
ln -s /dev/null null.tga

# a smooth picture and a noisy one
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -depth 8 ppm:- | pamdepth 255 > smooth.ppm 2>/dev/null
/usr/bin/convert -size 4096x4096 xc: +noise Random -depth 8 ppm:- | pamdepth 255 > noisy.ppm 2>/dev/null
for p in smooth noisy; do pamtotga -rgb $p.ppm > $p.tga 2>/dev/null; done

printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim peer peer/vlqim
for p in smooth noisy; do
  t_q=$("$qimbench" decode $p.tga "" "$repeats")
  peer_row $p decode "$t_q" "$(best "tgatoppm $p.tga > /dev/null")" tgatoppm
  t_q=$("$qimbench" encode $p.tga null.tga "" "$repeats")
  peer_row $p encode "$t_q" "$(best "pamtotga -rgb -norle $p.ppm > /dev/null")" "pamtotga -norle"
  peer_row $p encode "$t_q" "$(best "pamtotga -rgb $p.ppm > /dev/null")" "pamtotga, run-length"
done
