// The shape tools (free hand, line, polyline, Bezier, triangle, rectangle,
// circle, ellipse): their pixels at every depth, width, line type and fill
// mode, the same on the window as in the picture, and their state machines
// as event scripts, cancellation at every stage included.
#include "support/tool_harness.h"

#include "resources/commands.h"
#include "tools/registry.h"
#include "tools/shapegeometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vendrel {
namespace {

using test::FakeToolContext;
using test::ToolStep;

// The four step makers take window points, not picture points. Window point (x, y) lies over
// picture pel (x + 7, y + 5), so Down(3, 3) touches picture pel (10, 8). Negative or large
// coordinates are allowed; they stand for a pointer beyond the window.
ToolStep Move(int x, int y) { return {MOUSE_MOVE, x, y}; }
ToolStep Down(int x, int y) { return {MOUSE_B1DOWN, x, y}; }
ToolStep Up(int x, int y) { return {MOUSE_B1UP, x, y}; }
ToolStep B2(int x, int y) { return {MOUSE_B2DOWN, x, y}; }
// A click: press and release at one point.
std::vector<ToolStep> click(int x, int y) { return {Down(x, y), Up(x, y)}; }

// Joins two scripts in order. The left one is taken by value, so a prefix such as toStage2 can be
// extended again and again without changing. A bare braced list cannot be an operand of +, which
// is why the scripts spell out std::vector<ToolStep>{...} around their loose steps.
std::vector<ToolStep> operator+(std::vector<ToolStep> a, const std::vector<ToolStep> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The colour drawn with at each depth, as the colour window selects it, and
// the pel value it becomes.
struct Ink {
    // Bits per pel of the picture that fakeFor makes.
    int depth;
    // What is passed to selectColour.
    int32_t colour;
    // The value then expected in the bitmap. It must not be 0, because shownPart reads 0 as an
    // undrawn pel.
    uint32_t pel;
};
// The tests pick entries by index and repeat the pel as a literal: kInks[1] goes with 9, kInks[2]
// with 200 and kInks[3] with 0x123456. Reordering the table or changing a value means changing
// those literals too. At depth 1 the colour and the pel differ: 0xFFFFFF becomes 1.
const Ink kInks[] = {{1, 0xFFFFFF, 1}, {4, 9, 9}, {8, 200, 200}, {24, 0x123456, 0x123456}};

// A 60 x 50 picture scrolled so that the 40 x 30 window shows it from (7, 5).
constexpr int kWidth = 60, kHeight = 50;
// The window covers picture pels 7 to 46 across and 5 to 34 in y, which leaves picture on all four
// sides for shapes that run out of the window. The y axis points up here, so kView.top(), the
// smaller y, is the window's lowest row.
const QRect kView(7, 5, 40, 30);

// The settings a shape is drawn with; {} gives a solid outline one pel wide. The tests fill it by
// position, as {fillMode, lineWidth, lineType}. All three are plain ints, so two values swapped
// would still compile.
struct Drawing {
    int fillMode = FILL_OUTLINE;
    int lineWidth = 1;
    int lineType = LINETYPE_SOLID;
};

// Makes a fresh picture, window and tool state for one script. The line width and type are set
// twice, on the picture and in the state, and the two must agree; the fill mode is set in the
// state alone. Each call gives an independent fake, so nothing carries over from one case to the
// next.
std::unique_ptr<FakeToolContext> fakeFor(const Ink &ink, const Drawing &setup) {
    auto fake = std::make_unique<FakeToolContext>(kWidth, kHeight, ink.depth, kView);
    fake->picture.selectColour(ink.colour);
    fake->picture.setLineAttributes(setup.lineType, setup.lineWidth);
    fake->state.fillMode = setup.fillMode;
    fake->state.lineWidth = setup.lineWidth;
    fake->state.lineType = setup.lineType;
    return fake;
}

// The pels of the picture that the window shows, as text ('#' drawn).
std::string shownPart(const platform::Bitmap &b, QPoint origin, uint32_t pel) {
    // The origin is the bitmap point of the window's lower left corner: (7, 5) when reading the
    // picture, (0, 0) when reading the window itself. With these two origins the texts have the
    // same layout and can be compared as strings.
    std::string out;
    // Rows run from the highest y to the lowest, so the text printed by a failed test stands the
    // right way up.
    for (int y = kView.height() - 1; y >= 0; --y) {
        for (int x = 0; x < kView.width(); ++x) {
            // Zero is tested first and means undrawn. A pel that is neither 0 nor the ink becomes
            // '?', which exposes a wrong colour, such as feedback that was not erased properly;
            // such a pel is not counted as drawn.
            const uint32_t v = b.pel(x + origin.x(), y + origin.y());
            out += v == 0 ? '.' : v == pel ? '#' : '?';
        }
        out += '\n';
    }
    return out;
}

// Only the part of the picture under the window is rendered. Pels scrolled out of view do not show
// up here and have to be read from frame() directly.
std::string pictureArt(FakeToolContext &f, uint32_t pel) { return shownPart(f.frame(), kView.topLeft(), pel); }
std::string windowArt(FakeToolContext &f, uint32_t pel) { return shownPart(f.window(), QPoint(0, 0), pel); }

// Counts the pels in the ink's colour; '?' pels are left out.
int count(const std::string &art) { return int(std::count(art.begin(), art.end(), '#')); }

// An art of the window with nothing drawn, and where a window point is in it.
std::string blankArt() {
    // Has the layout of shownPart: 30 rows of 40 dots, each with a line break, 1230 characters in
    // all.
    std::string art;
    for (int y = 0; y < kView.height(); ++y) art += std::string(size_t(kView.width()), '.') + '\n';
    return art;
}
// The inverse of shownPart's layout: the row is counted down from the top and is 41 characters
// long with its line break. Point (9, 9) gives (29 - 9) * 41 + 9 = 829. The point must lie within
// the window; (-4, 10) would give an index in the row above it.
size_t artIndex(QPoint p) { return size_t((kView.height() - 1 - p.y()) * (kView.width() + 1) + p.x()); }

// ---- pixels ---------------------------------------------------------------------

struct ShapeCase {
    // Shown in the trace of a failure.
    const char *name;
    int tool;
    // A complete script: after it the tool must be idle and the capture released.
    std::vector<ToolStep> script;
    std::vector<QPoint> mustCover;  // window points the finished shape covers
    // Both corners belong to the box, as QRect built from two points includes the second one.
    QRect within;                   // window box it stays in (before the line width)
};

// One finished shape for each tool. The order matters: FilledFiguresAreFilledWhateverTheWidth
// takes the closed figures by index, 4 to 7. The circle goes through (24, 22) from centre (18,
// 14), so its radius is the root of 6 * 6 + 8 * 8, which is 10, and gives the extreme points 28,
// 8, 24 and 4. The ellipse takes the offsets 14 and 5 as its half axes. The polyline's last move,
// to (33, 25), is dropped by button 2, so its box ends at (20, 22).
const std::vector<ShapeCase> &shapeCases() {
    static const std::vector<ShapeCase> cases = {
        {"free hand", TOOL_FREEHAND, {Down(3, 3), Move(8, 5), Move(14, 12), Move(20, 4), Up(20, 4)},
         {{3, 3}, {8, 5}, {14, 12}, {20, 4}}, QRect(QPoint(3, 3), QPoint(20, 12))},
        {"line", TOOL_LINE, click(4, 6) + std::vector<ToolStep>{Move(20, 9), Move(30, 20)} + click(30, 20),
         {{4, 6}, {30, 20}}, QRect(QPoint(4, 6), QPoint(30, 20))},
        {"polyline", TOOL_POLYLINE,
         click(4, 6) + std::vector<ToolStep>{Move(20, 9)} + click(20, 9) + std::vector<ToolStep>{Move(10, 22)} +
             click(10, 22) + std::vector<ToolStep>{Move(33, 25), B2(33, 25)},
         {{4, 6}, {20, 9}, {10, 22}}, QRect(QPoint(4, 6), QPoint(20, 22))},
        {"bezier", TOOL_BEZIER,
         click(3, 4) + std::vector<ToolStep>{Move(30, 6)} + click(30, 6) +
             std::vector<ToolStep>{Down(16, 5), Move(10, 25), Up(10, 25), Down(16, 5), Move(25, 20), Up(25, 20)},
         {{3, 4}, {30, 6}}, QRect(QPoint(3, 4), QPoint(30, 25))},
        {"triangle", TOOL_TRIANGLE,
         click(3, 3) + std::vector<ToolStep>{Move(30, 5)} + click(30, 5) + std::vector<ToolStep>{Move(15, 24)} +
             click(15, 24),
         {{3, 3}, {30, 5}, {15, 24}}, QRect(QPoint(3, 3), QPoint(30, 24))},
        {"rectangle", TOOL_RECTANGLE, click(25, 20) + std::vector<ToolStep>{Move(12, 3), Move(5, 4)} + click(5, 4),
         {{5, 4}, {25, 20}, {5, 20}, {25, 4}}, QRect(QPoint(5, 4), QPoint(25, 20))},
        {"circle", TOOL_CIRCLE, click(18, 14) + std::vector<ToolStep>{Move(30, 14), Move(24, 22)} + click(24, 22),
         {{28, 14}, {8, 14}, {18, 24}, {18, 4}}, QRect(QPoint(8, 4), QPoint(28, 24))},
        {"ellipse", TOOL_ELLIPSE, click(18, 14) + std::vector<ToolStep>{Move(30, 20), Move(32, 19)} + click(32, 19),
         {{32, 14}, {4, 14}, {18, 19}, {18, 9}}, QRect(QPoint(4, 9), QPoint(32, 19))},
    };
    // Built once and handed out by reference, so pointers to its entries stay valid for the whole
    // run.
    return cases;
}

// Runs each shape with each setup at each depth: 8 * 7 * 4 = 224 drawings. The window and the
// picture receive the shape separately, the window with feedback before it, so equal texts mean
// that the feedback is gone and that both got the same pels.
TEST(ShapeTools, TheWindowShowsExactlyThePelsDrawnIntoThePicture) {
    // Broken lines appear both thin and wide, and with a fill. Width 2 is included because an even
    // width cannot lie evenly about a row of pels.
    const Drawing setups[] = {
        {FILL_OUTLINE, 1, LINETYPE_SOLID}, {FILL_OUTLINE, 2, LINETYPE_SOLID}, {FILL_OUTLINE, 3, LINETYPE_SOLID},
        {FILL_OUTLINE, 1, LINETYPE_DOT},   {FILL_OUTLINE, 3, LINETYPE_DASHDOT}, {FILL_FILLED, 1, LINETYPE_SOLID},
        {FILL_FILLED, 3, LINETYPE_LONGDASH},
    };
    for (const ShapeCase &c : shapeCases())
        for (const Drawing &s : setups)
            for (const Ink &ink : kInks) {
                // Names the failing combination, since the same assertions run for all of them.
                SCOPED_TRACE(testing::Message() << c.name << " depth " << ink.depth << " width " << s.lineWidth
                                                << " type " << s.lineType << " fill " << s.fillMode);
                auto fake = fakeFor(ink, s);
                fake->run(c.tool, c.script);
                // A finished shape must give back both the operation flag and the mouse capture.
                EXPECT_FALSE(fake->state.operationInProgress);
                EXPECT_FALSE(fake->environment.captured);
                const std::string drawn = pictureArt(*fake, ink.pel);
                // Feedback erased where it was, the shape shown where it is.
                EXPECT_EQ(windowArt(*fake, ink.pel), drawn);
                // No pel under the window may hold a value other than 0 and the ink.
                EXPECT_EQ(drawn.find('?'), std::string::npos) << drawn;
                // Where the shape is: on its defining points (solid lines)
                // and inside its box widened by the line width.
                if (s.lineType == LINETYPE_SOLID) {
                    // The points are skipped for broken lines, where a defining point may fall
                    // into a gap between dashes.
                    for (QPoint p : c.mustCover) {
                        EXPECT_EQ(fake->frame().pel(p.x() + kView.left(), p.y() + kView.top()), ink.pel)
                            << p.x() << "," << p.y() << "\n"
                            << drawn;
                    }
                }
                // Two pels of margin cover half of the greatest width used, 3, and its rounding.
                // For the line, the box (4, 6) to (30, 20) widens to (2, 4) to (32, 22) and
                // becomes (9, 9) to (39, 27) in the picture.
                const QRect allowed = c.within.adjusted(-2, -2, 2, 2).translated(kView.topLeft());
                // Goes over the whole picture, including the part scrolled out of view, which the
                // texts do not cover.
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        if (!allowed.contains(x, y)) {
                            // An ASSERT, so the first stray pel ends the test instead of reporting
                            // up to 3000 of them.
                            ASSERT_EQ(fake->frame().pel(x, y), 0u) << x << "," << y;
                        }
                // Guards against an empty pass: for broken lines the other checks would also hold
                // if nothing had been drawn.
                EXPECT_GT(count(drawn), 0);
            }
}

// Checks both directions: the inside point carries the ink when filled and stays 0 when outlined.
TEST(ShapeTools, FilledFiguresAreFilledWhateverTheWidth) {
    // The centre of each closed figure, and a pel just inside its outline.
    struct Case {
        // Points into the static table of shapeCases, which outlives the test.
        const ShapeCase *shape;
        // A window point. It must keep clear of the outline even at width 3, or the outlined half
        // of the test would find ink there. For the ellipse, (10, 15) lies about three pels below
        // the upper edge, while the line reaches only one or two inward.
        QPoint inside;
    };
    const std::vector<ShapeCase> &all = shapeCases();
    // The indices follow the order in shapeCases: triangle, rectangle, circle, ellipse.
    const Case cases[] = {{&all[4], {15, 10}}, {&all[5], {15, 12}}, {&all[6], {18, 14}}, {&all[7], {10, 15}}};
    for (const Case &c : cases)
        for (int width : {1, 2, 3})
            for (int fill : {FILL_FILLED, FILL_OUTLINE}) {
                SCOPED_TRACE(testing::Message() << c.shape->name << " width " << width << " fill " << fill);
                // Depth 8, hence the literal 200 below.
                auto fake = fakeFor(kInks[2], {fill, width, LINETYPE_SOLID});
                fake->run(c.shape->tool, c.shape->script);
                const uint32_t inside = fake->frame().pel(c.inside.x() + kView.left(), c.inside.y() + kView.top());
                EXPECT_EQ(inside, fill == FILL_FILLED ? 200u : 0u);
            }
}

// Each width must cover strictly more pels than the one before. As the count starts from 0, width
// 1 has to draw something too.
TEST(ShapeTools, WiderLinesCoverMorePels) {
    for (const ShapeCase &c : shapeCases()) {
        SCOPED_TRACE(c.name);
        int last = 0;
        for (int width : {1, 2, 3}) {
            auto fake = fakeFor(kInks[3], {FILL_OUTLINE, width, LINETYPE_SOLID});
            fake->run(c.tool, c.script);
            const int n = count(pictureArt(*fake, 0x123456));
            EXPECT_GT(n, last) << "width " << width;
            last = n;
        }
    }
}

// Degenerate figures, compared pel for pel with a text built by hand, so one pel too many fails as
// surely as one missing. Most scripts click without a move between the clicks, which means the
// second click alone has to set the size.
TEST(ShapeTools, SmallestShapes) {
    struct Case {
        const char *name;
        int tool;
        int fillMode;
        std::vector<ToolStep> script;
        // An empty list means that the script leaves the picture blank. The ellipse from (10, 7)
        // through (12, 7) has half axes 2 and 0, hence the five pels from 8 to 12.
        std::vector<QPoint> pels;  // every window point drawn
    } const cases[] = {
        {"line clicked twice at one spot is a point", TOOL_LINE, FILL_OUTLINE, click(9, 9) + click(9, 9), {{9, 9}}},
        {"circle confirmed without moving sets its centre", TOOL_CIRCLE, FILL_FILLED, click(12, 7) + click(12, 7),
         {{12, 7}}},
        {"outlined circle of radius 0 too", TOOL_CIRCLE, FILL_OUTLINE, click(12, 7) + click(12, 7), {{12, 7}}},
        {"ellipse without height is a line", TOOL_ELLIPSE, FILL_FILLED, click(10, 7) + click(12, 7),
         {{8, 7}, {9, 7}, {10, 7}, {11, 7}, {12, 7}}},
        {"rectangle of one pel", TOOL_RECTANGLE, FILL_FILLED, click(3, 3) + click(3, 3), {{3, 3}}},
        {"free hand press and release draws nothing", TOOL_FREEHAND, FILL_OUTLINE, click(5, 5), {}},
        {"free hand stroke with one move", TOOL_FREEHAND, FILL_OUTLINE, {Down(5, 5), Move(7, 5), Up(7, 5)},
         {{5, 5}, {6, 5}, {7, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakeFor(kInks[2], {c.fillMode, 1, LINETYPE_SOLID});
        fake->run(c.tool, c.script);
        // Starts blank and marks the listed points, in the same layout that pictureArt gives.
        std::string expected = blankArt();
        for (QPoint p : c.pels) expected[artIndex(p)] = '#';
        EXPECT_EQ(pictureArt(*fake, 200), expected);
        EXPECT_EQ(windowArt(*fake, 200), expected);
    }
}

// Shows that a shape is not clipped to the window when it is committed. The chosen points lie
// outside x 0 to 39 or y 0 to 29, but inside the picture once (7, 5) is added: (-4, 10) is pel (3,
// 15) and (44, 38) is pel (51, 43).
TEST(ShapeTools, CommittedPelsBeyondTheWindowReachThePicture) {
    // With the capture, the pointer goes beyond the window; the picture there
    // is only scrolled away, and gets its part of the shape.
    struct Case {
        const char *name;
        int tool;
        int fillMode;
        std::vector<ToolStep> script;
        // Must be a point the shape covers. For the circle, centre (35, 25) and radius 9, the
        // point (35, 33) is 8 above the centre and so within the fill.
        QPoint outside;  // a window point beyond the window, in the picture
    } const cases[] = {
        {"line", TOOL_LINE, FILL_OUTLINE, click(10, 10) + std::vector<ToolStep>{Move(-5, 10)} + click(-5, 10),
         {-4, 10}},
        {"filled rectangle", TOOL_RECTANGLE, FILL_FILLED,
         click(10, 10) + std::vector<ToolStep>{Move(45, 40)} + click(45, 40), {44, 38}},
        {"free hand wholly outside", TOOL_FREEHAND, FILL_OUTLINE, {Down(-6, -4), Move(-2, -4), Up(-2, -4)}, {-4, -4}},
        {"filled circle", TOOL_CIRCLE, FILL_FILLED, click(35, 25) + std::vector<ToolStep>{Move(35, 34)} + click(35, 34),
         {35, 33}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakeFor(kInks[1], {c.fillMode, 1, LINETYPE_SOLID});
        fake->run(c.tool, c.script);
        // Read from the frame itself, because the texts and artIndex cover window points only.
        EXPECT_EQ(fake->frame().pel(c.outside.x() + kView.left(), c.outside.y() + kView.top()), 9u);
    }
}

// ---- state machines ---------------------------------------------------------------

struct ScriptCase {
    // One event script and the state it must leave behind. The script may stop in the middle of a
    // shape.
    const char *name;
    int tool;
    std::vector<ToolStep> script;
    bool inProgress;
    bool captured;
    // The whole stack is compared, not just its top, so a message left behind or popped once too
    // often is noticed.
    std::vector<QString> status;  // pushed above "Ready...", the shown text last
    // Feedback on the window does not count: a line being dragged out has false here, whereas a
    // free hand stroke has true from its first move.
    bool drawn;                   // anything in the picture
};

// Runs each case on a fresh fake and compares flags, capture, status stack and picture. One fill
// mode applies to the whole list, so cases that need another mode go in a call of their own.
void runScripts(const std::vector<ScriptCase> &cases, int fillMode = FILL_OUTLINE) {
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = fakeFor(kInks[2], {fillMode, 1, LINETYPE_SOLID});
        fake->run(c.tool, c.script);
        EXPECT_EQ(fake->state.operationInProgress, c.inProgress);
        EXPECT_EQ(fake->environment.captured, c.captured);
        // The bottom entry is expected in all cases; a tool may only push above it and pop back
        // down to it.
        std::vector<QString> status{QStringLiteral("Ready...")};
        status.insert(status.end(), c.status.begin(), c.status.end());
        EXPECT_EQ(fake->environment.status, status);
        EXPECT_EQ(count(pictureArt(*fake, 200)) > 0, c.drawn);
        // A tool that has ended must not believe that the button is still held. While a shape is
        // in progress either value is accepted.
        EXPECT_FALSE(fake->state.buttonDown && !c.inProgress);
        // Nothing in progress: the window shows the picture, no feedback left.
        if (!c.inProgress) {
            // Not compared during a shape, when the window rightly shows feedback that the picture
            // lacks.
            EXPECT_EQ(windowArt(*fake, 200), pictureArt(*fake, 200));
        }
    }
}

// Shared by the line, the polyline and the first stage of the Bezier.
const QString kEnd = QStringLiteral("Select the end point");

// Contrasts when pels are committed. Free hand commits with each move and the polyline with each
// click, so ending either keeps what is there. The line commits only at its end, so button 2
// leaves the picture empty. All three take their messages off the stack when they finish.
TEST(ShapeToolScripts, FreeHandLineAndPolyline) {
    runScripts({
        {"free hand pressed", TOOL_FREEHAND, {Down(3, 3)}, true, true, {}, false},
        {"free hand dragged", TOOL_FREEHAND, {Down(3, 3), Move(9, 9)}, true, true, {}, true},
        {"free hand released", TOOL_FREEHAND, {Down(3, 3), Move(9, 9), Up(9, 9)}, false, false, {}, true},
        {"moves without the button draw nothing", TOOL_FREEHAND, {Move(3, 3), Move(9, 9)}, false, false, {}, false},
        {"line started", TOOL_LINE, click(3, 3) + std::vector<ToolStep>{Move(9, 9)}, true, true, {kEnd}, false},
        {"line done", TOOL_LINE, click(3, 3) + std::vector<ToolStep>{Move(9, 9)} + click(9, 9), false, false, {}, true},
        {"line cancelled", TOOL_LINE, click(3, 3) + std::vector<ToolStep>{Move(9, 9), B2(9, 9)}, false, false, {},
         false},
        {"button 2 on an idle line tool", TOOL_LINE, {B2(4, 4)}, false, false, {}, false},
        {"polyline goes on after a click", TOOL_POLYLINE,
         click(3, 3) + std::vector<ToolStep>{Move(9, 9)} + click(9, 9), true, true, {kEnd}, true},
        {"polyline ended by button 2 keeps its segments", TOOL_POLYLINE,
         click(3, 3) + std::vector<ToolStep>{Move(9, 9)} + click(9, 9) + std::vector<ToolStep>{Move(20, 4), B2(20, 4)},
         false, false, {}, true},
        {"polyline cancelled before a segment", TOOL_POLYLINE,
         click(3, 3) + std::vector<ToolStep>{Move(9, 9), B2(9, 9)}, false, false, {}, false},
    });
}

// Walks through the three stages: the end points, the first control point, the second control
// point. Going forward pushes a message and button 2 pops one along with its stage. Leaving the
// tool, finished or cancelled, pushes the tool's name instead of emptying the stack, so a cancel
// in stage 1 ends with {kEnd, tool}.
TEST(ShapeToolScripts, Bezier) {
    const QString first = QStringLiteral("Set first control point"), second = QStringLiteral("Set second control point"),
                  tool = QStringLiteral("Bezier splines");
    // Both end points are set and the first control point is awaited.
    const std::vector<ToolStep> toStage2 = click(3, 3) + std::vector<ToolStep>{Move(30, 5)} + click(30, 5);
    // The first control point has been dragged and released, and the second is awaited. Nothing is
    // in the picture yet, since the curve is committed only after the last stage.
    const std::vector<ToolStep> toStage3 = toStage2 + std::vector<ToolStep>{Down(15, 4), Move(10, 20), Up(10, 20)};
    // Button 2 steps back only while button 1 is up; in the middle of a drag it changes neither
    // the stage nor the messages. After a step back to stage 2 the script must drag both control
    // points again to finish.
    runScripts({
        {"stage 1", TOOL_BEZIER, click(3, 3) + std::vector<ToolStep>{Move(30, 5)}, true, true, {kEnd}, false},
        {"stage 2", TOOL_BEZIER, toStage2, true, true, {kEnd, first}, false},
        {"stage 3", TOOL_BEZIER, toStage3, true, true, {kEnd, first, second}, false},
        {"done", TOOL_BEZIER, toStage3 + std::vector<ToolStep>{Down(15, 4), Move(25, 20), Up(25, 20)}, false, false,
         {kEnd, first, second, tool}, true},
        {"cancelled in stage 1", TOOL_BEZIER, click(3, 3) + std::vector<ToolStep>{Move(30, 5), B2(30, 5)}, false, false,
         {kEnd, tool}, false},
        {"stage 2 steps back to 1", TOOL_BEZIER, toStage2 + std::vector<ToolStep>{B2(28, 9)}, true, true, {kEnd},
         false},
        {"stage 3 steps back to 2", TOOL_BEZIER, toStage3 + std::vector<ToolStep>{B2(28, 9)}, true, true,
         {kEnd, first}, false},
        {"back to 2 and on to the end", TOOL_BEZIER,
         toStage3 + std::vector<ToolStep>{B2(28, 9), Down(1, 1), Move(5, 20), Up(5, 20), Down(1, 1), Move(9, 2),
                                          Up(9, 2)},
         false, false, {kEnd, first, second, tool}, true},
        {"button 2 while dragging does nothing", TOOL_BEZIER,
         toStage2 + std::vector<ToolStep>{Down(15, 4), Move(10, 20), B2(10, 20)}, true, true, {kEnd, first}, false},
        {"back from 2, 1 and out", TOOL_BEZIER, toStage2 + std::vector<ToolStep>{B2(28, 9), B2(28, 9)}, false, false,
         {kEnd, tool}, false},
    });
}

// The triangle works in stages as the Bezier does: button 2 takes back one vertex at a time, and
// on leaving the tool its name is pushed. Rectangle, circle and ellipse have a single stage, so
// finishing or cancelling pops their one message and leaves only "Ready...".
TEST(ShapeToolScripts, TriangleRectangleCircleEllipse) {
    const QString second = QStringLiteral("Select second vertex"), third = QStringLiteral("Select third vertex"),
                  outline = QStringLiteral("Triangle outline"), opposite = QStringLiteral("Select the opposite vertex"),
                  radius = QStringLiteral("Set the radius"), axes = QStringLiteral("Set the axes");
    // The prefix of the triangle cases that reach the third vertex.
    const std::vector<ToolStep> twoVertices = click(3, 3) + std::vector<ToolStep>{Move(30, 5)} + click(30, 5);
    runScripts({
        {"triangle, one vertex", TOOL_TRIANGLE, click(3, 3) + std::vector<ToolStep>{Move(30, 5)}, true, true, {second},
         false},
        {"triangle, two vertices", TOOL_TRIANGLE, twoVertices, true, true, {second, third}, false},
        {"triangle done", TOOL_TRIANGLE, twoVertices + std::vector<ToolStep>{Move(15, 20)} + click(15, 20), false,
         false, {second, third, outline}, true},
        {"triangle, the third vertex taken back", TOOL_TRIANGLE,
         twoVertices + std::vector<ToolStep>{Move(15, 20), B2(15, 20)}, true, true, {second}, false},
        {"triangle taken back to nothing", TOOL_TRIANGLE,
         twoVertices + std::vector<ToolStep>{Move(15, 20), B2(15, 20), B2(15, 20)}, false, false, {second, outline},
         false},
        {"rectangle started", TOOL_RECTANGLE, click(3, 3) + std::vector<ToolStep>{Move(9, 9)}, true, true, {opposite},
         false},
        {"rectangle done", TOOL_RECTANGLE, click(3, 3) + std::vector<ToolStep>{Move(9, 9)} + click(9, 9), false, false,
         {}, true},
        {"rectangle cancelled", TOOL_RECTANGLE, click(3, 3) + std::vector<ToolStep>{Move(9, 9), B2(9, 9)}, false,
         false, {}, false},
        {"circle started", TOOL_CIRCLE, click(15, 15) + std::vector<ToolStep>{Move(20, 15)}, true, true, {radius},
         false},
        {"circle done", TOOL_CIRCLE, click(15, 15) + std::vector<ToolStep>{Move(20, 15)} + click(20, 15), false, false,
         {}, true},
        {"circle cancelled", TOOL_CIRCLE, click(15, 15) + std::vector<ToolStep>{Move(20, 15), Move(24, 18), B2(24, 18)},
         false, false, {}, false},
        {"ellipse started", TOOL_ELLIPSE, click(15, 15) + std::vector<ToolStep>{Move(20, 18)}, true, true, {axes},
         false},
        {"ellipse cancelled", TOOL_ELLIPSE, click(15, 15) + std::vector<ToolStep>{Move(20, 18), B2(20, 18)}, false,
         false, {}, false},
    });
}

// Stands apart because runScripts takes one fill mode for its whole list. The closing message
// depends on that mode: "Filled triangle" here, "Triangle outline" in the cases above. The clicks
// come without moves between them, which must be enough to finish.
TEST(ShapeToolScripts, FilledTriangleNamesItselfWhenDone) {
    runScripts({{"filled", TOOL_TRIANGLE, click(3, 3) + click(30, 5) + click(15, 20), false, false,
                 {QStringLiteral("Select second vertex"), QStringLiteral("Select third vertex"),
                  QStringLiteral("Filled triangle")},
                 true}},
               FILL_FILLED);
}

// Unlike button 2, which may step back one stage, abandon has to end the shape outright from
// wherever it stands.
TEST(ShapeToolScripts, AbandoningEndsEveryShapeAtEveryStage) {
    // A lost capture, the program losing the focus or the window going away:
    // at whatever stage, the shape ends, nothing half-made stays on the
    // window, and what was committed before stays in the picture.
    struct Case {
        const char *name;
        int tool;
        std::vector<ToolStep> script;
        // True where pels are committed along the way: a free hand segment at each move, a
        // polyline segment at each click. For the other tools everything shown so far is feedback
        // and must vanish.
        bool keepsPels;
    } const cases[] = {
        {"free hand mid-stroke", TOOL_FREEHAND, {Down(3, 3), Move(9, 9)}, true},
        {"line", TOOL_LINE, click(3, 3) + std::vector<ToolStep>{Move(9, 9)}, false},
        {"polyline with a segment", TOOL_POLYLINE, click(3, 3) + click(9, 9) + std::vector<ToolStep>{Move(20, 3)},
         true},
        {"bezier stage 1", TOOL_BEZIER, click(3, 3) + std::vector<ToolStep>{Move(30, 5)}, false},
        {"bezier stage 2 dragging", TOOL_BEZIER,
         click(3, 3) + click(30, 5) + std::vector<ToolStep>{Down(15, 4), Move(10, 20)}, false},
        {"bezier stage 3", TOOL_BEZIER,
         click(3, 3) + click(30, 5) + std::vector<ToolStep>{Down(15, 4), Move(10, 20), Up(10, 20), Down(2, 2),
                                                             Move(20, 20)},
         false},
        {"triangle stage 2", TOOL_TRIANGLE, click(3, 3) + click(30, 5) + std::vector<ToolStep>{Move(15, 20)}, false},
        {"rectangle", TOOL_RECTANGLE, click(3, 3) + std::vector<ToolStep>{Move(9, 9)}, false},
        {"circle", TOOL_CIRCLE, click(15, 15) + std::vector<ToolStep>{Move(20, 15)}, false},
        {"ellipse", TOOL_ELLIPSE, click(15, 15) + std::vector<ToolStep>{Move(20, 18)}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Default drawing settings: a solid outline of width 1.
        auto fake = fakeFor(kInks[2], {});
        fake->run(c.tool, c.script);
        // Makes sure that the script really stopped inside a shape; otherwise abandoning would
        // prove nothing.
        ASSERT_TRUE(fake->state.operationInProgress);
        // Called on the tool directly, with no mouse event, as the interruptions named above do
        // not come from the mouse.
        fake->box.tool(c.tool)->abandon(fake->context);
        EXPECT_FALSE(fake->state.operationInProgress);
        EXPECT_FALSE(fake->state.buttonDown);
        EXPECT_FALSE(fake->environment.captured);
        EXPECT_EQ(count(pictureArt(*fake, 200)) > 0, c.keepsPels);
        // Proves that the feedback was erased and that the committed pels are still shown.
        EXPECT_EQ(windowArt(*fake, 200), pictureArt(*fake, 200));
        // and the tool starts afresh
        fake->run(c.tool, click(1, 1));
        // One click leaves the other tools waiting for their next point, but a free hand stroke is
        // over at the release, so that tool is exempt.
        EXPECT_TRUE(fake->state.operationInProgress || c.tool == TOOL_FREEHAND);
    }
}

// The picture reports each change to the first hook and the start and end of a step to the second.
// A stroke must open exactly one step and make all its changes inside it, however many segments it
// has.
TEST(ShapeToolScripts, AFreeHandStrokeIsOneStepOfThePicture) {
    auto fake = fakeFor(kInks[2], {});
    std::vector<int> steps;
    int changes = 0;
    // Set after fakeFor, so the hooks see only what the stroke does.
    fake->picture.setChangeHooks(
        [&](Picture &p, const Frame &, const QRect &area) {
            ++changes;
            EXPECT_EQ(p.openChangeSteps(), 1) << "every segment inside the step";
            EXPECT_FALSE(area.isEmpty());
        },
        [&](Picture &, bool starting) { steps.push_back(starting ? 1 : 0); });
    const std::vector<ToolStep> stroke = {Down(3, 3), Move(9, 9), Move(15, 2), Move(20, 20), Up(20, 20)};
    fake->run(TOOL_FREEHAND, stroke);
    // One start and one end, in that order.
    EXPECT_EQ(steps, (std::vector<int>{1, 0}));
    // One change for each of the three moves. The release is at the last move's point and adds
    // none.
    EXPECT_EQ(changes, 3);
}

// The script stops in the middle of a drag, while the guide lines are on the window. The contexts
// must therefore have their own line type back after each drawing of feedback, not just when the
// curve is finished.
TEST(ShapeToolScripts, TheGuideLinesLeaveTheLineTypeAsItWas) {
    auto fake = fakeFor(kInks[2], {FILL_OUTLINE, 1, LINETYPE_DASHDOT});
    fake->run(TOOL_BEZIER, click(3, 3) + click(30, 5) + std::vector<ToolStep>{Down(15, 4), Move(10, 20)});
    // Both contexts are checked, since a shape is stroked on the window and in the picture and a
    // changed type in either would make the two differ.
    EXPECT_EQ(fake->picture.windowContext().lineType(), platform::LineType::DashDot);
    EXPECT_EQ(fake->picture.pictureContext().lineType(), platform::LineType::DashDot);
    EXPECT_EQ(fake->state.lineType, LINETYPE_DASHDOT);
}


// ---- drag and click ---------------------------------------------------------------

// Each figure drawn with two clicks and with one drag between the same two
// points, the pointer moving on the way: the same pels, in the picture and
// on the window, at every width and fill.
TEST(DragDrawing, ADragDrawsWhatTwoClicksDraw) {
    struct Case {
        const char *name;
        int tool;
        QPoint from, to;
    } const cases[] = {
        {"line", TOOL_LINE, {4, 6}, {30, 20}},          {"rectangle", TOOL_RECTANGLE, {25, 20}, {5, 4}},
        {"circle", TOOL_CIRCLE, {18, 14}, {24, 22}},    {"ellipse", TOOL_ELLIPSE, {18, 14}, {32, 19}},
        {"polyline segment", TOOL_POLYLINE, {4, 6}, {20, 9}},
    };
    for (const Case &c : cases)
        for (int width : {1, 2, 3})
            for (int fill : {FILL_OUTLINE, FILL_FILLED}) {
                SCOPED_TRACE(testing::Message() << c.name << " width " << width << " fill " << fill);
                // The halfway point is pushed off the direct path so that its feedback differs
                // from the final figure. For the line from (4, 6) to (30, 20) it is (17, 13) + (3,
                // -2) = (20, 11).
                const QPoint a = c.from, b = c.to, way = (a + b) / 2 + QPoint(3, -2);
                auto clicked = fakeFor(kInks[3], {fill, width, LINETYPE_SOLID});
                // The closing button 2 is there for the polyline, which would otherwise go on with
                // a new segment. The other tools are idle by then and ignore it.
                clicked->run(c.tool, click(a.x(), a.y()) + std::vector<ToolStep>{Move(way.x(), way.y()), Move(b.x(), b.y())} +
                                         click(b.x(), b.y()) + std::vector<ToolStep>{B2(b.x(), b.y())});
                auto dragged = fakeFor(kInks[3], {fill, width, LINETYPE_SOLID});
                dragged->run(c.tool, {Down(a.x(), a.y()), Move(way.x(), way.y()), Up(b.x(), b.y()), B2(b.x(), b.y())});
                EXPECT_FALSE(dragged->state.operationInProgress);
                EXPECT_FALSE(dragged->environment.captured);
                const std::string art = pictureArt(*clicked, 0x123456);
                EXPECT_GT(count(art), 0);
                EXPECT_EQ(pictureArt(*dragged, 0x123456), art);
                EXPECT_EQ(windowArt(*dragged, 0x123456), art);
            }
}

// Tells a click from a drag: a release at the point of the press does not end the shape, so the
// tool stays in progress, keeps the capture and commits nothing.
TEST(DragDrawing, AReleaseWhereThePressWasLeavesTheShapeWaitingForItsSecondClick) {
    for (int tool : {TOOL_LINE, TOOL_RECTANGLE, TOOL_CIRCLE, TOOL_ELLIPSE}) {
        SCOPED_TRACE(tool);
        auto fake = fakeFor(kInks[3], {FILL_OUTLINE, 1, LINETYPE_SOLID});
        // The fake keeps its state between calls to run, so the second call below continues this
        // same shape.
        fake->run(tool, click(10, 10));
        EXPECT_TRUE(fake->state.operationInProgress);
        EXPECT_TRUE(fake->environment.captured);
        EXPECT_EQ(count(pictureArt(*fake, 0x123456)), 0);
        // The second click's press starts nothing new; its release ends the shape.
        fake->run(tool, {Move(20, 16), Down(20, 16), Move(22, 18), Up(22, 18)});
        // The second press was at (20, 16) and the release at (22, 18); the shape ends only with
        // the release.
        EXPECT_FALSE(fake->state.operationInProgress);
        EXPECT_GT(count(pictureArt(*fake, 0x123456)), 0);
    }
}

// The region tool, like the shapes, accepts two clicks or a drag. In the drag the last move is at
// (9, 7) and the release at (12, 9); a region taken from the last move would hold 5 * 4 = 20 pels
// and fail the count.
TEST(DragDrawing, TheRegionIsWhatWasDraggedOver) {
    for (bool dragged : {false, true}) {
        SCOPED_TRACE(dragged);
        auto fake = fakeFor(kInks[3], {});
        // Fills the picture with a known colour, so that any pel that no longer has it counts as
        // changed.
        fake->frame().fill(0x123456);
        // The region tool needs an operation to carry out and a tool to return to; both are set by
        // hand here. Once the region is done the current tool must be the saved one again.
        fake->state.pendingRegionOp = REGION_CLEAR;
        fake->state.currentTool = TOOL_REGION;
        fake->state.savedTool = TOOL_LINE;
        const std::vector<ToolStep> script =
            dragged ? std::vector<ToolStep>{Down(5, 4), Move(9, 7), Up(12, 9)} : click(5, 4) + std::vector<ToolStep>{Move(12, 9)} + click(12, 9);
        fake->run(TOOL_REGION, script);
        EXPECT_FALSE(fake->state.operationInProgress);
        EXPECT_EQ(fake->state.currentTool, TOOL_LINE);
        int cleared = 0;
        // Counts over the whole picture, so a change outside the region would raise the total.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) cleared += fake->frame().pel(x, y) != 0x123456u;
        // Both corner points belong to the region: 5 to 12 is 8 pels and 4 to 9 is 6.
        EXPECT_EQ(cleared, 8 * 6);
        EXPECT_NE(fake->frame().pel(kView.left() + 5, kView.top() + 4), 0x123456u);
        EXPECT_NE(fake->frame().pel(kView.left() + 12, kView.top() + 9), 0x123456u);
    }
}

// Shift held: a line keeps to multiples of 45 degrees, a rectangle is a
// square and an ellipse a circle, by drag and by clicks.
TEST(DragDrawing, ShiftConstrainsLinesSquaresAndCircles) {
    struct Case {
        const char *name;
        int tool;
        QPoint from, to;
        // The clear points are mostly where the unconstrained figure would have passed, such as
        // (25, 13) for the level line or (18, 17), the top of the flat ellipse. They fail if the
        // constraint is ignored, even where a covered point happens to be hit.
        std::vector<QPoint> covered, clear;  // window points
    } const cases[] = {
        {"line near level", TOOL_LINE, {5, 10}, {25, 13}, {{25, 10}, {15, 10}}, {{25, 13}}},
        {"line near upright", TOOL_LINE, {10, 3}, {12, 20}, {{10, 20}}, {{12, 20}}},
        {"line near the diagonal", TOOL_LINE, {5, 5}, {15, 18}, {{18, 18}, {10, 10}}, {{15, 18}}},
        {"line down and left", TOOL_LINE, {20, 20}, {9, 8}, {{8, 8}}, {{9, 8}}},
        {"rectangle", TOOL_RECTANGLE, {5, 5}, {20, 10}, {{20, 20}, {5, 20}, {12, 20}}, {{12, 10}, {12, 21}}},
        {"ellipse", TOOL_ELLIPSE, {18, 14}, {28, 17}, {{18, 24}, {18, 4}, {28, 14}}, {{18, 17}}},
    };
    for (const Case &c : cases)
        for (bool drag : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (drag ? " dragged" : " clicked"));
            auto fake = fakeFor(kInks[3], {FILL_OUTLINE, 1, LINETYPE_SOLID});
            // Stays set for the whole script, so the feedback and the committed figure are both
            // constrained.
            fake->state.constrain = true;
            const QPoint a = c.from, b = c.to;
            fake->run(c.tool, drag ? std::vector<ToolStep>{Down(a.x(), a.y()), Move(b.x(), b.y()), Up(b.x(), b.y())}
                                   : click(a.x(), a.y()) + std::vector<ToolStep>{Move(b.x(), b.y())} + click(b.x(), b.y()));
            EXPECT_FALSE(fake->state.operationInProgress);
            const std::string art = pictureArt(*fake, 0x123456);
            for (QPoint p : c.covered) EXPECT_EQ(fake->frame().pel(p.x() + kView.left(), p.y() + kView.top()), 0x123456u) << p.x() << "," << p.y() << "\n" << art;
            for (QPoint p : c.clear) EXPECT_EQ(fake->frame().pel(p.x() + kView.left(), p.y() + kView.top()), 0u) << p.x() << "," << p.y() << "\n" << art;
            // The window must agree too, which fails if the feedback was drawn with one end point
            // and erased with another.
            EXPECT_EQ(windowArt(*fake, 0x123456), art);
        }
}

// ---- the colour picker ------------------------------------------------------------

TEST(ColourPicker, TakesThePelUnderThePointerAtEveryDepth) {
    struct Case {
        int depth;
        uint32_t pel;
    } const cases[] = {{1, 1}, {4, 9}, {8, 200}, {24, 0x123456}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        // The ink starts as colour 0, so the drawing colour can only become the pel's value
        // through the pick.
        auto fake = fakeFor(Ink{c.depth, 0, 0}, {});
        // The window shows the picture from (7, 5): window point (3, 4) is
        // picture pel (10, 9).
        fake->frame().setPel(10, 9, c.pel);
        EXPECT_EQ(fake->run(TOOL_PICKER, {Down(3, 4), Up(3, 4)}), 1);
        // The picked colour is the pel itself, an index at the lower depths and the colour value
        // at 24 bits.
        EXPECT_EQ(fake->picture.drawingColour(), int32_t(c.pel));
        EXPECT_EQ(fake->environment.picked, 1);
        // Then drawn with, as a colour chosen in the Colours window is.
        fake->run(TOOL_RECTANGLE, click(20, 20) + click(22, 22));
        // The lower left corner of the rectangle, moved from window point (20, 20) to picture pel
        // (27, 25).
        EXPECT_EQ(fake->frame().pel(20 + 7, 20 + 5), c.pel);
        // Beside the picture: nothing picked.
        fake->picture.selectColour(0);
        // Window x -8 is picture x -1, just left of the picture. The colour was set to 0
        // beforehand so that a wrong pick would show, and the count of picks must stay at 1.
        fake->run(TOOL_PICKER, {Up(-8, 3)});
        EXPECT_EQ(fake->picture.drawingColour(), 0);
        EXPECT_EQ(fake->environment.picked, 1);
    }
}


// ---- the region band and the paste frame --------------------------------------

// White under black dashes: on a picture of any one colour some of the band
// stands out, and the window context is left as it was.
TEST(Band, ShowsOnAnyColourAndKeepsTheContextsSettings) {
    for (const Ink &ink : kInks)
        for (uint32_t under : {0x000000u, 0xFFFFFFu, 0x808080u}) {
            SCOPED_TRACE(testing::Message() << "depth " << ink.depth << " on " << std::hex << under);
            // A wide, broken line is set on purpose: the band has to use its own settings, and the
            // line type must come back afterwards.
            auto fake = fakeFor(ink, {FILL_OUTLINE, 3, LINETYPE_DASHDOT});
            platform::Bitmap &w = fake->window();
            // At the lower depths the paper is an index, so later comparisons use this value and
            // not the colour asked for.
            const uint32_t paper = w.nearestIndex(under);
            w.fill(paper);
            fake->state.pendingRegionOp = REGION_CLEAR;
            fake->state.currentTool = TOOL_REGION;
            fake->state.savedTool = TOOL_LINE;
            fake->run(TOOL_REGION, {Down(4, 4), Move(30, 20)});
            ASSERT_TRUE(fake->state.operationInProgress);
            int white = 0, black = 0, other = 0;
            // Walks along the band's edge at y 4, from the press at x 4 to the pointer at x 30: 27
            // pels. Each must be white or black, with more than three of each, so that no paper of
            // one colour can hide the band.
            for (int x = 4; x <= 30; ++x) {
                const uint32_t c = w.colourOf(w.pel(x, 4));
                white += c == 0xFFFFFF;
                black += c == 0x000000;
                other += c != 0xFFFFFF && c != 0x000000;
            }
            EXPECT_GT(white, 3);
            EXPECT_GT(black, 3);
            EXPECT_EQ(other, 0);
            EXPECT_EQ(w.pel(10, 10), paper) << "inside: untouched";
            EXPECT_EQ(fake->picture.windowContext().lineType(), platform::LineType::DashDot);
            // The picture's context is not used for the band, so it serves as the reference for
            // the colour the window's context should still have.
            EXPECT_EQ(fake->picture.windowContext().colour(), fake->picture.pictureContext().colour());
        }
}


// A width-2 circle or ellipse is the same on every side: mirrored about its
// centre lines, no lone pixel above the top, no bump at the right.
TEST(ShapeTools, AnEvenWidthCircleOrEllipseIsSymmetric) {
    const struct {
        int tool;
        QPoint through;  // from the centre (18, 14)
    } cases[] = {
        {TOOL_CIRCLE, {24, 14}}, {TOOL_CIRCLE, {27, 18}}, {TOOL_CIRCLE, {19, 14}}, {TOOL_ELLIPSE, {30, 19}}, {TOOL_ELLIPSE, {21, 24}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << " through " << c.through.x() << "," << c.through.y());
        auto fake = fakeFor(kInks[3], {FILL_OUTLINE, 2, LINETYPE_SOLID});
        fake->run(c.tool, click(18, 14) + std::vector<ToolStep>{Move(c.through.x(), c.through.y())} +
                              click(c.through.x(), c.through.y()));
        const platform::Bitmap &w = fake->window();
        // Points outside the window count as not drawn, so the loops need no limits of their own.
        auto on = [&](int x, int y) { return w.contains(x, y) && w.pel(x, y) == 0x123456u; };
        int drawn = 0;
        for (int dy = -14; dy <= 14; ++dy)
            for (int dx = -18; dx <= 18; ++dx) {
                drawn += on(18 + dx, 14 + dy);
                EXPECT_EQ(on(18 + dx, 14 + dy), on(18 - dx, 14 + dy)) << dx << "," << dy << "\n" << windowArt(*fake, 0x123456);
                EXPECT_EQ(on(18 + dx, 14 + dy), on(18 + dx, 14 - dy)) << dx << "," << dy;
            }
        // An empty window would be symmetric too; this rules it out.
        EXPECT_GT(drawn, 8);
        // Two pixels wide where it crosses its axes.
        const int p = std::abs(c.through.x() - 18);
        // Serves only to label a failure below: the circle's radius, or the ellipse's horizontal
        // half axis.
        const int reach = c.tool == TOOL_CIRCLE ? radiusThrough({18, 14}, c.through) : p;
        int across = 0;
        // Goes right from the centre to the window's edge along the centre row, so it crosses the
        // outline once and counts its thickness.
        for (int x = 18; x < 40; ++x) across += on(x, 14);
        EXPECT_EQ(across, 2) << reach << "\n" << windowArt(*fake, 0x123456);
        EXPECT_EQ(pictureArt(*fake, 0x123456), windowArt(*fake, 0x123456));
    }
}


// ---- the last pels of the figures -------------------------------------------------

std::vector<ToolStep> clickAt(QPoint p) { return click(p.x(), p.y()); }
// A script of one step rather than a bare step, so that it can be joined with +.
std::vector<ToolStep> moveTo(QPoint p) { return {Move(p.x(), p.y())}; }

// The three vertices clicked, the pointer moving to each before its click.
std::vector<ToolStep> triangleScript(QPoint a, QPoint b, QPoint c) {
    // The feedback is thus shown at each vertex before that vertex is set, as with a real pointer.
    return clickAt(a) + moveTo(b) + clickAt(b) + moveTo(c) + clickAt(c);
}

// The picture's art after a script, drawn with the 24-bit ink.
std::string drawnArt(int tool, const Drawing &setup, const std::vector<ToolStep> &script) {
    // Uses a fresh fake each time, so its results serve as independent references for other
    // drawings. Each call also checks that the window agrees with the picture, whichever test it
    // is made from.
    auto fake = fakeFor(kInks[3], setup);
    fake->run(tool, script);
    EXPECT_EQ(windowArt(*fake, 0x123456), pictureArt(*fake, 0x123456)) << "the window shows what was drawn";
    return pictureArt(*fake, 0x123456);
}

// Whether point p lies inside triangle a b c or on its edges.  A triangle
// without area has no inside: its outline is all of it.
bool insideTriangle(QPoint a, QPoint b, QPoint c, QPoint p) {
    // Twice the signed area of triangle o u v: positive when the turn is to the left, zero when
    // the points are in line. The products are formed in 64 bits so that they cannot overflow an
    // int.
    const auto cross = [](QPoint o, QPoint u, QPoint v) {
        return int64_t(u.x() - o.x()) * (v.y() - o.y()) - int64_t(u.y() - o.y()) * (v.x() - o.x());
    };
    // Without this check a triangle whose vertices coincide would contain every point, as all
    // three products below would be 0.
    if (cross(a, b, c) == 0) return false;
    // The point is inside when it lies on the same side of all three edges; a zero means on an
    // edge's line and is accepted. For (3, 3), (30, 5), (15, 24) and the point (15, 10) the values
    // are 165, 210 and 168, so it is inside. Allowing all to be negative as well makes the order
    // of the vertices irrelevant.
    const int64_t d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// A filled triangle is the triangle drawn as an outline at the same width
// and every pel inside it: nothing beyond the outline, no hole within, and
// the line type leaves it whole.
TEST(FigureEdges, AFilledTriangleIsItsOutlineAndItsInside) {
    // Both turning directions, level and upright edges, and triangles that collapse to a line or a
    // point. For the collapsed ones the filled figure must equal the outline alone.
    const struct {
        const char *name;
        QPoint a, b, c;
    } cases[] = {
        {"sloped edges", {3, 3}, {30, 5}, {15, 24}},
        {"the same, turning the other way", {3, 3}, {15, 24}, {30, 5}},
        {"thin and steep", {5, 2}, {9, 27}, {7, 14}},
        {"a level and an upright edge", {4, 4}, {30, 4}, {4, 22}},
        {"a level top", {4, 22}, {33, 22}, {17, 3}},
        {"obtuse", {2, 10}, {35, 16}, {20, 11}},
        {"collinear", {3, 3}, {15, 9}, {27, 15}},
        {"collinear and level, the last vertex between", {5, 8}, {30, 8}, {17, 8}},
        {"two vertices at one point", {6, 6}, {6, 6}, {25, 17}},
        {"one pel", {12, 12}, {12, 12}, {12, 12}},
    };
    for (const auto &c : cases)
        for (int width : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", width " << width);
            const std::vector<ToolStep> script = triangleScript(c.a, c.b, c.c);
            // The expected text begins as the solid outline of the same width; the inside pels are
            // then added to it.
            std::string expected = drawnArt(TOOL_TRIANGLE, {FILL_OUTLINE, width, LINETYPE_SOLID}, script);
            for (int y = 0; y < kView.height(); ++y)
                for (int x = 0; x < kView.width(); ++x)
                    if (insideTriangle(c.a, c.b, c.c, {x, y})) expected[artIndex({x, y})] = '#';
            const std::string filled = drawnArt(TOOL_TRIANGLE, {FILL_FILLED, width, LINETYPE_SOLID}, script);
            EXPECT_EQ(filled, expected) << "drawn:\n" << filled << "outline and inside:\n" << expected;
            // The same fill with a dotted line type must give the same pels, so no gaps may appear
            // along the edge.
            EXPECT_EQ(drawnArt(TOOL_TRIANGLE, {FILL_FILLED, width, LINETYPE_DOT}, script), filled);
        }
}

// A wide polyline's corners are joined as one stroke would join them (a
// mitre): the polyline covers each of its segments as the line tool draws
// it alone, and the round of half the width about each corner (at an even
// width, pels on its rim lean up and to the right, as the lines' do).
TEST(FigureEdges, AWidePolylineJoinsItsCorners) {
    // The point lists cover right, acute and obtuse corners, most of them in both directions,
    // since the join lies on the other side when the path turns the other way.
    const struct {
        const char *name;
        QPoint a, corner, c;
    } cases[] = {
        {"right angle, turning left", {5, 5}, {25, 5}, {25, 22}},
        {"right angle, turning right", {5, 22}, {25, 22}, {25, 5}},
        {"right angle from upright to level", {8, 24}, {8, 6}, {30, 6}},
        {"acute", {4, 4}, {30, 12}, {6, 18}},
        {"acute, the other way", {6, 18}, {30, 12}, {4, 4}},
        {"obtuse", {3, 6}, {18, 10}, {34, 22}},
        {"obtuse, the other way", {3, 22}, {18, 14}, {34, 4}},
        {"diagonal into level", {4, 4}, {16, 16}, {34, 16}},
    };
    for (const auto &c : cases)
        for (int width : {2, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", width " << width);
            const Drawing setup{FILL_OUTLINE, width, LINETYPE_SOLID};
            // Button 2 at the last vertex ends the polyline without adding a segment.
            const std::string polyline = drawnArt(
                TOOL_POLYLINE, setup,
                clickAt(c.a) + moveTo(c.corner) + clickAt(c.corner) + moveTo(c.c) + clickAt(c.c) +
                    std::vector<ToolStep>{B2(c.c.x(), c.c.y())});
            // The segments are drawn one by one with the line tool as references. The polyline may
            // cover more than they do, at the join, but never less.
            for (auto [from, to] : {std::pair{c.a, c.corner}, std::pair{c.corner, c.c}}) {
                const std::string alone = drawnArt(TOOL_LINE, setup, clickAt(from) + moveTo(to) + clickAt(to));
                for (size_t i = 0; i < alone.size(); ++i)
                    if (alone[i] == '#') {
                        // Stops at the first missing pel, because each failure prints two whole
                        // pictures.
                        ASSERT_EQ(polyline[i], '#') << "a pel of the segment alone is missing\n"
                                                    << polyline << "the segment alone:\n"
                                                    << alone;
                    }
            }
            // Four times the squared distance against the squared width:
            // inside the round, or on its rim up and to the right.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    // Whole numbers avoid halves of the width. At width 2 the rim is 4: the corner
                    // itself gives 0 and is required, (1, 0) and (0, 1) give 4 and are required as
                    // rim points up or to the right, while (-1, 0) also gives 4 but is not
                    // required. At width 3 the rim is 9 and (1, 1) gives 8, so the whole 3 by 3
                    // block around the corner is required.
                    const int distance = 4 * (dx * dx + dy * dy), rim = width * width;
                    if (distance < rim || (distance == rim && dx >= 0 && dy >= 0)) {
                        EXPECT_EQ(polyline[artIndex(c.corner + QPoint(dx, dy))], '#')
                            << "corner + (" << dx << ", " << dy << ")\n"
                            << polyline;
                    }
                }
        }
}

// ---- feedback ------------------------------------------------------------------------

// The triangle's first edge, shown while the second vertex moves: the line as
// the line tool draws it, stroked at the width in outline mode and one pel
// wide in filled mode, with nothing in the picture yet; button 2 in the
// second stage shows it again; the triangle shown while the third vertex
// moves is the one committed.
TEST(Feedback, TheTrianglesFirstEdgeInEachFillModeAndWidth) {
    const QPoint v1(5, 5), v2(30, 12), v3(18, 26);
    for (int fill : {FILL_OUTLINE, FILL_FILLED})
        for (int width : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "fill " << fill << ", width " << width);
            const Drawing setup{fill, width, LINETYPE_SOLID};
            // The reference for the first edge: in filled mode the edge is shown one pel wide
            // whatever the line width is.
            const std::string edge = drawnArt(TOOL_LINE, {FILL_OUTLINE, fill == FILL_OUTLINE ? width : 1, LINETYPE_SOLID},
                                              clickAt(v1) + moveTo(v2) + clickAt(v2));
            const std::string triangle = drawnArt(TOOL_TRIANGLE, setup, triangleScript(v1, v2, v3));
            auto fake = fakeFor(kInks[3], setup);
            // The two stray moves before v2 put feedback elsewhere first; the comparison fails if
            // any of it is left on the window.
            fake->run(TOOL_TRIANGLE, clickAt(v1) + std::vector<ToolStep>{Move(20, 25), Move(36, 3)} + moveTo(v2));
            EXPECT_EQ(windowArt(*fake, 0x123456), edge);
            EXPECT_EQ(count(pictureArt(*fake, 0x123456)), 0);
            // The move to (2, 27) shows another triangle first, which must be gone when the one to
            // v3 appears.
            fake->run(TOOL_TRIANGLE, clickAt(v2) + std::vector<ToolStep>{Move(2, 27)} + moveTo(v3));
            EXPECT_EQ(windowArt(*fake, 0x123456), triangle);
            EXPECT_EQ(count(pictureArt(*fake, 0x123456)), 0);
            // Button 2 takes the third vertex back; the first edge follows the pointer.
            fake->run(TOOL_TRIANGLE, {B2(v2.x(), v2.y())});
            EXPECT_EQ(windowArt(*fake, 0x123456), edge);
            // After the step back the second vertex has to be clicked again before the third.
            fake->run(TOOL_TRIANGLE, clickAt(v2) + moveTo(v3) + clickAt(v3));
            EXPECT_EQ(pictureArt(*fake, 0x123456), triangle);
            EXPECT_EQ(windowArt(*fake, 0x123456), triangle);
        }
}

// Button 2 in the Bezier's third stage puts both control points back at the
// middle: the window shows the straight segment between the end points, and
// clicking on from there without moving commits that segment.
TEST(Feedback, ButtonTwoInTheBeziersThirdStageGivesAStraightSegment) {
    const struct {
        QPoint p0, p3;
    } cases[] = {{{3, 4}, {31, 16}}, {{4, 25}, {30, 3}}, {{20, 2}, {20, 27}}, {{2, 12}, {35, 12}}};
    for (const auto &c : cases)
        for (int width : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << c.p0.x() << "," << c.p0.y() << " to " << c.p3.x() << "," << c.p3.y()
                                            << ", width " << width);
            const Drawing setup{FILL_OUTLINE, width, LINETYPE_SOLID};
            const std::string segment = drawnArt(TOOL_LINE, setup, clickAt(c.p0) + moveTo(c.p3) + clickAt(c.p3));
            auto fake = fakeFor(kInks[3], setup);
            // The first control point is dragged far from the segment and the pointer then moves
            // on, so the window shows a clearly bent curve before button 2.
            fake->run(TOOL_BEZIER, clickAt(c.p0) + moveTo(c.p3) + clickAt(c.p3) +
                                       std::vector<ToolStep>{Down(16, 5), Move(3, 28), Up(3, 28), Move(36, 1)});
            // Confirms that the script has reached the third stage; button 2 in another stage
            // would be a different case.
            ASSERT_EQ(fake->environment.status.back(), QStringLiteral("Set second control point"));
            fake->run(TOOL_BEZIER, {B2(36, 1)});
            EXPECT_EQ(windowArt(*fake, 0x123456), segment);
            EXPECT_EQ(count(pictureArt(*fake, 0x123456)), 0);
            // Two presses and releases are needed because button 2 went back to the second stage.
            // They lie away from the segment, yet the result stays straight: a press without a
            // move leaves its control point where it was.
            fake->run(TOOL_BEZIER, {Down(9, 9), Up(9, 9), Down(30, 20), Up(30, 20)});
            EXPECT_FALSE(fake->state.operationInProgress);
            EXPECT_EQ(pictureArt(*fake, 0x123456), segment);
            EXPECT_EQ(windowArt(*fake, 0x123456), segment);
        }
}

// The release that ends a line, polyline segment, rectangle, circle or
// ellipse ends it where the button went up, even where no move went before
// it (by click and by drag): the figure is the one moved to and clicked
// there, and the window keeps nothing of the feedback shown before.
TEST(Feedback, AReleaseAwayFromTheLastMoveEndsTheFigureThere) {
    const struct {
        const char *name;
        int tool;
        // The release is sometimes nearer to the start than the last move and sometimes farther.
        // The nearer ones matter for the window, where the larger feedback would stick out beyond
        // the final figure.
        QPoint from, lastMove, release;
    } cases[] = {
        {"line", TOOL_LINE, {4, 6}, {20, 9}, {30, 22}},
        {"line, back towards the start", TOOL_LINE, {4, 6}, {34, 25}, {12, 10}},
        {"polyline segment", TOOL_POLYLINE, {4, 6}, {34, 25}, {12, 10}},
        {"rectangle, smaller", TOOL_RECTANGLE, {5, 4}, {33, 26}, {20, 12}},
        {"circle, smaller", TOOL_CIRCLE, {18, 14}, {28, 22}, {22, 15}},
        {"circle, larger", TOOL_CIRCLE, {18, 14}, {21, 15}, {27, 19}},
        {"ellipse, smaller", TOOL_ELLIPSE, {18, 14}, {33, 25}, {24, 17}},
        {"ellipse, larger", TOOL_ELLIPSE, {18, 14}, {22, 16}, {33, 20}},
    };
    for (const auto &c : cases)
        for (int fill : {FILL_OUTLINE, FILL_FILLED})
            for (int width : {1, 3})
                for (bool drag : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.name << ", fill " << fill << ", width " << width
                                                    << (drag ? ", dragged" : ", clicked"));
                    const Drawing setup{fill, width, LINETYPE_SOLID};
                    // Sent for each tool to keep the scripts alike; the other tools have finished
                    // by then and it does nothing to them.
                    const std::vector<ToolStep> end = {B2(c.release.x(), c.release.y())};  // ends a polyline
                    const std::string expected =
                        drawnArt(c.tool, setup, clickAt(c.from) + moveTo(c.release) + clickAt(c.release) + end);
                    // In the drag the release is the first event at the new point. In the clicked
                    // form the press comes there first, again with no move before it.
                    const std::vector<ToolStep> script =
                        drag ? std::vector<ToolStep>{Down(c.from.x(), c.from.y())} + moveTo(c.lastMove) +
                                   std::vector<ToolStep>{Up(c.release.x(), c.release.y())}
                             : clickAt(c.from) + moveTo(c.lastMove) + clickAt(c.release);
                    auto fake = fakeFor(kInks[3], setup);
                    fake->run(c.tool, script + end);
                    EXPECT_FALSE(fake->state.operationInProgress);
                    EXPECT_EQ(pictureArt(*fake, 0x123456), expected);
                    EXPECT_EQ(windowArt(*fake, 0x123456), expected);
                }
}

}  // namespace
}  // namespace vendrel
