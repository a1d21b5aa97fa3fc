// The limits a caller sets (qim_set_limits): each one just under and just
// over, its own status and a text that names it; and the stop a progress
// hook may ask for.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the limits and the stop request of the library by writing small files into memfs, setting
// a limit or a hook, then calling the library and comparing statuses. Helpers write a GIF of
// several frames, read headers on a fresh or a shared handle, and build a PCX whose size is out of
// proportion to its pixel. Limits and hook are state inside the library that outlives a call, so
// the fixture resets them around every test. Test files have to be written before the hook under
// test is installed, because a stop request ends writes as well as reads.
class Limits : public ::testing::Test {
protected:
    void SetUp() override {
        memfs::install();
        // A null pointer puts all limits back to their defaults, which
        // DefaultsAndTextsNameTheLimit relies on when it reads them first thing.
        qim_set_limits(nullptr);
    }
    void TearDown() override {
        qim_set_limits(nullptr);
        // The hook's context is usually a local of the test body, gone by now, so the hook must
        // not stay installed for the next test.
        qim_set_progress(nullptr, nullptr);
        memfs::install_host();
    }
};

// The other fields stay 0, which the library takes as "keep the default", so a case built with
// this can fail on the chosen limit alone. For the same reason `value` has to be above 0 to have
// an effect.
QimLimits only(int64_t QimLimits::*field, int64_t value) {
    QimLimits l{};
    l.*field = value;
    return l;
}

// A GIF file of `n` frames of 8 x 4 at 8 bits.
void write_gif(const char *fn, int n) {
    const testimg::Image img = testimg::pattern_image(8, 4, 8);
    ImageHeader ih = img.ih;
    const int fd = qim_io_create(fn, QIM_MODE_WRITE);
    ASSERT_EQ(qim_write_begin(fn, fd, QIM_FT_GIF, &ih, img.pal, -1, ""), QIM_OK);
    for (int i = 0; i < n; ++i) ASSERT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, nullptr, img.data.data(), 0), QIM_OK);
    ASSERT_EQ(qim_write_end(fd, QIM_FT_GIF, &ih), QIM_OK);
    qim_io_close(fd);
}

// Opens a handle of its own for the one read, so nothing counted by an earlier call weighs on it:
// image 2 of three.gif passes a limit of 32 bytes here, while reading images 0 to 2 on one handle
// needs 96.
QimStatus header_of(const char *fn, int ft, const char *opt, ImageHeader *ih) {
    const int fd = qim_io_open(fn, QIM_MODE_READ);
    const QimStatus rc = qim_read_header(fn, fd, ft, ih, opt);
    qim_io_close(fd);
    return rc;
}

// The images 0..n-1 of a file read one after another on one handle, as a
// caller that shows them all does; the first failing status.
QimStatus read_all_headers(const char *fn, int n) {
    // The handle is shared by all reads on purpose, as the byte count adds up over it: 32, 64,
    // then 96. With a limit of 95 the third read is the one that fails.
    const int fd = qim_io_open(fn, QIM_MODE_READ);
    QimStatus rc = QIM_OK;
    for (int k = 0; k < n && rc == QIM_OK; ++k) {
        ImageHeader ih{};
        const std::string opt = "index=" + std::to_string(k);
        rc = qim_read_header(fn, fd, QIM_FT_GIF, &ih, opt.c_str());
    }
    qim_io_close(fd);
    return rc;
}

// `*n` matters on failure too: a count stopped by max_images still reports the images counted up
// to the limit.
QimStatus count_images(const char *fn, int *n) {
    const int fd = qim_io_open(fn, QIM_MODE_READ);
    const QimStatus rc = qim_query_n_images(fn, fd, QIM_FT_GIF, n);
    qim_io_close(fd);
    return rc;
}

int count_scans(const Bytes &jpeg) {
    int scans = 0;
    // FF DA is JPEG's start-of-scan marker. Coded pixel data does not add to the sum, since an FF
    // byte there is followed by a stuffed 0 or a restart marker. Writing the bound as i + 1 keeps
    // it right for an empty vector.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) scans += jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA;
    return scans;
}

// A 1 x 1 PCX picture whose one line is preceded by `empty_runs` runs of no
// bytes: much file for no pixel.
Bytes pcx_with_empty_runs(size_t empty_runs) {
    const testimg::Image img = testimg::pattern_image(1, 1, 8);
    EXPECT_EQ(testimg::write_image("one.pcx", QIM_FT_PCX, img, ""), QIM_OK);
    Bytes f = *memfs::get("one.pcx");
    Bytes runs(2 * empty_runs);
    // A byte of 0xC0 is a run of length 0, and the byte after it is the value that is repeated no
    // times; so a run costs two bytes of file and yields no pixel.
    for (size_t i = 0; i < runs.size(); i += 2) runs[i] = 0xC0, runs[i + 1] = 0;
    // The runs go right after the 128-byte header, ahead of the pixel's own data, so the reader
    // must get through all of them first. The palette trailer stays at the end of the file.
    f.insert(f.begin() + 128, runs.begin(), runs.end());
    return f;
}

TEST_F(Limits, EachLimitJustUnderAndJustOver) {
    write_gif("three.gif", 3);  // images of 8 x 4 x 8: 32 bytes of buffer each
    const testimg::Image pgm = testimg::pattern_image(100, 10, 8);
    ASSERT_EQ(testimg::write_image("p.pgm", QIM_FT_PGM, pgm, ""), QIM_OK);
    const testimg::Image colour = testimg::pattern_image(64, 64, 24);
    ASSERT_EQ(testimg::write_image("p.jpg", QIM_FT_JPEG, colour, "prog"), QIM_OK);
    const int scans = count_scans(*memfs::get("p.jpg"));
    // The scan check below also uses scans - 1, which must stay above 0 or it would select the
    // default limit instead.
    ASSERT_GT(scans, 2);
    // The argument counts runs of two bytes, hence the halving: 60 << 20 >> 1 is 31457280 runs, or
    // 60 MiB. The two sizes bracket the work allowed for a single pixel at the lowest max_work.
    memfs::put("work.pcx", pcx_with_empty_runs(size_t(60) << 20 >> 1));   // 60 MiB of runs
    memfs::put("bomb.pcx", pcx_with_empty_runs(size_t(66) << 20 >> 1));   // 66 MiB of runs

    // `run` is a plain function pointer, so the lambdas capture nothing and name their files
    // literally. Where a lambda also checks the image count, it returns -1 for a wrong one, which
    // matches no expected status and so fails the row.
    const struct {
        const char *what;
        QimLimits limits;
        QimStatus (*run)();
        QimStatus rc;
    } cases[] = {
        {"1000 pixels, limit 1000", only(&QimLimits::max_pixels, 1000),
         [] { ImageHeader ih{}; return header_of("p.pgm", QIM_FT_PGM, "", &ih); }, QIM_OK},
        {"1000 pixels, limit 999", only(&QimLimits::max_pixels, 999),
         [] { ImageHeader ih{}; return header_of("p.pgm", QIM_FT_PGM, "", &ih); }, QIM_LIMIT_PIXELS},
        {"three images of 32 bytes, limit 96", only(&QimLimits::max_bytes, 96),
         [] { return read_all_headers("three.gif", 3); }, QIM_OK},
        {"three images of 32 bytes, limit 95", only(&QimLimits::max_bytes, 95),
         [] { return read_all_headers("three.gif", 3); }, QIM_LIMIT_BYTES},
        {"one image of 32 bytes, limit 32", only(&QimLimits::max_bytes, 32),
         [] { ImageHeader ih{}; return header_of("three.gif", QIM_FT_GIF, "index=2", &ih); }, QIM_OK},
        {"three images counted, limit 3", only(&QimLimits::max_images, 3),
         [] { int n = 0; QimStatus rc = count_images("three.gif", &n); return rc == QIM_OK && n != 3 ? -1 : rc; },
         QIM_OK},
        {"three images counted, limit 2", only(&QimLimits::max_images, 2),
         [] { int n = 0; QimStatus rc = count_images("three.gif", &n); return n != 2 ? -1 : rc; },
         QIM_LIMIT_IMAGES},
        {"image 1, limit 2 images", only(&QimLimits::max_images, 2),
         [] { ImageHeader ih{}; return header_of("three.gif", QIM_FT_GIF, "index=1", &ih); }, QIM_OK},
        {"image 2, limit 2 images", only(&QimLimits::max_images, 2),
         [] { ImageHeader ih{}; return header_of("three.gif", QIM_FT_GIF, "index=2", &ih); }, QIM_LIMIT_IMAGES},
        {"60 MiB of empty runs for one pixel, least work", only(&QimLimits::max_work, 1),
         [] { testimg::Image img; return testimg::read_image("work.pcx", QIM_FT_PCX, "", &img); }, QIM_OK},
        {"66 MiB of empty runs for one pixel, least work", only(&QimLimits::max_work, 1),
         [] { testimg::Image img; return testimg::read_image("bomb.pcx", QIM_FT_PCX, "", &img); }, QIM_LIMIT_WORK},
    };
    for (const auto &c : cases) {
        qim_set_limits(&c.limits);
        EXPECT_EQ(c.run(), c.rc) << c.what;
    }

    // The scan limit, at the file's own count of scans and one below it.
    for (const int limit : {scans, scans - 1}) {
        const QimLimits l = only(&QimLimits::max_scans, limit);
        qim_set_limits(&l);
        testimg::Image back;
        EXPECT_EQ(testimg::read_image("p.jpg", QIM_FT_JPEG, "", &back), limit == scans ? QIM_OK : QIM_LIMIT_SCANS)
            << scans << " scans, limit " << limit;
    }
}

TEST_F(Limits, DefaultsAndTextsNameTheLimit) {
    QimLimits l{};
    ASSERT_EQ(qim_get_limits(&l), QIM_OK);
    EXPECT_EQ(l.max_pixels, int64_t(1) << 30);
    EXPECT_EQ(l.max_bytes, int64_t(1) << 32);
    EXPECT_EQ(l.max_images, int64_t(1) << 20);
    EXPECT_EQ(l.max_scans, 500);
    EXPECT_EQ(l.max_work, 64);
    EXPECT_EQ(qim_get_limits(nullptr), QIM_BAD_ARGUMENT);

    // A field of 0 or less keeps its default; the others are taken.
    const QimLimits some = {-5, 1000, 0, 7, 0};
    // In field order: max_pixels and max_images fall back to their defaults, while max_bytes
    // becomes 1000 and max_scans 7.
    qim_set_limits(&some);
    ASSERT_EQ(Qim_get_limits(&l), QIM_OK);
    EXPECT_EQ(l.max_pixels, int64_t(1) << 30);
    EXPECT_EQ(l.max_bytes, 1000);
    EXPECT_EQ(l.max_images, int64_t(1) << 20);
    EXPECT_EQ(l.max_scans, 7);

    const struct { QimStatus code; const char *name; } texts[] = {
        {QIM_LIMIT_PIXELS, "max_pixels"}, {QIM_LIMIT_BYTES, "max_bytes"}, {QIM_LIMIT_IMAGES, "max_images"},
        {QIM_LIMIT_SCANS, "max_scans"},   {QIM_LIMIT_WORK, "max_work"},   {QIM_STOPPED, "stop"},
    };
    for (const auto &t : texts) EXPECT_NE(std::strstr(qim_err(t.code), t.name), nullptr) << t.code;
    // Codes without a text of their own share this general one.
    EXPECT_STREQ(qim_err(26), "general error");
    EXPECT_STREQ(qim_err(19), "general error");
}

TEST_F(Limits, AreTheCallingThreadsOwn) {
    const QimLimits tight = only(&QimLimits::max_pixels, 10);
    qim_set_limits(&tight);
    const testimg::Image img = testimg::pattern_image(100, 10, 8);
    ASSERT_EQ(testimg::write_image("p.pgm", QIM_FT_PGM, img, ""), QIM_OK);  // writers take no limits
    // Starts as a value that is not QIM_OK, so the check below passes only if the thread really
    // stored a result.
    QimStatus elsewhere = -1;
    // Joined at once: the thread writes to `elsewhere` by reference, and the file must stay in
    // memfs until it has been read. The new thread has the default limits, so 1000 pixels pass
    // there although this thread allows 10.
    std::thread([&] {
        testimg::Image back;
        elsewhere = testimg::read_image("p.pgm", QIM_FT_PGM, "", &back);
    }).join();
    EXPECT_EQ(elsewhere, QIM_OK);
    testimg::Image back;
    EXPECT_EQ(testimg::read_image("p.pgm", QIM_FT_PGM, "", &back), QIM_LIMIT_PIXELS);
}

TEST_F(Limits, ReadingImageZeroAgainStartsTheFilesCountAfresh) {
    write_gif("three.gif", 3);
    const QimLimits l = only(&QimLimits::max_bytes, 64);  // two images of 32 bytes
    qim_set_limits(&l);
    const int fd = qim_io_open("three.gif", QIM_MODE_READ);
    ImageHeader ih{};
    // Image 1 read again is a new pass over the file, as image 0 is.
    for (const char *opt : {"index=0", "index=1", "", "index=1", "index=1"})
        EXPECT_EQ(qim_read_header("three.gif", fd, QIM_FT_GIF, &ih, opt), QIM_OK) << opt;
    // The repeated index=1 restarted the count at 32 bytes, so image 2 brings it to 64, just
    // within the limit.
    EXPECT_EQ(qim_read_header("three.gif", fd, QIM_FT_GIF, &ih, "index=2"), QIM_OK);
    EXPECT_EQ(qim_read_header("three.gif", fd, QIM_FT_GIF, &ih, "index=0"), QIM_OK);
    EXPECT_EQ(qim_read_header("three.gif", fd, QIM_FT_GIF, &ih, "index=1"), QIM_OK);
    // Images 0, 1 and 2 now belong to one pass: 96 bytes against 64.
    EXPECT_EQ(qim_read_header("three.gif", fd, QIM_FT_GIF, &ih, "index=2"), QIM_LIMIT_BYTES);
    qim_io_close(fd);
}

QimStatus begin_sequence(const char *fn, int *frames_read) {
    const int fd = qim_io_open(fn, QIM_MODE_READ);
    ImageHeader ih{};
    PaletteEntry pal[256];
    QimSequenceInfo seq{};
    QimStatus rc = qim_read_begin(fn, fd, QIM_FT_GIF, &ih, pal, &seq, "");
    *frames_read = 0;
    if (rc == QIM_OK) {
        // Rows are padded to 4 bytes: 8 pixels of 8 bits give (64 + 31) / 32 * 4 = 8 bytes, times
        // 4 rows is 32. The loop ends at the first status other than QIM_OK, so the frame count is
        // what shows that the file was read through.
        std::vector<uint8_t> data(size_t(ih.height) * size_t((ih.width * ih.depth + 31) / 32 * 4));
        while (qim_read_frame(fd, QIM_FT_GIF, &ih, data.data(), nullptr) == QIM_OK) ++*frames_read;
        EXPECT_EQ(qim_read_end(fd, QIM_FT_GIF, &ih), QIM_OK);
    }
    qim_io_close(fd);
    return rc;
}

TEST_F(Limits, ASequenceOfFramesIsMeasuredWhole) {
    write_gif("three.gif", 3);  // frames of 8 x 4 x 8: 32 bytes each
    // Bytes and images add up over the frames, but max_pixels applies to one frame: 32 is enough
    // for three frames of 32 pixels. The row with 3 images follows the one with 95 bytes and
    // passes, so setting limits also drops those set before.
    const struct { QimLimits limits; QimStatus rc; } cases[] = {
        {only(&QimLimits::max_bytes, 96), QIM_OK},   {only(&QimLimits::max_bytes, 95), QIM_LIMIT_BYTES},
        {only(&QimLimits::max_images, 3), QIM_OK},   {only(&QimLimits::max_images, 2), QIM_LIMIT_IMAGES},
        {only(&QimLimits::max_pixels, 32), QIM_OK},  {only(&QimLimits::max_pixels, 31), QIM_LIMIT_PIXELS},
    };
    for (const auto &c : cases) {
        qim_set_limits(&c.limits);
        int frames = -1;
        EXPECT_EQ(begin_sequence("three.gif", &frames), c.rc);
        // An exceeded limit is reported by the begin call, before any frame is handed out, hence 0
        // frames rather than those that would have fitted.
        EXPECT_EQ(frames, c.rc == QIM_OK ? 3 : 0);
    }
}

// ---- stopping -----------------------------------------------------------------

struct StopAt {
    int64_t rows;         // asks to stop once this many rows are done
    int calls = 0;
    int64_t after = -1;   // the rows of the first report after the stop
    bool stopped = false;
};

int stop_at(void *ctx, int64_t done, int64_t) {
    auto *s = static_cast<StopAt *>(ctx);
    ++s->calls;
    // Must come before `stopped` is set, or the report that triggers the stop would count as one
    // after it. With rows = 100, a report of 100 sets `stopped` and leaves `after` at -1; a
    // further report of 120 would set `after` to 120.
    if (s->stopped && s->after < 0) s->after = done;
    if (done >= s->rows) s->stopped = true;
    return s->stopped;
}

TEST_F(Limits, AHookThatAsksToStopEndsTheCallWithItsOwnStatus) {
    const testimg::Image img = testimg::pattern_image(300, 2000, 24);
    const struct { const char *fn; int ft; const char *opt; } files[] = {
        {"s.ppm", QIM_FT_PPM, ""}, {"s.bmp", QIM_FT_BMP, ""}, {"s.gif", QIM_FT_GIF, ""},
        {"s.tif", QIM_FT_TIFF, "lzw"}, {"s.jpg", QIM_FT_JPEG, ""}, {"s.pcx", QIM_FT_PCX, ""},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.fn);
        const testimg::Image pic = f.ft == QIM_FT_GIF ? testimg::pattern_image(300, 2000, 8) : img;
        // The hook left by the previous round points to a `writing` that no longer exists and
        // would stop this write.
        qim_set_progress(nullptr, nullptr);
        ASSERT_EQ(testimg::write_image(f.fn, f.ft, pic, f.opt), QIM_OK);

        StopAt reading{100};
        qim_set_progress_stop(stop_at, &reading);
        memfs::reset_counters();
        testimg::Image back;
        EXPECT_EQ(testimg::read_image(f.fn, f.ft, "", &back), QIM_STOPPED);
        // Taken now because the counters are reset for the full read below.
        const int stopped_reads = memfs::counters().read;
        EXPECT_TRUE(reading.stopped);
        EXPECT_LT(reading.after, 0) << "the hook heard of rows after it asked to stop";

        // The next call goes on as if nothing had happened, and reads more.
        StopAt never{INT64_MAX};
        qim_set_progress_stop(stop_at, &never);
        memfs::reset_counters();
        EXPECT_EQ(testimg::read_image(f.fn, f.ft, "", &back), QIM_OK);
        // JPEG is lossy, so its pixels are not expected to match.
        if (f.ft != QIM_FT_JPEG) {
            EXPECT_EQ(testimg::compare_pixels(back, pic), "");
        }
        // The stop comes near row 100 of 2000, so a reader that stops promptly needs well under
        // half the reads of a full one.
        EXPECT_LT(stopped_reads, memfs::counters().read / 2);

        StopAt writing{100};
        qim_set_progress_stop(stop_at, &writing);
        EXPECT_EQ(testimg::write_image("w.out", f.ft, pic, f.opt), QIM_STOPPED);
        // The output of a stopped write remains, shorter than the complete file.
        EXPECT_LT(memfs::get("w.out")->size(), memfs::get(f.fn)->size());
    }
}

TEST_F(Limits, AStopIsHeardWhileAProgressiveFileTakesInItsScans) {
    const testimg::Image img = testimg::pattern_image(640, 480, 24);
    ASSERT_EQ(testimg::write_image("p.jpg", QIM_FT_JPEG, img, "prog"), QIM_OK);
    // No row comes out before every scan is in: only the polls can stop it.
    StopAt at_once{0};
    qim_set_progress_stop(stop_at, &at_once);
    testimg::Image back;
    EXPECT_EQ(testimg::read_image("p.jpg", QIM_FT_JPEG, "", &back), QIM_STOPPED);
    EXPECT_EQ(at_once.calls, 1);
}

TEST_F(Limits, TheOldHookCannotStopAndReplacesTheStopHook) {
    const testimg::Image img = testimg::pattern_image(30, 300, 8);
    ASSERT_EQ(testimg::write_image("p.pgm", QIM_FT_PGM, img, ""), QIM_OK);
    // Would stop the read at its first report if it were still installed; its call count of 0
    // proves that it was replaced, not merely ignored.
    StopAt stop{0};
    qim_set_progress_stop(stop_at, &stop);
    int reports = 0;
    qim_set_progress([](void *ctx, int64_t, int64_t) { ++*static_cast<int *>(ctx); }, &reports);
    testimg::Image back;
    EXPECT_EQ(testimg::read_image("p.pgm", QIM_FT_PGM, "", &back), QIM_OK);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(stop.calls, 0);
}

}  // namespace
