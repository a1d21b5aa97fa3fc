#!/usr/bin/env bash
# Reading a 4096 x 4096 24-bit BMP into a NumPy array from Python, as users
# run it: whole processes of Debian's Python, ours (vlqim.read) side by side
# with PIL (np.asarray(Image.open(...))) and imageio (imageio.imread), in
# interleaved rounds (the order turned every round), medians.  Also the
# binding that was not chosen (CFFI over the same library, NumPy doing the
# row turning) and the floor of every row: starting Python and importing
# NumPy.  Ratio = peer / ours (above 1: we are faster), with and without
# the floor.
#
# Then converting a folder of 16 pictures of 1024 x 1024 (BMP to PCX,
# run-length coded by both) with the README's example (python/examples/convert_folder.py): a thread pool
# of one thread against the default pool, and PIL doing the same in the
# default pool.
#
#   PAIRS   interleaved rounds (default 11)
#   WIDTH   picture width (default 4096; 4095 times rows with padding)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init vlqim_tool vlqim_python
pairs=${PAIRS:-11}
width=${WIDTH:-4096}
py=/usr/bin/python3
export PYTHONPATH=$root/$build/python
cffi_script=$root/bench/python_cffi_read.py
library=$root/$build/lib/libvlqim.so

/usr/bin/convert -size "${width}x4096" plasma:fractal -seed 7 -depth 8 ppm:big.ppm
"$vlqim" convert big.ppm big.bmp

declare -A command=(
  [floor]="$py -c 'import numpy'"
  [vlqim]="$py -c 'import vlqim; vlqim.read(\"big.bmp\").pixels'"
  [PIL]="$py -c 'import numpy as np; from PIL import Image; np.asarray(Image.open(\"big.bmp\"))'"
  [imageio]="$py -c 'import imageio; imageio.imread(\"big.bmp\")'"
)
names=(floor vlqim PIL imageio)
if $py -c 'import cffi' 2>/dev/null; then
  command[cffi]="$py $cffi_script $library big.bmp"
  names+=(cffi)
fi

# The same pixels from each, before any timing.
$py - "$cffi_script" "$library" <<'PY'
import sys
import numpy as np, imageio, vlqim
from PIL import Image
ours = vlqim.read("big.bmp").pixels
assert (ours == np.asarray(Image.open("big.bmp"))).all() and (ours == imageio.imread("big.bmp")).all()
PY

declare -A times=()
for ((i = 0; i < pairs; i++)); do
  order=("${names[@]}")
  ((i % 2)) && order=($(printf '%s\n' "${names[@]}" | tac))
  for n in "${order[@]}"; do
    t0=$EPOCHREALTIME
    sh -c "exec ${command[$n]}" >/dev/null
    t1=$EPOCHREALTIME
    times[$n]+="$(echo "$t1 - $t0" | bc -l) "
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A med=()
for n in "${names[@]}"; do med[$n]=$(echo "${times[$n]}" | median); done

printf 'Reading a %d x 4096 24-bit BMP into NumPy: whole processes of %s, %d interleaved rounds, medians.\n' \
  "$width" "$py" "$pairs"
printf '%s, %d cores, load %s; files in %s.\n\n' "$(uname -m)" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(dirname "$work")"
printf '| Reader | process s | less the floor s | peer / ours | peer / ours less the floor |\n|---|---:|---:|---:|---:|\n'
ours=${med[vlqim]} floor=${med[floor]}
for n in "${names[@]}"; do
  t=${med[$n]}
  if [ "$n" = floor ]; then
    printf '| python3 -c "import numpy" (the floor) | %.3f | | | |\n' "$t"
    continue
  fi
  printf '| %s | %.3f | %.3f | %.2f | %.2f |\n' "$n" "$t" "$(echo "$t - $floor" | bc -l)" \
    "$(echo "$t / $ours" | bc -l)" "$(echo "($t - $floor) / ($ours - $floor)" | bc -l)"
done

# ---- a folder converted by a thread pool --------------------------------------
mkdir folder out
$py - <<'PY'
import numpy as np, vlqim
ramp = (np.add.outer(np.arange(1024), np.arange(1024)) % 256).astype(np.uint8)
for k in range(16):
    vlqim.write(f"folder/p{k:02d}.bmp", np.dstack([ramp, ramp.T, np.roll(ramp, 37 * k, axis=1)]))
PY
export PYTHONPATH=$PYTHONPATH:$root/python/examples
declare -A pool=(
  ["vlqim, 1 thread"]="$py -c 'import convert_folder as c; c.convert_folder(\"folder\", \"out\", \"pcx\", 1)'"
  ["vlqim, default pool"]="$py -c 'import convert_folder as c; c.convert_folder(\"folder\", \"out\", \"pcx\")'"
  ["PIL, default pool"]="$py -c 'import os, concurrent.futures as f; from PIL import Image; names = sorted(os.listdir(\"folder\")); list(f.ThreadPoolExecutor().map(lambda n: Image.open(\"folder/\" + n).save(\"out/\" + n[:-3] + \"pcx\"), names))'"
)
pool_names=("vlqim, 1 thread" "vlqim, default pool" "PIL, default pool")
declare -A pool_times=()
for ((i = 0; i < pairs; i++)); do
  for n in "${pool_names[@]}"; do
    t0=$EPOCHREALTIME
    sh -c "exec ${pool[$n]}" >/dev/null
    t1=$EPOCHREALTIME
    pool_times[$n]+="$(echo "$t1 - $t0" | bc -l) "
  done
done
printf '\nConverting 16 BMP pictures of 1024 x 1024 x 24 into PCX files (whole processes, medians; load %s):\n\n' \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '| Converter | process s |\n|---|---:|\n'
for n in "${pool_names[@]}"; do printf '| %s | %.3f |\n' "$n" "$(echo "${pool_times[$n]}" | median)"; done
