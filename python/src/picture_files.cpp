/*
 * Reads and writes picture files through the library's calls and turns each failed status into a
 * thrown Failure. A read installs the file routines, sets the thread's limits, opens the file and
 * checks the header, so that the caller can allocate pixel_bytes() before asking for pixels.
 * FrameReader does the same for sequences and falls back to an InputPicture when the format has no
 * sequence support. Both writers work under a safe_save::Save, which is committed only after the
 * library has finished and the file has closed without error.
 */
#include "picture_files.h"

#include "layout.h"
#include "one_bit_look.h"
#include "safe_save.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <new>

namespace pyvlqim {

namespace {

[[noreturn]] void fail(Side side, QimStatus code, const std::string &filename, int error_number = 0,
                       std::string detail = {}) {
    throw Failure{side, code, filename, error_number, std::move(detail)};
}

}  // namespace

// A format whose query fails is left out, but the others keep the library's own index, so a row's
// position in the list need not equal its index.
std::vector<FormatRow> format_table() {
    std::vector<FormatRow> rows;
    int n = 0;
    qim_query_n_filetypes(&n);
    for (int ft = 0; ft < n; ++ft) {
        FormatInfo info;
        if (qim_query_filetype(ft, &info) != QIM_OK) continue;
        rows.push_back({ft, info.short_name, info.long_name, info.extensions, info.flags});
    }
    return rows;
}

// The side does not affect the lookup; it decides whether a failure is reported as a read or a
// write error.
int format_of(const std::string &filename, Side side) {
    int ft = -1;
    const QimStatus rc = qim_guess_filetype(filename.c_str(), &ft);
    if (rc != QIM_OK) fail(side, rc, filename, 0, "no format has the file name's extension");
    return ft;
}

namespace {

// The library refuses, before the caller allocates, a picture whose pixel
// buffer passes max_bytes (and, as the tool has it, one of more pixels than
// the bytes hold at one bit each).  The limits are the calling thread's.
void use_limits(uint64_t max_bytes) {
    QimLimits limits{};
    // The current limits are fetched first so that the ones not set below keep their values.
    qim_get_limits(&limits);
    // Clamped because the field is signed: the UINT64_MAX that a header-only read passes becomes
    // INT64_MAX.
    limits.max_bytes = int64_t(std::min<uint64_t>(max_bytes, INT64_MAX));
    // Dividing before multiplying avoids overflow. A limit of 1000 bytes allows 8000 pixels.
    limits.max_pixels = int64_t(std::min<uint64_t>(max_bytes, INT64_MAX / 8) * 8);
    qim_set_limits(&limits);
}

// UINT64_MAX marks a size or depth that cannot be used. Otherwise it is the full library buffer:
// 640 x 480 at 24 bits is 1920 * 480 = 921600 bytes.
uint64_t buffer_bytes(const ImageHeader &ih) {
    if (ih.width < 1 || ih.height < 1 || (ih.depth != 1 && ih.depth != 4 && ih.depth != 8 && ih.depth != 24))
        return UINT64_MAX;
    return uint64_t(stride_of(ih.width, ih.depth)) * uint64_t(ih.height);
}

[[noreturn]] void fail_past_limit(const std::string &filename, const ImageHeader &ih, QimStatus rc,
                                  uint64_t max_bytes) {
    std::string detail = std::to_string(ih.width) + " x " + std::to_string(ih.height) + " at " +
                         std::to_string(ih.depth) + " bits needs " + std::to_string(buffer_bytes(ih)) + " bytes";
    // If this picture alone would fit, the limit was passed by the running total, and the message
    // says so. Both endings lead into the "more than the limit" text that follows.
    if (rc == QIM_LIMIT_BYTES && buffer_bytes(ih) <= max_bytes) detail += ", which with the file's images before it is";
    else detail += ",";
    detail += " more than the limit of " + std::to_string(max_bytes) + " (raise it with max_bytes=)";
    fail(Side::read, rc, filename, 0, detail);
}

// A header the library refused: past the limit (said with the sizes), or
// its status.
[[noreturn]] void fail_header(const std::string &filename, const ImageHeader &ih, QimStatus rc, uint64_t max_bytes) {
    if (rc == QIM_LIMIT_BYTES || rc == QIM_LIMIT_PIXELS) fail_past_limit(filename, ih, rc, max_bytes);
    fail(Side::read, rc, filename);
}

// The first steps of every read: the file routines and the thread's limits
// in place and the file open; its descriptor, or Failure.
int open_to_read(const std::string &filename, uint64_t max_bytes) {
    // The order matters: the file routines must be in place before the open goes through them, and
    // the limits before the library reads a header.
    safe_save::install();
    use_limits(max_bytes);
    const int fd = qim_io_open(filename.c_str(), QIM_MODE_READ);
    if (fd < 0) fail(Side::read, QIM_READ_FAILED, filename, errno);
    return fd;
}

// The reader's options: those given, else the tool's for the format.
const char *read_options(const std::optional<std::string> &options, int format) {
    // The result may point into the caller's string, so it must be used while options is alive.
    return options ? options->c_str() : cli::read_options_for(format, nullptr);
}

// A header the caller can allocate for: a usable size within the limit.
void check_header(const std::string &filename, const ImageHeader &ih, uint64_t max_bytes) {
    const uint64_t bytes = buffer_bytes(ih);
    // Tested before the limit, because with max_bytes at UINT64_MAX the marker would not count as
    // larger and would be reported as a size problem of the wrong kind.
    if (bytes == UINT64_MAX)
        fail(Side::read, QIM_BAD_SIZE, filename, 0,
             "the reader gave an unusable size " + std::to_string(ih.width) + " x " + std::to_string(ih.height) +
                 " x " + std::to_string(ih.depth));
    // The second test keeps the size within half of size_t's range, so it can also be used as a
    // signed array length.
    if (bytes > max_bytes || bytes > SIZE_MAX / 2) fail_past_limit(filename, ih, QIM_LIMIT_PIXELS, max_bytes);
}

}  // namespace

InputPicture::InputPicture(const std::string &filename, const std::optional<std::string> &options, int format,
                           uint64_t max_bytes)
    : filename_(filename), format_(format >= 0 ? format : format_of(filename, Side::read)) {
    fd_ = open_to_read(filename, max_bytes);
    QimStatus rc = qim_read_header(filename.c_str(), fd_, format_, &header_, read_options(options, format_));
    // The palette is read only after a good header, since it depends on what the header call put
    // in header_.
    if (rc == QIM_OK) rc = qim_read_palette(fd_, format_, &header_, palette_);
    if (rc != QIM_OK) fail_header(filename, header_, rc, max_bytes);
    check_header(filename, header_, max_bytes);
}

InputPicture::~InputPicture() {
    if (fd_ >= 0) qim_io_close(fd_);
}

uint64_t InputPicture::pixel_bytes() const { return buffer_bytes(header_); }

// Rows must have room for pixel_bytes() bytes.
void InputPicture::read_pixels(uint8_t *rows) {
    const QimStatus rc = qim_read_data(fd_, format_, &header_, rows);
    if (rc != QIM_OK) fail(Side::read, rc, filename_);
}

FrameReader::FrameReader(const std::string &filename, const std::optional<std::string> &options, int format,
                         uint64_t max_bytes)
    : filename_(filename), format_(format >= 0 ? format : format_of(filename, Side::read)) {
    fd_ = open_to_read(filename, max_bytes);
    QimSequenceInfo seq{};
    const QimStatus rc =
        qim_read_begin(filename.c_str(), fd_, format_, &header_, palette_, &seq, read_options(options, format_));
    if (rc != QIM_OK) {
        // The sequence never began, so the descriptor is closed without qim_read_end, and -1 keeps
        // close() from closing it again.
        qim_io_close(fd_);
        fd_ = -1;
        // A format of one picture: read as any picture is.
        if (rc == QIM_NOT_SUPPORTED) {
            single_.emplace(filename, options, format_, max_bytes);
            return;
        }
        fail_header(filename, header_, rc, max_bytes);
    }
    count_ = seq.n_frames;
    // A negative loop value leaves loop_ as it was, so describe() can tell it from a real count.
    if (seq.loop >= 0) loop_ = seq.loop;
    // A constructor that throws does not run its own destructor, so the sequence has to be ended
    // and the file closed here.
    try {
        check_header(filename, header_, max_bytes);
    } catch (...) {
        close();
        throw;
    }
}

FrameReader::~FrameReader() { close(); }

uint64_t FrameReader::pixel_bytes() const { return buffer_bytes(header()); }

// May be called repeatedly: fd_ becomes -1 after the first time. Setting read_ to count_ makes
// each later next() return false.
void FrameReader::close() {
    if (fd_ >= 0) {
        // Ends the sequence while the descriptor it is given is still open.
        qim_read_end(fd_, format_, &header_);
        qim_io_close(fd_);
        fd_ = -1;
    }
    single_.reset();
    read_ = count_;
}

bool FrameReader::next(uint8_t *rows, std::optional<int> *delay) {
    if (read_ >= count_) return false;
    // Counted before the read, so a frame that fails is not tried again. The number is zero-based:
    // a failure in the third image says "in image 2".
    const int k = read_++;
    if (single_) {
        *delay = std::nullopt;
        single_->read_pixels(rows);
        return true;
    }
    QimFrameInfo info{};
    const QimStatus rc = qim_read_frame(fd_, format_, &header_, rows, &info);
    if (rc != QIM_OK) {
        // A damaged frame ends the whole sequence; after this Failure, next() returns false.
        close();
        fail(Side::read, rc, filename_, 0, "in image " + std::to_string(k));
    }
    *delay = info.delay;
    return true;
}

OutputPicture make_output(int width, int height, int depth) {
    OutputPicture out;
    out.width = width;
    out.height = height;
    out.depth = depth;
    out.bytes = stride_of(width, depth) * size_t(height);
    // Asks for at least one byte, because calloc may return null for a size of zero and that would
    // look like a lack of memory.
    out.rows.reset(static_cast<uint8_t *>(std::calloc(out.bytes ? out.bytes : 1, 1)));
    if (!out.rows) throw std::bad_alloc();
    return out;
}

void write_picture(const std::string &filename, OutputPicture &picture, const std::optional<std::string> &options,
                   int format) {
    const int ft = format >= 0 ? format : format_of(filename, Side::write);
    cli::fit_fixed_colours(ft, picture.depth, picture.palette, picture.rows.get(), picture.bytes);
    const char *opt = options ? options->c_str() : cli::write_options_for(ft, picture.depth, nullptr);
    ImageHeader ih{};
    ih.width = picture.width;
    ih.height = picture.height;
    ih.depth = picture.depth;

    // The file and any companion the writer creates beside it go to scratch
    // files that replace the old files only when all is written (as the
    // tool writes).
    safe_save::Save save;
    // Starts as a failure so that a file that could not be created goes straight to the last fail
    // below.
    QimStatus rc = QIM_WRITE_FAILED;
    const int fd = qim_io_create(filename.c_str(), QIM_MODE_WRITE);
    if (fd >= 0) {
        rc = qim_write(filename.c_str(), fd, ft, &ih, picture.palette, picture.rows.get(), opt);
        // Buffered data may fail to reach the disk as late as the close, so its result counts too,
        // but it does not replace an earlier status.
        if (qim_io_close(fd) != 0 && rc == QIM_OK) rc = QIM_WRITE_FAILED;
    }
    // Committing comes after the close, when the scratch file is complete.
    if (rc == QIM_OK && save.commit()) return;
    if (rc == QIM_OK) fail(Side::write, QIM_WRITE_FAILED, filename, save.error(), "can't replace the file");
    fail(Side::write, rc, filename, save.error());
}

void write_sequence(const std::string &filename, int width, int height, int depth, int count, int loop,
                    const std::optional<std::string> &options, int format, const FrameSource &frame) {
    const int ft = format >= 0 ? format : format_of(filename, Side::write);
    const char *opt = options ? options->c_str() : cli::write_options_for(ft, depth, nullptr);
    // One buffer serves all the frames, so memory use does not grow with count.
    OutputPicture picture = make_output(width, height, depth);
    ImageHeader ih{};
    ih.width = width;
    ih.height = height;
    ih.depth = depth;

    safe_save::Save save;
    QimStatus rc = QIM_WRITE_FAILED;
    std::string detail;
    const int fd = qim_io_create(filename.c_str(), QIM_MODE_WRITE);
    if (fd >= 0) {
        rc = QIM_OK;
        for (int k = 0; k < count && rc == QIM_OK; ++k) {
            // Cleared for each frame so that a source that fills in fewer rows or palette entries
            // does not inherit the previous frame's.
            std::memset(picture.rows.get(), 0, picture.bytes);
            std::memset(picture.palette, 0, sizeof picture.palette);
            int delay = 10;
            frame(k, picture.palette, picture.rows.get(), &delay);
            // Begin needs the first frame's palette, so it waits until the source has delivered
            // frame 0. If it fails, no frame is written and the loop ends.
            if (k == 0) rc = qim_write_begin(filename.c_str(), fd, ft, &ih, picture.palette, loop, opt);
            if (rc == QIM_OK) rc = qim_write_frame(fd, ft, &ih, picture.palette, picture.rows.get(), delay);
            // Frame 0 is not named, because there the status may come from qim_write_begin instead
            // of the frame.
            if (rc != QIM_OK && k > 0) detail = "in frame " + std::to_string(k);
        }
        // Skipped after an error; the close below still happens.
        if (rc == QIM_OK) rc = qim_write_end(fd, ft, &ih);
        if (qim_io_close(fd) != 0 && rc == QIM_OK) rc = QIM_WRITE_FAILED;
    }
    if (rc == QIM_OK && save.commit()) return;
    if (rc == QIM_OK) fail(Side::write, QIM_WRITE_FAILED, filename, save.error(), "can't replace the file");
    fail(Side::write, rc, filename, save.error(), detail);
}

}  // namespace pyvlqim
