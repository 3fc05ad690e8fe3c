// The statements a connection keeps prepared, by their text, on both
// engines: a kept statement never answers from an old state of the
// database, follows a table that another program changed, and a second run
// of the same text leaves the rows of the first one alone.
#include "dbdataset.h"
#include "dbtestenv.h"
#include "dbtransaction.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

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

// A data set's read gives every column as the driver's own query of the
// same text would: the same names, types, lengths and tables, and each
// value of the same type and content, NULL included; values of each kind
// are bound as the driver binds them.
TEST_P(StatementsTest, AReadGivesEachColumnAndValueAsTheDriversQueryWould)
{
    const TDbDialect &d = Conn().Dialect();
    Conn().ExecSQL(QStringLiteral("CREATE TABLE T_Kinds (ID integer NOT NULL PRIMARY KEY, S varchar(20), "
                                  "M text, Ch char(4), B %1, I2 smallint, I8 bigint, F double precision, "
                                  "N numeric(10,2), Flag %2, At %3, Day date, Clock time)")
                       .arg(d.BlobType(), d.FlagType(), d.TimestampType()));
    const QByteArray bytes("\x00'\\\xff\n end", 9);
    const QDate day(2024, 5, 10);
    const struct {
        int Id;
        QVariantList Values;
    } rows[] = {
        {1,
         {QStringLiteral("Zo\u00eb \u65e5\u672c 'q' ?"), QStringLiteral("long\ntext"), QStringLiteral("ab"),
          bytes, -7, -5000000000LL, 1.0e-300, 12.5, true, QDateTime(day, QTime(9, 30, 15, 250)), day,
          QTime(23, 59, 58, 789)}},
        {2,
         {QString(""), QString(""), QStringLiteral("abcd"), QByteArray(""), 32767, 9000000000LL, -2.5, -0.01,
          false, QDateTime(day, QTime(0, 0)), QDate(1899, 12, 30), QTime(0, 0)}},
        {3,
         {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
          QVariant(), QVariant(), QVariant(), QVariant()}},
        {4,
         {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QByteArray("\x01", 1), 0, 0LL, 0.0,
          100.0, false, QDateTime(day, QTime(12, 0, 0, 200)), day, QTime(12, 0, 0, 5)}},
    };
    for (const auto &r : rows)
        Conn().ExecSQL(
            QStringLiteral("INSERT INTO T_Kinds (ID, S, M, Ch, B, I2, I8, F, N, Flag, At, Day, Clock) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            QVariantList{r.Id} + r.Values);

    auto compare = [&](const QString &sql, const TSqlParams &params, int wantRows) {
        SCOPED_TRACE(sql.toStdString());
        QSqlQuery q(Conn().Database());
        ASSERT_TRUE(q.prepare(sql));
        for (const QVariant &p : params)
            q.addBindValue(d.ToDbValue(p));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        TMyADOConnection::TRead read = Conn().BeginRead(sql, params);
        ASSERT_TRUE(read.IsSelect());
        const QSqlRecord ours = Conn().ReadColumns(read), driver = q.record();
        ASSERT_EQ(ours.count(), driver.count());
        for (int c = 0; c < driver.count(); ++c) {
            const QSqlField a = ours.field(c), b = driver.field(c);
            EXPECT_EQ(a.name(), b.name());
            EXPECT_EQ(a.metaType(), b.metaType()) << b.name().toStdString();
            EXPECT_EQ(a.typeID(), b.typeID()) << b.name().toStdString();
            EXPECT_EQ(a.length(), b.length()) << b.name().toStdString();
            EXPECT_EQ(a.tableName(), b.tableName()) << b.name().toStdString();
        }
        int n = 0;
        while (q.next()) {
            ASSERT_TRUE(read.Next());
            ++n;
            for (int c = 0; c < driver.count(); ++c) {
                const QVariant a = read.Value(c), b = q.value(c);
                const std::string where =
                    driver.fieldName(c).toStdString() + " of row " + q.value(0).toString().toStdString();
                EXPECT_EQ(a.metaType(), b.metaType()) << where;
                EXPECT_EQ(a.isNull(), b.isNull()) << where;
                if (b.typeId() == QMetaType::QDateTime) {
                    EXPECT_EQ(a.toDateTime().timeSpec(), b.toDateTime().timeSpec()) << where;
                    EXPECT_EQ(a.toDateTime().toString(Qt::ISODateWithMs),
                              b.toDateTime().toString(Qt::ISODateWithMs))
                        << where;
                } else {
                    EXPECT_EQ(a, b) << where;
                }
            }
        }
        EXPECT_FALSE(read.Next());
        EXPECT_EQ(n, wantRows);
        Conn().EndRead(sql, std::move(read));
    };
    compare(QStringLiteral("SELECT * FROM T_Kinds ORDER BY ID"), {}, 4);
    // Kept, and run again.
    compare(QStringLiteral("SELECT * FROM T_Kinds ORDER BY ID"), {}, 4);
    // A "?" in a literal is no placeholder.
    compare(QStringLiteral("SELECT ID, S FROM T_Kinds WHERE S <> '?' AND S LIKE ? AND ID > ? ORDER BY ID"),
            {QStringLiteral("Zo%"), 0}, 1);
    const struct {
        const char *Column;
        QVariant Value;
        int Rows;
    } binds[] = {
        {"S", QStringLiteral("Zo\u00eb \u65e5\u672c 'q' ?"), 1},
        {"I8", -5000000000LL, 1},
        {"I2", 32767, 1},
        {"Flag", true, 1},
        {"At", QDateTime(day, QTime(9, 30, 15, 250)), 1},
        {"Day", day, 2},
        {"F", -2.5, 1},
        {"S", QString(), 0},
    };
    for (const auto &b : binds)
        compare(QStringLiteral("SELECT ID, %1 FROM T_Kinds WHERE %1 = ? ORDER BY ID")
                    .arg(QLatin1String(b.Column)),
                {b.Value}, b.Rows);
}

// However many texts a long session reads, the server holds the
// statements of those still kept, no more.
TEST_P(StatementsTest, ReadsNoLongerKeptLeaveNoStatementOnTheServer)
{
    if (Engine() != TDbEngine::PostgreSQL)
        GTEST_SKIP() << "SQLite's statements are the program's own";
    Add(Conn(), 1);
    auto held = [&] {
        return Conn()
            .SQLValue(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE name LIKE ?"), 0,
                      {QStringLiteral("quorvin\\_read\\_%")})
            .toInt();
    };
    for (int n = 0; n < 600; ++n) {
        // Some inside a transaction: their ends wait for it to end.
        std::optional<TDbTransaction> trans;
        if (n % 7 == 0)
            trans.emplace(Conn());
        EXPECT_EQ(Conn()
                      .OpenSQL(QStringLiteral("SELECT N, %1 AS K FROM T_Row WHERE N = ?").arg(n), {1})
                      ->RecordCount(),
                  1);
        if (trans)
            trans->Commit();
    }
    Conn().OpenSQL(QStringLiteral("SELECT N FROM T_Row"));
    EXPECT_GT(held(), 0);
    EXPECT_LE(held(), 257);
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
