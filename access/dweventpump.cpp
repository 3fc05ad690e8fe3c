#include "dweventpump.h"

#include "accesslog.h"
#include "dbstorebatch.h"
#include "dbjournal.h"
#include "dwcmdfilter.h"
#include "dwcmdsender.h"
#include "dwdataparse.h"
#include "framework_strings.h"

#include <QElapsedTimer>

#include <exception>

QString EventsNotStoredNotice(const QString &error)
{
    return APP_Tip_EventsNotStored + QLatin1Char('\n') + error.section(QLatin1Char('\n'), 0, 0).trimmed();
}

TDWEventPump::TDWEventPump(TUDPCmdTransfer &transfer, TDWCmdSender &sender, TDWCommandFilter &filter,
                           TMyADOConnection &conn)
    : FTransfer(transfer), FSender(sender), FFilter(filter), FConn(conn)
{}

int TDWEventPump::Tick(int budgetMs) noexcept
{
    if (FConn.InTransaction())
        return 0;
    int taken = 0;
    try {
        // What the journal holds goes first, within half the tick.
        TDbJournal &journal = FJournal ? *FJournal : TDbJournal::Program();
        QElapsedTimer tick;
        tick.start();
        journal.Replay(FConn, budgetMs / 2);
        TDbStoreBatch batch(
            FConn, [this](const QString &why) { Report(why); }, &journal);
        taken = DrainCmds(FTransfer, qMax(1, budgetMs - int(tick.elapsed())), [&](TUDPCmd &cmd) {
            // The filter remembers every command it is asked about.
            if (!FFilter.IsNew(cmd.FFromIP, cmd.FCmdID))
                return;
            if (cmd.FCmdCode != DW_EventCode || cmd.FSubCode != DW_Sub_CardPassEvent)
                return;
            const QString ip = cmd.FFromIP;
            const uint16_t id = cmd.FCmdID;
            FSender.ProcessCardPassEvent(cmd, batch, [this, ip, id] { FFilter.Forget(ip, id); });
        });
        batch.Flush();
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
