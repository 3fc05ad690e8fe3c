#pragma once
// The thread an event pump stores on: a connection of its own to the
// pump's database, the items the pump's ticks hand it, stored many a
// transaction by the pump's store function, and the journal moved into the
// database before new items while the database takes them. The ticks never
// wait for it: Hand only queues, and the items come back, as the store
// function left them, with the failures it told, when the owner takes them
// (the next tick).
//
//     TDbStoreThread<TPass> store(conn.ConnectInfo(), journal,
//         [&](TMyADOConnection &db, const QString &away, std::vector<TPass> &passes) {
//             TDbStoreBatch batch(db, [&](const QString &why) { store.Error(why); }, &journal);
//             if (!away.isEmpty()) batch.Outage(away);      // straight to the journal
//             ... batch.Add(...) ...; batch.Flush();         // one transaction
//         });
//     store.Hand(passes);          // on the tick's thread
//     store.Take(done, errors);    // the next tick
//
// The store function runs on the store thread only, never two at once; away
// is why the connection would not open (empty once it is open), in which
// case the items belong in the journal. Finish (and the destructor) stores
// what was handed and not yet stored, then ends the thread.

#include "dbconnection.h"
#include "dbjournal.h"
#include "dblog.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <class T>
class TDbStoreThread {
public:
    using TStoreFn = std::function<void(TMyADOConnection &conn, const QString &away, std::vector<T> &items)>;

    // Items of one store call at the most: a backlog is stored in several
    // transactions, each answered at its commit.
    static constexpr size_t kMaxBatch = 1000;

    // each, when given, runs on the store thread at every round while the
    // connection is open, before the journal and the items (the owner's
    // housekeeping: it keeps its own pace).
    TDbStoreThread(TDbConnectInfo info, TDbJournal &journal, TStoreFn store,
                   std::function<void(TMyADOConnection &conn)> each = {})
        : FInfo(std::move(info)), FJournal(journal), FStore(std::move(store)), FEach(std::move(each))
    {
        FThread = std::thread([this] { Run(); });
    }
    ~TDbStoreThread() { Finish(); }
    // Stores what was handed and not yet stored, then ends the thread; what
    // became of it stays to be taken. Nothing may be handed after it.
    void Finish()
    {
        if (!FThread.joinable())
            return;
        {
            std::lock_guard lock(FLock);
            FStopping = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    TDbStoreThread(const TDbStoreThread &) = delete;
    TDbStoreThread &operator=(const TDbStoreThread &) = delete;

    void Hand(std::vector<T> &items)
    {
        if (items.empty())
            return;
        {
            std::lock_guard lock(FLock);
            for (T &item : items)
                FPending.push_back(std::move(item));
        }
        items.clear();
        FWake.notify_one();
    }
    // The items through the store function since the last call, in its
    // order, and the failures it told.
    void Take(std::vector<T> &done, QStringList &errors)
    {
        std::lock_guard lock(FLock);
        done.swap(FDone);
        FDone.clear();
        errors.swap(FErrors);
        FErrors.clear();
    }
    // A failure, from the store function, for the owner's next Take.
    void Error(const QString &error)
    {
        std::lock_guard lock(FLock);
        FErrors << error;
    }
    // Items handed and not yet through the store function.
    size_t Backlog() const
    {
        std::lock_guard lock(FLock);
        return FPending.size() + FInHand;
    }

private:
    // How long the thread sleeps without items before it looks at the
    // journal again, how long a replay may take, and the pause between
    // tries to open the connection when it would not open.
    static constexpr int kIdleMs = 100;
    static constexpr int kReplayBudgetMs = 20;
    static constexpr int kOpenRetryMs = 1000;

    void Run() noexcept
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
                qCWarning(lcDb).noquote() << "an event store has no connection yet:" << away;
            }
        };
        open();
        for (;;) {
            std::vector<T> items;
            bool last = false;
            {
                std::unique_lock lock(FLock);
                FWake.wait_for(lock, std::chrono::milliseconds(kIdleMs),
                               [this] { return FStopping || !FPending.empty(); });
                const size_t n = std::min(FPending.size(), kMaxBatch);
                items.assign(std::make_move_iterator(FPending.begin()),
                             std::make_move_iterator(FPending.begin() + std::ptrdiff_t(n)));
                FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(n));
                FInHand = n;
                last = FStopping && FPending.empty();
            }
            if (!away.isEmpty() && sinceTry.elapsed() >= kOpenRetryMs)
                open();
            if (away.isEmpty() && FEach) {
                try {
                    FEach(conn);
                } catch (...) {
                    qCWarning(lcDb).noquote()
                        << "an event store's housekeeping failed:" << DbErrorText(std::current_exception());
                }
            }
            // What the journal holds goes first.
            if (away.isEmpty())
                FJournal.Replay(conn, kReplayBudgetMs);
            if (!items.empty()) {
                try {
                    FStore(conn, away, items);
                } catch (...) {
                    // The store function answers for its items; nothing
                    // may leave the thread.
                    Error(DbErrorText(std::current_exception()));
                }
            }
            {
                std::lock_guard lock(FLock);
                FInHand = 0;
                for (T &item : items)
                    FDone.push_back(std::move(item));
            }
            if (last)
                return;
        }
    }

    const TDbConnectInfo FInfo;
    TDbJournal &FJournal;
    const TStoreFn FStore;
    const std::function<void(TMyADOConnection &conn)> FEach;
    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<T> FPending;
    size_t FInHand = 0;
    std::vector<T> FDone;
    QStringList FErrors;
    bool FStopping = false;
    std::thread FThread;  // last: it starts once the rest is there
};
