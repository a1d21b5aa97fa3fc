// The process-wide file routines and the helpers codecs read and write with.
#include "internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

using namespace qim;

namespace {

// Maps the library's mode word onto the host's open flags.
int host_flags(int mode) {
    int flags;
    // Having both access bits means read and write. A mode with neither falls through to
    // read-only.
    if ((mode & QIM_O_WRONLY) && (mode & QIM_O_RDONLY)) flags = O_RDWR;
    else if (mode & QIM_O_WRONLY) flags = O_WRONLY;
    else flags = O_RDONLY;
    if (mode & QIM_O_CREAT) flags |= O_CREAT;
    if (mode & QIM_O_TRUNC) flags |= O_TRUNC;
    // O_CLOEXEC keeps the descriptor from leaking into a program started by exec.
    return flags | O_CLOEXEC;  // QIM_O_BINARY: every host file is untranslated
}

int default_open(const char *fn, int mode) { return ::open(fn, host_flags(mode)); }
int default_create(const char *fn, int mode) {
    // Creation and truncation are forced here, while the access direction still comes from `mode`.
    // The process umask can clear bits of 0644.
    return ::open(fn, host_flags(mode | QIM_O_CREAT | QIM_O_TRUNC), 0644);
}
int default_close(int fd) { return ::close(fd); }
long default_lseek(int fd, long pos, int whence) { return static_cast<long>(::lseek(fd, pos, whence)); }
// A negative length is refused first, because size_t would turn it into a huge count.
int default_read(int fd, void *buf, int len) { return len < 0 ? -1 : static_cast<int>(::read(fd, buf, size_t(len))); }
int default_write(int fd, const void *buf, int len) {
    return len < 0 ? -1 : static_cast<int>(::write(fd, buf, size_t(len)));
}

struct IoHooks {
    int (*open)(const char *, int);
    int (*create)(const char *, int);
    int (*close)(int);
    long (*lseek)(int, long, int);
    int (*read)(int, void *, int);
    int (*write)(int, const void *, int);
};

// Statically initialised, so the host routines work before any setup call. Replacement takes no
// lock.
IoHooks g_hooks = {default_open, default_create, default_close,
                   default_lseek, default_read, default_write};

// 2^30 fits a 32-bit int, so a 3 GiB request goes out as three or more calls.
constexpr size_t kMaxChunk = 1u << 30;  // the routines take an int count

}  // namespace

extern "C" {

QimStatus qim_io_setup(int (*open)(const char *, int), int (*create)(const char *, int),
                       int (*close)(int), long (*lseek)(int, long, int),
                       int (*read)(int, void *, int), int (*write)(int, const void *, int)) {
    // A single null rejects the whole set and leaves the previous table intact, so routines from
    // two sets never mix.
    if (!open || !create || !close || !lseek || !read || !write) return QIM_BAD_ARGUMENT;
    g_hooks = {open, create, close, lseek, read, write};
    return QIM_OK;
}

int qim_io_open(const char *fn, int mode) { return g_hooks.open(fn, mode); }
int qim_io_create(const char *fn, int mode) { return g_hooks.create(fn, mode); }
int qim_io_close(int fd) { return g_hooks.close(fd); }
long qim_io_lseek(int fd, long pos, int whence) { return g_hooks.lseek(fd, pos, whence); }
int qim_io_read(int fd, void *buf, int len) { return g_hooks.read(fd, buf, len); }
int qim_io_write(int fd, const void *buf, int len) { return g_hooks.write(fd, buf, len); }

}  // extern "C"

namespace qim {

int io_read_some(int fd, void *buf, int len) {
    if (progress_halted()) return -1;
    const int r = qim_io_read(fd, buf, len);
    // Only a positive count is charged; -1 cast to uint64_t would count as an enormous input.
    if (r > 0) progress_input(uint64_t(r));
    return r;
}

bool io_read_exact(int fd, void *buf, size_t n, size_t *got) {
    auto *p = static_cast<uint8_t *>(buf);
    size_t done = 0;
    while (done < n) {
        const size_t chunk = n - done < kMaxChunk ? n - done : kMaxChunk;
        const int r = io_read_some(fd, p + done, static_cast<int>(chunk));
        // Zero (end of file) and negative (error or halt) both end the loop; the bytes already
        // gathered still count in `done`.
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    if (got) *got = done;
    return done == n;
}

bool io_write_exact(int fd, const void *buf, size_t n) {
    const auto *p = static_cast<const uint8_t *>(buf);
    size_t done = 0;
    while (done < n) {
        // Checked before each chunk, so a halt can leave the output partly written. A request of
        // zero bytes succeeds even when halted.
        if (progress_halted()) return false;
        const size_t chunk = n - done < kMaxChunk ? n - done : kMaxChunk;
        const int w = qim_io_write(fd, p + done, static_cast<int>(chunk));
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Pixel blocks go in pieces, so that the calling thread's progress hook
// hears of them as they go: a sixteenth of the block, within these bounds.
constexpr size_t kMinPixelPiece = size_t(4) << 10, kMaxPixelPiece = size_t(1) << 20;

// For example, 32 KiB gives 2 KiB, raised to 4 KiB; 1,600,000 bytes give 100,000; 64 MiB gives 4
// MiB, cut to 1 MiB. The lower bound also keeps the piece above zero, so the callers' loops
// advance.
size_t pixel_piece(size_t n) {
    const size_t piece = n / 16;
    return piece < kMinPixelPiece ? kMinPixelPiece : piece > kMaxPixelPiece ? kMaxPixelPiece : piece;
}

bool io_read_pixels(int fd, uint8_t *data, size_t n, size_t *got) {
    const size_t piece = pixel_piece(n);
    size_t done = 0;
    bool ok = true;
    while (ok && done < n) {
        const size_t block = n - done < piece ? n - done : piece;
        size_t part = 0;
        ok = io_read_exact(fd, data + done, block, &part);
        // Added even when the read failed, so progress and *got include the tail of a truncated
        // file.
        done += part;
        progress_bytes(done);
    }
    if (got) *got = done;
    return ok;
}

bool io_read_piece(int fd, uint8_t *out, size_t n) {
    const size_t piece = pixel_piece(n);
    for (size_t done = 0; done < n;) {
        const size_t block = n - done < piece ? n - done : piece;
        if (!io_read_exact(fd, out + done, block)) return false;
        done += block;
        // Progress is given relative to this piece, as `done` out of `n`, unlike io_read_pixels,
        // which reports a position in the whole buffer.
        progress_part(done, n);
    }
    return true;
}

bool io_write_pixels(int fd, const uint8_t *data, size_t n) {
    const size_t piece = pixel_piece(n);
    for (size_t done = 0; done < n;) {
        const size_t block = n - done < piece ? n - done : piece;
        if (!io_write_exact(fd, data + done, block)) return false;
        done += block;
        progress_bytes(done);
    }
    return true;
}

long io_seek(int fd, long pos, int whence) { return qim_io_lseek(fd, pos, whence); }

long io_file_length(int fd) {
    // The whence values are 0 from the start, 1 from the current position and 2 from the end.
    const long here = qim_io_lseek(fd, 0, 1);
    if (here < 0) return -1;
    const long end = qim_io_lseek(fd, 0, 2);
    // The old position is restored before `end` is returned, even if the seek to the end failed; a
    // negative `end` then reaches the caller as the failure.
    if (qim_io_lseek(fd, here, 0) != here) return -1;
    return end;
}

bool io_read_u8(int fd, uint8_t *v) { return io_read_exact(fd, v, 1); }
bool io_read_le16(int fd, uint16_t *v) {
    uint8_t b[2];
    // On a short read *v stays unchanged, though the file position may have moved.
    if (!io_read_exact(fd, b, 2)) return false;
    *v = get_le16(b);
    return true;
}
bool io_read_le32(int fd, uint32_t *v) {
    uint8_t b[4];
    if (!io_read_exact(fd, b, 4)) return false;
    *v = get_le32(b);
    return true;
}
bool ByteReader::refill() {
    // Emptying the buffer first means a failed read leaves pos_ == count_, so the next call tries
    // again. Unconsumed bytes would be lost, hence callers refill only when none remain.
    pos_ = count_ = 0;
    // One read is enough: a short one just sets a smaller count_. The descriptor's position then
    // runs ahead of the consumed bytes by buffered().
    const int r = io_read_some(fd_, buf_, static_cast<int>(kBufferSize));
    if (r <= 0) return false;
    count_ = static_cast<size_t>(r);
    return true;
}

void WriteBuffer::put(const void *p, size_t n) {
    // With 65000 bytes held, 536 are free, so a put of 600 flushes first and then starts at offset
    // 0.
    if (n > kSize - used_) flush();
    // Data larger than the whole buffer bypasses it. The flush above has already run in this case,
    // which keeps the bytes in order.
    if (n > kSize) {
        if (ok_ && !io_write_exact(fd_, p, n)) ok_ = false;
        return;
    }
    std::memcpy(buf_ + used_, p, n);
    used_ += n;
}

bool WriteBuffer::flush() {
    if (ok_ && used_ && !io_write_exact(fd_, buf_, used_)) ok_ = false;
    // Cleared even after a failure, so later puts always find room; their bytes are dropped.
    used_ = 0;
    return ok_;
}

// The buffer has no flushing destructor, so the writer must call flush() and test its result
// before letting go of it.
std::unique_ptr<WriteBuffer> write_buffer_open(int fd) {
    return std::unique_ptr<WriteBuffer>(new (std::nothrow) WriteBuffer(fd));
}

std::unique_ptr<ByteReader> byte_reader_open(int fd) {
    return std::unique_ptr<ByteReader>(new (std::nothrow) ByteReader(fd));
}

}  // namespace qim
