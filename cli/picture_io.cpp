/*
 * Carries a picture from an input file to an output file for the subcommands. take_file_arg and
 * finish_file_args gather the arguments and set the memory limit, which must happen before pixels
 * are allocated. open_input then settles both formats and reads header and palette. From there
 * convert_rows passes bands of rows straight across, or read_pixels and write_converted handle the
 * picture whole. Both routes write through write_file_atomically, which goes through scratch files
 * except for standard output. Failures are reported where they are found, so callers only pass on
 * the result.
 */
#include "picture_io.h"

#include "commands.h"
#include "one_bit_look.h"
#include "safe_save.h"
#include "standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <new>

namespace cli {

namespace {

std::string status_text(QimStatus rc) { return std::to_string(rc) + ": " + qim_err(rc); }

// A failed read's report: a file that ended before its picture says so and
// which rows (counted from the top, 1 the top row) it lacked.
std::string read_failure_text(QimStatus rc, int32_t height) {
    // The library counts rows from 0 and the message from 1: first 9 and count 3 in a height of 12
    // give "rows 10 to 12 of 12 are missing". Without row details the plain status is used.
    int32_t first = 0, count = 0;
    if (qim_missing_rows(&first, &count) != QIM_OK || count <= 0) return status_text(rc);
    const std::string of = " of " + std::to_string(height);
    const std::string rows = count == 1 ? "row " + std::to_string(first + 1) + of + " is"
                                        : "rows " + std::to_string(first + 1) + " to " +
                                              std::to_string(first + count) + of + " are";
    return "the file is truncated: " + rows + " missing (" + status_text(rc) + ")";
}

// Closes a library file handle when it goes out of scope.
struct Handle {
    int fd;
    ~Handle() {
        if (fd >= 0) qim_io_close(fd);
    }
};

}  // namespace

// Rows are padded to whole 32-bit words: 33 pixels at 1 bit take (33 + 31) / 32 = 2 words, so 8
// bytes. The 64-bit product matters because at 24 bits an int would overflow from about 89 million
// pixels.
size_t stride_of(int width, int depth) { return size_t(((int64_t(width) * depth + 31) / 32) * 4); }

namespace {

int find_max_bytes(const Command &cmd, const char *given, uint64_t *max_bytes) {
    if (given) {
        if (parse_max_bytes(given, max_bytes)) return kOk;
        return usage_error(cmd, std::string("--max-bytes takes a positive number of bytes, not '") + given + "'");
    }
    const char *env = std::getenv("VLQIM_MAX_BYTES");
    // An empty variable counts as unset, whereas an empty --max-bytes value is a usage error.
    if (!env || !*env) {
        *max_bytes = kDefaultMaxBytes;
        return kOk;
    }
    if (parse_max_bytes(env, max_bytes)) return kOk;
    return usage_error(cmd, std::string("VLQIM_MAX_BYTES must be a positive number of bytes, not '") + env + "'");
}

// What the header of a picture past the limit says of it, in the tool's words.
void report_past_limit(const std::string &fn, const ImageHeader &ih, QimStatus rc, uint64_t max_bytes) {
    const uint64_t bytes = pixel_buffer_bytes(ih);
    const std::string shape = std::to_string(ih.width) + " x " + std::to_string(ih.height) + " at " +
                              std::to_string(ih.depth) + " bits needs " + std::to_string(bytes) + " bytes";
    const std::string raise = " (raise it with --max-bytes or VLQIM_MAX_BYTES)";
    // A picture that fits the limit by itself was refused for the running total, so the message
    // mentions the earlier images; otherwise its own size is to blame.
    if (bytes <= max_bytes && rc == QIM_LIMIT_BYTES)
        report(fn, shape + ", which with the file's images before it is more than the limit of " +
                       std::to_string(max_bytes) + raise);
    else
        report(fn, shape + ", more than the limit of " + std::to_string(max_bytes) + raise);
}

}  // namespace

int resolve_max_bytes(const Command &cmd, const char *given, uint64_t *max_bytes) {
    if (const int rc = find_max_bytes(cmd, given, max_bytes)) return rc;
    set_pixel_budget(*max_bytes);
    // The library refuses a picture past the limit before its buffer is
    // allocated; as many pixels as the bytes hold at one bit each.
    QimLimits limits{};
    // Fetched first so that limits other than the two set below keep their values.
    qim_get_limits(&limits);
    limits.max_bytes = int64_t(std::min<uint64_t>(*max_bytes, INT64_MAX));
    // Dividing before multiplying keeps the product within int64_t for the largest limits. A limit
    // of 1000 bytes allows 8000 pixels.
    limits.max_pixels = int64_t(std::min<uint64_t>(*max_bytes, INT64_MAX / 8) * 8);
    qim_set_limits(&limits);
    return kOk;
}

int open_for_reading(const std::string &fn, uint64_t max_bytes) {
    if (is_standard_stream(fn)) return open_standard_input(fn, max_bytes);
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(fn.c_str(), &st) != 0) {
        report(fn, std::string("can't open: ") + std::strerror(errno));
        return -1;
    }
    if (const int reason = safe_save::not_regular_reason(st)) {
        report(fn, "can't read: " + safe_save::reason_text(reason));
        return -1;
    }
    const int fd = qim_io_open(fn.c_str(), QIM_MODE_READ);
    if (fd < 0) report(fn, std::string("can't open: ") + std::strerror(errno));
    return fd;
}

int format_of(const std::string &fn) {
    int ft = -1;
    const QimStatus rc = qim_guess_filetype(fn.c_str(), &ft);
    if (rc != QIM_OK) {
        report(fn, "can't deduce the format from the file name's extension (" + status_text(rc) + ")");
        return -1;
    }
    return ft;
}

InputFile::~InputFile() {
    if (fd >= 0) qim_io_close(fd);
}

// `in` must not hold an open handle yet, as its fd is overwritten without being closed. After a
// failure the handle, if one was opened, stays in `in` until its destructor closes it.
bool open_picture(const std::string &fn, int ft, const char *options, uint64_t max_bytes, InputFile *in,
                  Picture *out) {
    in->ft = ft;
    in->fd = open_for_reading(fn, max_bytes);
    if (in->fd < 0) return false;
    QimStatus rc = qim_read_header(fn.c_str(), in->fd, ft, &out->ih, read_options_for(ft, options));
    // Handled apart from other failures because this report takes the picture's size from the
    // header and tells how to raise the limit.
    if (rc == QIM_LIMIT_BYTES || rc == QIM_LIMIT_PIXELS) {
        report_past_limit(fn, out->ih, rc, max_bytes);
        return false;
    }
    if (rc == QIM_OK) rc = qim_read_palette(in->fd, ft, &out->ih, out->pal);
    if (rc != QIM_OK) {
        report(fn, status_text(rc));
        return false;
    }
    return fits_or_report(fn, out->ih, max_bytes);
}

bool fits_or_report(const std::string &fn, const ImageHeader &ih, uint64_t max_bytes) {
    const uint64_t bytes = pixel_buffer_bytes(ih);
    // The "no such picture" value must be tested before the limit: it would otherwise be reported
    // as an absurd byte count, or pass when the limit is itself UINT64_MAX.
    if (bytes == UINT64_MAX) {
        report(fn, "the reader gave an unusable size " + std::to_string(ih.width) + " x " +
                       std::to_string(ih.height) + " x " + std::to_string(ih.depth));
        return false;
    }
    if (!fits_limit(ih, max_bytes)) {
        report_past_limit(fn, ih, QIM_LIMIT_PIXELS, max_bytes);
        return false;
    }
    return true;
}

// Relies on open_picture having accepted the header, so the size is real and fits size_t. A failed
// read leaves data and bytes set; only the return value tells whether the pixels are complete.
bool read_pixels(const std::string &fn, const InputFile &in, Picture *pic) {
    const uint64_t bytes = pixel_buffer_bytes(pic->ih);
    pic->data = allocate_pixels_reported(size_t(bytes), fn);
    if (!pic->data) return false;
    pic->bytes = size_t(bytes);
    const QimStatus rc = qim_read_data(in.fd, in.ft, &pic->ih, pic->data.get());
    if (rc != QIM_OK) {
        report(fn, read_failure_text(rc, pic->ih.height));
        return false;
    }
    return true;
}

bool read_picture(const std::string &fn, int ft, const char *options, uint64_t max_bytes, Picture *out) {
    InputFile in;
    return open_picture(fn, ft, options, max_bytes, &in, out) && read_pixels(fn, in, out);
}

namespace {

// write_file_atomically's way for standard output: straight into it.
bool write_standard_output(const std::string &fn, const std::function<QimStatus(int fd)> &write) {
    int ft = -1;
    if (qim_guess_filetype(fn.c_str(), &ft) == QIM_OK)
        if (const char *refusal = standard_output_refusal(ft)) {
            report(fn, refusal);
            return false;
        }
    // A duplicate lets the handle be closed, and a close error noticed, while descriptor 1 stays
    // open. Starting at 3 keeps it clear of the standard descriptors.
    const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        report(fn, std::string("can't write standard output: ") + std::strerror(errno));
        return false;
    }
    // Cleared so that an older error is not given as the reason, and saved right after the write
    // because close may change it.
    errno = 0;
    QimStatus rc = write(fd);
    const int err = errno;
    if (::close(fd) != 0 && rc == QIM_OK) rc = QIM_WRITE_FAILED;
    if (rc == QIM_OK) return true;
    if (rc == kAlreadyReported) return false;
    report(fn, status_text(rc) + (err ? ": " + std::string(std::strerror(err)) : std::string()));
    return false;
}

}  // namespace

bool write_file_atomically(const std::string &fn, const std::function<QimStatus(int fd)> &write) {
    if (is_standard_stream(fn)) return write_standard_output(fn, write);
    // The file and any companion the writer creates beside it go to scratch
    // files that replace the old files only when all is written.
    safe_save::Save save;
    // Stands as the result when the file cannot be created and `write` never runs.
    QimStatus rc = QIM_WRITE_FAILED;
    {
        Handle h{qim_io_create(fn.c_str(), QIM_MODE_WRITE)};
        if (h.fd >= 0) rc = write(h.fd);
        // Closed by hand because the destructor cannot pass on a failed close, which must prevent
        // the commit. Setting fd to -1 afterwards stops a second close; the destructor still
        // serves if `write` throws.
        if (h.fd >= 0 && qim_io_close(h.fd) != 0 && rc == QIM_OK) rc = QIM_WRITE_FAILED;
        h.fd = -1;
    }
    if (rc == QIM_OK && save.commit()) return true;
    if (rc == kAlreadyReported) return false;
    // The system's reason where there is one ("Permission denied", "No space
    // left on device"), else the library's status.
    const int err = save.error();
    // QIM_OK here means that the writing went well and only commit failed.
    if (rc == QIM_OK) report(fn, "can't replace the file: " + safe_save::reason_text(err));
    else if (err != 0) report(fn, status_text(rc) + ": " + safe_save::reason_text(err));
    else report(fn, status_text(rc));
    return false;
}

bool write_picture_atomically(const std::string &fn, int ft, const Picture &pic, const char *options) {
    // The writer gets the real name: some formats derive companion files or
    // identifiers from it.
    return write_file_atomically(fn, [&](int fd) {
        return qim_write(fn.c_str(), fd, ft, &pic.ih, pic.pal, pic.data.get(), options);
    });
}

int take_file_arg(const Command &cmd, int argc, char **argv, int *i, FileArgs *args) {
    const char *arg = argv[*i];
    const bool has_value = *i + 1 < argc;
    if (args->options_ended) {
        if (args->n_files == 2) return usage_error(cmd, "takes two files");
        args->files[args->n_files++] = arg;
        return kOk;
    }
    // An option in last place has no value and falls through to the unknown-option error. A
    // repeated option keeps its last value. A lone "-" counts as a file name, as does a name that
    // is_standard_stream accepts.
    if (std::strcmp(arg, "-r") == 0 && has_value) args->read_options = argv[++*i];
    else if (std::strcmp(arg, "-w") == 0 && has_value) args->write_options = argv[++*i];
    else if (std::strcmp(arg, "--max-bytes") == 0 && has_value) args->max_bytes_text = argv[++*i];
    else if (std::strcmp(arg, "--") == 0) args->options_ended = true;
    else if (arg[0] == '-' && arg[1] && !is_standard_stream(arg)) return usage_error(cmd, std::string("unknown option ") + arg);
    else if (args->n_files < 2) args->files[args->n_files++] = arg;
    else return usage_error(cmd, "takes two files");
    return kOk;
}

int finish_file_args(const Command &cmd, FileArgs *args) {
    if (args->n_files != 2) return usage_error(cmd, "needs IN and OUT");
    return resolve_max_bytes(cmd, args->max_bytes_text, &args->max_bytes);
}

int open_input(const FileArgs &args, int *out_ft, InputFile *in, Picture *pic) {
    // Both names are checked before the input is opened, so a bad output extension fails early,
    // and the exit code tells which side was at fault.
    const int in_ft = format_of(args.files[0]);
    if (in_ft < 0) return kReadFailed;
    *out_ft = format_of(args.files[1]);
    if (*out_ft < 0) return kWriteFailed;
    if (!open_picture(args.files[0], in_ft, args.read_options, args.max_bytes, in, pic)) return kReadFailed;
    return kOk;
}

int read_input(const FileArgs &args, int *out_ft, Picture *pic) {
    InputFile in;
    if (const int rc = open_input(args, out_ft, &in, pic)) return rc;
    return read_pixels(args.files[0], in, pic) ? kOk : kReadFailed;
}

int convert_rows(const FileArgs &args, const InputFile &in, int out_ft, Picture *pic, bool widen) {
    // A band writer may seek (Bitmap's does): standard output takes the
    // whole picture's writer.
    if (is_standard_stream(args.files[1])) return kNotConverted;
    const int depth = widen ? 24 : pic->ih.depth;
    const QimStatus can = widen ? qim_can_convert_rows_widened(in.ft, &pic->ih, out_ft)
                                : qim_can_convert_rows(in.ft, &pic->ih, out_ft);
    // The depth is asked quietly because the caller then takes the whole-picture path, where
    // write_converted reports the problem itself. Writers with fixed colours are left out since
    // their bits may need inverting first.
    if (can != QIM_OK || !can_write_depth_quietly(out_ft, depth) || needs_fixed_colours(out_ft, depth))
        return kNotConverted;
    const std::string in_fn = args.files[0], out_fn = args.files[1];
    const char *options = write_options_for(out_ft, depth, args.write_options);
    int side = QIM_SIDE_WRITE;  // also when the scratch file cannot be created
    const bool ok = write_file_atomically(out_fn, [&](int fd) {
        const auto convert = widen ? qim_convert_rows_widened : qim_convert_rows;
        const QimStatus rc = convert(in.fd, in.ft, &pic->ih, pic->pal, out_fn.c_str(), fd, out_ft, options, &side);
        // A read failure is reported here under the input's name; write_file_atomically would put
        // it down to the output. `side` also picks the exit code below.
        if (rc == QIM_OK || side != QIM_SIDE_READ) return rc;
        report(in_fn, read_failure_text(rc, pic->ih.height));  // as a whole-picture read reports it
        return kAlreadyReported;
    });
    if (ok) return kOk;
    return side == QIM_SIDE_READ ? kReadFailed : kWriteFailed;
}

namespace {

// Depths other than 1, 4 and 8 are taken as 24.
int write_bit_of(int depth) {
    return depth == 1 ? QIM_CAN_WRITE1 : depth == 4 ? QIM_CAN_WRITE4 : depth == 8 ? QIM_CAN_WRITE8 : QIM_CAN_WRITE24;
}

}  // namespace

bool can_write_depth_quietly(int ft, int depth) {
    FormatInfo info;
    return qim_query_filetype(ft, &info) == QIM_OK && (info.flags & write_bit_of(depth));
}

bool can_write_depth(const std::string &fn, int ft, int depth) {
    FormatInfo info;
    qim_query_filetype(ft, &info);
    if (info.flags & write_bit_of(depth)) return true;
    report(fn, std::string(info.short_name) + " can't write " + std::to_string(depth) +
                   "-bit pictures; it writes depths " + depth_list(info.flags, true));
    return false;
}


// May invert the pixels and swap the palette in *pic, so the caller's picture can change. The
// depth is checked first, so a refused picture stays as it was.
int write_converted(const std::string &fn, int ft, Picture *pic, const char *options) {
    const int depth = pic->ih.depth;
    if (!can_write_depth(fn, ft, depth)) return kWriteFailed;
    fit_fixed_colours(ft, depth, pic->pal, pic->data.get(), pic->bytes);
    return write_picture_atomically(fn, ft, *pic, write_options_for(ft, depth, options)) ? kOk : kWriteFailed;
}

}  // namespace cli
