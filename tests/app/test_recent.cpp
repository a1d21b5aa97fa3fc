// The recent-file list in the user's settings file (Vendrel.ini).
#include "shell/recent.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

// QSettings cannot be copied, so the object is built directly in the caller's variable. Calls open
// the same user-scope INI file through separate objects, which lets a test inspect what
// RecentFiles wrote without sharing an object with it.
QSettings profile() { return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrel")); }

class RecentFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing and syncing before each test keeps names saved by one test from turning up in
        // the next one's list.
        QSettings s = profile();
        s.clear();
        s.sync();
    }
};

TEST_F(RecentFilesTest, FirstRunHasFiveEmptySlotsAndWritesFiveEmptyKeys) {
    RecentFiles r;
    r.load();
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(r.slot(n).isEmpty()) << n;
    r.save();
    QSettings s = profile();
    EXPECT_TRUE(s.fileName().endsWith(QStringLiteral("/Vendrel.ini"))) << s.fileName().toStdString();
    EXPECT_TRUE(s.fileName().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
    // Keys count from 0 while slots count from 1, so the five keys are Recent0 to Recent4.
    // contains() is asked as well because value() gives an empty string for a missing key too.
    for (int i = 0; i < 5; ++i) {
        const QString key = QStringLiteral("Recent%1").arg(i);
        EXPECT_TRUE(s.contains(key)) << i;
        EXPECT_EQ(s.value(key).toString(), QString());
    }
}

// An empty slot still adds its comma, so a list of four names ends in one, as in "b,c,e,d,", and a
// gap in the middle would show up as ",,".
QString slotList(const RecentFiles &r) {
    QStringList all;
    for (int n = 1; n <= RecentFiles::kSlots; ++n) all << r.slot(n);
    return all.join(QLatin1Char(','));
}

TEST_F(RecentFilesTest, NewestFirstTheOldestFallsOutAndANameTakesOneSlot) {
    RecentFiles r;
    // Six names go into five slots, so "a", the first added, is the one pushed out.
    for (const char *n : {"a", "b", "c", "d", "e", "f"}) r.add(QString::fromLatin1(n));
    EXPECT_EQ(slotList(r), QStringLiteral("f,e,d,c,b"));
    // Numbers on either side of 1 to 5 must give an empty name.
    EXPECT_TRUE(r.slot(0).isEmpty());
    EXPECT_TRUE(r.slot(6).isEmpty());
    r.add(QStringLiteral("f"));
    EXPECT_EQ(slotList(r), QStringLiteral("f,e,d,c,b"));
    r.add(QStringLiteral("c"));  // from the middle to the top; nothing falls out
    EXPECT_EQ(slotList(r), QStringLiteral("c,f,e,d,b"));
    r.add(QStringLiteral("b"));
    EXPECT_EQ(slotList(r), QStringLiteral("b,c,f,e,d"));
    r.remove(QStringLiteral("f"));
    EXPECT_EQ(slotList(r), QStringLiteral("b,c,e,d,"));
    r.remove(QStringLiteral("nothing"));
    EXPECT_EQ(slotList(r), QStringLiteral("b,c,e,d,"));
    r.add(QStringLiteral("g"));
    EXPECT_EQ(slotList(r), QStringLiteral("g,b,c,e,d"));
}

TEST(ShortenedPath, KeepsTheNameAndTheLastFoldersThatFit) {
    const struct { const char *path; int max; const char *shown; } cases[] = {
        {"/home/ann/a.bmp", 40, "/home/ann/a.bmp"},
        {"/home/ann/pictures/holidays/2026/summer/beach.gif", 40, "/home/.../holidays/2026/summer/beach.gif"},
        {"/home/ann/pictures/holidays/2026/summer/beach.gif", 30, "/home/.../summer/beach.gif"},
        {"/home/ann/pictures/holidays/2026/summer/beach.gif", 19, "/home/.../beach.gif"},
        {"/home/ann/pictures/holidays/2026/summer/beach.gif", 18, ".../beach.gif"},
        {"relative/folder/with/many/levels/of/names/x.bmp", 30, "relative/.../of/names/x.bmp"},
        {"/a/averyveryveryverylongfilenameofapicture.bmp", 20, "...ameofapicture.bmp"},
    };
    // The limit counts the dots as well. "/home/.../beach.gif" is exactly 19 characters, so it
    // fits 19, while at 18 the leading folder goes too. When the name alone is too long, its end
    // is kept: three dots and 17 characters make 20.
    for (const auto &c : cases) {
        const QString shown = shortenedPath(QString::fromUtf8(c.path), c.max);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.path;
        EXPECT_LE(shown.size(), c.max);
    }
}

TEST_F(RecentFilesTest, SavedListComesBackWholeEvenWhenLong) {
    const QString exact = QStringLiteral("/") + QString(510, QLatin1Char('x'));  // 511 characters
    const QString longer = QStringLiteral("/") + QString(700, QLatin1Char('y'));
    // Comma, semicolon and equals sign have meanings of their own in an INI file, and the umlaut
    // is not ASCII, so this name tests the escaping.
    const QString odd = QStringLiteral("/pictures/with, comma; and = sign/ä.bmp");
    {
        RecentFiles r;
        r.add(exact);
        r.add(longer);
        r.add(odd);
        r.save();
    }
    // A second object has to load the names from the file. The last one added comes back in slot
    // 1.
    RecentFiles back;
    back.load();
    EXPECT_EQ(back.slot(1), odd);
    EXPECT_EQ(back.slot(2), longer);
    EXPECT_EQ(back.slot(3), exact);
    EXPECT_EQ(back.slot(3).size(), 511);
    EXPECT_TRUE(back.slot(4).isEmpty());
}

}  // namespace
