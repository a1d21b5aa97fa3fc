// The limits a caller sets with qim_set_limits, and the checks the entry
// points make with them.  Each thread has its own limits; a field of 0 or
// less takes its default.
#pragma once

#include "vlqim.h"

#include <cstdint>

namespace qim {

constexpr int64_t kDefaultMaxPixels = int64_t(1) << 30;
constexpr int64_t kDefaultMaxBytes = int64_t(1) << 32;
constexpr int64_t kDefaultMaxImages = int64_t(1) << 20;
constexpr int64_t kDefaultMaxScans = 500;
constexpr int64_t kDefaultMaxWork = 64;
// Input every picture may take in, whatever its size, before max_work counts.
constexpr uint64_t kFreeInputBytes = uint64_t(64) << 20;

// The calling thread's limits, defaults filled in.
QimLimits current_limits();

// The image that opt's "index=" names: QIM_LIMIT_IMAGES past max_images.
QimStatus check_image_index(const char *opt);
// After a reader described that image of the file (fn, fd) in ih: its
// pixels, and its buffer together with those of the images read from the
// file before it.
QimStatus check_header_limits(const char *fn, int fd, const char *opt, const ImageHeader *ih);
// After a sequence reader began on a file of n frames of ih's size, all of
// which a caller showing them holds.
QimStatus check_sequence_limits(const ImageHeader *ih, int64_t n);
// After a count of a file's images: QIM_LIMIT_IMAGES (and *n cut to the
// limit) past max_images.
QimStatus check_image_count(QimStatus rc, int *n);

// The bytes of file a read that fills `buffer_bytes` may take in.
uint64_t read_input_budget(uint64_t buffer_bytes);

}  // namespace qim
