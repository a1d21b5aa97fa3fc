// Portable Network Graphics over the system's libpng.
//
// libpng unfilters, de-interlaces and checks the file (signature, chunk
// order, CRCs, the compressed stream); this codec turns its rows, in the
// file's own sample format, into the library's layout:
//
//   palette, 1/2/4/8 bits      indexes at 1, 4, 4, 8 bits; a tRNS chunk's
//                              alpha is composited over white in the palette
//   grey, 1/2/4/8 bits         grey levels at 1, 4, 4, 8 bits with a grey
//                              palette; the tRNS grey shows white
//   grey, 16 bits              8 bits (the high byte of each sample)
//   grey with alpha            8 bits, composited over white
//   RGB, RGB with alpha        24 bits, likewise
//
// The writer makes a palette file of 1, 4 or 8 bits or an RGB file of 8
// bits a sample, at a chosen compression level.
//
// libpng reports fatal errors by longjmp back into the function that called
// it (through the error handler below).  The functions that call libpng are
// therefore plain functions: nothing with a destructor lives in a frame the
// jump can cross, and the state a jump must leave intact lives in records
// outside those frames.
#include "codecs.h"
#include "parallel.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

#include <png.h>
#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qim {

namespace {

constexpr QimStatus kCorrupt = 2000;
constexpr QimStatus kBadLevel = 2001;
constexpr int kDefaultLevel = 6;  // zlib's default, and the other PNG tools'
constexpr size_t kSignatureBytes = 8;
// The compressed stream goes out in IDAT chunks of this size: few calls of
// the file routines and little overhead.
constexpr size_t kIdatBytes = size_t(256) << 10;

const CodeText kPngTexts[] = {
    {kCorrupt, "corrupt PNG data"},
    {kBadLevel, "compression level is not in 0..9"},
};

// ---- the file's sample format and the library's ------------------------------

// How a row of the file's samples becomes a row of the library's.
enum class Layout : uint8_t {
    Packed,      // 1, 4 or 8 bits a pixel: the file's rows are the library's
    TwoBit,      // 2 bits a pixel, spread to 4
    Grey16,      // one 16-bit grey sample, to 8 bits
    GreyAlpha,   // grey and alpha (8 or 16 bits), to 8 bits of grey
    Rgb8,        // to blue, green, red (or kept red first)
    Rgb16,
    Rgba,        // RGB and alpha (8 or 16 bits)
};

// What read_header found, kept in the ImageHeader's private area for the
// band reader's question (it reads interlaced files whole).
struct PngPriv {
    uint8_t interlaced;
};

struct Picture {
    uint32_t width, height;
    int bit_depth, colour_type;
    bool interlaced;
    Layout layout;
    int32_t depth;  // the library's
    // A tRNS chunk's colour key of a grey or RGB file, in its samples.
    bool has_key;
    uint16_t key_r, key_g, key_b, key_grey;
};

// The file's rows are the library's as libpng delivers them (but for the
// order of red and blue): they are read straight into the caller's rows.
bool rows_as_they_are(const Picture &p) {
    return p.layout == Layout::Packed || (p.layout == Layout::Rgb8 && !p.has_key);
}

// Composites a colour component over white with an alpha of 0..255.
inline uint8_t over_white(unsigned c, unsigned alpha) {
    return uint8_t((c * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Fills the layout and depth from the file's bit depth and colour type.
void choose_layout(Picture *p) {
    const int bits = p->bit_depth;
    switch (p->colour_type) {
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_GRAY:
        if (bits == 16) {
            p->layout = Layout::Grey16, p->depth = 8;
        } else {
            p->layout = bits == 2 ? Layout::TwoBit : Layout::Packed;
            p->depth = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        p->layout = Layout::GreyAlpha, p->depth = 8;
        break;
    case PNG_COLOR_TYPE_RGB:
        p->layout = bits == 16 ? Layout::Rgb16 : Layout::Rgb8, p->depth = 24;
        break;
    default:  // RGB with alpha: libpng refused every other type
        p->layout = Layout::Rgba, p->depth = 24;
        break;
    }
}

// Spreads 2-bit pixels to 4 bits: each byte of four pixels becomes two.
struct TwoBitTable {
    uint8_t pair[256][2];
    TwoBitTable() {
        for (int b = 0; b < 256; ++b) {
            pair[b][0] = uint8_t((b >> 6 & 3) << 4 | (b >> 4 & 3));
            pair[b][1] = uint8_t((b >> 2 & 3) << 4 | (b & 3));
        }
    }
};
const TwoBitTable kTwoBit;

// One row of the file's samples (raw) into a library row (out) of `width`
// pixels; 24-bit rows blue first unless red_first.  raw and out are apart.
void convert_row(const Picture &p, const uint8_t *raw, uint8_t *out, bool red_first) {
    const size_t w = p.width;
    const int r = red_first ? 0 : 2, b = 2 - r;  // where red and blue go
    // Bytes a sample; a 16-bit sample's high byte comes first.
    const size_t s = p.bit_depth == 16 ? 2 : 1;
    switch (p.layout) {
    case Layout::Packed:
        std::memcpy(out, raw, (w * size_t(p.bit_depth) + 7) / 8);
        break;
    case Layout::TwoBit:
        for (size_t i = 0; i < (w + 3) / 4; ++i) {
            out[2 * i] = kTwoBit.pair[raw[i]][0];
            if (2 * i + 1 < (w + 1) / 2) out[2 * i + 1] = kTwoBit.pair[raw[i]][1];
        }
        break;
    case Layout::Grey16:
        for (size_t x = 0; x < w; ++x)
            out[x] = p.has_key && get_be16(raw + 2 * x) == p.key_grey ? 255 : raw[2 * x];
        break;
    case Layout::GreyAlpha:
        for (size_t x = 0; x < w; ++x, raw += 2 * s) out[x] = over_white(raw[0], raw[s]);
        break;
    case Layout::Rgb8:
        if (red_first) std::memcpy(out, raw, 3 * w);
        else swap_red_blue(raw, out, w);
        if (p.has_key)
            for (size_t x = 0; x < w; ++x, raw += 3)
                if (raw[0] == p.key_r && raw[1] == p.key_g && raw[2] == p.key_b) std::memset(out + 3 * x, 255, 3);
        break;
    case Layout::Rgb16:
        for (size_t x = 0; x < w; ++x, raw += 6, out += 3) {
            const bool key = p.has_key && get_be16(raw) == p.key_r && get_be16(raw + 2) == p.key_g &&
                             get_be16(raw + 4) == p.key_b;
            out[r] = key ? 255 : raw[0];
            out[1] = key ? 255 : raw[2];
            out[b] = key ? 255 : raw[4];
        }
        break;
    case Layout::Rgba:
        for (size_t x = 0; x < w; ++x, raw += 4 * s, out += 3) {
            out[r] = over_white(raw[0], raw[3 * s]);
            out[1] = over_white(raw[s], raw[3 * s]);
            out[b] = over_white(raw[2 * s], raw[3 * s]);
        }
        break;
    }
}

// ---- libpng's error handler and file routines --------------------------------

struct Errors {
    jmp_buf jump;
    bool short_read;   // the file ended early: a read failure, not corrupt data
    bool write_failed;
};

[[noreturn]] void on_error(png_structp png, png_const_charp) {
    std::longjmp(static_cast<Errors *>(png_get_error_ptr(png))->jump, 1);
}

// Warnings (a bad ancillary chunk, an index beyond the palette) do not stop
// a decode, and nothing may reach the terminal of the program.
void on_warning(png_structp, png_const_charp) {}

QimStatus failure_status(const Errors &err) {
    return err.short_read ? QIM_READ_FAILED : err.write_failed ? QIM_WRITE_FAILED : kCorrupt;
}

struct Source {
    ByteReader *in;
    Errors *err;
    uint32_t height;  // of the picture, for the progress of interlaced passes
};

void read_bytes(png_structp png, png_bytep data, size_t n) {
    Source *src = static_cast<Source *>(png_get_io_ptr(png));
    if (src->in->read(data, n) != n) {
        src->err->short_read = true;
        png_error(png, "file ends early");
    }
}

struct Sink {
    WriteBuffer *out;
    Errors *err;
};

void write_bytes(png_structp png, png_bytep data, size_t n) {
    Sink *sink = static_cast<Sink *>(png_get_io_ptr(png));
    sink->out->put(data, n);
    if (!sink->out->ok()) {
        sink->err->write_failed = true;
        png_error(png, "write failed");
    }
}

void flush_bytes(png_structp) {}

// ---- decoding ----------------------------------------------------------------

struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Errors err{};
    Source src{};
    Picture pic{};
    PaletteEntry palette[256]{};
    size_t raw_bytes = 0;  // one row of the file's samples
};

void destroy_decoder(Decoder *d) {
    if (d->png) png_destroy_read_struct(&d->png, d->info ? &d->info : nullptr, nullptr);
    d->png = nullptr, d->info = nullptr;
}

// The palette the library's rows index: the file's (each entry composited
// over white with its tRNS alpha) or grey levels (the tRNS grey white).
void make_palette(Decoder *d) {
    Picture &p = d->pic;
    png_bytep alpha = nullptr;
    int n_alpha = 0;
    png_color_16p key = nullptr;
    const bool has_trns = png_get_tRNS(d->png, d->info, &alpha, &n_alpha, &key) != 0;
    if (p.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int n = 0;
        png_get_PLTE(d->png, d->info, &entries, &n);
        for (int i = 0; i < n && i < 256; ++i) {
            const unsigned a = has_trns && alpha && i < n_alpha ? alpha[i] : 255;
            d->palette[i] = {over_white(entries[i].red, a), over_white(entries[i].green, a),
                             over_white(entries[i].blue, a)};
        }
        return;
    }
    if (p.depth == 24) {
        if (has_trns && key) p.has_key = true, p.key_r = key->red, p.key_g = key->green, p.key_b = key->blue;
        return;
    }
    // Grey levels: a sample of b bits is level * 255 / (2^b - 1); 16-bit
    // and composited samples are already 8-bit levels.
    const int bits = p.bit_depth < 8 ? p.bit_depth : 8;
    const int top = (1 << bits) - 1;
    for (int i = 0; i <= top; ++i) {
        const uint8_t g = uint8_t(i * 255 / top);
        d->palette[i] = {g, g, g};
    }
    if (has_trns && key && p.colour_type == PNG_COLOR_TYPE_GRAY) {
        if (p.bit_depth == 16) p.has_key = true, p.key_grey = key->gray;
        else if (key->gray <= top) d->palette[key->gray] = {255, 255, 255};
    }
}

// Creates libpng's objects and reads the file up to its pixel data; fills
// d->pic and d->palette and checks the picture's size.  Nothing is allocated
// for the rows yet (start_rows).  On failure the objects are destroyed.
QimStatus begin_decode(Decoder *d, ByteReader *in) {
    uint8_t signature[kSignatureBytes];
    if (in->read(signature, sizeof signature) != sizeof signature) return QIM_BAD_MAGIC;
    if (png_sig_cmp(signature, 0, sizeof signature) != 0) return QIM_BAD_MAGIC;
    d->src = {in, &d->err, 0};
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d->err, on_error, on_warning);
    if (!d->png) return QIM_OUT_OF_MEMORY;
    if (setjmp(d->err.jump)) {
        destroy_decoder(d);
        return failure_status(d->err);
    }
    d->info = png_create_info_struct(d->png);
    if (!d->info) png_error(d->png, "out of memory");
    png_set_read_fn(d->png, &d->src, read_bytes);
    png_set_sig_bytes(d->png, int(sizeof signature));
    // The library's own size check decides what is too large.
    png_set_user_limits(d->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Only the chunks that make the picture are parsed: text, colour
    // profiles and the rest are skipped unread.
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A fuzzer cannot forge CRCs: in its builds they are not checked.
    png_set_crc_action(d->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_read_info(d->png, d->info);
    Picture &p = d->pic;
    p.width = png_get_image_width(d->png, d->info);
    p.height = png_get_image_height(d->png, d->info);
    p.bit_depth = png_get_bit_depth(d->png, d->info);
    p.colour_type = png_get_color_type(d->png, d->info);
    p.interlaced = png_get_interlace_type(d->png, d->info) != PNG_INTERLACE_NONE;
    choose_layout(&p);
    d->src.height = p.height;
    // A row of the file's samples takes up to 8 bytes a pixel: it must fit
    // as the library's rows do.
    const size_t channels = png_get_channels(d->png, d->info);
    size_t raw_bits;
    if (const QimStatus rc = check_image_size(p.width, p.height, p.depth, nullptr)) {
        destroy_decoder(d);
        return rc;
    }
    if (!mul_size(size_t(p.width), channels * size_t(p.bit_depth), &raw_bits) || raw_bits / 8 > kMaxImageBytes) {
        destroy_decoder(d);
        return QIM_BAD_SIZE;
    }
    d->raw_bytes = (raw_bits + 7) / 8;
    make_palette(d);
    return QIM_OK;
}

// Prepares libpng to deliver the rows (it allocates its row buffers here).
QimStatus start_rows(Decoder *d) {
    if (setjmp(d->err.jump)) {
        destroy_decoder(d);
        return failure_status(d->err);
    }
    if (d->pic.interlaced) png_set_interlace_handling(d->png);
    png_read_update_info(d->png, d->info);
    return QIM_OK;
}

// Decodes the next n rows of a file that is not interlaced into
// first, first + step, ..., through the row buffer raw (none for rows as
// they are).  On failure the objects are destroyed; the rows decoded
// before stay.
QimStatus decode_rows(Decoder *d, uint8_t *raw, uint8_t *first, ptrdiff_t step, size_t n, size_t rows_before,
                      bool red_first) {
    if (setjmp(d->err.jump)) {
        destroy_decoder(d);
        return failure_status(d->err);
    }
    const bool direct = rows_as_they_are(d->pic), swap = !red_first && d->pic.layout == Layout::Rgb8;
    for (size_t i = 0; i < n; ++i) {
        uint8_t *row = first + step * ptrdiff_t(i);
        if (direct) {
            // libpng leaves the bits past a row's last pixel as they were
            // in the row's last byte: the library's rows have 0 there.
            row[d->raw_bytes - 1] = 0;
            png_read_row(d->png, row, nullptr);
            if (swap) swap_red_blue(row, row, d->pic.width);
        } else {
            png_read_row(d->png, raw, nullptr);
            convert_row(d->pic, raw, row, red_first);
        }
        // The last row counts once the file's end is read (the call's end
        // reports it).
        progress_rows(int64_t(std::min<size_t>(rows_before + i + 1, d->pic.height - 1)));
    }
    return QIM_OK;
}

// Reports the rows of an interlaced file's seven passes as parts of the
// whole (libpng calls it after each row of each pass).
void pass_progress(png_structp png, png_uint_32 row, int pass) {
    const uint64_t height = static_cast<Source *>(png_get_io_ptr(png))->height;
    progress_part(uint64_t(pass) * height + row, 7 * height + 1);
}

// Decodes an interlaced file whole into rows (one pointer a row, the file's
// samples); on failure the objects are destroyed and what the passes filled
// stays.
QimStatus decode_interlaced(Decoder *d, png_bytepp rows) {
    if (setjmp(d->err.jump)) {
        destroy_decoder(d);
        return failure_status(d->err);
    }
    png_read_image(d->png, rows);
    return QIM_OK;
}

// Reads the end of the file and destroys the objects.
QimStatus end_decode(Decoder *d) {
    if (setjmp(d->err.jump)) {
        destroy_decoder(d);
        return failure_status(d->err);
    }
    png_read_end(d->png, nullptr);
    destroy_decoder(d);
    return QIM_OK;
}

// The decoder of one file read from its start, for the picture read_header
// described (ih): the file must still describe the same picture.
class FileDecoder {
public:
    ~FileDecoder() { destroy_decoder(&d_); }
    QimStatus open(int fd, const ImageHeader *ih) {
        if (!io_seek_to(fd, 0)) return QIM_READ_FAILED;
        in_ = byte_reader_open(fd);
        if (!in_) return QIM_OUT_OF_MEMORY;
        if (const QimStatus rc = begin_decode(&d_, in_.get())) return rc;
        if (int64_t(d_.pic.width) != ih->width || int64_t(d_.pic.height) != ih->height || d_.pic.depth != ih->depth)
            return QIM_BAD_SIZE;
        return QIM_OK;
    }
    // open, then ready for the rows.
    QimStatus open_rows(int fd, const ImageHeader *ih) {
        if (const QimStatus rc = open(fd, ih)) return rc;
        return start_rows(&d_);
    }
    Decoder &decoder() { return d_; }

private:
    Decoder d_;
    std::unique_ptr<ByteReader> in_;
};

// ---- encoding ----------------------------------------------------------------
//
// libpng writes the signature, the header and the palette, and frames the
// chunks; the pixel data are made here.  Rows are filtered as libpng does
// (palettes: none; RGB: for each row the filter whose bytes, read as signed,
// sum to the least, the first of equal ones) and compressed by zlib in
// pieces of whole rows: each piece is a raw deflate stream primed with the
// 32 KB of filtered bytes before it and ended with a sync flush (the last
// with the stream's end), so that the pieces join into one zlib stream
// whose Adler-32 is combined from theirs.  Each piece compresses on the
// next free thread (threads=N) as soon as its rows are in, and the calling
// thread writes the pieces in order; the cuts depend only on the picture's
// size, so the file is the same for every N, through the whole-picture
// writer and the band writer alike.

constexpr size_t kWindowBytes = 32768;             // deflate's history
// Filtered bytes a piece, about: a sixteenth of the picture, from 64 KB
// (a piece's start costs the priming of its window) to 256 KB.
constexpr size_t kPieceBytes = size_t(256) << 10;
constexpr size_t kLeastPieceBytes = size_t(64) << 10;
constexpr size_t kPiecesOfASmallPicture = 16;

struct Encoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Errors err{};
    Sink sink{};
};

void destroy_encoder(Encoder *e) {
    if (e->png) png_destroy_write_struct(&e->png, e->info ? &e->info : nullptr);
    e->png = nullptr, e->info = nullptr;
}

struct EncodeSettings {
    int level;
    unsigned threads;  // asked for: threads=N, or the default
};

// The writer's checks, in their order, before anything is written.
QimStatus check_encode(const ImageHeader *ih, const PaletteEntry *pal, const char *opt, EncodeSettings *s) {
    const int32_t depth = ih->depth;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return QIM_NOT_SUPPORTED;
    if (const QimStatus rc = check_image_size(ih, nullptr)) return rc;
    if (depth != 24 && !pal) return QIM_BAD_ARGUMENT;
    s->level = kDefaultLevel;
    option_int(opt, "level=", &s->level);
    s->threads = threads_from_options(opt);
    return s->level < 0 || s->level > 9 ? kBadLevel : QIM_OK;
}

// Creates libpng's objects and writes what comes before the pixel data.  On
// failure the objects are destroyed.
QimStatus begin_encode(Encoder *e, WriteBuffer *out, const ImageHeader *ih, const PaletteEntry *pal) {
    e->sink = {out, &e->err};
    e->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e->err, on_error, on_warning);
    if (!e->png) return QIM_OUT_OF_MEMORY;
    if (setjmp(e->err.jump)) {
        destroy_encoder(e);
        return failure_status(e->err);
    }
    e->info = png_create_info_struct(e->png);
    if (!e->info) png_error(e->png, "out of memory");
    png_set_write_fn(e->png, &e->sink, write_bytes, flush_bytes);
    const bool rgb = ih->depth == 24;
    png_set_IHDR(e->png, e->info, png_uint_32(ih->width), png_uint_32(ih->height), rgb ? 8 : ih->depth,
                 rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!rgb) {
        png_color entries[256];
        const int n = 1 << ih->depth;
        for (int i = 0; i < n; ++i) entries[i] = {pal[i].r, pal[i].g, pal[i].b};
        png_set_PLTE(e->png, e->info, entries, n);
    }
    png_write_info(e->png, e->info);
    return QIM_OK;
}

// Writes one chunk (IDAT, IEND) through libpng.  On failure the objects are
// destroyed.
QimStatus write_chunk(Encoder *e, const char *type, const uint8_t *data, size_t n) {
    if (setjmp(e->err.jump)) {
        destroy_encoder(e);
        return failure_status(e->err);
    }
    png_write_chunk(e->png, reinterpret_cast<png_const_bytep>(type), data, n);
    return QIM_OK;
}

// ---- filters
//
// On x86-64 the filters and sums go 16 bytes a step (SSE2, which every such
// processor has); the bytes and the choice are those of the plain loops.

// The sum of n bytes read as signed (their distance from 0 mod 256).
uint32_t signed_sum(const uint8_t *p, size_t n) {
    uint32_t sum = 0;
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;  // two 64-bit sums
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
    }
    sum = uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#endif
    for (; i < n; ++i) sum += p[i] < 128 ? p[i] : 256 - p[i];
    return sum;
}

inline uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

#ifdef __SSE2__
// The predictor of type T for 16 bytes: left, up and corner as in the plain loop.
template <int T>
inline __m128i predict16(__m128i left, __m128i up, __m128i corner) {
    if constexpr (T == 1) return left;
    if constexpr (T == 2) return up;
    if constexpr (T == 3)  // rounded down, where the average instruction rounds up
        return _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), _mm_set1_epi8(1)));
    // Paeth on 16-bit lanes: pa = |up - corner|, pb = |left - corner|,
    // pc = |left + up - 2 corner|; left when pa is least, else up when pb
    // is not above pc, else corner.
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i a, __m128i b, __m128i c) {
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i abc = _mm_add_epi16(bc, ac);
        const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
        const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
        const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i use_c = _mm_cmpgt_epi16(pb, pc);
        const __m128i b_or_c = _mm_or_si128(_mm_and_si128(use_c, c), _mm_andnot_si128(use_c, b));
        return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(up, zero), _mm_unpacklo_epi8(corner, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(up, zero), _mm_unpackhi_epi8(corner, zero));
    return _mm_packus_epi16(lo, hi);
}
#endif

// Bytes i0 .. i1 - 1 of a row (prev: the row above) filtered with type T
// (1 sub, 2 up, 3 average, 4 Paeth) into out; a is the bytes a pixel.
template <int T>
void filter_span(const uint8_t *row, const uint8_t *prev, size_t i0, size_t i1, size_t a, uint8_t *out) {
    size_t i = i0;
    for (; i < i1 && i < a; ++i) {  // the first pixel has nothing on its left
        const int up = prev[i];
        out[i] = uint8_t(row[i] - (T == 1 ? 0 : T == 2 ? up : T == 3 ? up / 2 : up));
    }
#ifdef __SSE2__
    auto load = [](const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    for (; i + 16 <= i1; i += 16) {
        const __m128i predicted = predict16<T>(load(row + i - a), load(prev + i), load(prev + i - a));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi8(load(row + i), predicted));
    }
#endif
    for (; i < i1; ++i) {
        const int left = row[i - a], up = prev[i], corner = prev[i - a];
        const int predicted = T == 1 ? left : T == 2 ? up : T == 3 ? (left + up) / 2 : paeth(left, up, corner);
        out[i] = uint8_t(row[i] - predicted);
    }
}

// The row filtered with type T into out; its signed sum, or a value of at
// least `limit` as soon as the sum reaches it (out then incomplete).
template <int T>
uint32_t filter_with(const uint8_t *row, const uint8_t *prev, size_t n, size_t a, uint8_t *out, uint32_t limit) {
    constexpr size_t kBlock = 512;
    uint32_t sum = 0;
    for (size_t i = 0; i < n && sum < limit; i += kBlock) {
        const size_t end = std::min(n, i + kBlock);
        filter_span<T>(row, prev, i, end, a, out);
        sum += signed_sum(out + i, end - i);
    }
    return sum;
}

// The filtered line (type byte and bytes) of a row into out (n + 1 bytes):
// palettes unfiltered; RGB with the filter of the least signed sum, the
// first of equal ones (libpng's choice).  scratch has room for n bytes.
void filter_row(const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, bool adaptive, uint8_t *out,
                uint8_t *scratch) {
    out[0] = 0;
    std::memcpy(out + 1, row, n);
    if (!adaptive) return;
    uint32_t best = signed_sum(row, n);
    uint32_t (*const filters[4])(const uint8_t *, const uint8_t *, size_t, size_t, uint8_t *, uint32_t) = {
        filter_with<1>, filter_with<2>, filter_with<3>, filter_with<4>};
    for (int t = 1; t <= 4; ++t) {
        const uint32_t sum = filters[t - 1](row, prev, n, bpp, scratch, best);
        if (sum < best) {
            best = sum;
            out[0] = uint8_t(t);
            std::memcpy(out + 1, scratch, n);
        }
    }
}

// ---- pieces

// How the rows are cut and compressed: constants of the picture.
struct PiecePlan {
    size_t row_bytes;      // one row of the file's samples
    size_t bpp;            // bytes a pixel for the filters (at least 1)
    bool adaptive;         // RGB: the adaptive filters; palettes: none
    bool swap;             // rows come blue first and go red first
    size_t height;
    size_t piece_rows;     // rows a piece (the last may have fewer)
    size_t history_rows;   // rows whose filtered bytes hold a window
    int level, strategy;
};

PiecePlan plan_pieces(const ImageHeader *ih, int level, bool red_first) {
    PiecePlan p{};
    p.row_bytes = (size_t(ih->width) * size_t(ih->depth) + 7) / 8;
    p.bpp = ih->depth == 24 ? 3 : 1;
    p.adaptive = ih->depth == 24;
    p.swap = ih->depth == 24 && !red_first;
    p.height = size_t(ih->height);
    const size_t line = p.row_bytes + 1;
    // A small picture still spreads over the threads; a large one has few
    // windows to prime.
    const size_t least = std::max<size_t>(1, kLeastPieceBytes / line), most = std::max<size_t>(1, kPieceBytes / line);
    p.piece_rows = std::clamp<size_t>(p.height / kPiecesOfASmallPicture, least, std::max(least, most));
    p.history_rows = (kWindowBytes + line - 1) / line;
    p.level = level;
    // As libpng: filtered rows compress better with Z_FILTERED.
    p.strategy = p.adaptive ? Z_FILTERED : Z_DEFAULT_STRATEGY;
    return p;
}

// One piece in flight: its rows (and the rows before them that its filters
// and history need), and what one thread needs to filter and compress them.
struct PieceSlot {
    z_stream z{};
    bool z_ready = false;
    std::unique_ptr<uint8_t[]> raw, filtered, out, scratch, zeros;
    size_t out_room = 0;
    // The piece: rows y0 .. y1 - 1 of the picture; raw holds rows
    // raw_first .. y1 - 1.
    size_t y0 = 0, y1 = 0, raw_first = 0;
    // Its results.
    size_t out_used = 0, data_bytes = 0;
    uLong adler = 0;
    bool failed = false;

    ~PieceSlot() {
        if (z_ready) deflateEnd(&z);
    }
    bool open(const PiecePlan &p) {
        if (deflateInit2(&z, p.level, Z_DEFLATED, -15, 8, p.strategy) != Z_OK) return false;
        z_ready = true;
        const size_t line = p.row_bytes + 1;
        out_room = size_t(deflateBound(&z, uLong(p.piece_rows * line))) + 64;  // and the flush's block
        raw = alloc_array((p.history_rows + 1 + p.piece_rows) * p.row_bytes);
        filtered = alloc_array((p.piece_rows + p.history_rows) * line);
        out = alloc_array(out_room);
        scratch = alloc_array(p.row_bytes);
        zeros = alloc_array(p.row_bytes);
        return raw && filtered && out && scratch && zeros;
    }
    uint8_t *row(size_t y, size_t row_bytes) const { return raw.get() + (y - raw_first) * row_bytes; }
};

// Rows in order, top first, into pieces that compress on the threads as
// each fills; the calling thread writes the compressed pieces in order as
// IDAT chunks.
class IdatWriter {
public:
    IdatWriter(Encoder *e, const PiecePlan &plan) : e_(e), plan_(plan) {}

    QimStatus open(unsigned threads_asked) {
        const uint64_t total = uint64_t(plan_.height) * (plan_.row_bytes + 1);
        const size_t pieces = (plan_.height + plan_.piece_rows - 1) / plan_.piece_rows;
        // The pieces wait on no one: the ordinary count of threads, from two
        // pieces on.
        const unsigned threads =
            unsigned(std::min<size_t>(pieces, threads_for(threads_asked, total, 2 * kLeastPieceBytes, kMaxWorkers)));
        // Pieces in flight: one a thread, one filling and one to spare, so
        // that a piece that takes longer holds up no thread (and at least
        // two, for the rows a piece hands to the next).
        slot_count_ = std::min<size_t>(threads + 2, JobQueue::kJobsInFlight);
        slots_.reset(new (std::nothrow) PieceSlot[slot_count_]);
        if (!slots_) return QIM_OUT_OF_MEMORY;
        for (size_t k = 0; k < slot_count_; ++k)
            if (!slots_[k].open(plan_)) return QIM_OUT_OF_MEMORY;
        idat_ = alloc_array(kIdatBytes);
        if (!idat_) return QIM_OUT_OF_MEMORY;
        queue_ = make_nothrow<JobQueue>(threads, compress_job, this);
        if (!queue_) return QIM_OUT_OF_MEMORY;
        // The zlib header: 32 KB window, deflate, the level's class.
        const int level_class = plan_.level < 2 ? 0 : plan_.level < 6 ? 1 : plan_.level == 6 ? 2 : 3;
        unsigned header = 0x7800 | unsigned(level_class) << 6;
        header += 31 - header % 31;
        idat_[0] = uint8_t(header >> 8), idat_[1] = uint8_t(header);
        idat_used_ = 2;
        return begin_piece();
    }

    // The next row of the picture (the library's layout).
    QimStatus put_row(const uint8_t *row) {
        PieceSlot &s = slot(queue_->submitted());
        uint8_t *to = s.row(rows_in_, plan_.row_bytes);
        if (plan_.swap) swap_red_blue(row, to, plan_.row_bytes / 3);
        else std::memcpy(to, row, plan_.row_bytes);
        if (++rows_in_ < s.y1) return QIM_OK;
        queue_->submit();
        return rows_in_ < plan_.height ? begin_piece() : QIM_OK;
    }

    // After the last row: the pieces still in flight, the stream's end and
    // IEND.
    QimStatus finish() {
        while (written_ < queue_->submitted())
            if (const QimStatus rc = write_piece()) return rc;
        uint8_t check[4];
        put_be32(check, uint32_t(adler_));
        if (const QimStatus rc = put_stream(check, sizeof check)) return rc;
        if (idat_used_ > 0)
            if (const QimStatus rc = write_chunk(e_, "IDAT", idat_.get(), idat_used_)) return rc;
        return write_chunk(e_, "IEND", nullptr, 0);
    }

    // The pieces under way finish before their slots go.
    ~IdatWriter() { queue_.reset(); }

private:
    PieceSlot &slot(size_t piece) const { return slots_[piece % slot_count_]; }

    // Readies the slot of the next piece: the piece that held it is written
    // first, and the rows the new piece's filters and history need come
    // from the piece before it.
    QimStatus begin_piece() {
        const size_t piece = queue_->submitted();
        if (piece >= slot_count_)
            if (const QimStatus rc = write_piece()) return rc;
        PieceSlot &s = slot(piece);
        s.y0 = rows_in_;
        s.y1 = std::min(plan_.height, s.y0 + plan_.piece_rows);
        s.raw_first = s.y0 - std::min(s.y0, plan_.history_rows + 1);
        if (s.raw_first < s.y0) {
            const PieceSlot &before = slot(piece - 1);
            std::memcpy(s.raw.get(), before.row(s.raw_first, plan_.row_bytes), (s.y0 - s.raw_first) * plan_.row_bytes);
        }
        return QIM_OK;
    }

    static void compress_job(void *ctx, size_t piece) {
        IdatWriter *w = static_cast<IdatWriter *>(ctx);
        w->compress_piece(w->slot(piece));
    }

    // Filters and compresses the slot's piece.
    void compress_piece(PieceSlot &s) const {
        const size_t n = plan_.row_bytes, line = n + 1;
        const size_t from = s.y0 > plan_.history_rows ? s.y0 - plan_.history_rows : 0;
        uint8_t *f = s.filtered.get();
        for (size_t y = from; y < s.y1; ++y)
            filter_row(s.row(y, n), y > 0 ? s.row(y - 1, n) : s.zeros.get(), n, plan_.bpp, plan_.adaptive,
                       f + (y - from) * line, s.scratch.get());
        const uint8_t *data = f + (s.y0 - from) * line;
        s.data_bytes = (s.y1 - s.y0) * line;
        s.adler = adler32(adler32(0, nullptr, 0), data, uInt(s.data_bytes));
        s.failed = deflateReset(&s.z) != Z_OK;
        const size_t history = std::min(kWindowBytes, (s.y0 - from) * line);
        if (!s.failed && history > 0) s.failed = deflateSetDictionary(&s.z, data - history, uInt(history)) != Z_OK;
        s.z.next_in = const_cast<Bytef *>(data);
        s.z.avail_in = uInt(s.data_bytes);
        s.z.next_out = s.out.get();
        s.z.avail_out = uInt(s.out_room);
        const bool last = s.y1 == plan_.height;
        const int rc = s.failed ? Z_STREAM_ERROR : deflate(&s.z, last ? Z_FINISH : Z_SYNC_FLUSH);
        s.failed = s.failed || (last ? rc != Z_STREAM_END : rc != Z_OK || s.z.avail_in != 0);
        s.out_used = s.out_room - s.z.avail_out;
    }

    // Waits for the oldest piece not yet written and writes it.
    QimStatus write_piece() {
        queue_->wait(written_);
        const PieceSlot &s = slot(written_++);
        if (s.failed) return QIM_OUT_OF_MEMORY;  // zlib fails only for want of memory
        adler_ = adler32_combine(adler_, s.adler, z_off_t(s.data_bytes));
        if (const QimStatus rc = put_stream(s.out.get(), s.out_used)) return rc;
        // The last row counts once the file is complete (the call's end
        // reports it).
        progress_rows(int64_t(std::min(s.y1, plan_.height - 1)));
        return QIM_OK;
    }

    // The compressed stream's next bytes, into IDAT chunks of kIdatBytes.
    QimStatus put_stream(const uint8_t *p, size_t n) {
        while (n > 0) {
            const size_t k = std::min(n, kIdatBytes - idat_used_);
            std::memcpy(idat_.get() + idat_used_, p, k);
            idat_used_ += k, p += k, n -= k;
            if (idat_used_ == kIdatBytes) {
                if (const QimStatus rc = write_chunk(e_, "IDAT", idat_.get(), idat_used_)) return rc;
                idat_used_ = 0;
            }
        }
        return QIM_OK;
    }

    Encoder *e_;
    PiecePlan plan_;
    std::unique_ptr<PieceSlot[]> slots_;
    size_t slot_count_ = 0;
    std::unique_ptr<JobQueue> queue_;
    std::unique_ptr<uint8_t[]> idat_;
    size_t rows_in_ = 0, written_ = 0, idat_used_ = 0;
    uLong adler_ = 1;  // of no bytes
};

// The encoder of one file: its output buffer, libpng's objects and the
// pixel data's writer.
class FileEncoder {
public:
    ~FileEncoder() { destroy_encoder(&e_); }
    QimStatus open(int fd, const ImageHeader *ih, const PaletteEntry *pal, const EncodeSettings &s, bool red_first) {
        out_ = write_buffer_open(fd);
        if (!out_) return QIM_OUT_OF_MEMORY;
        idat_ = make_nothrow<IdatWriter>(&e_, plan_pieces(ih, s.level, red_first));
        if (!idat_) return QIM_OUT_OF_MEMORY;
        if (const QimStatus rc = idat_->open(s.threads)) return rc;
        return begin_encode(&e_, out_.get(), ih, pal);
    }
    QimStatus put_row(const uint8_t *row) { return idat_->put_row(row); }
    QimStatus finish() {
        if (const QimStatus rc = idat_->finish()) return rc;
        destroy_encoder(&e_);
        return out_->flush() ? QIM_OK : QIM_WRITE_FAILED;
    }

private:
    Encoder e_;
    std::unique_ptr<WriteBuffer> out_;
    std::unique_ptr<IdatWriter> idat_;
};

// ---- a band of rows at a time --------------------------------------------------

class PngRowReader final : public RowReader {
public:
    QimStatus open(int fd, const ImageHeader *ih, PixelOrder order) {
        red_first_ = order == kRedFirst;
        stride_ = image_stride(ih->width, ih->depth);
        if (const QimStatus rc = file_.open_rows(fd, ih)) return rc;
        if (rows_as_they_are(file_.decoder().pic)) return QIM_OK;
        raw_ = alloc_array(file_.decoder().raw_bytes);
        return raw_ ? QIM_OK : QIM_OUT_OF_MEMORY;
    }
    QimStatus read_rows(uint8_t *band, size_t rows) override {
        const QimStatus rc = decode_rows(&file_.decoder(), raw_.get(), band, ptrdiff_t(stride_), rows, done_, red_first_);
        done_ += rows;
        return rc;
    }
    QimStatus finish() override { return end_decode(&file_.decoder()); }

private:
    FileDecoder file_;
    std::unique_ptr<uint8_t[]> raw_;
    size_t stride_ = 0, done_ = 0;
    bool red_first_ = false;
};

class PngRowWriter final : public RowWriter {
public:
    QimStatus open(int fd, const ImageHeader *ih, const PaletteEntry *pal, const EncodeSettings &s,
                   PixelOrder order) {
        stride_ = image_stride(ih->width, ih->depth);
        return file_.open(fd, ih, pal, s, order == kRedFirst);
    }
    QimStatus write_rows(uint8_t *band, size_t rows) override {
        for (size_t i = 0; i < rows; ++i)
            if (const QimStatus rc = file_.put_row(band + stride_ * i)) return rc;
        return QIM_OK;
    }
    QimStatus finish() override { return file_.finish(); }

private:
    FileEncoder file_;
    size_t stride_ = 0;
};

}  // namespace

QimStatus png_query_info(FormatInfo *info) {
    return fill_format_info(info, "PNG", "Portable Network Graphics", "PNG", 0xFF);
}

QimStatus png_read_header(const char *, int fd, ImageHeader *ih, const char *) {
    const std::unique_ptr<ByteReader> in = byte_reader_open(fd);
    if (!in) return QIM_OUT_OF_MEMORY;
    Decoder d;
    if (const QimStatus rc = begin_decode(&d, in.get())) return rc;
    const Picture p = d.pic;
    destroy_decoder(&d);
    ih->width = int32_t(p.width);
    ih->height = int32_t(p.height);
    ih->depth = p.depth;
    priv_store(ih, PngPriv{uint8_t(p.interlaced)});
    return QIM_OK;
}

QimStatus png_read_palette(int fd, ImageHeader *ih, PaletteEntry *pal) {
    if (ih->depth == 24) return QIM_OK;
    FileDecoder file;
    if (const QimStatus rc = file.open(fd, ih)) return rc;
    std::memcpy(pal, file.decoder().palette, sizeof(PaletteEntry) << ih->depth);
    return QIM_OK;
}

QimStatus png_read_data(int fd, ImageHeader *ih, uint8_t *data) {
    ImageSize size;
    if (const QimStatus rc = check_image_size(ih, &size)) return rc;
    FileDecoder file;
    if (const QimStatus rc = file.open_rows(fd, ih)) return rc;
    Decoder &d = file.decoder();
    const size_t height = size_t(ih->height);
    uint8_t *top = data + size.stride * (height - 1);  // the file's first row: the buffer's last
    const bool direct = rows_as_they_are(d.pic);
    if (!d.pic.interlaced) {
        std::unique_ptr<uint8_t[]> raw;
        if (!direct && !(raw = alloc_array(d.raw_bytes))) return QIM_OUT_OF_MEMORY;
        if (const QimStatus rc = decode_rows(&d, raw.get(), top, -ptrdiff_t(size.stride), height, 0, false))
            return rc;
        return end_decode(&d);
    }
    auto rows = alloc_array<png_bytep>(height);
    if (!rows) return QIM_OUT_OF_MEMORY;
    png_set_read_status_fn(d.png, pass_progress);
    if (direct) {
        // The passes fill the caller's rows; what a file that ends early
        // leaves unfilled is 0, as in the other layouts.
        for (size_t y = 0; y < height; ++y) {
            rows[y] = top - size.stride * y;
            std::memset(rows[y], 0, d.raw_bytes);
        }
        QimStatus rc = decode_interlaced(&d, rows.get());
        if (d.pic.layout == Layout::Rgb8)
            for (size_t y = 0; y < height; ++y) swap_red_blue(rows[y], rows[y], d.pic.width);
        if (rc == QIM_OK) rc = end_decode(&d);
        return rc;
    }
    // The passes fill the whole picture in the file's samples before any row
    // can be converted.
    size_t raw_total;
    if (!mul_size(d.raw_bytes, height, &raw_total)) return QIM_OUT_OF_MEMORY;
    auto raw = alloc_array(raw_total);
    if (!raw) return QIM_OUT_OF_MEMORY;
    for (size_t y = 0; y < height; ++y) rows[y] = raw.get() + d.raw_bytes * y;
    QimStatus rc = decode_interlaced(&d, rows.get());
    // What the passes filled is kept, also when the file ends early.
    for (size_t y = 0; y < height; ++y) convert_row(d.pic, rows[y], top - size.stride * y, false);
    if (rc == QIM_OK) rc = end_decode(&d);
    return rc;
}

QimStatus png_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                    const char *opt) {
    EncodeSettings settings;
    if (const QimStatus rc = check_encode(ih, pal, opt, &settings)) return rc;
    const size_t stride = image_stride(ih->width, ih->depth), height = size_t(ih->height);
    FileEncoder file;
    if (const QimStatus rc = file.open(fd, ih, pal, settings, false)) return rc;
    // Rows from the buffer's last one, the top of the picture, downwards.
    for (size_t y = 0; y < height; ++y)
        if (const QimStatus rc = file.put_row(data + stride * (height - 1 - y))) return rc;
    return file.finish();
}

const char *png_error_text(QimStatus code) { return lookup_code_text(kPngTexts, code); }

bool png_can_read_rows(const ImageHeader *ih) { return !priv_load<PngPriv>(ih).interlaced; }

QimStatus png_open_row_reader(int fd, ImageHeader *ih, PixelOrder order, std::unique_ptr<RowReader> *out) {
    if (const QimStatus rc = check_image_size(ih, nullptr)) return rc;
    auto reader = make_nothrow<PngRowReader>();
    if (!reader) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = reader->open(fd, ih, order)) return rc;
    *out = std::move(reader);
    return QIM_OK;
}

bool png_can_write_rows(int32_t depth) { return depth == 1 || depth == 4 || depth == 8 || depth == 24; }

QimStatus png_open_row_writer(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const char *opt,
                              PixelOrder order, std::unique_ptr<RowWriter> *out) {
    EncodeSettings settings;
    if (const QimStatus rc = check_encode(ih, pal, opt, &settings)) return rc;
    auto writer = make_nothrow<PngRowWriter>();
    if (!writer) return QIM_OUT_OF_MEMORY;
    if (const QimStatus rc = writer->open(fd, ih, pal, settings, order)) return rc;
    *out = std::move(writer);
    return QIM_OK;
}

}  // namespace qim
