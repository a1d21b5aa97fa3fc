// Reading and writing picture files through the library's public interface,
// as the tool does: formats from the names' extensions, the tool's options
// for keeping a 1-bit picture's look, and every write through scratch files
// that replace the old files only on success.  No Python here: these run
// with Python's lock released, and failures are thrown as Failure.
#pragma once

#include "vlqim.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyvlqim {

enum class Side { read, write };

// What went wrong, for the module's ReadError and WriteError.
struct Failure {
    Side side;
    QimStatus code;          // the library's status
    std::string filename;
    int error_number = 0;    // the system's reason (errno), 0 when none
    std::string detail;      // more than the status's text says, or empty
};

struct FormatRow {
    int index;
    std::string short_name, long_name, extensions;
    int flags;  // QIM_CAN_* bits
};

// Every row of the library's format table, in its order.
std::vector<FormatRow> format_table();

// The format of a file name (by its extension), or Failure (QIM_NOT_FOUND).
int format_of(const std::string &filename, Side side);

// A file open for reading whose header and palette have been read.
class InputPicture {
public:
    // `options` null: the tool's read options for the format.  `format` -1:
    // from the extension.  A picture whose pixels need more than max_bytes
    // fails (the library's limit statuses) before anything is allocated.
    InputPicture(const std::string &filename, const std::optional<std::string> &options, int format,
                 uint64_t max_bytes);
    ~InputPicture();
    InputPicture(const InputPicture &) = delete;
    InputPicture &operator=(const InputPicture &) = delete;

    int format() const { return format_; }
    const ImageHeader &header() const { return header_; }
    const PaletteEntry *palette() const { return palette_; }
    // Bytes of the library rows of the whole picture.
    uint64_t pixel_bytes() const;
    // Reads the pixels into `rows` (pixel_bytes() bytes, zero-filled).
    void read_pixels(uint8_t *rows);

private:
    std::string filename_;
    int fd_ = -1;
    int format_ = -1;
    ImageHeader header_{};
    PaletteEntry palette_[256]{};
};

// The frames of a file of several images (GIF) as a viewer shows them, one
// after another with their delays; a file of another format gives its one
// picture as the only frame.  Calls may come from any thread, one at a time.
class FrameReader {
public:
    FrameReader(const std::string &filename, const std::optional<std::string> &options, int format,
                uint64_t max_bytes);
    ~FrameReader();
    FrameReader(const FrameReader &) = delete;
    FrameReader &operator=(const FrameReader &) = delete;

    int format() const { return format_; }
    const ImageHeader &header() const { return single_ ? single_->header() : header_; }
    const PaletteEntry *palette() const { return single_ ? single_->palette() : palette_; }
    uint64_t pixel_bytes() const;
    int count() const { return count_; }
    // How often viewers repeat the frames (0 for ever), nullopt when the
    // file does not say or holds one picture.
    std::optional<int> loop() const { return loop_; }

    // The next frame into `rows` (pixel_bytes() bytes, zero-filled) and its
    // delay in hundredths of a second (nullopt for a file of one picture);
    // false after the last frame.
    bool next(uint8_t *rows, std::optional<int> *delay);
    // Ends the reading and closes the file (also done by the destructor).
    void close();

private:
    std::string filename_;
    int format_ = -1;
    std::optional<InputPicture> single_;  // a file of one picture
    int fd_ = -1;                         // a sequence's file
    ImageHeader header_{};
    PaletteEntry palette_[256]{};
    int count_ = 1, read_ = 0;
    std::optional<int> loop_;
};

// A picture in the library's layout, ready for a writer.
struct OutputPicture {
    int width = 0, height = 0, depth = 0;
    PaletteEntry palette[256]{};
    std::unique_ptr<uint8_t[], void (*)(void *)> rows{nullptr, free};
    size_t bytes = 0;
};

// Zero-filled library rows for a picture of this size (throws
// std::bad_alloc when memory runs out).
OutputPicture make_output(int width, int height, int depth);

// Writes the picture to `filename` in `format` (-1: from the extension) with
// the write options (null: the tool's), replacing the old file (and any
// companion the format writes) only when all is written.  The picture's
// rows may be turned round for a writer of fixed colours.
void write_picture(const std::string &filename, OutputPicture &picture, const std::optional<std::string> &options,
                   int format = -1);

// Writes `count` frames of one size and depth as the images of one file
// (GIF) in `format` (-1: from the extension), as write_picture writes: the
// file replaces the old one only when every frame is written.  frame(k,
// palette, rows, delay) fills frame k (palette: 256 entries, rows: zero-
// filled library rows) and its delay; the first frame's palette is the
// file's colour table.  loop: 0 for ever, 1..65535, -1 for none.
using FrameSource = std::function<void(int k, PaletteEntry *palette, uint8_t *rows, int *delay)>;
void write_sequence(const std::string &filename, int width, int height, int depth, int count, int loop,
                    const std::optional<std::string> &options, int format, const FrameSource &frame);

}  // namespace pyvlqim
