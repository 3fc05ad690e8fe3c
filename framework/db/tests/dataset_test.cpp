// Data sets against both engines: post checks, audit stamps, sort, batch
// apply, uniqueness, view write-back with the row-version check.
#include "dbdataset.h"
#include "dberrortext.h"
#include "dbtestenv.h"
#include "dbtransaction.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

namespace {
// Runs the data set tests once per engine named by the instantiation at the end; tests that
// concern SQLite's storage skip themselves elsewhere. The fixture registers a card table, a card
// type table and a view that joins them. Tests mostly seed rows by plain SQL, act through data
// sets, with a second connection as the other program, and then check both the cached rows and the
// table itself. Steps within a test build on the rows, current record and pending changes left by
// earlier ones, so their order matters. Message gives the text of a refusal so that it can be
// compared word for word.
QString Message(const std::function<void()> &fn)
{
    return DbErrorMessage(fn);
}

// Fixture for tests that take the engine as a parameter. The base class supplies Conn(), Db() and
// Engine(); this class adds the card schema and two helpers for opening the view and seeding rows.
class DataSetTest : public TDbEngineTest {
protected:
    // The framework schema is registered first, then a unit of the test's own. Within that unit
    // the order of statements counts too: V_Card selects from both tables, so it has to come after
    // them.
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        registry.Register(
            {QStringLiteral("test"),
             [](const TDbDialect &d) {
                 // The SYS_ columns that the tests read are not in this list, so they come from
                 // TableWithAudit. The %1 takes the column type the dialect uses for flags.
                 QStringList s = TableWithAudit(
                     d, QStringLiteral("T_Card"),
                     QStringLiteral("CardID varchar(10) NOT NULL PRIMARY KEY, CardNo varchar(10), "
                                    "Person varchar(50), Amount integer, Price double precision, "
                                    "Downloaded %1, TypeID varchar(10)")
                         .arg(d.FlagType()));
                 s += TableWithAudit(d, QStringLiteral("T_CardType"),
                                     QStringLiteral("TypeID varchar(10) NOT NULL PRIMARY KEY, "
                                                    "TypeName varchar(50)"));
                 // SQLite knows no CREATE OR REPLACE VIEW and PostgreSQL no CREATE VIEW IF NOT
                 // EXISTS, hence the two openings. The + binds before the <<, so opening and
                 // SELECT enter the list as one statement. The left join keeps cards without a
                 // type in the view, with a null TypeName.
                 s << (d.IsSQLite() ? QStringLiteral("CREATE VIEW IF NOT EXISTS V_Card AS ")
                                    : QStringLiteral("CREATE OR REPLACE VIEW V_Card AS ")) +
                          QStringLiteral("SELECT c.*, t.TypeName FROM T_Card c LEFT JOIN T_CardType t "
                                         "ON t.TypeID = c.TypeID");
                 return s;
             },
             nullptr});
    }
    // The card view, written back to T_Card in batches.
    static std::unique_ptr<TMyADODataSet> OpenCardView(TMyADOConnection &c)
    {
        auto ds = std::make_unique<TMyADODataSet>(&c);
        ds->SQL = QStringLiteral("SELECT * FROM V_Card ORDER BY CardID");
        ds->LockType = TLockType::ltBatchOptimistic;
        // The view joins two tables, so the write has to be told where to go: changes are sent to
        // BaseTable, with KeyFieldName to find the row there.
        ds->ApplyType = TMyDatasetApplyType::atView;
        ds->KeyFieldName = QStringLiteral("CardID");
        ds->BaseTable = QStringLiteral("T_Card");
        ds->Open();
        return ds;
    }
    // Seeds a card by SQL, past any data set. An empty person is stored as NULL and not as empty
    // text, which the null checks and the defaults of SQLValue in the tests rely on. Amount, Price
    // and TypeID are not named, so they stay null.
    void AddCard(const QString &id, const QString &no, const QString &person = QString())
    {
        Conn().ExecSQL(
            QStringLiteral("INSERT INTO T_Card (CardID, CardNo, Person, Downloaded) VALUES (?, ?, ?, ?)"),
            {id, no, person.isEmpty() ? QVariant() : QVariant(person), false});
    }
};
}  // namespace

// PostgreSQL folds unquoted column names to lower case, so getting CardNo back for a lookup of
// "cardno" shows that the declared spelling is restored on both engines.
TEST_P(DataSetTest, FieldsTypedFromColumnsWithCanonicalNames)
{
    AddCard("K1", "100", "Ann");
    auto ds = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card"));
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName("cardno")->FieldName, QStringLiteral("CardNo"));
    // FieldByName gives the base type, so the cast is what shows which field class was made for
    // the column. A wrong class yields nullptr.
    EXPECT_NE(dynamic_cast<TMyBooleanField *>(ds->FieldByName("Downloaded")), nullptr);
    EXPECT_NE(dynamic_cast<TMyIntegerField *>(ds->FieldByName("Amount")), nullptr);
    EXPECT_NE(dynamic_cast<TMyFloatField *>(ds->FieldByName("Price")), nullptr);
    EXPECT_NE(dynamic_cast<TMyDateTimeField *>(ds->FieldByName("SYS_CreateTime")), nullptr);
    // The 10 comes from the declaration varchar(10).
    EXPECT_EQ(ds->FieldByName("CardNo")->Size, 10);
    EXPECT_EQ(ds->FieldByName("Downloaded")->AsString(), QStringLiteral("False"));
    EXPECT_EQ(ds->GetTimeStampStr().size(), 16);
}

TEST_P(DataSetTest, FieldValuesByNameAndAMissingNameIsAnError)
{
    AddCard("K1", "100", "Ann");
    AddCard("K2", "200");
    auto ds =
        Conn().OpenSQL(QStringLiteral("SELECT CardID, CardNo, Person, Amount FROM T_Card ORDER BY CardID"));
    ds->First();
    // Names without case (PostgreSQL gives them back in lower case); a
    // null value is empty text and a null variant.
    EXPECT_EQ(ds->FieldText("cardno"), QStringLiteral("100"));
    EXPECT_EQ(ds->FieldValue("Person").toString(), QStringLiteral("Ann"));
    // Rows are counted from 0, so row 1 is K2. Reading another row does not move the current
    // record: the Edit further down still works on K1.
    EXPECT_EQ(ds->RowText(1, "CARDNO"), QStringLiteral("200"));
    EXPECT_TRUE(ds->RowValue(1, "Person").isNull());
    EXPECT_EQ(ds->RowText(1, "Person"), QString());
    EXPECT_TRUE(ds->FieldValue("Amount").isNull());
    EXPECT_EQ(ds->RowText(2, "CardNo"), QString());  // no such row
    // The row being edited gives what is being edited.
    ds->Edit();
    ds->FieldByName("CardNo")->SetAsString("101");
    EXPECT_EQ(ds->RowText(0, "CardNo"), QStringLiteral("101"));
    EXPECT_EQ(ds->RowValue(0, "CardNo").toString(), QStringLiteral("101"));
    ds->Cancel();
    // A column the query does not have is a fault in every form, never an
    // empty value.
    const std::function<void()> missing[] = {
        [&] { ds->FieldText("Price"); },
        [&] { ds->FieldValue("Price"); },
        [&] { ds->RowText(0, "Price"); },
        [&] { ds->RowValue(0, "Price"); },
    };
    // Price does exist in T_Card; it is the SELECT list that leaves it out. The lookup therefore
    // has to go by the columns of the query and not by those of the table.
    for (const auto &read : missing)
        EXPECT_EQ(Message(read), QStringLiteral("Field 'Price' not found"));
}

// A refused Post leaves the appended record in edit, so the test mends one field at a time and
// posts the same record again. Just the last Post reaches the table, which is why the count at the
// end is 1.
TEST_P(DataSetTest, RefusalsBeforePostNameTheField)
{
    // The condition is never true, so no row is loaded, but the result still carries its columns.
    // That gives the test fields to configure and a set to append to.
    auto ds = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card WHERE 1 = 0"));
    ds->KeyFieldName = QStringLiteral("CardID");
    ds->AutoGenKey = true;
    auto *person = ds->FieldByName("Person");
    person->AllowEmpty = false;
    // static_cast checks nothing at run time; it rests on Amount being an integer column.
    auto *amount = static_cast<TMyIntegerFamily *>(ds->FieldByName("Amount"));
    amount->DisplayLabel = QStringLiteral("Amount of cards");
    amount->GEZero = TZeroType::gtGT;
    ds->Append();
    // Amount is null at this point and breaks its sign rule as well, so this message also shows
    // that Person is reported first. Person has no DisplayLabel of its own here, so the text names
    // the field itself.
    EXPECT_EQ(Message([&] { ds->Post(); }), QStringLiteral("Please input field [Person]"));
    person->SetAsString("Ann");
    // A null value counts as zero for the sign rule.
    EXPECT_EQ(Message([&] { ds->Post(); }), QStringLiteral("Field [Amount of cards] must large than zero"));
    // The sign rule is switched off so that the range alone decides from here on.
    amount->GEZero = TZeroType::gtNone;
    amount->MaxValue = 5;
    amount->MinValue = 1;
    // With a range of 1 to 5, the value 6 is refused as soon as it is set and not first at the
    // Post. The 4 set next lies inside the range.
    EXPECT_EQ(Message([&] { amount->SetAsInteger(6); }),
              QStringLiteral("Field [Amount of cards] illegal range of input"));
    amount->SetAsInteger(4);
    ds->Post();
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT COUNT(*) FROM T_Card"), 0).toInt(), 1);
}

TEST_P(DataSetTest, AuditStampsFromThePcClock)
{
    // The 7 turns up in the key expected below, 0000700001. Setting it first makes the generated
    // key predictable.
    SetMasterKey(7);
    auto ds = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card WHERE 1 = 0"));
    ds->KeyFieldName = QStringLiteral("CardID");
    ds->AutoGenKey = true;
    // The handler writes a CardID of its own, yet the record is expected to carry the generated
    // one: with AutoGenKey on, the generated key has the last word.
    ds->OnNewRecord = [](TMyADODataSet &d) { d.FieldByName("CardID")->SetAsString("MINE"); };
    // Lower bound for both the create stamp here and the modify stamp further down. The
    // millisecond taken off lets a stamp made in the same moment pass.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    ds->Append();
    EXPECT_EQ(ds->FieldByName("CardID")->AsString(), QStringLiteral("0000700001"));
    ds->FieldByName("CardNo")->SetAsString("1");
    ds->Post();
    auto row = Conn().GetRecordData("T_Card", "CardID", "0000700001");
    ASSERT_FALSE(row->IsEmpty());
    const QDateTime created = row->FieldByName("SYS_CreateTime")->AsDateTime();
    EXPECT_GE(created, before);
    EXPECT_LE(created, QDateTime::currentDateTime());
    EXPECT_TRUE(row->FieldByName("SYS_CreateID")->IsNull());
    EXPECT_TRUE(row->FieldByName("SYS_ModifyID")->IsNull());
    EXPECT_FALSE(row->FieldByName("SYS_TSP")->IsNull());

    // An edit stamps the modify time only.
    Conn().ExecSQL(QStringLiteral("UPDATE T_Card SET SYS_ModifyID = ?, SYS_CreateTime = ?"),
                   {QStringLiteral("X"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 6))});
    // Opened after the UPDATE above, so the edit starts from the planted create time and the
    // planted X.
    auto ed = Conn().GetRecordData("T_Card", "CardID", "0000700001");
    ed->Edit();
    ed->FieldByName("Person")->SetAsString("Bob");
    ed->Post();
    auto again = Conn().GetRecordData("T_Card", "CardID", "0000700001");
    EXPECT_EQ(again->FieldByName("SYS_CreateTime")->AsDateTime(),
              QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 6)));
    EXPECT_GE(again->FieldByName("SYS_ModifyTime")->AsDateTime(), before);
    // X was planted by SQL, so a null here shows that the Post overwrote the column and did not
    // merely leave it out.
    EXPECT_TRUE(again->FieldByName("SYS_ModifyID")->IsNull());
    EXPECT_EQ(again->FieldByName("Person")->AsString(), QStringLiteral("Bob"));
}

// The query has no ORDER BY, so the order found after the reopen can only come from the sort that
// was set before the Close.
TEST_P(DataSetTest, SortKeptAcrossReopenAndLogEmptied)
{
    AddCard("A", "2");
    AddCard("B", "3");
    AddCard("C", "1");
    TMyADODataSet ds(&Conn());
    ds.SQL = QStringLiteral("SELECT * FROM T_Card");
    ds.RecordLog = true;
    ds.Open();
    ds.SetSort(QStringLiteral("CardNo DESC"));
    // Sorting leaves the first row of the new order current, B with 3, and no longer A. The Edit
    // below relies on this and changes B.
    EXPECT_EQ(ds.FieldByName("CardNo")->AsString(), QStringLiteral("3"));
    ds.FieldByName("CardNo")->IsDisplayField = true;
    ds.Edit();
    ds.FieldByName("CardNo")->SetAsString("9");
    ds.Post();
    EXPECT_FALSE(ds.LogStr().isEmpty());
    ds.Close();
    ds.Open();
    EXPECT_TRUE(ds.LogStr().isEmpty());
    QStringList order;
    for (ds.First(); !ds.Eof(); ds.Next())
        order << ds.FieldByName("CardNo")->AsString();
    // B was posted as 9, which keeps it in front of A with 2 and C with 1. CardNo is text, but
    // with single digits text order and number order are the same.
    EXPECT_EQ(order, (QStringList{"9", "2", "1"}));
}

TEST_P(DataSetTest, BatchApplyReachesTheTable)
{
    AddCard("A", "1");
    AddCard("B", "2");
    // The last argument opens the set in batch mode: posts and deletes gather in the cache until
    // ApplyUpdates sends them.
    auto ds = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card"), {}, true);
    ds->KeyFieldName = QStringLiteral("CardID");
    ds->Locate("CardID", {"A"});
    ds->Edit();
    ds->FieldByName("Person")->SetAsString("Ann");
    ds->Post();
    ds->Locate("CardID", {"B"});
    ds->Delete();
    ds->Append();
    ds->FieldByName("CardID")->SetAsString("C");
    ds->FieldByName("Downloaded")->SetAsBoolean(true);
    ds->Post();
    // One edit, one delete and one insert: 1 + 1 + 1 = 3.
    EXPECT_EQ(ds->PendingCount(), 3);
    // This reads over the same connection the data set uses, so it would see even uncommitted
    // writes. Getting the default "none" means that Person is still NULL and nothing has been
    // sent.
    EXPECT_EQ(Conn()
                  .SQLValue(QStringLiteral("SELECT Person FROM T_Card WHERE CardID = ?"), "none", {"A"})
                  .toString(),
              QStringLiteral("none"));
    ds->ApplyUpdates();
    EXPECT_EQ(ds->PendingCount(), 0);
    EXPECT_EQ(Conn()
                  .SQLValue(QStringLiteral("SELECT Person FROM T_Card WHERE CardID = ?"), "none", {"A"})
                  .toString(),
              QStringLiteral("Ann"));
    EXPECT_FALSE(Conn().SQLExist(QStringLiteral("SELECT 1 FROM T_Card WHERE CardID = ?"), {"B"}));
    // The default of -1 is neither 0 nor 1, so a row that was never written cannot pass for a flag
    // value.
    EXPECT_EQ(
        Conn().SQLValue(QStringLiteral("SELECT Downloaded FROM T_Card WHERE CardID = ?"), -1, {"C"}).toInt(),
        1);
}

// Each shorthand is tried on its ordinary case and on the case where it finds nothing or is
// refused. The card added on the way serves the later checks, up to the transaction at the end.
TEST_P(DataSetTest, ConnectionShortHands)
{
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT CardNo FROM T_Card WHERE 1 = 0"), "dflt").toString(),
              "dflt");
    AddCard("A", "1");
    // Now a row exists but its Person is NULL. That gives the default just as having no row did,
    // so a caller cannot tell the two apart.
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT Person FROM T_Card"), "dflt").toString(), "dflt");
    // The value is bound as a parameter, so its quote and dashes are compared as plain text and
    // match no card.
    EXPECT_FALSE(Conn().SQLExist(QStringLiteral("SELECT 1 FROM T_Card WHERE CardNo = ?"), {"x'; --"}));
    EXPECT_THROW(Conn().OpenSQL(QStringLiteral("SELECT nope FROM T_Card")), EDatabaseError);
    // The table does not exist, yet nothing is thrown: SafeExecSQL keeps the failure to itself,
    // and the connection stays usable for the next checks.
    Conn().SafeExecSQL(QStringLiteral("INSERT INTO NoSuchTable VALUES (1)"));
    EXPECT_TRUE(Conn().ReferenceUse("T_Card", "CardNo", "1"));
    EXPECT_FALSE(Conn().ReferenceUse("T_Card", "CardNo", "2"));
    // Table and column names cannot be bound as parameters and have to go into the SQL text. A
    // name that is not a plain identifier is therefore refused with an exception.
    EXPECT_THROW(Conn().ReferenceUse("T_Card; DROP TABLE T_Card", "CardNo", "1"), EDatabaseError);
    EXPECT_THROW(Conn().GetRecordData("T_Card", "CardNo = CardNo OR 1", "1"), EDatabaseError);
    // Savepoints: an inner failure rolls back only the inner part.
    TDbTransaction trans(Conn());
    Conn().ExecSQL(QStringLiteral("UPDATE T_Card SET Person = ?"), {"outer"});
    // On PostgreSQL a failed statement makes the whole transaction refuse further work until a
    // rollback. Without a savepoint around this insert, the outer update would be lost with it.
    Conn().SafeExecSQL(QStringLiteral("INSERT INTO T_Card (CardID) VALUES (?)"), {"A"});  // duplicate key
    trans.Commit();
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT Person FROM T_Card"), "").toString(), "outer");
}

// Asks whether some other row holds a value; the last two arguments name the row to leave out. The
// data set loads card A alone, so answers about B and C have to come from the table, while A's
// pending change has to come from the cache.
TEST_P(DataSetTest, UnderFindRecordSeesEveryOtherRow)
{
    AddCard("A", "100");
    AddCard("B", "200");
    AddCard("C", "200");
    auto ds = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card WHERE CardID = ?"), {"A"}, true);
    ds->KeyFieldName = QStringLiteral("CardID");
    EXPECT_FALSE(ds->UnderFindRecord("CardNo", "100", "CardID", "A"));  // only itself
    EXPECT_FALSE(ds->UnderFindRecord("CardNo", "300", "CardID", "A"));
    // With no key given no row is left out, so A itself counts as a match.
    EXPECT_TRUE(ds->UnderFindRecord("CardNo", "100", "", ""));
    // Rows not loaded count, and not only the first match.
    EXPECT_TRUE(ds->UnderFindRecord("CardNo", "200", "CardID", "B"));
    EXPECT_TRUE(ds->UnderFindRecord("CardNo", "200", "CardID", "A"));
    // The cache's pending state counts over the table's.
    ds->Edit();
    ds->FieldByName("CardNo")->SetAsString("500");
    ds->Post();
    // A is now 500 in the cache and still 100 in the table. The table's old value must not count,
    // or the number A gave up would still look taken. Z matches no row, so nothing is left out
    // here.
    EXPECT_FALSE(ds->UnderFindRecord("CardNo", "100", "CardID", "Z"));
    EXPECT_TRUE(ds->UnderFindRecord("CardNo", "500", "CardID", "Z"));
    // The third argument narrows the search. B and C both hold 200 and B is left out by its key.
    // The first filter keeps C, which is a match; the second removes C, and nothing remains.
    EXPECT_TRUE(ds->UnderFindRecord3("CardNo", "200", "CardID = 'C'", "CardID", "B"));
    EXPECT_FALSE(ds->UnderFindRecord3("CardNo", "200", "CardID <> 'C'", "CardID", "B"));
}

// Walks one pair of views through an insert, a refused edit, a refused delete, a row that is gone
// and finally a write that passes. In the names, a and b are the two data sets, while "A", "B" and
// "N" are cards.
TEST_P(DataSetTest, ViewWriteBackWithRowVersionCheck)
{
    Conn().ExecSQL(QStringLiteral("INSERT INTO T_CardType (TypeID, TypeName) VALUES (?, ?)"), {"U", "User"});
    AddCard("A", "1");
    AddCard("B", "2");
    // A second connection acts as the other program. Both views are opened before either one
    // writes, so each starts from the same row versions.
    auto connB = Db().Connect();
    auto a = OpenCardView(Conn());
    auto b = OpenCardView(*connB);

    // New rows only: one base row each, found after the re-read.
    a->Append();
    a->FieldByName("CardID")->SetAsString("N");
    a->FieldByName("TypeID")->SetAsString("U");
    a->FieldByName("TypeName")->SetAsString("not a column of the table");
    a->Post();
    a->ApplyUpdates();
    // The view is read again after the apply. In the order of CardID the rows are now A, B, N, and
    // the record just added is still the current one.
    EXPECT_EQ(a->RecordCount(), 3);
    EXPECT_EQ(a->FieldByName("CardID")->AsString(), QStringLiteral("N"));
    // The text typed into TypeName did not survive: the column belongs to T_CardType, and the
    // re-read fills it from the join, where type U is called User.
    EXPECT_EQ(a->FieldByName("TypeName")->AsString(), QStringLiteral("User"));

    // B changes row A; A's write-back of the same row is refused whole.
    b->Locate("CardID", {"A"});
    b->Edit();
    b->FieldByName("Person")->SetAsString("from B");
    b->Post();
    b->ApplyUpdates();
    // Card B is in no conflict and is edited before card A. This makes the refusal below a test of
    // the whole batch and not just of the stale row.
    a->Locate("CardID", {"B"});
    a->Edit();
    a->FieldByName("Person")->SetAsString("A's B");
    a->Post();
    a->Locate("CardID", {"A"});
    a->Edit();
    a->FieldByName("Person")->SetAsString("A's A");
    a->Post();
    EXPECT_EQ(Message([&] { a->ApplyUpdates(); }),
              QStringLiteral("Can't save for the reason of being modified by another application"));
    EXPECT_EQ(a->PendingCount(), 2);
    EXPECT_EQ(a->FieldByName("CardID")->AsString(), QStringLiteral("A"));
    EXPECT_EQ(
        Conn().SQLValue(QStringLiteral("SELECT Person FROM T_Card WHERE CardID = ?"), "", {"A"}).toString(),
        "from B");
    // The default "null" comes back, so Person of card B is still NULL. Its change would have
    // passed alone, but nothing of a refused batch may remain in the table.
    EXPECT_TRUE(Conn()
                    .SQLValue(QStringLiteral("SELECT Person FROM T_Card WHERE CardID = ?"), "null", {"B"})
                    .toString() == "null");

    // A delete is checked too.
    b->Requery();
    b->Locate("CardID", {"B"});
    b->Edit();
    b->FieldByName("Person")->SetAsString("B again");
    b->Post();
    b->ApplyUpdates();
    // This drops the pending edits but is no full re-read. Card B was not the row refused before,
    // so a still holds its version from before b's last write, and the delete is refused.
    a->CancelBatch();
    a->Locate("CardID", {"B"});
    a->Delete();
    EXPECT_EQ(Message([&] { a->ApplyUpdates(); }),
              QStringLiteral("Can't save for the reason of being modified by another application"));
    EXPECT_TRUE(Conn().SQLExist(QStringLiteral("SELECT 1 FROM T_Card WHERE CardID = ?"), {"B"}));

    // A row gone from the table.
    a->CancelBatch();
    a->Requery();
    // The delete comes after a has read everything again, so the absent row is the sole cause of
    // the failure that follows.
    connB->ExecSQL(QStringLiteral("DELETE FROM T_Card WHERE CardID = ?"), {"N"});
    a->Locate("CardID", {"N"});
    a->Edit();
    a->FieldByName("Person")->SetAsString("x");
    a->Post();
    // No row is left to compare versions with, so the message differs from the one for a changed
    // row.
    EXPECT_EQ(Message([&] { a->ApplyUpdates(); }), QStringLiteral("Save Error!"));

    // After a re-read the write-back goes through.
    a->CancelBatch();
    a->Requery();
    a->Locate("CardID", {"A"});
    a->Edit();
    a->FieldByName("Person")->SetAsString("A wins");
    a->Post();
    a->ApplyUpdates();
    EXPECT_EQ(a->PendingCount(), 0);
    EXPECT_EQ(a->FieldByName("Person")->AsString(), QStringLiteral("A wins"));
    EXPECT_EQ(
        Conn().SQLValue(QStringLiteral("SELECT Person FROM T_Card WHERE CardID = ?"), "", {"A"}).toString(),
        "A wins");
}

// Two programs on one database: A's edit of a row that B changed meanwhile
// is refused and stays pending on the row as stored (B's change in the
// fields A did not touch), a cancel shows the stored row, and the next
// apply is checked against the stored version, so it goes through; the
// same for the table write-back and the immediate post.
TEST_P(DataSetTest, ARefusedWriteKeepsTheChangesOnTheRowAsStoredAndTheNextOnePasses)
{
    const QString changed =
        QStringLiteral("Can't save for the reason of being modified by another application");
    AddCard("A", "1", "Ann");
    AddCard("B", "2", "Bo");
    auto other = Db().Connect();
    // Reads the table past the data sets. A NULL value and an absent row both come back as "null".
    // The column name is put into the text because it cannot be bound; the id is bound.
    auto stored = [this](const char *column, const char *id) {
        return Conn()
            .SQLValue(QStringLiteral("SELECT %1 FROM T_Card WHERE CardID = ?").arg(QLatin1String(column)),
                      "null", {id})
            .toString();
    };
    auto view = OpenCardView(Conn());
    auto table = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card ORDER BY CardID"), {}, true);
    auto now = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card ORDER BY CardID"));
    table->KeyFieldName = now->KeyFieldName = QStringLiteral("CardID");
    // Couples a data set with its way of writing: with Batch set, ApplyUpdates is the call that
    // gets refused, otherwise Post itself. The pointers are borrowed from the unique_ptrs above,
    // which outlive the loop.
    struct TCase {
        const char *Name;
        TMyADODataSet *DataSet;
        bool Batch;
    } cases[] = {{"view write-back", view.get(), true},
                 {"table write-back", table.get(), true},
                 {"immediate post", now.get(), false}};
    int round = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TMyADODataSet &ds = *c.DataSet;
        // Each round has its own text, "B's 1" to "B's 3", so a value left over from an earlier
        // round cannot satisfy the checks.
        const QString theirs = QStringLiteral("B's %1").arg(++round);
        // Moves card A to a version that this data set has not read, which is what makes its write
        // fail.
        other->ExecSQL(QStringLiteral("UPDATE T_Card SET CardNo = ? WHERE CardID = 'A'"), {theirs});
        ASSERT_TRUE(ds.Locate("CardID", {"A"}));
        ds.Edit();
        ds.FieldByName("Person")->SetAsString("A's edit");
        if (c.Batch) {
            ds.Post();
            EXPECT_EQ(Message([&] { ds.ApplyUpdates(); }), changed);
            EXPECT_EQ(ds.PendingCount(), 1);
            // Cancel: the row as stored now.
            ds.CancelBatch();
            // No Requery has run, so this value was fetched when the apply was refused. The cancel
            // then takes away only the pending Person.
            EXPECT_EQ(ds.FieldByName("CardNo")->AsString(), theirs);
            EXPECT_EQ(ds.FieldByName("Person")->AsString(), QStringLiteral("Ann"));
            EXPECT_EQ(ds.PendingCount(), 0);
            // Refused again, then applied: the change goes in, B's stays.
            other->ExecSQL(QStringLiteral("UPDATE T_Card SET Amount = ? WHERE CardID = 'A'"), {round});
            ds.Edit();
            ds.FieldByName("Person")->SetAsString("A's edit");
            ds.Post();
            EXPECT_EQ(Message([&] { ds.ApplyUpdates(); }), changed);
            EXPECT_EQ(ds.FieldByName("Person")->AsString(), QStringLiteral("A's edit"));
            // The pending row is now a mixture: Person from the edit made here, Amount from the
            // other program, which is 1 in the first round and 2 in the second.
            EXPECT_EQ(ds.FieldByName("Amount")->AsInteger(), round);
            // The same pending change is sent again without a new edit. It passes because the
            // refusal brought the row's version up to date; if it had not, this row could never be
            // saved without a full re-read.
            ds.ApplyUpdates();
        } else {
            EXPECT_EQ(Message([&] { ds.Post(); }), changed);
            // A refused immediate post keeps the record in edit with the typed value, while the
            // untouched CardNo already shows what is stored. A second Post is then enough.
            EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
            EXPECT_EQ(ds.FieldByName("CardNo")->AsString(), theirs);
            EXPECT_EQ(ds.FieldByName("Person")->AsString(), QStringLiteral("A's edit"));
            ds.Post();
        }
        EXPECT_EQ(ds.PendingCount(), 0);
        EXPECT_EQ(stored("Person", "A"), QStringLiteral("A's edit"));
        EXPECT_EQ(stored("CardNo", "A"), theirs);
        // Puts Ann back, since the next batch case expects that name after its cancel.
        Conn().ExecSQL(QStringLiteral("UPDATE T_Card SET Person = 'Ann' WHERE CardID = 'A'"));
        ds.Requery();
    }
    // Card B took no part in any round, so another value here would mean that a write had hit the
    // wrong row.
    EXPECT_EQ(stored("Person", "B"), QStringLiteral("Bo"));
}

// RefreshRecords: the rows named show what is stored; others and pending
// changes stay.
TEST_P(DataSetTest, RefreshRecordsReadsTheNamedRowsAgain)
{
    AddCard("A", "1", "Ann");
    AddCard("B", "2", "Bo");
    AddCard("C", "3", "Cy");
    auto ds = OpenCardView(Conn());
    auto other = Db().Connect();
    // This changes all three cards, but just A and C are named in the refresh below. Row 1, card
    // B, must therefore go on showing the old "Bo".
    other->ExecSQL(QStringLiteral("UPDATE T_Card SET Person = Person || ' (other)'"));
    ASSERT_TRUE(ds->Locate("CardID", {"C"}));
    ds->Edit();
    ds->FieldByName("CardNo")->SetAsString("33");
    ds->Post();
    // Card C has a pending CardNo of 33 at this point. The refresh takes its Person from the table
    // and keeps the 33 on top, and C stays the current record.
    ds->RefreshRecords({"A", "C"});
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(ds->RowText(0, "Person"), QStringLiteral("Ann (other)"));
    EXPECT_EQ(ds->RowText(1, "Person"), QStringLiteral("Bo"));
    EXPECT_EQ(ds->RowText(2, "Person"), QStringLiteral("Cy (other)"));
    EXPECT_EQ(ds->RowText(2, "CardNo"), QStringLiteral("33"));
    EXPECT_EQ(ds->FieldByName("CardID")->AsString(), QStringLiteral("C"));
    // The other program changed C after it was loaded, so this apply would be refused with the old
    // version. The refresh brought in the new one.
    ds->ApplyUpdates();
    EXPECT_EQ(Conn()
                  .SQLValue(QStringLiteral("SELECT CardNo || Person FROM T_Card WHERE CardID = 'C'"), "")
                  .toString(),
              QStringLiteral("33Cy (other)"));
}

// No key is passed to leave a row out, and the test sets no KeyFieldName on the data set. The
// table's copy of card A must still be matched with the changed row in the cache, or the old
// number would count as taken.
TEST_P(DataSetTest, UnderFindRecordWithoutAKeySeesTheTableBeyondTheRows)
{
    AddCard("A", "100");
    AddCard("B", "200");
    AddCard("C", "300", "Cy");
    auto ds = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card WHERE CardID = ?"), {"A"}, true);
    EXPECT_TRUE(ds->UnderFindRecord("CardNo", "200", "", ""));  // only in the table
    EXPECT_FALSE(ds->UnderFindRecord("CardNo", "400", "", ""));
    ds->Edit();
    ds->FieldByName("CardNo")->SetAsString("500");
    ds->Post();
    // The table's copy of the row the cache changed does not count.
    EXPECT_FALSE(ds->UnderFindRecord("CardNo", "100", "", ""));
    EXPECT_TRUE(ds->UnderFindRecord("CardNo", "500", "", ""));
    // A filter's literals reach the table's search in their order.
    EXPECT_TRUE(ds->UnderFindRecord3("CardNo", "300", "CardID = 'C' AND Person = 'Cy'", "", ""));
    // Card C exists but its Person is Cy, so both conditions have to hold and nothing is found.
    EXPECT_FALSE(ds->UnderFindRecord3("CardNo", "300", "CardID = 'C' AND Person = 'Bo'", "", ""));
}

TEST_P(DataSetTest, TableWriteBackAndImmediatePostRefuseARowChangedElsewhere)
{
    const QString changed =
        QStringLiteral("Can't save for the reason of being modified by another application");
    // Gives "null" both for a NULL Person and for a card that does not exist.
    auto person = [this](const char *id) {
        return Conn()
            .SQLValue(QStringLiteral("SELECT Person FROM T_Card WHERE CardID = ?"), "null", {id})
            .toString();
    };
    // Finds the card and leaves it in edit, so that the caller decides when to post. A failed
    // ASSERT_TRUE returns from this lambda only: the test is marked as failed, but the caller runs
    // on.
    auto setPerson = [](TMyADODataSet &ds, const char *id, const char *value) {
        ASSERT_TRUE(ds.Locate("CardID", {id}));
        ds.Edit();
        ds.FieldByName("Person")->SetAsString(value);
    };
    AddCard("A", "1");
    AddCard("B", "2");
    // Both sets are filled before the other connection writes, so each holds an outdated version
    // of card A. One writes in batches, the other at every post.
    auto batch = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card ORDER BY CardID"), {}, true);
    auto now = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card ORDER BY CardID"));
    auto other = Db().Connect();
    other->ExecSQL(QStringLiteral("UPDATE T_Card SET Person = ? WHERE CardID = ?"), {"other", "A"});

    // The batch write-back is refused whole; the cache keeps its changes.
    setPerson(*batch, "B", "mine");
    batch->Post();
    setPerson(*batch, "A", "mine");
    batch->Post();
    EXPECT_EQ(Message([&] { batch->ApplyUpdates(); }), changed);
    // Card B would have passed alone, yet it stays pending together with A and its Person in the
    // table is still NULL.
    EXPECT_EQ(batch->PendingCount(), 2);
    EXPECT_EQ(person("B"), "null");

    // The immediate post and delete are refused; the record stays in edit,
    // and a refused row is read again (a cancel shows it as stored).
    setPerson(*now, "A", "mine");
    EXPECT_EQ(Message([&] { now->Post(); }), changed);
    EXPECT_EQ(now->State(), TDataSetState::dsEdit);
    now->Cancel();
    EXPECT_EQ(now->FieldByName("Person")->AsString(), QStringLiteral("other"));
    // A second foreign change is needed here. The refused post already gave this set the current
    // version of the row, so without it the delete would go through.
    other->ExecSQL(QStringLiteral("UPDATE T_Card SET Person = ? WHERE CardID = ?"), {"other again", "A"});
    EXPECT_EQ(Message([&] { now->Delete(); }), changed);
    // A refused delete keeps the row in the set, so cards A and B are both still there.
    EXPECT_EQ(now->RecordCount(), 2);
    EXPECT_EQ(person("A"), "other again");
    // A row the other program deleted.
    other->ExecSQL(QStringLiteral("DELETE FROM T_Card WHERE CardID = ?"), {"B"});
    setPerson(*now, "B", "mine");
    EXPECT_EQ(Message([&] { now->Post(); }), QStringLiteral("Save Error!"));
    now->Cancel();

    // Read again, the writes go through, and so do the next ones: each
    // write reads the row's new version back, new rows included.
    now->Requery();
    setPerson(*now, "A", "second");
    now->Post();
    setPerson(*now, "A", "third");
    now->Post();
    EXPECT_EQ(person("A"), "third");
    batch->CancelBatch();
    batch->Requery();
    setPerson(*batch, "A", "batch");
    batch->Post();
    batch->Append();
    batch->FieldByName("CardID")->SetAsString("N");
    batch->Post();
    batch->ApplyUpdates();
    setPerson(*batch, "A", "again");
    batch->Post();
    setPerson(*batch, "N", "new one");
    batch->Post();
    batch->ApplyUpdates();
    EXPECT_EQ(person("A"), "again");
    EXPECT_EQ(person("N"), "new one");
}

TEST_P(DataSetTest, StoredIsoDateTimesAreReadAndUnreadableOnesKept)
{
    if (Engine() != TDbEngine::SQLite)
        GTEST_SKIP() << "PostgreSQL keeps times in its own type";
    // Forms another program (or a hand edit) may have stored.
    const QDateTime noonUtc(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC);
    // Without a zone the text is taken as local time, while a Z or an offset is converted. In case
    // C, 14:00:00.250 at +02:00 is 12:00:00.250 in UTC, then turned into local time. In case D the
    // fraction .5 means 500 milliseconds, not 5.
    struct Case {
        const char *Id, *Stored;
        QDateTime Want;  // local time; invalid: unreadable
    } cases[] = {
        {"A", "2024-05-10T12:00:00", QDateTime(QDate(2024, 5, 10), QTime(12, 0))},
        {"B", "2024-05-10T12:00:00Z", noonUtc.toLocalTime()},
        {"C", "2024-05-10T14:00:00.250+02:00", noonUtc.addMSecs(250).toLocalTime()},
        {"D", "2024-05-10 12:00:00.5", QDateTime(QDate(2024, 5, 10), QTime(12, 0, 0, 500))},
        {"E", "not a time", QDateTime()},
    };
    for (const Case &c : cases) {
        AddCard(c.Id, "1");
        // Bound as a string and not as a QDateTime, so that the text is stored exactly as written
        // in the case.
        Conn().ExecSQL(QStringLiteral("UPDATE T_Card SET SYS_CreateTime = ? WHERE CardID = ?"),
                       {QString::fromLatin1(c.Stored), c.Id});
    }
    auto stored = [&](const char *id) {  // the text itself, not read as a time
        return Conn()
            .SQLValue(QStringLiteral("SELECT SYS_CreateTime || '' FROM T_Card WHERE CardID = ?"), QString(),
                      {id})
            .toString();
    };
    auto table = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card ORDER BY CardID"));
    for (const Case &c : cases) {
        ASSERT_TRUE(table->Locate("CardID", {c.Id}));
        const QDateTime got = table->FieldByName("SYS_CreateTime")->AsDateTime();
        if (c.Want.isValid()) {
            // Both sides are written with milliseconds, since a plain ISO text would hide a lost
            // .250 or .5.
            EXPECT_EQ(got.toString(Qt::ISODateWithMs), c.Want.toString(Qt::ISODateWithMs)) << c.Stored;
        } else {
            // An unreadable text shows as a null field and raises no error.
            EXPECT_TRUE(table->FieldByName("SYS_CreateTime")->IsNull()) << c.Stored;
        }
    }
    // An edit of another field leaves the stored forms alone, through the
    // table and through the view write-back.
    table->Locate("CardID", {"E"});
    table->Edit();
    table->FieldByName("Person")->SetAsString("table edit");
    table->Post();
    // The field itself reads as null, so writing it back with the rest would wipe the text. It
    // survives because an edit of Person does not write this column.
    EXPECT_EQ(stored("E"), QStringLiteral("not a time"));
    auto view = OpenCardView(Conn());
    // E is unreadable. C is readable, but its parsed value is local time without the +02:00, so
    // writing it back would alter the stored form even though the moment is the same.
    for (const char *id : {"C", "E"}) {
        ASSERT_TRUE(view->Locate("CardID", {id}));
        view->Edit();
        view->FieldByName("Person")->SetAsString("view edit");
        view->Post();
    }
    view->ApplyUpdates();
    EXPECT_EQ(stored("E"), QStringLiteral("not a time"));
    EXPECT_EQ(stored("C"), QStringLiteral("2024-05-10T14:00:00.250+02:00"));
    EXPECT_EQ(
        Conn().SQLValue(QStringLiteral("SELECT Person FROM T_Card WHERE CardID = ?"), "", {"E"}).toString(),
        "view edit");
}

// Checks ParseStoredTime on raw driver values, without a data set in between. The table is made by
// the test itself, as it needs a plain date and a plain time column beside the timestamp.
TEST_P(DataSetTest, StoredTimesReadBackFromTheDriversOwnValues)
{
    Conn().ExecSQL(QStringLiteral("CREATE TABLE T_Stamp (ID integer, At %1, Day date, Clock time)")
                       .arg(Conn().Dialect().TimestampType()));
    // A bare time has no day, so it is placed on 1899-12-30: 12:34:56 reads as that day at
    // 12:34:56. A bare date becomes midnight of its day.
    const QDate day(2024, 5, 10), zero(1899, 12, 30);
    const QTime withMs(12, 34, 56, 789), noMs(12, 34, 56);
    // Covers a time with milliseconds, one without, and nulls in all three columns, which have to
    // parse to an invalid QDateTime.
    const struct {
        int Id;
        QVariant At, Day, Clock;
    } rows[] = {
        {1, QDateTime(day, withMs), day, withMs},
        {2, QDateTime(day, noMs), day, noMs},
        {3, QVariant(), QVariant(), QVariant()},
    };
    for (const auto &r : rows)
        Conn().ExecSQL(QStringLiteral("INSERT INTO T_Stamp (ID, At, Day, Clock) VALUES (?, ?, ?, ?)"),
                       {r.Id, r.At, r.Day, r.Clock});
    // What the driver itself hands back: PostgreSQL's own types, SQLite's
    // text.
    QSqlQuery q(Conn().Database());
    // The loop below steps through this result and the array side by side, so the ORDER BY is
    // needed to pair each row with its own expectation.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT At, Day, Clock FROM T_Stamp ORDER BY ID")));
    for (const auto &r : rows) {
        ASSERT_TRUE(q.next());
        // Within a row the three values are null together, so At can answer for Day and Clock as
        // well.
        const bool stored = !r.At.isNull();
        EXPECT_EQ(TDbDialect::ParseStoredTime(q.value(0)), stored ? r.At.toDateTime() : QDateTime()) << r.Id;
        EXPECT_EQ(TDbDialect::ParseStoredTime(q.value(1)), stored ? QDateTime(day, QTime(0, 0)) : QDateTime())
            << r.Id;
        EXPECT_EQ(TDbDialect::ParseStoredTime(q.value(2)),
                  stored ? QDateTime(zero, r.Clock.toTime()) : QDateTime())
            << r.Id;
    }
}

TEST_P(DataSetTest, SQLiteIntegerColumnsHold64Bits)
{
    if (Engine() != TDbEngine::SQLite)
        GTEST_SKIP() << "a PostgreSQL integer is 32 bits by its type";
    AddCard("A", "1");
    // Above 4294967295, the largest unsigned 32-bit number, so any step that cuts the value to 32
    // bits would show.
    const qint64 big = 5000000000LL;
    Conn().ExecSQL(QStringLiteral("UPDATE T_Card SET Amount = ? WHERE CardID = ?"), {big, "A"});
    auto ds = Conn().GetRecordData("T_Card", "CardID", "A");
    auto *amount = ds->FieldByName("Amount");
    EXPECT_EQ(amount->AsInteger(), big);
    EXPECT_EQ(amount->AsString(), QStringLiteral("5000000000"));
    // An unrelated edit posts; the value can be set as a number or a text.
    ds->Edit();
    ds->FieldByName("Person")->SetAsString("Ann");
    EXPECT_NO_THROW(ds->Post());
    ds->Edit();
    EXPECT_NO_THROW(amount->SetAsString("-6000000000"));
    ds->Post();
    // Read with toLongLong, because an int could not hold the values expected here.
    auto amountNow = [&] {
        return Conn()
            .SQLValue(QStringLiteral("SELECT Amount FROM T_Card WHERE CardID = ?"), 0, {"A"})
            .toLongLong();
    };
    EXPECT_EQ(amountNow(), -6000000000LL);
    ds->Edit();
    // The upper end of the range. A detour through a double would fail here, since the nearest
    // double is one higher, 9223372036854775808, which no longer fits in 64 signed bits.
    EXPECT_NO_THROW(amount->SetAsInteger(INT64_MAX));
    ds->Post();
    EXPECT_EQ(amountNow(), INT64_MAX);
}

TEST_P(DataSetTest, FilterAndBookmarks)
{
    AddCard("A", "1", "Ann");
    AddCard("B", "2", "bob");
    AddCard("C", "3", "Cid");
    auto ds = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card ORDER BY CardID"));
    ds->Next();
    // After the Next above the current record is card B, so the bookmark marks that one.
    const TBookmark b = ds->GetBookmark();
    ds->SetFilter(QStringLiteral("Person LIKE 'b*' OR CardNo = '3'"));
    ds->SetFiltered(true);
    // "bob" matches the pattern, with * as the wildcard, and card C matches by its number. Ann
    // matches neither, so two rows remain.
    EXPECT_EQ(ds->RecordCount(), 2);
    ds->SetFiltered(false);
    // The bookmark was taken before the filter went on and has to lead back to B after it is
    // lifted.
    ds->GotoBookmark(b);
    EXPECT_EQ(ds->FieldByName("CardID")->AsString(), QStringLiteral("B"));
    EXPECT_TRUE(ds->Locate("Person", {"CI"}, loCaseInsensitive | loPartialKey));
    EXPECT_EQ(ds->FieldByName("CardID")->AsString(), QStringLiteral("C"));
}

// A calculated field next to the fields of the query: computed per row and
// after each change of the edited row, kept across re-opening, never
// written (an INSERT or UPDATE naming it would fail), never copied.
TEST_P(DataSetTest, CalculatedFieldsComputedPerRowAndNeverWritten)
{
    AddCard("A", "1");
    AddCard("B", "2");
    Conn().ExecSQL(QStringLiteral("UPDATE T_Card SET Amount = 20 WHERE CardID = 'B'"));
    // Both ways of writing go through the same steps. The SQL at the end of the body restores the
    // starting rows for the second pass.
    for (const bool batch : {false, true}) {
        TMyADODataSet ds(&Conn());
        ds.SQL = QStringLiteral("SELECT * FROM T_Card ORDER BY CardID");
        ds.KeyFieldName = QStringLiteral("CardID");
        ds.LockType = batch ? TLockType::ltBatchOptimistic : TLockType::ltOptimistic;
        auto *big = ds.AddCalcField<TMyBooleanField>(QStringLiteral("Big"));
        big->AllowEmpty = false;  // no post check for a calculated field
        int calcs = 0;
        ds.OnCalcFields = [&](TMyADODataSet &d) {
            ++calcs;
            TField *amount = d.FieldByName("Amount");
            // A null Amount leaves Big unset, so the calculated field is null and not false for
            // such a row.
            if (!amount->IsNull())
                d.FieldByName("Big")->SetAsBoolean(amount->AsInteger() > 10);
        };
        ds.Open();
        ASSERT_EQ(ds.Fields(ds.FieldCount() - 1), big);  // after the query's fields
        // Opening two rows makes two calls, one per row. The current row is card A with a null
        // Amount, so Big is null there, while card B with 20 gives Yes.
        EXPECT_EQ(calcs, 2);
        EXPECT_TRUE(big->IsNull());
        EXPECT_EQ(ds.FieldTextAt(1, big), QStringLiteral("Yes"));
        EXPECT_THROW(big->SetAsBoolean(true), EDatabaseError);  // only the calculation writes it

        ds.Edit();
        ds.FieldByName("Amount")->SetAsInteger(11);
        // Big follows as soon as Amount is set, before any post: 11 is above 10. The appended
        // record further down gets 3 and turns false in the same way.
        EXPECT_TRUE(big->AsBoolean());
        ds.Post();
        ds.Append();
        ds.FieldByName("CardID")->SetAsString("C");
        ds.FieldByName("Amount")->SetAsInteger(3);
        EXPECT_FALSE(big->AsBoolean());
        ds.Post();
        if (batch)
            ds.ApplyUpdates();
        EXPECT_EQ(Conn().SQLValue("SELECT Amount FROM T_Card WHERE CardID = 'A'", 0).toInt(), 11);
        EXPECT_EQ(Conn().SQLValue("SELECT COUNT(*) FROM T_Card", 0).toInt(), 3);

        ds.Close();
        ds.Open();
        // The field object itself outlives the Close, so pointers held to it stay usable after the
        // reopen.
        ASSERT_EQ(ds.FindField("Big"), big);
        // Row 0 is card A with 11 and row 2 is card C with 3, both as stored, hence Yes and No.
        EXPECT_EQ(ds.FieldTextAt(0, big), QStringLiteral("Yes"));
        EXPECT_EQ(ds.FieldTextAt(2, big), QStringLiteral("No"));

        // Copying a record skips the calculated field of the source.
        TMyADODataSet copy;
        // This set has no connection: its fields are declared by hand and CreateDataSet opens it
        // without a query. Big is an ordinary field here, so it could take a value if the copy
        // offered one.
        copy.AddField<TMyStringField>("CardID", 10);
        copy.AddField<TMyBooleanField>("Big");
        copy.CreateDataSet();
        copy.Append();
        CopyDataSetFields(ds, copy);
        EXPECT_EQ(copy.FieldByName("CardID")->AsString(), QStringLiteral("A"));
        // The source record is card A, whose Big is true, so a null here can only mean that the
        // field was passed over.
        EXPECT_TRUE(copy.FieldByName("Big")->IsNull());
        Conn().ExecSQL(QStringLiteral("DELETE FROM T_Card WHERE CardID = 'C'"));
        Conn().ExecSQL(QStringLiteral("UPDATE T_Card SET Amount = NULL WHERE CardID = 'A'"));
    }
}

// A read in passing gives each row in turn to the same fields, typed and
// calculated as a kept row is, and keeps none; a caller's failure on a row
// leaves the data set fit for the next read.
TEST_P(DataSetTest, ARowsReadInPassingAreReadAsKeptOnesAndKeptNowhere)
{
    AddCard("A", "1", "Ann");
    AddCard("B", "2");
    Conn().ExecSQL(
        QStringLiteral(
            "UPDATE T_Card SET Amount = 20, Downloaded = ?, SYS_CreateTime = ? WHERE CardID = 'B'"),
        {true, QDateTime(QDate(2026, 12, 17), QTime(8, 30))});
    TMyADODataSet ds(&Conn());
    ds.SQL = QStringLiteral("SELECT * FROM T_Card ORDER BY CardID");
    auto *big = ds.AddCalcField<TMyBooleanField>(QStringLiteral("Big"));
    ds.OnCalcFields = [](TMyADODataSet &d) {
        TField *amount = d.FieldByName("Amount");
        // Unlike a handler that skips null amounts, this one sets Big for every row, so card A
        // prints a plain 0.
        d.FieldByName("Big")->SetAsBoolean(!amount->IsNull() && amount->AsInteger() > 10);
    };
    QStringList rows;
    auto read = [&] {
        // A null Amount is printed as -1 so that it differs from a stored 0. A null Person or time
        // gives empty text, which explains the space at the end of A's line and the two spaces
        // after B.
        rows << QStringLiteral("%1 %2 %3 %4 %5 %6")
                    .arg(ds.FieldByName("CardID")->AsString(), ds.FieldByName("Person")->AsString())
                    .arg(ds.FieldByName("Amount")->IsNull() ? -1 : ds.FieldByName("Amount")->AsInteger())
                    .arg(ds.FieldByName("Downloaded")->AsBoolean())
                    .arg(big->AsBoolean())
                    .arg(ds.FieldByName("SYS_CreateTime")->Value().toDateTime().toString("hh:mm"));
    };
    ds.ReadEach(read);
    EXPECT_EQ(rows, QStringList({"A Ann -1 0 0 ", "B  20 1 1 08:30"}));
    EXPECT_TRUE(ds.Active());
    // The set is open but holds no record, as the rows went by without being kept.
    EXPECT_EQ(ds.RecordCount(), 0);

    rows.clear();
    int seen = 0;
    EXPECT_THROW(ds.ReadEach([&] {
        // Fails on the first row, so the read breaks off with card B still to come. The next
        // ReadEach has to start again from A and not go on where this one stopped.
        if (++seen == 1)
            throw std::runtime_error("the caller gives up");
    }),
                 std::runtime_error);
    ds.ReadEach(read);
    EXPECT_EQ(rows, QStringList({"A Ann -1 0 0 ", "B  20 1 1 08:30"}));
    EXPECT_TRUE(ds.FieldByName("CardID")->IsNull()) << "no row is in hand after the read";
}

// The change notification is a signal any number of listeners join; one
// that goes stops hearing. Controls' update-record hooks run before each
// post, and a hook that refuses stops it.
TEST_P(DataSetTest, ChangeNotificationAndUpdateRecordHooks)
{
    AddCard("A", "1");
    auto ds = Conn().OpenSQL(QStringLiteral("SELECT * FROM T_Card"));
    QList<TField *> first, second;
    // These objects serve only as the receivers that the connections are tied to. The second one
    // is on the heap so that it can be ended in the middle of the test.
    QObject a;
    auto b = std::make_unique<QObject>();
    QObject::connect(ds->Notifier(), &TDataSetNotifier::DataChanged, &a, [&](TField *f) { first << f; });
    QObject::connect(ds->Notifier(), &TDataSetNotifier::DataChanged, b.get(),
                     [&](TField *f) { second << f; });
    ds->Edit();
    TField *person = ds->FieldByName("Person");
    person->SetAsString("Ann");
    // Edit announces itself with nullptr, as no single field is concerned; setting Person then
    // names that field.
    EXPECT_EQ(first, (QList<TField *>{nullptr, person}));
    EXPECT_EQ(second, first);
    // Qt drops a connection when its receiver is destroyed. The next change thus reaches the first
    // listener alone, giving 3 entries against 2.
    b.reset();
    person->SetAsString("Bea");
    EXPECT_EQ(first.size(), 3);
    EXPECT_EQ(second.size(), 2);

    bool refuse = true;
    // The returned number is the handle for removing the hook again. The lambda holds refuse and
    // ds by reference, so both must live as long as the hook can run.
    const int hook = ds->Notifier()->AddUpdateRecordHook([&] {
        if (refuse)
            DatabaseError(QStringLiteral("typed text refused"));
        // The hook runs before the record is written, so the 9 set here goes into the table with
        // the same post.
        ds->FieldByName("CardNo")->SetAsString("9");
    });
    EXPECT_THROW(ds->Post(), EDatabaseError);
    // The error leaves Post before anything is written and the record stays in edit, so the next
    // Post can try again with the same values.
    EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
    refuse = false;
    ds->Post();
    EXPECT_EQ(Conn().SQLValue("SELECT CardNo FROM T_Card", {}).toString(), QStringLiteral("9"));
    ds->Notifier()->RemoveUpdateRecordHook(hook);
    ds->Edit();
    ds->FieldByName("CardNo")->SetAsString("7");
    ds->Post();
    // With the hook still in place, its 9 would have replaced the 7 typed here.
    EXPECT_EQ(Conn().SQLValue("SELECT CardNo FROM T_Card", {}).toString(), QStringLiteral("7"));
}

// The TEST_P bodies above run only through this line, once for each engine in the list, and
// DbEngineName supplies the name shown for each run.
INSTANTIATE_TEST_SUITE_P(Engines, DataSetTest, QUORVIN_DB_ENGINES, DbEngineName);
