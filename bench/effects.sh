#!/usr/bin/env bash
# Sinewave and Smooth on a 4096 x 4096 24-bit picture, side by side with
# ImageMagick on the same picture: its 3 x 3 box blur
# (-morphology Convolve Square:1) and its -wave, on all its threads.
#
# The effects run inside the program on a picture already in memory, so they
# are timed in process (effects_bench); ImageMagick is timed as a whole
# process, and also with its own read and write of the picture taken away
# (the time of a plain convert in.ppm out.ppm), which is the fairer figure.
# Best of several runs, ours and ImageMagick's taken in turn.
# Then the peak memory of each, ours the way the program runs an effect.
set -euo pipefail
REPEATS=${REPEATS:-5}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init --app effects_bench effect_job_bench
if [ -d /dev/shm ]; then  # the pictures in memory, not on disk
  shm=$(mktemp -d -p /dev/shm)
  trap 'rm -rf "$work" "$shm"' EXIT
  cd "$shm"
fi

/usr/bin/convert -size 4096x4096 plasma:fractal -seed 5 -type TrueColor -depth 8 in.ppm

ours=$("$root/$build/bench/effects_bench" in.ppm "$repeats")
t_copy=$(best --check "/usr/bin/convert in.ppm out.ppm")
t_blur=$(best --check "/usr/bin/convert in.ppm -morphology Convolve Square:1 out.ppm")
t_wave=$(best --check "/usr/bin/convert in.ppm -wave 614x4096 out.ppm")

of() { awk -v e="$1" -v t="$2" '$1 == e && $2 == t { print $3 }' <<<"$ours"; }
row() {  # effect, ImageMagick's whole run
  local all one filter
  all=$(of "$1" all)
  one=$(of "$1" 1)
  filter=$(echo "$2 - $t_copy" | bc -l)
  printf '%-9s %9.4f %9.4f %9.4f %9.4f %8.2fx %8.2fx\n' "$1" "$all" "$one" "$2" "$filter" \
    "$(ratio "$2" "$all")" "$(ratio "$filter" "$all")"
}
printf '4096 x 4096, seconds (ImageMagick read+write alone: %.4f)\n' "$t_copy"
printf '%-9s %9s %9s %9s %9s %9s %9s\n' effect ours "ours(1)" im "im-io" im/ours "(im-io)/ours"
row smooth "$t_blur"
row sinewave "$t_wave"

# Peak memory, MiB: ours the way the program runs an effect (job snapshot,
# in place, result exchanged into the frame with its undo step).
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }
printf '\npeak MiB (picture %s)\n' "$("$root/$build/bench/effect_job_bench" in.ppm smooth | awk '{ print $3 }')"
printf '%-9s %9s %9s %9s\n' effect ours above-read im
for e in smooth sinewave; do
  line=$("$root/$build/bench/effect_job_bench" in.ppm "$e")
  case $e in
    smooth) im=$(peak /usr/bin/convert in.ppm -morphology Convolve Square:1 out.ppm) ;;
    sinewave) im=$(peak /usr/bin/convert in.ppm -wave 614x4096 out.ppm) ;;
  esac
  printf '%-9s %9s %9s %9s\n' "$e" "$(awk '{ print $5 }' <<<"$line")" "$(awk '{ print $7 }' <<<"$line")" "$im"
done
