# shellcheck shell=bash
# TIFF variants read: a fax page in CCITT Group 4 (A4 at 300 dpi, 2480 x
# 3508, lines of text, as a scanner writes it) and the 4096 x 4096 plasma in
# Deflate strips, each decoded into an uncompressed file by whole processes:
# ours and libtiff's own tools (tiffcp, tifftopnm), vips, ImageMagick,
# GraphicsMagick and PIL.  Group 4 is decoded by libtiff on both sides, so the
# row shows what our reading around it costs; Deflate by zlib on both.
# These rows run once, at 4096.
[ "$size" = 4096 ] || return 0
if ! have page-g4.tif; then
  text="The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. 0123456789"
  pbmtext -builtin fixed "$text" > line.pbm 2>/dev/null
  pnmtile 2480 3508 line.pbm > page.pbm
  pnmtotiff -none page.pbm > page-raw.tif 2>/dev/null
  tiffcp -c g4 page-raw.tif page-g4.tif
fi
have zip.tif || tiffcp -c zip raw.tif zip.tif

section "TIFF variants (CCITT Group 4 page 2480 x 3508; Deflate 4096 x 4096 x 24)"
field page-g4.tif p.tif "-compress none"
race "TIFF CCITT G4 page decode to uncompressed TIFF" - page-g4.tif "$vlqim convert page-g4.tif q.tif" "${peers[@]}" \
  "tiffcp -c none" "tiffcp -c none page-g4.tif p.tif"
race "TIFF CCITT G4 page decode to a bitmap" - page-g4.tif "$vlqim convert page-g4.tif q.bmp" \
  "tifftopnm" "tifftopnm page-g4.tif > p.pbm" "vips copy" "vips copy page-g4.tif p.v"
field zip.tif p.ppm
race "TIFF Deflate 24-bit decode" $lossless zip.tif "$vlqim convert zip.tif q.ppm" "${peers[@]}" \
  "tifftopnm" "tifftopnm zip.tif > p.ppm"
field zip.tif p.tif "-compress none"
race "TIFF Deflate to uncompressed TIFF" $lossless zip.tif "$vlqim convert zip.tif q.tif" "${peers[@]}" \
  "tiffcp -c none" "tiffcp -c none zip.tif p.tif"
