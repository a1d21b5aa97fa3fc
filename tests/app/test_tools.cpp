// The tool registry, the facade tools draw through, and driving a tool by
// event scripts over two bitmaps.
#include "support/tool_harness.h"

#include "resources/commands.h"
#include "tools/registry.h"

#include <gtest/gtest.h>

#include <set>

namespace vendrel {
namespace {

using test::FakeToolContext;
using test::ToolStep;

// One walk over the registry fills two sets, the tools with a menu command and those with a
// toolbar place. Comparing them afterwards catches a row that has a command but no place, which
// the checks inside the loop do not reach.
TEST(ToolRegistry, TheToolbarAndTheToolsMenuOfferTheSameElevenTools) {
    std::set<int> fromButtons, fromMenu;
    std::set<std::pair<int, int>> places;
    for (const ToolRow &row : toolRegistry()) {
        if (row.command) fromMenu.insert(row.tool);
        if (!row.place.onToolbar()) continue;
        fromButtons.insert(row.tool);
        EXPECT_TRUE(places.insert({row.place.column, row.place.row}).second) << row.tool << " shares its place";
        ASSERT_NE(row.command, 0) << row.tool;
        // Compares addresses, so the lookup has to return the registry's own row; a loop over
        // copies would fail here.
        EXPECT_EQ(toolOfCommand(row.command), &row) << row.tool;
        EXPECT_NE(row.menuText, nullptr) << row.tool;
        EXPECT_NE(row.glyph, nullptr) << row.tool;
        EXPECT_STRNE(row.filledStatus, "") << row.tool;
    }
    EXPECT_EQ(fromButtons.size(), 11u);
    EXPECT_EQ(fromButtons, fromMenu);
    // The lent tools have neither, nor a status text.
    for (int tool : {TOOL_REGION, TOOL_PASTE}) {
        ASSERT_NE(toolRow(tool), nullptr);
        EXPECT_EQ(toolRow(tool)->command, 0);
        EXPECT_FALSE(toolRow(tool)->place.onToolbar());
        EXPECT_STREQ(toolStatusText(tool, FILL_FILLED), "");
    }
    EXPECT_EQ(toolRow(499), nullptr);
    // Rows without a command store 0, so a plain search for 0 would find TOOL_REGION or
    // TOOL_PASTE; the lookup has to refuse it.
    EXPECT_EQ(toolOfCommand(0), nullptr);
}

// ---- the facade ---------------------------------------------------------------

// A 24-bit picture whose every pel is distinct, seen from (20, 10).
class ToolContextTest : public ::testing::Test {
protected:
    // The view is 30 by 20 pels: window (0, 0) shows picture (20, 10) and window (29, 19) shows
    // picture (49, 29).
    FakeToolContext fake{64, 48, 24, QRect(20, 10, 30, 20)};
    void SetUp() override {
        // y stays below 256, so x and y cannot overlap: picture (23, 11) holds 0x170B. No pel in
        // view is 0, the value of an untouched window, and none equals the 0xFF0000 drawn with
        // below.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) fake.frame().setPel(x, y, uint32_t(x << 8 | y));
    }
    uint32_t shownAt(int x, int y) { return fake.window().pel(x, y); }
    uint32_t pictureAt(int x, int y) { return fake.frame().pel(x + 20, y + 10); }
};

TEST_F(ToolContextTest, ErasingCopiesTheBoxAroundThePointsWithItsMarginFromThePicture) {
    fake.context.eraseFeedback({QPoint(8, 3), QPoint(5, 6)}, 2);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            // The points span x 5 to 8 and y 3 to 6; the margin of 2 widens that to 3 to 10 and 1
            // to 8, both ends included.
            const bool inBox = x >= 3 && x <= 10 && y >= 1 && y <= 8;
            EXPECT_EQ(shownAt(x, y), inBox ? pictureAt(x, y) : 0u) << x << "," << y;
        }
}

TEST_F(ToolContextTest, FeedbackStaysOnTheWindow) {
    const std::unique_ptr<platform::Bitmap> before = fake.frame().clone();
    fake.picture.selectColour(0xFF0000);
    fake.context.drawFeedback([](platform::DrawingContext &dc) {
        dc.move(QPoint(1, 1));
        dc.line(QPoint(12, 7));
    });
    EXPECT_EQ(shownAt(1, 1), 0xFF0000u);
    EXPECT_EQ(shownAt(12, 7), 0xFF0000u);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(fake.frame().pel(x, y), before->pel(x, y));
}

TEST_F(ToolContextTest, ACommitPutsTheSamePelsIntoThePictureAfterTellingItsArea) {
    fake.picture.selectColour(0xFF0000);
    std::vector<QRect> told;
    fake.picture.setChangeHooks([&](Picture &p, const Frame &, const QRect &area) {
        told.push_back(area);
        // The hook runs inside drawAndCommit. Window (2, 2) is picture (22, 12), the line's first
        // pel, and it must still hold its old 0x160C at this moment.
        EXPECT_NE(p.currentBitmap()->pel(22, 12), 0xFF0000u) << "told before the change";
    });
    fake.context.drawAndCommit([](platform::DrawingContext &dc) {
        dc.move(QPoint(2, 2));
        dc.line(QPoint(10, 6));
    });
    ASSERT_EQ(told.size(), 1u);
    // At least every pel the line covers; a margin around it does no harm.
    EXPECT_TRUE(told[0].contains(QRect(QPoint(22, 12), QPoint(30, 16)))) << told[0].x() << "," << told[0].y();
    // The line's own box is 9 by 5, 45 pels. The limit of 192 leaves room for a margin but rejects
    // a report of the whole view, 600 pels.
    EXPECT_LE(told[0].width() * told[0].height(), 16 * 12);
    int drawn = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool shown = shownAt(x, y) == 0xFF0000u;
            EXPECT_EQ(pictureAt(x, y) == 0xFF0000u, shown) << x << "," << y;
            drawn += shown;
        }
    EXPECT_EQ(drawn, 9);  // one pel a column
}

TEST_F(ToolContextTest, ChangesOutsideAFigureGoThroughTheSameDoor) {
    std::vector<QRect> told;
    fake.picture.setChangeHooks([&](Picture &, const Frame &, const QRect &area) { told.push_back(area); });
    // changePicture works in picture coordinates and reports the area it is given, not what the
    // function touches: the fill clears (63, 47) as well, though just a 4 by 4 corner is told.
    fake.context.changePicture(QRect(0, 0, 4, 4), [](platform::Bitmap &b) { b.fill(0); });
    ASSERT_EQ(told, std::vector<QRect>{QRect(0, 0, 4, 4)});
    EXPECT_EQ(fake.frame().pel(63, 47), 0u);
    EXPECT_EQ(fake.context.toPicture(QPoint(1, 2)), QPoint(21, 12));
    fake.context.switchTool(TOOL_PASTE);
    EXPECT_EQ(fake.state.currentTool, TOOL_PASTE);
}

// ---- event scripts ----------------------------------------------------------------

// A small tool of the usual shape: press captures and prompts, moves show a
// dot as feedback, a click commits a dot, button 2 erases and ends.
class DotTool final : public Tool {
public:
    void press(ToolContext &c, QPoint) override {
        c.capture();
        c.state().operationInProgress = true;
        c.pushStatus(QStringLiteral("Place the dot"));
    }
    void move(ToolContext &c, QPoint at) override {
        if (!c.state().operationInProgress) return;
        // Erase before drawing: with the order reversed, a move to the same point would wipe the
        // new dot. On a new tool's first move last_ is still (0, 0), where the erase merely copies
        // the picture's pel to the window.
        c.eraseFeedback({last_}, 0);
        last_ = at;
        c.drawFeedback([at](platform::DrawingContext &dc) {
            dc.move(at);
            dc.line(at);
        });
    }
    // Neither asks for an operation in progress nor erases the last feedback. So a release alone
    // still commits, as the flood fill case needs, and the first case keeps its dot at (4, 4) on
    // the window.
    void release(ToolContext &c, QPoint at) override {
        c.drawAndCommit([at](platform::DrawingContext &dc) {
            dc.move(at);
            dc.line(at);
        });
        end(c);
    }
    void cancel(ToolContext &c, QPoint) override {
        c.eraseFeedback({last_}, 0);
        end(c);
    }

private:
    void end(ToolContext &c) {
        // A release that had no press gets here too; without this check it would pop a status text
        // that was never pushed.
        if (!c.state().operationInProgress) return;
        c.releaseCapture();
        c.state().operationInProgress = false;
        c.popStatus();
    }
    QPoint last_;
};

TEST(ToolScripts, EachToolGetsOnlyTheEventsOfItsRow) {
    struct Case {
        const char *name;
        int tool;  // whose registry row routes the script
        std::vector<ToolStep> script;
        int taken;
        std::vector<QPoint> inPicture;  // window points drawn into the picture
        std::vector<QPoint> onWindow;   // window points showing the colour
        bool captured;
        // 1 at rest, 2 while the prompt from press() is still up.
        size_t statusDepth;
    } cases[] = {
        {"click commits a dot", TOOL_LINE,
         {{MOUSE_B1DOWN, 3, 3}, {MOUSE_MOVE, 4, 4}, {MOUSE_B1UP, 5, 5}}, 3, {{5, 5}}, {{4, 4}, {5, 5}}, false, 1},
        {"feedback only while in progress", TOOL_LINE,
         {{MOUSE_MOVE, 1, 1}, {MOUSE_B1DOWN, 3, 3}, {MOUSE_MOVE, 6, 2}}, 3, {}, {{6, 2}}, true, 2},
        {"button 2 erases the feedback", TOOL_LINE,
         {{MOUSE_B1DOWN, 3, 3}, {MOUSE_MOVE, 6, 2}, {MOUSE_B2DOWN, 6, 2}}, 3, {}, {}, false, 1},
        {"flood fill takes the release alone", TOOL_FLOODFILL,
         {{MOUSE_B1DOWN, 3, 3}, {MOUSE_MOVE, 4, 4}, {MOUSE_B2DOWN, 4, 4}, {MOUSE_B1UP, 7, 1}}, 1, {{7, 1}},
         {{7, 1}}, false, 1},
        {"free hand never hears button 2", TOOL_FREEHAND,
         {{MOUSE_B1DOWN, 3, 3}, {MOUSE_MOVE, 2, 2}, {MOUSE_B2DOWN, 2, 2}}, 2, {}, {{2, 2}}, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeToolContext fake(40, 30, 8, QRect(10, 5, 20, 15));
        fake.picture.selectColour(3);
        // The same DotTool stands in for whichever tool the case names, so differences between the
        // cases come from the registry row's routing and the script, not from tool code.
        fake.box.install(c.tool, std::make_unique<DotTool>());
        EXPECT_EQ(fake.run(c.tool, c.script), c.taken);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x) {
                const QPoint at(x, y);
                const bool drawn = std::find(c.inPicture.begin(), c.inPicture.end(), at) != c.inPicture.end();
                const bool shown = std::find(c.onWindow.begin(), c.onWindow.end(), at) != c.onWindow.end();
                EXPECT_EQ(fake.frame().pel(x + 10, y + 5), drawn ? 3u : 0u) << x << "," << y;
                EXPECT_EQ(fake.window().pel(x, y), shown ? 3u : 0u) << x << "," << y;
            }
        EXPECT_EQ(fake.environment.captured, c.captured);
        EXPECT_EQ(fake.environment.status.size(), c.statusDepth);
    }
}

}  // namespace
}  // namespace vendrel
