# shellcheck shell=bash
# The program's save of an animation: 100 frames of 512 x 512 x 8 made in
# memory (a pattern moving in each, on one palette) and written as one GIF
# the way the program's file thread writes them, from the frames' own
# bitmaps.  The program's code runs in animation_save_bench of the Release
# build that the test command makes (APP_BENCH_DIR, default build-release);
# PIL makes the same frames with numpy and saves them.  Both whole
# processes, the frames' making included; the peak memory is the process's.
[ "$size" = 4096 ] || return 0
app_bench=$root/${APP_BENCH_DIR:-build-release}/bench/animation_save_bench
if [ ! -x "$app_bench" ]; then
  misses+=("the program's animation save: $app_bench is not built (bash scripts/test.sh builds it)")
  return 0
fi
cat > pil_save_frames.py <<'PY'
import sys
import numpy as np
from PIL import Image
frames, side = 100, 512
y, x = np.mgrid[0:side, 0:side]
palette = [(i * c) & 255 for i in range(256) for c in (1, 2, 3)]
images = []
for k in range(frames):
    im = Image.fromarray((((x + 2 * k) ^ (y + k)) & 255).astype(np.uint8), "P")
    im.putpalette(palette)
    images.append(im)
images[0].save(sys.argv[1], save_all=True, append_images=images[1:], duration=40, loop=0, optimize=False)
PY
section "The program's save: 100 frames of 512 x 512 x 8 made in memory"
race "program's animation save, 100 frames" - - "$app_bench q.gif 100 512 8" \
  "PIL" "/usr/bin/python3 pil_save_frames.py p.gif"
