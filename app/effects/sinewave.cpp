// Sinewave: each column moves by a sine of its position.  The shift of every
// column is worked out once; then the columns move in place.  A column that
// moves up (towards higher rows) is walked from its top row down, and one
// that moves down from its bottom row up, so that every pixel is read before
// its row is written: no copy of any row is needed.  Columns are independent,
// so pieces of columns run side by side.
#include "effects/effects.h"

#include "effects/bands.h"
#include "effects/fit.h"

#include <algorithm>
#include <cmath>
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

// Columns x0 .. x1 - 1 whose shifts have one sign (0 for columns that stay).
struct Piece {
    int x0, x1;
    int sign;
};

// Columns are walked in pieces at most this wide, so that the rows one piece
// reads from stay in cache from one row to the next.
constexpr int kPiecePixels = 256;

std::vector<Piece> piecesOf(const std::vector<int> &shift, int widest) {
    std::vector<Piece> pieces;
    const int w = int(shift.size());
    for (int x = 0; x < w;) {
        const int sign = (shift[size_t(x)] > 0) - (shift[size_t(x)] < 0);
        int end = x + 1;
        while (end < w && end - x < widest &&
               (shift[size_t(end)] > 0) - (shift[size_t(end)] < 0) == sign)
            ++end;
        if (sign != 0) pieces.push_back({x, end, sign});
        x = end;
    }
    return pieces;
}

void movePiece(platform::Bitmap &picture, const std::vector<int> &shift, const Piece &piece) {
    const int h = picture.height();
    uint8_t *bits = picture.bits();
    const ptrdiff_t stride = ptrdiff_t(picture.stride());
    auto moveRow = [&](int y) {
        uint8_t *d = bits + y * stride;
        for (int x = piece.x0; x < piece.x1; ++x) {
            const int sy = y - shift[size_t(x)];
            uint8_t *p = d + 3 * x;
            if (unsigned(sy) < unsigned(h)) {
                const uint8_t *s = bits + sy * stride + 3 * x;
                p[0] = s[0];
                p[1] = s[1];
                p[2] = s[2];
            } else {
                p[0] = p[1] = p[2] = 0;
            }
        }
    };
    // Up: row y takes row y - shift, below it, not yet written.  Down: row y
    // takes a row above it, not yet written.
    if (piece.sign > 0)
        for (int y = h - 1; y >= 0; --y) moveRow(y);
    else
        for (int y = 0; y < h; ++y) moveRow(y);
}

}  // namespace

bool sinewaveInPlace(platform::Bitmap &picture, int threads) {
    if (!appliesTo(picture)) return false;
    const int w = picture.width(), h = picture.height();
    const std::vector<int> shift = columnShifts(w, h);
    const int n = threadsFor(uint64_t(w) * uint64_t(h), threads);
    // Pieces narrow enough for every thread to have one on a narrow picture.
    const int widest = std::clamp(w / std::max(1, n), 16, kPiecePixels);
    const std::vector<Piece> pieces = piecesOf(shift, widest);
    forEachBand(int(pieces.size()), n, [&](int first, int end) {
        for (int i = first; i < end; ++i) movePiece(picture, shift, pieces[size_t(i)]);
    });
    return true;
}

bool sinewave(const platform::Bitmap &in, platform::Bitmap &out, int threads) {
    if (!fitsEffect(in, out)) return false;
    copyPixels(in, out);
    return sinewaveInPlace(out, threads);
}

std::unique_ptr<platform::Bitmap> sinewave(const platform::Bitmap &in) {
    if (!appliesTo(in)) return nullptr;
    auto out = in.clone();
    if (!out || !sinewaveInPlace(*out)) return nullptr;
    return out;
}

}  // namespace effects
