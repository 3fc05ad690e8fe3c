#include "dweventpump.h"

#include "accesslog.h"
#include "dbstorebatch.h"
#include "dbstorethread.h"
#include "dbjournal.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwcmdfilter.h"
#include "dwcmdsender.h"
#include "dwdataparse.h"
#include "droptrace.h"
#include "framework_strings.h"

#include <QElapsedTimer>
#include <QStringList>

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

QString EventsNotStoredNotice(const QString &error)
{
    return APP_Tip_EventsNotStored + QLatin1Char('\n') + error.section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool DWHeldEvent(const TUDPCmd &cmd)
{
    return cmd.FCmdCode == DW_EventCode && cmd.FSubCode == DW_Sub_CardPassEvent;
}

std::optional<TPumpPass> PumpPassOf(const TUDPCmd &cmd)
{
    if (!DWHeldEvent(cmd))
        return std::nullopt;
    const auto *e = dynamic_cast<const TParse_Event_CardPass_R *>(cmd.FParse.get());
    if (!e || e->ParseFailed())
        return std::nullopt;
    NoteUndatedCardPass(cmd.FFromIP, *e);
    return TPumpPass{cmd.FFromIP,
                     e->FDevAddr,
                     cmd.FCmdID,
                     PushedKey(cmd),
                     {cmd.FFromIP, QStringLiteral("0"), QString::fromLatin1(e->FCardNo),
                      QString::fromLatin1(e->FRoomNo), e->FPassTime, e->FPassed}};
}

namespace {

void StoreAllPasses(TMyADOConnection &conn, std::vector<TPumpPass> &passes)
{
    std::vector<TDW_BizObject::TPassEvent> events;
    events.reserve(passes.size());
    for (const TPumpPass &p : passes)
        events.push_back(p.Event);
    const std::vector<TDW_BizObject::TStoreResult> results = TDW_BizObject(&conn).StorePassEvents(events);
    for (size_t i = 0; i < passes.size(); ++i) {
        passes[i].Result = results[i];
        passes[i].Failed = false;
        passes[i].Stored = true;
    }
}

// The failure is told once, as a failed write of the batch is.
void StorePassesOneByOne(TMyADOConnection &conn, std::vector<TPumpPass> &passes,
                         const std::function<void(const QString &)> &error)
{
    qCWarning(lcAccess).noquote() << "the card passes of a batch are stored one by one";
    TDW_BizObject biz(&conn);
    QString firstError;
    for (TPumpPass &p : passes) {
        try {
            TDbTransaction one(conn);  // a savepoint: a bad one leaves the others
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
    if (!firstError.isEmpty() && error)
        error(firstError);
}

}  // namespace

void AddPumpPasses(TDbStoreBatch &batch, TMyADOConnection &conn, std::vector<TPumpPass> &passes,
                   TDWCmdSender &sender, bool answerUnregistered, std::function<void(const QString &)> error,
                   TDropTrace *unregistered)
{
    if (passes.empty())
        return;
    // The journal's entries are made only in an outage: making them for
    // every pass cost the busy store a seventh of its time.
    auto journal = [&passes] {
        std::vector<TDbJournalEntry> entries;
        entries.reserve(passes.size());
        for (const TPumpPass &p : passes)
            entries.push_back(DWPassJournalEntry(p.Event.IP, p.Event.CardNo, p.Event.RoomNo, p.Event.PassTime,
                                                 p.Event.Passed));
        return entries;
    };
    // Answered only once committed; not stored, not answered (the
    // controller sends it again and the filter takes that as new). One
    // statement for all; when it fails, the batch rolls back and runs the
    // store again alone, which then stores them one by one.
    auto tried = std::make_shared<bool>(false);
    batch.Add(
        [&conn, &passes, tried, error] {
            if (!std::exchange(*tried, true))
                StoreAllPasses(conn, passes);
            else
                StorePassesOneByOne(conn, passes, error);
        },
        [&passes, &sender, answerUnregistered, unregistered] {
            for (const TPumpPass &p : passes)
                if (!p.Failed)
                    sender.AnswerSafeCardPass(p.IP, p.DevAddr, p.CmdID, p.Key, p.Stored, p.Result,
                                              answerUnregistered, unregistered);
        },
        [&passes](const QString &why) {
            for (TPumpPass &p : passes) {
                qCWarning(lcAccess).noquote()
                    << "card pass from" << p.IP << "(id" << p.CmdID << ") not stored, not answered:" << why;
                p.Failed = true;
            }
        },
        TDbStoreBatch::TJournalMaker(journal));
}

namespace {

// Passes handed on and not yet stored from which on a tick takes nothing
// (the transport's queue then holds them, and its full-queue rule applies).
constexpr int kMaxInStore = 20000;
// How often the transport is told the controllers' addresses again (a
// controller added or deleted in a window, or by another PC).
constexpr int kProjectSendersMs = 5000;

}  // namespace

// The store thread and what it does with the passes the ticks hand it.
class TDWEventPump::TStore : public TDbStoreThread<TPumpPass> {
public:
    TStore(TDbConnectInfo info, TUDPCmdTransfer &transfer, TDWCmdSender &sender, TDbJournal &journal)
        : TDbStoreThread(
              std::move(info), journal,
              [this, &sender, &journal](TMyADOConnection &conn, const QString &away,
                                        std::vector<TPumpPass> &passes) {
                  StoreBatch(conn, away, passes, sender, journal);
              },
              [this, &transfer](TMyADOConnection &conn) { TellProjectSenders(conn, transfer); })
    {}
    ~TStore()
    {
        Finish();
        for (const QString &line : FUnregistered.Flush())
            qCInfo(lcAccess).noquote() << line;
    }

private:
    void StoreBatch(TMyADOConnection &conn, const QString &away, std::vector<TPumpPass> &passes,
                    TDWCmdSender &sender, TDbJournal &journal) noexcept
    {
        auto error = [this](const QString &why) { Error(why); };
        try {
            TDbStoreBatch batch(conn, error, &journal);
            if (!away.isEmpty())
                batch.Outage(away);
            AddPumpPasses(batch, conn, passes, sender, false, error, &FUnregistered);
            batch.Flush();
        } catch (...) {
            Error(DbErrorText(std::current_exception()));
            for (TPumpPass &p : passes)
                p.Failed = true;
        }
    }
    // The controllers' addresses to the transport (its trace of strangers).
    void TellProjectSenders(TMyADOConnection &conn, TUDPCmdTransfer &transfer) noexcept
    {
        if (FSinceTold.isValid() && FSinceTold.elapsed() < kProjectSendersMs)
            return;
        FSinceTold.start();
        try {
            transfer.SetProjectSenders(TDW_BizObject(&conn).GetDeviceIPs());
        } catch (const std::exception &e) {
            qCDebug(lcAccess) << "the transport keeps the controllers' addresses as last told:" << e.what();
        }
    }

    // Passes of senders that are no registered controllers (a flood of
    // them must not write a line each). Used on the store thread only.
    TDropTrace FUnregistered{TDropTrace::kFewLines,
                             QStringLiteral("card pass from %1: %2 more not stored after the last line (no "
                                            "registered controller there)")};
    QElapsedTimer FSinceTold;
};

TDWEventPump::TDWEventPump(TUDPCmdTransfer &transfer, TDWCmdSender &sender, TDWCommandFilter &filter,
                           TMyADOConnection &conn, TDbJournal *journal)
    : FTransfer(transfer), FFilter(filter),
      FStore(std::make_unique<TStore>(conn.ConnectInfo(), transfer, sender,
                                      journal ? *journal : TDbJournal::Program()))
{}

TDWEventPump::~TDWEventPump() = default;

int TDWEventPump::Tick(int budgetMs) noexcept
{
    int taken = 0;
    try {
        TakeResults();
        std::vector<TPumpPass> passes;
        auto handle = [&](TUDPCmd &cmd) {
            // The filter remembers every command it is asked about.
            if (!FFilter.IsNew(cmd.FFromIP, cmd.FCmdID))
                return;
            std::optional<TPumpPass> pass = PumpPassOf(cmd);
            if (!pass) {
                if (DWHeldEvent(cmd))
                    FTransfer.ReleaseHeld(PushedKey(cmd));
                return;
            }
            // A transport that does not hold the passes queues their
            // sendings: an answered one is answered from memory here, and
            // one of a pass being stored has its answer with that one.
            if (FTransfer.RepostAnswer(cmd)) {
                ++FRepeatsAnswered;
                return;
            }
            if (FInStore.contains(pass->Key))
                return;
            FInStore.insert(pass->Key);
            passes.push_back(std::move(*pass));
        };
        // The drain does no database work: the budget is the whole tick's.
        if (FInStore.size() < kMaxInStore)
            taken = DrainCmds(FTransfer, budgetMs, handle);
        if (!passes.empty())
            FStore->Hand(passes);
    } catch (const std::exception &e) {
        Report(QString::fromUtf8(e.what()));
    } catch (...) {
        Report(QStringLiteral("unknown error"));
    }
    return taken;
}

void TDWEventPump::TakeResults() noexcept
{
    std::vector<TPumpPass> done;
    QStringList errors;
    FStore->Take(done, errors);
    for (const TPumpPass &r : done) {
        FInStore.remove(r.Key);
        if (r.Failed) {
            FFilter.Forget(r.IP, r.CmdID);
            FTransfer.ReleaseHeld(r.Key);
        }
    }
    for (const QString &e : errors)
        Report(e);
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
