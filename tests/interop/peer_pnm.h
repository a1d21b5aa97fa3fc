// Helpers for tests that run peer tools: whether a tool is there, a scratch
// folder, running a command, and the plain P4/P5/P6 files most peers take and
// give, read and written here independently of the library's own codecs.
#pragma once

#include "images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace peer {

inline bool have(const std::string &tool) { return access(tool.c_str(), X_OK) == 0; }

// The first of `tools` that is not installed; empty when all are.
inline std::string missing(std::initializer_list<std::string> tools) {
    for (const std::string &tool : tools)
        if (!have(tool)) return tool;
    return {};
}

// Skips the running test unless every tool named is installed.  A macro, so
// that the skip leaves the test itself and not only a helper it calls.
#define PEER_NEED(...)                                                                   \
    do {                                                                                 \
        const std::string peer_missing_ = ::peer::missing({__VA_ARGS__});               \
        if (!peer_missing_.empty()) GTEST_SKIP() << peer_missing_ << " is not installed"; \
    } while (0)

inline int run(const std::string &cmd) { return std::system((cmd + " 2>/dev/null").c_str()); }

// What a command prints on its standard output.
inline std::string output_of(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A scratch folder removed when the holder goes.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vlqim-peer-XXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

inline std::vector<uint8_t> slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool spit(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Reads a P4, P5 or P6 file with a maximum of 255 (P4: 1 = black).  P5 gives
// an 8-bit picture whose index is the grey level (identity grey palette),
// P6 a 24-bit one, P4 a 1-bit one with palette white, black.
inline bool read_pnm(const std::string &path, testimg::Image *img) {
    const std::vector<uint8_t> f = slurp(path);
    size_t pos = 0;
    auto skip_space = [&] {
        for (;;) {
            while (pos < f.size() && std::isspace(f[pos])) ++pos;
            if (pos < f.size() && f[pos] == '#') {
                while (pos < f.size() && f[pos] != '\n') ++pos;
                continue;
            }
            return;
        }
    };
    auto number = [&](int *v) {
        skip_space();
        if (pos >= f.size() || !std::isdigit(f[pos])) return false;
        *v = 0;
        while (pos < f.size() && std::isdigit(f[pos])) *v = *v * 10 + (f[pos++] - '0');
        return true;
    };
    if (f.size() < 2 || f[0] != 'P' || (f[1] != '4' && f[1] != '5' && f[1] != '6')) return false;
    const char kind = char(f[1]);
    pos = 2;
    int w, h, max = 1;
    if (!number(&w) || !number(&h)) return false;
    if (kind != '4' && (!number(&max) || max != 255)) return false;
    ++pos;  // the one white-space character before the samples
    const int depth = kind == '4' ? 1 : kind == '5' ? 8 : 24;
    *img = testimg::make_image(w, h, depth);
    const size_t line = kind == '4' ? size_t((w + 7) / 8) : size_t(w) * (kind == '5' ? 1 : 3);
    if (f.size() < pos + line * size_t(h)) return false;
    for (int y = 0; y < h; ++y) {
        const uint8_t *src = f.data() + pos + line * size_t(y);
        for (int x = 0; x < w; ++x) {
            if (kind == '4') img->set_pixel(x, y, (src[x / 8] >> (7 - x % 8)) & 1);
            else if (kind == '5') img->set_pixel(x, y, src[x]);
            else img->set_pixel(x, y, uint32_t(src[3 * x]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x + 2]);
        }
    }
    for (int i = 0; i < 256; ++i) img->pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    if (kind == '4') img->pal[0] = {255, 255, 255}, img->pal[1] = {0, 0, 0};
    return true;
}

// The same as a value: a picture of width 0 when the file is not one of those.
inline testimg::Image read_pnm(const std::string &path) {
    testimg::Image img;
    if (!read_pnm(path, &img)) img = testimg::Image();
    return img;
}

// Writes a 24-bit picture as P6, an 8-bit one as P5 of its palette's red
// levels (use a grey palette), a 1-bit one as P4 (1 where the colour is dark).
inline bool write_pnm(const std::string &path, const testimg::Image &img) {
    std::ostringstream head;
    const char *magic = img.depth() == 24 ? "P6\n" : img.depth() == 1 ? "P4\n" : "P5\n";
    head << magic << img.width() << " " << img.height() << (img.depth() == 1 ? "\n" : "\n255\n");
    std::string s = head.str();
    std::vector<uint8_t> out(s.begin(), s.end());
    for (int y = 0; y < img.height(); ++y) {
        uint8_t bits = 0;
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t v = img.pixel(x, y);
            if (img.depth() == 24) {
                out.push_back(uint8_t(v >> 16));
                out.push_back(uint8_t(v >> 8));
                out.push_back(uint8_t(v));
            } else if (img.depth() == 1) {
                const PaletteEntry &e = img.pal[v];
                if (e.r + e.g + e.b < 3 * 128) bits |= uint8_t(0x80 >> (x % 8));
                if (x % 8 == 7 || x == img.width() - 1) {
                    out.push_back(bits);
                    bits = 0;
                }
            } else {
                out.push_back(img.pal[v].r);
            }
        }
    }
    return spit(path, out);
}

// The colours of a picture as a 24-bit one (an indexed picture through its
// palette; a 24-bit one as it is).
inline testimg::Image to_rgb(const testimg::Image &img) {
    if (img.depth() == 24) return img;
    testimg::Image out = testimg::make_image(img.width(), img.height(), 24);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const PaletteEntry &e = img.pal[img.pixel(x, y)];
            out.set_pixel(x, y, uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b);
        }
    return out;
}

// Largest difference of any channel between two pictures of the same size
// (colours through the palettes at depths up to 8); -1 if the sizes differ.
inline int max_difference(const testimg::Image &a, const testimg::Image &b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    auto colour = [](const testimg::Image &im, int x, int y) {
        const uint32_t v = im.pixel(x, y);
        if (im.depth() == 24) return v;
        const PaletteEntry &e = im.pal[v];
        return uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b;
    };
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const uint32_t p = colour(a, x, y), q = colour(b, x, y);
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int((p >> (8 * c)) & 0xFF) - int((q >> (8 * c)) & 0xFF));
                if (d > worst) worst = d;
            }
        }
    return worst;
}

}  // namespace peer
