// Sinewave: each column moves by a sine of its position.  The shift of every
// column is worked out once; then each output row gathers its pixels from the
// rows the shifts point at.  Output rows are independent, so bands of rows run
// side by side.
#include "effects/effects.h"

#include "effects/bands.h"
#include "effects/fit.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace effects {

namespace {

// One period across the width, with this value (slightly below 2 pi) as the
// period: the shifts of stored pictures' effects depend on it.
constexpr double kPeriod = 6.2831853;

std::vector<int> columnShifts(int w, int h) {
    const double amplitude = double(h / 2) * 0.3;
    const double step = kPeriod / double(w);
    std::vector<int> shift(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) shift[size_t(x)] = int(std::sin(double(x) * step) * amplitude);
    return shift;
}

// Columns are walked in strips so that the rows one strip reads from stay in
// cache from one output row to the next.
constexpr int kStripPixels = 256;

void waveRows(const platform::Bitmap &in, platform::Bitmap &out, const std::vector<int> &shift, int y0,
              int y1) {
    const int w = in.width(), h = in.height();
    const uint8_t *src = in.bits();
    const ptrdiff_t stride = ptrdiff_t(in.stride());
    for (int x0 = 0; x0 < w; x0 += kStripPixels) {
        const int x1 = std::min(w, x0 + kStripPixels);
        for (int y = y0; y < y1; ++y) {
            uint8_t *d = out.row(y);
            for (int x = x0; x < x1; ++x) {
                const int sy = y - shift[size_t(x)];
                uint8_t *p = d + 3 * x;
                if (unsigned(sy) < unsigned(h)) {
                    const uint8_t *s = src + sy * stride + 3 * x;
                    p[0] = s[0];
                    p[1] = s[1];
                    p[2] = s[2];
                } else {
                    p[0] = p[1] = p[2] = 0;
                }
            }
        }
    }
}

}  // namespace

bool sinewave(const platform::Bitmap &in, platform::Bitmap &out, int threads) {
    if (!fitsEffect(in, out)) return false;
    const std::vector<int> shift = columnShifts(in.width(), in.height());
    const int n = threadsFor(uint64_t(in.width()) * uint64_t(in.height()), threads);
    forEachBand(in.height(), n, [&](int y0, int y1) { waveRows(in, out, shift, y0, y1); });
    return true;
}

std::unique_ptr<platform::Bitmap> sinewave(const platform::Bitmap &in) {
    if (!appliesTo(in)) return nullptr;
    auto out = platform::Bitmap::create(in.width(), in.height(), 24);
    if (!out || !sinewave(in, *out)) return nullptr;
    return out;
}

}  // namespace effects
