// The filter dialog with its saved filters, on both engines.
#include "appmessage.h"
#include "placeholders.h"
#include "dbdataset.h"
#include "dbtestenv.h"
#include "eabort.h"
#include "filterform.h"
#include "formatsettings.h"
#include "guiapp.h"
#include "myapplication.h"
#include "querystore.h"
#include "dbstrings.h"
#include "dbunique.h"
#include "sysuser.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QLineEdit>
#include <QTableWidget>
#include <QListWidget>

#include <gtest/gtest.h>

#include <set>

namespace {

// Drives the filter dialog through its public methods and widgets on a live database connection,
// once for each engine the suite is instantiated with. SetUp builds a set of fields in memory,
// NewForm opens a dialog on them, and the tests set conditions by row number, then check the
// parameterised where text, the boxes shown or the rows in SYS_Query. Questions take their replies
// from Ui.Answers, and Ui.Boxes collects what was shown until a test clears it. Saved filters live
// in the database, so a dialog opened later in a test sees what an earlier one stored.
class FilterFormOnEngines : public TDbEngineTest {
protected:
    void SetUp() override
    {
        TestApp();
        TDbEngineTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here; otherwise the code below would run on without the engine being ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The format settings are shared by the whole process. Starting from the defaults keeps
        // texts such as "12-17-2026 07:44:00" independent of what an earlier test changed.
        FormatSettings() = TFormatSettings();
        SetMasterKey(77);
        // The order of these calls fixes the row numbers used as plain literals in the tests: 0
        // CardNo, 1 Remark, 2 RoomNo, 3 Downloaded, 4 AddTime, 5 Photo. A field put in between
        // shifts them. CardNo alone gets a label of its own, which tells apart where the label is
        // shown and where the field name is used.
        Fields.AddField<TMyStringField>(QStringLiteral("CardNo"), 20)->DisplayLabel =
            QStringLiteral("Card No");
        Fields.AddField<TMyStringField>(QStringLiteral("Remark"), 100);
        Fields.AddField<TMyIntegerField>(QStringLiteral("RoomNo"));
        Fields.AddField<TMyBooleanField>(QStringLiteral("Downloaded"));
        Fields.AddField<TMyDateTimeField>(QStringLiteral("AddTime"));
        Fields.AddField<TMyBlobField>(QStringLiteral("Photo"));
        for (int i = 0; i < Fields.FieldCount(); ++i)
            FieldList << Fields.Fields(i);
    }

    // The object name decides which saved filters the dialog lists, so two names give two separate
    // lists over one table. The form has no parent; the returned pointer is its only owner.
    std::unique_ptr<TFilterForm> NewForm(const char *objName = "DW_CardConsole")
    {
        auto f = std::make_unique<TFilterForm>(nullptr, Conn());
        f->Init(QString::fromLatin1(objName), FieldList);
        return f;
    }

    // Filter names answered for the name dialog, in order.
    void AnswerNames(TFilterForm &f, QStringList names)
    {
        // The lambda keeps its own copy of the names and is mutable so that takeFirst can use them
        // up. Once they run out it returns false and leaves the name as it was. A further
        // AnswerNames call replaces the whole queue.
        f.AskFilterName = [names](QString &name) mutable {
            if (names.isEmpty())
                return false;
            name = names.takeFirst();
            return true;
        };
    }

    QStringList ListNames(const TFilterForm &f)
    {
        QStringList out;
        for (int i = 0; i < f.QueryList->count(); ++i)
            out << f.QueryList->item(i)->text();
        return out;
    }

    // Counts the rows of every object name, not just the dialog's own, so a filter saved under
    // DW_Other is part of the expected numbers.
    int StoredRows() { return Conn().SQLValue(QStringLiteral("select count(*) from SYS_Query"), 0).toInt(); }

    TMyADODataSet Fields;
    QList<TField *> FieldList;
    TScriptedUIService Ui;
    // Declared after Ui on purpose: members are destroyed in reverse order, so the scope ends
    // while the service it points to still exists.
    TUIServiceScope UiScope{&Ui};
};

TEST_P(FilterFormOnEngines, RowsChecksAndWhereText)
{
    auto f = NewForm();
    // Six fields give six rows: the blob field Photo gets one as well.
    ASSERT_EQ(f->ConditionCount(), 6);
    EXPECT_EQ(f->Grid_Condition->item(0, 0)->text(), "Card No");
    EXPECT_EQ(f->CB_RecordCount->currentText(), "5000");
    auto *ops = qobject_cast<QComboBox *>(f->Grid_Condition->cellWidget(3, 1));
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(ops->count(), 2);  // boolean: = <>

    // A refused condition: its box, then the abort; the row keeps its text.
    EXPECT_THROW(f->SetCondition(2, "=", "-5"), EAbort);
    ASSERT_EQ(Ui.Boxes.size(), 1);
    EXPECT_EQ(Ui.Boxes[0].Text, "Not support this query value :-5");
    EXPECT_EQ(f->ConditionValue(2), "-5");
    // ...and OK refuses it again.
    EXPECT_THROW(f->Btn_OKClick(), EAbort);
    // Empty operator and value take the refused condition out of the row; left in place it would
    // still be there for the checks that follow.
    f->SetCondition(2, "", "");

    f->SetCondition(0, "like", "abc");
    f->SetCondition(3, "=", "Yes");
    const TFilterSQL s = f->GetFilterSQL();
    EXPECT_EQ(s.Where, "(lower(CardNo) like lower(?) ESCAPE '\\') and (Downloaded = ?)");
    // Values follow the order of the rows, one for each question mark: "abc" is wrapped for like
    // into "%abc%", and the boolean "Yes" is bound as 1.
    EXPECT_EQ(s.Params, (QVariantList{QStringLiteral("%abc%"), 1}));

    f->Btn_ClearFilterClick();
    EXPECT_TRUE(f->GetFilterSQL().IsEmpty());
    EXPECT_EQ(f->ConditionOperator(0), "");
}

// A date-time column's value is typed as in every date editor: digits fill
// the sections in the regional format ("121720260744" is 12-17-2026
// 07:44:00); "between" adds the range's end; "[Null]" comes from the list.
TEST_P(FilterFormOnEngines, DateTimeValuesAreTypedIntoTheDateEditors)
{
    auto f = NewForm();
    // Qt gives the keyboard focus only to a widget whose window is shown, and the typing below
    // starts with setFocus.
    f->show();
    const int row = f->RowOfField("AddTime");
    ASSERT_EQ(row, 4);
    auto *value = qobject_cast<TFilterDateTimeValue *>(f->Grid_Condition->cellWidget(row, 2));
    ASSERT_NE(value, nullptr);
    auto *ops = qobject_cast<QComboBox *>(f->Grid_Condition->cellWidget(row, 1));
    // setCurrentIndex alone does not send activated, which Qt keeps for a choice made by the user,
    // so the signal is emitted by hand to reach the code behind it.
    auto choose = [&](const char *op) {
        ops->setCurrentIndex(ops->findText(QLatin1String(op)));
        emit ops->activated(ops->currentIndex());
    };
    // The closing signal is emitted by hand as well, so the value is taken whether or not Tab
    // really moved the focus in a test window. Its handler may therefore run twice for one entry.
    auto type = [](QDateTimeEdit *e, const char *digits) {
        e->setFocus();
        QTest::keyClicks(e, QLatin1String(digits));
        QTest::keyClick(e, Qt::Key_Tab);  // leaving the editor takes the value
        emit e->editingFinished();
    };
    choose(">=");
    type(value->First, "121720260744");
    EXPECT_EQ(value->First->text(), "12-17-2026 07:44:00");
    EXPECT_EQ(f->ConditionValue(row), "12-17-2026 07:44:00");
    EXPECT_TRUE(Ui.Boxes.isEmpty());
    // The value is bound as a date-time, not as the regional text. Twelve digits fill month, day,
    // year, hour and minute; the seconds were not typed and stay 00.
    EXPECT_EQ(f->GetFilterSQL().Params, QVariantList{QDateTime(QDate(2026, 12, 17), QTime(7, 44))});

    choose("between");
    EXPECT_TRUE(value->Second->isVisibleTo(value));
    type(value->Second, "121820261800");
    // A range is one text with a comma between its ends, the same form as "100,200" for a number,
    // and SetCondition takes it back in that form further down.
    EXPECT_EQ(f->ConditionValue(row), "12-17-2026 07:44:00,12-18-2026 18:00:00");
    EXPECT_TRUE(Ui.Boxes.isEmpty());

    choose("=");
    EXPECT_FALSE(value->Second->isVisibleTo(value));
    QStringList offered;
    for (QAction *a : value->ValueButton->menu()->actions())
        offered << a->text();
    EXPECT_EQ(offered, QStringList{"[Null]"});
    value->ValueButton->menu()->actions().first()->trigger();
    EXPECT_EQ(f->ConditionValue(row), "[Null]");
    EXPECT_EQ(value->First->text(), "[Null]");
    // With "=" the [Null] entry becomes "is Null" and needs no question mark. A single condition
    // also stands without the parentheses that two joined ones get.
    EXPECT_EQ(f->GetFilterSQL().Where, "AddTime is Null");

    // A saved range comes back into both editors.
    f->SetCondition(row, "between", "01-02-2026 00:00:00,01-03-2026 12:30:00");
    EXPECT_EQ(value->First->dateTime(), QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
    EXPECT_EQ(value->Second->dateTime(), QDateTime(QDate(2026, 1, 3), QTime(12, 30)));
    f->Btn_ClearFilterClick();
    EXPECT_EQ(value->Text(), "");
}

TEST_P(FilterFormOnEngines, RecordCountOnOK)
{
    auto f = NewForm();
    // The text has to be a whole number of zero or more, exactly as typed: "12 " is refused for
    // its trailing blank, since nothing is trimmed here.
    for (const char *bad : {"abc", "", "-1", "12 "}) {
        f->CB_RecordCount->setCurrentText(QString::fromLatin1(bad));
        // Boxes pile up over the loop; without clearing them the size check would fail on the
        // second text.
        Ui.Boxes.clear();
        EXPECT_THROW(f->Btn_OKClick(), EAbort) << bad;
        ASSERT_EQ(Ui.Boxes.size(), 1);
        EXPECT_EQ(Ui.Boxes[0].Text, "Invalid record count");
    }
    // Zero is the lowest count accepted. It stands for no limit when it is handed to BindFilter,
    // as the last engine test shows.
    f->CB_RecordCount->setCurrentText(QStringLiteral("0"));
    f->Btn_OKClick();
    EXPECT_EQ(f->result(), QDialog::Accepted);
}

TEST_P(FilterFormOnEngines, SaveRenameReloadDelete)
{
    // The value holds the very three-character mark that separates field, operator and value in a
    // stored condition line, besides a double blank. Reading a line back must not split inside the
    // value or squeeze its blanks.
    const QString remark = QStringLiteral("a  b\u2299\u2299\u2299c");
    {
        auto f = NewForm();
        f->Btn_NewClick();
        ASSERT_NE(f->CurrentQueryItem(), nullptr);
        EXPECT_TRUE(f->CurrentQueryItem()->FIsNew);
        EXPECT_EQ(ListNames(*f), QStringList{"New"});
        EXPECT_EQ(StoredRows(), 0);  // nothing stored before Save

        f->SetCondition(0, "like", "5%");
        f->SetCondition(1, "=", "  " + remark + "  ");
        f->SetCondition(2, "between", "100,200");
        AnswerNames(*f, {"Mine"});
        f->Btn_SaveClick();
        EXPECT_TRUE(Ui.Boxes.isEmpty());  // new name: no question
        EXPECT_EQ(ListNames(*f), QStringList{"Mine"});
        EXPECT_FALSE(f->CurrentQueryItem()->FIsNew);
        EXPECT_EQ(StoredRows(), 1);

        // A second filter under another object name.
        auto other = NewForm("DW_Other");
        // New is not clicked first: saving conditions from a dialog with no filter selected
        // creates the filter by itself.
        other->SetCondition(2, "=", "7");
        AnswerNames(*other, {"Other"});
        other->Btn_SaveClick();
    }
    // Reload: only this object's filters, conditions exactly as saved.
    auto f = NewForm();
    ASSERT_EQ(ListNames(*f), QStringList{"Mine"});
    f->SelectFilter(0);
    // Edit is the step that fills the condition rows from the stored text; selecting the filter
    // only makes it the current one. A stored line that is refused therefore throws here, not in
    // SelectFilter.
    f->Btn_EditClick();
    EXPECT_EQ(f->ConditionOperator(0), "like");
    EXPECT_EQ(f->ConditionValue(0), "5%");
    EXPECT_EQ(f->ConditionValue(1), remark);  // inner blanks kept, outer ones gone
    EXPECT_EQ(f->ConditionOperator(2), "between");
    EXPECT_EQ(f->ConditionValue(2), "100,200");
    // The user's own percent sign is escaped before the wildcards go round it: "5%" becomes "5\%"
    // and then "%5\%%", so it matches a literal percent. The range adds two values, which makes
    // four for three conditions.
    EXPECT_EQ(f->GetFilterSQL().Params,
              (QVariantList{QStringLiteral("%5\\%%"), remark, qint64(100), qint64(200)}));

    // Rename onto a name another row has (other object name): refused.
    f->RenameFilter(0, QStringLiteral("other"));
    EXPECT_EQ(ListNames(*f), QStringList{"Mine"});
    ASSERT_EQ(Ui.Boxes.size(), 1);
    EXPECT_EQ(Ui.Boxes[0].Text, "This filter name already exists!");
    f->RenameFilter(0, QStringLiteral("  "));  // empty: back to the name
    EXPECT_EQ(ListNames(*f), QStringList{"Mine"});
    f->RenameFilter(0, QStringLiteral("Yours"));
    EXPECT_EQ(ListNames(*f), QStringList{"Yours"});
    // Renaming through the list's in-place editor takes the same way.
    f->QueryList->item(0)->setText(QStringLiteral("Ours"));
    // The item's name following the list text shows that the edit reached the rename code and did
    // not just change the label; the fresh dialog below then reads it back from the table.
    EXPECT_EQ(f->QueryItems()[0]->FQueryName, "Ours");

    {
        auto again = NewForm();
        EXPECT_EQ(ListNames(*again), QStringList{"Ours"});
        // Delete, answered No: nothing changes.
        again->SelectFilter(0);
        Ui.Answers = {TMsgResult::No};
        again->Btn_DeleteClick();
        EXPECT_EQ(ListNames(*again), QStringList{"Ours"});
        // The two rows are "Ours" and the DW_Other filter. After the delete only the latter is
        // left, so the count drops to 1 and not to 0.
        EXPECT_EQ(StoredRows(), 2);
        Ui.Answers = {TMsgResult::Yes};
        again->Btn_DeleteClick();
        EXPECT_TRUE(ListNames(*again).isEmpty());
        EXPECT_EQ(again->CurrentQueryItem(), nullptr);
        EXPECT_EQ(StoredRows(), 1);
    }
    EXPECT_TRUE(ListNames(*NewForm()).isEmpty());
}

// A filter's name is held unique by the database, without case, as the
// dialog compares it: another PC's row of the same name that a save races
// past the dialog's check is refused with the dialog's own text. A database
// that already holds a name twice keeps both rows; the start-up patch names
// it and makes the index once one is renamed.
TEST_P(FilterFormOnEngines, TheNameIsHeldUniqueByTheDatabase)
{
    const TQueryStore store(Conn());
    auto insert = [this](const char *key, const char *name) {
        Conn().ExecSQL(QStringLiteral("insert into SYS_Query (QueryID, QueryName, ObjName) values (?, ?, ?)"),
                       {QLatin1String(key), QLatin1String(name), QStringLiteral("DW_CardConsole")});
    };
    // Turns the unique violation into its text and success into an empty string. Other exceptions
    // pass through and fail the test.
    auto refusal = [&insert](const char *key, const char *name) -> QString {
        try {
            insert(key, name);
        } catch (const EDbUniqueViolation &e) {
            return e.Message();
        }
        return QString();
    };
    ASSERT_TRUE(IndexExists(Conn(), QStringLiteral("UX_SYS_Query_QueryName")));
    EXPECT_EQ(refusal("Q1", "Night"), QString());
    // The key differs from the first row's, so it can only be the name that is refused, and
    // "NIGHT" against "Night" shows that case does not count.
    EXPECT_EQ(refusal("Q2", "NIGHT"), QStringLiteral("This filter name already exists!"));
    EXPECT_EQ(StoredRows(), 1);

    // With the index gone, the row with the repeated name goes in; this sets up a database that
    // already holds a name twice.
    Conn().ExecSQL(QStringLiteral("drop index UX_SYS_Query_QueryName"));
    insert("Q2", "Night");
    // The patch reports repeated values in its return text instead of throwing: a heading, then
    // here one line saying that the filter name "Night" is held by 2 rows. While they remain, no
    // index is made.
    EXPECT_EQ(PatchFrameworkUniqueRules(Conn()),
              DB_RepeatedValues + QStringLiteral("\n") +
                  FillPlaceholders(DB_RepeatedValueLine, {QStringLiteral("Filter Name Night")}, {2}));
    EXPECT_EQ(StoredRows(), 2);
    EXPECT_FALSE(IndexExists(Conn(), QStringLiteral("UX_SYS_Query_QueryName")));
    Conn().ExecSQL(QStringLiteral("update SYS_Query set QueryName = 'Night 2' where QueryID = 'Q2'"));
    // The same call can be repeated after the rename; an empty text now goes together with the
    // index being there.
    EXPECT_EQ(PatchFrameworkUniqueRules(Conn()), QString());
    EXPECT_TRUE(IndexExists(Conn(), QStringLiteral("UX_SYS_Query_QueryName")));
}

TEST_P(FilterFormOnEngines, SavingOverAnotherObjectsFilterMovesIt)
{
    {
        auto other = NewForm("DW_Other");
        other->SetCondition(2, "=", "7");
        AnswerNames(*other, {"Shared"});
        other->Btn_SaveClick();
    }
    auto f = NewForm();
    f->SetCondition(0, "=", "X1");
    // Declined: nothing is written.
    AnswerNames(*f, {"SHARED"});
    Ui.Answers = {TMsgResult::No};
    // "SHARED" is found although the name was stored as "Shared" and under another object, so the
    // question comes up for a filter this dialog does not list.
    f->Btn_SaveClick();
    ASSERT_EQ(Ui.Boxes.size(), 1);
    EXPECT_EQ(Ui.Boxes[0].Text, "This filter name already exists! Do you want overlay this filter?");
    EXPECT_TRUE(ListNames(*f).isEmpty());
    EXPECT_EQ(TQueryStore(Conn()).Load("DW_Other").size(), 1);

    AnswerNames(*f, {"Shared"});
    Ui.Answers = {TMsgResult::Yes};
    f->Btn_SaveClick();
    EXPECT_EQ(ListNames(*f), QStringList{"Shared"});
    // Overwriting takes the row over rather than adding one: it leaves DW_Other's list and turns
    // up under DW_CardConsole, and the total stays at 1.
    EXPECT_TRUE(TQueryStore(Conn()).Load("DW_Other").isEmpty());
    const QList<TQueryRecord> mine = TQueryStore(Conn()).Load("DW_CardConsole");
    ASSERT_EQ(mine.size(), 1);
    // A stored line is the field name, the operator and the value, parted by the three-character
    // mark and put in quotes. It carries "CardNo", not the label "Card No", so a changed label
    // does not break saved filters.
    EXPECT_EQ(mine[0].Condition, QStringLiteral("\"CardNo\u2299\u2299\u2299=\u2299\u2299\u2299X1\""));
    EXPECT_EQ(StoredRows(), 1);

    // Saving the loaded filter again asks, then updates the same row.
    f->SelectFilter(0);
    f->Btn_EditClick();
    f->SetCondition(2, "=", "8");
    AnswerNames(*f, {"Shared"});
    Ui.Answers = {TMsgResult::Yes};
    f->Btn_SaveClick();
    EXPECT_EQ(ListNames(*f), QStringList{"Shared"});
    EXPECT_EQ(StoredRows(), 1);
}

TEST_P(FilterFormOnEngines, StoredConditionIsRebuiltNeverRun)
{
    // A stored row whose where text is hostile and whose lines carry an
    // operator outside the lists.
    Conn().ExecSQL(
        QStringLiteral("insert into SYS_Query (QueryID, QueryName, ObjName, Condition, ConditionSQL) "
                       "values (?, ?, ?, ?, ?)"),
        {QStringLiteral("K000000001"), QStringLiteral("Evil"), QStringLiteral("DW_CardConsole"),
         QStringLiteral("\"RoomNo\u2299\u2299\u2299=\u2299\u2299\u22993\"\r\n"
                        "\"NoSuchField\u2299\u2299\u2299=\u2299\u2299\u2299x\""),
         QStringLiteral("1=1; delete from SYS_Query")});
    auto f = NewForm();
    f->SelectFilter(0);
    f->Btn_EditClick();
    TFilterSQL s = f->GetFilterSQL();
    // The where text comes from the condition lines, not from the ConditionSQL column. The line
    // for a field the dialog does not have is dropped without a box, and the "3" of the other is
    // bound as a 64-bit number.
    EXPECT_EQ(s.Where, "RoomNo = ?");
    EXPECT_EQ(s.Params, QVariantList{qint64(3)});

    Conn().ExecSQL(QStringLiteral("update SYS_Query set Condition = ? where QueryID = ?"),
                   {QStringLiteral("\"CardNo\u2299\u2299\u2299= '' or 1=1 --\u2299\u2299\u2299x\""),
                    QStringLiteral("K000000001")});
    auto g = NewForm();
    g->SelectFilter(0);
    EXPECT_THROW(g->Btn_EditClick(), EAbort);  // the line's check stops the loading
    // The refused line leaves no condition behind, so a caller that goes on after the abort gets
    // an empty filter.
    EXPECT_TRUE(g->GetFilterSQL().IsEmpty());
    EXPECT_EQ(StoredRows(), 1);
}

TEST_P(FilterFormOnEngines, NewFilterRenameAndDeleteStayInTheList)
{
    auto f = NewForm();
    f->Btn_NewClick();
    f->RenameFilter(0, QStringLiteral("Draft"));
    EXPECT_EQ(ListNames(*f), QStringList{"Draft"});
    EXPECT_EQ(StoredRows(), 0);
    // Saving pre-fills the name dialog with the filter's name.
    QString asked;
    // Returning true with the name untouched accepts what the dialog proposed, so the filter is
    // saved as "Draft".
    f->AskFilterName = [&](QString &name) {
        asked = name;
        return true;
    };
    f->Btn_SaveClick();
    EXPECT_EQ(asked, "Draft");
    EXPECT_EQ(StoredRows(), 1);

    f->Btn_NewClick();
    EXPECT_EQ(f->QueryList->count(), 2);
    Ui.Boxes.clear();
    f->Btn_DeleteClick();  // a new filter goes without a question
    EXPECT_TRUE(Ui.Boxes.isEmpty());
    EXPECT_EQ(ListNames(*f), QStringList{"Draft"});
    // After the delete the selection falls back to the filter that is left instead of staying on
    // the removed row.
    EXPECT_EQ(f->SelectedFilter(), 0);
}

TEST_P(FilterFormOnEngines, UsesTheApplicationConnection)
{
    EXPECT_THROW(TFilterForm f(nullptr), EDatabaseError);  // no application module yet
    TMyApplication app;
    // The application's own connection is opened on the same database as Conn(), so what the form
    // writes through one can be read through the other.
    ConnectSystemDatabase(app.MainDB, Db().Server, Db().Database, QStringLiteral("vorl_sa"), 10);
    // Created after app and so destroyed before it, while the connection the form uses still
    // exists.
    TFilterForm f(nullptr);
    f.Init(QStringLiteral("DW_CardConsole"), FieldList);
    f.SetCondition(2, "=", "12");
    AnswerNames(f, {"ViaMainDB"});
    f.Btn_SaveClick();
    // The look-up ignores case, and finding the same key through Conn() shows that the filter was
    // written through the application's connection.
    EXPECT_EQ(TQueryStore(Conn()).KeyOfName("viamaindb"), f.CurrentQueryItem()->FQueryID);
}

// The filter goes into a list's statement beside the window's own
// condition, its values bound after the window's, with the record limit;
// a calculated field is offered no condition row.
TEST_P(FilterFormOnEngines, BindFilterIntoTheListsQuery)
{
    // SYS_Query serves here as an ordinary table to list; its rows are data for the query, not
    // filters to load.
    for (const char *row :
         {"Q1,alpha,Cards", "Q2,beta,Cards", "Q3,gamma,Cards", "Q4,alpine,Other", "Q5,also a,Cards"}) {
        const QStringList v = QString::fromLatin1(row).split(QLatin1Char(','));
        Conn().ExecSQL(QStringLiteral("INSERT INTO SYS_Query (QueryID, QueryName, ObjName) VALUES (?, ?, ?)"),
                       {v[0], v[1], v[2]});
    }
    TMyADODataSet list(&Conn());
    // The condition that never holds returns no rows; the query is opened just to get the fields
    // the dialog is built from.
    list.SQL = QStringLiteral("SELECT QueryID, QueryName, ObjName FROM SYS_Query WHERE 1 = 0");
    // The calculated field makes four fields in the dataset but only three condition rows, and
    // RowOfField answers -1 for it.
    list.AddCalcField<TMyStringField>(QStringLiteral("Upper"), 20);
    list.Open();
    QList<TField *> fields;
    for (int i = 0; i < list.FieldCount(); ++i)
        fields << list.Fields(i);
    TFilterForm f(nullptr, Conn());
    f.Init(QStringLiteral("T_List"), fields);
    ASSERT_EQ(f.ConditionCount(), 3);
    EXPECT_EQ(f.RowOfField(QStringLiteral("Upper")), -1);

    f.SetCondition(f.RowOfField(QStringLiteral("QueryName")), QStringLiteral("like"), QStringLiteral("A"));
    f.CB_RecordCount->setCurrentText(QStringLiteral("2"));
    const TFilteredQuery q{QStringLiteral("SELECT QueryID, QueryName, ObjName FROM SYS_Query"),
                           QStringLiteral("ObjName = ?"),
                           {QStringLiteral("Cards")},
                           QStringLiteral("QueryName")};
    // BindFilter changes the statement and its values but does not open the dataset, so it stands
    // between Close and Open.
    list.Close();
    BindFilter(list, q, f);
    list.Open();
    QStringList names;
    for (list.First(); !list.Eof(); list.Next())
        names << list.FieldByName("QueryName")->AsString();
    // All five names contain an "a". Of the four Cards rows, sorted by name as alpha, also a,
    // beta, gamma, the limit keeps the first two, so it has to apply after the ordering.
    EXPECT_EQ(names, (QStringList{"alpha", "also a"}));  // not "alpine" (Other), limited to 2

    // No condition and no limit: the window's statement alone.
    f.Btn_ClearFilterClick();
    list.Close();
    // This overload takes the filter and the limit as arguments, so the dialog's record count box
    // has no say here.
    BindFilter(list, q, f.GetFilterSQL(), 0);
    EXPECT_EQ(
        list.SQL,
        QStringLiteral(
            "SELECT QueryID, QueryName, ObjName FROM SYS_Query WHERE (ObjName = ?) ORDER BY QueryName"));
    list.Open();
    EXPECT_EQ(list.RecordCount(), 4);
}

// The engine tests above run only through this line, once for each engine in the list.
INSTANTIATE_TEST_SUITE_P(Engines, FilterFormOnEngines, QUORVIN_DB_ENGINES, DbEngineName);

// Needs no database, so it stands outside the engine fixture and sets up its own application and
// message service.
TEST(InputFilterNameForm, EmptyNameIsRefusedAndTheDialogStays)
{
    TestApp();
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TInputFilterNameForm d;
    EXPECT_EQ(d.windowTitle(), "Input Filter Name");
    // Blanks alone count as no name. The abort leaves the click handler before the dialog is
    // accepted, which is why it is still visible below.
    d.Edit_FilterName->setText(QStringLiteral("   "));
    d.show();
    EXPECT_THROW(d.Btn_OKClick(), EAbort);
    ASSERT_EQ(ui.Boxes.size(), 1);
    EXPECT_EQ(ui.Boxes[0].Text, "Please input filter name!");
    EXPECT_TRUE(d.isVisible());
    d.Edit_FilterName->setText(QStringLiteral("Mine"));
    d.Btn_OKClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

}  // namespace
