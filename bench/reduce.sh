#!/usr/bin/env bash
# Colour reduction of a 4096 x 4096 24-bit picture, BMP in and BMP out:
# vlqim reduce side by side with ImageMagick (Floyd-Steinberg remap to the
# same 16- and 224-colour palettes; ordered dither o2x2 with 7, 8, 4 levels),
# ImageMagick both on one thread and on all.  Best of several runs.
set -euo pipefail
REPEATS=${REPEATS:-3}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init

/usr/bin/convert -size 4096x4096 plasma:fractal -seed 3 -type TrueColor BMP3:in.bmp
# The two palettes as small pictures for -remap.
/usr/bin/python3 - <<'PY'
vga = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(128,128,128),
       (204,204,204),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
r7, g8, b4 = [0,43,85,128,170,213,255], [0,36,73,109,146,182,219,255], [0,85,170,255]
rgb = [(r,g,b) for r in r7 for g in g8 for b in b4]
for name, pal in (("vga.ppm", vga), ("pal224.ppm", rgb)):
    with open(name, "wb") as f:
        f.write(b"P6\n%d 1\n255\n" % len(pal) + bytes(c for p in pal for c in p))
PY

row() {  # name, vlqim command, ImageMagick arguments
  local q im1 im
  q=$(best --check "$2")
  im1=$(best --check "/usr/bin/convert -limit thread 1 in.bmp $3 BMP3:im.bmp")
  im=$(best --check "/usr/bin/convert in.bmp $3 BMP3:im.bmp")
  printf '%-22s %9.3f %9.3f %9.3f %8.2fx\n' "$1" "$q" "$im1" "$im" "$(ratio "$(least "$im1" "$im")" "$q")"
}

printf '%-22s %9s %9s %9s %9s\n' method vlqim "im(1thr)" im "im/vlqim"
row "errdiff vga"      "$vlqim reduce in.bmp q.bmp --to vga"            "-dither FloydSteinberg -remap vga.ppm"
row "errdiff 7r8g4b"   "$vlqim reduce in.bmp q.bmp --to 7r8g4b"         "-dither FloydSteinberg -remap pal224.ppm"
row "halftone 7r8g4b"  "$vlqim reduce in.bmp q.bmp --to 7r8g4b --by halftone" "-ordered-dither o2x2,7,8,4"
row "halftone vga"     "$vlqim reduce in.bmp q.bmp --to vga --by halftone"    "-ordered-dither o3x3,3"
