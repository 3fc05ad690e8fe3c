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
#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

QString EventsNotStoredNotice(const QString &error)
{
    return APP_Tip_EventsNotStored + QLatin1Char('\n') + error.section(QLatin1Char('\n'), 0, 0).trimmed();
}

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

namespace {

// Passes of one store transaction at the most: a backlog is stored in
// several, each answered at its commit.
constexpr size_t kMaxStoreBatch = 1000;
// Passes handed on and not yet stored from which on a tick takes nothing
// (the transport's queue then holds them, and its full-queue rule applies).
constexpr int kMaxInStore = 20000;
// How long the store thread sleeps without passes before it looks at the
// journal again, and how long a replay may take.
constexpr int kStoreIdleMs = 100;
constexpr int kReplayBudgetMs = 20;
// Between tries to open the store's connection when it would not open.
constexpr int kOpenRetryMs = 1000;

}  // namespace

// One card pass taken by a tick, stored with the others of its batch and
// answered after their commit.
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

// The store thread: its own connection, the passes the ticks handed on,
// and what became of them for the next tick.
class TDWEventPump::TStore {
public:
    struct TResult {
        QString IP;
        uint16_t CmdID = 0;
        QByteArray Key;
        bool Failed = false;  // neither stored nor journaled: not answered
    };

    TStore(TDbConnectInfo info, TDWCmdSender &sender, TDbJournal &journal)
        : FInfo(std::move(info)), FSender(sender), FJournal(journal)
    {
        FThread = std::thread([this] { Run(); });
    }
    ~TStore()
    {
        {
            std::lock_guard lock(FLock);
            FStopping = true;
        }
        FWake.notify_one();
        FThread.join();
    }

    void Hand(std::vector<TTickPass> &passes)
    {
        {
            std::lock_guard lock(FLock);
            for (TTickPass &p : passes)
                FPending.push_back(std::move(p));
        }
        passes.clear();
        FWake.notify_one();
    }
    void Take(std::vector<TResult> &done, QStringList &errors)
    {
        std::lock_guard lock(FLock);
        done.swap(FDone);
        errors.swap(FErrors);
    }

private:
    void Run() noexcept;
    void StoreBatch(TMyADOConnection &conn, const QString &away, std::vector<TTickPass> &passes) noexcept;
    static std::vector<TDbJournalEntry> JournalEntries(const std::vector<TTickPass> &passes);
    static void StoreAll(TMyADOConnection &conn, std::vector<TTickPass> &passes);
    void StoreOneByOne(TMyADOConnection &conn, std::vector<TTickPass> &passes);
    void Answer(const std::vector<TTickPass> &passes);
    void Error(const QString &error);

    const TDbConnectInfo FInfo;
    TDWCmdSender &FSender;
    TDbJournal &FJournal;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TTickPass> FPending;
    std::vector<TResult> FDone;
    QStringList FErrors;
    bool FStopping = false;
    std::thread FThread;  // last: it starts once the rest is there
};

void TDWEventPump::TStore::Run() noexcept
{
    TMyADOConnection conn;
    QString away;  // why the connection would not open; empty once open
    QElapsedTimer sinceTry;
    auto open = [&] {
        sinceTry.start();
        try {
            conn.Open(FInfo);
            away.clear();
        } catch (...) {
            away = DbErrorText(std::current_exception());
            qCWarning(lcAccess).noquote() << "the store of the card passes has no connection yet:" << away;
        }
    };
    open();
    for (;;) {
        std::vector<TTickPass> passes;
        bool last = false;
        {
            std::unique_lock lock(FLock);
            FWake.wait_for(lock, std::chrono::milliseconds(kStoreIdleMs),
                           [this] { return FStopping || !FPending.empty(); });
            const size_t n = std::min(FPending.size(), kMaxStoreBatch);
            passes.assign(std::make_move_iterator(FPending.begin()),
                          std::make_move_iterator(FPending.begin() + qsizetype(n)));
            FPending.erase(FPending.begin(), FPending.begin() + qsizetype(n));
            last = FStopping && FPending.empty();
        }
        if (!away.isEmpty() && sinceTry.elapsed() >= kOpenRetryMs)
            open();
        // What the journal holds goes first.
        if (away.isEmpty())
            FJournal.Replay(conn, kReplayBudgetMs);
        if (!passes.empty())
            StoreBatch(conn, away, passes);
        if (last)
            return;
    }
}

void TDWEventPump::TStore::StoreBatch(TMyADOConnection &conn, const QString &away,
                                      std::vector<TTickPass> &passes) noexcept
{
    try {
        TDbStoreBatch batch(
            conn, [this](const QString &why) { Error(why); }, &FJournal);
        if (!away.isEmpty())
            batch.Outage(away);
        // Answered only once committed; not stored, not answered (the
        // controller sends it again and the filter takes that as new).
        // One statement for all; when it fails, the batch rolls back and
        // runs the store again alone, which then stores them one by one,
        // so that one bad event costs no other its answer.
        bool tried = false;
        batch.Add(
            [&] {
                if (!std::exchange(tried, true))
                    StoreAll(conn, passes);
                else
                    StoreOneByOne(conn, passes);
            },
            [&] { Answer(passes); },
            [&](const QString &why) {
                for (TTickPass &p : passes) {
                    qCWarning(lcAccess).noquote() << "card pass from" << p.IP << "(id" << p.CmdID
                                                  << ") not stored, not answered:" << why;
                    p.Failed = true;
                }
            },
            JournalEntries(passes));
        batch.Flush();
    } catch (...) {
        Error(DbErrorText(std::current_exception()));
        for (TTickPass &p : passes)
            p.Failed = true;
    }
    std::lock_guard lock(FLock);
    for (TTickPass &p : passes)
        FDone.push_back({std::move(p.IP), p.CmdID, std::move(p.Key), p.Failed});
}

void TDWEventPump::TStore::Error(const QString &error)
{
    // Logged and told by the next tick.
    std::lock_guard lock(FLock);
    FErrors << error;
}

TDWEventPump::TDWEventPump(TUDPCmdTransfer &transfer, TDWCmdSender &sender, TDWCommandFilter &filter,
                           TMyADOConnection &conn, TDbJournal *journal)
    : FTransfer(transfer), FFilter(filter),
      FStore(std::make_unique<TStore>(conn.ConnectInfo(), sender, journal ? *journal : TDbJournal::Program()))
{}

TDWEventPump::~TDWEventPump() = default;

int TDWEventPump::Tick(int budgetMs) noexcept
{
    int taken = 0;
    try {
        TakeResults();
        std::vector<TTickPass> passes;
        auto handle = [&](TUDPCmd &cmd) {
            // The filter remembers every command it is asked about.
            if (!FFilter.IsNew(cmd.FFromIP, cmd.FCmdID))
                return;
            if (cmd.FCmdCode != DW_EventCode || cmd.FSubCode != DW_Sub_CardPassEvent)
                return;
            const auto *e = dynamic_cast<const TParse_Event_CardPass_R *>(cmd.FParse.get());
            if (!e || e->ParseFailed())
                return;
            NoteUndatedCardPass(cmd.FFromIP, *e);
            if (FTransfer.RepostAnswer(cmd)) {
                ++FRepeatsAnswered;
                return;
            }
            // A second copy of one being stored (its controller sent it
            // again while it waited) has its answer with the first.
            QByteArray key = PushedKey(cmd);
            if (FInStore.contains(key))
                return;
            FInStore.insert(key);
            passes.push_back({cmd.FFromIP,
                              e->FDevAddr,
                              cmd.FCmdID,
                              std::move(key),
                              {cmd.FFromIP, QStringLiteral("0"), QString::fromLatin1(e->FCardNo),
                               QString::fromLatin1(e->FRoomNo), e->FPassTime, e->FPassed}});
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
    std::vector<TStore::TResult> done;
    QStringList errors;
    FStore->Take(done, errors);
    for (const TStore::TResult &r : done) {
        FInStore.remove(r.Key);
        if (r.Failed)
            FFilter.Forget(r.IP, r.CmdID);
    }
    for (const QString &e : errors)
        Report(e);
}

std::vector<TDbJournalEntry> TDWEventPump::TStore::JournalEntries(const std::vector<TTickPass> &passes)
{
    std::vector<TDbJournalEntry> entries;
    entries.reserve(passes.size());
    for (const TTickPass &p : passes)
        entries.push_back(
            DWPassJournalEntry(p.Event.IP, p.Event.CardNo, p.Event.RoomNo, p.Event.PassTime, p.Event.Passed));
    return entries;
}

void TDWEventPump::TStore::StoreAll(TMyADOConnection &conn, std::vector<TTickPass> &passes)
{
    std::vector<TDW_BizObject::TPassEvent> events;
    events.reserve(passes.size());
    for (const TTickPass &p : passes)
        events.push_back(p.Event);
    const std::vector<TDW_BizObject::TStoreResult> results = TDW_BizObject(&conn).StorePassEvents(events);
    for (size_t i = 0; i < passes.size(); ++i) {
        passes[i].Result = results[i];
        passes[i].Failed = false;
        passes[i].Stored = true;
    }
}

void TDWEventPump::TStore::StoreOneByOne(TMyADOConnection &conn, std::vector<TTickPass> &passes)
{
    qCWarning(lcAccess).noquote() << "the card passes of a batch are stored one by one";
    TDW_BizObject biz(&conn);
    QString firstError;
    for (TTickPass &p : passes) {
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
    // The failure is told once, as a failed write of the batch is.
    if (!firstError.isEmpty())
        Error(firstError);
}

void TDWEventPump::TStore::Answer(const std::vector<TTickPass> &passes)
{
    for (const TTickPass &p : passes) {
        if (p.Failed)
            continue;  // the next tick has the filter forget it
        FSender.AnswerSafeCardPass(p.IP, p.DevAddr, p.CmdID, p.Key, p.Stored, p.Result);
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
