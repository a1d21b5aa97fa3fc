// Loading and saving pictures: every format the library reads and writes,
// the loader's messages, 1-bit pictures, the nearest-colour rule of saving, the
// safe save through a temporary file, and the road through the file thread.
#include "support/app_support.h"
#include "support/lib_image.h"
#include "support/scratch_folder.h"

#include "pictures/loadsave.h"
#include "pictures/progressmeter.h"
#include "safe_save.h"
#include "shell/statusbar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

using vendrel::test::LibImage;
using vendrel::test::readWithLibrary;
using vendrel::test::writeWithLibrary;

namespace {

// ---- pictures written with the library ---------------------------------------

// A pattern picture; 8-bit pictures use a grey palette (every 8-bit format
// holds one), 1-bit ones black and white.
LibImage patternImage(int w, int h, int depth) {
    // Pictures of 24 bits return early with their palette untouched; the other depths get a full
    // palette of 2 to the power `depth` entries. The same call gives the same pels each time, so
    // tests compute expected values from x and y instead of storing them.
    LibImage img;
    img.ih.width = w;
    img.ih.height = h;
    img.ih.depth = depth;
    // The header goes first because the row stride has to follow from width and depth. Zero
    // filling also fixes the padding bytes at row ends, which the loops below never write.
    img.data.assign(img.stride() * size_t(h), 0);
    if (depth == 24) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = img.data.data() + size_t(y) * img.stride() + 3 * size_t(x);
                // The casts keep the low byte, so large pictures wrap round: at x 199, y 149 the
                // sum is 1940 and 148 is stored. The three bytes follow different formulas, so
                // swapped channels, rows or columns show up as wrong colours.
                p[0] = uint8_t(x * 9 + y);
                p[1] = uint8_t(y * 13);
                p[2] = uint8_t(x * 5 + 40);
            }
        return img;
    }
    const int n = 1 << depth;
    for (int i = 0; i < n; ++i) {
        // Spreads the entries evenly from 0 to 255: two entries give 0 and 255, sixteen give steps
        // of 17, and 256 give the index itself. At 4 bits the entry is coloured instead of grey;
        // entry 5 becomes 85, 170, 80.
        const auto v = uint8_t(i * 255 / (n - 1));
        img.pal[size_t(i)] = depth == 4 ? PaletteEntry{v, uint8_t(255 - v), uint8_t(i * 16)} : PaletteEntry{v, v, v};
    }
    // The index moves on by one for a step right and by three for a step up, so neighbouring rows
    // differ. At 8 bits, pel (5, 2) gets 5 + 3 * 2 = 11, a value the file thread tests check
    // directly.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setIndex(x, y, uint32_t(x + 3 * y) % uint32_t(n));
    return img;
}

// The weights add up to 100 and the sum is left undivided, so results run from 0 to 25500 and
// serve for comparing two colours. Red gives 7650 and yellow 22695, which makes yellow the lighter
// of the two.
int lightness(const PaletteEntry &e) { return 30 * e.r + 59 * e.g + 11 * e.b; }

// Gives the flag bit to test in a format's `flags`. A depth other than 1, 4 or 8 falls through to
// the 24-bit flag, so callers must pass one of the four depths.
int canWrite(int depth) {
    return depth == 1 ? QIM_CAN_WRITE1 : depth == 4 ? QIM_CAN_WRITE4 : depth == 8 ? QIM_CAN_WRITE8 : QIM_CAN_WRITE24;
}
int canRead(int depth) {
    return depth == 1 ? QIM_CAN_READ1 : depth == 4 ? QIM_CAN_READ4 : depth == 8 ? QIM_CAN_READ8 : QIM_CAN_READ24;
}

// The extensions are one string with blanks between them; the part before the first blank is taken
// and put in lower case, ready to be appended to a file name.
QString firstExtension(const FormatInfo &info) {
    return QString::fromLatin1(info.extensions).section(QLatin1Char(' '), 0, 0).toLower();
}

// Collects what a loader would have shown to the user, in order of arrival, so tests can check
// both the number of messages and their text.
struct Messages {
    std::vector<std::pair<BoxKind, QString>> list;
    // The returned function keeps a pointer to this object, so the Messages must stay alive and in
    // place for as long as the sink may be called.
    MessageSink sink() {
        return [this](BoxKind k, const QString &t) { list.emplace_back(k, t); };
    }
};

// The colour a bitmap shows at (x, y), y from the bottom.
uint32_t shownColour(const platform::Bitmap &bm, int x, int y) { return bm.colourOf(bm.pel(x, y)); }

class LoadSaveTest : public ::testing::Test, protected vendrel::test::ScratchFolder {};

// ---- loading ------------------------------------------------------------------

TEST_F(LoadSaveTest, EveryFormatTheLibraryWritesLoadsWithItsPixels) {
    int n = 0;
    ASSERT_EQ(qim_query_n_filetypes(&n), QIM_OK);
    int loaded = 0;
    for (int ft = 0; ft < n; ++ft) {
        FormatInfo info{};
        ASSERT_EQ(qim_query_filetype(ft, &info), QIM_OK);
        // Lossy formats keep only the size and depth.
        const bool lossy = ft == QIM_FT_JPEG || ft == QIM_FT_YUV12C;
        for (int depth : {1, 4, 8, 24}) {
            if (!(info.flags & canWrite(depth)) || !(info.flags & canRead(depth))) continue;
            SCOPED_TRACE(std::string(info.short_name) + " at " + std::to_string(depth) + " bits");
            // IAX files hold no size (the loader reads them 512 pixels wide);
            // Portrait files are 512 x 512.
            const int w = ft == QIM_FT_IAX || ft == QIM_FT_PORTRAIT ? 512 : 24;
            const int h = ft == QIM_FT_IAX ? 4 : ft == QIM_FT_PORTRAIT ? 512 : 10;
            const LibImage img = patternImage(w, h, depth);
            const QString file = path(QStringLiteral("f%1_%2.%3").arg(ft).arg(depth).arg(firstExtension(info)));
            const QimStatus wrc = writeWithLibrary(file, img);
            if (wrc == QIM_NOT_SUPPORTED) continue;  // this codec has not landed yet
            if (wrc >= 10) {
                // The format's own limits (fixed sizes and the like).
                std::printf("note: %s refuses this picture: %s\n", info.short_name, qim_err(wrc));
                continue;
            }
            ASSERT_EQ(wrc, QIM_OK) << qim_err(wrc);
            // What the library itself reads from the file, with the loader's options.
            LibImage want;
            ASSERT_EQ(readWithLibrary(file, want, ft == QIM_FT_BMP ? "inv" : ""), QIM_OK);
            NewPicture np;
            np.fileName = file;
            Messages m;
            ASSERT_TRUE(loadFile(np, m.sink())) << (m.list.empty() ? "" : m.list[0].second.toStdString());
            EXPECT_TRUE(m.list.empty());
            ASSERT_TRUE(np.bitmap);
            EXPECT_EQ(np.width, w);
            EXPECT_EQ(np.height, h);
            EXPECT_EQ(np.bitmap->width(), w);
            if (lossy) continue;
            EXPECT_EQ(np.depth, want.ih.depth);
            int wrong = 0, changed = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (shownColour(*np.bitmap, x, y) != want.colourAt(x, y)) ++wrong;
                    if (want.colourAt(x, y) != img.colourAt(x, y)) ++changed;
                }
            EXPECT_EQ(wrong, 0);
            if (changed) std::printf("note: %s at %d bits does not keep the written colours\n", info.short_name, depth);
            ++loaded;
        }
    }
    EXPECT_GT(loaded, 0) << "no format could be written and read";
}

TEST_F(LoadSaveTest, LoaderMessages) {
    const LibImage img = patternImage(16, 16, 24);
    ASSERT_EQ(writeWithLibrary(path("good.bmp"), img), QIM_OK);
    QFile junk(path("junk.bmp"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is no bitmap at all, not even close to one....");
    junk.close();

    struct Case {
        QString file;
        QString prefix;
    } cases[] = {
        {path("picture.xyz"), QStringLiteral("Can't deduce bitmap format from file extension: ") + path("picture.xyz")},
        {path("missing.bmp"), QStringLiteral("Can't open file: ") + path("missing.bmp")},
        {path("junk.bmp"), QStringLiteral("Can't read file header of ") + path("junk.bmp") + QStringLiteral(": ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        NewPicture np;
        np.fileName = c.file;
        Messages m;
        EXPECT_FALSE(loadFile(np, m.sink()));
        ASSERT_EQ(m.list.size(), 1u);
        EXPECT_EQ(m.list[0].first, BoxKind::Warning);
        EXPECT_TRUE(m.list[0].second.startsWith(c.prefix)) << m.list[0].second.toStdString();
        EXPECT_FALSE(np.bitmap);
    }
}

// A GIF file of `n` frames of the picture, one after another.
void writeFrames(const QString &fn, const LibImage &img, int n) {
    const QByteArray name = QFile::encodeName(fn);
    ImageHeader ih = img.ih;
    const int fd = qim_io_create(name.constData(), QIM_MODE_WRITE);
    ASSERT_EQ(qim_write_begin(name.constData(), fd, QIM_FT_GIF, &ih, img.pal.data(), 0, ""), QIM_OK);
    for (int i = 0; i < n; ++i) ASSERT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, img.data.data(), 0), QIM_OK);
    ASSERT_EQ(qim_write_end(fd, QIM_FT_GIF, &ih), QIM_OK);
    qim_io_close(fd);
}

TEST_F(LoadSaveTest, AFilePastTheMemoryBudgetIsRefusedNamingTheBudget) {
    ASSERT_EQ(writeWithLibrary(path("big.bmp"), patternImage(100, 100, 24)), QIM_OK);  // 300 x 100 bytes
    writeFrames(path("frames.gif"), patternImage(40, 25, 8), 40);                          // 40 frames of 1000 bytes
    const struct {
        const char *file;
        int64_t budget;
        int frames;  // loaded; 0: refused
        const char *says;
    } cases[] = {
        {"big.bmp", 30000, 1, ""},
        {"big.bmp", 29999, 0, "Can't load %1: it needs 30000 bytes, more than the memory budget of 29999 bytes"},
        {"frames.gif", 40000, 40, ""},
        {"frames.gif", 39999, 0, "Can't load %1: its pictures need more than the memory budget of 39999 bytes"},
    };
    const int64_t saved = memoryBudget();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.budget));
        setMemoryBudget(c.budget);
        NewPicture np;
        np.fileName = path(QString::fromLatin1(c.file));
        Messages m;
        EXPECT_EQ(loadFile(np, m.sink()), c.frames > 0);
        if (c.frames) {
            EXPECT_TRUE(m.list.empty());
            EXPECT_EQ(1 + int(np.frames.size()), c.frames);
        } else {
            // Never a part of the frames without a word: nothing, and why.
            EXPECT_EQ(np.bitmap, nullptr);
            EXPECT_TRUE(np.frames.empty());
            ASSERT_EQ(m.list.size(), 1u);
            EXPECT_EQ(m.list[0].second, QString::fromLatin1(c.says).arg(np.fileName));
        }
    }
    setMemoryBudget(saved);
    // The library's limits of the file thread are its own again.
    QimLimits now{};
    qim_get_limits(&now);
    EXPECT_EQ(now.max_bytes, int64_t(1) << 32);
}

TEST_F(LoadSaveTest, ALoadWhoseHookAsksToStopEndsQuietly) {
    ASSERT_EQ(writeWithLibrary(path("tall.ppm"), patternImage(64, 3000, 24)), QIM_OK);
    writeFrames(path("frames.gif"), patternImage(300, 200, 8), 5);
    for (const char *file : {"tall.ppm", "frames.gif"}) {
        SCOPED_TRACE(file);
        int asked = 0;
        NewPicture np;
        np.fileName = path(QString::fromLatin1(file));
        Messages m;
        bool loaded = true;
        {
            LibraryProgress progress([] { return int64_t(0); }, [](int) {}, [&asked] { return ++asked >= 2; });
            loaded = loadFile(np, m.sink());
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(asked, 2) << "asked again after it said stop";
        EXPECT_TRUE(m.list.empty()) << m.list[0].second.toStdString();
        // With nobody asking to stop, the same file loads.
        Messages again;
        EXPECT_TRUE(loadFile(np, again.sink()));
    }
}

// A 1-bit BMP file of `w` x `h` with the two colours given and each row's
// bits from `bit(x, y)` (y from the bottom).
QByteArray oneBitBmp(int w, int h, PaletteEntry c0, PaletteEntry c1, const std::function<int(int, int)> &bit) {
    // Rows are padded to whole 32-bit words: 21 pels need 4 bytes and 37 pels need 8.
    const int stride = (w + 31) / 32 * 4;
    // The 62 bytes before the pels are the file header (14), the info header (40) and two palette
    // entries of 4 bytes. Filling with zeros first means that only non-zero fields have to be
    // written.
    QByteArray f(14 + 40 + 8 + stride * h, '\0');
    // Stores the low `n` bytes of `v` at offset `at`, least significant first, as BMP wants. It
    // writes the same bytes whatever the byte order of the machine.
    auto le = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + i] = char(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    le(2, uint32_t(f.size()), 4);
    // Where the pels begin: offset 62, straight after the palette. This must agree with the 62
    // used in the loop that sets the bits.
    le(10, 14 + 40 + 8, 4);
    le(14, 40, 4);
    le(18, uint32_t(w), 4);
    // A positive height means the bottom row comes first in the file, which is why `y` can be used
    // below without turning the picture over.
    le(22, uint32_t(h), 4);
    le(26, 1, 2);
    // One plane of one bit per pel. The fields after this stay zero, which in BMP means no
    // compression and the full palette for the depth, here two entries.
    le(28, 1, 2);
    const PaletteEntry pal[2] = {c0, c1};
    for (int i = 0; i < 2; ++i) {
        // BMP palette entries run blue, green, red and then a reserved byte, which keeps its zero.
        f[54 + 4 * i] = char(pal[i].b);
        f[55 + 4 * i] = char(pal[i].g);
        f[56 + 4 * i] = char(pal[i].r);
    }
    // The leftmost pel sits in the highest bit of its byte. With a stride of 4, pel (10, 1) lands
    // in byte 62 + 4 + 1 = 67 under mask 0x20. The bits are merged with OR because eight pels
    // share a byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bit(x, y)) f[62 + y * stride + x / 8] = char(f[62 + y * stride + x / 8] | 0x80 >> x % 8);
    return f;
}

// A 1-bit file shows its own two colours, in the file's order, with its bits
// as they are.
TEST_F(LoadSaveTest, OneBitPicturesKeepTheirTwoColours) {
    const struct { const char *name; PaletteEntry c0, c1; } cases[] = {
        {"red-yellow", {255, 0, 0}, {255, 255, 0}},
        {"yellow-red", {255, 255, 0}, {255, 0, 0}},
        {"white-black", {255, 255, 255}, {0, 0, 0}},
        {"equal", {9, 9, 9}, {9, 9, 9}},
    };
    auto pattern = [](int x, int y) { return (x + 3 * y) % 2; };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".bmp"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(oneBitBmp(21, 5, c.c0, c.c1, pattern));
        out.close();
        NewPicture np;
        np.fileName = file;
        Messages m;
        ASSERT_TRUE(loadFile(np, m.sink()));
        ASSERT_EQ(np.depth, 1);
        const auto rgb = [](PaletteEntry e) { return uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b; };
        EXPECT_EQ(np.bitmap->colourTable(), (std::vector<uint32_t>{rgb(c.c0), rgb(c.c1)}));
        EXPECT_EQ(rgb(np.palette[0]), rgb(c.c0));
        EXPECT_EQ(rgb(np.palette[1]), rgb(c.c1));
        int wrong = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 21; ++x)
                if (np.bitmap->pel(x, y) != uint32_t(pattern(x, y))) ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

// Saving a 1-bit picture keeps its look in every format with a 1-bit writer:
// its own colours where the format holds colours, else its light pels light
// and its dark pels dark (the formats with fixed colours).
TEST_F(LoadSaveTest, OneBitFixedColourFormatsAreTurnedRoundOnlyWhereNeeded) {
    const PaletteEntry white{255, 255, 255}, black{0, 0, 0};
    // For PCX the expected order is index 0 black and index 1 white, for PSEG the opposite; a
    // picture already in that order must be left alone. BMP is never turned here, as its file
    // carries the palette, and white before black already suits XBM.
    const struct { int ft; PaletteEntry c0, c1; bool turned; } cases[] = {
        {QIM_FT_PCX, white, black, true},  {QIM_FT_PCX, black, white, false},
        {QIM_FT_PSEG, black, white, true}, {QIM_FT_PSEG, white, black, false},
        {QIM_FT_BMP, white, black, false}, {QIM_FT_XBM, white, black, false},
    };
    for (const auto &c : cases) {
        auto bm = platform::Bitmap::create(9, 2, 1);
        // A single set pel at the corner, with all others 0, is enough to see whether the bits
        // were inverted: pel (0, 0) goes from 1 to 0 and its neighbour from 0 to 1.
        bm->setPel(0, 0, 1);
        ImageHeader ih{};
        ih.width = 9;
        ih.height = 2;
        ih.depth = 1;
        PaletteEntry pal[2] = {c.c0, c.c1};
        // Bits and palette are changed in place and together, so the picture looks the same
        // afterwards. For PCX with white first, pel (0, 0) was index 1, black; after turning it is
        // index 0, and entry 0 is now black.
        EXPECT_EQ(fitFixedColours(c.ft, ih, pal, *bm), c.turned) << c.ft;
        EXPECT_EQ(bm->pel(0, 0), c.turned ? 0u : 1u) << c.ft;
        EXPECT_EQ(bm->pel(1, 0), c.turned ? 1u : 0u) << c.ft;
        // Red alone tells the entries apart, since black and white differ in it.
        EXPECT_EQ(pal[0].r, c.turned ? c.c1.r : c.c0.r) << c.ft;
    }
    const PaletteEntry redYellow[2] = {{255, 0, 0}, {255, 255, 0}}, bw[2] = {black, white};
    // BMP gets the option even for black and white, TIFF only when the two colours are something
    // else, and an 8-bit picture gets no option whatever its first colours are.
    EXPECT_STREQ(writeOptions(QIM_FT_BMP, 1, bw), "pal1bpp");
    EXPECT_STREQ(writeOptions(QIM_FT_TIFF, 1, redYellow), "pal1bpp");
    EXPECT_STREQ(writeOptions(QIM_FT_TIFF, 1, bw), "");
    EXPECT_STREQ(writeOptions(QIM_FT_BMP, 8, redYellow), "");
}

// ---- saving -------------------------------------------------------------------

TEST_F(LoadSaveTest, NearestColourRuleAndStrides) {
    const PaletteEntry pal[3] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}};
    EXPECT_EQ(nearestPaletteIndex(pal, 3, 5, 0, 0), 0);   // exactly between 0 and 1: the lower
    EXPECT_EQ(nearestPaletteIndex(pal, 3, 6, 0, 0), 1);
    EXPECT_EQ(nearestPaletteIndex(pal, 3, 10, 0, 0), 1);  // duplicates: the lower index
    // Distances are whole numbers: 1.41 and 1.0 tie, and the lower index wins.
    const PaletteEntry close[2] = {{1, 1, 0}, {0, 0, 0}};
    EXPECT_EQ(nearestPaletteIndex(close, 2, 0, 0, 1), 0);

    // A 129-pixel-wide 4-bit picture: target stride 68, source stride 388.
    auto bm = platform::Bitmap::create(129, 2, 4);
    ASSERT_TRUE(bm);
    std::vector<uint32_t> table(16);
    for (int i = 0; i < 16; ++i) table[size_t(i)] = uint32_t(i * 16) << 16;
    bm->setColourTable(table);
    for (int x = 0; x < 129; ++x) bm->setPel(x, 1, uint32_t(x % 16));
    SaveJob np;
    np.snapshot = bm->clone();
    np.snapshotPalette = table;
    ASSERT_EQ(prepData(np), 0);
    EXPECT_EQ(np.header.width, 129);
    EXPECT_EQ(np.header.depth, 4);
    const uint8_t *row1 = np.snapshot->bits() + 68;
    for (int x = 0; x < 129; ++x) {
        const int v = (row1[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
        ASSERT_EQ(v, x % 16) << x;
    }
    EXPECT_EQ(np.snapshot->bits()[0], 0);
}

TEST_F(LoadSaveTest, IntegerNearestColourAgreesWithWholeEuclideanDistances) {
    // The rule as the program has always had it: the distance's square root
    // cut to a whole number, a colour winning only when strictly nearer.
    const auto reference = [](const PaletteEntry *pal, int n, int r, int g, int b) {
        int best = 0;
        // Above any possible distance: black to white is the root of 3 * 255 * 255, cut to 441.
        // The first entry is thus accepted whatever its distance, and a palette of one colour
        // always gives index 0.
        unsigned bestDistance = 500;
        for (int i = 0; i < n; ++i) {
            const double dr = r - pal[i].r, dg = g - pal[i].g, db = b - pal[i].b;
            // The cut to a whole number is part of the rule: it creates ties that exact distances
            // would not have, and those ties decide which index is saved. Comparing squared
            // distances directly would give other answers.
            const auto d = unsigned(uint16_t(std::sqrt(dr * dr + dg * dg + db * db)));
            if (d < bestDistance) bestDistance = d, best = i;
        }
        return best;
    };
    // A fixed seed makes each run test the same colours, so a failure can be repeated from the
    // round and step printed with it.
    uint32_t seed = 12345;
    // Values are taken from bits 16 to 23 because the lowest bits of such a generator repeat after
    // very few steps. The comma makes the lambda advance the seed first and then return a number
    // from 0 to 255.
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, int(seed >> 16 & 255); };
    for (int round = 0; round < 200; ++round) {
        PaletteEntry pal[16];
        // Crowded palettes make many ties of whole distances.
        const int spread = round % 2 ? 256 : 12;
        for (PaletteEntry &e : pal) e = {uint8_t(next() % spread), uint8_t(next() % spread), uint8_t(next() % spread)};
        for (int k = 0; k < 50; ++k) {
            const int r = next() % spread, g = next() % spread, b = next() % spread;
            ASSERT_EQ(nearestPaletteIndex(pal, 16, r, g, b), reference(pal, 16, r, g, b)) << round << " " << k;
        }
    }
    const PaletteEntry extremes[2] = {{255, 255, 255}, {0, 0, 0}};
    // With a count of 1 the second entry must not be looked at, even though it matches exactly.
    // With a count of 2 the same query finds it.
    EXPECT_EQ(nearestPaletteIndex(extremes, 1, 0, 0, 0), 0);
    EXPECT_EQ(nearestPaletteIndex(extremes, 2, 0, 0, 0), 1);
}

TEST_F(LoadSaveTest, SavingKeepsPaletteIndicesAndMapsOnlyAForeignTable) {
    // Saved palette: entries 1 and 3 are the same colour.
    std::vector<uint32_t> palette(16, 0x000000);
    palette[1] = 0x102030;
    palette[2] = 0xFFFFFF;
    palette[3] = 0x102030;
    // A table unlike the palette: each of its colours goes to the nearest
    // palette colour (3 is nearer black than 0x102030).
    std::vector<uint32_t> foreign = palette;
    foreign[1] = 0x112030;
    foreign[2] = 0xFEFEFE;
    foreign[3] = 0x0A0000;
    struct Case {
        const char *what;
        int depth;
        std::vector<uint32_t> table, saved;
        std::vector<uint32_t> pels, want;
    };
    const Case cases[] = {
        {"4-bit, its own palette", 4, palette, palette, {0, 1, 2, 3, 3, 2, 1, 0}, {0, 1, 2, 3, 3, 2, 1, 0}},
        {"4-bit, a foreign table", 4, foreign, palette, {0, 1, 2, 3, 3, 2, 1, 0}, {0, 1, 2, 0, 0, 2, 1, 0}},
        {"8-bit, its own palette", 8, palette, palette, {0, 1, 2, 3, 200, 3, 1}, {0, 1, 2, 3, 200, 3, 1}},
        {"8-bit, a foreign table", 8, foreign, palette, {0, 1, 2, 3, 200, 3, 1}, {0, 1, 2, 0, 200, 0, 1}},
        {"1-bit, black and white", 1, {0x000000, 0xFFFFFF}, {0x000000, 0xFFFFFF}, {0, 1, 1, 0, 1, 0, 0, 0, 1}, {0, 1, 1, 0, 1, 0, 0, 0, 1}},
        {"1-bit, white and black", 1, {0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF}, {0, 1, 1, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 1, 0, 1, 1, 1, 0}},
        {"1-bit, grey twice", 1, {0x404040, 0x404040}, {0x000000, 0xFFFFFF}, {0, 1, 1, 0, 1}, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const int width = int(c.pels.size());
        auto bm = platform::Bitmap::create(width, 2, c.depth);
        ASSERT_TRUE(bm);
        bm->setColourTable(c.table);
        for (int x = 0; x < width; ++x) bm->setPel(x, 1, c.pels[size_t(x)]);
        SaveJob np;
        np.fileName = path("indices.bmp");
        np.snapshot = std::move(bm);
        np.snapshotPalette = c.saved;
        ASSERT_EQ(prepData(np), 0) << c.what;
        ASSERT_EQ(saveFile(np), QIM_OK) << c.what;
        LibImage back;
        ASSERT_EQ(readWithLibrary(path("indices.bmp"), back, "inv"), QIM_OK) << c.what;
        ASSERT_EQ(back.ih.depth, c.depth) << c.what;
        const uint8_t *row = back.data.data() + back.stride();
        for (int x = 0; x < width; ++x) {
            const int v = c.depth == 8 ? row[x] : c.depth == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                                              : (row[x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(uint32_t(v), c.want[size_t(x)]) << c.what << ", pel " << x;
        }
    }
}

TEST_F(LoadSaveTest, OneBitPictureSavesAtOneBit) {
    auto bm = platform::Bitmap::create(10, 3, 1);
    bm->setColourTable({0x000000, 0xFFFFFF});
    for (int x = 0; x < 10; x += 3) bm->setPel(x, 2, 1);
    SaveJob np;
    np.fileName = path("mono.bmp");
    np.snapshot = std::move(bm);
    np.snapshotPalette = {0x000000, 0xFFFFFF};
    ASSERT_EQ(prepData(np), 0);
    ASSERT_EQ(saveFile(np), QIM_OK);
    LibImage back;
    ASSERT_EQ(readWithLibrary(path("mono.bmp"), back, "inv"), QIM_OK);
    ASSERT_EQ(back.ih.depth, 1);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(back.colourAt(x, 2), x % 3 == 0 ? 0xFFFFFFu : 0u) << x;
}

TEST_F(LoadSaveTest, FailedSaveKeepsTheOldFileAndLeavesNothingBehind) {
    const LibImage img = patternImage(16, 16, 24);
    const QString target = path("keep.pgm");  // Greymap writes 8 bits only
    ASSERT_EQ(writeWithLibrary(path("keep.bmp"), img), QIM_OK);
    QFile::copy(path("keep.bmp"), target);
    const QByteArray before = [&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    SaveJob np;
    np.fileName = target;
    np.snapshot = platform::Bitmap::create(16, 16, 24);
    ASSERT_EQ(prepData(np), 0);
    EXPECT_EQ(saveFile(np), QIM_NOT_SUPPORTED);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The writer itself fails, after the file it writes into was created: the
// user's file is neither truncated nor removed, and no scratch file stays.
TEST_F(LoadSaveTest, WriterFailingMidwayKeepsTheOldFile) {
    const QString target = path("wide.gif");
    ASSERT_EQ(writeWithLibrary(target, patternImage(16, 16, 8)), QIM_OK);
    const QByteArray before = [&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    ASSERT_FALSE(before.isEmpty());
    SaveJob np;
    np.fileName = target;
    np.snapshot = platform::Bitmap::create(0x10000, 1, 8);  // one column more than GIF's 16-bit width
    ASSERT_TRUE(np.snapshot);
    np.snapshotPalette.assign(256, 0);
    ASSERT_EQ(prepData(np), 0);
    EXPECT_EQ(saveFile(np), QIM_BAD_SIZE);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("wide.gif")});
}

TEST_F(LoadSaveTest, SaveOverAnExistingFileKeepsItsPermissions) {
    const QString target = path("perm.bmp");
    ASSERT_EQ(writeWithLibrary(target, patternImage(8, 8, 24)), QIM_OK);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    SaveJob np;
    np.fileName = target;
    np.snapshot = platform::Bitmap::create(20, 20, 24);
    np.snapshot->setPel(3, 4, 0x123456);
    ASSERT_EQ(prepData(np), 0);
    ASSERT_EQ(saveFile(np), QIM_OK);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    LibImage back;
    ASSERT_EQ(readWithLibrary(target, back), QIM_OK);
    EXPECT_EQ(back.ih.width, 20);
    EXPECT_EQ(back.colourAt(3, 4), 0x123456u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The picture's name is taken by a folder: the KIPS palette file beside it,
// which the writer has already written by then, stays as it was.
TEST_F(LoadSaveTest, FailedSaveKeepsTheOldCompanionFile) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pic.kps")));
    {
        QFile old(path("pic.pal"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old palette");
    }
    SaveJob np;
    np.fileName = path("pic.kps");
    np.snapshot = platform::Bitmap::create(16, 16, 8);
    np.snapshotPalette.assign(256, 0x808080);
    ASSERT_EQ(prepData(np), 0);
    int reason = 0;
    EXPECT_EQ(saveFile(np, &reason), QIM_WRITE_FAILED);
    EXPECT_EQ(reason, EISDIR);
    QFile pal(path("pic.pal"));
    ASSERT_TRUE(pal.open(QIODevice::ReadOnly));
    EXPECT_EQ(pal.readAll(), QByteArray("old palette"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("pic.kps"), QStringLiteral("pic.pal")}));
}

TEST_F(LoadSaveTest, SaveWritesThroughALinkAndRefusesProtectedFiles) {
    const QByteArray real = QFile::encodeName(path("real.bmp"));
    ASSERT_EQ(writeWithLibrary(path("real.bmp"), patternImage(8, 8, 24)), QIM_OK);
    ASSERT_EQ(::symlink("real.bmp", QFile::encodeName(path("link.bmp")).constData()), 0);
    SaveJob np;
    np.fileName = path("link.bmp");
    np.snapshot = platform::Bitmap::create(20, 20, 24);
    ASSERT_EQ(prepData(np), 0);
    ASSERT_EQ(saveFile(np), QIM_OK);
    EXPECT_TRUE(QFileInfo(path("link.bmp")).isSymLink());
    LibImage back;
    ASSERT_EQ(readWithLibrary(path("real.bmp"), back), QIM_OK);
    EXPECT_EQ(back.ih.width, 20);

    // Read-only to its owner, and (where the test may give files away)
    // somebody else's: refused for any user, root included.
    QStringList protectedFiles{QStringLiteral("ro.bmp")};
    if (::geteuid() == 0) protectedFiles << QStringLiteral("theirs.bmp");
    for (const QString &name : protectedFiles) {
        const QByteArray fn = QFile::encodeName(path(name));
        ASSERT_EQ(writeWithLibrary(path(name), patternImage(8, 8, 24)), QIM_OK);
        if (name == QLatin1String("ro.bmp")) ASSERT_EQ(::chmod(fn.constData(), 0444), 0);
        else ASSERT_EQ(::chown(fn.constData(), 65534, 65534), 0);
        np.fileName = path(name);
        int reason = 0;
        EXPECT_EQ(saveFile(np, &reason), QIM_WRITE_FAILED) << name.toStdString();
        EXPECT_EQ(saveFailureText(np.fileName, QIM_WRITE_FAILED, reason),
                  QStringLiteral("Can't write file %1: Permission denied").arg(np.fileName));
        ASSERT_EQ(readWithLibrary(path(name), back), QIM_OK);
        EXPECT_EQ(back.ih.width, 8) << name.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              2 + protectedFiles.size());
}

// ---- through the file thread ----------------------------------------------------

class FileThreadTest : public vendrel::test::ProgramTest {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }
    void TearDown() override {
        setImmutable(dir.path(), false);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ProgramTest::TearDown();
    }
    // The folder's immutable flag: what keeps even root from writing into it.
    static bool setImmutable(const QString &folder, bool on) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    // Makes the folder unwritable; false if this user can write there anyway.
    // `reason` receives the system's text for a file refused there.
    bool makeReadOnly(QString *reason) {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        setImmutable(dir.path(), ::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0);
        const QByteArray probe = QFile::encodeName(dir.filePath(QStringLiteral("probe")));
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            *reason = QString::fromLocal8Bit(std::strerror(errno));
            return true;
        }
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }
    bool waitIdle(Picture *p) { return waitUntil([&] { return !shell->pictures().find(p->id()) || !p->busy(); }); }
};

TEST_F(FileThreadTest, OpenedFileBecomesAPictureWindow) {
    LibImage img = patternImage(100, 50, 8);
    ASSERT_EQ(writeWithLibrary(path("small.bmp"), img), QIM_OK);
    ASSERT_TRUE(shell->queueLoad(path("small.bmp")));
    ASSERT_TRUE(waitForPictures(1));
    Picture *p = shell->pictures().head();
    // The file's own size, in a window of at least 128 x 128.
    EXPECT_EQ(p->width(), 100);
    EXPECT_EQ(p->height(), 50);
    EXPECT_EQ(p->canvas()->size(), QSize(128, 128));
    EXPECT_EQ(p->depth(), 8);
    EXPECT_EQ(p->palette().size(), 256u);
    EXPECT_EQ(p->window()->windowTitle(), QStringLiteral("[1/1] ") + path("small.bmp") + QStringLiteral("[*]"));
    EXPECT_EQ(p->currentBitmap()->pel(0, 0), 0u);
    EXPECT_EQ(p->currentBitmap()->pel(5, 2), uint32_t(5 + 6));
    EXPECT_EQ(p->currentBitmap()->pel(99, 49), uint32_t(99 + 147) % 256);
    EXPECT_EQ(shell->activePicture(), p);
}

TEST_F(FileThreadTest, FilesLoadInTheOrderQueuedAndFailuresShowTheirBox) {
    ASSERT_EQ(writeWithLibrary(path("a.bmp"), patternImage(10, 10, 24)), QIM_OK);
    ASSERT_EQ(writeWithLibrary(path("c.bmp"), patternImage(10, 10, 4)), QIM_OK);
    shell->queueLoad(path("a.bmp"));
    shell->queueLoad(path("b.bmp"));
    shell->queueLoad(path("c.bmp"));
    ASSERT_TRUE(waitForPictures(2));
    drainEvents();
    Picture *first = shell->pictures().head();
    ASSERT_NE(first->next(), nullptr);
    EXPECT_EQ(first->fileName(), path("a.bmp"));
    EXPECT_EQ(first->next()->fileName(), path("c.bmp"));
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("Can't open file: ") + path("b.bmp") + QStringLiteral(": No such file or directory"));
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Warning);
}

TEST_F(FileThreadTest, SaveRunsOnTheFileThreadAndClearsBusy) {
    Picture *p = newPicture(130, 140, 24, path("out.bmp"));
    ASSERT_NE(p, nullptr);
    p->currentBitmap()->setPel(1, 2, 0xABCDEF);
    std::vector<QString> titles;
    QObject::connect(p->window(), &QWidget::windowTitleChanged, [&](const QString &t) { titles.push_back(t); });
    ASSERT_TRUE(shell->queueSave(*p, p->fileName()));
    EXPECT_TRUE(p->busy());
    // A second save while the first runs beeps and queues nothing.
    EXPECT_FALSE(shell->queueSave(*p, p->fileName()));
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{1000, 32}}));
    ASSERT_TRUE(waitIdle(p));
    drainEvents();
    EXPECT_FALSE(p->busy());
    ASSERT_GE(titles.size(), 2u);
    EXPECT_EQ(titles.front(), QStringLiteral("Saving..."));
    EXPECT_EQ(p->window()->windowTitle(), p->title());
    LibImage back;
    ASSERT_EQ(readWithLibrary(path("out.bmp"), back), QIM_OK);
    EXPECT_EQ(back.ih.width, 130);
    EXPECT_EQ(back.ih.height, 140);
    EXPECT_EQ(back.colourAt(1, 2), 0xABCDEFu);
    EXPECT_TRUE(person.boxes.empty());
    // The picture is still fully usable.
    p->currentBitmap()->setPel(1, 2, 0x010203);
    EXPECT_EQ(p->currentBitmap()->pel(1, 2), 0x010203u);
}

TEST_F(FileThreadTest, SaveIntoAReadOnlyFolderWarnsAndKeepsTheOriginal) {
    const QString target = path("orig.bmp");
    ASSERT_EQ(writeWithLibrary(target, patternImage(16, 16, 24)), QIM_OK);
    const QByteArray before = [&] { QFile f(target); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QString reason;
    if (!makeReadOnly(&reason)) GTEST_SKIP() << "this user may write into any folder here";
    Picture *p = newPicture(128, 128, 24, target);
    ASSERT_TRUE(shell->queueSave(*p, target));
    ASSERT_TRUE(waitIdle(p));
    drainEvents();
    EXPECT_FALSE(p->busy());
    EXPECT_EQ(p->window()->windowTitle(), p->title());
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Warning);
    // The system's reason: "Permission denied", or for root in a folder
    // made immutable "Operation not permitted".
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("Can't write file %1: %2").arg(target, reason));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(FileThreadTest, SaveOverWhatIsNotARegularFileIsRefusedWithItsReason) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.bmp")).constData(), 0644), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bmp")));
    ASSERT_TRUE(QFile::link(path("fifo.bmp"), path("to-fifo.bmp")));
    const struct { const char *name; const char *reason; } cases[] = {
        {"fifo.bmp", "is a FIFO, not a regular file"},
        {"to-fifo.bmp", "is a FIFO, not a regular file"},
        {"folder.bmp", "Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        person.boxes.clear();
        const QString target = path(QString::fromLatin1(c.name));
        Picture *p = newPicture(128, 128, 24, target);
        ASSERT_TRUE(shell->queueSave(*p, target));
        ASSERT_TRUE(waitIdle(p));
        drainEvents();
        ASSERT_EQ(person.boxes.size(), 1u);
        EXPECT_EQ(person.boxes[0].text,
                  QStringLiteral("Can't write file %1: %2").arg(target, QString::fromLatin1(c.reason)));
    }
    EXPECT_TRUE(QFileInfo(path("folder.bmp")).isDir());
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path("fifo.bmp")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FileThreadTest, SaveMessagesNameTheFormatsLimits) {
    const struct { const char *name; int depth; QString text; } cases[] = {
        {"picture.xyz", 24, QStringLiteral("Can't deduce bitmap format from file extension: %1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        person.boxes.clear();
        Picture *p = newPicture(128, 128, c.depth, path(QString::fromLatin1(c.name)));
        ASSERT_TRUE(shell->queueSave(*p, p->fileName()));
        ASSERT_TRUE(waitIdle(p));
        drainEvents();
        ASSERT_EQ(person.boxes.size(), 1u);
        EXPECT_EQ(person.boxes[0].kind, BoxKind::Warning);
        EXPECT_EQ(person.boxes[0].text, c.text.arg(p->fileName()));
        EXPECT_FALSE(QFile::exists(p->fileName()));
    }
}

// Open, Save, open again: what the user opened is what the file holds
// afterwards.
class RoundTripTest : public FileThreadTest {
protected:
    // Loads `file` into a window, saves it under `target` and reads `target`
    // back with the library as the program reads it.
    void openAndSave(const QString &file, const QString &target, LibImage &back) {
        // Pictures opened by earlier calls stay open, so the wait is for one more than there were,
        // not for a fixed number.
        const int before = shell->pictures().count();
        ASSERT_TRUE(shell->queueLoad(file));
        ASSERT_TRUE(waitForPictures(before + 1));
        // A freshly loaded picture becomes the active one, which is how it is found among those
        // still open.
        Picture *p = shell->activePicture();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(shell->queueSave(*p, target));
        ASSERT_TRUE(waitIdle(p));
        drainEvents();
        // A fatal failure here ends this helper but not the test that called it, which goes on
        // with whatever `back` holds.
        ASSERT_TRUE(person.boxes.empty()) << person.boxes[0].text.toStdString();
        const bool bmp = target.endsWith(QStringLiteral(".bmp"));
        ASSERT_EQ(readWithLibrary(target, back, bmp ? "inv" : ""), QIM_OK);
    }
};

TEST_F(RoundTripTest, SmallPictureIsSavedAtItsOwnSize) {
    // At 16 x 16 the picture is far smaller than its window, so saving the window's size instead
    // of the picture's would show. One depth has a palette and the other has none.
    for (int depth : {4, 24}) {
        SCOPED_TRACE(depth);
        const LibImage icon = patternImage(16, 16, depth);
        const QString file = path(QStringLiteral("icon%1.bmp").arg(depth));
        ASSERT_EQ(writeWithLibrary(file, icon), QIM_OK);
        LibImage back;
        // The file is saved over itself, so the loader must be done with it and the save must
        // replace it completely.
        openAndSave(file, file, back);
        ASSERT_EQ(back.ih.width, 16);
        ASSERT_EQ(back.ih.height, 16);
        EXPECT_EQ(back.ih.depth, depth);
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (back.colourAt(x, y) != icon.colourAt(x, y)) ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

// A red-and-yellow 1-bit BMP opened and saved in each 1-bit format: the
// formats that hold colours keep red and yellow on the same pels; the others
// keep the yellow pels the lighter ones.
TEST_F(RoundTripTest, RedAndYellowOneBitPictureKeepsItsLook) {
    const PaletteEntry red{255, 0, 0}, yellow{255, 255, 0};
    // In each row two pels out of five are set: for y 0 these are x 0 and 3, then 5 and 8. Set and
    // unset pels are unequal in number and unevenly spaced, so inverted or shifted bits cannot
    // pass as the original.
    auto pattern = [](int x, int y) { return (x * 7 + y * 3) % 5 < 2; };
    const QString file = path(QStringLiteral("ry.bmp"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(oneBitBmp(37, 11, red, yellow, pattern));
    out.close();
    // `keepsColours` tells which check applies: exact red and yellow, or merely that the yellow
    // pels are still the lighter ones.
    const struct { const char *ext; bool keepsColours; } cases[] = {
        {"bmp", true}, {"gif", true}, {"tif", true}, {"pcx", false}, {"xbm", false},
        {"pse", false}, {"img", false}, {"iff", true}, {"spr", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ext);
        LibImage back;
        openAndSave(file, path(QStringLiteral("out.") + QLatin1String(c.ext)), back);
        ASSERT_EQ(back.ih.depth, 1);
        // PSEG rows hold whole bytes.
        ASSERT_EQ(back.ih.width, c.ext == std::string("pse") ? 40 : 37);
        ASSERT_EQ(back.ih.height, 11);
        // Formats with fixed colours differ in which index is the light one, so this is read from
        // the palette that came back and not assumed.
        const bool oneLighter = lightness(back.pal[1]) > lightness(back.pal[0]);
        int wrong = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x) {
                const uint32_t got = back.colourAt(x, y);
                if (c.keepsColours) {
                    if (got != (pattern(x, y) ? 0xFFFF00u : 0xFF0000u)) ++wrong;
                } else {
                    const PaletteEntry &lighter = back.pal[oneLighter ? 1 : 0];
                    // The pel counts as light when its colour is that of the lighter entry, packed
                    // the same way as colourAt gives it.
                    const bool isLight = got == (uint32_t(lighter.r) << 16 | uint32_t(lighter.g) << 8 | lighter.b);
                    if (isLight != pattern(x, y)) ++wrong;
                }
            }
        EXPECT_EQ(wrong, 0);
        if (!c.keepsColours) {
            // With two equally light entries the test above would mean nothing, so the file must
            // really hold a lighter and a darker colour.
            EXPECT_NE(lightness(back.pal[0]), lightness(back.pal[1]));
        }
    }
}

TEST_F(FileThreadTest, APictureIsNotClosedWhileItsSaveWaits) {
    Picture *p = newPicture(128, 128, 24, path("closed.bmp"));
    // Hold the file thread with a save of another picture queued first.
    Picture *other = newPicture(128, 128, 24, path("first.bmp"));
    ASSERT_TRUE(shell->queueSave(*other, other->fileName()));
    ASSERT_TRUE(shell->queueSave(*p, p->fileName()));
    const uint64_t id = p->id();
    EXPECT_FALSE(p->window()->close());
    drainEvents();
    ASSERT_EQ(shell->pictures().find(id), p);
    ASSERT_FALSE(person.boxes.empty());
    EXPECT_EQ(person.boxes.back().text,
              path("closed.bmp") + QStringLiteral(" is still being saved or changed: wait until it is done."));
    ASSERT_TRUE(waitUntil([&] { return !p->busy() && !other->busy(); }));
    EXPECT_TRUE(p->window()->close());
    drainEvents();
    EXPECT_EQ(shell->pictures().find(id), nullptr);
    EXPECT_TRUE(person.choiceQuestions.empty()) << "an unchanged picture closes without a question";
}

TEST_F(FileThreadTest, PictureWhoseWindowGoesWhileItsSaveWaitsIsStillSaved) {
    Picture *p = newPicture(128, 128, 24, path("closed.bmp"));
    p->currentBitmap()->setPel(7, 7, 0x00FF00);
    Picture *other = newPicture(128, 128, 24, path("first.bmp"));
    ASSERT_TRUE(shell->queueSave(*other, other->fileName()));
    ASSERT_TRUE(shell->queueSave(*p, p->fileName()));
    const uint64_t id = p->id();
    // Destroyed without a close (as the program's end destroys windows).
    delete p->window();
    drainEvents();
    EXPECT_EQ(shell->pictures().find(id), nullptr);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path("closed.bmp")) && !other->busy(); }));
    drainEvents();
    LibImage back;
    ASSERT_EQ(readWithLibrary(path("closed.bmp"), back), QIM_OK);
    EXPECT_EQ(back.colourAt(7, 7), 0x00FF00u);
}

}  // namespace

namespace {

// An X bitmap's set bits are its ink: they show black, the rest white.
TEST_F(LoadSaveTest, XBitmapShowsItsInkBlack) {
    FormatInfo info{};
    ASSERT_EQ(qim_query_filetype(QIM_FT_XBM, &info), QIM_OK);
    QFile f(path("ink.xbm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Bits run from the least significant one: row 0 has its first pel set,
    // row 1 its last.
    f.write("#define ink_width 8\n#define ink_height 2\nstatic unsigned char ink_bits[] = {\n  0x01, 0x80 };\n");
    f.close();
    NewPicture np;
    np.fileName = path("ink.xbm");
    Messages m;
    if (!loadFile(np, m.sink()) && !m.list.empty() && m.list[0].second.endsWith(QStringLiteral("not supported")))
        GTEST_SKIP() << "the XBM reader has not landed";
    ASSERT_TRUE(np.bitmap) << (m.list.empty() ? "" : m.list[0].second.toStdString());
    ASSERT_EQ(np.depth, 1);
    // Row 0 of the file is the top row (y 1 from the bottom).
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(shownColour(*np.bitmap, x, 1), x == 0 ? 0x000000u : 0xFFFFFFu) << x;
        EXPECT_EQ(shownColour(*np.bitmap, x, 0), x == 7 ? 0x000000u : 0xFFFFFFu) << x;
    }
}

}  // namespace

namespace {

// Every reader runs on the file thread's own (small) stack.
TEST_F(FileThreadTest, EveryFormatLoadsOnTheFileThread) {
    int n = 0;
    ASSERT_EQ(qim_query_n_filetypes(&n), QIM_OK);
    int queued = 0;
    for (int ft = 0; ft < n; ++ft) {
        FormatInfo info{};
        ASSERT_EQ(qim_query_filetype(ft, &info), QIM_OK);
        for (int depth : {1, 4, 8, 24}) {
            if (!(info.flags & canWrite(depth)) || !(info.flags & canRead(depth))) continue;
            const int w = ft == QIM_FT_IAX || ft == QIM_FT_PORTRAIT ? 512 : 200;
            const int h = ft == QIM_FT_IAX ? 4 : ft == QIM_FT_PORTRAIT ? 512 : 150;
            // The loads run later on another thread, so each file needs a name of its own; one
            // written over while still in the queue would be read with the wrong contents.
            const QString file = path(QStringLiteral("t%1_%2.%3").arg(ft).arg(depth).arg(firstExtension(info)));
            // Pictures the library will not write are left out without a failure, and `queued`
            // counts only files that really exist.
            if (writeWithLibrary(file, patternImage(w, h, depth)) != QIM_OK) continue;
            ASSERT_TRUE(shell->queueLoad(file));
            ++queued;
        }
    }
    ASSERT_GT(queued, 0);
    // A failed load produces a box instead of a picture. Counting both ends the wait as soon as
    // all files are dealt with, so a failure is reported by its text and not by a timeout.
    ASSERT_TRUE(waitUntil([&] { return shell->pictures().count() + int(person.boxes.size()) >= queued; }));
    EXPECT_TRUE(person.boxes.empty()) << person.boxes[0].text.toStdString();
    EXPECT_EQ(shell->pictures().count(), queued);
}

}  // namespace

namespace {

TEST_F(FileThreadTest, SavesCancelledAsTheProgramEndsLeaveTheOldFilesQuietly) {
    // What SIGTERM does: the save in progress fails at its next write and
    // the queued ones are given up; nobody is told, nothing is left behind.
    const QString target = path("kept.bmp");
    ASSERT_EQ(writeWithLibrary(target, patternImage(16, 16, 24)), QIM_OK);
    Picture *running = newPicture(300, 300, 24, target);
    Picture *queued = newPicture(300, 300, 8, path("never.bmp"));
    safe_save::cancel_saves();
    ASSERT_TRUE(shell->queueSave(*running, target));
    ASSERT_TRUE(waitIdle(running));
    ASSERT_TRUE(shell->queueSave(*queued, queued->fileName()));
    shell->shutDown();
    safe_save::allow_saves();
    drainEvents();
    EXPECT_TRUE(person.boxes.empty());
    LibImage back;
    ASSERT_EQ(readWithLibrary(target, back), QIM_OK);
    EXPECT_EQ(back.ih.width, 16);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("kept.bmp")});
}

TEST_F(FileThreadTest, ShutdownLetsQueuedSavesFinish) {
    Picture *a = newPicture(300, 300, 24, path("last1.bmp"));
    Picture *b = newPicture(300, 300, 8, path("last2.bmp"));
    a->currentBitmap()->setPel(4, 4, 0x0000FF);
    ASSERT_TRUE(shell->queueSave(*a, a->fileName()));
    ASSERT_TRUE(shell->queueSave(*b, b->fileName()));
    shell->shutDown();
    EXPECT_FALSE(shell->fileThread()->running());
    LibImage back;
    ASSERT_EQ(readWithLibrary(path("last1.bmp"), back), QIM_OK);
    EXPECT_EQ(back.colourAt(4, 4), 0x0000FFu);
    EXPECT_TRUE(QFile::exists(path("last2.bmp")));
}

}  // namespace
