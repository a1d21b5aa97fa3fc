# shellcheck shell=bash
# Animations: 100 frames of 512 x 512, 8 bits on one palette (the 7R8G4B
# palette of the tool's reduction, as a paint program's frames share their
# picture's palette), each a 512 x 512 piece of the plasma rolled a little
# further.  Writing them as one GIF animation, and splitting it again into
# one bitmap file a frame.  The frames do not grow with the size: these rows
# run once, with the 4096 x 4096 pictures.
[ "$size" = 4096 ] || return 0
have p512.ppm || /usr/bin/convert plasma.ppm -crop 512x512+0+0 +repage ppm:p512.ppm
if ! have anim-099.bmp; then
  for i in $(seq 0 99); do
    n=$(printf '%03d' "$i")
    /usr/bin/convert p512.ppm -roll "+$((i * 5))+$((i * 3))" "ppm:roll-$n.ppm"
    "$vlqim" convert "roll-$n.ppm" "anim-$n.bmp" --depth 8
    rm -f "roll-$n.ppm"
  done
fi
have anim.gif || "$vlqim" animate anim.gif anim-*.bmp

cat > pil_animate.py <<'PY'
import sys
from PIL import Image
frames = [Image.open(name) for name in sys.argv[2:]]
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=40, loop=0)
PY
cat > pil_frames.py <<'PY'
import sys
from PIL import Image, ImageSequence
for n, frame in enumerate(ImageSequence.Iterator(Image.open(sys.argv[1]))):
    frame.save(sys.argv[2] % n)
PY

section "Animations: 100 frames of 512 x 512 x 8"
race "GIF animation write, 100 frames" 3 anim-000.bmp "$vlqim animate q.gif anim-*.bmp --delay 4" \
  "convert" "/usr/bin/convert -delay 4 anim-*.bmp p.gif" \
  "gm convert" "gm convert -delay 4 anim-*.bmp p.gif" \
  "PIL" "/usr/bin/python3 pil_animate.py p.gif anim-*.bmp"
race "GIF animation split, 100 frames" 3 anim-000.bmp "$vlqim frames anim.gif q-%03d.bmp" \
  "convert" "/usr/bin/convert anim.gif BMP3:p-%03d.bmp" \
  "gm convert" "gm convert anim.gif +adjoin BMP3:p-%03d.bmp" \
  "PIL" "/usr/bin/python3 pil_frames.py anim.gif p-%03d.bmp"

# An optimised animation: a 64 x 64 square moving over the first frame,
# which ImageMagick stores as the sub-rectangles that change, over what the
# frames before left.  Split into whole frames as a viewer shows them.
if ! have opt.gif; then
  for i in $(seq 0 99); do
    n=$(printf '%03d' "$i")
    x=$((i * 4)) y=$((i * 3))
    /usr/bin/convert anim-000.bmp -fill '#ff3020' -draw "rectangle $x,$y $((x + 63)),$((y + 63))" "BMP3:sq-$n.bmp"
  done
  /usr/bin/convert -delay 4 sq-*.bmp -loop 0 -layers optimize opt.gif
  rm -f sq-*.bmp
fi
race "optimised GIF split into whole frames, 100 frames" - anim-000.bmp "$vlqim frames opt.gif o-%03d.bmp" \
  "convert -coalesce" "/usr/bin/convert opt.gif -coalesce BMP3:c-%03d.bmp" \
  "PIL" "/usr/bin/python3 pil_frames.py opt.gif l-%03d.bmp"
