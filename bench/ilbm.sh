#!/usr/bin/env bash
# ILBM with 24 planes (ByteRun1) on a 4096 x 4096 picture: the library's
# reader against ilbmtoppm and its writer against ppmtoilbm -24force, on the
# same files.  Prints the best of several runs and the ratios peer / library.
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${REPEATS:-5}
build=${BENCH_BUILD:-build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLQIM_BUILD_BENCH=ON \
    -DVLQIM_BUILD_APP=OFF -DVLQIM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target qimbench >/dev/null
qimbench=$PWD/$build/bench/qimbench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -type TrueColor -depth 8 ppm:pic.ppm
ppmtoilbm -24force pic.ppm > pic.iff 2>/dev/null

# best wall time of $repeats runs of a shell command
best() {
  local best=999999 t0 t1 t
  for _ in $(seq "$repeats"); do
    t0=$(date +%s.%N); bash -c "$1" >/dev/null 2>&1; t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

t_dec=$("$qimbench" decode pic.iff "" "$repeats")
t_enc=$("$qimbench" encode pic.iff out.iff "" "$repeats")
t_peer_dec=$(best "ilbmtoppm pic.iff > peer.ppm")
t_peer_enc=$(best "ppmtoilbm -24force pic.ppm > peer.iff")

printf '%-22s %10s %10s %8s\n' "ILBM 24 planes" vlqim netpbm "netpbm/vlqim"
printf '%-22s %10.4f %10.4f %8.2f\n' "decode (ilbmtoppm)" "$t_dec" "$t_peer_dec" "$(echo "$t_peer_dec / $t_dec" | bc -l)"
printf '%-22s %10.4f %10.4f %8.2f\n' "encode (ppmtoilbm)" "$t_enc" "$t_peer_enc" "$(echo "$t_peer_enc / $t_enc" | bc -l)"
echo "file sizes: peer $(stat -c %s pic.iff) bytes, vlqim $(stat -c %s out.iff) bytes"
