/*
 * vlqim.h - the public interface of the VLQIM image library.
 *
 * VLQIM reads and writes bitmap files in eighteen formats through one set of
 * entry points, and reduces 24-bit pixel data to fixed palettes.
 *
 * Pixel data crossing this interface is always in one layout: rows bottom-up
 * (the first row in the buffer is the bottom row of the picture), each row
 * padded to a multiple of 4 bytes, stride = ((width * depth + 31) / 32) * 4.
 * 1- and 4-bit pixels are packed leftmost in the high bits; 24-bit pixels are
 * stored blue, green, red.  Palettes always have room for 256 entries.
 *
 * Every entry point returning a QimStatus returns 0 (QIM_OK) on success;
 * qim_err() turns any status into constant text.
 */
#ifndef VLQIM_H
#define VLQIM_H

#include <stdint.h>

#if defined(_WIN32)
#  define QIM_API
#else
#  define QIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records -------------------------------------------------------------- */

typedef int32_t QimStatus;

typedef struct {
    int32_t width;          /* pixels */
    int32_t height;         /* pixels */
    int32_t depth;          /* bits per pixel: 1, 4, 8 or 24 */
    uint8_t priv[2000];     /* owned by the codec that filled the header */
} ImageHeader;

typedef struct { uint8_t r, g, b; } PaletteEntry;

typedef struct {
    const char *short_name;
    const char *long_name;
    const char *extensions;  /* upper case, separated by blanks */
    int32_t     flags;       /* QIM_CAN_* bits */
} FormatInfo;

/* ---- constants ------------------------------------------------------------ */

#define QIM_VERSION 107
#define QIM_N_FORMATS 18

/* library-wide status codes; codecs own blocks from 100 upward */
enum {
    QIM_OK             = 0,
    QIM_OUT_OF_MEMORY  = 1,
    QIM_NOT_SUPPORTED  = 2,
    QIM_BAD_OPTION     = 3,
    QIM_NOT_FOUND      = 4,
    QIM_BAD_MAGIC      = 5,
    QIM_BAD_SIZE       = 6,
    QIM_READ_FAILED    = 7,
    QIM_WRITE_FAILED   = 8,
    QIM_BAD_ARGUMENT   = 9,
    /* a limit passed (qim_set_limits), and a stop the progress hook asked
       for (qim_set_progress_stop) */
    QIM_LIMIT_PIXELS   = 20,
    QIM_LIMIT_BYTES    = 21,
    QIM_LIMIT_IMAGES   = 22,
    QIM_LIMIT_SCANS    = 23,
    QIM_LIMIT_WORK     = 24,
    QIM_STOPPED        = 25
};

/* capability bits of FormatInfo.flags */
enum {
    QIM_CAN_READ1   = 0x01,
    QIM_CAN_READ4   = 0x02,
    QIM_CAN_READ8   = 0x04,
    QIM_CAN_READ24  = 0x08,
    QIM_CAN_WRITE1  = 0x10,
    QIM_CAN_WRITE4  = 0x20,
    QIM_CAN_WRITE8  = 0x40,
    QIM_CAN_WRITE24 = 0x80
};

/* format indexes: the order of the format table is part of the interface */
enum {
    QIM_FT_BMP = 0, QIM_FT_GIF = 1, QIM_FT_PCX = 2, QIM_FT_TIFF = 3,
    QIM_FT_TARGA = 4, QIM_FT_ILBM = 5, QIM_FT_YUV12C = 6, QIM_FT_PGM = 7,
    QIM_FT_PPM = 8, QIM_FT_KIPS = 9, QIM_FT_IAX = 10, QIM_FT_XBM = 11,
    QIM_FT_SPRITE = 12, QIM_FT_PSEG = 13, QIM_FT_GEMRAS = 14,
    QIM_FT_PORTRAIT = 15, QIM_FT_JPEG = 16, QIM_FT_PNG = 17
};

/* mode words of qim_io_open / qim_io_create (the file routines' own flag bits,
   mapped to the host's flags by the default routines) */
enum {
    QIM_O_WRONLY = 0x0001,
    QIM_O_RDONLY = 0x0004,
    QIM_O_CREAT  = 0x0100,
    QIM_O_TRUNC  = 0x0200,
    QIM_O_BINARY = 0x8000
};
#define QIM_MODE_READ  (QIM_O_RDONLY | QIM_O_BINARY)   /* 0x8004 */
#define QIM_MODE_WRITE (QIM_O_WRONLY | QIM_O_BINARY)   /* 0x8001 */

/* ---- library -------------------------------------------------------------- */

QIM_API int32_t   qim_version(void);
QIM_API QimStatus qim_init(void);
QIM_API QimStatus qim_deinit(void);

/* ---- file routines ---------------------------------------------------------
 * Every file access of the library goes through one process-wide set of six
 * routines.  The defaults are the host's own; qim_io_setup replaces all six at
 * once (BadArgument, and nothing changed, if any is null).  Install them once,
 * before any file is read or written. */

QIM_API QimStatus qim_io_setup(int  (*open)(const char *fn, int mode),
                               int  (*create)(const char *fn, int mode),
                               int  (*close)(int fd),
                               long (*lseek)(int fd, long pos, int whence),
                               int  (*read)(int fd, void *buf, int len),
                               int  (*write)(int fd, const void *buf, int len));
QIM_API int  qim_io_open(const char *fn, int mode);
QIM_API int  qim_io_create(const char *fn, int mode);
QIM_API int  qim_io_close(int fd);
QIM_API long qim_io_lseek(int fd, long pos, int whence);
QIM_API int  qim_io_read(int fd, void *buf, int len);
QIM_API int  qim_io_write(int fd, const void *buf, int len);

/* ---- formats ---------------------------------------------------------------
 * Reading one picture: qim_io_open; qim_guess_filetype (or a known index);
 * qim_read_header; qim_read_palette; qim_read_data into stride * height bytes;
 * qim_io_close.  Nothing may move the file position between the three reads.
 * Writing: qim_io_create; qim_write; qim_io_close.  The caller always closes.
 * A format index outside 0..17 gives QIM_BAD_ARGUMENT.
 * Readers and writers that can split their work among threads (TIFF's LZW
 * strips, read and written; the GIF, ILBM, PCX, YUV12C and PNG writers, GIF's
 * also in animations: give it to qim_write_begin) take the option threads=N (docs/formats.md; by
 * default the machine's cores, at most 8; 1 for the calling thread alone).
 * The file routines are called on the calling thread only, every thread has
 * ended when the call returns, and results are the same for every N. */

QIM_API QimStatus qim_query_n_filetypes(int *n_ft);
QIM_API QimStatus qim_query_filetype(int ft, FormatInfo *info);
QIM_API QimStatus qim_guess_filetype(const char *fn, int *ft);
QIM_API QimStatus qim_read_header(const char *fn, int fd, int ft, ImageHeader *ih, const char *opt);
QIM_API QimStatus qim_read_palette(int fd, int ft, ImageHeader *ih, PaletteEntry *pal);
QIM_API QimStatus qim_read_data(int fd, int ft, ImageHeader *ih, uint8_t *data);
QIM_API QimStatus qim_write(const char *fn, int fd, int ft, const ImageHeader *ih,
                            const PaletteEntry *pal, const uint8_t *data, const char *opt);
QIM_API const char *qim_err(QimStatus rc);

/* ---- truncated files -------------------------------------------------------
 * A file whose pixel data ends before its picture does is a read failure:
 * qim_read_data (and qim_convert_rows) return the format's read-failed
 * status (QIM_READ_FAILED unless docs/formats.md names another), and the
 * rows the file held are in the caller's buffer.  qim_missing_rows tells,
 * for the calling thread's last qim_read_data or qim_convert_rows, which
 * rows the file lacked: *count rows from *first on, counted from the top of
 * the picture (0 is the top row); their bytes in the buffer are zero.  For a
 * reader whose rows come out of order (an interlaced file) it is the span
 * from the first missing row to the last.  *first and *count are 0 after a
 * call that succeeded or failed for another reason. */
QIM_API QimStatus qim_missing_rows(int32_t *first, int32_t *count);

/* ---- converting a band of rows at a time ---------------------------------
 * qim_convert_rows writes the picture of one open file into another without
 * holding the whole picture: it reads and writes a band of rows at a time
 * (128 KB), so that a large picture is converted in little
 * memory.  Call it where qim_read_data would come, after qim_read_header and
 * qim_read_palette on in_fd (in_ft, ih and pal are theirs); out_fd, out_fn,
 * out_ft and opt are what qim_write would take.  The file written is the
 * one that qim_read_data into a zero-filled buffer followed by qim_write
 * would make, byte for byte, and a failure has the status that path would
 * give.
 *
 * Pairs that convert this way: a Greymap, a Pixmap, a JPEG file or an
 * uncompressed Bitmap into a Greymap, a Pixmap, a JPEG file or a Bitmap,
 * where the writer takes the reader's depth.  For any other pair it returns
 * QIM_NOT_SUPPORTED having read and written nothing, and the caller reads
 * the whole picture instead.  qim_can_convert_rows asks the same without
 * touching a file: QIM_OK when the pair converts this way, else
 * QIM_NOT_SUPPORTED (QIM_BAD_ARGUMENT for a null ih or a bad index).  A
 * Bitmap writer seeks to put each band in its place: out_fd must be a file
 * that can seek.
 *
 * *side (when side is not null) tells where a failure arose: QIM_SIDE_NONE
 * when nothing was read or written (bad arguments, a pair that does not
 * convert this way, no memory for the band), QIM_SIDE_READ for in_fd's
 * reader, QIM_SIDE_WRITE for out_fd's writer (its options are checked before
 * anything is read).  After a failure the output file is incomplete. */
enum {
    QIM_SIDE_NONE  = 0,
    QIM_SIDE_READ  = 1,
    QIM_SIDE_WRITE = 2
};
QIM_API QimStatus qim_can_convert_rows(int in_ft, const ImageHeader *ih, int out_ft);
QIM_API QimStatus qim_convert_rows(int in_fd, int in_ft, ImageHeader *ih, const PaletteEntry *pal,
                                   const char *out_fn, int out_fd, int out_ft, const char *opt, int *side);
/* qim_convert_rows_widened is the same for a palette picture (1, 4 or 8
 * bits) written as a 24-bit picture of its palette's colours, each pixel its
 * entry, for a writer that takes 24 bits: the file that qim_read_data,
 * each pixel replaced by its entry, and qim_write of the 24-bit picture
 * would make.  A 24-bit picture converts as by qim_convert_rows.
 * qim_can_convert_rows_widened asks as qim_can_convert_rows does. */
QIM_API QimStatus qim_can_convert_rows_widened(int in_ft, const ImageHeader *ih, int out_ft);
QIM_API QimStatus qim_convert_rows_widened(int in_fd, int in_ft, ImageHeader *ih, const PaletteEntry *pal,
                                           const char *out_fn, int out_fd, int out_ft, const char *opt,
                                           int *side);

/* ---- image sequences -------------------------------------------------------
 * Files of several images (GIF).  Writing frames of one size and depth to one
 * file, a frame a call, so that a caller can show progress between them:
 * qim_io_create; qim_write_begin; qim_write_frame once per frame, in order;
 * qim_write_end; qim_io_close.
 *
 * qim_write_begin takes width, height and depth from ih and keeps what the
 * later calls need in ih->priv: pass the same ImageHeader to them, unchanged.
 * pal is the file's global colour table (2^depth entries); a frame whose pal
 * is null or equal to it uses it, any other frame carries its own local
 * table.  loop is the repeat count the file asks viewers for, 0 for ever or
 * 1..65535, or -1 for none (viewers then play the frames once).  delay is
 * how long the frame is shown, in hundredths of a second, 0..65535.  opt
 * takes the format's write options and applies them to every frame.  After a
 * failed write the file is broken and every later call fails; qim_write_end
 * with no frame written gives QIM_BAD_ARGUMENT.  A format that cannot hold
 * several images gives QIM_NOT_SUPPORTED.
 *
 * qim_query_n_images stores in *n how many images a file holds: reading
 * image k (k < n) is qim_read_header with the option "index=k".  It reads
 * the file from offset 0 and leaves the position undefined.  On a file that
 * ends early or holds a bad block it returns the format's status and *n
 * still holds the images found before the fault.  Only GIF counts; every
 * other format gives QIM_NOT_SUPPORTED, TIFF and Bitmap included, although
 * their files may hold several images that "index=k" reads (a chain of
 * directories, a bitmap array). */

QIM_API QimStatus qim_write_begin(const char *fn, int fd, int ft, ImageHeader *ih,
                                  const PaletteEntry *pal, int loop, const char *opt);
QIM_API QimStatus qim_write_frame(int fd, int ft, ImageHeader *ih, const PaletteEntry *pal,
                                  const uint8_t *data, int delay);
QIM_API QimStatus qim_write_end(int fd, int ft, ImageHeader *ih);
QIM_API QimStatus qim_query_n_images(const char *fn, int fd, int ft, int *n);

/* ---- reading image sequences -----------------------------------------------
 * The frames of a file of several images (GIF) as a viewer shows them: each
 * image drawn onto the file's screen at its place (clipped to the screen),
 * its transparent pixels showing what lies beneath, over what the frame
 * before left there (which, as that frame asks, stays, is cleared to the
 * screen's background colour, or is put back as it was before it).  Every
 * frame is the whole screen.  The file is read once, from the front:
 * qim_io_open; qim_read_begin; qim_read_frame for each frame in turn;
 * qim_read_end; qim_io_close.  Nothing else may read the file or move its
 * position between qim_read_begin and qim_read_end.
 *
 * qim_read_begin reads the file from offset 0 and walks all of it: it sets
 * ih's width and height to the screen's and its depth to that of the
 * frames, and fills *seq (when not null).  When every image shows in one
 * colour table the frames are pictures of its depth (1, 4 or 8) and pal
 * (when not null; 256 entries) receives it, as qim_read_palette would;
 * otherwise the frames are 24-bit and pal is left alone.  A screen of no
 * width or height takes the images' extent.  opt takes "errok" (a frame
 * whose data end early or are corrupt still gives QIM_OK).  A file of no
 * image gives the format's "no such image" status (GIF: 1101).  From its
 * first frame on, the sequence holds memory (about two screens) until
 * qim_read_end, which every successful qim_read_begin needs, with the same
 * ImageHeader; qim_read_begin itself allocates little, whatever the size.
 *
 * qim_read_frame puts the next frame into data (stride x height bytes of ih)
 * and what the file says of it into *frame (when not null).  After the last
 * frame it gives the format's "no such image" status.  When an image's data
 * end early or are corrupt, the frame is put into data with the rows decoded
 * (the rest of the image as colour 0) and the call gives the format's
 * status; so does every later call.  A header that qim_read_begin did not
 * set up, or that was changed or ended since, gives QIM_BAD_ARGUMENT.
 * Formats of one image give QIM_NOT_SUPPORTED. */

typedef struct {
    int32_t n_frames;  /* the images the file holds (one cut short counts) */
    int32_t loop;      /* how often viewers repeat the frames: 0 for ever,
                          1..65535, or -1 when the file does not say (once) */
} QimSequenceInfo;

typedef struct {
    int32_t delay;        /* hundredths of a second it is shown; 0 when the file gives none */
    int32_t disposal;     /* what it asks to become before the next frame: 0 not said,
                             1 stay, 2 the background, 3 as before it; 4..7 as stored (stay) */
    int32_t transparent;  /* the image's transparent colour index, or -1 */
    int32_t left, top, width, height;  /* the image's place and size as stored */
} QimFrameInfo;

QIM_API QimStatus qim_read_begin(const char *fn, int fd, int ft, ImageHeader *ih, PaletteEntry *pal,
                                 QimSequenceInfo *seq, const char *opt);
QIM_API QimStatus qim_read_frame(int fd, int ft, ImageHeader *ih, uint8_t *data, QimFrameInfo *frame);
QIM_API QimStatus qim_read_end(int fd, int ft, ImageHeader *ih);

/* ---- progress --------------------------------------------------------------
 * qim_set_progress installs a hook for the calling thread alone (null fn
 * turns it off; other threads keep theirs).  While it is set, every
 * qim_read_data, qim_write and qim_write_frame on this thread calls
 * fn(ctx, done, total) from this thread as its pixel work advances: done is
 * the number of picture rows finished, total the picture's height.  Within
 * one call done never falls, two reports differ, there are at most about a
 * thousand of them, and a call that succeeds ends with done == total (one
 * that fails never reports it).  The hook may read or write another picture
 * on this thread: that call reports its own rows in between. */

typedef void (*QimProgressFn)(void *ctx, int64_t done, int64_t total);
QIM_API QimStatus qim_set_progress(QimProgressFn fn, void *ctx);

/* A hook that may also ask the call to stop: it returns 0 to go on, any other
 * value to stop.  qim_set_progress_stop installs it for the calling thread in
 * place of the hook of qim_set_progress (either call replaces the other's).
 * It hears the same reports, and besides them it is asked again, with the
 * last report's done and total, during long stretches in which no row is
 * finished: while a reader takes in its file (every MiB or so), while a JPEG
 * decoder passes over its scans, and while qim_read_header or
 * qim_query_n_images walks the images before the one asked for (done and
 * total 0 then).  Once it has asked to stop, the call reads and writes
 * nothing more and returns QIM_STOPPED soon; the caller's buffer holds what
 * was finished, a file being written is incomplete. */
typedef int (*QimProgressStopFn)(void *ctx, int64_t done, int64_t total);
QIM_API QimStatus qim_set_progress_stop(QimProgressStopFn fn, void *ctx);

/* ---- limits ----------------------------------------------------------------
 * What a hostile file may make a reader allocate or do.  qim_set_limits
 * installs the limits for the calling thread alone (null: the defaults
 * again); qim_get_limits stores the thread's limits.  A field of 0 or less
 * takes its default; there is no "unlimited".
 *
 *  max_pixels   width x height of one image.  qim_read_header (and
 *               qim_read_begin, for the screen) fail with QIM_LIMIT_PIXELS
 *               for a larger one (default 2^30).
 *  max_bytes    pixel buffer bytes (stride x height) of the images read from
 *               one file together: qim_read_header adds each image's buffer
 *               to the count of its handle and file name (image 0, or another
 *               file, starts it afresh) and fails with QIM_LIMIT_BYTES past
 *               the limit, before the caller allocates (default 2^32).
 *               qim_read_begin fails with it when the frames of a
 *               sequence together pass it (each is the screen's size).
 *  max_images   images of one file: qim_read_begin and qim_query_n_images fail with
 *               QIM_LIMIT_IMAGES (and *n = max_images) for a file that holds
 *               more, and qim_read_header with "index=k" for k >= max_images
 *               (default 2^20).  A qim_read_begin that fails on a limit
 *               has ended the sequence (no qim_read_end is due).
 *  max_scans    scans of one JPEG file: reading it fails with QIM_LIMIT_SCANS
 *               past the limit (default 500; a progressive file has about 10).
 *  max_work     bytes of file one qim_read_data may take in for each byte of
 *               the pixel buffer it fills, beyond a first 64 MiB that every
 *               picture may take: runs and dictionary codes that produce
 *               little, or nothing, cannot make it work for ever
 *               (QIM_LIMIT_WORK; default 64).
 *
 * The texts of the statuses name the limit.  Writers take no limits. */
typedef struct {
    int64_t max_pixels;
    int64_t max_bytes;
    int64_t max_images;
    int64_t max_scans;
    int64_t max_work;
} QimLimits;

QIM_API QimStatus qim_set_limits(const QimLimits *limits);
QIM_API QimStatus qim_get_limits(QimLimits *limits);

/* ---- colour reduction ------------------------------------------------------
 * Each call converts a whole 24-bit picture (ih->width x ih->height, library
 * layout) into dst at the target depth.  A null argument, a negative size or
 * a size whose buffers cannot be addressed makes error diffusion return 0 and
 * halftoning do nothing; nothing is written then.
 *
 * Error diffusion is deterministic: its pseudo-random weight split is seeded
 * afresh at the start of every call and keeps its position in the call alone,
 * so the output depends only on the input and calls on several threads do not
 * disturb each other.  Error diffusion may convert in place (dst == src);
 * qim_ht_24_2x2 may too; the other halftoning calls need separate buffers. */

QIM_API int  qim_errdiff_VGA   (const ImageHeader *ih, const uint8_t *src, uint8_t *dst);
QIM_API int  qim_errdiff_7R8G4B(const ImageHeader *ih, const uint8_t *src, uint8_t *dst);
QIM_API int  qim_errdiff_24    (const ImageHeader *ih, const uint8_t *src, uint8_t *dst,
                                uint8_t rm, uint8_t gm, uint8_t bm);
QIM_API void qim_errdiff_pal_VGA(PaletteEntry *pal);
QIM_API void qim_errdiff_pal_7R8G4B(PaletteEntry *pal);
QIM_API void qim_ht_VGA_3x3   (const ImageHeader *ih, const uint8_t *src, uint8_t *dst);
QIM_API void qim_ht_7R8G4B_2x2(const ImageHeader *ih, const uint8_t *src, uint8_t *dst);
QIM_API void qim_ht_24_2x2    (const ImageHeader *ih, const uint8_t *src, uint8_t *dst,
                               uint8_t rm, uint8_t gm, uint8_t bm);
QIM_API void qim_ht_pal_VGA(PaletteEntry *pal);
QIM_API void qim_ht_pal_7R8G4B(PaletteEntry *pal);

/* ---- capitalised twins: same arguments, same results ---------------------- */

QIM_API int32_t   Qim_version(void);
QIM_API QimStatus Qim_init(void);
QIM_API QimStatus Qim_deinit(void);
QIM_API QimStatus Qim_query_n_filetypes(int *n_ft);
QIM_API QimStatus Qim_query_filetype(int ft, FormatInfo *info);
QIM_API QimStatus Qim_guess_filetype(const char *fn, int *ft);
QIM_API QimStatus Qim_read_header(const char *fn, int fd, int ft, ImageHeader *ih, const char *opt);
QIM_API QimStatus Qim_read_palette(int fd, int ft, ImageHeader *ih, PaletteEntry *pal);
QIM_API QimStatus Qim_read_data(int fd, int ft, ImageHeader *ih, uint8_t *data);
QIM_API QimStatus Qim_write(const char *fn, int fd, int ft, const ImageHeader *ih,
                            const PaletteEntry *pal, const uint8_t *data, const char *opt);
QIM_API const char *Qim_err(QimStatus rc);
QIM_API QimStatus Qim_can_convert_rows(int in_ft, const ImageHeader *ih, int out_ft);
QIM_API QimStatus Qim_convert_rows(int in_fd, int in_ft, ImageHeader *ih, const PaletteEntry *pal,
                                   const char *out_fn, int out_fd, int out_ft, const char *opt, int *side);
QIM_API QimStatus Qim_can_convert_rows_widened(int in_ft, const ImageHeader *ih, int out_ft);
QIM_API QimStatus Qim_convert_rows_widened(int in_fd, int in_ft, ImageHeader *ih, const PaletteEntry *pal,
                                           const char *out_fn, int out_fd, int out_ft, const char *opt,
                                           int *side);
QIM_API QimStatus Qim_write_begin(const char *fn, int fd, int ft, ImageHeader *ih,
                                  const PaletteEntry *pal, int loop, const char *opt);
QIM_API QimStatus Qim_write_frame(int fd, int ft, ImageHeader *ih, const PaletteEntry *pal,
                                  const uint8_t *data, int delay);
QIM_API QimStatus Qim_write_end(int fd, int ft, ImageHeader *ih);
QIM_API QimStatus Qim_query_n_images(const char *fn, int fd, int ft, int *n);
QIM_API QimStatus Qim_read_begin(const char *fn, int fd, int ft, ImageHeader *ih, PaletteEntry *pal,
                                 QimSequenceInfo *seq, const char *opt);
QIM_API QimStatus Qim_read_frame(int fd, int ft, ImageHeader *ih, uint8_t *data, QimFrameInfo *frame);
QIM_API QimStatus Qim_read_end(int fd, int ft, ImageHeader *ih);
QIM_API QimStatus Qim_set_progress(QimProgressFn fn, void *ctx);
QIM_API QimStatus Qim_missing_rows(int32_t *first, int32_t *count);
QIM_API QimStatus Qim_set_progress_stop(QimProgressStopFn fn, void *ctx);
QIM_API QimStatus Qim_set_limits(const QimLimits *limits);
QIM_API QimStatus Qim_get_limits(QimLimits *limits);

#ifdef __cplusplus
}
#endif

#endif /* VLQIM_H */
