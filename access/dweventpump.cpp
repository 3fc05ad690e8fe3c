#include "dweventpump.h"

#include "accesslog.h"
#include "dbstorebatch.h"
#include "dwcmdfilter.h"
#include "dwcmdsender.h"
#include "dwdataparse.h"
#include "framework_strings.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <exception>

QString EventsNotStoredNotice(const QString &error)
{
    return APP_Tip_EventsNotStored + QLatin1Char('\n') + error.section(QLatin1Char('\n'), 0, 0).trimmed();
}

TDWEventPump::TDWEventPump(TUDPCmdTransfer &transfer, TDWCmdSender &sender, TDWCommandFilter &filter,
                           TMyADOConnection &conn)
    : FTransfer(transfer), FSender(sender), FFilter(filter), FConn(conn)
{}

std::chrono::microseconds TPumpBudget::DrainBudget(int budgetMs) const
{
    const qint64 budgetUs = qint64(budgetMs) * 1000;
    // At least a quarter for the drain: a commit that once took long
    // must not stop the pump.
    return std::chrono::microseconds(std::max(budgetUs - FFlushNs / 1000, budgetUs / 4));
}

void TPumpBudget::FlushTook(qint64 ns)
{
    FFlushNs = FFlushNs == 0 ? ns : (FFlushNs * 7 + ns) / 8;
}

int TDWEventPump::Tick(int budgetMs) noexcept
{
    if (FConn.InTransaction())
        return 0;
    int taken = 0;
    try {
        TDbStoreBatch batch(FConn, [this](const QString &why) { Report(why); });
        // The events of this tick: a second copy of one (its controller
        // sent it again while it waited) has its answer with the first.
        QSet<QByteArray> inTick;
        taken = DrainCmds(FTransfer, FBudget.DrainBudget(budgetMs), [&](TUDPCmd &cmd) {
            // The filter remembers every command it is asked about.
            if (!FFilter.IsNew(cmd.FFromIP, cmd.FCmdID))
                return;
            if (cmd.FCmdCode != DW_EventCode || cmd.FSubCode != DW_Sub_CardPassEvent)
                return;
            if (FTransfer.RepostAnswer(cmd)) {
                ++FRepeatsAnswered;
                return;
            }
            const QByteArray key = PushedKey(cmd);
            if (inTick.contains(key))
                return;
            inTick.insert(key);
            const QString ip = cmd.FFromIP;
            const uint16_t id = cmd.FCmdID;
            FSender.ProcessCardPassEvent(cmd, batch, [this, ip, id] { FFilter.Forget(ip, id); });
        });
        if (batch.Pending() > 0) {
            QElapsedTimer flush;
            flush.start();
            batch.Flush();
            FBudget.FlushTook(flush.nsecsElapsed());
        }
    } catch (const std::exception &e) {
        Report(QString::fromUtf8(e.what()));
    } catch (...) {
        Report(QStringLiteral("unknown error"));
    }
    return taken;
}

void TDWEventPump::Report(const QString &error) noexcept
{
    qCWarning(lcAccess).noquote() << "event pump:" << error;
    if (OnError)
        try {
            OnError(error);
        } catch (...) {
        }
}
