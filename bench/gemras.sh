#!/usr/bin/env bash
# GEM Raster 1-plane decode and encode side by side with netpbm's gemtopnm and
# pbmtogem on the same 4096 x 4096 pictures, plus the library's own throughput
# for GEM 4/8/24 planes, YUV12C and PSEG (which have no peers).  PSEG pictures
# are 2400 x 2400, the largest its writer takes.  Prints the best of several
# runs and the ratios peer / library.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init qimbench vlqim_tool

# smooth: large flat areas (solid runs, repeated lines); noisy: dithered noise
# (bit strings and short runs)
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -colorspace gray -threshold 50% -type bilevel pbm:smooth.pbm
/usr/bin/convert -size 4096x4096 xc:gray50 +noise Random -colorspace gray -threshold 50% -type bilevel pbm:noisy.pbm
# The decode files are the library's own: pbmtogem writes lines of 4096
# pixels with 256-byte bit strings whose count byte wraps to 0, which
# gemtopnm itself refuses ("bad byte count").
for p in smooth noisy; do
  /usr/bin/convert $p.pbm -type bilevel BMP3:$p.bmp
  "$vlqim" convert $p.bmp $p.img
  gemtopnm $p.img > /dev/null
done
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -depth 8 -type TrueColor BMP3:rgb24.bmp
/usr/bin/convert rgb24.bmp -colors 16 -type Palette BMP3:pal4.bmp
/usr/bin/convert rgb24.bmp -colors 200 -type Palette BMP3:pal8.bmp
/usr/bin/convert smooth.pbm -crop 2400x2400+0+0 -type bilevel BMP3:seg.bmp
"$vlqim" convert pal4.bmp pal4.img
"$vlqim" convert pal8.bmp pal8.img -w pal
"$vlqim" convert rgb24.bmp rgb24.img
"$vlqim" convert rgb24.bmp rgb24.vid
"$vlqim" convert seg.bmp seg.pse

echo "GEM Raster, 1 plane, 4096 x 4096 (seconds)"
printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim netpbm netpbm/vlqim
for p in smooth noisy; do
  t_q=$("$qimbench" decode $p.img "" "$repeats")
  t_p=$(best "gemtopnm $p.img > out.pbm")
  peer_row $p decode "$t_q" "$t_p"
  t_q=$("$qimbench" encode $p.bmp out-q.img "" "$repeats")
  t_p=$(best "pbmtogem $p.pbm > out-p.img")
  peer_row $p encode "$t_q" "$t_p"
done

echo
echo "Library only (seconds, megapixels per second)"
printf '%-22s %-7s %10s %10s\n' file op seconds Mpx/s
throughput() {  # op file [out] pixels
  local t
  if [ "$1" = decode ]; then t=$("$qimbench" decode "$2" "" "$repeats"); else t=$("$qimbench" encode "$2" "$3" "" "$repeats"); fi
  printf '%-22s %-7s %10.4f %10.1f\n' "$2" "$1" "$t" "$(echo "$4 / 1000000 / $t" | bc -l)"
}
px=$((4096 * 4096))
throughput decode pal4.img "" $px
throughput encode pal4.bmp out.img $px
throughput decode pal8.img "" $px
throughput encode pal8.bmp out.img $px
throughput decode rgb24.img "" $px
throughput encode rgb24.bmp out.img $px
throughput decode rgb24.vid "" $px
throughput encode rgb24.bmp out.vid $px
throughput decode seg.pse "" $((2400 * 2400))
throughput encode seg.bmp out.pse $((2400 * 2400))
