// The library's exported entry points: argument checks, then dispatch through
// the format table.
#include "internal.h"
#include "missing_rows.h"
#include "read_limits.h"

#include <cstring>

using namespace qim;

namespace {

// The position in the table is the status value, because qim_err indexes it with rc itself up to
// QIM_BAD_ARGUMENT. A new text has to go at the place its status has, not simply at the end.
const char *const kLibraryTexts[] = {
    "ok",
    "out of memory",
    "not supported",
    "bad option(s)",
    "not found",
    "bad magic number / signature block",
    "bad bitmap size",
    "can't read file",
    "can't write file",
    "bad argument to qim function",
};

// The limits' statuses, QIM_LIMIT_PIXELS onwards, each naming its limit.
const char *const kLimitTexts[] = {
    "picture has more pixels than the limit max_pixels allows",
    "images of the file need more bytes than the limit max_bytes allows",
    "file holds more images than the limit max_images allows",
    "JPEG file has more scans than the limit max_scans allows",
    "reading takes in more of the file than the limit max_work allows for the picture's size",
    "stopped: the progress hook asked to stop",
};

// Every ft from a caller passes this test before it indexes kFormatTable or kSequenceTable. ft is
// signed, so the lower bound matters too.
bool valid_format(int ft) { return ft >= 0 && ft < QIM_N_FORMATS; }

// The extension of a file name: what follows its last '.', or "" when there is
// no '.' or a path separator follows it.
const char *file_extension(const char *fn) {
    const char *dot = std::strrchr(fn, '.');
    // In "scans.d/page" the last '.' belongs to the directory, and the '/' found after it gives
    // "". Both kinds of separator count on every platform.
    if (!dot || std::strpbrk(dot, "/\\")) return "";
    return dot + 1;
}

// True when the blank-separated list holds a token equal to ext (ignoring case).
bool extension_listed(const char *list, const char *ext) {
    // Lengths are compared before letters, so "BM" does not match the token "BMP". For the list
    // "BMP VGA" and ext "vga", the first token has the right length but other letters, p moves on
    // by 3, the blank is skipped and the second token matches.
    const size_t ext_len = std::strlen(ext);
    const char *p = list;
    while (*p) {
        p += std::strspn(p, " \t,");
        const size_t len = std::strcspn(p, " \t,");
        // Separators at the end of the list leave a token of length 0. This also means an empty
        // ext matches nothing.
        if (len == 0) break;
        if (len == ext_len && equal_nocase(p, ext, len)) return true;
        p += len;
    }
    return false;
}

}  // namespace

extern "C" {

int32_t qim_version(void) { return QIM_VERSION; }
// Neither this nor qim_deinit sets up or releases anything, so no entry point here depends on
// their being called.
QimStatus qim_init(void) { return QIM_OK; }
QimStatus qim_deinit(void) { return QIM_OK; }

QimStatus qim_query_n_filetypes(int *n_ft) {
    if (!n_ft) return QIM_BAD_ARGUMENT;
    *n_ft = QIM_N_FORMATS;
    return QIM_OK;
}

QimStatus qim_query_filetype(int ft, FormatInfo *info) {
    if (!info || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    return kFormatTable[ft].query_info(info);
}

// Goes by the name alone; no file is opened. *ft is written only on a match.
QimStatus qim_guess_filetype(const char *fn, int *ft) {
    if (!fn || !ft) return QIM_BAD_ARGUMENT;
    const char *ext = file_extension(fn);
    if (!*ext) return QIM_NOT_FOUND;
    // The table's order settles ties: when two formats list the same extension, the lower index is
    // returned.
    for (int i = 0; i < QIM_N_FORMATS; ++i) {
        FormatInfo info;
        kFormatTable[i].query_info(&info);
        if (extension_listed(info.extensions, ext)) {
            *ft = i;
            return QIM_OK;
        }
    }
    return QIM_NOT_FOUND;
}

QimStatus qim_read_header(const char *fn, int fd, int ft, ImageHeader *ih, const char *opt) {
    if (!fn || !ih || !opt || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    // Covers the limit checks as well as the codec's read, so all of them have to end in the one
    // span.finish below, whose result is what the caller gets.
    ProgressCall span(nullptr, ProgressCall::kRead);
    // Codecs may read from the current position, as bmp_read_header does with its type field, so
    // the handle must be back at 0 whatever was read before.
    qim_io_lseek(fd, 0, 0);  // result deliberately ignored: the codec's reads fail instead
    QimStatus rc = kFormatTable[ft].read_header(fn, fd, ih, opt);
    // The format's own answer to an index past its images comes first.
    if (rc == QIM_OK) rc = check_image_index(opt);
    // The codec has filled *ih by now, so a refusal here leaves a filled header behind an error
    // status.
    if (rc == QIM_OK) rc = check_header_limits(fn, fd, opt, ih);
    return span.finish(rc);
}

// Needs the header that qim_read_header filled: a codec may keep its file offsets in the private
// area, as the bitmap codec does. pal is required even for 24-bit pictures, where that codec
// leaves it untouched.
QimStatus qim_read_palette(int fd, int ft, ImageHeader *ih, PaletteEntry *pal) {
    if (!ih || !pal || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    return kFormatTable[ft].read_palette(fd, ih, pal);
}

QimStatus qim_read_data(int fd, int ft, ImageHeader *ih, uint8_t *data) {
    if (!ih || !data || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    ProgressCall progress(ih, ProgressCall::kRead);
    // Must come before the codec runs, so that finish_missing_rows deals with the rows this read
    // reports and not with those of an earlier one.
    missing_rows_clear();
    const QimStatus rc = kFormatTable[ft].read_data(fd, ih, data);
    // rc is const, so whatever is done about missing rows here, progress.finish still receives the
    // codec's own status.
    finish_missing_rows(rc, ih, data);
    return progress.finish(rc);
}

QimStatus qim_write(const char *fn, int fd, int ft, const ImageHeader *ih,
                    const PaletteEntry *pal, const uint8_t *data, const char *opt) {
    if (!fn || !opt || !ih || !data || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    // No writer knows other depths: they are not supported, whatever the size.
    if (ih->depth != 1 && ih->depth != 4 && ih->depth != 8 && ih->depth != 24) return QIM_NOT_SUPPORTED;
    // Palette depths need 1 << depth entries, 16 at depth 4 for example. Since the depth test
    // comes first, depth 16 without a palette gives QIM_NOT_SUPPORTED, not QIM_BAD_ARGUMENT.
    if (!pal && ih->depth != 24) return QIM_BAD_ARGUMENT;
    ProgressCall progress(ih);
    return progress.finish(kFormatTable[ft].write(fn, fd, ih, pal, data, opt));
}

const char *qim_err(QimStatus rc) {
    if (rc >= 0 && rc <= QIM_BAD_ARGUMENT) return kLibraryTexts[rc];
    // Subtracting the first limit status turns rc into an index: QIM_LIMIT_PIXELS + 2 picks entry
    // 2, the max_images text. The statuses must therefore stay consecutive and in the table's
    // order.
    if (rc >= QIM_LIMIT_PIXELS && rc <= QIM_STOPPED) return kLimitTexts[rc - QIM_LIMIT_PIXELS];
    // The first format with a text for rc wins, so formats must not share code numbers. The bitmap
    // codec's start at 300, for instance.
    for (const FormatEntry &row : kFormatTable)
        if (const char *text = row.error_text(rc)) return text;
    return "general error";
}

// ---- image sequences --------------------------------------------------------

QimStatus qim_write_begin(const char *fn, int fd, int ft, ImageHeader *ih, const PaletteEntry *pal,
                          int loop, const char *opt) {
    if (!fn || !ih || !opt || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    if (!pal && ih->depth != 24) return QIM_BAD_ARGUMENT;
    // A null entry in kSequenceTable means the format lacks that operation; each sequence call
    // tests its own entry. Unlike qim_write, this one leaves unusual depths to the format.
    const auto begin = kSequenceTable[ft].write_begin;
    return begin ? begin(fn, fd, ih, pal, loop, opt) : QIM_NOT_SUPPORTED;
}

QimStatus qim_write_frame(int fd, int ft, ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                          int delay) {
    // pal is not tested here, so a null one reaches the format's write_frame.
    if (!ih || !data || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    const auto frame = kSequenceTable[ft].write_frame;
    if (!frame) return QIM_NOT_SUPPORTED;
    ProgressCall progress(ih);
    return progress.finish(frame(fd, ih, pal, data, delay));
}

QimStatus qim_write_end(int fd, int ft, ImageHeader *ih) {
    if (!ih || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    const auto end = kSequenceTable[ft].write_end;
    return end ? end(fd, ih) : QIM_NOT_SUPPORTED;
}

QimStatus qim_query_n_images(const char *fn, int fd, int ft, int *n) {
    if (!fn || !n || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    const auto count = kSequenceTable[ft].query_n_images;
    if (!count) return QIM_NOT_SUPPORTED;
    ProgressCall span(nullptr, ProgressCall::kRead);
    qim_io_lseek(fd, 0, 0);  // as before a header: the codec's reads fail instead
    // n goes to the check as a pointer, so the check reads the count that the inner call has just
    // stored.
    return span.finish(check_image_count(count(fn, fd, n), n));
}

QimStatus qim_read_begin(const char *fn, int fd, int ft, ImageHeader *ih, PaletteEntry *pal, QimSequenceInfo *seq,
                         const char *opt) {
    if (!fn || !ih || !opt || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    const auto begin = kSequenceTable[ft].read_begin;
    if (!begin) return QIM_NOT_SUPPORTED;
    ProgressCall span(nullptr, ProgressCall::kRead);
    qim_io_lseek(fd, 0, 0);  // as before a header: the codec's reads fail instead
    // A local record gives the limit check its n_frames even when the caller passes no seq, and
    // keeps the caller's *seq unchanged on failure.
    QimSequenceInfo info{};
    QimStatus rc = begin(fn, fd, ih, pal, &info, opt);
    if (rc == QIM_OK) rc = check_sequence_limits(ih, info.n_frames);
    // Done before the test below, so that a status changed by finish also leads to the clean-up.
    rc = span.finish(rc);
    // Also reached when begin itself failed, so a format's read_end must cope with a sequence only
    // partly begun. Its own status is dropped, and the caller sees the first reason.
    if (rc != QIM_OK) {
        // A sequence refused after it began holds no memory.
        if (kSequenceTable[ft].read_end) kSequenceTable[ft].read_end(fd, ih);
        return rc;
    }
    if (seq) *seq = info;
    return QIM_OK;
}

QimStatus qim_read_frame(int fd, int ft, ImageHeader *ih, uint8_t *data, QimFrameInfo *frame) {
    if (!ih || !data || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    const auto read = kSequenceTable[ft].read_frame;
    if (!read) return QIM_NOT_SUPPORTED;
    // There is no rewind here, unlike in qim_read_begin: the handle stays where the previous call
    // left it. frame is passed on untested.
    ProgressCall progress(ih, ProgressCall::kRead);
    return progress.finish(read(fd, ih, data, frame));
}

QimStatus qim_read_end(int fd, int ft, ImageHeader *ih) {
    if (!ih || !valid_format(ft)) return QIM_BAD_ARGUMENT;
    const auto end = kSequenceTable[ft].read_end;
    return end ? end(fd, ih) : QIM_NOT_SUPPORTED;
}

// ---- capitalised twins ------------------------------------------------------

int32_t Qim_version(void) { return qim_version(); }
// The twins add no checks of their own, so a change of behaviour above reaches both names, but a
// changed parameter list has to be repeated here.
QimStatus Qim_init(void) { return qim_init(); }
QimStatus Qim_deinit(void) { return qim_deinit(); }
QimStatus Qim_query_n_filetypes(int *n_ft) { return qim_query_n_filetypes(n_ft); }
QimStatus Qim_query_filetype(int ft, FormatInfo *info) { return qim_query_filetype(ft, info); }
QimStatus Qim_guess_filetype(const char *fn, int *ft) { return qim_guess_filetype(fn, ft); }
QimStatus Qim_read_header(const char *fn, int fd, int ft, ImageHeader *ih, const char *opt) {
    return qim_read_header(fn, fd, ft, ih, opt);
}
QimStatus Qim_read_palette(int fd, int ft, ImageHeader *ih, PaletteEntry *pal) {
    return qim_read_palette(fd, ft, ih, pal);
}
QimStatus Qim_read_data(int fd, int ft, ImageHeader *ih, uint8_t *data) {
    return qim_read_data(fd, ft, ih, data);
}
QimStatus Qim_write(const char *fn, int fd, int ft, const ImageHeader *ih,
                    const PaletteEntry *pal, const uint8_t *data, const char *opt) {
    return qim_write(fn, fd, ft, ih, pal, data, opt);
}
const char *Qim_err(QimStatus rc) { return qim_err(rc); }
QimStatus Qim_write_begin(const char *fn, int fd, int ft, ImageHeader *ih, const PaletteEntry *pal,
                          int loop, const char *opt) {
    return qim_write_begin(fn, fd, ft, ih, pal, loop, opt);
}
QimStatus Qim_write_frame(int fd, int ft, ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                          int delay) {
    return qim_write_frame(fd, ft, ih, pal, data, delay);
}
QimStatus Qim_write_end(int fd, int ft, ImageHeader *ih) { return qim_write_end(fd, ft, ih); }
QimStatus Qim_query_n_images(const char *fn, int fd, int ft, int *n) {
    return qim_query_n_images(fn, fd, ft, n);
}

QimStatus Qim_read_begin(const char *fn, int fd, int ft, ImageHeader *ih, PaletteEntry *pal, QimSequenceInfo *seq,
                         const char *opt) {
    return qim_read_begin(fn, fd, ft, ih, pal, seq, opt);
}
QimStatus Qim_read_frame(int fd, int ft, ImageHeader *ih, uint8_t *data, QimFrameInfo *frame) {
    return qim_read_frame(fd, ft, ih, data, frame);
}
QimStatus Qim_read_end(int fd, int ft, ImageHeader *ih) { return qim_read_end(fd, ft, ih); }

}  // extern "C"
