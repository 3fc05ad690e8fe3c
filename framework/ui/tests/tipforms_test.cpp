// Progress tip and tip window, offscreen.
#include "guiapp.h"
#include "tipforms.h"
#include "uistrings.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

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

    HideProgressTip();
    EXPECT_EQ(CurrentProgressTip(), nullptr);
    ShowProgressTip(QStringLiteral("again"), 0, 10);
    ASSERT_NE(CurrentProgressTip(), nullptr);
    EXPECT_EQ(CurrentProgressTip()->ProgressBar->value(), 0);
    HideProgressTip();
}

// The progress window opens over the middle of the window that started the
// work, wherever that window is, and inside the screen.
TEST(ProgressTip, OpensOverTheWindowThatStartedIt)
{
    TestApp();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *Name;
        QRect Window;
    } cases[] = {{"left", QRect(screen.left() + 20, screen.top() + 40, 500, 300)},
                 {"right", QRect(screen.right() - 620, screen.top() + 300, 600, 320)},
                 {"corner", QRect(screen.right() - 200, screen.bottom() - 120, 180, 100)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget window;
        window.setGeometry(c.Window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_EQ(QApplication::activeWindow(), &window);
        ShowProgressTip(QStringLiteral("Download to device:Gate"), 1, 3);
        TProgressTipForm *tip = CurrentProgressTip();
        ASSERT_NE(tip, nullptr);
        const QRect at = tip->frameGeometry();
        EXPECT_TRUE(screen.contains(at)) << at.x() << "," << at.y();
        if (at.width() <= c.Window.width() && at.height() <= c.Window.height())
            EXPECT_LE((at.center() - window.frameGeometry().center()).manhattanLength(), 2);
        else
            EXPECT_TRUE(at.intersects(window.frameGeometry()));
        HideProgressTip();
    }
}

TEST(ProgressTip, SamePercentageRepaintsOnlyTheLabel)
{
    TestApp();
    ShowProgressTip(QStringLiteral("a"), 1, 3);
    TProgressTipForm *tip = CurrentProgressTip();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
    QCoreApplication::processEvents();  // the paints of the first show, before the counting starts
    TPaintCounter bar(*tip->ProgressBar), label(*tip->Label_Tip);

    tip->SetPos(QStringLiteral("b"), 10, 30);  // 33 again
    EXPECT_EQ(bar.Paints, 0);
    EXPECT_GE(label.Paints, 1);
    EXPECT_EQ(tip->Label_Tip->text(), QStringLiteral("b"));

    tip->SetPos(QStringLiteral("c"), 2, 3);  // moved: whole window at once
    EXPECT_GE(bar.Paints, 1);
    EXPECT_EQ(tip->ProgressBar->value(), 67);
    HideProgressTip();
}

TEST(TipWindow, WidthFollowsTheMessage)
{
    TestApp();
    TTipForm *tip = GetTipForm();
    const QFontMetrics fm(tip->font());
    ShowTipMsg(QStringLiteral("Hi"), 0);
    ASSERT_LT(fm.horizontalAdvance(QStringLiteral("Hi")), 140);
    EXPECT_EQ(tip->width(), 200);
    EXPECT_EQ(tip->height(), 99);

    const QString longText = QStringLiteral("Downloading IP Call Table ... please wait a moment");
    const int w = fm.horizontalAdvance(longText);
    ASSERT_GT(w, 140);
    ShowTipMsg(longText, 0);
    EXPECT_EQ(tip->width(), w + 60);
    EXPECT_EQ(tip->Label_Tip->text(), longText);
    EXPECT_EQ(tip->Label_Tip->geometry(), tip->rect());
    // The rounded shape follows the new width: corners are cut off.
    EXPECT_FALSE(tip->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(tip->mask().contains(QPoint(tip->width() - 1, 0)));
    EXPECT_TRUE(tip->mask().contains(QPoint(tip->width() / 2, 50)));
    HideTipMsg();
}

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->isVisible(); }, 10000));
    EXPECT_FALSE(tip->Timer->isActive());
    // The same window serves the next message.
    ShowTipMsg(QStringLiteral("again"), 0);
    EXPECT_EQ(GetTipForm(), tip);
    EXPECT_TRUE(tip->isVisible());
    HideTipMsg();
}

// Showing a tip or a progress window never runs the event loop: what was
// posted before still waits when the call returns.
TEST(TipWindow, ShowingRunsNoEventLoop)
{
    TestApp();
    HideTipMsg();
    HideProgressTip();
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true; }, Qt::QueuedConnection);
    ShowTipMsg(QStringLiteral("Reading from device ..."), 0);
    ShowTipMsg(QStringLiteral("Writing to device ..."), 3000);
    ShowProgressTip(QStringLiteral("Checking IP:127.0.0.2"), 1, 3);
    ShowProgressTip(QStringLiteral("Checking IP:127.0.0.3"), 2, 3);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(GetTipForm()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
    HideTipMsg();
    HideProgressTip();
}

// Work in steps: each step's tip is on the screen when its work runs, the
// loop runs between steps (a pause is a timer), the first failure ends the
// run with its message, the windows go at the end.
TEST(TipSteps, StepsRunWithTheirTipsShownAndStopAtAFailure)
{
    TestApp();
    QWidget busy;
    QStringList log;
    bool fail = false;
    TTipSteps steps;
    steps.Busy = &busy;
    steps.PauseMs = 30;
    for (const char *name : {"one", "two", "three"}) {
        const QString tip = QStringLiteral("Downloading %1 ...").arg(QLatin1String(name));
        steps.Add(tip, [&, tip, name] {
            TTipForm *w = GetTipForm();
            log << QStringLiteral("%1 %2 %3 %4")
                       .arg(QLatin1String(name))
                       .arg(w->isVisible() ? "shown" : "hidden")
                       .arg(w->Label_Tip->text() == tip ? "own-tip" : "other-tip")
                       .arg(busy.isEnabled() ? "enabled" : "disabled");
            if (fail && QLatin1String(name) == QLatin1String("two"))
                throw std::runtime_error("failed when writing to device!");
            // Something posted now runs before the next step.
            QMetaObject::invokeMethod(
                qApp, [&log] { log << QStringLiteral("loop"); }, Qt::QueuedConnection);
        });
    }
    QSignalSpy done(&steps, &TTipSteps::Finished);
    steps.Start();
    EXPECT_TRUE(steps.Running());
    EXPECT_TRUE(log.isEmpty());  // nothing runs inside Start
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(done.first().at(0).toBool(), true);
    EXPECT_EQ(log, (QStringList{"one shown own-tip disabled", "loop", "two shown own-tip disabled", "loop",
                                "three shown own-tip disabled", "loop"}));
    EXPECT_TRUE(busy.isEnabled());
    EXPECT_FALSE(GetTipForm()->isVisible());

    log.clear();
    fail = true;
    done.clear();
    steps.Start();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(done.first().at(0).toBool(), false);
    EXPECT_EQ(done.first().at(1).toString(), QStringLiteral("failed when writing to device!"));
    EXPECT_EQ(steps.StepsDone(), 1);
    EXPECT_EQ(log.size(), 3);  // one, its loop, two
    EXPECT_TRUE(busy.isEnabled());

    // A progress step: the window shows the step's place, and is freed after.
    TTipSteps rows;
    int seen = -1;
    for (int i = 0; i < 3; ++i)
        rows.AddProgress(QStringLiteral("Checking IP:127.0.0.%1").arg(i + 2), i + 1, 3, [&seen] {
            seen = CurrentProgressTip() ? CurrentProgressTip()->ProgressBar->value() : -1;
        });
    QSignalSpy rowsDone(&rows, &TTipSteps::Finished);
    rows.Start();
    ASSERT_TRUE(rowsDone.wait(10000));
    EXPECT_EQ(seen, 100);
    EXPECT_EQ(CurrentProgressTip(), nullptr);
}

}  // namespace
