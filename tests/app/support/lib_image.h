// Pictures read and written with the library itself, for the program's
// tests to compare what the program saved or will open.
#pragma once

#include "vlqim.h"

#include <QFile>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace vendrel::test {

// Holds a picture as the library's header, palette and rows, with the bottom row first, and moves
// it to and from files. Both functions ask for the file type by path, open a descriptor, pass it
// to the library and close it again before handing back the status. A caller that builds a picture
// must fill ih and size data to stride() times the height before using setIndex or writing;
// reading does this itself.
struct LibImage {
    ImageHeader ih{};
    std::array<PaletteEntry, 256> pal{};
    std::vector<uint8_t> data;
    // Rows are padded to whole 4-byte units: 131 pels of 8 bits take 132 bytes.
    size_t stride() const { return size_t((ih.width * ih.depth + 31) / 32 * 4); }
    // y from the bottom
    uint32_t colourAt(int x, int y) const {
        const uint8_t *row = data.data() + size_t(y) * stride();
        uint32_t index = 0;
        switch (ih.depth) {
        case 24: return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
        case 8: index = row[x]; break;
        case 4: index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF; break;
        default: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        }
        const PaletteEntry &e = pal[index];
        return uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b;
    }
    void setIndex(int x, int y, uint32_t v) {
        uint8_t *row = data.data() + size_t(y) * stride();
        switch (ih.depth) {
        case 8: row[x] = uint8_t(v); break;
        // The even pel is the high half of the byte. For odd x, v must stay below 16, or it would
        // spill into the neighbour.
        case 4: row[x / 2] = uint8_t(x % 2 ? (row[x / 2] & 0xF0) | v : (row[x / 2] & 0x0F) | v << 4); break;
        case 1: row[x / 8] = uint8_t(v ? row[x / 8] | 0x80 >> x % 8 : row[x / 8] & ~(0x80 >> x % 8)); break;
        }
    }
};

inline QimStatus writeWithLibrary(const QString &path, const LibImage &img, const char *opt = "") {
    const QByteArray fn = QFile::encodeName(path);
    int ft = 0;
    if (QimStatus rc = qim_guess_filetype(fn.constData(), &ft)) return rc;
    const int fd = qim_io_create(fn.constData(), QIM_MODE_WRITE);
    if (fd < 0) return QIM_WRITE_FAILED;
    const QimStatus rc = qim_write(fn.constData(), fd, ft, &img.ih, img.pal.data(), img.data.data(), opt);
    qim_io_close(fd);
    if (rc != QIM_OK) QFile::remove(path);
    return rc;
}

inline QimStatus readWithLibrary(const QString &path, LibImage &img, const char *opt = "") {
    const QByteArray fn = QFile::encodeName(path);
    int ft = 0;
    if (QimStatus rc = qim_guess_filetype(fn.constData(), &ft)) return rc;
    const int fd = qim_io_open(fn.constData(), QIM_MODE_READ);
    if (fd < 0) return QIM_READ_FAILED;
    QimStatus rc = qim_read_header(fn.constData(), fd, ft, &img.ih, opt);
    if (!rc) rc = qim_read_palette(fd, ft, &img.ih, img.pal.data());
    if (!rc) {
        // The stride depends on the width and depth just read, so the buffer can only be sized
        // after the header.
        img.data.assign(img.stride() * size_t(img.ih.height), 0);
        rc = qim_read_data(fd, ft, &img.ih, img.data.data());
    }
    qim_io_close(fd);
    return rc;
}

}  // namespace vendrel::test
