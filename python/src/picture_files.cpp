#include "picture_files.h"

#include "layout.h"
#include "one_bit_look.h"
#include "safe_save.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace pyvlqim {

namespace {

[[noreturn]] void fail(Side side, QimStatus code, const std::string &filename, int error_number = 0,
                       std::string detail = {}) {
    throw Failure{side, code, filename, error_number, std::move(detail)};
}

}  // namespace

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

int format_of(const std::string &filename, Side side) {
    int ft = -1;
    const QimStatus rc = qim_guess_filetype(filename.c_str(), &ft);
    if (rc != QIM_OK) fail(side, rc, filename, 0, "no format has the file name's extension");
    return ft;
}

InputPicture::InputPicture(const std::string &filename, const std::optional<std::string> &options, int format)
    : filename_(filename), format_(format >= 0 ? format : format_of(filename, Side::read)) {
    safe_save::install();
    fd_ = qim_io_open(filename.c_str(), QIM_MODE_READ);
    if (fd_ < 0) fail(Side::read, QIM_READ_FAILED, filename, errno);
    const char *opt = options ? options->c_str() : cli::read_options_for(format_, nullptr);
    QimStatus rc = qim_read_header(filename.c_str(), fd_, format_, &header_, opt);
    if (rc == QIM_OK) rc = qim_read_palette(fd_, format_, &header_, palette_);
    if (rc != QIM_OK) fail(Side::read, rc, filename);
    if (pixel_bytes() == UINT64_MAX)
        fail(Side::read, QIM_BAD_SIZE, filename, 0,
             "the reader gave an unusable size " + std::to_string(header_.width) + " x " +
                 std::to_string(header_.height) + " x " + std::to_string(header_.depth));
}

InputPicture::~InputPicture() {
    if (fd_ >= 0) qim_io_close(fd_);
}

uint64_t InputPicture::pixel_bytes() const {
    const ImageHeader &ih = header_;
    if (ih.width < 1 || ih.height < 1 || (ih.depth != 1 && ih.depth != 4 && ih.depth != 8 && ih.depth != 24))
        return UINT64_MAX;
    return uint64_t(stride_of(ih.width, ih.depth)) * uint64_t(ih.height);
}

void InputPicture::check_size(uint64_t max_bytes) const {
    const uint64_t bytes = pixel_bytes();
    if (bytes <= max_bytes && bytes <= SIZE_MAX / 2) return;
    fail(Side::read, QIM_BAD_SIZE, filename_, 0,
         std::to_string(header_.width) + " x " + std::to_string(header_.height) + " at " +
             std::to_string(header_.depth) + " bits needs " + std::to_string(bytes) +
             " bytes, more than the limit of " + std::to_string(max_bytes) + " (raise it with max_bytes=)");
}

void InputPicture::read_pixels(uint8_t *rows) {
    const QimStatus rc = qim_read_data(fd_, format_, &header_, rows);
    if (rc != QIM_OK) fail(Side::read, rc, filename_);
}

std::optional<int> count_images(const std::string &filename, int format) {
    const int ft = format >= 0 ? format : format_of(filename, Side::read);
    safe_save::install();
    const int fd = qim_io_open(filename.c_str(), QIM_MODE_READ);
    if (fd < 0) fail(Side::read, QIM_READ_FAILED, filename, errno);
    int n = 0;
    const QimStatus rc = qim_query_n_images(filename.c_str(), fd, ft, &n);
    qim_io_close(fd);
    if (rc == QIM_NOT_SUPPORTED) return std::nullopt;
    if (rc != QIM_OK) fail(Side::read, rc, filename);
    return n;
}

OutputPicture make_output(int width, int height, int depth) {
    OutputPicture out;
    out.width = width;
    out.height = height;
    out.depth = depth;
    out.bytes = stride_of(width, depth) * size_t(height);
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
    QimStatus rc = QIM_WRITE_FAILED;
    const int fd = qim_io_create(filename.c_str(), QIM_MODE_WRITE);
    if (fd >= 0) {
        rc = qim_write(filename.c_str(), fd, ft, &ih, picture.palette, picture.rows.get(), opt);
        if (qim_io_close(fd) != 0 && rc == QIM_OK) rc = QIM_WRITE_FAILED;
    }
    if (rc == QIM_OK && save.commit()) return;
    if (rc == QIM_OK) fail(Side::write, QIM_WRITE_FAILED, filename, save.error(), "can't replace the file");
    fail(Side::write, rc, filename, save.error());
}

}  // namespace pyvlqim
