// The data-aware editors on both engines, offscreen: typing starts the
// record's edit, a field that cannot be changed takes no input, typed text
// is checked when it is written and at the latest by the post, the IPv4
// mask refuses what is no address.
#include "appmessage.h"
#include "dbcontrols.h"
#include "dbdataset.h"
#include "dbtestenv.h"
#include "formatsettings.h"
#include "guiapp.h"

#include <QTest>
#include <QValidator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Gives each test the table T_Rec with one record, R1, and an open data set on it. The starting
// values matter: the inputs in EditorCases() are chosen to change each of them, such as Qty from 5
// to 6.
class DbControlsTest : public TDbEngineTest {
protected:
    void SetUp() override
    {
        TestApp();
        TDbEngineTest::SetUp();
        // A skip or failure in the base SetUp() does not end this method by itself, and the
        // statements below need a working connection.
        if (IsSkipped() || HasFatalFailure())
            return;
        FormatSettings() = TFormatSettings();
        Conn().ExecSQL(QStringLiteral("INSERT INTO T_Rec (RecID, Name, IP, Active, Kind, Qty, Born) "
                                      "VALUES ('R1', 'Ann', '10.0.0.2', ?, 'U', 5, ?)"),
                       {false, QDate(2001, 2, 3)});
        DS = std::make_unique<TMyADODataSet>(&Conn());
        DS->SQL = QStringLiteral("SELECT * FROM T_Rec");
        // In batch mode a posted change waits in the data set, so a test can Post() and then drop
        // it with CancelBatch(), leaving the table's row as it was.
        DS->LockType = TLockType::ltBatchOptimistic;
        // Set before Open() so that it runs for the first opening too. Reopening makes the fields
        // anew, so display values put on a field just once would be lost; the hook gives them to
        // the new Kind field each time.
        DS->AfterOpen = [](TMyADODataSet &ds) {
            dynamic_cast<TMyStringField *>(ds.FieldByName("Kind"))->DisplayValues = {"U=User", "C=Control"};
        };
        DS->Open();
    }
    void RegisterSchema(TSchemaRegistry &r) override
    {
        RegisterFrameworkSchema(r);
        TSchemaPart part;
        part.Name = QStringLiteral("controlstest");
        part.DDL = [](const TDbDialect &d) {
            // The flag column's type differs between the engines, so the dialect fills it in for
            // %1.
            return TableWithAudit(d, QStringLiteral("T_Rec"),
                                  QStringLiteral("RecID varchar(10) NOT NULL PRIMARY KEY, Name varchar(20), "
                                                 "IP varchar(15), Active %1, Kind varchar(2), Qty integer, "
                                                 "Born date")
                                      .arg(d.FlagType()));
        };
        r.Register(part);
    }
    // Stays null when SetUp() returned early.
    std::unique_ptr<TMyADODataSet> DS;
};

// One editor kind: how it is made and bound, one input, and what the
// field holds after it.
struct TEditorCase {
    const char *Name;
    const char *Field;
    // Returns a new editor already bound to the field; the caller owns it.
    std::function<QWidget *(TMyADODataSet *)> Make;
    // Sends the input, with Return at the end for the editors that write their text on leaving.
    // The check box and the combo box write at once and need none.
    std::function<void(QWidget *)> Type;
    QVariant After;
};

QList<TEditorCase> EditorCases()
{
    // Turns a factory function and a field name into a Make function. The editor's type is kept as
    // auto because SetField() is called on the concrete class; only the result is a plain QWidget
    // pointer. Each call makes a fresh editor, so a case can be used repeatedly.
    auto make = [](auto *editor, const char *field) {
        return [editor, field](TMyADODataSet *ds) -> QWidget * {
            auto *e = editor();
            e->SetField(ds, QString::fromLatin1(field));
            return e;
        };
    };
    return {
        {"line edit", "Name",
         make(
             +[] { return new TDBLineEdit; }, "Name"),
         [](QWidget *w) {
             // Without the selection the keys would be added to Ann instead of replacing it.
             static_cast<QLineEdit *>(w)->selectAll();
             QTest::keyClicks(w, QStringLiteral("Bob"));
             QTest::keyClick(w, Qt::Key_Return);
         },
         QStringLiteral("Bob")},
        {"check box", "Active",
         make(
             +[] { return new TDBCheckBox; }, "Active"),
         [](QWidget *w) { QTest::keyClick(w, Qt::Key_Space); }, true},
        {"combo box", "Kind",
         make(
             +[] { return new TDBComboBox; }, "Kind"),
         [](QWidget *w) { QTest::keyClicks(w, QStringLiteral("C")); }, QStringLiteral("C")},
        {"spin box", "Qty",
         make(
             +[] { return new TDBSpinBox; }, "Qty"),
         [](QWidget *w) {
             QTest::keyClick(w, Qt::Key_Up);
             QTest::keyClick(w, Qt::Key_Return);
         },
         qint64(6)},
        {"date edit", "Born",
         make(
             +[] { return new TDBDateTimeEdit; }, "Born"),
         [](QWidget *w) {
             // The month section first (mm-dd-yyyy): one month on.
             static_cast<QDateTimeEdit *>(w)->setCurrentSection(QDateTimeEdit::MonthSection);
             QTest::keyClick(w, Qt::Key_Up);
             QTest::keyClick(w, Qt::Key_Return);
         },
         QDate(2001, 3, 3)},
    };
}

TEST_P(DbControlsTest, TypingStartsTheEditAndReachesTheField)
{
    for (const TEditorCase &c : EditorCases()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<QWidget> w(c.Make(DS.get()));
        // Binding an editor and showing the value must not start an edit; only the input in the
        // next line may.
        ASSERT_EQ(DS->State(), TDataSetState::dsBrowse);
        c.Type(w.get());
        EXPECT_EQ(DS->State(), TDataSetState::dsEdit);
        EXPECT_TRUE(DS->Modified());
        // Checked before and after Post(): the value has to reach the field through the editor
        // alone, and posting must not alter it.
        EXPECT_EQ(DS->FieldByName(QString::fromLatin1(c.Field))->Value(), c.After);
        DS->Post();
        EXPECT_EQ(DS->FieldByName(QString::fromLatin1(c.Field))->Value(), c.After);
        // Drops the posted change, then reads the table again, so the next editor starts from R1
        // in browse state.
        DS->CancelBatch();
        DS->Close();
        DS->Open();
    }
}

// A date typed whole, into the field's empty editor and over a filled one
// (Ctrl+A first), in the regional format.
TEST_P(DbControlsTest, TypedDatesReachTheField)
{
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty" : "filled");
        if (empty) {
            // The UPDATE goes straight to the table, past the data set, so the set is closed and
            // reopened to see the null.
            DS->Close();
            Conn().ExecSQL(QStringLiteral("UPDATE T_Rec SET Born = NULL"));
            DS->Open();
        }
        TDBDateTimeEdit e;
        e.SetField(DS.get(), QStringLiteral("Born"));
        if (!empty)
            QTest::keyClick(&e, Qt::Key_A, Qt::ControlModifier);
        // With the default settings the month comes first: 12, 16, 2026. Return hands the text to
        // the field, which is read before the post.
        QTest::keyClicks(&e, QStringLiteral("12-16-2026"));
        QTest::keyClick(&e, Qt::Key_Return);
        EXPECT_EQ(DS->FieldByName(QStringLiteral("Born"))->Value(), QVariant(QDate(2026, 12, 16)));
        DS->Post();
        DS->CancelBatch();
    }
}

TEST_P(DbControlsTest, AFieldThatCannotChangeTakesNoInput)
{
    // The two flags differ: ReadOnly is tested on the existing record only, while EditReadOnly
    // must refuse changes there and still let a new record be filled.
    for (const bool editReadOnly : {false, true}) {
        for (const TEditorCase &c : EditorCases()) {
            SCOPED_TRACE(std::string(c.Name) + (editReadOnly ? " EditReadOnly" : " ReadOnly"));
            TField *f = DS->FieldByName(QString::fromLatin1(c.Field));
            (editReadOnly ? f->EditReadOnly : f->ReadOnly) = true;
            // The same input that changes the field in the first test must now leave value and
            // state alone, so the value is kept for comparison.
            const QVariant before = f->Value();
            std::unique_ptr<QWidget> w(c.Make(DS.get()));
            c.Type(w.get());
            EXPECT_EQ(DS->State(), TDataSetState::dsBrowse);
            EXPECT_FALSE(DS->Modified());
            EXPECT_EQ(f->Value(), before);
            if (editReadOnly) {
                // A new record takes it.
                DS->Append();
                ASSERT_EQ(DS->State(), TDataSetState::dsInsert);
                c.Type(w.get());
                EXPECT_FALSE(f->IsNull()) << "typing into a new record";
                // Takes the new record back, so that the next case finds browse state and R1
                // again.
                DS->Cancel();
            }
            // The set is not reopened inside the loops, so the same field objects serve later
            // cases and the flags must be cleared by hand.
            f->ReadOnly = f->EditReadOnly = false;
        }
    }
}

TEST_P(DbControlsTest, RefusedTextStopsThePostAndStays)
{
    // Message boxes go to this scripted service and are collected in Boxes, so no modal window
    // holds up the test. It is declared before the scope that uses it and therefore outlives it.
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TDBLineEdit qty;
    qty.SetField(DS.get(), QStringLiteral("Qty"));
    EXPECT_EQ(qty.text(), QStringLiteral("5"));
    qty.selectAll();
    // The editor takes the letter; the check comes only when the text is written. Post() writes it
    // first, so it throws, and the record stays in edit with the wrong text still visible.
    QTest::keyClicks(&qty, QStringLiteral("12a"));
    EXPECT_EQ(DS->State(), TDataSetState::dsEdit);
    EXPECT_THROW(DS->Post(), std::exception);
    EXPECT_EQ(DS->State(), TDataSetState::dsEdit);
    EXPECT_EQ(qty.text(), QStringLiteral("12a"));
    // Leaving the editor shows the field's message; the text stays.
    QTest::keyClick(&qty, Qt::Key_Return);
    // Exactly one box after both attempts: the refused post reported by its exception, and only
    // Return showed a message.
    ASSERT_EQ(ui.Boxes.size(), 1);
    EXPECT_EQ(ui.Boxes.first().Text, QStringLiteral("Wrong format digits!"));
    EXPECT_EQ(qty.text(), QStringLiteral("12a"));
    // Removes the a and leaves 12. This time Post() alone writes the text, without Return.
    QTest::keyClick(&qty, Qt::Key_Backspace);
    DS->Post();
    EXPECT_EQ(DS->FieldByName("Qty")->AsInteger(), 12);
    // Cancel drops what was typed and shows the field again.
    qty.selectAll();
    QTest::keyClicks(&qty, QStringLiteral("99"));
    DS->Cancel();
    EXPECT_EQ(qty.text(), QStringLiteral("12"));
    // Nothing may be left waiting, or the dropped 99 would be written by a later post.
    EXPECT_FALSE(qty.Link()->Dirty());
}

TEST_P(DbControlsTest, EditorsFollowTheRecordAndSurviveReopening)
{
    Conn().ExecSQL(QStringLiteral("INSERT INTO T_Rec (RecID, Name, Kind) VALUES ('R2', 'Cid', 'C')"));
    DS->Close();
    // The order makes R1 the first record and R2 the next one, which the expected names rely on.
    DS->SQL = QStringLiteral("SELECT * FROM T_Rec ORDER BY RecID");
    DS->Open();  // fields made anew
    TDBLineEdit name;
    TDBComboBox kind;
    name.SetField(DS.get(), QStringLiteral("Name"));
    kind.SetField(DS.get(), QStringLiteral("Kind"));
    // Each entry is the stored value, an equals sign and the text shown, so a field holding U is
    // displayed as User.
    kind.SetValueList({"U=User", "C=Control"});
    EXPECT_EQ(name.text(), QStringLiteral("Ann"));
    EXPECT_EQ(kind.currentText(), QStringLiteral("User"));
    DS->Next();
    EXPECT_EQ(name.text(), QStringLiteral("Cid"));
    EXPECT_EQ(kind.currentText(), QStringLiteral("Control"));
    // The editors stay bound while the set is closed, showing nothing and taking nothing. After
    // reopening they are back on the first record, although Next() had moved to the second.
    DS->Close();
    EXPECT_TRUE(name.isReadOnly());
    EXPECT_EQ(name.text(), QString());
    DS->Open();
    EXPECT_FALSE(name.isReadOnly());
    EXPECT_EQ(name.text(), QStringLiteral("Ann"));
    // A masked value is shown as its mask and never taken.
    DS->FieldByName("Name")->CanVisible = false;
    // The field is bound again after CanVisible was changed, so that the editor takes up the new
    // setting. The mask is longer than the three letters of Ann.
    name.Link()->SetField(DS.get(), QStringLiteral("Name"));
    EXPECT_EQ(name.text(), QStringLiteral("********************"));
    EXPECT_TRUE(name.isReadOnly());
}

INSTANTIATE_TEST_SUITE_P(Engines, DbControlsTest, QUORVIN_DB_ENGINES, DbEngineName);

TEST(IPv4Mask, RefusesWhatIsNoAddress)
{
    TestApp();
    TDBLineEdit e;
    e.SetIPv4Mask();
    int pos = 0;
    QString text = QStringLiteral("300.1.1.1");
    EXPECT_EQ(e.validator()->validate(text, pos), QValidator::Invalid);
    // Whole text is judged at once above; here each key is judged by itself. After 30 another 0
    // would make 300, more than 255, so it is dropped and the dot after it is taken.
    QTest::keyClicks(&e, QStringLiteral("300.1.1.1"));
    EXPECT_EQ(e.text(), QStringLiteral("30.1.1.1"));  // the third digit was refused
    e.clear();
    QTest::keyClicks(&e, QStringLiteral("192.168.0.255"));
    EXPECT_EQ(e.text(), QStringLiteral("192.168.0.255"));
    EXPECT_TRUE(e.hasAcceptableInput());
    e.clear();
    QTest::keyClicks(&e, QStringLiteral("10.1.a"));
    EXPECT_EQ(e.text(), QStringLiteral("10.1."));
    // An unfinished address may stand in the editor while typing goes on, but it does not count as
    // acceptable.
    EXPECT_FALSE(e.hasAcceptableInput());
    for (const char *bad : {"1.2.3", "1.2.3.4.5", "256.0.0.1", "1..2.3", " 1.2.3.4"}) {
        // validate() takes its text by non-const reference, hence the local copy. The test asks
        // only for not Acceptable, since text such as 1.2.3 can still become an address with more
        // typing.
        QString t = QString::fromLatin1(bad);
        EXPECT_NE(e.validator()->validate(t, pos), QValidator::Acceptable) << bad;
    }
}

}  // namespace
