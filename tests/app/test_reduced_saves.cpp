// Saving to a format that cannot hold the picture's depth: the rule of what
// is done, and saves through the file thread read back and compared, with
// the status bar's note and the picture in its window left as it was.
#include "support/app_support.h"
#include "support/lib_image.h"

#include "pictures/fitdepth.h"
#include "shell/statusbar.h"

#include <QFile>
#include <QTemporaryDir>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

using vendrel::test::LibImage;
using vendrel::test::readWithLibrary;
using vendrel::test::writeWithLibrary;

namespace {

// A failed query is recorded with EXPECT, because ASSERT needs a function that returns void. info
// starts zeroed, so the flags have a defined value even then.
int flagsOf(int ft) {
    FormatInfo info{};
    EXPECT_EQ(qim_query_filetype(ft, &info), QIM_OK);
    return info.flags;
}

TEST(DepthFit, WidensFirstThenReducesByTheDepthsKind) {
    // A depth the format can write is kept; otherwise the next wider writable one is taken, so 4
    // bits become 8 for Targa and 24 for JPEG. Only when none is wider are colours reduced: from
    // 24 bits by error diffusion, from a palette by nearest colour.
    const struct { int depth; int ft; DepthFitWay way; int written; } cases[] = {
        {24, QIM_FT_BMP, DepthFitWay::Keep, 24},
        {24, QIM_FT_GIF, DepthFitWay::ErrorDiffusion7R8G4B, 8},
        {24, QIM_FT_KIPS, DepthFitWay::ErrorDiffusion7R8G4B, 8},
        {24, QIM_FT_XBM, DepthFitWay::ErrorDiffusionVGA, 1},
        {8, QIM_FT_PPM, DepthFitWay::Widen, 24},
        {4, QIM_FT_TARGA, DepthFitWay::Widen, 8},
        {4, QIM_FT_JPEG, DepthFitWay::Widen, 24},
        {1, QIM_FT_PGM, DepthFitWay::Widen, 8},
        {8, QIM_FT_XBM, DepthFitWay::NearestColour, 1},
        {4, QIM_FT_PSEG, DepthFitWay::NearestColour, 1},
        {8, QIM_FT_GIF, DepthFitWay::Keep, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits to format " << c.ft);
        const DepthFit fit = depthFitFor(c.depth, flagsOf(c.ft));
        EXPECT_EQ(fit.way, c.way);
        EXPECT_EQ(fit.depth, c.written);
    }
    // 24 bits to a format of 4 bits at most: the 16 colours.
    EXPECT_EQ(depthFitFor(24, QIM_CAN_WRITE1 | QIM_CAN_WRITE4).way, DepthFitWay::ErrorDiffusionVGA);
    EXPECT_EQ(depthFitFor(24, QIM_CAN_WRITE1 | QIM_CAN_WRITE4).depth, 4);
    EXPECT_EQ(depthFitFor(8, QIM_CAN_WRITE4).way, DepthFitWay::NearestColour);
    // Being able to read 8 bits gives no depth to write, so there is no way to fit the picture.
    EXPECT_EQ(depthFitFor(8, QIM_CAN_READ8).way, DepthFitWay::Unwritable);
}

// ---- through the file thread ----------------------------------------------------

// What a save wrote, read back as a user's program would (BMP with "inv",
// so a 1-bit palette comes in the file's order).
bool readBack(const QString &path, LibImage &img) {
    int ft = 0;
    if (qim_guess_filetype(QFile::encodeName(path).constData(), &ft) != QIM_OK) return false;
    return readWithLibrary(path, img, ft == QIM_FT_BMP ? "inv" : "") == QIM_OK;
}

// Colours are packed as 0xRRGGBB. The distance stays squared because it is only compared, and its
// largest value, 3 * 255 * 255 = 195075, fits an int.
int squaredDistance(uint32_t a, uint32_t b) {
    const int dr = int(a >> 16 & 255) - int(b >> 16 & 255), dg = int(a >> 8 & 255) - int(b >> 8 & 255),
              db = int(a & 255) - int(b & 255);
    return dr * dr + dg * dg + db * db;
}

// Each test gets its own started program and a temporary folder that goes away with the fixture.
class ReducedSaveTest : public vendrel::test::ProgramTest {
protected:
    QTemporaryDir dir;
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }
    // Saves the picture through the file thread and waits until it is done.
    void save(Picture *p, const QString &name) {
        ASSERT_TRUE(shell->queueSave(*p, name));
        // The save goes on after queueSave returns, and busy() turning false marks its end. A test
        // that read the file or the status bar before this wait and the drain could meet an
        // unfinished save.
        ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
        drainEvents();
    }
    // Colourful pels everywhere: smooth ramps and a few hard edges.
    static void paint(Picture *p) {
        platform::Bitmap &b = *p->currentBitmap();
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                // At 24 bits red is 2x, green 2y and blue x + y, so pel (100, 50) is 0xC86496. Red
                // and green stay within their bytes only up to 128 pels each way, the size used
                // with this pattern. Palette pictures get squares of 8 x 8 pels with one index
                // each: (20, 9) gives 2 + 16 = 18, which allOnes() then masks to the depth.
                if (b.depth() == 24) b.setPel(x, y, uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | uint32_t((x + y) & 255));
                else b.setPel(x, y, uint32_t(x / 8 + 16 * (y / 8)) & b.allOnes());
            }
    }
};

TEST_F(ReducedSaveTest, TrueColourToPaletteFormatsIsTheLibrarysErrorDiffusion) {
    const struct { const char *name; int depth; QString note; } cases[] = {
        {"deep.gif", 8, QStringLiteral("Colours reduced to 256 (7R8G4B, error diffusion) for GIF")},
        {"deep.kps", 8, QStringLiteral("Colours reduced to 256 (7R8G4B, error diffusion) for KIPS")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Picture *p = newPicture(128, 128, 24, dir.filePath(QString::fromLatin1(c.name)));
        paint(p);
        // Taken before the save as the reference for two checks: that the window's pels stay
        // untouched, and what the library's own diffusion makes of them.
        const std::unique_ptr<platform::Bitmap> before = p->currentBitmap()->clone();
        save(p, p->fileName());
        EXPECT_TRUE(person.boxes.empty());
        EXPECT_EQ(shell->statusBar()->status(), c.note);
        // The window's picture is as it was.
        EXPECT_EQ(p->depth(), 24);
        ASSERT_EQ(p->currentBitmap()->depth(), 24);
        EXPECT_EQ(0, memcmp(p->currentBitmap()->bits(), before->bits(), before->byteCount()));

        LibImage back;
        ASSERT_TRUE(readBack(p->fileName(), back));
        ASSERT_EQ(back.ih.depth, c.depth);
        ImageHeader h{};
        h.width = 128;
        h.height = 128;
        h.depth = 24;
        auto expected = platform::Bitmap::create(128, 128, 8);
        // Runs the diffusion directly on the copy, giving one palette index per pel; the header
        // describes the 24-bit source. Success is a nonzero result here, unlike the calls that are
        // compared with QIM_OK.
        ASSERT_NE(qim_errdiff_7R8G4B(&h, before->bits(), expected->bits()), 0);
        std::array<PaletteEntry, 256> pal{};
        qim_errdiff_pal_7R8G4B(pal.data());
        int differing = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const PaletteEntry &e = pal[expected->pel(x, y)];
                // Compares colours rather than indices, so the file may hold its palette in
                // another order.
                differing += back.colourAt(x, y) != (uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b);
            }
        EXPECT_EQ(differing, 0);
        // Diffusion keeps each 16 x 16 block's mean colour near the picture's.
        int worst = 0;
        // A single pel may end far from its original colour, but the errors should even out over a
        // block. Each channel is summed over 256 pels, so dividing the difference by 256 gives the
        // error of the mean, rounded down; the limit of 12 lets the sums differ by up to 3327.
        for (int by = 0; by < 128; by += 16)
            for (int bx = 0; bx < 128; bx += 16)
                for (int shift : {0, 8, 16}) {
                    int sumBack = 0, sumBefore = 0;
                    for (int y = by; y < by + 16; ++y)
                        for (int x = bx; x < bx + 16; ++x) {
                            sumBack += int(back.colourAt(x, y) >> shift & 255);
                            sumBefore += int(before->pel(x, y) >> shift & 255);
                        }
                    worst = std::max(worst, std::abs(sumBack - sumBefore) / 256);
                }
        EXPECT_LE(worst, 12);
        delete p->window();
        drainEvents();
    }
}

// A flat picture written to fewer bits: as long as its colours fit the
// palette, the palette is exactly its colours and every pel keeps its own;
// one colour more, and it is diffused as before.  Written by the library at
// the fitted depth and read back.
TEST(FlatPalette, ColoursThatFitAreKeptExactlyTheRestDiffused) {
    QTemporaryDir dir;
    // The rows sit on both sides of each palette's size: 256 and 257 colours at 8 bits, 16 and 17
    // at 4 bits. The fit names a diffusion even in the exact rows, so fitBitmap itself has to
    // notice that the colours fit.
    const struct {
        int colours;
        DepthFit fit;
        bool exact;
    } cases[] = {
        {2, {DepthFitWay::ErrorDiffusion7R8G4B, 8}, true},   {16, {DepthFitWay::ErrorDiffusion7R8G4B, 8}, true},
        {256, {DepthFitWay::ErrorDiffusion7R8G4B, 8}, true}, {257, {DepthFitWay::ErrorDiffusion7R8G4B, 8}, false},
        {16, {DepthFitWay::ErrorDiffusionVGA, 4}, true},     {17, {DepthFitWay::ErrorDiffusionVGA, 4}, false},
    };
    for (const auto &c : cases)
        for (const char *ext : {"gif", "pcx", "bmp"}) {
            SCOPED_TRACE(testing::Message() << c.colours << " colours at " << c.fit.depth << " bits to " << ext);
            // Colour k of the picture: distinct for every k, none of them a
            // colour of the diffusion palettes by chance alone.
            auto colourOf = [](int k) { return uint32_t(k & 255) << 8 | uint32_t(k >> 8) << 16 | 0x41u; };
            // 40 x 30 gives 1200 pels, enough for each of up to 257 colours to occur. The low byte
            // of k goes into green and the rest into red: 255 is 0x00FF41 and 256 is 0x010041.
            auto picture = platform::Bitmap::create(40, 30, 24);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) picture->setPel(x, y, colourOf((x + 40 * y) % c.colours));
            // fitBitmap changes the bitmap it is given, so it gets a clone, and the original stays
            // for counting the kept pels.
            std::unique_ptr<platform::Bitmap> fitted = picture->clone();
            bool ok = false;
            const QString note = fitBitmap(fitted, c.fit, QStringLiteral("X"), ok);
            ASSERT_TRUE(ok);
            ASSERT_EQ(fitted->depth(), c.fit.depth);
            if (c.exact)
                EXPECT_EQ(note, QStringLiteral("Written with its own %1 colours as a palette for X").arg(c.colours));
            else
                EXPECT_TRUE(note.contains(QStringLiteral("error diffusion"))) << note.toStdString();

            LibImage img;
            img.ih.width = 40;
            img.ih.height = 30;
            img.ih.depth = c.fit.depth;
            const std::vector<uint32_t> &table = fitted->colourTable();
            for (size_t i = 0; i < table.size(); ++i)
                img.pal[i] = {uint8_t(table[i] >> 16), uint8_t(table[i] >> 8), uint8_t(table[i])};
            // The rows go over byte for byte, so the bitmap's row layout must match the library's,
            // padding included.
            img.data.assign(fitted->bits(), fitted->bits() + fitted->byteCount());
            const QString path = dir.filePath(QStringLiteral("flat.%1").arg(QLatin1String(ext)));
            ASSERT_EQ(writeWithLibrary(path, img), QIM_OK);
            LibImage back;
            ASSERT_TRUE(readBack(path, back));
            ASSERT_EQ(back.ih.depth, c.fit.depth);
            int kept = 0;
            // The file must give the fitted bitmap's colours in exact and diffused rows alike.
            // Only the count against the original picture tells the two apart.
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 40; ++x) {
                    ASSERT_EQ(back.colourAt(x, y), fitted->rgbAt(x, y)) << x << "," << y;
                    kept += back.colourAt(x, y) == picture->pel(x, y);
                }
            if (c.exact) EXPECT_EQ(kept, 40 * 30);
            else EXPECT_LT(kept, 40 * 30);
        }
}

// A picture's own palette of few colours, to a format of fewer bits: those
// colours too, not the nearest of the 16 VGA colours.
TEST(FlatPalette, APalettePictureOfFewColoursKeepsThemAtFewerBits) {
    auto picture = platform::Bitmap::create(20, 10, 8);
    // All other entries are black, so the 256 entries hold just three distinct colours. Indices
    // 200 and 201 do not fit in 4 bits, so the pels have to be renumbered along with the new
    // palette.
    std::vector<uint32_t> table(256, 0);
    table[200] = 0x123456;
    table[201] = 0xABCDEF;
    picture->setColourTable(table);
    for (int x = 0; x < 20; ++x) picture->setPel(x, 3, x % 2 ? 200 : 201);
    bool ok = false;
    const QString note = fitBitmap(picture, {DepthFitWay::NearestColour, 4}, QStringLiteral("X"), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(note, QStringLiteral("Written with its own 3 colours as a palette for X"));
    ASSERT_EQ(picture->depth(), 4);
    // Even columns of row 3 were set to index 201 and odd ones to 200; the other rows show the
    // black of index 0.
    EXPECT_EQ(picture->rgbAt(0, 3), 0xABCDEFu);
    EXPECT_EQ(picture->rgbAt(1, 3), 0x123456u);
    EXPECT_EQ(picture->rgbAt(0, 0), 0x000000u);
}

TEST_F(ReducedSaveTest, AThreeColourDrawingSavedAsGifKeepsItsThreeColours) {
    Picture *p = newPicture(64, 48, 24, dir.filePath(QStringLiteral("flat.gif")));
    platform::Bitmap &b = *p->currentBitmap();
    for (int y = 10; y < 20; ++y)
        for (int x = 5; x < 60; ++x) b.setPel(x, y, x < 30 ? 0xC03020u : 0x2050A0u);
    save(p, p->fileName());
    EXPECT_TRUE(person.boxes.empty());
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Written with its own 3 colours as a palette for GIF"));
    LibImage back;
    ASSERT_TRUE(readBack(p->fileName(), back));
    // The file has 8 bits per pel although three colours would fit in 2; the small palette does
    // not lower the depth further.
    ASSERT_EQ(back.ih.depth, 8);
    // b was taken before the save and is read again here, so this also relies on the save leaving
    // the window's bitmap object in place.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(back.colourAt(x, y), b.pel(x, y)) << x << "," << y;
    delete p->window();
    drainEvents();
}

TEST_F(ReducedSaveTest, ToOneBitOnlyFormatsColoursGoToTheNearestOfBlackAndWhite) {
    Picture *p = newPicture(128, 128, 8, dir.filePath(QStringLiteral("ink.xbm")));
    paint(p);
    const std::unique_ptr<platform::Bitmap> before = p->currentBitmap()->clone();
    save(p, p->fileName());
    EXPECT_TRUE(person.boxes.empty());
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Colours mapped to black and white for XBitmap"));
    EXPECT_EQ(p->currentBitmap()->depth(), 8);
    EXPECT_EQ(0, memcmp(p->currentBitmap()->bits(), before->bits(), before->byteCount()));
    LibImage back;
    ASSERT_TRUE(readBack(p->fileName(), back));
    ASSERT_EQ(back.ih.depth, 1);
    int blacks = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint32_t colour = before->colourOf(before->pel(x, y));
            // White is nearer when the three channels sum to 383 or more: 0x808080 sums to 384 and
            // becomes white, 0x7F7F7F sums to 381 and becomes black. A tie would need a sum of
            // 382.5, so none can occur.
            const uint32_t nearest =
                squaredDistance(colour, 0xFFFFFF) < squaredDistance(colour, 0) ? 0xFFFFFFu : 0u;
            ASSERT_EQ(back.colourAt(x, y), nearest) << x << "," << y;
            blacks += nearest == 0;
        }
    // Both colours must occur, or a file of one flat colour could pass the comparison above.
    EXPECT_GT(blacks, 0);
    EXPECT_LT(blacks, 128 * 128);
}

TEST_F(ReducedSaveTest, AFormatOfMoreBitsKeepsEveryColour) {
    const struct { const char *name; int depth; int written; } cases[] = {
        {"wide.ppm", 8, 24},
        {"wide.tga", 4, 8},
        {"wide.pgm", 1, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Picture *p = newPicture(128, 128, c.depth, dir.filePath(QString::fromLatin1(c.name)));
        paint(p);
        save(p, p->fileName());
        EXPECT_TRUE(person.boxes.empty());
        FormatInfo info{};
        int ft = 0;
        ASSERT_EQ(qim_guess_filetype(c.name, &ft), QIM_OK);
        ASSERT_EQ(qim_query_filetype(ft, &info), QIM_OK);
        EXPECT_EQ(shell->statusBar()->status(),
                  QStringLiteral("Written with %1 bits per pixel for %2").arg(c.written).arg(QString::fromUtf8(info.short_name)));
        LibImage back;
        ASSERT_TRUE(readBack(p->fileName(), back));
        ASSERT_EQ(back.ih.depth, c.written);
        const platform::Bitmap &b = *p->currentBitmap();
        int differing = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                // The index is turned into its palette colour first, since the wider file holds
                // other pel values and only the colours can be compared.
                uint32_t want = b.colourOf(b.pel(x, y));
                // A grey map keeps a colour's grey only.
                if (ft == QIM_FT_PGM && want != 0 && want != 0xFFFFFF) continue;
                differing += back.colourAt(x, y) != want;
            }
        EXPECT_EQ(differing, 0);
        delete p->window();
        drainEvents();
    }
}

}  // namespace
