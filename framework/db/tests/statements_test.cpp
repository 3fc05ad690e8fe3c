// The statements a connection keeps prepared, by their text, on both
// engines: a kept statement never answers from an old state of the
// database, follows a table that another program changed, and a second run
// of the same text leaves the rows of the first one alone.
#include "dbdataset.h"
#include "dbtestenv.h"
#include "dbtransaction.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

namespace {
class StatementsTest : public TDbRowTableTest {
protected:
    static void Add(TMyADOConnection &conn, int n)
    {
        conn.ExecSQL(QStringLiteral("INSERT INTO T_Row (N) VALUES (?)"), {n});
    }
    static int Count(TMyADOConnection &conn)
    {
        return conn.SQLValue(QStringLiteral("SELECT count(*) FROM T_Row WHERE N > ?"), 0, {0}).toInt();
    }
};
}  // namespace

TEST_P(StatementsTest, SeesWhatAnotherProgramWroteSinceTheLastRun)
{
    auto other = Db().Connect();
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(Count(Conn()), n - 1);
        {
            // Left half read: its statement must not keep the connection
            // where it was.
            QSqlQuery q = Conn().Execute(QStringLiteral("SELECT N FROM T_Row WHERE N >= ?"), {0});
            q.next();
        }
        Add(*other, n);
        EXPECT_EQ(Count(Conn()), n);
        // A write of its own between: the kept statements hold no snapshot
        // or lock that would keep the other program out.
        TDbTransaction trans(*other);
        Add(*other, 100 + n);
        other->ExecSQL(QStringLiteral("DELETE FROM T_Row WHERE N = ?"), {100 + n});
        trans.Commit();
    }
}

TEST_P(StatementsTest, FollowsATableAnotherProgramChanged)
{
    Add(Conn(), 1);
    const QString sql = QStringLiteral("SELECT * FROM T_Row WHERE N = ?");
    int columns = 1;
    EXPECT_EQ(Conn().OpenSQL(sql, {1})->FieldCount(), columns);
    Db().Connect()->ExecSQL(QStringLiteral("ALTER TABLE T_Row ADD COLUMN Extra integer"));
    EXPECT_EQ(Conn().OpenSQL(sql, {1})->FieldCount(), ++columns);
    Add(Conn(), 2);  // a kept insert after the change
    // One it changed itself.
    Conn().ExecSQL(QStringLiteral("ALTER TABLE T_Row ADD COLUMN More integer"));
    EXPECT_EQ(Conn().OpenSQL(sql, {1})->FieldCount(), ++columns);
    Add(Conn(), 3);
    EXPECT_EQ(Count(Conn()), 3);
}

TEST_P(StatementsTest, TheSameTextRunWhileItsRowsAreReadLeavesThemAlone)
{
    for (int n = 1; n <= 4; ++n)
        Add(Conn(), n);
    const QString sql = QStringLiteral("SELECT N FROM T_Row WHERE N >= ? ORDER BY N");
    QSqlQuery first = Conn().Execute(sql, {1});
    ASSERT_TRUE(first.next());
    EXPECT_EQ(first.value(0).toInt(), 1);
    QSqlQuery second = Conn().Execute(sql, {3});
    ASSERT_TRUE(second.next());
    EXPECT_EQ(second.value(0).toInt(), 3);
    QList<int> rest;
    while (first.next())
        rest << first.value(0).toInt();
    EXPECT_EQ(rest, (QList<int>{2, 3, 4}));
    // The prepared handle of a batch and the data layer's own calls share
    // the text without disturbing each other.
    QSqlQuery insert = Conn().Prepare(QStringLiteral("INSERT INTO T_Row (N) VALUES (?)"));
    Conn().RunPrepared(insert, {5});
    EXPECT_EQ(insert.numRowsAffected(), 1);
    Add(Conn(), 6);
    Conn().RunPrepared(insert, {7});
    EXPECT_EQ(Count(Conn()), 7);
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementsTest, QUORVIN_DB_ENGINES, DbEngineName);

// An insert that skips a duplicate of one unique index skips only that: a
// row breaking another rule still fails.
class SkipDuplicateTest : public TDbRowTableTest {
protected:
    SkipDuplicateTest() : TDbRowTableTest(QStringLiteral("N integer UNIQUE, M integer NOT NULL UNIQUE")) {}
    int Insert(int n, const QVariant &m)
    {
        return Conn().ExecSQL(
            Conn().Dialect().InsertSkippingDuplicate(QStringLiteral("T_Row (N, M) VALUES (?, ?)"), "N"),
            {n, m});
    }
};

TEST_P(SkipDuplicateTest, SkipsOnlyARepeatOfItsIndex)
{
    EXPECT_EQ(Insert(1, 1), 1);
    EXPECT_EQ(Insert(1, 2), 0) << "a repeat of N is skipped";
    EXPECT_THROW(Insert(2, 1), EDatabaseError) << "a repeat of M is no repeat of N";
    EXPECT_THROW(Insert(3, QVariant()), EDatabaseError) << "nor is a missing M";
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT count(*) FROM T_Row"), 0).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SkipDuplicateTest, QUORVIN_DB_ENGINES, DbEngineName);
