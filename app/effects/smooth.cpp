// Smooth: each pixel becomes the truncated average of the pixels of its 3 x 3
// neighbourhood that lie inside the picture.
//
// Each source row's sums of three horizontally adjacent pixels (two at the
// row's ends) are formed once and carried down: an output row adds the row
// sums of the rows above, at and below it, so an interior pixel costs two new
// additions for its row sum and two for the column, per channel.  Divisions
// by the neighbourhood's size (1, 2, 3, 4, 6 or 9) are multiplications by a
// rounded-up reciprocal, exact over the sums that can occur.
//
// The rows are smoothed in place: a row is overwritten only once the sums of
// it and of the row below it are formed, and the sums of the row above are
// formed before it is written, so a band needs no copy of its own rows.  The
// rows next to a band belong to the neighbouring bands, which may overwrite
// them first: their sums are formed before the bands start.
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

// A band of rows y0 .. y1 - 1 and the sums of the rows on either side of it
// (y0 - 1 and y1, where they exist), formed before any band is written.
struct Band {
    int y0 = 0, y1 = 0;
    std::vector<uint16_t> belowSums, aboveSums;
};

// Smooths the band's rows in place, carrying a ring of three rows' sums.
void smoothBand(platform::Bitmap &picture, const Band &band) {
    const int w = picture.width(), h = picture.height();
    const int y0 = band.y0, y1 = band.y1;
    const size_t n = size_t(3) * size_t(w);
    std::vector<uint16_t> ring(3 * n);
    auto sumsOf = [&](int y) { return ring.data() + size_t(y % 3) * n; };
    // The sums of row y, from the band's own rows or the ones kept for its edges.
    auto formSums = [&](int y) {
        if (y == y0 - 1) std::memcpy(sumsOf(y), band.belowSums.data(), n * sizeof(uint16_t));
        else if (y == y1) std::memcpy(sumsOf(y), band.aboveSums.data(), n * sizeof(uint16_t));
        else rowSums(picture.row(y), w, sumsOf(y));
    };
    for (int y = std::max(0, y0 - 1); y < std::min(h, y0 + 1); ++y) formSums(y);
    for (int y = y0; y < y1; ++y) {
        if (y + 1 < h) formSums(y + 1);
        const uint16_t *below = y > 0 ? sumsOf(y - 1) : nullptr;
        const uint16_t *above = y + 1 < h ? sumsOf(y + 1) : nullptr;
        const uint16_t *at = sumsOf(y);
        const int rows = 1 + (below != nullptr) + (above != nullptr);
        // averageRow's first two sums are the ones that exist; a lone row
        // passes only its own
        if (below && above) averageRow(below, at, above, rows, w, picture.row(y));
        else if (below || above) averageRow(below ? below : above, at, nullptr, rows, w, picture.row(y));
        else averageRow(nullptr, at, nullptr, rows, w, picture.row(y));
    }
}

}  // namespace

bool smoothInPlace(platform::Bitmap &picture, int threads) {
    if (!appliesTo(picture)) return false;
    const int w = picture.width(), h = picture.height();
    const int count = std::clamp(threadsFor(uint64_t(w) * uint64_t(h), threads), 1, std::max(h, 1));
    std::vector<Band> bands(static_cast<size_t>(count));
    const size_t sums = size_t(3) * size_t(w);
    for (int i = 0; i < count; ++i) {
        Band &b = bands[size_t(i)];
        b.y0 = int(int64_t(h) * i / count);
        b.y1 = int(int64_t(h) * (i + 1) / count);
        if (b.y0 > 0) {
            b.belowSums.resize(sums);
            rowSums(picture.row(b.y0 - 1), w, b.belowSums.data());
        }
        if (b.y1 < h) {
            b.aboveSums.resize(sums);
            rowSums(picture.row(b.y1), w, b.aboveSums.data());
        }
    }
    // One band a thread.
    forEachBand(count, count, [&](int first, int end) {
        for (int i = first; i < end; ++i) smoothBand(picture, bands[size_t(i)]);
    });
    return true;
}

bool smooth(const platform::Bitmap &in, platform::Bitmap &out, int threads) {
    if (!fitsEffect(in, out)) return false;
    copyPixels(in, out);
    return smoothInPlace(out, threads);
}

std::unique_ptr<platform::Bitmap> smooth(const platform::Bitmap &in) {
    if (!appliesTo(in)) return nullptr;
    auto out = in.clone();
    if (!out || !smoothInPlace(*out)) return nullptr;
    return out;
}

}  // namespace effects
