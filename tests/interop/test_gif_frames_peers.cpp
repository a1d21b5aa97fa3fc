// Optimised animations as peers write them (Python's imaging library with
// optimize, gifsicle -O2, ImageMagick -layers optimize): frames stored as
// sub-rectangles over what the frames before left, with background and
// previous disposal, transparent pixels, local colour tables, varied delays
// and a loop count of 3.  The library's composed frames are the frames the
// animation was made of, and what the imaging library composes; the delays
// and the loop count are the file's.
#include "images.h"
#include "peer_pnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kConvert = "/usr/bin/convert";
const std::string kGifsicle = "/usr/bin/gifsicle";
const std::string kPython = "/usr/bin/python3";  // Debian's, with python3-pil

constexpr int kW = 48, kH = 32, kFrames = 6;
const int kDelays[kFrames] = {5, 20, 13, 40, 7, 9};

bool have_pil() { return peer::have(kPython) && peer::run(kPython + " -c 'import PIL.Image'") == 0; }

// The frames the animations are made of: a square moving right, another
// that comes for two frames and goes, a disc in one frame, over a striped
// background (opaque) or over nothing (index 0, transparent).
testimg::Image source_frame(int k, bool transparent) {
    testimg::Image f = testimg::make_image(kW, kH, 8);
    const PaletteEntry colours[6] = {{240, 240, 230}, {200, 30, 30}, {30, 160, 40},
                                     {20, 40, 200},   {250, 200, 0}, {90, 90, 90}};
    for (int i = 0; i < 6; ++i) f.pal[i] = colours[i];
    if (transparent) f.pal[0] = {0, 0, 0};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int v = 0;
            if (!transparent && y < 4 && x % 8 < 4) v = 5;
            if (x >= 4 + 6 * k && x < 12 + 6 * k && y >= 10 && y < 18) v = 1;
            if ((k == 2 || k == 3) && x >= 30 && x <= 40 && y >= 20 && y <= 28) v = 3;
            if (k == 4 && (x - 8) * (x - 8) + (y - 24) * (y - 24) <= 36) v = 2;
            f.set_pixel(x, y, uint32_t(v));
        }
    return f;
}

uint32_t rgb_of(const PaletteEntry &p) { return uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b; }

// A frame as colours 0xRRGGBB, top row first.
std::vector<uint32_t> colours_of(const testimg::Image &f) {
    std::vector<uint32_t> out;
    for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x)
            out.push_back(f.depth() == 24 ? f.pixel(x, y) : rgb_of(f.pal[f.pixel(x, y)]));
    return out;
}

struct Sequence {
    QimStatus rc = -1;
    QimSequenceInfo seq{};
    std::vector<testimg::Image> frames;
    std::vector<QimFrameInfo> info;
};

Sequence read_sequence(const std::string &fn) {
    Sequence s;
    const int fd = qim_io_open(fn.c_str(), QIM_MODE_READ);
    ImageHeader ih{};
    PaletteEntry pal[256]{};
    s.rc = qim_read_begin(fn.c_str(), fd, QIM_FT_GIF, &ih, pal, &s.seq, "");
    if (s.rc == QIM_OK) {
        for (int k = 0; k < s.seq.n_frames && s.rc == QIM_OK; ++k) {
            testimg::Image f = testimg::make_image(ih.width, ih.height, ih.depth);
            std::memcpy(f.pal, pal, sizeof pal);
            QimFrameInfo info{};
            s.rc = qim_read_frame(fd, QIM_FT_GIF, &ih, f.data.data(), &info);
            s.frames.push_back(f);
            s.info.push_back(info);
        }
        qim_read_end(fd, QIM_FT_GIF, &ih);
    }
    qim_io_close(fd);
    return s;
}

class GifFramesPeers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    peer::TempDir dir;

    // The frames as one-image GIFs (index 0 transparent in the second set):
    // what every peer reads.
    std::string write_sources(bool transparent) {
        std::string list;
        for (int k = 0; k < kFrames; ++k) {
            const std::string fn = dir.file(std::string(transparent ? "t" : "s") + std::to_string(k) + ".gif");
            EXPECT_EQ(testimg::write_image(fn, QIM_FT_GIF, source_frame(k, transparent), transparent ? "transcol=0" : ""),
                      QIM_OK);
            list += " '" + fn + "'";
        }
        return list;
    }
};

TEST_F(GifFramesPeers, OptimisedAnimationsReadAsTheirFrames) {
    PEER_NEED(kConvert, kGifsicle);
    if (!have_pil()) GTEST_SKIP() << "python3-pil is not installed";

    const std::string pil_save =
        "import sys\nfrom PIL import Image\n"
        "out, transparent = sys.argv[1], sys.argv[2] == '1'\n"
        "frames = [Image.open(f) for f in sys.argv[3:]]\n"
        "extra = dict(transparency=0, disposal=2) if transparent else dict(disposal=[1, 1, 1, 3, 1, 1])\n"
        "frames[0].save(out, save_all=True, append_images=frames[1:], optimize=True,\n"
        "               duration=[50, 200, 130, 400, 70, 90], loop=3, **extra)\n";
    // The imaging library's frames: counts, loop, durations, then each
    // frame's RGBA bytes into a file.
    const std::string pil_dump =
        "import sys\nfrom PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(im.n_frames, im.info.get('loop'), *im.getpalette()[:3])\n"
        "for i in range(im.n_frames):\n"
        "    im.seek(i)\n"
        "    print(im.info.get('duration'))\n"
        "    open(sys.argv[2] % i, 'wb').write(im.convert('RGBA').tobytes())\n";
    peer::spit(dir.file("save.py"), std::vector<uint8_t>(pil_save.begin(), pil_save.end()));
    peer::spit(dir.file("dump.py"), std::vector<uint8_t>(pil_dump.begin(), pil_dump.end()));

    std::string gifsicle_delays[2], convert_delays[2];
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < kFrames; ++k) {
            const std::string fn = dir.file(std::string(t ? "t" : "s") + std::to_string(k) + ".gif");
            gifsicle_delays[t] += " -d" + std::to_string(kDelays[k]) + " '" + fn + "'";
            convert_delays[t] += " -delay " + std::to_string(kDelays[k]) + " '" + fn + "'";
        }

    // What the fixtures hold between them.
    std::set<int> disposals;
    bool sub_rectangle = false, transparency = false, local_tables = false, colour_frames = false;

    for (int t = 0; t < 2; ++t) {
        const bool transparent = t == 1;
        const std::string sources = write_sources(transparent);
        struct Peer { std::string name, command; };
        const std::string gif = dir.file("anim.gif");
        const Peer peers[] = {
            {"imaging library", kPython + " '" + dir.file("save.py") + "' '" + gif + "' " + (transparent ? "1" : "0") + sources},
            {"gifsicle -O2", kGifsicle + " -O2 --loopcount=3" + std::string(transparent ? " --disposal=background" : "") +
                                 gifsicle_delays[t] + " -o '" + gif + "'"},
            // ImageMagick stores one repeat less than it is given.
            {"convert -layers optimize", kConvert + (transparent ? " -dispose background" : "") + convert_delays[t] +
                                             " -loop 4 -layers optimize '" + gif + "'"},
        };
        for (const Peer &p : peers) {
            const std::string name = p.name + (transparent ? ", transparent frames" : ", opaque frames");
            std::remove(gif.c_str());
            ASSERT_EQ(peer::run(p.command), 0) << name;

            const Sequence mine = read_sequence(gif);
            ASSERT_EQ(mine.rc, QIM_OK) << name;
            ASSERT_EQ(mine.seq.n_frames, kFrames) << name;
            EXPECT_EQ(mine.seq.loop, 3) << name;
            ASSERT_EQ(mine.frames.size(), size_t(kFrames));
            EXPECT_EQ(mine.frames[0].width(), kW);
            EXPECT_EQ(mine.frames[0].height(), kH);
            for (int k = 0; k < kFrames; ++k) {
                EXPECT_EQ(mine.info[k].delay, kDelays[k]) << name << " frame " << k;
                disposals.insert(mine.info[k].disposal);
                sub_rectangle |= mine.info[k].width < kW || mine.info[k].height < kH;
                transparency |= mine.info[k].transparent >= 0;
            }
            colour_frames |= mine.frames[0].depth() == 24;
            local_tables |= mine.frames[0].depth() == 24;

            // Against the frames the animation was made of; where they are
            // transparent, the screen's background shows, the same colour
            // as in a corner no frame ever draws on.
            const uint32_t background = colours_of(mine.frames[0])[size_t(kW - 1)];
            for (int k = 0; k < kFrames; ++k) {
                const testimg::Image src = source_frame(k, transparent);
                const std::vector<uint32_t> got = colours_of(mine.frames[size_t(k)]);
                int wrong = 0;
                std::string first;
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        const uint32_t index = src.pixel(x, y);
                        const uint32_t want = transparent && index == 0 ? background : rgb_of(src.pal[index]);
                        if (got[size_t(y * kW + x)] != want && wrong++ == 0)
                            first = std::to_string(x) + "," + std::to_string(y);
                    }
                EXPECT_EQ(wrong, 0) << name << " frame " << k << ": first at " << first;
            }

            // Against the imaging library's composition, where it shows a
            // pixel (alpha 255).  Where no image has drawn (the screen before
            // the first, and what a disposal puts back of it) it paints
            // colour 0 of the global table, and gifsicle and the format's
            // definition the background colour: those pixels are left to the
            // comparison with the sources.  With its count, loop and
            // durations.
            std::istringstream pil(peer::output_of(kPython + " '" + dir.file("dump.py") + "' '" + gif + "' '" +
                                             dir.file("pil%d.rgba") + "'"));
            int n = 0, r = 0, g = 0, b = 0;
            std::string loop;
            pil >> n >> loop >> r >> g >> b;
            const uint32_t pil_screen = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
            EXPECT_EQ(n, kFrames) << name;
            EXPECT_EQ(loop, "3") << name;
            for (int k = 0; k < n && k < kFrames; ++k) {
                int ms = -1;
                pil >> ms;
                EXPECT_EQ(ms, kDelays[k] * 10) << name << " frame " << k;
                const std::vector<uint8_t> rgba = peer::slurp(dir.file("pil" + std::to_string(k) + ".rgba"));
                ASSERT_EQ(rgba.size(), size_t(kW * kH * 4)) << name << " frame " << k;
                const std::vector<uint32_t> got = colours_of(mine.frames[size_t(k)]);
                int wrong = 0, shown = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    const uint8_t *p = &rgba[4 * i];
                    if (p[3] != 255) continue;
                    const uint32_t seen = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                    if (seen == pil_screen && got[i] == background) continue;
                    ++shown;
                    if (got[i] != seen) ++wrong;
                }
                EXPECT_EQ(wrong, 0) << name << " frame " << k;
                EXPECT_GE(shown, 64) << name << " frame " << k;  // the moving square at least
            }
        }
    }
    // Every way of storing frames came up.
    EXPECT_TRUE(disposals.count(2) && disposals.count(3)) << "disposals seen: " << disposals.size();
    EXPECT_TRUE(sub_rectangle);
    EXPECT_TRUE(transparency);
    EXPECT_TRUE(local_tables && colour_frames);
}

}  // namespace
