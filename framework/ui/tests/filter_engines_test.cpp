// Built conditions run on both engines and find the expected rows.
#include "dbdataset.h"
#include "dbtestenv.h"
#include "filtercondition.h"
#include "formatsettings.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Runs conditions against real rows: SetUp() fills seven records chosen to lie on the edges of the
// comparisons, Rows() turns conditions into a query, and the tests compare the IDs found.
class FilterOnEngines : public TDbEngineTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        TSchemaPart part;
        part.Name = QStringLiteral("filterprobe");
        // Column types come from the dialect. The clock column keeps milliseconds through time(3)
        // where the engine is not SQLite.
        part.DDL = [](const TDbDialect &d) {
            return QStringList{
                QStringLiteral("CREATE TABLE IF NOT EXISTS T_FilterProbe (ID varchar(10) PRIMARY KEY, "
                               "CardNo varchar(20), Remark %1, Num integer, Amount double precision, "
                               "Downloaded %2, Day date, AddTime %3, Clock %4)")
                    .arg(d.TextType(), d.FlagType(), d.TimestampType(),
                         d.IsSQLite() ? QStringLiteral("time") : QStringLiteral("time(3)"))};
        };
        registry.Register(part);
    }

    void SetUp() override
    {
        TDbEngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FormatSettings() = TFormatSettings();
        const QVariant null;
        // Writes the card text to both CardNo and Remark, so text and memo conditions can be tried
        // on the same content.
        auto row = [&](const char *id, QVariant card, QVariant num, QVariant amount, QVariant flag,
                       QVariant day, QVariant at, QVariant clock) {
            Conn().ExecSQL(QStringLiteral("INSERT INTO T_FilterProbe (ID, CardNo, Remark, Num, Amount, "
                                          "Downloaded, Day, AddTime, Clock) VALUES (?,?,?,?,?,?,?,?,?)"),
                           {QString::fromLatin1(id), card, card, num, amount, flag, day, at, clock});
        };
        const QDate d1(2026, 12, 1), d15(2026, 12, 15), d16(2026, 12, 16);
        // The rows work in pairs. A5%B and A55B tell a literal percent sign from a wildcard, and
        // a_c and ABC do the same for the underscore. r6 lies one millisecond before December 1
        // and r4 exactly at the start of December 16, just outside the day ranges. r4 and r5 hold
        // the nulls, in different columns.
        row("r1", "xabcx", 1, 1.5, true, d1, QDateTime(d1, QTime(9, 0)), QTime(8, 0));
        row("r2", "ABC", 5, 2.5, false, d15, QDateTime(d15, QTime(0, 0)), QTime(12, 0));
        row("r3", "A5%B", 7, 3.25, true, d15, QDateTime(d15, QTime(20, 15, 30, 250)), QTime(18, 30));
        row("r4", "A55B", null, null, null, d16, QDateTime(d16, QTime(0, 0)), null);
        row("r5", null, 9, 10.0, false, null, null, QTime(23, 59, 59));
        row("r6", "a_c", 2, -1.0, true, QDate(2026, 11, 30),
            QDateTime(QDate(2026, 11, 30), QTime(23, 59, 59, 999)), QTime(0, 0));
        row("r7", "O'Brien", 3, 0.0, false, d1, QDateTime(d1, QTime(0, 0)), QTime(6, 0));
    }

    // Returns the IDs of the matching rows as a set, so tests state which rows are found and not
    // their order. Without conditions the where part is left out and the whole table is returned.
    std::set<std::string> Rows(const QList<TFilterRow> &conditions)
    {
        const TFilterSQL f = BuildFilterSQL(conditions);
        QString sql = QStringLiteral("select ID from T_FilterProbe");
        if (!f.IsEmpty())
            sql += QStringLiteral(" where ") + f.Where;
        // The values travel separately from the statement, in the order of its question marks.
        auto ds = Conn().OpenSQL(sql + QStringLiteral(" order by ID"), f.Params);
        std::set<std::string> ids;
        for (ds->First(); !ds->Eof(); ds->Next())
            ids.insert(ds->Fields(0)->AsString().toStdString());
        return ids;
    }
};

TFilterRow Row(const char *field, TFilterKind kind, const char *op, const QString &value)
{
    return TFilterRow{QString::fromLatin1(field), kind, QString::fromLatin1(op), value};
}

using Ids = std::set<std::string>;

TEST_P(FilterOnEngines, TextLikeEqualsAndNotEquals)
{
    // The like operator means contains and ignores case: abc is found inside xabcx and as ABC.
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "like", "abc")}), (Ids{"r1", "r2"}));
    // As a wildcard the percent sign would let A55B match too.
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "like", "5%")}), (Ids{"r3"}));
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "like", "a_c")}), (Ids{"r6"}));
    EXPECT_EQ(Rows({Row("Remark", TFilterKind::Memo, "like", "%B")}), (Ids{"r3"}));
    // Equality ignores case as well but needs the whole text, so xabcx is not found.
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "=", "abc")}), (Ids{"r2"}));
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "=", "O'Brien")}), (Ids{"r7"}));
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "=", "x' or '1'='1")}), Ids{});
    // <> leaves out the nulls as well.
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "<>", "abc")}), (Ids{"r1", "r3", "r4", "r6", "r7"}));
    // The word [NULL] asks for a missing value and is not searched for as text.
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "=", "[NULL]")}), (Ids{"r5"}));
    // The bounds are compared without regard to case: a5%b, a55b, a_c and abc lie between a and b,
    // while xabcx and o'brien come after b.
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "between", "a,b")}), (Ids{"r2", "r3", "r4", "r6"}));
}

TEST_P(FilterOnEngines, NumbersAndNulls)
{
    // r4 has no number and is left out along with r2, which holds the 5.
    EXPECT_EQ(Rows({Row("Num", TFilterKind::Integer, "<>", "5")}), (Ids{"r1", "r3", "r5", "r6", "r7"}));
    // Both bounds belong to the range, so 2 in r6 and 7 in r3 count.
    EXPECT_EQ(Rows({Row("Num", TFilterKind::Integer, "between", "2,7")}), (Ids{"r2", "r3", "r6", "r7"}));
    EXPECT_EQ(Rows({Row("Num", TFilterKind::Integer, "<>", "[NULL]")}).size(), 6u);
    EXPECT_EQ(Rows({Row("Amount", TFilterKind::Float, ">", "2.5")}), (Ids{"r3", "r5"}));
    EXPECT_EQ(Rows({Row("Amount", TFilterKind::Float, "<", "-0.5")}), (Ids{"r6"}));
    // With a decimal comma 3,25 is one number, 3.25, and equals the amount of r3.
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(Rows({Row("Amount", TFilterKind::Float, ">=", "3,25")}), (Ids{"r3", "r5"}));
    FormatSettings().DecimalSeparator = QLatin1Char('.');
}

TEST_P(FilterOnEngines, Booleans)
{
    EXPECT_EQ(Rows({Row("Downloaded", TFilterKind::Boolean, "=", "Yes")}), (Ids{"r1", "r3", "r6"}));
    EXPECT_EQ(Rows({Row("Downloaded", TFilterKind::Boolean, "=", "0")}), (Ids{"r2", "r5", "r7"}));
    // T is another spelling of Yes. The null flag of r4 is neither true nor false, so it appears
    // in none of the first three results.
    EXPECT_EQ(Rows({Row("Downloaded", TFilterKind::Boolean, "<>", "T")}), (Ids{"r2", "r5", "r7"}));
    EXPECT_EQ(Rows({Row("Downloaded", TFilterKind::Boolean, "=", "[Null]")}), (Ids{"r4"}));
}

TEST_P(FilterOnEngines, DatesTimesAndRanges)
{
    EXPECT_EQ(Rows({Row("Day", TFilterKind::Date, "=", "12-15-2026")}), (Ids{"r2", "r3"}));
    EXPECT_EQ(Rows({Row("Day", TFilterKind::Date, "between", "12-01-2026,12-15-2026")}),
              (Ids{"r1", "r2", "r3", "r7"}));
    EXPECT_EQ(Rows({Row("Day", TFilterKind::Date, "<>", "12-01-2026")}), (Ids{"r2", "r3", "r4", "r6"}));
    // A day alone on a date-time column is the whole day.
    EXPECT_EQ(Rows({Row("AddTime", TFilterKind::DateTime, "between", "12-01-2026,12-15-2026")}),
              (Ids{"r1", "r2", "r3", "r7"}));
    // Covers the day from its first moment, r2 at 00:00, to r3 at 20:15:30.250; r4 at midnight of
    // the 16th is already outside.
    EXPECT_EQ(Rows({Row("AddTime", TFilterKind::DateTime, "=", "12-15-2026")}), (Ids{"r2", "r3"}));
    // Up to a day includes all of it, so r6 at 23:59:59.999 is found.
    EXPECT_EQ(Rows({Row("AddTime", TFilterKind::DateTime, "<=", "11-30-2026")}), (Ids{"r6"}));
    // After a day means from the next midnight on: r4 at 00:00 on the 16th counts, the evening of
    // the 15th in r3 does not.
    EXPECT_EQ(Rows({Row("AddTime", TFilterKind::DateTime, ">", "12-15-2026")}), (Ids{"r4"}));
    // With a time given, only that moment matches; r7, on the same day at midnight, stays out.
    EXPECT_EQ(Rows({Row("AddTime", TFilterKind::DateTime, "=", "12-01-2026 09:00:00")}), (Ids{"r1"}));
    EXPECT_EQ(Rows({Row("AddTime", TFilterKind::DateTime, "<>", "12-15-2026")}),
              (Ids{"r1", "r4", "r6", "r7"}));
    EXPECT_EQ(Rows({Row("Clock", TFilterKind::Time, ">", "12:00:00")}), (Ids{"r3", "r5"}));
    EXPECT_EQ(Rows({Row("Clock", TFilterKind::Time, "between", "06:00:00,12:00:00")}),
              (Ids{"r1", "r2", "r7"}));
}

TEST_P(FilterOnEngines, CombinedConditions)
{
    // An a in any case leaves r1, r2, r3, r4 and r6; the flag keeps r1, r3 and r6; a number above
    // 1 then drops r1.
    EXPECT_EQ(Rows({Row("CardNo", TFilterKind::Text, "like", "a"),
                    Row("Downloaded", TFilterKind::Boolean, "=", "Yes"),
                    Row("Num", TFilterKind::Integer, ">", "1")}),
              (Ids{"r3", "r6"}));
    EXPECT_EQ(Rows({}).size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Engines, FilterOnEngines, QUORVIN_DB_ENGINES, DbEngineName);

}  // namespace
