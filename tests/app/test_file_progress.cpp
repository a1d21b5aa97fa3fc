// How far a long load or save is: the meter's rules under a scripted clock,
// the texts it makes, and the file thread's titles and status texts for
// saves, loads and files of several images, with a clock that runs fast
// instead of any real wait.
#include "support/app_support.h"
#include "support/scratch_folder.h"

#include "pictures/progressmeter.h"
#include "pictures/workers.h"
#include "shell/statusbar.h"
#include "support/worker_reports.h"

#include <QFile>
#include <QRegularExpression>

#include <vector>

using namespace vendrel;
using vendrel::test::drainEvents;

namespace {

TEST(ProgressMeter, QuietForASecondThenWholePercentagesAFewTimesASecond) {
    int64_t now = 5000;  // any fixed point: the work starts here
    ProgressMeter meter([&] { return now; });
    const struct Step {
        int64_t at;  // ms since the start
        int64_t done, total;
        int shown;   // -1: nothing
    } steps[] = {
        {0, 0, 100, -1},
        {500, 50, 100, -1},      // the first second is quiet, whatever the progress
        {999, 60, 100, -1},
        {1000, 60, 100, 60},     // then the percentage at once
        {1100, 70, 100, -1},     // too soon after the last
        {1250, 70, 100, 70},
        {1600, 70, 100, -1},     // the same number again is no news
        {1700, 709, 1000, -1},   // 70.9 is still 70
        {1800, 71, 100, 71},
        {1900, 100, 100, -1},    // too soon, even for the end
        {2100, 100, 100, 100},
        {2500, 250, 100, -1},    // beyond the total: 100, already shown
        {2600, 5, 0, -1},        // no total: nothing to say
    };
    for (const Step &s : steps) {
        now = 5000 + s.at;
        EXPECT_EQ(meter.offer(s.done, s.total), s.shown) << "at " << s.at << " ms, " << s.done << "/" << s.total;
    }
}

TEST(ProgressMeter, ANewStageShowsItsOwnPercentagesButNoSoonerThanTheGap) {
    int64_t now = 0;
    ProgressMeter meter([&] { return now; });
    now = 1500;
    EXPECT_EQ(meter.offer(40, 100), 40);
    meter.nextStage();   // the next frame
    now = 1600;
    EXPECT_EQ(meter.offer(40, 100), -1);  // still within the gap
    now = 1800;
    EXPECT_EQ(meter.offer(40, 100), 40);  // the same number, but of the new frame
    meter.nextStage();
    now = 2100;
    EXPECT_EQ(meter.offer(0, 100), 0);
}

TEST(ProgressMeter, ThePercentageFollowsTheText) {
    const struct { const char *text; int percent; const char *shown; } cases[] = {
        {"Saving...", 42, "Saving... 42%"},
        {"Saving... 2/5", 7, "Saving... 2/5 7%"},
        {"Loading a.bmp...", 100, "Loading a.bmp... 100%"},
        {"Loading... 1/3", 0, "Loading... 1/3 0%"},
        {"Saving...", -1, "Saving..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withPercent(QString::fromUtf8(c.text), c.percent), QString::fromUtf8(c.shown));
}

TEST(StatusBarReplace, ReplacesTheTextShownAndKeepsTheOnesUnderIt) {
    StatusBar bar;
    bar.pushStatus(QStringLiteral("Ready..."));
    bar.pushStatus(QStringLiteral("Loading a.bmp..."));
    bar.replaceStatus(QStringLiteral("Loading a.bmp... 42%"));
    EXPECT_EQ(bar.status(), QStringLiteral("Loading a.bmp... 42%"));
    EXPECT_EQ(bar.previousStatus(), QStringLiteral("Ready..."));
    bar.popStatus();
    EXPECT_EQ(bar.status(), QStringLiteral("Ready..."));
}

// ---- the file thread ----------------------------------------------------------

using vendrel::test::RecordedReports;
using vendrel::test::Report;

// A clock that moves 600 ms on at every look: the first second is over at
// the second report of a job, and every report after it clears the gap.
ProgressMeter::Clock fastClock() {
    auto now = std::make_shared<int64_t>(0);
    return [now] { return *now += 600; };
}

// Pels that do not compress away, so that every format reads and writes in
// many pieces.
std::unique_ptr<platform::Bitmap> noisyBitmap(int width, int height, int depth, uint32_t seed) {
    auto bm = platform::Bitmap::create(width, height, depth);
    if (depth == 8) {
        std::vector<uint32_t> table(256);
        for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010101u;
        bm->setColourTable(table);
    }
    uint32_t v = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            v = v * 1103515245u + 12345u;
            bm->setPel(x, y, depth == 24 ? (v >> 8) & 0xFFFFFF : (v >> 16) & 0xFF);
        }
    return bm;
}

std::vector<uint32_t> greys() {
    std::vector<uint32_t> pal(256);
    for (uint32_t i = 0; i < 256; ++i) pal[i] = i * 0x010101u;
    return pal;
}

const QRegularExpression kPercentAtEnd(QStringLiteral(" \\d{1,3}%$"));

class FileProgressTest : public ::testing::Test, protected vendrel::test::ScratchFolder {
protected:
    RecordedReports receiver;
    Worker w{Worker::Which::File, receiver, &receiver};
    void SetUp() override { w.clock = fastClock(); }

    void run(Job job) {
        fileThreadWork(w, job);
        drainEvents();
    }
    SaveJob saveJob(const char *name, int width, int height, int depth) {
        SaveJob job;
        job.pictureId = 7;
        job.fileName = path(name);
        job.depth = depth;
        job.snapshot = noisyBitmap(width, height, depth, 1);
        if (depth == 8) job.snapshotPalette = greys();
        return job;
    }
    void load(const char *name) { run(LoadJob{path(name)}); }
    // Pushes and pops of the status bar pair up, and replaces are no pushes.
    void expectBalancedStatus() const {
        int depth = 0;
        for (const Report &m : receiver.reports) {
            if (m.kind == Report::Started) ++depth;
            if (m.kind == Report::Ended) --depth;
            if (m.kind == Report::Progress) {
                EXPECT_GT(depth, 0) << "a replace with nothing pushed";
            }
            EXPECT_GE(depth, 0);
        }
        EXPECT_EQ(depth, 0);
    }
};

TEST_F(FileProgressTest, ALongSaveShowsItsPercentageInTheTitleThenTheNormalTitle) {
    run(saveJob("big.bmp", 256, 256, 24));
    ASSERT_TRUE(QFile::exists(path("big.bmp")));
    const std::vector<Report> titles = receiver.of({Report::Title});
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles.front().text, QStringLiteral("Saving..."));
    int lastPercent = -1;
    for (size_t i = 1; i + 1 < titles.size(); ++i) {
        const QString &t = titles[i].text;
        ASSERT_TRUE(t.startsWith(QStringLiteral("Saving... ")) && t.contains(kPercentAtEnd)) << t.toStdString();
        const int percent = t.mid(10, t.size() - 11).toInt();
        EXPECT_GT(percent, lastPercent) << t.toStdString();  // rising, and never the same twice
        lastPercent = percent;
    }
    EXPECT_FALSE(titles.back().hasText);  // the normal title again
    // The status bar said what was saved, and only that.
    const std::vector<Report> status = receiver.of({Report::Started, Report::Progress});
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].text, QStringLiteral("Saving %1...").arg(path("big.bmp")));
    expectBalancedStatus();
    EXPECT_EQ(receiver.reports.back().kind, Report::JobDone);
}

TEST_F(FileProgressTest, AShortSaveShowsNoPercentage) {
    w.clock = [] { return int64_t(0); };  // all within the first second
    run(saveJob("quick.bmp", 256, 256, 24));
    const std::vector<Report> titles = receiver.of({Report::Title});
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].text, QStringLiteral("Saving..."));
    EXPECT_FALSE(titles[1].hasText);
    EXPECT_TRUE(receiver.of({Report::Progress}).empty());
}

TEST_F(FileProgressTest, ALongLoadShowsItsPercentageAfterTheFileName) {
    run(saveJob("big.pcx", 256, 256, 24));
    receiver.reports.clear();
    load("big.pcx");
    ASSERT_TRUE(receiver.loaded);
    EXPECT_EQ(receiver.loaded->width, 256);

    const QString loading = QStringLiteral("Loading %1...").arg(path("big.pcx"));
    const std::vector<Report> status = receiver.of({Report::Started, Report::Progress});
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status[0].kind, Report::Started);
    EXPECT_EQ(status[0].text, loading);
    for (size_t i = 1; i < status.size(); ++i) {
        EXPECT_EQ(status[i].kind, Report::Progress);
        EXPECT_TRUE(status[i].text.startsWith(loading + QStringLiteral(" ")) && status[i].text.contains(kPercentAtEnd))
            << status[i].text.toStdString();
    }
    expectBalancedStatus();
    EXPECT_TRUE(receiver.of({Report::Title}).empty());  // no window yet
}

// A GIF of three images written with the library: 8 bits, noisy pels.
void writeThreeImageGif(const QString &path) {
    const QByteArray fn = QFile::encodeName(path);
    const int fd = qim_io_create(fn.constData(), QIM_MODE_WRITE);
    ASSERT_GE(fd, 0);
    ImageHeader ih{};
    ih.width = 200, ih.height = 200, ih.depth = 8;
    PaletteEntry pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    ASSERT_EQ(qim_write_begin(fn.constData(), fd, QIM_FT_GIF, &ih, pal, 0, ""), QIM_OK);
    std::vector<uint8_t> data(200 * 200);
    uint32_t v = 3;
    for (int frame = 0; frame < 3; ++frame) {
        for (uint8_t &b : data) b = uint8_t((v = v * 1103515245u + 12345u) >> 16);
        ASSERT_EQ(qim_write_frame(fd, QIM_FT_GIF, &ih, pal, data.data(), 10), QIM_OK);
    }
    ASSERT_EQ(qim_write_end(fd, QIM_FT_GIF, &ih), QIM_OK);
    qim_io_close(fd);
}

TEST_F(FileProgressTest, AFileOfSeveralImagesCountsThemWithEachOnesPercentage) {
    writeThreeImageGif(path("three.gif"));
    load("three.gif");
    ASSERT_TRUE(receiver.loaded);
    EXPECT_EQ(receiver.loaded->frames.size(), 2u);  // the images after the first

    const std::vector<Report> status = receiver.of({Report::Started, Report::Progress, Report::Ended});
    ASSERT_GE(status.size(), 5u);
    EXPECT_EQ(status[0].kind, Report::Started);
    EXPECT_EQ(status[0].text, QStringLiteral("Loading %1...").arg(path("three.gif")));
    EXPECT_EQ(status[1].kind, Report::Started);  // the count goes above the name
    EXPECT_EQ(status[1].text, QStringLiteral("Loading... 1/3"));
    // Then only replaces of the count: each image's count, then its percentages.
    int image = 1;
    bool percentOfEach[4] = {};
    size_t i = 2;
    for (; i < status.size() && status[i].kind == Report::Progress; ++i) {
        const QString &t = status[i].text;
        if (t == QStringLiteral("Loading... %1/3").arg(image + 1)) {
            ++image;
            continue;
        }
        ASSERT_TRUE(t.startsWith(QStringLiteral("Loading... %1/3 ").arg(image)) && t.contains(kPercentAtEnd))
            << t.toStdString();
        percentOfEach[image] = true;
    }
    EXPECT_EQ(image, 3);
    EXPECT_TRUE(percentOfEach[1] && percentOfEach[2] && percentOfEach[3]);
    ASSERT_EQ(status.size() - i, 2u);  // the count's pop and the name's
    expectBalancedStatus();
}

TEST_F(FileProgressTest, ASaveOfEveryFrameShowsTheCountAndTheFramesPercentage) {
    SaveJob job = saveJob("frames.gif", 200, 200, 8);
    job.frameCount = 3;
    // The picture's frames, which the job reads where they are.
    std::vector<std::unique_ptr<platform::Bitmap>> frames;
    for (uint32_t k = 0; k < 3; ++k) {
        frames.push_back(noisyBitmap(200, 200, 8, 10 + k));
        job.frames.push_back(frames.back().get());
    }
    run(std::move(job));
    ASSERT_TRUE(QFile::exists(path("frames.gif")));
    const std::vector<Report> titles = receiver.of({Report::Title});
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles.front().text, QStringLiteral("Saving..."));
    EXPECT_FALSE(titles.back().hasText);
    int frame = 0;
    bool percentOfEach[4] = {};
    for (size_t i = 1; i + 1 < titles.size(); ++i) {
        const QString &t = titles[i].text;
        if (t == QStringLiteral("Saving... %1/3").arg(frame + 1)) {
            ++frame;
            continue;
        }
        ASSERT_TRUE(t.startsWith(QStringLiteral("Saving... %1/3 ").arg(frame)) && t.contains(kPercentAtEnd))
            << t.toStdString();
        percentOfEach[frame] = true;
    }
    EXPECT_EQ(frame, 3);
    EXPECT_TRUE(percentOfEach[1] && percentOfEach[2] && percentOfEach[3]);
    expectBalancedStatus();
}

}  // namespace
