// Opening files: the system's reason when a file cannot be opened, files cut
// short opened with what they hold, and which files become recent files.
#include "support/app_support.h"
#include "support/lib_image.h"
#include "support/scratch_folder.h"

#include "pictures/history.h"
#include "pictures/loadsave.h"
#include "resources/commands.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

// Drives the program through its own Open and Close commands, with a scripted person who supplies
// file names and choices and collects the boxes shown. One test runs names that must fail through
// a single program instance; the other writes pictures with the library, cuts them, and compares
// what the program shows with what the library reports missing. Both go through open(), which
// queues the answer before the command and returns once a box or a picture has appeared. Boxes
// pile up over a test's cases, so checks look at the last box or at growth in their number.
class OpeningTest : public vendrel::test::ProgramTest, protected vendrel::test::ScratchFolder {
protected:
    // The override replaces the base SetUp, so it has to call it. A failed assertion here ends the
    // set-up before start() and keeps the test body from running.
    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        start();
    }

    // Opens through File > Open and waits for the window or the box.
    void open(const QString &name) {
        person.fileAnswers.push_back({name});
        // Both counts are taken before the command, so that boxes and pictures left from earlier
        // cases don't end the wait at once.
        const size_t boxes = person.boxes.size();
        const int pictures = shell->pictures().count();
        shell->command(cmd::Open);
        ASSERT_TRUE(waitUntil([&] { return person.boxes.size() > boxes || shell->pictures().count() > pictures; }));
        drainEvents();
    }

    // A 24-bit picture of 8 x 6 written by the library, its pixel data cut
    // `cut` bytes short of its end.
    bool writeCutShort(const QString &name, int cut) {
        ImageHeader ih{};
        ih.width = 8;
        ih.height = 6;
        ih.depth = 24;
        // Each row is 8 pixels of 3 bytes, 24 in all and already a multiple of four, so 6 rows
        // take 144 bytes. Every channel is 0x80, which the test later expects as 0x808080.
        std::vector<uint8_t> data(size_t(24 * 6), 0x80);
        std::array<PaletteEntry, 256> pal{};
        const QByteArray fn = QFile::encodeName(name);
        int ft = 0;
        if (qim_guess_filetype(fn.constData(), &ft) != QIM_OK) return false;
        const int fd = qim_io_create(fn.constData(), QIM_MODE_WRITE);
        if (fd < 0) return false;
        const QimStatus rc = qim_write(fn.constData(), fd, ft, &ih, pal.data(), data.data(), "");
        // Closed before the result is checked, so a failed write doesn't leak the descriptor and
        // the size below is taken from a finished file.
        qim_io_close(fd);
        if (rc != QIM_OK) return false;
        QFile f(name);
        return f.resize(f.size() - cut);
    }
};

TEST_F(OpeningTest, AFileThatCannotBeOpenedSaysWhy) {
    QFile empty(path(QStringLiteral("empty.bmp")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bmp")));
    QFile text(path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Some content keeps this file from being an empty one too, so only its extension is at issue.
    text.write("a shopping list");
    text.close();
    QFile locked(path(QStringLiteral("locked.bmp")));
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.write("BM");
    locked.close();
    // Done last, since taking away read permission is what makes opening fail; the owner may still
    // write.
    ASSERT_TRUE(locked.setPermissions(QFileDevice::WriteOwner));

    const struct {
        const char *name;
        QString box;
        bool skipAsRoot;
    } cases[] = {
        {"gone.bmp", QStringLiteral("Can't open file: %1: No such file or directory"), false},
        {"locked.bmp", QStringLiteral("Can't open file: %1: Permission denied"), true},
        {"folder.bmp", QStringLiteral("Can't open file: %1: Is a directory"), false},
        {"empty.bmp", QStringLiteral("Can't open file: %1: The file is empty"), false},
        {"notes.txt", QStringLiteral("Can't deduce bitmap format from file extension: %1"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skipAsRoot && geteuid() == 0) continue;  // root reads every file
        const QString name = path(QString::fromUtf8(c.name));
        open(name);
        ASSERT_FALSE(person.boxes.empty());
        EXPECT_EQ(person.boxes.back().kind, BoxKind::Warning);
        // The %1 in the expected text becomes the full path, as passed to open().
        EXPECT_EQ(person.boxes.back().text, c.box.arg(name));
        EXPECT_EQ(shell->pictures().count(), 0);
        EXPECT_TRUE(shell->recent().slot(1).isEmpty()) << "a file that did not open is no recent file";
    }
}

TEST_F(OpeningTest, AFileCutShortOpensWithWhatItHoldsAndIsChanged) {
    // Bytes cut off the end of each file: rows the reader then lacks.
    const struct {
        const char *name;
        // PCX run-length encodes its rows, so these uniform ones take few bytes and a smaller cut
        // is enough.
        int cut;
    } cases[] = {
        {"cut.bmp", 30},  // rows bottom-up: the top ones are missing
        {"cut.ppm", 30},  // rows top-down: the bottom ones
        {"cut.tga", 30},
        {"cut.pcx", 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = path(QString::fromUtf8(c.name));
        ASSERT_TRUE(writeCutShort(name, c.cut));
        // What the library says is missing.
        test::LibImage expected;
        ASSERT_NE(test::readWithLibrary(name, expected), QIM_OK);
        int32_t first = 0, count = 0;
        // The call names no file, so it comes straight after the read it reports on and before the
        // program opens anything.
        ASSERT_EQ(qim_missing_rows(&first, &count), QIM_OK);
        ASSERT_GT(count, 0);

        const size_t boxes = person.boxes.size();
        open(name);
        // open() may return on the box alone, so the picture is waited for separately.
        ASSERT_TRUE(waitUntil([&] { return shell->pictures().count() == 1; }));
        drainEvents();
        ASSERT_EQ(person.boxes.size(), boxes + 1);
        // The library counts rows from 0 and the message from 1: first 4 and count 2 give "rows 5
        // to 6".
        EXPECT_EQ(person.boxes.back().text, QStringLiteral("%1 is truncated: rows %2 to %3 are missing and show black")
                                                .arg(name)
                                                .arg(first + 1)
                                                .arg(first + count));
        Picture *p = shell->pictures().head();
        EXPECT_TRUE(p->modified()) << "what is shown is not what the file holds";
        EXPECT_TRUE(p->window()->isWindowModified());
        // The rows the file held are shown; the missing ones black.
        const int shownRow = first == 0 ? p->height() - 1 : 0;  // from the top
        const int missingRow = first;
        // pel() counts y from the bottom, so row 5 from the top of 6 is y 0. The mask leaves the
        // 24 colour bits.
        EXPECT_EQ(p->currentBitmap()->pel(0, p->height() - 1 - shownRow) & 0xFFFFFF, 0x808080u);
        EXPECT_EQ(p->currentBitmap()->pel(0, p->height() - 1 - missingRow) & 0xFFFFFF, 0u);
        EXPECT_EQ(shell->recent().slot(1), name) << "it opened";

        // The picture counts as modified, so closing asks first. Discarding brings the count back
        // to 0, which the next case's wait for exactly one picture relies on.
        person.choiceAnswers = {QStringLiteral("Discard")};
        shell->command(cmd::Close);
        drainEvents();
        ASSERT_EQ(shell->pictures().count(), 0);
        ASSERT_EQ(person.choiceQuestions.size(), 1u) << "closing it asks";
        person.choiceQuestions.clear();
    }
}

}  // namespace
