// Converting a band of rows at a time (qim_convert_rows): for every pair of
// formats that converts so, the file written is the one the whole-picture
// path (qim_read_data, then qim_write) writes, and a damaged or refused file
// fails with that path's status, on the same side.
#include "images.h"
#include "memfs.h"
#include "parallel.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using testimg::Image;

using Bytes = std::vector<uint8_t>;

// The formats that ShortWritesFailOnTheWriterSide writes to. PGM is in the list but is skipped
// there, because that test's input has 24 bits and the greymap writer takes 8.
const int kStreamFormats[] = {QIM_FT_BMP, QIM_FT_PGM, QIM_FT_PPM, QIM_FT_JPEG, QIM_FT_PCX, QIM_FT_TARGA, QIM_FT_PNG, QIM_FT_TIFF};

// Names a format for the trace messages. A format without a case of its own comes out as "gif", so
// a new format needs a case here or failures will be reported under the wrong name.
const char *ext_of(int ft) {
    switch (ft) {
    case QIM_FT_BMP: return "bmp";
    case QIM_FT_PGM: return "pgm";
    case QIM_FT_PPM: return "ppm";
    case QIM_FT_JPEG: return "jpg";
    case QIM_FT_PCX: return "pcx";
    case QIM_FT_TARGA: return "tga";
    case QIM_FT_PNG: return "png";
    case QIM_FT_TIFF: return "tif";
    }
    return "gif";
}

// What one conversion gave: its status (libjpeg's messages by their text,
// whose slot numbers differ from call to call), the side that failed and
// the file written.
struct Outcome {
    // The defaults describe a conversion that went well. A path that returns early therefore has
    // to set the side itself, and one that stops at the header leaves the missing rows at 0, 0.
    QimStatus rc = QIM_OK;
    int side = QIM_SIDE_NONE;
    Bytes file;
    int32_t missing_first = 0, missing_count = 0;  // qim_missing_rows after the read
};

// Both paths ask right after the call that reads the pixels, before they look at its status, so a
// failed read has its missing rows recorded too.
void note_missing_rows(Outcome *o) { qim_missing_rows(&o->missing_first, &o->missing_count); }

std::string describe(const Outcome &o) {
    return std::to_string(o.rc) + " (" + qim_err(o.rc) + ") on side " + std::to_string(o.side);
}

bool same_status(const Outcome &a, const Outcome &b) {
    // The sides must agree first. Equal codes then match outright; different codes match when both
    // are 1910 or more and have the same text, so 1910 and 1912 with one message are the same
    // failure, while 1910 and QIM_READ_FAILED are not. The text is looked up here, as an Outcome
    // keeps just the number. Making one side a std::string makes == compare characters rather than
    // pointers.
    return a.side == b.side && (a.rc == b.rc || (a.rc >= 1910 && b.rc >= 1910 && std::string(qim_err(a.rc)) == qim_err(b.rc)));
}

Bytes file_bytes(const std::string &name) {
    // A name that is not there gives an empty vector, as an empty file does, so a check for
    // empty() covers both a file never made and one made but not written to.
    const Bytes *f = memfs::get(name);
    return f ? *f : Bytes{};
}

// A palette picture as the 24-bit picture of its colours, the reader's
// header kept.
Image widened(const Image &img) {
    if (img.depth() == 24) return img;
    Image wide = testimg::make_image(img.width(), img.height(), 24);
    // Copying the header brings the palette picture's depth with it, so the depth has to be set to
    // 24 again afterwards. The pixel storage was already made for 24 bits by make_image.
    wide.ih = img.ih;
    wide.ih.depth = 24;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // The pixel value is the index into the palette. The colour is packed with red on top:
            // an entry of 1, 2, 3 becomes 0x010203.
            const PaletteEntry &e = img.pal[img.pixel(x, y)];
            wide.set_pixel(x, y, uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b);
        }
    return wide;
}

// The whole-picture path: read all of `in` (`widen`: then widen it), then
// write it to "whole.out".
Outcome convert_whole(const std::string &in, int in_ft, const char *ropt, int out_ft, const char *wopt,
                      bool widen = false) {
    Outcome o;
    Image img;
    o.rc = testimg::read_image(in, in_ft, ropt, &img);
    // Taken before the status is checked and before qim_write runs, so the numbers belong to the
    // read alone.
    note_missing_rows(&o);
    if (o.rc != QIM_OK) {
        // A read that fails returns before "whole.out" is touched, so the file stays empty in the
        // Outcome. The tests therefore compare files only where the whole path succeeded.
        o.side = QIM_SIDE_READ;
        return o;
    }
    if (widen) img = widened(img);
    // Takes away what the conversion before left under this name; otherwise its bytes could be
    // mistaken for the result of this one.
    memfs::remove("whole.out");
    const int fd = qim_io_create("whole.out", QIM_MODE_WRITE);
    o.rc = qim_write("whole.out", fd, out_ft, &img.ih, img.pal, img.data.data(), wopt);
    qim_io_close(fd);
    // The read has succeeded by now, so a bad status can only be the writer's. The bytes it
    // managed to write are still collected below.
    if (o.rc != QIM_OK) o.side = QIM_SIDE_WRITE;
    o.file = file_bytes("whole.out");
    return o;
}

// The same through qim_convert_rows (or qim_convert_rows_widened) into
// "rows.out".
Outcome convert_by_rows(const std::string &in, int in_ft, const char *ropt, int out_ft, const char *wopt,
                        bool widen = false) {
    Outcome o;
    ImageHeader ih{};
    PaletteEntry pal[256]{};
    const int in_fd = qim_io_open(in.c_str(), QIM_MODE_READ);
    // The order is fixed: the header fills `ih`, which the palette call needs, and the conversion
    // needs both. A failure in either counts as the reader's, which is the side convert_whole
    // gives when read_image fails on the same file.
    o.rc = qim_read_header(in.c_str(), in_fd, in_ft, &ih, ropt);
    if (o.rc == QIM_OK) o.rc = qim_read_palette(in_fd, in_ft, &ih, pal);
    if (o.rc != QIM_OK) {
        qim_io_close(in_fd);
        o.side = QIM_SIDE_READ;
        return o;
    }
    memfs::remove("rows.out");
    const int out_fd = qim_io_create("rows.out", QIM_MODE_WRITE);
    // Set to a value the tests do not expect, so that a conversion that forgets to report its side
    // shows up in the comparison instead of passing with the default.
    o.side = -1;
    // Both functions have the same signature, so one call below serves the plain and the widening
    // conversion.
    const auto convert = widen ? qim_convert_rows_widened : qim_convert_rows;
    o.rc = convert(in_fd, in_ft, &ih, pal, "rows.out", out_fd, out_ft, wopt, &o.side);
    note_missing_rows(&o);
    qim_io_close(out_fd);
    qim_io_close(in_fd);
    // Collected after both descriptors are closed and whatever the status was. After a failure it
    // may hold the bands written before the damage was met, where the whole-picture path would
    // have written nothing.
    o.file = file_bytes("rows.out");
    return o;
}

// The header qim_read_header gives for `in`.
ImageHeader header_of(const char *in, int in_ft, const char *ropt) {
    ImageHeader ih{};
    const int fd = qim_io_open(in, QIM_MODE_READ);
    // EXPECT rather than ASSERT, since googletest's ASSERT macros need a function that returns
    // void. After a failure the header is still returned, as far as it was filled.
    EXPECT_EQ(qim_read_header(in, fd, in_ft, &ih, ropt), QIM_OK) << in;
    qim_io_close(fd);
    return ih;
}

// The ASSERT leaves this helper, not the test that called it: a test goes on after a failed write
// and then works on a missing or partial file, so the first failure reported is the one to look
// at.
void put_file(const std::string &name, int ft, const Image &img, const char *opt = "") {
    ASSERT_EQ(testimg::write_image(name, ft, img, opt), QIM_OK) << name;
}

// A grey JPEG file, which the library itself does not write.
Bytes grey_jpeg(int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, which will do for a file made
    // from fixed, valid settings.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // With a null buffer and a size of 0 libjpeg allocates the buffer and enlarges it as needed.
    // `out` and `size` have their final values only after jpeg_finish_compress, and the buffer is
    // the caller's to free.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // jpeg_set_defaults picks its settings by the input colour space, so in_color_space has to be
    // set before this call.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        // A slanted ramp that wraps at 256: x = 36, y = 2 gives 252 + 6 = 258, stored as 2.
        for (int x = 0; x < w; ++x) row[size_t(x)] = uint8_t(x * 7 + y * 3);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&c);
    // jpeg_destroy_compress does not release the memory destination's buffer. The bytes were
    // copied out above, so it can go now.
    std::free(out);
    return bytes;
}

// The same Bitmap stored top-down: a negative height and the rows reversed.
Bytes top_down(const Bytes &bmp, int stride, int height) {
    Bytes b = bmp;
    // The height is a signed 32-bit little-endian number at offset 22. For 200 rows, -200 is
    // 0xFFFFFF38 and is stored as 38 FF FF FF.
    const uint32_t neg = uint32_t(-height);
    for (int i = 0; i < 4; ++i) b[22 + size_t(i)] = uint8_t(neg >> (8 * i));
    // The two low bytes of the pixel offset are enough for these files, whose pixels follow a
    // short header and at most a 256-entry palette.
    const size_t off = b[10] | b[11] << 8;
    // Reads from `bmp` and writes to the copy, so a row already replaced is not read again. Row 0
    // of the result is the last one stored, row height - 1 the first. `stride` must be the row
    // length in the file, padding included.
    for (int y = 0; y < height; ++y)
        std::copy_n(bmp.begin() + long(off) + long(stride) * (height - 1 - y), stride,
                    b.begin() + long(off) + long(stride) * y);
    return b;
}

// A picture with runs of repeated pixels that cross the ends of its rows.
Image runs_image(int width, int height, int depth) {
    Image img = testimg::pattern_image(width, height, depth);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Counts pixels through the whole picture, not by row, so that runs of 9 pass over row
            // ends. At width 1001 the pixels 999 to 1007 share the value 111 % 13 = 7: two at the
            // end of row 0 and seven at the start of row 1.
            const uint32_t v = uint32_t((y * width + x) / 9 % 13);
            // With v at most 12 the product never carries between channels: 12 * 0x0D0B07 gives
            // 156, 132 and 84. For palette pictures the remainder keeps the index inside the
            // depth, so at 4 and 8 bits v stays as it is.
            img.set_pixel(x, y, depth == 24 ? v * 0x0D0B07 : v % (1u << depth));
        }
    return img;
}

// The pixels of an uncompressed Targa file as the library writes it, in
// run-length packets that run on across lines: runs where pixels repeat,
// raw packets between them.
Bytes targa_rle(const Bytes &tga) {
    const size_t bpp = tga[16] / 8;
    // The pixels start after the 18-byte header, the ID field whose length is byte 0, and the
    // colour map if byte 1 says there is one. The map is taken to have 3-byte entries, their
    // number in bytes 5 and 6.
    const size_t head = 18 + tga[0] + (tga[1] ? size_t(tga[5] | tga[6] << 8) * 3 : 0);
    Bytes out(tga.begin(), tga.begin() + long(head));
    // Adding 8 to the image type turns the uncompressed kind into its run-length kind: 1 becomes 9
    // for colour-mapped pictures, 2 becomes 10 for true colour.
    out[2] = uint8_t(out[2] + 8);
    const uint8_t *px = tga.data() + head;
    // Everything after the head counts as pixels, so the input must end with its last pixel. The
    // rows are not looked at again, which is what lets packets go on across lines.
    const size_t n = (tga.size() - head) / bpp;
    const auto same = [&](size_t a, size_t b) { return std::equal(px + a * bpp, px + (a + 1) * bpp, px + b * bpp); };
    for (size_t i = 0; i < n;) {
        // Counts equal pixels from i on, up to 128, the most a packet can hold. A count of 1 means
        // the pixel does not repeat and a raw packet begins.
        size_t run = 1;
        while (run < 128 && i + run < n && same(i, i + run)) ++run;
        // A raw packet grows until 128 pixels, the end, or a pixel that starts a run. For A B C C
        // C it takes A and B and stops at the first C, giving 0x01 A B and then 0x82 C.
        size_t raw = run > 1 ? 0 : 1;
        while (raw && raw < 128 && i + raw < n && !(i + raw + 1 < n && same(i + raw, i + raw + 1))) ++raw;
        // The low seven bits hold the count less one, and the top bit marks a run. After a run's
        // count byte one pixel is stored, after a raw count all of its pixels.
        out.push_back(uint8_t(raw ? raw - 1 : 0x80 | (run - 1)));
        out.insert(out.end(), px + i * bpp, px + (i + (raw ? raw : 1)) * bpp);
        i += raw ? raw : run;
    }
    return out;
}

// A PCX file of `img` (8 or 24 bits, or 4 bits as four bit planes) whose
// runs go on from one plane line into the next, as some writers store
// them; header and palette as the library writes them.
Bytes pcx_across_lines(const Bytes &pcx, const Image &img) {
    const int w = img.width(), depth = img.depth();
    const int planes = depth == 24 ? 3 : depth == 4 ? 4 : 1;
    // Four-plane lines have one bit a pixel, rounded up to an even number of bytes: 333 pixels
    // give 348 / 16 = 21 words, 42 bytes. Other depths keep the line length that the library put
    // into header bytes 66 and 67.
    const size_t bpl = depth == 4 ? size_t((w + 15) / 16 * 2) : size_t(pcx[66] | pcx[67] << 8);
    Bytes out(pcx.begin(), pcx.begin() + 128);
    // The 4-bit picture is stored here as planes whatever layout the library chose, so bits per
    // pixel (byte 3), planes (byte 65) and line length have to be changed to match the lines built
    // below.
    if (depth == 4) {
        out[3] = 1;
        out[65] = 4;
        out[66] = uint8_t(bpl);
        out[67] = uint8_t(bpl >> 8);
    }
    Bytes lines;
    for (int y = 0; y < img.height(); ++y)
        for (int plane = 0; plane < planes; ++plane) {
            // Starts at zero, so the bytes or bits past the picture's width are zero padding.
            Bytes line(bpl, 0);
            for (int x = 0; x < w; ++x) {
                const uint32_t v = img.pixel(x, y);
                // Plane 0 is red, 1 green and 2 blue, taken with shifts of 16, 8 and 0. In the
                // 4-bit case plane p collects bit p of the index, the leftmost pixel in the top
                // bit.
                if (depth == 24) line[size_t(x)] = uint8_t(v >> (16 - 8 * plane));
                else if (depth == 8) line[size_t(x)] = uint8_t(v);
                else if (v >> plane & 1) line[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
            // The plane lines are joined into one stream first, so that the coder below sees no
            // line ends and its runs can cross them.
            lines.insert(lines.end(), line.begin(), line.end());
        }
    for (size_t i = 0; i < lines.size();) {
        size_t run = 1;
        while (run < 63 && i + run < lines.size() && lines[i + run] == lines[i]) ++run;
        // A count byte has its two top bits set and holds up to 63. A single byte of 0xC0 or more
        // needs one too, or it would be read as a count: 0xC5 alone is stored as C1 C5, 0x12 alone
        // as 12, and five of 0x12 as C5 12.
        if (run > 1 || lines[i] >= 0xC0) out.push_back(uint8_t(0xC0 | run));
        out.push_back(lines[i]);
        i += run;
    }
    // The 256-colour palette is the last 769 bytes of the file: a marker byte and 256 entries of 3
    // bytes.
    if (depth == 8) out.insert(out.end(), pcx.end() - 769, pcx.end());
    return out;
}

class ConvertRows : public ::testing::Test {
protected:
    // The tests work on files in memory. The host's file functions are put back after each one, so
    // tests outside this fixture are not affected.
    void SetUp() override { memfs::install(); }
    void TearDown() override { memfs::install_host(); }
};

TEST_F(ConvertRows, WritesTheFileTheWholePictureWrites) {
    // Pictures of one row, of odd widths (rows with padding), and of more
    // rows than one band holds but not a multiple of it (a band is 128 KB).
    struct Picture {
        const char *name;
        int ft, width, height, depth;
        const char *write_opt = "";  // how the input was written
    };
    // A 1001-pixel row of 24 bits takes about 3 KB, so 43 rows fit a band and 200 rows make four
    // full bands and one of 28. The 1024-pixel rows of 3072 bytes go 42 to a band, which leaves 6
    // of the 300 rows for the last.
    const Picture pictures[] = {
        {"one.ppm", QIM_FT_PPM, 1, 1, 24},
        {"row.ppm", QIM_FT_PPM, 13, 1, 24},
        {"tall.ppm", QIM_FT_PPM, 1001, 200, 24},
        {"wide.ppm", QIM_FT_PPM, 1024, 300, 24},  // rows without padding
        {"tall.pgm", QIM_FT_PGM, 1001, 600, 8},
        {"wide.pgm", QIM_FT_PGM, 1024, 600, 8},
        {"tall24.bmp", QIM_FT_BMP, 1001, 200, 24},
        {"tall8.bmp", QIM_FT_BMP, 999, 600, 8},
        {"os2.bmp", QIM_FT_BMP, 77, 5, 4, "1.1"},
        {"one1.bmp", QIM_FT_BMP, 4001, 700, 1},
        {"tall.jpg", QIM_FT_JPEG, 1001, 200, 24},
        {"prog.jpg", QIM_FT_JPEG, 301, 90, 24, "prog"},
        {"one.pcx", QIM_FT_PCX, 1, 1, 24},
        {"tall.pcx", QIM_FT_PCX, 1001, 200, 24},
        {"tall8.pcx", QIM_FT_PCX, 999, 300, 8},
        {"tall4.pcx", QIM_FT_PCX, 333, 100, 4},
        {"tall1.pcx", QIM_FT_PCX, 1001, 300, 1},
        {"one.tga", QIM_FT_TARGA, 1, 1, 24},
        {"tall.tga", QIM_FT_TARGA, 1001, 200, 24},
        {"down.tga", QIM_FT_TARGA, 1001, 200, 24, "ydown"},
        {"tall8.tga", QIM_FT_TARGA, 999, 300, 8},
        {"w16.tga", QIM_FT_TARGA, 501, 130, 24, "16"},
        {"w32.tga", QIM_FT_TARGA, 501, 130, 24, "32,ydown"},
        {"tall.png", QIM_FT_PNG, 1001, 200, 24},
        {"tall8.png", QIM_FT_PNG, 999, 600, 8, "level=1"},
        {"four.png", QIM_FT_PNG, 77, 5, 4},
        {"one1.png", QIM_FT_PNG, 4001, 70, 1},
    };
    for (const Picture &p : pictures) {
        Image img = testimg::pattern_image(p.width, p.height, p.depth, uint32_t(p.width + p.height));
        if (p.ft == QIM_FT_PGM)  // the greymap reader's own palette
            for (int i = 0; i < 256; ++i) img.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        put_file(p.name, p.ft, img, p.write_opt);
    }
    memfs::put("grey.jpg", grey_jpeg(333, 170));
    // Run-length Targa files, bottom-up and top-down, of every pixel size,
    // and PCX files whose runs cross lines.
    const struct { const char *name; int width, height, depth; const char *opt; } runs[] = {
        {"rle1", 1, 1, 24, ""},        {"rle", 1001, 200, 24, ""},    {"rledown", 1001, 200, 24, "ydown"},
        {"rle8", 999, 300, 8, ""},     {"rle8down", 999, 300, 8, "ydown"}, {"rle16", 501, 130, 24, "16"},
        {"rle32", 501, 130, 24, "32"}, {"rlerow", 3001, 1, 24, ""},
    };
    for (const auto &r : runs) {
        const Image img = runs_image(r.width, r.height, r.depth);
        // "plain.tga" is written anew for each entry and serves just as the source for targa_rle.
        // The option stays in force, as the header and pixel order are carried over.
        put_file("plain.tga", QIM_FT_TARGA, img, r.opt);
        memfs::put(std::string(r.name) + ".tga", targa_rle(file_bytes("plain.tga")));
    }
    for (const int depth : {4, 8, 24}) {
        const Image img = runs_image(depth == 4 ? 333 : 1001, 120, depth);
        // Gives pcx_across_lines its header and, at 8 bits, its palette. The pixels are coded
        // afresh from `img`, so the two must be the same picture.
        put_file("plain.pcx", QIM_FT_PCX, img);
        memfs::put("runs" + std::to_string(depth) + ".pcx", pcx_across_lines(file_bytes("plain.pcx"), img));
    }
    // Width, height and depth here have to match the entries for tall24.bmp and tall8.bmp above,
    // as top_down takes the row length and count on trust.
    memfs::put("down.bmp", top_down(file_bytes("tall24.bmp"), int(testimg::stride_of(1001, 24)), 200));
    memfs::put("down8.bmp", top_down(file_bytes("tall8.bmp"), int(testimg::stride_of(999, 8)), 600));
    // Samples of at most 100, scaled up as they are read.
    std::string scaled = "P6\n# scaled\n5 3 100\n";
    // 5 by 3 pixels of 3 samples make 45 bytes. The remainder by 101 keeps them within 0 to 100,
    // the maximum given in the header.
    for (int i = 0; i < 45; ++i) scaled += char(i * 37 % 101);
    memfs::put("scaled.ppm", scaled);

    const struct { const char *in; int in_ft; const char *ropt; } inputs[] = {
        {"one.ppm", QIM_FT_PPM, ""},       {"row.ppm", QIM_FT_PPM, ""},     {"tall.ppm", QIM_FT_PPM, ""},
        {"wide.ppm", QIM_FT_PPM, ""},      {"scaled.ppm", QIM_FT_PPM, ""},  {"tall.pgm", QIM_FT_PGM, ""},
        {"wide.pgm", QIM_FT_PGM, ""},      {"tall24.bmp", QIM_FT_BMP, ""},  {"tall8.bmp", QIM_FT_BMP, ""},
        {"tall8.bmp", QIM_FT_BMP, "invb"}, {"down.bmp", QIM_FT_BMP, ""},    {"down8.bmp", QIM_FT_BMP, "invb"},
        {"os2.bmp", QIM_FT_BMP, ""},       {"one1.bmp", QIM_FT_BMP, "inv"}, {"tall.jpg", QIM_FT_JPEG, ""},
        {"prog.jpg", QIM_FT_JPEG, ""},     {"grey.jpg", QIM_FT_JPEG, ""},
        {"one.pcx", QIM_FT_PCX, ""},       {"tall.pcx", QIM_FT_PCX, ""},    {"tall8.pcx", QIM_FT_PCX, ""},
        {"tall4.pcx", QIM_FT_PCX, ""},     {"tall1.pcx", QIM_FT_PCX, ""},   {"runs4.pcx", QIM_FT_PCX, ""},
        {"runs8.pcx", QIM_FT_PCX, ""},     {"runs24.pcx", QIM_FT_PCX, ""},  {"runs24.pcx", QIM_FT_PCX, "trunc"},
        {"one.tga", QIM_FT_TARGA, ""},     {"tall.tga", QIM_FT_TARGA, ""},  {"down.tga", QIM_FT_TARGA, ""},
        {"tall8.tga", QIM_FT_TARGA, ""},   {"w16.tga", QIM_FT_TARGA, ""},   {"w32.tga", QIM_FT_TARGA, ""},
        {"rle1.tga", QIM_FT_TARGA, ""},    {"rle.tga", QIM_FT_TARGA, ""},   {"rledown.tga", QIM_FT_TARGA, ""},
        {"rle8.tga", QIM_FT_TARGA, ""},    {"rle8down.tga", QIM_FT_TARGA, ""}, {"rle16.tga", QIM_FT_TARGA, ""},
        {"rle32.tga", QIM_FT_TARGA, ""},   {"rlerow.tga", QIM_FT_TARGA, ""},
        {"tall.png", QIM_FT_PNG, ""},      {"tall8.png", QIM_FT_PNG, ""},   {"four.png", QIM_FT_PNG, ""},
        {"one1.png", QIM_FT_PNG, ""},
    };
    // Writer options that change the bytes, for the writers that take them.
    const struct { int ft; const char *opt; } writes[] = {
        {QIM_FT_BMP, ""},          {QIM_FT_BMP, "1.1"},  {QIM_FT_BMP, "invb"}, {QIM_FT_BMP, "lightfg"},
        {QIM_FT_PGM, ""},          {QIM_FT_PGM, "r"},    {QIM_FT_PPM, ""},     {QIM_FT_JPEG, ""},
        {QIM_FT_JPEG, "quality=30,prog"},
        {QIM_FT_PCX, ""},          {QIM_FT_PCX, "threads=3"}, {QIM_FT_TARGA, ""}, {QIM_FT_TARGA, "ydown"},
        {QIM_FT_TARGA, "16"},      {QIM_FT_TARGA, "32"},
        {QIM_FT_PNG, ""},          {QIM_FT_PNG, "level=1"},
    };
    // Counts the pairs whose files were really compared. The branches below that `continue` do not
    // add to it.
    int converted = 0;
    for (const auto &in : inputs)
        for (const auto &w : writes) {
            SCOPED_TRACE(std::string(in.in) + " -r '" + in.ropt + "' to " + ext_of(w.ft) + " -w '" + w.opt + "'");
            // Read separately because qim_can_convert_rows needs the header, and an Outcome does
            // not carry one.
            const ImageHeader ih = header_of(in.in, in.in_ft, in.ropt);
            const Outcome whole = convert_whole(in.in, in.in_ft, in.ropt, w.ft, w.opt);
            const Outcome rows = convert_by_rows(in.in, in.in_ft, in.ropt, w.ft, w.opt);
            if (qim_can_convert_rows(in.in_ft, &ih, w.ft) != QIM_OK) {
                // Only a writer that cannot take the depth refuses here.
                EXPECT_NE(whole.rc, QIM_OK);
                // The output had already been created by convert_by_rows, so an empty file means
                // that the refused conversion wrote nothing to it.
                EXPECT_EQ(rows.rc, QIM_NOT_SUPPORTED);
                EXPECT_EQ(rows.side, QIM_SIDE_NONE);
                EXPECT_TRUE(rows.file.empty());
                continue;
            }
            if (whole.rc == QIM_BAD_OPTION) {  // a Targa pixel size given for a colour-mapped file
                EXPECT_TRUE(same_status(rows, whole)) << describe(rows);
                // The option is turned down before the first byte is written, so not even a header
                // is in the file.
                EXPECT_TRUE(rows.file.empty());
                continue;
            }
            if (std::string(in.ropt) == "trunc") {
                // Runs that cross lines, cut at each line's end: the decoding
                // falls out of step and runs out of file before the last
                // row, the same rows missing either way.
                EXPECT_EQ(whole.rc, QIM_READ_FAILED);
                EXPECT_TRUE(same_status(rows, whole)) << describe(rows);
                // Makes sure that rows are in fact missing; without it the two comparisons that
                // follow could pass on 0 and 0.
                EXPECT_GT(whole.missing_count, 0);
                EXPECT_EQ(rows.missing_first, whole.missing_first);
                EXPECT_EQ(rows.missing_count, whole.missing_count);
                continue;
            }
            ASSERT_EQ(whole.rc, QIM_OK) << describe(whole);
            ASSERT_EQ(rows.rc, QIM_OK) << describe(rows);
            EXPECT_EQ(rows.side, QIM_SIDE_NONE);
            ASSERT_FALSE(whole.file.empty());
            // Compared inside EXPECT_TRUE, and not with EXPECT_EQ, so that a difference reports
            // two sizes instead of printing the contents of both files.
            EXPECT_TRUE(rows.file == whole.file) << rows.file.size() << " bytes against " << whole.file.size();
            ++converted;
        }
    EXPECT_GT(converted, 60);  // the table has not lost its convertible pairs
}

TEST_F(ConvertRows, PairsThatDoNotConvertSoTouchNoFile) {
    Image img = testimg::pattern_image(9, 4, 8);
    put_file("pal.gif", QIM_FT_GIF, img, "ilace");
    put_file("pal.ilbm", QIM_FT_ILBM, img);
    put_file("pal.bmp", QIM_FT_BMP, img);
    put_file("rgb.ppm", QIM_FT_PPM, testimg::pattern_image(9, 4, 24));
    // An RLE8 Bitmap: its rows cannot be found without decoding those below.
    memfs::put("rle8.bmp", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54 + 8, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                 1, 0, 0, 0, 2, 0, 0, 0, 2, 7, 0, 1});
    // widen: through qim_convert_rows_widened
    const struct { const char *in; int in_ft; int out_ft; bool widen; } cases[] = {
        {"pal.gif", QIM_FT_GIF, QIM_FT_BMP, false},    // an interlaced GIF: rows in passes
        {"pal.gif", QIM_FT_GIF, QIM_FT_PPM, true},
        {"pal.ilbm", QIM_FT_ILBM, QIM_FT_PGM, false},
        {"pal.ilbm", QIM_FT_ILBM, QIM_FT_PPM, true},
        {"pal.bmp", QIM_FT_BMP, QIM_FT_GIF, false},    // a writer without rows
        {"pal.bmp", QIM_FT_BMP, QIM_FT_PPM, false},    // the writer takes 24 bits only
        {"pal.bmp", QIM_FT_BMP, QIM_FT_JPEG, false},
        {"rgb.ppm", QIM_FT_PPM, QIM_FT_PGM, false},    // and 8 bits only
        {"pal.bmp", QIM_FT_BMP, QIM_FT_PGM, true},
        {"rle8.bmp", QIM_FT_BMP, QIM_FT_BMP, false},
        {"rle8.bmp", QIM_FT_BMP, QIM_FT_PPM, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.in) + " to " + ext_of(c.out_ft) + (c.widen ? " widened" : ""));
        // The question and the conversion are chosen together, as the widening pair has its own
        // rules: an 8-bit Bitmap to PPM is refused by the plain one because of the depth, and to
        // PGM by the widening one because the rows would have 24 bits.
        const auto can_convert = c.widen ? qim_can_convert_rows_widened : qim_can_convert_rows;
        const auto convert = c.widen ? qim_convert_rows_widened : qim_convert_rows;
        ImageHeader ih{};
        PaletteEntry pal[256]{};
        const int in_fd = qim_io_open(c.in, QIM_MODE_READ);
        ASSERT_EQ(qim_read_header(c.in, in_fd, c.in_ft, &ih, ""), QIM_OK);
        ASSERT_EQ(qim_read_palette(in_fd, c.in_ft, &ih, pal), QIM_OK);
        EXPECT_EQ(can_convert(c.in_ft, &ih, c.out_ft), QIM_NOT_SUPPORTED);
        const int out_fd = qim_io_create("out", QIM_MODE_WRITE);
        // Reset after the header and palette are read and the output is created, so that the
        // counts below belong to the conversion call alone.
        memfs::reset_counters();
        int side = -1;
        EXPECT_EQ(convert(in_fd, c.in_ft, &ih, pal, "out", out_fd, c.out_ft, "", &side), QIM_NOT_SUPPORTED);
        EXPECT_EQ(side, QIM_SIDE_NONE);
        // The three counts are added up, so a single read, write or seek during a refused
        // conversion makes this fail.
        EXPECT_EQ(memfs::counters().read + memfs::counters().write + memfs::counters().lseek, 0);
        qim_io_close(out_fd);
        qim_io_close(in_fd);
    }
}

TEST_F(ConvertRows, BadArguments) {
    ImageHeader ih{};
    // The least a header needs here. No file stands behind it: the descriptors 0 and 1 in the
    // calls are mere placeholders, and the bad argument has to be noticed before they are used.
    ih.width = ih.height = 4;
    ih.depth = 24;
    PaletteEntry pal[256]{};
    int side = -1;
    EXPECT_EQ(qim_can_convert_rows(QIM_FT_PPM, nullptr, QIM_FT_PPM), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_can_convert_rows(QIM_FT_PPM, &ih, QIM_N_FORMATS), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_can_convert_rows(-1, &ih, QIM_FT_PPM), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_convert_rows(0, QIM_FT_PPM, nullptr, pal, "o", 1, QIM_FT_PPM, "", &side), QIM_BAD_ARGUMENT);
    EXPECT_EQ(side, QIM_SIDE_NONE);
    EXPECT_EQ(qim_convert_rows(0, QIM_FT_PPM, &ih, pal, nullptr, 1, QIM_FT_PPM, "", &side), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_convert_rows(0, QIM_FT_PPM, &ih, pal, "o", 1, QIM_FT_PPM, nullptr, &side), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_convert_rows(0, QIM_FT_PPM, &ih, pal, "o", 1, QIM_N_FORMATS, "", &side), QIM_BAD_ARGUMENT);
    // From here on the header describes a palette picture, and the calls below depend on that: the
    // null palette is an error now, and PGM becomes a possible target.
    ih.depth = 8;  // a palette picture needs its palette
    EXPECT_EQ(qim_convert_rows(0, QIM_FT_PGM, &ih, nullptr, "o", 1, QIM_FT_PGM, "", &side), QIM_BAD_ARGUMENT);
    // The twins give the same answers.
    EXPECT_EQ(Qim_can_convert_rows(QIM_FT_PGM, &ih, QIM_FT_PGM), QIM_OK);
    // An 8-bit picture is a valid question with a negative answer for JPEG, so the status is
    // QIM_NOT_SUPPORTED and not QIM_BAD_ARGUMENT.
    EXPECT_EQ(Qim_can_convert_rows(QIM_FT_PGM, &ih, QIM_FT_JPEG), QIM_NOT_SUPPORTED);
    EXPECT_EQ(Qim_convert_rows(0, QIM_FT_PGM, &ih, nullptr, "o", 1, QIM_FT_PGM, "", &side), QIM_BAD_ARGUMENT);
    // And so do the widening calls.
    EXPECT_EQ(qim_can_convert_rows_widened(QIM_FT_PPM, nullptr, QIM_FT_PPM), QIM_BAD_ARGUMENT);
    EXPECT_EQ(qim_convert_rows_widened(0, QIM_FT_PGM, &ih, nullptr, "o", 1, QIM_FT_PPM, "", &side), QIM_BAD_ARGUMENT);
    EXPECT_EQ(Qim_can_convert_rows_widened(QIM_FT_PGM, &ih, QIM_FT_PPM), QIM_OK);
    // Widening a greymap gives 24-bit rows, which the PGM writer does not take, though the same
    // pair converts without widening.
    EXPECT_EQ(Qim_can_convert_rows_widened(QIM_FT_PGM, &ih, QIM_FT_PGM), QIM_NOT_SUPPORTED);
    EXPECT_EQ(Qim_convert_rows_widened(0, QIM_FT_PGM, &ih, nullptr, "o", 1, QIM_FT_PPM, "", &side), QIM_BAD_ARGUMENT);
}

// Cuts `b` to its first `n` bytes.
Bytes cut(Bytes b, size_t n) {
    // `n` must not be more than the size, since resize would then add zeros instead of cutting.
    // The vector comes by value, so the caller's file stays whole.
    b.resize(n);
    return b;
}

TEST_F(ConvertRows, DamagedFilesFailAsTheWholePictureFails) {
    put_file("a.ppm", QIM_FT_PPM, testimg::pattern_image(501, 300, 24));
    put_file("a.pgm", QIM_FT_PGM, testimg::pattern_image(501, 300, 8));
    put_file("a.bmp", QIM_FT_BMP, testimg::pattern_image(501, 300, 24));
    put_file("a.jpg", QIM_FT_JPEG, testimg::pattern_image(501, 300, 24));
    put_file("p.jpg", QIM_FT_JPEG, testimg::pattern_image(501, 300, 24), "prog");
    const Bytes ppm = file_bytes("a.ppm"), pgm = file_bytes("a.pgm"), bmp = file_bytes("a.bmp");
    const Bytes jpg = file_bytes("a.jpg"), prog = file_bytes("p.jpg");
    // Level 0 stores the rows without compressing them, so a place in the file matches a place in
    // the picture and half the file holds about half of the rows.
    put_file("a.png", QIM_FT_PNG, testimg::pattern_image(501, 300, 24), "level=0");
    const Bytes png = file_bytes("a.png");
    memfs::put("cut.png", cut(png, png.size() / 2));  // lacks its bottom rows
    Bytes bad_png = png;
    bad_png[png.size() / 2] ^= 0x5A;  // inside the compressed rows: a CRC error
    memfs::put("bad.png", bad_png);
    memfs::put("cut.ppm", cut(ppm, ppm.size() / 3 + 7));  // ends inside a line
    memfs::put("cut.pgm", cut(pgm, 100));                 // ends inside the first line
    memfs::put("cut.bmp", cut(bmp, bmp.size() / 2 + 5));  // lacks its top rows
    memfs::put("cut.jpg", cut(jpg, jpg.size() / 2));      // lacks its lower rows
    memfs::put("empty.jpg", Bytes{0xFF, 0xD8});
    // offBits past the file's end: every row is missing.
    Bytes far = bmp;
    // Byte 13 is the top byte of the little-endian pixel offset, so the offset becomes 0x7F000000
    // or more: far past the file, yet still positive as a signed 32-bit number.
    far[13] = 0x7F;
    memfs::put("far.bmp", far);
    // A second frame header after the picture: an error at the data's end.
    Bytes twice = cut(jpg, jpg.size() - 2);
    // A complete frame header of length 11 for a 1 by 1 picture with one component, then the end
    // marker. The two bytes cut off above were the first end marker, so the decoder meets this
    // header where it looks for the end.
    const uint8_t sof[] = {0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xFF, 0xD9};
    twice.insert(twice.end(), std::begin(sof), std::end(sof));
    memfs::put("twice.jpg", twice);
    // A Huffman table of a later scan of a progressive file with a bad
    // index: an error once the decoding has started.
    Bytes bad_table = prog;
    size_t scans = 0;
    // Passes the second start-of-scan marker (FF DA) and changes the next Huffman table marker (FF
    // C4) after it. Coded data cannot be mistaken for either, since a 0xFF there is followed by a
    // zero or a restart marker. The bound on i keeps i + 4 inside the file.
    for (size_t i = 0; i + 4 < bad_table.size(); ++i) {
        if (bad_table[i] == 0xFF && bad_table[i + 1] == 0xDA) ++scans;
        if (scans >= 2 && bad_table[i] == 0xFF && bad_table[i + 1] == 0xC4) {
            // Two marker bytes and two length bytes come before the table's class and index. 0x1F
            // means AC table 15, while JPEG allows indexes 0 to 3.
            bad_table[i + 4] = 0x1F;
            break;
        }
    }
    memfs::put("table.jpg", bad_table);
    // PCX and Targa, uncompressed and in runs, bottom-up and top-down.
    put_file("a.pcx", QIM_FT_PCX, testimg::pattern_image(501, 300, 24));
    put_file("a.tga", QIM_FT_TARGA, testimg::pattern_image(501, 300, 24));
    put_file("d.tga", QIM_FT_TARGA, testimg::pattern_image(501, 300, 8), "ydown");
    put_file("r.tga", QIM_FT_TARGA, runs_image(501, 300, 24));
    put_file("rd.tga", QIM_FT_TARGA, runs_image(501, 300, 24), "ydown");
    const Bytes pcx = file_bytes("a.pcx"), tga = file_bytes("a.tga"), down_tga = file_bytes("d.tga");
    const Bytes rle = targa_rle(file_bytes("r.tga")), rle_down = targa_rle(file_bytes("rd.tga"));
    memfs::put("cut.pcx", cut(pcx, pcx.size() / 2 + 3));           // lacks its lower rows
    memfs::put("cut.tga", cut(tga, tga.size() / 2 + 5));           // lacks its top rows
    memfs::put("cutdown.tga", cut(down_tga, down_tga.size() / 2));  // lacks its bottom rows
    memfs::put("cutrle.tga", cut(rle, rle.size() / 2));             // a count byte due at the end
    memfs::put("cutrledown.tga", cut(rle_down, rle_down.size() / 2));
    memfs::put("lastrle.tga", cut(rle, rle.size() - 1));            // inside the last packet
    Bytes longer = rle;  // packets beyond the picture's last pixel
    // 0x85 is a run of six pixels of 1, 2, 3, and 0x00 a raw packet of one pixel. The picture is
    // complete before them, so this file is expected to convert and its output is compared.
    longer.insert(longer.end(), {0x85, 1, 2, 3, 0x00, 4, 5, 6});
    memfs::put("longer.tga", longer);

    const struct { const char *in; int in_ft; int out_ft; const char *wopt; bool ok; } cases[] = {
        {"cut.ppm", QIM_FT_PPM, QIM_FT_BMP, "", false},
        {"cut.ppm", QIM_FT_PPM, QIM_FT_PPM, "", false},
        {"cut.pgm", QIM_FT_PGM, QIM_FT_PGM, "", false},
        {"cut.bmp", QIM_FT_BMP, QIM_FT_PPM, "", false},
        {"far.bmp", QIM_FT_BMP, QIM_FT_JPEG, "", false},
        {"cut.jpg", QIM_FT_JPEG, QIM_FT_PPM, "", false},
        {"twice.jpg", QIM_FT_JPEG, QIM_FT_PPM, "", false},
        {"table.jpg", QIM_FT_JPEG, QIM_FT_BMP, "", false},
        {"empty.jpg", QIM_FT_JPEG, QIM_FT_PPM, "", false},
        {"cut.pcx", QIM_FT_PCX, QIM_FT_TARGA, "", false},
        {"cut.tga", QIM_FT_TARGA, QIM_FT_PPM, "", false},
        {"cutdown.tga", QIM_FT_TARGA, QIM_FT_BMP, "", false},
        {"cutrle.tga", QIM_FT_TARGA, QIM_FT_PCX, "", false},
        {"cutrledown.tga", QIM_FT_TARGA, QIM_FT_PPM, "", false},
        {"lastrle.tga", QIM_FT_TARGA, QIM_FT_TARGA, "", false},
        {"longer.tga", QIM_FT_TARGA, QIM_FT_BMP, "", true},
        {"cut.png", QIM_FT_PNG, QIM_FT_PPM, "", false},
        {"bad.png", QIM_FT_PNG, QIM_FT_BMP, "", false},
        {"a.ppm", QIM_FT_PPM, QIM_FT_PNG, "level=10", false},
        // Refused writer options: nothing of the picture is read first.
        {"a.ppm", QIM_FT_PPM, QIM_FT_JPEG, "quality=101", false},
        {"a.pgm", QIM_FT_PGM, QIM_FT_PGM, "k,r", false},
        {"a.bmp", QIM_FT_BMP, QIM_FT_BMP, "1.1,win", false},
        {"a.tga", QIM_FT_TARGA, QIM_FT_TARGA, "16,32", false},
        {"a.pcx", QIM_FT_PCX, QIM_FT_TARGA, "yup,ydown", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.in) + " to " + ext_of(c.out_ft) + " -w '" + c.wopt + "'");
        const Outcome whole = convert_whole(c.in, c.in_ft, "", c.out_ft, c.wopt);
        const Outcome rows = convert_by_rows(c.in, c.in_ft, "", c.out_ft, c.wopt);
        // Checks the reference as well: if both paths began to accept a damaged file they would
        // still agree with each other, and only `ok` would show the change.
        EXPECT_EQ(whole.rc == QIM_OK, c.ok) << describe(whole);
        EXPECT_TRUE(same_status(rows, whole)) << describe(rows) << " against " << describe(whole);
        // A file cut short lacks the same rows either way.
        EXPECT_EQ(rows.missing_first, whole.missing_first);
        EXPECT_EQ(rows.missing_count, whole.missing_count);
        // Files are compared only on success. After a read failure the whole path has written
        // nothing, while the band path may already have written the rows before the damage.
        if (c.ok) {
            EXPECT_TRUE(rows.file == whole.file);
        }
    }
}

TEST_F(ConvertRows, WidenedPalettePicturesAreTheFileOfTheirColours) {
    // Palette pictures of every depth and reader that goes by bands, rows
    // with padding, more rows than a band of colours holds; a 24-bit
    // picture, which goes through as qim_convert_rows takes it.
    const struct { const char *name; int ft, width, height, depth; const char *write_opt; } pictures[] = {
        {"p8.bmp", QIM_FT_BMP, 999, 200, 8, ""},   {"p4.bmp", QIM_FT_BMP, 77, 5, 4, "1.1"},
        {"p1.bmp", QIM_FT_BMP, 4001, 70, 1, ""},   {"p8.pcx", QIM_FT_PCX, 999, 150, 8, ""},
        {"p4.pcx", QIM_FT_PCX, 333, 100, 4, ""},   {"p1.pcx", QIM_FT_PCX, 1001, 30, 1, ""},
        {"p8.tga", QIM_FT_TARGA, 501, 130, 8, "ydown"}, {"p8.png", QIM_FT_PNG, 999, 200, 8, "level=1"},
        {"p4.png", QIM_FT_PNG, 77, 5, 4, ""},      {"p8.gif", QIM_FT_GIF, 1001, 170, 8, ""},
        {"p4.gif", QIM_FT_GIF, 333, 41, 4, ""},    {"p8.pgm", QIM_FT_PGM, 1001, 180, 8, ""},
        {"rgb.ppm", QIM_FT_PPM, 301, 40, 24, ""},
    };
    for (const auto &p : pictures) {
        // The seed depends on the size, so pictures of different sizes do not share one pattern by
        // default.
        Image img = testimg::pattern_image(p.width, p.height, p.depth, uint32_t(p.width * 3 + p.height));
        if (p.ft == QIM_FT_PGM)  // the greymap reader's own palette
            for (int i = 0; i < 256; ++i) img.pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        put_file(p.name, p.ft, img, p.write_opt);
    }
    const Bytes bmp = file_bytes("p8.bmp"), gif = file_bytes("p8.gif");
    memfs::put("cut8.bmp", cut(bmp, bmp.size() / 2 + 5));  // lacks its top rows
    memfs::put("cut8.gif", cut(gif, gif.size() / 2));      // ends inside the LZW data
    const struct { const char *in; int in_ft; const char *ropt; } inputs[] = {
        {"p8.bmp", QIM_FT_BMP, ""},    {"p8.bmp", QIM_FT_BMP, "invb"}, {"p4.bmp", QIM_FT_BMP, ""},
        {"p1.bmp", QIM_FT_BMP, "inv"}, {"p8.pcx", QIM_FT_PCX, ""},     {"p4.pcx", QIM_FT_PCX, ""},
        {"p1.pcx", QIM_FT_PCX, ""},    {"p8.tga", QIM_FT_TARGA, ""},   {"p8.png", QIM_FT_PNG, ""},
        {"p4.png", QIM_FT_PNG, ""},    {"p8.gif", QIM_FT_GIF, ""},     {"p4.gif", QIM_FT_GIF, ""},
        {"p8.pgm", QIM_FT_PGM, ""},    {"rgb.ppm", QIM_FT_PPM, ""},    {"cut8.bmp", QIM_FT_BMP, ""},
        {"cut8.gif", QIM_FT_GIF, ""},
    };
    const struct { int ft; const char *opt; } writes[] = {
        {QIM_FT_PPM, ""}, {QIM_FT_BMP, ""},   {QIM_FT_BMP, "1.1"}, {QIM_FT_JPEG, ""}, {QIM_FT_PCX, ""},
        {QIM_FT_TARGA, ""}, {QIM_FT_PNG, ""}, {QIM_FT_TIFF, ""},   {QIM_FT_JPEG, "quality=101"},
    };
    for (const auto &in : inputs)
        for (const auto &w : writes) {
            SCOPED_TRACE(std::string(in.in) + " -r '" + in.ropt + "' to " + ext_of(w.ft) + " -w '" + w.opt + "'");
            const ImageHeader ih = header_of(in.in, in.in_ft, in.ropt);
            // Every input here is expected to convert, GIF included: these are written without the
            // "ilace" option that the test of refused pairs uses.
            ASSERT_EQ(qim_can_convert_rows_widened(in.in_ft, &ih, w.ft), QIM_OK);
            // Damaged inputs are recognised by their first letter, "cut8.bmp" and "cut8.gif". A
            // new input whose name begins with c would be taken for damaged.
            const bool damaged = in.in[0] == 'c', refused = std::string(w.opt) == "quality=101";
            // A refused option is reported before anything is read: the
            // whole picture's path reads first.
            if (damaged && refused) continue;
            // The last argument widens the picture in memory between reading and writing, so the
            // reference comes from widened() and not from the library's own widening.
            const Outcome whole = convert_whole(in.in, in.in_ft, in.ropt, w.ft, w.opt, true);
            const Outcome rows = convert_by_rows(in.in, in.in_ft, in.ropt, w.ft, w.opt, true);
            EXPECT_TRUE(same_status(rows, whole)) << describe(rows) << " against " << describe(whole);
            EXPECT_EQ(rows.missing_first, whole.missing_first);
            EXPECT_EQ(rows.missing_count, whole.missing_count);
            // Pins what the reference itself must do: it succeeds exactly when the input is whole
            // and the option is accepted.
            EXPECT_EQ(whole.rc == QIM_OK, !damaged && !refused) << describe(whole);
            if (whole.rc == QIM_OK) {
                ASSERT_FALSE(whole.file.empty());
                EXPECT_TRUE(rows.file == whole.file) << rows.file.size() << " bytes against " << whole.file.size();
            }
        }
}

TEST_F(ConvertRows, ShortWritesFailOnTheWriterSide) {
    put_file("a.ppm", QIM_FT_PPM, testimg::pattern_image(640, 480, 24));
    for (const int out_ft : kStreamFormats) {
        if (out_ft == QIM_FT_PGM) continue;  // takes 8 bits
        // Failures at the first write, after 30 bytes, and well into the pixel data. The picture
        // is 640 * 480 * 3 = 921600 bytes of samples, and the test needs the output of every
        // format, compressed ones included, to be larger than 100000 bytes.
        for (const size_t budget : {size_t(0), size_t(30), size_t(100000)}) {
            SCOPED_TRACE(std::string(ext_of(out_ft)) + " after " + std::to_string(budget) + " bytes");
            memfs::set_write_budget(budget);
            const Outcome rows = convert_by_rows("a.ppm", QIM_FT_PPM, "", out_ft, "");
            // The limit is lifted before the checks, so that it cannot reach into the next round
            // or another test.
            memfs::set_write_budget(SIZE_MAX);
            EXPECT_EQ(rows.rc, QIM_WRITE_FAILED) << describe(rows);
            EXPECT_EQ(rows.side, QIM_SIDE_WRITE);
        }
    }
}

TEST_F(ConvertRows, ReportsTheRowsWrittenAsItGoes) {
    put_file("a.ppm", QIM_FT_PPM, testimg::pattern_image(1001, 700, 24));
    put_file("a.jpg", QIM_FT_JPEG, testimg::pattern_image(1001, 700, 24));
    for (const auto &[in, in_ft, out_ft] : {std::tuple{"a.ppm", QIM_FT_PPM, QIM_FT_BMP},
                                            std::tuple{"a.jpg", QIM_FT_JPEG, QIM_FT_PPM}}) {
        SCOPED_TRACE(in);
        std::vector<std::pair<int64_t, int64_t>> reports;
        qim_set_progress(
            [](void *ctx, int64_t done, int64_t total) {
                // The lambda captures nothing, as it must turn into a plain function pointer. The
                // vector it fills comes in through `ctx`.
                static_cast<std::vector<std::pair<int64_t, int64_t>> *>(ctx)->emplace_back(done, total);
            },
            &reports);
        const Outcome rows = convert_by_rows(in, in_ft, "", out_ft, "");
        // The callback holds the address of `reports`, which ends with this round of the loop, so
        // it has to be taken out before then, and before the ASSERT that may leave the test.
        qim_set_progress(nullptr, nullptr);
        ASSERT_EQ(rows.rc, QIM_OK) << describe(rows);
        ASSERT_GT(reports.size(), 2u);  // along the way, not only at the end
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].second, 700);
            if (i > 0) {
                // Strictly greater: a report that repeats a row count fails as well as one that
                // goes back.
                EXPECT_GT(reports[i].first, reports[i - 1].first);
            }
        }
        EXPECT_EQ(reports.back().first, 700);
    }
}

}  // namespace

// ---- TIFF: strips decoded a few rows at a time, tiles and planes a band at a time

namespace tiff_bands {

struct Tag {
    // Type 3 is a 16-bit SHORT and type 4 a 32-bit LONG. An entry with no values is a placeholder
    // that one_ifd fills with the chunks' offsets or sizes.
    uint16_t tag, type;
    std::vector<uint32_t> values;
};

// A little-endian file with one IFD, then its strips (StripOffsets and
// StripByteCounts) or tiles (offsets_tag 324: TileOffsets and TileByteCounts).
Bytes one_ifd(std::vector<Tag> tags, const std::vector<Bytes> &chunks, uint16_t offsets_tag = 273) {
    // Added without values, because the offsets depend on the size of the directory, which depends
    // on the number of tags. `tags` is a copy, so the caller can build several files from one
    // list.
    tags.push_back({offsets_tag, 4, {}});
    tags.push_back({uint16_t(offsets_tag == 273 ? 279 : 325), 4, {}});
    // TIFF wants directory entries in ascending order of tag. Callers may therefore list theirs in
    // any order.
    std::sort(tags.begin(), tags.end(), [](const Tag &a, const Tag &b) { return a.tag < b.tag; });
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> 8 * i));
    };
    const size_t n = chunks.size();
    // The header, the entry count, 12 bytes an entry and the link to the next directory come
    // first. With eight tags that is 8 + 2 + 96 + 4 = 110, where the values that do not fit their
    // entries begin.
    const size_t values_at = 8 + 2 + 12 * tags.size() + 4;
    size_t extra = 0;  // bytes of values after the IFD
    for (const Tag &t : tags) {
        const size_t count = t.values.empty() ? n : t.values.size();
        // Up to 4 bytes of values live in the entry itself. Three SHORTs take 6 bytes and go
        // outside. This sum must agree with what the writing loop below puts into `values`, or the
        // chunk offsets would be wrong.
        if (count * (t.type == 3 ? 2 : 4) > 4) extra += count * (t.type == 3 ? 2 : 4);
    }
    size_t data_at = values_at + extra;
    std::vector<uint32_t> offsets, counts;
    // Places the chunks one after another behind the values, before anything is written, so that
    // the offsets are known when their entry comes up.
    for (const Bytes &c : chunks) offsets.push_back(uint32_t(data_at)), counts.push_back(uint32_t(c.size())), data_at += c.size();
    put(uint32_t(tags.size()), 2);
    size_t next_value = values_at;
    Bytes values;
    for (Tag &t : tags) {
        // Fills the two placeholders. An empty list under another tag would be given the sizes as
        // well, so other tags have to come with values.
        if (t.values.empty()) t.values = t.tag == offsets_tag ? offsets : counts;
        const int size = t.type == 3 ? 2 : 4;
        put(t.tag, 2), put(t.type, 2), put(uint32_t(t.values.size()), 4);
        if (t.values.size() * size_t(size) <= 4) {
            for (uint32_t v : t.values) put(v, size);
            // Short values stand at the front of the field and zeros fill the rest: one SHORT of 8
            // gives 08 00 00 00.
            for (size_t k = t.values.size() * size_t(size); k < 4; ++k) b.push_back(0);
        } else {
            put(uint32_t(next_value), 4);
            for (uint32_t v : t.values)
                for (int i = 0; i < size; ++i) values.push_back(uint8_t(v >> 8 * i));
            next_value += t.values.size() * size_t(size);
        }
    }
    put(0, 4);
    // The order, values and then chunks, is the one that `values_at` and `data_at` were worked out
    // for.
    b.insert(b.end(), values.begin(), values.end());
    for (const Bytes &c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

Bytes deflated(const Bytes &data) {
    // compressBound gives room for the worst case, so compress2 cannot run out of space. It then
    // sets `n` to the real length, to which the vector is cut.
    uLongf n = compressBound(uLong(data.size()));
    Bytes out(n);
    compress2(out.data(), &n, data.data(), uLong(data.size()), 6);
    out.resize(n);
    return out;
}

// PackBits: literal runs of up to 128 bytes and repeats of up to 128.
Bytes packbits(const Bytes &data) {
    Bytes out;
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (run < 128 && i + run < data.size() && data[i + run] == data[i]) ++run;
        // Shorter repeats go into a literal. The count byte is 257 - run: three equal bytes give
        // 254, and 128 of them give 129.
        if (run > 2) {
            out.push_back(uint8_t(257 - run)), out.push_back(data[i]);
            i += run;
            continue;
        }
        // A literal takes the next 128 bytes, or what is left, without looking for repeats inside.
        // That is valid PackBits, if not the shortest, and it gives a decoder both kinds of
        // packet.
        const size_t k = std::min<size_t>(128, data.size() - i);
        out.push_back(uint8_t(k - 1));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + k));
        i += k;
    }
    return out;
}

// Samples with flat stretches and noise.
Bytes samples(size_t n, uint32_t seed) {
    Bytes b(n);
    // Seven bytes of 200 out of every 35, starting at i = 0, and multiplied noise between them.
    // The flat parts give the coders runs, the noise keeps the result large, and the same seed
    // gives the same bytes each time.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i / 7) % 5 == 0 ? 200 : (i * 2654435761u + seed) >> 13);
    return b;
}

Bytes slurp(const std::string &path) {
    // Goes through the C library and not through qim_io, as the fixture has put files in memory
    // behind the latter. A file that cannot be opened gives an empty result, which the caller
    // checks.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    Bytes b;
    if (!f) return b;
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
    std::fclose(f);
    return b;
}

// Bytes LZW-coded as the library's TIFF writer codes a strip: an 8-bit
// picture `width` bytes wide of `data`, whose one strip is taken out.
Bytes lzw_coded(const Bytes &data, size_t width) {
    // The length of `data` must be a multiple of `width`; a partial row would be left out of the
    // height.
    Image img = testimg::make_image(int(width), int(data.size() / width), 8);
    for (size_t i = 0; i < data.size(); ++i) img.set_pixel(int(i % width), int(i / width), data[i]);
    EXPECT_EQ(testimg::write_image("lzw.tmp", QIM_FT_TIFF, img, "lzw"), QIM_OK);
    const Bytes f = file_bytes("lzw.tmp");
    uint32_t offset = 0, count = 0;
    // Expects the directory right behind the 8-byte header: the entry count at 8, then 12-byte
    // entries with the value in their last four bytes. With one strip that field holds the offset
    // or size itself and not a pointer to a list.
    const size_t entries = size_t(f[8] | f[9] << 8);
    for (size_t e = 0; e < entries; ++e) {
        const uint8_t *t = f.data() + 10 + 12 * e;
        const uint32_t value = uint32_t(t[8] | t[9] << 8 | t[10] << 16 | t[11] << 24);
        if ((t[0] | t[1] << 8) == 273) offset = value;
        if ((t[0] | t[1] << 8) == 279) count = value;
    }
    return Bytes(f.begin() + long(offset), f.begin() + long(offset + count));
}

// Horizontal differencing of 8-bit samples, `distance` apart, row by row.
Bytes differenced(Bytes data, size_t row_bytes, size_t distance) {
    // Runs from the end of the row to its start, so that each byte subtracts a neighbour that is
    // still unchanged: 10, 13, 15 becomes 10, 3, 2. Forwards the last would be 15 - 3 = 12. The
    // first `distance` bytes stay as they are, and differences wrap at 256.
    for (size_t row = 0; row < data.size(); row += row_bytes)
        for (size_t i = row_bytes; i-- > distance;) data[row + i] = uint8_t(data[row + i] - data[row + i - distance]);
    return data;
}

// The strips of `rows_per_strip` rows of `data` (rows of `row_bytes`), each coded by `code`.
template <typename Code>
std::vector<Bytes> strips_of(const Bytes &data, size_t row_bytes, size_t rows_per_strip, Code code) {
    std::vector<Bytes> strips;
    const size_t strip_bytes = row_bytes * rows_per_strip;
    // The last strip holds the rows that are left: 97 rows in strips of 4 make 24 full strips and
    // one of a single row.
    for (size_t at = 0; at < data.size(); at += strip_bytes)
        strips.push_back(code(Bytes(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + strip_bytes)))));
    return strips;
}

}  // namespace tiff_bands

TEST_F(ConvertRows, TiffConvertsByBandsAsTheWholePictureDoes) {
    using namespace tiff_bands;
    // The writer's own files (one strip: the reader decodes it a band of
    // rows at a time), at every depth, odd widths, one row, several LZW
    // segments (more than 512 KiB of rows).
    const struct { const char *name; int width, height, depth; const char *opt; } written[] = {
        {"w24.tif", 1001, 200, 24, ""}, {"l24.tif", 1001, 200, 24, "lzw"}, {"l8.tif", 999, 700, 8, "lzw"},
        {"w4.tif", 333, 100, 4, ""},    {"l1.tif", 4001, 70, 1, "lzw"},     {"row.tif", 13, 1, 24, "lzw"},
        {"one.tif", 1, 1, 8, ""},
    };
    std::vector<std::string> inputs;
    for (const auto &w : written) {
        put_file(w.name, QIM_FT_TIFF, testimg::pattern_image(w.width, w.height, w.depth, uint32_t(w.width)), w.opt);
        inputs.push_back(w.name);
    }
    // Built: one tall strip in Deflate and PackBits (decoded across many
    // bands), strips of one row, strips of 7 rows, tiles clipped at the
    // edges, planes, bottom-up rows.
    const std::vector<Tag> grey = {{256, 3, {700}}, {257, 3, {301}}, {258, 3, {8}}, {262, 3, {1}}};
    // 700 by 301 pixels of one 8-bit sample, black at zero. The lists below add compression (259),
    // rows per strip (278) or orientation (274) to these tags.
    const Bytes g = samples(700 * 301, 1);
    auto with = [](std::vector<Tag> t, std::vector<Tag> more) {
        t.insert(t.end(), more.begin(), more.end());
        return t;
    };
    memfs::put("zip.tif", one_ifd(with(grey, {{259, 3, {8}}, {278, 4, {301}}}), {deflated(g)}));
    memfs::put("pack.tif", one_ifd(with(grey, {{259, 3, {32773}}, {278, 4, {301}}}), {packbits(g)}));
    std::vector<Bytes> rows1, rows7;
    for (size_t y = 0; y < 301; ++y) rows1.push_back(Bytes(g.begin() + long(y * 700), g.begin() + long(y * 700 + 700)));
    for (size_t y = 0; y < 301; y += 7)
        rows7.push_back(deflated(Bytes(g.begin() + long(y * 700), g.begin() + long(std::min<size_t>(301, y + 7) * 700))));
    memfs::put("rows1.tif", one_ifd(with(grey, {{278, 4, {1}}}), rows1));
    // strips taller than a band (187 rows of 700) that end inside the next
    // band, each a stream of its own that ends with the strip
    std::vector<Bytes> rows250;
    for (size_t y = 0; y < 301; y += 250)
        rows250.push_back(deflated(Bytes(g.begin() + long(y * 700), g.begin() + long(std::min<size_t>(301, y + 250) * 700))));
    memfs::put("zip250.tif", one_ifd(with(grey, {{259, 3, {8}}, {278, 4, {250}}}), rows250));
    memfs::put("rows7.tif", one_ifd(with(grey, {{259, 3, {8}}, {278, 4, {7}}}), rows7));
    // The same strips as rows7.tif under orientation 4, where the first stored row is the bottom
    // one, so the rows have to be delivered in reverse.
    memfs::put("up.tif", one_ifd(with(grey, {{259, 3, {8}}, {274, 3, {4}}, {278, 4, {7}}}), rows7));
    std::vector<Bytes> tiles;
    // Tiles of 128 by 64 cover the picture 6 across and 5 down. Those at the right and bottom
    // edges keep their full size, with zeros where they go past the picture.
    for (size_t ty = 0; ty < 301; ty += 64)
        for (size_t tx = 0; tx < 700; tx += 128) {
            Bytes t(128 * 64, 0);
            for (size_t y = ty; y < std::min<size_t>(301, ty + 64); ++y)
                for (size_t x = tx; x < std::min<size_t>(700, tx + 128); ++x) t[(y - ty) * 128 + x - tx] = g[y * 700 + x];
            tiles.push_back(deflated(t));
        }
    // The last argument makes one_ifd store the chunks under the tile tags 324 and 325 instead of
    // the strip tags.
    memfs::put("tiles.tif", one_ifd(with(grey, {{259, 3, {8}}, {322, 3, {128}}, {323, 3, {64}}}), tiles, 324));
    const Bytes r = samples(500 * 90, 2), gr = samples(500 * 90, 3), bl = samples(500 * 90, 4);
    // Tag 284 with value 2 keeps the samples in separate planes. There is no rows-per-strip tag,
    // so each plane is one strip.
    memfs::put("planes.tif", one_ifd({{256, 3, {500}}, {257, 3, {90}}, {258, 3, {8, 8, 8}}, {262, 3, {2}}, {277, 3, {3}},
                                      {284, 3, {2}}, {259, 3, {8}}},
                                     {deflated(r), deflated(gr), deflated(bl)}));
    for (const char *name : {"zip.tif", "pack.tif", "zip250.tif", "rows1.tif", "rows7.tif", "up.tif", "tiles.tif", "planes.tif"})
        inputs.push_back(name);
    // Peer-written files of every kind the reader takes (the fuzz seeds).
    const std::string corpus = std::string(VLQIM_FIXTURES) + "/../../fuzz/corpus/tiff/";
    for (const char *name : {"ccitt-g3.tif", "ccitt-g4.tif", "ccitt-mh.tif", "ccitt-g4-tiled-fill2.tif", "tiled-lzw.tif",
                             "tiled-zip-planar.tif", "deflate-predictor.tif", "jpeg-ycbcr.tif", "jpeg-grey.tif",
                             "rgb16-predictor.tif", "grey16-msb.tif", "grey2.tif", "palette2.tif", "lab8.tif",
                             "fill2-packbits.tif", "bigtiff-lzw.tif", "palette-alpha.tif", "rgba16-unassociated.tif",
                             "grey-alpha.tif", "cmyk16.tif", "lib24.tif", "cmyk.tif"}) {
        const Bytes f = slurp(corpus + name);
        // A missing file stops the test here, so that the list cannot shrink unnoticed.
        ASSERT_FALSE(f.empty()) << name;
        memfs::put(name, f);
        inputs.push_back(name);
    }
    const struct { int ft; const char *opt; } writes[] = {
        {QIM_FT_TIFF, ""}, {QIM_FT_TIFF, "lzw"}, {QIM_FT_BMP, ""}, {QIM_FT_PPM, ""}, {QIM_FT_PGM, ""}, {QIM_FT_PNG, ""},
    };
    int converted = 0;
    for (const std::string &in : inputs)
        for (const auto &w : writes) {
            SCOPED_TRACE(in + " to " + std::to_string(w.ft) + " -w '" + w.opt + "'");
            ImageHeader ih{};
            const int fd = qim_io_open(in.c_str(), QIM_MODE_READ);
            ASSERT_EQ(qim_read_header(in.c_str(), fd, QIM_FT_TIFF, &ih, ""), QIM_OK);
            qim_io_close(fd);
            const Outcome whole = convert_whole(in, QIM_FT_TIFF, "", w.ft, w.opt);
            const Outcome rows = convert_by_rows(in, QIM_FT_TIFF, "", w.ft, w.opt);
            if (qim_can_convert_rows(QIM_FT_TIFF, &ih, w.ft) != QIM_OK) {
                EXPECT_NE(whole.rc, QIM_OK);
                EXPECT_EQ(rows.rc, QIM_NOT_SUPPORTED);
                continue;
            }
            ASSERT_EQ(whole.rc, QIM_OK) << describe(whole);
            ASSERT_EQ(rows.rc, QIM_OK) << describe(rows);
            EXPECT_TRUE(rows.file == whole.file) << rows.file.size() << " bytes against " << whole.file.size();
            ++converted;
        }
    // A lower bound on the pairs compared, so that the loop cannot pass by refusing nearly
    // everything.
    EXPECT_GT(converted, 80);
    // Into TIFF from the other formats that go by bands.
    put_file("in.ppm", QIM_FT_PPM, testimg::pattern_image(1001, 300, 24));
    put_file("in.bmp", QIM_FT_BMP, testimg::pattern_image(999, 300, 4));
    for (const auto &[in, ft] : {std::pair{"in.ppm", QIM_FT_PPM}, std::pair{"in.bmp", QIM_FT_BMP}})
        for (const char *opt : {"", "lzw", "lzw,pal1bpp"}) {
            SCOPED_TRACE(std::string(in) + " to TIFF -w " + opt);
            const Outcome whole = convert_whole(in, ft, "", QIM_FT_TIFF, opt);
            const Outcome rows = convert_by_rows(in, ft, "", QIM_FT_TIFF, opt);
            ASSERT_EQ(whole.rc, QIM_OK);
            ASSERT_EQ(rows.rc, QIM_OK) << describe(rows);
            EXPECT_TRUE(rows.file == whole.file);
        }
}

TEST_F(ConvertRows, DamagedTiffFilesFailAsTheWholePictureFails) {
    using namespace tiff_bands;
    put_file("l.tif", QIM_FT_TIFF, testimg::pattern_image(501, 300, 24), "lzw");
    put_file("n.tif", QIM_FT_TIFF, testimg::pattern_image(501, 300, 8));
    const Bytes lzw = file_bytes("l.tif"), plain = file_bytes("n.tif");
    const std::vector<Tag> grey = {{256, 3, {700}}, {257, 3, {301}}, {258, 3, {8}}, {262, 3, {1}}};
    const Bytes g = samples(700 * 301, 5);
    std::vector<Tag> zip_tags = grey;
    zip_tags.push_back({259, 3, {8}});
    // Without a rows-per-strip tag the whole picture is one strip. In the files from one_ifd the
    // directory and its values come before the data, so cutting them to a half or two thirds loses
    // strip data but leaves the header readable.
    const Bytes zip = one_ifd(zip_tags, {deflated(g)});
    std::vector<Tag> seven = zip_tags;
    seven.push_back({278, 4, {7}});
    std::vector<Bytes> strips;
    for (size_t y = 0; y < 301; y += 7)
        strips.push_back(deflated(Bytes(g.begin() + long(y * 700), g.begin() + long(std::min<size_t>(301, y + 7) * 700))));
    const Bytes sevens = one_ifd(seven, strips);
    std::vector<Tag> up = seven;
    up.push_back({274, 3, {4}});
    const Bytes ups = one_ifd(up, strips);
    Bytes corrupt = zip;
    // Inverts one byte in the middle of the single Deflate stream; the length and the directory
    // stay right, so the decoder finds the damage part of the way through.
    corrupt[zip.size() / 2] ^= 0xFF;
    const struct { const char *name; Bytes file; } cases[] = {
        {"cutlzw.tif", cut(lzw, lzw.size() / 2)},      {"cutplain.tif", cut(plain, plain.size() / 3 + 5)},
        {"cutzip.tif", cut(zip, zip.size() * 2 / 3)},  {"cutsevens.tif", cut(sevens, sevens.size() / 2)},
        {"cutup.tif", cut(ups, ups.size() / 2)},        {"corrupt.tif", corrupt},
    };
    for (const auto &c : cases) {
        memfs::put(c.name, c.file);
        for (const int out_ft : {QIM_FT_BMP, QIM_FT_TIFF}) {
            SCOPED_TRACE(std::string(c.name) + " to " + std::to_string(out_ft));
            const Outcome whole = convert_whole(c.name, QIM_FT_TIFF, "", out_ft, "");
            const Outcome rows = convert_by_rows(c.name, QIM_FT_TIFF, "", out_ft, "");
            EXPECT_NE(whole.rc, QIM_OK);
            EXPECT_TRUE(same_status(rows, whole)) << describe(rows) << " against " << describe(whole);
            EXPECT_EQ(rows.missing_first, whole.missing_first);
            EXPECT_EQ(rows.missing_count, whole.missing_count);
        }
    }
}

TEST_F(ConvertRows, TiffStripsDecodedSideBySideGiveTheBytesOfOneThread) {
    using namespace tiff_bands;
    // LZW and Deflate strips of one row and of several (some taller than a
    // band: their rows are handed out across two), odd widths, the last
    // strip shorter, the predictor; grey and RGB.
    struct Case {
        const char *name;
        int width, height, samples;
        // Compression 5 is LZW, and 8 and 32946 are two codes for Deflate. Predictor 1 means none
        // and 2 means horizontal differencing.
        uint32_t compression, rows_per_strip, predictor;
    };
    const Case cases[] = {
        {"lzw-rows1.tif", 700, 301, 1, 5, 1, 1},    {"lzw-rgb3.tif", 333, 200, 3, 5, 3, 1},
        {"lzw-pred.tif", 501, 97, 3, 5, 4, 2},      {"zip-rows7.tif", 501, 300, 3, 8, 7, 1},
        {"zip-pred.tif", 700, 301, 1, 8, 1, 2},     {"zip-tall.tif", 700, 301, 1, 32946, 150, 1},
        {"lzw-tall.tif", 999, 400, 1, 5, 151, 1},
    };
    struct File {
        std::string name;
        Bytes bytes;
        bool decodes = true;
    };
    std::vector<File> files;
    for (const Case &c : cases) {
        const size_t row_bytes = size_t(c.width) * size_t(c.samples);
        const Bytes data = samples(row_bytes * size_t(c.height), uint32_t(c.width));
        // The differencing comes before the split and the coding, as a reader undoes it after
        // decoding. It stays within rows, so where the strips are cut makes no difference.
        const Bytes stored = c.predictor == 2 ? differenced(data, row_bytes, size_t(c.samples)) : data;
        const std::vector<Bytes> strips = strips_of(stored, row_bytes, c.rows_per_strip, [&](const Bytes &rows) {
            return c.compression == 5 ? lzw_coded(rows, row_bytes) : deflated(rows);
        });
        std::vector<Tag> tags = {{256, 3, {uint32_t(c.width)}}, {257, 3, {uint32_t(c.height)}},
                                 {259, 3, {c.compression}},    {278, 4, {c.rows_per_strip}},
                                 {317, 3, {c.predictor}}};
        if (c.samples == 3) {
            tags.insert(tags.end(), {{258, 3, {8, 8, 8}}, {262, 3, {2}}, {277, 3, {3}}});
        } else {
            tags.insert(tags.end(), {{258, 3, {8}}, {262, 3, {1}}});
        }
        files.push_back({c.name, one_ifd(tags, strips)});
    }
    // Damage: a strip's byte count short of its codes (decoded from the file
    // all the same), counts of zero, a strip corrupt in the middle of the
    // picture, the file cut in the middle.
    const Bytes rows1 = files[0].bytes, rows7 = files[3].bytes;
    auto set_count = [](Bytes f, size_t strip, uint32_t value) {
        // StripByteCounts (279) is the tag after StripOffsets (273) here: its
        // values follow the offsets' values.
        const size_t entries = size_t(f[8] | f[9] << 8);
        for (size_t e = 0; e < entries; ++e) {
            uint8_t *t = f.data() + 10 + 12 * e;
            if ((t[0] | t[1] << 8) != 279) continue;
            // The entry holds the offset of a list of 4-byte sizes, which is so only with more
            // than one strip. The file comes in and goes out by value, so calls can be nested to
            // change two strips.
            const size_t at = size_t(t[8] | t[9] << 8 | t[10] << 16 | t[11] << 24) + 4 * strip;
            for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(value >> 8 * i);
        }
        return f;
    };
    Bytes corrupt = rows7;
    for (size_t i = rows7.size() / 2; i < rows7.size() / 2 + 40; ++i) corrupt[i] ^= 0x5A;
    files.push_back({"short-count.tif", set_count(set_count(rows1, 150, 3), 151, 1)});
    files.push_back({"zero-counts.tif", set_count(set_count(rows7, 0, 0), 20, 0)});
    files.push_back({"corrupt.tif", corrupt, false});
    files.push_back({"cut-lzw.tif", cut(rows1, rows1.size() / 2), false});
    files.push_back({"cut-zip.tif", cut(rows7, rows7.size() * 2 / 3), false});
    const struct { int ft; const char *opt; } writes[] = {{QIM_FT_PPM, ""}, {QIM_FT_TIFF, ""}, {QIM_FT_BMP, ""}};
    for (const File &f : files) {
        memfs::put(f.name, f.bytes);
        for (const auto &w : writes) {
            ImageHeader ih{};
            const int fd = qim_io_open(f.name.c_str(), QIM_MODE_READ);
            ASSERT_EQ(qim_read_header(f.name.c_str(), fd, QIM_FT_TIFF, &ih, ""), QIM_OK) << f.name;
            qim_io_close(fd);
            // The PPM writer takes 24 bits only, so the grey files go to the other two formats.
            if (w.ft == QIM_FT_PPM && ih.depth != 24) continue;
            // One reference for all the thread counts, read with "threads=1" so that it does not
            // depend on the machine.
            const Outcome whole = convert_whole(f.name, QIM_FT_TIFF, "threads=1", w.ft, w.opt);
            EXPECT_EQ(whole.rc == QIM_OK, f.decodes) << f.name << ": " << describe(whole);
            // From a single worker to more workers than some files have strips: zip-tall.tif has
            // three, of 150, 150 and 1 rows.
            for (const int n : {1, 2, 3, 8, 64}) {
                SCOPED_TRACE(f.name + " to " + ext_of(w.ft) + " on " + std::to_string(n) + " threads");
                qim::set_worker_override(n);
                const Outcome rows = convert_by_rows(f.name, QIM_FT_TIFF, "", w.ft, w.opt);
                // Back to 0 before the checks, so that the number forced here does not carry over
                // to later work.
                qim::set_worker_override(0);
                EXPECT_TRUE(same_status(rows, whole)) << describe(rows) << " against " << describe(whole);
                EXPECT_EQ(rows.missing_first, whole.missing_first);
                EXPECT_EQ(rows.missing_count, whole.missing_count);
                if (whole.rc == QIM_OK) {
                    EXPECT_TRUE(rows.file == whole.file);
                }
            }
        }
    }
}

TEST_F(ConvertRows, TiffLzwWrittenByBandsIsTheFileOfOneThreadOnAnyThreads) {
    // Several LZW segments (512 KiB of rows each): rounds of them encoded
    // side by side, a round cut short at the end, the segments joined
    // within bytes; odd widths, one-row segments of a wide picture, from
    // rows red first (a pixmap) and blue first (a Bitmap).
    const struct { const char *name; int ft, width, height, depth; } inputs[] = {
        {"wide.ppm", QIM_FT_PPM, 1001, 1500, 24}, {"odd.bmp", QIM_FT_BMP, 999, 2100, 8},
        {"grey.pgm", QIM_FT_PGM, 333, 5000, 8},   {"rows.ppm", QIM_FT_PPM, 200000, 7, 24},
        {"bits.bmp", QIM_FT_BMP, 4001, 5000, 1},  {"runs.bmp", QIM_FT_BMP, 1001, 1500, 24},
    };
    for (const auto &in : inputs) {
        const Image img = std::string(in.name) == "runs.bmp" ? runs_image(in.width, in.height, in.depth)
                                                              : testimg::pattern_image(in.width, in.height, in.depth);
        put_file(in.name, in.ft, img);
        // The reference is asked for one thread by option, outside the override. Both the band
        // path and the whole-picture path are then held to it, not just to each other.
        const Outcome one = convert_whole(in.name, in.ft, "", QIM_FT_TIFF, "lzw,threads=1");
        ASSERT_EQ(one.rc, QIM_OK) << in.name;
        for (const int n : {1, 2, 3, 8, 64}) {
            SCOPED_TRACE(std::string(in.name) + " on " + std::to_string(n) + " threads");
            // Covers the two conversions that follow, neither of which gives a thread count in its
            // options.
            qim::set_worker_override(n);
            const Outcome rows = convert_by_rows(in.name, in.ft, "", QIM_FT_TIFF, "lzw");
            const Outcome whole = convert_whole(in.name, in.ft, "", QIM_FT_TIFF, "lzw");
            qim::set_worker_override(0);
            ASSERT_EQ(rows.rc, QIM_OK) << describe(rows);
            EXPECT_TRUE(rows.file == one.file) << rows.file.size() << " bytes against " << one.file.size();
            EXPECT_TRUE(whole.file == one.file) << whole.file.size() << " bytes against " << one.file.size();
        }
    }
}
