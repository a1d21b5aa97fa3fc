#!/usr/bin/env bash
# The benchmark of record: whole processes, ours and a peer's, side by side.
#
# Every row is one piece of work done two ways, each as a user runs it: our
# command (usually `vlqim convert ...`) and the peer's command for the same
# work, both started as `sh -c 'exec ...'` from the scratch folder (in
# /dev/shm when it exists, so that files stay in memory).  The two run in
# interleaved pairs (the order swapped every pair, so that drift in the
# machine's load falls on both alike); the table shows the median of each,
# the ratio peer / ours (above 1: we are faster), the row's target, and the
# peak resident memory of one run of each under /usr/bin/time -v against
# our budget of 1.1 x the picture's pixel buffer + 8 MB.
#
#   bash bench/compare.sh              every row
#   ROWS='TIFF|JPEG' bash bench/compare.sh   only rows whose work matches
#
#   PAIRS      interleaved pairs per row (default 9)
#   ROWS       extended regular expression over the rows' work texts
#   BUILD_DIR  the build tree (default build-compare, configured as the
#              README's build: RelWithDebInfo, -O2)
#   KEEP=1     keep the scratch folder (its name is printed)
#
#   SIZES      the pictures' sides, each a run of every row (default
#              "512 4096 8192"; the animation rows run once, at 4096)
#   SCREEN     timed runs of each peer when choosing the fastest (default 3)
#
# Adding rows: the rows live in bench/compare.d/*.sh, sourced in name order
# (one file per area, so that engineers adding rows do not edit the same
# file).  A row file makes any input it needs beyond the shared pictures
# below (in the current folder, the scratch folder; `have FILE` tells whether
# it exists already), then calls
#
#   section TITLE
#   row WORK PEER TARGET INPUT OURS PEER-COMMAND
#
#     WORK     what is done, e.g. "TIFF LZW 24-bit decode"
#     PEER     the peer's name for the table, e.g. "tiffcp -c none"
#     TARGET   the least acceptable ratio peer / ours, or - for none
#     INPUT    the input picture, for the memory budget (its pixel buffer
#              from `vlqim info`), or - when the row has no budget
#     OURS     our command; $vlqim is the tool
#     PEER-COMMAND  the peer's command for the same work
#
#   race WORK TARGET INPUT OURS NAME CMD [NAME CMD ...]
#
#     the same against the fastest of several peers: each runs once (a
#     peer that fails, say on a format it lacks, drops out) and SCREEN
#     times; the fastest median is then timed in pairs against ours and
#     named in the table.  `field IN OUT [ARGS]` sets the array `peers` to
#     the general converters' commands for IN to OUT (ImageMagick, Graphics-
#     Magick, vips, PIL); rows add their netpbm or libjpeg peer to it.
#     $lossless is the size's target for lossless codecs (1.5 at 512, else 2).
#
#   floor WORK COMMAND   a row of the floor: a time, no peer
#
# Shared pictures (SIZE x SIZE, made once per size): plasma.ppm (24-bit),
# grey.pgm (its greys), pal8.ppm (256 colours) with pal8.gif and pal8.bmp,
# bw.pbm (1 bit) with bw.bmp, and one file per format made from them (see
# make_pictures).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pairs=${PAIRS:-9}
rows_filter=${ROWS:-}
build=${BUILD_DIR:-build-compare}

cd "$root"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVLQIM_BUILD_APP=OFF \
    -DVLQIM_BUILD_TESTS=OFF -DVLQIM_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target vlqim_tool >/dev/null
vlqim=$root/$build/cli/vlqim
export vlqim

scratch_parent=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
work=$(mktemp -d "$scratch_parent/compare.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then echo "scratch folder: $work" >&2; else trap 'rm -rf "$work"' EXIT; fi
cd "$work"

have() { [ -s "$1" ]; }

make_pictures() {
  # ImageMagick's resource policy refuses to quantize pictures much larger
  # than 4096 x 4096: larger sizes are the 4096 x 4096 pictures tiled.
  local side=$size
  [ "$side" -le 4096 ] || side=4096
  /usr/bin/convert -size "${side}x${side}" plasma:fractal -seed 7 -depth 8 ppm:plasma.ppm
  /usr/bin/convert plasma.ppm -colors 256 +dither -depth 8 ppm:pal8.ppm
  /usr/bin/convert plasma.ppm -colorspace gray -threshold 50% -type bilevel pbm:bw.pbm
  if [ "$size" -gt "$side" ]; then
    local f
    for f in plasma.ppm pal8.ppm bw.pbm; do
      pnmtile "$size" "$size" "$f" > tiled && mv tiled "$f"
    done
  fi
  ppmtopgm plasma.ppm > grey.pgm
  pamtogif pal8.ppm > pal8.gif 2>/dev/null
  "$vlqim" convert pal8.gif pal8.bmp
  ppmtobmp bw.pbm > bw.bmp 2>/dev/null
}

# ---- timing -------------------------------------------------------------------

# run_once CMD: wall seconds of `sh -c 'exec CMD'`, output discarded; a
# failing command stops the benchmark (its time would mean nothing).
run_once() {
  local t0 t1
  t0=$EPOCHREALTIME
  if ! sh -c "exec $1" >/dev/null 2>"$work/.stderr"; then
    echo "failed: $1" >&2
    cat "$work/.stderr" >&2
    exit 1
  fi
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# peak_mb CMD: peak resident memory of one run, in MB (2^20 bytes)
peak_mb() {
  /usr/bin/time -v sh -c "exec $1" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}

# budget_mb INPUT: 1.1 x the pixel buffer of INPUT + 8, in MB
budget_mb() {
  "$vlqim" info "$1" | awk '/^width:/ { w = $2 } /^height:/ { h = $2 } /^depth:/ { d = $2 }
    END { stride = int((w * d + 31) / 32) * 4; printf "%.1f", 1.1 * stride * h / 1048576 + 8 }'
}

# ---- the table ------------------------------------------------------------------

misses=()

section() {
  printf '\n**%s, %d x %d**\n\n' "$1" "$size" "$size"
  printf '| Work | Peer | ours s | peer s | Ratio | Target | ours MB | budget MB | peer MB |\n'
  printf '|---|---|---:|---:|---:|---|---:|---:|---:|\n'
}

selected() { [ -z "$rows_filter" ] || [[ $1 =~ $rows_filter ]]; }

row() {
  local what=$1 peer_name=$2 target=$3 input=$4 ours=$5 peer=$6
  selected "$what" || return 0
  local i ts_ours=() ts_peer=()
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      ts_ours+=("$(run_once "$ours")")
      ts_peer+=("$(run_once "$peer")")
    else
      ts_peer+=("$(run_once "$peer")")
      ts_ours+=("$(run_once "$ours")")
    fi
  done
  local m_ours m_peer r mem_ours mem_peer budget=- mark=""
  m_ours=$(printf '%s\n' "${ts_ours[@]}" | median)
  m_peer=$(printf '%s\n' "${ts_peer[@]}" | median)
  r=$(echo "$m_peer / $m_ours" | bc -l)
  mem_ours=$(peak_mb "$ours")
  mem_peer=$(peak_mb "$peer")
  if [ "$input" != - ]; then
    budget=$(budget_mb "$input")
    if (($(echo "$mem_ours > $budget" | bc -l))); then
      mark=" (over)"
      misses+=("$what ($size): memory $mem_ours MB, budget $budget MB")
    fi
  fi
  if [ "$target" != - ] && (($(echo "$r < $target" | bc -l))); then
    misses+=("$what ($size): ratio $(printf '%.2f' "$r") against $peer_name, target $target")
    r=$(printf '%.2f (miss)' "$r")
  else
    r=$(printf '%.2f' "$r")
  fi
  [ "$target" = - ] || target="≥ $target"
  printf '| %s | `%s` | %.4f | %.4f | %s | %s | %s%s | %s | %s |\n' "$what" "$peer_name" "$m_ours" "$m_peer" "$r" \
    "$target" "$mem_ours" "$mark" "$budget" "$mem_peer"
}

# field IN OUT [ARGS]: the general converters' commands for IN to OUT into
# the array `peers` (name, command, ...); ARGS go to ImageMagick and
# GraphicsMagick before OUT.  PIL saves with SAVE_ARGS (a Python keyword
# list, e.g. "quality=75") and vips with VIPS_SUFFIX (e.g. "[Q=75]").
field() {
  local in=$1 out=$2 args=${3:-}
  peers=(
    "convert" "/usr/bin/convert $in $args $out"
    "gm convert" "gm convert $in $args $out"
    "vips copy" "vips copy $in '$out${VIPS_SUFFIX:-}'"
    "PIL" "/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2]${SAVE_ARGS:+, $SAVE_ARGS})' $in $out"
  )
}

race() {
  local what=$1 target=$2 input=$3 ours=$4
  shift 4
  selected "$what" || return 0
  local best_name="" best_cmd="" best_t="" name cmd i ts t
  while [ $# -ge 2 ]; do
    name=$1 cmd=$2
    shift 2
    # A peer that cannot do the work drops out.
    sh -c "exec $cmd" >/dev/null 2>&1 || continue
    ts=()
    for ((i = 0; i < ${SCREEN:-3}; i++)); do ts+=("$(run_once "$cmd")"); done
    t=$(printf '%s\n' "${ts[@]}" | median)
    if [ -z "$best_t" ] || (($(echo "$t < $best_t" | bc -l))); then
      best_name=$name best_cmd=$cmd best_t=$t
    fi
  done
  if [ -z "$best_cmd" ]; then
    misses+=("$what: no peer could do it")
    return 0
  fi
  row "$what" "$best_name" "$target" "$input" "$ours" "$best_cmd"
}

floor() {
  local what=$1 cmd=$2 i ts=()
  selected "$what" || return 0
  for ((i = 0; i < pairs; i++)); do ts+=("$(run_once "$cmd")"); done
  printf '| %s | | %.3f | | | | %s | | |\n' "$what" "$(printf '%s\n' "${ts[@]}" | median)" "$(peak_mb "$cmd")"
}

# ---- the rows -------------------------------------------------------------------

printf 'Whole processes, %d interleaved pairs, medians; files in %s.\n' "$pairs" "$scratch_parent"
printf 'Ratio = peer time / our time (above 1: we are faster).  %s, %d cores, load at the start %s.\n' \
  "$(uname -m)" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
for size in ${SIZES:-512 4096 8192}; do
  export size
  lossless=2
  [ "$size" -gt 512 ] || lossless=1.5
  mkdir -p "$work/s$size"
  cd "$work/s$size"
  echo "making the ${size} x ${size} pictures ..." >&2
  make_pictures
  for rows_file in "$root"/bench/compare.d/*.sh; do
    # shellcheck source=/dev/null
    source "$rows_file"
  done
  printf '\nLoad after the %d x %d rows: %s.\n' "$size" "$size" "$(cut -d' ' -f1-3 /proc/loadavg)"
  # Each size's pictures go before the next size's are made.
  cd "$work"
  [ "${KEEP:-0}" = 1 ] || rm -rf "$work/s$size"
done

if [ ${#misses[@]} -gt 0 ]; then
  printf '\nRows that miss their target or budget:\n'
  printf -- '- %s\n' "${misses[@]}"
fi
