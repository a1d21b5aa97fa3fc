/*
 * Builds names for numbered frame files and lays a picture's frames out in one sheet bitmap. The
 * two functions share no state; both count frames from 0, and the caller owns the sheet.
 */
#include "animation/frameexport.h"

#include "platform/drawing_context.h"

#include <QFileInfo>

#include <algorithm>

namespace vendrel {

QString numberedFrameName(const QString &chosen, int k) {
    const QFileInfo info(chosen);
    const QString suffix = info.suffix();
    QString stem = chosen;
    // Just the last suffix and its dot go: "run.v2.png" with k = 7 gives "run.v2-007.png".
    if (!suffix.isEmpty()) stem.chop(suffix.size() + 1);
    const QString number = QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0'));
    return stem + QLatin1Char('-') + number + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

std::unique_ptr<platform::Bitmap> spriteSheet(const Picture &p, int columns) {
    const int n = p.frames().count();
    if (n < 1 || columns < 1) return nullptr;
    columns = std::min(columns, n);
    // Rounded up: 5 frames in 3 columns take 2 rows, and frame k = 4 lands at x = width, y = 0.
    const int rows = (n + columns - 1) / columns;
    // Multiplied in 64 bits, since the products may not fit the int sizes that create() is given.
    const int64_t width = int64_t(p.width()) * columns, height = int64_t(p.height()) * rows;
    if (width > INT32_MAX || height > INT32_MAX) return nullptr;
    std::unique_ptr<platform::Bitmap> sheet = platform::Bitmap::create(int(width), int(height), p.depth());
    if (!sheet) return nullptr;
    if (p.depth() != 24) sheet->setColourTable(p.palette());
    int k = 0;
    for (const Frame *f = p.frames().head(); f; f = f->next, ++k) {
        if (!f->bitmap) continue;
        // Rows count from the bottom: the first row of frames is the highest.
        const int x = (k % columns) * p.width(), y = (rows - 1 - k / columns) * p.height();
        platform::bitBlt(*sheet, x, y, *f->bitmap, 0, 0, p.width(), p.height(), platform::RopSourceCopy);
    }
    return sheet;
}

}  // namespace vendrel
