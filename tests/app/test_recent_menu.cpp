// The recent files at the end of the File menu: shown from the profile at
// start, updated by Open and Save, opened when chosen, and a name whose file
// is gone taken off with an information box.
#include "support/app_support.h"
#include "support/scratch_folder.h"

#include "resources/commands.h"
#include "shell/recent.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSettings>

using namespace vendrel;
using vendrel::test::drainEvents;
using vendrel::test::waitUntil;

namespace {

QSettings profile() { return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrel")); }

class RecentMenuTest : public vendrel::test::ProgramTest, protected vendrel::test::ScratchFolder {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        QSettings s = profile();
        s.clear();
        s.sync();
    }
    void startWithProfile(const QStringList &names) {
        QSettings s = profile();
        for (int i = 0; i < names.size(); ++i) s.setValue(QStringLiteral("Recent%1").arg(i), names[i]);
        s.sync();
        start();
    }
    // A real picture file, written by the program's own save.
    void makeFile(const QString &name) {
        Picture *p = newPicture(128, 128, 24, name);
        ASSERT_TRUE(shell->queueSave(*p, name));
        ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
        delete p->window();
        drainEvents();
        ASSERT_TRUE(QFile::exists(name));
    }
    // The recent items the File menu shows, in order: (text, tooltip).
    std::vector<std::pair<QString, QString>> shown() {
        std::vector<std::pair<QString, QString>> items;
        for (int id = cmd::RecentFirst; id <= cmd::RecentLast; ++id)
            if (main().itemVisible(id)) items.emplace_back(main().itemText(id), main().item(id)->toolTip());
        return items;
    }
    using Items = std::vector<std::pair<QString, QString>>;
};

TEST_F(RecentMenuTest, NoRecentFilesShowNoItemsAndNoSeparator) {
    start();
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(main().itemVisible(cmd::RecentSeparator));
    // The items are the File menu's last ones.
    QMenu *file = main().submenu(cmd::FileMenu);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->actions().back(), main().item(cmd::RecentLast));
}

TEST_F(RecentMenuTest, TheProfilesNamesAreNumberedItemsShortenedWithTheWholeNameInTheTooltip) {
    const QString deep = QStringLiteral("/home/ann/pictures/holidays/2026/summer/beach & sea.gif");
    startWithProfile({QStringLiteral("/tmp/a.bmp"), deep});
    EXPECT_EQ(shown(), (Items{{QStringLiteral("&1 /tmp/a.bmp"), QStringLiteral("/tmp/a.bmp")},
                              {QStringLiteral("&2 /home/.../2026/summer/beach && sea.gif"), deep}}));
    EXPECT_TRUE(main().itemVisible(cmd::RecentSeparator));
}

TEST_F(RecentMenuTest, OpenAndSaveBringTheirNamesToTheTop) {
    const QString a = path(QStringLiteral("a.bmp")), b = path(QStringLiteral("b.bmp"));
    startWithProfile({});
    makeFile(a);  // the program's own save: not through the Save command
    EXPECT_TRUE(shown().empty());

    person.fileAnswers.push_back({a});
    shell->command(cmd::Open);
    ASSERT_TRUE(waitForPictures(1));
    EXPECT_EQ(shown(), (Items{{QStringLiteral("&1 ") + shortenedPath(a), a}}));

    person.fileAnswers.push_back({b});
    shell->command(cmd::SaveAs);
    ASSERT_TRUE(waitUntil([&] { return !shell->activePicture()->busy(); }));
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].second, b);
    EXPECT_EQ(shown()[1].second, a);

    // Saved as b.bmp, the picture is called so; a Save of a's window writes
    // a again once it has that name.
    EXPECT_EQ(shell->activePicture()->fileName(), b);
    shell->activePicture()->setFileName(a);
    shell->command(cmd::Save);
    ASSERT_TRUE(waitUntil([&] { return !shell->activePicture()->busy(); }));
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].second, a);
    EXPECT_EQ(shown()[1].second, b);
    EXPECT_EQ(shown()[0].first.left(3), QStringLiteral("&1 "));
    EXPECT_EQ(shown()[1].first.left(3), QStringLiteral("&2 "));
    EXPECT_TRUE(person.boxes.empty());
}

TEST_F(RecentMenuTest, ChoosingAnItemOpensItsFile) {
    const QString a = path(QStringLiteral("a.bmp")), b = path(QStringLiteral("b.bmp"));
    startWithProfile({a, b});
    makeFile(a);
    makeFile(b);
    main().item(cmd::RecentFirst + 1)->trigger();
    ASSERT_TRUE(waitForPictures(1));
    EXPECT_EQ(shell->pictures().head()->fileName(), b);
    EXPECT_EQ(shown()[0].second, b);
    EXPECT_EQ(shown()[1].second, a);
    EXPECT_EQ(shell->commandState().lastDirectory, dir.path() + QLatin1Char('/'));
}

TEST_F(RecentMenuTest, AFileThatIsGoneIsTakenOffWithAnInformationBox) {
    const QString a = path(QStringLiteral("a.bmp")), gone = path(QStringLiteral("gone.bmp"));
    const QString c = path(QStringLiteral("c.bmp"));
    startWithProfile({a, gone, c});
    main().item(cmd::RecentFirst + 1)->trigger();
    drainEvents();
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].kind, BoxKind::Information);
    EXPECT_EQ(person.boxes[0].text,
              QStringLiteral("%1 no longer exists; it has been removed from the list.").arg(gone));
    EXPECT_EQ(shell->pictures().count(), 0);
    ASSERT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown()[0].second, a);
    EXPECT_EQ(shown()[1], (std::pair<QString, QString>{QStringLiteral("&2 ") + c, c}));
    // And the profile keeps the shorter list.
    shell->shutDown();
    QSettings s = profile();
    EXPECT_EQ(s.value(QStringLiteral("Recent1")).toString(), c);
    EXPECT_EQ(s.value(QStringLiteral("Recent2")).toString(), QString());
}

}  // namespace
