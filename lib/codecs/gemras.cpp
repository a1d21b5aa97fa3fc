// GEM Raster: bit-plane images behind a header of big-endian words,
// optionally extended by an "XIMG" block with a palette.  Every plane line is
// a sequence of items: solid runs, pattern runs, bit strings, and a line
// repetition record in front of a line.  1 to 8 planes and 24-plane true
// colour are read; 1, 4, 8 and 24 planes are written.
#include "codecs.h"

namespace qim {

namespace {

const CodeText kGemrasTexts[] = {
    {1700, "not GEM Raster, probably green channel of an Intel DVI image"},
    {1701, "not GEM Raster, probably IMDS image"},
    {1702, "version number not 1"},
    {1703, "header length must be 8 words or more"},
    {1704, "number of planes not in range 1 to 8, or 24"},
    {1705, "flag not 0 or 1"},
    {1706, "number of planes in colour image must be 1,3 or 4"},
    {1707, "palette type not 0 in XIMG header"},
};

enum : QimStatus {
    kDviImage = 1700,
    kImdsImage = 1701,
    kBadVersion = 1702,
    kShortHeader = 1703,
    kBadPlanes = 1704,
    kBadGreyFlag = 1705,
    kBadColourPlanes = 1706,
    kBadPaletteType = 1707,
};

// ---- header ------------------------------------------------------------------

constexpr size_t kPlainHeaderBytes = 16;   // words 0..7, present in every file
constexpr size_t kHeaderReadBytes = 22;    // up to the XIMG colour model word
constexpr size_t kXimgPaletteOffset = 22;
constexpr int kTrueColourPlanes = 24;
constexpr unsigned kMaxWord = 0xFFFF;

constexpr unsigned kPlainWords = 8;
constexpr unsigned kGreyWords = 9;
constexpr unsigned kXimgWords = 11;        // plus three words per palette entry

constexpr uint8_t kXimg[4] = {'X', 'I', 'M', 'G'};
constexpr uint8_t kDviMagic[4] = {'V', 'D', 'V', 'I'};
constexpr uint8_t kImdsMagicA[6] = {0x70, 0x04, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kImdsMagicB[8] = {0x08, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00};

constexpr int kDefaultPixelMicrons = 85;

// ---- items ---------------------------------------------------------------------

constexpr uint8_t kBitString = 0x80;
constexpr uint8_t kPatternRun = 0x00;
constexpr uint8_t kSolidSet = 0x80;        // bit 7 of a solid run: bytes of 0xFF
constexpr uint8_t kRunMask = 0x7F;
constexpr uint8_t kRepeatMarker = 0xFF;
constexpr size_t kMaxRun = 127;
constexpr size_t kMaxRepeatLines = 255;

// A palette word's scale is 0..1000.  Both ways round to the nearest, so
// that every 8-bit level comes back from its word (the steps of 3.92 words
// a level are wider than the half word either way can lose), and so do the
// words that earlier writers truncated.  Words above 1000 stand for full
// intensity.
constexpr uint16_t level_to_word(uint8_t level) { return uint16_t((level * 1000u + 127) / 255); }
constexpr uint8_t word_to_level(uint16_t word) {
    return word >= 1000 ? 255 : uint8_t((word * 255u + 500) / 1000);
}
constexpr size_t kMaxBitString = 126;       // bit strings of the packing encoder
constexpr size_t kMaxFallbackString = 127;  // bit strings of a line stored plainly
constexpr size_t kMaxTrueColourGroups = 42;

// ---- fixed colour tables -------------------------------------------------------------

constexpr PaletteEntry kColours8[8] = {
    {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {0, 0, 0},
};

constexpr PaletteEntry kColours16[16] = {
    {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {204, 204, 204},
    {128, 128, 128}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
    {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {0, 0, 0},
};

// ---- per-file state --------------------------------------------------------------

struct GemPriv {
    int64_t data_start;  // file position of the first line
    uint16_t header_words;
    uint16_t planes;
    uint16_t pattern_length;
    uint16_t grey;       // word 8 of a 9-word header
    int32_t ximg;
};
static_assert(sizeof(GemPriv) <= sizeof(ImageHeader::priv));

int depth_of_planes(int planes) {
    if (planes == 1) return 1;
    if (planes <= 4) return 4;
    if (planes <= 8) return 8;
    return 24;
}

void grey_ramp(PaletteEntry *pal, int planes) {
    const int n = 1 << planes;
    for (int i = 0; i < n; ++i) {
        const uint8_t v = uint8_t(i * 255 / (n - 1));
        pal[i] = {v, v, v};
    }
}

// ---- decoding ------------------------------------------------------------------------

class LineDecoder {
public:
    LineDecoder(ByteReader *in, uint8_t *pattern, size_t pattern_length)
        : in_(in), pattern_(pattern), pattern_length_(pattern_length) {}

    // Decodes one plane line of n bytes.  A line repetition record met before
    // any byte of a first plane line sets *repeat to the count of copies that
    // follow.  Items are cut at the end of the line; the file's bytes they
    // carry are still consumed.
    void decode(uint8_t *out, size_t n, bool first_plane, size_t *repeat) {
        size_t pos = 0;
        while (pos < n) {
            const uint8_t b = next();
            if (b == kBitString) {
                const size_t count = next();
                for (size_t i = 0; i < count; ++i) {
                    const uint8_t v = next();
                    if (pos < n) out[pos++] = v;
                }
            } else if (b == kPatternRun) {
                const size_t times = next();
                if (times == 0) {
                    next();  // the 0xFF marker
                    const size_t lines = next();
                    if (first_plane && pos == 0) *repeat = lines > 0 ? lines - 1 : 0;
                    continue;
                }
                pattern_run(out, n, &pos, times);
            } else {
                const size_t count = b & kRunMask;
                const size_t len = count < n - pos ? count : n - pos;
                std::memset(out + pos, (b & kSolidSet) ? 0xFF : 0x00, len);
                pos += len;
            }
        }
    }

    // The file ended before the lines decoded so far were whole.
    bool ended() const { return ended_; }

private:
    // Past the end of the file every byte reads as 0xFF: solid runs of set
    // bytes, so a short file's line ends at once.
    uint8_t next() {
        const int b = in_->next();
        if (b < 0) ended_ = true;
        return b < 0 ? 0xFF : uint8_t(b);
    }

    void pattern_run(uint8_t *out, size_t n, size_t *pos, size_t times) {
        for (size_t i = 0; i < pattern_length_; ++i) pattern_[i] = next();
        if (pattern_length_ == 0) return;
        size_t total = times * pattern_length_;  // at most 255 * 65535
        for (size_t i = 0; i < total && *pos < n; ++i) out[(*pos)++] = pattern_[i % pattern_length_];
    }

    ByteReader *in_;
    uint8_t *pattern_;
    size_t pattern_length_;
    bool ended_ = false;
};

// Plane bytes spread to pixels: for each plane byte, the 4 bytes (two 4-bit
// pixels each) or 8 bytes (one 8-bit pixel each) of the row with value 1 in
// the pixels whose bit is set.  Merging a plane shifts them by its number.
struct SpreadTables {
    uint8_t four[256][4];
    uint8_t eight[256][8];
};

constexpr SpreadTables make_spread_tables() {
    SpreadTables t{};
    for (int v = 0; v < 256; ++v)
        for (int x = 0; x < 8; ++x) {
            if (!(v & (0x80 >> x))) continue;
            t.four[v][x / 2] |= uint8_t(x % 2 ? 0x01 : 0x10);
            t.eight[v][x] = 1;
        }
    return t;
}

constexpr SpreadTables kSpread = make_spread_tables();

// Keeps the bits of the pixels inside the width in a line's last byte.
uint8_t last_byte_mask(size_t width) { return width % 8 ? uint8_t(0xFF << (8 - width % 8)) : 0xFF; }

// Sets 1 << plane in each pixel of a 4-bit row whose bit is set in the plane
// line.  The row holds 4 bytes per plane byte (its stride is a multiple of 4).
void merge_plane4(const uint8_t *line, size_t width, int plane, uint8_t *row) {
    const size_t n = (width + 7) / 8;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t v = i + 1 == n ? uint8_t(line[i] & last_byte_mask(width)) : line[i];
        if (!v) continue;
        uint8_t *out = row + 4 * i;
        for (int j = 0; j < 4; ++j) out[j] |= uint8_t(kSpread.four[v][j] << plane);
    }
}

void merge_plane8(const uint8_t *line, size_t width, int plane, uint8_t *row) {
    const size_t whole = width / 8;
    for (size_t i = 0; i < whole; ++i) {
        const uint8_t v = line[i];
        if (!v) continue;
        uint8_t *out = row + 8 * i;
        for (int j = 0; j < 8; ++j) out[j] |= uint8_t(kSpread.eight[v][j] << plane);
    }
    for (size_t x = whole * 8; x < width; ++x)
        if (line[x >> 3] & (0x80 >> (x & 7))) row[x] |= uint8_t(1 << plane);
}

// ---- encoding ------------------------------------------------------------------------

// Bytes a plane line may take when encoded: two per byte in the worst case.
size_t encode_room(size_t n) { return 2 * n + 8; }

size_t run_length(const uint8_t *p, size_t left, size_t limit) {
    size_t run = 1;
    while (run < left && run < limit && p[run] == p[0]) ++run;
    return run;
}

size_t put_bit_string(uint8_t *out, const uint8_t *p, size_t len) {
    out[0] = kBitString;
    out[1] = uint8_t(len);
    std::memcpy(out + 2, p, len);
    return len + 2;
}

// A line that packs worse than this is stored as plain bit strings.
size_t plain_limit(size_t n) { return n * 129 / 127; }

size_t encode_plain(const uint8_t *line, size_t n, uint8_t *out) {
    size_t o = 0;
    for (size_t i = 0; i < n; i += kMaxFallbackString) {
        const size_t len = n - i < kMaxFallbackString ? n - i : kMaxFallbackString;
        o += put_bit_string(out + o, line + i, len);
    }
    return o;
}

size_t encode_plane_line(const uint8_t *line, size_t n, uint8_t *out) {
    size_t o = 0, i = 0;
    while (i < n) {
        const uint8_t b = line[i];
        const size_t left = n - i;
        if (b == 0x00 || b == 0xFF) {
            const size_t run = run_length(line + i, left, kMaxRun);
            out[o++] = uint8_t((b ? kSolidSet : 0) | run);
            i += run;
        } else if (left >= 3 && line[i + 1] == b && line[i + 2] == b) {
            const size_t run = run_length(line + i, left, kMaxRun);
            out[o++] = kPatternRun;
            out[o++] = uint8_t(run);
            out[o++] = b;
            i += run;
        } else {
            size_t len = left;
            if (left > 3) {
                len = 2;
                while (len < kMaxBitString && i + len < n - 1) {
                    const uint8_t here = line[i + len], after = line[i + len + 1];
                    if (here == after || after == 0x00 || after == 0xFF) break;
                    ++len;
                }
            }
            o += put_bit_string(out + o, line + i, len);
            i += len;
        }
    }
    return o > plain_limit(n) ? encode_plain(line, n, out) : o;
}

bool group_equal(const uint8_t *a, const uint8_t *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
bool group_solid(const uint8_t *g) {
    return (g[0] == 0x00 || g[0] == 0xFF) && g[1] == g[0] && g[2] == g[0];
}

// A 24-plane line (red, green, blue bytes; n a multiple of 3), kept in whole
// 3-byte groups so that every item starts at a pixel.
size_t encode_true_colour_line(const uint8_t *line, size_t n, uint8_t *out) {
    size_t o = 0, i = 0;
    while (i < n) {
        const uint8_t *g = line + i;
        const size_t groups_left = (n - i) / 3;
        if (group_solid(g)) {
            size_t run = run_length(g, n - i, kMaxRun);
            run -= run % 3;
            out[o++] = uint8_t((g[0] ? kSolidSet : 0) | run);
            i += run;
        } else if (groups_left >= 2 && group_equal(g, g + 3)) {
            size_t times = 2;
            while (times < kMaxRun && times < groups_left && group_equal(g, g + 3 * times)) ++times;
            out[o++] = kPatternRun;
            out[o++] = uint8_t(times);
            std::memcpy(out + o, g, 3);
            o += 3;
            i += 3 * times;
        } else {
            size_t count = groups_left < 2 ? groups_left : 2;
            while (count < kMaxTrueColourGroups && count < groups_left) {
                const uint8_t *next = g + 3 * count;
                if (group_equal(next, next - 3) || group_solid(next)) break;
                ++count;
            }
            o += put_bit_string(out + o, g, 3 * count);
            i += 3 * count;
        }
    }
    return o > plain_limit(n) ? encode_plain(line, n, out) : o;
}

// ---- writer ------------------------------------------------------------------------

int brightness(const PaletteEntry &e) { return e.r + e.g + e.b; }

uint8_t nearest_standard_colour(const PaletteEntry &e) {
    int best = 0;
    long best_distance = -1;
    for (int i = 0; i < 16; ++i) {
        const long dr = e.r - kColours16[i].r, dg = e.g - kColours16[i].g, db = e.b - kColours16[i].b;
        const long d = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || d < best_distance) best = i, best_distance = d;
    }
    return uint8_t(best);
}

// What the writer puts behind the eight plain header words, and how pixel
// values become plane values.
struct WriteCase {
    unsigned header_words = kPlainWords;
    bool ximg = false;
    int palette_entries = 0;  // XIMG palette
    bool grey_flag = false;   // a 9-word grey header
    bool invert = false;      // 1 bit: GEM's 1 is black
    uint8_t map[256];         // 4 and 8 bits: pixel value -> plane value
};

WriteCase choose_case(const ImageHeader *ih, const PaletteEntry *pal, const char *opt) {
    WriteCase c;
    for (int i = 0; i < 256; ++i) c.map[i] = uint8_t(i);
    const bool with_palette = has_option(opt, "pal");
    const bool grey = !with_palette && has_option(opt, "grey");
    if (ih->depth == 24) {
        c.header_words = kXimgWords;
        c.ximg = true;
    } else if (with_palette) {
        c.palette_entries = 1 << ih->depth;
        c.header_words = kXimgWords + 3 * unsigned(c.palette_entries);
        c.ximg = true;
    } else if (ih->depth == 1) {
        c.invert = brightness(pal[1]) > brightness(pal[0]);
    } else if (ih->depth == 4 && !grey) {
        for (int i = 0; i < 16; ++i) c.map[i] = nearest_standard_colour(pal[i]);
    } else {
        c.header_words = kGreyWords;
        c.grey_flag = true;
        const int divisor = ih->depth == 4 ? 48 : 3;
        for (int i = 0; i < (1 << ih->depth); ++i) c.map[i] = uint8_t(brightness(pal[i]) / divisor);
    }
    return c;
}

size_t build_header(const ImageHeader *ih, const PaletteEntry *pal, const WriteCase &c,
                    const char *opt, uint8_t *h) {
    int pixel_width = kDefaultPixelMicrons, pixel_height = kDefaultPixelMicrons;
    option_int(opt, "pixw=", &pixel_width);
    option_int(opt, "pixh=", &pixel_height);
    const uint32_t words[kPlainWords] = {
        1, c.header_words, uint32_t(ih->depth), ih->depth == 24 ? 3u : 1u,
        uint32_t(pixel_width), uint32_t(pixel_height), uint32_t(ih->width), uint32_t(ih->height),
    };
    for (unsigned i = 0; i < kPlainWords; ++i) put_be16(h + 2 * i, words[i]);
    size_t n = kPlainHeaderBytes;
    if (c.grey_flag) {
        put_be16(h + n, 1);
        n += 2;
    } else if (c.ximg) {
        std::memcpy(h + n, kXimg, 4);
        put_be16(h + n + 4, 0);
        n += 6;
        for (int i = 0; i < c.palette_entries; ++i, n += 6) {
            put_be16(h + n, level_to_word(pal[i].r));
            put_be16(h + n + 2, level_to_word(pal[i].g));
            put_be16(h + n + 4, level_to_word(pal[i].b));
        }
    }
    return n;
}

// Splits one buffer row into the file's plane lines (or the 24-plane line).
void split_row(const ImageHeader *ih, const WriteCase &c, const uint8_t *row, size_t plane_bytes,
               uint8_t *planes) {
    const size_t width = size_t(ih->width);
    switch (ih->depth) {
    case 1: {
        for (size_t i = 0; i < plane_bytes; ++i) planes[i] = c.invert ? uint8_t(~row[i]) : row[i];
        if (width % 8) planes[plane_bytes - 1] &= uint8_t(0xFF << (8 - width % 8));
        break;
    }
    case 4:
    case 8: {
        const int n = ih->depth;
        std::memset(planes, 0, plane_bytes * size_t(n));
        for (size_t x = 0; x < width; ++x) {
            const unsigned v = n == 8 ? c.map[row[x]] : c.map[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            for (int k = 0; k < n; ++k)
                if (v & (1u << k)) planes[size_t(k) * plane_bytes + (x >> 3)] |= bit;
        }
        break;
    }
    default: {
        // Red, green, blue, padded with zero bytes to 24 plane lines.
        for (size_t x = 0; x < width; ++x) {
            planes[3 * x] = row[3 * x + 2];
            planes[3 * x + 1] = row[3 * x + 1];
            planes[3 * x + 2] = row[3 * x];
        }
        std::memset(planes + 3 * width, 0, 24 * plane_bytes - 3 * width);
    }
    }
}

size_t row_compare_bytes(const ImageHeader *ih) {
    const size_t w = size_t(ih->width);
    switch (ih->depth) {
    case 1: return (w + 7) / 8;
    case 4: return (w + 1) / 2;
    case 8: return w;
    default: return 3 * w;
    }
}

}  // namespace

QimStatus gemras_query_info(FormatInfo *info) {
    return fill_format_info(info, "GemRas", "GEM Raster", "IMG", 0xFF);
}

QimStatus gemras_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    uint8_t h[kHeaderReadBytes] = {};
    size_t got = 0;
    io_read_exact(fd, h, sizeof h, &got);
    // The words behind the plain header are optional: a small plain image may
    // end before byte 22.
    if (got < kPlainHeaderBytes) return QIM_READ_FAILED;
    if (std::memcmp(h, kDviMagic, sizeof kDviMagic) == 0) return kDviImage;
    if (std::memcmp(h, kImdsMagicA, sizeof kImdsMagicA) == 0 ||
        std::memcmp(h, kImdsMagicB, sizeof kImdsMagicB) == 0)
        return kImdsImage;

    GemPriv pv{};
    if (get_be16(h) != 1) return kBadVersion;
    pv.header_words = get_be16(h + 2);
    if (pv.header_words < kPlainWords) return kShortHeader;
    pv.planes = get_be16(h + 4);
    pv.pattern_length = get_be16(h + 6);

    pv.ximg = got >= 20 && std::memcmp(h + 16, kXimg, sizeof kXimg) == 0;
    if (pv.ximg) {
        if (got < kHeaderReadBytes) return QIM_READ_FAILED;
        if (get_be16(h + 20) != 0) return kBadPaletteType;
    }
    const bool true_colour = pv.ximg && pv.planes == kTrueColourPlanes;
    if ((pv.planes == 0 || pv.planes > 8) && !true_colour) return kBadPlanes;

    const int width = get_be16(h + 12), height = get_be16(h + 14);
    if (pv.header_words == kGreyWords) {
        if (got < 18) return QIM_READ_FAILED;
        pv.grey = get_be16(h + 16);
        if (pv.grey > 1) return kBadGreyFlag;
    }
    const bool plain_colour = pv.header_words == kPlainWords ||
                              (pv.header_words == kGreyWords && pv.grey == 0);
    if (plain_colour && pv.planes != 1 && pv.planes != 3 && pv.planes != 4) return kBadColourPlanes;

    const int depth = depth_of_planes(pv.planes);
    if (check_image_size(width, height, depth, nullptr) != QIM_OK) return QIM_BAD_SIZE;

    // The data starts at 2 x the header length; a broken XIMG header too short
    // for its own palette has its data behind the palette.
    pv.data_start = 2 * int64_t(pv.header_words);
    if (pv.ximg && !true_colour) {
        const int64_t palette_end = int64_t(kXimgPaletteOffset) + 6 * (int64_t(1) << pv.planes);
        if (palette_end > pv.data_start) pv.data_start = palette_end;
    }
    if (!io_seek_to(fd, long(2 * int64_t(pv.header_words)))) return QIM_READ_FAILED;

    ih->width = width;
    ih->height = height;
    ih->depth = depth;
    priv_store(ih, pv);
    return QIM_OK;
}

QimStatus gemras_read_palette(int fd, ImageHeader *ih, PaletteEntry *pal) {
    const GemPriv pv = priv_load<GemPriv>(ih);
    if (pv.planes == kTrueColourPlanes) return QIM_OK;
    if (pv.planes == 0 || pv.planes > 8) return QIM_BAD_SIZE;
    const int entries = 1 << pv.planes;
    if (pv.ximg) {
        uint8_t words[6 * 256];
        const size_t bytes = 6 * size_t(entries);
        if (!io_seek_to(fd, long(kXimgPaletteOffset)) || !io_read_exact(fd, words, bytes))
            return QIM_READ_FAILED;
        auto component = [](const uint8_t *p) { return word_to_level(get_be16(p)); };
        for (int i = 0; i < entries; ++i)
            pal[i] = {component(words + 6 * i), component(words + 6 * i + 2), component(words + 6 * i + 4)};
        return QIM_OK;
    }
    if (pv.planes == 1) {
        pal[0] = {255, 255, 255};
        pal[1] = {0, 0, 0};
    } else if (pv.planes <= 4 && !(pv.header_words == kGreyWords && pv.grey == 1)) {
        // 2 planes take the first four of the sixteen standard colours.
        const PaletteEntry *table = pv.planes == 3 ? kColours8 : kColours16;
        for (int i = 0; i < entries; ++i) pal[i] = table[i];
    } else {
        grey_ramp(pal, pv.planes);
    }
    return QIM_OK;
}

QimStatus gemras_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (check_image_size(ih, &size) != QIM_OK) return QIM_BAD_SIZE;
    const GemPriv pv = priv_load<GemPriv>(ih);
    const bool true_colour = pv.planes == kTrueColourPlanes;
    if (!true_colour && (pv.planes == 0 || pv.planes > 8)) return QIM_BAD_SIZE;
    if (depth_of_planes(pv.planes) != ih->depth) return QIM_BAD_SIZE;

    const size_t width = size_t(ih->width);
    const size_t plane_bytes = (width + 7) / 8;
    size_t line_bytes = plane_bytes;
    if (true_colour && !mul_size(plane_bytes, 24, &line_bytes)) return QIM_BAD_SIZE;
    auto line = alloc_array(line_bytes);
    auto pattern = alloc_array(pv.pattern_length);
    if (!line || !pattern) return QIM_OUT_OF_MEMORY;
    if (!io_seek_to(fd, long(pv.data_start))) return QIM_READ_FAILED;
    auto in = byte_reader_open(fd);
    if (!in) return QIM_OUT_OF_MEMORY;

    std::memset(data, 0, size.bytes);
    LineDecoder decoder(in.get(), pattern.get(), pv.pattern_length);
    const int planes = true_colour ? 1 : pv.planes;
    size_t repeat = 0;
    for (int y = 0; y < ih->height; ++y) {
        progress_rows(y);
        uint8_t *row = data + size_t(ih->height - 1 - y) * size.stride;
        if (repeat > 0) {
            std::memcpy(row, row + size.stride, size.stride);  // the line above it
            --repeat;
            continue;
        }
        for (int k = 0; k < planes; ++k) {
            uint8_t *target = ih->depth == 1 ? row : line.get();
            decoder.decode(target, line_bytes, k == 0, &repeat);
            if (ih->depth == 4) merge_plane4(target, width, k, row);
            else if (ih->depth == 8) merge_plane8(target, width, k, row);
        }
        // The file's lines run from the top: the line it ends in and those
        // below are missing.
        if (decoder.ended()) return rows_missing_below(y, ih->height);
        if (true_colour) {
            const uint8_t *src = line.get();
            for (size_t x = 0; x < width; ++x, src += 3) {
                row[3 * x] = src[2];
                row[3 * x + 1] = src[1];
                row[3 * x + 2] = src[0];
            }
        }
    }
    return QIM_OK;
}

QimStatus gemras_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                       const uint8_t *data, const char *opt) {
    ImageSize size;
    if (check_image_size(ih, &size) != QIM_OK) return QIM_BAD_SIZE;
    if (ih->width > int(kMaxWord) || ih->height > int(kMaxWord)) return QIM_BAD_SIZE;
    if (!data || (ih->depth != 24 && !pal)) return QIM_BAD_ARGUMENT;

    const WriteCase c = choose_case(ih, pal, opt);
    uint8_t header[2 * (kXimgWords + 3 * 256)];
    const size_t header_bytes = build_header(ih, pal, c, opt, header);

    const size_t plane_bytes = (size_t(ih->width) + 7) / 8;
    const size_t planes = ih->depth == 24 ? 1 : size_t(ih->depth);
    const size_t line_bytes = ih->depth == 24 ? 24 * plane_bytes : plane_bytes;
    size_t split_bytes;
    if (!mul_size(line_bytes, planes, &split_bytes)) return QIM_BAD_SIZE;
    auto split = alloc_array(split_bytes);
    auto encoded = alloc_array(encode_room(line_bytes));
    if (!split || !encoded) return QIM_OUT_OF_MEMORY;

    if (!io_write_exact(fd, header, header_bytes)) return QIM_WRITE_FAILED;
    const size_t compare = row_compare_bytes(ih);
    auto row_at = [&](int y) { return data + size_t(ih->height - 1 - y) * size.stride; };
    for (int y = 0; y < ih->height;) {
        progress_rows(y);
        const uint8_t *row = row_at(y);
        size_t count = 1;
        while (count < kMaxRepeatLines && y + int(count) < ih->height &&
               std::memcmp(row_at(y + int(count)), row, compare) == 0)
            ++count;
        if (count >= 2) {
            const uint8_t record[4] = {kPatternRun, 0x00, kRepeatMarker, uint8_t(count)};
            if (!io_write_exact(fd, record, sizeof record)) return QIM_WRITE_FAILED;
        }
        split_row(ih, c, row, plane_bytes, split.get());
        for (size_t k = 0; k < planes; ++k) {
            const uint8_t *plane = split.get() + k * line_bytes;
            const size_t n = ih->depth == 24 ? encode_true_colour_line(plane, line_bytes, encoded.get())
                                             : encode_plane_line(plane, line_bytes, encoded.get());
            if (!io_write_exact(fd, encoded.get(), n)) return QIM_WRITE_FAILED;
        }
        y += int(count);
    }
    return QIM_OK;
}

const char *gemras_error_text(QimStatus code) { return lookup_code_text(kGemrasTexts, code); }

}  // namespace qim
