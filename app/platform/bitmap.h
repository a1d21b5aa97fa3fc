// Bitmaps in the library's pixel layout, the program's stand-in for the
// platform's memory bitmaps.
//
// Rows are bottom-up (buffer row 0 is the bottom row, so a buffer row index
// equals the platform's y), each row padded to 4 bytes; 1- and 4-bit pixels are
// packed leftmost in the high bits; 24-bit pixels are stored B, G, R.
// Bitmaps of 1, 4 and 8 bits carry a colour table of 2^depth entries
// (0x00RRGGBB); 24-bit bitmaps are in RGB mode and carry none.
#ifndef VENDREL_PLATFORM_BITMAP_H
#define VENDREL_PLATFORM_BITMAP_H

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// What pel() answers for a point outside the bitmap.
inline constexpr uint32_t kNoPel = 0xFFFFFFFFu;

// Largest pixel buffer a bitmap will allocate (1 GiB): a guard against sizes
// whose product overflows or would exhaust memory, not a policy.
inline constexpr uint64_t kMaxBitmapBytes = uint64_t(1) << 30;

class Bitmap {
public:
    // Zero-filled.  nullptr if depth is not 1, 4, 8 or 24, a side is < 1, or
    // the buffer cannot be had.  Indexed bitmaps start with black and white
    // at 1 bit, the library's fixed 16-colour palette at 4 bits and its
    // 7R8G4B palette at 8 bits.
    static std::unique_ptr<Bitmap> create(int width, int height, int depth);

    // Bytes of one row for a width and depth (0 when out of range).
    static size_t strideFor(int width, int depth);

    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    size_t stride() const { return stride_; }
    size_t byteCount() const { return stride_ * size_t(height_); }
    uint8_t *bits() { return bits_.get(); }
    const uint8_t *bits() const { return bits_.get(); }
    uint8_t *row(int y) { return bits_.get() + size_t(y) * stride_; }
    const uint8_t *row(int y) const { return bits_.get() + size_t(y) * stride_; }

    bool isIndexed() const { return depth_ <= 8; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // Logical colour table; empty at 24 bits.  setColourTable pads with black or
    // cuts to 2^depth entries; the top byte of each entry is cleared.  Ignored
    // at 24 bits.
    const std::vector<uint32_t> &colourTable() const { return table_; }
    void setColourTable(std::vector<uint32_t> table);

    // Index of the table entry nearest to an RGB value (squared distance; the
    // lowest index wins a tie).  At 24 bits the value itself.
    uint32_t nearestIndex(uint32_t rgb) const;
    // The RGB colour of a pel value (index or RGB) through the table.
    uint32_t colourOf(uint32_t value) const;
    // The pel value with every bit of the depth set (white in RGB mode).
    uint32_t allOnes() const { return depth_ == 24 ? 0xFFFFFFu : (1u << depth_) - 1u; }

    // y counted from the bottom row.  pel: the index, or 0xRRGGBB at 24 bits;
    // kNoPel outside.  setPel clips and masks the value to the depth.
    uint32_t pel(int x, int y) const;
    void setPel(int x, int y, uint32_t value);
    uint32_t rgbAt(int x, int y) const;

    // Fills every pel with a value (masked to the depth).
    void fill(uint32_t value);

    std::unique_ptr<Bitmap> clone() const;

    // Exchanges the pixels (not the colour tables) with a bitmap of the same
    // size and depth, without moving a byte; false, and nothing done, for
    // any other bitmap.
    bool swapPixels(Bitmap &other);

    // 24-bit rows in and out: rows firstRow .. firstRow + rowCount - 1 (bottom
    // up) as the library's 24-bit layout, stride strideFor(width, 24).  Rows
    // outside the bitmap are skipped (their place in the buffer is untouched).
    // writeRows24 maps colours to the nearest table entry at depth <= 8.
    void readRows24(int firstRow, int rowCount, uint8_t *dst) const;
    void writeRows24(int firstRow, int rowCount, const uint8_t *src);

    // For display: Format_RGB32, flipped so that the image's top row is the
    // bitmap's highest y.
    QImage toImage() const;
    // The same into part of a display image (Format_RGB32): image pixel
    // (x, y) shows pel (left + x, bottom + image height - 1 - y); only `area`
    // of the image is written, and pels outside the bitmap show `outside`.
    void paintInto(QImage &image, int left, int bottom, const QRect &area, uint32_t outside) const;

private:
    // The pels come from malloc and calloc: a big zeroed block is then the
    // system's zero pages, with no pass over its bytes.
    struct FreeBits {
        void operator()(uint8_t *p) const noexcept;
    };
    using Bits = std::unique_ptr<uint8_t[], FreeBits>;

    Bitmap(int width, int height, int depth, size_t stride, Bits bits);

    int width_;
    int height_;
    int depth_;
    size_t stride_;
    Bits bits_;
    std::vector<uint32_t> table_;
};

// Remembers nearest-colour answers for one table; converting whole rows
// repeats the same few colours, and a search of 256 entries per pel is slow.
class NearestCache {
public:
    explicit NearestCache(const Bitmap &target) : target_(target) {}
    uint32_t operator()(uint32_t rgb);

private:
    static constexpr size_t kSlots = 4096;
    const Bitmap &target_;
    uint32_t keys_[kSlots] = {};
    uint16_t values_[kSlots] = {};
    bool used_[kSlots] = {};
};

// Pels are read and written in every inner loop of the drawing code.
inline uint32_t Bitmap::pel(int x, int y) const {
    if (!contains(x, y)) return kNoPel;
    const uint8_t *r = row(y);
    switch (depth_) {
    case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (r[x >> 1] & 0x0Fu) : (r[x >> 1] >> 4);
    case 8: return r[x];
    default: {
        const uint8_t *p = r + size_t(x) * 3;
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    }
}

inline void Bitmap::setPel(int x, int y, uint32_t value) {
    if (!contains(x, y)) return;
    uint8_t *r = row(y);
    switch (depth_) {
    case 1: {
        const uint8_t bit = uint8_t(0x80u >> (x & 7));
        if (value & 1u) r[x >> 3] |= bit;
        else r[x >> 3] &= uint8_t(~bit);
        break;
    }
    case 4: {
        uint8_t &b = r[x >> 1];
        if (x & 1) b = uint8_t((b & 0xF0u) | (value & 0x0Fu));
        else b = uint8_t((b & 0x0Fu) | ((value & 0x0Fu) << 4));
        break;
    }
    case 8: r[x] = uint8_t(value); break;
    default: {
        uint8_t *p = r + size_t(x) * 3;
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
        p[2] = uint8_t(value >> 16);
        break;
    }
    }
}

}  // namespace platform

#endif
