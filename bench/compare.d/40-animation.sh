# shellcheck shell=bash
# Animations: 100 frames of 512 x 512, 8 bits on one palette (the 7R8G4B
# palette of the tool's reduction, as a paint program's frames share their
# picture's palette), each a 512 x 512 piece of the plasma rolled a little
# further.  Writing them as one GIF animation, and splitting it again into
# one bitmap file a frame.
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

section "Animations: 100 frames of 512 x 512 x 8"
row "GIF animation write, 100 frames" "convert" 3 anim-000.bmp \
  "$vlqim animate q.gif anim-*.bmp --delay 4" "/usr/bin/convert -delay 4 anim-*.bmp p.gif"
row "GIF animation split, 100 frames" "convert" - anim-000.bmp \
  "$vlqim frames anim.gif q-%03d.bmp" "/usr/bin/convert anim.gif BMP3:p-%03d.bmp"
