// PNG against its peers: files that PIL and netpbm's pnmtopng write (every
// colour type and bit depth, interlaced, with alpha, with tRNS) read to
// PIL's pixels composited over white; every depth the library writes read
// back by pngtopnm, vips and PIL, and passed by pngcheck.
#include "images.h"
#include "memfs.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <set>
#include <string>
#include <vector>

namespace {

using testimg::Image;

constexpr int kFt = QIM_FT_PNG;
// These tools run by absolute path through the shell. Where one of them is optional, as vips is,
// the test looks for it first and leaves out its step.
const std::string kPython = "/usr/bin/python3", kPnmtopng = "/usr/bin/pnmtopng", kPngtopnm = "/usr/bin/pngtopnm",
                  kPngcheck = "/usr/bin/pngcheck", kVips = "/usr/bin/vips";

// Makes the peers' files in the folder given as its argument, each with a
// P6 file of PIL's pixels over white beside it (NAME.want).
const char kMakeFiles[] = R"PY(
import os, subprocess, sys
from PIL import Image
os.chdir(sys.argv[1])
W, H = 37, 23

def make(mode, f):
    im = Image.new(mode, (W, H))
    im.putdata([f(x, y) for y in range(H) for x in range(W)])
    return im

def rgb(x, y): return (x * 7 % 256, y * 11 % 256, x * y % 256)
def grey(x, y): return (x * 5 + y * 3) % 256
def alpha(x, y): return (x * 13 + y * 29) % 256

make('RGB', rgb).save('rgb8.png')
make('RGB', rgb).save('rgb8-trns.png', transparency=rgb(2, 3))
make('RGBA', lambda x, y: rgb(x, y) + (alpha(x, y),)).save('rgba8.png')
make('L', grey).save('grey8.png')
make('L', grey).save('grey8-trns.png', transparency=grey(4, 1))
make('LA', lambda x, y: (grey(x, y), alpha(x, y))).save('grey-alpha8.png')
make('I', lambda x, y: (x * 1777 + y * 301) % 65536).save('grey16.png')
make('1', lambda x, y: 255 if (x + y) % 3 else 0).save('grey1.png')
for bits in (1, 2, 4, 8):
    n = 1 << bits
    im = make('P', lambda x, y: (x + 2 * y) % n)
    im.putpalette([(i * 67 + c * 101) % 256 for i in range(n) for c in range(3)])
    im.save('pal%d.png' % bits, bits=bits)
    im.save('pal%d-trns.png' % bits, bits=bits, transparency=bytes((i * 50) % 256 for i in range(n // 2 + 1)))

# What PIL does not write: netpbm's pnmtopng from P5/P6 files of other maxima.
def pnm(name, magic, maxval, samples):
    with open(name, 'wb') as f:
        f.write(b'P%d\n%d %d\n%d\n' % (magic, W, H, maxval))
        wide = maxval > 255
        f.write(b''.join(v.to_bytes(2 if wide else 1, 'big') for v in samples))

wide = [(x * 3001 + y * 7919 + c * 104729) % 65536 for y in range(H) for x in range(W) for c in range(3)]
pnm('rgb16.ppm', 6, 65535, wide)
pnm('alpha16.pgm', 5, 65535, [(x * 2999 + y * 4001) % 65536 for y in range(H) for x in range(W)])
pnm('alpha8.pgm', 5, 255, [alpha(x, y) for y in range(H) for x in range(W)])
pnm('grey16.pgm', 5, 65535, [(x * 1777 + y * 301) % 65536 for y in range(H) for x in range(W)])
pnm('grey2.pgm', 5, 3, [(x + y) % 4 for y in range(H) for x in range(W)])
pnm('grey4.pgm', 5, 15, [(x * 3 + y) % 16 for y in range(H) for x in range(W)])
make('RGB', rgb).save('rgb8.ppm')
make('P', lambda x, y: (x + 2 * y) % 200).convert('RGB').save('pal200.ppm')

def pnmtopng(out, *args):
    with open(out, 'wb') as f:
        subprocess.run(['pnmtopng', *args], stdout=f, stderr=subprocess.DEVNULL, check=True)

pnmtopng('rgb16.png', 'rgb16.ppm')
pnmtopng('rgb16-interlaced.png', '-interlace', 'rgb16.ppm')
pnmtopng('rgba16.png', '-alpha=alpha16.pgm', 'rgb16.ppm')
pnmtopng('grey-alpha16.png', '-alpha=alpha16.pgm', 'grey16.pgm')
pnmtopng('grey2.png', 'grey2.pgm')
pnmtopng('grey4.png', 'grey4.pgm')
pnmtopng('rgb8-interlaced.png', '-interlace', 'rgb8.ppm')
pnmtopng('pal8-interlaced.png', '-interlace', 'pal200.ppm')
pnmtopng('grey4-interlaced.png', '-interlace', 'grey4.pgm')
pnmtopng('rgba8-interlaced.png', '-interlace', '-alpha=alpha8.pgm', 'rgb8.ppm')
pnmtopng('rgb8-trns-interlaced.png', '-interlace', '-transparent=rgb:0e/21/06', 'rgb8.ppm')

# PIL's pixels, composited over white, as a P6 file beside each PNG.
def over_white(c, a): return (c * a + 255 * (255 - a) + 127) // 255

for name in sorted(n for n in os.listdir('.') if n.endswith('.png')):
    im = Image.open(name)
    im.load()
    if im.mode in ('I', 'I;16', 'I;16B'):
        im = Image.frombytes('L', im.size, bytes(v >> 8 for v in im.getdata()))
    im = im.convert('RGBA')
    out = bytearray()
    for r, g, b, a in im.getdata():
        out += bytes((over_white(r, a), over_white(g, a), over_white(b, a)))
    with open(name[:-4] + '.want', 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % im.size + out)
)PY";

// Python being installed says nothing about its modules, so this imports PIL in a child process: a
// failed import makes the interpreter exit with a non-zero status. Tests ask for it after they
// know the interpreter is there.
bool have_pil() { return peer::run(kPython + " -c 'import PIL'") == 0; }

// GoogleTest builds a new fixture object for each test, so a test finds in `dir` what it made
// itself. Files within one test do reuse names from case to case.
class PngPeers : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies use `dir` without
    // checking it again.
    void SetUp() override {
        memfs::install_host();
        ASSERT_TRUE(dir.ok());
    }
    peer::TempDir dir;
};

// One run of the script makes all the PNG files and their .want files, and the table then goes
// through them by name. A name added to the table needs a line in the script that writes it.
TEST_F(PngPeers, FilesPeersWriteReadToPilsPixelsOverWhite) {
    PEER_NEED(kPython, kPnmtopng);
    if (!have_pil()) GTEST_SKIP() << "PIL is not installed (python3-pil)";
    // The literal ends in a zero byte that is not part of the script; the -1 leaves it out, as
    // Python refuses source with null bytes.
    ASSERT_TRUE(peer::spit(dir.file("make.py"), std::vector<uint8_t>(kMakeFiles, kMakeFiles + sizeof kMakeFiles - 1)));
    // The script changes into the folder given here, so its relative names land where dir.file()
    // looks for them. It runs pnmtopng with check=True, so a failure there raises, Python exits
    // non-zero and the test stops before it looks for files that were not made.
    ASSERT_EQ(peer::run(kPython + " '" + dir.file("make.py") + "' '" + dir.file("") + "'"), 0);
    // The depths are those of the library's picture, not of the PNG: 2-bit files are expected at 4
    // bits, and 16-bit samples at 8 per channel. Compositing over white keeps grey grey, so grey
    // with alpha stays at 8. A palette's tRNS gives alpha per entry, so the entries can be blended
    // and the depth stays that of the palette.
    const struct { const char *name; int depth; } cases[] = {
        {"grey1", 1},         {"grey2", 4},          {"grey4", 4},           {"grey4-interlaced", 4},
        {"grey8", 8},         {"grey8-trns", 8},     {"grey16", 8},          {"grey-alpha8", 8},
        {"grey-alpha16", 8},  {"pal1", 1},           {"pal1-trns", 1},       {"pal2", 4},
        {"pal2-trns", 4},     {"pal4", 4},           {"pal4-trns", 4},       {"pal8", 8},
        {"pal8-trns", 8},     {"pal8-interlaced", 8}, {"rgb8", 24},          {"rgb8-trns", 24},
        {"rgb8-interlaced", 24}, {"rgb16", 24},      {"rgb16-interlaced", 24}, {"rgba8", 24},
        {"rgba16", 24},       {"rgba8-interlaced", 24}, {"rgb8-trns-interlaced", 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = dir.file(std::string(c.name) + ".png");
        Image want, got;
        ASSERT_TRUE(peer::read_pnm(dir.file(std::string(c.name) + ".want"), &want));
        ASSERT_EQ(testimg::read_image(png, kFt, "", &got), QIM_OK);
        EXPECT_EQ(got.depth(), c.depth);
        // Nothing is allowed for rounding, so the blend has to round as the script's over_white
        // does: a sample of 0 with alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127. In the
        // rgb8-trns files the transparent colour is that of pixel (2, 3), which is 14, 33, 6 or
        // 0e/21/06, and it has to come out white.
        EXPECT_EQ(peer::max_difference(got, want), 0);
    }
}

// The filter type of each row of an 8-bit RGB PNG file of the given size:
// its IDAT chunks joined and inflated; empty if the file is not one.
std::vector<uint8_t> row_filters(const std::vector<uint8_t> &png, size_t width, size_t height) {
    // PNG lengths are big-endian. The top byte is widened to unsigned before its shift, since a
    // value of 128 or more moved up 24 bits does not fit a signed int. The caller makes sure that
    // four bytes are there.
    auto be32 = [&](size_t at) { return uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    std::vector<uint8_t> z;
    // Chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, n of data
    // and 4 of checksum, so 12 bytes must be left for even an empty one.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t n = be32(at);
        if (at + 12 + n > png.size()) return {};
        // The IDAT chunks hold one zlib stream that may be cut at any byte, so their data is
        // joined before it is inflated. Other chunks are stepped over.
        if (std::equal(png.begin() + long(at) + 4, png.begin() + long(at) + 8, "IDAT"))
            z.insert(z.end(), png.begin() + long(at) + 8, png.begin() + long(at + 8 + n));
        at += 12 + n;
    }
    // A row is its filter byte and then three bytes a pixel: 901 bytes at a width of 300.
    const size_t line = 3 * width + 1;
    // The spare byte shows up data that is too long. At 300 by 240 the rows take 216240 bytes; one
    // more byte still fits and then fails the remainder test below, and anything longer makes
    // uncompress report a full buffer.
    std::vector<uint8_t> raw(line * height + 1);
    uLongf got = uLongf(raw.size());
    // The order counts: uncompress sets `got` to the inflated length before the remainder is
    // taken. Fewer rows than `height` still pass, as long as they are whole, so the caller checks
    // the number of entries.
    if (z.empty() || uncompress(raw.data(), &got, z.data(), uLong(z.size())) != Z_OK || got % line != 0) return {};
    std::vector<uint8_t> types;
    for (size_t at = 0; at < got; at += line) types.push_back(raw[at]);
    return types;
}

// PNG leaves the choice of filter to the encoder, and any choice decodes to the same pixels, so
// comparing pixels would not show a difference here. The test compares the filter byte of every
// row with that in pnmtopng's file of the same picture.
TEST_F(PngPeers, RgbRowsAreFilteredAsLibpngChooses) {
    PEER_NEED(kPnmtopng);
    // Bands of rows that favour different filters: ramps across, columns
    // repeated down, diagonals, and noise of several strengths over them.
    constexpr int kWidth = 300, kHeight = 240;
    Image img = testimg::make_image(kWidth, kHeight, 24);
    // A fixed start makes the noise the same on every run, so a row that differs can be looked at
    // again.
    uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int band = y / 20;
            // There are twelve bands of 20 rows. band % 4 picks the pattern and band / 4 the
            // noise, which is 0, 2 or 4 bits wide. Row 110 is in band 5: columns repeated down,
            // with noise from 0 to 3. The noise comes from the upper half of the seed because the
            // low bits of such a generator repeat after few steps.
            const uint32_t noise = (seed >> 16) & ((1u << (band / 4 * 2)) - 1);
            const uint32_t base = band % 4 == 0   ? uint32_t(x * 3)
                                  : band % 4 == 1 ? (uint32_t(x) * 2654435761u) >> 24
                                  : band % 4 == 2 ? uint32_t(x + 2 * y)
                                                  : seed >> 24;
            const uint32_t v = (base + noise) & 0xFF;
            // Green and blue follow from red but differ from it, so the picture is not grey: v =
            // 10 gives 10, 110, 245.
            img.set_pixel(x, y, v << 16 | ((v * 7 + 40) & 0xFF) << 8 | (255 - v));
        }
    const std::string ppm = dir.file("in.ppm"), theirs = dir.file("netpbm.png"), ours = dir.file("ours.png");
    ASSERT_TRUE(peer::write_pnm(ppm, img));
    // -force: RGB as it is, not a palette or grey file.
    ASSERT_EQ(peer::run(kPnmtopng + " -force '" + ppm + "' > '" + theirs + "'"), 0);
    ASSERT_EQ(testimg::write_image(ours, kFt, img, ""), QIM_OK);
    const std::vector<uint8_t> want = row_filters(peer::slurp(theirs), kWidth, kHeight);
    const std::vector<uint8_t> got = row_filters(peer::slurp(ours), kWidth, kHeight);
    // Two files that could not be parsed would give two equal empty lists, so the reference has to
    // have a filter for all 240 rows first.
    ASSERT_EQ(want.size(), size_t(kHeight));
    EXPECT_EQ(got, want);
    // The picture asks for several filters, not one for every row.
    EXPECT_GE(std::set<uint8_t>(want.begin(), want.end()).size(), 3u);
}

TEST_F(PngPeers, EveryWrittenDepthReadsBackInPeers) {
    PEER_NEED(kPngtopnm, kPngcheck, kPython);
    // vips and PIL are extra witnesses: without them the test still runs with pngcheck and
    // pngtopnm.
    const bool pil = have_pil(), vips = peer::missing({kVips}).empty();
    // Small pictures of every depth, and pictures whose rows the writer
    // compresses in several pieces joined into one stream.
    const struct { int width, height, depth; } pictures[] = {
        {37, 23, 1}, {37, 23, 4}, {37, 23, 8}, {37, 23, 24}, {1500, 300, 8}, {400, 300, 24},
    };
    for (const auto &p : pictures)
        for (const char *opt : {"", "level=0", "level=9"}) {
            SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height) + ", " + std::to_string(p.depth) +
                         " bits '" + opt + "'");
            const Image img = testimg::pattern_image(p.width, p.height, p.depth, uint32_t(p.depth));
            const std::string png = dir.file("out.png");
            ASSERT_EQ(testimg::write_image(png, kFt, img, opt), QIM_OK);
            // A complaint from pngcheck does not end the test, so the decoders below still show
            // whether the pixels survived.
            EXPECT_EQ(peer::run(kPngcheck + " -q '" + png + "'"), 0);
            ASSERT_EQ(peer::run(kPngtopnm + " '" + png + "' > '" + dir.file("netpbm.pnm") + "'"), 0);
            Image back;
            ASSERT_TRUE(peer::read_pnm(dir.file("netpbm.pnm"), &back));
            EXPECT_EQ(peer::max_difference(back, img), 0) << "pngtopnm";
            if (vips) {
                // The output suffix tells vips which format to write. The step has to succeed
                // before the read, since vips.ppm may still be there from the pass before.
                ASSERT_EQ(peer::run(kVips + " copy '" + png + "' '" + dir.file("vips.ppm") + "'"), 0);
                ASSERT_TRUE(peer::read_pnm(dir.file("vips.ppm"), &back));
                EXPECT_EQ(peer::max_difference(back, img), 0) << "vips";
            }
            if (!pil) continue;
            // Converting to RGB gives one kind of output, P6, for all the depths. The shell's
            // double quotes hold the program, and Python's single quotes hold the paths.
            ASSERT_EQ(peer::run(kPython + " -c \"from PIL import Image; Image.open('" + png +
                                "').convert('RGB').save('" + dir.file("pil.ppm") + "')\""),
                      0);
            ASSERT_TRUE(peer::read_pnm(dir.file("pil.ppm"), &back));
            EXPECT_EQ(peer::max_difference(back, img), 0) << "PIL";
        }
}

}  // namespace
