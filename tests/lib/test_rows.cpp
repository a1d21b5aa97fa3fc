// The shared row shuffles: every length (so that the wide steps and the
// tail meet at every offset), in place and into another buffer.
#include "internal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 37 + 11);
    return v;
}

TEST(Rows, SwapRedBlueExchangesTheOuterBytesOfEveryPixelAndNothingElse) {
    for (size_t pixels = 0; pixels <= 70; ++pixels) {
        SCOPED_TRACE(pixels);
        const std::vector<uint8_t> src = pattern(3 * pixels);
        std::vector<uint8_t> want = src;
        for (size_t x = 0; x < pixels; ++x) std::swap(want[3 * x], want[3 * x + 2]);

        // Into another buffer, whose byte after the last pixel stays as it was.
        std::vector<uint8_t> out(3 * pixels + 1, 0xA5);
        qim::swap_red_blue(src.data(), out.data(), pixels);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), want);
        EXPECT_EQ(out.back(), 0xA5);

        std::vector<uint8_t> in_place = src;
        in_place.push_back(0x5A);
        qim::swap_red_blue(in_place.data(), in_place.data(), pixels);
        EXPECT_EQ(std::vector<uint8_t>(in_place.begin(), in_place.end() - 1), want);
        EXPECT_EQ(in_place.back(), 0x5A);
    }
}

}  // namespace
