# shellcheck shell=bash
# Colour reduction of the 24-bit BMP to the fixed palettes, BMP out: halftone
# against ImageMagick's ordered dither to the same levels, error diffusion
# against the fastest Floyd-Steinberg remap to the same colours
# (ImageMagick on all its threads, GraphicsMagick, PIL), and on one core
# (taskset) against PIL's, which has one thread.
have rgb24.bmp || ppmtobmp plasma.ppm > rgb24.bmp 2>/dev/null

# palette_pixmap FILE R,G,B...: the colours as an N x 1 pixmap, for -remap
palette_pixmap() {
  local file=$1 c r g b
  shift
  {
    printf 'P6\n%d 1\n255\n' $#
    for c in "$@"; do
      IFS=, read -r r g b <<<"$c"
      printf "\\$(printf %03o "$r")\\$(printf %03o "$g")\\$(printf %03o "$b")"
    done
  } > "$file"
}
have vga.ppm || palette_pixmap vga.ppm 0,0,0 128,0,0 0,128,0 128,128,0 0,0,128 128,0,128 0,128,128 \
  128,128,128 204,204,204 255,0,0 0,255,0 255,255,0 0,0,255 255,0,255 0,255,255 255,255,255
if ! have pal224.ppm; then
  colours=()
  for r in 0 43 85 128 170 213 255; do
    for g in 0 36 73 109 146 182 219 255; do
      for b in 0 85 170 255; do colours+=("$r,$g,$b"); done
    done
  done
  palette_pixmap pal224.ppm "${colours[@]}"
fi

# pil_remap.py IN PALETTE.ppm OUT: Floyd-Steinberg to the palette's colours
cat > pil_remap.py <<'PY'
import sys
from PIL import Image
colours = [c for rgb in Image.open(sys.argv[2]).convert("RGB").getdata() for c in rgb]
palette = Image.new("P", (1, 1))
palette.putpalette(colours + colours[:3] * (256 - len(colours) // 3))
Image.open(sys.argv[1]).convert("RGB").quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG).save(sys.argv[3])
PY

section "Colour reduction"
race "halftone to 7R8G4B" 3 rgb24.bmp "$vlqim reduce rgb24.bmp q.bmp --to 7r8g4b --by halftone" \
  "convert -ordered-dither o2x2,7,8,4" "/usr/bin/convert rgb24.bmp -ordered-dither o2x2,7,8,4 BMP3:p.bmp"
race "halftone to VGA" 3 rgb24.bmp "$vlqim reduce rgb24.bmp q.bmp --to vga --by halftone" \
  "convert -ordered-dither o3x3,3" "/usr/bin/convert rgb24.bmp -ordered-dither o3x3,3 BMP3:p.bmp"
race "error diffusion to 16 colours" 3 rgb24.bmp "$vlqim reduce rgb24.bmp q.bmp --to vga" \
  "convert -dither FloydSteinberg -remap" "/usr/bin/convert rgb24.bmp -dither FloydSteinberg -remap vga.ppm BMP3:p.bmp" \
  "gm convert -dither -map" "gm convert rgb24.bmp -dither -map vga.ppm BMP3:p.bmp" \
  "PIL quantize" "/usr/bin/python3 pil_remap.py rgb24.bmp vga.ppm p.bmp"
race "error diffusion to 7R8G4B" 3 rgb24.bmp "$vlqim reduce rgb24.bmp q.bmp --to 7r8g4b" \
  "convert -dither FloydSteinberg -remap" "/usr/bin/convert rgb24.bmp -dither FloydSteinberg -remap pal224.ppm BMP3:p.bmp" \
  "gm convert -dither -map" "gm convert rgb24.bmp -dither -map pal224.ppm BMP3:p.bmp" \
  "PIL quantize" "/usr/bin/python3 pil_remap.py rgb24.bmp pal224.ppm p.bmp"
row "error diffusion to 16 colours, one core" "taskset -c 0 PIL quantize" 1.5 rgb24.bmp \
  "taskset -c 0 $vlqim reduce rgb24.bmp q.bmp --to vga" \
  "taskset -c 0 /usr/bin/python3 pil_remap.py rgb24.bmp vga.ppm p.bmp"
