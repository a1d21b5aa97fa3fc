# shellcheck shell=bash
# Colour reduction of the 24-bit BMP to the fixed palettes, BMP out: halftone
# against ImageMagick's ordered dither to the same levels, error diffusion
# against its Floyd-Steinberg remap to the same colours (ImageMagick on all
# its threads).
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

section "Colour reduction"
row "halftone to 7R8G4B" "convert -ordered-dither o2x2,7,8,4" 3 rgb24.bmp \
  "$vlqim reduce rgb24.bmp q.bmp --to 7r8g4b --by halftone" \
  "/usr/bin/convert rgb24.bmp -ordered-dither o2x2,7,8,4 BMP3:p.bmp"
row "halftone to VGA" "convert -ordered-dither o3x3,3" - rgb24.bmp \
  "$vlqim reduce rgb24.bmp q.bmp --to vga --by halftone" \
  "/usr/bin/convert rgb24.bmp -ordered-dither o3x3,3 BMP3:p.bmp"
row "error diffusion to 16 colours" "convert -dither FloydSteinberg -remap" 3 rgb24.bmp \
  "$vlqim reduce rgb24.bmp q.bmp --to vga" \
  "/usr/bin/convert rgb24.bmp -dither FloydSteinberg -remap vga.ppm BMP3:p.bmp"
row "error diffusion to 7R8G4B" "convert -dither FloydSteinberg -remap" - rgb24.bmp \
  "$vlqim reduce rgb24.bmp q.bmp --to 7r8g4b" \
  "/usr/bin/convert rgb24.bmp -dither FloydSteinberg -remap pal224.ppm BMP3:p.bmp"
