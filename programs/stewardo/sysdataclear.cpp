/*
 * Checks a requested clear and deletes the ticked kinds of record. CheckInput looks at the dates
 * and options alone; ClearStep and DoClear do not repeat it, so callers run it first. DoClear
 * walks the steps in enum order and calls ClearStep for each ticked one between the tip and pause
 * hooks, while a window can drive ClearStep by itself.
 */
#include "sysdataclear.h"

#include "dbtransaction.h"
#include "dwcounters.h"
#include "framework_strings.h"
#include "scopeguard.h"
#include "sysuser.h"

#include <QDateTime>

bool TDataClearOptions::Any() const
{
    for (bool b : Steps)
        if (b)
            return true;
    return false;
}

QString DataClearStepTip(TDataClearStep step)
{
    switch (step) {
    case dcsRecord:
        return APP_SYS_Tip_ClearRecord;
    case dcsCapture:
        return APP_SYS_Tip_ClearCapture;
    case dcsCallList:
        return APP_SYS_Tip_ClearCallList;
    case dcsAlarm:
        return APP_SYS_Tip_ClearAlarm;
    case dcsEvent:
        return APP_SYS_Tip_ClearEvent;
    case dcsMessage:
        return APP_SYS_Tip_ClearMessage;
    case dcsPassRecord:
        return APP_SYS_Tip_ClearPassRecord;
    // The count is no step. With it listed and no default, a compiler can warn when a new step has
    // no tip.
    case dcsCount:
        break;
    }
    return {};
}

QString TDataClearJob::CheckInput(const QDate &start, const QDate &end, const TDataClearOptions &options)
{
    // Validity comes first: an invalid QDate sorts below every valid one and would otherwise get
    // the wrong message.
    if (!start.isValid() || !end.isValid())
        return APP_SYS_Tip_InputClearDate;
    if (end < start)
        return App_SYS_Tip_InvalidClearDate;
    if (!options.Any())
        return APP_SYS_Tip_NoSelOptionToClear;
    return {};
}

void TDataClearJob::ClearStep(TMyADOConnection &conn, TDataClearStep step, const QDate &start,
                              const QDate &end)
{
    TSYS_UserBizObject biz(conn);
    const QDateTime s(start, QTime(0, 0));
    const QDateTime e(end, QTime(23, 59, 59, 999));
    using TClear = void (TSYS_UserBizObject::*)(const QDateTime &, const QDateTime &);
    // Indexed by TDataClearStep, so the order must follow the enum. A missing entry would be a
    // null member pointer.
    static const TClear clears[dcsCount] = {
        &TSYS_UserBizObject::ClearRecord,    &TSYS_UserBizObject::ClearCapture,
        &TSYS_UserBizObject::ClearCallList,  &TSYS_UserBizObject::ClearAlarm,
        &TSYS_UserBizObject::ClearEvent,     &TSYS_UserBizObject::ClearMessage,
        &TSYS_UserBizObject::ClearPassRecord};
    TDbTransaction trans(conn);
    (biz.*clears[step])(s, e);
    // The controllers count the pass records they have left.
    if (step == dcsPassRecord)
        DWAllDeviceCountersChanged(conn);
    trans.Commit();
}

int TDataClearJob::DoClear(TMyADOConnection &conn, const QDate &start, const QDate &end,
                           const TDataClearOptions &options)
{
    int done = 0;
    auto hideTip = [this] {
        if (HideTip)
            HideTip();
    };
    {
        // The guard covers the steps only: an error hides the tip through it, a normal end through
        // the call below.
        TOnFailure hide(hideTip);
        for (int i = 0; i < dcsCount; ++i) {
            if (!options.Steps[i])
                continue;
            if (ShowTip)
                ShowTip(DataClearStepTip(TDataClearStep(i)), TipMs);
            ClearStep(conn, TDataClearStep(i), start, end);
            ++done;
            if (Pause)
                Pause(PauseMs);
        }
    }
    hideTip();
    return done;
}
