// JPEG File Interchange Format over the system's libjpeg.
//
// The codec supplies libjpeg with a data source and destination that go
// through the library's file routines, an error manager that turns libjpeg's
// fatal errors into status codes, and the row order of the library's layout.
// libjpeg's own BGR colour space gives the library's pixel order directly.
// CMYK and YCCK files (which libjpeg turns into CMYK) are taken as stored
// inverted, as Adobe's programs write them (and as other readers take every
// four-component file), and become 24-bit pictures by the subtractive rule:
// red = 255 - C - K, green = 255 - M - K, blue = 255 - Y - K, at least 0.
// A file that ends early decodes as if its end-of-image marker followed, and
// the rows from the first one its data did not reach are missing.
//
// libjpeg reports fatal errors by longjmp back into the handler that called
// it.  The handlers below are therefore plain functions: nothing with a
// destructor lives in a frame the jump can cross.  Every record handed to
// libjpeg is a trivially destructible struct on the handler's stack.
#include "codecs.h"
#include "read_limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <mutex>

#include <jpeglib.h>
#include <jerror.h>

namespace qim {

namespace {

constexpr QimStatus kBadQuality = 1900;
constexpr QimStatus kFirstSlotCode = 1910;
constexpr int kSlotCount = 20;
constexpr size_t kSlotTextSize = 200;  // 199 characters and a terminating zero
// Bytes a read or a write of the file takes at a time: a JPEG file of a
// 4096 x 4096 picture is some 700 reads or writes of 4 KB, 45 of 64 KB.
constexpr size_t kIoBufferSize = size_t(64) << 10;
constexpr int kDefaultQuality = 75;
constexpr int64_t kMaxDimension = JPEG_MAX_DIMENSION;  // what a frame header can hold
constexpr int kRowsPerCall = 16;

const CodeText kJpegTexts[] = {
    {kBadQuality, "quality is not in 0..100"},
};

// ---- message slots ----------------------------------------------------------
//
// The last 20 libjpeg error messages stay readable through qim_err as codes
// 1910..1929; a new message replaces the oldest.

struct MessageSlot {
    uint32_t age;
    char text[kSlotTextSize];
};

MessageSlot g_slots[kSlotCount];
std::mutex g_slots_mutex;

QimStatus store_message(const char *text) {
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    int oldest = 0;
    for (int i = 0; i < kSlotCount; ++i) {
        ++g_slots[i].age;
        if (g_slots[i].age > g_slots[oldest].age) oldest = i;
    }
    MessageSlot &slot = g_slots[oldest];
    slot.age = 0;
    std::memset(slot.text, 0, sizeof slot.text);
    const size_t len = strnlen(text, sizeof slot.text - 1);
    std::memcpy(slot.text, text, len);
    return kFirstSlotCode + oldest;
}

// ---- error manager ----------------------------------------------------------

struct ErrorManager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer is also ours
    jmp_buf jump;
};

[[noreturn]] void error_exit(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    const QimStatus code = store_message(text);
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, code);
}

// Warnings and trace messages are not reported: corrupt-data warnings must
// not stop a decode, and nothing may reach the terminal of the program.
void output_message(j_common_ptr) {}

void init_errors(ErrorManager *err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = error_exit;
    err->pub.output_message = output_message;
}

// ---- data source ------------------------------------------------------------

struct Source {
    jpeg_source_mgr pub;
    int fd;
    bool start_of_file;
    bool ended;            // the file ended before its end-of-image marker
    JDIMENSION ended_row;  // the first row whose data the file did not hold
    JOCTET *buffer;        // kIoBufferSize bytes of libjpeg's memory
};

void init_source(j_decompress_ptr cinfo) {
    reinterpret_cast<Source *>(cinfo->src)->start_of_file = true;
}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
    Source *src = reinterpret_cast<Source *>(cinfo->src);
    const int got = io_read_some(src->fd, src->buffer, int(kIoBufferSize));
    size_t count;
    if (got <= 0) {
        if (src->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A truncated file ends as if its end-of-image marker followed; the
        // rows from the iMCU row the scan was reading on are missing.  (A
        // file that ends before its first scan fails in its header.)
        if (!src->ended) {
            src->ended = true;
            src->ended_row = cinfo->input_iMCU_row * JDIMENSION(cinfo->max_v_samp_factor) * DCTSIZE;
            // Smooth upsampling of vertically subsampled colour takes the
            // last row above from the colour of the row the file ended in.
            if (src->ended_row > 0 && cinfo->max_v_samp_factor > 1) --src->ended_row;
        }
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        count = 2;
    } else {
        count = size_t(got);
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = count;
    src->start_of_file = false;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long n) {
    if (n <= 0) return;
    jpeg_source_mgr *src = cinfo->src;
    while (size_t(n) > src->bytes_in_buffer) {
        n -= long(src->bytes_in_buffer);
        (*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= size_t(n);
}

void term_source(j_decompress_ptr) {}

void attach_source(j_decompress_ptr cinfo, Source *src, int fd) {
    src->pub.init_source = init_source;
    src->pub.fill_input_buffer = fill_input_buffer;
    src->pub.skip_input_data = skip_input_data;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = term_source;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    src->fd = fd;
    src->start_of_file = true;
    src->ended = false;
    src->ended_row = 0;
    // Freed with the object; a failure to allocate jumps out as an error.
    src->buffer = static_cast<JOCTET *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kIoBufferSize));
    cinfo->src = &src->pub;
}

// ---- data destination -------------------------------------------------------

struct Destination {
    jpeg_destination_mgr pub;
    int fd;
    bool write_failed;
    JOCTET *buffer;  // kIoBufferSize bytes of libjpeg's memory
};

void init_destination(j_compress_ptr cinfo) {
    Destination *dest = reinterpret_cast<Destination *>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kIoBufferSize;
}

void flush_destination(j_compress_ptr cinfo, size_t count) {
    Destination *dest = reinterpret_cast<Destination *>(cinfo->dest);
    if (count > 0 && !io_write_exact(dest->fd, dest->buffer, count)) {
        dest->write_failed = true;
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
    flush_destination(cinfo, kIoBufferSize);
    init_destination(cinfo);
    return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
    flush_destination(cinfo, kIoBufferSize - cinfo->dest->free_in_buffer);
}

void attach_destination(j_compress_ptr cinfo, Destination *dest, int fd) {
    dest->pub.init_destination = init_destination;
    dest->pub.empty_output_buffer = empty_output_buffer;
    dest->pub.term_destination = term_destination;
    dest->fd = fd;
    dest->write_failed = false;
    dest->buffer = static_cast<JOCTET *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kIoBufferSize));
    cinfo->dest = &dest->pub;
}

// ---- watching a decode: the scan limit and the progress hook's stop ----------
//
// libjpeg calls its progress monitor once a row of blocks in every pass, also
// while it takes in the scans of a progressive file before the first output
// row: the one place that sees a file of very many scans at work.

struct ScanWatch {
    jpeg_progress_mgr pub;  // first, so libjpeg's pointer is also ours
    int64_t max_scans;
    unsigned calls;
};

void watch_decode(j_common_ptr cinfo) {
    ScanWatch *watch = reinterpret_cast<ScanWatch *>(cinfo->progress);
    jmp_buf &jump = reinterpret_cast<ErrorManager *>(cinfo->err)->jump;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > watch->max_scans)
        std::longjmp(jump, QIM_LIMIT_SCANS);
    if (++watch->calls % 16 == 0) progress_poll();
    if (progress_halted()) std::longjmp(jump, t_progress.halt);
}

void attach_watch(j_decompress_ptr cinfo, ScanWatch *watch) {
    watch->pub.progress_monitor = watch_decode;
    watch->max_scans = current_limits().max_scans;
    watch->calls = 0;
    cinfo->progress = &watch->pub;
}

// ---- decoding ---------------------------------------------------------------

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    Source src;
    ScanWatch watch;
    bool red_first;
    JSAMPARRAY cmyk_rows;  // kRowsPerCall scratch rows of a CMYK file (libjpeg's memory), else null
};

bool cmyk_file(const jpeg_decompress_struct &cinfo) {
    return cinfo.num_components == 4 && (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK);
}

// The depth of the picture the decoder gives.
int32_t picture_depth(const jpeg_decompress_struct &cinfo) { return cinfo.output_components == 1 ? 8 : 24; }

// One row of inverted CMYK into blue, green, red (or red, green, blue).
void cmyk_to_row(const JSAMPLE *in, uint8_t *out, JDIMENSION width, bool red_first) {
    const int first = red_first ? 0 : 2;
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        // Stored inverted, the ink is 255 - the byte: 255 - C - K is C' + K' - 255.
        const int k = in[3] - 255;
        out[first] = uint8_t(std::max(0, in[0] + k));
        out[1] = uint8_t(std::max(0, in[1] + k));
        out[2 - first] = uint8_t(std::max(0, in[2] + k));
    }
}

// Creates the decompression object, reads the file's header and chooses the
// output colour space.  Must be called after setjmp(d->err.jump).  False for
// a file whose output would have other than 1 or 3 components.
bool start_decoder(Decoder *d, int fd, bool red_first = false) {
    jpeg_create_decompress(&d->cinfo);
    attach_source(&d->cinfo, &d->src, fd);
    attach_watch(&d->cinfo, &d->watch);
    d->red_first = red_first;
    d->cmyk_rows = nullptr;
    jpeg_read_header(&d->cinfo, TRUE);
    if (d->cinfo.num_components == 1) {
        d->cinfo.out_color_space = JCS_GRAYSCALE;
    } else if (d->cinfo.num_components == 3 &&
               (d->cinfo.jpeg_color_space == JCS_YCbCr || d->cinfo.jpeg_color_space == JCS_RGB)) {
        d->cinfo.out_color_space = red_first ? JCS_EXT_RGB : JCS_EXT_BGR;
    } else if (cmyk_file(d->cinfo)) {
        d->cinfo.out_color_space = JCS_CMYK;  // libjpeg turns YCCK into CMYK
    } else {
        return false;  // other colour spaces and component counts
    }
    // The output size without decoding: a progressive file's start would
    // decode every scan just to learn the size.
    jpeg_calc_output_dimensions(&d->cinfo);
    return true;
}

void prepare_decoder(Decoder *d) {
    std::memset(&d->cinfo, 0, sizeof d->cinfo);
    init_errors(&d->err);
    d->cinfo.err = &d->err.pub;
}

// Reads the file's header and starts the decompression of a picture that
// read_header described as ih.  On failure the object is destroyed.
QimStatus begin_decode(Decoder *d, int fd, const ImageHeader *ih, bool red_first = false) {
    prepare_decoder(d);
    if (const int code = setjmp(d->err.jump)) {
        jpeg_destroy_decompress(&d->cinfo);
        return code;
    }
    if (!start_decoder(d, fd, red_first)) {
        jpeg_destroy_decompress(&d->cinfo);
        return QIM_NOT_SUPPORTED;
    }
    // The file may have changed since its header was read: never write rows
    // of another size into the caller's buffer.
    if (int64_t(d->cinfo.output_width) != ih->width || int64_t(d->cinfo.output_height) != ih->height ||
        picture_depth(d->cinfo) != ih->depth) {
        jpeg_destroy_decompress(&d->cinfo);
        return QIM_BAD_SIZE;
    }
    jpeg_start_decompress(&d->cinfo);
    if (d->cinfo.out_color_space == JCS_CMYK)
        d->cmyk_rows = (*d->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d->cinfo), JPOOL_IMAGE,
                                                     d->cinfo.output_width * 4, kRowsPerCall);
    return QIM_OK;
}

// Decodes the next n scanlines into the rows first, first + step, ...  On
// failure the object is destroyed.
QimStatus decode_rows(Decoder *d, uint8_t *first, ptrdiff_t step, JDIMENSION n) {
    if (const int code = setjmp(d->err.jump)) {
        jpeg_destroy_decompress(&d->cinfo);
        return code;
    }
    for (JDIMENSION done = 0; done < n;) {
        JSAMPROW rows[kRowsPerCall];
        const JDIMENSION k = n - done < JDIMENSION(kRowsPerCall) ? n - done : kRowsPerCall;
        for (JDIMENSION i = 0; i < k; ++i) rows[i] = first + step * ptrdiff_t(done + i);
        if (d->cmyk_rows) {
            const JDIMENSION got = jpeg_read_scanlines(&d->cinfo, d->cmyk_rows, k);
            for (JDIMENSION i = 0; i < got; ++i)
                cmyk_to_row(d->cmyk_rows[i], rows[i], d->cinfo.output_width, d->red_first);
            done += got;
        } else {
            done += jpeg_read_scanlines(&d->cinfo, rows, k);
        }
        progress_rows(d->cinfo.output_scanline);
    }
    return QIM_OK;
}

// After rows were decoded: a file that ended early lacks the rows from the
// first one its data did not reach, once the decoding has passed it.
QimStatus truncation(const Decoder &d) {
    if (!d.src.ended || d.src.ended_row >= d.cinfo.output_height || d.src.ended_row >= d.cinfo.output_scanline)
        return QIM_OK;
    return rows_missing_below(d.src.ended_row, d.cinfo.output_height);
}

// Finishes the decompression and destroys the object.
QimStatus end_decode(Decoder *d) {
    if (const int code = setjmp(d->err.jump)) {
        jpeg_destroy_decompress(&d->cinfo);
        return code;
    }
    jpeg_finish_decompress(&d->cinfo);
    jpeg_destroy_decompress(&d->cinfo);
    return QIM_OK;
}

// ---- encoding ---------------------------------------------------------------

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    Destination dest;
};

struct EncodeSettings {
    int quality;
    bool progressive;
};

// The writer's checks, in their order, before anything is written.
QimStatus check_encode(const ImageHeader *ih, const char *opt, EncodeSettings *settings) {
    if (ih->depth != 24) return QIM_NOT_SUPPORTED;  // whatever else the depth is
    if (const QimStatus rc = check_image_size(ih, nullptr)) return rc;
    if (ih->width > kMaxDimension || ih->height > kMaxDimension) return QIM_BAD_SIZE;
    settings->quality = kDefaultQuality;
    option_int(opt, "quality=", &settings->quality);
    if (settings->quality < 0 || settings->quality > 100) return kBadQuality;
    settings->progressive = has_option(opt, "prog");
    return QIM_OK;
}

QimStatus encode_failure(Encoder *e, int code) {
    jpeg_destroy_compress(&e->cinfo);
    return e->dest.write_failed ? QIM_WRITE_FAILED : code;
}

// Creates the compression object and writes the file's header.  On failure
// the object is destroyed.
QimStatus begin_encode(Encoder *e, int fd, const ImageHeader *ih, const EncodeSettings &settings,
                       bool red_first = false) {
    std::memset(&e->cinfo, 0, sizeof e->cinfo);
    e->dest.write_failed = false;
    init_errors(&e->err);
    e->cinfo.err = &e->err.pub;
    if (const int code = setjmp(e->err.jump)) return encode_failure(e, code);
    jpeg_create_compress(&e->cinfo);
    attach_destination(&e->cinfo, &e->dest, fd);
    e->cinfo.image_width = JDIMENSION(ih->width);
    e->cinfo.image_height = JDIMENSION(ih->height);
    e->cinfo.input_components = 3;
    e->cinfo.in_color_space = red_first ? JCS_EXT_RGB : JCS_EXT_BGR;
    jpeg_set_defaults(&e->cinfo);
    jpeg_set_quality(&e->cinfo, settings.quality, TRUE);
    if (settings.progressive) jpeg_simple_progression(&e->cinfo);
    jpeg_start_compress(&e->cinfo, TRUE);
    return QIM_OK;
}

// Encodes the next n rows first, first + step, ...  On failure the object is
// destroyed.
QimStatus encode_rows(Encoder *e, const uint8_t *first, ptrdiff_t step, JDIMENSION n) {
    if (const int code = setjmp(e->err.jump)) return encode_failure(e, code);
    for (JDIMENSION done = 0; done < n;) {
        JSAMPROW rows[kRowsPerCall];
        const JDIMENSION k = n - done < JDIMENSION(kRowsPerCall) ? n - done : kRowsPerCall;
        // libjpeg takes non-const rows but only reads them.
        for (JDIMENSION i = 0; i < k; ++i) rows[i] = const_cast<uint8_t *>(first) + step * ptrdiff_t(done + i);
        done += jpeg_write_scanlines(&e->cinfo, rows, k);
        progress_rows(e->cinfo.next_scanline);
    }
    return QIM_OK;
}

// Completes the file and destroys the object.
QimStatus end_encode(Encoder *e) {
    if (const int code = setjmp(e->err.jump)) return encode_failure(e, code);
    jpeg_finish_compress(&e->cinfo);
    jpeg_destroy_compress(&e->cinfo);
    return QIM_OK;
}

// ---- a band of rows at a time ---------------------------------------------------
//
// The libjpeg object lives as long as the reader or writer; each call sets
// up its own jump context (in the plain functions above), so a long jump
// never crosses a frame with a destructor.  Destroying an object twice is
// harmless (libjpeg clears its memory pointer), so the destructors destroy
// whatever state an error left.

class JpegRowReader final : public RowReader {
public:
    ~JpegRowReader() override { jpeg_destroy_decompress(&d_.cinfo); }
    QimStatus open(int fd, const ImageHeader *ih, PixelOrder order) {
        stride_ = image_stride(ih->width, ih->depth);
        return begin_decode(&d_, fd, ih, order == kRedFirst);
    }
    QimStatus read_rows(uint8_t *band, size_t rows) override {
        if (const QimStatus rc = decode_rows(&d_, band, ptrdiff_t(stride_), JDIMENSION(rows))) return rc;
        // The first band past the file's end fails, as the whole picture does.
        return truncation(d_);
    }
    QimStatus finish() override { return end_decode(&d_); }

private:
    Decoder d_{};
    size_t stride_ = 0;
};

class JpegRowWriter final : public RowWriter {
public:
    ~JpegRowWriter() override { jpeg_destroy_compress(&e_.cinfo); }
    QimStatus open(int fd, const ImageHeader *ih, const EncodeSettings &settings, PixelOrder order) {
        stride_ = image_stride(ih->width, ih->depth);
        return begin_encode(&e_, fd, ih, settings, order == kRedFirst);
    }
    QimStatus write_rows(uint8_t *band, size_t rows) override {
        return encode_rows(&e_, band, ptrdiff_t(stride_), JDIMENSION(rows));
    }
    QimStatus finish() override { return end_encode(&e_); }

private:
    Encoder e_{};
    size_t stride_ = 0;
};

}  // namespace

QimStatus jpeg_query_info(FormatInfo *info) {
    return fill_format_info(info, "JPEG", "JPEG File Interchange Format", "JPG JPEG JPE", 0x8C);
}

QimStatus jpeg_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    Decoder d;
    prepare_decoder(&d);
    if (const int code = setjmp(d.err.jump)) {
        jpeg_destroy_decompress(&d.cinfo);
        return code;
    }
    if (!start_decoder(&d, fd)) {
        jpeg_destroy_decompress(&d.cinfo);
        return QIM_NOT_SUPPORTED;
    }
    ih->width = int32_t(d.cinfo.output_width);
    ih->height = int32_t(d.cinfo.output_height);
    ih->depth = picture_depth(d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    return check_image_size(ih, nullptr);
}

QimStatus jpeg_read_palette(int, ImageHeader *ih, PaletteEntry *pal) {
    if (ih->depth == 8)
        for (int i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    return QIM_OK;
}

QimStatus jpeg_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    if (!io_seek_to(fd, 0)) return QIM_READ_FAILED;
    Decoder d;
    if (const QimStatus rc = begin_decode(&d, fd, ih)) return rc;
    // The first scanline is the top of the picture: the buffer's last row.
    const size_t height = size_t(ih->height);
    if (const QimStatus rc = decode_rows(&d, data + size.stride * (height - 1), -ptrdiff_t(size.stride),
                                         JDIMENSION(height)))
        return rc;
    if (const QimStatus rc = truncation(d)) {
        end_decode(&d);
        return rc;
    }
    return end_decode(&d);
}

QimStatus jpeg_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *, const uint8_t *data,
                     const char *opt) {
    EncodeSettings settings;
    if (const QimStatus rc = check_encode(ih, opt, &settings)) return rc;
    const size_t stride = image_stride(ih->width, ih->depth), height = size_t(ih->height);
    Encoder e;
    if (const QimStatus rc = begin_encode(&e, fd, ih, settings)) return rc;
    // Rows from the buffer's last one, the top of the picture, downwards.
    if (const QimStatus rc = encode_rows(&e, data + stride * (height - 1), -ptrdiff_t(stride), JDIMENSION(height)))
        return rc;
    return end_encode(&e);
}

const char *jpeg_error_text(QimStatus code) {
    if (code >= kFirstSlotCode && code < kFirstSlotCode + kSlotCount) {
        std::lock_guard<std::mutex> lock(g_slots_mutex);
        return g_slots[code - kFirstSlotCode].text;
    }
    return lookup_code_text(kJpegTexts, code);
}

bool jpeg_can_read_rows(const ImageHeader *ih) { return ih->depth == 8 || ih->depth == 24; }

QimStatus jpeg_open_row_reader(int fd, ImageHeader *ih, PixelOrder order, std::unique_ptr<RowReader> *out) {
    if (const QimStatus rc = check_image_size(ih, nullptr)) return rc;
    if (!io_seek_to(fd, 0)) return QIM_READ_FAILED;
    auto reader = make_nothrow<JpegRowReader>();
    if (!reader) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = reader->open(fd, ih, order)) return rc;
    *out = std::move(reader);
    return QIM_OK;
}

bool jpeg_can_write_rows(int32_t depth) { return depth == 24; }

QimStatus jpeg_open_row_writer(const char *, int fd, const ImageHeader *ih, const PaletteEntry *, const char *opt,
                               PixelOrder order, std::unique_ptr<RowWriter> *out) {
    EncodeSettings settings;
    if (const QimStatus rc = check_encode(ih, opt, &settings)) return rc;
    auto writer = make_nothrow<JpegRowWriter>();
    if (!writer) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = writer->open(fd, ih, settings, order)) return rc;
    *out = std::move(writer);
    return QIM_OK;
}

}  // namespace qim
