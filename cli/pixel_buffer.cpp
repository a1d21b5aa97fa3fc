#include "pixel_buffer.h"

#include "commands.h"
#include "pixel_limit.h"

#include <sys/mman.h>

#include <cstdlib>

namespace cli {

namespace {

constexpr size_t kMapFrom = size_t(1) << 20;   // smaller buffers come from calloc
constexpr size_t kHugePage = size_t(2) << 20;  // the kernel's huge pages are 2 MB, aligned

uint64_t g_budget = kDefaultMaxBytes;
uint64_t g_held = 0;

bool fits_budget(size_t bytes) { return g_held <= g_budget && bytes <= g_budget - g_held; }

PixelBuffer allocate_memory(size_t bytes) {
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
    return PixelBuffer(reinterpret_cast<uint8_t *>(start), PixelsRelease{base, mapped, 0});
}

}  // namespace

void PixelsRelease::operator()(uint8_t *p) const {
    if (mapped) ::munmap(base, mapped);
    else std::free(p);
    g_held -= charged;
}

void set_pixel_budget(uint64_t bytes) { g_budget = bytes; }
uint64_t pixel_budget() { return g_budget; }
uint64_t pixel_bytes_held() { return g_held; }

PixelBuffer allocate_pixels(size_t bytes) {
    if (!fits_budget(bytes)) return nullptr;
    PixelBuffer p = allocate_memory(bytes);
    if (!p) return nullptr;
    p.get_deleter().charged = bytes;
    g_held += bytes;
    return p;
}

PixelBuffer allocate_pixels_reported(size_t bytes, const std::string &what) {
    const uint64_t held = g_held;
    if (!fits_budget(bytes)) {
        report(what, "needs " + std::to_string(bytes) + " bytes" +
                         (held ? " besides the " + std::to_string(held) + " it holds" : std::string()) +
                         ", more than the limit of " + std::to_string(g_budget) +
                         " (raise it with --max-bytes or VLQIM_MAX_BYTES)");
        return nullptr;
    }
    PixelBuffer p = allocate_pixels(bytes);
    if (!p) report(what, "out of memory requesting " + std::to_string(bytes) + " bytes");
    return p;
}

}  // namespace cli
