// The transaction guard on both engines: commit keeps the work, leaving the
// scope without a commit undoes it, and a nested guard is a savepoint.
#include "dbtransaction.h"
#include "dbtestenv.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
// Add and Rows use the same connection, so Rows also counts rows of a transaction that is still
// open. A test that wants only committed rows needs a second connection.
class TransactionTest : public TDbRowTableTest {
protected:
    void Add(int n) { Conn().ExecSQL(QStringLiteral("INSERT INTO T_Row (N) VALUES (?)"), {n}); }
    int Rows() { return Conn().SQLValue(QStringLiteral("SELECT count(*) FROM T_Row"), 0).toInt(); }
};
}  // namespace

TEST_P(TransactionTest, CommitKeepsAndScopeExitRollsBack)
{
    {
        TDbTransaction trans(Conn());
        Add(1);
        trans.Commit();
    }
    // The throw leaves the block with the guard uncommitted, so its destructor undoes row 2 while
    // the stack unwinds, before the empty handler is entered.
    try {
        TDbTransaction trans(Conn());
        Add(2);
        throw std::runtime_error("step failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(Rows(), 1);
    EXPECT_FALSE(Conn().InTransaction());
}

TEST_P(TransactionTest, NestedGuardIsASavepoint)
{
    TDbTransaction outer(Conn());
    Add(1);
    {
        TDbTransaction inner(Conn());
        Add(2);
        // The outer guard is depth 1, the inner one depth 2.
        EXPECT_EQ(Conn().TransactionDepth(), 2);
    }  // inner rolled back alone
    {
        TDbTransaction inner(Conn());
        Add(3);
        inner.Commit();
    }
    // Counted inside the open outer transaction: rows 1 and 3 are there, row 2 went with its
    // savepoint.
    EXPECT_EQ(Rows(), 2);
    outer.Commit();
    EXPECT_EQ(Rows(), 2);
    EXPECT_FALSE(Conn().InTransaction());
}

TEST_P(TransactionTest, MovedGuardOwnsTheTransaction)
{
    // Returning the local guard may move it. A moved-from guard that still rolled back in its
    // destructor would take row 1 with it.
    auto begin = [this] {
        TDbTransaction trans(Conn());
        Add(1);
        return trans;
    };
    TDbTransaction trans = begin();
    EXPECT_TRUE(trans.Active());
    EXPECT_TRUE(Conn().InTransaction());
    trans.Commit();
    EXPECT_FALSE(trans.Active());
    EXPECT_EQ(Rows(), 1);
}

TEST_P(TransactionTest, WriteBehindAnotherTransactionFailsAfterTheCommandTimeOut)
{
    Add(1);
    auto other = Db().Connect();
    // Both connections are used from this one thread, so the holder cannot commit while the other
    // waits. Only the time-out ends that wait, and one second keeps the test short.
    other->SetCommandTimeout(1);
    if (Engine() == TDbEngine::PostgreSQL) {
        // A lock wait ends first, so that it is told as one.
        EXPECT_EQ(other->SQLValue(QStringLiteral("SHOW statement_timeout"), QString()).toString(), "2s");
        EXPECT_EQ(other->SQLValue(QStringLiteral("SHOW lock_timeout"), QString()).toString(), "1s");
    }
    {
        TDbTransaction holder(Conn());
        Conn().ExecSQL(QStringLiteral("UPDATE T_Row SET N = 2"));
        // Another program's write gives up instead of waiting for ever.
        EXPECT_THROW(other->ExecSQL(QStringLiteral("UPDATE T_Row SET N = 3")), EDbBusyError);
        // The commit frees the lock, so the same update that failed before now changes its one
        // row, and the 3 replaces the holder's 2.
        holder.Commit();
    }
    EXPECT_EQ(other->ExecSQL(QStringLiteral("UPDATE T_Row SET N = 3")), 1);
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT N FROM T_Row"), 0).toInt(), 3);
}

TEST_P(TransactionTest, NotedWorkRunsOnceBeforeTheOutermostCommit)
{
    QList<QStringList> runs;
    // The row written tells how many keys the run was given: one key stores 101, three keys store
    // 103.
    auto work = [this, &runs](const QStringList &keys) {
        runs.append(keys);
        Add(100 + int(keys.size()));  // written in the transaction that noted it
    };
    Conn().NoteForCommit(QStringLiteral("sum"), QStringLiteral("a"), work);
    // ASSERT, because the next line reads the first run and must not be reached when there is
    // none.
    ASSERT_EQ(runs.size(), 1);  // no transaction: done at once
    EXPECT_EQ(runs.at(0), QStringList{QStringLiteral("a")});
    runs.clear();
    {
        TDbTransaction outer(Conn());
        Add(1);
        Conn().NoteForCommit(QStringLiteral("sum"), QStringLiteral("a"), work);
        {
            // Notes under one name are gathered into a single run, with the keys in the order of
            // noting and repeats kept: a, b, a. Committing the inner guard ends only a savepoint,
            // so nothing has run by then.
            TDbTransaction inner(Conn());
            Conn().NoteForCommit(QStringLiteral("sum"), QStringLiteral("b"), work);
            Conn().NoteForCommit(QStringLiteral("sum"), QStringLiteral("a"), work);
            inner.Commit();
        }
        EXPECT_TRUE(runs.isEmpty());
        outer.Commit();
    }
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.at(0), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT count(*) FROM T_Row WHERE N = 103"), 0).toInt(), 1);
    runs.clear();
    {
        TDbTransaction trans(Conn());
        Conn().NoteForCommit(QStringLiteral("sum"), QStringLiteral("c"), work);
    }  // rolled back: the note goes with it
    {
        // An empty transaction on the same connection: a note left over from the rollback would
        // run at this commit.
        TDbTransaction trans(Conn());
        trans.Commit();
    }
    EXPECT_TRUE(runs.isEmpty());
    // A failing work fails the commit and undoes the transaction.
    {
        TDbTransaction trans(Conn());
        Add(2);
        Conn().NoteForCommit(QStringLiteral("bad"), QStringLiteral("x"),
                             [](const QStringList &) { throw std::runtime_error("work failed"); });
        // The exception of the work comes out of Commit itself. The guard then leaves its scope,
        // and the checks after it find neither an open transaction nor row 2.
        EXPECT_THROW(trans.Commit(), std::runtime_error);
    }
    EXPECT_FALSE(Conn().InTransaction());
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT count(*) FROM T_Row WHERE N = 2"), 0).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, TransactionTest, QUORVIN_DB_ENGINES, DbEngineName);
