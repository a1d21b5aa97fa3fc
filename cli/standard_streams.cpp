/*
 * Lets standard input be opened repeatedly as if it were a seekable file, and says which formats
 * can't go to standard output. The first successful open stores a handle in g_spooled, either to
 * the redirected file itself or to a copy in memory. Every open then returns a duplicate of that
 * handle.
 */
#include "standard_streams.h"

#include "commands.h"
#include "vlqim.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

// The copy of a standard input that could not seek, once taken in.
int g_spooled = -1;

// A write may take only part of the data, so the rest is offered again; a result of 0 counts as
// failure, which keeps the loop from spinning.
bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w, n -= size_t(w);
    }
    return true;
}

// Copies standard input into an anonymous memory file; its handle or -1.
int spool_standard_input(const std::string &fn, uint64_t max_bytes) {
    const int copy = ::memfd_create("vlqim-standard-input", MFD_CLOEXEC);
    if (copy < 0) {
        report(fn, std::string("can't keep standard input: ") + std::strerror(errno));
        return -1;
    }
    static char buf[1 << 16];
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            report(fn, std::string("can't read standard input: ") + std::strerror(errno));
            ::close(copy);
            return -1;
        }
        if (n == 0) break;
        total += uint64_t(n);
        // Checked before the piece is kept, so the copy never exceeds the limit. With a limit of
        // 100000, reads of 65536 and 40000 bytes total 105536 and are refused; exactly 100000
        // would pass.
        if (total > max_bytes) {
            report(fn, "standard input is longer than the limit of " + std::to_string(max_bytes) +
                           " bytes (raise it with --max-bytes or VLQIM_MAX_BYTES)");
            ::close(copy);
            return -1;
        }
        if (!write_all(copy, buf, size_t(n))) {
            report(fn, std::string("can't keep standard input: ") + std::strerror(errno));
            ::close(copy);
            return -1;
        }
    }
    return copy;
}

}  // namespace

// Searching back from position 0 tests only the start of the name: "-.ppm" matches, "-x.ppm" does
// not.
bool is_standard_stream(const std::string &fn) { return fn == "-" || fn.rfind("-.", 0) == 0; }

// The caller may close what it gets, as g_spooled stays open for later calls. Duplicates share one
// file position, so two of them can't be read independently at the same time.
int open_standard_input(const std::string &fn, uint64_t max_bytes) {
    if (g_spooled < 0) {
        struct stat st{};
        if (::fstat(0, &st) != 0) {
            report(fn, std::string("can't read standard input: ") + std::strerror(errno));
            return -1;
        }
        // A file given with `<` is read in place; anything else is kept first.
        g_spooled = S_ISREG(st.st_mode) ? ::fcntl(0, F_DUPFD_CLOEXEC, 3) : spool_standard_input(fn, max_bytes);
        // A failure leaves g_spooled negative, so a later call starts over.
        if (g_spooled < 0) return -1;
    }
    // The library seeks every handle to 0 before it reads a header.
    const int fd = ::fcntl(g_spooled, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) report(fn, std::string("can't read standard input: ") + std::strerror(errno));
    return fd;
}

const char *standard_output_refusal(int ft) {
    switch (ft) {
    case QIM_FT_TIFF: return "TIFF files can't be written to standard output: the writer goes back to fill in offsets";
    case QIM_FT_ILBM: return "ILBM files can't be written to standard output: the writer goes back to fill in chunk lengths";
    case QIM_FT_KIPS: return "KIPS files can't be written to standard output: the palette goes to a file beside the picture";
    default: return nullptr;
    }
}

}  // namespace cli
