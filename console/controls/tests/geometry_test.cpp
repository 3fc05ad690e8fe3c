// Layout, hit-test and navigation arithmetic of the display controls,
// without a window.
#include <gtest/gtest.h>

#include "controlcolors.h"
#include "gradient.h"
#include "myimagepanel.h"
#include "mylist.h"
#include "myplaycontrolbar.h"
#include "mythinscrollbar.h"

#include <QImage>
#include <QPainter>

// Colour values hold red in bits 0 to 7, green in 8 to 15 and blue in 16 to 23: 15635209 is 238 *
// 65536 + 147 * 256 + 9, so it reads as (9, 147, 238). The conversion is checked in both
// directions, and clNoneValue must pair with an invalid QColor both ways.
TEST(ControlColors, ValuesKeepRedInTheLowByte)
{
    EXPECT_EQ(ColorFromValue(15635209), QColor(9, 147, 238));
    EXPECT_EQ(ColorFromValue(7951924), QColor(52, 86, 121));
    EXPECT_EQ(ColorFromValue(221), QColor(221, 0, 0));
    EXPECT_FALSE(ColorFromValue(clNoneValue).isValid());
    EXPECT_EQ(ColorToValue(QColor()), clNoneValue);
    EXPECT_EQ(ColorToValue(QColor(9, 147, 238)), 15635209u);
}

// ---------------------------------------------------------------------------
// Gradients

TEST(Gradient, BandsCoverTheRectangleWithRoundedStartsAndColours)
{
    const auto bands = GradientBands(QColor(0, 0, 0), QColor(255, 100, 0), true, QRect(10, 0, 10, 4), 4);
    ASSERT_EQ(bands.size(), 4u);
    // s = 2.5: starts 0, 3, 5, 8 from the edge, each 3 pixels, the last cut.
    const int starts[] = {10, 13, 15, 18};
    // Band 1 covers x 13 to 15 and band 2 starts at 15: rounding may make neighbours overlap by a
    // pixel but must not leave a gap. The last band would end at 21 and is cut to the rectangle's
    // end at 20.
    const int widths[] = {3, 3, 3, 2};
    // Each colour is i / 4 of the way, rounded: 255 / 4 = 63.75 gives 64, and the last band gets
    // 191. The end colour itself is not reached, because the division is by the number of bands,
    // not by one less.
    const int reds[] = {0, 64, 128, 191};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bands[i].Rect, QRect(starts[i], 0, widths[i], 4)) << i;
        EXPECT_EQ(bands[i].Color.red(), reds[i]) << i;
    }
    EXPECT_EQ(bands[2].Color.green(), 50);
}

TEST(Gradient, StepsAreClippedAndEmptyRectanglesDrawNothing)
{
    // The step count is pulled into a range: 0 still gives one band and 500 gives 32.
    EXPECT_EQ(GradientBands(Qt::black, Qt::white, false, QRect(0, 0, 5, 100), 0).size(), 1u);
    EXPECT_EQ(GradientBands(Qt::black, Qt::white, false, QRect(0, 0, 5, 100), 500).size(), 32u);
    const auto stacked = GradientBands(Qt::black, Qt::white, false, QRect(0, 0, 5, 100), 2);
    ASSERT_EQ(stacked.size(), 2u);
    // With the flag false the bands run from top to bottom, so two bands on 100 pixels meet at y
    // 50.
    EXPECT_EQ(stacked[1].Rect, QRect(0, 50, 5, 50));
    // A width of 0 and a negative height both count as empty, and the answer is an empty list
    // rather than bands without area.
    EXPECT_TRUE(GradientBands(Qt::black, Qt::white, true, QRect(0, 0, 0, 10), 8).empty());
    EXPECT_TRUE(GradientBands(Qt::black, Qt::white, true, QRect(0, 0, 10, -3), 8).empty());
}

// Checks where the two halves of a mirror gradient meet and that each starts with its own colour.
// On a picture 128 wide the second half begins at x 64.
TEST(Gradient, MirrorHalvesFollowTheDirection)
{
    QImage img(128, 10, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter g(&img);
    // Direction 1: halves side by side, each running left to right.
    DrawMirrorGradient(g, img.rect(), QColor(10, 10, 10), true, QColor(), 1, QColor(30, 30, 30),
                       QColor(200, 200, 200), QColor(10, 10, 10));
    // The painter is ended before the picture is read and refilled, and before a second painter
    // opens on it; a paint device takes one painter at a time.
    g.end();
    EXPECT_EQ(QColor(img.pixel(2, 5)), QColor(10, 10, 10));
    // The first pixel of the second half must jump straight to that half's start colour. The far
    // end at 127 gets an upper bound instead of an exact value, since the last band can stop short
    // of the end colour.
    EXPECT_EQ(QColor(img.pixel(64, 5)), QColor(200, 200, 200));
    EXPECT_LT(qRed(img.pixel(127, 5)), 40);

    img.fill(Qt::white);
    QPainter h(&img);
    // Invalid colour: nothing drawn, only the frame.
    DrawMirrorGradient(h, img.rect(), QColor(), true, Qt::red, 0, Qt::black, Qt::black, Qt::black);
    h.end();
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(127, 9)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(Qt::white));
}

// ---------------------------------------------------------------------------
// Thin scroll bar

TEST(ThinScrollMetrics, ThumbLengthFromTheRange)
{
    // The thumb is view / max of the track: 8 * 170 / 10 = 136. For 8 of 1000 the same sum gives
    // 1, which is raised to 20, or to 10 on a track of 10.
    struct Case {
        int length, max, view, barLen;
        bool visible;
    } cases[] = {
        {170, 10, 8, 136, true},   // view / range of the track
        {170, 1000, 8, 20, true},  // never below 20 pixels
        {170, 8, 8, 0, false},     // nothing to scroll
        {170, 0, 0, 0, false},     // an empty range
        {10, 1000, 8, 10, true},   // a track shorter than 20: the whole track
        {0, 1000, 8, 0, false},    // no track at all
    };
    for (const Case &c : cases) {
        // A fresh object for each case, so that no thumb or position carries over from the case
        // before.
        TThinScrollMetrics m;
        m.SetLength(c.length);
        m.SetRange(c.max, c.view);
        EXPECT_EQ(m.BarVisible(), c.visible) << c.length << " " << c.max << "/" << c.view;
        // The length is compared for a shown thumb alone. Hiding the thumb leaves the old length
        // in place: SetLength(170) with the initial ranges 200 and 100 has already made it 85.
        if (c.visible) {
            EXPECT_EQ(m.BarLen(), c.barLen) << c.length << " " << c.max << "/" << c.view;
        }
    }
}

// With 8 of 20 in view the highest position is 12 and the thumb is 8 * 170 / 20 = 68 pixels, so at
// position 12 it starts at 102 and touches the track's end. The return value tells a change from a
// request that clamps to the position already held.
TEST(ThinScrollMetrics, PositionsAreClampedToTheRange)
{
    TThinScrollMetrics m;
    m.SetLength(170);
    m.SetRange(20, 8);
    EXPECT_TRUE(m.SetPos(1000));
    EXPECT_EQ(m.Pos(), 12);
    EXPECT_EQ(m.BarStart(), 170 - m.BarLen());
    EXPECT_TRUE(m.SetPos(-4));
    EXPECT_EQ(m.Pos(), 0);
    EXPECT_FALSE(m.SetPos(0));
    // A smaller range pulls the position in.
    m.SetPos(12);
    // The highest position drops to 15 - 8 = 7, and the held 12 must follow without a call to
    // SetPos.
    m.SetRange(15, 8);
    EXPECT_EQ(m.Pos(), 7);
    // Equal ranges: a resize keeps a thumb over the whole track, position 0.
    m.SetRange(8, 8);
    // SetRange has just hidden the thumb for equal ranges; the new length is what brings it back,
    // at 100 * 8 / 8 = 100 pixels.
    m.SetLength(100);
    EXPECT_TRUE(m.BarVisible());
    EXPECT_EQ(m.BarLen(), 100);
    EXPECT_EQ(m.BarStart(), 0);
}

// At position 5 the thumb covers 42 to 110, both ends included, so end + 1 is the first pixel that
// pages forward. The page size is set to 8 and each press moves by it, held within 0 to 12: 5 to
// 12, then 4, then 0.
TEST(ThinScrollMetrics, TrackPressesPageByPageSize)
{
    TThinScrollMetrics m;
    m.SetLength(170);
    m.SetRange(20, 8);
    m.SetPageSize(8);
    m.SetPos(5);
    const int end = m.BarStart() + m.BarLen();
    EXPECT_EQ(m.Press(end + 1), TThinScrollMetrics::TPress::PageForward);
    EXPECT_EQ(m.Pos(), 12);  // not 13
    EXPECT_EQ(m.Press(0), TThinScrollMetrics::TPress::PageBack);
    EXPECT_EQ(m.Pos(), 4);
    EXPECT_EQ(m.Press(0), TThinScrollMetrics::TPress::PageBack);
    EXPECT_EQ(m.Pos(), 0);

    m.SetRange(8, 8);
    // With the range fully in view the thumb is hidden, and a press that would otherwise page must
    // report None and leave the position alone.
    EXPECT_EQ(m.Press(160), TThinScrollMetrics::TPress::None);
    EXPECT_EQ(m.Pos(), 0);
}

// The thumb is 68 pixels, which leaves 102 free. Dragging by 10 puts it at 10 and the position at
// 12 * 10 / 102 = 1, rounded down.
TEST(ThinScrollMetrics, DragFollowsTheMouseWithinTheTrack)
{
    TThinScrollMetrics m;
    m.SetLength(170);
    m.SetRange(20, 8);
    ASSERT_EQ(m.Press(m.BarStart()), TThinScrollMetrics::TPress::Thumb);  // the edge is the thumb
    EXPECT_TRUE(m.DragBy(10));
    EXPECT_EQ(m.BarStart(), 10);
    EXPECT_EQ(m.Pos(), 12 * 10 / (170 - m.BarLen()));
    // Each delta counts from the press and not from the previous call, so -5000 after 5000 lands
    // at the start instead of back at the press point. Both ends are clamped.
    m.DragBy(5000);
    EXPECT_EQ(m.Pos(), 12);
    EXPECT_EQ(m.BarStart(), 170 - m.BarLen());
    m.DragBy(-5000);
    EXPECT_EQ(m.Pos(), 0);
    // Once the drag has ended, a late delta must be refused and change nothing.
    m.EndDrag();
    EXPECT_FALSE(m.DragBy(3));
}

// ---------------------------------------------------------------------------
// List

TEST(ListGeometry, RowsShownAndWholeRows)
{
    // dispCount includes a row cut by the lower edge, while whole does not. The outline comes off
    // twice: 172 - 2 = 170 gives 8.5 rows, so 9 and 8, and 162 - 2 = 160 fits 8 exactly, so both
    // are 8. The horizontal bar takes 9 pixels from the whole rows alone: for a height of 170, 168
    // - 9 = 159 leaves 7, yet dispCount stays 9.
    struct Case {
        int height, border, itemHeight;
        bool hBar;
        int dispCount, whole;
    } cases[] = {
        {172, 1, 20, false, 9, 8},                            // 170 / 20: the ninth row is cut
        {162, 1, 20, false, 8, 8}, {172, 1, 20, true, 9, 8},  // 161 / 20
        {170, 1, 20, true, 9, 7},  {172, 0, 20, false, 9, 8},
        {2, 1, 20, false, 0, 0},                              // nothing inside the outline
        {-30, 1, 20, false, 0, 0}, {172, 1, 0, false, 0, 0},  // no row height: no rows, no division
        {172, 1, -5, false, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ListDispCount(c.height, c.border, c.itemHeight), c.dispCount)
            << c.height << "/" << c.itemHeight;
        EXPECT_EQ(ListWholeRows(c.height, c.border, c.itemHeight, c.hBar), c.whole)
            << c.height << "/" << c.itemHeight;
    }
}

// Each bar takes room from the other, so the two decisions depend on each other and the layout
// must settle both. The cases go from no bar, through each reason for one, to a bar that is needed
// merely because the other one showed up.
TEST(ListGeometry, ScrollBarsShowWhenNeededAndAgree)
{
    // Height 172: W 8, so the ninth item brings the vertical bar.
    TListLayout l = ListLayout(200, 172, 1, 20, 8, 100);
    EXPECT_FALSE(l.VVisible);
    EXPECT_FALSE(l.HVisible);
    EXPECT_EQ(l.RowWidth, 200);
    l = ListLayout(200, 172, 1, 20, 9, 100);
    EXPECT_TRUE(l.VVisible);
    // The bar sits inside the outline: x is 200 - 1 - 9 = 190 and its height 172 - 2 = 170. Rows
    // lose the 9 pixels of the bar, which leaves 191.
    EXPECT_EQ(l.VBounds, QRect(190, 1, 9, 170));
    EXPECT_EQ(l.RowWidth, 191);
    // Wider than the room beside the vertical bar.
    l = ListLayout(200, 172, 1, 20, 9, 195);
    EXPECT_TRUE(l.HVisible);
    // A content width of 195 exceeds the 191 left beside the vertical bar, though it would fit in
    // 200. With both bars shown each is shortened, so the 9 x 9 corner at (190, 162) belongs to
    // neither.
    EXPECT_EQ(l.HBounds, QRect(1, 162, 189, 9));
    EXPECT_EQ(l.VBounds, QRect(190, 1, 9, 161));
    // Only the horizontal bar.
    l = ListLayout(200, 172, 1, 20, 3, 500);
    EXPECT_FALSE(l.VVisible);
    EXPECT_EQ(l.HBounds, QRect(1, 162, 198, 9));
    // Eight items fit in 170 pixels until the horizontal bar takes 9 of
    // them: then the vertical bar is needed too.
    l = ListLayout(200, 170, 1, 20, 8, 500);
    EXPECT_TRUE(l.HVisible);
    EXPECT_TRUE(l.VVisible);
    // 168 pixels hold eight rows of 20, but 168 - 9 = 159 hold seven, one less than the eight
    // items.
    EXPECT_EQ(l.WholeRows, 7);
}

TEST(ListGeometry, ItemUnderAPoint)
{
    // The index is first + y / 20, and -1 when the point lies outside the rows shown or past the
    // last item. A negative y needs its own check, because -1 / 20 truncates to 0 and would hit
    // the first row. At y 185 the quotient 9 is beyond the nine rows shown, and at y 45 row 2 does
    // not exist in a list of two.
    struct Case {
        int x, y, first, count, index;
    } cases[] = {
        {10, 5, 0, 20, 0},  {10, 25, 0, 20, 1},  {10, 165, 0, 20, 8},   // the cut row
        {10, 5, 4, 20, 4},  {200, 5, 0, 20, 0},  {201, 5, 0, 20, -1},   // x up to the width
        {-1, 5, 0, 20, -1}, {10, -1, 0, 20, -1}, {10, 185, 0, 20, -1},  // below the rows shown
        {10, 45, 0, 2, -1}, {10, 5, 0, 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ListItemIndexAt(c.x, c.y, 200, 20, 9, c.first, c.count), c.index) << c.x << "," << c.y;
    // A row height of 0 must answer -1 instead of dividing by it.
    EXPECT_EQ(ListItemIndexAt(10, 5, 200, 0, 9, 0, 20), -1);
}

TEST(ListGeometry, MakeVisibleAndWheel)
{
    // The wanted item becomes the top row unless that would leave empty rows below: with 30 items
    // and 8 rows the last full page starts at 22, so 27 gives 22 while 3 stays 3. A list shorter
    // than the page starts at 0, and with no whole rows the item itself is the answer.
    EXPECT_EQ(ListMakeVisibleFirst(27, 30, 8), 22);
    EXPECT_EQ(ListMakeVisibleFirst(3, 30, 8), 3);
    EXPECT_EQ(ListMakeVisibleFirst(2, 5, 8), 0);
    EXPECT_EQ(ListMakeVisibleFirst(4, 30, 0), 4);

    // One message moves one row whatever the size of its delta: -1 scrolls as far as -120. A
    // negative delta goes down the list, and the result stays within 0 and count - 8, or 0 for a
    // list that fits.
    struct Case {
        int count, first, delta, next;
    } cases[] = {
        {30, 5, -120, 6}, {30, 5, 120, 4}, {30, 0, 120, 0}, {30, 22, -120, 22},  // the last page stays
        {30, 5, -1, 6},   {7, 0, -120, 0}, {8, 0, -120, 0}, {0, 0, -120, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ListWheelFirst(c.count, c.first, 8, c.delta), c.next) << c.count << " " << c.first;
}

// Follows the icons of one row from left to right with 2 pixels after each: 5 + 16 + 2 = 23, 23 +
// 12 + 2 = 37, and the text at 37 + 12 + 2 = 51. Vertically a 16-pixel image in a 20-pixel row
// starts at 2 and a 12-pixel icon at 4.
TEST(ListGeometry, IconsWhereTheRowDrawsThem)
{
    TListIconSizes sizes;
    sizes.HasImages = true;
    sizes.ImageWidth = sizes.ImageHeight = 16;
    sizes.HasStateImages = true;
    sizes.StateWidth = sizes.StateHeight = 12;
    // Image at x 5, first state icon at 23, second at 37; y centred.
    const TListIconRow row = ListIconLayout(sizes, 0, 0, 20, 5, 1, 2, 3, false, false, false);
    ASSERT_EQ(row.Slots.size(), 3u);
    EXPECT_EQ(row.Slots[0].Box, QRect(5, 2, 16, 16));
    EXPECT_EQ(row.Slots[1].Box, QRect(23, 4, 12, 12));
    EXPECT_EQ(row.Slots[2].Box, QRect(37, 4, 12, 12));
    EXPECT_EQ(row.TextLeft, 51);
    // A hit includes the pixel at left + width and at top + height: the image at 5 with width 16
    // still answers at 21 and no longer at 22. Icon numbers are 0 for the image and 1 and 2 for
    // the state icons, with -1 in the gaps.
    struct Case {
        int x, y, icon;
    } hits[] = {
        {5, 2, 0},   {21, 18, 0},  {22, 10, -1}, {23, 4, 1},  {35, 16, 1}, {36, 10, -1},
        {49, 10, 2}, {50, 10, -1}, {10, 1, -1},  {25, 3, -1}, {4, 10, -1},
    };
    for (const Case &c : hits)
        EXPECT_EQ(ListIconAt(row, c.x, c.y), c.icon) << c.x << "," << c.y;

    // Without a first state icon the second takes its place and reports 2.
    const TListIconRow moved = ListIconLayout(sizes, 0, 0, 20, 5, 1, -1, 3, false, false, false);
    EXPECT_EQ(ListIconAt(moved, 25, 10), 2);
    // ... unless the first one's room is kept.
    const TListIconRow kept = ListIconLayout(sizes, 0, 0, 20, 5, 1, -1, 3, false, true, false);
    // The point that hit icon 2 a moment ago now falls into the room kept for the first icon, and
    // icon 2 is back near 37.
    EXPECT_EQ(ListIconAt(kept, 25, 10), -1);
    EXPECT_EQ(ListIconAt(kept, 40, 10), 2);
    // Scrolled 10 pixels to the left.
    const TListIconRow scrolled = ListIconLayout(sizes, -10, 0, 20, 5, 1, 2, 3, false, false, false);
    // The first state icon moves with the scrolled row, from 23 to 13.
    EXPECT_EQ(ListIconAt(scrolled, 13, 10), 1);
    // No image lists: nothing to hit, kept rooms are 18 pixels.
    const TListIconRow bare = ListIconLayout(TListIconSizes(), 0, 0, 20, 5, 1, 2, 3, true, true, false);
    EXPECT_TRUE(bare.Slots.empty());
    EXPECT_EQ(bare.TextLeft, 5 + 18 + 18);
}

// Thirty items with eight whole rows. Page keys move by seven, one less than a page, so 3 goes to
// 10 and the old row stays in view at first 3. A plain arrow that leaves the page pulls the first
// row along: from 7 to 8 the first row becomes 1.
TEST(ListGeometry, Keys)
{
    TListNavState s;
    s.Count = 30;
    s.WholeRows = 8;
    s.DispCount = 9;
    // Ctrl with an arrow scrolls by one row and moves the selection just when it is out of the
    // page: with the first row at 4 the whole rows are 4 to 11, so 20 is pulled back to 11, and
    // with the first row at 6 a selection of 2 becomes 6. A selection of 9 is still shown and
    // stays.
    struct Case {
        const char *what;
        int key;
        bool ctrl;
        int first, sel;
        int wantFirst, wantSel;
    } cases[] = {
        {"page down", Qt::Key_PageDown, false, 0, 3, 3, 10},
        {"page down at the end", Qt::Key_PageDown, false, 22, 27, 22, 29},
        {"page up inside the page", Qt::Key_PageUp, false, 3, 10, 3, 3},
        {"page up above the page", Qt::Key_PageUp, false, 5, 2, 0, 0},
        {"up inside", Qt::Key_Up, false, 5, 8, 5, 7},
        {"up at the top row", Qt::Key_Up, false, 5, 5, 4, 4},
        {"up at the first item", Qt::Key_Up, false, 0, 0, 0, 0},
        {"down inside", Qt::Key_Down, false, 0, 3, 0, 4},
        {"down at the bottom row", Qt::Key_Down, false, 0, 7, 1, 8},
        {"down at the last item", Qt::Key_Down, false, 22, 29, 22, 29},
        {"ctrl home", Qt::Key_Home, true, 12, 15, 0, 0},
        {"ctrl end", Qt::Key_End, true, 0, 3, 22, 29},
        {"ctrl up", Qt::Key_Up, true, 5, 20, 4, 11},
        {"ctrl down", Qt::Key_Down, true, 5, 2, 6, 6},
        {"ctrl down keeps a shown selection", Qt::Key_Down, true, 5, 9, 6, 9},
    };
    for (const Case &c : cases) {
        // The state is shared by the cases; First and Sel are the two fields that vary, and
        // ListKeyMove returns its answer instead of changing the state.
        s.First = c.first;
        s.Sel = c.sel;
        const TListNavResult r = ListKeyMove(s, c.key, c.ctrl);
        EXPECT_TRUE(r.Handled) << c.what;
        EXPECT_EQ(r.First, c.wantFirst) << c.what;
        EXPECT_EQ(r.Sel, c.wantSel) << c.what;
    }
}

// Without a selection a key first picks the top row, here 5, and then moves from it: Page Down
// goes to 5 + 7 = 12 and Up to 4. PreSel reports that intermediate row separately, so a caller can
// select it with or without a notification before applying the final one.
TEST(ListGeometry, KeysWithoutASelectionAndKeysLeftAlone)
{
    TListNavState s;
    s.Count = 30;
    s.WholeRows = 8;
    s.DispCount = 9;
    s.First = 5;
    // Page keys take the top row silently first.
    TListNavResult r = ListKeyMove(s, Qt::Key_PageDown, false);
    EXPECT_EQ(r.PreSel, 5);
    EXPECT_TRUE(r.PreSelSilent);
    EXPECT_EQ(r.Sel, 12);
    // Up selects the top row with a notification, then moves.
    r = ListKeyMove(s, Qt::Key_Up, false);
    EXPECT_EQ(r.PreSel, 5);
    EXPECT_FALSE(r.PreSelSilent);
    EXPECT_EQ(r.First, 4);
    EXPECT_EQ(r.Sel, 4);

    // Handled is false for keys that have no meaning in the current state, not merely for unknown
    // keys. Left would count with a horizontal bar shown, and Ctrl+Up with more items than rows.
    EXPECT_FALSE(ListKeyMove(s, Qt::Key_Home, false).Handled);
    EXPECT_FALSE(ListKeyMove(s, Qt::Key_Left, false).Handled);  // no horizontal bar
    EXPECT_FALSE(ListKeyMove(s, Qt::Key_A, false).Handled);
    s.DispCount = 40;  // everything shown: Ctrl+Up/Down have nothing to do
    EXPECT_FALSE(ListKeyMove(s, Qt::Key_Up, true).Handled);
    s.Count = 0;
    EXPECT_FALSE(ListKeyMove(s, Qt::Key_Down, false).Handled);
}

// An arrow moves the horizontal position by 10 within 0 to HMaxRange - HBarWidth, here 200 - 100 =
// 100. From 5 and from 95 a full step would pass the limit, so each stops exactly at it.
TEST(ListGeometry, HorizontalKeysStayInTheRange)
{
    TListNavState s;
    s.Count = 3;
    s.WholeRows = 8;
    s.HVisible = true;
    s.HMaxRange = 200;
    s.HBarWidth = 100;
    s.HPos = 5;
    EXPECT_EQ(ListKeyMove(s, Qt::Key_Left, false).HPos, 0);
    s.HPos = 50;
    EXPECT_EQ(ListKeyMove(s, Qt::Key_Right, false).HPos, 60);
    s.HPos = 95;
    EXPECT_EQ(ListKeyMove(s, Qt::Key_Right, false).HPos, 100);
}

// ---------------------------------------------------------------------------
// Picture gallery

TEST(GalleryGeometry, LayoutFromThePanelSize)
{
    // Picture height is three quarters of the width: 184 gives 138. The expected gaps come out
    // once 9 pixels are taken off the panel's width: (692 - 9 - 3 * 184) / 4 = 32. Vertically the
    // rows share what is left: (470 - 2 * 168) / 3 = 44, where 168 is picture plus caption.
    struct Case {
        int width, height, imageWidth, textHeight;
        int col, xSpace, imageHeight, row, ySpace;
    } cases[] = {
        {692, 470, 184, 30, 3, 32, 138, 2, 44},
        {500, 400, 72, 30, 5, 21, 54, 3, 37},
        {692, 470, 72, 30, 7, 22, 54, 4, 26},
        {100, 60, 184, 30, 1, -46, 138, 1, 20},  // narrower than one picture
    };
    for (const Case &c : cases) {
        const TGalleryGeometry g = TGalleryGeometry::Layout(c.width, c.height, c.imageWidth, c.textHeight, 0);
        EXPECT_EQ(g.Info.Col, c.col) << c.width << "x" << c.height;
        EXPECT_EQ(g.Info.XSpace, c.xSpace) << c.width << "x" << c.height;
        EXPECT_EQ(g.Info.ImageHeight, c.imageHeight) << c.width << "x" << c.height;
        EXPECT_EQ(g.Info.Row, c.row) << c.width << "x" << c.height;
        EXPECT_EQ(g.Info.YSpace, c.ySpace) << c.width << "x" << c.height;
    }
}

// A panel without usable room, or a picture width of zero or less, must give an empty layout in
// which each query still has a harmless answer. A width of 9 counts as no room too. Indexes and
// scroll offsets passed in come back as they were, hit tests find nothing and keys are left
// unhandled.
TEST(GalleryGeometry, NoRoomGivesAnEmptyLayout)
{
    const int sizes[][3] = {{0, 470, 184}, {9, 470, 184}, {692, 0, 184},
                            {-5, -5, 72},  {692, 470, 0}, {692, 470, -20}};
    for (const auto &s : sizes) {
        const TGalleryGeometry g = TGalleryGeometry::Layout(s[0], s[1], s[2], 30, 12);
        EXPECT_TRUE(g.Empty()) << s[0] << "x" << s[1] << " " << s[2];
        EXPECT_EQ(g.Rows(), 0);
        EXPECT_EQ(g.Total(), 0);
        EXPECT_EQ(g.ItemAt(50, 50, 0), -1);
        EXPECT_EQ(g.ClampFirst(7), 7);
        EXPECT_EQ(g.MakeVisibleScroll(11, 0, 100), 0);
        EXPECT_FALSE(g.Key(Qt::Key_Down, false, 0, 0, 0, false).Handled);
    }
}

// A partly filled row counts as a whole one: 11 items in 5 columns need 3 rows. The total has one
// gap more than it has rows, since there is one above the first and one below the last: 3 * 84 + 4
// * 37 = 400, exactly the panel's height. With no items the single gap of 37 remains.
TEST(GalleryGeometry, ScrollRangeCountsRowsRoundedUp)
{
    // 500 x 400 with 72-pixel pictures: 5 columns, 84 + 37 per row.
    struct Case {
        int count, rows;
    } cases[] = {{10, 2}, {15, 3}, {11, 3}, {1, 1}, {0, 0}};
    for (const Case &c : cases) {
        const TGalleryGeometry g = TGalleryGeometry::Layout(500, 400, 72, 30, c.count);
        ASSERT_EQ(g.Info.Col, 5);
        EXPECT_EQ(g.Rows(), c.rows) << c.count;
        EXPECT_EQ(g.Total(), c.rows * 84 + (c.rows + 1) * 37) << c.count;
    }
}

TEST(GalleryGeometry, HitTestsAtTheEdges)
{
    // Pictures at x = 32 + 216 c, y = 44 + 212 r, 184 x 138 with a 30-pixel
    // caption under each.
    const TGalleryGeometry g = TGalleryGeometry::Layout(692, 470, 184, 30, 5);
    // Item 4 is in column 1 of row 1: x = 32 + 216 = 248 and y = 44 + 212 = 256. The caption
    // follows directly under the picture, at 256 + 138 = 394.
    EXPECT_EQ(g.ImageRect(4, 0), QRect(248, 256, 184, 138));
    EXPECT_EQ(g.TextRect(4, 0), QRect(248, 394, 184, 30));
    // Both borders of a cell are outside it: x 32 and 216 miss while 33 and 215 hit, and y 44 and
    // 212 miss. The scroll offset is added to y first, so 45 scrolled by 212 is the same point as
    // 257 and finds item 3, and -300 is still above the content at -88.
    struct Case {
        int x, y, scroll, index;
    } cases[] = {
        {32, 100, 0, -1},  {33, 100, 0, 0},   {215, 100, 0, 0},
        {216, 100, 0, -1},                                        // the gap belongs to no one
        {250, 100, 0, 1},  {651, 100, 0, -1},                     // right of the last column
        {100, 44, 0, -1},  {100, 45, 0, 0},   {100, 200, 0, 0},   // the caption counts
        {100, 212, 0, -1}, {100, 257, 0, 3},  {500, 257, 0, -1},  // no sixth item
        {100, 45, 212, 3}, {-3, 100, 0, -1},  {100, -300, 212, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(g.ItemAt(c.x, c.y, c.scroll), c.index) << c.x << "," << c.y << " scroll " << c.scroll;
}

TEST(GalleryGeometry, FullyVisibleRowsAndTheFirstVisibleClamp)
{
    // Rows begin at 44 + 212 r and are 168 high. Unscrolled, rows 0 and 1 end at 212 and 424,
    // inside the 470 pixels. Scrolled by 100, row 0 starts at -56 and row 2 at 468, so row 1 is
    // the one fully in view.
    const TGalleryGeometry g = TGalleryGeometry::Layout(692, 470, 184, 30, 20);
    EXPECT_EQ(g.FirstFullRow(0), 0);
    EXPECT_EQ(g.LastFullRow(0), 1);
    EXPECT_EQ(g.FirstFullRow(100), 1);
    EXPECT_EQ(g.LastFullRow(100), 1);
    // 3 x 2 cells: twenty items leave item 17 at the top only when the last
    // page is full.
    EXPECT_EQ(g.ClampFirst(17), 12);
    EXPECT_EQ(g.ClampFirst(14), 14);
    EXPECT_EQ(TGalleryGeometry::Layout(692, 470, 184, 30, 7).ClampFirst(5), 0);
}

// The total is 9 * 84 + 10 * 26 = 1016, so the scroll range ends at 546. The offset moves in whole
// pitches of 110 until the item's row is fully in view, and it is held within the range.
TEST(GalleryGeometry, MakeVisibleScrollsRowByRowAndStops)
{
    // 72-pixel pictures: 7 columns, pitch 110, 60 items in 9 rows.
    const TGalleryGeometry g = TGalleryGeometry::Layout(692, 470, 72, 30, 60);
    ASSERT_EQ(g.Info.ImageHeight, 54);
    ASSERT_EQ(g.Pitch(), 110);
    const int maxScroll = g.Total() - 470;
    EXPECT_EQ(g.MakeVisibleScroll(0, maxScroll, maxScroll), 0);
    // Row 2 from the end: up three rows, until it is the first full row.
    EXPECT_EQ(g.MakeVisibleScroll(2 * 7, maxScroll, maxScroll), maxScroll - 3 * 110);
    // Row 8 ends at 990 and needs an offset of 520. Four steps reach 440, and the fifth would be
    // 550, so it is cut to 546.
    EXPECT_EQ(g.MakeVisibleScroll(59, 0, maxScroll), maxScroll);
    EXPECT_EQ(g.MakeVisibleScroll(10, 0, maxScroll), 0);  // already in view
    // A panel lower than one row: the walk ends at the end of the range.
    TGalleryGeometry low = TGalleryGeometry::Layout(692, 60, 72, 30, 60);
    // An 84-pixel row cannot be fully in view in 60 pixels, so without the stop at the end of the
    // range the search would not finish.
    EXPECT_EQ(low.MakeVisibleScroll(30, 0, 100), 100);
}

// A -1 in Sel or ScrollTo means that value is left as it is, which is how a handled key can change
// nothing. Arrows step by 1 or by a row of 3, page keys by the 6 cells of a page, and results are
// held within 0 to 19: 18 + 3 gives 19.
TEST(GalleryGeometry, Keys)
{
    // 3 x 2 cells, twenty items.
    const TGalleryGeometry g = TGalleryGeometry::Layout(692, 470, 184, 30, 20);
    const int maxScroll = g.Total() - 470;
    // Home and End without Ctrl pick from the rows fully in view: scrolled by 212 the first of
    // them is row 1, so Home selects 3, and unscrolled the last is row 1, so End selects 5. They
    // need no scrolling, so makeVisible is false. Ctrl+Home and Ctrl+End name the scroll target
    // themselves.
    struct Case {
        const char *what;
        int key;
        bool ctrl;
        int sel, scroll;
        int wantSel, wantScroll;
        bool makeVisible;
    } cases[] = {
        {"left", Qt::Key_Left, false, 4, 0, 3, -1, true},
        {"left at the first", Qt::Key_Left, false, 0, 0, -1, -1, false},
        {"right", Qt::Key_Right, false, 4, 0, 5, -1, true},
        {"right at the last", Qt::Key_Right, false, 19, 0, -1, -1, false},
        {"up", Qt::Key_Up, false, 4, 0, 1, -1, true},
        {"up in the first row", Qt::Key_Up, false, 1, 0, 0, -1, true},
        {"down beyond the end", Qt::Key_Down, false, 18, 0, 19, -1, true},
        {"page down", Qt::Key_PageDown, false, 4, 0, 10, -1, true},
        {"page up", Qt::Key_PageUp, false, 4, 0, 0, -1, true},
        {"home", Qt::Key_Home, false, 9, 212, 3, -1, false},
        {"end", Qt::Key_End, false, 0, 0, 5, -1, false},
        {"ctrl down", Qt::Key_Down, true, 0, 212, 8, -1, false},
        {"ctrl home", Qt::Key_Home, true, 9, 212, 0, 0, false},
        {"ctrl end", Qt::Key_End, true, 0, 0, 19, maxScroll, false},
        {"arrow without a selection", Qt::Key_Down, false, -1, 0, -1, -1, false},
    };
    for (const Case &c : cases) {
        const TPanelKeyResult r = g.Key(c.key, c.ctrl, c.sel, c.scroll, maxScroll, true);
        EXPECT_TRUE(r.Handled) << c.what;
        EXPECT_EQ(r.Sel, c.wantSel) << c.what;
        EXPECT_EQ(r.ScrollTo, c.wantScroll) << c.what;
        EXPECT_EQ(r.MakeVisible, c.makeVisible) << c.what;
    }
    EXPECT_FALSE(g.Key(Qt::Key_A, false, 3, 0, maxScroll, true).Handled);
}

TEST(SingleGeometry, AreasForEachStripSide)
{
    // The strip is 49 high at the top: 2, a 36-pixel thumbnail, 2 and the 9-pixel bar. At the side
    // it is 61 wide, with 48 in place of 36. The large area starts 10 pixels beyond it, hence 59
    // and 71. The bar lies on the side towards the large picture at the top, but at the outer edge
    // for the other three positions' expected areas as listed.
    struct Case {
        TThumbePos pos;
        QRect strip, large, thumbs, bar;
        int vcount, margin;
    } cases[] = {
        {tpTop, QRect(0, 0, 600, 49), QRect(0, 59, 600, 341), QRect(25, 2, 550, 36), QRect(25, 40, 550, 9),
         11, 25},
        {tpBottom, QRect(0, 351, 600, 49), QRect(0, 0, 600, 341), QRect(25, 353, 550, 36),
         QRect(25, 391, 550, 9), 11, 25},
        {tpLeft, QRect(0, 0, 61, 400), QRect(71, 0, 529, 400), QRect(11, 29, 48, 342), QRect(0, 29, 9, 342),
         9, 29},
        {tpRight, QRect(539, 0, 61, 400), QRect(0, 0, 529, 400), QRect(541, 29, 48, 342),
         QRect(591, 29, 9, 342), 9, 29},
    };
    for (const Case &c : cases) {
        // Pictures are 48 wide with a gap of 2, so 11 of them take 550 of 600 pixels and leave a
        // margin of 25 on each side. At the side each takes 36 + 2 = 38, nine take 342 of 400, and
        // the margin is 29.
        const TSingleGeometry g = TSingleGeometry::Layout(600, 400, c.pos, 48, 2, 30, 20);
        EXPECT_EQ(g.Strip(), c.strip) << c.pos;
        EXPECT_EQ(g.LargeArea(), c.large) << c.pos;
        EXPECT_EQ(g.ThumbArea(), c.thumbs) << c.pos;
        EXPECT_EQ(g.BarBounds(), c.bar) << c.pos;
        EXPECT_EQ(g.Info.vcount, c.vcount) << c.pos;
        EXPECT_EQ(g.Info.Margin, c.margin) << c.pos;
        EXPECT_EQ(g.ThumbsShown(0), c.vcount) << c.pos;
        const QRect large = g.LargeArea();
        // The picture gives up the lowest 30 pixels of the large area to its caption.
        EXPECT_EQ(g.PictureRect(), QRect(large.left(), large.top(), large.width(), large.height() - 30))
            << c.pos;
    }
    // Fewer items than room: the strip is centred on them.
    const TSingleGeometry few = TSingleGeometry::Layout(600, 400, tpTop, 48, 2, 30, 3);
    EXPECT_EQ(few.Info.vcount, 3);
    // Three pictures take 150 pixels, and (600 - 150) / 2 = 225.
    EXPECT_EQ(few.Info.Margin, 225);
    // No room.
    const TSingleGeometry none = TSingleGeometry::Layout(0, 0, tpTop, 48, 2, 30, 3);
    EXPECT_EQ(none.Info.vcount, 0);
    EXPECT_EQ(none.ItemAt(5, 5, 0, -1), -1);
}

TEST(SingleGeometry, HitTestsAndScrolling)
{
    const TSingleGeometry g = TSingleGeometry::Layout(600, 400, tpTop, 48, 2, 30, 20);
    // Thumbnail k starts at 25 + 50 k, so x 74 belongs to the first and 75 to the second. At x 574
    // the slot is 549 / 50 = 10, which with the first item at 5 gives 15. A point on the large
    // picture answers with the selection, or -1 without one.
    struct Case {
        int x, y, first, sel, index;
    } cases[] = {
        {25, 10, 0, -1, 0},   {74, 10, 0, -1, 0},  // the gap after a picture is that picture's
        {75, 10, 0, -1, 1},   {24, 10, 0, -1, -1},
        {574, 10, 5, -1, 15}, {300, 45, 0, -1, -1},   // the bar's row
        {300, 200, 0, 4, 4},  {300, 200, 0, -1, -1},  // the large picture is the selected one
        {300, 52, 0, 4, -1},                          // between strip and large picture
    };
    for (const Case &c : cases)
        EXPECT_EQ(g.ItemAt(c.x, c.y, c.first, c.sel), c.index) << c.x << "," << c.y;

    // The last full strip starts at 20 - 11 = 9. ThumbsShown does not clamp its argument: starting
    // at 15, five items are left.
    EXPECT_EQ(g.ClampFirst(15), 9);
    EXPECT_EQ(g.ThumbsShown(15), 5);
    EXPECT_EQ(g.MakeVisibleFirst(3, 5), 3);
    // Item 16 lies past the strip 5 to 15, so the strip moves just far enough to show it last: 16
    // - 11 + 1 = 6. Item 10 is already shown and changes nothing, and item 3, before the strip,
    // becomes its first.
    EXPECT_EQ(g.MakeVisibleFirst(16, 5), 6);
    EXPECT_EQ(g.MakeVisibleFirst(10, 5), 5);
}

// The strip shows 11 of 20 items. End picks the last one shown, 0 + 11 - 1 = 10, and Home the
// first. Page keys move by a full 11, unlike the list's page less one, and stop at 0 and 19. With
// Ctrl the strip scrolls too, to 9 at most, which is 20 - 11.
TEST(SingleGeometry, Keys)
{
    const TSingleGeometry g = TSingleGeometry::Layout(600, 400, tpTop, 48, 2, 30, 20);
    struct Case {
        const char *what;
        int key;
        bool ctrl;
        int sel, first, wantSel, wantScroll;
    } cases[] = {
        {"end", Qt::Key_End, false, 0, 0, 10, -1},
        {"end with the strip at the end", Qt::Key_End, false, 12, 9, 19, -1},
        {"home", Qt::Key_Home, false, 12, 4, 4, -1},
        {"ctrl end", Qt::Key_End, true, 0, 0, 19, 9},
        {"ctrl home", Qt::Key_Home, true, 12, 4, 0, 0},
        {"left", Qt::Key_Left, false, 5, 0, 4, -1},
        {"left at the first", Qt::Key_Left, false, 0, 0, -1, -1},
        {"page down", Qt::Key_PageDown, false, 5, 0, 16, -1},
        {"page down beyond", Qt::Key_PageDown, false, 15, 9, 19, -1},
        {"page up", Qt::Key_PageUp, false, 5, 0, 0, -1},
    };
    for (const Case &c : cases) {
        const TPanelKeyResult r = g.Key(c.key, c.ctrl, c.sel, c.first, true);
        EXPECT_TRUE(r.Handled) << c.what;
        EXPECT_EQ(r.Sel, c.wantSel) << c.what;
        EXPECT_EQ(r.ScrollTo, c.wantScroll) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Play control bar

TEST(PlayBarGeometry, SegmentsMarkAndClicks)
{
    // The default margins of 50 and 20 leave a track of 645 - 70 = 575 pixels.
    TPlayBarGeometry g;
    g.Width = 645;
    g.Seg = 12;
    g.Max = 60;
    // 575 pixels in 12: lines 47 or 48 apart, each at k / 12 of the track.
    const std::vector<int> lines = g.SegLines();
    ASSERT_EQ(lines.size(), 12u);
    // Each line is computed from the track's start and not by adding a rounded step; adding 47
    // twelve times would end at 614 instead of 625.
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(lines[k], 50 + 575 * int(k + 1) / 12);
    EXPECT_EQ(lines.back(), 625) << "the last line at the track's end";
    // The lower band starts at y 15 and takes the remaining 16 of the 31 pixels.
    EXPECT_EQ(g.ClickArea(), QRect(50, 15, 575, 16));
    struct Case {
        // The position is rounded to the nearest: x 55 is 5 pixels in, 5 * 60 / 575 = 0.52, which
        // gives 1. Points left of the margin or past the track are held to 0 and 60.
        int x, pos;
    } clicks[] = {{340, 30}, {50, 0}, {625, 60}, {55, 1}, {10, 0}, {900, 60}};
    for (const Case &c : clicks)
        EXPECT_EQ(g.PosAt(c.x), c.pos) << c.x;
    g.Pos = 30;
    // The mark is 2 pixels wide and centred, so its left edge is one pixel before the position: 50
    // + 287 - 1 = 336.
    EXPECT_EQ(g.MarkX(), 50 + 575 * 30 / 60 - 1);
    g.Pos = 500;  // beyond Max: the mark stays at the end
    EXPECT_EQ(g.MarkX(), 50 + 575 - 1);
}

// Checks each divisor that can be zero or negative: the number of segments, the maximum and the
// track. Each query must then fall back to the left margin, position 0 or an empty result.
TEST(PlayBarGeometry, EmptySegmentsRangesAndTracks)
{
    TPlayBarGeometry g;
    g.Width = 645;
    g.Seg = 0;
    EXPECT_TRUE(g.SegLines().empty());
    EXPECT_EQ(g.SegX(1), 50);
    g.Seg = -3;
    EXPECT_TRUE(g.SegLines().empty());
    g.Seg = 12;
    g.Max = 0;
    g.Pos = 5;
    // With Max at 0 the mark stays at the margin whatever Pos holds, still centred and so one
    // pixel before it.
    EXPECT_EQ(g.MarkX(), 50 - 1);
    EXPECT_EQ(g.PosAt(340), 0);
    g.Max = 60;
    // The track is now 60 - 70 = -10 pixels, which must count as empty and not make lines or
    // positions run backwards.
    g.Width = 60;  // narrower than the margins
    EXPECT_EQ(g.SegX(3), 50);
    EXPECT_EQ(g.PosAt(55), 0);
    EXPECT_TRUE(g.ClickArea().isEmpty());
}
