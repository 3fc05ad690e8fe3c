#pragma once
// TStepRunner: work that spans many devices runs one step per timer tick on
// the GUI thread (every download window of the program, the online checks
// of the device tree).
//
// The timer is off while a step runs and the next tick comes Interval ms
// after the step returned, so a step that blocks in its device sends, or
// shows a box with its own event loop, never sees the next step start. The
// event loop runs between the steps: windows repaint, and Stop or a close
// box is handled there.
//
//   FRunner.Start([this] { DoDownloadStep(); },               // one step
//                 [this] { return FCurrDevIndex < FDevices.size(); },  // more to do?
//                 [this](TStepRunner::TEnd end) { ... });      // once, at the end
//
// After every step, also one that raised, HasMore decides: true gives
// another tick, false ends the job as Completed. A step that raises ends in
// the program's error box (an abort silently); with TErrorPolicy::Continue
// (the default, the downloads) the job goes on as HasMore says, with Stop
// it ends as Failed. Stop ends the job as Stopped (no further step; when
// called from inside a step, once that step has returned). The end routine
// runs once per Start, with the timer already off; it may start a new job
// but must not destroy the runner.

#include <QObject>
#include <QTimer>

#include <functional>

class TStepRunner : public QObject {
    Q_OBJECT

public:
    // The step interval of the program's download windows.
    static constexpr int kDownloadIntervalMs = 50;

    enum class TEnd { Completed, Stopped, Failed };
    enum class TErrorPolicy { Continue, Stop };

    explicit TStepRunner(QObject *parent = nullptr, int intervalMs = kDownloadIntervalMs);

    int Interval() const { return FTimer.interval(); }
    void SetInterval(int ms) { FTimer.setInterval(ms); }
    TErrorPolicy ErrorPolicy = TErrorPolicy::Continue;

    // Starts a job; its first step runs Interval ms from now. A job still
    // running is stopped first (its end routine runs with Stopped).
    void Start(std::function<void()> step, std::function<bool()> hasMore,
               std::function<void(TEnd)> finished = {});
    void Stop();
    // Holds the job between two steps (a question box over the window);
    // Resume lets the next step follow after Interval ms.
    void Pause();
    void Resume();
    // From Start until the end routine has been called.
    bool Running() const { return FRunning; }
    // True while a step runs.
    bool InStep() const { return FInStep; }
    // Steps run since the last Start.
    int StepsRun() const { return FSteps; }
    // Whether the timer is waiting for the next tick (off while a step runs).
    bool TimerActive() const { return FTimer.isActive(); }

signals:
    void Ended(TStepRunner::TEnd end);

private:
    void Tick();
    void Finish(TEnd end);

    QTimer FTimer;
    std::function<void()> FStep;
    std::function<bool()> FHasMore;
    std::function<void(TEnd)> FFinished;
    bool FRunning = false;
    bool FInStep = false;
    bool FStopRequested = false;
    int FSteps = 0;
};
