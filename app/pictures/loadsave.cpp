#include "pictures/loadsave.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "safe_save.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>
#include <new>

namespace vendrel {

namespace {

std::atomic<int64_t> g_budget{int64_t(1) << 30};

// The row stride of the library's layout, which bitmaps share.
int64_t stride64(int width, int depth) { return int64_t(platform::Bitmap::strideFor(width, depth)); }

QString libText(QimStatus rc) { return QString::fromUtf8(qim_err(rc)); }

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

bool isBlackAndWhite(const PaletteEntry *pal) {
    auto is = [](const PaletteEntry &e, uint8_t v) { return e.r == v && e.g == v && e.b == v; };
    return (is(pal[0], 0) && is(pal[1], 255)) || (is(pal[0], 255) && is(pal[1], 0));
}

// The library's limits on this thread for one load: the program's budget
// for every pixel of the file, all its frames together, and the library's
// defaults otherwise.
class LoadLimits {
public:
    LoadLimits() {
        QimLimits limits{};
        qim_get_limits(&saved_);
        limits = saved_;
        limits.max_bytes = g_budget.load();
        limits.max_pixels = g_budget.load() * 8;  // one bit a pixel at the least
        qim_set_limits(&limits);
    }
    ~LoadLimits() { qim_set_limits(&saved_); }
    LoadLimits(const LoadLimits &) = delete;
    LoadLimits &operator=(const LoadLimits &) = delete;

private:
    QimLimits saved_{};
};

// The warning for a file past the budget: what it needs, and the budget.
QString pastBudgetText(const QString &fileName, int64_t bytes, int frames) {
    const QString need = frames > 1 ? QStringLiteral("its %1 frames need %2 bytes").arg(frames).arg(bytes)
                                    : QStringLiteral("it needs %1 bytes").arg(bytes);
    return QStringLiteral("Can't load %1: %2, more than the memory budget of %3 bytes")
        .arg(fileName, need)
        .arg(memoryBudget());
}
QString pastBudgetText(const QString &fileName) {
    return QStringLiteral("Can't load %1: its pictures need more than the memory budget of %2 bytes")
        .arg(fileName)
        .arg(memoryBudget());
}

bool pastBudget(QimStatus rc) { return rc == QIM_LIMIT_BYTES || rc == QIM_LIMIT_PIXELS; }

}  // namespace

int64_t memoryBudget() { return g_budget.load(); }
void setMemoryBudget(int64_t bytes) { g_budget.store(bytes); }

QString unreadableReason(const QString &fileName) {
    const QByteArray fn = QFile::encodeName(fileName);
    struct stat st{};
    if (::stat(fn.constData(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return QString::fromLocal8Bit(std::strerror(EISDIR));
    if (::access(fn.constData(), R_OK) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISREG(st.st_mode) && st.st_size == 0) return QStringLiteral("The file is empty");
    return QString();
}

QString truncatedText(const QString &fileName, int first, int count) {
    return QStringLiteral("%1 is truncated: rows %2 to %3 are missing and show black")
        .arg(fileName)
        .arg(first + 1)
        .arg(first + count);
}

namespace {

// Missing rows (`first` from the top, `count`) of bottom-up pixels show
// black: the palette entry nearest black where index 0 is another colour.
void blackenRows(platform::Bitmap &pixels, const PaletteEntry *palette, int first, int count) {
    const int depth = pixels.depth();
    int ink = 0;
    if (depth != 24) ink = nearestPaletteIndex(palette, 1 << depth, 0, 0, 0);
    if (ink == 0) return;  // zero bytes already show black
    uint8_t fill = uint8_t(ink);
    if (depth == 4) fill = uint8_t(ink << 4 | ink);
    if (depth == 1) fill = 0xFF;
    for (int t = std::max(0, first); t < std::min(pixels.height(), first + count); ++t)
        std::memset(pixels.row(pixels.height() - 1 - t), fill, pixels.stride());
}

}  // namespace

bool readBitmap(const QString &fileName, ImageHeader &header, PaletteEntry *palette,
                std::unique_ptr<platform::Bitmap> &pixels, const MessageSink &sink, int index,
                std::pair<int, int> *missing) {
    if (missing) *missing = {0, 0};
    const QByteArray fn = QFile::encodeName(fileName);
    int ft = 0;
    if (qim_guess_filetype(fn.constData(), &ft) != QIM_OK) {
        sink(BoxKind::Warning, QStringLiteral("Can't deduce bitmap format from file extension: %1").arg(fileName));
        return false;
    }
    if (const QString why = unreadableReason(fileName); !why.isEmpty()) {
        sink(BoxKind::Warning, QStringLiteral("Can't open file: %1: %2").arg(fileName, why));
        return false;
    }
    FileHandle file(qim_io_open(fn.constData(), QIM_MODE_READ));
    if (file.get() == -1) {
        sink(BoxKind::Warning, QStringLiteral("Can't open file: %1").arg(fileName));
        return false;
    }
    header = ImageHeader{};
    const QByteArray indexOption = "index=" + QByteArray::number(index);
    QimStatus rc = qim_read_header(fn.constData(), file.get(), ft, &header,
                                   index > 0 ? indexOption.constData() : readOptions(ft));
    if (rc == QIM_OK && (header.width < 1 || header.height < 1 ||
                         (header.depth != 1 && header.depth != 4 && header.depth != 8 && header.depth != 24)))
        rc = QIM_BAD_SIZE;
    if (rc == QIM_STOPPED) return false;  // the program is ending: nobody to tell
    if (pastBudget(rc)) {
        sink(BoxKind::Warning, pastBudgetText(fileName, stride64(header.width, header.depth) * header.height, 1));
        return false;
    }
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
    if (bytes > memoryBudget()) {
        sink(BoxKind::Warning, pastBudgetText(fileName, bytes, 1));
        return false;
    }
    pixels = platform::Bitmap::create(header.width, header.height, header.depth);
    if (!pixels || pixels->stride() != size_t(stride64(header.width, header.depth))) {
        pixels.reset();
        sink(BoxKind::Warning, QStringLiteral("Out of memory requesting %1 bytes").arg(bytes));
        return false;
    }
    rc = qim_read_data(file.get(), ft, &header, pixels->bits());
    if (rc == QIM_STOPPED) {
        pixels.reset();
        return false;
    }
    int32_t first = 0, count = 0;
    if (rc != QIM_OK && missing && qim_missing_rows(&first, &count) == QIM_OK && count > 0) {
        // What the file held is kept; the caller says what is missing.
        blackenRows(*pixels, palette, first, count);
        *missing = {first, count};
        return true;
    }
    if (rc != QIM_OK) {
        pixels.reset();
        sink(BoxKind::Warning, QStringLiteral("Can't read file data of %1: %2").arg(fileName, libText(rc)));
        return false;
    }
    return true;
}

bool makePictureBitmap(const ImageHeader &header, const PaletteEntry *palette,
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
    // Every depth, 1 bit included, shows the file's own colours in the
    // file's order (BMP is read with "inv" for that).
    const int n = 1 << header.depth;
    std::vector<uint32_t> table(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        table[size_t(i)] = uint32_t(palette[i].r) << 16 | uint32_t(palette[i].g) << 8 | palette[i].b;
    bitmap->setColourTable(std::move(table));
    return true;
}

namespace {

enum class Frames { Read, Failed, OnePicture };

// A file of several images (an animated GIF), frame by frame as a viewer
// shows it, in one pass: the first frame becomes the picture's bitmap, the
// others its later frames, with their delays and the loop count.  A frame
// that cannot be read ends the frames there (the picture keeps those read
// before it); a file whose first frame cannot be read fails after a warning.
// OnePicture, having read nothing, for a format of one picture.
Frames readFrames(NewPicture &np, const MessageSink &sink, const LoadProgress &progress) {
    const QByteArray fn = QFile::encodeName(np.fileName);
    int ft = 0;
    if (qim_guess_filetype(fn.constData(), &ft) != QIM_OK) return Frames::OnePicture;
    FileHandle file(qim_io_open(fn.constData(), QIM_MODE_READ));
    if (file.get() == -1) return Frames::OnePicture;  // the one-picture path says why
    ImageHeader sequence{};
    QimSequenceInfo info{};
    np.palette.fill(PaletteEntry{0, 0, 0});
    QimStatus rc = qim_read_begin(fn.constData(), file.get(), ft, &sequence, np.palette.data(), &info, "");
    if (rc == QIM_NOT_SUPPORTED) return Frames::OnePicture;
    if (rc == QIM_STOPPED) return Frames::Failed;  // the program is ending: nobody to tell
    if (pastBudget(rc)) {
        // The library says no before a frame is taken: all of them together
        // are past the budget, not only those that would have fitted.
        sink(BoxKind::Warning, pastBudgetText(np.fileName));
        return Frames::Failed;
    }
    if (rc != QIM_OK) {
        sink(BoxKind::Warning, QStringLiteral("Can't read file header of %1: %2").arg(np.fileName, libText(rc)));
        return Frames::Failed;
    }
    np.header = sequence;
    const int64_t bytes = stride64(sequence.width, sequence.depth) * sequence.height;
    // What ends the frames early is said, also when the frames before it stay.
    auto partly = [&](int k, const QString &why) {
        if (k == 0) sink(BoxKind::Warning, why);
        else sink(BoxKind::Warning, QStringLiteral("Only %1 of the %2 frames of %3 could be read: %4")
                                        .arg(k).arg(info.n_frames).arg(np.fileName, why));
    };
    for (int k = 0; k < info.n_frames; ++k) {
        if (progress && info.n_frames > 1) progress(k + 1, info.n_frames);
        std::unique_ptr<platform::Bitmap> pixels;
        pixels = platform::Bitmap::create(sequence.width, sequence.height, sequence.depth);
        if (!pixels || int64_t(pixels->byteCount()) != bytes) {
            partly(k, QStringLiteral("Out of memory requesting %1 bytes").arg(bytes));
            break;
        }
        QimFrameInfo frame{};
        rc = qim_read_frame(file.get(), ft, &sequence, pixels->bits(), &frame);
        if (rc == QIM_STOPPED) {
            qim_read_end(file.get(), ft, &sequence);
            return Frames::Failed;
        }
        if (rc != QIM_OK) {
            partly(k, QStringLiteral("Can't read file data of %1: %2").arg(np.fileName, libText(rc)));
            break;
        }
        std::unique_ptr<platform::Bitmap> bitmap;
        if (!makePictureBitmap(np.header, np.palette.data(), std::move(pixels), bitmap, sink)) break;
        if (k == 0) np.bitmap = std::move(bitmap);
        else np.frames.push_back(std::move(bitmap));
        np.frameDelays.push_back(frame.delay);
    }
    qim_read_end(file.get(), ft, &sequence);
    if (!np.bitmap) return Frames::Failed;
    np.loopCount = info.loop;
    return Frames::Read;
}

}  // namespace

bool loadFile(NewPicture &np, const MessageSink &sink, const LoadProgress &progress) {
    const LoadLimits limits;
    qim_init();
    np.frames.clear();
    np.frameDelays.clear();
    switch (readFrames(np, sink, progress)) {
    case Frames::Failed:
        return false;
    case Frames::Read:
        np.width = np.bitmap->width();
        np.height = np.bitmap->height();
        np.depth = np.header.depth;
        qim_deinit();
        return true;
    case Frames::OnePicture:
        break;
    }
    std::unique_ptr<platform::Bitmap> pixels;
    std::pair<int, int> missing;
    if (!readBitmap(np.fileName, np.header, np.palette.data(), pixels, sink, 0, &missing)) return false;
    np.missingFirst = missing.first;
    np.missingCount = missing.second;
    if (!makePictureBitmap(np.header, np.palette.data(), std::move(pixels), np.bitmap, sink)) {
        sink(BoxKind::Error, QStringLiteral("Out of memory"));
        return false;
    }
    np.width = np.bitmap->width();
    np.height = np.bitmap->height();
    np.depth = np.header.depth;
    qim_deinit();
    return true;
}

namespace {

// The whole square root of d: the largest q with q * q <= d.
unsigned wholeRoot(unsigned d) {
    unsigned q = 0;
    for (unsigned bit = 1u << 15; bit; bit >>= 1)
        if ((q | bit) * (q | bit) <= d) q |= bit;
    return q;
}

}  // namespace

int nearestPaletteIndex(const PaletteEntry *palette, int n, int r, int g, int b) {
    // Distances are cut to whole numbers: a colour beats the best so far only
    // when its whole distance is smaller, i.e. its squared distance is below
    // the square of the best whole distance.  No colour is 500 away.
    int best = 0;
    unsigned bestDistance = 500;
    for (int i = 0; i < n; ++i) {
        const int dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
        const auto squared = unsigned(dr * dr + dg * dg + db * db);
        if (squared < bestDistance * bestDistance) {
            bestDistance = wholeRoot(squared);
            best = i;
        }
    }
    return best;
}

namespace {

// Pel values of a row through a table of 2^depth entries, in place.
void mapIndices(uint8_t *row, int width, int depth, const uint8_t *map) {
    switch (depth) {
    case 8:
        for (int x = 0; x < width; ++x) row[x] = map[row[x]];
        break;
    case 4:
        for (int x = 0; x < (width + 1) / 2; ++x) row[x] = uint8_t(map[row[x] >> 4] << 4 | map[row[x] & 15]);
        break;
    case 1:
        // Two entries: the bits stay, are inverted, or all become one value.
        if (map[0] == 0 && map[1] == 1) break;
        for (int x = 0; x < (width + 7) / 8; ++x)
            row[x] = map[0] == map[1] ? uint8_t(map[0] ? 0xFF : 0) : uint8_t(~row[x]);
        break;
    }
}

}  // namespace

namespace {

// The writer's header and palette for pels `src` whose colours are
// `colours`, and the map that takes each of src's indices to the palette's
// (each colour of src's table to the nearest palette colour, once; where
// the table is the palette saved, every index stays itself).  False for
// rows not of the library's layout.
bool writerPalette(const platform::Bitmap &src, const std::vector<uint32_t> &colours, ImageHeader &header,
                   std::array<PaletteEntry, 256> &palette, uint8_t (&map)[256], bool &identity) {
    const int width = src.width(), height = src.height(), depth = src.depth();
    header = ImageHeader{};
    header.width = width;
    header.height = height;
    header.depth = depth;
    identity = true;
    if (int64_t(src.stride()) != stride64(width, depth)) return false;
    palette.fill(PaletteEntry{0, 0, 0});
    if (depth == 24) return true;
    const int n = 1 << depth;
    for (int i = 0; i < n && size_t(i) < colours.size(); ++i) {
        const uint32_t c = colours[size_t(i)];
        palette[size_t(i)] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    }
    const std::vector<uint32_t> &table = src.colourTable();
    for (int i = 0; i < n; ++i) {
        const uint32_t c = size_t(i) < table.size() ? table[size_t(i)] : 0;
        const PaletteEntry &saved = palette[size_t(i)];
        if (c == (uint32_t(saved.r) << 16 | uint32_t(saved.g) << 8 | saved.b)) map[i] = uint8_t(i);
        else map[i] = uint8_t(nearestPaletteIndex(palette.data(), n, int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)));
        identity = identity && map[i] == i;
    }
    return true;
}

// Every pel of `pixels` through the map, in place; its table becomes the
// colours the pels are indices of now.
void mapPixels(platform::Bitmap &pixels, const uint8_t (&map)[256], const std::vector<uint32_t> &colours) {
    for (int y = 0; y < pixels.height(); ++y) mapIndices(pixels.row(y), pixels.width(), pixels.depth(), map);
    pixels.setColourTable(colours);
}

}  // namespace

int prepData(SaveJob &np) {
    platform::Bitmap *src = np.snapshot.get();
    if (!src) return 1;
    uint8_t map[256];
    bool identity = true;
    if (!writerPalette(*src, np.snapshotPalette, np.header, np.palette, map, identity)) return 1;
    // The snapshot is the job's own copy: any mapping happens in place.
    if (!identity) mapPixels(*src, map, np.snapshotPalette);
    return 0;
}

bool prepareFrame(PreparedFrame &frame) {
    if (!frame.source && !frame.working) return false;
    uint8_t map[256];
    bool identity = true;
    if (!writerPalette(frame.pixels(), frame.colours, frame.header, frame.palette, map, identity)) return false;
    if (identity) return true;
    // The picture's own bitmap is only read: the mapped pels go to a copy.
    if (!frame.working) frame.working = frame.source->clone();
    if (!frame.working) return false;
    mapPixels(*frame.working, map, frame.colours);
    return true;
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

}  // namespace

const char *writeOptions(int ft, int depth, const PaletteEntry *palette) {
    if (depth != 1) return "";
    if (ft == QIM_FT_BMP) return "pal1bpp";
    // A black-and-white TIFF stays bilevel, the form every reader knows.
    if (ft == QIM_FT_TIFF && !isBlackAndWhite(palette)) return "pal1bpp";
    return "";
}

bool fitFixedColours(int ft, ImageHeader &header, PaletteEntry *palette, platform::Bitmap &pixels) {
    if (header.depth != 1 || (ft != QIM_FT_PCX && ft != QIM_FT_PSEG)) return false;
    const int l0 = lightness(palette[0]), l1 = lightness(palette[1]);
    // PCX shows a 1 bit white, PSEG black.
    const bool turned = ft == QIM_FT_PCX ? l0 > l1 : l1 > l0;
    if (!turned) return false;
    for (int y = 0; y < pixels.height(); ++y) {
        uint8_t *row = pixels.row(y);
        for (size_t i = 0; i < pixels.stride(); ++i) row[i] = uint8_t(~row[i]);
    }
    std::swap(palette[0], palette[1]);
    return true;
}

namespace {

// The end of every save: the scratch files replace their targets only after
// a whole write; otherwise the system's reason for the failure is kept.
QimStatus finishSave(safe_save::Save &save, QimStatus rc, int *systemError) {
    if (rc == QIM_OK && !save.commit()) rc = QIM_WRITE_FAILED;
    if (rc != QIM_OK) {
        if (systemError) *systemError = save.error();
        return rc;
    }
    qim_deinit();
    return QIM_OK;
}

}  // namespace

QimStatus saveFile(SaveJob &np, int *systemError) {
    if (systemError) *systemError = 0;
    qim_init();
    const QByteArray fn = QFile::encodeName(np.fileName);
    int ft = 0;
    QimStatus rc = qim_guess_filetype(fn.constData(), &ft);
    if (rc != QIM_OK) return rc;
    FormatInfo info{};
    rc = qim_query_filetype(ft, &info);
    if (rc != QIM_OK) return rc;
    if (!(info.flags & requiredFlag(np.header.depth))) return QIM_NOT_SUPPORTED;
    if (!np.snapshot) return QIM_OUT_OF_MEMORY;
    // A 1-bit picture keeps its look: its own colours where the format holds
    // them, its light and dark pels where the format's colours are fixed.
    fitFixedColours(ft, np.header, np.palette.data(), *np.snapshot);
    const char *options = writeOptions(ft, np.header.depth, np.palette.data());
    // The picture and any companion its writer creates (the KIPS palette
    // file) go to scratch files that replace the old files only when all of
    // it was written.
    safe_save::Save save;
    rc = QIM_WRITE_FAILED;
    {
        FileHandle file(qim_io_create(fn.constData(), QIM_MODE_WRITE));
        if (file.get() != -1) {
            rc = qim_write(fn.constData(), file.get(), ft, &np.header, np.palette.data(), np.snapshot->bits(), options);
            if (file.close() != 0 && rc == QIM_OK) rc = QIM_WRITE_FAILED;
        }
    }
    return finishSave(save, rc, systemError);
}

QimStatus saveFrames(SaveJob &np, const FramePrep &prepare, const SaveProgress &progress, int *systemError) {
    if (systemError) *systemError = 0;
    qim_init();
    const QByteArray fn = QFile::encodeName(np.fileName);
    int ft = 0;
    QimStatus rc = qim_guess_filetype(fn.constData(), &ft);
    if (rc != QIM_OK) return rc;
    if (np.frames.empty()) return QIM_BAD_ARGUMENT;
    for (const platform::Bitmap *frame : np.frames)
        if (!frame) return QIM_BAD_ARGUMENT;
    const int n = int(np.frames.size());
    safe_save::Save save;
    rc = QIM_WRITE_FAILED;
    {
        FileHandle file(qim_io_create(fn.constData(), QIM_MODE_WRITE));
        if (file.get() != -1) {
            ImageHeader sequence{};
            for (int k = 0; k < n; ++k) {
                if (progress) progress(k + 1, n);
                // The frame's own pels, brought to the writer's by `prepare`
                // from the picture's palette; its working copy, if it needs
                // one, goes at the end of this round.
                PreparedFrame frame;
                frame.source = np.frames[size_t(k)];
                frame.colours = np.snapshotPalette;
                if (!prepare(frame)) {
                    rc = QIM_OUT_OF_MEMORY;
                    break;
                }
                if (k == 0) {
                    FormatInfo info{};
                    rc = qim_query_filetype(ft, &info);
                    if (rc == QIM_OK && !(info.flags & requiredFlag(frame.header.depth))) rc = QIM_NOT_SUPPORTED;
                    sequence = frame.header;
                    if (rc == QIM_OK)
                        rc = qim_write_begin(fn.constData(), file.get(), ft, &sequence, frame.palette.data(),
                                             np.loopCount, writeOptions(ft, frame.header.depth, frame.palette.data()));
                }
                if (rc == QIM_OK && (frame.header.width != sequence.width || frame.header.height != sequence.height ||
                                     frame.header.depth != sequence.depth))
                    rc = QIM_BAD_ARGUMENT;
                if (rc == QIM_OK)
                    rc = qim_write_frame(file.get(), ft, &sequence, frame.palette.data(), frame.pixels().bits(),
                                         size_t(k) < np.frameDelays.size() ? np.frameDelays[size_t(k)] : np.frameDelay);
                if (rc != QIM_OK) break;
            }
            if (rc == QIM_OK) rc = qim_write_end(file.get(), ft, &sequence);
            if (file.close() != 0 && rc == QIM_OK) rc = QIM_WRITE_FAILED;
        }
    }
    return finishSave(save, rc, systemError);
}

QStringList fileDialogFilters(bool writing, int first) {
    const int mask = writing ? (QIM_CAN_WRITE1 | QIM_CAN_WRITE4 | QIM_CAN_WRITE8 | QIM_CAN_WRITE24)
                             : (QIM_CAN_READ1 | QIM_CAN_READ4 | QIM_CAN_READ8 | QIM_CAN_READ24);
    QStringList filters, all;
    QString firstFilter;
    int n = 0;
    if (qim_query_n_filetypes(&n) != QIM_OK) n = 0;
    for (int ft = 0; ft < n; ++ft) {
        FormatInfo info{};
        if (qim_query_filetype(ft, &info) != QIM_OK || !(info.flags & mask) || !info.extensions) continue;
        QStringList patterns;
        for (const QString &ext : QString::fromLatin1(info.extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            patterns << QStringLiteral("*.") + ext.toLower();
        all << patterns;
        const QString filter =
            QStringLiteral("%1 (%2)").arg(QString::fromUtf8(info.short_name), patterns.join(QLatin1Char(' ')));
        if (ft == first) firstFilter = filter;
        else filters << filter;
    }
    filters.prepend(QStringLiteral("All pictures (%1)").arg(all.join(QLatin1Char(' '))));
    if (!firstFilter.isEmpty()) filters.prepend(firstFilter);
    filters << QStringLiteral("All files (*)");
    return filters;
}

namespace {

constexpr int kWritesSomeDepth = QIM_CAN_WRITE1 | QIM_CAN_WRITE4 | QIM_CAN_WRITE8 | QIM_CAN_WRITE24;

// The format a name claims by its extension; false for none.
bool formatOf(const QString &fileName, int &ft, FormatInfo &info) {
    const QByteArray fn = QFile::encodeName(fileName);
    return qim_guess_filetype(fn.constData(), &ft) == QIM_OK && qim_query_filetype(ft, &info) == QIM_OK;
}

}  // namespace

bool holdsSeveralImages(const QString &fileName) {
    int ft = 0;
    FormatInfo info{};
    return formatOf(fileName, ft, info) && ft == QIM_FT_GIF;
}

QString formatNameFor(const QString &fileName) {
    int ft = 0;
    FormatInfo info{};
    return formatOf(fileName, ft, info) ? QString::fromUtf8(info.short_name) : QString();
}

bool nameHasWritableFormat(const QString &fileName) {
    int ft = 0;
    FormatInfo info{};
    return formatOf(fileName, ft, info) && (info.flags & kWritesSomeDepth);
}

QString writableExtensions() {
    QStringList patterns;
    int n = 0;
    if (qim_query_n_filetypes(&n) != QIM_OK) n = 0;
    for (int ft = 0; ft < n; ++ft) {
        FormatInfo info{};
        if (qim_query_filetype(ft, &info) != QIM_OK || !(info.flags & kWritesSomeDepth) || !info.extensions) continue;
        for (const QString &ext : QString::fromLatin1(info.extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            patterns << QStringLiteral("*.") + ext.toLower();
    }
    return patterns.join(QLatin1Char(' '));
}

QString unsupportedDepthText(const QString &fileName, const char *formatName, int flags, int depth) {
    // A save brings a picture to a depth its format takes (pictures/fitdepth);
    // this is for a format that writes none the picture could be brought to.
    QStringList depths;
    for (int d : {1, 4, 8, 24})
        if (flags & requiredFlag(d)) depths << QString::number(d);
    QString list = depths.join(QStringLiteral(", "));
    if (depths.size() > 1) list = depths.mid(0, depths.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + depths.back();
    return QStringLiteral("Can't write file %1: %2 files hold %3-bit pictures, not %4-bit ones")
        .arg(fileName, QString::fromUtf8(formatName), list)
        .arg(depth);
}

QString saveFailureText(const QString &fileName, QimStatus rc, int systemError, int depth) {
    if (rc != QIM_OK && systemError == 0) {
        const QByteArray fn = QFile::encodeName(fileName);
        int ft = 0;
        FormatInfo info{};
        if (qim_guess_filetype(fn.constData(), &ft) != QIM_OK)
            return QStringLiteral("Can't deduce bitmap format from file extension: %1").arg(fileName);
        if (rc == QIM_NOT_SUPPORTED && depth != 0 && qim_query_filetype(ft, &info) == QIM_OK &&
            !(info.flags & requiredFlag(depth)))
            return unsupportedDepthText(fileName, info.short_name, info.flags, depth);
    }
    const QString reason = systemError != 0 ? QString::fromStdString(safe_save::reason_text(systemError)) : libText(rc);
    return QStringLiteral("Can't write file %1: %2").arg(fileName, reason);
}

}  // namespace vendrel
