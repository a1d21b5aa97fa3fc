// The keys: each runs the command people expect of it, no key is bound
// twice, the menus name them, and Escape ends a shape as the right button.
#include "support/app_support.h"

#include "palette/colourwindow.h"
#include "pictures/history.h"
#include "resources/commands.h"
#include "resources/menus.h"
#include "shell/mainwindow.h"
#include "shell/statusbar.h"

#include <QKeySequence>
#include <QTest>

#include <map>
#include <set>

using namespace vendrel;
using vendrel::test::drainEvents;

namespace {

class KeyTest : public vendrel::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        start();
    }
};

struct KeyRow {
    unsigned modifiers;
    int key;
    int command;
    const char *shown;  // as the command's menu item names it; nullptr: no item
};

// Every key the program binds.
const KeyRow kKeys[] = {
    {ACC_CTRL, Qt::Key_N, cmd::New, "Ctrl+N"},
    {ACC_CTRL, Qt::Key_O, cmd::Open, "Ctrl+O"},
    {ACC_CTRL, Qt::Key_S, cmd::Save, "Ctrl+S"},
    {ACC_CTRL | ACC_SHIFT, Qt::Key_S, cmd::SaveAs, "Ctrl+Shift+S"},
    {ACC_CTRL, Qt::Key_W, cmd::Close, "Ctrl+W"},
    {ACC_CTRL, Qt::Key_Q, cmd::Quit, nullptr},  // File > Exit names it
    {ACC_NONE, Qt::Key_F3, cmd::Quit, nullptr},
    {ACC_CTRL, Qt::Key_Z, cmd::Undo, "Ctrl+Z"},
    {ACC_CTRL, Qt::Key_Y, cmd::Redo, "Ctrl+Y"},
    {ACC_CTRL | ACC_SHIFT, Qt::Key_Z, cmd::Redo, "Ctrl+Shift+Z"},
    {ACC_CTRL, Qt::Key_X, cmd::Cut, "Ctrl+X"},
    {ACC_CTRL, Qt::Key_C, cmd::Copy, "Ctrl+C"},
    {ACC_CTRL, Qt::Key_V, cmd::Paste, "Ctrl+V"},
    {ACC_SHIFT, Qt::Key_Delete, cmd::Cut, "Shift+Delete"},
    {ACC_CTRL, Qt::Key_Insert, cmd::Copy, "Ctrl+Insert"},
    {ACC_SHIFT, Qt::Key_Insert, cmd::Paste, "Shift+Insert"},
    {ACC_CTRL, Qt::Key_Delete, cmd::Clear, "Ctrl+Delete"},
    {ACC_NONE, Qt::Key_Escape, cmd::CancelShape, nullptr},
    {ACC_CTRL, Qt::Key_Plus, cmd::ZoomIn, "Ctrl++"},
    {ACC_CTRL, Qt::Key_Equal, cmd::ZoomIn, nullptr},
    {ACC_CTRL, Qt::Key_Minus, cmd::ZoomOut, "Ctrl+-"},
    {ACC_CTRL, Qt::Key_0, cmd::ActualSize, "Ctrl+0"},
    {ACC_CTRL, Qt::Key_K, cmd::OnionSkin, "Ctrl+K"},
    {ACC_CTRL | ACC_SHIFT, Qt::Key_A, cmd::AddFrame, "Ctrl+Shift+A"},
    {ACC_CTRL, Qt::Key_I, cmd::InsertFrame, "Ctrl+I"},
    {ACC_CTRL, Qt::Key_D, cmd::DeleteFrame, "Ctrl+D"},
    {ACC_CTRL | ACC_SHIFT, Qt::Key_C, cmd::CopyFrames, "Ctrl+Shift+C"},
    {ACC_CTRL, Qt::Key_G, cmd::GoToFrame, "Ctrl+G"},
    {ACC_CTRL, Qt::Key_Left, cmd::PreviousFrame, "Ctrl+Left"},
    {ACC_CTRL, Qt::Key_Right, cmd::NextFrame, "Ctrl+Right"},
    {ACC_NONE, Qt::Key_Return, cmd::PlayOnce, "Enter"},
    {ACC_CTRL, Qt::Key_L, cmd::PlayLoop, "Ctrl+L"},
    {ACC_CTRL, Qt::Key_B, cmd::PlayBounce, "Ctrl+B"},
    {ACC_NONE, Qt::Key_Space, cmd::PlayOrStop, nullptr},  // Play Loop and Stop name it
};

TEST_F(KeyTest, EachKeyRunsItsCommandAndNoKeyIsBoundTwice) {
    std::map<std::pair<unsigned, int>, int> bound;
    for (const AccelDef &a : accelerators())
        EXPECT_TRUE(bound.emplace(std::make_pair(unsigned(a.modifiers), a.key), a.command).second)
            << QKeySequence(a.key).toString().toStdString() << " bound twice";
    EXPECT_EQ(bound.size(), std::size(kKeys)) << "a key the table does not know";
    for (const KeyRow &k : kKeys) {
        const auto it = bound.find({k.modifiers, k.key});
        ASSERT_NE(it, bound.end()) << k.command;
        EXPECT_EQ(it->second, k.command) << QKeySequence(k.key).toString().toStdString();
        if (k.shown) {
            const QString text = main().itemText(k.command);
            const QString keys = text.mid(text.indexOf(QLatin1Char('\t')) + 1);
            EXPECT_TRUE(keys.split(QStringLiteral(", ")).contains(QString::fromUtf8(k.shown)))
                << text.toStdString() << " does not name " << k.shown;
        }
    }
    EXPECT_TRUE(main().itemText(cmd::Exit).endsWith(QStringLiteral("\tCtrl+Q, F3")));
    EXPECT_TRUE(main().itemText(cmd::PlayLoop).endsWith(QStringLiteral(", Space")));
    EXPECT_TRUE(main().itemText(cmd::Stop).endsWith(QStringLiteral("\tSpace")));
}

TEST_F(KeyTest, CtrlOOpensTheFileDialogFromTheKeyboard) {
    // Pressed on the main window, as a person at the keyboard does.
    main().activateWindow();
    QTest::keyClick(&main(), Qt::Key_O, Qt::ControlModifier);
    drainEvents();
    ASSERT_EQ(person.calls.size(), 1u);
    EXPECT_EQ(person.calls[0].file.kind, FileDialogKind::Open);
}

TEST_F(KeyTest, EscapeCancelsTheShapeInProgressAsTheRightButtonDoes) {
    Picture *p = newPicture(200, 150, 24, QStringLiteral("esc.bmp"));
    ASSERT_NE(p, nullptr);
    shell->command(cmd::Polyline);
    drainEvents();
    const uint32_t before = p->currentBitmap()->pel(50, 50);
    shell->routeMouse(*p, 20, 20, MOUSE_B1DOWN);
    shell->routeMouse(*p, 20, 20, MOUSE_B1UP);
    shell->routeMouse(*p, 80, 80, MOUSE_MOVE);
    ASSERT_TRUE(shell->tools().operationInProgress);
    EXPECT_TRUE(main().triggerAccelerator(ACC_NONE, Qt::Key_Escape));
    drainEvents();
    EXPECT_FALSE(shell->tools().operationInProgress);
    EXPECT_EQ(p->currentBitmap()->pel(50, 50), before) << "nothing committed";
    EXPECT_FALSE(p->modified());
}

}  // namespace

namespace {

// Real presses on real windows: between two segments of a polyline, a click
// on the Colours window reaches it (the picture's window holds no grab that
// would take it and end the shape at the picture's edge).
TEST_F(KeyTest, AClickOnTheColoursWindowMidPolylineChangesTheColourAndTheShapeGoesOn) {
    Picture *p = newPicture(200, 150, 24, QStringLiteral("poly.bmp"));
    ASSERT_NE(p, nullptr);
    shell->command(cmd::Polyline);
    drainEvents();
    p->selectColour(0x000000);
    QWidget *canvas = p->canvas();
    // The canvas's widget point of client point (x, y) (origin bottom-left).
    auto at = [&](int x, int y) { return QPoint(x, canvas->height() - 1 - y); };
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(20, 20));
    QTest::mouseMove(canvas, at(60, 20));
    drainEvents();
    ASSERT_TRUE(shell->tools().operationInProgress);
    // A grab held between the clicks is what sent the window system's
    // presses on other windows to the picture.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    const uint32_t untouched = p->currentBitmap()->pel(p->width() - 1, 20);

    ColourWindow &colours = *shell->colourWindow();
    colours.attach(p);
    QTest::mouseClick(&colours, Qt::LeftButton, {}, QPoint(7, ColourWindow::kClientHeight - 1));
    drainEvents();
    EXPECT_EQ(p->drawingColour(), 0x070000) << "the Colours window got its click";
    EXPECT_TRUE(shell->tools().operationInProgress) << "the shape goes on";
    EXPECT_EQ(p->currentBitmap()->pel(p->width() - 1, 20), untouched) << "nothing drawn to the edge";
    EXPECT_FALSE(p->modified());

    // The next segment is drawn in the new colour.
    QTest::mouseMove(canvas, at(60, 20));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(60, 20));
    drainEvents();
    EXPECT_EQ(p->currentBitmap()->pel(40, 20), 0x070000u);
    EXPECT_TRUE(p->modified());
}

}  // namespace

namespace {

TEST_F(KeyTest, MenuItemsThatWouldDoNothingAreGreyed) {
    EXPECT_FALSE(main().itemEnabled(cmd::EditPalette));
    Picture *p = newPicture(130, 130, 24, QStringLiteral("grey.bmp"));
    ASSERT_NE(p, nullptr);
    shell->pictureActivated(*p);
    EXPECT_FALSE(main().itemEnabled(cmd::CopyFrames)) << "one frame";
    EXPECT_FALSE(main().itemEnabled(cmd::GoToFrame)) << "one frame";
    EXPECT_TRUE(main().itemEnabled(cmd::AddFrame));
    shell->command(cmd::AddFrame);
    drainEvents();
    ASSERT_EQ(p->frames().count(), 2);
    EXPECT_TRUE(main().itemEnabled(cmd::CopyFrames));
    EXPECT_TRUE(main().itemEnabled(cmd::GoToFrame));
    shell->command(cmd::Undo);
    drainEvents();
    ASSERT_EQ(p->frames().count(), 1);
    EXPECT_FALSE(main().itemEnabled(cmd::CopyFrames));
    EXPECT_FALSE(main().itemEnabled(cmd::GoToFrame));
}

}  // namespace

namespace {

TEST_F(KeyTest, AnEffectThatCannotBeUndoneOnAPictureTooBigForTheHistoryAsksFirst) {
    Picture *p = newPicture(130, 130, 24, QStringLiteral("fx.bmp"));
    ASSERT_NE(p, nullptr);
    // Fits the history: no question.
    shell->command(cmd::Smooth);
    EXPECT_TRUE(person.questions.empty());
    ASSERT_TRUE(vendrel::test::waitUntil([&] { return !p->busy(); }));
    drainEvents();
    // Too big for it: asked, and No starts nothing.
    p->history()->detach(*p);
    p->setHistory(std::make_unique<History>(1024));
    p->history()->attach(*p);
    person.confirmAnswers = {false};
    shell->command(cmd::Smooth);
    ASSERT_EQ(person.questions.size(), 1u);
    EXPECT_EQ(person.questions[0].title, QStringLiteral("Smooth"));
    EXPECT_EQ(person.questions[0].text,
              QStringLiteral("Smooth cannot be undone on fx.bmp: it is too big for the undo history. Apply it?"));
    EXPECT_FALSE(p->busy()) << "nothing started";
    person.confirmAnswers = {true};
    shell->command(cmd::Smooth);
    EXPECT_EQ(person.questions.size(), 2u);
    EXPECT_TRUE(p->busy()) << "started";
    ASSERT_TRUE(vendrel::test::waitUntil([&] { return !p->busy(); }));
    drainEvents();
}

}  // namespace
