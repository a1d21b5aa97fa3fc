// One fuzz target per reader: the input is a file of the format compiled in
// (VLQIM_FUZZ_FORMAT), read through the public interface from memory.
#include "memfs.h"
#include "pixel_limit.h"
#include "vlqim.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {
// The tool's limit, at a budget small enough that a tiny header asking for a
// huge picture costs the fuzzer little time and memory.
constexpr uint64_t kMaxPixelBytes = VLQIM_FUZZ_MAX_BYTES;

// Writes what was read as `out_fn` in format out_ft; the status.
QimStatus write_whole(const char *out_fn, int out_ft, const ImageHeader &ih, const PaletteEntry *pal,
                      const std::vector<uint8_t> &data) {
    const int fd = qim_io_create(out_fn, QIM_MODE_WRITE);
    const QimStatus rc = qim_write(out_fn, fd, out_ft, &ih, pal, data.data(), "");
    qim_io_close(fd);
    return rc;
}

// For a picture that also converts a band of rows at a time: that path
// must give the whole path's status and file.
void convert_by_rows(const std::string &fn, int fd, const std::string &opt, QimStatus read_rc, const ImageHeader &read,
                     const PaletteEntry *pal, const std::vector<uint8_t> &data) {
    const int out_ft = read.depth == 24 ? QIM_FT_PPM : read.depth == 8 ? QIM_FT_PGM : QIM_FT_BMP;
    if (qim_can_convert_rows(VLQIM_FUZZ_FORMAT, &read, out_ft) != QIM_OK) return;
    const QimStatus whole_rc = read_rc != QIM_OK ? read_rc : write_whole("whole.out", out_ft, read, pal, data);
    ImageHeader ih{};
    PaletteEntry rows_pal[256] = {};  // entries the file lacks, as in read_one
    if (qim_read_header(fn.c_str(), fd, VLQIM_FUZZ_FORMAT, &ih, opt.c_str()) != QIM_OK ||
        qim_read_palette(fd, VLQIM_FUZZ_FORMAT, &ih, rows_pal) != QIM_OK)
        __builtin_trap();  // it read before
    const int out_fd = qim_io_create("rows.out", QIM_MODE_WRITE);
    int side = QIM_SIDE_NONE;
    const QimStatus rc = qim_convert_rows(fd, VLQIM_FUZZ_FORMAT, &ih, rows_pal, "rows.out", out_fd, out_ft, "", &side);
    qim_io_close(out_fd);
    // libjpeg's messages come back under the code of the slot they went to.
    const bool same_rc = rc == whole_rc || (rc >= 1910 && whole_rc >= 1910 && std::string(qim_err(rc)) == qim_err(whole_rc));
    if (!same_rc || (rc == QIM_OK && *memfs::get("rows.out") != *memfs::get("whole.out"))) __builtin_trap();
}

void read_one(const std::string &fn, int fd, const std::string &opt) {
    ImageHeader ih{};
    PaletteEntry pal[256] = {};
    if (qim_read_header(fn.c_str(), fd, VLQIM_FUZZ_FORMAT, &ih, opt.c_str()) != QIM_OK ||
        qim_read_palette(fd, VLQIM_FUZZ_FORMAT, &ih, pal) != QIM_OK)
        return;
    if (cli::fits_limit(ih, kMaxPixelBytes)) {
        std::vector<uint8_t> data(size_t(cli::pixel_buffer_bytes(ih)));
        const ImageHeader read = ih;
        const QimStatus rc = qim_read_data(fd, VLQIM_FUZZ_FORMAT, &ih, data.data());
        convert_by_rows(fn, fd, opt, rc, read, pal, data);
    }
}

// Files of several images: every frame composed, in one pass.
void read_frames(const std::string &fn, int fd) {
    ImageHeader ih{};
    PaletteEntry pal[256] = {};
    QimSequenceInfo seq{};
    if (qim_read_begin(fn.c_str(), fd, VLQIM_FUZZ_FORMAT, &ih, pal, &seq, "") != QIM_OK) return;
    if (cli::fits_limit(ih, kMaxPixelBytes)) {
        std::vector<uint8_t> data(size_t(cli::pixel_buffer_bytes(ih)));
        for (int k = 0; k <= seq.n_frames; ++k)
            if (qim_read_frame(fd, VLQIM_FUZZ_FORMAT, &ih, data.data(), nullptr) != QIM_OK) break;
    }
    if (qim_read_end(fd, VLQIM_FUZZ_FORMAT, &ih) != QIM_OK) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    // The library's limits too, at the same budget: a file of many images
    // counts them all.
    static bool installed = [] {
        memfs::install();
        QimLimits limits{};
        limits.max_bytes = int64_t(kMaxPixelBytes);
        limits.max_pixels = int64_t(kMaxPixelBytes) * 8;
        qim_set_limits(&limits);
        return true;
    }();
    (void)installed;
    memfs::clear();

    FormatInfo info;
    qim_query_filetype(VLQIM_FUZZ_FORMAT, &info);
    const std::string name = std::string("input.") + info.extensions;  // first extension
    const std::string fn = name.substr(0, name.find(' '));
    memfs::put(fn, std::vector<uint8_t>(bytes, bytes + size));
    if (VLQIM_FUZZ_FORMAT == QIM_FT_KIPS) {
        // A KIPS picture keeps its palette in a companion file; without one the
        // reader stops before the pixel data and the fuzzer never reaches it.
        memfs::put("input.pal", std::vector<uint8_t>(1024, 0x40));
    }

    const int fd = qim_io_open(fn.c_str(), QIM_MODE_READ);
    read_one(fn, fd, "");
    // Files of several images: the count walks every block, and the last
    // image it found is read too, past all the others.
    int n = 0;
    if (qim_query_n_images(fn.c_str(), fd, VLQIM_FUZZ_FORMAT, &n) != QIM_NOT_SUPPORTED && n > 1)
        read_one(fn, fd, "index=" + std::to_string(n - 1));
    read_frames(fn, fd);
    qim_io_close(fd);
    qim_err(QIM_OK);
    return 0;
}
