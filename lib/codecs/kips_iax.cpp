// KIPS and IAX: 8-bit pictures stored as raw pixel bytes.  KIPS has a 32-byte
// header and keeps its palette in a companion file beside the picture (".pal"
// or ".kpl" layout); IAX is the bare pixels, its width given by an option and
// its height following from the file length, read with a grey palette.
#include "codecs.h"

namespace qim {

namespace {

// ---- constants and records --------------------------------------------------

constexpr QimStatus kCantOpenPalette = 500;
constexpr QimStatus kCantCreatePalette = 501;
constexpr QimStatus kBadIaxLength = 1500;

const CodeText kKipsTexts[] = {
    {kCantOpenPalette, "can't open complementary palette file"},
    {kCantCreatePalette, "can't create complementary palette file"},
};

const CodeText kIaxTexts[] = {
    {kBadIaxLength, "file length is not a multiple of its width"},
};

constexpr char kMagic[8] = {'D', 'F', 'I', 'M', 'A', 'G', '0', '0'};
constexpr size_t kKipsHeader = 32;
// A name may have up to 603 characters; kips_read_header refuses longer ones, since a cut name
// would lead to the wrong palette file.
constexpr size_t kNameRoom = 604;  // the stored file name with its terminating zero
constexpr int kIaxDefaultWidth = 512;

// Carries the picture's name and palette layout from kips_read_header to kips_read_palette, which
// is given neither the name nor the options and has to open the companion file itself.
struct KipsPriv {
    char file_name[kNameRoom];
    int32_t kpl;  // 1: palette in the ".kpl" layout
};
// The record is kept inside the header's priv area, so raising kNameRoom too far stops the build
// here.
static_assert(sizeof(KipsPriv) <= sizeof(ImageHeader::priv));

// The 32-byte header of a picture or of a ".kpl" palette file.
void put_kips_header(uint8_t *b, uint32_t height, uint32_t width) {
    // Clearing first leaves every byte not set below as zero, including 13 to 31.
    std::memset(b, 0, kKipsHeader);
    std::memcpy(b, kMagic, sizeof kMagic);
    // Height comes before width, each in 16 bits, so callers must pass at most 65535. A picture
    // 640 wide and 480 high gets E0 01 in bytes 8-9 and 80 02 in bytes 10-11.
    put_le16(b + 8, height);
    put_le16(b + 10, width);
    // The readers here check the magic and the two sizes but not this byte.
    b[12] = 1;
}

// "pal" is the default; both words together contradict each other.
QimStatus palette_layout(const char *opt, int32_t *kpl) {
    const bool pal = has_option(opt, "pal"), k = has_option(opt, "kpl");
    if (pal && k) return QIM_BAD_OPTION;
    *kpl = k ? 1 : 0;
    return QIM_OK;
}

// The picture name with its extension replaced by "pal" or "kpl" (or that
// extension appended when the name has none).
std::unique_ptr<char[]> palette_file_name(const char *fn, int32_t kpl) {
    const size_t len = std::strlen(fn);
    const char *dot = std::strrchr(fn, '.');
    // A dot followed by a path separator belongs to a directory, not to an extension: "a.b/pic"
    // becomes "a.b/pic.pal", not "a.pal".
    if (dot && (std::strchr(dot, '/') || std::strchr(dot, '\\'))) dot = nullptr;
    const size_t stem = dot ? size_t(dot - fn) : len;
    // Five more bytes hold the dot, three letters and the terminating zero, which the second
    // memcpy brings along from the literal. For "pic.kps" the stem is 3 and the result takes 8
    // bytes.
    auto name = alloc_array<char>(stem + 5);
    if (!name) return nullptr;
    std::memcpy(name.get(), fn, stem);
    std::memcpy(name.get() + stem, kpl ? ".kpl" : ".pal", 5);
    return name;
}

// Closes a companion file on every path.
class FileGuard {
public:
    explicit FileGuard(int fd) : fd_(fd) {}
    ~FileGuard() { close(); }
    FileGuard(const FileGuard &) = delete;
    FileGuard &operator=(const FileGuard &) = delete;
    int fd() const { return fd_; }
    // Hands back the result of the close, so a writer can report a failure that shows only then.
    // Setting fd_ to -1 turns a later call, including the destructor's, into a no-op; a file that
    // failed to open is skipped the same way.
    int close() {
        const int r = fd_ >= 0 ? qim_io_close(fd_) : 0;
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// Reads `height` lines of `width` bytes, the first into the last buffer row.
// Pixel data cut short is a read failure: the line the file ends in and
// those below are missing (and zero).
QimStatus read_raw_lines(int fd, const ImageHeader *ih, uint8_t *data) {
    const size_t stride = image_stride(ih->width, 8);
    for (int32_t y = 0; y < ih->height; ++y) {
        progress_rows(y);
        uint8_t *row = data + size_t(ih->height - 1 - y) * stride;
        size_t got = 0;
        const bool whole = io_read_exact(fd, row, size_t(ih->width), &got);
        // After a whole line this clears the padding between width and stride; after a short one
        // it also clears the pixels that did not arrive.
        std::memset(row + got, 0, stride - got);
        if (!whole) return rows_missing_below(y, ih->height);
    }
    return QIM_OK;
}

// Writes the pixel rows top first, width bytes each, through `map`.
QimStatus write_raw_lines(int fd, const ImageHeader *ih, const uint8_t *data, const uint8_t *map) {
    const size_t stride = image_stride(ih->width, 8);
    auto line = alloc_array(size_t(ih->width));
    if (!line) return QIM_OUT_OF_MEMORY;
    for (int32_t y = 0; y < ih->height; ++y) {
        progress_rows(y);
        const uint8_t *row = data + size_t(ih->height - 1 - y) * stride;
        const uint8_t *out = row;
        // Mapping goes through a scratch line because the caller's pixels are const; without a map
        // the row is written straight from the buffer.
        if (map) {
            for (int32_t x = 0; x < ih->width; ++x) line[size_t(x)] = map[row[x]];
            out = line.get();
        }
        if (!io_write_exact(fd, out, size_t(ih->width))) return QIM_WRITE_FAILED;
    }
    return QIM_OK;
}

// Both layouts store red, blue, green, in that order, and kips_read_palette depends on it. The
// ".kpl" layout is a header and three planes of 256 bytes, so entry 10 lies at offsets 42, 298 and
// 554 of 800 bytes. The ".pal" layout has four bytes an entry and no header, so entry 10 takes
// bytes 40 to 43 of 1024.
QimStatus write_kips_palette(int fd, const PaletteEntry *pal, int32_t kpl) {
    if (kpl) {
        uint8_t b[kKipsHeader + 768];
        // The planes are described as a picture of 3 lines of 256 pixels, the very sizes the
        // reader insists on.
        put_kips_header(b, 3, 256);
        for (int i = 0; i < 256; ++i) {
            b[kKipsHeader + i] = pal[i].r;
            b[kKipsHeader + 256 + i] = pal[i].b;
            b[kKipsHeader + 512 + i] = pal[i].g;
        }
        return io_write_exact(fd, b, sizeof b) ? QIM_OK : QIM_WRITE_FAILED;
    }
    uint8_t b[1024];
    for (int i = 0; i < 256; ++i) {
        b[4 * i] = pal[i].r;
        b[4 * i + 1] = pal[i].b;
        b[4 * i + 2] = pal[i].g;
        b[4 * i + 3] = 0;
    }
    return io_write_exact(fd, b, sizeof b) ? QIM_OK : QIM_WRITE_FAILED;
}

}  // namespace

// ---- KIPS ---------------------------------------------------------------------

QimStatus kips_query_info(FormatInfo *info) {
    return fill_format_info(info, "KIPS", "IBM KIPS", "KPS", 0x44);
}

QimStatus kips_read_header(const char *fn, int fd, ImageHeader *ih, const char *opt) {
    KipsPriv pv{};
    QimStatus rc = palette_layout(opt, &pv.kpl);
    if (rc != QIM_OK) return rc;
    const size_t name_len = std::strlen(fn);
    if (name_len >= kNameRoom) return QIM_BAD_ARGUMENT;

    uint8_t h[kKipsHeader];
    if (!io_read_exact(fd, h, sizeof h)) return QIM_READ_FAILED;
    if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return QIM_BAD_MAGIC;
    const int32_t height = get_le16(h + 8), width = get_le16(h + 10);
    rc = check_image_size(width, height, 8, nullptr);
    if (rc != QIM_OK) return rc;

    // The copy includes the terminating zero, and ih is filled only once every check has passed.
    std::memcpy(pv.file_name, fn, name_len + 1);
    ih->width = width;
    ih->height = height;
    ih->depth = 8;
    priv_store(ih, pv);
    return QIM_OK;
}

QimStatus kips_read_palette(int, ImageHeader *ih, PaletteEntry *pal) {
    const KipsPriv pv = priv_load<KipsPriv>(ih);
    char stored[kNameRoom];
    std::memcpy(stored, pv.file_name, kNameRoom);
    // Forces an end to the string, so the strlen in palette_file_name stays inside the array
    // whatever the priv area holds.
    stored[kNameRoom - 1] = 0;
    auto name = palette_file_name(stored, pv.kpl);
    if (!name) return QIM_OUT_OF_MEMORY;
    FileGuard file(qim_io_open(name.get(), QIM_MODE_READ));
    if (file.fd() < 0) return kCantOpenPalette;

    if (pv.kpl) {
        uint8_t h[kKipsHeader];
        if (!io_read_exact(file.fd(), h, sizeof h)) return QIM_READ_FAILED;
        if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return QIM_BAD_MAGIC;
        if (get_le16(h + 8) != 3 || get_le16(h + 10) != 256) return QIM_BAD_SIZE;
        uint8_t b[768];
        if (!io_read_exact(file.fd(), b, sizeof b)) return QIM_READ_FAILED;
        // Green is taken from the third plane and blue from the second, undoing the order of
        // write_kips_palette.
        for (int i = 0; i < 256; ++i) pal[i] = {b[i], b[512 + i], b[256 + i]};
    } else {
        uint8_t b[1024];
        if (!io_read_exact(file.fd(), b, sizeof b)) return QIM_READ_FAILED;
        for (int i = 0; i < 256; ++i) pal[i] = {b[4 * i], b[4 * i + 2], b[4 * i + 1]};
    }
    return QIM_OK;
}

QimStatus kips_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    if (check_image_size(ih, nullptr) != QIM_OK) return QIM_BAD_SIZE;
    // Seeks explicitly, so the pixels are found wherever earlier calls left the file position.
    if (!io_seek_to(fd, long(kKipsHeader))) return QIM_READ_FAILED;
    return read_raw_lines(fd, ih, data);
}

// Options, sizes, pointers and the palette name are settled before the first write, so a refused
// call leaves fd untouched and creates no palette file. The picture is written first, then its
// companion.
QimStatus kips_write(const char *fn, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                     const uint8_t *data, const char *opt) {
    if (check_image_size(ih, nullptr) != QIM_OK) return QIM_BAD_SIZE;
    if (ih->depth != 8) return QIM_NOT_SUPPORTED;
    int32_t kpl;
    QimStatus rc = palette_layout(opt, &kpl);
    if (rc != QIM_OK) return rc;
    if (ih->width > 0xFFFF || ih->height > 0xFFFF) return QIM_BAD_SIZE;  // 16-bit header fields
    if (!pal || !data) return QIM_BAD_ARGUMENT;
    auto name = palette_file_name(fn, kpl);
    if (!name) return QIM_OUT_OF_MEMORY;

    uint8_t h[kKipsHeader];
    put_kips_header(h, uint32_t(ih->height), uint32_t(ih->width));
    if (!io_write_exact(fd, h, sizeof h)) return QIM_WRITE_FAILED;
    // No map: the pixels stay palette indices, as the palette is stored beside them.
    rc = write_raw_lines(fd, ih, data, nullptr);
    if (rc != QIM_OK) return rc;

    FileGuard file(qim_io_create(name.get(), QIM_MODE_WRITE));
    if (file.fd() < 0) return kCantCreatePalette;
    rc = write_kips_palette(file.fd(), pal, kpl);
    if (rc != QIM_OK) return rc;
    // Closed by hand so that a failing close becomes a write error; the early returns above leave
    // closing to the destructor.
    return file.close() < 0 ? QIM_WRITE_FAILED : QIM_OK;
}

const char *kips_error_text(QimStatus code) { return lookup_code_text(kKipsTexts, code); }

// ---- IAX ----------------------------------------------------------------------

QimStatus iax_query_info(FormatInfo *info) {
    return fill_format_info(info, "IAX", "IBM Image Access eXecutive", "IAX", 0x44);
}

// The height is the length divided by the width: 262144 bytes at the default 512 give 512 lines,
// while "width=500" leaves a remainder of 144 and returns kBadIaxLength.
QimStatus iax_read_header(const char *, int fd, ImageHeader *ih, const char *opt) {
    const long length = io_file_length(fd);
    if (length < 0 || !io_seek_to(fd, 0)) return QIM_READ_FAILED;
    int width = kIaxDefaultWidth;
    // A missing option keeps the default, but one that is present and can't be parsed is an error.
    if (find_option_key(opt, "width=") && !option_int(opt, "width=", &width)) return QIM_BAD_OPTION;
    if (width < 1) return QIM_BAD_SIZE;
    const long height = length / width;
    // Catches an empty file and one shorter than a line before the remainder is tested: 100 bytes
    // at width 512 give QIM_BAD_SIZE, not kBadIaxLength.
    if (height < 1) return QIM_BAD_SIZE;
    if (length % width != 0) return kBadIaxLength;
    const QimStatus rc = check_image_size(width, height, 8, nullptr);
    if (rc != QIM_OK) return rc;
    ih->width = width;
    ih->height = int32_t(height);
    ih->depth = 8;
    return QIM_OK;
}

QimStatus iax_read_palette(int, ImageHeader *, PaletteEntry *pal) {
    for (int i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    return QIM_OK;
}

QimStatus iax_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    if (check_image_size(ih, nullptr) != QIM_OK) return QIM_BAD_SIZE;
    if (!io_seek_to(fd, 0)) return QIM_READ_FAILED;
    return read_raw_lines(fd, ih, data);
}

// Writes grey levels instead of indices, as the format has no place for a palette. At most one of
// the four options may be given; "k" gives the same weighted grey as no option.
QimStatus iax_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                    const uint8_t *data, const char *opt) {
    if (check_image_size(ih, nullptr) != QIM_OK) return QIM_BAD_SIZE;
    if (ih->depth != 8) return QIM_NOT_SUPPORTED;
    const bool k = has_option(opt, "k"), r = has_option(opt, "r"), g = has_option(opt, "g"),
               b = has_option(opt, "b");
    if (int(k) + int(r) + int(g) + int(b) > 1) return QIM_BAD_OPTION;
    if (!pal || !data) return QIM_BAD_ARGUMENT;
    uint8_t grey[256];
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry c = pal[i];
        // The weights add up to 256, so the shift keeps greys exact: white stays 255 and any entry
        // with three equal parts keeps its value. Pure red gives 77 * 255 >> 8 = 76.
        grey[i] = r ? c.r : g ? c.g : b ? c.b : uint8_t((77 * c.r + 150 * c.g + 29 * c.b) >> 8);
    }
    return write_raw_lines(fd, ih, data, grey);
}

const char *iax_error_text(QimStatus code) { return lookup_code_text(kIaxTexts, code); }

}  // namespace qim
