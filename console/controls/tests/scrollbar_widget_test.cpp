// The thin scroll bar as a widget: the mouse, its notifications and its
// drawing.
#include <gtest/gtest.h>

#include "controlstestsupport.h"
#include "mythinscrollbar.h"

#include <QSignalSpy>
#include <QTest>

namespace {
struct VerticalBar {
    TMyThinScrollbar bar;
    VerticalBar(int maxRange, int viewRange)
    {
        bar.setGeometry(0, 0, 9, 170);
        bar.show();
        bar.SetRange(maxRange, viewRange);
    }
    // Read from the current metrics at each call, so it follows the thumb after a change of
    // position or range.
    int ThumbMiddle() const { return bar.Metrics().BarStart() + bar.Metrics().BarLen() / 2; }
};
}  // namespace

TEST(ThinScrollbarWidget, DraggingRaisesPosChangeOnEveryMoveAndEndsAtTheRangeEnd)
{
    // A range of 20 with 8 in view lets the position run from 0 to 12.
    VerticalBar v(20, 8);
    QSignalSpy moved(&v.bar, &TMyThinScrollbar::PosChange);
    QTest::mousePress(&v.bar, Qt::LeftButton, {}, QPoint(4, v.ThumbMiddle()));
    EXPECT_EQ(v.bar.DrawState(), TMyThinScrollbar::dsDown);
    QTest::mouseMove(&v.bar, QPoint(4, 90));
    // Far beyond the bar's 170 pixels: the drag goes on outside the widget, and the position stops
    // at 20 - 8 = 12.
    QTest::mouseMove(&v.bar, QPoint(4, 400));
    // One signal for each of the two moves; the press that took hold of the thumb raised none.
    EXPECT_EQ(moved.count(), 2);
    EXPECT_EQ(v.bar.Pos(), v.bar.MaxRange() - v.bar.ViewRange());
    QTest::mouseRelease(&v.bar, Qt::LeftButton, {}, QPoint(4, 400));
    EXPECT_EQ(v.bar.DrawState(), TMyThinScrollbar::dsNormal);  // released off the thumb
    EXPECT_FALSE(v.bar.Metrics().Dragging());
}

TEST(ThinScrollbarWidget, TrackClicksPageAndProgramWritesStayQuiet)
{
    VerticalBar v(20, 8);
    v.bar.SetPageSize(8);
    QSignalSpy moved(&v.bar, &TMyThinScrollbar::PosChange);
    v.bar.SetPos(5);
    EXPECT_EQ(moved.count(), 0);
    // The click is near the lower end, below the thumb. A page of 8 from position 5 would give 13,
    // which is clamped to 12.
    QTest::mouseClick(&v.bar, Qt::LeftButton, {}, QPoint(4, 169));
    EXPECT_EQ(v.bar.Pos(), 12);
    EXPECT_EQ(moved.count(), 1);

    v.bar.SetRange(8, 8);  // thumb hidden: clicks do nothing
    QTest::mouseClick(&v.bar, Qt::LeftButton, {}, QPoint(4, 5));
    EXPECT_EQ(moved.count(), 1);
    // With range and view equal, 0 is the only position left. SetRange took it there from 12
    // without a signal, as the count above shows.
    EXPECT_EQ(v.bar.Pos(), 0);
}

TEST(ThinScrollbarWidget, ThumbLooksHotUnderTheMouse)
{
    VerticalBar v(20, 8);
    HoverAt(v.bar, QPoint(4, v.ThumbMiddle()));
    EXPECT_EQ(v.bar.DrawState(), TMyThinScrollbar::dsHot);
    // At position 0 the thumb is at the top, so y = 165 is bare track: being over the bar is not
    // enough to look hot.
    HoverAt(v.bar, QPoint(4, 165));
    EXPECT_EQ(v.bar.DrawState(), TMyThinScrollbar::dsNormal);
    HoverAt(v.bar, QPoint(4, v.ThumbMiddle()));
    // Leaving brings no further mouse move, so the leave event itself has to end the hot state.
    LeaveControl(v.bar);
    EXPECT_EQ(v.bar.DrawState(), TMyThinScrollbar::dsNormal);
}

TEST(ThinScrollbarWidget, DrawingMatchesTheGoldenPictures)
{
    TMyThinScrollbar vertical;
    vertical.setGeometry(0, 0, 9, 60);
    vertical.SetRange(20, 8);
    // Halfway between 0 and 12, so the picture has track on both sides of the thumb.
    vertical.SetPos(6);
    EXPECT_TRUE(MatchesGolden(GrabControl(vertical, QStringLiteral("scrollbar_vertical")),
                              QStringLiteral("scrollbar_vertical")));

    TMyThinScrollbar horizontal;
    horizontal.SetKind(TMyThinScrollbar::sbHorizontal);
    horizontal.setGeometry(0, 0, 60, 9);
    horizontal.SetRange(20, 8);
    horizontal.SetPos(6);
    EXPECT_TRUE(MatchesGolden(GrabControl(horizontal, QStringLiteral("scrollbar_horizontal")),
                              QStringLiteral("scrollbar_horizontal")));

    // A view larger than the range: the track alone, the two halves of its
    // gradient side by side.
    vertical.SetRange(5, 8);
    const QImage bare = GrabControl(vertical, QStringLiteral("scrollbar_bare"));
    EXPECT_NEAR(qRed(bare.pixel(0, 30)), 65, 2);
    EXPECT_NEAR(qRed(bare.pixel(4, 30)), 73, 2);
    // The same column at both ends: the colours change across the bar and not along it.
    EXPECT_EQ(bare.pixel(4, 0), bare.pixel(4, 59));
}
