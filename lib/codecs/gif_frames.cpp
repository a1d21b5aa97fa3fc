// GIF frames as a viewer shows them: every image of the file composed onto
// the logical screen at its place (clipped to the screen), over what the
// frames before it left there, as each one's graphic control extension asks
// (its delay, its transparent index, and its disposal: left in place,
// cleared to the background colour, or put back as it was before it).
//
// The file is read once from the front.  gif_read_begin walks every block
// (counting the images, finding the loop count and whether all images share
// one colour table) and then sets the reader back to the first block after
// the global colour table; each gif_read_frame goes on from where the one
// before ended, through one buffered reader that lives as long as the
// sequence.  The screen is kept in the sequence's own memory: as colour
// indexes when every image uses one table (the frames are then pictures of
// that table's depth), else as blue, green, red (24-bit frames).
#include "codecs.h"
#include "gif_parts.h"
#include "read_limits.h"

#include <algorithm>
#include <mutex>

namespace qim {

using namespace gif;

namespace {

constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kApplication = 0xFF;

// "GRSQ": the header's private area was set up by gif_read_begin.
constexpr uint32_t kReadTag = 0x51535247;

enum Disposal { kUnspecified = 0, kKeep = 1, kBackground = 2, kPrevious = 3 };

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1), on the screen
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

int depth_for_table_bits(int bits) { return bits == 1 ? 1 : bits <= 4 ? 4 : 8; }

// What the graphic control extension before an image says about it.
struct Control {
    int delay = 0;
    int disposal = kUnspecified;
    int transparent = -1;
};

struct Sequence {
    Sequence *next_live = nullptr;  // the list of sequences begun and not ended

    std::unique_ptr<ByteReader> in;
    int width = 0, height = 0;  // the screen
    int depth = 8;              // of the frames handed out: 1, 4, 8, or 24
    bool rgb = false;           // composing colours rather than indexes
    bool errok = false;
    int global_bits = 1;
    uint8_t global[768] = {};
    uint8_t background = 0;  // the index the screen shows where no image is (indexes)
    uint8_t background_rgb[3] = {};

    // The screen, top row first, one byte an index or three (B, G, R).
    size_t pixel_bytes = 1;
    std::unique_ptr<uint8_t[]> screen;
    std::unique_ptr<uint8_t[]> saved;  // the screen under the last image that asked for "previous"
    std::unique_ptr<uint8_t[]> image;  // the current image's indexes, library layout
    size_t image_capacity = 0;

    int frames = 0;       // the images in the file
    int frames_read = 0;  // handed out so far (past the last, the walk meets the trailer)
    QimStatus failed = QIM_OK;  // once set, every later frame gives it

    // What the last frame handed out leaves for the next one to undo.
    int pending = kUnspecified;
    Rect pending_rect;
};

struct ReadPriv {
    uint32_t tag;
    int32_t width, height, depth;
    Sequence *sequence;
};
static_assert(sizeof(ReadPriv) <= sizeof(ImageHeader::priv));

// ---- the sequences begun -----------------------------------------------------
//
// A header's private area names its sequence; the name is only ever used
// once it has been found in this list, so a header copied after its
// sequence ended, or made up, is refused rather than followed.

std::mutex g_live_mutex;
Sequence *g_live = nullptr;

void add_live(Sequence *s) {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    s->next_live = g_live;
    g_live = s;
}

bool is_live(const Sequence *s) {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    for (const Sequence *p = g_live; p; p = p->next_live)
        if (p == s) return true;
    return false;
}

void remove_live(Sequence *s) {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    for (Sequence **p = &g_live; *p; p = &(*p)->next_live)
        if (*p == s) {
            *p = s->next_live;
            return;
        }
}

Sequence *sequence_of(const ImageHeader *ih) {
    const ReadPriv priv = priv_load<ReadPriv>(ih);
    if (priv.tag != kReadTag || !priv.sequence || !is_live(priv.sequence)) return nullptr;
    const Sequence *s = priv.sequence;
    if (priv.width != ih->width || priv.height != ih->height || priv.depth != ih->depth ||
        s->width != ih->width || s->height != ih->height || s->depth != ih->depth)
        return nullptr;
    return priv.sequence;
}

// ---- walking blocks ----------------------------------------------------------

// One sub-block into buf (room for 255 bytes); its length, 0 for the
// terminator, -1 when the file ends first.
int read_sub_block(ByteReader &in, uint8_t *buf) {
    const int len = in.next();
    if (len <= 0) return len;
    return in.read(buf, size_t(len)) == size_t(len) ? len : -1;
}

// An extension, after its introducer: a graphic control extension fills
// *control, a looping application extension ("NETSCAPE2.0" or
// "ANIMEXTS1.0", sub-block 1) sets *loop; the rest is skipped.
QimStatus read_extension(ByteReader &in, Control *control, int *loop) {
    const int label = in.next();
    if (label < 0) return QIM_READ_FAILED;
    uint8_t block[255];
    int len = read_sub_block(in, block);
    if (len < 0) return QIM_READ_FAILED;
    if (len == 0) return QIM_OK;
    if (label == kGraphicControl && len >= 4 && control) {
        control->disposal = (block[0] >> 2) & 7;
        control->delay = get_le16(block + 1);
        control->transparent = (block[0] & 1) ? block[3] : -1;
    } else if (label == kApplication && len == 11 &&
               (std::memcmp(block, "NETSCAPE2.0", 11) == 0 || std::memcmp(block, "ANIMEXTS1.0", 11) == 0)) {
        len = read_sub_block(in, block);
        if (len < 0) return QIM_READ_FAILED;
        if (len == 0) return QIM_OK;
        if (len >= 3 && block[0] == 1 && loop) *loop = get_le16(block + 1);
    }
    return skip_sub_blocks(in);
}

// An image descriptor, after its introducer, and its local colour table.
struct Descriptor {
    int left, top, width, height;
    bool interlaced;
    int local_bits;  // 0: no local table
    uint8_t local[768];
};

QimStatus read_descriptor(ByteReader &in, Descriptor *d) {
    uint8_t desc[9];
    if (in.read(desc, sizeof desc) != sizeof desc) return QIM_READ_FAILED;
    d->left = get_le16(desc);
    d->top = get_le16(desc + 2);
    d->width = get_le16(desc + 4);
    d->height = get_le16(desc + 6);
    d->interlaced = (desc[8] & 0x40) != 0;
    d->local_bits = (desc[8] & 0x80) ? (desc[8] & 7) + 1 : 0;
    if (d->local_bits) {
        const size_t size = size_t(3) << d->local_bits;
        if (in.read(d->local, size) != size) return QIM_READ_FAILED;
    }
    return QIM_OK;
}

// Whether an image with this local table can be shown in indexes of the
// global table: its colours are the global table's first ones.
bool fits_global(const Sequence &s, const Descriptor &d, bool has_global) {
    if (!d.local_bits) return true;
    return has_global && d.local_bits <= s.global_bits &&
           std::memcmp(d.local, s.global, size_t(3) << d.local_bits) == 0;
}

// ---- the walk of gif_read_begin ------------------------------------------------

struct Survey {
    int images = 0;
    int loop = -1;
    bool one_table = true;     // every image shows in indexes of the global table
    int first_local_bits = 0;  // without a global table: the first image's local table
    uint8_t first_local[768] = {};
    bool locals_agree = true;  // ... and every image has a local table equal to it
    int right = 0, bottom = 0; // the images' extent, for a screen of no size
};

// Every block of the file.  A file cut short, or a block of another kind
// where a block should begin, ends the walk with the images found before it:
// gif_read_frame meets the fault when it comes to it.
QimStatus survey(ByteReader &in, const Sequence &s, bool has_global, Survey *out) {
    for (;;) {
        const int intro = in.next();
        if (intro < 0 || intro == kTrailer) return QIM_OK;
        if (intro == kExtension) {
            if (read_extension(in, nullptr, &out->loop) != QIM_OK) return QIM_OK;
            continue;
        }
        if (intro != kImageDescriptor) return QIM_OK;
        Descriptor d;
        if (read_descriptor(in, &d) != QIM_OK) return QIM_OK;
        if (out->images == INT32_MAX) return QIM_NOT_SUPPORTED;  // more than a count can say
        if (out->images == 0 && d.local_bits) {
            out->first_local_bits = d.local_bits;
            std::memcpy(out->first_local, d.local, sizeof d.local);
        }
        if (d.local_bits != out->first_local_bits ||
            (d.local_bits && std::memcmp(d.local, out->first_local, size_t(3) << d.local_bits) != 0))
            out->locals_agree = false;
        if (!fits_global(s, d, has_global)) out->one_table = false;
        out->right = std::max(out->right, d.left + d.width);
        out->bottom = std::max(out->bottom, d.top + d.height);
        ++out->images;
        if (in.next() < 0 || skip_sub_blocks(in) != QIM_OK) return QIM_OK;  // its data
    }
}

// ---- composing -----------------------------------------------------------------

uint8_t *screen_row(Sequence &s, int y) { return s.screen.get() + size_t(y) * size_t(s.width) * s.pixel_bytes; }

void fill_rect(Sequence &s, const Rect &r) {
    for (int y = r.y0; y < r.y1; ++y) {
        uint8_t *p = screen_row(s, y) + size_t(r.x0) * s.pixel_bytes;
        if (!s.rgb) {
            std::memset(p, s.background, size_t(r.x1 - r.x0));
        } else {
            for (int x = r.x0; x < r.x1; ++x, p += 3) std::memcpy(p, s.background_rgb, 3);
        }
    }
}

// Copies the rectangle of the screen to or from `saved` (laid out as the screen).
void copy_rect(Sequence &s, const Rect &r, bool save) {
    const size_t row = size_t(s.width) * s.pixel_bytes;
    for (int y = r.y0; y < r.y1; ++y) {
        uint8_t *a = screen_row(s, y) + size_t(r.x0) * s.pixel_bytes;
        uint8_t *b = s.saved.get() + size_t(y) * row + size_t(r.x0) * s.pixel_bytes;
        const size_t n = size_t(r.x1 - r.x0) * s.pixel_bytes;
        if (save) std::memcpy(b, a, n);
        else std::memcpy(a, b, n);
    }
}

// What draws an image onto the screen: the image, what its control says,
// its colour table, and its rectangle on the screen.
struct Drawing {
    Sequence *s;
    const Descriptor *d;
    const Control *c;
    const uint8_t *table;
    Rect r;
};

// Draws row y (on the screen) of an image, whose pixels (8-bit, the image's
// whole row) are at src, inside the rectangle; transparent pixels are left out.
void draw_row(const Drawing &g, int y, const uint8_t *src) {
    Sequence &s = *g.s;
    const Rect &r = g.r;
    const int transparent = g.c->transparent;
    src += r.x0 - g.d->left;
    uint8_t *dst = screen_row(s, y) + size_t(r.x0) * s.pixel_bytes;
    const int n = r.x1 - r.x0;
    if (!s.rgb) {
        if (transparent < 0) {
            std::memcpy(dst, src, size_t(n));
        } else {
            for (int x = 0; x < n; ++x)
                if (src[x] != transparent) dst[x] = src[x];
        }
    } else {
        for (int x = 0; x < n; ++x, dst += 3) {
            if (src[x] == transparent) continue;
            const uint8_t *rgb = g.table + 3 * src[x];
            dst[0] = rgb[2], dst[1] = rgb[1], dst[2] = rgb[0];
        }
    }
}

// Draws the decoded image (8-bit, library layout) onto the screen.
void draw_image(const Drawing &g) {
    const size_t stride = image_stride(g.d->width, 8);
    for (int y = g.r.y0; y < g.r.y1; ++y)
        draw_row(g, y, g.s->image.get() + size_t(g.d->height - 1 - (y - g.d->top)) * stride);
}

// A row of an image that does not fit the screen, drawn as it is decoded.
void draw_decoded_row(void *ctx, int image_y, const uint8_t *row) {
    const Drawing &g = *static_cast<const Drawing *>(ctx);
    const int y = g.d->top + image_y;
    if (y >= g.r.y0 && y < g.r.y1 && g.r.x1 > g.r.x0) draw_row(g, y, row);
}

// The screen into the caller's buffer: bottom row first, padded rows.
void put_screen_rows(Sequence &s, uint8_t *data) {
    const size_t stride = image_stride(s.width, s.depth);
    for (int y = 0; y < s.height; ++y) {
        const uint8_t *src = screen_row(s, y);
        uint8_t *dst = data + size_t(s.height - 1 - y) * stride;
        std::memset(dst, 0, stride);
        switch (s.depth) {
        case 24: std::memcpy(dst, src, size_t(s.width) * 3); break;
        case 8: std::memcpy(dst, src, size_t(s.width)); break;
        case 4:
            for (int x = 0; x < s.width; ++x) dst[x >> 1] |= uint8_t((src[x] & 15) << ((x & 1) ? 0 : 4));
            break;
        default:
            for (int x = 0; x < s.width; ++x) dst[x >> 3] |= uint8_t((src[x] & 1) << (7 - (x & 7)));
            break;
        }
    }
}

// The image's rectangle on the screen.
Rect clip(const Sequence &s, const Descriptor &d) {
    Rect r;
    r.x0 = std::min(d.left, s.width);
    r.y0 = std::min(d.top, s.height);
    r.x1 = std::min(d.left + d.width, s.width);
    r.y1 = std::min(d.top + d.height, s.height);
    return r;
}

// Room for the decoded image.
bool reserve_image(Sequence &s, size_t bytes) {
    if (bytes <= s.image_capacity) return true;
    s.image = alloc_array<uint8_t>(bytes);
    s.image_capacity = s.image ? bytes : 0;
    return bool(s.image);
}

// Where the next image begins: its graphic control and descriptor.
QimStatus next_image(Sequence &s, Control *control, Descriptor *d) {
    ByteReader &in = *s.in;
    for (;;) {
        const int intro = in.next();
        if (intro < 0) return QIM_READ_FAILED;
        if (intro == kTrailer) return kNoSuchImage;
        if (intro == kExtension) {
            if (QimStatus rc = read_extension(in, control, nullptr); rc != QIM_OK) return rc;
            continue;
        }
        if (intro != kImageDescriptor) return kBadHeader;
        return read_descriptor(in, d);
    }
}

QimStatus read_frame(Sequence &s, uint8_t *data, QimFrameInfo *info) {
    if (!s.screen) {
        if (!(s.screen = alloc_array<uint8_t>(size_t(s.width) * size_t(s.height) * s.pixel_bytes)))
            return QIM_OUT_OF_MEMORY;
        fill_rect(s, Rect{0, 0, s.width, s.height});
    }
    // What the frame before left to undo.
    if (s.pending == kBackground) fill_rect(s, s.pending_rect);
    else if (s.pending == kPrevious && s.saved) copy_rect(s, s.pending_rect, false);
    s.pending = kUnspecified;

    Control control;
    Descriptor d;
    if (QimStatus rc = next_image(s, &control, &d); rc != QIM_OK) return rc;
    const Rect r = clip(s, d);
    const int bits = d.local_bits ? d.local_bits : s.global_bits;
    const uint8_t *table = d.local_bits ? d.local : s.global;

    if (control.disposal == kPrevious && !r.empty()) {
        if (!s.saved && !(s.saved = alloc_array<uint8_t>(size_t(s.width) * size_t(s.height) * s.pixel_bytes)))
            return QIM_OUT_OF_MEMORY;
        copy_rect(s, r, true);
    }

    QimStatus result = QIM_OK;
    if (d.width == 0 || d.height == 0) {
        // An image of no pixels: its data are read past, the screen stays.
        if (s.in->next() < 0 || skip_sub_blocks(*s.in) != QIM_OK) return QIM_READ_FAILED;
    } else {
        ImageHeader ih{};
        ih.width = d.width, ih.height = d.height, ih.depth = 8;
        // The caller's limit on one image's pixels holds for every image, as
        // for the screen.
        if (int64_t(d.width) * int64_t(d.height) > current_limits().max_pixels) return QIM_LIMIT_PIXELS;
        const ImageData data{bits, d.interlaced, s.errok, true};
        const Drawing drawing{&s, &d, &control, table, r};
        bool terminated = false;
        ProgressCall progress(&ih);  // the image's own rows
        if (d.left + d.width <= s.width && d.top + d.height <= s.height) {
            // Inside the screen: decoded whole (no larger than the screen),
            // then drawn.
            ImageSize size;
            if (QimStatus rc = check_image_size(&ih, &size); rc != QIM_OK) return rc;
            if (!reserve_image(s, size.bytes)) return QIM_OUT_OF_MEMORY;
            result = decode_image_data(*s.in, data, &ih, s.image.get(), &terminated);
            if (result == QIM_OUT_OF_MEMORY || result == kBadCodeSize) return result;
            draw_image(drawing);  // the rows decoded are shown, whatever the status
        } else {
            // Past the screen's edges: a row at a time, the part on the
            // screen drawn as it comes, so that what the image claims to be
            // costs no memory.
            result = decode_image_rows(*s.in, data, d.width, d.height, RowHandler{draw_decoded_row, (void *)&drawing},
                                       &terminated);
            if (result == QIM_OUT_OF_MEMORY || result == kBadCodeSize) return result;
        }
        if (!terminated && skip_sub_blocks(*s.in) != QIM_OK && result == QIM_OK && !s.errok)
            result = QIM_READ_FAILED;
    }

    put_screen_rows(s, data);
    s.pending = control.disposal;
    s.pending_rect = r;
    if (info) {
        info->delay = control.delay;
        info->disposal = control.disposal;
        info->transparent = control.transparent;
        info->left = d.left, info->top = d.top, info->width = d.width, info->height = d.height;
    }
    return result;
}

}  // namespace

// ---- handlers ------------------------------------------------------------------

QimStatus gif_read_begin(const char *, int fd, ImageHeader *ih, PaletteEntry *pal, QimSequenceInfo *info,
                         const char *opt) {
    std::unique_ptr<Sequence> s(new (std::nothrow) Sequence);
    if (!s) return QIM_OUT_OF_MEMORY;
    s->errok = has_option(opt, "errok");
    if (!(s->in = byte_reader_open(fd))) return QIM_OUT_OF_MEMORY;
    ByteReader &in = *s->in;

    uint8_t head[13];  // signature and logical screen descriptor
    if (in.read(head, 6) != 6) return QIM_READ_FAILED;
    if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0) return QIM_BAD_MAGIC;
    if (in.read(head + 6, 7) != 7) return QIM_READ_FAILED;
    const bool has_global = (head[10] & 0x80) != 0;
    s->global_bits = (head[10] & 7) + 1;
    if (has_global) {
        const size_t size = size_t(3) << s->global_bits;
        if (in.read(s->global, size) != size) return QIM_READ_FAILED;
    } else {
        s->global_bits = 1;
        s->global[3] = s->global[4] = s->global[5] = 255;  // black, white
    }
    const long first_block = qim_io_lseek(fd, 0, 1) - long(in.buffered());

    Survey survey_result;
    if (QimStatus rc = survey(in, *s, has_global, &survey_result); rc != QIM_OK) return rc;
    if (survey_result.images == 0) return kNoSuchImage;

    // Without a global table, images that all carry one same local table
    // are shown in its indexes.
    if (!has_global && survey_result.locals_agree && survey_result.first_local_bits) {
        s->global_bits = survey_result.first_local_bits;
        std::memcpy(s->global, survey_result.first_local, sizeof s->global);
        survey_result.one_table = true;
    }
    s->width = get_le16(head + 6);
    s->height = get_le16(head + 8);
    if (s->width == 0) s->width = survey_result.right;  // a screen of no size: the images' extent
    if (s->height == 0) s->height = survey_result.bottom;
    s->rgb = !survey_result.one_table;
    s->depth = s->rgb ? 24 : depth_for_table_bits(s->global_bits);
    s->pixel_bytes = s->rgb ? 3 : 1;
    const uint8_t bg = head[11];
    s->background = bg < (1 << s->global_bits) ? bg : 0;
    if (has_global) {
        const uint8_t *c = s->global + 3 * size_t(s->background);
        s->background_rgb[0] = c[2], s->background_rgb[1] = c[1], s->background_rgb[2] = c[0];
    }

    // The screen itself is made by the first frame, once the caller has
    // seen its size (and allocated as much for the frames).
    if (QimStatus rc = check_image_size(s->width, s->height, s->depth, nullptr); rc != QIM_OK) return rc;
    s->frames = survey_result.images;

    // Back to the first block, with an empty buffer.
    if (first_block < 0 || qim_io_lseek(fd, first_block, 0) != first_block) return QIM_READ_FAILED;
    if (!(s->in = byte_reader_open(fd))) return QIM_OUT_OF_MEMORY;

    ih->width = s->width;
    ih->height = s->height;
    ih->depth = s->depth;
    if (!s->rgb && pal) {
        for (int i = 0; i < (1 << s->depth); ++i) pal[i] = {128, 128, 128};
        for (int i = 0; i < (1 << s->global_bits); ++i)
            pal[i] = {s->global[3 * i], s->global[3 * i + 1], s->global[3 * i + 2]};
    }
    if (info) {
        info->n_frames = s->frames;
        info->loop = survey_result.loop;
    }
    ReadPriv priv{kReadTag, ih->width, ih->height, ih->depth, s.get()};
    priv_store(ih, priv);
    add_live(s.release());
    return QIM_OK;
}

QimStatus gif_read_frame(int, ImageHeader *ih, uint8_t *data, QimFrameInfo *info) {
    Sequence *s = sequence_of(ih);
    if (!s) return QIM_BAD_ARGUMENT;
    if (s->failed != QIM_OK) return s->failed;
    const QimStatus rc = read_frame(*s, data, info);
    // A frame that could not be read leaves the file somewhere in its
    // middle: the frames after it are not to be had.
    if (rc != QIM_OK) s->failed = rc;
    ++s->frames_read;
    return rc;
}

QimStatus gif_read_end(int, ImageHeader *ih) {
    Sequence *s = sequence_of(ih);
    if (!s) return QIM_BAD_ARGUMENT;
    remove_live(s);
    delete s;
    ReadPriv priv{};
    priv_store(ih, priv);
    return QIM_OK;
}

}  // namespace qim
