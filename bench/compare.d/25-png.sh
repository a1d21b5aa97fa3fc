# shellcheck shell=bash
# PNG, each direction, against netpbm, PIL and vips.  Decoding reads a file
# pnmtopng wrote (zlib level 6, libpng's adaptive filters) and writes a
# pixmap, as the peers do; encoding reads the pixmap and writes at level 6,
# the default of every side.  The target is against the fastest peer: each
# row carries it.  The file sizes follow the table (an encoder that is
# faster by writing larger files has not done the same work).
have plasma.png || pnmtopng plasma.ppm > plasma.png 2>/dev/null
pil=/usr/bin/python3

section "PNG (4096 x 4096 x 24)"
row "PNG decode" "pngtopnm" 1.2 plasma.png "$vlqim convert plasma.png q.ppm" "pngtopnm plasma.png > p.ppm"
row "PNG decode" "PIL" 1.2 plasma.png "$vlqim convert plasma.png q.ppm" \
  "$pil -c \"from PIL import Image; Image.open('plasma.png').save('p.ppm')\""
row "PNG decode" "vips copy" 1.2 plasma.png "$vlqim convert plasma.png q.ppm" "vips copy plasma.png p.ppm"
row "PNG encode, level 6" "pnmtopng" 1.2 plasma.ppm "$vlqim convert plasma.ppm q.png" "pnmtopng plasma.ppm > n.png"
row "PNG encode, level 6" "PIL" 1.2 plasma.ppm "$vlqim convert plasma.ppm q.png" \
  "$pil -c \"from PIL import Image; Image.open('plasma.ppm').save('pil.png', compress_level=6)\""
row "PNG encode, level 6" "vips copy" 1.2 plasma.ppm "$vlqim convert plasma.ppm q.png" \
  "vips copy plasma.ppm 'v.png[compression=6]'"
if selected "PNG encode, level 6"; then
  printf '\nPNG files written at level 6, bytes: ours %s, pnmtopng %s, PIL %s, vips %s.\n' \
    "$(stat -c %s q.png)" "$(stat -c %s n.png)" "$(stat -c %s pil.png)" "$(stat -c %s v.png)"
fi
