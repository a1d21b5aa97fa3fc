// Halftoning from 24-bit data to the VGA palette (3 × 3 blocks), to 7R8G4B
// and to masked 24-bit data (2 × 2 blocks).  Each block's colour sum is
// handed out to its pixels one after another: each takes the largest colour
// not above the average of what is left.  Nothing is random and no error
// leaves a block.
#include "tables.h"

#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace qim::reduce {
namespace {

struct Tables {
    uint8_t below4[1024], below7[1024], below8[1024];  // highest level not above the value
    uint8_t vga_block[3][3][3];                         // [red][green][blue] levels 0, 128, 255
    // The same entries as words, at red level * 9 + green * 3 + blue: the
    // index, then the entry's red, green and blue a byte each.
    uint32_t vga_block_word[27];
    // The level (0, 128, 255 as 0, 1, 2) of the average s / k of what is
    // left of a channel's sum over k pixels, without a division.
    uint8_t sum_level[10][9 * 255 + 1];
};

Tables g_tables;
std::once_flag g_tables_once;

void fill_below(uint8_t *table, const uint8_t *ramp, int levels) {
    for (int v = 0; v < 1024; ++v) {
        int index = 0;
        while (index + 1 < levels && ramp[index + 1] <= v) ++index;
        table[v] = uint8_t(index);
    }
}

// The VGA entry other than 8 whose channels are each not above the given
// levels, with the smallest total shortfall (a later entry only when strictly
// smaller).
void fill_vga_block(uint8_t (&table)[3][3][3]) {
    static const int kLevels[3] = {0, 128, 255};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                const int r = kLevels[i], g = kLevels[j], b = kLevels[k];
                int best = 0, best_shortfall = r + g + b;
                for (int e = 1; e < 16; ++e) {
                    if (e == 8) continue;
                    const PaletteEntry &p = kVgaPalette[e];
                    if (p.r > r || p.g > g || p.b > b) continue;
                    const int shortfall = (r - p.r) + (g - p.g) + (b - p.b);
                    if (shortfall < best_shortfall) best_shortfall = shortfall, best = e;
                }
                table[i][j][k] = uint8_t(best);
            }
}

const Tables &tables() {
    std::call_once(g_tables_once, [] {
        fill_below(g_tables.below4, kRamp4, 4);
        fill_below(g_tables.below7, kRamp7, 7);
        fill_below(g_tables.below8, kRamp8, 8);
        fill_vga_block(g_tables.vga_block);
        for (int i = 0; i < 27; ++i) {
            const int index = g_tables.vga_block[i / 9][i / 3 % 3][i % 3];
            const PaletteEntry &e = kVgaPalette[index];
            g_tables.vga_block_word[i] = uint32_t(index) | uint32_t(e.r) << 8 | uint32_t(e.g) << 16 | uint32_t(e.b) << 24;
        }
        for (int k = 1; k <= 9; ++k)
            for (int v = 0; v <= 9 * 255; ++v) g_tables.sum_level[k][v] = uint8_t((v >= 128 * k) + (v >= 255 * k));
    });
    return g_tables;
}

inline int level3(int v) { return v < 128 ? 0 : v < 255 ? 1 : 2; }

// Reading and writing pixels of the library's layout.
struct Source {
    const uint8_t *bits;
    size_t stride;
    const uint8_t *at(int x, int y) const { return bits + size_t(y) * stride + 3 * size_t(x); }
};

inline void put4(uint8_t *dst, size_t stride, int x, int y, int value) {
    uint8_t &byte = dst[size_t(y) * stride + size_t(x) / 2];
    if (x % 2 == 0) byte = uint8_t(value << 4);
    else byte = uint8_t(byte | value);
}

// A block: its pixels in output order.
struct Block {
    int n = 0;
    int x[9], y[9];
    void add(int px, int py) { x[n] = px, y[n] = py, ++n; }
};

// Exact v / k for v below 2304 and k from 1 to 9, by a multiplication
// (the error of the rounded-up reciprocal stays below 2304 / 65536, less than
// the smallest distance of v / k to the next integer).
inline int divide(int v, int k) {
    static constexpr uint32_t kReciprocal[10] = {0, 65537, 32769, 21846, 16385, 13108, 10923, 9363, 8193, 7282};
    return int((uint32_t(v) * kReciprocal[k]) >> 16);
}

// Splits a block's channel sums over its pixels; choose(r, g, b, &index)
// returns the colour taken for the averages and its output value.
template <typename Choose, typename Store>
void split_block(const Source &src, const Block &block, Choose choose, Store store) {
    int sum[3] = {0, 0, 0};  // red, green, blue
    for (int i = 0; i < block.n; ++i) {
        const uint8_t *p = src.at(block.x[i], block.y[i]);
        sum[0] += p[2], sum[1] += p[1], sum[2] += p[0];
    }
    int outputs[9];
    for (int i = 0; i < block.n; ++i) {
        const int k = block.n - i;
        int taken[3];
        outputs[i] = choose(divide(sum[0], k), divide(sum[1], k), divide(sum[2], k), taken);
        for (int c = 0; c < 3; ++c) sum[c] -= taken[c];
    }
    // All of a block is read before any of it is written.
    for (int i = 0; i < block.n; ++i) store(block.x[i], block.y[i], outputs[i]);
}

// The same split for a whole block of N pixels, given as pointers to them in
// output order: unrolled, so that each division is by a constant.
// choose(r, g, b, k, &taken) gets the sums left and the pixels left.
template <int N, typename Choose>
inline __attribute__((always_inline)) void split_whole_block(const uint8_t *const (&pixels)[N], Choose choose,
                                                             int (&outputs)[N]) {
    int sum[3] = {0, 0, 0};  // red, green, blue
#pragma GCC unroll 9
    for (int i = 0; i < N; ++i) sum[0] += pixels[i][2], sum[1] += pixels[i][1], sum[2] += pixels[i][0];
#pragma GCC unroll 9
    for (int i = 0; i < N; ++i) {
        const int k = N - i;
        int taken[3];
        outputs[i] = choose(sum[0], sum[1], sum[2], k, taken);
        sum[0] -= taken[0], sum[1] -= taken[1], sum[2] -= taken[2];
    }
}

// The blocks of the 2 × 2 conversions on rows y0 .. y1 - 1 (y0 even), with
// the row alternation: in block c of a row pair, the first two outputs go to
// the pair's first row when c is even and to its second row when c is odd.
// An odd last row is cut into pairs of pixels.  Whole blocks go to
// whole(x, first, second) (their first two pixels on row `first`), the rest
// to visit(block).
template <typename Whole, typename Visit>
void for_each_2x2_block(int w, int h, int y0, int y1, Whole whole, Visit visit) {
    for (int y = y0; y < y1; y += 2) {
        if (y + 1 == h) {
            for (int x = 0; x + 1 < w; x += 2) {
                Block b;
                b.add(x, y), b.add(x + 1, y);
                visit(b);
            }
            if (w % 2) {
                Block b;
                b.add(w - 1, y);
                visit(b);
            }
            break;
        }
        int c = 0;
        for (int x = 0; x + 1 < w; x += 2, ++c) {
            const int first = (c % 2 == 0) ? y : y + 1, second = (c % 2 == 0) ? y + 1 : y;
            whole(x, first, second);
        }
        if (w % 2) {
            Block b;
            const int first = (c % 2 == 0) ? y : y + 1, second = (c % 2 == 0) ? y + 1 : y;
            b.add(w - 1, first), b.add(w - 1, second);
            visit(b);
        }
    }
}

// The blocks of the 3 × 3 conversion on rows y0 .. y1 - 1 (y0 a multiple
// of 3): groups of three rows and columns, with the remainders of two or one.
// Whole 3 x 3 blocks go to whole(x, y), the rest to visit(block).
template <typename Whole, typename Visit>
void for_each_3x3_block(int w, int h, int y0, int y1, Whole whole, Visit visit) {
    for (int y = y0; y < y1; y += 3) {
        const int rows = std::min(3, h - y);
        int x = 0;
        if (rows == 3)
            for (; x + 3 <= w; x += 3) whole(x, y);
        for (; x < w; x += 3) {
            const int cols = std::min(3, w - x);
            Block b;
            for (int dy = 0; dy < rows; ++dy)
                for (int dx = 0; dx < cols; ++dx) b.add(x + dx, y + dy);
            visit(b);
        }
    }
}

// Blocks never reach across a group of `group_rows` rows, so bands of groups
// are converted side by side on large pictures.  convert(y0, y1) converts the
// blocks of rows y0 .. y1 - 1; bands are claimed in turn, so the threads that
// start share the work whatever their number.
constexpr uint64_t kMinParallelPixels = uint64_t(1) << 18;
constexpr int kGroupsPerBand = 16;

template <typename Convert>
void in_bands(const ImageHeader *ih, int group_rows, Convert convert) {
    const int h = ih->height;
    const int workers = worker_count(uint64_t(ih->width) * uint64_t(h), kMinParallelPixels);
    if (workers == 1) {
        convert(0, h);
        return;
    }
    const int groups = (h + group_rows - 1) / group_rows;
    std::atomic<int> next{0};
    auto work = [&] {
        for (;;) {
            const int g = next.fetch_add(kGroupsPerBand, std::memory_order_relaxed);
            if (g >= groups) break;
            convert(g * group_rows, std::min(h, (g + kGroupsPerBand) * group_rows));
        }
    };
    run_workers(workers, work);
}

// One channel's sum s over a whole 2 x 2 block, handed out under the mask m:
// each pixel takes the masked average of what is left.
inline void split_masked_sum(int s, int m, uint8_t &o0, uint8_t &o1, uint8_t &o2, uint8_t &o3) {
    o0 = uint8_t(m & (s / 4)), s = std::min(s - o0, 765);
    o1 = uint8_t(m & (s / 3)), s = std::min(s - o1, 510);
    o2 = uint8_t(m & (s / 2)), s = std::min(s - o2, 255);
    o3 = uint8_t(m & s);
}

bool usable(const ImageHeader *ih, const uint8_t *src, const uint8_t *dst) {
    return ih && src && dst && addressable(ih) && ih->width > 0 && ih->height > 0;
}

}  // namespace
}  // namespace qim::reduce

using namespace qim::reduce;

extern "C" {

void qim_ht_VGA_3x3(const ImageHeader *ih, const uint8_t *src, uint8_t *dst) {
    if (!usable(ih, src, dst)) return;
    const Tables &t = tables();
    const Source in{src, qim::image_stride(ih->width, 24)};
    const size_t ds = qim::image_stride(ih->width, 4);
    auto choose = [&t](int r, int g, int b, int *taken) {
        const int index = t.vga_block[level3(r)][level3(g)][level3(b)];
        const PaletteEntry &e = kVgaPalette[index];
        taken[0] = e.r, taken[1] = e.g, taken[2] = e.b;
        return index;
    };
    auto store = [dst, ds](int x, int y, int v) { put4(dst, ds, x, y, v); };
    auto whole = [&](int x, int y) {
        const uint8_t *r0 = in.at(x, y), *r1 = r0 + in.stride, *r2 = r1 + in.stride;
        const uint8_t *const pixels[9] = {r0, r0 + 3, r0 + 6, r1, r1 + 3, r1 + 6, r2, r2 + 3, r2 + 6};
        int outputs[9];
        // Sums stay within 0 .. 9 x 255: each pixel takes no more than the
        // average.
        auto choose_by_sums = [&t](int r, int g, int b, int k, int *taken) {
            const uint8_t *level = t.sum_level[k];
            const uint32_t word = t.vga_block_word[level[r] * 9 + level[g] * 3 + level[b]];
            taken[0] = int(word >> 8 & 255), taken[1] = int(word >> 16 & 255), taken[2] = int(word >> 24);
            return int(word & 15);
        };
        split_whole_block(pixels, choose_by_sums, outputs);
        uint8_t *row = dst + size_t(y) * ds;
        for (int dy = 0; dy < 3; ++dy, row += ds)
            for (int dx = 0; dx < 3; ++dx) put4(row, 0, x + dx, 0, outputs[3 * dy + dx]);
    };
    in_bands(ih, 3, [&](int y0, int y1) {
        for_each_3x3_block(ih->width, ih->height, y0, y1, whole, [&](const Block &b) { split_block(in, b, choose, store); });
    });
}

void qim_ht_7R8G4B_2x2(const ImageHeader *ih, const uint8_t *src, uint8_t *dst) {
    if (!usable(ih, src, dst)) return;
    const Tables &t = tables();
    const Source in{src, qim::image_stride(ih->width, 24)};
    const size_t ds = qim::image_stride(ih->width, 8);
    auto choose = [&t](int r, int g, int b, int *taken) {
        const int ri = t.below7[r], gi = t.below8[g], bi = t.below4[b];
        taken[0] = kRamp7[ri], taken[1] = kRamp8[gi], taken[2] = kRamp4[bi];
        return index_7r8g4b(ri, gi, bi);
    };
    auto store = [dst, ds](int x, int y, int v) { dst[size_t(y) * ds + size_t(x)] = uint8_t(v); };
    auto whole = [&](int x, int first, int second) {
        const uint8_t *a = in.at(x, first), *b = in.at(x, second);
        const uint8_t *const pixels[4] = {a, a + 3, b, b + 3};
        int outputs[4];
        split_whole_block(
            pixels, [&](int r, int g, int b, int k, int *taken) { return choose(divide(r, k), divide(g, k), divide(b, k), taken); },
            outputs);
        uint8_t *out_a = dst + size_t(first) * ds + size_t(x), *out_b = dst + size_t(second) * ds + size_t(x);
        out_a[0] = uint8_t(outputs[0]), out_a[1] = uint8_t(outputs[1]);
        out_b[0] = uint8_t(outputs[2]), out_b[1] = uint8_t(outputs[3]);
    };
    in_bands(ih, 2, [&](int y0, int y1) {
        for_each_2x2_block(ih->width, ih->height, y0, y1, whole, [&](const Block &b) { split_block(in, b, choose, store); });
    });
}

void qim_ht_24_2x2(const ImageHeader *ih, const uint8_t *src, uint8_t *dst, uint8_t rm, uint8_t gm, uint8_t bm) {
    if (!usable(ih, src, dst)) return;
    tables();
    const size_t ss = qim::image_stride(ih->width, 24);
    const uint8_t masks[3] = {bm, gm, rm};  // in byte order: blue, green, red
    auto convert_block = [&](const Block &b) {
        uint8_t out[4][3];
        for (int c = 0; c < 3; ++c) {
            int s = 0;
            for (int i = 0; i < b.n; ++i) s += src[size_t(b.y[i]) * ss + 3 * size_t(b.x[i]) + c];
            const int m = masks[c];
            if (b.n == 4) {
                split_masked_sum(s, m, out[0][c], out[1][c], out[2][c], out[3][c]);
            } else if (b.n == 2) {
                out[0][c] = uint8_t(m & (s / 2));
                out[1][c] = uint8_t(m & std::min(s - out[0][c], 255));
            } else {
                out[0][c] = uint8_t(m & s);
            }
        }
        // Outputs fall only on source bytes of this block, all read above.
        for (int i = 0; i < b.n; ++i)
            for (int c = 0; c < 3; ++c) dst[size_t(b.y[i]) * ss + 3 * size_t(b.x[i]) + c] = out[i][c];
    };
    auto whole = [&](int x, int first, int second) {
        const uint8_t *a = src + size_t(first) * ss + 3 * size_t(x), *b = src + size_t(second) * ss + 3 * size_t(x);
        uint8_t out[4][3];
        for (int c = 0; c < 3; ++c)
            split_masked_sum(a[c] + a[c + 3] + b[c] + b[c + 3], masks[c], out[0][c], out[1][c], out[2][c], out[3][c]);
        // Outputs fall only on source bytes of this block, all read above.
        uint8_t *out_a = dst + (a - src), *out_b = dst + (b - src);
        for (int c = 0; c < 3; ++c)
            out_a[c] = out[0][c], out_a[c + 3] = out[1][c], out_b[c] = out[2][c], out_b[c + 3] = out[3][c];
    };
    in_bands(ih, 2, [&](int y0, int y1) { for_each_2x2_block(ih->width, ih->height, y0, y1, whole, convert_block); });
}

void qim_ht_pal_VGA(PaletteEntry *pal) {
    if (!pal) return;
    tables();
    write_vga_palette(pal);
}

void qim_ht_pal_7R8G4B(PaletteEntry *pal) {
    if (!pal) return;
    tables();
    write_7r8g4b_palette(pal);
}

}  // extern "C"
