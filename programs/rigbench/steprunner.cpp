/*
 * Runs a job as a chain of single-shot timer ticks. Tick runs one step, asks whether more remains,
 * and either starts the timer again or calls Finish, through which every ending passes.
 */
#include "steprunner.h"

#include "appmessage.h"
#include "guardedslot.h"

TStepRunner::TStepRunner(QObject *parent, int intervalMs) : QObject(parent)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(intervalMs);
    Connect(&FTimer, &QTimer::timeout, this, &TStepRunner::Tick);
}

void TStepRunner::Start(std::function<void()> step, std::function<bool()> hasMore,
                        std::function<void(TEnd)> finished)
{
    if (FRunning)
        Stop();
    FStep = std::move(step);
    FHasMore = std::move(hasMore);
    FFinished = std::move(finished);
    FRunning = true;
    FStopRequested = false;
    FSteps = 0;
    FTimer.start();
}

void TStepRunner::Stop()
{
    if (!FRunning)
        return;
    FTimer.stop();
    if (FInStep) {
        // The step that asked is still on the stack: end once it returns.
        FStopRequested = true;
        return;
    }
    Finish(TEnd::Stopped);
}

void TStepRunner::Pause()
{
    // The job still counts as running, so Stop can end it while it is held.
    FTimer.stop();
}

void TStepRunner::Resume()
{
    // Starting the timer inside a step would let a box with its own event loop run the next step
    // within it.
    if (FRunning && !FInStep && !FTimer.isActive())
        FTimer.start();
}

void TStepRunner::Tick()
{
    if (!FRunning)
        return;
    FInStep = true;
    ++FSteps;
    const bool ok = RunGuarded([this] {
        FStep();
        return true;
    });
    FInStep = false;
    // A requested stop comes before the error policy and before asking for more work.
    if (FStopRequested) {
        Finish(TEnd::Stopped);
        return;
    }
    if (!ok && ErrorPolicy == TErrorPolicy::Stop) {
        Finish(TEnd::Failed);
        return;
    }
    bool more = false;
    const bool asked = RunGuarded([this, &more] {
        more = FHasMore();
        return true;
    });
    // Without an answer there is no telling whether to go on, so this fails under either policy.
    if (!asked) {
        Finish(TEnd::Failed);
        return;
    }
    if (more)
        FTimer.start();
    else
        Finish(TEnd::Completed);
}

void TStepRunner::Finish(TEnd end)
{
    FTimer.stop();
    // Cleared before the end routine, so a Start from there does not try to stop the finished job.
    FRunning = false;
    FStopRequested = false;
    // Taken out first: the end routine may start the next job.
    auto finished = std::move(FFinished);
    FFinished = nullptr;
    FStep = nullptr;
    FHasMore = nullptr;
    if (finished)
        RunGuarded([&finished, end] {
            finished(end);
            return true;
        });
    // Comes after the end routine, so a receiver may find the next job already running.
    emit Ended(end);
}
