// The step runner every download window of the program and the tree's
// online checks run on.
#include "guiapp.h"

#include "appmessage.h"
#include "steprunner.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

using TEnd = TStepRunner::TEnd;

struct TRun {
    TStepRunner Runner{nullptr, 5};
    QList<TEnd> Ends;
    bool Wait()
    {
        return QTest::qWaitFor([this] { return !Runner.Running(); }, 5000);
    }
};

}  // namespace

TEST(StepRunnerTest, OneStepPerTickUntilNothingIsLeftThenTheEndOnce)
{
    TestApp();
    TRun r;
    int done = 0;
    bool timerSeenDuringStep = false;
    r.Runner.Start(
        [&] {
            timerSeenDuringStep |= r.Runner.TimerActive();
            ++done;
        },
        [&] { return done < 3; }, [&](TEnd e) { r.Ends << e; });
    EXPECT_EQ(done, 0);  // nothing before the first tick
    ASSERT_TRUE(r.Wait());
    EXPECT_EQ(done, 3);
    EXPECT_EQ(r.Runner.StepsRun(), 3);
    EXPECT_FALSE(timerSeenDuringStep);
    EXPECT_EQ(r.Ends, QList<TEnd>{TEnd::Completed});

    // An empty job still takes its one step (which finds nothing to do).
    int steps = 0;
    r.Runner.Start([&] { ++steps; }, [] { return false; }, [&](TEnd e) { r.Ends << e; });
    ASSERT_TRUE(r.Wait());
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(r.Ends.size(), 2);
}

TEST(StepRunnerTest, AStepThatRunsAnEventLoopIsNeverEnteredAgain)
{
    TestApp();
    TRun r;
    int depth = 0, maxDepth = 0, steps = 0;
    r.Runner.Start(
        [&] {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            ++steps;
            // A box over the window: its own loop runs for a while.
            QEventLoop loop;
            QTimer::singleShot(40, &loop, &QEventLoop::quit);
            loop.exec();
            --depth;
        },
        [&] { return steps < 3; });
    ASSERT_TRUE(r.Wait());
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(maxDepth, 1);
}

TEST(StepRunnerTest, StopAndErrorsEndTheJobAsTheyShould)
{
    TestApp();
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);

    struct TCase {
        const char *Name;
        TStepRunner::TErrorPolicy Policy;
        int ThrowAt;  // step number that raises, 0 none
        int StopAt;   // step number that calls Stop, 0 none
        int Steps;
        TEnd End;
        int Boxes;
    };
    const TCase cases[] = {
        {"error, go on", TStepRunner::TErrorPolicy::Continue, 2, 0, 4, TEnd::Completed, 1},
        {"error, stop", TStepRunner::TErrorPolicy::Stop, 2, 0, 2, TEnd::Failed, 1},
        {"abort is silent", TStepRunner::TErrorPolicy::Stop, -2, 0, 2, TEnd::Failed, 0},
        {"stop inside a step", TStepRunner::TErrorPolicy::Continue, 0, 3, 3, TEnd::Stopped, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ui.Boxes.clear();
        TRun r;
        r.Runner.ErrorPolicy = c.Policy;
        int steps = 0;
        r.Runner.Start(
            [&] {
                ++steps;
                if (steps == c.ThrowAt)
                    throw std::runtime_error("device gone");
                if (steps == -c.ThrowAt)
                    throw EAbort();
                if (steps == c.StopAt)
                    r.Runner.Stop();
            },
            [&] { return steps < 4; }, [&](TEnd e) { r.Ends << e; });
        ASSERT_TRUE(r.Wait());
        EXPECT_EQ(steps, c.Steps);
        EXPECT_EQ(r.Ends, QList<TEnd>{c.End});
        EXPECT_EQ(ui.Boxes.size(), c.Boxes);
    }

    // Stopped between two steps: no further step, the end routine once.
    TRun r;
    int steps = 0;
    r.Runner.Start([&] { ++steps; }, [] { return true; }, [&](TEnd e) { r.Ends << e; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps >= 2; }, 5000));
    r.Runner.Stop();
    const int at = steps;
    QTest::qWait(30);
    EXPECT_EQ(steps, at);
    EXPECT_EQ(r.Ends, QList<TEnd>{TEnd::Stopped});
    r.Runner.Stop();
    EXPECT_EQ(r.Ends.size(), 1);

    // Paused, nothing runs; resumed, the job goes on.
    steps = 0;
    r.Runner.Start([&] { ++steps; }, [&] { return steps < 2; });
    r.Runner.Pause();
    QTest::qWait(30);
    EXPECT_EQ(steps, 0);
    r.Runner.Resume();
    ASSERT_TRUE(r.Wait());
    EXPECT_EQ(steps, 2);
}
