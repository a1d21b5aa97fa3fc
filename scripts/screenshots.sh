#!/bin/bash
# Takes the user guide's screenshots: the program under Xvfb with the openbox
# window manager (title bars, focus and placement as on a desktop), driven
# with xdotool, shot with ImageMagick's import.
#   scripts/screenshots.sh [build-dir] [out-dir]
# Each picture is the screen cut to the program's windows (the desktop
# around them is black).  Pictures on the screen are found by their colours,
# windows by their titles, so nothing depends on where the windows open.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
mkdir -p "${2:-$here/docs/images}"; out=$(cd "${2:-$here/docs/images}" && pwd)
vendrel=$build/app/vendrel
[ -x "$vendrel" ] || { echo "no $vendrel: build the program first" >&2; exit 1; }
for tool in xdotool xwininfo xvfb-run openbox; do
  command -v $tool >/dev/null || { echo "$tool missing (scripts/deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small colourful picture to show; its top row is all #3060c0, which is how
# the script finds it on the screen.
/usr/bin/convert -size 256x192 gradient:'#3060c0'-'#f0d040' \
  -fill '#c03030' -draw 'circle 128,96 128,40' -fill white -draw 'rectangle 20,20 70,60' \
  -type TrueColor BMP3:"$work/sample.bmp"
# A picture to draw on: white to the eye, (255, 255, 254) to the script.
/usr/bin/convert -size 320x240 xc:'#fffffe' -type TrueColor BMP3:"$work/drawing.bmp"

# Where a picture stands on the screen: the left end and row of the first
# run of 200 pixels of exactly one colour in a screenshot.
cat >"$work/locate.py" <<'PY'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
want = tuple(int(v) for v in sys.argv[2:5])
w, h = shot.size
px = shot.load()
for y in range(h):
    run = 0
    for x in range(w):
        run = run + 1 if px[x, y] == want else 0
        if run == 200:
            print(x - 199, y)
            sys.exit(0)
sys.exit("colour %s not on the screen" % (want,))
PY

cat >"$work/shoot.sh" <<INNER
set -euo pipefail
export XDG_CONFIG_HOME=$work/config
cd "$work"
openbox >/dev/null 2>&1 &
sleep 1

# The whole screen, cut to the program's windows.
shot() {
  import -window root "$work/screen.png"
  /usr/bin/convert "$work/screen.png" -bordercolor black -border 1 -trim +repage -colors 256 "PNG8:$out/\$1.png"
}
# The program's main window, raised and given the keyboard.
focus() { xdotool windowactivate --sync "\$win" >/dev/null 2>&1 || true; sleep 0.4; }
# Where a colour's picture stands (x y of its top-left pixel).
locate() { import -window root "$work/screen.png"; /usr/bin/python3 "$work/locate.py" "$work/screen.png" "\$@"; }
start() {
  "$vendrel" "\$1" &
  pid=\$!
  win=\$(xdotool search --sync --name '^Vendrel v0.3 BETA' | head -1)
  sleep 2
  focus
}
finish() { focus; xdotool key ctrl+q; wait \$pid || true; }

# ---- the main window, its menus and dialogs, with sample.bmp ----
start sample.bmp
shot main-window
focus; xdotool key alt+t; sleep 0.7; shot tools-menu; xdotool key Escape Escape; sleep 0.3
focus; xdotool key alt+r; sleep 0.7; xdotool key Down; sleep 0.2; xdotool key Right; sleep 0.7; shot attributes-menu
xdotool key Escape Escape Escape; sleep 0.3
focus; xdotool key ctrl+n; sleep 1; shot new-picture; xdotool key Escape; sleep 0.5
focus; xdotool key alt+o; sleep 0.5; xdotool key t; sleep 1; shot settings; xdotool key Escape; sleep 0.5
finish

# ---- shapes drawn with the tools, colours from the Colours window ----
start drawing.bmp
read px py < <(locate 255 255 254)
colours=\$(xdotool search --onlyvisible --name '^Colours\$' | head -1)
# (xwininfo: xdotool's position of a framed window is off by its title bar)
X=\$(xwininfo -id "\$colours" | awk '/Absolute upper-left X/ {print \$4}')
Y=\$(xwininfo -id "\$colours" | awk '/Absolute upper-left Y/ {print \$4}')
HEIGHT=\$(xwininfo -id "\$colours" | awk '/Height:/ {print \$2}')
# The colour plane: the client's bottom 256 rows, red across, green up (kept
# off its edges).
colour() {
  local r=\$(( \$1 < 3 ? 3 : \$1 > 252 ? 252 : \$1 )) g=\$(( \$2 < 3 ? 3 : \$2 > 252 ? 252 : \$2 ))
  xdotool mousemove \$((X + r)) \$((Y + HEIGHT - 1 - g)) click 1; sleep 0.3
}
# A tool by its letter in the Tools menu.
tool() { focus; xdotool key alt+t; sleep 0.4; xdotool key "\$1"; sleep 0.4; }
# A click at a place of the picture (from its top-left corner).
at() { xdotool mousemove \$((px + \$1)) \$((py + \$2)); sleep 0.1; }
clickat() { at "\$1" "\$2"; xdotool click 1; sleep 0.3; }
dragfrom() { at "\$1" "\$2"; xdotool mousedown 1; sleep 0.2; }
dragto() { at "\$1" "\$2"; sleep 0.1; at "\$3" "\$4"; sleep 0.2; xdotool mouseup 1; sleep 0.3; }

colour 230 20;  tool r; clickat 20 20;  clickat 90 70            # a filled rectangle
colour 20 230;  tool c; dragfrom 160 50; dragto 180 60 190 80     # a filled circle, dragged
colour 250 250; tool t; clickat 30 220; clickat 90 120; clickat 150 220   # a triangle
tool o; colour 0 0;  tool e; clickat 240 170; clickat 300 200     # an ellipse outline
colour 255 0;   tool l; dragfrom 20 100; dragto 120 150 200 230   # a line, dragged
colour 0 120;   tool p; clickat 220 30; clickat 250 90; clickat 280 40; clickat 300 100
xdotool click 3; sleep 0.3                                        # button 2 ends the polyline
colour 0 0;     tool h; dragfrom 170 120
for p in "180 130" "190 118" "200 135" "210 115" "220 130" "230 120"; do at \$p; done
xdotool mouseup 1; sleep 0.5
colour 0 0;     tool x; clickat 160 232; clickat 300 232          # text along a baseline
xdotool type --delay 50 "Vendrel"; sleep 0.3; xdotool key Return; sleep 0.7
tool h
shot drawing-tools
# The drawing is not kept: no question about saving it.
kill -KILL \$pid; wait \$pid 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/shoot.sh"
ls -l "$out"
