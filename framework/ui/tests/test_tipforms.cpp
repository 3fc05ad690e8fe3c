// Progress tip and tip window, offscreen.
#include "guiapp.h"
#include "tipforms.h"
#include "uistrings.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Counts the paint events delivered to a widget it is installed on as an event filter, which tells
// a repaint of the bar from one of the label.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // Returning false passes the event on, so the watched widget still paints while it is
        // counted.
        return false;
    }
};

// Halves go to the even neighbour, so 12.5 gives 12 but 37.5 gives 38; plain rounding up would
// give 13 for the first. A maximum of zero or less yields 0 instead of a division.
TEST(ProgressTip, Percentages)
{
    struct {
        int pos, max, percent;
    } cases[] = {{1, 3, 33},
                 {2, 3, 67},
                 {0, 5, 0},
                 {5, 5, 100},
                 {1, 8, 12} /* 12.5: halves go to even */,
                 {3, 8, 38} /* 37.5 */,
                 {1, 200, 0} /* 0.5 */,
                 {3, 200, 2} /* 1.5 */,
                 {7, 0, 0},
                 {7, -3, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ProgressPercent(c.pos, c.max), c.percent) << c.pos << "/" << c.max;
}

// Follows the one shared progress window through creation, reuse, hiding and a fresh creation. The
// pointer comparison proves reuse, since a second window could show the same text and value.
TEST(ProgressTip, SharedWindowLifecycle)
{
    TestApp();
    HideProgressTip();  // nothing shown: nothing happens
    EXPECT_EQ(CurrentProgressTip(), nullptr);

    ShowProgressTip(QStringLiteral("Checking IP:127.0.0.2"), 1, 3);
    TProgressTipForm *tip = CurrentProgressTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->windowTitle(), QStringLiteral("  Tip"));
    EXPECT_EQ(tip->ProgressBar->value(), 33);
    EXPECT_EQ(tip->ProgressBar->width(), 390);
    EXPECT_EQ(tip->Label_Tip->text(), QStringLiteral("Checking IP:127.0.0.2"));
    EXPECT_TRUE(tip->windowFlags() & Qt::WindowStaysOnTopHint);

    ShowProgressTip(QStringLiteral("next"), 2, 3);
    EXPECT_EQ(CurrentProgressTip(), tip);  // reused
    EXPECT_EQ(tip->ProgressBar->value(), 67);

    // Out of range counts stay within the bar.
    ShowProgressTip(QStringLiteral("over"), 9, 3);
    EXPECT_EQ(tip->ProgressBar->value(), 100);

    // Hiding deletes the window at once, so the tip pointer taken above must not be used from here
    // on.
    HideProgressTip();
    EXPECT_EQ(CurrentProgressTip(), nullptr);
    ShowProgressTip(QStringLiteral("again"), 0, 10);
    // Asserted rather than expected because the next line dereferences the pointer.
    ASSERT_NE(CurrentProgressTip(), nullptr);
    EXPECT_EQ(CurrentProgressTip()->ProgressBar->value(), 0);
    HideProgressTip();
}

TEST(ProgressTip, SamePercentageRepaintsOnlyTheLabel)
{
    TestApp();
    ShowProgressTip(QStringLiteral("a"), 1, 3);
    TProgressTipForm *tip = CurrentProgressTip();
    // SetPos repaints at once only when the window is exposed. Without this wait the counts below
    // would stay at zero whatever SetPos did.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
    QCoreApplication::processEvents();  // the paints of the first show, before the counting starts
    PaintCounter bar, label;
    tip->ProgressBar->installEventFilter(&bar);
    tip->Label_Tip->installEventFilter(&label);

    // 10 of 30 is 33 percent, the value 1 of 3 already set, so only the label is painted. No event
    // loop runs before the checks, so the counts come from SetPos itself.
    tip->SetPos(QStringLiteral("b"), 10, 30);  // 33 again
    EXPECT_EQ(bar.paints, 0);
    EXPECT_GE(label.paints, 1);
    EXPECT_EQ(tip->Label_Tip->text(), QStringLiteral("b"));

    tip->SetPos(QStringLiteral("c"), 2, 3);  // moved: whole window at once
    // A lower bound is enough here, as one repaint of the window may reach a child more than once.
    EXPECT_GE(bar.paints, 1);
    EXPECT_EQ(tip->ProgressBar->value(), 67);
    HideProgressTip();
}

TEST(TipWindow, WidthFollowsTheMessage)
{
    TestApp();
    TTipForm *tip = GetTipForm();
    // Measured with the tip's own font, the one its width calculation uses, so the expected widths
    // hold whichever font the system supplies.
    const QFontMetrics fm(tip->font());
    ShowTipMsg(QStringLiteral("Hi"), 0);
    // The width is the text plus 60 with a minimum of 200, so 140 is the turning point. This guard
    // and the one for the long text make sure that each message falls on its intended side.
    ASSERT_LT(fm.horizontalAdvance(QStringLiteral("Hi")), 140);
    EXPECT_EQ(tip->width(), 200);
    EXPECT_EQ(tip->height(), 99);

    const QString longText = QStringLiteral("Downloading IP Call Table ... please wait a moment");
    const int w = fm.horizontalAdvance(longText);
    ASSERT_GT(w, 140);
    ShowTipMsg(longText, 0);
    EXPECT_EQ(tip->width(), w + 60);
    EXPECT_EQ(tip->Label_Tip->text(), longText);
    // The label fills the whole window, which shows that the resize reached it as well.
    EXPECT_EQ(tip->Label_Tip->geometry(), tip->rect());
    // The rounded shape follows the new width: corners are cut off.
    EXPECT_FALSE(tip->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(tip->mask().contains(QPoint(tip->width() - 1, 0)));
    EXPECT_TRUE(tip->mask().contains(QPoint(tip->width() / 2, 50)));
    HideTipMsg();
}

// A wait time of 0 leaves the window up without a timer, while a positive one arms it. The window
// is hidden and never replaced, so the same pointer stays valid throughout.
TEST(TipWindow, TimerAndHide)
{
    TestApp();
    TTipForm *tip = GetTipForm();
    ShowTipMsg(QStringLiteral("Reading from device ..."), 0);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_FALSE(tip->Timer->isActive());  // stays until HideTipMsg

    ShowTipMsg(QStringLiteral("Reading from device ..."), 5000);
    EXPECT_TRUE(tip->Timer->isActive());
    EXPECT_EQ(tip->Timer->interval(), 5000);
    // A second message while visible changes text and restarts the timer.
    ShowTipMsg(QStringLiteral("Writing to device ..."), 3000);
    EXPECT_EQ(GetTipForm(), tip);
    EXPECT_EQ(tip->Timer->interval(), 3000);
    EXPECT_TRUE(tip->Timer->isActive());
    EXPECT_EQ(tip->Label_Tip->text(), QStringLiteral("Writing to device ..."));

    HideTipMsg();
    EXPECT_FALSE(tip->isVisible());

    // The timer hides the window once the loop runs.
    ShowTipMsg(QStringLiteral("short"), 20);
    EXPECT_TRUE(tip->isVisible());
    // Returns as soon as the window is hidden; the 10 seconds are only a ceiling for a slow
    // machine, far above the 20 ms timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->isVisible(); }, 10000));
    EXPECT_FALSE(tip->Timer->isActive());
    // The same window serves the next message.
    ShowTipMsg(QStringLiteral("again"), 0);
    EXPECT_EQ(GetTipForm(), tip);
    EXPECT_TRUE(tip->isVisible());
    HideTipMsg();
}

}  // namespace
