#!/bin/bash
# Takes the user guide's screenshots: the program under Xvfb with one picture,
# driven from the keyboard with xdotool, shot with ImageMagick's import.
#   scripts/screenshots.sh [build-dir] [out-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
mkdir -p "${2:-$here/docs/images}"; out=$(cd "${2:-$here/docs/images}" && pwd)
vendrel=$build/app/vendrel
[ -x "$vendrel" ] || { echo "no $vendrel: build the program first" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool missing (scripts/deps.sh)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small colourful picture to show.
/usr/bin/convert -size 256x192 gradient:'#3060c0'-'#f0d040' \
  -fill '#c03030' -draw 'circle 128,96 128,40' -fill white -draw 'rectangle 20,20 70,60' \
  -type TrueColor BMP3:"$work/sample.bmp"

cat >"$work/shoot.sh" <<INNER
set -e
export XDG_CONFIG_HOME=$work/config
cd "$work"
"$vendrel" sample.bmp &
pid=\$!
xdotool search --sync --name "Vendrel v0.3 BETA" >/dev/null
sleep 2
# The main window stands 20 pixels above the bottom of the 768-line screen.
shot() { /usr/bin/import -window root -crop 800x470+0+290 +repage -colors 256 "PNG8:$out/\$1.png"; }
win=\$(xdotool search --name "Vendrel v0.3 BETA" | head -1)
# No window manager: give the main window the focus before every step.
focus() { xdotool windowfocus "\$win"; sleep 0.3; }
focus; shot main-window
focus; xdotool key alt+t; sleep 0.7; shot tools-menu; xdotool key Escape Escape; sleep 0.3
focus; xdotool key alt+r; sleep 0.7; xdotool key Down; sleep 0.2; xdotool key Right; sleep 0.7; shot attributes-menu
xdotool key Escape Escape Escape; sleep 0.3
focus; xdotool key alt+f; sleep 0.5; xdotool key n; sleep 1; shot new-picture; xdotool key Escape; sleep 0.5
focus; xdotool key alt+o; sleep 0.5; xdotool key t; sleep 1; shot settings; xdotool key Escape; sleep 0.5
# Shapes drawn with the tools on a white picture, with the toolbar's buttons
# and colours from the colour window's plane (the window stands without a
# window manager at fixed places: the picture's client at about (27, 502)).
pick() { xdotool mousemove "\$1" "\$2" click 1; sleep 0.3; }
tool() { pick "\$1" "\$2"; }
clickat() { xdotool mousemove "\$1" "\$2"; sleep 0.1; xdotool mousemove "\$1" "\$((\$2 + 1))"; sleep 0.1; xdotool mousemove "\$1" "\$2" click 1; sleep 0.3; }
pick 740 712; tool 40 603; clickat 110 515; clickat 170 565
pick 520 470; tool 40 631; clickat 235 550; clickat 265 550
pick 600 700; tool 40 575; clickat 100 600; clickat 275 685
pick 700 470; tool 70 603; clickat 110 685; clickat 170 610; clickat 215 690
pick 505 712; tool 70 631; clickat 240 640; clickat 275 660
pick 505 712; tool 40 547; xdotool mousemove 180 520 mousedown 1; sleep 0.2
for p in "190 530" "200 520" "210 535" "220 515" "230 530"; do xdotool mousemove \$p; sleep 0.1; done
xdotool mouseup 1; sleep 0.5
shot drawing-tools
focus; xdotool key F3
wait \$pid
INNER
xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/shoot.sh"
ls -l "$out"
