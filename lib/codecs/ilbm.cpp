// ILBM: interleaved bit-plane pictures in an IFF FORM (BMHD, CAMG, CMAP,
// SHAM, BODY).  Reads 1 to 8 planes, 24 planes, extra-half-brite, HAM6, HAM8
// and sliced HAM, uncompressed or ByteRun1; writes ByteRun1 files with 1, 4,
// 8 or 24 planes, or HAM6 from a 24-bit picture.
#include "codecs.h"
#include "parallel.h"

namespace qim {

namespace {

// ---- constants and records --------------------------------------------------

constexpr QimStatus kNoForm = 900;
constexpr QimStatus kNoIlbm = 901;
constexpr QimStatus kMultipleBmhd = 902;
constexpr QimStatus kNoBmhd = 903;
constexpr QimStatus kBadBmhdSize = 904;
constexpr QimStatus kBadPlanes = 905;
constexpr QimStatus kBadCmapSize = 906;
constexpr QimStatus kBadCompression = 907;
constexpr QimStatus kBadCamgSize = 908;
constexpr QimStatus kBadShamVersion = 909;

const CodeText kIlbmTexts[] = {
    {kNoForm, "no FORM signature"},
    {kNoIlbm, "no ILBM signature"},
    {kMultipleBmhd, "multiple BMHD bitmap headers"},
    {kNoBmhd, "no BMHD bitmap header"},
    {kBadBmhdSize, "bad size of BMHD bitmap header"},
    {kBadPlanes, "unsupported/bad bits per pixel"},
    {kBadCmapSize, "CMAP colour map is the wrong size"},
    {kBadCompression, "compression type not uncompressed nor RLE"},
    {kBadCamgSize, "CAMG chunk is the wrong size"},
    {kBadShamVersion, "Unsupported version of SHAM (not 0)"},
};

// Largest width or height read_bmhd accepts; the 16-bit fields themselves could say up to 65535.
constexpr int32_t kMaxDimension = 10000;
constexpr uint32_t kModeHalfBrite = 0x80;
constexpr uint32_t kModeHam = 0x800;
constexpr uint32_t kBmhdSize = 20;
// A SHAM chunk is taken to hold at most this many line palettes. ilbm_read_data spreads them over
// taller pictures by giving two lines to each.
constexpr int kShamLines = 200;
constexpr size_t kShamLineBytes = 32;  // 16 colours of 0x0RGB
constexpr uint8_t kMaskPlane = 1;      // BMHD masking: an extra plane follows the picture planes

// How read_data turns the planes into pixels.
enum class Layout : uint8_t { Mono, Nibble, Byte, Rgb, Ham6, Ham8, Sham };

// What ilbm_read_header learns and the palette and data readers need later. It travels by value in
// the header's private area, so it holds no pointers, and its offsets are absolute file positions.
struct IlbmPriv {
    // Red, green, blue triples. Entries the CMAP does not reach stay 0, since the record starts
    // out zeroed.
    uint8_t palette[256 * 3];
    int64_t body_offset;
    uint32_t body_size;
    int64_t sham_offset;  // first line palette, or -1
    // Picture planes stored in the file, not the depth handed to the caller: a HAM6 picture has 6
    // here and a depth of 24 in the header.
    uint8_t planes;
    uint8_t compression;
    uint8_t masking;
    Layout layout;
};
static_assert(sizeof(IlbmPriv) <= sizeof(ImageHeader::priv));

bool is_id(const uint8_t *p, const char *id) { return std::memcmp(p, id, 4) == 0; }

// Bytes of one plane row: one bit a pixel, rounded up to a 16-bit word.
size_t plane_row_bytes(int32_t width) { return ((size_t(width) + 15) / 16) * 2; }

// ---- bit-plane gathering ------------------------------------------------------

// kSpread[b] has byte i set to bit (7 - i) of b: the eight pixels of one
// plane byte, leftmost first, as the low bit of one byte each.
struct SpreadTable {
    // The bit for pixel i sits at position 8 * i of the 64-bit value, so 0x80 gives 1 (pixel 0)
    // and 0x01 gives 1 << 56 (pixel 7).
    uint64_t v[256];
    constexpr SpreadTable() : v() {
        for (int b = 0; b < 256; ++b) {
            uint64_t s = 0;
            for (int i = 0; i < 8; ++i)
                if (b & (0x80 >> i)) s |= uint64_t(1) << (8 * i);
            v[b] = s;
        }
    }
};
constexpr SpreadTable kSpread;

// Builds one byte per pixel from up to eight plane rows (plane k gives bit k).
// `codes` holds plane_bytes * 8 bytes.
void gather_planes(const uint8_t *const *rows, int nplanes, size_t plane_bytes, uint8_t *codes) {
    // Each step turns one byte from every plane into eight pixels. With 0x80 in plane 0 and 0xC0
    // in plane 1, pixel 0 becomes 3, pixel 1 becomes 2 and the other six are 0.
    for (size_t j = 0; j < plane_bytes; ++j) {
        uint64_t acc = 0;
        // A spread byte holds only 0 or 1, so shifting by k up to 7 stays inside its own pixel's
        // byte. More than eight planes would spill into the neighbouring pixel.
        for (int k = 0; k < nplanes; ++k) acc |= kSpread.v[rows[k][j]] << k;
        // Taking the bytes out by shifts rather than by copying the integer keeps pixel order
        // independent of the machine's byte order.
        for (int i = 0; i < 8; ++i) codes[j * 8 + i] = uint8_t(acc >> (8 * i));
    }
}

// Plane row k of eight pixel values: bit k of value i lands in bit (7 - i).
inline uint8_t plane_byte(uint64_t values, int k) {
    // The multiplier has its bits at positions 9 * j, so value i's bit lands on 8 * i + 9 * j. For
    // j = 7 - i that is 63 - i, which is bit (7 - i) of the top byte. All 64 such sums differ, so
    // no carry disturbs the result. With only pixel 0 set, the top byte is 0x80.
    const uint64_t bits = (values >> k) & 0x0101010101010101ull;
    return uint8_t((bits * 0x8040201008040201ull) >> 56);
}

// ---- header -------------------------------------------------------------------

struct ChunkScan {
    // What the scan has met so far. It lives only while the header is read; choose_layout may
    // still change depth before it reaches the caller.
    bool have_bmhd = false, have_cmap = false, have_body = false;
    uint32_t mode = 0;
    // The size the chunk states, even when fewer bytes were kept, so that choose_layout can refuse
    // a map that is too long.
    uint32_t cmap_size = 0;
    int32_t width = 0, height = 0, depth = 0;
};

// Skips `size` data bytes and the pad byte of an odd size.  Data that would
// reach past the end of the file ends the scan.
QimStatus skip_chunk(int fd, int64_t data_start, uint32_t size, int64_t file_length) {
    // The sum is made in 64 bits, so a 32-bit size cannot wrap. The pad byte is left out of the
    // test: a last chunk of odd size passes even if the file ends without its pad.
    if (data_start + int64_t(size) > file_length) return QIM_READ_FAILED;
    const int64_t next = data_start + int64_t(size) + (size & 1);
    // The seek is absolute, so callers may already have read some of the chunk's data.
    return io_seek_to(fd, long(next)) ? QIM_OK : QIM_READ_FAILED;
}

QimStatus read_bmhd(int fd, uint32_t size, ChunkScan *scan, IlbmPriv *pv) {
    if (scan->have_bmhd) return kMultipleBmhd;
    // As only this even size is accepted, reading the record leaves the file exactly at the next
    // chunk header, with no pad byte to skip.
    if (size != kBmhdSize) return kBadBmhdSize;
    uint8_t b[kBmhdSize];
    if (!io_read_exact(fd, b, sizeof b)) return QIM_READ_FAILED;
    scan->have_bmhd = true;
    pv->compression = b[10];
    if (pv->compression > 1) return kBadCompression;
    scan->width = get_be16(b);
    scan->height = get_be16(b + 2);
    if (scan->width > kMaxDimension || scan->height > kMaxDimension) return QIM_BAD_SIZE;
    pv->planes = b[8];
    pv->masking = b[9];
    const int planes = pv->planes;
    // The depth is the smallest of 1, 4, 8 and 24 that holds the planes: 3 planes give 4-bit
    // pixels and 5 give 8-bit ones. choose_layout raises it to 24 when the codes turn out to be
    // HAM or SHAM.
    if (planes == 1) scan->depth = 1;
    else if (planes >= 2 && planes <= 4) scan->depth = 4;
    else if (planes >= 5 && planes <= 8) scan->depth = 8;
    else if (planes == 24) scan->depth = 24;
    else return kBadPlanes;
    // This overwrites the whole mode, which is harmless only because a CAMG ahead of the BMHD is
    // refused.
    if (planes == 6) scan->mode = kModeHam;  // until a CAMG says otherwise
    // Pixels of 24 planes carry their own colours, so the scan must not wait for a colour map.
    if (planes == 24) scan->have_cmap = true;
    return QIM_OK;
}

QimStatus read_cmap(int fd, int64_t data_start, uint32_t size, int64_t file_length,
                    ChunkScan *scan, IlbmPriv *pv) {
    if (!scan->have_bmhd) return kNoBmhd;
    // Only 768 bytes fit the palette. The rest of a longer map is stepped over by skip_chunk,
    // which counts from data_start and not from where this read stops.
    const size_t keep = size < sizeof pv->palette ? size : sizeof pv->palette;
    if (!io_read_exact(fd, pv->palette, keep)) return QIM_READ_FAILED;
    scan->have_cmap = true;
    scan->cmap_size = size;
    return skip_chunk(fd, data_start, size, file_length);
}

// Decides how the planes and the colour map make pixels (after the scan).
QimStatus choose_layout(ChunkScan *scan, IlbmPriv *pv) {
    // This has to wait for the end of the scan, because the mode, the colour map and the line
    // palettes may come in any order once the BMHD is known.
    const unsigned planes = pv->planes;
    const uint64_t n = scan->cmap_size;
    // Bytes of a full colour map, three for each of 2^planes colours: 48 for 4 planes, 192 for 6,
    // 768 for 8.
    const uint64_t e = planes < 32 ? 3ull << planes : 0;
    const bool ham = (scan->mode & kModeHam) != 0;

    pv->layout = scan->depth == 1 ? Layout::Mono
               : scan->depth == 4 ? Layout::Nibble
               : scan->depth == 8 ? Layout::Byte
                                  : Layout::Rgb;
    // A line palette only makes sense for codes of HAM6 size; other
    // pictures read as their planes say.
    if (planes > 6) pv->sham_offset = -1;

    // The map gives the first half of the colours, and each of the others is one of those at half
    // brightness. With 6 planes e is 192, so a map of 96 bytes fills entries 0 to 31 and entries
    // 32 to 63 are made here. For 8 planes the copy ends exactly at the palette's last byte.
    if ((scan->mode & kModeHalfBrite) && planes <= 8 && e == 2 * n) {
        const size_t half = size_t(n);
        for (size_t i = 0; i < half; ++i) pv->palette[half + i] = uint8_t(pv->palette[i] >> 1);
    } else if (ham && n == 48 && e == 192) {
        // HAM6 colours are 4 bits a component: the top four of the map's.
        for (size_t i = 0; i < 48; ++i) pv->palette[i] = widen_field(pv->palette[i] >> 4, 4);
        // Only the depth of the decoded pixels changes; pv->planes stays 6, as the body still
        // holds six planes a line.
        scan->depth = 24;
        pv->layout = pv->sham_offset >= 0 ? Layout::Sham : Layout::Ham6;
    } else if (ham && n == 192 && e == 768) {
        scan->depth = 24;
        pv->layout = Layout::Ham8;
    } else {
        // Any other indexed picture needs a map of exactly the full size. A 6-plane picture with a
        // 192-byte map therefore ends up here and reads as plain 8-bit indexes, even though its
        // mode defaults to HAM.
        if (planes != 24 && n != e) return kBadCmapSize;
        // At most 6 planes get here with line palettes. With 4 planes or fewer each code is below
        // 16, so decode_ham_line takes every pixel straight from the line's palette.
        if (pv->sham_offset >= 0) {
            scan->depth = 24;
            pv->layout = Layout::Sham;
        }
    }
    return QIM_OK;
}

// ---- pixel data ---------------------------------------------------------------

// Fills one plane row from the body; `out` holds `n` bytes.
QimStatus read_plane_row(ByteReader *rd, uint8_t compression, uint8_t *out, size_t n) {
    // Each call decodes one plane row on its own: a packed run or literal does not carry over into
    // the next row.
    if (compression == 0) {
        for (size_t i = 0; i < n; ++i) {
            const int c = rd->next();
            if (c < 0) return QIM_READ_FAILED;
            out[i] = uint8_t(c);
        }
        return QIM_OK;
    }
    size_t i = 0;
    while (i < n) {
        const int ctl = rd->next();
        if (ctl < 0) return QIM_READ_FAILED;
        // Control bytes 0 to 127 start a literal, 128 to 255 a run of 257 - ctl copies. The bytes
        // 2, A, B, C, 254, D unpack to A B C D D D.
        if (ctl < 128) {
            // literal of ctl + 1 bytes; what does not fit the row is dropped
            for (int k = 0; k <= ctl; ++k) {
                // The byte is read even when the row is already full, since the next control byte
                // is found only after the whole literal has been consumed.
                const int c = rd->next();
                if (c < 0) return QIM_READ_FAILED;
                if (i < n) out[i++] = uint8_t(c);
            }
        } else {
            const int c = rd->next();
            if (c < 0) return QIM_READ_FAILED;
            size_t count = size_t(257 - ctl);
            // The loop condition keeps n - i above 0, so a run that is too long is cut at the end
            // of the row and cannot write past it.
            if (count > n - i) count = n - i;
            std::memset(out + i, c, count);
            i += count;
        }
    }
    return QIM_OK;
}

struct Rgb {
    uint8_t r, g, b;
};

// Turns one line of HAM or SHAM codes into blue, green, red pixels.
void decode_ham_line(Layout layout, const uint8_t *codes, int32_t width, const uint8_t *palette,
                     const uint8_t *line_palette, uint8_t *out) {
    // The held colour starts as black on every line, so a line is decoded without reference to the
    // one above it.
    Rgb c{0, 0, 0};
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t code = codes[x];
        if (layout == Layout::Ham8) {
            // The six data bits become the top of a component, and the two low bits stay as they
            // were in the held colour. Code 0x7F on a held blue of 0x41 gives 0xFC | 1 = 0xFD.
            const uint8_t v = uint8_t((code & 0x3F) << 2);
            switch (code >> 6) {
            case 0: {
                const uint8_t *p = palette + 3 * (code & 0x3F);
                c = {p[0], p[1], p[2]};
                break;
            }
            case 1: c.b = uint8_t(v | (c.b & 3)); break;
            case 2: c.r = uint8_t(v | (c.r & 3)); break;
            default: c.g = uint8_t(v | (c.g & 3)); break;
            }
        } else {
            // 4 bits a component, widened so that 15 is 255.
            const uint8_t v = widen_field(code & 0x0F, 4);
            // The upper two bits choose between a palette colour (0) and changing only blue (1),
            // red (2) or green (3) of the held colour. Code 0x2F sets red to 255 and keeps green
            // and blue.
            switch ((code >> 4) & 3) {
            case 0:
                if (layout == Layout::Sham) {
                    // Line palette entries are two bytes, high byte first, with four bits a
                    // component: 0x0F80 becomes red 255, green 136, blue 0.
                    const uint8_t *w = line_palette + 2 * (code & 0x0F);
                    const unsigned word = get_be16(w);
                    c = {widen_field((word >> 8) & 0x0F, 4), widen_field((word >> 4) & 0x0F, 4),
                         widen_field(word & 0x0F, 4)};
                } else {
                    const uint8_t *p = palette + 3 * (code & 0x0F);
                    c = {p[0], p[1], p[2]};
                }
                break;
            case 1: c.b = v; break;
            case 2: c.r = v; break;
            default: c.g = v; break;
            }
        }
        out[3 * x] = c.b;
        out[3 * x + 1] = c.g;
        out[3 * x + 2] = c.r;
    }
}

// Puts one picture line, given as plane rows, into a row of the buffer.
void store_line(const IlbmPriv &pv, int32_t width, const uint8_t *const *rows, size_t plane_bytes,
                uint8_t *codes, const uint8_t *line_palette, uint8_t *row, size_t stride) {
    switch (pv.layout) {
    case Layout::Mono:
        // A single plane already has eight pixels to the byte with the leftmost in the top bit, so
        // it needs no gathering.
        std::memcpy(row, rows[0], plane_bytes);
        break;
    case Layout::Nibble:
        gather_planes(rows, pv.planes, plane_bytes, codes);
        // The loop below writes only the bytes that hold pixels; clearing the whole stride first
        // gives the padding after them a defined value.
        std::memset(row, 0, stride);
        for (int32_t x = 0; x < width; x += 2) {
            // With an odd width the last byte has no second pixel, and its low half is 0.
            const uint8_t hi = codes[x], lo = x + 1 < width ? codes[x + 1] : 0;
            row[x / 2] = uint8_t(hi << 4 | lo);
        }
        break;
    case Layout::Byte:
        gather_planes(rows, pv.planes, plane_bytes, codes);
        // codes holds a multiple of 16 pixels because plane rows are padded to words; only the
        // picture's width is copied.
        std::memcpy(row, codes, size_t(width));
        break;
    case Layout::Rgb:
        // planes 0-7 red (byte 2), 8-15 green (byte 1), 16-23 blue (byte 0)
        for (int comp = 0; comp < 3; ++comp) {
            gather_planes(rows + 8 * comp, 8, plane_bytes, codes);
            uint8_t *dst = row + (2 - comp);
            for (int32_t x = 0; x < width; ++x) dst[3 * x] = codes[x];
        }
        break;
    default:
        // pv.planes leaves out a mask plane, so the mask's bits never get into the codes.
        gather_planes(rows, pv.planes, plane_bytes, codes);
        decode_ham_line(pv.layout, codes, width, pv.palette, line_palette, row);
        break;
    }
}

// ---- writer -------------------------------------------------------------------

struct WriteOptions {
    bool ham6 = false;
    int xpos = 0, ypos = 0, transcol = 0, xaspect = 1, yaspect = 1, xscreen = 0, yscreen = 0;
};

// The size counts the data only, not these eight bytes. FORM and BODY are written with size 0
// first and patched once their length is known.
bool put_chunk_header(int fd, const char *id, uint32_t size) {
    uint8_t b[8];
    std::memcpy(b, id, 4);
    put_be32(b + 4, size);
    return io_write_exact(fd, b, sizeof b);
}

// `planes` is the count stored in the file, which is 6 for a HAM6 file although ih->depth is 24.
bool put_bmhd(int fd, const ImageHeader *ih, int planes, const WriteOptions &o) {
    uint8_t b[kBmhdSize] = {};
    put_be16(b, uint32_t(ih->width));
    put_be16(b + 2, uint32_t(ih->height));
    put_be16(b + 4, uint32_t(o.xpos));
    put_be16(b + 6, uint32_t(o.ypos));
    b[8] = uint8_t(planes);
    // No mask plane is written, so a reader must expect exactly `planes` rows for each line.
    b[9] = 0;
    // put_body packs every row, so the compression field is always ByteRun1.
    b[10] = 1;
    put_be16(b + 12, uint32_t(o.transcol));
    b[14] = uint8_t(o.xaspect);
    b[15] = uint8_t(o.yaspect);
    put_be16(b + 16, uint32_t(o.xscreen));
    put_be16(b + 18, uint32_t(o.yscreen));
    return put_chunk_header(fd, "BMHD", kBmhdSize) && io_write_exact(fd, b, sizeof b);
}

// `entries` may be at most 256, the room in the buffer. The callers pass 2, 16 or 256, which makes
// the size even, so no pad byte is needed.
bool put_cmap(int fd, const PaletteEntry *pal, int entries) {
    uint8_t b[256 * 3];
    for (int i = 0; i < entries; ++i) {
        b[3 * i] = pal[i].r;
        b[3 * i + 1] = pal[i].g;
        b[3 * i + 2] = pal[i].b;
    }
    return put_chunk_header(fd, "CMAP", uint32_t(3 * entries)) && io_write_exact(fd, b, size_t(3 * entries));
}

// ByteRun1 encoding of one plane row; returns the encoded length.  `out`
// holds at least n + (n + 127) / 128 bytes.
size_t pack_byterun1(const uint8_t *in, size_t n, uint8_t *out) {
    size_t o = 0, i = 0;
    while (i < n) {
        // Runs of at most 128: other readers take the control byte 128 (a
        // run of 129 here) for "no operation".
        size_t run = 1;
        while (run < 128 && i + run < n && in[i + run] == in[i]) ++run;
        // Two equal bytes are enough for a run, which always takes two bytes of output. A A A B C
        // becomes 254, A, 1, B, C.
        if (run > 1) {
            out[o++] = uint8_t(257 - run);
            out[o++] = in[i];
            i += run;
            continue;
        }
        // A literal grows while the next byte differs from the last one taken.
        size_t len = 1;
        while (len < 128 && i + len < n && in[i + len] != in[i + len - 1]) ++len;
        // The literal may have taken the first byte of a following run, because it stops only when
        // a byte repeats the last one taken. A B B B becomes 1, A, B, 255, B.
        out[o++] = uint8_t(len - 1);
        std::memcpy(out + o, in + i, len);
        o += len;
        i += len;
    }
    return o;
}

// The HAM6 writer's table of absolute differences of two byte values.
struct AbsDiffTable {
    uint8_t v[256];
    constexpr AbsDiffTable() : v() {
        // The index is the difference modulo 256, so 3 - 10 gives 249 and the table gives back 7.
        // That is the true distance only for values no more than 128 apart; the components
        // compared here are 0 to 15.
        for (int d = 0; d < 256; ++d) v[d] = uint8_t(d < 128 ? d : 256 - d);
    }
};
constexpr AbsDiffTable kAbsDiff;

inline unsigned abs_diff(unsigned a, unsigned b) { return kAbsDiff.v[(a - b) & 0xFF]; }

// One row of 24-bit pixels (blue, green, red) to HAM6 codes.
void ham6_codes(const uint8_t *src, int32_t width, uint8_t *codes) {
    // r, g and b follow the colour a reader will hold after each code, so every choice is made
    // against what will really be shown and errors do not build up.
    unsigned r = 0, g = 0, b = 0;
    for (int32_t x = 0; x < width; ++x) {
        const unsigned B = src[3 * x] >> 4, G = src[3 * x + 1] >> 4, R = src[3 * x + 2] >> 4;
        if (x == 0) {
            // A reader starts the line from black, so the first pixel uses a palette code that
            // sets all three components. The palette holds only greys: two equal components decide
            // which one, otherwise their mean does. R, G, B of 2, 7, 12 give 7.
            const unsigned grey = (R == G || R == B) ? R : G == B ? G : (R + G + B) / 3;
            codes[x] = uint8_t(grey);
            r = g = b = grey;
            continue;
        }
        const unsigned dr = abs_diff(R, r), dg = abs_diff(G, g), db = abs_diff(B, b);
        const int differ = (dr != 0) + (dg != 0) + (db != 0);
        bool grey = false;
        unsigned grey_value = 0;
        // The target is itself a grey, so one palette code puts both wrong components right and
        // matches it exactly, where changing a single component would leave one wrong.
        if (differ == 2 && R == G && G == B) {
            grey = true;
            grey_value = R;
        } else if (differ == 3 && (R == G || R == B || G == B)) {
            grey = true;
            // The grey matches the two equal components, leaving only the third wrong. If R and G
            // differ, the equal pair includes B.
            grey_value = R == G ? G : B;
        }
        if (grey) {
            codes[x] = uint8_t(grey_value);
            r = g = b = grey_value;
            continue;
        }
        // Set the component that is furthest off; ties go to red, then green.
        if (differ == 0 || (db > dr && db > dg)) {
            // This also serves a pixel equal to the held colour, as setting blue to the value it
            // already has changes nothing.
            codes[x] = uint8_t(0x10 | B);
            b = B;
        } else if (dr >= dg) {
            // From a held 5, 5, 5 to a target of 9, 5, 5 only red differs, and the code is 0x29.
            codes[x] = uint8_t(0x20 | R);
            r = R;
        } else {
            codes[x] = uint8_t(0x30 | G);
            g = G;
        }
    }
}

// Writes BODY: every picture line as `planes` ByteRun1 plane rows.
// `plane_of(row, y)` fills the plane rows of picture line y (top first); the
// lines are encoded in bands, side by side on `threads` threads, so it
// reads only what no other thread writes.
template <typename PlaneRows>
QimStatus put_body(int fd, int32_t height, int planes, size_t plane_bytes, unsigned threads, PlaneRows plane_of) {
    size_t line_bytes, packed_line_bytes;
    if (!mul_size(plane_bytes, size_t(planes), &line_bytes) || !mul_size(line_bytes, 3, &packed_line_bytes))
        return QIM_OUT_OF_MEMORY;

    // The packed length is not known yet, so the size is 0 for now and filled in at the end. The
    // file must therefore allow seeking.
    if (!put_chunk_header(fd, "BODY", 0)) return QIM_WRITE_FAILED;
    const long body_start = io_seek(fd, 0, 1);
    if (body_start < 0) return QIM_WRITE_FAILED;
    // At least one row goes into each band, even when a single line is larger than kBandBytes.
    const size_t rows = size_t(height), band_rows = std::max<size_t>(1, kBandBytes / line_bytes);
    auto encode = [&](size_t y0, size_t y1, uint8_t *out, bool in_turn) {
        // Each call has its own line buffer, because several bands may be encoded at the same
        // time. Running out of memory is reported as SIZE_MAX, a length no band can have.
        auto line = alloc_array(line_bytes);
        if (!line) return SIZE_MAX;
        size_t n = 0;
        for (size_t y = y0; y < y1; ++y) {
            if (in_turn) progress_rows(int64_t(y));
            plane_of(line.get(), int32_t(y));
            // The plane rows are packed one at a time, so no run crosses from one into the next;
            // read_plane_row relies on each row starting with a fresh control byte.
            for (int k = 0; k < planes; ++k) n += pack_byterun1(line.get() + size_t(k) * plane_bytes, plane_bytes, out + n);
        }
        return n;
    };
    uint64_t length = 0;
    auto write = [&](size_t y0, size_t y1, const uint8_t *bytes, size_t n) {
        progress_rows(int64_t(y0));
        if (!io_write_exact(fd, bytes, n)) return false;
        // The total is kept in 64 bits so that a body too long for its 32-bit size field is
        // noticed below instead of wrapping.
        length += n;
        progress_rows(int64_t(y1));
        return true;
    };
    // Each plane row takes at most three times its bytes.
    switch (write_bands_in_order(threads, rows, band_rows, band_rows * packed_line_bytes, encode, write)) {
    case BandsEnd::Written: break;
    case BandsEnd::OutOfMemory: return QIM_OUT_OF_MEMORY;
    case BandsEnd::Stopped: return QIM_WRITE_FAILED;
    }
    if (length > 0xFFFFFFF0u) return QIM_BAD_SIZE;
    if (length & 1) {
        const uint8_t pad = 0;
        if (!io_write_exact(fd, &pad, 1)) return QIM_WRITE_FAILED;
        // The pad byte is counted in the stored size, which is thus always even, and a reader that
        // rounds odd sizes up adds nothing more.
        ++length;
    }
    uint8_t size[4];
    put_be32(size, uint32_t(length));
    // The size field is the four bytes just before the body's data.
    if (!io_seek_to(fd, body_start - 4) || !io_write_exact(fd, size, 4)) return QIM_WRITE_FAILED;
    // Back to the end of the file, where ilbm_write measures the length of the whole FORM.
    if (io_seek(fd, 0, 2) < 0) return QIM_WRITE_FAILED;
    return QIM_OK;
}

// Plane rows of 1-, 4- and 8-bit rows, and of rows of one code byte a pixel.
void planes_from_indexes(const uint8_t *row, int32_t width, int depth, int planes,
                         size_t plane_bytes, uint8_t *out) {
    // Padding up to the 16-bit word boundary is not written below, so it has to be cleared here.
    std::memset(out, 0, plane_bytes * size_t(planes));
    if (depth == 1) {
        std::memcpy(out, row, size_t((width + 7) / 8));
        const int tail = width & 7;
        // Clears the bits after the last pixel. For a width of 10 the tail is 2, and 0xFF00 >> 2
        // cut to a byte is 0xC0, which keeps two bits of the second byte.
        if (tail) out[width / 8] &= uint8_t(0xFF00 >> tail);
        return;
    }
    // Eight pixels are collected with pixel i in byte i, the form plane_byte expects. Where the
    // row ends early the missing pixels stay 0.
    for (int32_t x0 = 0; x0 < width; x0 += 8) {
        uint64_t values = 0;
        const int32_t count = width - x0 < 8 ? width - x0 : 8;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = x0 + i;
            // Of two 4-bit pixels in a byte the even one is in the high half, as store_line lays
            // them out.
            const unsigned v = depth == 4 ? (x & 1 ? row[x / 2] & 0x0F : row[x / 2] >> 4) : row[x];
            values |= uint64_t(v) << (8 * i);
        }
        for (int k = 0; k < planes; ++k) out[size_t(k) * plane_bytes + size_t(x0 / 8)] = plane_byte(values, k);
    }
}

// Plane rows of a 24-bit row: red bits 0-7, then green, then blue.
void planes_from_rgb(const uint8_t *row, int32_t width, size_t plane_bytes, uint8_t *out) {
    std::memset(out, 0, plane_bytes * 24);
    for (int32_t x0 = 0; x0 < width; x0 += 8) {
        const int32_t count = width - x0 < 8 ? width - x0 : 8;
        for (int comp = 0; comp < 3; ++comp) {
            // Pixels are stored blue, green, red, so red, the first component to be written, is at
            // offset 2.
            const uint8_t *src = row + 3 * size_t(x0) + (2 - comp);
            uint64_t values = 0;
            for (int32_t i = 0; i < count; ++i) values |= uint64_t(src[3 * i]) << (8 * i);
            uint8_t *dst = out + size_t(8 * comp) * plane_bytes + size_t(x0 / 8);
            for (int k = 0; k < 8; ++k) dst[size_t(k) * plane_bytes] = plane_byte(values, k);
        }
    }
}

QimStatus parse_write_options(const char *opt, const ImageHeader *ih, WriteOptions *o) {
    o->ham6 = has_option(opt, "ham6");
    // The screen size defaults to the picture's and is set before the options are looked up, so
    // that xscreen= and yscreen= can replace it.
    o->xscreen = ih->width;
    o->yscreen = ih->height;
    option_int(opt, "xpos=", &o->xpos);
    option_int(opt, "ypos=", &o->ypos);
    option_int(opt, "transcol=", &o->transcol);
    option_int(opt, "xaspect=", &o->xaspect);
    option_int(opt, "yaspect=", &o->yaspect);
    option_int(opt, "xscreen=", &o->xscreen);
    option_int(opt, "yscreen=", &o->yscreen);
    return QIM_OK;
}

}  // namespace

QimStatus ilbm_query_info(FormatInfo *info) {
    return fill_format_info(info, "ILBM", "Amiga IFF / ILBM Interleaved bitmap", "IFF LBM", 0xFF);
}

// Walks the chunks until the BMHD, a colour map and the BODY have been met, then works out the
// layout. Chunks after that point are not looked at. The caller's header is filled in only once
// every check has passed.
QimStatus ilbm_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    const int64_t file_length = io_file_length(fd);
    if (file_length < 0) return QIM_READ_FAILED;
    uint8_t form[12];
    if (!io_read_exact(fd, form, sizeof form)) return QIM_READ_FAILED;
    if (!is_id(form, "FORM")) return kNoForm;
    if (!is_id(form + 8, "ILBM")) return kNoIlbm;

    IlbmPriv pv{};
    pv.sham_offset = -1;
    ChunkScan scan;
    int64_t pos = 12;  // start of the next chunk header
    while (!(scan.have_bmhd && scan.have_cmap && scan.have_body)) {
        uint8_t hdr[8];
        if (!io_read_exact(fd, hdr, sizeof hdr)) return QIM_READ_FAILED;
        const uint32_t size = get_be32(hdr + 4);
        const int64_t data = pos + 8;
        // The position is reckoned from the sizes, not asked of the file, so each branch must
        // leave the file at exactly this offset. A chunk at 12 with size 5 has its data at 20 and
        // the next header at 26.
        pos = data + int64_t(size) + (size & 1);
        QimStatus rc = QIM_OK;
        if (is_id(hdr, "BMHD")) {
            rc = read_bmhd(fd, size, &scan, &pv);  // size 20: already at the next chunk
        } else if (is_id(hdr, "CAMG")) {
            // read_bmhd sets the default mode for six planes, so a CAMG read before it would be
            // lost.
            if (!scan.have_bmhd) return kNoBmhd;
            if (size != 4) return kBadCamgSize;
            uint8_t m[4];
            if (!io_read_exact(fd, m, 4)) return QIM_READ_FAILED;
            // This replaces the default altogether: a CAMG without the HAM bit turns HAM off for a
            // six-plane picture.
            scan.mode = get_be32(m);
        } else if (is_id(hdr, "CMAP")) {
            rc = read_cmap(fd, data, size, file_length, &scan, &pv);
        } else if (is_id(hdr, "SHAM")) {
            uint8_t v[2];
            if (size < 2 || !io_read_exact(fd, v, 2)) return QIM_READ_FAILED;
            if (get_be16(v) != 0) return kBadShamVersion;
            // The line palettes follow the two version bytes. They are only located here and are
            // read along with the pixels.
            pv.sham_offset = data + 2;
            rc = skip_chunk(fd, data, size, file_length);
        } else if (is_id(hdr, "BODY")) {
            if (!scan.have_bmhd) return kNoBmhd;
            // If nothing else is missing the loop ends here without checking the body's size
            // against the file, so a picture whose body is cut short still gets a header, and
            // ilbm_read_data reports the missing rows.
            scan.have_body = true;
            pv.body_offset = data;
            pv.body_size = size;
            // Chunks still missing may follow the body: step over it.
            if (!scan.have_cmap) rc = skip_chunk(fd, data, size, file_length);
        } else {
            rc = skip_chunk(fd, data, size, file_length);
        }
        if (rc != QIM_OK) return rc;
    }

    QimStatus rc = choose_layout(&scan, &pv);
    if (rc != QIM_OK) return rc;
    rc = check_image_size(scan.width, scan.height, scan.depth, nullptr);
    if (rc != QIM_OK) return rc;
    ih->width = scan.width;
    ih->height = scan.height;
    ih->depth = scan.depth;
    priv_store(ih, pv);
    return QIM_OK;
}

QimStatus ilbm_read_palette(int, ImageHeader *ih, PaletteEntry *pal) {
    // HAM and SHAM pictures are also 24-bit by now, so their colour maps are not handed out and
    // `pal` is left untouched.
    if (ih->depth == 24) return QIM_OK;
    const IlbmPriv pv = priv_load<IlbmPriv>(ih);
    // The number of entries follows the planes, not the depth: a 5-plane picture has 8-bit pixels
    // but fills only 32 entries.
    const int entries = 1 << pv.planes;  // planes are 1..8 here
    for (int i = 0; i < entries; ++i)
        pal[i] = {pv.palette[3 * i], pv.palette[3 * i + 1], pv.palette[3 * i + 2]};
    return QIM_OK;
}

QimStatus ilbm_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    const IlbmPriv pv = priv_load<IlbmPriv>(ih);
    ImageSize is;
    if (check_image_size(ih, &is) != QIM_OK) return QIM_BAD_SIZE;
    const int32_t width = ih->width, height = ih->height;
    const size_t plane_bytes = plane_row_bytes(width);
    const int planes = pv.planes;
    // A mask plane follows the picture planes of every line. It must be read to reach the next
    // line, but store_line does not use it.
    const int stored = planes + (pv.masking == kMaskPlane ? 1 : 0);

    size_t line_bytes, code_bytes;
    if (!mul_size(plane_bytes, size_t(stored), &line_bytes) || !mul_size(plane_bytes, 8, &code_bytes))
        return QIM_OUT_OF_MEMORY;
    auto line = alloc_array(line_bytes);
    auto codes = alloc_array(code_bytes);
    if (!line || !codes) return QIM_OUT_OF_MEMORY;
    // Room for 24 picture planes and a mask plane. The pointers are set once, since every line is
    // read into the same buffer.
    const uint8_t *rows[25];
    for (int k = 0; k < stored; ++k) rows[k] = line.get() + size_t(k) * plane_bytes;

    std::unique_ptr<uint8_t[]> sham;
    // A picture of fewer than 200 lines needs, and reads, only as many line palettes as it has
    // lines.
    const int sham_lines = height < kShamLines ? height : kShamLines;
    if (pv.layout == Layout::Sham) {
        sham = alloc_array(size_t(sham_lines) * kShamLineBytes);
        if (!sham) return QIM_OUT_OF_MEMORY;
        if (!io_seek_to(fd, long(pv.sham_offset)) ||
            !io_read_exact(fd, sham.get(), size_t(sham_lines) * kShamLineBytes))
            return QIM_READ_FAILED;
    }

    // The line palettes were read through the same descriptor, so the file must be placed at the
    // body after that and before the byte reader is opened.
    if (!io_seek_to(fd, long(pv.body_offset))) return QIM_READ_FAILED;
    auto rd = byte_reader_open(fd);
    if (!rd) return QIM_OUT_OF_MEMORY;

    int line_palette = 0;
    for (int32_t y = 0; y < height; ++y) {
        progress_rows(y);
        for (int k = 0; k < stored; ++k) {
            const QimStatus rc = read_plane_row(rd.get(), pv.compression, line.get() + size_t(k) * plane_bytes,
                                                plane_bytes);
            // The body runs from the top: the line it ends in and those below are missing.
            if (rc != QIM_OK) return rows_missing_below(y, height, rc);
        }
        // The file stores the top line first, while the buffer has the bottom line first.
        uint8_t *row = data + size_t(height - 1 - y) * is.stride;
        const uint8_t *lp = sham ? sham.get() + size_t(line_palette) * kShamLineBytes : nullptr;
        store_line(pv, width, rows, plane_bytes, codes.get(), lp, row, is.stride);
        if (sham && (height <= kShamLines || (y & 1))) {
            if (++line_palette == sham_lines) line_palette = 0;
        }
    }
    return QIM_OK;
}

QimStatus ilbm_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                     const uint8_t *data, const char *opt) {
    ImageSize is;
    if (check_image_size(ih, &is) != QIM_OK) return QIM_BAD_SIZE;
    if (ih->width > 0xFFFF || ih->height > 0xFFFF) return QIM_BAD_SIZE;  // 16-bit BMHD fields
    if (!data || (ih->depth != 24 && !pal)) return QIM_BAD_ARGUMENT;
    WriteOptions o;
    const QimStatus orc = parse_write_options(opt, ih, &o);
    if (orc != QIM_OK) return orc;

    const int32_t width = ih->width, height = ih->height;
    const int depth = ih->depth;
    // The ham6 option has no effect on pictures of other depths.
    const bool ham6 = depth == 24 && o.ham6;
    const int planes = ham6 ? 6 : depth;
    const size_t plane_bytes = plane_row_bytes(width);
    const unsigned threads =
        idle_threads_for(threads_from_options(opt), uint64_t(plane_bytes) * unsigned(planes) * uint64_t(height),
                         kBandThreadsFrom);

    // Sizes and the later patch are reckoned from here, so the FORM may start at a place other
    // than the beginning of the file.
    const long form_start = io_seek(fd, 0, 1);
    if (form_start < 0) return QIM_WRITE_FAILED;
    if (!put_chunk_header(fd, "FORM", 0) || !io_write_exact(fd, "ILBM", 4)) return QIM_WRITE_FAILED;
    if (!put_bmhd(fd, ih, planes, o)) return QIM_WRITE_FAILED;

    QimStatus rc;
    if (ham6) {
        uint8_t mode[4];
        put_be32(mode, kModeHam);
        PaletteEntry greys[16];
        // Sixteen even steps from 0 to 255, matching the 4-bit greys ham6_codes picks: code 15
        // shows as 255. The map is 48 bytes, the size choose_layout requires for HAM6.
        for (int k = 0; k < 16; ++k) greys[k] = {uint8_t(17 * k), uint8_t(17 * k), uint8_t(17 * k)};
        if (!put_chunk_header(fd, "CAMG", 4) || !io_write_exact(fd, mode, 4) || !put_cmap(fd, greys, 16))
            return QIM_WRITE_FAILED;
        size_t code_stride = (size_t(width) + 3) & ~size_t(3), code_bytes;
        if (!mul_size(code_stride, size_t(height), &code_bytes)) return QIM_OUT_OF_MEMORY;
        auto codes = alloc_array(code_bytes);
        if (!codes) return QIM_OUT_OF_MEMORY;
        // All lines are turned into codes before the body is written, top line first, so the
        // encoding threads only read this buffer.
        for (int32_t y = 0; y < height; ++y)
            ham6_codes(data + size_t(height - 1 - y) * is.stride, width, codes.get() + size_t(y) * code_stride);
        rc = put_body(fd, height, 6, plane_bytes, threads, [&](uint8_t *out, int32_t y) {
            planes_from_indexes(codes.get() + size_t(y) * code_stride, width, 8, 6, plane_bytes, out);
        });
    } else if (depth == 24) {
        rc = put_body(fd, height, 24, plane_bytes, threads, [&](uint8_t *out, int32_t y) {
            planes_from_rgb(data + size_t(height - 1 - y) * is.stride, width, plane_bytes, out);
        });
    } else {
        // 2, 16 or 256 colours, the full map that choose_layout expects for this number of planes.
        if (!put_cmap(fd, pal, 1 << depth)) return QIM_WRITE_FAILED;
        rc = put_body(fd, height, planes, plane_bytes, threads, [&](uint8_t *out, int32_t y) {
            planes_from_indexes(data + size_t(height - 1 - y) * is.stride, width, depth, planes, plane_bytes, out);
        });
    }
    if (rc != QIM_OK) return rc;

    const long end = io_seek(fd, 0, 1);
    if (end < 0 || end - form_start - 8 > long(0xFFFFFFFFu)) return QIM_WRITE_FAILED;
    uint8_t len[4];
    // The FORM's size leaves out its own identifier and size field, hence the 8.
    put_be32(len, uint32_t(end - form_start - 8));
    if (!io_seek_to(fd, form_start + 4) || !io_write_exact(fd, len, 4)) return QIM_WRITE_FAILED;
    // Leaves the file position after the picture instead of inside its header.
    if (!io_seek_to(fd, end)) return QIM_WRITE_FAILED;
    return QIM_OK;
}

const char *ilbm_error_text(QimStatus code) { return lookup_code_text(kIlbmTexts, code); }

}  // namespace qim
