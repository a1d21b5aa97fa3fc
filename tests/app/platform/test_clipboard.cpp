// The clipboard: the program's own blocks come back exactly at every depth,
// other programs see a full-colour image, images from other programs come
// back as 24 bits, and a damaged block of our type is refused.
#include "platform/clipboard.h"

#include "raster_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace platform;

namespace {

// A block with a pattern of every value the depth has, and a colour table
// unlike the default one.
std::unique_ptr<Bitmap> patterned(int w, int h, int depth) {
    auto b = Bitmap::create(w, h, depth);
    if (depth != 24) {
        std::vector<uint32_t> table(size_t(1) << depth);
        for (size_t i = 0; i < table.size(); ++i) table[i] = uint32_t(i * 0x010305u + 0x203040u) & 0xFFFFFFu;
        b->setColourTable(table);
    }
    // The number of different pel values: 2, 16, 256 or 1 << 24. The remainder below keeps each
    // pel inside its depth.
    const uint32_t values = depth == 24 ? 0x1000000u : 1u << depth;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->setPel(x, y, (uint32_t(x * 7 + y * 13) * 0x9E3779u) % values);
    return b;
}

// Compares pel by pel and not the buffers, so bits in the row padding do not count. Colour tables
// are left to the caller.
bool samePels(const Bitmap &a, const Bitmap &b) {
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pel(x, y) != b.pel(x, y)) return false;
    return true;
}

}  // namespace

TEST(Clipboard, OwnBlockComesBackExactlyAtEveryDepth) {
    for (int depth : {1, 4, 8, 24}) {
        // Odd widths leave padding bits in the rows' last bytes.
        auto block = patterned(13, 5, depth);
        // A pass needs the block in the program's own format: the full-colour image beside it
        // would come back at 24 bits and without a table, and ours would be false.
        ASSERT_TRUE(setClipboardBitmap(*block));
        ClipboardBitmap back = clipboardBitmap();
        ASSERT_TRUE(back.bitmap) << "depth " << depth;
        EXPECT_TRUE(back.ours);
        EXPECT_TRUE(samePels(*block, *back.bitmap)) << "depth " << depth;
        EXPECT_EQ(back.bitmap->colourTable(), block->colourTable()) << "depth " << depth;
    }
}

TEST(Clipboard, OtherProgramsSeeTheBlockInFullColour) {
    auto block = patterned(6, 4, 4);
    ASSERT_TRUE(setClipboardBitmap(*block));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->hasImage());
    const QImage image = qvariant_cast<QImage>(data->imageData());
    ASSERT_EQ(image.size(), QSize(6, 4));
    // QImage::pixel returns the alpha in its top byte, so that is masked off before the colours
    // are compared. The block holds indexes; colourOf turns them into the colours other programs
    // should see.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            // the image's top row is the block's highest row
            EXPECT_EQ(image.pixel(x, 3 - y) & 0xFFFFFFu, block->colourOf(block->pel(x, y))) << x << "," << y;
}

TEST(Clipboard, ImageOfAnotherProgramComesBackAs24Bits) {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, 0x80FF0000u);  // top left, half transparent red
    image.setPixel(1, 0, 0xFF00FF00u);
    image.setPixel(2, 0, 0xFF0000FFu);
    image.setPixel(0, 1, 0xFF010203u);
    image.setPixel(1, 1, 0xFFFFFFFFu);
    image.setPixel(2, 1, 0xFF000000u);
    // An image alone carries no block of our type, so ours must be false. Image row 0 lands on
    // bitmap row 1: the green pixel at image (1, 0) is read back at (1, 1).
    QGuiApplication::clipboard()->setImage(image);
    ClipboardBitmap back = clipboardBitmap();
    ASSERT_TRUE(back.bitmap);
    EXPECT_FALSE(back.ours);
    ASSERT_EQ(back.bitmap->depth(), 24);
    ASSERT_EQ(back.bitmap->width(), 3);
    ASSERT_EQ(back.bitmap->height(), 2);
    EXPECT_EQ(back.bitmap->pel(1, 1), 0x00FF00u);
    EXPECT_EQ(back.bitmap->pel(2, 1), 0x0000FFu);
    EXPECT_EQ(back.bitmap->pel(0, 0), 0x010203u);
    EXPECT_EQ(back.bitmap->pel(2, 0), 0x000000u);
}

TEST(Clipboard, NoImageMeansNoBitmap) {
    // Text without an image and an empty clipboard must both give a null bitmap, not an old block.
    QGuiApplication::clipboard()->setText(QStringLiteral("no picture here"));
    EXPECT_FALSE(clipboardBitmap().bitmap);
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(clipboardBitmap().bitmap);
}

TEST(Clipboard, DamagedBlockOfOurTypeIsRefused) {
    auto block = patterned(5, 3, 8);
    const QByteArray good = encodeBitmap(*block);
    // The undamaged bytes have to decode, or the refusals below would prove nothing.
    ASSERT_TRUE(decodeBitmap(good));
    // The cases write little-endian 32-bit fields at fixed places: width at 4, height at 8, depth
    // at 12 and the number of table entries at 16. A change to the header layout has to be
    // followed here.
    const auto setU32 = [](QByteArray &b, int at, uint32_t v) { qToLittleEndian(v, b.data() + at); };
    struct Case {
        const char *what;
        std::function<void(QByteArray &)> damage;
    };
    // Width 9 asks for more pel bytes than a block 5 wide carries. 0x40000000 table entries of 4
    // bytes would be 1 << 32 bytes, which wraps to 0 in 32-bit arithmetic, so a check on such a
    // product alone would let it through.
    const Case cases[] = {
        {"empty", [](QByteArray &b) { b.clear(); }},
        {"header cut", [](QByteArray &b) { b.truncate(10); }},
        {"other magic", [](QByteArray &b) { b[0] = 'X'; }},
        {"one byte short", [](QByteArray &b) { b.chop(1); }},
        {"one byte long", [](QByteArray &b) { b.append('\0'); }},
        {"width 0", [&](QByteArray &b) { setU32(b, 4, 0); }},
        {"rows longer than the pels", [&](QByteArray &b) { setU32(b, 4, 9); }},
        {"huge height", [&](QByteArray &b) { setU32(b, 8, 0xFFFFFFFFu); }},
        {"size whose buffer overflows", [&](QByteArray &b) { setU32(b, 4, 0x7FFFFFFF), setU32(b, 8, 0x7FFFFFFF); }},
        {"depth 2", [&](QByteArray &b) { setU32(b, 12, 2); }},
        {"depth 24 with a table", [&](QByteArray &b) { setU32(b, 12, 24); }},
        {"table too short", [&](QByteArray &b) { setU32(b, 16, 16); }},
        {"table too long", [&](QByteArray &b) { setU32(b, 16, 0x40000000u); }},
    };
    for (const Case &c : cases) {
        QByteArray bytes = good;
        c.damage(bytes);
        EXPECT_FALSE(decodeBitmap(bytes)) << c.what;
        // On the clipboard, a damaged block under our type with an image beside
        // it gives the image, not ours.
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(kBitmapMimeType), bytes);
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(0xFF102030u);
        data->setImageData(image);
        // The clipboard takes ownership in setMimeData, so data is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        // The reader must fall back to the image. Pel 0x102030 is the image's colour, 0xFF102030
        // without its alpha.
        ClipboardBitmap back = clipboardBitmap();
        ASSERT_TRUE(back.bitmap) << c.what;
        EXPECT_FALSE(back.ours) << c.what;
        EXPECT_EQ(back.bitmap->pel(1, 1), 0x102030u) << c.what;
    }
}
