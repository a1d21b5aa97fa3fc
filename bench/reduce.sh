#!/usr/bin/env bash
# Colour reduction of a 4096 x 4096 24-bit picture, BMP in and BMP out:
# vlqim reduce side by side with ImageMagick (Floyd-Steinberg remap to the
# same 16- and 224-colour palettes; ordered dither o2x2 with 7, 8, 4 levels),
# ImageMagick both on one thread and on all.  Best of several runs.
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${REPEATS:-3}
if [ ! -f build-bench/CMakeCache.txt ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQIM_BUILD_BENCH=ON \
    -DVLQIM_BUILD_APP=OFF -DVLQIM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build build-bench >/dev/null
vlqim=$PWD/build-bench/cli/vlqim
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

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

best() {
  local best=999999 t0 t1 t
  for _ in $(seq "$repeats"); do
    t0=$(date +%s.%N); bash -c "$1" >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

row() {  # name, vlqim command, ImageMagick arguments
  local q im1 im
  q=$(best "$2")
  im1=$(best "/usr/bin/convert -limit thread 1 in.bmp $3 BMP3:im.bmp")
  im=$(best "/usr/bin/convert in.bmp $3 BMP3:im.bmp")
  local fastest=$im; (( $(echo "$im1 < $im" | bc -l) )) && fastest=$im1
  printf '%-22s %9.3f %9.3f %9.3f %8.2fx\n' "$1" "$q" "$im1" "$im" "$(echo "$fastest / $q" | bc -l)"
}

printf '%-22s %9s %9s %9s %9s\n' method vlqim "im(1thr)" im "im/vlqim"
row "errdiff vga"      "$vlqim reduce in.bmp q.bmp --to vga"            "-dither FloydSteinberg -remap vga.ppm"
row "errdiff 7r8g4b"   "$vlqim reduce in.bmp q.bmp --to 7r8g4b"         "-dither FloydSteinberg -remap pal224.ppm"
row "halftone 7r8g4b"  "$vlqim reduce in.bmp q.bmp --to 7r8g4b --by halftone" "-ordered-dither o2x2,7,8,4"
row "halftone vga"     "$vlqim reduce in.bmp q.bmp --to vga --by halftone"    "-ordered-dither o3x3,3"
