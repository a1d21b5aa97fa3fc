// Bitmaps in the library's pixel layout.
#include "platform/bitmap.h"

#include <vlqim.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace platform {

namespace {

// The gate for strideFor and create. Because no other depth gets through, the switches further
// down can let their default branch stand for one particular depth.
bool validDepth(int depth) { return depth == 1 || depth == 4 || depth == 8 || depth == 24; }

// A new bitmap's colours until a table is set: black and white at 1 bit, the
// library's fixed 16-colour and 7R8G4B palettes at 4 and 8 bits, so that
// colours copied into a fresh bitmap keep their hue.
std::vector<uint32_t> defaultTable(int depth) {
    if (depth == 1) return {0x000000, 0xFFFFFF};
    PaletteEntry pal[256] = {};
    if (depth == 4) qim_errdiff_pal_VGA(pal);
    else qim_errdiff_pal_7R8G4B(pal);
    // Sixteen entries at 4 bits and 256 at 8, so at 4 bits the rest of pal is left unread.
    std::vector<uint32_t> table(size_t(1) << depth);
    for (size_t i = 0; i < table.size(); ++i) table[i] = (uint32_t(pal[i].r) << 16) | (uint32_t(pal[i].g) << 8) | pal[i].b;
    return table;
}

// The largest result is 3 * 255 * 255 = 195075, which fits an int and stays below the UINT32_MAX
// that nearestIndex starts from.
uint32_t distance2(uint32_t a, uint32_t b) {
    const int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
    const int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
    const int db = int(a & 0xFF) - int(b & 0xFF);
    return uint32_t(dr * dr + dg * dg + db * db);
}

}  // namespace

size_t Bitmap::strideFor(int width, int depth) {
    if (width < 1 || !validDepth(depth)) return 0;
    // Bits are rounded up to whole 32-bit words: 5 pels at 24 bits are 120 bits, (120 + 31) / 32 =
    // 4 words, so 16 bytes for 15 of pixels. The 64-bit arithmetic keeps a large width from
    // overflowing.
    return size_t((uint64_t(width) * uint64_t(depth) + 31u) / 32u * 4u);
}

namespace {

// A big block is faulted in far faster in huge pages, where the system gives
// them on request only: a hint for the whole huge pages inside the block.
void preferHugePages(uint8_t *block, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    if (bytes < 2 * kHugePage) return;
    // The start is rounded up and the end down to 2 MiB boundaries, so the hint never reaches
    // memory outside the block. The 4 MiB minimum above guarantees at least one whole page in
    // between.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    // The result is ignored: if the hint is refused, the block is just as usable.
    if (end > start) ::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace

void Bitmap::FreeBits::operator()(uint8_t *p) const noexcept { std::free(p); }

std::unique_ptr<Bitmap> Bitmap::create(int width, int height, int depth) {
    if (width < 1 || height < 1 || !validDepth(depth)) return nullptr;
    const size_t stride = strideFor(width, depth);
    // stride < 2^31 * 3, height < 2^31: the product fits in 64 bits.
    const uint64_t bytes = uint64_t(stride) * uint64_t(height);
    if (bytes > kMaxBitmapBytes) return nullptr;
    // The buffer must come from the malloc family, since FreeBits releases it with free.
    Bits bits(static_cast<uint8_t *>(std::calloc(size_t(bytes), 1)));
    if (!bits) return nullptr;
    preferHugePages(bits.get(), size_t(bytes));
    std::unique_ptr<Bitmap> bitmap(new (std::nothrow) Bitmap(width, height, depth, stride, std::move(bits)));
    return bitmap;
}

Bitmap::Bitmap(int width, int height, int depth, size_t stride, Bits bits)
    : width_(width), height_(height), depth_(depth), stride_(stride), bits_(std::move(bits)) {
    if (depth_ <= 8) table_ = defaultTable(depth_);
}

void Bitmap::setColourTable(std::vector<uint32_t> table) {
    if (depth_ == 24) return;
    // Exactly 2^depth entries means every index a pel can hold has a colour.
    table.resize(size_t(1) << depth_, 0u);
    for (uint32_t &entry : table) entry &= 0xFFFFFFu;
    table_ = std::move(table);
}

uint32_t Bitmap::nearestIndex(uint32_t rgb) const {
    rgb &= 0xFFFFFFu;
    if (depth_ == 24) return rgb;
    uint32_t best = 0;
    uint32_t bestDistance = UINT32_MAX;
    for (size_t i = 0; i < table_.size(); ++i) {
        const uint32_t d = distance2(rgb, table_[i]);
        // The strict comparison keeps the lowest index on a tie; an exact match ends the search,
        // as nothing can be nearer.
        if (d < bestDistance) {
            bestDistance = d;
            best = uint32_t(i);
            if (d == 0) break;
        }
    }
    return best;
}

uint32_t Bitmap::colourOf(uint32_t value) const {
    if (depth_ == 24) return value & 0xFFFFFFu;
    return value < table_.size() ? table_[value] : 0u;
}

uint32_t Bitmap::rgbAt(int x, int y) const {
    const uint32_t v = pel(x, y);
    // kNoPel has to be caught before colourOf, which would turn it into white at 24 bits and black
    // at the indexed depths.
    return v == kNoPel ? kNoPel : colourOf(v);
}

void Bitmap::fill(uint32_t value) {
    value &= allOnes();
    uint8_t pattern = 0;
    switch (depth_) {
    case 1: pattern = value ? 0xFF : 0x00; break;
    // Both halves of the byte get the index: 0xA becomes 0xAA.
    case 4: pattern = uint8_t(value | (value << 4)); break;
    case 8: pattern = uint8_t(value); break;
    default:
        // Three-byte pels have no single-byte pattern, so the bottom row is set pel by pel and
        // then copied, padding included, to the others.
        for (int x = 0; x < width_; ++x) setPel(x, 0, value);
        for (int y = 1; y < height_; ++y) std::memcpy(row(y), row(0), stride_);
        return;
    }
    std::memset(bits_.get(), pattern, byteCount());
}


bool Bitmap::swapPixels(Bitmap &other) {
    if (other.width_ != width_ || other.height_ != height_ || other.depth_ != depth_ || other.stride_ != stride_)
        return false;
    // Only ownership of the buffers changes hands, so a pointer taken earlier from bits() or row()
    // now points into the other bitmap's pixels.
    std::swap(bits_, other.bits_);
    return true;
}

std::unique_ptr<Bitmap> Bitmap::clone() const {
    // Every byte is copied over: no zero-filling first (a save's snapshot of
    // a big picture would pay for a needless pass over it).
    Bits copyBits(static_cast<uint8_t *>(std::malloc(byteCount())));
    if (!copyBits) return nullptr;
    preferHugePages(copyBits.get(), byteCount());
    std::memcpy(copyBits.get(), bits(), byteCount());
    std::unique_ptr<Bitmap> copy(new (std::nothrow) Bitmap(width_, height_, depth_, stride_, std::move(copyBits)));
    if (!copy) return nullptr;
    // Replaces the default table the constructor has just set; without this the copied indices
    // could show other colours.
    copy->table_ = table_;
    return copy;
}

void Bitmap::readRows24(int firstRow, int rowCount, uint8_t *dst) const {
    if (!dst || rowCount <= 0) return;
    const size_t dstStride = strideFor(width_, 24);
    for (int i = 0; i < rowCount; ++i) {
        // Widened so that a firstRow near the int limit cannot overflow. With firstRow = -1, i = 0
        // is skipped and bitmap row 0 lands one stride into dst.
        const int64_t y = int64_t(firstRow) + i;
        if (y < 0 || y >= height_) continue;
        uint8_t *out = dst + size_t(i) * dstStride;
        if (depth_ == 24) {
            std::memcpy(out, row(int(y)), size_t(width_) * 3);
            continue;
        }
        for (int x = 0; x < width_; ++x) {
            const uint32_t c = colourOf(pel(x, int(y)));
            out[0] = uint8_t(c);
            out[1] = uint8_t(c >> 8);
            out[2] = uint8_t(c >> 16);
            out += 3;
        }
    }
}

void Bitmap::writeRows24(int firstRow, int rowCount, const uint8_t *src) {
    if (!src || rowCount <= 0) return;
    const size_t srcStride = strideFor(width_, 24);
    // Lives for this call only: its answers hold for one colour table, and setPel changes pels,
    // not the table.
    NearestCache nearest(*this);
    for (int i = 0; i < rowCount; ++i) {
        const int64_t y = int64_t(firstRow) + i;
        if (y < 0 || y >= height_) continue;
        const uint8_t *in = src + size_t(i) * srcStride;
        if (depth_ == 24) {
            std::memcpy(row(int(y)), in, size_t(width_) * 3);
            continue;
        }
        for (int x = 0; x < width_; ++x) {
            const uint32_t c = (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0];
            setPel(x, int(y), nearest(c));
            in += 3;
        }
    }
}

QImage Bitmap::toImage() const {
    QImage image(width_, height_, QImage::Format_RGB32);
    if (!image.isNull()) paintInto(image, 0, 0, image.rect(), 0);
    return image;
}

void Bitmap::paintInto(QImage &image, int left, int bottom, const QRect &area, uint32_t outside) const {
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty()) return;
    // Display colours of every index, looked up once.
    QRgb table[256];
    // The display format wants opaque alpha. Slots past the table are black, so any byte of an
    // 8-bit row is a valid subscript.
    for (size_t i = 0; i < 256; ++i) table[i] = 0xFF000000u | (i < table_.size() ? table_[i] : 0u);
    const int h = image.height();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Image rows run downwards and bitmap rows upwards: with h = 100 and bottom = 0, image row
        // 0 shows pel row 99 and image row 99 shows row 0.
        const int py = bottom + h - 1 - y;
        if (py < 0 || py >= height_) {
            // QRect::right() is the last column inside, hence the + 1.
            std::fill(out + r.left(), out + r.right() + 1, outside);
            continue;
        }
        const uint8_t *line = row(py);
        for (int x = r.left(); x <= r.right(); ++x) {
            const int px = left + x;
            if (px < 0 || px >= width_) {
                out[x] = outside;
                continue;
            }
            switch (depth_) {
            case 24: {
                const uint8_t *p = line + 3 * size_t(px);
                out[x] = qRgb(p[2], p[1], p[0]);
                break;
            }
            case 8: out[x] = table[line[px]]; break;
            // Even pels sit in the high half: px = 5 reads the low half of byte 2.
            case 4: out[x] = table[(line[px / 2] >> (px % 2 ? 0 : 4)) & 0xF]; break;
            // The leftmost pel is the top bit: px = 10 reads byte 1 shifted right by 5.
            default: out[x] = table[(line[px / 8] >> (7 - px % 8)) & 1]; break;
            }
        }
    }
}

uint32_t NearestCache::operator()(uint32_t rgb) {
    rgb &= 0xFFFFFFu;
    // The top 12 bits of the 32-bit product pick one of 4096 slots; rgb = 1 gives slot 2531.
    // Colours sharing a slot overwrite each other, which costs a new search but never a wrong
    // answer, because the full key is compared.
    const size_t slot = ((rgb * 2654435761u) >> 20) & (kSlots - 1);
    // The used_ flag is needed because black has key 0, the same as an untouched slot.
    if (used_[slot] && keys_[slot] == rgb) return values_[slot];
    const uint32_t index = target_.nearestIndex(rgb);
    used_[slot] = true;
    keys_[slot] = rgb;
    // Sixteen bits are enough for table indices, at most 255; writeRows24 copies 24-bit rows
    // without asking the cache.
    values_[slot] = uint16_t(index);
    return index;
}

}  // namespace platform
