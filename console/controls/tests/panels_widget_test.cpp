// The caption panel, the play panel and the play control bar as widgets.
#include <gtest/gtest.h>

#include "controlcolors.h"
#include "controlstestsupport.h"
#include "mycaptionpanel.h"
#include "myplaycontrolbar.h"
#include "myplaypanel.h"
#include "tilegrid.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {
// A 200 x 150 panel in a window, with a visible 28-pixel caption bar and
// its button, two children, the second hidden.
struct CaptionFixture : ::testing::Test {
    // The panel and both labels are heap children of window, which deletes them as its children.
    // Members are destroyed in reverse order, so the spies go first, while the panel still exists,
    // and window goes last. Keep window as the first member.
    QWidget window;
    TMyCaptionPanel &panel = *new TMyCaptionPanel(&window);
    QLabel *shown = new QLabel(QStringLiteral("shown"), &panel);
    QLabel *hidden = new QLabel(QStringLiteral("hidden"), &panel);
    QSignalSpy minimized{&panel, &TMyCaptionPanel::Minimize};
    QSignalSpy maximized{&panel, &TMyCaptionPanel::Maximize};
    QSignalSpy ended{&panel, &TMyCaptionPanel::EndCollapsExpand};

    // The spies already listen while this setup runs, and the tests count signals from zero
    // without clearing first. Nothing here may therefore collapse or expand the panel.
    CaptionFixture()
    {
        TMyPanelCaption *c = panel.PanelCaption();
        c->SetHeight(28);
        c->SetVisible(true);
        c->SetMinMaxButton(true);
        c->SetText(QStringLiteral("Door stations"));
        c->SetColor(QColor(9, 147, 238));
        c->SetCloseColor(QColor(60, 60, 60));
        c->SetMinMaxButtonColor(Qt::white);
        c->SetMinMaxButtonHoverColor(Qt::yellow);
        panel.SetColor(QColor(20, 20, 20));
        auto *layout = new QVBoxLayout(&panel);
        layout->addWidget(shown);
        layout->addWidget(hidden);
        // An explicit hide() before window.show() is what keeps this label out of sight, since
        // show() brings up the children that were not hidden explicitly. It gives the collapse a
        // child that must not reappear on expanding.
        hidden->hide();
        // The window has no layout of its own, so this geometry stays as set and only the panel
        // itself changes its height.
        panel.setGeometry(0, 0, 200, 150);
        window.resize(200, 300);
        window.show();
    }
    // y = 14 lies inside the 26 pixels that the bar takes. The default x of 120 is far from the
    // button, which is drawn near the left end.
    void ClickCaption(int x = 120) { QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(x, 14)); }
};
}  // namespace

TEST_F(CaptionFixture, ACaptionClickCollapsesAndExpandsAgain)
{
    EXPECT_EQ(panel.FullHeight(), 150);
    ClickCaption();
    EXPECT_TRUE(panel.Collaps());
    // A caption height of 28 leaves a collapsed panel of 26, two less than the value written. The
    // top margin in ChildrenGoBelowTheBar follows the same 26.
    EXPECT_EQ(panel.height(), 26);
    EXPECT_EQ(panel.FullHeight(), 150);
    // isHidden() tells the label's own state, whether or not its parents are on screen, so it
    // shows what the collapse did to this child.
    EXPECT_TRUE(shown->isHidden());
    EXPECT_EQ(minimized.count(), 1);
    EXPECT_EQ(ended.count(), 1);

    ClickCaption(5);  // anywhere on the bar
    EXPECT_FALSE(panel.Collaps());
    EXPECT_EQ(panel.height(), 150);
    EXPECT_FALSE(shown->isHidden());
    EXPECT_TRUE(hidden->isHidden());  // hidden before the collapse: stays so
    EXPECT_EQ(maximized.count(), 1);
    EXPECT_EQ(ended.count(), 2);

    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(100, 60));  // below the bar
    EXPECT_FALSE(panel.Collaps());
    // Without the button the bar no longer reacts, so the same click that collapsed the panel
    // above leaves it expanded.
    panel.PanelCaption()->SetMinMaxButton(false);
    ClickCaption();
    EXPECT_FALSE(panel.Collaps());
}

TEST_F(CaptionFixture, WritingTheCurrentStateOnlyEnds)
{
    // The panel is already expanded. Neither Minimize nor Maximize may come, which the sum of 0
    // checks for both at once, yet the end is still announced, so a caller that waits for it is
    // not left waiting.
    panel.SetCollaps(false);
    EXPECT_EQ(minimized.count() + maximized.count(), 0);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(CaptionFixture, HeightWritesWhileCollapsedKeepTheFullHeight)
{
    panel.SetHeight(180);
    EXPECT_EQ(panel.FullHeight(), 180);
    panel.SetCollaps(true);
    // A height written while collapsed must not become the full height. Expanding below returns to
    // 180, the last height written while expanded, and not to 40 or the original 150.
    panel.SetHeight(40);
    EXPECT_EQ(panel.FullHeight(), 180);
    panel.SetCollaps(false);
    EXPECT_EQ(panel.height(), 180);
}

TEST_F(CaptionFixture, StepsRunOnATimerAndTakeTheCollapseColour)
{
    // A step count of 0 acts as a single step: the change is made within the call, with no run
    // during which the collapse colour would show.
    panel.SetCollapsSteps(0);
    panel.SetCollapsColor(Qt::gray);
    const QColor before = panel.Color();
    panel.SetCollaps(true);
    EXPECT_EQ(panel.Color(), before);  // one step: the colour stays
    panel.SetCollaps(false);

    panel.SetCollapsSteps(3);
    panel.SetCollapsDelay(1);
    // The single-step pair above has already raised both signals, so they are cleared to count the
    // timed run alone.
    ended.clear();
    maximized.clear();
    // With three steps the call returns while the run is still going on: the collapse colour is
    // already set, but the end has not been announced.
    panel.SetCollaps(true);
    EXPECT_TRUE(panel.IsCollapsing());
    EXPECT_EQ(ended.count(), 0);
    EXPECT_EQ(panel.Color(), QColor(Qt::gray));
    panel.SetCollaps(false);  // ignored while running, but announced
    // Maximize is raised although the panel goes on to collapse, so a listener can't take the
    // signal as proof that the panel expands.
    EXPECT_EQ(maximized.count(), 1);
    // qWaitFor runs the event loop, without which the timer would not fire. It returns as soon as
    // the run is over, and 2000 ms is only the upper limit. The test stops here on a timeout
    // because the checks below need the finished state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.IsCollapsing(); }, 2000));
    EXPECT_TRUE(panel.Collaps());
    EXPECT_EQ(panel.height(), 26);
    // One end for the whole run: the write that was ignored adds none of its own.
    EXPECT_EQ(ended.count(), 1);
    panel.SetCollaps(false);
    // This is checked before the event loop runs again, so the old colour must come back as the
    // expansion starts and not when it ends.
    EXPECT_EQ(panel.Color(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.IsCollapsing(); }, 2000));
    EXPECT_EQ(panel.height(), 150);
    EXPECT_FALSE(shown->isHidden());
}

TEST_F(CaptionFixture, ChildrenGoBelowTheBar)
{
    EXPECT_EQ(panel.contentsMargins().top(), 26);
    // The layout may add margins of its own to the panel's contents margin, so 26 is a lower bound
    // for the label and not its exact place.
    EXPECT_GE(shown->y(), 26);
    panel.PanelCaption()->SetVisible(false);
    EXPECT_EQ(panel.contentsMargins().top(), 0);
}

TEST_F(CaptionFixture, BarColourButtonAndHover)
{
    QImage img = GrabControl(panel, QStringLiteral("caption_expanded"));
    // The comparison is exact, so the sampled point has to lie on plain bar, right of both the
    // button and the caption text.
    EXPECT_EQ(QColor(img.pixel(150, 10)), QColor(9, 147, 238));
    // The button points down while expanded: its wide edge at h = 12.
    EXPECT_EQ(QColor(img.pixel(14, 13)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(150, 100)), QColor(20, 20, 20));
    HoverAt(panel, QPoint(12, 13));
    EXPECT_TRUE(panel.MinMaxHover());
    img = GrabControl(panel, QStringLiteral("caption_hover"));
    // The same pixel as before the hover: the button keeps its shape and place, and only its
    // colour changes from white to yellow.
    EXPECT_EQ(QColor(img.pixel(14, 13)), QColor(Qt::yellow));
    LeaveControl(panel);
    EXPECT_FALSE(panel.MinMaxHover());

    panel.SetCollaps(true);
    // The step count is left at its default here, and the collapse is complete when SetCollaps
    // returns. The picture can be taken without waiting and is 26 high.
    img = GrabControl(panel, QStringLiteral("caption_collapsed"));
    EXPECT_EQ(img.height(), 26);
    EXPECT_EQ(QColor(img.pixel(150, 10)), QColor(60, 60, 60));
    EXPECT_EQ(QColor(img.pixel(14, 15)), QColor(Qt::white));  // pointing up: wide edge at h + 4 = 16
}

// ---------------------------------------------------------------------------

TEST(PlayPanel, LeavesItsAreaToTheVideoWhilePlayingAndPaintsTwice)
{
    TMyPlayPanel panel;
    panel.resize(40, 30);
    panel.SetColor(QColor(10, 20, 30));
    QSignalSpy painted(&panel, &TMyPlayPanel::Paint);
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    // The empty render flags keep Qt from filling the widget's background itself. Whatever colour
    // replaces the magenta was painted by the panel, and magenta that remains marks an area it
    // left alone.
    panel.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(QColor(img.pixel(20, 15)), QColor(10, 20, 30));
    // One render raises Paint twice. The second render below brings the count to 4, so playing
    // stops the background fill but not the notifications.
    EXPECT_EQ(painted.count(), 2);

    panel.SetPlaying(true);
    img.fill(Qt::magenta);
    panel.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(QColor(img.pixel(20, 15)), QColor(Qt::magenta));
    EXPECT_EQ(painted.count(), 4);

    QSignalSpy clicks(&panel, &TMyPlayPanel::Click);
    QSignalSpy doubles(&panel, &TMyPlayPanel::DblClick);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseDClick(&panel, Qt::LeftButton, {}, QPoint(5, 5));
    // mouseDClick sends presses and releases of its own besides the double click, so only a lower
    // bound is set for the clicks.
    EXPECT_GE(clicks.count(), 1);
    EXPECT_EQ(doubles.count(), 1);
}

// ---------------------------------------------------------------------------

TEST(PlayControlBar, AClickSeeksAndProgramWritesStayQuiet)
{
    TMyPlayControlBar bar;
    bar.resize(645, 31);
    bar.SetSeg(12);
    bar.SetMax(60);
    QSignalSpy moved(&bar, &TMyPlayControlBar::PosChange);
    bar.SetPos(10);
    EXPECT_EQ(moved.count(), 0);
    // x = 340 stands for half of the range, 30 of 60. y = 20 lies below the label band, where a
    // click seeks.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(340, 20));
    EXPECT_EQ(bar.Pos(), 30);
    EXPECT_EQ(moved.count(), 1);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(340, 5));  // the label band
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(30, 20));  // the left margin
    EXPECT_EQ(moved.count(), 1);
    bar.SetPos(500);
    EXPECT_EQ(bar.Pos(), 60);
    // Lowering the maximum pulls the position along: it stood at 60, clamped from 500, and becomes
    // 20.
    bar.SetMax(20);
    EXPECT_EQ(bar.Pos(), 20);
    bar.SetPos(-3);
    EXPECT_EQ(bar.Pos(), 0);
}

TEST(PlayControlBar, LabelsNeverOverlap)
{
    TMyPlayControlBar bar;
    bar.resize(300, 31);
    bar.SetSeg(10);
    QStringList labels;
    for (int k = 0; k <= 10; ++k)
        labels << QStringLiteral("00:%1:00").arg(k, 2, 10, QLatin1Char('0'));
    // An empty text must yield no rectangle at all, which the check against index 4 in the loop
    // relies on.
    labels[4].clear();
    const std::vector<TPlayBarGeometry::TLabel> shown =
        bar.Geometry().LabelRects(QFontMetrics(bar.LabelFont()), labels);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().Index, 0);
    // Holds the first pixel past the previous label. A label at 10 with a width of 40 gives 50,
    // and the next must start at 51 or later, so at least one pixel stays free between two labels.
    int right = 0;
    for (const TPlayBarGeometry::TLabel &l : shown) {
        EXPECT_GT(l.Rect.left(), right) << l.Index;
        EXPECT_NE(l.Index, 4);
        right = l.Rect.left() + l.Rect.width();
    }
    EXPECT_LT(shown.size(), labels.size());  // 24-pixel segments: some labels give way
    bar.SetSagLableList(labels);
    GrabControl(bar, QStringLiteral("playbar_labels"));
}

// The record page's scales on bars of several widths: every time label is
// centred on its tick, and the mark passes that tick at the label's time.
TEST(PlayControlBar, EachTimeLabelStandsOnItsTickWhereTheMarkShowsThatTime)
{
    TMyPlayControlBar bar;
    const QFontMetrics fm(bar.LabelFont());
    const TPlayBarScale scales[] = {IdlePlayBarScale(), PlayBarScale(95), PlayBarScale(7),
                                    PlayBarScale(3599)};
    for (const int width : {645, 700, 1013}) {
        for (const TPlayBarScale &scale : scales) {
            SCOPED_TRACE(QStringLiteral("%1 px, up to %2").arg(width).arg(scale.Labels.last()).toStdString());
            bar.resize(width, 31);
            bar.SetMax(scale.Max);
            bar.SetSeg(scale.Segments);
            // A copy, taken after the width and the scale are set. Writing g.Pos below moves the
            // mark in this copy only and leaves the bar as it is.
            TPlayBarGeometry g = bar.Geometry();
            const std::vector<int> ticks = g.SegLines();
            const auto labels = g.LabelRects(fm, scale.Labels);
            ASSERT_GE(labels.size(), 2u);
            for (const TPlayBarGeometry::TLabel &l : labels) {
                // SegLines leaves out the line at zero, so label 0 stands on the left margin and
                // label 3 on ticks[2].
                const int tick = l.Index == 0 ? g.LeftMargin : ticks[l.Index - 1];
                // Halving the width in whole pixels can shift the centre, hence the tolerance of
                // one pixel.
                EXPECT_LE(std::abs(l.Rect.left() + l.Rect.width() / 2 - tick), 1) << l.Index;
                const QStringList ms = scale.Labels[l.Index].split(':');
                // Minutes and seconds are summed without carrying: "01:40" gives 100, and the idle
                // scale's "00:60" gives 60, which is just its maximum.
                const int seconds = ms[0].toInt() * 60 + ms[1].toInt();
                EXPECT_LE(seconds, scale.Max) << "the bar reaches " << scale.Labels[l.Index].toStdString();
                g.Pos = seconds;
                // MarkX is the left edge of the mark, so half its width is added to get the
                // middle. Unlike the labels, the mark must meet the tick exactly.
                EXPECT_EQ(g.MarkX() + g.MarkWidth / 2, tick) << scale.Labels[l.Index].toStdString();
            }
        }
    }
}

TEST(PlayControlBar, DrawingMatchesTheGoldenPicture)
{
    TMyPlayControlBar bar;
    bar.resize(160, 31);
    bar.SetSeg(5);
    // The maximum goes before the position, because SetPos clamps to the maximum in force at that
    // moment.
    bar.SetMax(60);
    bar.SetPos(20);
    EXPECT_TRUE(
        MatchesGolden(GrabControl(bar, QStringLiteral("playbar_golden")), QStringLiteral("playbar_golden")));
}
