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

void read_one(const std::string &fn, int fd, const std::string &opt) {
    ImageHeader ih{};
    PaletteEntry pal[256];
    if (qim_read_header(fn.c_str(), fd, VLQIM_FUZZ_FORMAT, &ih, opt.c_str()) != QIM_OK ||
        qim_read_palette(fd, VLQIM_FUZZ_FORMAT, &ih, pal) != QIM_OK)
        return;
    if (cli::fits_limit(ih, kMaxPixelBytes)) {
        std::vector<uint8_t> data(size_t(cli::pixel_buffer_bytes(ih)));
        qim_read_data(fd, VLQIM_FUZZ_FORMAT, &ih, data.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    static bool installed = (memfs::install(), true);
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
    qim_io_close(fd);
    qim_err(QIM_OK);
    return 0;
}
