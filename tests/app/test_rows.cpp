// Tools and effects come from their rows: a program given one more tool and
// one more effect than its own offers them in the Tools menu, the context
// menu, the toolbar and the command rows, and runs them like its own.
#include "support/app_support.h"

#include "effects/effect_rows.h"
#include "resources/commands.h"
#include "shell/commands/commands.h"
#include "shell/statusbar.h"
#include "shell/toolbar.h"
#include "tools/registry.h"
#include "tools/toolcontext.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPainter>

#include <vector>

namespace vendrel {
namespace {

using test::drainEvents;
using test::waitUntil;

// Made up for the test: codes no tool or command of the program has.
constexpr int kDotTool = 590;
constexpr int kDotCommand = 300;
constexpr int kInvertCommand = 301;

// A click sets the pel under the pointer to the drawing colour.
class DotTool final : public Tool {
public:
    void release(ToolContext &c, QPoint at) override {
        const QPoint pel = c.toPicture(at);
        const uint32_t colour = c.bitmap().colour();
        c.changePicture(QRect(pel, QSize(1, 1)), [&](platform::Bitmap &b) { b.setPel(pel.x(), pel.y(), colour); });
        c.refreshWindow();
    }
};

void dotGlyph(QPainter &p) { p.fillRect(10, 10, 4, 4, Qt::black); }

// Every pel to its opposite: the colour's complement, or the index counted
// from the palette's end (palette pictures too).
bool invert(platform::Bitmap &b) {
    const uint32_t all = b.depth() == 24 ? 0xFFFFFFu : (1u << b.depth()) - 1;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.setPel(x, y, b.pel(x, y) ^ all);
    return true;
}

std::vector<ToolRow> toolsWithDot() {
    std::vector<ToolRow> rows(toolRegistry().begin(), toolRegistry().end());
    rows.push_back({kDotTool, kDotCommand, "D~ot", "Dot", {0, 5}, dotGlyph, eventBit(MOUSE_B1UP), "Dots", "Dots",
                    makeTool<DotTool>});
    return rows;
}

std::vector<effects::EffectRow> effectsWithInvert() {
    std::vector<effects::EffectRow> rows(effects::effectRegistry().begin(), effects::effectRegistry().end());
    rows.push_back({kInvertCommand, "~Invert", "Applying invert...", nullptr,
                    effects::kPaletteDepths | effects::depthBit(24), invert});
    return rows;
}

QAction *actionOf(const QMenu &menu, const QString &text) {
    for (QAction *a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

class RowsTest : public test::ProgramTest {
protected:
    const std::vector<ToolRow> tools = toolsWithDot();
    const std::vector<effects::EffectRow> effectRows = effectsWithInvert();

    void SetUp() override {
        ProgramTest::SetUp();
        ShellOptions options;
        options.tools = tools;
        options.effects = effectRows;
        start({QStringLiteral("vendrel")}, options);
    }
};

TEST_F(RowsTest, AMadeUpToolAndEffectAreInTheMenusTheToolbarAndTheCommands) {
    // The menu bar: the tool after the program's own, the effect likewise.
    QMenu *toolsMenu = main().submenu(cmd::ToolsMenu);
    ASSERT_NE(toolsMenu, nullptr);
    QAction *dot = main().item(kDotCommand);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->text(), QStringLiteral("D&ot"));
    EXPECT_TRUE(toolsMenu->actions().contains(dot));
    EXPECT_TRUE(dot->isCheckable());
    EXPECT_FALSE(dot->isChecked());
    const QList<QAction *> toolItems = toolsMenu->actions();
    EXPECT_EQ(toolItems.indexOf(dot), toolItems.indexOf(main().item(cmd::Picker)) + 1);
    QMenu *effectsMenu = main().submenu(cmd::EffectsMenu);
    ASSERT_NE(effectsMenu, nullptr);
    QAction *invertItem = main().item(kInvertCommand);
    ASSERT_NE(invertItem, nullptr);
    EXPECT_EQ(invertItem->text(), QStringLiteral("&Invert"));
    EXPECT_EQ(effectsMenu->actions().indexOf(invertItem), 2);

    // The context menu.
    QAction *dotInContext = actionOf(*shell->contextMenu(), QStringLiteral("D&ot"));
    ASSERT_NE(dotInContext, nullptr);
    EXPECT_EQ(dotInContext->data().toInt(), kDotCommand);

    // The toolbar: a sixth row under the Bezier button, with its glyph and name.
    QAbstractButton *button = shell->toolbar()->button(kDotTool);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Dot"));
    EXPECT_FALSE(button->icon().isNull());
    const QRect bezier = shell->toolbar()->button(TOOL_BEZIER)->geometry();
    EXPECT_EQ(button->geometry().x(), bezier.x());
    EXPECT_GT(button->geometry().y(), bezier.y());
    EXPECT_GE(shell->toolbar()->height(), button->geometry().bottom());

    // The command rows.
    const CommandRow *toolCommand = commandRow(*shell, kDotCommand);
    ASSERT_NE(toolCommand, nullptr);
    EXPECT_EQ(toolCommand->guards, 0u);
    const CommandRow *effectCommand = commandRow(*shell, kInvertCommand);
    ASSERT_NE(effectCommand, nullptr);
    EXPECT_EQ(effectCommand->guards, unsigned(NeedsPicture));
    // The program's own rows as they were.
    EXPECT_NE(commandRow(*shell, cmd::FreeHand), nullptr);
    EXPECT_NE(commandRow(*shell, cmd::Smooth), nullptr);
}

TEST_F(RowsTest, AMadeUpToolAndEffectRunLikeTheProgramsOwn) {
    Picture *p = newPicture(128, 128, 8);
    ASSERT_NE(p, nullptr);
    // The menu item makes the tool current, moves the check mark and shows
    // its status text; its change is named after it.
    shell->command(kDotCommand);
    EXPECT_EQ(shell->tools().currentTool, kDotTool);
    EXPECT_TRUE(main().itemChecked(kDotCommand));
    EXPECT_FALSE(main().itemChecked(cmd::FreeHand));
    EXPECT_EQ(shell->statusBar()->status(), QStringLiteral("Dots"));
    p->selectColour(3);
    shell->routeMouse(*p, 10, 20, MOUSE_B1UP);
    EXPECT_EQ(p->currentBitmap()->pel(10, 20), 3u);
    EXPECT_EQ(main().itemText(cmd::Undo), QStringLiteral("&Undo Dot\tCtrl+Z"));
    // Not one of its events: nothing.
    shell->routeMouse(*p, 11, 20, MOUSE_B1DOWN);
    EXPECT_EQ(p->currentBitmap()->pel(11, 20), p->currentBitmap()->pel(12, 20));

    // The effect takes the 8-bit picture (its row accepts palette pictures);
    // it cannot be undone, and nothing before it can.
    const uint32_t before = p->currentBitmap()->pel(0, 0);
    shell->command(kInvertCommand);
    EXPECT_TRUE(p->busy());
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    EXPECT_EQ(p->currentBitmap()->pel(0, 0), before ^ 0xFFu);
    EXPECT_EQ(p->currentBitmap()->pel(10, 20), 3u ^ 0xFFu);
    EXPECT_FALSE(main().itemEnabled(cmd::Undo));

    // The program's own effect still refuses the palette picture's pels.
    const uint32_t kept = p->currentBitmap()->pel(5, 5);
    shell->command(cmd::Smooth);
    ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
    drainEvents();
    EXPECT_EQ(p->currentBitmap()->pel(5, 5), kept);
}

}  // namespace
}  // namespace vendrel
