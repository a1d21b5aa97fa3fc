// Animated GIF files exchanged with netpbm (giftopnm -image=all), ImageMagick
// and Python's imaging library: every frame the library writes, with its
// delay and the loop count, is what the peers see, and the library counts and
// reads the frames of the peers' animations.
#include "images.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks animated GIFs in both directions by running outside programs on files in a temporary
// directory. In one direction, generated frames go through the library's begin, frame and end
// calls, and three peers then decode the file to pixels, delays and loop count for comparison with
// the input. In the other, two peers build an animation from the same PPM files, and the library
// must count its images and read back the expected pixels. Tests skip when a tool they need is
// absent.
const std::string kConvert = "/usr/bin/convert";
const std::string kGiftopnm = "/usr/bin/giftopnm";
const std::string kPnmsplit = "/usr/bin/pnmsplit";
const std::string kPpmtoppm = "/usr/bin/ppmtoppm";
const std::string kPython = "/usr/bin/python3";  // Debian's, with python3-pil

// The import runs in a child interpreter, so an exit status of 0 shows that the module loads, not
// just that Python exists.
bool have_pil() { return peer::have(kPython) && peer::run(kPython + " -c 'import PIL.Image'") == 0; }

// A macro rather than a function because GTEST_SKIP returns from the function it stands in, which
// has to be the test body.
#define NEED_PIL()                                                        \
    do {                                                                  \
        if (!have_pil()) GTEST_SKIP() << "python3-pil is not installed"; \
    } while (0)

// A closing newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Frames of one size with different pixels; with `own_palettes` each has a
// palette of its own, else all share the first one's.
std::vector<testimg::Image> make_frames(int n, int w, int h, int depth, bool own_palettes) {
    std::vector<testimg::Image> frames;
    for (int i = 0; i < n; ++i) {
        // With own palettes, frame 2 takes its palette from seed 5 and its pixels from seed 52;
        // with a shared one the palette seed stays 3.
        testimg::Image f = testimg::pattern_image(w, h, depth, uint32_t(3 + (own_palettes ? i : 0)));
        const testimg::Image pixels = testimg::pattern_image(w, h, depth, uint32_t(50 + i));
        f.data = pixels.data;
        frames.push_back(f);
    }
    return frames;
}

// Returns the first status that is not QIM_OK, skipping the remaining frames and the end call, but
// still closes the descriptor. Needs at least one frame, and a delay for each.
QimStatus write_animation(const std::string &fn, const std::vector<testimg::Image> &frames,
                          const std::vector<int> &delays, int loop) {
    const int fd = qim_io_create(fn.c_str(), QIM_MODE_WRITE);
    if (fd < 0) return QIM_WRITE_FAILED;
    // The header and the palette given to the begin call come from the first frame, so all frames
    // must share its size and depth.
    ImageHeader ih = frames[0].ih;
    QimStatus rc = qim_write_begin(fn.c_str(), fd, QIM_FT_GIF, &ih, frames[0].pal, loop, "");
    for (size_t i = 0; rc == QIM_OK && i < frames.size(); ++i)
        rc = qim_write_frame(fd, QIM_FT_GIF, &ih, frames[i].pal, frames[i].data.data(), delays[i]);
    if (rc == QIM_OK) rc = qim_write_end(fd, QIM_FT_GIF, &ih);
    qim_io_close(fd);
    return rc;
}

QimStatus count_images(const std::string &fn, int *n) {
    const int fd = qim_io_open(fn.c_str(), QIM_MODE_READ);
    const QimStatus rc = qim_query_n_images(fn.c_str(), fd, QIM_FT_GIF, n);
    qim_io_close(fd);
    return rc;
}

class GifSequencePeers : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a directory.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    peer::TempDir dir;
};

TEST_F(GifSequencePeers, PeersSeeEveryFrameWithItsDelayAndTheLoopCount) {
    PEER_NEED(kConvert, kGiftopnm, kPnmsplit, kPpmtoppm);
    NEED_PIL();
    // Each depth runs with one palette and with a palette per frame. A loop of -1 stands for a
    // file without a loop count, and 65535 is the largest 16-bit count.
    const struct Case { int w, h, depth; bool own_palettes; int loop; } cases[] = {
        {23, 9, 1, false, 0},  {23, 9, 1, true, 5},  {40, 31, 4, false, 65535},
        {40, 31, 4, true, -1}, {64, 48, 8, false, 1}, {64, 48, 8, true, 0},
    };
    // In hundredths of a second, one for each of the five frames made below.
    const std::vector<int> delays = {7, 20, 0, 150, 33};
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.depth) + " bits, " +
                                 (c.own_palettes ? "local tables" : "one table") + ", loop " + std::to_string(c.loop);
        const std::vector<testimg::Image> frames = make_frames(5, c.w, c.h, c.depth, c.own_palettes);
        const std::string gif = dir.file("anim.gif");
        ASSERT_EQ(write_animation(gif, frames, delays, c.loop), QIM_OK) << name;

        // netpbm: every image, pixel for pixel.
        const std::string split = dir.file("nb%d.pnm");
        // pnmsplit replaces %d with the image number, starting at 0.
        ASSERT_EQ(peer::run(kGiftopnm + " -image=all '" + gif + "' | " + kPnmsplit + " - '" + split + "'"), 0) << name;
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::string pnm = dir.file("nb" + std::to_string(i) + ".pnm"), ppm = pnm + ".ppm";
            ASSERT_EQ(peer::run(kPpmtoppm + " < '" + pnm + "' > '" + ppm + "'"), 0) << name << " frame " << i;
            EXPECT_EQ(testimg::compare_pixels(peer::read_pnm(ppm), peer::to_rgb(frames[i])), "") << name << " frame " << i;
        }
        // Five frames fill nb0 to nb4, so an nb5 would mean an extra image. The cases share one
        // directory, so this relies on all of them having five frames.
        EXPECT_NE(access(dir.file("nb5.pnm").c_str(), F_OK), 0) << name;

        // ImageMagick: one line a frame, the delays, and the repeat count
        // (which it reports counting the first play: the file's count + 1).
        EXPECT_EQ(lines(peer::output_of(kConvert + " '" + gif + "' info:")).size(), frames.size()) << name;
        // The format prints a space after each delay, hence the one that ends the expected text.
        // The numbers repeat the delays above and must change with them.
        EXPECT_EQ(peer::output_of(kConvert + " '" + gif + "' -format '%T ' info:"), "7 20 0 150 33 ") << name;
        const std::string verbose = peer::output_of(kConvert + " '" + gif + "' -verbose info:");
        // A loop of 5 is expected as "Iterations: 6" and 65535 as 65536, while 0, endless play,
        // stays 0.
        const std::string iterations = c.loop < 0 ? "" : c.loop == 0 ? "Iterations: 0" : "Iterations: " + std::to_string(c.loop + 1);
        if (c.loop < 0) {
            EXPECT_EQ(verbose.find("Iterations: 0"), std::string::npos) << name;
        } else {
            // The newline makes the whole number match; without it "Iterations: 6" would also be
            // found in "Iterations: 65536".
            EXPECT_NE(verbose.find(iterations + "\n"), std::string::npos) << name << "\n" << verbose.substr(0, 400);
        }

        // Python's imaging library: n_frames, loop, each frame's duration in
        // milliseconds and its colours.
        const std::string script =
            "import sys\nfrom PIL import Image\n"
            "im = Image.open(sys.argv[1])\n"
            "print(im.n_frames, im.info.get('loop'))\n"
            "for i in range(im.n_frames):\n"
            "    im.seek(i)\n"
            "    print(im.info.get('duration'))\n"
            "    im.convert('RGB').save(sys.argv[2] % i, 'PPM')\n";
        peer::spit(dir.file("frames.py"), std::vector<uint8_t>(script.begin(), script.end()));
        const std::vector<std::string> pil =
            lines(peer::output_of(kPython + " '" + dir.file("frames.py") + "' '" + gif + "' '" + dir.file("pil%d.ppm") + "'"));
        // One line for the frame count and loop, then five durations. This must be fatal, since
        // the checks below index into the list.
        ASSERT_EQ(pil.size(), 6u) << name;
        EXPECT_EQ(pil[0], "5 " + (c.loop < 0 ? std::string("None") : std::to_string(c.loop))) << name;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Hundredths become milliseconds: a delay of 7 is expected as 70, and 150 as 1500.
            EXPECT_EQ(pil[i + 1], std::to_string(delays[i] * 10)) << name << " frame " << i;
            const testimg::Image seen = peer::read_pnm(dir.file("pil" + std::to_string(i) + ".ppm"));
            EXPECT_EQ(testimg::compare_pixels(seen, peer::to_rgb(frames[i])), "") << name << " frame " << i;
        }
    }
}

TEST_F(GifSequencePeers, LibraryCountsAndReadsPeerAnimations) {
    PEER_NEED(kConvert);
    NEED_PIL();
    // Three frames of few colours, as P6 files.
    std::vector<testimg::Image> src;
    std::string ppms;
    for (int i = 0; i < 3; ++i) {
        testimg::Image f = testimg::make_image(30, 20, 24);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) f.set_pixel(x, y, ((x / 6 + y / 5 + i) % 4) * 0x3F5F7Fu);
        const std::string ppm = dir.file("src" + std::to_string(i) + ".ppm");
        ASSERT_TRUE(peer::write_pnm(ppm, f));
        // Each quoted path brings its own leading space, so the list can be appended directly to
        // either command.
        ppms += " '" + ppm + "'";
        src.push_back(f);
    }
    const std::string im = dir.file("im.gif"), pil = dir.file("pil.gif");
    // A delay of 12 hundredths equals the 120 milliseconds given to the imaging library below.
    ASSERT_EQ(peer::run(kConvert + " -delay 12 -loop 0" + ppms + " '" + im + "'"), 0);
    const std::string script =
        "import sys\nfrom PIL import Image\n"
        "frames = [Image.open(f) for f in sys.argv[2:]]\n"
        "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=120, loop=0)\n";
    peer::spit(dir.file("save.py"), std::vector<uint8_t>(script.begin(), script.end()));
    ASSERT_EQ(peer::run(kPython + " '" + dir.file("save.py") + "' '" + pil + "'" + ppms), 0);

    for (const std::string &gif : {im, pil}) {
        // Starts at a value that no count can have, so a call that left it unset would fail the
        // comparison.
        int n = -1;
        ASSERT_EQ(count_images(gif, &n), QIM_OK) << gif;
        EXPECT_EQ(n, 3) << gif;
    }
    // ImageMagick writes whole frames: each reads back as its source.  (The
    // imaging library stores only the changed part of a later frame.)
    for (int i = 0; i < 3; ++i) {
        testimg::Image mine;
        // Indexes count from 0, so 0 to 2 cover the three frames.
        const std::string opt = "index=" + std::to_string(i);
        ASSERT_EQ(testimg::read_image(im, QIM_FT_GIF, opt.c_str(), &mine), QIM_OK) << i;
        EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(mine), src[size_t(i)]), "") << i;
    }
    // Only the first frame is compared here, because it has no earlier frame to build on and is
    // stored whole.
    testimg::Image first;
    ASSERT_EQ(testimg::read_image(pil, QIM_FT_GIF, "", &first), QIM_OK);
    EXPECT_EQ(testimg::compare_pixels(peer::to_rgb(first), src[0]), "");
}

}  // namespace
