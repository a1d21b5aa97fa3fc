/*
 * Builds numbered file names, counts a file's images and hands out its frames one by one.
 * FrameReader::open has to succeed before next is called: it asks the library for a sequence and,
 * when the format has none, opens the file again as one picture. The flag sequence_ records which
 * way was taken, and both next and the destructor go by it.
 */
#include "sequence_io.h"

#include "commands.h"
#include "one_bit_look.h"
#include "picture_io.h"
#include "vlqim.h"

#include <cerrno>
#include <cstring>

namespace cli {

std::string NamePattern::name(int k) const {
    std::string digits = std::to_string(k);
    // Width is a minimum: with width 3 and zero set, 7 becomes 007, while 1234 keeps all its
    // digits.
    if (int(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), zero ? '0' : ' ');
    return prefix + digits + suffix;
}

bool parse_name_pattern(const std::string &text, NamePattern *out) {
    const size_t at = text.find('%');
    if (at == std::string::npos) return false;
    size_t i = at + 1;
    NamePattern p;
    if (i < text.size() && text[i] == '0') {
        p.zero = true;
        ++i;
    }
    const size_t digits_from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // A leading 0 was taken as the padding flag above, so %03d leaves one digit here and passes,
    // while %012d leaves two and is refused.
    if (i - digits_from > 1) return false;  // widths of 1 to 9
    if (i > digits_from) p.width = text[digits_from] - '0';
    if (i >= text.size() || text[i] != 'd') return false;
    p.prefix = text.substr(0, at);
    p.suffix = text.substr(i + 1);
    // The prefix ends at the first '%', so only the suffix can hold another.
    if (p.suffix.find('%') != std::string::npos) return false;
    *out = p;
    return true;
}

int count_images(const std::string &fn, int ft, uint64_t max_bytes, int *n) {
    const int fd = open_for_reading(fn, max_bytes);
    if (fd < 0) return kReadFailed;
    const QimStatus rc = qim_query_n_images(fn.c_str(), fd, ft, n);
    qim_io_close(fd);
    if (rc == QIM_NOT_SUPPORTED) {
        *n = 1;
        return kOk;
    }
    if (rc != QIM_OK) {
        report(fn, std::to_string(rc) + ": " + qim_err(rc) + " (after " + std::to_string(*n) +
                       (*n == 1 ? " image)" : " images)"));
        return kReadFailed;
    }
    return kOk;
}

std::string options_for_image(int k, const char *base) {
    std::string opt = "index=" + std::to_string(k);
    // A null or empty base adds no comma; index 2 with base "width=19" gives "index=2,width=19".
    if (base && *base) opt += std::string(",") + base;
    return opt;
}

FrameReader::~FrameReader() {
    if (sequence_) qim_read_end(in_.fd, in_.ft, &first_.ih);
}

bool FrameReader::open(const std::string &fn, int ft, const char *options, uint64_t max_bytes) {
    fn_ = fn;
    in_.ft = ft;
    in_.fd = open_for_reading(fn, max_bytes);
    if (in_.fd < 0) return false;
    QimSequenceInfo seq{};
    const QimStatus rc = qim_read_begin(fn.c_str(), in_.fd, ft, &first_.ih, first_.pal, &seq,
                                        read_options_for(ft, options));
    if (rc == QIM_NOT_SUPPORTED) {
        // One picture: read as any picture is.
        qim_io_close(in_.fd);
        // The handle is already closed, so the field must not keep its number while open_picture
        // fills in_ anew.
        in_.fd = -1;
        frames_ = 1;
        return open_picture(fn, ft, options, max_bytes, &in_, &first_);
    }
    if (rc != QIM_OK) {
        report(fn, std::to_string(rc) + ": " + qim_err(rc));
        return false;
    }
    // Set before the size check, so that a sequence refused for its size is still ended by the
    // destructor.
    sequence_ = true;
    frames_ = seq.n_frames;
    loop_ = seq.loop;
    return fits_or_report(fn, first_.ih, max_bytes);
}

bool FrameReader::next(Picture *pic, int *delay) {
    pic->ih = first_.ih;
    std::memcpy(pic->pal, first_.pal, sizeof pic->pal);
    *delay = -1;
    // A single picture is given once; later calls return false without reading.
    if (!sequence_) return read_++ == 0 && read_pixels(fn_, in_, pic);
    const size_t bytes = size_t(pixel_buffer_bytes(pic->ih));
    pic->data = allocate_pixels(bytes);
    if (!pic->data) {
        report(fn_, "out of memory requesting " + std::to_string(bytes) + " bytes");
        return false;
    }
    pic->bytes = bytes;
    QimFrameInfo info{};
    const QimStatus rc = qim_read_frame(in_.fd, in_.ft, &pic->ih, pic->data.get(), &info);
    // Counted before the status is checked, so read_ - 1 is the failing frame's number from 0.
    ++read_;
    if (rc != QIM_OK) {
        report(fn_, std::to_string(rc) + ": " + qim_err(rc) + " (in image " + std::to_string(read_ - 1) + ")");
        return false;
    }
    *delay = info.delay;
    return true;
}

bool parse_count(const char *text, int lo, int hi, int *out) {
    // Nine digits reach at most 999999999, which fits a 32-bit long, so the sum below can't
    // overflow.
    if (!*text || std::strlen(text) > 9) return false;
    long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    if (v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

}  // namespace cli
