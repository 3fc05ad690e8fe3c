// The tile panes' arithmetic: grids by button, tile rectangles, the aspect
// switch, the arrow keys, the buttons the settings press, the play bar.
#include "tilegrid.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

// Copies the rectangles into a QList, so that whole grids can be compared with a list written out
// in the test.
QList<QRect> Rects(TTileGrid grid, QSize area)
{
    const auto v = TileRects(grid, area);
    return QList<QRect>(v.begin(), v.end());
}

}  // namespace

TEST(TileGridTest, GridsByButtonAndTheirRectangles)
{
    struct Case {
        TTileAspect Aspect;
        int Count;
        TTileGrid Grid;
        QString Status;
    };
    // The status is the aspect, then columns, then rows: 0 stands for 4:3 and 1 for 16:9, so "143"
    // is 16:9 with four columns and three rows.
    const Case cases[] = {
        {TTileAspect::a4x3, 1, {1, 1}, "011"},
        {TTileAspect::a4x3, 4, {2, 2}, "022"},
        {TTileAspect::a4x3, 9, {3, 3}, "033"},
        {TTileAspect::a16x9, 1, {1, 1}, "111"},
        {TTileAspect::a16x9, 6, {3, 2}, "132"},
        {TTileAspect::a16x9, 12, {4, 3}, "143"},
        // A hidden button of the other aspect still pressed: 4 in 16:9 reads
        // as the largest grid, as the window's design leaves it.
        {TTileAspect::a16x9, 4, {4, 3}, "143"},
    };
    for (const Case &c : cases) {
        const TTileGrid g = TileGridFor({c.Aspect, c.Count});
        EXPECT_EQ(g, c.Grid) << c.Count;
        EXPECT_EQ(TileLayoutStatus(c.Aspect, g), c.Status);
    }

    // 16:9 with 12 tiles in 1000 x 600: 248 x 198 at left 2, 251, 500, 749
    // and top 2, 201, 400.
    const QList<QRect> twelve = Rects({4, 3}, {1000, 600});
    // The numbers fit a margin of 2 at both ends and a gap of 1 between tiles, rounded down: (1000
    // - 4 - 3) / 4 = 248 wide and (600 - 4 - 2) / 3 = 198 high. Each tile starts one pixel past
    // the one before, as in 2 + 248 + 1 = 251.
    ASSERT_EQ(twelve.size(), 12);
    const int lefts[] = {2, 251, 500, 749}, tops[] = {2, 201, 400};
    // Tiles run row by row from the left, so k % 4 picks the column and k / 4 the row.
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(twelve[k], QRect(lefts[k % 4], tops[k / 4], 248, 198)) << "tile " << k + 1;

    EXPECT_EQ(Rects({1, 1}, {1000, 600}), QList<QRect>{QRect(2, 2, 996, 596)});
    EXPECT_EQ(Rects({2, 2}, {800, 600}),
              (QList<QRect>{{2, 2, 397, 297}, {400, 2, 397, 297}, {2, 300, 397, 297}, {400, 300, 397, 297}}));
    // Rounding leaves its remainder at the right: the last column ends at 666 + 331 = 997, three
    // pixels short of 1000 and not two.
    EXPECT_EQ(Rects({3, 2}, {1000, 600}), (QList<QRect>{{2, 2, 331, 297},
                                                        {334, 2, 331, 297},
                                                        {666, 2, 331, 297},
                                                        {2, 300, 331, 297},
                                                        {334, 300, 331, 297},
                                                        {666, 300, 331, 297}}));
    const QList<QRect> nine = Rects({3, 3}, {900, 600});
    ASSERT_EQ(nine.size(), 9);
    // Index 4 is the middle tile of the nine, in the second column and second row.
    EXPECT_EQ(nine[4], QRect(301, 201, 298, 198));
    EXPECT_EQ(nine[8], QRect(600, 400, 298, 198));
}

TEST(TileGridTest, AspectSwitchKeepsThePlaceOfThePressedCount)
{
    // The counts pair up by their place in the row of buttons: 1, 4, 9 for 4:3 and 1, 6, 12 for
    // 16:9. The second button stays the second, so 6 becomes 4.
    EXPECT_EQ(SwitchTileAspect({TTileAspect::a16x9, 6}, TTileAspect::a4x3).Count, 4);
    EXPECT_EQ(SwitchTileAspect({TTileAspect::a4x3, 4}, TTileAspect::a16x9).Count, 6);
    EXPECT_EQ(SwitchTileAspect({TTileAspect::a16x9, 12}, TTileAspect::a4x3).Count, 9);
    EXPECT_EQ(SwitchTileAspect({TTileAspect::a4x3, 9}, TTileAspect::a16x9).Count, 12);
    EXPECT_EQ(SwitchTileAspect({TTileAspect::a4x3, 1}, TTileAspect::a16x9).Count, 1);
    EXPECT_EQ(SwitchTileAspect({TTileAspect::a16x9, 1}, TTileAspect::a4x3).Count, 1);
}

TEST(TileGridTest, ButtonsTheSettingsPress)
{
    struct Case {
        int Layout, Num;
        bool Monitor;
        TTileAspect Aspect;
        int Count;
    };
    // Layout 1 gives 16:9 and 0 gives 4:3. In 4:3 a number without a button, such as 6, falls back
    // to 9 for the monitor pane and to 4 otherwise.
    const Case cases[] = {
        {1, 6, true, TTileAspect::a16x9, 6}, {1, 12, false, TTileAspect::a16x9, 12},
        {1, 4, true, TTileAspect::a16x9, 4},  // no such 16:9 button: the design's 4, the grid of 12
        {0, 4, true, TTileAspect::a4x3, 4},  {0, 1, false, TTileAspect::a4x3, 1},
        {0, 6, true, TTileAspect::a4x3, 9},  // the monitor pane keeps 9
        {0, 6, false, TTileAspect::a4x3, 4},
    };
    for (const Case &c : cases) {
        const TTileButtons b = DefaultTileButtons(c.Layout, c.Num, c.Monitor);
        EXPECT_EQ(b.Aspect, c.Aspect) << c.Layout << "/" << c.Num;
        EXPECT_EQ(b.Count, c.Count) << c.Layout << "/" << c.Num;
    }
}

TEST(TileGridTest, ArrowKeysStayInsideTheGrid)
{
    // The callback says whether a tile is shown. Tiles count from 1, so a result of 0 means that
    // there is no target.
    const auto all = [](int) { return true; };
    const TTileGrid g33{3, 3};
    // Tile 4 exists and is shown, yet Right from the end of a row does not wrap to the next one.
    // Left from 4 stops at the row's start in the same way.
    EXPECT_EQ(TileArrowTarget(Qt::Key_Right, 3, g33, all), 0);
    EXPECT_EQ(TileArrowTarget(Qt::Key_Right, 2, g33, all), 3);
    EXPECT_EQ(TileArrowTarget(Qt::Key_Left, 4, g33, all), 0);
    EXPECT_EQ(TileArrowTarget(Qt::Key_Left, 5, g33, all), 4);
    EXPECT_EQ(TileArrowTarget(Qt::Key_Up, 2, g33, all), 0);
    EXPECT_EQ(TileArrowTarget(Qt::Key_Up, 5, g33, all), 2);
    // Down from 7: tile 10 is not shown in a 3 x 3 grid.
    EXPECT_EQ(TileArrowTarget(Qt::Key_Down, 7, g33, [](int k) { return k <= 9; }), 0);
    EXPECT_EQ(TileArrowTarget(Qt::Key_Down, 4, g33, [](int k) { return k <= 9; }), 7);
    // Down adds the four columns, 9 + 4 = 13. The callback would accept that, so it is the grid's
    // own size that refuses it.
    EXPECT_EQ(TileArrowTarget(Qt::Key_Down, 9, {4, 3}, all), 0) << "beyond the 12";
}

TEST(TileGridTest, PlayBarScale)
{
    // The 95 seconds are spread over ten segments of whole seconds: 9.5 is rounded up to 10, and
    // 10 x 10 gives the maximum of 100.
    const TPlayBarScale s = PlayBarScale(95);
    EXPECT_EQ(s.Max, 100) << "the bar runs to its last label";
    EXPECT_EQ(s.Segments, 10);
    // One label more than segments, as both ends carry one. The test stops on a wrong size because
    // the lines below index into the list.
    ASSERT_EQ(s.Labels.size(), 11);
    EXPECT_EQ(s.Labels.first(), "00:00");
    EXPECT_EQ(s.Labels[1], "00:10");
    EXPECT_EQ(s.Labels.last(), "01:40");
    EXPECT_EQ(PlayBarScale(7200).Labels.last(), "120:00") << "minutes run past 59";
    const TPlayBarScale idle = IdlePlayBarScale();
    EXPECT_EQ(idle.Max, 60);
    EXPECT_EQ(idle.Segments, 12);
    ASSERT_EQ(idle.Labels.size(), 13);
    EXPECT_EQ(idle.Labels[11], "00:55");
    // Twelve steps of 5 seconds. The last label stays "00:60", while PlayBarScale carries its
    // seconds into minutes, as in "01:40".
    EXPECT_EQ(idle.Labels[12], "00:60");
}
