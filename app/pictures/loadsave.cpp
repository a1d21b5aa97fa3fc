#include "pictures/loadsave.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendrel {

namespace {

std::atomic<int64_t> g_budget{int64_t(1) << 30};

int64_t stride64(int64_t width, int depth) { return (width * depth + 31) / 32 * 4; }

QString libText(QimStatus rc) { return QString::fromUtf8(qim_err(rc)); }

std::unique_ptr<uint8_t[]> allocZeroed(int64_t bytes) {
    if (bytes <= 0 || bytes > g_budget.load()) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_t(bytes)]());
}

// The library reads BMP 1-bit palettes in the file's own order with "inv".
const char *readOptions(int ft) { return ft == QIM_FT_BMP ? "inv" : ""; }

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { close(); }
    int get() const { return fd_; }
    int close() {
        if (fd_ < 0) return 0;
        const int rc = qim_io_close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

int lightness(const PaletteEntry &e) { return 30 * e.r + 59 * e.g + 11 * e.b; }

}  // namespace

int64_t memoryBudget() { return g_budget.load(); }
void setMemoryBudget(int64_t bytes) { g_budget.store(bytes); }

bool readBitmap(const QString &fileName, ImageHeader &header, PaletteEntry *palette,
                std::unique_ptr<platform::Bitmap> &pixels, const MessageSink &sink) {
    const QByteArray fn = QFile::encodeName(fileName);
    int ft = 0;
    if (qim_guess_filetype(fn.constData(), &ft) != QIM_OK) {
        sink(BoxKind::Warning, QStringLiteral("Can't deduce bitmap format from file extension: %1").arg(fileName));
        return false;
    }
    FileHandle file(qim_io_open(fn.constData(), QIM_MODE_READ));
    if (file.get() == -1) {
        sink(BoxKind::Warning, QStringLiteral("Can't open file: %1").arg(fileName));
        return false;
    }
    header = ImageHeader{};
    QimStatus rc = qim_read_header(fn.constData(), file.get(), ft, &header, readOptions(ft));
    if (rc == QIM_OK && (header.width < 1 || header.height < 1 ||
                         (header.depth != 1 && header.depth != 4 && header.depth != 8 && header.depth != 24)))
        rc = QIM_BAD_SIZE;
    if (rc != QIM_OK) {
        sink(BoxKind::Warning, QStringLiteral("Can't read file header of %1: %2").arg(fileName, libText(rc)));
        return false;
    }
    std::fill(palette, palette + 256, PaletteEntry{0, 0, 0});
    rc = qim_read_palette(file.get(), ft, &header, palette);
    if (rc != QIM_OK) {
        sink(BoxKind::Warning, QStringLiteral("Can't read file palette of %1: %2").arg(fileName, libText(rc)));
        return false;
    }
    const int64_t bytes = stride64(header.width, header.depth) * header.height;
    if (bytes <= memoryBudget()) pixels = platform::Bitmap::create(header.width, header.height, header.depth);
    if (!pixels || pixels->stride() != size_t(stride64(header.width, header.depth))) {
        pixels.reset();
        sink(BoxKind::Warning, QStringLiteral("Out of memory requesting %1 bytes").arg(bytes));
        return false;
    }
    rc = qim_read_data(file.get(), ft, &header, pixels->bits());
    if (rc != QIM_OK) {
        pixels.reset();
        sink(BoxKind::Warning, QStringLiteral("Can't read file data of %1: %2").arg(fileName, libText(rc)));
        return false;
    }
    return true;
}

bool MakeBitmap(const ImageHeader &header, const PaletteEntry *palette,
                std::unique_ptr<platform::Bitmap> pixels, std::unique_ptr<platform::Bitmap> &bitmap,
                const MessageSink &sink) {
    // The pixels were read straight into a bitmap of the picture's layout.
    bitmap = std::move(pixels);
    if (!bitmap || bitmap->width() != header.width || bitmap->height() != header.height ||
        bitmap->depth() != header.depth) {
        bitmap.reset();
        sink(BoxKind::Warning, QStringLiteral("GpiCreateBitmap failure"));
        return false;
    }
    if (header.depth == 24) return true;
    const int n = 1 << header.depth;
    std::vector<uint32_t> table(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        table[size_t(i)] = uint32_t(palette[i].r) << 16 | uint32_t(palette[i].g) << 8 | palette[i].b;
    if (n == 2) {
        // 1-bit pictures show black and white; keep the lighter entry white.
        if (lightness(palette[0]) > lightness(palette[1])) {
            for (int y = 0; y < bitmap->height(); ++y) {
                uint8_t *row = bitmap->row(y);
                for (size_t i = 0; i < bitmap->stride(); ++i) row[i] = uint8_t(~row[i]);
            }
        }
        table = {0x000000u, 0xFFFFFFu};
    }
    bitmap->setColourTable(std::move(table));
    return true;
}

bool loadFile(NewPicture &np, const MessageSink &sink) {
    qim_init();
    std::unique_ptr<platform::Bitmap> pixels;
    if (!readBitmap(np.szFilename, np.header, np.palette.data(), pixels, sink)) return false;
    if (!MakeBitmap(np.header, np.palette.data(), std::move(pixels), np.hBmp, sink)) {
        sink(BoxKind::Error, QStringLiteral("Out of memory"));
        return false;
    }
    np.width = np.hBmp->width();
    np.height = np.hBmp->height();
    np.depth = np.header.depth;
    if (np.depth == 1) {
        np.palette[0] = {0, 0, 0};
        np.palette[1] = {255, 255, 255};
    }
    qim_deinit();
    return true;
}

int nearestPaletteIndex(const PaletteEntry *palette, int n, int r, int g, int b) {
    int best = 0;
    unsigned bestDistance = 500;
    for (int i = 0; i < n; ++i) {
        const double dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
        const auto d = unsigned(uint16_t(std::sqrt(dr * dr + dg * dg + db * db)));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int prepData(NewPicture &np) {
    const platform::Bitmap *src = np.snapshot.get();
    if (!src) return 1;
    const int width = src->width(), height = src->height(), depth = src->depth();
    np.header = ImageHeader{};
    np.header.width = width;
    np.header.height = height;
    np.header.depth = depth;
    const int64_t ws = stride64(width, 24);
    np.pixels = allocZeroed(ws * height);
    if (!np.pixels) return 1;
    np.palette.fill(PaletteEntry{0, 0, 0});
    const int n = depth == 24 ? 0 : 1 << depth;
    for (int i = 0; i < n && size_t(i) < np.snapshotPalette.size(); ++i) {
        const uint32_t c = np.snapshotPalette[size_t(i)];
        np.palette[size_t(i)] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    }
    uint8_t *buf = np.pixels.get();
    src->readRows24(0, height, buf);
    if (depth == 24) return 0;
    // In place: every target byte lies at or before its pixel's source bytes.
    const int64_t wt = stride64(width, depth);
    uint32_t lastRgb = 0xFFFFFFFFu;
    int lastIndex = 0;
    for (int j = 0; j < height; ++j) {
        for (int k = 0; k < width; ++k) {
            const uint8_t *s = buf + j * ws + 3 * int64_t(k);
            const uint32_t rgb = uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            if (rgb != lastRgb) {
                lastIndex = nearestPaletteIndex(np.palette.data(), n, s[2], s[1], s[0]);
                lastRgb = rgb;
            }
            const auto index = uint8_t(lastIndex);
            uint8_t *t = buf + j * wt;
            switch (depth) {
            case 8: t[k] = index; break;
            case 4:
                if (k % 2 == 0) t[k / 2] = uint8_t(index << 4);
                else t[k / 2] = uint8_t(t[k / 2] | index);
                break;
            case 1:
                if (k % 8 == 0) t[k / 8] = 0;
                t[k / 8] = uint8_t(t[k / 8] | (index & 1) << (7 - k % 8));
                break;
            }
        }
    }
    return 0;
}

namespace {

int requiredFlag(int depth) {
    switch (depth) {
    case 1: return QIM_CAN_WRITE1;
    case 4: return QIM_CAN_WRITE4;
    case 8: return QIM_CAN_WRITE8;
    default: return QIM_CAN_WRITE24;
    }
}

// A new file beside the target, created exclusively; empty when impossible.
QByteArray createTemporary(const QByteArray &target) {
    const QFileInfo info(QFile::decodeName(target));
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray base = QFile::encodeName(info.fileName());
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = dir + "/." + base + ".vendrel-" + QByteArray::number(getpid()) + "-" +
                                QByteArray::number(serial++) + ".tmp";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat st;
            // An existing file keeps its permissions.
            if (::stat(target.constData(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

}  // namespace

QimStatus plexo_saveFile(const NewPicture &np) {
    qim_init();
    const QByteArray fn = QFile::encodeName(np.szFilename);
    int ft = 0;
    QimStatus rc = qim_guess_filetype(fn.constData(), &ft);
    if (rc != QIM_OK) return rc;
    FormatInfo info{};
    rc = qim_query_filetype(ft, &info);
    if (rc != QIM_OK) return rc;
    if (!(info.flags & requiredFlag(np.header.depth))) return QIM_NOT_SUPPORTED;
    if (!np.pixels) return QIM_OUT_OF_MEMORY;
    const QByteArray temp = createTemporary(fn);
    if (temp.isEmpty()) return QIM_WRITE_FAILED;
    {
        FileHandle file(qim_io_create(temp.constData(), QIM_MODE_WRITE));
        if (file.get() == -1) {
            ::unlink(temp.constData());
            return QIM_WRITE_FAILED;
        }
        // The writer gets the real name: some formats store it or derive
        // companion names from it.
        rc = qim_write(fn.constData(), file.get(), ft, &np.header, np.palette.data(), np.pixels.get(), "");
        if (file.close() != 0 && rc == QIM_OK) rc = QIM_WRITE_FAILED;
    }
    if (rc == QIM_OK && ::rename(temp.constData(), fn.constData()) != 0) rc = QIM_WRITE_FAILED;
    if (rc != QIM_OK) {
        ::unlink(temp.constData());
        return rc;
    }
    qim_deinit();
    return QIM_OK;
}

}  // namespace vendrel
