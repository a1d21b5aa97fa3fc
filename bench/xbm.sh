#!/usr/bin/env bash
# XBM on 4096 x 4096 pictures: the library's decoder against xbmtopbm and its
# encoder against pbmtoxbm, on the same files (8-bit elements).  The library
# side is timed in-process by qimbench (best of $REPEATS); the peers by wall
# time of the whole command (best of $REPEATS), output to /dev/null.  Prints
# the times and the ratios peer / library (above 1: the library is faster).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init qimbench
# the library writes where the peers do: to /dev/null
ln -s /dev/null null.xbm

# a picture with large areas and one of noise, as bitmaps
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -colorspace gray -threshold 50% pbm:smooth.pbm 2>/dev/null
/usr/bin/convert -size 4096x4096 xc: +noise Random -colorspace gray -threshold 50% pbm:noisy.pbm 2>/dev/null
for p in smooth noisy; do pbmtoxbm -x11 $p.pbm > $p.xbm; done

printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim peer peer/vlqim
for p in smooth noisy; do
  t_q=$("$qimbench" decode $p.xbm "" "$repeats")
  peer_row $p decode "$t_q" "$(best "xbmtopbm $p.xbm > /dev/null")" xbmtopbm
  t_q=$("$qimbench" encode $p.xbm null.xbm "" "$repeats")
  peer_row $p encode "$t_q" "$(best "pbmtoxbm $p.pbm > /dev/null")" pbmtoxbm
done
