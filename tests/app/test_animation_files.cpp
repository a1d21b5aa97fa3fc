// Pictures of several frames in files: saved as GIF every frame goes to the
// file (a playback tick each where it has no delay, looping unless the
// picture plays once where no loop count was read) with the count in the
// title; opened, a GIF of several images is a picture of that many whole
// frames with their delays and loop count; saved to a format of one
// picture, the current frame is written and the status bar says so.  All
// of it through the file thread.
#include "support/app_support.h"
#include "support/dialog_answers.h"
#include "support/scratch_folder.h"

#include "animation/frameops.h"
#include "resources/commands.h"
#include "shell/statusbar.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <QFile>
#include <QProcess>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

// (New makes no picture smaller than 128 x 128.)
constexpr int kWidth = 131, kHeight = 129, kFrames = 5;

// Frame k's pel at (x, y): different in every frame and across each row.
uint32_t pelOf(int k, int x, int y) { return uint32_t(x + 3 * y + 41 * k) & 255; }

class AnimationFileTest : public vendrel::test::ProgramTest, protected vendrel::test::ScratchFolder {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }

    // A picture of kFrames 8-bit frames, each painted with its own pels,
    // showing frame `current`.
    Picture *animation(const QString &name, int current, int depth = 8) {
        Picture *p = newPicture(kWidth, kHeight, depth, name);
        for (int k = 1; k < kFrames; ++k) addFrame(*p, false);
        EXPECT_EQ(p->frames().count(), kFrames);
        for (int k = 0; k < kFrames; ++k) {
            platform::Bitmap &b = *p->frames().at(k + 1)->bitmap;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    b.setPel(x, y, depth == 24 ? pelOf(k, x, y) << 16 | pelOf(k, y, x) << 8 | pelOf(k, x + y, 0)
                                               : pelOf(k, x, y));
        }
        goToFrame(*p, current);
        drainEvents();
        return p;
    }

    // Saves through the file thread; the frame window's titles on the way.
    std::vector<QString> save(Picture *p, const QString &name) {
        std::vector<QString> titles;
        QObject::connect(p->window(), &QWidget::windowTitleChanged,
                         [&](const QString &t) { titles.push_back(t); });
        EXPECT_TRUE(shell->queueSave(*p, name));
        EXPECT_TRUE(waitUntil([&] { return !p->busy(); }));
        drainEvents();
        QObject::disconnect(p->window(), &QWidget::windowTitleChanged, nullptr, nullptr);
        return titles;
    }

    // Image `index` of a file as the library reads it: 8-bit pels.
    static bool readImage(const QString &file, int index, ImageHeader &ih, std::vector<uint8_t> &data) {
        const QByteArray fn = QFile::encodeName(file);
        const QByteArray option = "index=" + QByteArray::number(index);
        const int fd = qim_io_open(fn.constData(), QIM_MODE_READ);
        if (fd < 0) return false;
        std::array<PaletteEntry, 256> pal{};
        QimStatus rc = qim_read_header(fn.constData(), fd, QIM_FT_GIF, &ih, option.constData());
        if (!rc) rc = qim_read_palette(fd, QIM_FT_GIF, &ih, pal.data());
        if (!rc) {
            data.assign(platform::Bitmap::strideFor(ih.width, ih.depth) * size_t(ih.height), 0);
            rc = qim_read_data(fd, QIM_FT_GIF, &ih, data.data());
        }
        qim_io_close(fd);
        return rc == QIM_OK;
    }

    // A peer's view of the file: frame count, each frame's duration (ms)
    // and the loop count ("none" without one).
    static QString peerView(const QString &file) {
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nd = []\n"
                                 "for k in range(im.n_frames):\n    im.seek(k)\n    d.append(str(im.info.get('duration')))\n"
                                 "im.seek(0)\nprint(im.n_frames, ' '.join(d), im.info.get('loop', 'none'))"),
                  file});
        if (!py.waitForFinished(-1) || py.exitCode() != 0) return QString::fromUtf8(py.readAllStandardError());
        return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    }
};

TEST_F(AnimationFileTest, GifSaveWritesEveryFrameAndOpeningMakesThemFramesAgain) {
    const struct { const char *name; int playMode; const char *peer; } cases[] = {
        {"loops.gif", 0, "5 30 30 30 30 30 0"},     // stopped or looping: for ever
        {"bounces.gif", 3, "5 30 30 30 30 30 0"},
        {"once.gif", 1, "5 30 30 30 30 30 none"},  // plays once: no loop asked for
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Picture *p = animation(path(c.name), 2);
        p->setPlayMode(uint8_t(c.playMode));
        const std::vector<QString> titles = save(p, p->fileName());
        p->setPlayMode(0);
        ASSERT_TRUE(person.boxes.empty()) << person.boxes[0].text.toStdString();
        std::vector<QString> counted;
        for (const QString &t : titles)
            if (t.startsWith(QStringLiteral("Saving... "))) counted.push_back(t);
        EXPECT_EQ(counted, (std::vector<QString>{"Saving... 1/5", "Saving... 2/5", "Saving... 3/5", "Saving... 4/5",
                                                 "Saving... 5/5"}));
        EXPECT_EQ(p->window()->windowTitle(), p->title());
        EXPECT_EQ(shell->statusBar()->status().contains(QStringLiteral("current frame")), false);

        // The library reads every frame back, pel for pel.
        const QByteArray fn = QFile::encodeName(p->fileName());
        int n = 0;
        {
            const int fd = qim_io_open(fn.constData(), QIM_MODE_READ);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(qim_query_n_images(fn.constData(), fd, QIM_FT_GIF, &n), QIM_OK);
            qim_io_close(fd);
        }
        ASSERT_EQ(n, kFrames);
        for (int k = 0; k < kFrames; ++k) {
            ImageHeader ih{};
            std::vector<uint8_t> data;
            ASSERT_TRUE(readImage(p->fileName(), k, ih, data)) << k;
            ASSERT_EQ(ih.width, kWidth);
            ASSERT_EQ(ih.height, kHeight);
            ASSERT_EQ(ih.depth, 8);
            const size_t stride = platform::Bitmap::strideFor(kWidth, 8);
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) wrong += data[size_t(y) * stride + size_t(x)] != pelOf(k, x, y);
            EXPECT_EQ(wrong, 0) << "frame " << k;
        }
        // A peer sees the frames, the playback tick as their delay and the loop.
        EXPECT_EQ(peerView(p->fileName()), QString::fromLatin1(c.peer));

        // Opened again: a picture of five frames with the same pels.
        const int before = shell->pictures().count();
        ASSERT_TRUE(shell->queueLoad(p->fileName()));
        ASSERT_TRUE(waitForPictures(before + 1));
        drainEvents();
        Picture *opened = shell->activePicture();
        ASSERT_NE(opened, p);
        ASSERT_EQ(opened->frames().count(), kFrames);
        EXPECT_EQ(opened->frames().currentNumber(), 1);
        for (int k = 0; k < kFrames; ++k) {
            const platform::Bitmap &b = *opened->frames().at(k + 1)->bitmap;
            ASSERT_EQ(b.depth(), 8);
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) wrong += b.pel(x, y) != pelOf(k, x, y);
            EXPECT_EQ(wrong, 0) << "frame " << k;
            EXPECT_EQ(b.colourTable(), opened->palette()) << "frame " << k;
        }
        EXPECT_TRUE(person.boxes.empty());
        delete opened->window();
        delete p->window();
        drainEvents();
    }
}

// An animation stored optimised (gifsicle -O2: a later frame keeps only the
// part that changed, over a transparent rest) opens as its whole frames, with
// each frame's delay and the loop count, and a save writes them back.
TEST_F(AnimationFileTest, AnOptimisedGifOpensAsItsFramesAndKeepsItsTiming) {
    const QString gifsicle = QStringLiteral("/usr/bin/gifsicle");
    if (!QFile::exists(gifsicle)) GTEST_SKIP() << "gifsicle is not installed";
    // Frames alike but for a square that moves.
    Picture *p = newPicture(kWidth, kHeight, 8, path("full.gif"));
    for (int k = 1; k < kFrames; ++k) addFrame(*p, false);
    for (int k = 0; k < kFrames; ++k) {
        platform::Bitmap &b = *p->frames().at(k + 1)->bitmap;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool square = x >= 20 * k && x < 20 * k + 16 && y >= 10 + 5 * k && y < 26 + 5 * k;
                b.setPel(x, y, square ? 200 : pelOf(0, x, y));
            }
    }
    save(p, p->fileName());
    ASSERT_TRUE(person.boxes.empty());
    const QString optimised = path("optimised.gif");
    QStringList args = {QStringLiteral("-O2"), QStringLiteral("--loopcount=3")};
    const int delays[kFrames] = {7, 30, 0, 12, 4};
    for (int k = 0; k < kFrames; ++k)
        args << QStringLiteral("-d%1").arg(delays[k]) << p->fileName() << QStringLiteral("#%1").arg(k);
    args << QStringLiteral("-o") << optimised;
    ASSERT_EQ(QProcess::execute(gifsicle, args), 0);
    {
        // The later frames are stored as the small part that changed.
        const QByteArray fn = QFile::encodeName(optimised);
        const int fd = qim_io_open(fn.constData(), QIM_MODE_READ);
        ImageHeader ih{};
        QimSequenceInfo seq{};
        ASSERT_EQ(qim_read_begin(fn.constData(), fd, QIM_FT_GIF, &ih, nullptr, &seq, ""), QIM_OK);
        std::vector<uint8_t> data(platform::Bitmap::strideFor(ih.width, ih.depth) * size_t(ih.height));
        int parts = 0;
        for (int k = 0; k < seq.n_frames; ++k) {
            QimFrameInfo info{};
            ASSERT_EQ(qim_read_frame(fd, QIM_FT_GIF, &ih, data.data(), &info), QIM_OK);
            parts += info.width < kWidth && info.height < kHeight;
        }
        qim_read_end(fd, QIM_FT_GIF, &ih);
        qim_io_close(fd);
        EXPECT_EQ(parts, kFrames - 1);
    }

    for (int round = 0; round < 2; ++round) {
        // Opened, then saved and opened again.
        const QString file = round == 0 ? optimised : path("again.gif");
        const int before = shell->pictures().count();
        ASSERT_TRUE(shell->queueLoad(file));
        ASSERT_TRUE(waitForPictures(before + 1));
        drainEvents();
        Picture *opened = shell->activePicture();
        ASSERT_NE(opened, p);
        ASSERT_EQ(opened->frames().count(), kFrames) << round;
        EXPECT_EQ(opened->loopCount(), 3) << round;
        for (int k = 0; k < kFrames; ++k) {
            const Frame &f = *opened->frames().at(k + 1);
            EXPECT_EQ(f.delay, delays[k]) << "round " << round << " frame " << k;
            const platform::Bitmap &mine = *p->frames().at(k + 1)->bitmap;
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) wrong += f.bitmap->rgbAt(x, y) != mine.rgbAt(x, y);
            EXPECT_EQ(wrong, 0) << "round " << round << " frame " << k;
        }
        if (round == 0) {
            save(opened, path("again.gif"));
            ASSERT_TRUE(person.boxes.empty());
            EXPECT_EQ(peerView(path("again.gif")), QStringLiteral("5 70 300 0 120 40 3"));
        }
        delete opened->window();
        drainEvents();
    }
    delete p->window();
    drainEvents();
}

// Save As to a GIF asks for the animation's timing first; the picture keeps
// what was chosen, and Cancel saves nothing.
TEST_F(AnimationFileTest, SaveAsGifAsksForTheRepeatAndTheDelays) {
    Picture *p = animation(path("timed.bmp"), 1);
    p->frames().at(2)->delay = 50;
    const QString gif = path("timed.gif");
    person.fileAnswers.push_back({gif});
    answerNextDialog(person, [](TemplateDialog &d) {
        EXPECT_TRUE(d.radio(IDC_GIF_FOREVER)->isChecked());
        d.radio(IDC_GIF_TIMES)->setChecked(true);
        d.spin(IDC_GIF_COUNT)->setValue(2);
        d.button(IDC_OK)->click();
    });
    shell->command(cmd::SaveAs);
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    ASSERT_TRUE(person.boxes.empty());
    EXPECT_EQ(p->loopCount(), 2);
    EXPECT_EQ(peerView(gif), QStringLiteral("5 30 500 30 30 30 2"));  // the tick where a frame has none

    // One delay for every frame, played once.
    person.fileAnswers.push_back({gif});
    answerNextDialog(person, [](TemplateDialog &d) {
        EXPECT_TRUE(d.radio(IDC_GIF_TIMES)->isChecked());
        d.radio(IDC_GIF_ONCE)->setChecked(true);
        d.check(IDC_GIF_SAME_DELAY)->setChecked(true);
        d.spin(IDC_GIF_DELAY)->setValue(8);
        d.button(IDC_OK)->click();
    });
    shell->command(cmd::SaveAs);
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    EXPECT_EQ(peerView(gif), QStringLiteral("5 80 80 80 80 80 none"));
    EXPECT_EQ(p->frames().at(2)->delay, 8);

    // Cancelled: nothing is written.
    person.fileAnswers.push_back({path("never.gif")});
    answerNextDialog(person, [](TemplateDialog &d) { d.button(IDC_CANCEL)->click(); });
    shell->command(cmd::SaveAs);
    drainEvents();
    EXPECT_FALSE(p->busy());
    EXPECT_FALSE(QFile::exists(path("never.gif")));
    delete p->window();
    drainEvents();
}

// Export Frames writes every frame to a numbered file of the chosen format;
// Export Sprite Sheet puts them side by side in one picture.
TEST_F(AnimationFileTest, FramesExportToNumberedFilesAndToASpriteSheet) {
    Picture *p = animation(path("walk.bmp"), 2);
    person.fileAnswers.push_back({path("part.bmp")});
    shell->command(cmd::ExportFrames);
    ASSERT_TRUE(waitUntil([&] {
        return QFile::exists(path("part-004.bmp")) && !p->busy();
    }));
    drainEvents();
    ASSERT_TRUE(person.boxes.empty());
    EXPECT_FALSE(QFile::exists(path("part-005.bmp")));
    auto read = [](const QString &file, ImageHeader &ih, std::vector<uint8_t> &data) {
        const QByteArray fn = QFile::encodeName(file);
        const int fd = qim_io_open(fn.constData(), QIM_MODE_READ);
        if (fd < 0) return false;
        std::array<PaletteEntry, 256> pal{};
        QimStatus rc = qim_read_header(fn.constData(), fd, QIM_FT_BMP, &ih, "inv");
        if (!rc) rc = qim_read_palette(fd, QIM_FT_BMP, &ih, pal.data());
        if (!rc) {
            data.assign(platform::Bitmap::strideFor(ih.width, ih.depth) * size_t(ih.height), 0);
            rc = qim_read_data(fd, QIM_FT_BMP, &ih, data.data());
        }
        qim_io_close(fd);
        return rc == QIM_OK;
    };
    for (int k = 0; k < kFrames; ++k) {
        ImageHeader ih{};
        std::vector<uint8_t> data;
        ASSERT_TRUE(read(path(QStringLiteral("part-%1.bmp").arg(k, 3, 10, QLatin1Char('0')).toLatin1().constData()), ih, data)) << k;
        ASSERT_EQ(ih.width, kWidth);
        ASSERT_EQ(ih.depth, 8);
        const size_t stride = platform::Bitmap::strideFor(kWidth, 8);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                wrong += data[size_t(kHeight - 1 - y) * stride + size_t(x)] != pelOf(k, x, kHeight - 1 - y);
        EXPECT_EQ(wrong, 0) << "frame " << k;
    }

    // Two to a row: 5 frames in 3 rows, the last cell colour 0.
    answerNextDialog(person, [](TemplateDialog &d) {
        EXPECT_EQ(d.spin(IDC_SHEET_COLUMNS)->value(), kFrames);
        d.spin(IDC_SHEET_COLUMNS)->setValue(2);
        d.button(IDC_OK)->click();
    });
    person.fileAnswers.push_back({path("sheet.bmp")});
    shell->command(cmd::ExportSheet);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path("sheet.bmp")) && !p->busy(); }));
    drainEvents();
    ImageHeader ih{};
    std::vector<uint8_t> data;
    ASSERT_TRUE(read(path("sheet.bmp"), ih, data));
    ASSERT_EQ(ih.width, 2 * kWidth);
    ASSERT_EQ(ih.height, 3 * kHeight);
    const size_t stride = platform::Bitmap::strideFor(ih.width, 8);
    // y from the top of the sheet.
    auto pel = [&](int x, int y) { return data[size_t(ih.height - 1 - y) * stride + size_t(x)]; };
    for (int k = 0; k < kFrames; ++k) {
        const int x0 = (k % 2) * kWidth, y0 = (k / 2) * kHeight;
        int wrong = 0;
        for (int y = 0; y < kHeight; y += 7)
            for (int x = 0; x < kWidth; x += 5) wrong += pel(x0 + x, y0 + y) != pelOf(k, x, kHeight - 1 - y);
        EXPECT_EQ(wrong, 0) << "cell " << k;
    }
    EXPECT_EQ(pel(kWidth + 3, 2 * kHeight + 3), 0);
    delete p->window();
    drainEvents();
}

// Every frame of a 24-bit picture is error-diffused as a single picture is.
TEST_F(AnimationFileTest, TrueColourFramesAreEachReducedForGif) {
    Picture *p = animation(path("deep.gif"), 1, 24);
    save(p, p->fileName());
    ASSERT_TRUE(person.boxes.empty()) << person.boxes[0].text.toStdString();
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Colours reduced to 256 (7R8G4B, error diffusion) for GIF"));
    EXPECT_EQ(p->frames().at(2)->bitmap->depth(), 24);
    ImageHeader h{};
    h.width = kWidth;
    h.height = kHeight;
    h.depth = 24;
    for (int k = 0; k < kFrames; ++k) {
        ImageHeader ih{};
        std::vector<uint8_t> data;
        ASSERT_TRUE(readImage(p->fileName(), k, ih, data)) << k;
        ASSERT_EQ(ih.depth, 8);
        auto expected = platform::Bitmap::create(kWidth, kHeight, 8);
        ASSERT_NE(qim_errdiff_7R8G4B(&h, p->frames().at(k + 1)->bitmap->bits(), expected->bits()), 0);
        EXPECT_EQ(0, memcmp(data.data(), expected->bits(), data.size())) << "frame " << k;
    }
}

TEST_F(AnimationFileTest, OtherFormatsSaveTheCurrentFrameAndSaySo) {
    const struct { const char *name; int ft; const char *note; } cases[] = {
        {"frame.bmp", QIM_FT_BMP, "Only the current frame was saved: Bitmap files hold one picture"},
        {"frame.pcx", QIM_FT_PCX, "Only the current frame was saved: PCX files hold one picture"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Picture *p = animation(path(c.name), 4);
        const QString before = shell->statusBar()->status();
        save(p, p->fileName());
        ASSERT_TRUE(person.boxes.empty()) << person.boxes[0].text.toStdString();
        EXPECT_EQ(shell->statusBar()->status(), QString::fromLatin1(c.note));
        // The note is news, not an operation: the next dialog's text and its
        // end bring back what was shown before the save.
        shell->statusBar()->pushStatus(QStringLiteral("Create new image"));
        shell->statusBar()->popStatus();
        EXPECT_EQ(shell->statusBar()->status(), before);
        const QByteArray fn = QFile::encodeName(p->fileName());
        const int fd = qim_io_open(fn.constData(), QIM_MODE_READ);
        ASSERT_GE(fd, 0);
        ImageHeader ih{};
        std::array<PaletteEntry, 256> pal{};
        ASSERT_EQ(qim_read_header(fn.constData(), fd, c.ft, &ih, ""), QIM_OK);
        ASSERT_EQ(qim_read_palette(fd, c.ft, &ih, pal.data()), QIM_OK);
        std::vector<uint8_t> data(platform::Bitmap::strideFor(ih.width, ih.depth) * size_t(ih.height));
        ASSERT_EQ(qim_read_data(fd, c.ft, &ih, data.data()), QIM_OK);
        qim_io_close(fd);
        ASSERT_EQ(ih.depth, 8);
        const size_t stride = platform::Bitmap::strideFor(kWidth, 8);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) wrong += data[size_t(y) * stride + size_t(x)] != pelOf(3, x, y);
        EXPECT_EQ(wrong, 0);
        delete p->window();
        drainEvents();
    }
}

}  // namespace
