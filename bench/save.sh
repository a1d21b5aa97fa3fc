#!/usr/bin/env bash
# Saving from the program against `vlqim convert`: every format at every depth
# it writes, 4096 x 4096 pictures (PSEG at its largest, 2400 x 2400, and
# Portrait at its only size, 512 x 512), best of REPEATS interleaved runs of
# each (default 5), files in /dev/shm where there is one.  Exits 2 when a
# ratio program / tool is above 1.5.
set -euo pipefail
repeats=${REPEATS:-5}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init --app vlqim_tool save_bench
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp -d /dev/shm/save-bench-XXXXXX)
  trap 'rm -rf "$work" "$shm"' EXIT
  cd "$shm"
fi
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -type TrueColor BMP3:p24.bmp
"$vlqim" reduce p24.bmp p8.bmp --to 7r8g4b
"$vlqim" reduce p24.bmp p4.bmp --to vga
/usr/bin/convert p24.bmp -monochrome -type Bilevel BMP3:p1.bmp
/usr/bin/convert p1.bmp -crop 2400x2400+0+0 -type Bilevel BMP3:p1-2400.bmp
/usr/bin/convert p24.bmp -resize 512x512 -type TrueColor BMP3:p24-512.bmp
QT_QPA_PLATFORM=offscreen "$root/$build/bench/save_bench" "$vlqim" . "$repeats" \
  p1.bmp p4.bmp p8.bmp p24.bmp p1-2400.bmp:PSEG p24-512.bmp:Portrait
