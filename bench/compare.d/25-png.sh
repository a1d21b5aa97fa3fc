# shellcheck shell=bash
# PNG, each direction, against the fastest of netpbm, ImageMagick,
# GraphicsMagick, vips and PIL.  Decoding reads a file pnmtopng wrote (zlib
# level 6, libpng's adaptive filters) and writes a pixmap, as the peers do;
# encoding reads the pixmap and writes at level 6 (ImageMagick's and
# GraphicsMagick's quality 65: level 6, adaptive filters).  The sizes of the
# files written follow the table: a peer that is faster by writing larger
# files (vips filters nothing) has not done the same work.  At 8192 x 8192
# the picture is the 4096 x 4096 one tiled (see make_pictures); a peer that
# refuses that size drops out of the race.
have plasma.png || pnmtopng plasma.ppm > plasma.png 2>/dev/null

section "PNG"
field plasma.png p.ppm
race "PNG decode" $lossless plasma.png "$vlqim convert plasma.png q.ppm" "${peers[@]}" \
  "pngtopnm" "pngtopnm plasma.png > p.ppm"
VIPS_SUFFIX="[compression=6]" SAVE_ARGS="compress_level=6" field plasma.ppm p.png "-quality 65"
race "PNG encode, level 6" $lossless plasma.ppm "$vlqim convert plasma.ppm q.png" "${peers[@]}" \
  "pnmtopng" "pnmtopng plasma.ppm > p.png"
if selected "PNG encode, level 6"; then
  sizes="ours $(stat -c %s q.png)"
  for ((i = 0; i < ${#peers[@]}; i += 2)); do
    sh -c "exec ${peers[i + 1]}" >/dev/null 2>&1 && sizes+=", ${peers[i]} $(stat -c %s p.png)"
  done
  pnmtopng plasma.ppm > p.png 2>/dev/null && sizes+=", pnmtopng $(stat -c %s p.png)"
  printf '\nPNG files written at level 6, bytes: %s.\n' "$sizes"
fi
