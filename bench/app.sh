#!/usr/bin/env bash
# The program: time from start to the first paint of a 4096 x 4096 24-bit BMP
# named on the command line (under Xvfb), against vlqim convert of the same
# file; one repaint of a 1000 x 800 view at each depth, at 1:1 and 8:1; the memory of the open
# picture against its pixel bytes.  Prints the best of several runs.
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init --app vendrel vlqim_tool app_bench
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -type TrueColor BMP3:rgb24.bmp

t_convert=$(best "$vlqim convert rgb24.bmp out.bmp")
# The tool converts a Bitmap into a Bitmap a band at a time; a Targa file it
# writes from the whole picture held in memory, as the program holds it.
t_whole=$(best "$vlqim convert rgb24.bmp out.tga")

# One X server for every run of the program.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run VENDREL_EXIT_AFTER_FIRST_PAINT=1
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cat > runs.sh <<RUNS
best=999999; inner=999999
for i in \$(seq $repeats); do
  t0=\$(date +%s.%N)
  ms=\$("$root/$build/app/vendrel" rgb24.bmp 2>/dev/null | sed -n 's/first paint after \([0-9.]*\) ms/\1/p')
  t1=\$(date +%s.%N)
  t=\$(echo "\$t1 - \$t0" | bc -l)
  if (( \$(echo "\$t < \$best" | bc -l) )); then best=\$t; fi
  if (( \$(echo "\$ms < \$inner" | bc -l) )); then inner=\$ms; fi
done
echo "\$best \$inner"
RUNS
read -r t_vendrel t_inner < <(xvfb-run -a -s "-screen 0 1280x1024x24" bash runs.sh)

printf 'start to first paint of a 4096 x 4096 24-bit BMP\n'
printf '  vlqim convert to BMP (by bands)        %6.3f s\n' "$t_convert"
printf '  vlqim convert to TGA (picture held)    %6.3f s\n' "$t_whole"
printf '  vendrel (whole run)                    %6.3f s   %.2f x the first, %.2f x the second\n' \
  "$t_vendrel" "$(ratio "$t_vendrel" "$t_convert")" "$(ratio "$t_vendrel" "$t_whole")"
printf '  vendrel (main to paint) %5.1f ms\n' "$t_inner"
QT_QPA_PLATFORM=offscreen "$root/$build/bench/app_bench" rgb24.bmp 2>/dev/null
