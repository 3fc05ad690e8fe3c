// Frame rules of the skinned windows, without windows.
#include "skinframe.h"

#include <gtest/gtest.h>

namespace {

// One row of the hit-test table. The window rectangle is in screen coordinates while the point
// counts from its top-left corner, so a row reads the same wherever the window stands.
struct HitCase {
    const char *what;
    QRect window;
    QPoint local;  // window coordinates
    bool sizeable;
    THitZone expected;
};

class SkinHitTestTable : public ::testing::TestWithParam<HitCase> {};

TEST_P(SkinHitTestTable, ZoneOfPoint)
{
    const HitCase &c = GetParam();
    // SkinHitTest takes screen coordinates, so the local point is shifted first: {3, 3} in kWin
    // becomes (103, 53), and {1, 300} in kLeftMonitorWin becomes (-1499, 100).
    const QPoint screen = c.window.topLeft() + c.local;
    EXPECT_EQ(SkinHitTest(screen, c.window, c.sizeable), c.expected) << c.what;
}

// With W = 956 and H = 495 the last pixel inside is (955, 494), so the boundary rows below use 951
// for W-5 and 490 for H-5.
const QRect kWin(100, 50, 956, 495);
const QRect kLeftMonitorWin(-1500, -200, 800, 600);  // monitor left of and above the primary

// The rows fix both the bands and their priority. Left and top bands cover 0 to 5, six pixels,
// while right and bottom start at W-5 and H-5 and cover five. The caption strip is y 0 to 38.
// Corners win over edges and edges over the caption; without sizeable the bands vanish, leaving
// caption or client.
INSTANTIATE_TEST_SUITE_P(
    Zones, SkinHitTestTable,
    ::testing::Values(
        HitCase{"3 px inside the top-left corner, sizeable", kWin, {3, 3}, true, THitZone::TopLeft},
        HitCase{"same point, not sizeable: caption", kWin, {3, 3}, false, THitZone::Caption},
        HitCase{"corner boundary x=5,y=5", kWin, {5, 5}, true, THitZone::TopLeft},
        HitCase{"x=6,y=5 is the top edge", kWin, {6, 5}, true, THitZone::Top},
        HitCase{"y = 38 still caption", kWin, {400, 38}, true, THitZone::Caption},
        HitCase{"y = 39 is client", kWin, {400, 39}, true, THitZone::Client},
        HitCase{"left edge mid-height", kWin, {2, 200}, true, THitZone::Left},
        HitCase{"left edge, not sizeable, below the strip", kWin, {2, 200}, false, THitZone::Client},
        HitCase{"left edge inside the strip, not sizeable", kWin, {2, 20}, false, THitZone::Caption},
        HitCase{"bottom-left", kWin, {0, 494}, true, THitZone::BottomLeft},
        HitCase{"bottom-left boundary y = H-5", kWin, {5, 490}, true, THitZone::BottomLeft},
        HitCase{"y = H-6 on the left edge", kWin, {5, 489}, true, THitZone::Left},
        HitCase{"right edge x = W-5", kWin, {951, 200}, true, THitZone::Right},
        HitCase{"x = W-6 is client", kWin, {950, 200}, true, THitZone::Client},
        HitCase{"top-right", kWin, {955, 0}, true, THitZone::TopRight},
        HitCase{"bottom-right", kWin, {955, 494}, true, THitZone::BottomRight},
        HitCase{"bottom edge", kWin, {400, 492}, true, THitZone::Bottom},
        HitCase{"top edge over the strip", kWin, {400, 2}, true, THitZone::Top},
        HitCase{"top edge, not sizeable: caption", kWin, {400, 2}, false, THitZone::Caption},
        HitCase{"negative screen: left edge", kLeftMonitorWin, {1, 300}, true, THitZone::Left},
        HitCase{"negative screen: caption", kLeftMonitorWin, {300, 20}, true, THitZone::Caption},
        HitCase{"negative screen: top-left", kLeftMonitorWin, {0, 0}, true, THitZone::TopLeft},
        HitCase{"negative screen: client", kLeftMonitorWin, {300, 300}, true, THitZone::Client},
        HitCase{"negative screen: right edge", kLeftMonitorWin, {797, 300}, true, THitZone::Right}));

TEST(SkinHitTest, PointOutsideIsNotAZone)
{
    // Both points lie one pixel left of their window, at local (-1, 10). A test for x <= 5 without
    // a lower bound would call them Left.
    EXPECT_EQ(SkinHitTest(QPoint(99, 60), kWin, true), THitZone::Client);
    EXPECT_EQ(SkinHitTest(QPoint(-1501, -190), kLeftMonitorWin, true), THitZone::Client);
}

// Corner zones combine two edge flags and the caption has none. The top-right corner takes the
// cursor that runs along the bottom-left to top-right diagonal.
TEST(SkinHitTest, EdgesAndCursors)
{
    EXPECT_EQ(SkinZoneEdges(THitZone::TopLeft), Qt::TopEdge | Qt::LeftEdge);
    EXPECT_EQ(SkinZoneEdges(THitZone::BottomRight), Qt::BottomEdge | Qt::RightEdge);
    EXPECT_EQ(SkinZoneEdges(THitZone::Caption), Qt::Edges{});
    EXPECT_EQ(SkinZoneCursor(THitZone::Left), Qt::SizeHorCursor);
    EXPECT_EQ(SkinZoneCursor(THitZone::TopRight), Qt::SizeBDiagCursor);
}

TEST(SkinLayout, StripPositionsFollowTheWidth)
{
    // The buttons hang from the right side: 956 - 24 = 932 for close, then steps of 17 down to 915
    // and 898. The client starts below the 39-pixel strip and leaves one pixel free at the left,
    // right and bottom: 1 + 954 = 955 and 39 + 455 = 494.
    const TSkinLayout l = SkinLayoutFor(956, 495);
    EXPECT_EQ(l.CloseLeft, 932);
    EXPECT_EQ(l.MinLeft, 898);
    EXPECT_EQ(l.MaxLeft, 915);
    EXPECT_EQ(l.RestoreLeft, l.MaxLeft);
    EXPECT_EQ(l.ButtonTop, 13);
    EXPECT_EQ(l.Client, QRect(1, 39, 954, 455));
    EXPECT_EQ(l.TitleWidth, 954);
}

// The table holds all eight flag combinations. Max shows when the window is sizeable and not
// maximised. Restore shows when it is maximised, except for a dark window that is not sizeable.
// The two are never visible together, which lets them share one position.
TEST(SkinLayout, MaxAndRestoreVisibility)
{
    struct {
        bool maximised, sizeable, dark, max, restore;
    } cases[] = {
        {false, true, false, true, false},   {true, true, false, false, true},
        {false, false, false, false, false}, {true, false, false, false, true},
        {false, true, true, true, false},    {true, true, true, false, true},
        {true, false, true, false, false},   {false, false, true, false, false},
    };
    for (const auto &c : cases) {
        const TSkinButtonState s = SkinButtonsFor(c.maximised, c.sizeable, c.dark);
        EXPECT_EQ(s.MaxVisible, c.max) << c.maximised << c.sizeable << c.dark;
        EXPECT_EQ(s.RestoreVisible, c.restore) << c.maximised << c.sizeable << c.dark;
    }
}

// The centre of the window picks the monitor, and the result is that monitor's work area, not its
// full rectangle. The third window has its centre near (-500, 1200), below both screens, but its
// top 24 rows still overlap the left one.
TEST(SkinMaximise, WorkAreaOfTheWindowsMonitor)
{
    // Primary monitor with a task bar at the bottom; a second one on the left.
    const QList<TScreenArea> screens{
        {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
        {QRect(-1280, 0, 1280, 1024), QRect(-1280, 30, 1280, 994)},
    };
    EXPECT_EQ(SkinMaximisedBounds(QRect(100, 100, 956, 495), screens), QRect(0, 0, 1920, 1040));
    EXPECT_EQ(SkinMaximisedBounds(QRect(-1000, 100, 600, 400), screens), QRect(-1280, 30, 1280, 994));
    // Centre off every monitor: the one it overlaps most.
    EXPECT_EQ(SkinMaximisedBounds(QRect(-900, 1000, 800, 400), screens), QRect(-1280, 30, 1280, 994));
    // With no screens to choose from, the window's own rectangle comes back unchanged.
    EXPECT_EQ(SkinMaximisedBounds(QRect(1, 2, 3, 4), {}), QRect(1, 2, 3, 4));
}

}  // namespace
