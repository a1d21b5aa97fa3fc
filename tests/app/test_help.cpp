// Help > General Help: the user guide's page, where the program finds it (the
// build tree and an installation), and what it does when it cannot show it.
#include "support/app_support.h"

#include "resources/commands.h"
#include "shell/userguide.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace vendrel;

namespace {

// Makes the folders above the file first, since QFile does not create them. False means that a
// folder, the opening or the write failed, so callers wrap the call in ASSERT_TRUE. The file is
// closed when f goes out of scope, before the caller looks for it.
bool writeFile(const QString &path, const QByteArray &bytes = "<html></html>") {
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives the path the tests write to as well as the one they expect back, so both follow
// kUserGuideFile.
QString guideIn(const QString &folder) { return QDir(folder).filePath(QString::fromUtf8(kUserGuideFile)); }

// The build lays the guide out beside the program as an installation does: the
// built program finds it, and every picture the page shows is beside it.
TEST(UserGuide, TheBuiltProgramFindsTheBuiltGuideWithItsPictures) {
    const QString guide = findUserGuide(userGuideFolders(QStringLiteral(VENDREL_PROGRAM_DIR)));
    ASSERT_FALSE(guide.isEmpty()) << "looked in " << userGuideFolders(QStringLiteral(VENDREL_PROGRAM_DIR)).join(u' ').toStdString();
    QFile page(guide);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("<title>Vendrel user guide</title>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<table")));  // the menus' tables are tables
    // Captures what stands between the quotes: <img src="a.png"> gives a.png. The pattern wants
    // src directly behind "<img ", so the page has to write its pictures that way to be counted
    // here.
    const QRegularExpression image(QStringLiteral("<img src=\"([^\"]+)\""));
    int images = 0;
    for (auto m = image.globalMatch(html); m.hasNext(); ++images) {
        const QString src = m.next().captured(1);
        // The source is resolved against the page's own folder, as a viewer does with a relative
        // address; a folder of that name would not pass.
        EXPECT_TRUE(QFileInfo(QFileInfo(guide).dir(), src).isFile()) << src.toStdString();
    }
    // Without this, a page in which the pattern matches nothing would pass the loop unchecked.
    EXPECT_GT(images, 0);
}

// An installation: the program in the prefix's program folder finds the guide
// in the prefix's documentation folder, wherever the prefix is.
TEST(UserGuide, AnInstalledProgramFindsTheGuideInItsPrefix) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    // filePath() returns an absolute argument unchanged, so both folder macros have to be relative
    // for the test to stay inside the temporary prefix.
    const QString bin = QDir(prefix.path()).filePath(QStringLiteral(VENDREL_BINDIR));
    const QString installed = guideIn(QDir(prefix.path()).filePath(QStringLiteral(VENDREL_DOCDIR)));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(writeFile(installed));
    EXPECT_EQ(findUserGuide(userGuideFolders(bin)), QFileInfo(installed).absoluteFilePath());
}

// Each round sets up folders a and b anew and searches them in that order. A folder that bears the
// guide's name must not stop the search: in the last case a is passed over and the file in b is
// found.
TEST(UserGuide, TheFirstFolderThatHoldsTheGuideAsAFileWins) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString a = root.filePath(QStringLiteral("a")), b = root.filePath(QStringLiteral("b"));
    struct Case {
        const char *what;
        bool fileInA, folderInA, fileInB;
        int expected;  // 0 none, 1 a, 2 b
    };
    const Case cases[] = {
        {"in neither", false, false, false, 0},
        {"in the first", true, false, false, 1},
        {"in the second", false, false, true, 2},
        {"in both", true, false, true, 1},
        {"a folder of its name in the first", false, true, true, 2},
    };
    for (const Case &c : cases) {
        // Clears what the round before left behind; a guide still lying in a would win over the
        // one in b.
        QDir(a).removeRecursively();
        QDir(b).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
        // Each line reads "not wanted, or done": the file is written just when the case asks for
        // it, and a failure to write ends the test.
        ASSERT_TRUE(!c.fileInA || writeFile(guideIn(a)));
        ASSERT_TRUE(!c.folderInA || QDir().mkpath(guideIn(a)));
        ASSERT_TRUE(!c.fileInB || writeFile(guideIn(b)));
        // No guide is expected as an empty string, which a null QString compares equal to.
        const QString expected = c.expected == 0 ? QString() : guideIn(c.expected == 1 ? a : b);
        EXPECT_EQ(findUserGuide({a, b}), expected) << c.what;
    }
}

// Starts the program with two guide folders that do not exist yet. A test that writes no file
// therefore has a missing guide, and one that does chooses which folder holds it.
class GeneralHelp : public vendrel::test::ProgramTest {
protected:
    QTemporaryDir root;
    QString first, second;

    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_TRUE(root.isValid());
        first = root.filePath(QStringLiteral("first"));
        second = root.filePath(QStringLiteral("second"));
        ShellOptions options;
        // Set before start(), which takes the options over; the order given here is the order of
        // the search.
        options.userGuideFolders = {first, second};
        start({QStringLiteral("vendrel")}, std::move(options));
    }
};

TEST_F(GeneralHelp, OpensTheGuideInTheDesktopsViewer) {
    // Placed in the second folder, so the command has to go on past the first.
    ASSERT_TRUE(writeFile(guideIn(second)));
    shell->command(cmd::GeneralHelp);
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_TRUE(openedUrls[0].isLocalFile());
    EXPECT_EQ(openedUrls[0].toLocalFile(), guideIn(second));
    EXPECT_TRUE(person.boxes.empty());
}

TEST_F(GeneralHelp, AMissingGuideIsExplainedWithEveryPlaceLookedAt) {
    shell->command(cmd::GeneralHelp);
    EXPECT_TRUE(openedUrls.empty());
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Warning);
    EXPECT_EQ(person.boxes[0].title, QStringLiteral("General Help"));
    // The places appear in the order of the search, one to a line, with no line break after the
    // last.
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("The user guide was not found. It was looked for as:\n") +
                                        guideIn(first) + u'\n' + guideIn(second));
}

TEST_F(GeneralHelp, ADesktopWithoutAViewerIsReported) {
    ASSERT_TRUE(writeFile(guideIn(first)));
    showsUrls = false;
    shell->command(cmd::GeneralHelp);
    // The attempt is recorded even though the desktop refuses it, so one address and one warning
    // are expected together.
    ASSERT_EQ(openedUrls.size(), 1u);
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Warning);
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("The desktop has no viewer to show the user guide:\n") + guideIn(first));
}

}  // namespace
