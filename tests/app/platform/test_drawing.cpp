// Drawing contexts: lines, line types, widths, boxes, arcs, splines, paths,
// mixes and text, pixel for pixel at every depth.
#include "platform/drawing_context.h"

#include "raster_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

using namespace platform;
using rastertest::allDepths;
using rastertest::art;
using rastertest::rows;

namespace {

using Draw = std::function<void(DrawingContext &)>;

// Draws on a cleared bitmap of every depth with that depth's ink and checks
// the picture is the same at each.
void expectAtEveryDepth(int w, int h, const Draw &draw, const std::string &expected) {
    for (const auto &d : allDepths()) {
        auto b = Bitmap::create(w, h, d.depth);
        // The context is given a raw pointer while b keeps ownership, so b has to outlive dc.
        DrawingContext dc(b.get());
        dc.setColour(d.ink);
        draw(dc);
        EXPECT_EQ(art(*b), expected) << "depth " << d.depth;
        // art() tells background from everything else and no more, so this loop checks that each
        // set pel holds exactly the ink of its depth.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (b->pel(x, y) != 0) {
                    ASSERT_EQ(b->pel(x, y), d.ink) << "depth " << d.depth;
                }
    }
}

// Any pel other than 0 counts as set, so this suits drawings whose ink is not 0 on a bitmap
// cleared to 0. With a set, a test can ask for mirrored points directly, even ones outside the
// bitmap.
std::set<std::pair<int, int>> pixelsOf(const Bitmap &b) {
    std::set<std::pair<int, int>> set;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pel(x, y) != 0) set.insert({x, y});
    return set;
}

// Tests about shape alone use the defaults, depth 8 and ink 1. The context ends with the function,
// while the bitmap passes to the caller.
std::unique_ptr<Bitmap> drawn(int w, int h, const Draw &draw, int depth = 8, uint32_t ink = 1) {
    auto b = Bitmap::create(w, h, depth);
    DrawingContext dc(b.get());
    dc.setColour(ink);
    draw(dc);
    return b;
}

// Captures the points by value, so the returned function stays usable after this call. line() runs
// from the current position, which is why move() comes first.
Draw lineFrom(QPoint a, QPoint b) {
    return [=](DrawingContext &dc) {
        dc.move(a);
        dc.line(b);
    };
}

// The width takes effect through strokePath(), so the line is first recorded between beginPath()
// and endPath(). A stroke before endPath() is refused.
Draw strokedLine(QPoint a, QPoint b, int width) {
    return [=](DrawingContext &dc) {
        dc.setLineWidth(width);
        dc.beginPath();
        dc.move(a);
        dc.line(b);
        dc.endPath();
        dc.strokePath();
    };
}

// The current position is the centre, p the half width and q the half height. With the last two
// parameters 0 the axes lie along x and y.
Draw circle(QPoint c, int p, int q, bool fill) {
    return [=](DrawingContext &dc) {
        dc.setArcParams({p, q, 0, 0});
        dc.move(c);
        dc.fullArc(fill);
    };
}

}  // namespace

// ---- lines ----------------------------------------------------------------------

TEST(Lines, SimpleLinesIncludeBothEnds) {
    struct Case {
        const char *name;
        QPoint a, b;
        std::string expected;
    };
    // rows() lists the highest y first: in a bitmap 4 high, y = 1 is the third string, index 4 - 1
    // - 1 = 2.
    const Case cases[] = {
        {"zero length", {2, 1}, {2, 1}, rows({".....", ".....", "..#..", "....."})},
        {"horizontal", {1, 2}, {3, 2}, rows({".....", ".###.", ".....", "....."})},
        {"horizontal reversed", {3, 2}, {1, 2}, rows({".....", ".###.", ".....", "....."})},
        {"vertical", {4, 0}, {4, 3}, rows({"....#", "....#", "....#", "....#"})},
        {"vertical reversed", {4, 3}, {4, 0}, rows({"....#", "....#", "....#", "....#"})},
        {"diagonal", {0, 0}, {3, 3}, rows({"...#.", "..#..", ".#...", "#...."})},
        {"anti-diagonal", {4, 0}, {1, 3}, rows({".#...", "..#..", "...#.", "....#"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectAtEveryDepth(5, 4, lineFrom(c.a, c.b), c.expected);
    }
}

TEST(Lines, SlopedLinesAreThinAndTheSameBothWays) {
    const std::pair<QPoint, QPoint> cases[] = {
        {{1, 1}, {6, 3}}, {{0, 0}, {11, 5}}, {{2, 9}, {4, 0}}, {{11, 0}, {0, 9}}, {{0, 4}, {11, 6}}};
    for (const auto &[a, b] : cases) {
        SCOPED_TRACE(testing::Message() << a.x() << "," << a.y() << " - " << b.x() << "," << b.y());
        auto forward = drawn(12, 10, lineFrom(a, b));
        // Drawn from b to a, the pixels are walked in the other order, so a line that settles ties
        // by its direction would differ here.
        auto backward = drawn(12, 10, lineFrom(b, a));
        EXPECT_EQ(art(*forward), art(*backward));
        const auto px = pixelsOf(*forward);
        EXPECT_TRUE(px.count({a.x(), a.y()}));
        EXPECT_TRUE(px.count({b.x(), b.y()}));
        // one pixel per step along the major axis, each within a pixel of the
        // mathematical line
        const int dx = b.x() - a.x(), dy = b.y() - a.y();
        // From (1, 1) to (6, 3) dx is 5 and dy is 2, which makes 5 steps and 6 pixels. More pixels
        // would mean the line is doubled somewhere, fewer that it has a gap.
        const int steps = std::max(std::abs(dx), std::abs(dy));
        EXPECT_EQ(int(px.size()), steps + 1);
        for (auto [x, y] : px) {
            // The cross product of the line's direction and the pixel's offset, divided by the
            // line's length, is the distance at right angles. For (3, 2) on the line from (1, 1)
            // to (6, 3) that is |2 * 2 - 5 * 1| / sqrt(29), about 0.19.
            const double distance = std::abs(double(dy) * (x - a.x()) - double(dx) * (y - a.y())) / std::hypot(dx, dy);
            EXPECT_LE(distance, 1.0) << x << "," << y;
        }
    }
}

TEST(Lines, ClippedLinesKeepTheirPixels) {
    // A line running off the bitmap sets the same pixels inside it as the same
    // line drawn whole on a larger bitmap.
    const std::pair<QPoint, QPoint> cases[] = {
        {{-7, 2}, {5, 9}},   {{3, -9}, {8, 6}},  {{12, 1}, {2, 15}}, {{-3, 4}, {14, 5}},
        {{4, 14}, {6, -20}}, {{-30, -1}, {40, 11}}, {{9, 9}, {25, 30}}, {{-1, -1}, {-8, -3}}};
    // Moves the ends of each line to between 10 and 80, inside the 100 x 100 bitmap, so the
    // reference line is not clipped at all.
    constexpr int kOff = 40;
    for (const auto &[a, b] : cases) {
        SCOPED_TRACE(testing::Message() << a.x() << "," << a.y() << " - " << b.x() << "," << b.y());
        auto small = drawn(10, 10, lineFrom(a, b));
        auto whole = drawn(100, 100, lineFrom(a + QPoint(kOff, kOff), b + QPoint(kOff, kOff)));
        // Clipping that restarts the line from a rounded point on the border would change where
        // later steps fall, and fail here.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(small->pel(x, y), whole->pel(x + kOff, y + kOff)) << x << "," << y;
    }
}

TEST(Lines, WindowAndPictureGetTheSamePixels) {
    // Feedback drawn on a window in window coordinates must match the line
    // drawn into the picture, however far beyond either the line runs.
    constexpr int viewLeft = 100, viewBottom = 60;
    for (int k = 0; k < 60; ++k) {
        // The offsets stay within 0 to 119 and 0 to 89, so this point lies inside the window and
        // each line is sure to cross it.
        const QPoint through(viewLeft + (k * 7) % 120, viewBottom + (k * 11) % 90);
        QPoint step(1 + (k * 37) % 97, 1 + (k * 53) % 89);
        // The sign flips spread the lines over rising and falling slopes and both directions of
        // travel.
        if (k % 3 == 0) step.setX(-step.x());
        if (k % 4 == 1) step.setY(-step.y());
        // The ends lie on opposite sides of the point, at different multiples of the same step, so
        // the line passes exactly through it. For k = 0 the point is (100, 60) and the step (-1,
        // 1), giving ends (99, 61) and (101, 59).
        const QPoint a = through + step * (1 + k % 9), b = through - step * (1 + (k / 9) % 7);
        SCOPED_TRACE(testing::Message() << a.x() << "," << a.y() << " - " << b.x() << "," << b.y());
        auto picture = drawn(300, 200, lineFrom(a, b));
        const QPoint shift(viewLeft, viewBottom);
        // The window gets the same line with its own origin taken off the ends, so pixel (0, 0)
        // here stands for (100, 60) in the picture.
        auto window = drawn(120, 90, lineFrom(a - shift, b - shift));
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) ASSERT_EQ(window->pel(x, y), picture->pel(x + viewLeft, y + viewBottom)) << x << "," << y;
    }
}

TEST(Lines, HugeCoordinatesAreClipped) {
    // The ends are 4000000000 apart, more than a 32-bit int holds, so their difference has to be
    // worked out in a wider type.
    auto b = drawn(6, 3, lineFrom({-2000000000, 1}, {2000000000, 1}));
    EXPECT_EQ(art(*b), rows({"......", "######", "......"}));
    // This line crosses the bitmap's rows but stays almost 2000000000 pixels to its left, so
    // nothing may be drawn, not even along the border.
    auto far = drawn(6, 3, lineFrom({-2000000000, -2000000000}, {-1999999000, 2000000000}));
    EXPECT_TRUE(pixelsOf(*far).empty());
}

TEST(Lines, PolylineContinuesFromTheLastPoint) {
    const QPoint points[] = {{4, 0}, {4, 3}, {0, 3}};
    expectAtEveryDepth(6, 4,
                       [&](DrawingContext &dc) {
                           // polyline() takes the current position as its first vertex, so three
                           // points give three segments, and it leaves the position at the last of
                           // them.
                           dc.move({0, 0});
                           dc.polyline(points);
                           EXPECT_EQ(dc.position(), QPoint(0, 3));
                       },
                       rows({"#####.", "....#.", "....#.", "#####."}));
}

TEST(Lines, WidthAppliesToStrokedPaths) {
    struct Case {
        const char *name;
        Draw draw;
        std::string expected;
    };
    // Width 3 adds one pixel on either side of the line. Width 2 adds its extra pixel towards the
    // higher coordinate: the line at y = 2 covers rows 2 and 3, the one at x = 3 columns 3 and 4.
    // The ends are not lengthened, but a line of zero length still gives a square of the stroke's
    // width.
    const Case cases[] = {
        {"plain line ignores the width",
         [](DrawingContext &dc) {
             dc.setLineWidth(3);
             dc.move({1, 2});
             dc.line({5, 2});
         },
         rows({".......", ".......", ".#####.", ".......", "......."})},
        {"width 1 stroke", strokedLine({1, 2}, {5, 2}, 1), rows({".......", ".......", ".#####.", ".......", "......."})},
        {"width 2 stroke", strokedLine({1, 2}, {5, 2}, 2), rows({".......", ".#####.", ".#####.", ".......", "......."})},
        {"width 2 vertical", strokedLine({3, 0}, {3, 4}, 2), rows({"...##..", "...##..", "...##..", "...##..", "...##.."})},
        {"width 3 stroke", strokedLine({1, 2}, {5, 2}, 3), rows({".......", ".#####.", ".#####.", ".#####.", "......."})},
        {"width 3 vertical", strokedLine({3, 0}, {3, 4}, 3), rows({"..###..", "..###..", "..###..", "..###..", "..###.."})},
        {"width 1 zero length", strokedLine({3, 2}, {3, 2}, 1), rows({".......", ".......", "...#...", ".......", "......."})},
        {"width 3 zero length", strokedLine({3, 2}, {3, 2}, 3), rows({".......", "..###..", "..###..", "..###..", "......."})},
        {"width 2 zero length", strokedLine({3, 2}, {3, 2}, 2), rows({".......", "...##..", "...##..", ".......", "......."})},
        {"width above 3 is 3", strokedLine({1, 2}, {5, 2}, 9), rows({".......", ".#####.", ".#####.", ".#####.", "......."})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectAtEveryDepth(7, 5, c.draw, c.expected);
    }
}

TEST(Lines, WideFigureBackAtItsStartIsJoinedThere) {
    // a triangle drawn back to its first vertex, without closing the figure
    const auto triangle = [](bool close) {
        // The two variants differ in the call to closeFigure() alone. The last line already
        // returns to (3, 3), so closing must add nothing and the join there must come out the
        // same.
        return drawn(16, 12, [=](DrawingContext &dc) {
            dc.setLineWidth(3);
            dc.beginPath();
            dc.move({3, 3});
            dc.line({12, 3});
            dc.line({12, 9});
            dc.line({3, 3});
            if (close) dc.closeFigure();
            dc.endPath();
            dc.strokePath();
        });
    };
    EXPECT_EQ(art(*triangle(false)), art(*triangle(true)));
    // (2, 2) lies diagonally outside the vertex (3, 3), so it is covered by a join but not by two
    // strokes that simply stop there.
    EXPECT_TRUE(triangle(false)->pel(2, 2)) << "the corner at the start is cut off";
}

TEST(Lines, WideStrokedBoxHasSquareCorners) {
    // Width 3 spreads the edges of the box (2, 2) to (8, 6) over columns 1 to 3 and 7 to 9 and
    // over rows 1 to 3 and 5 to 7. What stays open is columns 4 to 6 of row 4.
    expectAtEveryDepth(11, 9,
                       [](DrawingContext &dc) {
                           dc.setLineWidth(3);
                           dc.beginPath();
                           dc.move({2, 2});
                           dc.box({8, 6}, false);
                           dc.endPath();
                           dc.strokePath();
                       },
                       rows({"...........", ".#########.", ".#########.", ".#########.", ".###...###.", ".#########.",
                             ".#########.", ".#########.", "..........."}));
}

// ---- line types --------------------------------------------------------------------

TEST(LineTypes, PatternsHaveGapsAndSolidHasNone) {
    const LineType broken[] = {LineType::Dot, LineType::ShortDash, LineType::DashDot, LineType::LongDash};
    std::set<std::string> seen;
    for (LineType type : broken) {
        auto b = drawn(60, 1, [&](DrawingContext &dc) {
            dc.setLineType(type);
            dc.move({0, 0});
            dc.line({59, 0});
        });
        const std::string line = art(*b);
        EXPECT_EQ(line[0], '#') << "a pattern starts with a dash";
        EXPECT_NE(line.find('.'), std::string::npos) << int(type);
        EXPECT_GT(std::count(line.begin(), line.end(), '#'), 10) << int(type);
        seen.insert(line);
    }
    // A set drops duplicates, so the count is 4 just when no two patterns agree.
    EXPECT_EQ(seen.size(), 4u) << "the four broken types look alike";
    auto solid = drawn(60, 1, lineFrom({0, 0}, {59, 0}));
    EXPECT_EQ(art(*solid), std::string(60, '#') + "\n");
}

TEST(LineTypes, PatternContinuesAcrossSegmentsUntilAMove) {
    for (LineType type : {LineType::Dot, LineType::ShortDash, LineType::DashDot, LineType::LongDash}) {
        SCOPED_TRACE(int(type));
        auto whole = drawn(40, 1, [&](DrawingContext &dc) {
            dc.setLineType(type);
            dc.move({0, 0});
            dc.line({39, 0});
        });
        // the same line in pieces, as lines and as a polyline
        auto pieces = drawn(40, 1, [&](DrawingContext &dc) {
            dc.setLineType(type);
            dc.move({0, 0});
            // The pieces are uneven, one of them a single step from 5 to 6. Neighbouring pieces
            // share an end pixel, and if it advanced the pattern twice the dashes would drift away
            // from those of the whole line.
            for (int x : {5, 6, 13, 22, 30, 39}) dc.line({x, 0});
        });
        auto poly = drawn(40, 1, [&](DrawingContext &dc) {
            dc.setLineType(type);
            dc.move({0, 0});
            const QPoint points[] = {{7, 0}, {8, 0}, {20, 0}, {39, 0}};
            dc.polyline(points);
        });
        EXPECT_EQ(art(*pieces), art(*whole));
        EXPECT_EQ(art(*poly), art(*whole));
        // a move starts the pattern again
        auto restarted = drawn(40, 1, [&](DrawingContext &dc) {
            dc.setLineType(type);
            dc.move({0, 0});
            // This short line leaves the pattern part of the way through, so the next line shows
            // whether move() resets it: the pixel at 20 + n must equal the one at n in the whole
            // line.
            dc.line({1, 0});
            dc.move({20, 0});
            dc.line({39, 0});
        });
        for (int x = 20; x < 40; ++x) ASSERT_EQ(restarted->pel(x, 0), whole->pel(x - 20, 0)) << x;
    }
}

TEST(LineTypes, PatternContinuesAlongSlopedSegments) {
    for (LineType type : {LineType::Dot, LineType::DashDot}) {
        SCOPED_TRACE(int(type));
        // The stops lie exactly on the full line, as 10:5, 22:11 and 38:19 are all 2:1. The pieces
        // therefore run through the same pixels, and a difference can come from the pattern alone.
        const auto draw = [&](std::vector<QPoint> stops) {
            return drawn(40, 20, [&](DrawingContext &dc) {
                dc.setLineType(type);
                dc.move({0, 0});
                for (QPoint p : stops) dc.line(p);
            });
        };
        // stops on the line's own pixels
        EXPECT_EQ(art(*draw({{10, 5}, {22, 11}, {38, 19}})), art(*draw({{38, 19}})));
        EXPECT_EQ(art(*draw({{5, 5}, {9, 9}, {19, 19}})), art(*draw({{19, 19}})));
    }
}

TEST(LineTypes, DotPatternTurnsCorners) {
    // dots keep their spacing around the corner of a polyline
    auto b = drawn(8, 8, [](DrawingContext &dc) {
        dc.setLineType(LineType::Dot);
        dc.move({0, 0});
        const QPoint points[] = {{7, 0}, {7, 7}};
        dc.polyline(points);
    });
    // Reads the bottom row and then the right column from y = 1, so the corner (7, 0) counts once
    // and 8 + 7 = 15 pixels result. Dots fall at 0, 3, 6, 9 and 12: index 7 is the corner and
    // index 9 is (7, 2).
    std::string along;
    for (int x = 0; x < 8; ++x) along += b->pel(x, 0) ? '#' : '.';
    for (int y = 1; y < 8; ++y) along += b->pel(7, y) ? '#' : '.';
    EXPECT_EQ(along, "#..#..#..#..#..");
}

// ---- boxes ---------------------------------------------------------------------------

TEST(Boxes, CornersAreIncludedInEveryOrder) {
    const std::string filled = rows({"......", ".####.", ".####.", ".####.", "......"});
    const std::string outline = rows({"......", ".####.", ".#..#.", ".####.", "......"});
    // The same box from both ends of both diagonals: the corners may come in any order and both
    // belong to the box.
    const std::pair<QPoint, QPoint> orders[] = {{{1, 1}, {4, 3}}, {{4, 3}, {1, 1}}, {{1, 3}, {4, 1}}, {{4, 1}, {1, 3}}};
    for (const auto &order : orders) {
        const QPoint a = order.first, b = order.second;  // lambdas may not take structured bindings in clang 14
        SCOPED_TRACE(testing::Message() << a.x() << "," << a.y() << " - " << b.x() << "," << b.y());
        // box() leaves the position at its first corner, unlike line(), which moves on to its end.
        expectAtEveryDepth(6, 5, [&](DrawingContext &dc) { dc.move(a); dc.box(b, true); EXPECT_EQ(dc.position(), a); }, filled);
        expectAtEveryDepth(6, 5, [&](DrawingContext &dc) { dc.move(a); dc.box(b, false); }, outline);
    }
}

TEST(Boxes, DegenerateAndClippedBoxes) {
    // A box whose corners coincide is one pixel, not nothing.
    expectAtEveryDepth(4, 3, [](DrawingContext &dc) { dc.move({2, 1}); dc.box({2, 1}, true); },
                       rows({"....", "..#.", "...."}));
    // Columns -5 to 1 are cut to 0 and 1, and the rows to the height of the bitmap.
    expectAtEveryDepth(4, 3, [](DrawingContext &dc) { dc.move({-5, -5}); dc.box({1, 100}, true); },
                       rows({"##..", "##..", "##.."}));
    // The left edge at x = -5 and the bottom edge at y = -1 lie outside. Only the top edge at y =
    // 1 and the right edge at x = 2 remain, and clipping must not draw a new edge along the
    // bitmap's border.
    expectAtEveryDepth(4, 3, [](DrawingContext &dc) { dc.move({-5, -1}); dc.box({2, 1}, false); },
                       rows({"....", "###.", "..#."}));
    // The box starts at y = 5, above a bitmap of 3 rows, and is wider than a 32-bit int can
    // express.
    expectAtEveryDepth(4, 3, [](DrawingContext &dc) { dc.move({-2000000000, 5}); dc.box({2000000000, 2000000000}, true); },
                       rows({"....", "....", "...."}));
}

TEST(Boxes, FilledPathOfABoxIsTheFilledBox) {
    auto direct = drawn(9, 7, [](DrawingContext &dc) { dc.move({1, 1}); dc.box({7, 5}, true); });
    auto path = drawn(9, 7, [](DrawingContext &dc) {
        dc.beginPath();
        // The corners are given in reverse, and box() with false records just the outline;
        // fillPath() then fills it, edges included.
        dc.move({7, 5});
        dc.box({1, 1}, false);
        dc.endPath();
        dc.fillPath();
    });
    EXPECT_EQ(art(*path), art(*direct));
}

// ---- arcs --------------------------------------------------------------------------------

TEST(Arcs, SmallCirclesHaveExactShapes) {
    struct Case {
        int r;
        bool fill;
        std::string expected;
    };
    // Radius 0 still gives the centre pixel, filled or not. Radius 2 shows the rounding: its sides
    // are three pixels long and the four corners of the 5 x 5 square stay empty.
    const Case cases[] = {
        {0, false, rows({".....", ".....", "..#..", ".....", "....."})},
        {0, true, rows({".....", ".....", "..#..", ".....", "....."})},
        {1, false, rows({".....", "..#..", ".#.#.", "..#..", "....."})},
        {1, true, rows({".....", "..#..", ".###.", "..#..", "....."})},
        {2, false, rows({".###.", "#...#", "#...#", "#...#", ".###."})},
        {2, true, rows({".###.", "#####", "#####", "#####", ".###."})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.r << (c.fill ? " filled" : ""));
        expectAtEveryDepth(5, 5, circle({2, 2}, c.r, c.r, c.fill), c.expected);
    }
    expectAtEveryDepth(9, 9, circle({4, 4}, 3, 3, false),
                       rows({".........", "...###...", "..#...#..", ".#.....#.", ".#.....#.", ".#.....#.", "..#...#..",
                             "...###...", "........."}));
}

TEST(Arcs, CirclesAreSymmetricAndReachTheirRadius) {
    for (int r = 1; r <= 14; ++r)
        for (bool fill : {false, true}) {
            SCOPED_TRACE(testing::Message() << "radius " << r << (fill ? " filled" : ""));
            // Leaves 3 free pixels on each side: the circle ends at c + r = 2r + 3 and the last
            // column is 2r + 6. A circle that is too large is then seen and not cut off.
            const int n = 2 * r + 7, c = r + 3;
            auto b = drawn(n, n, circle({c, c}, r, r, fill));
            const auto px = pixelsOf(*b);
            int minX = n, maxX = -1, minY = n, maxY = -1;
            for (auto [x, y] : px) {
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                // The three lookups mirror the pixel left to right, top to bottom and about the
                // diagonal, which together give all eight symmetric positions.
                EXPECT_TRUE(px.count({2 * c - x, y}) && px.count({x, 2 * c - y}) && px.count({c + (y - c), c + (x - c)}))
                    << "not symmetric at " << x << "," << y;
                const double d = std::hypot(x - c, y - c);
                // Allows for rounding to whole pixels. With radius 2 the outline has a pixel at
                // offset (-1, -2), whose distance is 2.24 against a limit of 2.75.
                EXPECT_LE(d, r + 0.75);
                if (!fill) {
                    EXPECT_GE(d, r - 1.0);
                }
            }
            EXPECT_EQ(minX, c - r);
            EXPECT_EQ(maxX, c + r);
            EXPECT_EQ(minY, c - r);
            EXPECT_EQ(maxY, c + r);
            if (fill) {
                auto outline = drawn(n, n, circle({c, c}, r, r, false));
                for (auto p : pixelsOf(*outline)) EXPECT_TRUE(px.count(p)) << "fill misses its outline";
                for (int y = minY; y <= maxY; ++y) {  // each row one run
                    // first stays -1 until a pixel is found, and last follows each later one. A
                    // gap between the two is a hole in the fill.
                    int first = -1, last = -1;
                    for (int x = 0; x < n; ++x)
                        if (px.count({x, y})) (first < 0 ? first : last) = x, last = x;
                    for (int x = first; x <= last; ++x) ASSERT_TRUE(px.count({x, y})) << "hole at " << x << "," << y;
                }
            }
        }
}

TEST(Arcs, WideCirclesAndFilledCirclePathsAreSymmetric) {
    for (int r = 2; r <= 12; ++r) {
        SCOPED_TRACE(testing::Message() << "radius " << r);
        // The margin is 4 pixels here, since a stroke of width 3 reaches one pixel beyond the
        // radius.
        const int n = 2 * r + 9, c = r + 4;
        const auto inPath = [&](bool fill, int width) {
            return drawn(n, n, [&](DrawingContext &dc) {
                dc.setLineWidth(width);
                dc.setArcParams({r, r, 0, 0});
                dc.beginPath();
                dc.move({c, c});
                dc.fullArc(fill);
                dc.endPath();
                fill ? dc.fillPath() : dc.strokePath();
            });
        };
        const auto outline = pixelsOf(*drawn(n, n, circle({c, c}, r, r, false)));
        for (auto [fill, width] : {std::pair{false, 3}, std::pair{true, 1}}) {
            const auto px = pixelsOf(*inPath(fill, width));
            for (auto [x, y] : px) {
                // Swapping x and y mirrors about the diagonal because the centre has the same
                // value c for both.
                ASSERT_TRUE(px.count({2 * c - x, y}) && px.count({x, 2 * c - y}) && px.count({y, x}))
                    << (fill ? "fill" : "ring") << " not symmetric at " << x << "," << y;
                const double d = std::hypot(x - c, y - c);
                // A ring of width 3 reaches 1.5 either side of the radius; 0.75 more is left for
                // rounding.
                EXPECT_LE(d, r + 1.5 + 0.75);
                if (!fill) {
                    EXPECT_GE(d, r - 1.5 - 0.75);
                }
            }
            // However wide the stroke or fill, it must cover the thin circle of the same radius,
            // so both follow the same curve.
            for (auto p : outline) EXPECT_TRUE(px.count(p)) << "misses the one-pixel circle at " << p.first << "," << p.second;
        }
    }
}

TEST(Arcs, EllipsesFollowTheArcParameters) {
    auto b = drawn(21, 11, circle({10, 5}, 8, 3, true));
    const auto px = pixelsOf(*b);
    // The starting values lie outside the bitmap, so the first pixel replaces them all. The centre
    // (10, 5) with half axes 8 and 3 then gives columns 2 to 18 and rows 2 to 8.
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (auto [x, y] : px) minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    EXPECT_EQ(minX, 2);
    EXPECT_EQ(maxX, 18);
    EXPECT_EQ(minY, 2);
    EXPECT_EQ(maxY, 8);
    // multiplier scales the parameters
    auto twice = drawn(21, 11, [](DrawingContext &dc) {
        // Twice 4 and 1 gives half axes 8 and 2, those of the ellipse it is compared with.
        dc.setArcParams({4, 1, 0, 0});
        dc.move({10, 5});
        dc.fullArc(false, 2.0);
    });
    EXPECT_EQ(art(*twice), art(*drawn(21, 11, circle({10, 5}, 8, 2, false))));
    // an axis of 0: the line along the other axis
    expectAtEveryDepth(7, 3, circle({3, 1}, 2, 0, false), rows({".......", ".#####.", "......."}));
    expectAtEveryDepth(3, 5, circle({1, 2}, 0, 2, true), rows({".#.", ".#.", ".#.", ".#.", ".#."}));
}

TEST(Arcs, HugeArcsAreClippedOrRefused) {
    // a filled circle far larger than the bitmap covers all of it
    auto b = drawn(8, 6, circle({4, 3}, 10000000, 10000000, true));
    // 8 * 6 = 48, all pixels of the bitmap.
    EXPECT_EQ(pixelsOf(*b).size(), 48u);
    // its outline passes far away
    EXPECT_TRUE(pixelsOf(*drawn(8, 6, circle({4, 3}, 10000000, 10000000, false))).empty());
    auto refused = Bitmap::create(8, 6, 8);
    DrawingContext dc(refused.get());
    dc.setColour(1);
    dc.move({4, 3});
    // 1 << 25 is 33554432. An arc of this size is refused outright, while the 10000000 above is
    // still drawn and clipped.
    dc.setArcParams({1 << 25, 3, 0, 0});
    EXPECT_FALSE(dc.fullArc(true));
    dc.setArcParams({2, 2, 0, 0});
    EXPECT_FALSE(dc.fullArc(true, 1e300));
    // NaN compares false with any limit, so a check for being too large does not catch it by
    // itself.
    EXPECT_FALSE(dc.fullArc(true, std::nan("")));
    // The refused calls must leave the bitmap untouched as well as return false.
    EXPECT_TRUE(pixelsOf(*refused).empty());
}

TEST(Arcs, TurnedEllipseStaysWithinItsTransform) {
    // p = q = 4, r = s = 2: the unit circle turned into an ellipse along the
    // diagonal; every pixel lies within the transformed circle's reach.
    auto b = drawn(21, 21, [](DrawingContext &dc) {
        dc.setArcParams({4, 4, 2, 2});
        dc.move({10, 10});
        dc.fullArc(true);
    });
    const auto px = pixelsOf(*b);
    EXPECT_TRUE(px.count({10, 10}));
    EXPECT_TRUE(px.count({14, 12}));  // t = 0: (p, s)
    EXPECT_TRUE(px.count({12, 14}));  // t = 90 degrees: (r, q)
    // The longest reach is at t = 45 degrees, where x and y are both (4 + 2) * 0.707 = 4.24, a
    // distance of 6. The limit used, hypot(6, 6) + 1, or about 9.5, is a looser bound.
    for (auto [x, y] : px) EXPECT_LE(std::hypot(x - 10, y - 10), std::hypot(6, 6) + 1) << x << "," << y;
    // Along the other diagonal the ellipse reaches just 2 from its centre, and this point is 5.7
    // away.
    EXPECT_FALSE(px.count({6, 14}));  // across the short axis
}

// ---- splines and paths ---------------------------------------------------------------------

TEST(Splines, CurveHitsItsEndPointsAndStaysInItsHull) {
    // Points come in threes, two control points and an end, and the first segment starts at the
    // current position. The second curve has all three points in one place, and the third has two
    // segments, the second starting where the first ends.
    const std::vector<std::vector<QPoint>> curves = {
        {{1, 10}, {18, 10}, {18, 1}},
        {{10, 10}, {10, 10}, {10, 10}},
        {{3, 3}, {9, 9}, {15, 5}, {17, 2}, {2, 8}, {5, 1}},
    };
    for (const auto &c : curves) {
        auto b = drawn(20, 12, [&](DrawingContext &dc) {
            dc.move({1, 1});
            dc.polySpline(c);
            EXPECT_EQ(dc.position(), c.back());
        });
        const auto px = pixelsOf(*b);
        EXPECT_TRUE(px.count({1, 1}));
        // Indices 2 and 5 are the segment ends. The curve passes through these but need not touch
        // the control points between them.
        for (size_t i = 2; i < c.size(); i += 3) EXPECT_TRUE(px.count({c[i].x(), c[i].y()})) << "segment end " << i;
        // The box starts from (1, 1), the point given to move(), because the curve begins there
        // though it is not in c. The test uses this box around the points, which contains their
        // hull.
        int minX = 1, maxX = 1, minY = 1, maxY = 1;
        for (QPoint p : c) minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x()), minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
        for (auto [x, y] : px) EXPECT_TRUE(x >= minX && x <= maxX && y >= minY && y <= maxY) << x << "," << y;
    }
}

TEST(Splines, StraightSplineIsItsLine) {
    auto spline = drawn(12, 3, [](DrawingContext &dc) {
        dc.move({0, 1});
        // With all points in one row the curve must come out as a plain line, without gaps and
        // without stray pixels above or below.
        const QPoint points[] = {{3, 1}, {8, 1}, {11, 1}};
        dc.polySpline(points);
    });
    EXPECT_EQ(art(*spline), rows({"............", "############", "............"}));
}

TEST(Paths, FilledTriangleCoversItsOutline) {
    // Used twice, once drawn directly and once recorded into a path, so the outline and the fill
    // are sure to have the same vertices.
    const auto triangle = [](DrawingContext &dc) {
        dc.move({1, 1});
        dc.line({13, 1});
        dc.line({7, 10});
        dc.line({1, 1});
    };
    auto outline = drawn(15, 12, triangle);
    auto filled = drawn(15, 12, [&](DrawingContext &dc) {
        dc.beginPath();
        triangle(dc);
        dc.endPath();
        dc.fillPath();
    });
    const auto fill = pixelsOf(*filled);
    for (auto p : pixelsOf(*outline)) EXPECT_TRUE(fill.count(p)) << p.first << "," << p.second;
    EXPECT_TRUE(fill.count({7, 4}));
    // At y = 5 the slanted sides are at about x = 3.7 and x = 10.3, so columns 1 and 13 are inside
    // the triangle's bounding box but outside the triangle.
    EXPECT_FALSE(fill.count({1, 5}));
    EXPECT_FALSE(fill.count({13, 5}));
    // an open figure is closed by the fill
    auto open = drawn(15, 12, [](DrawingContext &dc) {
        // The side from (7, 10) back to (1, 1) is left out, and the fill has to supply it.
        dc.beginPath();
        dc.move({1, 1});
        dc.line({13, 1});
        dc.line({7, 10});
        dc.endPath();
        dc.fillPath();
    });
    EXPECT_EQ(art(*open), art(*filled));
}

TEST(Paths, NothingIsDrawnWhileRecordingAndAPathIsUsedOnce) {
    auto b = Bitmap::create(10, 10, 8);
    DrawingContext dc(b.get());
    dc.setColour(5);
    dc.beginPath();
    dc.move({1, 1});
    dc.line({8, 8});
    // Boxes and arcs are recorded like lines, so a filled figure must not reach the bitmap here
    // either.
    dc.box({1, 8}, true);
    dc.fullArc(true);
    EXPECT_FALSE(dc.strokePath()) << "a path still being recorded cannot be stroked";
    EXPECT_TRUE(pixelsOf(*b).empty());
    dc.endPath();
    EXPECT_TRUE(dc.strokePath());
    const std::string once = art(*b);
    EXPECT_NE(once, art(*Bitmap::create(10, 10, 8)));
    // Cleared so that a second stroke would show; the first one has used up the path.
    b->fill(0);
    dc.strokePath();
    EXPECT_TRUE(pixelsOf(*b).empty()) << "the path was kept after stroking";
}

// ---- mixes and second targets ---------------------------------------------------------------------

TEST(Mixes, InvertTwiceRestoresTheBitmap) {
    const std::vector<std::pair<const char *, Draw>> figures = {
        {"line", lineFrom({0, 0}, {15, 9})},
        {"polyline",
         [](DrawingContext &dc) {
             dc.move({1, 1});
             const QPoint points[] = {{14, 1}, {14, 10}, {1, 1}, {8, 11}};
             dc.polyline(points);
         }},
        {"dotted line",
         [](DrawingContext &dc) {
             dc.setLineType(LineType::DashDot);
             dc.move({0, 5});
             dc.line({9, 5});
             dc.line({15, 0});
         }},
        {"box", [](DrawingContext &dc) { dc.move({2, 2}); dc.box({12, 9}, true); }},
        {"circle", circle({8, 6}, 5, 5, false)},
        {"filled ellipse", circle({8, 6}, 7, 4, true)},
        {"wide stroke", strokedLine({1, 1}, {14, 10}, 3)},
        {"text",
         [](DrawingContext &dc) {
             dc.setCharSet(QFont("DejaVu Sans"));
             dc.setCharBox(10, 10);
             dc.charStringAt({1, 2}, "Wx");
         }},
    };
    for (const auto &d : allDepths())
        for (const auto &[name, draw] : figures) {
            SCOPED_TRACE(testing::Message() << name << " at depth " << d.depth);
            auto b = Bitmap::create(16, 12, d.depth);
            // A varied background, so that a figure that paints instead of inverting does not pass
            // by luck on a uniform one.
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x) b->setPel(x, y, uint32_t(x * 7 + y * 13) * 0x10101u);
            const auto original = b->clone();
            DrawingContext dc(b.get());
            dc.setColour(d.ink);
            dc.setMix(Mix::Invert);
            // Copied before anything is drawn, so the second pass starts with the same position,
            // line type and mix. Using dc again would start from wherever the first pass left it.
            DrawingContext copy = dc;
            draw(dc);
            int changed = 0;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x)
                    if (b->pel(x, y) != original->pel(x, y)) {
                        ++changed;
                        // Invert flips all bits of a pel, whatever the colour set. Applying the
                        // same XOR again is what restores it.
                        ASSERT_EQ(b->pel(x, y), original->pel(x, y) ^ b->allOnes());
                    }
            // Without this, a figure that draws nothing would pass the comparison below.
            EXPECT_GT(changed, 0);
            draw(copy);
            EXPECT_EQ(std::memcmp(b->bits(), original->bits(), b->byteCount()), 0);
        }
}

TEST(Mixes, PolylineInvertsSharedCornersOnce) {
    auto b = Bitmap::create(6, 6, 8);
    DrawingContext dc(b.get());
    dc.setMix(Mix::Invert);
    dc.move({0, 0});
    const QPoint points[] = {{5, 0}, {5, 5}};
    dc.polyline(points);
    // (5, 0) belongs to both segments. Inverted once, a pel of 0 becomes 255 at depth 8; inverted
    // for each segment it would be back at 0.
    EXPECT_EQ(b->pel(5, 0), 255u) << "the corner was inverted twice";
}

TEST(Mixes, SameMaskOnASecondTargetGivesTheSamePixels) {
    // what the window shows must be what the picture gets, shifted by the view
    auto picture = Bitmap::create(40, 30, 24);
    auto window = Bitmap::create(20, 15, 24);
    DrawingContext onPicture(picture.get()), onWindow(window.get());
    onPicture.setColour(0xFF0000);
    onWindow.setColour(0xFF0000);
    onPicture.setArcParams({6, 4, 0, 0});
    onPicture.move({22, 14});
    onPicture.fullArc(false);
    // The window shows the picture from (12, 8), so the mask moves by the negative of that: the
    // centre (22, 14) lands on (10, 6).
    onWindow.applyMask(onPicture.lastMask(), -12, -8);
    bool any = false;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
            ASSERT_EQ(window->pel(x, y), picture->pel(x + 12, y + 8)) << x << "," << y;
            // Makes sure some of the figure is inside the window, as two blank areas would also
            // agree.
            any |= window->pel(x, y) != 0;
        }
    EXPECT_TRUE(any);
    // the same figure drawn on each at its own coordinates agrees as well
    auto again = Bitmap::create(20, 15, 24);
    DrawingContext direct(again.get());
    direct.setColour(0xFF0000);
    direct.setArcParams({6, 4, 0, 0});
    direct.move({10, 6});
    direct.fullArc(false);
    EXPECT_EQ(std::memcmp(again->bits(), window->bits(), again->byteCount()), 0);
}

TEST(Mixes, MaskOnAWindowImageIsShownTheRightWayUp) {
    // the window's image has its rows top-down; the mask's run upward
    auto picture = Bitmap::create(12, 10, 8);
    DrawingContext dc(picture.get());
    dc.setColour(1);
    dc.move({3, 2});
    dc.line({3, 7});  // a vertical line, with a foot to the right at the bottom
    dc.line({3, 2});
    // Starts a new figure, so the mask that lastMask() gives afterwards holds the foot and not the
    // vertical line.
    dc.move({3, 2});
    dc.line({6, 2});
    QImage window(8, 6, QImage::Format_RGB32);
    window.fill(qRgb(10, 20, 30));
    ASSERT_TRUE(applyMask(dc.lastMask(), window, 0xFF0000, Mix::Overpaint, -2, -1));
    // picture (6, 2) is window (4, 1): image row 6 - 1 - 1 = 4
    EXPECT_EQ(window.pixel(4, 4), qRgb(255, 0, 0));
    EXPECT_EQ(window.pixel(2, 4), qRgb(255, 0, 0));
    // One image row higher is picture (6, 3), which the foot does not cover. A mask applied upside
    // down would not land on row 4 at all.
    EXPECT_EQ(window.pixel(4, 3), qRgb(10, 20, 30));
    int red = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) red += window.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_EQ(red, 4);  // the foot only: the last figure drawn
    // Inverting red, (255, 0, 0), gives (0, 255, 255); the colour passed in plays no part.
    ASSERT_TRUE(applyMask(dc.lastMask(), window, 0, Mix::Invert, -2, -1));
    EXPECT_EQ(window.pixel(4, 4), qRgb(0, 255, 255));
    QImage indexed(4, 4, QImage::Format_Indexed8);
    EXPECT_FALSE(applyMask(dc.lastMask(), indexed, 0, Mix::Overpaint));
}

TEST(Mixes, ColourRgbPicksTheNearestEntry) {
    auto b = Bitmap::create(2, 2, 4);
    // All entries but 11 and 12 are mid grey, so each request has one clear answer.
    std::vector<uint32_t> table(16, 0x808080);
    table[11] = 0x000000;
    table[12] = 0xFFFFFF;
    b->setColourTable(table);
    DrawingContext dc(b.get());
    dc.setColourRgb(0x000000);
    EXPECT_EQ(dc.colour(), 11u);
    // This colour is not in the table. It is 15 per channel away from white and 112 from the grey,
    // so entry 12 wins.
    dc.setColourRgb(0xF0F0F0);
    EXPECT_EQ(dc.colour(), 12u);
}

// ---- text ------------------------------------------------------------------------------------------

namespace {
// The font, box and angle have to be set before the string is drawn. The angle is a direction: (1,
// 0) runs to the right and (0, 1) straight up; at is where the baseline starts.
Draw text(QPoint at, const QString &s, int angleX = 1, int angleY = 0) {
    return [=](DrawingContext &dc) {
        dc.setCharSet(QFont("DejaVu Sans"));
        dc.setCharBox(12, 12);
        dc.setCharAngle(angleX, angleY);
        dc.charStringAt(at, s);
    };
}
}  // namespace

TEST(Text, SetsPixelsOnlyAroundItsBaseline) {
    for (const auto &d : allDepths()) {
        SCOPED_TRACE(d.depth);
        auto b = drawn(60, 30, text({5, 8}, "Hilo"), d.depth, d.ink);
        const auto px = pixelsOf(*b);
        // Checked first, because the loops over the pixels would pass on an empty set.
        ASSERT_GT(px.size(), 20u);
        for (auto [x, y] : px) {
            EXPECT_TRUE(x >= 5 && x < 45) << x << "," << y;
            EXPECT_TRUE(y >= 8 - 4 && y <= 8 + 13) << x << "," << y;  // descent below, ascent above
            EXPECT_EQ(b->pel(x, y), d.ink);
        }
        // 'H' stands on the baseline and reaches upward
        bool onBaseline = false, high = false;
        for (auto [x, y] : px) onBaseline |= y == 8, high |= y >= 14;
        EXPECT_TRUE(onBaseline);
        EXPECT_TRUE(high);
    }
}

TEST(Text, IsBinaryAndUpright) {
    auto b = Bitmap::create(40, 30, 8);
    DrawingContext dc(b.get());
    dc.setColour(1);
    // text() returns a function, which is called at once on dc so that its mask can be examined
    // afterwards.
    text({4, 6}, "T")(dc);
    const CoverageMask &mask = dc.lastMask();
    ASSERT_FALSE(mask.isEmpty());
    for (int r = 0; r < mask.image.height(); ++r)
        for (int c = 0; c < mask.image.width(); ++c) {
            const uchar v = mask.image.constScanLine(r)[c];
            // Smoothed glyph edges would give values between 0 and 255; the mask has to be all or
            // nothing.
            ASSERT_TRUE(v == 0 || v == 255) << "grey text pixel " << int(v);
        }
    // the bar of a 'T' is at its top: its widest row is its highest
    int widestRow = -1, widest = 0, top = -1;
    // Rows are scanned upward, so top ends as the highest row with a pixel. Equally wide rows keep
    // the lower one, so the bar has to be widest in its top row alone.
    for (int y = 0; y < 30; ++y) {
        int n = 0;
        for (int x = 0; x < 40; ++x) n += b->pel(x, y) != 0;
        if (n > widest) widest = n, widestRow = y;
        if (n) top = y;
    }
    EXPECT_EQ(widestRow, top);
}

TEST(Text, FollowsTheCharacterAngle) {
    auto up = drawn(30, 60, text({15, 5}, "Hilo", 0, 1));
    const auto px = pixelsOf(*up);
    ASSERT_FALSE(px.empty());
    for (auto [x, y] : px) {
        EXPECT_GE(y, 4) << "text along a rising baseline went down";
        // The baseline goes up from x = 15, so the glyphs' upper side points to lower x; one pixel
        // of slack is left on the right.
        EXPECT_LE(x, 16) << "glyphs stand to the left of an upward baseline";
    }
    int maxY = 0;
    for (auto [x, y] : px) maxY = std::max(maxY, y);
    EXPECT_GT(maxY, 20);
}

TEST(Text, ClippedAwayTextDrawsNothing) {
    // Left of the bitmap, below it, right of it, above it, and so far off that adding a text's
    // size must not overflow.
    for (QPoint at : {QPoint(-200, 5), QPoint(5, -60), QPoint(100, 5), QPoint(5, 100), QPoint(-2000000000, 2000000000)}) {
        auto b = drawn(20, 20, text(at, "Clipped"));
        EXPECT_TRUE(pixelsOf(*b).empty()) << at.x() << "," << at.y();
    }
    // partly inside: only the part inside
    auto half = drawn(20, 20, text({-20, 5}, "WWWW"));
    // The text starts 20 pixels left of the border, and four wide letters are long enough to run
    // back into the bitmap.
    EXPECT_FALSE(pixelsOf(*half).empty());
}

TEST(Drawing, NothingHappensWithoutABitmap) {
    // A context without a bitmap still takes a move. Drawing calls return false, and reading a pel
    // gives kNoPel.
    DrawingContext dc;
    dc.move({1, 1});
    EXPECT_FALSE(dc.line({5, 5}));
    EXPECT_FALSE(dc.box({3, 3}, true));
    EXPECT_FALSE(dc.floodFill(0));
    EXPECT_EQ(dc.queryPel({1, 1}), kNoPel);
}
