// A PostgreSQL server restarted or stopped under an open connection: the
// connection opens again by itself, a statement is run again only where
// that cannot store anything twice, and a transaction that had written is
// refused and rolled back, never finished on the new connection.
#include "dbdataset.h"
#include "dbstrings.h"
#include "dbtestenv.h"
#include "dbtransaction.h"
#include "pgcluster.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>

#include <QCoreApplication>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;

namespace {
class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = MissingPostgreSQL(); !missing.empty())
            GTEST_FAIL() << missing;
        TSchemaRegistry registry;
        RegisterRowTableSchema(registry);
        FDb = NewTestDatabase(TDbEngine::PostgreSQL, &registry);
        FConn = FDb.Connect();
        Add(1);
    }
    void TearDown() override
    {
        // A test that stopped the server leaves it running for the next.
        if (!TPgCluster::Shared().Running())
            TPgCluster::Shared().StartServer();
    }

public:
    TMyADOConnection &Conn() { return *FConn; }
    void Add(int n) { Conn().ExecSQL(QStringLiteral("INSERT INTO T_Row (N) VALUES (?)"), {n}); }
    // Counted on a connection of its own, so the answer never depends on
    // the connection under test.
    int Rows() { return FDb.Connect()->SQLValue(QStringLiteral("SELECT count(*) FROM T_Row"), 0).toInt(); }

protected:
    static void RestartServer()
    {
        TPgCluster::Shared().StopServer();
        TPgCluster::Shared().StartServer();
    }

    TTestDatabase FDb;
    std::unique_ptr<TMyADOConnection> FConn;
};
}  // namespace

TEST_F(ReconnectTest, TheFirstStatementAfterARestartWorks)
{
    const struct {
        const char *Name;
        std::function<void(ReconnectTest &)> First;
        int RowsAfter;
    } cases[] = {
        {"an insert", [](ReconnectTest &t) { t.Add(2); }, 2},
        {"a read",
         [](ReconnectTest &t) {
             EXPECT_EQ(t.Conn().SQLValue(QStringLiteral("SELECT count(*) FROM T_Row"), 0).toInt(), 1);
         },
         1},
        {"a transaction",
         [](ReconnectTest &t) {
             TDbTransaction trans(t.Conn());
             t.Add(2);
             t.Add(3);
             trans.Commit();
         },
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Conn().ExecSQL(QStringLiteral("DELETE FROM T_Row WHERE N > 1"));
        RestartServer();
        EXPECT_NO_THROW(c.First(*this));
        EXPECT_EQ(Rows(), c.RowsAfter);
        EXPECT_FALSE(Conn().Away());
        EXPECT_NO_THROW(Add(9));  // and the connection goes on
        EXPECT_EQ(Rows(), c.RowsAfter + 1);
    }
}

TEST_F(ReconnectTest, AReadKeptPreparedRunsOnTheNewConnection)
{
    // A data set's statement stays prepared from one read to the next; the
    // one prepared on the old session is prepared again on the new one.
    const QString sql = QStringLiteral("SELECT N FROM T_Row WHERE N >= ? ORDER BY N");
    auto read = [&] {
        QList<int> out;
        auto ds = Conn().OpenSQL(sql, {1});
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->Fields(0)->AsInteger();
        return out;
    };
    EXPECT_EQ(read(), QList<int>{1});
    Add(2);
    EXPECT_EQ(read(), (QList<int>{1, 2}));
    RestartServer();
    EXPECT_EQ(read(), (QList<int>{1, 2}));
    Add(3);
    EXPECT_EQ(read(), (QList<int>{1, 2, 3}));
    EXPECT_FALSE(Conn().Away());
}

TEST_F(ReconnectTest, AWrittenTransactionBrokenMidwayIsRefusedAndRolledBack)
{
    {
        TDbTransaction trans(Conn());
        Add(2);
        RestartServer();
        EXPECT_THROW(Add(3), EDbConnectionLost);
        // Its later statements would run outside any transaction on the new
        // connection and keep half of the work: refused.
        EXPECT_THROW(Add(4), EDbConnectionLost);
        EXPECT_THROW(trans.Commit(), EDbConnectionLost);
    }
    EXPECT_FALSE(Conn().InTransaction());
    EXPECT_EQ(Rows(), 1);
    Add(5);  // the next work runs on the new connection
    EXPECT_EQ(Rows(), 2);

    // Broken at the commit itself.
    {
        TDbTransaction trans(Conn());
        Add(6);
        RestartServer();
        EXPECT_THROW(trans.Commit(), EDbConnectionLost);
    }
    EXPECT_FALSE(Conn().InTransaction());
    EXPECT_EQ(Rows(), 2);
}

TEST_F(ReconnectTest, ATransactionThatHadOnlyReadIsBegunAgain)
{
    TDbTransaction trans(Conn());
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT count(*) FROM T_Row"), 0).toInt(), 1);
    TDbTransaction inner(Conn());
    RestartServer();
    Add(2);
    EXPECT_EQ(Conn().TransactionDepth(), 2);
    inner.Commit();
    EXPECT_EQ(Rows(), 1);  // still inside the new transaction
    trans.Commit();
    EXPECT_EQ(Rows(), 2);
}

TEST_F(ReconnectTest, WhileTheServerIsAwayTriesWaitGrowingPausesAndItComesBack)
{
    int lost = 0, restored = 0;
    QString reason;
    QObject::connect(&Conn().Events(), &TDbConnectionEvents::Lost, [&](const QString &why) {
        ++lost;
        reason = why;
    });
    QObject::connect(&Conn().Events(), &TDbConnectionEvents::Restored, [&] { ++restored; });
    Conn().SetReconnectPauses(200, 800);

    TPgCluster::Shared().StopServer();
    EXPECT_THROW(Add(2), EDbConnectionLost);
    EXPECT_TRUE(Conn().Away());
    EXPECT_FALSE(Conn().Connected());
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(Conn().ReconnectPauseMs(), 200);
    // Within the pause a statement fails at once, without a new try.
    try {
        Add(3);
        ADD_FAILURE() << "a statement ran while the server was stopped";
    } catch (const EDbConnectionLost &e) {
        EXPECT_TRUE(e.Message().startsWith(DBMsg_DatabaseAway)) << e.Message().toStdString();
    }
    EXPECT_EQ(Conn().ReconnectPauseMs(), 200);
    const qsizetype connections = QSqlDatabase::connectionNames().size();
    for (int expected : {400, 800, 800}) {
        EXPECT_FALSE(Conn().TryReconnect());
        EXPECT_EQ(Conn().ReconnectPauseMs(), expected);
    }
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), connections)
        << "a failed try leaves no connection behind";
    EXPECT_EQ(lost, 1);  // told once per outage

    TPgCluster::Shared().StartServer();
    // The pause's timer tries again without any statement.
    EXPECT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return restored == 1;
        },
        30s, 10ms));
    EXPECT_FALSE(Conn().Away());
    EXPECT_EQ(Conn().ReconnectPauseMs(), 0);
    Add(4);
    EXPECT_EQ(Rows(), 2);
}
