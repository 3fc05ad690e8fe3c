#pragma once
// The data clear of the administration program without its window: the
// input checks, then the ticked steps in their fixed order, each step one
// date-range delete in its own transaction (a failing step leaves the steps
// before it done). The range is whole days: from the start day's midnight
// to the end day's 23:59:59.999, both included.

#include "dbconnection.h"

#include <QDate>
#include <QString>

#include <functional>

enum TDataClearStep {
    dcsRecord,
    dcsCapture,
    dcsCallList,
    dcsAlarm,
    dcsEvent,
    dcsMessage,
    dcsPassRecord,
    dcsCount
};

struct TDataClearOptions {
    bool Steps[dcsCount] = {};
    bool Any() const;
};

// The tip shown while a step runs.
QString DataClearStepTip(TDataClearStep step);

class TDataClearJob {
public:
    // How long each tip shows and the pause after each step; tests set them
    // to 0 and watch the calls.
    int TipMs = 3000;
    int PauseMs = 500;
    std::function<void(const QString &text, int ms)> ShowTip;
    std::function<void()> HideTip;
    std::function<void(int ms)> Pause;

    // The message of the first failing check (empty dates, end before
    // start, nothing ticked), or an empty text.
    static QString CheckInput(const QDate &start, const QDate &end, const TDataClearOptions &options);

    // One step: its date-range delete in its own transaction. The window
    // runs the ticked steps one per timer tick with this.
    static void ClearStep(TMyADOConnection &conn, TDataClearStep step, const QDate &start, const QDate &end);

    // Runs the ticked steps at once (without a window); the first error
    // stops the clear, hides the tip and passes on. Returns the steps run.
    int DoClear(TMyADOConnection &conn, const QDate &start, const QDate &end,
                const TDataClearOptions &options);
};
