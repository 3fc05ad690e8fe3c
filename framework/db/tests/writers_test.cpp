// Two writers on one database: a writer committing short transactions back
// to back does not keep a second one out, and a lock wait that runs out says
// why, on both engines.
#include "dbstrings.h"
#include "dbtestenv.h"
#include "dbtransaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
class WritersTest : public TDbRowTableTest {
protected:
    WritersTest() : TDbRowTableTest(QStringLiteral("N integer, Who integer")) {}
    static void Add(TMyADOConnection &conn, int n, int who)
    {
        conn.ExecSQL(QStringLiteral("INSERT INTO T_Row (N, Who) VALUES (?, ?)"), {n, who});
    }
};

// Another program's connection, in a thread of its own, committing one
// short transaction after the other until told to stop.
class TBusyWriter {
public:
    explicit TBusyWriter(const TTestDatabase &db)
        : FThread([this, db] {
              auto conn = db.Connect();
              int n = 0;
              FReady = true;
              while (!FStop) {
                  TDbTransaction trans(*conn);
                  for (int i = 0; i < 5; ++i)
                      conn->ExecSQL(QStringLiteral("INSERT INTO T_Row (N, Who) VALUES (?, 1)"), {++n});
                  trans.Commit();
                  ++FCommits;
              }
          })
    {
        while (!FReady || FCommits < 10)
            std::this_thread::yield();
    }
    ~TBusyWriter()
    {
        FStop = true;
        FThread.join();
    }
    int Commits() const { return FCommits; }

private:
    std::atomic<bool> FReady{false}, FStop{false};
    std::atomic<int> FCommits{0};
    std::thread FThread;
};
}  // namespace

TEST_P(WritersTest, ASecondWriterGetsThroughBackToBackCommits)
{
    // The time-out is the test's outer limit: with turns taken each write
    // waits about one of the other's transactions.
    Conn().SetCommandTimeout(5);
    TBusyWriter other(Db());
    // Writing goes on until the other has committed while this one wrote,
    // however the threads were scheduled; the limit only ends a hung run.
    const int otherBefore = other.Commits();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int written = 0;
    while ((written < 30 || other.Commits() < otherBefore + 10) && std::chrono::steady_clock::now() < limit) {
        if (written % 2) {
            Add(Conn(), written, 2);  // a write of its own
        } else {
            TDbTransaction trans(Conn());
            Add(Conn(), written, 2);
            trans.Commit();
        }
        ++written;
    }
    // The login's key fetch is such a write too.
    EXPECT_GT(FND_GetNextSystemKey(Conn()), 0);
    EXPECT_GE(other.Commits(), otherBefore + 10) << "the other writer stood still while this one wrote";
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT count(*) FROM T_Row WHERE Who = 2"), 0).toInt(),
              written);
}

TEST_P(WritersTest, ALockWaitThatRunsOutNamesItsCause)
{
    Add(Conn(), 1, 1);
    auto holder = Db().Connect();
    TDbTransaction held(*holder);
    holder->ExecSQL(QStringLiteral("UPDATE T_Row SET N = 2"));

    Conn().SetCommandTimeout(1);
    const struct {
        const char *Name;
        std::function<void()> Write;
    } cases[] = {
        {"a write of its own", [&] { Conn().ExecSQL(QStringLiteral("UPDATE T_Row SET N = 3")); }},
        {"a write in a transaction",
         [&] {
             TDbTransaction trans(Conn());
             Conn().ExecSQL(QStringLiteral("UPDATE T_Row SET N = 3"));
             trans.Commit();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            c.Write();
            ADD_FAILURE() << "the write went through a held lock";
        } catch (const EDbBusyError &e) {
            EXPECT_EQ(e.Message(), QString(DBMsg_DatabaseBusy));
        }
        EXPECT_FALSE(Conn().InTransaction());
    }
    held.Rollback();
    Conn().ExecSQL(QStringLiteral("UPDATE T_Row SET N = 3"));  // free again
}

INSTANTIATE_TEST_SUITE_P(Engines, WritersTest, QUORVIN_DB_ENGINES, DbEngineName);
