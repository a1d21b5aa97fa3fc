// Colour reduction on several threads: error diffusion (rows as a wavefront)
// and halftoning (bands of block rows) give the same pixels for every number
// of threads, and both give the pixels of a plain transcription of their
// rule (one row at a time, one block at a time).
#include "images.h"
#include "parallel.h"
#include "reduce/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using testimg::Image;

// Chooses the conversion under test. The helpers below switch on it, so one loop over the three
// values covers 4-bit, 8-bit and 24-bit output.
enum class Target { Vga, R7G8B4, Masked };
// These keep the top 3, 6 and 2 bits. The order is red first while pixels are stored blue first,
// so byte 0 of a pixel goes with kMasks[2].
constexpr uint8_t kMasks[3] = {0xE0, 0xFC, 0xC0};  // red, green, blue

// Forces the library's thread count for the life of the object.
struct Threads {
    // The destructor sets the override to 0, not to the value before it, so two objects must not
    // overlap: the inner one would end the outer one's setting too.
    explicit Threads(int n) { qim::set_worker_override(n); }
    ~Threads() { qim::set_worker_override(0); }
};

int depth_of(Target t) { return t == Target::Vga ? 4 : t == Target::R7G8B4 ? 8 : 24; }

Image errdiff(const Image &src, Target t, int threads, const uint8_t (&masks)[3] = kMasks) {
    Threads use(threads);
    Image out = testimg::make_image(src.width(), src.height(), depth_of(t));
    const int rc = t == Target::Vga      ? qim_errdiff_VGA(&src.ih, src.data.data(), out.data.data())
                   : t == Target::R7G8B4 ? qim_errdiff_7R8G4B(&src.ih, src.data.data(), out.data.data())
                                         : qim_errdiff_24(&src.ih, src.data.data(), out.data.data(), masks[0],
                                                          masks[1], masks[2]);
    EXPECT_EQ(rc, 1);
    return out;
}

Image halftone(const Image &src, Target t, int threads) {
    Threads use(threads);
    Image out = testimg::make_image(src.width(), src.height(), depth_of(t));
    if (t == Target::Vga) qim_ht_VGA_3x3(&src.ih, src.data.data(), out.data.data());
    else if (t == Target::R7G8B4) qim_ht_7R8G4B_2x2(&src.ih, src.data.data(), out.data.data());
    else qim_ht_24_2x2(&src.ih, src.data.data(), out.data.data(), kMasks[0], kMasks[1], kMasks[2]);
    return out;
}

// ---- error diffusion, one row at a time, as the rule is written ------------

struct Lcg {
    uint32_t seed = 1;
    // Unsigned arithmetic wraps, which the sequence relies on. Results have 15 bits; from seed 1
    // the first is 16838. The order of draws matters: slow_errdiff takes 256 for its table, then
    // one for each row.
    uint32_t next() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    }
};

// The strict comparison gives a tie to the lower index: with levels 0 and 100, a value of 50 picks
// index 0.
int nearest_level(int v, const uint8_t *ramp, int levels) {
    int best = 0;
    for (int i = 1; i < levels; ++i)
        if (std::abs(v - ramp[i]) < std::abs(v - ramp[best])) best = i;
    return best;
}

Image slow_errdiff(const Image &src, Target t, const uint8_t (&masks)[3] = kMasks) {
    const int w = src.width(), h = src.height();
    Image out = testimg::make_image(w, h, depth_of(t));
    Lcg gen;
    uint32_t weights[256];
    for (uint32_t &v : weights) v = gen.next() % 13056;
    const size_t ss = src.stride(), ds = out.stride();
    std::vector<int> work(ss + 3), error(3 * size_t(w) + 3, 0);
    auto byte = [](int v) { return std::clamp(v, 0, 255); };
    auto err = [](int v) { return std::clamp(v, -256, 255); };
    for (int y = 0; y < h; ++y) {
        const uint8_t *s = src.data.data() + size_t(y) * ss;
        uint8_t *d = out.data.data() + size_t(y) * ds;
        for (size_t k = 0; k < ss; ++k) work[k] = s[k];
        for (int k = 0; k < 3 * w; ++k) work[size_t(k)] = byte(work[size_t(k)] + error[size_t(k)]);
        std::fill(error.begin(), error.end(), 0);
        uint32_t p = gen.next();
        for (int x = 0; x < w; ++x) {
            int *c = &work[3 * size_t(x)];
            int o[3], value;
            if (t == Target::Vga) {
                value = qim::reduce::nearest_vga_by_search(c[2], c[1], c[0]);
                const PaletteEntry &e = qim::reduce::kVgaPalette[value];
                o[0] = e.b, o[1] = e.g, o[2] = e.r;
            } else if (t == Target::R7G8B4) {
                const int b = nearest_level(c[0], qim::reduce::kRamp4, 4);
                const int g = nearest_level(c[1], qim::reduce::kRamp8, 8);
                const int r = nearest_level(c[2], qim::reduce::kRamp7, 7);
                o[0] = qim::reduce::kRamp4[b], o[1] = qim::reduce::kRamp8[g], o[2] = qim::reduce::kRamp7[r];
                value = r * 32 + g * 4 + b;
            } else {
                o[0] = c[0] & masks[2], o[1] = c[1] & masks[1], o[2] = c[2] & masks[0];
                value = 0;
            }
            const uint32_t v = weights[p % 256];
            ++p;
            const int a = int(v / 256), b = int((v % 256) % (63 - v / 256));
            if (t == Target::Vga) {
                if (x % 2 == 0) d[x / 2] = uint8_t(value << 4);
                else d[x / 2] = uint8_t(d[x / 2] | value);
            } else if (t == Target::R7G8B4) {
                d[x] = uint8_t(value);
            } else {
                for (int i = 0; i < 3; ++i) d[3 * x + i] = uint8_t(o[i]);
            }
            for (int i = 0; i < 3; ++i) {
                const int e = c[i] - o[i];
                const int right = (e * a) >> 6, down = (e * b) >> 6, diag = e - right - down;
                c[3 + i] = byte(c[3 + i] + right);
                error[3 * size_t(x) + size_t(i)] = err(error[3 * size_t(x) + size_t(i)] + down);
                error[3 * size_t(x + 1) + size_t(i)] = err(error[3 * size_t(x + 1) + size_t(i)] + diag);
            }
        }
    }
    return out;
}

// ---- halftoning, block by block, as the rule is written --------------------

// The largest of `levels` ramp values not above v, as its index.
int level_not_above(int v, const uint8_t *ramp, int levels) {
    int i = 0;
    while (i + 1 < levels && ramp[i + 1] <= v) ++i;
    return i;
}

// The VGA entry other than 8 not above the averages' 0 / 128 / 255 levels in
// any channel, with the smallest total shortfall (the first such).
int vga_block_entry(int r, int g, int b) {
    auto level = [](int v) { return v < 128 ? 0 : v < 255 ? 128 : 255; };
    const int lr = level(r), lg = level(g), lb = level(b);
    int best = 0;
    for (int i = 1; i < 16; ++i) {
        const PaletteEntry &e = qim::reduce::kVgaPalette[i];
        const PaletteEntry &o = qim::reduce::kVgaPalette[best];
        if (i == 8 || e.r > lr || e.g > lg || e.b > lb) continue;
        if (lr - e.r + lg - e.g + lb - e.b < lr - o.r + lg - o.g + lb - o.b) best = i;
    }
    return best;
}

Image slow_halftone(const Image &src, Target t) {
    const int w = src.width(), h = src.height();
    Image out = testimg::make_image(w, h, depth_of(t));
    std::fill(out.data.begin(), out.data.end(), 0);
    const size_t ss = src.stride(), ds = out.stride();
    // One block: its pixels (x, y) in output order.
    auto block = [&](const std::vector<std::pair<int, int>> &pixels) {
        const int n = int(pixels.size());
        int sum[3] = {0, 0, 0};  // blue, green, red
        for (auto [x, y] : pixels)
            for (int c = 0; c < 3; ++c) sum[c] += src.data[size_t(y) * ss + 3 * size_t(x) + size_t(c)];
        for (int i = 0; i < n; ++i) {
            const auto [x, y] = pixels[size_t(i)];
            const int k = n - i;
            int avg[3], taken[3];
            for (int c = 0; c < 3; ++c) avg[c] = sum[c] / k;
            uint8_t *row = out.data.data() + size_t(y) * ds;
            if (t == Target::Vga) {
                const int e = vga_block_entry(avg[2], avg[1], avg[0]);
                const PaletteEntry &p = qim::reduce::kVgaPalette[e];
                taken[0] = p.b, taken[1] = p.g, taken[2] = p.r;
                row[x / 2] = uint8_t(row[x / 2] | (x % 2 ? e : e << 4));
            } else if (t == Target::R7G8B4) {
                const int b = level_not_above(avg[0], qim::reduce::kRamp4, 4);
                const int g = level_not_above(avg[1], qim::reduce::kRamp8, 8);
                const int r = level_not_above(avg[2], qim::reduce::kRamp7, 7);
                taken[0] = qim::reduce::kRamp4[b], taken[1] = qim::reduce::kRamp8[g], taken[2] = qim::reduce::kRamp7[r];
                row[x] = uint8_t(r * 32 + g * 4 + b);
            } else {
                // What is left never counts for more than white on every pixel left.
                for (int c = 0; c < 3; ++c) taken[c] = avg[c] & kMasks[2 - c];
                for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(taken[c]);
            }
            for (int c = 0; c < 3; ++c) {
                sum[c] -= taken[c];
                if (t == Target::Masked) sum[c] = std::min(sum[c], 255 * (k - 1));
            }
        }
    };
    if (t == Target::Vga) {
        for (int y = 0; y < h; y += 3)
            for (int x = 0; x < w; x += 3) {
                std::vector<std::pair<int, int>> pixels;
                for (int dy = 0; dy < 3 && y + dy < h; ++dy)
                    for (int dx = 0; dx < 3 && x + dx < w; ++dx) pixels.push_back({x + dx, y + dy});
                block(pixels);
            }
        return out;
    }
    for (int y = 0; y < h; y += 2)
        for (int x = 0, c = 0; x < w; x += 2, ++c) {
            // Pairs of rows, the first two outputs on the pair's upper row in
            // even blocks and on its lower row in odd ones; a last odd row alone.
            const int first = y + 1 == h || c % 2 == 0 ? y : y + 1, second = first == y ? y + 1 : y;
            std::vector<std::pair<int, int>> pixels;
            for (int row : {first, second})
                if (row < h)
                    for (int dx = 0; dx < 2 && x + dx < w; ++dx) pixels.push_back({x + dx, row});
            block(pixels);
        }
    return out;
}

// First difference of the pixel bytes (not the padding) of two outputs of
// one conversion, as text; empty when they are the same.
std::string first_difference(const Image &got, const Image &want) {
    // Rounds up to whole bytes: 7 pixels at 4 bits use (28 + 7) / 8 = 4. Both buffers are walked
    // with the stride of want.
    const size_t stride = want.stride(), used = (size_t(want.width()) * size_t(want.depth()) + 7) / 8;
    for (int y = 0; y < want.height(); ++y)
        for (size_t i = 0; i < used; ++i)
            if (got.data[y * stride + i] != want.data[y * stride + i])
                return "row " + std::to_string(y) + " byte " + std::to_string(i) + ": " +
                       std::to_string(got.data[y * stride + i]) + ", want " + std::to_string(want.data[y * stride + i]);
    return {};
}

struct Size {
    int w, h;
};
// Single pixels and lines; widths either side of the 128-pixel steps in
// which a row follows the one before it; band edges of the halftones.
const Size kSizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2},   {3, 5},   {127, 4}, {128, 6},
                       {129, 5}, {257, 9}, {97, 35}, {64, 97}, {300, 70}, {41, 200}};
const Target kTargets[] = {Target::Vga, Target::R7G8B4, Target::Masked};

}  // namespace

TEST(ReduceThreads, ErrorDiffusionFollowsTheRowByRowRuleOnAnyThreads) {
    for (Target t : kTargets)
        for (const Size &s : kSizes) {
            const Image src = testimg::pattern_image(s.w, s.h, 24, uint32_t(s.w + 7 * s.h));
            const Image want = slow_errdiff(src, t);
            for (int threads : {1, 2, 3, 8, 64})
                ASSERT_EQ(first_difference(errdiff(src, t, threads), want), "")
                    << "target " << int(t) << ", " << s.w << " x " << s.h << ", " << threads << " threads";
        }
}

TEST(ReduceThreads, LargeErrorsAreClampedAsTheRuleSays) {
    // Channels whose mask keeps nothing or only the top bit leave errors of
    // up to 255 a pixel, so that what a row leaves below passes the range
    // of an error (-256 .. 255), and the row below saturates; on light,
    // dark and mixed pictures.
    const uint8_t coarse[][3] = {{0x00, 0x80, 0x00}, {0x80, 0x00, 0xC0}};
    Image light = testimg::make_image(300, 40, 24), dark = light;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x) {
            light.set_pixel(x, y, 0xFFFFFF - uint32_t(x % 7) * 0x010203);
            dark.set_pixel(x, y, uint32_t(x % 5) * 0x030201);
        }
    const Image mixed = testimg::pattern_image(257, 30, 24, 11);
    const Image *pictures[] = {&light, &dark, &mixed};
    for (const Image *src : pictures)
        for (const auto &masks : coarse) {
            const Image want = slow_errdiff(*src, Target::Masked, masks);
            for (int threads : {1, 3, 8})
                ASSERT_EQ(first_difference(errdiff(*src, Target::Masked, threads, masks), want), "")
                    << src->width() << " x " << src->height() << ", masks " << int(masks[0]) << ","
                    << int(masks[1]) << "," << int(masks[2]) << ", " << threads << " threads";
        }
}

TEST(ReduceThreads, ErrorDiffusionInPlaceOnManyThreadsEqualsSeparateBuffers) {
    for (Target t : kTargets)
        for (const Size &s : {Size{300, 70}, Size{129, 33}, Size{5, 40}}) {
            // The separate result is finished before the override below is set, as errdiff resets
            // it on return.
            const Image src = testimg::pattern_image(s.w, s.h, 24, 5);
            const Image separate = errdiff(src, t, 1);
            Image inplace = src;
            Threads use(8);
            uint8_t *p = inplace.data.data();
            ASSERT_EQ(t == Target::Vga      ? qim_errdiff_VGA(&src.ih, p, p)
                      : t == Target::R7G8B4 ? qim_errdiff_7R8G4B(&src.ih, p, p)
                                            : qim_errdiff_24(&src.ih, p, p, kMasks[0], kMasks[1], kMasks[2]),
                      1);
            inplace.ih.depth = separate.ih.depth;  // its first rows now hold the output
            ASSERT_EQ(first_difference(inplace, separate), "")
                << "target " << int(t) << ", " << s.w << " x " << s.h;
        }
}

TEST(ReduceThreads, HalftonesFollowTheBlockRuleOnAnyThreads) {
    for (Target t : kTargets)
        for (const Size &s : kSizes) {
            const Image src = testimg::pattern_image(s.w, s.h, 24, uint32_t(3 * s.w + s.h));
            const Image want = slow_halftone(src, t);
            for (int threads : {1, 2, 3, 8, 64})
                ASSERT_EQ(first_difference(halftone(src, t, threads), want), "")
                    << "target " << int(t) << ", " << s.w << " x " << s.h << ", " << threads << " threads";
        }
}

// Only the masked halftone is tried in place; its output has the same depth as its input, so each
// row is written over itself.
TEST(ReduceThreads, MaskedHalftoneInPlaceOnManyThreadsEqualsSeparate) {
    const Image src = testimg::pattern_image(301, 77, 24, 9);
    const Image separate = halftone(src, Target::Masked, 1);
    Image inplace = src;
    Threads use(8);
    qim_ht_24_2x2(&src.ih, inplace.data.data(), inplace.data.data(), kMasks[0], kMasks[1], kMasks[2]);
    EXPECT_EQ(first_difference(inplace, separate), "");
}

TEST(ReduceThreads, SmallPicturesStayOnOneThreadLargeOnesUseTheCores) {
    EXPECT_EQ(qim::worker_count(1000, 1 << 18), 1);
    // 4096 * 4096 is 64 times the second argument, but the answer may depend on the machine, so
    // only its range is checked.
    const int large = qim::worker_count(uint64_t(4096) * 4096, 1 << 18);
    EXPECT_GE(large, 1);
    EXPECT_LE(large, qim::kMaxWorkers);
    // A forced count holds even for work that would otherwise stay on one thread. It is set last
    // because the checks above need the library's own choice.
    Threads use(3);
    EXPECT_EQ(qim::worker_count(1000, 1 << 18), 3);
}
