// PSEG: printer page segments.  A 1-bit image carried in structured-field
// records, each a 9-byte introducer (0x5A, big-endian length not counting the
// 0x5A, 3-byte identifier, flags, two reserved bytes) and its data.  The
// reader takes the size from the Image Input Descriptor and places the raster
// of one or more image cells; the writer produces one fixed record sequence
// with the whole picture as a single cell and one raster record per line.
#include "codecs.h"

#include <algorithm>
#include <cstdio>

namespace qim {

namespace {

const CodeText kPsegTexts[] = {
    {1600, "record in the PSEG file does not start with 0x5a (try fixrec option)"},
    {1601, "bad/unknown record in PSEG file"},
    {1602, "size record not seen before raster data or image cell position records"},
    {1603, "width must be a multiple of 8"},
    {1604, "default cell size must be a multiple of 8"},
    {1605, "cell size must be a multiple of 8"},
    {1606, "cell position must be a multiple of 8"},
    {1607, "record found in an unexpected place"},
};

enum : QimStatus {
    kNoRecordStart = 1600,
    kBadRecord = 1601,
    kNoSizeRecord = 1602,
    kWidthNotMultipleOf8 = 1603,
    kDefaultCellNotMultipleOf8 = 1604,
    kCellNotMultipleOf8 = 1605,
    kCellPosNotMultipleOf8 = 1606,
    kUnexpectedRecord = 1607,
};

// ---- records -------------------------------------------------------------------

constexpr uint8_t kCarriageControl = 0x5A;
constexpr size_t kIntroducerBytes = 9;
constexpr unsigned kLengthOverhead = 8;    // identifier, flags, reserved and the length itself
constexpr int kRepairAttempts = 10;        // "fixrec": how far back a record start is sought
constexpr size_t kMaxRecordData = 0xFFFF - kLengthOverhead;
constexpr size_t kDescriptorFields = 32;   // Image Input Descriptor bytes the reader uses
constexpr size_t kDescriptorBytes = 36;    // as written
constexpr size_t kCellPositionBytes = 12;
constexpr size_t kOutputControlBytes = 24;
constexpr size_t kNameBytes = 8;
constexpr int kMaxWriteSize = 2400;        // pixels at the 2400-per-inch resolution written
constexpr unsigned kNoFill = 0xFFFF;

enum class Record {
    NoOperation, BeginPageSegment, BeginImage, OutputControl, InputDescriptor,
    CellPosition, RasterData, EndImage, EndPageSegment, Unknown,
};

struct RecordId {
    uint8_t id[3];
    Record kind;
};

constexpr RecordId kRecordIds[] = {
    {{0xD3, 0xEE, 0xEE}, Record::NoOperation},
    {{0xD3, 0xA8, 0x5F}, Record::BeginPageSegment},
    {{0xD3, 0xA8, 0x7B}, Record::BeginImage},
    {{0xD3, 0xA7, 0x7B}, Record::OutputControl},
    {{0xD3, 0xA6, 0x7B}, Record::InputDescriptor},
    {{0xD3, 0xAC, 0x7B}, Record::CellPosition},
    {{0xD3, 0xEE, 0x7B}, Record::RasterData},
    {{0xD3, 0xA9, 0x7B}, Record::EndImage},
    {{0xD3, 0xA9, 0x5F}, Record::EndPageSegment},
};

const uint8_t *record_id(Record kind) {
    for (const RecordId &r : kRecordIds)
        if (r.kind == kind) return r.id;
    return nullptr;
}

Record record_kind(const uint8_t *id) {
    for (const RecordId &r : kRecordIds)
        if (std::memcmp(r.id, id, 3) == 0) return r.kind;
    return Record::Unknown;
}

// ---- EBCDIC --------------------------------------------------------------------

constexpr uint8_t kToEbcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x22, 0x1D, 0x35, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
    0x43, 0x20, 0x21, 0x1C, 0x23, 0xEB, 0x24, 0x9B, 0x71, 0x28, 0x38, 0x49, 0x90, 0xBA, 0xEC, 0xDF,
    0x45, 0x29, 0x2A, 0x9D, 0x72, 0x2B, 0x8A, 0x9A, 0x67, 0x56, 0x64, 0x4A, 0x53, 0x68, 0x59, 0x46,
    0xEA, 0xDA, 0x2C, 0xDE, 0x8B, 0x55, 0x41, 0xFE, 0x58, 0x51, 0x52, 0x48, 0x69, 0xDB, 0x8E, 0x8D,
    0x73, 0x74, 0x75, 0xFA, 0x15, 0xB0, 0xB1, 0xB3, 0xB4, 0xB5, 0x6A, 0xB7, 0xB8, 0xB9, 0xCC, 0xBC,
    0xAB, 0x3E, 0x3B, 0x0A, 0xBF, 0x8F, 0x3A, 0x14, 0xA0, 0x17, 0xCB, 0xCA, 0x1A, 0x1B, 0x9C, 0x04,
    0x34, 0xEF, 0x1E, 0x06, 0x08, 0x09, 0x77, 0x70, 0xBE, 0xBB, 0xAC, 0x54, 0x63, 0x65, 0x66, 0x62,
    0x30, 0x42, 0x47, 0x57, 0xEE, 0x33, 0xB6, 0xE1, 0xCD, 0xED, 0x36, 0x44, 0xCE, 0xCF, 0x31, 0xAA,
    0xFC, 0x9E, 0xAE, 0x8C, 0xDD, 0xDC, 0x39, 0xFB, 0x80, 0xAF, 0xFD, 0x78, 0x76, 0xB2, 0x9F, 0xFF,
};

void to_ebcdic(const char *text, size_t n, uint8_t *out) {
    for (size_t i = 0; i < n; ++i) out[i] = kToEbcdic[uint8_t(text[i])];
}

// ---- per-file state --------------------------------------------------------------

struct PsegPriv {
    int64_t data_start;  // introducer of the first cell position or raster record
    int32_t cell_width;  // default cell
    int32_t cell_height;
    int32_t fixrec;
};
static_assert(sizeof(PsegPriv) <= sizeof(ImageHeader::priv));

// ---- reading records ---------------------------------------------------------------

struct Introducer {
    Record kind;
    int64_t start;       // file position of the 0x5A byte
    size_t data_length;  // bytes of data behind the introducer
};

// Reads the next introducer.  With `fixrec`, a window that does not start with
// 0x5A is moved back one byte at a time (at most kRepairAttempts times) in
// search of the record start, but never to `min_start` or before: the start
// of the file for the first record, else just behind the previous record's
// start.  So record starts only ever move forward, and a record found by the
// search cannot lead back to itself.
QimStatus read_introducer(int fd, bool fixrec, int64_t min_start, Introducer *out) {
    uint8_t b[kIntroducerBytes];
    if (!io_read_exact(fd, b, sizeof b)) return QIM_READ_FAILED;
    for (int attempt = 0; fixrec && b[0] != kCarriageControl && attempt < kRepairAttempts; ++attempt) {
        const long window = io_seek(fd, 0, 1) - long(kIntroducerBytes) - 1;
        if (window < min_start || window < 0) break;
        if (!io_seek_to(fd, window)) return QIM_READ_FAILED;
        if (!io_read_exact(fd, b, sizeof b)) return QIM_READ_FAILED;
    }
    if (b[0] != kCarriageControl) return kNoRecordStart;
    const unsigned length = get_be16(b + 1);
    // A length below the introducer's own 8 bytes would step backwards.
    if (length < kLengthOverhead) return kBadRecord;
    const long after = io_seek(fd, 0, 1);
    if (after < long(kIntroducerBytes)) return QIM_READ_FAILED;
    out->kind = record_kind(b + 3);
    out->start = after - long(kIntroducerBytes);
    out->data_length = length - kLengthOverhead;
    return QIM_OK;
}

QimStatus skip_bytes(int fd, size_t n) {
    if (n == 0) return QIM_OK;
    return io_seek(fd, long(n), 1) < 0 ? QIM_READ_FAILED : QIM_OK;
}

// Reads the first `want` data bytes of a record and skips the rest; a record
// whose data is shorter than the fields read is corrupt.
QimStatus read_fields(int fd, const Introducer &rec, uint8_t *buf, size_t want, QimStatus too_short) {
    if (rec.data_length < want) return too_short;
    if (!io_read_exact(fd, buf, want)) return QIM_READ_FAILED;
    return skip_bytes(fd, rec.data_length - want);
}

QimStatus read_descriptor(int fd, const Introducer &rec, ImageHeader *ih, PsegPriv *pv) {
    uint8_t d[kDescriptorFields];
    if (QimStatus rc = read_fields(fd, rec, d, sizeof d, kBadRecord)) return rc;
    const int width = get_be16(d + 18), height = get_be16(d + 20);
    if (width % 8 != 0) return kWidthNotMultipleOf8;
    int cell_width = get_be16(d + 28), cell_height = get_be16(d + 30);
    if (cell_width == 0 && cell_height == 0) {
        cell_width = width;
        cell_height = height;
    } else if (cell_width % 8 != 0) {
        return kDefaultCellNotMultipleOf8;
    }
    ih->width = width;
    ih->height = height;
    pv->cell_width = cell_width;
    pv->cell_height = cell_height;
    return QIM_OK;
}

// ---- placing the raster --------------------------------------------------------------

struct Cell {
    int64_t x, y;  // pixels from the left and from the top
    int64_t width, height;
};

class Raster {
public:
    Raster(uint8_t *data, const ImageHeader *ih, size_t stride)
        : data_(data), height_(ih->height), row_bytes_((int64_t(ih->width) + 7) / 8), stride_(stride) {}

    // Copies `n` bytes to picture line y (from the top) at byte column `col`,
    // dropping whatever falls outside the picture.
    void put(int64_t y, int64_t col, const uint8_t *src, int64_t n) {
        if (y < 0 || y >= height_ || col >= row_bytes_) return;
        const int64_t len = n < row_bytes_ - col ? n : row_bytes_ - col;
        std::memcpy(row(y) + col, src, size_t(len));
    }
    void clear(int64_t y, int64_t col, int64_t n) {
        if (y < 0 || y >= height_ || col >= row_bytes_) return;
        const int64_t len = n < row_bytes_ - col ? n : row_bytes_ - col;
        std::memset(row(y) + col, 0, size_t(len));
    }
    int64_t height() const { return height_; }

private:
    uint8_t *row(int64_t y) const { return data_ + size_t(height_ - 1 - y) * stride_; }
    uint8_t *data_;
    int64_t height_, row_bytes_;
    size_t stride_;
};

QimStatus read_cell_position(int fd, const Introducer &rec, Raster *raster, Cell *cell) {
    uint8_t d[kCellPositionBytes];
    if (QimStatus rc = read_fields(fd, rec, d, sizeof d, kBadRecord)) return rc;
    const unsigned x = get_be16(d), y = get_be16(d + 2);
    const unsigned width = get_be16(d + 4), height = get_be16(d + 6);
    const unsigned fill_width = get_be16(d + 8), fill_height = get_be16(d + 10);
    if (x % 8 != 0) return kCellPosNotMultipleOf8;
    if (width % 8 != 0) return kCellNotMultipleOf8;
    if (width == 0) return QIM_BAD_SIZE;  // raster lines of no bytes would never end
    *cell = {x, y, width, height};
    if (fill_width != kNoFill && fill_height != kNoFill) {
        // Only the lines inside the picture are touched.
        const int64_t end = std::min<int64_t>(int64_t(y) + fill_height, raster->height());
        for (int64_t line = y; line < end; ++line) raster->clear(line, x / 8, fill_width / 8);
    }
    return QIM_OK;
}

// Places whole cell lines of one raster record; the next record goes on where
// this one stopped.
QimStatus read_raster(int fd, const Introducer &rec, uint8_t *buf, Raster *raster, Cell *cell) {
    if (!io_read_exact(fd, buf, rec.data_length)) return QIM_READ_FAILED;
    const size_t line = size_t(cell->width / 8);
    for (size_t at = 0; rec.data_length - at >= line; at += line) {
        raster->put(cell->y, cell->x / 8, buf + at, int64_t(line));
        ++cell->y;
        progress_rows(cell->y);
    }
    return QIM_OK;
}

// ---- writer ------------------------------------------------------------------------

class RecordWriter {
public:
    RecordWriter(int fd, uint8_t *buf) : fd_(fd), buf_(buf) {}

    // Writes one record whose data is already in data() with `n` bytes.
    bool emit(Record kind, size_t n) {
        buf_[0] = kCarriageControl;
        put_be16(buf_ + 1, uint32_t(n + kLengthOverhead));
        std::memcpy(buf_ + 3, record_id(kind), 3);
        buf_[6] = buf_[7] = buf_[8] = 0;
        return io_write_exact(fd_, buf_, kIntroducerBytes + n);
    }
    uint8_t *data() { return buf_ + kIntroducerBytes; }

private:
    int fd_;
    uint8_t *buf_;
};

void fill_output_control(uint8_t *d, bool twice) {
    std::memset(d, 0, kOutputControlBytes);
    d[8] = 0x2D;
    const unsigned magnification = twice ? 2000 : 1000;
    put_be16(d + 18, magnification);
    put_be16(d + 20, magnification);
    d[22] = d[23] = 0xFF;
}

void fill_input_descriptor(uint8_t *d, const ImageHeader *ih) {
    std::memset(d, 0, kDescriptorBytes);
    put_be16(d + 2, 2400);
    put_be16(d + 4, 2400);
    put_be16(d + 14, 2400);
    put_be16(d + 16, 2400);
    put_be16(d + 18, uint32_t((ih->width + 7) / 8 * 8));
    put_be16(d + 20, uint32_t(ih->height));
    d[26] = 0x2D;
    d[32] = 0x00;
    d[33] = 0x01;
    d[34] = d[35] = 0xFF;
}

}  // namespace

QimStatus pseg_query_info(FormatInfo *info) {
    return fill_format_info(info, "PSEG", "IBM Printer Page Segment", "PSE PSEG PSEG38PP PSEG3820", 0x11);
}

QimStatus pseg_read_header(const char *, int fd, ImageHeader *ih, const char *opt) {
    PsegPriv pv{};
    pv.fixrec = has_option(opt, "fixrec");
    ih->depth = 1;
    bool size_seen = false;
    // Every record starts behind the one before it, so the scan ends at the
    // latest with the file.
    for (int64_t min_start = 0;;) {
        Introducer rec;
        if (QimStatus rc = read_introducer(fd, pv.fixrec, min_start, &rec)) return rc;
        min_start = rec.start + 1;
        switch (rec.kind) {
        case Record::InputDescriptor:
            if (QimStatus rc = read_descriptor(fd, rec, ih, &pv)) return rc;
            size_seen = true;
            break;
        case Record::CellPosition:
        case Record::RasterData:
            if (!size_seen) return kNoSizeRecord;
            if (check_image_size(ih->width, ih->height, 1, nullptr) != QIM_OK) return QIM_BAD_SIZE;
            // A default cell of no width would give raster lines of no bytes.
            if (pv.cell_width == 0) return QIM_BAD_SIZE;
            pv.data_start = rec.start;
            priv_store(ih, pv);
            return QIM_OK;
        case Record::NoOperation:
        case Record::BeginPageSegment:
        case Record::BeginImage:
        case Record::OutputControl:
            if (QimStatus rc = skip_bytes(fd, rec.data_length)) return rc;
            break;
        default:
            return kBadRecord;
        }
    }
}

QimStatus pseg_read_palette(int, ImageHeader *, PaletteEntry *pal) {
    pal[0] = {255, 255, 255};
    pal[1] = {0, 0, 0};
    return QIM_OK;
}

QimStatus pseg_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (check_image_size(ih->width, ih->height, 1, &size) != QIM_OK) return QIM_BAD_SIZE;
    const PsegPriv pv = priv_load<PsegPriv>(ih);
    if (pv.cell_width <= 0 || pv.cell_width % 8 != 0 || pv.cell_height < 0) return QIM_BAD_SIZE;
    // Parts of the picture that no cell covers read as white.
    std::memset(data, 0, size.bytes);
    auto buf = alloc_array(kMaxRecordData);
    if (!buf) return QIM_OUT_OF_MEMORY;
    if (!io_seek_to(fd, long(pv.data_start))) return QIM_READ_FAILED;

    Raster raster(data, ih, size.stride);
    Cell cell{0, 0, pv.cell_width, pv.cell_height};
    for (int64_t min_start = pv.data_start;;) {
        Introducer rec;
        if (QimStatus rc = read_introducer(fd, pv.fixrec, min_start, &rec)) return rc;
        min_start = rec.start + 1;
        QimStatus rc = QIM_OK;
        switch (rec.kind) {
        case Record::NoOperation: rc = skip_bytes(fd, rec.data_length); break;
        case Record::CellPosition: rc = read_cell_position(fd, rec, &raster, &cell); break;
        case Record::RasterData: rc = read_raster(fd, rec, buf.get(), &raster, &cell); break;
        case Record::EndImage: return QIM_OK;
        case Record::BeginPageSegment:
        case Record::BeginImage:
        case Record::OutputControl:
        case Record::InputDescriptor: return kUnexpectedRecord;
        default: return kBadRecord;
        }
        if (rc != QIM_OK) return rc;
    }
}

QimStatus pseg_write(const char *fn, int fd, const ImageHeader *ih, const PaletteEntry *,
                     const uint8_t *data, const char *opt) {
    ImageSize size;
    if (check_image_size(ih, &size) != QIM_OK) return QIM_BAD_SIZE;
    if (ih->depth != 1) return QIM_NOT_SUPPORTED;
    if (ih->width > kMaxWriteSize || ih->height > kMaxWriteSize) return QIM_BAD_SIZE;
    if (!data) return QIM_BAD_ARGUMENT;

    const size_t room = size.stride > 100 ? size.stride : 100;
    auto buf = alloc_array(kIntroducerBytes + room);
    if (!buf) return QIM_OUT_OF_MEMORY;
    RecordWriter out(fd, buf.get());

    char name[kNameBytes + 1];
    std::snprintf(name, sizeof name, "%-8.8s", fn);
    uint8_t ebcdic_name[kNameBytes];
    to_ebcdic(name, kNameBytes, ebcdic_name);
    auto emit_name = [&](Record kind) {
        std::memcpy(out.data(), ebcdic_name, kNameBytes);
        return out.emit(kind, kNameBytes);
    };

    static const char kComment[] = "Written by QIM";
    to_ebcdic(kComment, sizeof kComment - 1, out.data());
    if (!out.emit(Record::NoOperation, sizeof kComment - 1)) return QIM_WRITE_FAILED;
    if (!emit_name(Record::BeginPageSegment) || !emit_name(Record::BeginImage)) return QIM_WRITE_FAILED;
    fill_output_control(out.data(), has_option(opt, "double"));
    if (!out.emit(Record::OutputControl, kOutputControlBytes)) return QIM_WRITE_FAILED;
    fill_input_descriptor(out.data(), ih);
    if (!out.emit(Record::InputDescriptor, kDescriptorBytes)) return QIM_WRITE_FAILED;

    const size_t line = (size_t(ih->width) + 7) / 8;
    const unsigned spare_bits = unsigned(line * 8 - size_t(ih->width));
    const uint8_t last_mask = uint8_t(0xFF << spare_bits);
    for (int y = 0; y < ih->height; ++y) {
        progress_rows(y);
        std::memcpy(out.data(), data + size_t(ih->height - 1 - y) * size.stride, line);
        out.data()[line - 1] &= last_mask;
        if (!out.emit(Record::RasterData, line)) return QIM_WRITE_FAILED;
    }
    if (!emit_name(Record::EndImage) || !emit_name(Record::EndPageSegment)) return QIM_WRITE_FAILED;
    return QIM_OK;
}

const char *pseg_error_text(QimStatus code) { return lookup_code_text(kPsegTexts, code); }

}  // namespace qim
