// Smooth: each pixel becomes the truncated average of the pixels of its 3 x 3
// neighbourhood that lie inside the picture.
//
// Each source row's sums of three horizontally adjacent pixels (two at the
// row's ends) are formed once and carried down: an output row adds the row
// sums of the rows above, at and below it, so an interior pixel costs two new
// additions for its row sum and two for the column, per channel.  Divisions
// by the neighbourhood's size (1, 2, 3, 4, 6 or 9) are multiplications by a
// rounded-up reciprocal, exact over the sums that can occur.
#include "effects/effects.h"

#include "effects/bands.h"
#include "effects/fit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace effects {

namespace {

constexpr int kShift = 16;

constexpr uint32_t reciprocal(uint32_t n) { return ((uint32_t(1) << kShift) + n - 1) / n; }

// x div n as (x * reciprocal(n)) >> 16 for every sum of n byte values.
constexpr bool reciprocalIsExact(uint32_t n) {
    for (uint32_t x = 0; x <= 255 * n; ++x)
        if (((x * reciprocal(n)) >> kShift) != x / n) return false;
    return true;
}
static_assert(reciprocalIsExact(1) && reciprocalIsExact(2) && reciprocalIsExact(3) && reciprocalIsExact(4) &&
              reciprocalIsExact(6) && reciprocalIsExact(9));

// Sums of each channel over the pixel and its left and right neighbours.
void rowSums(const uint8_t *s, int w, uint16_t *sum) {
    const int n = 3 * w;
    if (w == 1) {
        for (int i = 0; i < 3; ++i) sum[i] = s[i];
        return;
    }
    for (int i = 0; i < 3; ++i) sum[i] = uint16_t(s[i] + s[i + 3]);
    for (int i = 3; i < n - 3; ++i) sum[i] = uint16_t(s[i - 3] + s[i] + s[i + 3]);
    for (int i = n - 3; i < n; ++i) sum[i] = uint16_t(s[i - 3] + s[i]);
}

// One output row from the row sums of the rows that exist around it
// (`b` may be null: a row with one neighbour row, or none).
void averageRow(const uint16_t *a, const uint16_t *m, const uint16_t *b, int rowsSummed, int w, uint8_t *d) {
    const int n = 3 * w;
    const int endCols = w == 1 ? 1 : 2;  // pixels summed across at either end
    const uint32_t endMul = reciprocal(uint32_t(endCols * rowsSummed));
    const uint32_t midMul = reciprocal(uint32_t(3 * rowsSummed));
    auto put = [&](int i, uint32_t total, uint32_t mul) { d[i] = uint8_t((total * mul) >> kShift); };
    if (b) {
        for (int i = 0; i < 3; ++i) put(i, uint32_t(a[i] + m[i] + b[i]), endMul);
        for (int i = 3; i < n - 3; ++i) put(i, uint32_t(a[i] + m[i] + b[i]), midMul);
        for (int i = std::max(3, n - 3); i < n; ++i) put(i, uint32_t(a[i] + m[i] + b[i]), endMul);
    } else if (a) {
        for (int i = 0; i < 3; ++i) put(i, uint32_t(a[i] + m[i]), endMul);
        for (int i = 3; i < n - 3; ++i) put(i, uint32_t(a[i] + m[i]), midMul);
        for (int i = std::max(3, n - 3); i < n; ++i) put(i, uint32_t(a[i] + m[i]), endMul);
    } else {
        for (int i = 0; i < 3; ++i) put(i, m[i], endMul);
        for (int i = 3; i < n - 3; ++i) put(i, m[i], midMul);
        for (int i = std::max(3, n - 3); i < n; ++i) put(i, m[i], endMul);
    }
}

// Output rows y0 .. y1 - 1, carrying a ring of three source rows' sums.
void smoothRows(const platform::Bitmap &in, platform::Bitmap &out, int y0, int y1) {
    const int w = in.width(), h = in.height();
    const size_t n = size_t(3) * size_t(w);
    std::vector<uint16_t> ring(3 * n);
    auto sumsOf = [&](int y) { return ring.data() + size_t(y % 3) * n; };
    const int first = std::max(0, y0 - 1);
    for (int y = first; y < std::min(h, y0 + 1); ++y) rowSums(in.row(y), w, sumsOf(y));
    for (int y = y0; y < y1; ++y) {
        if (y + 1 < h) rowSums(in.row(y + 1), w, sumsOf(y + 1));
        const uint16_t *below = y > 0 ? sumsOf(y - 1) : nullptr;
        const uint16_t *above = y + 1 < h ? sumsOf(y + 1) : nullptr;
        const uint16_t *at = sumsOf(y);
        const int rows = 1 + (below != nullptr) + (above != nullptr);
        // averageRow's first two sums are the ones that exist; a lone row
        // passes only its own
        if (below && above) averageRow(below, at, above, rows, w, out.row(y));
        else if (below || above) averageRow(below ? below : above, at, nullptr, rows, w, out.row(y));
        else averageRow(nullptr, at, nullptr, rows, w, out.row(y));
    }
}

}  // namespace

bool smooth(const platform::Bitmap &in, platform::Bitmap &out, int threads) {
    if (!fitsEffect(in, out)) return false;
    const int n = threadsFor(uint64_t(in.width()) * uint64_t(in.height()), threads);
    forEachBand(in.height(), n, [&](int y0, int y1) { smoothRows(in, out, y0, y1); });
    return true;
}

std::unique_ptr<platform::Bitmap> smooth(const platform::Bitmap &in) {
    if (!appliesTo(in)) return nullptr;
    auto out = platform::Bitmap::create(in.width(), in.height(), 24);
    if (!out || !smooth(in, *out)) return nullptr;
    return out;
}

}  // namespace effects
