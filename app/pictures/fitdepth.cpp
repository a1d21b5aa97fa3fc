#include "pictures/fitdepth.h"

#include "pictures/loadsave.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <array>

namespace vendrel {

namespace {

int writeFlag(int depth) {
    switch (depth) {
    case 1: return QIM_CAN_WRITE1;
    case 4: return QIM_CAN_WRITE4;
    case 8: return QIM_CAN_WRITE8;
    default: return QIM_CAN_WRITE24;
    }
}

// Ascending order matters: depthFitFor takes the first match going up as the smallest larger depth
// and walks back from index 3 for the largest smaller one.
constexpr int kDepths[] = {1, 4, 8, 24};

uint32_t rgbOf(const PaletteEntry &e) { return uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b; }

std::vector<uint32_t> tableOf(const PaletteEntry *palette, int n) {
    std::vector<uint32_t> table(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) table[size_t(i)] = rgbOf(palette[i]);
    return table;
}

std::vector<uint32_t> vgaTable() {
    std::array<PaletteEntry, 256> pal{};
    qim_errdiff_pal_VGA(pal.data());
    return tableOf(pal.data(), 16);
}

const std::vector<uint32_t> kBlackAndWhite = {0x000000u, 0xFFFFFFu};

// The depth is fixed at 24 because depthFitFor chooses error diffusion for 24-bit pictures only;
// the bitmap's own depth is not checked here.
ImageHeader headerOf(const platform::Bitmap &b) {
    ImageHeader h{};
    h.width = b.width();
    h.height = b.height();
    h.depth = 24;
    return h;
}

// A palette picture at a larger depth: the same indices, the table padded.
std::unique_ptr<platform::Bitmap> widenIndices(const platform::Bitmap &src, int depth) {
    auto out = platform::Bitmap::create(src.width(), src.height(), depth);
    if (!out) return nullptr;
    std::vector<uint32_t> table = src.colourTable();
    // Going to 4 bits gives 16 entries, the added ones black, so the copied indices keep their
    // colours.
    table.resize(size_t(1) << depth, 0);
    out->setColourTable(std::move(table));
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) out->setPel(x, y, src.pel(x, y));
    return out;
}

std::unique_ptr<platform::Bitmap> toTrueColour(const platform::Bitmap &src) {
    auto out = platform::Bitmap::create(src.width(), src.height(), 24);
    if (!out) return nullptr;
    src.readRows24(0, src.height(), out->bits());
    return out;
}

// Each colour of the source's table to the nearest colour of `table`, once.
std::unique_ptr<platform::Bitmap> mapToNearest(const platform::Bitmap &src, int depth,
                                               const std::vector<uint32_t> &table) {
    auto out = platform::Bitmap::create(src.width(), src.height(), depth);
    if (!out) return nullptr;
    std::vector<PaletteEntry> target;
    for (uint32_t c : table) target.push_back({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    const std::vector<uint32_t> &from = src.colourTable();
    // One entry for each value a pel can have, 16 for a 4-bit source, so the lookup below stays in
    // range even when the source's table is shorter; missing colours count as black.
    std::vector<uint8_t> map(size_t(1) << src.depth(), 0);
    for (size_t i = 0; i < map.size(); ++i) {
        const uint32_t c = i < from.size() ? from[i] : 0;
        map[i] = uint8_t(nearestPaletteIndex(target.data(), int(target.size()), int(c >> 16 & 255),
                                             int(c >> 8 & 255), int(c & 255)));
    }
    out->setColourTable(table);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) out->setPel(x, y, map[src.pel(x, y)]);
    return out;
}

// A picture of few colours written to fewer bits: when the colours its pels
// use fit the palette of `depth` bits, that palette holds exactly them (in
// the order of their values) and every pel keeps its colour; nullptr when
// they do not fit, or memory ran out.  `used`: how many colours.
std::unique_ptr<platform::Bitmap> exactPalette(const platform::Bitmap &src, int depth, size_t &used) {
    const size_t room = size_t(1) << depth;
    std::vector<uint32_t> colours;
    // The colours seen so far, kept sorted; pels mostly repeat their
    // neighbour's colour, so the last one is looked at first.
    uint32_t last = 0;
    bool any = false;
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const uint32_t c = src.rgbAt(x, y);
            if (any && c == last) continue;
            any = true;
            last = c;
            const auto at = std::lower_bound(colours.begin(), colours.end(), c);
            if (at != colours.end() && *at == c) continue;
            if (colours.size() == room) return nullptr;
            colours.insert(at, c);
        }
    auto out = platform::Bitmap::create(src.width(), src.height(), depth);
    if (!out) return nullptr;
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const uint32_t c = src.rgbAt(x, y);
            out->setPel(x, y, uint32_t(std::lower_bound(colours.begin(), colours.end(), c) - colours.begin()));
        }
    used = colours.size();
    colours.resize(room, 0);
    out->setColourTable(std::move(colours));
    return out;
}

// A depth of 8 selects the 7R8G4B routines, anything else the VGA ones. Pels and palette come from
// a matching pair of library calls, and the palette is cut to 1 << depth entries, 256 or 16.
std::unique_ptr<platform::Bitmap> errorDiffuse(const platform::Bitmap &src, int depth) {
    auto out = platform::Bitmap::create(src.width(), src.height(), depth);
    if (!out) return nullptr;
    const ImageHeader h = headerOf(src);
    std::array<PaletteEntry, 256> pal{};
    int done = 0;
    if (depth == 8) {
        done = qim_errdiff_7R8G4B(&h, src.bits(), out->bits());
        qim_errdiff_pal_7R8G4B(pal.data());
    } else {
        done = qim_errdiff_VGA(&h, src.bits(), out->bits());
        qim_errdiff_pal_VGA(pal.data());
    }
    if (!done) return nullptr;
    out->setColourTable(tableOf(pal.data(), 1 << depth));
    return out;
}

}  // namespace

// A 4-bit picture for a format with 1 and 8 bits gives Widen to 8, although 1 is also on offer. A
// 24-bit picture for 1 and 4 bits gives ErrorDiffusionVGA at 4, and an 8-bit one there gives
// NearestColour at 4.
DepthFit depthFitFor(int depth, int formatFlags) {
    if (formatFlags & writeFlag(depth)) return {DepthFitWay::Keep, depth};
    for (int d : kDepths)
        if (d > depth && (formatFlags & writeFlag(d))) return {DepthFitWay::Widen, d};
    for (int i = 3; i >= 0; --i) {
        const int d = kDepths[i];
        if (d >= depth || !(formatFlags & writeFlag(d))) continue;
        if (depth == 24) return {d == 8 ? DepthFitWay::ErrorDiffusion7R8G4B : DepthFitWay::ErrorDiffusionVGA, d};
        return {DepthFitWay::NearestColour, d};
    }
    return {DepthFitWay::Unwritable, 0};
}

QString fitBitmap(const platform::Bitmap &source, const DepthFit &fit, const QString &formatName,
                  std::unique_ptr<platform::Bitmap> &fitted, bool &ok) {
    ok = true;
    fitted.reset();
    if (fit.way == DepthFitWay::Keep || fit.way == DepthFitWay::Unwritable) return {};
    std::unique_ptr<platform::Bitmap> out;
    QString text;
    // Fewer bits, but room for every colour the picture uses: those colours
    // exactly, not an approximation (a palette's depths; one bit keeps black
    // and white).
    const bool reducing = fit.way == DepthFitWay::ErrorDiffusion7R8G4B || fit.way == DepthFitWay::ErrorDiffusionVGA ||
                          fit.way == DepthFitWay::NearestColour;
    if (reducing && fit.depth >= 4) {
        size_t used = 0;
        if (auto exact = exactPalette(source, fit.depth, used)) {
            fitted = std::move(exact);
            return QStringLiteral("Written with its own %1 colours as a palette for %2").arg(used).arg(formatName);
        }
    }
    switch (fit.way) {
    case DepthFitWay::Widen:
        out = fit.depth == 24 ? toTrueColour(source) : widenIndices(source, fit.depth);
        text = QStringLiteral("Written with %1 bits per pixel for %2").arg(fit.depth).arg(formatName);
        break;
    case DepthFitWay::ErrorDiffusion7R8G4B:
        out = errorDiffuse(source, 8);
        text = QStringLiteral("Colours reduced to 256 (7R8G4B, error diffusion) for %1").arg(formatName);
        break;
    case DepthFitWay::ErrorDiffusionVGA:
        out = errorDiffuse(source, 4);
        if (out && fit.depth == 1) out = mapToNearest(*out, 1, kBlackAndWhite);
        text = fit.depth == 1
                   ? QStringLiteral("Colours reduced to black and white (error diffusion) for %1").arg(formatName)
                   : QStringLiteral("Colours reduced to 16 (VGA, error diffusion) for %1").arg(formatName);
        break;
    case DepthFitWay::NearestColour:
        out = mapToNearest(source, fit.depth, fit.depth == 1 ? kBlackAndWhite : vgaTable());
        text = fit.depth == 1 ? QStringLiteral("Colours mapped to black and white for %1").arg(formatName)
                              : QStringLiteral("Colours mapped to the 16 VGA colours for %1").arg(formatName);
        break;
    default:
        break;
    }
    if (!out) {
        ok = false;
        return {};
    }
    fitted = std::move(out);
    return text;
}

QString fitBitmap(std::unique_ptr<platform::Bitmap> &bitmap, const DepthFit &fit, const QString &formatName,
                  bool &ok) {
    ok = true;
    if (!bitmap) return {};
    std::unique_ptr<platform::Bitmap> fitted;
    const QString text = fitBitmap(*bitmap, fit, formatName, fitted, ok);
    if (fitted) bitmap = std::move(fitted);
    return text;
}

namespace {

// The format a file name claims and how a picture of `depth` bits fits it;
// false for a name no format claims.
bool fitForName(const QString &fileName, int depth, DepthFit &fit, QString &formatName) {
    const QByteArray fn = QFile::encodeName(fileName);
    int ft = 0;
    FormatInfo info{};
    if (qim_guess_filetype(fn.constData(), &ft) != QIM_OK || qim_query_filetype(ft, &info) != QIM_OK) return false;
    fit = depthFitFor(depth, info.flags);
    formatName = QString::fromUtf8(info.short_name);
    return true;
}

}  // namespace

QString fitFrameToFormat(const QString &fileName, PreparedFrame &frame, bool &ok) {
    ok = true;
    if (!frame.source) return {};
    DepthFit fit;
    QString formatName;
    if (!fitForName(fileName, frame.source->depth(), fit, formatName)) return {};
    // The frame itself is only read: the fitted pels are the frame's working
    // copy, and their colours those the writer saves.
    const QString text = fitBitmap(*frame.source, fit, formatName, frame.working, ok);
    if (!ok || !frame.working) return text;
    frame.colours = frame.working->isIndexed() ? frame.working->colourTable() : std::vector<uint32_t>{};
    return text;
}

QString fitSnapshotToFormat(SaveJob &np, bool &ok) {
    ok = true;
    if (!np.snapshot) return {};
    DepthFit fit;
    QString formatName;
    if (!fitForName(np.fileName, np.snapshot->depth(), fit, formatName)) return {};
    // The new pels follow the snapshot's colour table, which is what the
    // window shows; the palette written becomes the new bitmap's table.
    const QString text = fitBitmap(np.snapshot, fit, formatName, ok);
    if (!ok || text.isEmpty()) return text;
    np.depth = np.snapshot->depth();
    np.snapshotPalette = np.snapshot->isIndexed() ? np.snapshot->colourTable() : std::vector<uint32_t>{};
    return text;
}

}  // namespace vendrel
