// Saving an animation without a copy of its frames: the file thread reads
// each frame's own bitmap, and the file it writes is the one the frames
// give when each is saved as a picture of its own (a colour table mapped,
// a depth reduced for GIF), while the frames stay exactly as they were.
// While such a save runs, the picture holds its frames: every command,
// stroke and door that would change them is refused, closing and ending the
// program wait, and the program ends without losing the file.
#include "support/app_support.h"
#include "support/worker_reports.h"

#include "animation/frameops.h"
#include "animation/framestrip.h"
#include "pictures/fitdepth.h"
#include "pictures/history.h"
#include "pictures/loadsave.h"
#include "resources/commands.h"
#include "shell/commands/commands.h"
#include "shell/mainwindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::RecordedReports;
using vendrel::test::Report;
using vendrel::test::waitUntil;

namespace {

// Odd sizes: rows padded at every depth.
constexpr int kWidth = 203, kHeight = 97, kFrames = 7;

std::vector<uint32_t> rampPalette() {
    std::vector<uint32_t> pal(256);
    for (uint32_t i = 0; i < 256; ++i) pal[i] = i * 0x010305u & 0xFFFFFFu;
    return pal;
}

// What a frame holds, to tell afterwards that nothing changed it.
struct Pels {
    std::vector<uint8_t> bits;
    std::vector<uint32_t> table;
    bool operator==(const Pels &) const = default;
};
Pels pelsOf(const platform::Bitmap &b) {
    return {std::vector<uint8_t>(b.bits(), b.bits() + b.byteCount()), b.colourTable()};
}

// A file of several images as the library reads it back: each frame's
// colours (rows from the bottom), its delay, and the loop count.
struct ReadBack {
    int frames = 0, loop = -2;
    std::vector<int> delays;
    std::vector<std::vector<uint32_t>> rgb;
};
bool readBack(const QString &file, ReadBack &out) {
    const QByteArray fn = QFile::encodeName(file);
    const int fd = qim_io_open(fn.constData(), QIM_MODE_READ);
    if (fd < 0) return false;
    ImageHeader ih{};
    std::array<PaletteEntry, 256> pal{};
    QimSequenceInfo seq{};
    bool ok = qim_read_begin(fn.constData(), fd, QIM_FT_GIF, &ih, pal.data(), &seq, "") == QIM_OK;
    if (ok) {
        out.frames = seq.n_frames;
        out.loop = seq.loop;
        const size_t stride = platform::Bitmap::strideFor(ih.width, ih.depth);
        std::vector<uint8_t> data(stride * size_t(ih.height));
        for (int k = 0; ok && k < seq.n_frames; ++k) {
            QimFrameInfo info{};
            ok = qim_read_frame(fd, QIM_FT_GIF, &ih, data.data(), &info) == QIM_OK;
            out.delays.push_back(info.delay);
            std::vector<uint32_t> colours;
            for (int y = 0; y < ih.height; ++y)
                for (int x = 0; x < ih.width; ++x) {
                    const uint8_t *row = data.data() + size_t(y) * stride;
                    if (ih.depth == 24) {
                        const uint8_t *px = row + size_t(x) * 3;
                        colours.push_back(uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0]);
                    } else {
                        const PaletteEntry &e = pal[row[x]];
                        colours.push_back(uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b);
                    }
                }
            out.rgb.push_back(std::move(colours));
        }
        qim_read_end(fd, QIM_FT_GIF, &ih);
    }
    qim_io_close(fd);
    return ok;
}

std::vector<uint32_t> rgbOf(const platform::Bitmap &b) {
    std::vector<uint32_t> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) out.push_back(b.rgbAt(x, y));
    return out;
}

std::vector<uint8_t> fileBytes(const QString &name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return std::vector<uint8_t>(all.begin(), all.end());
}

// ---- the file thread's save of every frame --------------------------------------

enum class Frames {
    PaletteTables,   // 8 bits, every frame's table the picture's palette
    OtherTables,     // 8 bits, every other frame's table the palette reversed
    FewColours,      // 24 bits, eight colours: written with exactly those
    ManyColours,     // 24 bits, error-diffused to 256 colours
};

class FrameSaveTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    RecordedReports receiver;
    Worker w{Worker::Which::File, receiver, &receiver};
    std::vector<uint32_t> palette = rampPalette();

    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    std::vector<std::unique_ptr<platform::Bitmap>> frames(Frames kind) {
        const int depth = kind == Frames::PaletteTables || kind == Frames::OtherTables ? 8 : 24;
        std::vector<std::unique_ptr<platform::Bitmap>> out;
        for (int k = 0; k < kFrames; ++k) {
            auto b = platform::Bitmap::create(kWidth, kHeight, depth);
            if (depth == 8) {
                std::vector<uint32_t> table = palette;
                if (kind == Frames::OtherTables && k % 2) std::reverse(table.begin(), table.end());
                b->setColourTable(table);
            }
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const uint32_t v = uint32_t((x * 3 + y * 5 + k * 11) ^ (x >> 2)) & 255;
                    if (depth == 8) b->setPel(x, y, v);
                    else if (kind == Frames::FewColours) b->setPel(x, y, (v & 7) * 0x203040u);
                    else b->setPel(x, y, uint32_t(x * 1013 + y * 7919 + k * 104729) & 0xFFFFFF);
                }
            out.push_back(std::move(b));
        }
        return out;
    }

    SaveJob job(const QString &file, const std::vector<std::unique_ptr<platform::Bitmap>> &frames) const {
        SaveJob j;
        j.pictureId = 3;
        j.fileName = file;
        j.depth = frames.front()->depth();
        if (j.depth == 8) j.snapshotPalette = palette;
        j.frameCount = int(frames.size());
        j.loopCount = 3;
        j.frameDelay = 4;
        for (size_t k = 0; k < frames.size(); ++k) {
            j.frames.push_back(frames[k].get());
            j.frameDelays.push_back(int(k) * 7 + 1);
        }
        return j;
    }

    // The same frames written through the library, each brought to the
    // writer's pels as a picture of one frame is saved (a copy of it fitted
    // and prepared as the job's own snapshot).
    bool writeOneByOne(const QString &file, const std::vector<std::unique_ptr<platform::Bitmap>> &frames,
                       const SaveJob &like) {
        const QByteArray fn = QFile::encodeName(file);
        const int fd = qim_io_create(fn.constData(), QIM_MODE_WRITE);
        if (fd < 0) return false;
        ImageHeader sequence{};
        bool ok = true;
        for (size_t k = 0; ok && k < frames.size(); ++k) {
            SaveJob one;
            one.fileName = file;
            one.depth = frames[k]->depth();
            one.snapshot = frames[k]->clone();
            one.snapshotPalette = like.snapshotPalette;
            bool fitted = true;
            fitSnapshotToFormat(one, fitted);
            ok = fitted && prepData(one) == 0;
            if (ok && k == 0) {
                sequence = one.header;
                ok = qim_write_begin(fn.constData(), fd, QIM_FT_GIF, &sequence, one.palette.data(), like.loopCount, "") ==
                     QIM_OK;
            }
            ok = ok && qim_write_frame(fd, QIM_FT_GIF, &sequence, one.palette.data(), one.snapshot->bits(),
                                       like.frameDelays[k]) == QIM_OK;
        }
        ok = ok && qim_write_end(fd, QIM_FT_GIF, &sequence) == QIM_OK;
        return qim_io_close(fd) == 0 && ok;
    }
};

TEST_F(FrameSaveTest, EveryFrameIsWrittenAsItsOwnPictureWouldBeAndStaysAsItWas) {
    const struct {
        Frames kind;
        const char *name;
        const char *notice;  // what the status bar hears
    } cases[] = {
        {Frames::PaletteTables, "palette.gif", nullptr},
        {Frames::OtherTables, "tables.gif", nullptr},
        {Frames::FewColours, "few.gif", "Written with its own 8 colours as a palette for GIF"},
        {Frames::ManyColours, "many.gif", "Colours reduced to 256 (7R8G4B, error diffusion) for GIF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        receiver.reports.clear();
        const std::vector<std::unique_ptr<platform::Bitmap>> picture = frames(c.kind);
        std::vector<Pels> before;
        for (const auto &b : picture) before.push_back(pelsOf(*b));

        Job saving = job(path(c.name), picture);
        const SaveJob like = job(path(c.name), picture);
        fileThreadWork(w, saving);
        drainEvents();
        ASSERT_TRUE(receiver.of({Report::Message}).empty()) << receiver.of({Report::Message})[0].text.toStdString();
        const std::vector<Report> notices = receiver.of({Report::Notice});
        if (c.notice) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].text, QString::fromLatin1(c.notice));
        } else {
            EXPECT_TRUE(notices.empty());
        }

        // Byte for byte the file of the frames saved one by one.
        ASSERT_TRUE(writeOneByOne(path("one-by-one.gif"), picture, like));
        const std::vector<uint8_t> written = fileBytes(path(c.name));
        ASSERT_FALSE(written.empty());
        EXPECT_TRUE(written == fileBytes(path("one-by-one.gif")));

        // Read back: every frame's colours, its delay and the loop count.
        ReadBack file;
        ASSERT_TRUE(readBack(path(c.name), file));
        ASSERT_EQ(file.frames, kFrames);
        EXPECT_EQ(file.loop, 3);
        EXPECT_EQ(file.delays, like.frameDelays);
        std::array<PaletteEntry, 256> reduced{};
        qim_errdiff_pal_7R8G4B(reduced.data());
        ImageHeader deep{};
        deep.width = kWidth;
        deep.height = kHeight;
        deep.depth = 24;
        for (int k = 0; k < kFrames; ++k) {
            std::vector<uint32_t> expected = rgbOf(*picture[size_t(k)]);
            if (c.kind == Frames::ManyColours) {
                auto diffused = platform::Bitmap::create(kWidth, kHeight, 8);
                ASSERT_NE(qim_errdiff_7R8G4B(&deep, picture[size_t(k)]->bits(), diffused->bits()), 0);
                std::vector<uint32_t> table;
                for (const PaletteEntry &e : reduced) table.push_back(uint32_t(e.r) << 16 | uint32_t(e.g) << 8 | e.b);
                diffused->setColourTable(table);
                expected = rgbOf(*diffused);
            }
            EXPECT_TRUE(file.rgb[size_t(k)] == expected) << "frame " << k;
            // The picture's own frame was only read.
            EXPECT_TRUE(pelsOf(*picture[size_t(k)]) == before[size_t(k)]) << "frame " << k;
        }
    }
}

// A frame that cannot be brought to the writer's pels (memory ran out for
// its copy) ends the save: the old file stays, no scratch file is left, and
// the frames, those written before it included, are as they were.
TEST_F(FrameSaveTest, AFrameThatCannotBePreparedLeavesTheOldFileAndTheFrames) {
    const std::vector<std::unique_ptr<platform::Bitmap>> picture = frames(Frames::OtherTables);
    std::vector<Pels> before;
    for (const auto &b : picture) before.push_back(pelsOf(*b));
    {
        QFile old(path("kept.gif"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old file");
    }
    SaveJob j = job(path("kept.gif"), picture);
    int prepared = 0;
    const QimStatus rc = saveFrames(
        j,
        [&](PreparedFrame &frame) {
            if (++prepared == 4) return false;
            bool ok = true;
            fitFrameToFormat(j.fileName, frame, ok);
            return ok && prepareFrame(frame);
        },
        {});
    EXPECT_EQ(rc, QIM_OUT_OF_MEMORY);
    EXPECT_EQ(prepared, 4);
    EXPECT_TRUE(fileBytes(path("kept.gif")) == std::vector<uint8_t>({'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'f', 'i',
                                                                      'l', 'e'}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.gif")});
    for (int k = 0; k < kFrames; ++k) EXPECT_TRUE(pelsOf(*picture[size_t(k)]) == before[size_t(k)]) << "frame " << k;
}

// ---- the program while a save reads the frames ----------------------------------

// Holds the file thread at the start of each save until the test opens it.
class SaveGate {
public:
    void work(Worker &w, Job &job) {
        if (std::holds_alternative<SaveJob>(job)) {
            std::unique_lock lock(mutex_);
            ++entered_;
            wake_.wait(lock, [this] { return open_; });
        }
        fileThreadWork(w, job);
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    int entered_ = 0;
    bool open_ = false;
};

class HeldSaveTest : public vendrel::test::ProgramTest {
protected:
    QTemporaryDir dir;
    SaveGate gate;

    void SetUp() override {
        ProgramTest::SetUp();
        ShellOptions options;
        options.fileWork = [this](Worker &w, Job &job) { gate.work(w, job); };
        start({QStringLiteral("vendrel")}, std::move(options));
    }
    void TearDown() override {
        // A test that failed half-way must not leave the file thread waiting.
        gate.open();
        ProgramTest::TearDown();
    }
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    // A picture of five 8-bit frames, each with its own pels.
    Picture *animation(const QString &name) {
        Picture *p = newPicture(131, 129, 8, name);
        for (int k = 1; k < 5; ++k) addFrame(*p, false);
        for (int k = 0; k < 5; ++k) {
            platform::Bitmap &b = *p->frames().at(k + 1)->bitmap;
            for (int y = 0; y < b.height(); ++y)
                for (int x = 0; x < b.width(); ++x) b.setPel(x, y, uint32_t(x + 3 * y + 41 * k) & 255);
        }
        goToFrame(*p, 2);
        drainEvents();
        return p;
    }
    static std::vector<Pels> framesOf(const Picture &p) {
        std::vector<Pels> out;
        for (const Frame *f = p.frames().head(); f; f = f->next) out.push_back(pelsOf(*f->bitmap));
        return out;
    }
    // The file holds exactly these frames' colours.
    static void expectFileHolds(const QString &file, const Picture &p) {
        ReadBack back;
        ASSERT_TRUE(readBack(file, back));
        ASSERT_EQ(back.frames, p.frames().count());
        int k = 0;
        for (const Frame *f = p.frames().head(); f; f = f->next, ++k)
            EXPECT_TRUE(back.rgb[size_t(k)] == rgbOf(*f->bitmap)) << "frame " << k;
    }
    // Starts a save of every frame and waits until the file thread holds it.
    void startHeldSave(Picture &p, const QString &file) {
        const int before = gate.entered();
        ASSERT_TRUE(shell->queueSave(p, file));
        ASSERT_TRUE(p.busy());
        ASSERT_TRUE(p.frames().held());
        ASSERT_TRUE(waitUntil([&] { return gate.entered() > before; }));
    }
    // A filled rectangle dragged across the picture's window.
    void drag(Picture &p) {
        QWidget *canvas = p.canvas();
        const int h = canvas->height();
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(10, h - 11));
        QTest::mouseMove(canvas, QPoint(20, h - 16));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(30, h - 21));
        drainEvents();
    }
};

TEST_F(HeldSaveTest, WhileASaveReadsTheFramesNothingChangesThem) {
    Picture *p = animation(path("held.gif"));
    shell->command(cmd::Rectangle);
    shell->command(cmd::Filled);
    p->selectColour(7);
    ASSERT_TRUE(p->history()->canUndo());
    const std::vector<Pels> before = framesOf(*p);
    startHeldSave(*p, p->fileName());

    // Every command that would change a frame beeps and does nothing.  (An
    // effect asked for a busy picture does nothing, silently.)
    const struct {
        int command;
        size_t beeps;
    } commands[] = {
        {cmd::Clear, 1},       {cmd::Cut, 1},         {cmd::Paste, 1},      {cmd::AddFrame, 1},
        {cmd::InsertFrame, 1}, {cmd::DeleteFrame, 1}, {cmd::CopyFrames, 1}, {cmd::FrameProperties, 1},
        {cmd::Undo, 1},        {cmd::Redo, 1},        {cmd::Smooth, 0},     {cmd::Save, 1},
    };
    for (const auto &c : commands) {
        beeps.clear();
        shell->command(c.command);
        drainEvents();
        EXPECT_EQ(beeps.size(), c.beeps) << c.command;
    }
    EXPECT_TRUE(person.calls.empty()) << "no dialog was asked";
    // A stroke on the window, a frame dragged in the frame strip.
    beeps.clear();
    drag(*p);
    EXPECT_EQ(beeps.size(), 2u) << "the press and the release";
    beeps.clear();
    emit shell->frameStrip()->frameDragged(1, 4);
    EXPECT_EQ(beeps.size(), 1u);
    // The picture's own doors for changes refuse as well.
    p->changePixels(QRect(0, 0, 8, 8), [](platform::Bitmap &b) { b.fill(9); });
    std::unique_ptr<platform::Bitmap> whole = platform::Bitmap::create(131, 129, 8);
    EXPECT_FALSE(p->exchangeFramePixels(*p->frames().at(1), whole));
    EXPECT_EQ(p->frames().insert(1, platform::Bitmap::create(131, 129, 8)), nullptr);
    p->frames().remove(p->frames().at(5));
    p->frames().move(p->frames().at(1), 3);
    EXPECT_FALSE(p->history()->undo(*p));
    EXPECT_FALSE(shell->queueEffect(*p, cmd::Smooth));
    // Looking at another frame is no change.
    shell->command(cmd::NextFrame);
    EXPECT_EQ(p->frames().currentNumber(), 3);
    EXPECT_TRUE(framesOf(*p) == before);

    // Changes keep being refused while the file thread writes the frames
    // (one that got through would show below, and to the thread sanitizer).
    gate.open();
    ASSERT_TRUE(waitUntil([&] {
        if (!p->busy()) return true;
        p->changePixels(QRect(0, 0, 8, 8), [](platform::Bitmap &b) { b.fill(9); });
        shell->command(cmd::DeleteFrame);
        return false;
    }));
    drainEvents();
    EXPECT_TRUE(person.boxes.empty()) << person.boxes[0].text.toStdString();
    EXPECT_FALSE(p->frames().held());
    EXPECT_TRUE(framesOf(*p) == before);
    expectFileHolds(p->fileName(), *p);
    EXPECT_FALSE(p->modified()) << "the file holds the picture";

    // The save done, the same stroke and commands change the picture again.
    drag(*p);
    EXPECT_EQ(p->currentBitmap()->pel(20, 15), 7u);
    shell->command(cmd::AddFrame);
    EXPECT_EQ(p->frames().count(), 6);
    EXPECT_TRUE(p->modified());
}

// Closing the picture or ending the program while its save runs is refused
// with a word why; the save goes on and the file is whole.
TEST_F(HeldSaveTest, ClosingOrEndingDuringASaveWaitsAndTheFileIsWhole) {
    enum Way { CloseCommand, CloseAll, CloseBox, ExitCommand, MainCloseBox };
    const struct {
        Way way;
        const char *name;
        const char *title;
    } ways[] = {
        {CloseCommand, "File > Close", "Close"}, {CloseAll, "File > Close All", "Close"},
        {CloseBox, "close box", "Close"},         {ExitCommand, "File > Exit", "Exit"},
        {MainCloseBox, "main window's close box", "Exit"},
    };
    Picture *p = animation(path("closing.gif"));
    const std::vector<Pels> before = framesOf(*p);
    startHeldSave(*p, p->fileName());
    for (const auto &w : ways) {
        SCOPED_TRACE(w.name);
        person.boxes.clear();
        switch (w.way) {
        case CloseCommand: shell->command(cmd::Close); break;
        case CloseAll: shell->command(cmd::CloseAll); break;
        case CloseBox: p->window()->close(); break;
        case ExitCommand: shell->command(cmd::Exit); break;
        case MainCloseBox: main().close(); break;
        }
        drainEvents();
        ASSERT_EQ(shell->pictures().count(), 1);
        EXPECT_FALSE(shell->quitRequested());
        ASSERT_EQ(person.boxes.size(), 1u);
        EXPECT_EQ(person.boxes[0].title, QString::fromLatin1(w.title));
        EXPECT_EQ(person.boxes[0].text,
                  p->fileName() + QStringLiteral(" is still being saved or changed: wait until it is done."));
    }
    person.boxes.clear();
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    expectFileHolds(p->fileName(), *p);
    EXPECT_TRUE(framesOf(*p) == before);
    // Now it closes, unchanged, without a question.
    shell->command(cmd::Close);
    drainEvents();
    EXPECT_EQ(shell->pictures().count(), 0);
    EXPECT_TRUE(person.boxes.empty());
}

// The program ended while one save writes and another waits in the queue:
// both files are written whole before the pictures go, and nothing waits
// for ever (the main thread waits for the file thread, which never waits
// for the main thread).
TEST_F(HeldSaveTest, EndingTheProgramLetsTheSavesUnderWayFinish) {
    Picture *first = animation(path("first.gif"));
    Picture *second = animation(path("second.gif"));
    std::vector<Pels> frames[2] = {framesOf(*first), framesOf(*second)};
    startHeldSave(*first, first->fileName());
    ASSERT_TRUE(shell->queueSave(*second, second->fileName()));
    EXPECT_TRUE(second->frames().held());
    gate.open();
    shell->shutDown();
    EXPECT_EQ(gate.entered(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ReadBack back;
        ASSERT_TRUE(readBack(path(i == 0 ? "first.gif" : "second.gif"), back));
        ASSERT_EQ(back.frames, 5);
        for (int k = 0; k < 5; ++k) {
            auto b = platform::Bitmap::create(131, 129, 8);
            std::memcpy(b->bits(), frames[i][size_t(k)].bits.data(), b->byteCount());
            b->setColourTable(frames[i][size_t(k)].table);
            EXPECT_TRUE(back.rgb[size_t(k)] == rgbOf(*b)) << "frame " << k;
        }
    }
}

// A save that fails (its folder does not exist) leaves the picture as it
// was: its frames, changed, and free for the next change.
TEST_F(HeldSaveTest, AFailedSaveOfEveryFrameLeavesThePictureAsItWas) {
    Picture *p = animation(path("nofolder/x.gif"));
    ASSERT_TRUE(p->modified());
    const std::vector<Pels> before = framesOf(*p);
    startHeldSave(*p, p->fileName());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_TRUE(person.boxes[0].text.startsWith(QStringLiteral("Can't write file ") + p->fileName()))
        << person.boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(p->fileName()));
    EXPECT_TRUE(framesOf(*p) == before);
    EXPECT_EQ(p->frames().count(), 5);
    EXPECT_TRUE(p->modified());
    EXPECT_FALSE(p->frames().held());
    shell->command(cmd::DeleteFrame);
    EXPECT_EQ(p->frames().count(), 4);
}

}  // namespace
