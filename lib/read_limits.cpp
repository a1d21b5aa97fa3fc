// The limits of what a file may make a reader allocate or do, per thread.
#include "read_limits.h"

#include "internal.h"

namespace qim {

namespace {

// Holds what the caller set, unresolved: a field of 0 or less becomes its default only when
// current_limits() reads it.
thread_local QimLimits t_limits = {0, 0, 0, 0, 0};

int64_t or_default(int64_t value, int64_t fallback) { return value > 0 ? value : fallback; }

// The images read from one file so far on this thread: a read of image 0,
// of an image at or before the last one, or of another file starts afresh.
struct FileTally {
    int fd = -1;
    uint64_t name_hash = 0;
    int last_index = -1;
    uint64_t bytes = 0;
};
thread_local FileTally t_tally;

// The tally keeps this hash instead of a copy of the name; fn must be a terminated string, not
// null.
uint64_t hash_name(const char *fn) {
    uint64_t h = 14695981039346656037u;  // FNV-1a
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(fn); *p; ++p)
        h = (h ^ *p) * 1099511628211u;
    return h;
}

int image_index(const char *opt) {
    int index = 0;
    option_int(opt, "index=", &index);
    return index;
}

}  // namespace

QimLimits current_limits() {
    const QimLimits &l = t_limits;
    return {or_default(l.max_pixels, kDefaultMaxPixels), or_default(l.max_bytes, kDefaultMaxBytes),
            or_default(l.max_images, kDefaultMaxImages), or_default(l.max_scans, kDefaultMaxScans),
            or_default(l.max_work, kDefaultMaxWork)};
}

// Indexes count from 0, so a limit of 3 admits 0, 1 and 2. A negative index passes here, and
// check_header_limits starts a new tally for it.
QimStatus check_image_index(const char *opt) {
    return image_index(opt) >= current_limits().max_images ? QIM_LIMIT_IMAGES : QIM_OK;
}

QimStatus check_header_limits(const char *fn, int fd, const char *opt, const ImageHeader *ih) {
    const QimLimits limits = current_limits();
    if (ih->width < 1 || ih->height < 1) return QIM_OK;  // nothing to allocate; the size check speaks
    if (int64_t(ih->width) * int64_t(ih->height) > limits.max_pixels) return QIM_LIMIT_PIXELS;
    const uint64_t bytes = uint64_t(image_stride(ih->width, ih->depth)) * uint64_t(ih->height);
    const int index = image_index(opt);
    const uint64_t name = hash_name(fn);
    FileTally &t = t_tally;
    // Indexes 1, 2, 5 of one file add up, gaps included; a 3 after them starts again from 0 bytes.
    // Both fd and name must match, since a descriptor number can be reused for another file.
    if (index <= 0 || index <= t.last_index || fd != t.fd || name != t.name_hash) t = {fd, name, -1, 0};
    if (bytes > uint64_t(limits.max_bytes) - t.bytes) return QIM_LIMIT_BYTES;  // t.bytes <= max_bytes
    // Charged only once the picture has passed, so a refused one adds nothing to the sum.
    t.bytes += bytes;
    t.last_index = index;
    return QIM_OK;
}

QimStatus check_sequence_limits(const ImageHeader *ih, int64_t n) {
    const QimLimits limits = current_limits();
    if (n > limits.max_images) return QIM_LIMIT_IMAGES;
    if (ih->width < 1 || ih->height < 1) return QIM_OK;
    if (int64_t(ih->width) * int64_t(ih->height) > limits.max_pixels) return QIM_LIMIT_PIXELS;
    const uint64_t bytes = uint64_t(image_stride(ih->width, ih->depth)) * uint64_t(ih->height);
    uint64_t all;
    // The caller may raise max_images and max_bytes far enough for the product to pass 64 bits, so
    // an overflow counts as over the limit. A negative n counts as no frames.
    if (__builtin_mul_overflow(bytes, uint64_t(n > 0 ? n : 0), &all) || all > uint64_t(limits.max_bytes))
        return QIM_LIMIT_BYTES;
    return QIM_OK;
}

// A count within the limit leaves rc as it came, failures included; one past it replaces even a
// failed rc. The cast is exact, since max is then below an int.
QimStatus check_image_count(QimStatus rc, int *n) {
    const int64_t max = current_limits().max_images;
    if (*n <= max) return rc;
    *n = int(max);
    return QIM_LIMIT_IMAGES;
}

// With the default work of 64, a buffer of 1,000,000 bytes gives 64,000,000 + 67,108,864 =
// 131,108,864. An overflow stops one short of UINT64_MAX, the value ProgressCall uses for
// unlimited input.
uint64_t read_input_budget(uint64_t buffer_bytes) {
    const uint64_t work = uint64_t(current_limits().max_work);
    uint64_t budget;
    if (__builtin_mul_overflow(buffer_bytes, work, &budget) ||
        __builtin_add_overflow(budget, kFreeInputBytes, &budget))
        return UINT64_MAX - 1;
    return budget;
}

}  // namespace qim

extern "C" {

QimStatus qim_set_limits(const QimLimits *limits) {
    // A read already under way keeps its input budget, which ProgressCall computed when it began.
    qim::t_limits = limits ? *limits : QimLimits{0, 0, 0, 0, 0};
    return QIM_OK;
}

// Gives the limits in force, so a field set to 0 comes back as its default.
QimStatus qim_get_limits(QimLimits *limits) {
    if (!limits) return QIM_BAD_ARGUMENT;
    *limits = qim::current_limits();
    return QIM_OK;
}

QimStatus Qim_set_limits(const QimLimits *limits) { return qim_set_limits(limits); }
QimStatus Qim_get_limits(QimLimits *limits) { return qim_get_limits(limits); }

}  // extern "C"
