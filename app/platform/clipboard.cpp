// The clipboard's two forms of a block: the exact pels under the program's own
// type, and a full-colour image for everyone.
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

#include <cstring>

namespace platform {

namespace {

// The program's own form: "VLBM", then width, height, depth and the number of
// colour-table entries as 32-bit little-endian numbers, the entries
// (0x00RRGGBB, same order), and the pels in the bitmap's own rows.
constexpr char kMagic[4] = {'V', 'L', 'B', 'M'};
constexpr size_t kHeaderBytes = 4 + 4 * 4;

void putU32(QByteArray &out, uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

uint32_t getU32(const char *at) { return qFromLittleEndian<uint32_t>(at); }

// Only a GUI application has a clipboard.
QClipboard *systemClipboard() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

QByteArray encodeBitmap(const Bitmap &bitmap) {
    QByteArray out;
    const std::vector<uint32_t> &table = bitmap.colourTable();
    out.reserve(qsizetype(kHeaderBytes + 4 * table.size() + bitmap.byteCount()));
    out.append(kMagic, 4);
    putU32(out, uint32_t(bitmap.width()));
    putU32(out, uint32_t(bitmap.height()));
    putU32(out, uint32_t(bitmap.depth()));
    putU32(out, uint32_t(table.size()));
    for (uint32_t c : table) putU32(out, c);
    out.append(reinterpret_cast<const char *>(bitmap.bits()), qsizetype(bitmap.byteCount()));
    return out;
}

std::unique_ptr<Bitmap> decodeBitmap(const QByteArray &bytes) {
    // Another program may put anything under our type: every count is checked
    // against what the bytes hold before it is used.
    const size_t size = size_t(bytes.size());
    if (size < kHeaderBytes || std::memcmp(bytes.constData(), kMagic, 4) != 0) return nullptr;
    const char *p = bytes.constData() + 4;
    const uint32_t width = getU32(p), height = getU32(p + 4), depth = getU32(p + 8), entries = getU32(p + 12);
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return nullptr;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return nullptr;
    if (entries != (depth == 24 ? 0u : 1u << depth)) return nullptr;
    const size_t stride = Bitmap::strideFor(int(width), int(depth));
    if (stride == 0 || uint64_t(stride) * height > kMaxBitmapBytes) return nullptr;
    const size_t tableBytes = size_t(entries) * 4;
    if (size != kHeaderBytes + tableBytes + stride * height) return nullptr;
    auto bitmap = Bitmap::create(int(width), int(height), int(depth));
    if (!bitmap) return nullptr;
    std::vector<uint32_t> table(entries);
    for (uint32_t i = 0; i < entries; ++i) table[i] = getU32(p + 16 + 4 * size_t(i));
    bitmap->setColourTable(std::move(table));
    std::memcpy(bitmap->bits(), p + 16 + tableBytes, bitmap->byteCount());
    return bitmap;
}

std::unique_ptr<Bitmap> bitmapFromImage(const QImage &image) {
    if (image.isNull()) return nullptr;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull()) return nullptr;
    auto bitmap = Bitmap::create(rgb.width(), rgb.height(), 24);
    if (!bitmap) return nullptr;
    const int h = rgb.height();
    for (int y = 0; y < h; ++y) {
        // Image rows run down, bitmap rows up.
        const auto *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(h - 1 - y));
        uint8_t *out = bitmap->row(y);
        for (int x = 0; x < rgb.width(); ++x) {
            out[3 * x] = uint8_t(qBlue(in[x]));
            out[3 * x + 1] = uint8_t(qGreen(in[x]));
            out[3 * x + 2] = uint8_t(qRed(in[x]));
        }
    }
    return bitmap;
}

bool setClipboardBitmap(const Bitmap &bitmap) {
    QClipboard *clipboard = systemClipboard();
    if (!clipboard) return false;
    const QImage image = bitmap.toImage();
    if (image.isNull()) return false;
    auto *data = new QMimeData;
    data->setImageData(image);
    data->setData(QString::fromLatin1(kBitmapMimeType), encodeBitmap(bitmap));
    clipboard->clear();
    clipboard->setMimeData(data);  // the clipboard owns it
    return true;
}

ClipboardBitmap clipboardBitmap() {
    ClipboardBitmap out;
    QClipboard *clipboard = systemClipboard();
    if (!clipboard) return out;
    // Offscreen, the data can be null after the clipboard was cleared.
    const QMimeData *data = clipboard->mimeData();
    if (!data) return out;
    if (data->hasFormat(QString::fromLatin1(kBitmapMimeType))) {
        out.bitmap = decodeBitmap(data->data(QString::fromLatin1(kBitmapMimeType)));
        out.ours = out.bitmap != nullptr;
    }
    if (!out.bitmap && data->hasImage()) out.bitmap = bitmapFromImage(qvariant_cast<QImage>(data->imageData()));
    return out;
}

}  // namespace platform
