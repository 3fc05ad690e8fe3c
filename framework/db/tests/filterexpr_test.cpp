// Filter expressions on their own: parsing, evaluation against row values,
// and the SQL they become.
#include "dberrortext.h"
#include "dbfilterexpr.h"
#include "testprint.h"

#include <gtest/gtest.h>

namespace {

// Fields 0 Name, 1 Room, 2 Passed, 3 Note.
int FieldOf(const QString &name)
{
    // Five names stand for four columns: "Room No" is a second name for column 1, there to test a
    // name with a blank, which the filter has to put in square brackets.
    static const QStringList names{"Name", "Room", "Passed", "Note", "Room No"};
    const int i = int(names.indexOf(name));
    if (i < 0)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return i == 4 ? 1 : i;
}

TFilterExpr Parse(const QString &text)
{
    return ParseFilterExpr(text, FieldOf);
}

bool Passes(const QString &text, const std::vector<QVariant> &row)
{
    // The parsed tree is a temporary that lives until the end of this full expression, so it
    // outlasts the evaluation.
    return EvalFilterExpr(*Parse(text), row);
}

// The values stand in the column order FieldOf returns. The null Note and the quote in the name
// serve the null tests and the doubled quote in a literal.
const std::vector<QVariant> kAnn{QStringLiteral("Ann O'Neil"), qint64(101), true, QVariant()};
const std::vector<QVariant> kBob{QStringLiteral("bob"), qint64(7), false, QStringLiteral("x")};

TEST(FilterExpr, EvaluatesComparisonsPrecedenceAndNulls)
{
    struct TCase {
        const char *text;
        bool ann, bob;
    };
    // Each filter runs against both rows. In the bracketed case Bob fails on Passed; without the
    // brackets his Note alone would let him through.
    const TCase cases[] = {
        {"Name = 'bob'", false, true},
        {"Name = 'BOB'", false, false},   // = is exact
        {"Name LIKE 'B*'", false, true},  // LIKE is not
        {"Name LIKE 'ann o''%'", true, false},
        {"Name LIKE '_ob'", false, true},
        {"Room > 100", true, false},
        {"Room >= 7 AND Room <= 7", false, true},
        {"Room != 7", true, false},
        {"Room <> 7", true, false},
        {"Passed = TRUE", true, false},
        {"NOT Passed = TRUE", false, true},
        {"Note IS NULL", true, false},
        {"Note IS NOT NULL", false, true},
        {"Note = NULL", true, false},
        {"Note <> NULL", false, true},
        {"Note = 'x' OR Room = 101 AND Passed = FALSE", false, true},  // AND before OR
        {"(Note = 'x' OR Room = 101) AND Passed = TRUE", true, false},
        {"[Room No] < 50", false, true},
        {"Note < 'z'", false, true},  // a null value passes only the null tests
        {"  Name   =   'bob'  ", false, true},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(Passes(c.text, kAnn), c.ann) << c.text;
        EXPECT_EQ(Passes(c.text, kBob), c.bob) << c.text;
    }
}

TEST(FilterExpr, MalformedTextIsRefusedByName)
{
    for (const char *text :
         {"Name =", "Name 'bob'", "(Name = 'bob'", "Name = 'bob", "Room = 1 AND", "Room IS 5", "Room < NULL",
          "Name = 'a' b", "[Room = 1", "= 1", "Room = 1.2.3", "Name = #2024-01-01"}) {
        // Whatever the fault, the message carries the whole filter text, not the place where
        // parsing stopped.
        EXPECT_EQ(DbErrorMessage([&] { Parse(QString::fromLatin1(text)); }),
                  QStringLiteral("Filter cannot be opened: %1").arg(QString::fromLatin1(text)));
    }
    // An error raised by the field lookup reaches the caller with its own message.
    EXPECT_EQ(DbErrorMessage([] { Parse(QStringLiteral("Nobody = 1")); }),
              QStringLiteral("Field 'Nobody' not found"));
    // A keyword is one only as a whole word.
    EXPECT_EQ(DbErrorMessage([] { Parse(QStringLiteral("Room = 1 ANDROID")); }),
              QStringLiteral("Filter cannot be opened: Room = 1 ANDROID"));
}

TEST(FilterExpr, LiteralsTakeTheFormOfTheirFieldWhenAsked)
{
    // Dates come as text; the data set gives them their field's form.
    const TFilterExpr e =
        ParseFilterExpr(QStringLiteral("Note = #2024-03-09# AND Name LIKE '2024*'"), FieldOf,
                        [](int field, const QVariant &v) {
                            // The converter gets the column number and the literal, and its result
                            // is what the tree stores. Here it turns only Note's text into a date.
                            return field == 3 ? QVariant(QDate::fromString(v.toString(), Qt::ISODate)) : v;
                        });
    // a and b are the two sides of the AND, in the order written.
    EXPECT_EQ(e->a->value, QVariant(QDate(2024, 3, 9)));
    EXPECT_EQ(e->b->value, QVariant(QStringLiteral("2024*")));  // LIKE patterns stay text
}

TEST(FilterExpr, BecomesSqlWithBoundLiterals)
{
    TSqlParams params;
    const QString sql = FilterExprToSQL(
        *Parse(QStringLiteral("NOT (Name LIKE '50%_*' OR Note IS NOT NULL) AND Room = 3")),
        [](int field) { return QStringLiteral("c%1").arg(field); }, params);
    // Each operation gets its own brackets, so the SQL does not lean on the database's precedence.
    // Lowering both sides keeps LIKE blind to case, as it is in evaluation. The null test binds
    // nothing, which leaves two literals for two question marks.
    EXPECT_EQ(sql, QStringLiteral("((NOT ((lower(c0) LIKE lower(?) ESCAPE '\\') OR (c3 IS NOT NULL))) AND "
                                  "(c1 = ?))"));
    // The pattern means in SQL what it means against a row.
    EXPECT_EQ(params, (TSqlParams{QStringLiteral("50%_%"), qint64(3)}));
    // Emptied so that the comparison below sees only the literals of the second filter.
    params.clear();
    FilterExprToSQL(
        *Parse(QStringLiteral("Name LIKE 'a\\b'")), [](int) { return QStringLiteral("c"); }, params);
    // The backslash is the ESCAPE character in the SQL, so one in the pattern has to be doubled to
    // stand for itself: a\b is bound as a\\b.
    EXPECT_EQ(params, (TSqlParams{QStringLiteral("a\\\\b")}));
}

}  // namespace
