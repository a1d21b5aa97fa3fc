# shellcheck shell=bash
# Every format, each direction: against its netpbm, libtiff or libjpeg peer
# where one exists, else against cp of the same input (the floor).  Decoding
# writes a pixmap (24 bits), a greymap or a bitmap file (palette and 1-bit
# pictures), as the peers write their PNM files; encoding reads the pixmap,
# or the bitmap file of the same palette picture.
have lzw.tif || pnmtotiff -lzw plasma.ppm > lzw.tif 2>/dev/null
have raw.tif || pnmtotiff -none plasma.ppm > raw.tif 2>/dev/null
have q75.jpg || cjpeg -quality 75 -outfile q75.jpg plasma.ppm
have rgb24.bmp || ppmtobmp plasma.ppm > rgb24.bmp 2>/dev/null
have rgb24.pcx || ppmtopcx -24bit plasma.ppm > rgb24.pcx 2>/dev/null
have rgb24.tga || pamtotga -rgb -norle plasma.ppm > rgb24.tga 2>/dev/null
have rgb24.iff || ppmtoilbm -24force plasma.ppm > rgb24.iff 2>/dev/null
have bw.xbm || pbmtoxbm bw.pbm > bw.xbm
have bw.img || "$vlqim" convert bw.bmp bw.img   # gemtopnm refuses what pbmtogem writes here
have seg.bmp || /usr/bin/convert bw.pbm -crop 2400x2400+0+0 -type bilevel BMP3:seg.bmp
have p512.ppm || /usr/bin/convert plasma.ppm -crop 512x512+0+0 +repage ppm:p512.ppm
have rgb24.cvp || "$vlqim" convert p512.ppm rgb24.cvp
for f in rgb24.vid rgb24.img; do have $f || "$vlqim" convert plasma.ppm $f; done
for f in pal8.kps pal8.iax pal8.spr; do have $f || "$vlqim" convert pal8.bmp $f; done
have seg.pse || "$vlqim" convert seg.bmp seg.pse

section "Codecs: decoding"
row "BMP 24-bit decode" "bmptopnm" 1.5 rgb24.bmp "$vlqim convert rgb24.bmp q.ppm" "bmptopnm rgb24.bmp > p.ppm"
row "BMP 8-bit decode" "bmptopnm" - pal8.bmp "$vlqim convert pal8.bmp q.ppm --depth 24" "bmptopnm pal8.bmp > p.ppm"
row "GIF 8-bit decode" "giftopnm" 1.5 pal8.gif "$vlqim convert pal8.gif q.ppm --depth 24" "giftopnm pal8.gif > p.ppm"
row "PCX 24-bit decode" "pcxtoppm" - rgb24.pcx "$vlqim convert rgb24.pcx q.ppm" "pcxtoppm rgb24.pcx > p.ppm"
row "TIFF LZW 24-bit decode" "tiffcp -c none" 1.5 lzw.tif "$vlqim convert lzw.tif q.tif" "tiffcp -c none lzw.tif p.tif"
row "TIFF LZW 24-bit to PPM" "tifftopnm" - lzw.tif "$vlqim convert lzw.tif q.ppm" "tifftopnm lzw.tif > p.ppm"
row "TIFF 24-bit to PPM" "tifftopnm" - raw.tif "$vlqim convert raw.tif q.ppm" "tifftopnm raw.tif > p.ppm"
row "Targa 24-bit decode" "tgatoppm" - rgb24.tga "$vlqim convert rgb24.tga q.ppm" "tgatoppm rgb24.tga > p.ppm"
row "ILBM 24-bit decode" "ilbmtoppm" - rgb24.iff "$vlqim convert rgb24.iff q.ppm" "ilbmtoppm rgb24.iff > p.ppm"
row "YUV12C decode" "cp" - rgb24.vid "$vlqim convert rgb24.vid q.ppm" "cp rgb24.vid p.vid"
row "PGM → PGM" "pamtopnm" 1.5 grey.pgm "$vlqim convert grey.pgm q.pgm" "pamtopnm grey.pgm > p.pgm"
row "PPM → PPM" "cp" 0.67 plasma.ppm "$vlqim convert plasma.ppm q.ppm" "cp plasma.ppm p.ppm"
row "PPM → PPM (pamtopnm)" "pamtopnm" - plasma.ppm "$vlqim convert plasma.ppm q.ppm" "pamtopnm plasma.ppm > p.ppm"
row "KIPS 8-bit decode" "cp" - pal8.kps "$vlqim convert pal8.kps q.bmp" "cp pal8.kps p.kps"
row "IAX 8-bit decode" "cp" - pal8.iax "$vlqim convert pal8.iax q.pgm" "cp pal8.iax p.iax"
row "XBM decode" "xbmtopbm" - bw.xbm "$vlqim convert bw.xbm q.bmp" "xbmtopbm bw.xbm > p.pbm"
row "Sprite 8-bit decode" "cp" - pal8.spr "$vlqim convert pal8.spr q.bmp" "cp pal8.spr p.spr"
row "PSEG decode (2400 x 2400)" "cp" - seg.pse "$vlqim convert seg.pse q.bmp" "cp seg.pse p.pse"
row "GEM 1-bit decode" "gemtopnm" - bw.img "$vlqim convert bw.img q.bmp" "gemtopnm bw.img > p.pbm"
row "GEM 24-bit decode" "cp" - rgb24.img "$vlqim convert rgb24.img q.ppm" "cp rgb24.img p.img"
row "Portrait decode (512 x 512)" "cp" - rgb24.cvp "$vlqim convert rgb24.cvp q.ppm" "cp rgb24.cvp p.cvp"
row "JPEG q75 decode" "djpeg -pnm" 0.91 q75.jpg "$vlqim convert q75.jpg q.ppm" "djpeg -pnm -outfile p.ppm q75.jpg"

section "Codecs: encoding"
row "BMP 24-bit encode" "ppmtobmp" - plasma.ppm "$vlqim convert plasma.ppm q.bmp" "ppmtobmp plasma.ppm > p.bmp"
row "BMP 8-bit encode" "ppmtobmp" - pal8.bmp "$vlqim convert pal8.bmp q.bmp" "ppmtobmp pal8.ppm > p.bmp"
row "GIF 8-bit encode" "pamtogif" - pal8.bmp "$vlqim convert pal8.bmp q.gif" "pamtogif pal8.ppm > p.gif"
row "PCX 24-bit encode" "ppmtopcx -24bit" - plasma.ppm "$vlqim convert plasma.ppm q.pcx" "ppmtopcx -24bit plasma.ppm > p.pcx"
row "TIFF LZW 24-bit encode" "tiffcp -c lzw" - raw.tif "$vlqim convert raw.tif q.tif -w lzw" "tiffcp -c lzw raw.tif p.tif"
row "TIFF 24-bit from PPM" "pnmtotiff -none" - plasma.ppm "$vlqim convert plasma.ppm q.tif" "pnmtotiff -none plasma.ppm > p.tif"
row "Targa 24-bit encode" "pamtotga -rgb -norle" - plasma.ppm "$vlqim convert plasma.ppm q.tga" "pamtotga -rgb -norle plasma.ppm > p.tga"
row "ILBM 24-bit encode" "ppmtoilbm -24force" - plasma.ppm "$vlqim convert plasma.ppm q.iff" "ppmtoilbm -24force plasma.ppm > p.iff"
row "YUV12C encode" "cp" - plasma.ppm "$vlqim convert plasma.ppm q.vid" "cp plasma.ppm p.ppm"
row "KIPS 8-bit encode" "cp" - pal8.bmp "$vlqim convert pal8.bmp q.kps" "cp pal8.bmp p.bmp"
row "IAX 8-bit encode" "cp" - pal8.bmp "$vlqim convert pal8.bmp q.iax" "cp pal8.bmp p.bmp"
row "XBM encode" "pbmtoxbm" - bw.bmp "$vlqim convert bw.bmp q.xbm" "pbmtoxbm bw.pbm > p.xbm"
row "Sprite 8-bit encode" "cp" - pal8.bmp "$vlqim convert pal8.bmp q.spr" "cp pal8.bmp p.bmp"
row "PSEG encode (2400 x 2400)" "cp" - seg.bmp "$vlqim convert seg.bmp q.pse" "cp seg.bmp p.bmp"
row "GEM 1-bit encode" "pbmtogem" - bw.bmp "$vlqim convert bw.bmp q.img" "pbmtogem bw.pbm > p.img"
row "GEM 24-bit encode" "cp" - plasma.ppm "$vlqim convert plasma.ppm q.img" "cp plasma.ppm p.ppm"
row "Portrait encode (512 x 512)" "cp" - p512.ppm "$vlqim convert p512.ppm q.cvp" "cp p512.ppm p.ppm"
row "JPEG q75 encode" "cjpeg -quality 75" 0.91 plasma.ppm "$vlqim convert plasma.ppm q.jpg -w quality=75" "cjpeg -quality 75 -outfile p.jpg plasma.ppm"
