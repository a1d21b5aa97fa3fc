// GIF image sequences: a GIF89a file of several images of one size and depth
// written one frame a call (a graphic control extension with each frame's
// delay, the NETSCAPE2.0 loop extension, a global colour table and a local
// one for every frame whose palette differs from it), and the count of the
// images a GIF file holds.
#include "codecs.h"
#include "gif_parts.h"

namespace qim {

using namespace gif;

namespace {

// "GSEQ": the header's private area was set up by gif_write_begin.
constexpr uint32_t kSequenceTag = 0x51455347;

enum class SequenceState : int32_t { Open, Failed, Ended };

struct SequencePriv {
    uint32_t tag;
    SequenceState state;
    int32_t width, height, depth;
    int32_t frames;
    WriteOptions options;
    PaletteEntry global[256];
};
static_assert(sizeof(SequencePriv) <= sizeof(ImageHeader::priv));

bool writable_depth(int depth) { return depth == 1 || depth == 4 || depth == 8; }

// The state of a sequence in progress, or null for a header that
// gif_write_begin did not set up or whose size was changed since.
bool load_sequence(const ImageHeader *ih, SequencePriv *seq) {
    *seq = priv_load<SequencePriv>(ih);
    return seq->tag == kSequenceTag && seq->width == ih->width && seq->height == ih->height &&
           seq->depth == ih->depth && writable_depth(seq->depth);
}

// Ends the sequence after a short write: a broken file takes no more frames.
QimStatus fail(ImageHeader *ih, SequencePriv &seq) {
    seq.state = SequenceState::Failed;
    priv_store(ih, seq);
    return QIM_WRITE_FAILED;
}

bool same_table(const PaletteEntry *a, const PaletteEntry *b, int depth) {
    return std::memcmp(a, b, sizeof(PaletteEntry) << depth) == 0;
}

void put_loop_extension(WriteBuffer &out, int loop) {
    static const uint8_t head[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
    out.put(head, sizeof head);
    put16(out, loop);
    out.put(uint8_t(0));
}

// Each frame is a whole picture: with a transparent colour, the frame before
// is cleared to the background first, so that it does not show through.
void put_frame_control(WriteBuffer &out, const SequencePriv &seq, const uint8_t *data, int delay) {
    const bool transparent = seq.options.transparent;
    const uint8_t packed = transparent ? (2 << 2) | 1 : 0;
    const uint8_t t = transparent ? transparent_colour(seq.options, data, seq.depth) : 0;
    const uint8_t gce[4] = {0x21, 0xF9, 4, packed};
    out.put(gce, sizeof gce);
    put16(out, delay);
    out.put(t);
    out.put(uint8_t(0));
}

}  // namespace

QimStatus gif_write_begin(const char *, int fd, ImageHeader *ih, const PaletteEntry *pal, int loop,
                          const char *opt) {
    if (!writable_depth(ih->depth)) return QIM_NOT_SUPPORTED;
    if (QimStatus rc = check_image_size(ih, nullptr); rc != QIM_OK) return rc;
    if (ih->width > 0xFFFF || ih->height > 0xFFFF) return QIM_BAD_SIZE;
    if (!pal || loop < -1 || loop > 0xFFFF) return QIM_BAD_ARGUMENT;

    SequencePriv seq{};
    seq.tag = kSequenceTag;
    seq.state = SequenceState::Open;
    seq.width = ih->width;
    seq.height = ih->height;
    seq.depth = ih->depth;
    seq.options = parse_write_options(opt, ih);
    std::memcpy(seq.global, pal, sizeof(PaletteEntry) << ih->depth);

    auto out = write_buffer_open(fd);
    if (!out) return QIM_OUT_OF_MEMORY;
    out->put_text("GIF89a");
    put_screen(*out, seq.options, ih->depth, pal);
    if (loop >= 0) put_loop_extension(*out, loop);
    if (!out->flush()) return fail(ih, seq);
    priv_store(ih, seq);
    return QIM_OK;
}

QimStatus gif_write_frame(int fd, ImageHeader *ih, const PaletteEntry *pal, const uint8_t *data,
                          int delay) {
    SequencePriv seq;
    if (!load_sequence(ih, &seq) || seq.state == SequenceState::Ended) return QIM_BAD_ARGUMENT;
    if (seq.state == SequenceState::Failed) return QIM_WRITE_FAILED;
    if (!data || delay < 0 || delay > 0xFFFF) return QIM_BAD_ARGUMENT;
    if (seq.frames == INT32_MAX) return QIM_BAD_ARGUMENT;

    const PaletteEntry *local = pal && !same_table(pal, seq.global, seq.depth) ? pal : nullptr;
    auto out = write_buffer_open(fd);
    if (!out) return QIM_OUT_OF_MEMORY;
    put_frame_control(*out, seq, data, delay);
    put_image_descriptor(*out, seq.options, ih, local);
    if (QimStatus rc = put_image_data(*out, ih, data, seq.options.interlace, seq.options.threads); rc != QIM_OK) return rc;
    if (!out->flush()) return fail(ih, seq);
    ++seq.frames;
    priv_store(ih, seq);
    return QIM_OK;
}

QimStatus gif_write_end(int fd, ImageHeader *ih) {
    SequencePriv seq;
    if (!load_sequence(ih, &seq) || seq.state == SequenceState::Ended) return QIM_BAD_ARGUMENT;
    if (seq.state == SequenceState::Failed) return QIM_WRITE_FAILED;
    if (seq.frames == 0) return QIM_BAD_ARGUMENT;  // a file without an image is no picture
    const uint8_t trailer = kTrailer;
    if (!io_write_exact(fd, &trailer, 1)) return fail(ih, seq);
    seq.state = SequenceState::Ended;
    priv_store(ih, seq);
    return QIM_OK;
}

// ---- counting ---------------------------------------------------------------

namespace {

bool read_bytes(ByteReader &in, uint8_t *buf, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int c = in.next();
        if (c < 0) return false;
        buf[i] = uint8_t(c);
    }
    return true;
}

bool skip_bytes(ByteReader &in, size_t n) {
    for (; n > 0; --n)
        if (in.next() < 0) return false;
    return true;
}

}  // namespace

// The walk of gif_read_header over every block, counting the image
// descriptors (the indexes "index=" reaches).  Every block consumes at least
// one byte, so the work is bounded by the file's length.
QimStatus gif_query_n_images(const char *, int fd, int *n) {
    *n = 0;
    std::unique_ptr<ByteReader> reader = byte_reader_open(fd);
    if (!reader) return QIM_OUT_OF_MEMORY;
    ByteReader &in = *reader;

    uint8_t head[13];  // signature and logical screen descriptor
    if (!read_bytes(in, head, 6)) return QIM_READ_FAILED;
    if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0) return QIM_BAD_MAGIC;
    if (!read_bytes(in, head + 6, 7)) return QIM_READ_FAILED;
    if ((head[10] & 0x80) && !skip_bytes(in, size_t(3) << ((head[10] & 7) + 1))) return QIM_READ_FAILED;

    for (;;) {
        const int intro = in.next();
        if (intro < 0) return QIM_READ_FAILED;
        if (intro == kTrailer) return QIM_OK;
        if (intro == kExtension) {
            if (in.next() < 0 || skip_sub_blocks(in) != QIM_OK) return QIM_READ_FAILED;
            continue;
        }
        if (intro != kImageDescriptor) return kBadHeader;

        uint8_t desc[9];
        if (!read_bytes(in, desc, sizeof desc)) return QIM_READ_FAILED;
        const uint8_t flags = desc[8];
        if ((flags & 0x80) && !skip_bytes(in, size_t(3) << ((flags & 7) + 1))) return QIM_READ_FAILED;
        if (*n == INT32_MAX) return QIM_NOT_SUPPORTED;  // more than a count can say
        ++*n;  // the reader finds this image now; its data may still be cut short
        if (in.next() < 0 || skip_sub_blocks(in) != QIM_OK) return QIM_READ_FAILED;
    }
}

}  // namespace qim
