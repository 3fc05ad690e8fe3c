// The event journal under the store batch, on both engines: while another
// writer holds the lock (SQLite BEGIN IMMEDIATE, a PostgreSQL table lock)
// or the server is stopped, a pushed event's write waits only the pump's
// short wait and goes to the journal, is answered once the journal is on
// the disk, and is moved into the database exactly once when it takes
// writes again, also when the move runs a second time after a crash. The
// outage writes one log line when it starts, one a minute meanwhile and one
// when it ends.
#include "dbjournal.h"
#include "dbstorebatch.h"
#include "dbtestenv.h"
#include "logcapture.h"
#include "pgcluster.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kKind = QStringLiteral("T_Row");

[[maybe_unused]] const bool kKindRegistered = [] {
    TDbJournal::RegisterKind(kKind, [](TMyADOConnection &conn, const QJsonObject &d) {
        const int n = d.value(QStringLiteral("n")).toInt();
        if (d.value(QStringLiteral("bad")).toBool())
            DatabaseError(QStringLiteral("a row that breaks a rule of its own"));
        if (!conn.SQLExist(QStringLiteral("SELECT 1 FROM T_Row WHERE N = ?"), {n}))
            conn.ExecSQL(QStringLiteral("INSERT INTO T_Row (N) VALUES (?)"), {n});
    });
    return true;
}();

TDbJournalEntry Entry(int n, bool bad = false)
{
    return {kKind, QJsonObject{{QStringLiteral("n"), n}, {QStringLiteral("bad"), bad}}};
}

class JournalTest : public TDbRowTableTest {
protected:
    JournalTest() : TDbRowTableTest(QStringLiteral("N integer NOT NULL UNIQUE")) {}
    void SetUp() override
    {
        TDbRowTableTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Conn().SetReconnectPauses(20, 40);
        FJournal = std::make_unique<TDbJournal>(FDir.path() + QStringLiteral("/test-events.journal"));
    }
    void TearDown() override
    {
        Release();
        if (GetParam() == TDbEngine::PostgreSQL && !TPgCluster::Shared().Running())
            TPgCluster::Shared().StartServer();
        TDbRowTableTest::TearDown();
    }
    // Another program takes the write lock of T_Row and keeps it.
    void HoldTheLock() { FHolder = std::make_unique<TWriteLockHolder>(Db(), QStringLiteral("T_Row")); }
    void Release() { FHolder.reset(); }
    int CommittedRows()
    {
        return Db().Connect()->SQLValue(QStringLiteral("SELECT count(*) FROM T_Row"), 0).toInt();
    }
    std::function<void()> Insert(int n)
    {
        return [this, n] { Conn().ExecSQL(QStringLiteral("INSERT INTO T_Row (N) VALUES (?)"), {n}); };
    }
    // One pump tick's store of the events first..last (journaled ones
    // carry their entry; the others none).
    void StoreTick(int first, int last, std::vector<int> &answered, std::vector<int> &failed,
                   bool journaled = true)
    {
        TDbStoreBatch batch(Conn(), {}, FJournal.get());
        for (int n = first; n <= last; ++n)
            batch.Add(
                Insert(n), [&answered, n] { answered.push_back(n); },
                [&failed, n](const QString &) { failed.push_back(n); },
                journaled ? std::optional<TDbJournalEntry>(Entry(n)) : std::nullopt);
    }

    QTemporaryDir FDir;
    std::unique_ptr<TDbJournal> FJournal;
    std::unique_ptr<TWriteLockHolder> FHolder;
};

}  // namespace

// The journal's cases: another writer's lock on either engine, and on
// PostgreSQL the server stopped under the connection.
TEST_P(JournalTest, WritesTheDatabaseCannotTakeAreJournaledAnsweredAndMovedOnceWhenItIsBack)
{
    for (const bool stopServer : {false, true}) {
        if (stopServer && GetParam() != TDbEngine::PostgreSQL)
            continue;
        SCOPED_TRACE(stopServer ? "server stopped" : "lock held by another writer");
        Conn().ExecSQL(QStringLiteral("DELETE FROM T_Row"));
        if (stopServer)
            TPgCluster::Shared().StopServer();
        else
            HoldTheLock();
        std::vector<int> answered, failed;
        StoreTick(1, 3, answered, failed);
        StoreTick(4, 4, answered, failed, false);  // no journal entry: left to the device's resend
        EXPECT_EQ(answered, (std::vector<int>{1, 2, 3})) << "answered once on the disk";
        EXPECT_EQ(failed, (std::vector<int>{4}));
        EXPECT_EQ(FJournal->Pending(), 3);
        EXPECT_FALSE(Conn().InTransaction());
        EXPECT_EQ(FJournal->Replay(Conn(), 1000), 0) << "nothing moves while the database cannot take it";
        EXPECT_EQ(FJournal->Pending(), 3);

        if (stopServer)
            TPgCluster::Shared().StartServer();
        else
            Release();
        // The file as it stands before the move: what a crash between the
        // commit and the emptying leaves behind.
        const QString crashed = FJournal->Path() + QStringLiteral(".crashed");
        QFile::remove(crashed);
        ASSERT_TRUE(QFile::copy(FJournal->Path(), crashed));
        int moved = 0;
        for (int i = 0; i < 200 && FJournal->Pending() > 0; ++i) {
            moved += FJournal->Replay(Conn(), 1000);
            QTest::qWait(20);  // the next try of an away connection
        }
        EXPECT_EQ(moved, 3);
        EXPECT_EQ(FJournal->Pending(), 0);
        EXPECT_EQ(CommittedRows(), 3);
        EXPECT_EQ(QFileInfo(FJournal->Path()).size(), 0) << "emptied once moved";

        TDbJournal again(crashed);
        EXPECT_EQ(again.Pending(), 3);
        EXPECT_EQ(again.Replay(Conn(), 1000), 3);
        EXPECT_EQ(CommittedRows(), 3) << "a second move stores nothing twice";
        QFile::remove(crashed);
    }
}

// A line cut off by a crash in the middle of a write was never answered:
// it goes, the lines before it stay, and the next write starts a line of
// its own. A line whose replay fails for a reason of its own is set aside
// and the lines behind it are moved.
TEST_P(JournalTest, ACutOffLineIsDroppedAndABadLineSetAsideWithoutBlockingTheRest)
{
    ASSERT_TRUE(FJournal->Append({Entry(1), Entry(2, true), Entry(3)}));
    {
        QFile f(FJournal->Path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("{\"k\":\"T_Row\",\"d\":{\"n\":");
    }
    TDbJournal reopened(FJournal->Path());
    EXPECT_EQ(reopened.Pending(), 3);
    ASSERT_TRUE(reopened.Append({Entry(4)}));
    TDbJournal third(FJournal->Path());
    EXPECT_EQ(third.Pending(), 4);
    EXPECT_EQ(third.Replay(Conn(), 1000), 4);
    EXPECT_EQ(CommittedRows(), 3);
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT count(*) FROM T_Row WHERE N = 2"), -1).toInt(), 0);
    QFile rejected(FJournal->Path() + QStringLiteral(".rejected"));
    ASSERT_TRUE(rejected.open(QIODevice::ReadOnly));
    EXPECT_TRUE(rejected.readAll().contains("\"bad\":true"));
}

// An outage of many ticks is three lines in the log, however many events
// it meets: when it starts, the count line (a minute apart; here at once),
// and when the database takes events again.
TEST_P(JournalTest, AnOutageWritesALineWhenItStartsOneAMinuteAndOneWhenItEnds)
{
    QLoggingCategory::setFilterRules(QStringLiteral("quorvin.db.debug=false"));
    TLogCapture log("quorvin.db");
    FJournal->SetReportIntervalMs(3600 * 1000);
    HoldTheLock();
    std::vector<int> answered, failed;
    for (int tick = 0; tick < 20; ++tick)
        StoreTick(10 * tick + 1, 10 * tick + 5, answered, failed);
    EXPECT_EQ(answered.size(), 100u);
    EXPECT_EQ(log.Messages().size(), 1) << log.Messages().join('|').toStdString();
    EXPECT_EQ(log.Count(QStringLiteral("takes no events now")), 1);

    FJournal->SetReportIntervalMs(0);
    StoreTick(1001, 1001, answered, failed);
    EXPECT_EQ(log.Count(QStringLiteral("still takes no events: 101 journaled")), 1)
        << log.Messages().join('|').toStdString();

    Release();
    StoreTick(2001, 2001, answered, failed);
    EXPECT_EQ(log.Count(QStringLiteral("takes events again")), 1) << log.Messages().join('|').toStdString();
    EXPECT_EQ(log.Messages().size(), 3) << log.Messages().join('|').toStdString();
    QLoggingCategory::setFilterRules(QString());
}

INSTANTIATE_TEST_SUITE_P(Engines, JournalTest, QUORVIN_DB_ENGINES, DbEngineName);
