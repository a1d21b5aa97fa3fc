// Sprite: a RISC OS sprite area without its first word.  Reads one sprite
// (chosen with "index=") in the screen modes of 1, 2, 4 and 8 bits a pixel,
// 2-bit sprites widened to 4 bits; writes one-sprite files in mode 23, 17 or
// 24.  Every number is a little-endian 32-bit word.
#include "codecs.h"

namespace qim {

namespace {

// ---- constants and records --------------------------------------------------

constexpr QimStatus kBadFirstBit = 1400;
constexpr QimStatus kUnknownMode = 1401;
constexpr QimStatus kNoSuchSprite = 1402;
constexpr QimStatus kBadPaletteCount = 1403;

const CodeText kSpriteTexts[] = {
    {kBadFirstBit, "sprite has first bit that is not a multiple of 8"},
    {kUnknownMode, "sprite defined in unknown mode"},
    {kNoSuchSprite, "less sprites in file than index requested"},
    {kBadPaletteCount, "8 bit file does not have 0, 16 or 64 palette entries in it"},
};

constexpr int64_t kMaxDimension = 10000;
constexpr size_t kAreaHeader = 12;    // number, first sprite, first free
constexpr size_t kSpriteHeader = 44;  // up to the palette
constexpr uint32_t kPaletteAt = 44;

// Bits a pixel of screen modes 0 to 28; 0 marks a mode that is not supported.
constexpr uint8_t kModeBits[29] = {
    1, 2, 4, 0, 1, 2, 2, 0, 2, 4,  //  0- 9
    8, 2, 4, 8, 4, 8, 4, 4, 1, 2,  // 10-19
    4, 8, 0, 1, 8, 1, 2, 4, 8,     // 20-28
};

struct SpritePriv {
    int64_t palette_pos;
    int64_t pixel_pos;
    int64_t mask_pos;
    uint32_t row_bytes;  // bytes of one row in the file
    uint32_t first_bit;
    uint32_t last_bit;
    uint32_t bits;  // bits a pixel in the file: 1, 2, 4 or 8
};
static_assert(sizeof(SpritePriv) <= sizeof(ImageHeader::priv));

uint8_t reverse_bits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

uint8_t swap_nibbles(uint8_t b) { return uint8_t(b >> 4 | b << 4); }

// ---- palettes -----------------------------------------------------------------

const PaletteEntry kDefault1[2] = {{255, 255, 255}, {0, 0, 0}};
const PaletteEntry kDefault2[4] = {{255, 255, 255}, {170, 170, 170}, {85, 85, 85}, {0, 0, 0}};
const PaletteEntry kDefault4[16] = {
    {255, 255, 255}, {219, 219, 219}, {182, 182, 182}, {146, 146, 146},
    {109, 109, 109}, {73, 73, 73},    {36, 36, 36},    {0, 0, 0},
    {0, 0, 255},     {255, 255, 0},   {0, 255, 0},     {255, 0, 0},
    {255, 216, 216}, {64, 128, 64},   {255, 156, 0},   {0, 185, 255},
};

// The 16 base entries of the default 8-bit palette.
void default8_base(PaletteEntry *base) {
    for (int k = 0; k < 16; ++k)
        base[k] = {uint8_t((k & 7) * 16), uint8_t((k & 3) * 16), uint8_t((k & 8) * 8 + (k & 3) * 16)};
}

// Entries 0 to 15 are the stored ones, exactly; entries 16k + i (k >= 1)
// take base entry i with the top bits that the high nibble of the pixel byte
// stands for (red 7; green 7, 6; blue 7).
void widen16(const PaletteEntry *base, PaletteEntry *pal) {
    std::memcpy(pal, base, 16 * sizeof(PaletteEntry));
    for (int k = 1; k < 16; ++k)
        for (int i = 0; i < 16; ++i) {
            PaletteEntry e = base[i];
            e.r = uint8_t((e.r & 0x7F) | (k & 1) << 7);
            e.g = uint8_t((e.g & 0x3F) | (k & 4) << 5 | (k & 2) << 5);
            e.b = uint8_t((e.b & 0x7F) | (k & 8) << 4);
            pal[16 * k + i] = e;
        }
}

// Entries 64m + i: base entry i with green bit 7 from bit 0 of m and blue
// bit 7 from bit 1 of m.
void widen64(const PaletteEntry *base, PaletteEntry *pal) {
    for (int m = 0; m < 4; ++m)
        for (int i = 0; i < 64; ++i) {
            PaletteEntry e = base[i];
            e.g = uint8_t((e.g & 0x7F) | (m & 1) << 7);
            e.b = uint8_t((e.b & 0x7F) | (m & 2) << 6);
            pal[64 * m + i] = e;
        }
}

// The pixel byte of the fixed 256-colour layout nearest a colour.
uint8_t colour_byte(PaletteEntry c) {
    return uint8_t((c.b & 0x80) | (c.g & 0xC0) >> 1 | (c.r & 0x80) >> 3 | (c.b & 0x40) >> 3 |
                   (c.r & 0x40) >> 4 | ((c.r & 0x30) + (c.g & 0x30) + (c.b & 0x30)) / 48);
}

// Only the top four bits of a component survive, repeated.
uint8_t four_bit(uint8_t x) { return uint8_t((x & 0xF0) + (x & 0xF0) / 16); }

// ---- writer helpers -----------------------------------------------------------

// Sprite name from a file name: the part after the last '\' and then the
// last '/', at most 11 characters, without an extension "spr", lower case.
void sprite_name(const char *fn, uint8_t name[12]) {
    std::memset(name, 0, 12);
    if (!fn) return;
    const char *base = fn;
    for (const char *p = fn; *p; ++p)
        if (*p == '\\') base = p + 1;
    for (const char *p = base; *p; ++p)
        if (*p == '/') base = p + 1;
    size_t len = std::strlen(base);
    if (len > 11) len = 11;
    for (size_t i = len; i-- > 0;) {
        if (base[i] == '.') {
            if (len - i - 1 == 3 && equal_nocase(base + i + 1, "spr", 3)) len = i;
            break;
        }
    }
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(base[i]);
        name[i] = uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
}

}  // namespace

QimStatus sprite_query_info(FormatInfo *info) {
    return fill_format_info(info, "Sprite", "Archimedes Sprite from RiscOS", "SPR SPRITE", 0x77);
}

QimStatus sprite_read_header(const char *, int fd, ImageHeader *ih, const char *opt) {
    int index = 0;
    option_int(opt, "index=", &index);
    const int64_t file_length = io_file_length(fd);
    if (file_length < 0) return QIM_READ_FAILED;

    uint8_t area[8];
    if (!io_read_exact(fd, area, sizeof area)) return QIM_READ_FAILED;
    const uint32_t count = get_le32(area);
    if (count == 0 || (index > 0 && uint32_t(index) >= count)) return kNoSuchSprite;

    // Offsets only ever lead forward and stay inside the file, so the chain
    // ends after at most one step a byte.
    int64_t s = int64_t(get_le32(area + 4)) - 4;
    if (s < 0) return QIM_READ_FAILED;
    for (int i = 0; i < index; ++i) {
        if (s >= file_length || !io_seek_to(fd, long(s))) return kNoSuchSprite;
        uint32_t next;
        if (!io_read_le32(fd, &next)) return kNoSuchSprite;
        if (next == 0) return kNoSuchSprite;
        s += next;
    }
    if (s >= file_length) return index > 0 ? kNoSuchSprite : QIM_READ_FAILED;

    uint8_t h[kSpriteHeader];
    if (!io_seek_to(fd, long(s)) || !io_read_exact(fd, h, sizeof h)) return QIM_READ_FAILED;
    const uint32_t words_m1 = get_le32(h + 16), height_m1 = get_le32(h + 20);
    const uint32_t first_bit = get_le32(h + 24), last_bit = get_le32(h + 28);
    const uint32_t pixel_off = get_le32(h + 32), mask_off = get_le32(h + 36);
    const uint32_t mode = get_le32(h + 40);

    if (first_bit % 8) return kBadFirstBit;
    if (mode > 28 || kModeBits[mode] == 0) return kUnknownMode;
    const uint32_t bits = kModeBits[mode];

    const int64_t height = int64_t(height_m1) + 1;
    const int64_t width = (int64_t(words_m1) * 32 + int64_t(last_bit) - int64_t(first_bit) + 1) / int64_t(bits);
    if (height > kMaxDimension || width > kMaxDimension) return QIM_BAD_SIZE;
    const int32_t depth = bits == 2 ? 4 : int32_t(bits);
    const QimStatus rc = check_image_size(width, height, depth, nullptr);
    if (rc != QIM_OK) return rc;

    // Every row the reader takes must lie inside the sprite's own row.
    const int64_t row_bytes = (int64_t(words_m1) + 1) * 4;
    const int64_t taken = (width * bits + 7) / 8;
    if (row_bytes > UINT32_MAX || int64_t(first_bit / 8) + taken > row_bytes) return QIM_BAD_SIZE;

    ih->width = int32_t(width);
    ih->height = int32_t(height);
    ih->depth = depth;
    const SpritePriv pv{s + kPaletteAt, s + pixel_off, s + mask_off, uint32_t(row_bytes),
                        first_bit, last_bit, bits};
    priv_store(ih, pv);
    return QIM_OK;
}

QimStatus sprite_read_palette(int fd, ImageHeader *ih, PaletteEntry *pal) {
    const SpritePriv pv = priv_load<SpritePriv>(ih);
    const int64_t stored = pv.pixel_pos > pv.palette_pos ? (pv.pixel_pos - pv.palette_pos) / 8 : 0;

    if (stored == 0) {
        switch (pv.bits) {
        case 1: std::memcpy(pal, kDefault1, sizeof kDefault1); break;
        case 2: std::memcpy(pal, kDefault2, sizeof kDefault2); break;
        case 4: std::memcpy(pal, kDefault4, sizeof kDefault4); break;
        default: {
            PaletteEntry base[16];
            default8_base(base);
            widen16(base, pal);
            break;
        }
        }
        return QIM_OK;
    }

    // The caller's array has 256 entries: take only what the depth can use.
    int64_t entries = stored;
    if (pv.bits == 8) {
        if (stored != 16 && stored != 64) return kBadPaletteCount;
    } else if (entries > (int64_t(1) << pv.bits)) {
        entries = int64_t(1) << pv.bits;
    }
    uint8_t raw[64 * 8];
    if (!io_seek_to(fd, long(pv.palette_pos)) || !io_read_exact(fd, raw, size_t(entries) * 8))
        return QIM_READ_FAILED;
    PaletteEntry read[64];
    for (int64_t i = 0; i < entries; ++i) read[i] = {raw[8 * i + 1], raw[8 * i + 2], raw[8 * i + 3]};

    if (pv.bits == 8) {
        if (entries == 64) widen64(read, pal);
        else widen16(read, pal);
    } else {
        std::memcpy(pal, read, size_t(entries) * sizeof(PaletteEntry));
    }
    return QIM_OK;
}

QimStatus sprite_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    const SpritePriv pv = priv_load<SpritePriv>(ih);
    ImageSize is;
    if (check_image_size(ih, &is) != QIM_OK) return QIM_BAD_SIZE;
    const int32_t width = ih->width, height = ih->height;
    const size_t taken = (size_t(width) * pv.bits + 7) / 8;
    auto line = alloc_array(taken);
    if (!line) return QIM_OUT_OF_MEMORY;

    for (int32_t r = 0; r < height; ++r) {
        progress_rows(r);
        const int64_t at = pv.pixel_pos + pv.first_bit / 8 + int64_t(r) * pv.row_bytes;
        // Rows run from the top: the one the file ends in and those below are missing.
        if (!io_seek_to(fd, long(at)) || !io_read_exact(fd, line.get(), taken)) return rows_missing_below(r, height);
        uint8_t *row = data + size_t(height - 1 - r) * is.stride;
        const uint8_t *src = line.get();
        switch (pv.bits) {
        case 1:
            for (size_t i = 0; i < taken; ++i) row[i] = reverse_bits(src[i]);
            break;
        case 2:
            for (size_t i = 0; i < taken; ++i) {
                const uint8_t b = src[i];
                row[2 * i] = uint8_t((b & 3) << 4 | (b >> 2 & 3));
                row[2 * i + 1] = uint8_t((b >> 4 & 3) << 4 | (b >> 6 & 3));
            }
            break;
        case 4:
            for (size_t i = 0; i < taken; ++i) row[i] = swap_nibbles(src[i]);
            break;
        default:
            std::memcpy(row, src, taken);
            break;
        }
    }
    return QIM_OK;
}

QimStatus sprite_write(const char *fn, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                       const uint8_t *data, const char *) {
    ImageSize is;
    if (check_image_size(ih, &is) != QIM_OK) return QIM_BAD_SIZE;
    const int depth = ih->depth;
    if (depth == 24) return QIM_NOT_SUPPORTED;
    if (!pal || !data) return QIM_BAD_ARGUMENT;
    const uint32_t n = depth == 8 ? 16 : 1u << depth;
    const uint64_t pixel_off = kSpriteHeader + 8 * uint64_t(n);
    const uint64_t next_off = pixel_off + is.bytes;
    if (next_off + 16 > UINT32_MAX) return QIM_BAD_SIZE;

    uint8_t head[kAreaHeader + kSpriteHeader] = {};
    put_le32(head, 1);
    put_le32(head + 4, 16);
    put_le32(head + 8, uint32_t(next_off + 16));
    uint8_t *sp = head + kAreaHeader;
    put_le32(sp, uint32_t(next_off));
    sprite_name(fn, sp + 4);
    put_le32(sp + 16, uint32_t(is.stride / 4 - 1));
    put_le32(sp + 20, uint32_t(ih->height - 1));
    put_le32(sp + 24, 0);
    put_le32(sp + 28, uint32_t((int64_t(ih->width) * depth - 1) & 31));
    put_le32(sp + 32, uint32_t(pixel_off));
    put_le32(sp + 36, uint32_t(pixel_off));
    put_le32(sp + 40, depth == 1 ? 23 : depth == 4 ? 17 : 24);
    if (!io_write_exact(fd, head, sizeof head)) return QIM_WRITE_FAILED;

    PaletteEntry colours[16];
    if (depth == 8) default8_base(colours);
    else std::memcpy(colours, pal, n * sizeof(PaletteEntry));
    uint8_t raw[16 * 8];
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t *e = raw + 8 * i;
        e[0] = e[4] = 0;
        e[1] = e[5] = four_bit(colours[i].r);
        e[2] = e[6] = four_bit(colours[i].g);
        e[3] = e[7] = four_bit(colours[i].b);
    }
    if (!io_write_exact(fd, raw, 8 * n)) return QIM_WRITE_FAILED;

    uint8_t map[256];
    if (depth == 8)
        for (int i = 0; i < 256; ++i) map[i] = colour_byte(pal[i]);
    auto line = alloc_array(is.stride);
    if (!line) return QIM_OUT_OF_MEMORY;
    for (int32_t y = 0; y < ih->height; ++y) {
        progress_rows(y);
        const uint8_t *src = data + size_t(ih->height - 1 - y) * is.stride;
        uint8_t *out = line.get();
        for (size_t i = 0; i < is.stride; ++i)
            out[i] = depth == 1 ? reverse_bits(src[i]) : depth == 4 ? swap_nibbles(src[i]) : map[src[i]];
        if (!io_write_exact(fd, out, is.stride)) return QIM_WRITE_FAILED;
    }
    return QIM_OK;
}

const char *sprite_error_text(QimStatus code) { return lookup_code_text(kSpriteTexts, code); }

}  // namespace qim
