#!/usr/bin/env bash
# 24-bit LZW TIFF on a 4096 x 4096 picture: the library's decoder against
# tiffcp -c none (LZW in, uncompressed out) and its encoder against
# tiffcp -c lzw (uncompressed in, LZW out), on the same files.  The library
# side is timed in-process by qimbench (best of $REPEATS); tiffcp by wall time
# of the whole command (best of $REPEATS).
# Prints the times and the ratios tiffcp / library (above 1: the library is faster).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init qimbench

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

printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim tiffcp tiffcp/vlqim
for p in $pictures; do
  t_q=$("$qimbench" decode $p-lzw.tif "" "$repeats")
  t_p=$(best "tiffcp -c none $p-lzw.tif out-cp.tif")
  peer_row $p decode "$t_q" "$t_p"
  t_q=$("$qimbench" encode $p-raw.tif out-q.tif "lzw" "$repeats")
  t_p=$(best "tiffcp -c lzw $p-raw.tif out-cp.tif")
  peer_row $p encode "$t_q" "$t_p"
done
