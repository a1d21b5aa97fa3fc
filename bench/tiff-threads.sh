#!/usr/bin/env bash
# TIFF on 1, 2, 3 and 8 threads (threads=N), 4096 x 4096 x 24 (SIDE=N for
# another size): LZW encoding by bands (vlqim convert raw.tif out.tif -w
# lzw,threads=N, whole processes) and of the whole picture (qimbench
# encode, in-process), and the decoding of LZW and Deflate strips by bands
# (vlqim convert -r threads=N to a pixmap).  Whole processes are timed by
# perf stat -r $REPEATS (mean wall time), qimbench by its best of
# $REPEATS.  Prints each time and its speed-up over one thread; note the
# load average printed first: the machine is shared.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init vlqim_tool qimbench
side=${SIDE:-4096}

/usr/bin/convert -size "${side}x${side}" plasma:fractal -seed 7 -depth 8 ppm:plasma.ppm
pnmtotiff -none plasma.ppm > raw.tif 2>/dev/null
pnmtotiff -lzw plasma.ppm > lzw.tif 2>/dev/null
tiffcp -c zip raw.tif zip.tif

# wall CMD...: the mean wall time in seconds of $repeats runs
wall() {
  perf stat -r "$repeats" "$@" 2>&1 >/dev/null | awk '/seconds time elapsed/ { print $1 }'
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), ${side} x ${side} x 24"
printf '%-34s %8s %8s %8s\n' work threads seconds speed-up
row() {  # WORK THREADS SECONDS ONE-THREAD-SECONDS
  printf '%-34s %8s %8.4f %8.2f\n' "$1" "$2" "$3" "$(ratio "$4" "$3")"
}
for work in band-encode whole-encode lzw-decode zip-decode; do
  one=
  for n in 1 2 3 8; do
    case $work in
      band-encode) t=$(wall "$vlqim" convert raw.tif q.tif -w "lzw,threads=$n") ;;
      whole-encode) t=$("$qimbench" encode raw.tif q.tif "lzw threads=$n" "$repeats") ;;
      lzw-decode) t=$(wall "$vlqim" convert lzw.tif q.ppm -r "threads=$n") ;;
      zip-decode) t=$(wall "$vlqim" convert zip.tif q.ppm -r "threads=$n") ;;
    esac
    one=${one:-$t}
    row "$work" "$n" "$t" "$one"
  done
done
