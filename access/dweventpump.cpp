#include "dweventpump.h"

#include "accesslog.h"
#include "dbstorebatch.h"
#include "dbjournal.h"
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
#include <utility>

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

qint64 TPumpBudget::DrainLimitNs(int budgetMs) const
{
    // The fixed part (begin, statement, commit) is paid however few events
    // the tick takes; while it is small it is kept out of the budget. Once
    // it alone takes half the budget (round trips to a loaded server) the
    // budget cannot hold whatever the drain does, and a smaller drain
    // would only lower the rate: the events then have the whole budget.
    const qint64 budgetNs = qint64(budgetMs) * 1000000;
    const qint64 fixedNs = qint64(FFixedNs);
    return fixedNs < budgetNs / 2 ? budgetNs - fixedNs : budgetNs;
}

qint64 TPumpBudget::StoreNs(int events) const
{
    return qint64(FPerEventNs * events);
}

void TPumpBudget::StoreTook(qint64 ns, int events)
{
    if (events <= 0)
        return;
    // A line through the recent ticks' (events, time): a moving least
    // squares fit, so that a tick of few events does not make an event
    // look as dear as the whole tick.
    constexpr double a = 1.0 / 8;
    const double n = events, c = double(ns);
    if (FTicks++ == 0) {
        FN = n;
        FC = c;
        FNN = n * n;
        FNC = n * c;
    } else {
        FN += a * (n - FN);
        FC += a * (c - FC);
        FNN += a * (n * n - FNN);
        FNC += a * (n * c - FNC);
    }
    const double var = FNN - FN * FN;
    const double mean = FC / std::max(FN, 1.0);
    // Ticks all of one size tell no slope: half the mean cost then, so
    // that the next ticks take more and tell one.
    double slope = var > 1 ? (FNC - FN * FC) / var : mean / 2;
    slope = std::clamp(slope, 1000.0, mean);
    FPerEventNs = slope;
    FFixedNs = std::max(0.0, FC - slope * FN);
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
    bool Stored = false;  // the store ran (else the pass went to the journal)
};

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
        budgetMs = qMax(1, budgetMs - int(tick.elapsed()));
        TDbStoreBatch batch(
            FConn, [this](const QString &why) { Report(why); }, &journal);
        // The events of this tick: a second copy of one (its controller
        // sent it again while it waited) has its answer with the first.
        QSet<QByteArray> inTick;
        auto passes = std::make_shared<std::vector<TTickPass>>();
        auto handle = [&](TUDPCmd &cmd) {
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
            passes->push_back({cmd.FFromIP,
                               e->FDevAddr,
                               cmd.FCmdID,
                               std::move(key),
                               {cmd.FFromIP, QStringLiteral("0"), QString::fromLatin1(e->FCardNo),
                                QString::fromLatin1(e->FRoomNo), e->FPassTime, e->FPassed}});
        };
        // The drain itself does no database work: it takes commands while
        // what it has taken so far, stored and committed as long as that
        // took lately, still fits the budget.
        QElapsedTimer clock;
        clock.start();
        const qint64 limitNs = FBudget.DrainLimitNs(budgetMs);
        while (taken == 0 || clock.nsecsElapsed() + FBudget.StoreNs(int(passes->size()) + 1) < limitNs) {
            std::unique_ptr<TUDPCmd> cmd = FTransfer.PickCmd();
            if (!cmd)
                break;
            ++taken;
            handle(*cmd);
        }
        if (!passes->empty()) {
            QElapsedTimer store;
            store.start();
            // Answered only once committed; not stored, not answered (the
            // controller sends it again and the filter takes that as new).
            // One statement for all; when it fails, the batch rolls back
            // and runs the store again alone, which then stores them one
            // by one, so that one bad event costs no other its answer.
            auto tried = std::make_shared<bool>(false);
            batch.Add(
                [this, passes, tried] {
                    if (!std::exchange(*tried, true))
                        StoreAll(*passes);
                    else
                        StoreOneByOne(*passes);
                },
                [this, passes] { Answer(*passes); },
                [this, passes](const QString &why) {
                    for (const TTickPass &p : *passes) {
                        qCWarning(lcAccess).noquote() << "card pass from" << p.IP << "(id" << p.CmdID
                                                      << ") not stored, not answered:" << why;
                        FFilter.Forget(p.IP, p.CmdID);
                    }
                },
                JournalEntries(*passes));
            batch.Flush();
            FBudget.StoreTook(store.nsecsElapsed(), int(passes->size()));
        }
    } catch (const std::exception &e) {
        Report(QString::fromUtf8(e.what()));
    } catch (...) {
        Report(QStringLiteral("unknown error"));
    }
    return taken;
}

std::vector<TDbJournalEntry> TDWEventPump::JournalEntries(const std::vector<TTickPass> &passes)
{
    std::vector<TDbJournalEntry> entries;
    entries.reserve(passes.size());
    for (const TTickPass &p : passes)
        entries.push_back(
            DWPassJournalEntry(p.Event.IP, p.Event.CardNo, p.Event.RoomNo, p.Event.PassTime, p.Event.Passed));
    return entries;
}

void TDWEventPump::StoreAll(std::vector<TTickPass> &passes)
{
    std::vector<TDW_BizObject::TPassEvent> events;
    events.reserve(passes.size());
    for (const TTickPass &p : passes)
        events.push_back(p.Event);
    const std::vector<TDW_BizObject::TStoreResult> results = TDW_BizObject(&FConn).StorePassEvents(events);
    for (size_t i = 0; i < passes.size(); ++i) {
        passes[i].Result = results[i];
        passes[i].Failed = false;
        passes[i].Stored = true;
    }
}

void TDWEventPump::StoreOneByOne(std::vector<TTickPass> &passes)
{
    qCWarning(lcAccess).noquote() << "the card passes of a tick are stored one by one";
    TDW_BizObject biz(&FConn);
    QString firstError;
    for (TTickPass &p : passes) {
        try {
            TDbTransaction one(FConn);  // a savepoint: a bad one leaves the others
            const TDW_BizObject::TPassEvent &e = p.Event;
            p.Result = biz.StorePassEvent(e.IP, e.DevAddr, e.CardNo, e.RoomNo, e.PassTime, e.Passed);
            one.Commit();
            p.Failed = false;
            p.Stored = true;
        } catch (const std::exception &x) {
            qCWarning(lcAccess).noquote()
                << "card pass from" << p.IP << "(id" << p.CmdID << ") not stored, not answered:" << x.what();
            p.Failed = true;
            if (firstError.isEmpty())
                firstError = QString::fromUtf8(x.what());
        }
    }
    // The failure is told once, as a failed write of the batch is.
    if (!firstError.isEmpty())
        Report(firstError);
}

void TDWEventPump::Answer(const std::vector<TTickPass> &passes)
{
    for (const TTickPass &p : passes) {
        if (p.Failed) {
            FFilter.Forget(p.IP, p.CmdID);
            continue;
        }
        // A journaled pass is answered: whether a registered controller
        // sent it is known only when it is moved into the database.
        if (p.Stored && p.Result == TDW_BizObject::TStoreResult::NoController) {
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
