// Writes answered only once stored, on both engines: the answers of a batch
// run after its commit and in the order of the writes, a failing write
// costs the other writes of its batch nothing but gets no answer itself,
// and an empty batch opens no transaction.
#include "dbstorebatch.h"
#include "dbtestenv.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
class StoreBatchTest : public TDbRowTableTest {
protected:
    StoreBatchTest() : TDbRowTableTest(QStringLiteral("N integer NOT NULL UNIQUE")) {}
    // Counted on a connection of its own: only committed rows.
    int CommittedRows()
    {
        return Db().Connect()->SQLValue(QStringLiteral("SELECT count(*) FROM T_Row"), 0).toInt();
    }
    std::function<void()> Insert(int n)
    {
        return [this, n] { Conn().ExecSQL(QStringLiteral("INSERT INTO T_Row (N) VALUES (?)"), {n}); };
    }
};
}  // namespace

TEST_P(StoreBatchTest, AnswersFollowTheCommitInTheOrderOfTheWrites)
{
    QStringList errors;
    std::vector<int> answered, failed;
    TDbStoreBatch batch(Conn(), [&](const QString &why) { errors << why; });
    EXPECT_FALSE(Conn().InTransaction()) << "an empty batch opens nothing";
    for (int n : {1, 2, 3})
        batch.Add(
            Insert(n), [&, n] { answered.push_back(n); }, [&, n](const QString &) { failed.push_back(n); });
    EXPECT_TRUE(answered.empty());
    EXPECT_EQ(CommittedRows(), 0);
    batch.Flush();
    EXPECT_EQ(answered, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(CommittedRows(), 3);
    EXPECT_FALSE(Conn().InTransaction());

    // A failing write (a row already there) in the middle of the next
    // batch: the others are stored and answered, it is not.
    answered.clear();
    for (int n : {4, 1, 5})
        batch.Add(
            Insert(n), [&, n] { answered.push_back(n); }, [&, n](const QString &) { failed.push_back(n); });
    batch.Add(
        Insert(6), [&] { answered.push_back(6); }, [&](const QString &) { failed.push_back(6); });
    batch.Flush();
    EXPECT_EQ(answered, (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(failed, (std::vector<int>{1}));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(CommittedRows(), 6);
    EXPECT_EQ(batch.Answered(), 6);
    EXPECT_EQ(batch.Failed(), 1);
}

TEST_P(StoreBatchTest, AWriteThatThrowsAnythingIsNotAnswered)
{
    int answered = 0, failed = 0;
    {
        TDbStoreBatch batch(Conn(), {});
        batch.Add(
            Insert(1), [&] { ++answered; }, [&](const QString &) { ++failed; });
        batch.Add([] { throw std::runtime_error("no"); }, [&] { ++answered; },
                  [&](const QString &why) { failed += why == "no"; });
    }  // the destructor flushes
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(CommittedRows(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreBatchTest, QUORVIN_DB_ENGINES, DbEngineName);
