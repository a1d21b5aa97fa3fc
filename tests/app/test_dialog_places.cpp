// Where dialogs and boxes appear: every one the program opens, its own and
// Qt's, centred on the main window wherever that stands.
#include "support/app_support.h"
#include "support/dialog_answers.h"

#include "resources/commands.h"
#include "resources/dialogs.h"
#include "shell/dialogs.h"
#include "shell/mainwindow.h"
#include "support/fontdialog.h"
#include "support/placement.h"

#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <functional>

using namespace vendrel;
using vendrel::test::drainEvents;

namespace {

TEST(DialogPlaces, CentredOnTheOwnerAndKeptOnTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    const struct {
        const char *what;
        QRect over;
        QSize frame;
        QPoint at;
    } cases[] = {
        {"inside", QRect(100, 100, 600, 400), QSize(200, 100), QPoint(300, 250)},
        {"odd sizes", QRect(0, 0, 101, 51), QSize(21, 11), QPoint(40, 20)},
        {"owner past the right and bottom", QRect(700, 600, 600, 400), QSize(300, 200), QPoint(700, 600)},
        {"owner past the left and top", QRect(-400, -300, 500, 400), QSize(300, 200), QPoint(0, 0)},
        {"larger than the screen: its top-left on it", QRect(0, 0, 1000, 800), QSize(1200, 900), QPoint(0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(centredOn(c.over, c.frame, screen), c.at);
    }
    // A frame centred on its owner: the same middle, to the pixel.
    const QRect placed(centredOn(cases[0].over, cases[0].frame, screen), cases[0].frame);
    EXPECT_EQ(placed.center(), cases[0].over.center());
}

class DialogPlacesInProgram : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
        // Away from the screen's middle and from where the templates put
        // their dialogs, so that neither place passes for the main window's.
        const QRect screen = main().screen()->availableGeometry();
        main().setGeometry(QRect(screen.topLeft() + QPoint(screen.width() / 5, 20), screen.size() * 3 / 4));
        drainEvents();
    }

    // The middle of the main window and of a shown dialog, each frame's.
    QPoint mainMiddle() { return main().frameGeometry().center(); }

    void expectCentredOnMain(const QWidget &dialog) {
        EXPECT_EQ(dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr, &main());
        const QPoint middle = dialog.frameGeometry().center();
        EXPECT_LE(std::abs(middle.x() - mainMiddle().x()), 1) << middle.x() << " " << mainMiddle().x();
        EXPECT_LE(std::abs(middle.y() - mainMiddle().y()), 1) << middle.y() << " " << mainMiddle().y();
    }

    Picture *pictureWithFrames(int frames) {
        Picture *p = newPicture(200, 150, 24, QStringLiteral("frames.bmp"));
        for (int i = 1; i < frames; ++i) shell->command(cmd::AddFrame);
        drainEvents();
        return p;
    }
};

// The program's own dialogs, each opened as the user opens it.
TEST_F(DialogPlacesInProgram, EveryTemplateDialogIsCentredOnTheMainWindow) {
    const struct {
        const DialogTemplate &dialog;
        std::function<void()> open;
    } cases[] = {
        {newPictureTemplate(), [this] { shell->command(cmd::New); }},
        {settingsTemplate(), [this] { shell->command(cmd::Settings); }},
        {gotoFrameTemplate(), [this] { shell->command(cmd::GoToFrame); }},
        {copyFramesTemplate(), [this] { shell->command(cmd::CopyFrames); }},
        {framePropertiesTemplate(), [this] { shell->command(cmd::FrameProperties); }},
        {textRenderTemplate(), [this] {
             QString text;
             shell->askText(text);
         }},
        {gifSaveTemplate(), [this] {
             person.fileAnswers.push_back({QDir::temp().filePath(QStringLiteral("vendrel-never-written.gif"))});
             shell->command(cmd::SaveAs);
         }},
        {spriteSheetTemplate(), [this] { shell->command(cmd::ExportSheet); }},
    };
    ASSERT_NE(pictureWithFrames(3), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dialog.title);
        bool shown = false;
        QString title;
        answerNextDialog(person, [&](TemplateDialog &d) {
            shown = true;
            title = d.windowTitle();
            expectCentredOnMain(d);
            d.reject();
        });
        c.open();
        drainEvents();
        EXPECT_TRUE(shown);
        EXPECT_EQ(title, QString::fromUtf8(c.dialog.title));
        EXPECT_TRUE(person.dialogAnswers.empty());
        person.dialogAnswers.clear();
    }
}

// Qt's boxes and dialogs, as the person in front of the screen sees them.
TEST_F(DialogPlacesInProgram, QtsBoxesAndDialogsAreCentredOnTheMainWindow) {
    setPerson(nullptr);  // the real boxes
    const struct {
        const char *what;
        std::function<void()> open;
        std::function<bool(QWidget *)> isIt;
    } cases[] = {
        {"message box", [this] { shell->command(cmd::ProductInfo); },
         [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; }},
        {"font dialog", [this] { shell->command(cmd::Font); },
         [](QWidget *w) { return qobject_cast<FontDialog *>(w) != nullptr; }},
        {"file dialog", [this] { shell->command(cmd::Open); },
         [](QWidget *w) { return qobject_cast<QFileDialog *>(w) != nullptr; }},
        // A changed picture closed: Save, Discard or Cancel.
        {"question", [this] { shell->command(cmd::Close); },
         [](QWidget *w) { return qobject_cast<QMessageBox *>(w) != nullptr; }},
    };
    Picture *changed = newPicture(50, 40, 24, QStringLiteral("changed.bmp"));
    ASSERT_NE(changed, nullptr);
    changed->history()->markUnsaved(*changed);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QWidget *shown = QApplication::activeModalWidget();
            ASSERT_NE(shown, nullptr);
            seen = c.isIt(shown);
            expectCentredOnMain(*shown);
            if (auto *d = qobject_cast<QDialog *>(shown)) d->reject();
        });
        c.open();
        drainEvents();
        EXPECT_TRUE(seen);
    }
    setPerson(&person);
}

// The boxes the program shows without a command behind them belong to the
// main window too, not to the middle of the screen.
TEST_F(DialogPlacesInProgram, BoxesWithoutACommandAreOwnedByTheMainWindow) {
    auto np = std::make_unique<NewPicture>();
    np->width = np->height = 10;
    np->depth = 3;  // no bitmap of this depth: "failed to open new window"
    shell->pictureLoaded(std::move(np));
    drainEvents();
    shell->workMessage(BoxKind::Warning, QStringLiteral("from a worker"));
    ASSERT_EQ(person.boxes.size(), 2u);
    for (const auto &box : person.boxes) EXPECT_EQ(box.owner, &main()) << box.text.toStdString();
}

}  // namespace
