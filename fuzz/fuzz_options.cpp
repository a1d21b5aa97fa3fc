// Option strings: the input is a reader's and a writer's option text for a
// small picture of every format and depth; whatever the words, the calls
// end with a status and stay inside their buffers.
#include "images.h"
#include "memfs.h"
#include "vlqim.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    static bool installed = (memfs::install(), true);
    (void)installed;
    if (size < 1) return 0;
    memfs::clear();
    // The first byte picks the format and depth; the rest, split at the
    // first zero byte, are the write and the read options.
    const int ft = bytes[0] % QIM_N_FORMATS;
    static const int kDepths[] = {1, 4, 8, 24};
    const int depth = kDepths[(bytes[0] / QIM_N_FORMATS) % 4];
    const std::string rest(reinterpret_cast<const char *>(bytes + 1), size - 1);
    const size_t zero = rest.find('\0');
    const std::string write_opt = rest.substr(0, zero);
    const std::string read_opt = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
    if (read_opt.find('\0') != std::string::npos) return 0;

    const bool portrait = ft == QIM_FT_PORTRAIT;
    const testimg::Image img = testimg::pattern_image(portrait ? 512 : 19, portrait ? 512 : 7, depth);
    FormatInfo info;
    qim_query_filetype(ft, &info);
    const std::string exts = info.extensions;
    const std::string fn = "opt." + exts.substr(0, exts.find(' '));
    const QimStatus written = testimg::write_image(fn, ft, img, write_opt.c_str());
    qim_err(written);
    if (written != QIM_OK) return 0;
    testimg::Image back;
    qim_err(testimg::read_image(fn, ft, read_opt.c_str(), &back));
    return 0;
}
