#!/usr/bin/env bash
# ILBM with 24 planes (ByteRun1) on a 4096 x 4096 picture: the library's
# reader against ilbmtoppm and its writer against ppmtoilbm -24force, on the
# same files.  Prints the best of several runs and the ratios peer / library.
set -euo pipefail
BUILD_DIR=${BUILD_DIR:-${BENCH_BUILD:-build-bench}}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init qimbench

/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -type TrueColor -depth 8 ppm:pic.ppm
ppmtoilbm -24force pic.ppm > pic.iff 2>/dev/null

t_dec=$("$qimbench" decode pic.iff "" "$repeats")
t_enc=$("$qimbench" encode pic.iff out.iff "" "$repeats")
t_peer_dec=$(best "ilbmtoppm pic.iff > peer.ppm")
t_peer_enc=$(best "ppmtoilbm -24force pic.ppm > peer.iff")

printf '%-22s %10s %10s %8s\n' "ILBM 24 planes" vlqim netpbm "netpbm/vlqim"
printf '%-22s %10.4f %10.4f %8.2f\n' "decode (ilbmtoppm)" "$t_dec" "$t_peer_dec" "$(ratio "$t_peer_dec" "$t_dec")"
printf '%-22s %10.4f %10.4f %8.2f\n' "encode (ppmtoilbm)" "$t_enc" "$t_peer_enc" "$(ratio "$t_peer_enc" "$t_enc")"
echo "file sizes: peer $(stat -c %s pic.iff) bytes, vlqim $(stat -c %s out.iff) bytes"
