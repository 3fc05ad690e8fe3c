// Values held unique by the database, on both engines: a rule's index
// refuses the second row with the rule's own text (compared without case
// where the rule says so, only over the rows the rule covers), and a
// database that repeats a value keeps every row, is told what repeats, and
// gets the index at the first patch after the repeats are mended.
#include "dbdataset.h"
#include "dbtestenv.h"
#include "dbtransaction.h"
#include "dbunique.h"

#include <gtest/gtest.h>

namespace {

class UniqueTest : public TDbRowTableTest {
protected:
    UniqueTest()
        : TDbRowTableTest(QStringLiteral("ID integer NOT NULL PRIMARY KEY, Name varchar(20), "
                                         "Kind integer, Parent varchar(10)"))
    {}
    static std::vector<TUniqueRule> Rules()
    {
        return {
            {QStringLiteral("UX_T_Row_Name"),
             QStringLiteral("T_Row"),
             {{QStringLiteral("Name"), true}},
             QString(),
             [] { return QStringLiteral("Name"); },
             [] { return QStringLiteral("This name is taken"); }},
            // Only the rows of kind 0, by parent and kind.
            {QStringLiteral("UX_T_Row_Kind"),
             QStringLiteral("T_Row"),
             {{QStringLiteral("Parent")}, {QStringLiteral("Kind")}},
             QStringLiteral("Kind = 0"),
             [] { return QStringLiteral("Parent"); },
             [] { return QStringLiteral("This parent has one"); }},
        };
    }
    void Add(int id, const QVariant &name, int kind, const QVariant &parent)
    {
        Conn().ExecSQL(QStringLiteral("INSERT INTO T_Row (ID, Name, Kind, Parent) VALUES (?, ?, ?, ?)"),
                       {id, name, kind, parent});
    }
    // The refusal an insert gets ("" when it is stored).
    QString Refusal(int id, const QVariant &name, int kind, const QVariant &parent, QString *index = nullptr)
    {
        try {
            TDbTransaction trans(Conn());
            Add(id, name, kind, parent);
            trans.Commit();
        } catch (const EDbUniqueViolation &e) {
            if (index)
                *index = e.Index();
            return e.Message();
        }
        return QString();
    }
    int Rows() { return Conn().SQLValue(QStringLiteral("SELECT COUNT(*) FROM T_Row"), 0).toInt(); }
};

}  // namespace

TEST_P(UniqueTest, TheIndexRefusesTheSecondRowWithTheRulesText)
{
    ASSERT_TRUE(EnsureUniqueIndexes(Conn(), Rules()).empty());
    EXPECT_TRUE(IndexExists(Conn(), QStringLiteral("UX_T_Row_Name")));
    Add(1, QStringLiteral("Gate A"), 0, QStringLiteral("P1"));
    QString index;
    // Without case, as the windows compare what an operator types.
    EXPECT_EQ(Refusal(2, QStringLiteral("GATE a"), 1, QStringLiteral("P1"), &index),
              QStringLiteral("This name is taken"));
    EXPECT_EQ(index.compare(QStringLiteral("UX_T_Row_Name"), Qt::CaseInsensitive), 0);
    // The partial rule: another kind, another parent, or no name at all pass.
    EXPECT_EQ(Refusal(3, QVariant(), 1, QStringLiteral("P1")), QString());
    EXPECT_EQ(Refusal(4, QVariant(), 0, QStringLiteral("P2")), QString());
    EXPECT_EQ(Refusal(5, QVariant(), 0, QStringLiteral("P1"), &index), QStringLiteral("This parent has one"));
    EXPECT_EQ(index.compare(QStringLiteral("UX_T_Row_Kind"), Qt::CaseInsensitive), 0);
    // Nulls never collide.
    EXPECT_EQ(Refusal(6, QVariant(), 0, QVariant()), QString());
    EXPECT_EQ(Refusal(7, QVariant(), 0, QVariant()), QString());
    // An update is held as an insert is; a key no rule holds keeps the
    // driver's text.
    EXPECT_THROW(Conn().ExecSQL(QStringLiteral("UPDATE T_Row SET Name = 'gate a' WHERE ID = 3")),
                 EDbUniqueViolation);
    index = QStringLiteral("unset");
    const QString driver = Refusal(1, QStringLiteral("Other"), 2, QStringLiteral("P9"), &index);
    EXPECT_NE(driver, QString());
    EXPECT_NE(driver, QStringLiteral("This name is taken"));
    EXPECT_EQ(index, QString());
    EXPECT_EQ(Rows(), 5);
}

TEST_P(UniqueTest, ADatabaseThatRepeatsValuesKeepsEveryRowAndGetsTheIndexOnceMended)
{
    Add(1, QStringLiteral("Gate"), 0, QStringLiteral("P1"));
    Add(2, QStringLiteral("GATE"), 1, QStringLiteral("P2"));
    Add(3, QStringLiteral("Door"), 0, QStringLiteral("P1"));
    Add(4, QStringLiteral("Lift"), 1, QStringLiteral("P1"));  // another kind: no repeat

    std::vector<TRepeatedValue> repeated = EnsureUniqueIndexes(Conn(), Rules());
    ASSERT_EQ(repeated.size(), 2u);
    EXPECT_EQ(repeated[0].Index, QStringLiteral("UX_T_Row_Name"));
    EXPECT_EQ(repeated[0].Values.join(QLatin1Char('/')).toLower(), QStringLiteral("gate"));
    EXPECT_EQ(repeated[0].Rows, 2);
    EXPECT_EQ(repeated[1].Values, (QStringList{QStringLiteral("P1"), QStringLiteral("0")}));
    EXPECT_EQ(repeated[1].Rows, 2);
    EXPECT_EQ(Rows(), 4);
    EXPECT_FALSE(IndexExists(Conn(), QStringLiteral("UX_T_Row_Name")));
    EXPECT_FALSE(IndexExists(Conn(), QStringLiteral("UX_T_Row_Kind")));
    const QString text = RepeatedValuesText(repeated);
    EXPECT_TRUE(text.contains(QStringLiteral("Name Gate: 2 records")) ||
                text.contains(QStringLiteral("Name GATE: 2 records")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Parent P1 / 0: 2 records"))) << text.toStdString();
    // Until it is mended the database takes a further repeat, as before.
    Add(5, QStringLiteral("gate"), 1, QStringLiteral("P3"));

    // One rule mended: its index comes, the other waits.
    Conn().ExecSQL(QStringLiteral("UPDATE T_Row SET Kind = 1 WHERE ID = 3"));
    repeated = EnsureUniqueIndexes(Conn(), Rules());
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].Rows, 3);
    EXPECT_TRUE(IndexExists(Conn(), QStringLiteral("UX_T_Row_Kind")));
    Conn().ExecSQL(QStringLiteral("UPDATE T_Row SET Name = 'Gate 2' WHERE ID = 2"));
    Conn().ExecSQL(QStringLiteral("UPDATE T_Row SET Name = 'Gate 5' WHERE ID = 5"));
    EXPECT_TRUE(EnsureUniqueIndexes(Conn(), Rules()).empty());
    EXPECT_TRUE(IndexExists(Conn(), QStringLiteral("UX_T_Row_Name")));
    EXPECT_EQ(Refusal(6, QStringLiteral("gate 2"), 1, QVariant()), QStringLiteral("This name is taken"));
    EXPECT_EQ(Rows(), 5);
    // A second run has nothing to do.
    EXPECT_TRUE(EnsureUniqueIndexes(Conn(), Rules()).empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, UniqueTest, QUORVIN_DB_ENGINES, DbEngineName);
