// The tools that are not outline shapes: text along a baseline, flood fill,
// the region tool behind Clear, Cut and Copy, and the paste tool.
#include "support/tool_harness.h"

#include "resources/commands.h"
#include "support/beep.h"
#include "tools/regiontool.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vendrel {
namespace {

using test::FakeToolContext;
using test::ToolStep;

// Script points are window points with y counted upwards from the window's lowest row. The tests
// add the view's left and bottom to get the picture pel: with a view at (10, 6), the window point
// (5, 40) is the picture pel (15, 46).
ToolStep Move(int x, int y) { return {MOUSE_MOVE, x, y}; }
ToolStep Down(int x, int y) { return {MOUSE_B1DOWN, x, y}; }
ToolStep Up(int x, int y) { return {MOUSE_B1UP, x, y}; }
ToolStep B2(int x, int y) { return {MOUSE_B2DOWN, x, y}; }
// The zeros are no position. The paste frame is expected to start in the middle of the window,
// whatever point this step carries.
const ToolStep kPasteStart{PASTE_START, 0, 0};

// Records the pair of numbers of each beep while the object lives. It must be declared before the
// script that may beep, since a beep sounded earlier is not recorded.
class Beeps {
public:
    // The handler holds a pointer to this object and appends to its vector, so the object has to
    // stay where it is for as long as the handler is installed.
    Beeps() {
        setBeepHandler([this](int f, int d) { heard.emplace_back(f, d); });
    }
    // An empty handler takes the place of the recording one, so that a later beep does not write
    // to a vector that has been destroyed.
    ~Beeps() { setBeepHandler({}); }
    std::vector<std::pair<int, int>> heard;
};

// The pels of a bitmap that differ from `background` inside an area.
QRect drawnBox(const platform::Bitmap &b, uint32_t background, const QRect &area) {
    // A default QRect is null, and uniting it with a rectangle gives that rectangle. The result is
    // therefore empty exactly when no pel differs, which is what the callers test with isEmpty().
    QRect box;
    // QRect's bottom() and right() are inclusive, so the loops run to <=: for QRect(0, 0, 120, 90)
    // they visit x 0 to 119 and y 0 to 89. As bitmap rows count upwards, the box's top() is its
    // lowest row on screen.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (b.pel(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
}

// Compares each window pel with the picture pel it shows, by adding the view's left and bottom.
// The view must lie wholly inside the picture, or the loop would ask for pels beyond it. For the
// 100 x 80 view at (10, 6) the last pel compared is (109, 85) of 120 x 90.
bool sameAsWindow(FakeToolContext &f) {
    const Picture &p = f.picture;
    for (int y = 0; y < f.window().height(); ++y)
        for (int x = 0; x < f.window().width(); ++x)
            if (f.window().pel(x, y) != f.frame().pel(x + p.view().left, y + p.view().bottom)) return false;
    return true;
}

// ---- text ------------------------------------------------------------------------

class TextToolTest : public ::testing::Test {
protected:
    // A 24-bit 120 x 90 picture scrolled to (10, 6) in a 100 x 80 window.
    FakeToolContext fake{120, 90, 24, QRect(10, 6, 100, 80)};
    void SetUp() override {
        fake.picture.selectColour(0xFF0000);
        // Size 12 at 96 dpi makes an em of 12 x 96 / 72 = 16 pels, the figure that the height
        // limits in the tests rest on.
        fake.environment.font = {QFont(QStringLiteral("DejaVu Sans")), 12, 96, 96};
    }
    // Anything not 0 counts as text, which holds because the fixture's picture starts as all zeros
    // and the tests draw in a colour other than 0.
    QRect textBox() { return drawnBox(fake.frame(), 0, QRect(0, 0, 120, 90)); }
    void run(const std::vector<ToolStep> &script) { fake.run(TOOL_TEXT, script); }
};

// The prompts in the order in which the tool shows them: while the baseline is dragged, while the
// dialog is open, and while the text is drawn. A test can tell from the last one present how far
// the operation came.
const QString kBaseline = QStringLiteral("Set the baseline angle"), kEnter = QStringLiteral("Enter the text"),
              kRendering = QStringLiteral("Text rendering");

TEST_F(TextToolTest, TextIsDrawnAlongTheBaselineIntoPictureAndWindow) {
    fake.environment.textAnswers = {QStringLiteral("Vendrel")};
    // The first release fixes the baseline's start and the second ends it and opens the dialog; no
    // press is sent. The two moves make the feedback line be drawn, erased and drawn again before
    // the text appears.
    run({Up(5, 40), Move(60, 40), Move(70, 40), Up(70, 40)});
    EXPECT_EQ(fake.environment.textDialogs, 1);
    EXPECT_FALSE(fake.state.operationInProgress);
    EXPECT_FALSE(fake.environment.captured);
    EXPECT_EQ(fake.environment.status, (std::vector<QString>{QStringLiteral("Ready..."), kBaseline, kEnter, kRendering}));
    const QRect box = textBox();
    ASSERT_FALSE(box.isEmpty());
    // Horizontal, starting at the baseline's start (picture 15, 46), above it
    // but for the descenders, 16 pels high at most.
    EXPECT_GE(box.left(), 15);
    // The start is window x 5 plus the view's left 10, that is 15. Two more pels are allowed for
    // the blank space a font leaves to the left of its first letter.
    EXPECT_LE(box.left(), 17);
    EXPECT_GT(box.width(), 3 * box.height());
    EXPECT_LE(box.height(), 20);
    // The box's top() is its lowest row. The baseline lies at picture row 40 + 6 = 46, so some ink
    // must reach down to row 47 or below; text floating above the line would fail here.
    EXPECT_LE(box.top(), 46 + 1);
    EXPECT_TRUE(sameAsWindow(fake)) << "the baseline feedback erased, the text shown as drawn";
    // Binary glyphs: the colour and nothing in between.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            const uint32_t v = fake.frame().pel(x, y);
            // Stops at the first wrong pel, since a smoothed glyph would otherwise report hundreds
            // of them. Smoothing would leave values between 0 and 0xFF0000 along the edges.
            ASSERT_TRUE(v == 0 || v == 0xFF0000u) << x << "," << y;
        }
}

TEST_F(TextToolTest, ASteepBaselineTurnsAnOutlineFont) {
    // Turning the text needs an outline font. Were the font missing or a bitmap one, the shape
    // checks below would fail for a reason that has nothing to do with the tool.
    ASSERT_TRUE(QFontDatabase::isScalable(QStringLiteral("DejaVu Sans")));
    fake.environment.textAnswers = {QStringLiteral("Vendrel")};
    // The line goes 1 pel across and 55 up, so it is almost vertical and the seven letters must
    // make a box taller than it is wide.
    run({Up(40, 5), Move(41, 60), Up(41, 60)});
    const QRect box = textBox();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GT(box.height(), 3 * box.width()) << "the text runs up the baseline";
    // The baseline starts at picture row 6 + 5 = 11. Since bottom() is the highest row drawn, this
    // asks that the text climb at least 30 rows from there.
    EXPECT_GE(box.bottom(), 6 + 5 + 30);
}

// The font's size sets the letters' height: an "H" stands about its cap
// height (0.73 of the em in DejaVu Sans) of the size's pels at 96 dpi.
TEST_F(TextToolTest, TheFontSizeSetsTheHeightOfTheLetters) {
    int lastHeight = 0;
    for (int size : {8, 12, 24, 48}) {
        // A new picture for each size, because the box is measured over the whole picture and
        // letters left from a smaller size would count towards it.
        FakeToolContext f{120, 90, 24, QRect(0, 0, 120, 90)};
        f.picture.selectColour(0xFF0000);
        f.environment.font = {QFont(QStringLiteral("DejaVu Sans")), size, 96, 96};
        f.environment.textAnswers = {QStringLiteral("H")};
        f.run(TOOL_TEXT, {Up(5, 10), Move(60, 10), Up(60, 10)});
        const QRect box = drawnBox(f.frame(), 0, QRect(0, 0, 120, 90));
        ASSERT_FALSE(box.isEmpty()) << size;
        const double em = size * 96.0 / 72.0;
        // For size 12 the em is 16 pels, so the expected height is 0.73 x 16 = 11.68, give or take
        // 0.08 x 16 + 1 = 2.28. The constant 1 allows for rounding to whole pels, which weighs
        // most at the small sizes.
        EXPECT_NEAR(box.height(), 0.73 * em, 0.08 * em + 1) << size;
        EXPECT_GT(box.height(), lastHeight) << size;
        lastHeight = box.height();
    }
}

TEST_F(TextToolTest, CancelsAndRefusals) {
    struct Case {
        const char *name;
        std::vector<ToolStep> script;
        // Without an answer the fake environment's list stays empty, and that stands for a
        // cancelled dialog. It is a different case from an answer given for a picture that was
        // closed meanwhile.
        std::optional<QString> answer;
        bool closeDuringDialog;
        int dialogs;
        bool inProgress;
        std::vector<QString> status;
    } const cases[] = {
        {"baseline started", {Up(5, 40), Move(60, 40)}, std::nullopt, false, 0, true, {kBaseline}},
        {"button 2 before the dialog", {Up(5, 40), Move(60, 40), B2(60, 40)}, std::nullopt, false, 0, false, {}},
        {"dialog cancelled", {Up(5, 40), Move(60, 40), Up(60, 40)}, std::nullopt, false, 1, false,
         {kBaseline, kEnter, kRendering}},
        {"picture closed while the dialog ran", {Up(5, 40), Move(60, 40), Up(60, 40)}, QStringLiteral("Gone"), true, 1,
         false, {kBaseline, kEnter}},
        {"button 2 when idle", {B2(5, 5)}, std::nullopt, false, 0, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An 8-bit picture here, so the colour selected below is the palette index 7 and not an
        // RGB value.
        FakeToolContext f{120, 90, 8, QRect(10, 6, 100, 80)};
        f.picture.selectColour(7);
        f.environment.font = {QFont(QStringLiteral("DejaVu Sans")), 12, 96, 96};
        if (c.answer) f.environment.textAnswers = {*c.answer};
        f.environment.pictureClosed = c.closeDuringDialog;
        f.run(TOOL_TEXT, c.script);
        EXPECT_EQ(f.environment.textDialogs, c.dialogs);
        EXPECT_EQ(f.state.operationInProgress, c.inProgress);
        // The mouse is captured for exactly as long as an operation runs. A capture that outlived
        // it would keep the mouse from the rest of the program.
        EXPECT_EQ(f.environment.captured, c.inProgress);
        std::vector<QString> status{QStringLiteral("Ready...")};
        // The case lists only what the tool adds; "Ready..." is the entry below it. Button 2 is
        // expected to take the baseline prompt off again, while a cancelled dialog leaves all
        // three prompts behind.
        status.insert(status.end(), c.status.begin(), c.status.end());
        EXPECT_EQ(f.environment.status, status);
        EXPECT_TRUE(drawnBox(f.frame(), 0, QRect(0, 0, 120, 90)).isEmpty()) << "nothing drawn";
        // While the baseline is still being dragged its feedback line belongs on the window, so
        // the window is checked only for the cases that have ended. The picture must be untouched
        // in both.
        if (!c.inProgress) {
            EXPECT_TRUE(drawnBox(f.window(), 0, QRect(0, 0, 100, 80)).isEmpty()) << "no baseline left";
        }
    }
}

// ---- flood fill ------------------------------------------------------------------------

// Pictures as rows of text, the highest row first: '#' is colour 1, '.' 0.
void paint(platform::Bitmap &b, std::initializer_list<const char *> rows) {
    // Row 0 of a bitmap is the lowest, so the first string goes to row size - 1 and the count runs
    // down. With six strings the first one lands on y = 5.
    int y = int(rows.size()) - 1;
    for (const char *row : rows) {
        // A string's length alone sets how many columns are written, so each must be no longer
        // than the bitmap is wide.
        for (int x = 0; row[x]; ++x) b.setPel(x, y, row[x] == '#' ? 1 : 0);
        --y;
    }
}

// The reverse of paint(): the highest row first, each ended by a newline, so that a failed
// comparison prints both pictures as they look. Any value but 0 and 1 becomes 'o', which is how
// the filled pels show up.
std::string art(const platform::Bitmap &b) {
    std::string out;
    for (int y = b.height() - 1; y >= 0; --y) {
        for (int x = 0; x < b.width(); ++x) {
            const uint32_t v = b.pel(x, y);
            out += v == 0 ? '.' : v == 1 ? '#' : 'o';
        }
        out += '\n';
    }
    return out;
}

TEST(FloodFillTool, FillsTheFourConnectedAreaOfTheClickedColour) {
    struct Case {
        const char *name;
        std::initializer_list<const char *> picture;
        // The view's corner (1, 1) is added to the click: {2, 1} is the picture pel (3, 2), inside
        // the ring, and {-1, -1} is the pel (0, 0), which lies outside the window but still inside
        // the picture and so can be filled.
        QPoint click;  // window point; the window shows the picture from (1, 1)
        std::initializer_list<const char *> expected;
    } const cases[] = {
        {"inside a ring",
         {"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"},
         {2, 1},
         {"........", ".######.", ".#oooo#.", ".#oooo#.", ".######.", "........"}},
        {"around a ring",
         {"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"},
         {-1, -1},
         {"oooooooo", "o######o", "o#....#o", "o#....#o", "o######o", "oooooooo"}},
        {"a diagonal gap is not crossed",
         {"...#....", "..#.....", ".#......", "#.......", "........", "........"},  // the corner top left stays
         {3, 0},
         {"...#oooo", "..#ooooo", ".#oooooo", "#ooooooo", "oooooooo", "oooooooo"}},
        {"the ring itself",
         {"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"},
         {0, 0},
         {"........", ".oooooo.", ".o....o.", ".o....o.", ".oooooo.", "........"}},
        {"the whole picture",
         {"........", "........", "........", "........", "........", "........"},
         {3, 3},
         {"oooooooo", "oooooooo", "oooooooo", "oooooooo", "oooooooo", "oooooooo"}},
    };
    for (int depth : {1, 4, 8, 24})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " depth " << depth);
            if (depth == 1) continue;  // two colours: no third to fill with
            FakeToolContext f{8, 6, depth, QRect(1, 1, 6, 4)};
            paint(f.frame(), c.picture);
            // The value is set straight on both drawing contexts, as a pel value, so that 2 means
            // the same raw number at each depth and art() can show it as 'o'.
            f.picture.pictureContext().setColour(2);
            f.picture.windowContext().setColour(2);
            // Taken after paint() and before the tool runs, so that the difference is the fill's
            // own work and does not include the test drawing.
            const auto before = f.frame().clone();
            std::vector<QRect> told;
            f.picture.setChangeHooks([&](Picture &, const Frame &, const QRect &area) { told.push_back(area); });
            Beeps beeps;
            // The press and the release together count as 1: the fill happens on the release,
            // which the tests below send without any press.
            EXPECT_EQ(f.run(TOOL_FLOODFILL, {Down(c.click.x(), c.click.y()), Up(c.click.x(), c.click.y())}), 1);
            std::string want;
            for (const char *row : c.expected) want += std::string(row) + "\n";
            EXPECT_EQ(art(f.frame()), want);
            // An assertion that ends the test, because told[0] is read further down and would not
            // exist if the hook had not been called.
            ASSERT_EQ(told.size(), 1u);
            QRect changed;
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    if (f.frame().pel(x, y) != before->pel(x, y)) changed |= QRect(x, y, 1, 1);
            EXPECT_EQ(told[0], changed) << "told the box of what the fill changes";
            EXPECT_TRUE(beeps.heard.empty());
            EXPECT_FALSE(f.state.operationInProgress);
            EXPECT_EQ(f.environment.status.size(), 1u);
        }
}

TEST(FloodFillTool, AnAreaOfTheFillColourAlreadyIsLeftAlone) {
    FakeToolContext f{8, 6, 8};
    // The picture is all zeros and 0 is selected, so the clicked area already has the fill colour.
    // The tool must treat this as done: no change is reported, and no beep, as that is the sign of
    // a failure.
    f.picture.selectColour(0);
    int told = 0;
    f.picture.setChangeHooks([&](Picture &, const Frame &, const QRect &) { ++told; });
    Beeps beeps;
    f.run(TOOL_FLOODFILL, {Up(3, 3)});
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(beeps.heard.empty()) << "a success";
}

TEST(FloodFillTool, AClickBeyondThePictureBeepsAndChangesNothing) {
    // The window is larger than what is left of the picture to its right.
    FakeToolContext f{8, 6, 24, QRect(4, 0, 8, 6)};
    f.picture.selectColour(0xFFFFFF);
    int told = 0;
    f.picture.setChangeHooks([&](Picture &, const Frame &, const QRect &) { ++told; });
    Beeps beeps;
    // With the view at (4, 0) the four clicks are the picture points (9, 2), (-1, 2), (6, 6) and
    // (6, -1), one beyond each side of the 8 x 6 picture.
    for (QPoint at : {QPoint(5, 2), QPoint(-5, 2), QPoint(2, 6), QPoint(2, -1)}) f.run(TOOL_FLOODFILL, {Up(at.x(), at.y())});
    EXPECT_EQ(told, 0);
    // The parentheses matter: they make a vector of four equal pairs, one beep for each of the
    // four clicks.
    EXPECT_EQ(beeps.heard, (std::vector<std::pair<int, int>>(4, {100, 500})));
    EXPECT_TRUE(drawnBox(f.frame(), 0, QRect(0, 0, 8, 6)).isEmpty());
}

// ---- region ------------------------------------------------------------------------------

// A region operation as the Clear, Cut and Copy commands start it.
void startRegion(FakeToolContext &f, int op, int lentBy = TOOL_CIRCLE) {
    // The region tool is borrowed for one operation. The tool in savedTool has to be back in
    // currentTool at the end, and the prompt pushed here has to be popped, which the tests see as
    // a status list of length 1.
    f.state.operationInProgress = true;
    f.state.savedTool = lentBy;
    f.state.currentTool = TOOL_REGION;
    f.state.pendingRegionOp = op;
    f.environment.pushStatus(QStringLiteral("Select region to copy"));
}

// A 24-bit picture whose every pel is distinct.
void pattern(platform::Bitmap &b) {
    // For pictures less than 256 pels high, x << 8 | y differs for each pel. Adding 0x010101 keeps
    // the pel (0, 0) from being 0, and at the sizes used here no value reaches 0xFFFFFF, so a
    // cleared pel can't be mistaken for an original one.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.setPel(x, y, uint32_t(x << 8 | y) + 0x010101u);
}

TEST(RegionTool, TheRegionIsWhatWasDraggedOverInAScrolledPicture) {
    // A 64 x 48 picture, the 30 x 20 window showing it from (20, 10).
    struct Case {
        const char *name;
        // A corner dragged past the right and top is held at the window's width and height, 30 and
        // 20, and not at its last pel. Hence {90, 90} gives the picture point (20 + 30, 10 + 20) =
        // (50, 30).
        QPoint a, b;    // window corners clicked (b after a move there)
        QRect picture;  // the picture rectangle taken
    } const cases[] = {
        {"inside", {2, 3}, {8, 9}, QRect(QPoint(22, 13), QPoint(28, 19))},
        {"corners the other way", {8, 9}, {2, 3}, QRect(QPoint(22, 13), QPoint(28, 19))},
        {"one pel", {5, 5}, {5, 5}, QRect(25, 15, 1, 1)},
        {"beyond the window's left and bottom: the picture there", {5, 5}, {-30, -15},
         QRect(QPoint(0, 0), QPoint(25, 15))},
        {"beyond the window's right and top: held at the window's edge", {5, 5}, {90, 90},
         QRect(QPoint(25, 15), QPoint(50, 30))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeToolContext f{64, 48, 24, QRect(20, 10, 30, 20)};
        pattern(f.frame());
        // The window is filled from the picture before the operation, because the last check
        // compares the two and would otherwise fail even if the rubber band were erased.
        f.showPicture();
        startRegion(f, REGION_COPY);
        f.run(TOOL_REGION, {Up(c.a.x(), c.a.y()), Move(c.b.x(), c.b.y()), Up(c.b.x(), c.b.y())});
        ASSERT_TRUE(f.environment.clipboard);
        const platform::Bitmap &copy = *f.environment.clipboard;
        // The sizes have to agree before the pels are compared, since the loops run over the copy
        // and use its coordinates to read the picture.
        ASSERT_EQ(QSize(copy.width(), copy.height()), c.picture.size());
        for (int y = 0; y < copy.height(); ++y)
            for (int x = 0; x < copy.width(); ++x)
                ASSERT_EQ(copy.pel(x, y), f.frame().pel(x + c.picture.left(), y + c.picture.top())) << x << "," << y;
        EXPECT_EQ(f.state.currentTool, TOOL_CIRCLE) << "the lent tool given back";
        EXPECT_FALSE(f.state.operationInProgress);
        EXPECT_FALSE(f.environment.captured);
        EXPECT_EQ(f.environment.status.size(), 1u) << "the command's prompt popped";
        EXPECT_TRUE(sameAsWindow(f)) << "the rubber band erased";
    }
}

TEST(RegionTool, LimitsAtEveryEdgeOfThePicture) {
    FakeToolContext f{64, 48, 24, QRect(20, 10, 30, 20)};
    struct Case {
        // pictureArea() cuts the rectangle to the picture and not to the window: {200, 200} still
        // yields all 64 x 48 pels. Both corners are included, so {44, 5} and {43, 5}, the picture
        // columns 64 and 63, leave the single column 63.
        QPoint a, b;
        QRect expected;
    } const cases[] = {
        {{-100, -100}, {200, 200}, QRect(0, 0, 64, 48)},  // everything, and no more
        {{-21, 5}, {-20, 5}, QRect(0, 15, 1, 1)},          // the left edge
        {{44, 5}, {43, 5}, QRect(63, 15, 1, 1)},           // the right edge
        {{5, -11}, {5, -10}, QRect(25, 0, 1, 1)},          // the bottom edge
        {{5, 37}, {5, 38}, QRect(25, 47, 1, 1)},           // the top edge
        {{-40, 5}, {-30, 5}, QRect()},                      // wholly beyond the left edge
    };
    for (const Case &c : cases)
        EXPECT_EQ(RegionTool::pictureArea(f.context, c.a, c.b), c.expected) << c.a.x() << "," << c.a.y();
}

TEST(RegionTool, ClearCutAndCopy) {
    struct Case {
        int op;
        bool copied;
        bool cleared;
    } const cases[] = {{REGION_COPY, true, false}, {REGION_CUT, true, true}, {REGION_CLEAR, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        FakeToolContext f{40, 30, 24, QRect(5, 5, 30, 20)};
        pattern(f.frame());
        const auto before = f.frame().clone();
        startRegion(f, c.op);
        f.run(TOOL_REGION, {Up(2, 2), Move(6, 4), Up(6, 4)});
        EXPECT_EQ(f.environment.clipboard != nullptr, c.copied);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // The view's corner (5, 5) is added to the window corners (2, 2) and (6, 4), which
                // gives the columns 7 to 11 and the rows 7 to 9. The neighbours must keep their
                // values, so a region one pel too large fails as well.
                const bool inside = x >= 7 && x <= 11 && y >= 7 && y <= 9;
                const uint32_t want = inside && c.cleared ? 0xFFFFFFu : before->pel(x, y);
                ASSERT_EQ(f.frame().pel(x, y), want) << x << "," << y;
            }
    }
}

TEST(RegionTool, CutThatTheClipboardRefusesClearsNothing) {
    FakeToolContext f{40, 30, 24, QRect(5, 5, 30, 20)};
    pattern(f.frame());
    const auto before = f.frame().clone();
    // Cut has to copy first and clear only once the clipboard has taken the copy. In the other
    // order a refusal would lose the pels for good.
    f.environment.clipboardRefuses = true;
    startRegion(f, REGION_CUT);
    f.run(TOOL_REGION, {Up(2, 2), Move(6, 4), Up(6, 4)});
    EXPECT_FALSE(f.state.operationInProgress);
    EXPECT_EQ(std::memcmp(f.frame().bits(), before->bits(), before->byteCount()), 0);
}

TEST(RegionTool, ClearOfTheEntirePictureCoversEveryPel) {
    // Dragged from beyond one corner of the window to beyond the other.
    FakeToolContext f{40, 30, 8};
    startRegion(f, REGION_CLEAR);
    f.run(TOOL_REGION, {Up(-5, -5), Move(45, 35), Up(45, 35)});
    // White: the entry nearest it.
    EXPECT_TRUE(drawnBox(f.frame(), f.frame().nearestIndex(0xFFFFFF), QRect(0, 0, 40, 30)).isEmpty());
}

TEST(RegionTool, Button2EndsTheOperationAtEveryStage) {
    // Button 2 may come before any corner is set, when there is no rubber band to erase, or after
    // the first one, when there is. Both must end with the picture, the window and the lent tool
    // as they were before.
    for (bool afterFirstCorner : {false, true}) {
        SCOPED_TRACE(afterFirstCorner);
        FakeToolContext f{40, 30, 24};
        pattern(f.frame());
        f.showPicture();
        const auto before = f.frame().clone();
        startRegion(f, REGION_CUT);
        std::vector<ToolStep> script;
        if (afterFirstCorner) script = {Up(2, 2), Move(6, 4)};
        script.push_back(B2(6, 4));
        f.run(TOOL_REGION, script);
        EXPECT_FALSE(f.state.operationInProgress);
        EXPECT_EQ(f.state.currentTool, TOOL_CIRCLE);
        EXPECT_FALSE(f.environment.captured);
        EXPECT_FALSE(f.environment.clipboard);
        EXPECT_EQ(f.environment.status.size(), 1u);
        EXPECT_EQ(std::memcmp(f.frame().bits(), before->bits(), before->byteCount()), 0);
        EXPECT_TRUE(sameAsWindow(f));
    }
}

// ---- paste ---------------------------------------------------------------------------------

// A 6 x 4 block of distinct colours on the clipboard, put there by this
// program or by another one.
std::unique_ptr<platform::Bitmap> block(int w = 6, int h = 4) {
    // The first pel is 0x400000 + 0x010101 = 0x410101, the value stamps() looks for. The others
    // differ from it and from each other, so a shifted or mirrored paste is noticed.
    auto b = platform::Bitmap::create(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->setPel(x, y, 0x400000u + uint32_t(x << 8 | y) + 0x010101u);
    return b;
}

class PasteToolTest : public ::testing::Test {
protected:
    // A 24-bit 80 x 60 picture, the 40 x 30 window showing it from (30, 20).
    FakeToolContext f{80, 60, 24, QRect(30, 20, 40, 30)};
    Beeps beeps;
    void SetUp() override {
        // White, so that the black frame shows.
        f.frame().fill(0xFFFFFF);
        f.window().fill(0xFFFFFF);
        f.environment.clipboard = block();
        // The tool that a finished or cancelled paste has to give back.
        f.state.currentTool = TOOL_TRIANGLE;
    }
    bool frameShown() { return !drawnBox(f.window(), 0xFFFFFF, QRect(0, 0, 40, 30)).isEmpty(); }
    int stamps() {
        // how many places hold the block's first pel
        int n = 0;
        // Finding the first pel counts the block's copies as long as none covers another's first
        // pel. Tests that paste several times therefore move by more than the block's width
        // between stamps.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) n += f.frame().pel(x, y) == 0x410101u;
        return n;
    }
    bool blockAt(QPoint picturePoint) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                if (f.frame().pel(picturePoint.x() + x, picturePoint.y() + y) != f.environment.clipboard->pel(x, y))
                    return false;
        return true;
    }
};

TEST_F(PasteToolTest, AClickPastesOnceWhereTheFrameIs) {
    // The state lives in the context and not in the script, so the operation begun here is carried
    // on by the next run. Splitting it lets the test look at the frame before anything is pasted.
    f.run(TOOL_PASTE, {kPasteStart});
    EXPECT_TRUE(f.state.operationInProgress);
    EXPECT_EQ(f.state.currentTool, TOOL_PASTE);
    EXPECT_EQ(f.state.savedTool, TOOL_TRIANGLE);
    EXPECT_TRUE(f.environment.captured);
    EXPECT_EQ(f.environment.status.back(), QStringLiteral("Position the paste rectangle"));
    // The frame starts in the middle of the window: ((40 - 5) / 2, (30 - 3) / 2).
    EXPECT_EQ(drawnBox(f.window(), 0xFFFFFF, QRect(0, 0, 40, 30)), QRect(17, 13, 6, 4)) << "the black frame";
    EXPECT_EQ(f.window().pel(17, 13), 0u);
    EXPECT_EQ(stamps(), 0);
    f.run(TOOL_PASTE, {Move(10, 7), Down(10, 7), Up(10, 7)});
    // The pointer holds the frame's lower left corner: the window point (10, 7) plus the view's
    // (30, 20) is the picture point (40, 27).
    EXPECT_EQ(stamps(), 1);
    EXPECT_TRUE(blockAt({40, 27}));
    EXPECT_FALSE(f.state.operationInProgress);
    EXPECT_EQ(f.state.currentTool, TOOL_TRIANGLE);
    EXPECT_FALSE(f.environment.captured);
    EXPECT_EQ(f.environment.status.size(), 1u);
    EXPECT_FALSE(frameShown()) << "no frame left";
    EXPECT_TRUE(beeps.heard.empty()) << "the program's own block";
}

TEST_F(PasteToolTest, TheFrameShowsTheBlockWithFrameAndBitmap) {
    f.state.settingsFlags = SET_FRAME_AND_BITMAP;
    f.run(TOOL_PASTE, {kPasteStart, Move(10, 7)});
    // With the corner at (10, 7), the window pel (11, 8) is the block's pel (1, 1), the first one
    // inside the one-pel black edge.
    EXPECT_EQ(f.window().pel(11, 8), f.environment.clipboard->pel(1, 1)) << "inside the frame: the block";
    EXPECT_EQ(f.window().pel(10, 7), 0u) << "its edge: the frame";
    EXPECT_EQ(stamps(), 0) << "shown only";
}

TEST_F(PasteToolTest, TheFrameStaysInsideTheWindow) {
    struct Case {
        // A 6 x 4 block in a 40 x 30 window can have its corner at (34, 26) at most. Each
        // direction is limited by itself: {3, -1} keeps its 3 and only the -1 becomes 0.
        QPoint pointer, frame;
    } const cases[] = {{{-10, -10}, {0, 0}}, {{100, 100}, {34, 26}}, {{35, 3}, {34, 3}}, {{3, -1}, {3, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pointer.x() << "," << c.pointer.y());
        FakeToolContext g{80, 60, 24, QRect(30, 20, 40, 30)};
        g.environment.clipboard = block();
        // The press comes at (0, 0), yet the block is expected where the last move put the frame.
        // A press pastes at the frame and does not move it first.
        g.run(TOOL_PASTE, {kPasteStart, Move(c.pointer.x(), c.pointer.y()), Down(0, 0), Up(0, 0)});
        const QPoint at = c.frame + QPoint(30, 20);
        EXPECT_EQ(g.frame().pel(at.x(), at.y()), 0x410101u);
        EXPECT_EQ(g.frame().pel(at.x() + 5, at.y() + 3), g.environment.clipboard->pel(5, 3));
    }
}

TEST_F(PasteToolTest, ContinuousStampsAtEveryPressAndDragUntilButton2) {
    f.state.settingsFlags = SET_PASTE_CONTINUOUS;
    std::vector<int> steps;
    // Only the second hook is set; it is told true when a step begins and false when it ends.
    // Three stamps inside one pair mean that they make up a single step.
    f.picture.setChangeHooks(nullptr, [&](Picture &, bool starting) { steps.push_back(starting); });
    f.run(TOOL_PASTE, {kPasteStart, Move(2, 2), Down(2, 2)});
    EXPECT_EQ(stamps(), 1) << "a press without moving pastes once";
    // Two moves with the button held add two stamps; the release and the move after it add none.
    // The 10 columns between stamps exceed the block's 6, so the three stay whole for blockAt().
    f.run(TOOL_PASTE, {Move(12, 2), Move(22, 2), Up(22, 2), Move(30, 20)});
    EXPECT_EQ(stamps(), 3) << "each move with the button held pastes again; moves without it do not";
    EXPECT_TRUE(f.state.operationInProgress) << "a release does not end it";
    f.run(TOOL_PASTE, {B2(30, 20)});
    EXPECT_FALSE(f.state.operationInProgress);
    EXPECT_EQ(f.state.currentTool, TOOL_TRIANGLE);
    EXPECT_TRUE(blockAt({32, 22}) && blockAt({42, 22}) && blockAt({52, 22}));
    EXPECT_EQ(steps, (std::vector<int>{1, 0})) << "one step for the whole positioning";
}

TEST_F(PasteToolTest, ABlockAsLargeAsTheViewIsPastedAtTheOriginAtOnce) {
    // A block as wide as the 40-pel view leaves no room to position it. It goes to the picture's
    // own origin, not to the corner (30, 20) that the window shows.
    f.environment.clipboard = block(40, 4);
    f.run(TOOL_PASTE, {kPasteStart});
    EXPECT_FALSE(f.state.operationInProgress);
    EXPECT_EQ(f.state.currentTool, TOOL_TRIANGLE);
    EXPECT_FALSE(f.environment.captured);
    EXPECT_EQ(f.frame().pel(0, 0), 0x410101u);
    EXPECT_EQ(f.frame().pel(39, 3), f.environment.clipboard->pel(39, 3));
}

TEST_F(PasteToolTest, AnEmptyClipboardDoesNothing) {
    // The paste has nothing to take here, so it must end before it captures the mouse or leaves a
    // prompt, with the earlier tool still current.
    f.environment.clipboard.reset();
    f.run(TOOL_PASTE, {kPasteStart});
    EXPECT_FALSE(f.state.operationInProgress);
    EXPECT_EQ(f.state.currentTool, TOOL_TRIANGLE);
    EXPECT_FALSE(f.environment.captured);
    EXPECT_EQ(f.environment.status.size(), 1u);
}

TEST_F(PasteToolTest, ButtonTwoEndsWithoutPasting) {
    f.run(TOOL_PASTE, {kPasteStart, Move(5, 5)});
    EXPECT_TRUE(frameShown());
    f.run(TOOL_PASTE, {B2(5, 5)});
    EXPECT_EQ(stamps(), 0);
    EXPECT_FALSE(f.state.operationInProgress);
    EXPECT_EQ(f.state.currentTool, TOOL_TRIANGLE);
    EXPECT_FALSE(frameShown());
}

TEST(PasteTool, AnOutsideImageBeepsAtEveryPasteAndTakesThePicturesColours) {
    FakeToolContext f{40, 30, 4};
    Beeps beeps;
    auto red = platform::Bitmap::create(3, 2, 24);
    red->fill(0xF00A0A);
    f.environment.clipboard = std::move(red);
    f.environment.clipboardIsOurs = false;
    f.state.settingsFlags = SET_PASTE_CONTINUOUS;
    // The press at (5, 5) and the move to (9, 5) with the button held paste once each, which makes
    // the two beeps expected below; button 2 then ends it.
    f.run(TOOL_PASTE, {kPasteStart, Move(5, 5), Down(5, 5), Move(9, 5), B2(9, 5)});
    EXPECT_EQ(beeps.heard, (std::vector<std::pair<int, int>>(2, {200, 32})));
    const uint32_t nearestRed = f.frame().nearestIndex(0xF00A0A);
    EXPECT_EQ(f.frame().pel(5, 5), nearestRed);
    // The picture holds palette indices, so 0xF00A0A itself can't be stored: the paste takes the
    // nearest entry, which in this palette is pure red.
    EXPECT_EQ(f.frame().colourOf(nearestRed), 0xFF0000u);
}

}  // namespace
}  // namespace vendrel
