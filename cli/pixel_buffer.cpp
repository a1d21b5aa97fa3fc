#include "pixel_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace cli {

namespace {

constexpr size_t kMapFrom = size_t(1) << 20;   // smaller buffers come from calloc
constexpr size_t kHugePage = size_t(2) << 20;  // the kernel's huge pages are 2 MB, aligned

}  // namespace

void PixelsRelease::operator()(uint8_t *p) const {
    if (mapped) ::munmap(base, mapped);
    else std::free(p);
}

PixelBuffer allocate_pixels(size_t bytes) {
    if (bytes < kMapFrom) return PixelBuffer(static_cast<uint8_t *>(std::calloc(bytes ? bytes : 1, 1)));
    // Map a huge page more than asked, so that the buffer can start on a
    // huge-page boundary (only whole aligned huge pages are ever huge).
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
    const size_t mapped = bytes + kHugePage;
    void *base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void *>(start), bytes, MADV_HUGEPAGE);  // a hint: without it, small pages
#endif
    return PixelBuffer(reinterpret_cast<uint8_t *>(start), PixelsRelease{base, mapped});
}

}  // namespace cli
