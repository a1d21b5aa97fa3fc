// TIFF writer: a little-endian file with one IFD and one strip,
// uncompressed or LZW, 1-bit pictures as bilevel (or with a palette), 4 and
// 8 bits with a palette, 24 bits as RGB; text tags from the options.
#include "codecs.h"
#include "parallel.h"
#include "progress.h"
#include "tiff_lzw.h"
#include "tiff_parts.h"

#include <algorithm>

namespace qim {

using namespace tiff;

namespace {

struct OutTag {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint8_t value[2 * 3 * 256];  // little-endian values (the largest is a ColorMap)
    uint32_t offset;             // where values of more than 4 bytes go
    size_t bytes() const { return size_t(count) * type_size(type); }
};

class TagList {
public:
    size_t size() const { return n_; }
    OutTag &operator[](size_t i) { return tags_[i]; }
    // Inserted before every tag with an equal or greater number.
    OutTag *add(uint16_t tag, uint16_t type, uint32_t count) {
        if (n_ == kMax) return nullptr;
        size_t at = 0;
        while (at < n_ && tags_[at].tag < tag) ++at;
        for (size_t i = n_; i > at; --i) tags_[i] = tags_[i - 1];
        ++n_;
        tags_[at] = OutTag{tag, type, count, {}, 0};
        return &tags_[at];
    }
    bool add_short(uint16_t tag, const uint16_t *v, uint32_t count) {
        OutTag *t = add(tag, kTypeShort, count);
        if (!t) return false;
        for (uint32_t i = 0; i < count; ++i) put_le16(t->value + 2 * i, v[i]);
        return true;
    }
    bool add_long(uint16_t tag, uint32_t v) {
        OutTag *t = add(tag, kTypeLong, 1);
        if (!t) return false;
        put_le32(t->value, v);
        return true;
    }
    bool add_text(uint16_t tag, const char *text, size_t len) {
        if (len + 1 > sizeof(OutTag::value)) len = sizeof(OutTag::value) - 1;
        OutTag *t = add(tag, kTypeAscii, uint32_t(len + 1));
        if (!t) return false;
        std::memcpy(t->value, text, len);
        t->value[len] = 0;
        return true;
    }
    OutTag *find(uint16_t tag) {
        for (size_t i = 0; i < n_; ++i)
            if (tags_[i].tag == tag) return &tags_[i];
        return nullptr;
    }

private:
    static constexpr size_t kMax = 24;
    OutTag tags_[kMax];
    size_t n_ = 0;
};

struct TextOption {
    const char *key;
    uint16_t tag;
};
const TextOption kTextOptions[] = {
    {"artist=", kTagArtist}, {"software=", kTagSoftware}, {"make=", kTagMake},
    {"model=", kTagModel}, {"hostcomputer=", kTagHostComputer},
    {"documentname=", kTagDocumentName}, {"pagename=", kTagPageName},
    {"imagedescription=", kTagImageDescription},
};

bool add_text_options(const char *opt, TagList *tags) {
    for (const TextOption &t : kTextOptions) {
        const char *at = find_option_key(opt, t.key);
        if (!at) continue;
        at += std::strlen(t.key);
        const size_t len = std::strcspn(at, " \t");  // commas belong to the text
        if (len && !tags->add_text(t.tag, at, len)) return false;
    }
    return true;
}

bool build_tags(const ImageHeader *ih, const PaletteEntry *pal, const char *opt, bool lzw,
                TagList *tags) {
    const uint16_t one = 1, compression = lzw ? kComprLzw : kComprNone;
    bool ok = tags->add_long(kTagImageWidth, uint32_t(ih->width)) &&
              tags->add_long(kTagImageLength, uint32_t(ih->height)) &&
              tags->add_long(kTagStripOffsets, 0) && tags->add_long(kTagStripByteCounts, 0) &&
              tags->add_short(kTagCompression, &compression, 1);
    if (ih->depth == 24) {
        const uint16_t bits[3] = {8, 8, 8}, three = 3, rgb = kPhotoRgb;
        ok = ok && tags->add_short(kTagSamplesPerPixel, &three, 1) &&
             tags->add_short(kTagBitsPerSample, bits, 3) &&
             tags->add_short(kTagPhotometric, &rgb, 1);
    } else if (ih->depth == 1 && !has_option(opt, "pal1bpp")) {
        const unsigned s0 = pal[0].r + pal[0].g + pal[0].b, s1 = pal[1].r + pal[1].g + pal[1].b;
        const uint16_t photo = s0 < s1 ? kPhotoBlackIsZero : kPhotoWhiteIsZero;
        ok = ok && tags->add_short(kTagSamplesPerPixel, &one, 1) &&
             tags->add_short(kTagBitsPerSample, &one, 1) &&
             tags->add_short(kTagPhotometric, &photo, 1);
    } else {
        const uint16_t bits = uint16_t(ih->depth), photo = kPhotoPalette;
        const size_t n = size_t(1) << ih->depth;
        uint16_t map[3 * 256];
        for (size_t i = 0; i < n; ++i) {
            map[i] = uint16_t(pal[i].r * 257);
            map[n + i] = uint16_t(pal[i].g * 257);
            map[2 * n + i] = uint16_t(pal[i].b * 257);
        }
        ok = ok && tags->add_short(kTagSamplesPerPixel, &one, 1) &&
             tags->add_short(kTagBitsPerSample, &bits, 1) &&
             tags->add_short(kTagPhotometric, &photo, 1) &&
             tags->add_short(kTagColorMap, map, uint32_t(3 * n));
    }
    return ok && add_text_options(opt, tags);
}

// Lays the values of more than 4 bytes out after the IFD, each on an even
// offset; returns the offset just past the last of them.
size_t place_values(TagList *tags) {
    size_t at = kIfdHeaderBytes + 2 + 12 * tags->size() + 4;
    for (size_t i = 0; i < tags->size(); ++i) {
        OutTag &t = (*tags)[i];
        if (t.bytes() <= 4) continue;
        t.offset = uint32_t(at);
        at += t.bytes() + (t.bytes() & 1);
    }
    return at;
}

// The IFD block (count, entries, next offset) and, with `values`, the
// values that follow it.
size_t encode_ifd(TagList *tags, uint8_t *buf, bool values) {
    uint8_t *p = buf;
    put_le16(p, uint32_t(tags->size()));
    p += 2;
    for (size_t i = 0; i < tags->size(); ++i, p += 12) {
        OutTag &t = (*tags)[i];
        put_le16(p, t.tag);
        put_le16(p + 2, t.type);
        put_le32(p + 4, t.count);
        std::memset(p + 8, 0, 4);
        if (t.bytes() <= 4) std::memcpy(p + 8, t.value, t.bytes());
        else put_le32(p + 8, t.offset);
    }
    put_le32(p, 0);
    p += 4;
    if (values) {
        for (size_t i = 0; i < tags->size(); ++i) {
            OutTag &t = (*tags)[i];
            if (t.bytes() <= 4) continue;
            std::memcpy(p, t.value, t.bytes());
            p += t.bytes();
            if (t.bytes() & 1) *p++ = 0;
        }
    }
    return size_t(p - buf);
}

// Writes the rows top row first, packed, red-green-blue at 24 bits.
QimStatus write_plain_strip(int fd, const ImageHeader *ih, const uint8_t *data) {
    const size_t stride = image_stride(ih->width, ih->depth);
    const size_t packed = (size_t(ih->width) * size_t(ih->depth) + 7) / 8;
    std::unique_ptr<uint8_t[]> row;
    if (ih->depth == 24 && !(row = alloc_array(packed))) return QIM_OUT_OF_MEMORY;
    // Short rows (a fax page's are 310 bytes) go out in large writes.
    std::unique_ptr<WriteBuffer> out = write_buffer_open(fd);
    if (!out) return QIM_OUT_OF_MEMORY;
    for (size_t y = size_t(ih->height); y-- > 0;) {
        progress_rows(int64_t(size_t(ih->height) - 1 - y));
        const uint8_t *src = data + stride * y;
        if (row) {
            swap_red_blue(src, row.get(), size_t(ih->width));
            src = row.get();
        }
        out->put(src, packed);
        if (!out->ok()) return QIM_WRITE_FAILED;
    }
    return out->flush() ? QIM_OK : QIM_WRITE_FAILED;
}

// Rows of packed bytes in one segment of an LZW strip: a picture of up to
// this many bytes is one segment, and a segment is the unit of work of one
// thread.
constexpr size_t kSegmentBytes = size_t(1) << 19;
// Segments from which threads pay for their tables (2 MiB each, zeroed):
// 512 x 512 x 24 (two segments) took 7.0 ms on one thread and 11.0 ms on
// two (bench/compare.sh, whole processes).
constexpr uint64_t kSegmentsForThreads = 4;

// Segments encoded side by side as jobs of a queue: each segment is a job
// as soon as its rows are there, run on the next free thread (or on the
// calling thread while it waits), and the calling thread writes the
// segments in order as they finish.  A slot holds a segment in flight: its
// codes, and the rows of a picture that comes a band at a time; a
// segment's slot is taken again once it is written.  Each thread keeps its
// own encoder, whose 2 MiB table stays in that core's caches from one
// segment to the next (a table for each slot, passed from thread to
// thread, cost half as much time again).
class SegmentQueue {
public:
    // For segments of seg_rows rows of `packed` bytes, of a picture of
    // `height` rows.  The rows come from `picture` (the library's buffer,
    // bottom-up, blue first at 24 bits) or, when it is null, are held in
    // the slots as hold() takes them (blue first when `blue_first`).
    QimStatus init(int fd, unsigned threads, size_t seg_rows, size_t height, size_t packed, size_t width,
                   const uint8_t *picture, size_t stride, bool blue_first) {
        seg_rows_ = seg_rows, height_ = height, packed_ = packed, width_ = width;
        picture_ = picture, stride_ = stride, swap_ = blue_first;
        segments_ = (height + seg_rows - 1) / seg_rows;
        slot_count_ = std::min({size_t(threads) + 1, JobQueue::kJobsInFlight, segments_});
        threads = std::min(threads, kMaxThreads);
        joined_ = make_nothrow<JoinedCodes>(fd);
        slots_.reset(new (std::nothrow) Slot[slot_count_]);
        encoders_.reset(new (std::nothrow) Encoder[threads]);
        if (!joined_ || !slots_ || !encoders_) return QIM_OUT_OF_MEMORY;
        for (size_t k = 0; k < slot_count_; ++k) {
            Slot &s = slots_[k];
            if (!s.codes.reserve(CodeBuffer::most_for(seg_rows * packed)) ||
                (!picture && !(s.rows = alloc_array(seg_rows * packed))))
                return QIM_OUT_OF_MEMORY;
        }
        for (unsigned k = 0; k < threads; ++k)
            if (!encoders_[k].lzw.init() || (swap_ && !(encoders_[k].row = alloc_array(packed)))) return QIM_OUT_OF_MEMORY;
        queue_ = make_nothrow<JobQueue>(threads, encode_job, this);
        return queue_ ? QIM_OK : QIM_OUT_OF_MEMORY;
    }
    size_t segments() const { return segments_; }

    // The next row of a picture held in the slots; false when a write fails.
    bool hold(const uint8_t *row) {
        const size_t seg = held_ / seg_rows_;
        if (held_ % seg_rows_ == 0 && !free_slot_for(seg)) return false;
        std::memcpy(slots_[seg % slot_count_].rows.get() + (held_ % seg_rows_) * packed_, row, packed_);
        if (++held_ % seg_rows_ == 0 || held_ == height_) queue_->submit();
        return true;
    }
    // Segment `seg` of a picture in memory (in order); false when a write fails.
    bool add(size_t seg) {
        if (!free_slot_for(seg)) return false;
        queue_->submit();
        return true;
    }
    // Writes every segment still in flight and the stream's last bits.
    bool finish() {
        while (written_ < queue_->submitted())
            if (!write_next()) return false;
        return joined_->finish();
    }

private:
    struct alignas(64) Slot {
        CodeBuffer codes;
        std::unique_ptr<uint8_t[]> rows;  // the segment's rows held
    };
    struct alignas(64) Encoder {
        LzwEncoder<CodeBuffer, lzw::DirectTable> lzw;
        std::unique_ptr<uint8_t[]> row;  // a row turned red first
        pthread_t thread{};
    };

    // The encoder of the calling thread: the one it took first.
    Encoder &encoder_of_this_thread() {
        const pthread_t me = pthread_self();
        std::lock_guard<std::mutex> lock(encoders_mutex_);
        for (unsigned k = 0; k < encoders_taken_; ++k)
            if (pthread_equal(encoders_[k].thread, me)) return encoders_[k];
        Encoder &e = encoders_[encoders_taken_++];  // (no more threads than encoders run jobs)
        e.thread = me;
        return e;
    }

    static void encode_job(void *ctx, size_t seg) { static_cast<SegmentQueue *>(ctx)->encode(seg); }
    void encode(size_t seg) {
        Slot &s = slots_[seg % slot_count_];
        Encoder &e = encoder_of_this_thread();
        s.codes.clear();
        e.lzw.begin(&s.codes, seg == 0);
        const size_t top = seg * seg_rows_, bottom = std::min(height_, top + seg_rows_);
        for (size_t y = top; y < bottom; ++y) {
            const uint8_t *src = picture_ ? picture_ + stride_ * (height_ - 1 - y) : s.rows.get() + (y - top) * packed_;
            if (e.row) {
                swap_red_blue(src, e.row.get(), width_);
                src = e.row.get();
            }
            e.lzw.feed(src, packed_);
        }
        e.lzw.end(seg + 1 == segments_);
    }
    // The slot of segment `seg` free: the segment that had it written.
    bool free_slot_for(size_t seg) {
        while (seg >= slot_count_ && written_ <= seg - slot_count_)
            if (!write_next()) return false;
        return true;
    }
    bool write_next() {
        queue_->wait(written_);
        Slot &s = slots_[written_ % slot_count_];
        ++written_;
        // (rows that come a band at a time are reported by the one who gives them)
        if (picture_) progress_rows(int64_t(std::min(height_, written_ * seg_rows_)));
        return joined_->write_next(s.codes);
    }

    size_t seg_rows_ = 0, height_ = 0, packed_ = 0, width_ = 0, segments_ = 0, slot_count_ = 0;
    const uint8_t *picture_ = nullptr;
    size_t stride_ = 0;
    bool swap_ = false;
    size_t held_ = 0, written_ = 0;  // rows held, segments written
    std::unique_ptr<JoinedCodes> joined_;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<Encoder[]> encoders_;
    std::mutex encoders_mutex_;
    unsigned encoders_taken_ = 0;
    std::unique_ptr<JobQueue> queue_;  // last: its helpers end before the slots go
};

// The rows of a segment, top row first, packed, red-green-blue at 24 bits.
template <typename Encoder>
void encode_segment(Encoder &lzw, const ImageHeader *ih, const uint8_t *data, size_t top, size_t bottom,
                    uint8_t *row, bool report) {
    const size_t stride = image_stride(ih->width, ih->depth);
    const size_t packed = (size_t(ih->width) * size_t(ih->depth) + 7) / 8;
    const size_t height = size_t(ih->height);
    for (size_t y = top; y < bottom; ++y) {
        const uint8_t *src = data + stride * (height - 1 - y);
        if (row) {
            swap_red_blue(src, row, size_t(ih->width));
            src = row;
        }
        lzw.feed(src, packed);
        if (report) progress_rows(int64_t(y + 1));
    }
}

// The picture's segments side by side, straight from its buffer.
QimStatus encode_side_by_side(int fd, const ImageHeader *ih, const uint8_t *data, size_t seg_rows, unsigned threads) {
    const size_t packed = (size_t(ih->width) * size_t(ih->depth) + 7) / 8;
    std::unique_ptr<SegmentQueue> queue = make_nothrow<SegmentQueue>();
    if (!queue) return QIM_OUT_OF_MEMORY;
    if (QimStatus rc = queue->init(fd, threads, seg_rows, size_t(ih->height), packed, size_t(ih->width), data,
                                   image_stride(ih->width, ih->depth), ih->depth == 24))
        return rc;
    for (size_t seg = 0; seg < queue->segments(); ++seg)
        if (!queue->add(seg)) return QIM_WRITE_FAILED;
    return queue->finish() ? QIM_OK : QIM_WRITE_FAILED;
}

QimStatus write_lzw_strip(int fd, const ImageHeader *ih, const uint8_t *data, unsigned asked) {
    const size_t packed = (size_t(ih->width) * size_t(ih->depth) + 7) / 8;
    const size_t height = size_t(ih->height);
    const size_t seg_rows = std::min(height, std::max<size_t>(1, kSegmentBytes / packed));
    const size_t segments = (height + seg_rows - 1) / seg_rows;
    const unsigned threads = segments > 1 ? threads_for(asked, segments, kSegmentsForThreads, kMaxWorkers) : 1;
    if (threads > 1) return encode_side_by_side(fd, ih, data, seg_rows, threads);

    // One thread: the segments one after another straight to the file,
    // through the fastest table.
    std::unique_ptr<CodeFile> out(new (std::nothrow) CodeFile(fd));
    if (!out) return QIM_OUT_OF_MEMORY;
    using Encoder = LzwEncoder<CodeFile, lzw::DirectTable>;
    std::unique_ptr<Encoder> lzw(new (std::nothrow) Encoder);
    std::unique_ptr<uint8_t[]> row;
    if (!lzw || !lzw->init() || (ih->depth == 24 && !(row = alloc_array(packed)))) return QIM_OUT_OF_MEMORY;
    for (size_t seg = 0; seg < segments; ++seg) {
        lzw->begin(out.get(), seg == 0);
        const size_t top = seg * seg_rows;
        encode_segment(*lzw, ih, data, top, std::min(height, top + seg_rows), row.get(), true);
        lzw->end(seg + 1 == segments);
    }
    return out->finish() ? QIM_OK : QIM_WRITE_FAILED;
}

// The file around the strip: header and IFD (with its values) written
// before the rows, the strip's offset and byte count put into the IFD after.
class FileLayout {
public:
    // The checks of the writer, then the header and IFD written at the
    // file's position; nothing is written when a check fails.
    QimStatus begin(int fd, const ImageHeader *ih, const PaletteEntry *pal, const char *opt, bool have_data) {
        if (ih->depth != 1 && ih->depth != 4 && ih->depth != 8 && ih->depth != 24) return QIM_NOT_SUPPORTED;
        ImageSize size;
        if (QimStatus rc = check_image_size(ih, &size)) return rc;
        if (!have_data || (ih->depth != 24 && !pal)) return QIM_BAD_ARGUMENT;
        fd_ = fd;
        lzw_ = has_option(opt, "lzw");
        tags_.reset(new (std::nothrow) TagList);
        if (!tags_ || !build_tags(ih, pal, opt, lzw_, tags_.get())) return QIM_OUT_OF_MEMORY;
        if ((base_ = io_seek(fd, 0, 1)) < 0) return QIM_WRITE_FAILED;
        strip_start_ = place_values(tags_.get());
        if (!(block_ = alloc_array(strip_start_))) return QIM_OUT_OF_MEMORY;
        block_[0] = 'I';
        block_[1] = 'I';
        put_le16(block_.get() + 2, 42);
        put_le32(block_.get() + 4, kIfdHeaderBytes);
        encode_ifd(tags_.get(), block_.get() + kIfdHeaderBytes, true);
        return io_write_exact(fd, block_.get(), strip_start_) ? QIM_OK : QIM_WRITE_FAILED;
    }
    bool lzw() const { return lzw_; }

    // After the strip: its offset and byte count into the IFD.
    QimStatus finish() {
        const long end = io_seek(fd_, 0, 1);
        if (end < 0) return QIM_WRITE_FAILED;
        const uint64_t strip_bytes = uint64_t(end - base_) - strip_start_;
        if (uint64_t(end - base_) > UINT32_MAX) return QIM_BAD_SIZE;  // offsets are 32-bit
        put_le32(tags_->find(kTagStripOffsets)->value, uint32_t(strip_start_));
        put_le32(tags_->find(kTagStripByteCounts)->value, uint32_t(strip_bytes));
        const size_t ifd_bytes = encode_ifd(tags_.get(), block_.get(), false);
        if (!io_seek_to(fd_, base_ + long(kIfdHeaderBytes)) || !io_write_exact(fd_, block_.get(), ifd_bytes))
            return QIM_WRITE_FAILED;
        return QIM_OK;
    }

private:
    int fd_ = -1;
    bool lzw_ = false;
    long base_ = 0;
    size_t strip_start_ = 0;
    std::unique_ptr<TagList> tags_;
    std::unique_ptr<uint8_t[]> block_;
};

// Rows that come a band at a time, from the top, into the one strip: as they
// are (red first at 24 bits) or through LZW, cut into the same segments as
// the whole picture's strip, so that the file is the same -- on one
// encoder, or a round of segments side by side.
class TiffRowWriter final : public RowWriter {
public:
    TiffRowWriter(const ImageHeader *ih, PixelOrder order)
        : width_(size_t(ih->width)), height_(size_t(ih->height)), depth_(ih->depth),
          packed_((width_ * size_t(depth_) + 7) / 8), swap_(depth_ == 24 && order == kBlueFirst) {}

    QimStatus open(int fd, const ImageHeader *ih, const PaletteEntry *pal, const char *opt) {
        if (QimStatus rc = layout_.begin(fd, ih, pal, opt, true)) return rc;
        if (swap_ && !(row_ = alloc_array(packed_))) return QIM_OUT_OF_MEMORY;
        fd_ = fd;
        if (!layout_.lzw()) return (plain_ = write_buffer_open(fd)) ? QIM_OK : QIM_OUT_OF_MEMORY;
        seg_rows_ = std::min(height_, std::max<size_t>(1, kSegmentBytes / packed_));
        segments_ = (height_ + seg_rows_ - 1) / seg_rows_;
        const unsigned threads = segments_ > 1 ? threads_for(threads_from_options(opt), segments_, kSegmentsForThreads, kMaxWorkers) : 1;
        if (threads > 1) {
            queue_ = make_nothrow<SegmentQueue>();
            if (!queue_) return QIM_OUT_OF_MEMORY;
            return queue_->init(fd, threads, seg_rows_, height_, packed_, width_, nullptr, 0, swap_);
        }
        out_.reset(new (std::nothrow) CodeFile(fd));
        lzw_.reset(new (std::nothrow) Encoder);
        if (!out_ || !lzw_ || !lzw_->init()) return QIM_OUT_OF_MEMORY;
        return QIM_OK;
    }

    QimStatus write_rows(uint8_t *band, size_t rows) override {
        const size_t stride = image_stride(int64_t(width_), depth_);
        if (queue_) {
            for (size_t i = 0; i < rows; ++i)
                if (!queue_->hold(band + i * stride)) return QIM_WRITE_FAILED;
            return QIM_OK;
        }
        for (size_t i = 0; i < rows; ++i, ++y_) {
            const uint8_t *src = band + i * stride;
            if (swap_) {
                swap_red_blue(src, row_.get(), width_);
                src = row_.get();
            }
            if (!lzw_) {
                plain_->put(src, packed_);
                if (!plain_->ok()) return QIM_WRITE_FAILED;
                continue;
            }
            const size_t seg = y_ / seg_rows_;
            if (y_ % seg_rows_ == 0) lzw_->begin(out_.get(), seg == 0);
            lzw_->feed(src, packed_);
            if ((y_ + 1) % seg_rows_ == 0 || y_ + 1 == height_) lzw_->end(seg + 1 == segments_);
        }
        return QIM_OK;
    }

    QimStatus finish() override {
        if (out_ && !out_->finish()) return QIM_WRITE_FAILED;
        if (queue_ && !queue_->finish()) return QIM_WRITE_FAILED;
        if (plain_ && !plain_->flush()) return QIM_WRITE_FAILED;
        return layout_.finish();
    }

private:
    using Encoder = LzwEncoder<CodeFile, lzw::DirectTable>;
    size_t width_, height_;
    int32_t depth_;
    size_t packed_;
    bool swap_;
    int fd_ = -1;
    FileLayout layout_;
    std::unique_ptr<uint8_t[]> row_;
    size_t seg_rows_ = 0, segments_ = 0, y_ = 0;
    std::unique_ptr<CodeFile> out_;
    std::unique_ptr<Encoder> lzw_;
    std::unique_ptr<WriteBuffer> plain_;  // the rows of an uncompressed strip
    std::unique_ptr<SegmentQueue> queue_;  // LZW side by side
};

}  // namespace

QimStatus tiff_write(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal,
                     const uint8_t *data, const char *opt) {
    std::unique_ptr<FileLayout> layout(new (std::nothrow) FileLayout);
    if (!layout) return QIM_OUT_OF_MEMORY;
    if (QimStatus rc = layout->begin(fd, ih, pal, opt, data != nullptr)) return rc;
    const QimStatus rc =
        layout->lzw() ? write_lzw_strip(fd, ih, data, threads_from_options(opt)) : write_plain_strip(fd, ih, data);
    return rc ? rc : layout->finish();
}

bool tiff_can_write_rows(int32_t depth) { return depth == 1 || depth == 4 || depth == 8 || depth == 24; }

QimStatus tiff_open_row_writer(const char *, int fd, const ImageHeader *ih, const PaletteEntry *pal, const char *opt,
                               PixelOrder order, std::unique_ptr<RowWriter> *out) {
    auto writer = make_nothrow<TiffRowWriter>(ih, order);
    if (!writer) return QIM_OUT_OF_MEMORY;
    if (QimStatus rc = writer->open(fd, ih, pal, opt)) return rc;
    *out = std::move(writer);
    return QIM_OK;
}

}  // namespace qim
