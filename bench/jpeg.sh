#!/usr/bin/env bash
# JPEG on 4096 x 4096 pictures: the library's decoder against djpeg and its
# encoder against cjpeg (both at quality 75, baseline and progressive), on the
# same files.  The library side is timed in-process by qimbench (best of
# $REPEATS); the peers by wall time of the whole command (best of $REPEATS),
# output to /dev/null.  Prints the times and the ratios peer / library (above
# 1: the library is faster; the target is at least 1/1.10 = 0.91).
# The library's decode time by qimbench includes what it does for every
# caller: allocating and zero-filling a fresh 48 MB pixel buffer and faulting
# its pages in, which djpeg, writing one row at a time to /dev/null, never
# pays.  The "reused" rows time the decoder alone, into one buffer kept
# across the repeats (a small program built here against the library).
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_init qimbench
# the library writes where the peers do: to /dev/null
ln -s /dev/null null.jpg

# a smooth picture and a noisy one
/usr/bin/convert -size 4096x4096 plasma:fractal -seed 7 -depth 8 ppm:- | pamdepth 255 > smooth.ppm 2>/dev/null
/usr/bin/convert -size 4096x4096 xc: +noise Random -depth 8 ppm:- | pamdepth 255 > noisy.ppm 2>/dev/null
for p in smooth noisy; do
  cjpeg -quality 75 $p.ppm > $p.jpg
  cjpeg -quality 75 -progressive $p.ppm > $p-prog.jpg
done

# best time of read_data alone, into a buffer reused across repeats
cat > reused.cpp <<'CPP'
#include "vlqim.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
int main(int argc, char **argv) {
    const char *fn = argv[1];
    const int repeats = std::atoi(argv[2]);
    std::vector<uint8_t> buf;
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        ImageHeader ih{};
        PaletteEntry pal[256];
        const int fd = qim_io_open(fn, QIM_MODE_READ);
        if (fd < 0 || qim_read_header(fn, fd, QIM_FT_JPEG, &ih, "") || qim_read_palette(fd, QIM_FT_JPEG, &ih, pal)) return 1;
        buf.resize(size_t((ih.width * ih.depth + 31) / 32 * 4) * size_t(ih.height));
        const auto t0 = std::chrono::steady_clock::now();
        if (qim_read_data(fd, QIM_FT_JPEG, &ih, buf.data())) return 1;
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
        qim_io_close(fd);
    }
    std::printf("%.6f\n", best);
}
CPP
lib_dir=$root/$build/lib
c++ -O2 -std=c++20 -I"$root/lib/include" reused.cpp -o reused -L"$lib_dir" -lvlqim -Wl,-rpath,"$lib_dir"

printf '%-8s %-7s %10s %10s %8s\n' picture op vlqim peer peer/vlqim
for p in smooth noisy; do
  t_q=$("$qimbench" decode $p.jpg "" "$repeats")
  peer_row $p decode "$t_q" "$(best "djpeg -outfile /dev/null $p.jpg")" djpeg
  t_q=$("$qimbench" decode $p-prog.jpg "" "$repeats")
  peer_row $p-prog decode "$t_q" "$(best "djpeg -outfile /dev/null $p-prog.jpg")" djpeg
  peer_row "$p" reused "$(./reused $p.jpg "$repeats")" "$(best "djpeg -outfile /dev/null $p.jpg")" djpeg
  peer_row "$p-prog" reused "$(./reused $p-prog.jpg "$repeats")" "$(best "djpeg -outfile /dev/null $p-prog.jpg")" djpeg
  t_q=$("$qimbench" encode $p.jpg null.jpg "quality=75" "$repeats")
  peer_row $p encode "$t_q" "$(best "cjpeg -quality 75 $p.ppm > /dev/null")" cjpeg
  t_q=$("$qimbench" encode $p.jpg null.jpg "quality=75,prog" "$repeats")
  peer_row $p-prog encode "$t_q" "$(best "cjpeg -quality 75 -progressive $p.ppm > /dev/null")" cjpeg
done
