// Base forms (call parameters, record editor, list editor, query report)
// and the bitmap button.

#include "apptestenv.h"
#include "dbtransaction.h"

#include "appmessage.h"
#include "basedbforms.h"
#include "basequeryrepform.h"
#include "bmpbutton.h"
#include "datasetmodel.h"
#include "dbcontrols.h"
#include "dbdataset.h"
#include "dbschema.h"
#include "framework_strings.h"
#include "tooloutput.h"
#include "utils.h"

#include <QFile>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTableView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// ---- call parameters -----------------------------------------------------------

class TParamForm : public TBaseForm {
    Q_OBJECT
    Q_PROPERTY(int Count MEMBER Count)
    Q_PROPERTY(double Ratio MEMBER Ratio)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(TMode Mode MEMBER Mode)

public:
    // Without explicit values these count from 0, so a call parameter given as a number picks by
    // position: Mode=2 selects mdThree.
    enum TMode { mdOne, mdTwo, mdThree };
    Q_ENUM(TMode)
    int Count = 0;
    double Ratio = 0;
    QString Name;
    TMode Mode = mdOne;
    // Filled by the two overrides below, so a test can check the order in which they ran, or that
    // neither ran.
    QStringList Hooks;

protected:
    void AfterCallParams() override { Hooks << "After"; }
    void InitData() override { Hooks << "Init"; }
};

// One call string covers an int, a double, a quoted text, an enum, a name with no property and an
// entry without an equals sign.
TEST(BaseForm, CallParamsReachPropertiesByKind)
{
    TestConfigDir();
    TParamForm f;
    // Names match without regard to case (count reaches Count) and the blank before Ratio is
    // dropped. An item in double quotes may hold blanks, and a doubled quote inside it stands for
    // one, so Name becomes a "b" c. Bogus and NoEquals set nothing and raise no error.
    f.SetCallParams(QStringLiteral("count=5, Ratio=2.5,\"Name=a \"\"b\"\" c\",Mode=2,Bogus=1,NoEquals"));
    EXPECT_EQ(f.Count, 5);
    EXPECT_DOUBLE_EQ(f.Ratio, 2.5);
    EXPECT_EQ(f.Name, QStringLiteral("a \"b\" c"));
    EXPECT_EQ(f.Mode, TParamForm::mdThree);
    EXPECT_EQ(f.Hooks, (QStringList{"After", "Init"}));
    // The text comes back exactly as it was given, with the entries that matched no property still
    // in it.
    EXPECT_EQ(f.CallParams(),
              QStringLiteral("count=5, Ratio=2.5,\"Name=a \"\"b\"\" c\",Mode=2,Bogus=1,NoEquals"));

    // A value that does not convert stops there; the hooks do not run.
    TParamForm g;
    // Items are applied from left to right with nothing undone: Name is already x when Count
    // fails, and Ratio, which comes later, keeps its 0.
    EXPECT_THROW(g.SetCallParams("Name=x,Count=many,Ratio=1"), EConvertError);
    EXPECT_EQ(g.Name, QStringLiteral("x"));
    EXPECT_DOUBLE_EQ(g.Ratio, 0);
    EXPECT_TRUE(g.Hooks.isEmpty());
    g.SetResultParams("done");
    EXPECT_EQ(g.ResultParams(), QStringLiteral("done"));
}

// ---- record editor and list ------------------------------------------------------

class TItemForm : public TBaseDBForm {
    Q_OBJECT

public:
    // With withRecId the query fetches one row, and RecID names the call parameter that fills the
    // question mark. Without it the query has no parameter and selects the whole table, which
    // RecIdNeedsTheParameter uses.
    TItemForm(TMyADOConnection *db, bool withRecId = true) : TBaseDBForm(nullptr, db)
    {
        MQuery->SQL = withRecId ? QStringLiteral("SELECT * FROM T_Item WHERE ItemID = ?")
                                : QStringLiteral("SELECT * FROM T_Item");
        if (withRecId)
            MQueryParamNames << QStringLiteral("RecID");
        MQuery->KeyFieldName = QStringLiteral("ItemID");
    }
    // Makes AfterApply throw while true. A test clears it to press OK again on the same form, with
    // the same typed values.
    bool FailAfterApply = false;

protected:
    // Runs within the transaction of the save and on the same connection, so the T_Log row and the
    // item row are kept or rolled back together.
    void AfterApply() override
    {
        // A dependent write that fails after the row itself was written.
        MQuery->Connection()->ExecSQL(QStringLiteral("INSERT INTO T_Log (Msg) VALUES ('x')"));
        if (FailAfterApply)
            DatabaseError(QStringLiteral("dependent write failed"));
    }
};

class BaseDBFormTest : public TAppDbTest {
protected:
    // Adds the two test tables to the framework's own. The statements are built from the dialect
    // passed in, because the fixture runs against more than one engine.
    void RegisterSchema(TSchemaRegistry &r) override
    {
        RegisterFrameworkSchema(r);
        TSchemaPart part;
        part.Name = QStringLiteral("uitest");
        part.DDL = [](const TDbDialect &d) {
            QStringList out = TableWithAudit(d, QStringLiteral("T_Item"),
                                             QStringLiteral("ItemID varchar(10) NOT NULL PRIMARY KEY, "
                                                            "ItemName varchar(50) NOT NULL, Qty integer"));
            out << QStringLiteral("CREATE TABLE IF NOT EXISTS T_Log (Msg varchar(10))");
            return out;
        };
        r.Register(part);
    }
    // The table name is joined into the SQL because a name cannot be bound as a parameter; pass
    // only fixed names.
    qint64 Count(const QString &table)
    {
        return Conn().SQLValue(QStringLiteral("SELECT COUNT(*) FROM ") + table, 0).toLongLong();
    }
    // Writes straight through the connection, so no form hook runs and T_Log gets no row. The log
    // counts in the tests rely on that.
    void AddItem(const QString &id, const QString &name, int qty)
    {
        Conn().ExecSQL(QStringLiteral("INSERT INTO T_Item (ItemID, ItemName, Qty) VALUES (?, ?, ?)"),
                       {id, name, qty});
    }
};

TEST_P(BaseDBFormTest, InsertSavesAndReturnsTheKey)
{
    TItemForm f(&Conn());
    // No RecID is given although the query has a question mark: an insert has to open without a
    // key value.
    f.SetCallParams("CallState=Insert");
    ASSERT_EQ(f.MQuery->State(), TDataSetState::dsInsert);
    f.MQuery->FieldByName("ItemID")->SetAsString("K1");
    f.MQuery->FieldByName("ItemName")->SetAsString("first");
    f.Btn_OKClick();
    EXPECT_EQ(f.result(), 1);
    EXPECT_EQ(f.ResultParams(), QStringLiteral("K1"));
    EXPECT_EQ(Count("T_Item"), 1);
    // OK started the transaction itself, so it must also have ended it.
    EXPECT_FALSE(Conn().InTransaction());

    // A second form reads the row back by its key, which shows that the returned K1 is enough to
    // open the saved record.
    TItemForm e(&Conn());
    e.SetCallParams("CallState=Edit,RecID=K1");
    ASSERT_EQ(e.MQuery->State(), TDataSetState::dsEdit);
    EXPECT_EQ(e.MQuery->FieldByName("ItemName")->AsString(), QStringLiteral("first"));
}

// Three failing saves on forms that stay open: a duplicate key, a late failure on an edited row
// and a late failure on a new row. Each is then repeated with OK on the same form and has to
// succeed.
TEST_P(BaseDBFormTest, FailedSaveRollsBackAndKeepsTheEdit)
{
    // Stands in for the real message boxes as long as the scope object lives, so a question takes
    // its reply from Answers and does not wait for a user.
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    AddItem("K1", "taken", 1);

    // The write itself fails (duplicate key).
    TItemForm f(&Conn());
    f.SetCallParams("CallState=Insert");
    f.MQuery->FieldByName("ItemID")->SetAsString("K1");
    f.MQuery->FieldByName("ItemName")->SetAsString("mine");
    // The exception passes through Btn_OKClick to the caller, but only after the rollback, as the
    // checks below show.
    EXPECT_ANY_THROW(f.Btn_OKClick());
    EXPECT_EQ(f.result(), 0);  // still open
    EXPECT_FALSE(Conn().InTransaction());
    // The state is dsEdit although the row never reached the table. The next OK must still insert
    // it: the count goes from 1 (K1) to 2 (K1 and K2).
    ASSERT_EQ(f.MQuery->State(), TDataSetState::dsEdit);
    EXPECT_EQ(f.MQuery->FieldByName("ItemName")->AsString(), QStringLiteral("mine"));
    // Corrected, OK saves in a new transaction.
    f.MQuery->FieldByName("ItemID")->SetAsString("K2");
    f.Btn_OKClick();
    EXPECT_EQ(f.result(), 1);
    EXPECT_EQ(Count("T_Item"), 2);

    // A later step of the save fails after the row was written.
    TItemForm g(&Conn());
    g.FailAfterApply = true;
    g.SetCallParams("CallState=Edit,RecID=K2");
    g.MQuery->FieldByName("ItemName")->SetAsString("changed");
    g.MQuery->FieldByName("Qty")->SetAsInteger(7);
    // The row update has already succeeded when AfterApply throws, so the rollback must undo the
    // table while the form keeps what was typed.
    EXPECT_ANY_THROW(g.Btn_OKClick());
    EXPECT_EQ(Count("T_Log"), 1);  // only the earlier save's
    // Table and form now differ on purpose: the table holds mine again, the form still shows
    // changed.
    EXPECT_EQ(Conn().SQLValue("SELECT ItemName FROM T_Item WHERE ItemID = 'K2'", {}).toString(),
              QStringLiteral("mine"));
    ASSERT_EQ(g.MQuery->State(), TDataSetState::dsEdit);
    EXPECT_EQ(g.MQuery->FieldByName("ItemName")->AsString(), QStringLiteral("changed"));
    EXPECT_EQ(g.MQuery->FieldByName("Qty")->AsInteger(), 7);
    g.FailAfterApply = false;
    // The values must still count as unsaved after the rollback, or this second OK would write
    // nothing and Qty would not become 7.
    g.Btn_OKClick();
    EXPECT_EQ(g.result(), 1);
    EXPECT_EQ(Conn().SQLValue("SELECT Qty FROM T_Item WHERE ItemID = 'K2'", {}).toInt(), 7);

    // The same for a new record.
    TItemForm h(&Conn());
    h.FailAfterApply = true;
    h.SetCallParams("CallState=Insert");
    h.MQuery->FieldByName("ItemID")->SetAsString("K3");
    h.MQuery->FieldByName("ItemName")->SetAsString("third");
    EXPECT_ANY_THROW(h.Btn_OKClick());
    EXPECT_EQ(Count("T_Item"), 2);
    // Either state is accepted here; what matters is that the retry inserts the row, which the
    // count going from 2 to 3 proves.
    ASSERT_TRUE(h.MQuery->State() == TDataSetState::dsInsert || h.MQuery->State() == TDataSetState::dsEdit);
    EXPECT_EQ(h.MQuery->FieldByName("ItemName")->AsString(), QStringLiteral("third"));
    h.FailAfterApply = false;
    h.Btn_OKClick();
    EXPECT_EQ(Count("T_Item"), 3);
}

// When a transaction is already open, OK writes inside it and neither commits nor ends it. The
// caller's rollback therefore removes the row, although OK had succeeded.
TEST_P(BaseDBFormTest, CallersTransactionIsLeftToTheCaller)
{
    TItemForm f(&Conn());
    f.SetCallParams("CallState=Insert");
    f.MQuery->FieldByName("ItemID")->SetAsString("K9");
    f.MQuery->FieldByName("ItemName")->SetAsString("nine");
    TDbTransaction outer(Conn());
    f.Btn_OKClick();
    EXPECT_TRUE(Conn().InTransaction());
    outer.Rollback();
    EXPECT_EQ(Count("T_Item"), 0);
}

TEST_P(BaseDBFormTest, BrowseCancelAndF10)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    AddItem("K1", "one", 1);
    TItemForm f(&Conn());
    f.SetCallParams("CallState=Browse,RecID=K1");
    // isHidden tells whether the button itself was hidden. isVisible would be false for both
    // buttons, as this form is never shown.
    EXPECT_TRUE(f.Btn_OK->isHidden());
    EXPECT_EQ(f.Btn_Cancel->text(), APP_Btn_Close);
    // F10 presses OK only where OK is shown.
    QTest::keyClick(&f, Qt::Key_F10);
    EXPECT_EQ(f.result(), 0);
    // The edit is started on the data set and not through the form; the buttons and CallState have
    // to follow its change of state.
    f.MQuery->Edit();
    EXPECT_FALSE(f.Btn_OK->isHidden());
    EXPECT_EQ(f.Btn_Cancel->text(), APP_Btn_Cancel);
    EXPECT_EQ(f.CallState(), QStringLiteral("Edit"));
    f.MQuery->FieldByName("ItemName")->SetAsString("uno");
    // A changed record asks before Cancel drops it.
    ui.Answers << TMsgResult::No;
    f.Btn_CancelClick();
    EXPECT_EQ(f.result(), 0);
    EXPECT_EQ(ui.Boxes.last().Text, APP_ConfirmDataModifyExit);
    // After No the edit is still alive and OK is shown, so the same key that did nothing in browse
    // state now saves.
    QTest::keyClick(&f, Qt::Key_F10);
    EXPECT_EQ(f.result(), 1);
    EXPECT_EQ(Conn().SQLValue("SELECT ItemName FROM T_Item", {}).toString(), QStringLiteral("uno"));
}

// Escape and the window's close button do what Cancel does: an untouched
// record closes at once, a changed one (also by typing into a bound
// editor) asks first and stays open on No.
TEST_P(BaseDBFormTest, EscapeDoesWhatCancelDoes)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    AddItem("K1", "one", 1);
    {
        // The block destroys this form before the next one opens on the same record.
        TItemForm f(&Conn());
        f.SetCallParams("CallState=Edit,RecID=K1");
        // open() returns at once, where exec() would block the test until the dialog closes.
        f.open();
        QTest::keyClick(&f, Qt::Key_Escape);
        EXPECT_EQ(f.result(), 2);
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(ui.Boxes.isEmpty());
    }
    TItemForm g(&Conn());
    g.SetCallParams("CallState=Browse,RecID=K1");
    auto *name = new TDBLineEdit(g.MPage1);
    name->SetField(g.MQuery.get(), QStringLiteral("ItemName"));
    g.open();
    // With the old text selected, the first key replaces it, giving uno and not oneuno. That key
    // also takes the record from browse to edit state.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("uno"));
    EXPECT_EQ(g.MQuery->State(), TDataSetState::dsEdit);
    ui.Answers << TMsgResult::No;
    // The key goes to the editor that has the focus, so it must find its way up to the form and
    // not end in the editor.
    QTest::keyClick(name, Qt::Key_Escape);
    ASSERT_EQ(ui.Boxes.size(), 1);
    EXPECT_EQ(ui.Boxes.last().Text, APP_ConfirmDataModifyExit);
    EXPECT_TRUE(g.isVisible());
    EXPECT_EQ(g.MQuery->State(), TDataSetState::dsEdit);
    EXPECT_EQ(name->text(), QStringLiteral("uno"));
    ui.Answers << TMsgResult::Yes;
    g.close();  // the close button asks the same way
    EXPECT_EQ(ui.Boxes.size(), 2);
    EXPECT_FALSE(g.isVisible());
    // Yes drops the change: the result is that of Cancel, 2, and the table keeps one.
    EXPECT_EQ(g.result(), 2);
    EXPECT_EQ(Conn().SQLValue("SELECT ItemName FROM T_Item", {}).toString(), QStringLiteral("one"));
}

// A RecID that the query has no place for is refused before the query opens. Otherwise the form
// would edit a row of the whole table that the caller did not ask for.
TEST_P(BaseDBFormTest, RecIdNeedsTheParameter)
{
    TItemForm f(&Conn(), false);
    EXPECT_THROW(f.SetCallParams("CallState=Edit,RecID=K1"), EDatabaseError);
    EXPECT_FALSE(f.MQuery->Active());
}

class TItemList : public TBaseDBListForm {
public:
    explicit TItemList(TMyADOConnection *db) : TBaseDBListForm(nullptr, db)
    {
        MQuery->SQL = QStringLiteral("SELECT * FROM T_Item");
        MQuery->KeyFieldName = QStringLiteral("ItemID");
    }
};

TEST_P(BaseDBFormTest, ListButtonsFollowTheDataSet)
{
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    ASSERT_TRUE(FApp->Login("op", "secret1"));  // record keys for new rows
    TItemList l(&Conn());
    l.Init();
    // Order of the flags in the lists below: Add, Edit, Delete, Save, Cancel, Refresh.
    auto states = [&] {
        return QList<bool>{l.Btn_Add->isEnabled(),  l.Btn_Edit->isEnabled(),   l.Btn_Delete->isEnabled(),
                           l.Btn_Save->isEnabled(), l.Btn_Cancel->isEnabled(), l.Btn_Refresh->isEnabled()};
    };
    // With an empty table there is nothing to edit or delete, so only Add and Refresh are enabled.
    EXPECT_EQ(states(), (QList<bool>{true, false, false, false, false, true}));
    l.Btn_AddClick();
    EXPECT_EQ(states(), (QList<bool>{false, false, false, true, true, false}));
    // The new row shows in the grid before it is saved.
    EXPECT_EQ(l.MGridModel->rowCount(), 1);
    // Only the name is typed. ItemID is the NOT NULL primary key, so the save works only because
    // the list fills the key itself.
    l.MQuery->FieldByName("ItemName")->SetAsString("typed");
    l.Btn_SaveClick();
    EXPECT_EQ(states(), (QList<bool>{true, true, true, false, false, true}));
    EXPECT_EQ(l.MGridModel->data(l.MGridModel->index(0, 1)).toString(), QStringLiteral("typed"));
    // Editing through the grid opens the row's edit.
    ASSERT_TRUE(l.MGridModel->setData(l.MGridModel->index(0, 1), QStringLiteral("grid")));
    EXPECT_EQ(l.MQuery->State(), TDataSetState::dsEdit);
    EXPECT_EQ(states(), (QList<bool>{false, false, false, true, true, false}));
    // Cancel brings back the saved value, not the one typed through the grid.
    l.Btn_CancelClick();
    EXPECT_EQ(l.MGridModel->data(l.MGridModel->index(0, 1)).toString(), QStringLiteral("typed"));
}

// A list with a button of its own; while a row is in edit the other rows
// take no input and the grid stays on it; Escape cancels that edit first.
class TItemListWithExport : public TItemList {
public:
    // A virtual call made while the base class is being constructed does not reach the override
    // below, so the buttons are updated once more when Btn_Export exists.
    explicit TItemListWithExport(TMyADOConnection *db) : TItemList(db)
    {
        Btn_Export = AddButton(QStringLiteral("Btn_Export"), QStringLiteral("Export"));
        UpdateButtons();
    }
    void UpdateButtons() override
    {
        TItemList::UpdateButtons();
        // Btn_Export is null until AddButton has returned, and an update can come before that.
        if (Btn_Export)
            Btn_Export->setEnabled(MQuery->Active() && MQuery->State() == TDataSetState::dsBrowse);
    }
    QPushButton *Btn_Export = nullptr;
};

TEST_P(BaseDBFormTest, ListRowEditKeepsTheGridAndEscapeCancelsIt)
{
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    ASSERT_TRUE(FApp->Login("op", "secret1"));
    AddItem("K1", "one", 1);
    AddItem("K2", "two", 2);
    TItemListWithExport l(&Conn());
    l.Init();
    l.open();
    // AddButton puts a new button directly before Close, which stays last in the row.
    ASSERT_EQ(l.ButtonRow->indexOf(l.Btn_Export) + 1, l.ButtonRow->indexOf(l.Btn_Close));
    EXPECT_EQ(l.Btn_Export->size(), l.Btn_Close->size());
    EXPECT_TRUE(l.Btn_Export->isEnabled());

    TDataSetTableModel &m = *l.MGridModel;
    // Writing a cell of row 0 starts its edit, and from here on row 1 is locked: its cells lose
    // the editable flag and setData refuses them.
    ASSERT_TRUE(m.setData(m.index(0, 1), QStringLiteral("uno")));
    EXPECT_FALSE(l.Btn_Export->isEnabled());
    EXPECT_FALSE(m.flags(m.index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.setData(m.index(1, 1), QStringLiteral("dos")));
    l.MGrid->setCurrentIndex(m.index(1, 1));
    // The grid may go back to the edited row only after events have run, so the test waits up to
    // five seconds for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return l.MGrid->currentIndex().row() == 0; }, 5000));
    // RecNo counts from 1 and grid rows from 0, so record 1 is row 0.
    EXPECT_EQ(l.MQuery->RecNo(), 1);

    // Three presses in all: the first cancels the row edit, the second drops an added row and
    // brings the count back to 2, and the third finds no edit and closes the list.
    QTest::keyClick(&l, Qt::Key_Escape);
    EXPECT_TRUE(l.isVisible());
    EXPECT_EQ(l.MQuery->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), QStringLiteral("one"));
    l.Btn_AddClick();
    QTest::keyClick(&l, Qt::Key_Escape);
    EXPECT_TRUE(l.isVisible());
    EXPECT_EQ(m.rowCount(), 2);
    QTest::keyClick(&l, Qt::Key_Escape);
    EXPECT_FALSE(l.isVisible());
}

// ---- report ------------------------------------------------------------------------

class TItemReport : public TBaseQueryRepForm {
public:
    // The window title is also the heading that the test looks for on the report's pages. The
    // ORDER BY fixes which items land on the first and the last page.
    explicit TItemReport(TMyADOConnection *db) : TBaseQueryRepForm(nullptr, db)
    {
        MQuery->SQL = QStringLiteral("SELECT ItemID, ItemName, Qty FROM T_Item ORDER BY ItemID");
        setWindowTitle(QStringLiteral("Item Report"));
    }
};

TEST_P(BaseDBFormTest, ReportPdfHasTitleAndPageFooters)
{
    TDbTransaction trans(Conn());
    // The number is padded to three digits (7 gives K007) so that the keys sort as text in number
    // order; unpadded, K10 would come before K2.
    for (int i = 0; i < 70; ++i)
        AddItem(QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Item %1").arg(i), i);
    trans.Commit();
    TItemReport rep(&Conn());
    rep.RunQuery();
    ASSERT_EQ(rep.MGridModel->rowCount(), 70);
    const TReportDocument report = rep.MakeReport();
    const int pages = report.PageCount();
    // With one page the test could not show that title, column heads and footer repeat.
    ASSERT_GE(pages, 2);

    QTemporaryDir dir;
    const QString pdf = dir.filePath("report.pdf");
    ASSERT_TRUE(report.WritePdf(pdf));
    const QString text = PdfText(pdf);
    // A form feed ends a page in the extracted text. Empty parts are skipped, so one after the
    // last page does not count as a page.
    const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pageTexts.size(), pages);
    for (int i = 0; i < pages; ++i) {
        EXPECT_TRUE(pageTexts[i].contains("Item Report")) << i;
        // The footer counts from 1: with three pages the first reads 1 of 3 and the last 3 of 3.
        EXPECT_TRUE(pageTexts[i].contains(QStringLiteral("%1 of %2").arg(i + 1).arg(pages))) << i;
        EXPECT_TRUE(pageTexts[i].contains("ItemName")) << i;
    }
    EXPECT_TRUE(pageTexts[0].contains("Item 0"));
    EXPECT_TRUE(pageTexts.last().contains("Item 69"));

    // Export: an .xlsx workbook (a zip) is written.
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // The chosen name has no extension; the export adds .xlsx, as the file opened below shows.
    ui.FileAnswers << dir.filePath("items");
    rep.Btn_ExportClick();
    QFile x(dir.filePath("items.xlsx"));
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    EXPECT_TRUE(x.read(2) == "PK");
    // An error message would have been recorded here.
    EXPECT_TRUE(ui.Boxes.isEmpty());
}

// Runs the TEST_P bodies above once for each engine; without an instantiation they have no
// parameter and do not run.
INSTANTIATE_TEST_SUITE_P(Engines, BaseDBFormTest, QUORVIN_DB_ENGINES, DbEngineName);

// ---- bitmap button -------------------------------------------------------------------

namespace {
// QPixmap needs a running GUI application, so call this from a test body and not to initialise a
// static.
QPixmap Solid(int w, int h, const QColor &c)
{
    QPixmap p(w, h);
    p.fill(c);
    return p;
}
}  // namespace

// A tool bar wider than its window: "»" opens a menu of the buttons the
// bar could not show, and an entry clicks its button.
TEST(BaseForm, ToolBarOverflowMenuOffersTheHiddenButtons)
{
    TBaseForm form;
    // Too narrow for eight text buttons, so the bar has to hide the last ones.
    form.resize(260, 120);
    auto *v = new QVBoxLayout(form.BKPanel);
    auto *bar = new QToolBar(form.BKPanel);
    v->addWidget(bar);
    v->addStretch();
    QList<QToolButton *> buttons;
    QStringList clicked;
    for (int i = 1; i <= 8; ++i) {
        auto *b = new QToolButton(bar);
        b->setText(QStringLiteral("Button %1").arg(i));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        // The separator can land in the overflow menu, which is why the loop over the menu's
        // actions skips separators.
        if (i == 4)
            bar->addSeparator();
        // b is captured by value because the loop variable ends with each pass, while the click
        // comes later.
        QObject::connect(b, &QToolButton::clicked, [&clicked, b] { clicked << b->text(); });
        buttons << b;
    }
    // Index 6 is Button 7: it must still be listed in the menu, but greyed.
    buttons[6]->setEnabled(false);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The object name Qt gives to the extension button inside a tool bar.
    auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(more->isVisible());
    // Taken before the menu opens; the entries must later match this list in content and order.
    QStringList hidden;
    for (QToolButton *b : buttons)
        if (!b->isVisible())
            hidden << b->text();
    ASSERT_TRUE(hidden.contains("Button 8"));

    QStringList entries, disabled;
    QTimer watch;
    // The click may not return before the menu closes, so the menu is read and closed from a
    // timer. It is started before the click and fires every 10 ms until a popup is found.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped first so that a second tick cannot collect the entries twice. The stopped timer
        // is also the sign the wait below looks for.
        watch.stop();
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            entries << a->text();
            if (!a->isEnabled())
                disabled << a->text();
        }
        for (QAction *a : menu->actions())
            if (a->text() == "Button 8")
                a->trigger();
        menu->hide();
    });
    watch.start(10);
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.isActive(); }, 2000));
    // If no menu came, the timer is still running; it is stopped before the results are compared.
    watch.stop();
    EXPECT_EQ(entries, hidden);
    EXPECT_EQ(disabled, QStringList{"Button 7"});
    EXPECT_EQ(clicked, QStringList{"Button 8"});
}

// Qt greys "»" when all it hid are widgets (its own menu cannot show them);
// the buttons' menu can, so "»" stays usable and opens them.
TEST(BaseForm, ToolBarOverflowOpensWhenOnlyButtonsAreHidden)
{
    TBaseForm form;
    form.resize(220, 120);
    auto *v = new QVBoxLayout(form.BKPanel);
    auto *bar = new QToolBar(form.BKPanel);
    v->addWidget(bar);
    v->addStretch();
    // No separator this time, so everything the bar hides is a widget, which is the case the test
    // is about.
    for (int i = 1; i <= 8; ++i) {
        auto *b = new QToolButton(bar);
        b->setText(QStringLiteral("Button %1").arg(i));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
    }
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(more, nullptr);
    // The button may appear only after a later layout pass, so its visibility is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return more->isVisible(); }, 2000));
    EXPECT_TRUE(more->isEnabled());
    QStringList entries;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        watch.stop();
        for (QAction *a : menu->actions())
            entries << a->text();
        menu->hide();
    });
    watch.start(10);
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.isActive(); }, 2000));
    watch.stop();
    // On failure the entries found are printed, separated by bars.
    EXPECT_TRUE(entries.contains("Button 8")) << entries.join('|').toStdString();
}

// Every base form has a fixed border: a window manager then draws no
// resize handle, the thin strip with grips it puts along the bottom of a
// resizable window. So does a window with a grid and a size grip; contents
// unfolded later are not squeezed; only an explicit Sizeable resizes.
TEST(BaseForm, WindowsHaveAFixedBorderUnlessSizeable)
{
    TBaseForm dialog;
    dialog.resize(300, 120);
    auto *v = new QVBoxLayout(dialog.BKPanel);
    v->addWidget(new QLineEdit(dialog.BKPanel));
    auto *extra = new QLineEdit(dialog.BKPanel);
    extra->setMinimumHeight(150);
    extra->hide();
    v->addWidget(extra);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog.BKPanel);
    v->addWidget(ok);
    // A combo box's list is a window of its own, not a grid of the dialog.
    v->addWidget(new QComboBox(dialog.BKPanel));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Equal minimum and maximum sizes are what makes the window fixed.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.size(), QSize(300, 120));
    extra->show();
    // The unfolded editor alone needs 150 pixels and the window was 120 high, so the window has to
    // grow; afterwards it must be fixed again at the new size.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.height() > 150; }, 2000));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    // The button's geometry is relative to BKPanel, so it is moved by the panel's position before
    // it is compared with the dialog's own rectangle.
    EXPECT_TRUE(
        dialog.rect().contains(ok->geometry().translated(dialog.BKPanel->pos()).adjusted(0, 0, 0, 0)));

    TBaseForm list;
    list.resize(300, 200);
    // Asks for a size grip before the window is shown; showing it switches the grip off again.
    list.setSizeGripEnabled(true);
    auto *lv = new QVBoxLayout(list.BKPanel);
    lv->addWidget(new QTableView(list.BKPanel));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(list.minimumSize(), list.maximumSize());
    EXPECT_EQ(list.size(), QSize(300, 200));
    EXPECT_FALSE(list.isSizeGripEnabled());

    TBaseForm sizeable;
    sizeable.SetBorder(TBaseForm::TBorder::Sizeable);
    sizeable.resize(300, 200);
    sizeable.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sizeable));
    EXPECT_NE(sizeable.minimumSize(), sizeable.maximumSize());
    sizeable.resize(400, 260);
    // With equal minimum and maximum sizes this resize would have been clamped to 300 x 200.
    EXPECT_EQ(sizeable.size(), QSize(400, 260));
}

TEST(BmpButton, SizeRuleAndSetters)
{
    TestConfigDir();
    TMyBmpButton b;
    // The size of a button without any picture.
    EXPECT_EQ(b.size(), QSize(80, 30));
    TMyButtonBitmaps bm;
    bm.Up = Solid(13, 13, Qt::black);
    b.SetBitmaps(bm);
    EXPECT_EQ(b.size(), QSize(13, 13));
    b.SetButtonBorder(TMyBmpButton::bbSingle);
    // A single border adds one pixel on each side: 13 + 2 = 15.
    EXPECT_EQ(b.size(), QSize(15, 15));
    b.SetMargin(-2);
    // -1 is the lowest margin kept; smaller values are raised to it.
    EXPECT_EQ(b.Margin(), -1);
    // Only a button in a group can stay down, so the call has no effect here.
    b.SetDown(true);  // no group
    EXPECT_FALSE(b.Down());
    // Disabled without its own picture: the generated grey face.
    b.setEnabled(false);
    EXPECT_EQ(b.State(), TMyBmpButton::bsDisabled);
    b.setEnabled(true);
    EXPECT_EQ(b.State(), TMyBmpButton::bsUp);
}

// The raised border is one pixel wider in the old button style.
TEST(BmpButton, RaisedBorderFollowsButtonStyle)
{
    TestConfigDir();
    TMyBmpButton b;
    EXPECT_EQ(b.ButtonStyle(), TMyBmpButton::bsAutoDetect);
    EXPECT_TRUE(b.ShowDownPattern());
    TMyButtonBitmaps bm;
    bm.Up = Solid(13, 13, Qt::black);
    b.SetBitmaps(bm);
    b.SetButtonBorder(TMyBmpButton::bbButton);
    // The raised border takes two pixels on each side, 13 + 4 = 17, and in bsWin31 three, 13 + 6 =
    // 19. The automatic style measures the same as bsNew here.
    EXPECT_EQ(b.size(), QSize(17, 17));
    b.SetButtonStyle(TMyBmpButton::bsWin31);
    EXPECT_EQ(b.size(), QSize(19, 19));
    b.SetButtonStyle(TMyBmpButton::bsNew);
    EXPECT_EQ(b.size(), QSize(17, 17));
    // Set by name, as a form definition does.
    EXPECT_TRUE(b.setProperty("ButtonStyle", int(TMyBmpButton::bsWin31)));
    EXPECT_EQ(b.size(), QSize(19, 19));
}

TEST(BmpButton, GroupsLatch)
{
    TestConfigDir();
    QWidget parent;
    TMyBmpButton *b[3];
    TMyButtonBitmaps bm;
    bm.Up = Solid(20, 20, Qt::gray);
    bm.Down = Solid(20, 20, Qt::darkGray);
    bm.StayDown = Solid(20, 20, Qt::blue);
    // Buttons 0 and 1 share group 1 and button 2 is alone in group 2. They stand 30 pixels apart
    // and are 20 wide, so they do not overlap.
    for (int i = 0; i < 3; ++i) {
        b[i] = new TMyBmpButton(&parent);
        b[i]->SetBitmaps(bm);
        b[i]->move(i * 30, 0);
        b[i]->SetGroupIndex(i < 2 ? 1 : 2);
    }
    parent.show();
    QSignalSpy clicks1(b[1], &QAbstractButton::clicked);
    b[0]->SetDown(true);
    // The addresses are compared, so CurrentFace has to return the stored picture itself and not a
    // copy.
    EXPECT_EQ(&b[0]->CurrentFace(), &b[0]->Bitmaps().StayDown);
    // Latching button 1 releases button 0, since one button of a group is down at a time.
    QTest::mouseClick(b[1], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b[1]->Down());
    EXPECT_FALSE(b[0]->Down());
    EXPECT_EQ(b[0]->State(), TMyBmpButton::bsUp);
    EXPECT_EQ(clicks1.count(), 1);
    // Another group is untouched.
    b[2]->SetDown(true);
    EXPECT_TRUE(b[1]->Down());
    // Pressing the latched one again keeps it down but still clicks.
    QTest::mouseClick(b[1], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b[1]->Down());
    EXPECT_EQ(clicks1.count(), 2);
    // AllowAllUp spreads through the group and lets it go up.
    b[0]->SetAllowAllUp(true);
    EXPECT_TRUE(b[1]->AllowAllUp());
    QTest::mouseClick(b[1], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(b[1]->Down());

    // Released outside: no click, face restored.
    QSignalSpy clicks0(b[0], &QAbstractButton::clicked);
    QTest::mousePress(b[0], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b[0]->State(), TMyBmpButton::bsDown);
    // The point is relative to button 0 and well outside its 20 x 20 area, so the release does not
    // count as a click and must not latch the button.
    QTest::mouseMove(b[0], QPoint(50, 50));
    QTest::mouseRelease(b[0], Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks0.count(), 0);
    EXPECT_FALSE(b[0]->Down());
    EXPECT_EQ(b[0]->State(), TMyBmpButton::bsUp);
}

TEST(BmpButton, ModalResultClosesTheDialog)
{
    TestConfigDir();
    QDialog d;
    auto *b = new TMyBmpButton(&d);
    // 11 differs from QDialog's own results 0 and 1, so it can only have come from the button.
    b->SetModalResult(11);
    d.show();
    // Space clicks a focused button as the mouse does, so the modal result must work from the
    // keyboard too.
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(d.result(), 11);
}

#include "baseforms_test.moc"
