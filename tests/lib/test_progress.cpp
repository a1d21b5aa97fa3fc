// The calling thread's progress hook: every format's writer and reader
// reports rising row counts that end at the picture's height, nothing is
// reported without a hook or to another thread's hook, and a failed call
// does not claim to have finished.
#include "images.h"
#include "memfs.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Checks row progress by installing a callback that appends each (done, total) pair to a log on
// the test's stack, running library reads and writes, then judging the log. One table drives a
// write and a read back for each listed format and option set; further tests cover clearing the
// hook, a second thread, failed writes, frame sequences and a hook that itself reads a picture.
// The hook keeps only a raw pointer to the log, so it must be replaced or cleared before another
// library call once that log is gone.
struct Report {
    int64_t done, total;
};

struct Log {
    std::vector<Report> reports;
};

// ctx must point to a live Log for as long as this hook is set. The push_back takes no lock, so
// reports into one log must arrive one at a time.
void record(void *ctx, int64_t done, int64_t total) { static_cast<Log *>(ctx)->reports.push_back({done, total}); }

// What every report of one successful call over `height` rows must be.
std::string check_reports(const Log &log, int64_t height) {
    if (log.reports.empty()) return "no report";
    // Starting from 0 with a strict comparison means that a first report of 0 rows is rejected as
    // well as a repeated or falling count.
    int64_t last = 0;
    bool between = false;
    for (const Report &r : log.reports) {
        if (r.total != height) return "total " + std::to_string(r.total);
        if (r.done <= last) return "done fell or stayed: " + std::to_string(last) + " then " + std::to_string(r.done);
        if (r.done > height) return "done beyond the total: " + std::to_string(r.done);
        // Needs at least one report short of the end, so a picture of height 1 could never pass;
        // callers use heights of 200 and more.
        between = between || r.done < height;
        last = r.done;
    }
    if (last != height) return "ended at " + std::to_string(last);
    // A picture of a few hundred rows is reported on the way, not only at the end.
    if (!between) return "only the end was reported";
    // Strictly rising counts within height allow at most height reports, so this cap only matters
    // for pictures taller than 1100 rows.
    if (log.reports.size() > 1100) return std::to_string(log.reports.size()) + " reports";
    return "";
}

class Progress : public ::testing::Test {
protected:
    void SetUp() override { memfs::install(); }
    void TearDown() override {
        // Runs even after a failed ASSERT has left the test early, when the hook may still point
        // to a destroyed Log; without this the next test would inherit that pointer.
        qim_set_progress(nullptr, nullptr);
        memfs::install_host();
    }
};

// The option strings go to the writer and the reader separately. Where the reader is told the
// size, as with width=400 for p.iax, it has to agree with the width in the same row.
struct Case {
    const char *name;
    int ft;
    int depth, width, height;
    const char *write_opt, *read_opt;
};

const Case kCases[] = {
    {"p.bmp", QIM_FT_BMP, 24, 400, 300, "", ""},
    {"p.bmp", QIM_FT_BMP, 8, 400, 300, "invb", "invb"},
    {"p.bmp", QIM_FT_BMP, 1, 400, 300, "1.1", ""},
    {"p.gif", QIM_FT_GIF, 8, 400, 300, "", ""},
    {"p.gif", QIM_FT_GIF, 8, 400, 300, "ilace", ""},
    {"p.gif", QIM_FT_GIF, 4, 400, 300, "", ""},
    {"p.pcx", QIM_FT_PCX, 8, 400, 300, "", ""},
    {"p.pcx", QIM_FT_PCX, 24, 400, 300, "", ""},
    {"p.tif", QIM_FT_TIFF, 24, 400, 300, "", ""},
    {"p.tif", QIM_FT_TIFF, 8, 400, 300, "lzw", ""},
    {"p.tif", QIM_FT_TIFF, 1, 400, 300, "", ""},
    {"p.tif", QIM_FT_TIFF, 24, 700, 600, "lzw", ""},  // an LZW strip encoded in pieces on several threads
    {"p.tga", QIM_FT_TARGA, 24, 400, 300, "", ""},
    {"p.tga", QIM_FT_TARGA, 8, 400, 300, "ydown", ""},
    {"p.tga", QIM_FT_TARGA, 24, 400, 300, "16", ""},
    {"p.iff", QIM_FT_ILBM, 8, 400, 300, "", ""},
    {"p.iff", QIM_FT_ILBM, 24, 400, 300, "", ""},
    {"p.iff", QIM_FT_ILBM, 24, 400, 300, "ham6", ""},
    {"p.vid", QIM_FT_YUV12C, 24, 400, 300, "", ""},
    {"p.pgm", QIM_FT_PGM, 8, 400, 300, "", ""},
    {"p.ppm", QIM_FT_PPM, 24, 400, 300, "", ""},
    {"p.img", QIM_FT_KIPS, 8, 400, 300, "", ""},
    {"p.iax", QIM_FT_IAX, 8, 400, 300, "", "width=400"},
    {"p.xbm", QIM_FT_XBM, 1, 400, 300, "", ""},
    {"p.spr", QIM_FT_SPRITE, 4, 400, 300, "", ""},
    {"p.spr", QIM_FT_SPRITE, 8, 400, 300, "", ""},
    {"p.pse", QIM_FT_PSEG, 1, 400, 300, "", ""},
    {"p.gem", QIM_FT_GEMRAS, 4, 400, 300, "", ""},
    {"p.gem", QIM_FT_GEMRAS, 24, 400, 300, "", ""},
    {"p.pic", QIM_FT_PORTRAIT, 24, 512, 512, "", ""},
    {"p.jpg", QIM_FT_JPEG, 24, 400, 300, "", ""},
    {"p.png", QIM_FT_PNG, 24, 400, 300, "", ""},
    {"p.png", QIM_FT_PNG, 4, 400, 300, "level=1", ""},
};

TEST_F(Progress, EveryFormatReportsRisingRowsToTheHeightOnWriteAndRead) {
    bool seen[QIM_N_FORMATS] = {};
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " depth " + std::to_string(c.depth) + " '" + c.write_opt + "'");
        // ft indexes the array directly, so each table row needs a value from 0 to QIM_N_FORMATS -
        // 1.
        seen[c.ft] = true;
        const testimg::Image img = testimg::pattern_image(c.width, c.height, c.depth);
        Log written;
        qim_set_progress(record, &written);
        ASSERT_EQ(testimg::write_image(c.name, c.ft, img, c.write_opt), QIM_OK);
        EXPECT_EQ(check_reports(written, c.height), "");

        // The written log stays in scope during the read, so its size can be compared afterwards
        // to show that the read reported only to the new log.
        const size_t writes = written.reports.size();
        Log read;
        qim_set_progress(record, &read);
        testimg::Image back;
        ASSERT_EQ(testimg::read_image(c.name, c.ft, c.read_opt, &back), QIM_OK);
        EXPECT_EQ(check_reports(read, c.height), "");
        EXPECT_EQ(written.reports.size(), writes);  // a hook replaced is not called again
    }
    // Adding a format without a row in kCases fails here.
    for (int ft = 0; ft < QIM_N_FORMATS; ++ft) EXPECT_TRUE(seen[ft]) << "format " << ft << " has no case";
}

TEST_F(Progress, NothingIsReportedOnceTheHookIsCleared) {
    const testimg::Image img = testimg::pattern_image(37, 300, 8);
    Log log;
    qim_set_progress(record, &log);
    // A null function clears the hook even when the context is not null.
    qim_set_progress(nullptr, &log);
    ASSERT_EQ(testimg::write_image("p.bmp", QIM_FT_BMP, img, ""), QIM_OK);
    testimg::Image back;
    ASSERT_EQ(testimg::read_image("p.bmp", QIM_FT_BMP, "", &back), QIM_OK);
    EXPECT_TRUE(log.reports.empty());

    // The capitalised twin sets and clears the same hook.
    Qim_set_progress(record, &log);
    ASSERT_EQ(testimg::write_image("p.bmp", QIM_FT_BMP, img, ""), QIM_OK);
    EXPECT_EQ(check_reports(log, 300), "");
    // Emptied so that the final check sees only what the write after clearing reports.
    log.reports.clear();
    Qim_set_progress(nullptr, nullptr);
    ASSERT_EQ(testimg::write_image("p.bmp", QIM_FT_BMP, img, ""), QIM_OK);
    EXPECT_TRUE(log.reports.empty());
}

TEST_F(Progress, AnotherThreadsWorkReachesOnlyItsOwnHook) {
    const testimg::Image img = testimg::pattern_image(37, 300, 24);
    Log mine, theirs;
    qim_set_progress(record, &mine);
    std::thread other([&] {
        // No hook on this thread yet: the main thread's is not called.
        EXPECT_EQ(testimg::write_image("a.ppm", QIM_FT_PPM, img, ""), QIM_OK);
        qim_set_progress(record, &theirs);
        EXPECT_EQ(testimg::write_image("b.ppm", QIM_FT_PPM, img, ""), QIM_OK);
        qim_set_progress(nullptr, nullptr);
    });
    // Joining first makes it safe to read both logs here, since the other thread has finished with
    // them.
    other.join();
    EXPECT_TRUE(mine.reports.empty());
    EXPECT_EQ(check_reports(theirs, 300), "");
    // And the main thread's hook is still there for its own calls.
    ASSERT_EQ(testimg::write_image("c.ppm", QIM_FT_PPM, img, ""), QIM_OK);
    EXPECT_EQ(check_reports(mine, 300), "");
}

TEST_F(Progress, AFailedWriteDoesNotReachTheTotal) {
    const testimg::Image img = testimg::pattern_image(400, 300, 24);
    const struct { const char *name; int ft; } cases[] = {
        {"p.bmp", QIM_FT_BMP}, {"p.ppm", QIM_FT_PPM}, {"p.tif", QIM_FT_TIFF}, {"p.jpg", QIM_FT_JPEG}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memfs::clear();
        qim_set_progress(nullptr, nullptr);  // the last case's log is gone
        ASSERT_EQ(testimg::write_image(c.name, c.ft, img, ""), QIM_OK);
        // The full write above supplies the size to halve. The BMP's pixel rows alone take 400 * 3
        // * 300 = 360000 bytes, so its budget runs out partway through the rows.
        memfs::set_write_budget(memfs::get(c.name)->size() / 2);
        Log log;
        qim_set_progress(record, &log);
        // EXPECT rather than ASSERT, so that a surprise success still reaches the line restoring
        // the budget; otherwise later writes would stay limited.
        EXPECT_NE(testimg::write_image(c.name, c.ft, img, ""), QIM_OK);
        // An empty log passes too: a failed write may report nothing, but may not report the full
        // height.
        for (const Report &r : log.reports) EXPECT_LT(r.done, r.total);
        memfs::set_write_budget(SIZE_MAX);
    }
}

TEST_F(Progress, EachFrameOfASequenceIsReportedOnItsOwn) {
    const testimg::Image img = testimg::pattern_image(37, 300, 8);
    const int fd = qim_io_create("s.gif", QIM_MODE_WRITE);
    ASSERT_GE(fd, 0);
    ImageHeader ih = img.ih;
    ASSERT_EQ(qim_write_begin("s.gif", fd, QIM_FT_GIF, &ih, img.pal, 0, ""), QIM_OK);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        // A fresh log for each frame, because the count starts again; two frames in one log would
        // fail as a fall from 300.
        Log log;
        qim_set_progress(record, &log);
        ASSERT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, img.pal, img.data.data(), 10), QIM_OK);
        EXPECT_EQ(check_reports(log, 300), "");
    }
    Log end;
    // The frame logs are out of scope by now, so the hook must be pointed at a live one before the
    // closing call.
    qim_set_progress(record, &end);
    EXPECT_EQ(qim_write_end(fd, QIM_FT_GIF, &ih), QIM_OK);
    EXPECT_TRUE(end.reports.empty());
    qim_io_close(fd);
}

// A hook that reads another picture from inside a report gets that
// picture's reports, and the outer call goes on counting its own rows.
struct Nested {
    Log outer, inner;
    bool reading = false;
};

void nested_record(void *ctx, int64_t done, int64_t total) {
    auto *n = static_cast<Nested *>(ctx);
    // The inner read calls this same hook with the same context, and the flag sends its reports to
    // the other log.
    if (n->reading) return n->inner.reports.push_back({done, total});
    n->outer.reports.push_back({done, total});
    // Starts the inner read exactly once, at the second outer report, while the outer write is
    // still under way.
    if (n->outer.reports.size() != 2) return;
    n->reading = true;
    testimg::Image small;
    EXPECT_EQ(testimg::read_image("small.pgm", QIM_FT_PGM, "", &small), QIM_OK);
    n->reading = false;
}

TEST_F(Progress, AReadInsideTheHookKeepsBothCallsApart) {
    // Written before the hook is set, so its reports reach neither log. The heights differ, 200
    // against 300, so a report landing in the wrong log shows up as a wrong total.
    ASSERT_EQ(testimg::write_image("small.pgm", QIM_FT_PGM, testimg::pattern_image(20, 200, 8), ""), QIM_OK);
    const testimg::Image img = testimg::pattern_image(37, 300, 24);
    Nested n;
    qim_set_progress(nested_record, &n);
    ASSERT_EQ(testimg::write_image("big.ppm", QIM_FT_PPM, img, ""), QIM_OK);
    EXPECT_EQ(check_reports(n.outer, 300), "");
    EXPECT_EQ(check_reports(n.inner, 200), "");
}

}  // namespace
