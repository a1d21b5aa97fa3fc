# shellcheck shell=bash
# Every format, each direction: against the fastest of the peers that do
# the same work (netpbm, libtiff's or libjpeg's tools, ImageMagick,
# GraphicsMagick, vips, PIL), else against cp of the same input (the
# floor).  Decoding writes a pixmap (24 bits), a greymap or a bitmap file
# (palette and 1-bit pictures), as the peers write their PNM files; encoding
# reads the pixmap, or the bitmap file of the same palette picture.
have lzw.tif || pnmtotiff -lzw plasma.ppm > lzw.tif 2>/dev/null
have raw.tif || pnmtotiff -none plasma.ppm > raw.tif 2>/dev/null
have q75.jpg || cjpeg -quality 75 -outfile q75.jpg plasma.ppm
have rgb24.bmp || ppmtobmp plasma.ppm > rgb24.bmp 2>/dev/null
have rgb24.pcx || ppmtopcx -24bit plasma.ppm > rgb24.pcx 2>/dev/null
have rgb24.tga || pamtotga -rgb -norle plasma.ppm > rgb24.tga 2>/dev/null
have rgb24.iff || ppmtoilbm -24force plasma.ppm > rgb24.iff 2>/dev/null
have bw.xbm || pbmtoxbm bw.pbm > bw.xbm
have bw.img || "$vlqim" convert bw.bmp bw.img   # gemtopnm refuses what pbmtogem writes here
# PSEG holds at most 2400 x 2400.
have seg.bmp || pamcut -width "$((size < 2400 ? size : 2400))" -height "$((size < 2400 ? size : 2400))" bw.pbm | ppmtobmp > seg.bmp 2>/dev/null
have p512.ppm || pamcut -width 512 -height 512 plasma.ppm > p512.ppm
have rgb24.cvp || "$vlqim" convert p512.ppm rgb24.cvp
for f in rgb24.vid rgb24.img; do have $f || "$vlqim" convert plasma.ppm $f; done
for f in pal8.kps pal8.iax pal8.spr; do have $f || "$vlqim" convert pal8.bmp $f; done
have seg.pse || "$vlqim" convert seg.bmp seg.pse

section "Codecs: decoding"
field rgb24.bmp p.ppm
race "BMP 24-bit decode" $lossless rgb24.bmp "$vlqim convert rgb24.bmp q.ppm" "${peers[@]}" \
  "bmptopnm" "bmptopnm rgb24.bmp > p.ppm"
field pal8.bmp p.ppm "-type truecolor"
race "BMP 8-bit decode" $lossless pal8.bmp "$vlqim convert pal8.bmp q.ppm --depth 24" "${peers[@]}" \
  "bmptopnm" "bmptopnm pal8.bmp > p.ppm"
field pal8.gif p.ppm
race "GIF 8-bit decode" $lossless pal8.gif "$vlqim convert pal8.gif q.ppm --depth 24" "${peers[@]}" \
  "giftopnm" "giftopnm pal8.gif > p.ppm"
field rgb24.pcx p.ppm
race "PCX 24-bit decode" $lossless rgb24.pcx "$vlqim convert rgb24.pcx q.ppm" "${peers[@]}" \
  "pcxtoppm" "pcxtoppm rgb24.pcx > p.ppm"
field lzw.tif p.ppm
race "TIFF LZW 24-bit decode" $lossless lzw.tif "$vlqim convert lzw.tif q.ppm" "${peers[@]}" \
  "tifftopnm" "tifftopnm lzw.tif > p.ppm"
field raw.tif p.ppm
race "TIFF 24-bit decode" $lossless raw.tif "$vlqim convert raw.tif q.ppm" "${peers[@]}" \
  "tifftopnm" "tifftopnm raw.tif > p.ppm"
field lzw.tif p.tif "-compress none"
race "TIFF LZW to uncompressed TIFF" $lossless lzw.tif "$vlqim convert lzw.tif q.tif" "${peers[@]}" \
  "tiffcp -c none" "tiffcp -c none lzw.tif p.tif"
field rgb24.tga p.ppm
race "Targa 24-bit decode" $lossless rgb24.tga "$vlqim convert rgb24.tga q.ppm" "${peers[@]}" \
  "tgatoppm" "tgatoppm rgb24.tga > p.ppm"
field rgb24.iff p.ppm
race "ILBM 24-bit decode" $lossless rgb24.iff "$vlqim convert rgb24.iff q.ppm" "${peers[@]}" \
  "ilbmtoppm" "ilbmtoppm rgb24.iff > p.ppm"
field grey.pgm p.pgm
race "PGM → PGM" $lossless grey.pgm "$vlqim convert grey.pgm q.pgm" "${peers[@]}" \
  "pamtopnm" "pamtopnm grey.pgm > p.pgm"
field plasma.ppm p.ppm
race "PPM → PPM" $lossless plasma.ppm "$vlqim convert plasma.ppm q.ppm" "${peers[@]}" \
  "pamtopnm" "pamtopnm plasma.ppm > p.ppm"
row "PPM → PPM against cp" "cp" 0.67 plasma.ppm "$vlqim convert plasma.ppm q.ppm" "cp plasma.ppm p.ppm"
field bw.xbm p.pbm
race "XBM decode" $lossless bw.xbm "$vlqim convert bw.xbm q.bmp" "${peers[@]}" "xbmtopbm" "xbmtopbm bw.xbm > p.pbm"
race "GEM 1-bit decode" $lossless bw.img "$vlqim convert bw.img q.bmp" "gemtopnm" "gemtopnm bw.img > p.pbm"
SAVE_ARGS="" field q75.jpg p.ppm
race "JPEG q75 decode" 1.05 q75.jpg "$vlqim convert q75.jpg q.ppm" "${peers[@]}" \
  "djpeg -pnm" "djpeg -pnm -outfile p.ppm q75.jpg"
row "YUV12C decode" "cp" - rgb24.vid "$vlqim convert rgb24.vid q.ppm" "cp rgb24.vid p.vid"
row "KIPS 8-bit decode" "cp" - pal8.kps "$vlqim convert pal8.kps q.bmp" "cp pal8.kps p.kps"
row "IAX 8-bit decode" "cp" - pal8.iax "$vlqim convert pal8.iax q.pgm" "cp pal8.iax p.iax"
row "Sprite 8-bit decode" "cp" - pal8.spr "$vlqim convert pal8.spr q.bmp" "cp pal8.spr p.spr"
row "PSEG decode" "cp" - seg.pse "$vlqim convert seg.pse q.bmp" "cp seg.pse p.pse"
row "GEM 24-bit decode" "cp" - rgb24.img "$vlqim convert rgb24.img q.ppm" "cp rgb24.img p.img"
row "Portrait decode (512 x 512)" "cp" - rgb24.cvp "$vlqim convert rgb24.cvp q.ppm" "cp rgb24.cvp p.cvp"

section "Codecs: encoding"
field plasma.ppm p.bmp
race "BMP 24-bit encode" $lossless plasma.ppm "$vlqim convert plasma.ppm q.bmp" "${peers[@]}" \
  "ppmtobmp" "ppmtobmp plasma.ppm > p.bmp"
field pal8.bmp p2.bmp
race "BMP 8-bit encode" $lossless pal8.bmp "$vlqim convert pal8.bmp q.bmp" "${peers[@]}" \
  "ppmtobmp" "ppmtobmp pal8.ppm > p.bmp"
field pal8.bmp p.gif
race "GIF 8-bit encode" $lossless pal8.bmp "$vlqim convert pal8.bmp q.gif" "${peers[@]}" \
  "pamtogif" "pamtogif pal8.ppm > p.gif"
field plasma.ppm p.pcx
race "PCX 24-bit encode" $lossless plasma.ppm "$vlqim convert plasma.ppm q.pcx" "${peers[@]}" \
  "ppmtopcx -24bit" "ppmtopcx -24bit plasma.ppm > p.pcx"
VIPS_SUFFIX="[compression=lzw]" SAVE_ARGS="compression='tiff_lzw'" field raw.tif p.tif "-compress lzw"
race "TIFF LZW 24-bit encode" $lossless raw.tif "$vlqim convert raw.tif q.tif -w lzw" "${peers[@]}" \
  "tiffcp -c lzw" "tiffcp -c lzw raw.tif p.tif"
field plasma.ppm p.tif "-compress none"
race "TIFF 24-bit from PPM" $lossless plasma.ppm "$vlqim convert plasma.ppm q.tif" "${peers[@]}" \
  "pnmtotiff -none" "pnmtotiff -none plasma.ppm > p.tif"
field plasma.ppm p.tga "-compress none"
race "Targa 24-bit encode" $lossless plasma.ppm "$vlqim convert plasma.ppm q.tga" "${peers[@]}" \
  "pamtotga -rgb -norle" "pamtotga -rgb -norle plasma.ppm > p.tga"
race "ILBM 24-bit encode" $lossless plasma.ppm "$vlqim convert plasma.ppm q.iff" \
  "ppmtoilbm -24force" "ppmtoilbm -24force plasma.ppm > p.iff"
field bw.bmp p.xbm
race "XBM encode" $lossless bw.bmp "$vlqim convert bw.bmp q.xbm" "${peers[@]}" "pbmtoxbm" "pbmtoxbm bw.pbm > p.xbm"
race "GEM 1-bit encode" $lossless bw.bmp "$vlqim convert bw.bmp q.img" "pbmtogem" "pbmtogem bw.pbm > p.img"
VIPS_SUFFIX="[Q=75]" SAVE_ARGS="quality=75" field plasma.ppm p.jpg "-quality 75"
race "JPEG q75 encode" 1.05 plasma.ppm "$vlqim convert plasma.ppm q.jpg -w quality=75" "${peers[@]}" \
  "cjpeg -quality 75" "cjpeg -quality 75 -outfile p.jpg plasma.ppm"
row "YUV12C encode" "cp" - plasma.ppm "$vlqim convert plasma.ppm q.vid" "cp plasma.ppm p.ppm"
row "KIPS 8-bit encode" "cp" - pal8.bmp "$vlqim convert pal8.bmp q.kps" "cp pal8.bmp p.bmp"
row "IAX 8-bit encode" "cp" - pal8.bmp "$vlqim convert pal8.bmp q.iax" "cp pal8.bmp p.bmp"
row "Sprite 8-bit encode" "cp" - pal8.bmp "$vlqim convert pal8.bmp q.spr" "cp pal8.bmp p.bmp"
row "PSEG encode" "cp" - seg.bmp "$vlqim convert seg.bmp q.pse" "cp seg.bmp p.bmp"
row "GEM 24-bit encode" "cp" - plasma.ppm "$vlqim convert plasma.ppm q.img" "cp plasma.ppm p.ppm"
row "Portrait encode (512 x 512)" "cp" - p512.ppm "$vlqim convert p512.ppm q.cvp" "cp p512.ppm p.ppm"
