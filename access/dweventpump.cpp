#include "dweventpump.h"

#include "accesslog.h"
#include "dbstorebatch.h"
#include "dbtransaction.h"
#include "dwbiz.h"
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

// The card passes of one tick, stored with one statement and answered
// together after the commit.
struct TDWEventPump::TTickPass {
    QString IP;
    QByteArray DevAddr;
    uint16_t CmdID = 0;
    QByteArray Key;  // the event's, for the transport's answer memory
    TDW_BizObject::TPassEvent Event;
    TDW_BizObject::TStoreResult Result = TDW_BizObject::TStoreResult::NoController;
    bool Failed = false;
};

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
        auto passes = std::make_shared<std::vector<TTickPass>>();
        taken = DrainCmds(FTransfer, FBudget.DrainBudget(budgetMs), [&](TUDPCmd &cmd) {
            // The filter remembers every command it is asked about.
            if (!FFilter.IsNew(cmd.FFromIP, cmd.FCmdID))
                return;
            if (cmd.FCmdCode != DW_EventCode || cmd.FSubCode != DW_Sub_CardPassEvent)
                return;
            const auto *e = dynamic_cast<const TParse_Event_CardPass_R *>(cmd.FParse.get());
            if (!e || e->ParseFailed())
                return;
            if (FTransfer.RepostAnswer(cmd)) {
                ++FRepeatsAnswered;
                return;
            }
            QByteArray key = PushedKey(cmd);
            if (inTick.contains(key))
                return;
            inTick.insert(key);
            passes->push_back({cmd.FFromIP, e->FDevAddr, cmd.FCmdID, std::move(key),
                               {cmd.FFromIP, QStringLiteral("0"), QString::fromLatin1(e->FCardNo),
                                QString::fromLatin1(e->FRoomNo), e->FPassTime, e->FPassed}});
        });
        if (!passes->empty()) {
            // Answered only once committed; not stored, not answered (the
            // controller sends it again and the filter takes that as new).
            batch.Add([this, passes] { Store(*passes); }, [this, passes] { Answer(*passes); },
                      [this, passes](const QString &why) {
                          for (const TTickPass &p : *passes) {
                              qCWarning(lcAccess).noquote() << "card pass from" << p.IP << "(id" << p.CmdID
                                                            << ") not stored, not answered:" << why;
                              FFilter.Forget(p.IP, p.CmdID);
                          }
                      });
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

void TDWEventPump::Store(std::vector<TTickPass> &passes)
{
    TDW_BizObject biz(&FConn);
    std::vector<TDW_BizObject::TPassEvent> events;
    events.reserve(passes.size());
    for (const TTickPass &p : passes)
        events.push_back(p.Event);
    try {
        TDbTransaction all(FConn);  // a savepoint in the batch's transaction
        const std::vector<TDW_BizObject::TStoreResult> results = biz.StorePassEvents(events);
        all.Commit();
        for (size_t i = 0; i < passes.size(); ++i) {
            passes[i].Result = results[i];
            passes[i].Failed = false;
        }
        return;
    } catch (const std::exception &e) {
        qCWarning(lcAccess).noquote() << "the card passes of a tick are stored one by one:" << e.what();
    }
    // One bad event costs no other its answer.
    for (TTickPass &p : passes) {
        try {
            TDbTransaction one(FConn);
            const TDW_BizObject::TPassEvent &e = p.Event;
            p.Result = biz.StorePassEvent(e.IP, e.DevAddr, e.CardNo, e.RoomNo, e.PassTime, e.Passed);
            one.Commit();
            p.Failed = false;
        } catch (const std::exception &x) {
            qCWarning(lcAccess).noquote() << "card pass from" << p.IP << "(id" << p.CmdID
                                          << ") not stored, not answered:" << x.what();
            p.Failed = true;
        }
    }
}

void TDWEventPump::Answer(const std::vector<TTickPass> &passes)
{
    for (const TTickPass &p : passes) {
        if (p.Failed) {
            FFilter.Forget(p.IP, p.CmdID);
            continue;
        }
        if (p.Result == TDW_BizObject::TStoreResult::NoController) {
            qCInfo(lcAccess).noquote() << "card pass from" << p.IP << "(id" << p.CmdID
                                       << ") not stored: no registered controller there";
            continue;
        }
        // Posted: the transport sees to its acknowledgement and remembers
        // it for a repeat of the event.
        FSender.PostCardPassReply(p.IP, p.DevAddr, p.CmdID, p.Key);
    }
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
