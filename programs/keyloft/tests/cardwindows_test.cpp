// The card side's smaller windows, offscreen, on both engines: the event
// and card reports (filters, .xlsx export, PDF print), the custom card
// types, the authorisation dialog and the card-event dialog reading a
// simulated controller.
#include "keyloft_test_env.h"

#include "datasetmodel.h"
#include "dbdataset.h"
#include "dwauthroizationform.h"
#include "dwcardeventsform.h"
#include "dwcardreportforms.h"
#include "dwcuscardtypeform.h"
#include "dwentrancelists.h"
#include "formatsettings.h"
#include "reportviewer.h"
#include "tooloutput.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

namespace {
// Reads a whole column as the grid displays it, in row order, so one comparison covers the values,
// their order and the number of rows. An empty grid gives an empty list.
QStringList Column(const TDataSetTableModel &model, const char *field)
{
    QStringList out;
    const int col = model.ColumnOfField(QLatin1String(field));
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.CellText(r, col);
    return out;
}

// Selects by the item's data, not its visible text: a device is chosen by its ID. The value must
// be among the items, since findData answers -1 for an unknown one and the combo is then left with
// no selection.
void Choose(QComboBox *combo, const QVariant &value)
{
    combo->setCurrentIndex(combo->findData(value));
}
}  // namespace

// Writes events and cards straight into the tables, so a test controls their times and types
// exactly without a controller taking part.
class CardWindowsTest : public KeyloftTest {
protected:
    // Each call stores one event under the next ID, E1, E2 and so on. The room is fixed at 0101,
    // and no card has to exist for the number given.
    void AddEvent(const QString &deviceID, const QString &cardNo, const QString &type, bool passed,
                  const QDateTime &at)
    {
        Conn().ExecSQL(
            "INSERT INTO DW_PassRecord (PassID, DeviceID, CardNo, RoomNo, PassTime, Passed, CardType) "
            "VALUES (?, ?, ?, '0101', ?, ?, ?)",
            {QStringLiteral("E%1").arg(++FEvents), deviceID, cardNo, at, passed ? 1 : 0, type});
    }
    // The ID is K plus the last nine characters of the number, so 00000001 becomes K00000001; two
    // cards in one test must differ within those nine. The type goes into both type columns. The
    // time is noon, so a report ending on that very day finds the card only if it counts the day
    // whole.
    void AddCard(const QString &cardNo, const QString &type, const QString &room, const QString &person,
                 const QDate &added)
    {
        Conn().ExecSQL(
            "INSERT INTO DW_Card (CardID, CardNo, CardType, CardType2, RoomNo, CardPerson, Downloaded, "
            "AddTime) VALUES (?, ?, ?, ?, ?, ?, 0, ?)",
            {QStringLiteral("K") + cardNo.right(9), cardNo, type, type, room, person,
             QDateTime(added, QTime(12, 0))});
    }
    // Counts up before use, which keeps PassID unique within a test.
    int FEvents = 0;
};

// Four events sit on the edges of one day: the last millisecond of the day before, midnight, the
// last millisecond of the day and the next midnight. Only the middle two belong to the report.
// They differ in device, type, card and pass result, so each filter can tell them apart.
TEST_P(CardWindowsTest, EventReportFiltersWholeDaysAndExportsAndPrintsTheRows)
{
    const QString a = RegisterDevice("001", "Gate", "127.0.0.30");
    const QString b = RegisterDevice("002", "Lobby", "127.0.0.31");
    // Only the first card is on file. The event of 00000002 must still be listed, with an empty
    // person.
    AddCard("00000001", "User", "0101", "Ann", QDate(2026, 1, 1));
    const QDate day(2026, 3, 10);
    AddEvent(a, "00000009", "User", true, QDateTime(day.addDays(-1), QTime(23, 59, 59, 999)));
    AddEvent(a, "00000001", "User", true, QDateTime(day, QTime(0, 0)));
    AddEvent(b, "00000002", "Control", false, QDateTime(day, QTime(23, 59, 59, 999)));
    AddEvent(a, "00000008", "User", true, QDateTime(day.addDays(1), QTime(0, 0)));

    TDW_EventReportForm rep;
    EXPECT_EQ(rep.windowTitle(), QStringLiteral("Report Event Log"));
    EXPECT_EQ(rep.CB_Device->itemText(0), QStringLiteral("ALL device"));
    // The two devices and the ALL entry.
    EXPECT_EQ(rep.CB_Device->count(), 3);
    rep.Edit_StartDate->setDate(day);
    rep.Edit_EndDate->setDate(day);
    // Each case after the first narrows a single filter and leaves the others open. Pass is a
    // QVariant because its combo holds the text ALL beside the numbers 1 and 0.
    const struct {
        const char *Name;
        QString Device, Type, CardNo;
        QVariant Pass;
        QStringList Cards;
    } cases[] = {{"all", "ALL", "ALL", "", "ALL", {"00000001", "00000002"}},
                 {"device", b, "ALL", "", "ALL", {"00000002"}},
                 {"type", "ALL", "User", "", "ALL", {"00000001"}},
                 {"card", "ALL", "ALL", "00000002", "ALL", {"00000002"}},
                 {"passed", "ALL", "ALL", "", 1, {"00000001"}},
                 {"not passed", "ALL", "ALL", "", 0, {"00000002"}}};
    // Sets all four filters in every round, so nothing carries over from the case before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Choose(rep.CB_Device, c.Device);
        Choose(rep.CB_CardType, c.Type);
        Choose(rep.CB_PassType, c.Pass);
        rep.Edit_CardNo->setText(c.CardNo);
        rep.Btn_Query->click();
        EXPECT_EQ(Column(*rep.MGridModel, "CardNo"), c.Cards);
    }
    // The last case left one row; the filters are opened again so that the grid, the workbook and
    // the print below are checked with both events.
    Choose(rep.CB_Device, QStringLiteral("ALL"));
    Choose(rep.CB_CardType, QStringLiteral("ALL"));
    Choose(rep.CB_PassType, QStringLiteral("ALL"));
    rep.Edit_CardNo->clear();
    rep.Btn_Query->click();
    // Card 00000002 has no row in DW_Card, so its Control can only come from the event itself.
    EXPECT_EQ(Column(*rep.MGridModel, "CardType2"), (QStringList{"User", "Control"}));
    EXPECT_EQ(Column(*rep.MGridModel, "CardPerson"), (QStringList{"Ann", ""}));
    EXPECT_EQ(Column(*rep.MGridModel, "Passed"), (QStringList{"Yes", "No"}));

    QTemporaryDir dir;
    // The name is given without a suffix and the file is then read as events.xlsx, so the export
    // has to add it.
    ASSERT_TRUE(rep.ExportTo(dir.filePath(QStringLiteral("events"))));
    const QString sheet = ZipText(dir.filePath("events.xlsx"));
    for (const char *in : {"00000001", "00000002", "Ann", "Lobby", "Card No."})
        EXPECT_TRUE(sheet.contains(QLatin1String(in))) << in;
    // The events just outside the day must stay out of the workbook too.
    for (const char *out : {"00000008", "00000009"})
        EXPECT_FALSE(sheet.contains(QLatin1String(out))) << out;
    const QString pdf = dir.filePath(QStringLiteral("events.pdf"));
    ASSERT_TRUE(rep.MakeReport().WritePdf(pdf));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Report Event Log"))) << text.toStdString();
    for (const char *in : {"00000001", "00000002", "Gate", "Lobby"})
        EXPECT_TRUE(text.contains(QLatin1String(in))) << in << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("00000009")));
}

// The three cards are picked so that each filter has something to leave out. Room 0120 contains 12
// but does not begin with it, Bob and Bo both match a lower-case bo, and the card dated 2999 shows
// that an open end date sets no upper limit.
TEST_P(CardWindowsTest, CardReportTakesOpenDatesPrefixesTypesAndControllers)
{
    const QString gate = RegisterDevice("001", "Gate", "127.0.0.30");
    AddCard("00000001", "User", "1201", "Bob", QDate(2026, 1, 5));
    AddCard("00000002", "User", "0120", "Ann", QDate(2999, 12, 31));
    AddCard("00000003", "Control", "12", "Bo", QDate(2025, 1, 1));
    // Puts just the first card on the controller, which the device case relies on.
    ASSERT_TRUE(DW_BizObject().AddCardDevice("00000001", gate));
    TDW_CardReportForm rep;
    EXPECT_EQ(rep.windowTitle(), QStringLiteral("Report Cards"));
    EXPECT_TRUE(TDW_CardReportForm::IsEmpty(rep.Edit_StartDate));
    // An invalid QDate, written {}, stands for an open side. The card added on 2026-01-05 appears
    // in both the from and the to case, so both limits include their own day.
    const struct {
        const char *Name;
        QDate Start, End;
        const char *Room, *Person;
        QString Type, Device;
        QStringList Cards;
    } cases[] = {{"open", {}, {}, "", "", "ALL", "ALL", {"00000001", "00000002", "00000003"}},
                 {"room prefix", {}, {}, "12", "", "ALL", "ALL", {"00000001", "00000003"}},
                 {"person prefix", {}, {}, "", "bo", "ALL", "ALL", {"00000001", "00000003"}},
                 {"from", QDate(2026, 1, 5), {}, "", "", "ALL", "ALL", {"00000001", "00000002"}},
                 {"to", {}, QDate(2026, 1, 5), "", "", "ALL", "ALL", {"00000001", "00000003"}},
                 {"type", {}, {}, "", "", "Control", "ALL", {"00000003"}},
                 {"device", {}, {}, "", "", "ALL", gate, {"00000001"}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // An open side has to be emptied explicitly; otherwise the start date of the from case
        // would still apply in the to case.
        if (c.Start.isValid())
            rep.Edit_StartDate->setDate(c.Start);
        else
            TDW_CardReportForm::SetEmpty(rep.Edit_StartDate);
        if (c.End.isValid())
            rep.Edit_EndDate->setDate(c.End);
        else
            TDW_CardReportForm::SetEmpty(rep.Edit_EndDate);
        rep.Edit_RoomNo->setText(QLatin1String(c.Room));
        rep.Edit_CardPerson->setText(QLatin1String(c.Person));
        Choose(rep.CB_CardType, c.Type);
        Choose(rep.CB_Device, c.Device);
        rep.Btn_Query->click();
        EXPECT_EQ(Column(*rep.MGridModel, "CardNo"), c.Cards);
    }
}

// The printed card report names every card: its columns are as wide as
// their values, the table goes landscape, and no value is cut short.
TEST_P(CardWindowsTest, PrintedCardReportHoldsEveryCardNumberWhole)
{
    // The numbers run from 0010012340 to 0010024561, ten digits each, and no two share their last
    // nine, which AddCard needs for its IDs.
    QStringList cards;
    for (int i = 0; i < 12; ++i) {
        cards << QStringLiteral("00100%1").arg(12340 + i * 1111);
        AddCard(cards.last(), i % 2 ? "Control" : "User", QStringLiteral("%1").arg(1201 + i),
                QStringLiteral("Holder with a long name %1").arg(i), QDate(2026, 12, 16));
    }
    // Gives every card a long remark, so the widest column competes with the card numbers for room
    // on the page.
    Conn().ExecSQL("UPDATE DW_Card SET Remark = 'Lost once, replaced at the front desk of the east tower'");
    TDW_CardReportForm rep;
    rep.Btn_Query->click();
    ASSERT_EQ(rep.MGridModel->rowCount(), cards.size());
    // Guards the premise of the test: with few columns the table would fit easily and prove
    // nothing.
    ASSERT_GE(rep.MGridModel->columnCount(), 13);
    const TReportDocument doc = rep.MakeReport();
    EXPECT_TRUE(doc.Landscape);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("cards.pdf"));
    ASSERT_TRUE(doc.WritePdf(pdf));
    const QString text = PdfText(pdf);
    // The digits must stand together in the PDF's text, so a number that was cut would not be
    // found.
    for (const QString &card : cards)
        EXPECT_TRUE(text.contains(card)) << card.toStdString() << "\n" << text.toStdString();
    for (const char *heading : {"Card No.", "Room No.", "Downloaded"})
        EXPECT_TRUE(text.contains(QLatin1String(heading))) << heading;
    // Looks for both forms of an ellipsis, three dots and the single character U+2026.
    EXPECT_FALSE(text.contains(QStringLiteral("...")) || text.contains(QChar(0x2026))) << text.toStdString();

    // Its first page in the viewer, for a person to look at.
    if (!qEnvironmentVariableIsEmpty("QUORVIN_REPORT_SHOTS")) {
        // Runs only when the variable is set and checks nothing; the PDF goes into the directory
        // the variable names.
        TReportViewer viewer(doc);
        viewer.resize(1200, 820);
        viewer.show();
        viewer.FitPage();
        SaveScreenShot(viewer, "QUORVIN_REPORT_SHOTS", QStringLiteral("card-report-first-page"));
        doc.WritePdf(qEnvironmentVariable("QUORVIN_REPORT_SHOTS") + QStringLiteral("/card-report.pdf"));
    }
}

// Dates show, print and export in the program's regional formats, whatever
// they are: the filter and the print as the grid shows them, the workbook
// as date cells whose number format is the same format.
TEST_P(CardWindowsTest, EventReportDatesFollowTheRegionalFormats)
{
    // The settings are shared by the whole program, so they are put back by a destructor, which
    // also runs when an ASSERT leaves the test early. The copy is declared before the guard and so
    // outlives the reference the guard holds.
    const TFormatSettings saved = FormatSettings();
    struct TRestore {
        const TFormatSettings &Saved;
        ~TRestore() { FormatSettings() = Saved; }
    } restore{saved};
    // The slash is a placeholder for DateSeparator, so dd/mm/yyyy with a dot shows 16.12.2026. In
    // the time format nn means minutes.
    FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    FormatSettings().DateSeparator = QLatin1Char('.');
    FormatSettings().LongTimeFormat = QStringLiteral("hh:nn:ss");
    const QString gate = RegisterDevice("001", "Gate", "127.0.0.30");
    const QDate day(2026, 12, 16);
    AddEvent(gate, "00000001", "User", true, QDateTime(day, QTime(8, 30, 5)));
    TDW_EventReportForm rep;
    rep.Edit_StartDate->setDate(day);
    rep.Edit_EndDate->setDate(day);
    // The filter's dates as well.
    EXPECT_EQ(rep.Edit_StartDate->text(), QStringLiteral("16.12.2026"));
    rep.Btn_Query->click();
    ASSERT_EQ(Column(*rep.MGridModel, "PassTime"), QStringList{"16.12.2026 08:30:05"});

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("events.pdf"));
    ASSERT_TRUE(rep.MakeReport().WritePdf(pdf));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("16.12.2026 08:30:05"))) << text.toStdString();
    // The date must not slip through in ISO form anywhere in the print.
    EXPECT_FALSE(text.contains(QStringLiteral("2026-12-16")));

    const QString book = dir.filePath(QStringLiteral("events.xlsx"));
    ASSERT_TRUE(rep.ExportTo(book));
    const TXlsxSheet sheet = ReadXlsx(book);
    const int col = rep.MGridModel->ColumnOfField(QStringLiteral("PassTime"));
    // Row 1 holds the headings, so the only event is in row 2. The letter is counted from A, which
    // works for the first 26 columns.
    const TXlsxCell cell = sheet.value(QChar('A' + col) + QStringLiteral("2"));
    // The cell has to be a number, not text. Its time is a fraction of a day: 08:30:05 is 30605
    // seconds, and 30605 / 86400 is about 0.35422. The tolerance below is less than a tenth of a
    // second.
    EXPECT_TRUE(cell.Number) << cell.Text.toStdString();
    // The serial day count of 2026-12-16 08:30:05.
    EXPECT_NEAR(cell.Text.toDouble(), 46372 + (8 * 3600 + 30 * 60 + 5) / 86400.0, 1e-6);
    // The separators are escaped to make them literal, and the minutes nn turn into mm, which a
    // workbook reads as minutes after hh.
    const QString styles = QString::fromUtf8(ZipEntry(book, QStringLiteral("xl/styles.xml")));
    EXPECT_TRUE(styles.contains(QStringLiteral(R"(formatCode="dd\.mm\.yyyy hh\:mm\:ss")")))
        << styles.toStdString();
}

TEST_P(CardWindowsTest, CardTypesRefuseTakenNumbersAndNamesAndTypesInUse)
{
    TDW_CusCardTypeForm form;
    form.Init();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Card Type"));
    TDataSetTableModel &grid = *form.MGridModel;
    // Takes the operator's path: Add, fill the new last row, Save. A refused Save throws EAbort
    // out of here with the row still unsaved, so the caller cancels before adding again.
    auto add = [&](const char *no, const char *name) {
        form.Btn_AddClick();
        const int row = grid.rowCount() - 1;
        grid.setData(grid.index(row, grid.ColumnOfField("TypeNo")), QLatin1String(no));
        grid.setData(grid.index(row, grid.ColumnOfField("TypeName")), QLatin1String(name));
        form.Btn_SaveClick();
    };
    add("01", "Gold");
    add("02", "Silver");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardType"), 2);
    EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Type No."));

    // Forgets earlier messages, so the comparison below sees only those of the two refusals.
    UI.Boxes.clear();
    EXPECT_THROW(add("01", "Bronze"), EAbort);
    form.Btn_CancelClick();
    // Number 03 is free, so only the name can be refused; GOLD against Gold shows that case does
    // not count.
    EXPECT_THROW(add("03", "GOLD"), EAbort);
    form.Btn_CancelClick();
    EXPECT_EQ(BoxTexts(), (QStringList{"This type No. already exists!", "This type name already exists!"}));

    // Renaming the second to the first's name is refused too.
    form.MQuery->Last();
    form.Btn_EditClick();
    // Row 1 is Silver. Its own number 02 stays as it was and must not be reported as taken, so a
    // single message is expected.
    grid.setData(grid.index(1, grid.ColumnOfField("TypeName")), QStringLiteral("gold"));
    UI.Boxes.clear();
    EXPECT_THROW(form.Btn_SaveClick(), EAbort);
    EXPECT_EQ(BoxTexts(), QStringList{"This type name already exists!"});
    form.Btn_CancelClick();

    // A type a card uses stays.
    const QString gold = Conn().SQLValue("SELECT TypeID FROM DW_CardType WHERE TypeNo = '01'", {}).toString();
    AddCard("00000001", "User", "0101", "", QDate(2026, 1, 1));
    // The card refers to the type by TypeID, not by the number 01.
    Conn().ExecSQL("UPDATE DW_Card SET CusCardtype = ?", {gold});
    form.MQuery->First();
    UI.Boxes.clear();
    EXPECT_THROW(form.Btn_DeleteClick(), EAbort);  // the confirmation is answered Yes
    // Takes the last message because the confirmation is recorded before it.
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("This card type is in use!"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardType"), 2);
    form.MQuery->Last();
    // No card uses Silver, so this deletion goes through.
    form.Btn_DeleteClick();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardType"), 1);
}

// Add and Edit put the row's cell in edit: what the operator types next
// goes in, and Tab moves on to the next cell.
TEST_P(CardWindowsTest, CardTypesTakeTypingAtOnceAfterAddAndEdit)
{
    TDW_CusCardTypeForm form;
    form.Init();
    form.show();
    // Without an active window there is no focus widget, and the typing below would have nowhere
    // to go.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Types into whatever holds the focus and never asks for the cell editor, so the text arrives
    // only if the form opened it. A failed ASSERT leaves just this lambda, not the test.
    auto type = [](const QString &text) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QTest::keyClicks(focus, text);
    };
    form.Btn_Add->click();
    type(QStringLiteral("07"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    type(QStringLiteral("Bronze"));
    SaveScreenShot(form, "QUORVIN_SCREENSHOT_DIR", QStringLiteral("card-type-typed"));
    // Bronze is still in the open editor here, and click() does not move the focus, so Save itself
    // must take the text over.
    form.Btn_Save->click();
    EXPECT_EQ(Conn().SQLValue("SELECT TypeNo || '|' || TypeName FROM DW_CardType", {}).toString(),
              QStringLiteral("07|Bronze"));

    // Makes the name the current cell, so that Edit opens that one.
    form.MGrid->setCurrentIndex(form.MGridModel->index(0, form.MGridModel->ColumnOfField("TypeName")));
    form.Btn_Edit->click();
    // Selects the old name, so the typing replaces Bronze whatever the editor had selected.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("Copper"));
    form.Btn_Save->click();
    EXPECT_EQ(Conn().SQLValue("SELECT TypeName FROM DW_CardType", {}).toString(), QStringLiteral("Copper"));
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join('|').toStdString();
}

TEST_P(CardWindowsTest, AuthorisationOpensWithThePublicEntrancesAndNeedsOne)
{
    RegisterDevice("001", "Gate", "127.0.0.30");
    const QString lobby = RegisterDevice("002", "Lobby", "127.0.0.31");
    // Must come before the dialog is built, which sorts the entrances into its two lists from this
    // flag.
    Conn().ExecSQL("UPDATE DW_Device SET PublicEntrance = 1 WHERE DeviceID = ?", {lobby});
    TDW_AuthroizationForm dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Authroization"));
    ASSERT_EQ(dialog.Authorised().size(), 1);
    EXPECT_EQ(dialog.Authorised()[0]->FDeviceName, QStringLiteral("Lobby"));
    EXPECT_EQ(dialog.Entrances->Label_UnAuthorizedCount->text(), QStringLiteral("1"));
    // Moved items go to the end.
    dialog.Entrances->AddAll();
    EXPECT_EQ(dialog.Entrances->Label_AuthorizedCount->text(), QStringLiteral("2"));
    // Gate has the lower number but comes second, because it was moved after Lobby.
    EXPECT_EQ(dialog.Authorised()[1]->FDeviceName, QStringLiteral("Gate"));
    dialog.Entrances->RemoveAll();
    // The refusal must leave the dialog usable: the same one is filled again and accepted below.
    EXPECT_THROW(dialog.Btn_OKClick(), EAbort);
    EXPECT_EQ(BoxTexts(), QStringList{"Please select authorized entrances!"});
    EXPECT_EQ(dialog.Entrances->Label_AuthorizedCount->text(), QStringLiteral("0"));
    dialog.Entrances->AddAll();
    dialog.Btn_OKClick();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
}

// Runs the dialog against a simulated controller holding twenty events, from the request over the
// transport to the stored rows.
TEST_P(CardWindowsTest, CardEventsReadAFullBatchTwiceAndStoreEveryEvent)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000005", "", "", "0101"));
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000006", "", "", "0101"));
    // Only card 00000005 is put on the controller; 00000006 is kept off for the last part.
    ASSERT_TRUE(DW_BizObject().AddCardDevice("00000005", gate.DeviceID));
    // The 1 + i argument makes the twenty events differ from one another, and every other one is
    // passed.
    for (int i = 0; i < 20; ++i)
        gate.Ctl->AddStoredEvent(5, 0x0101, i % 2 == 0, 3, 1 + i, 8, 0);

    TDW_CardEventsForm form;
    form.OpenEvents("00000005");
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Card Events - 00000005"));
    form.Btn_RefreshClick();
    // The click returns while the reading still runs, and the button stays disabled until it ends,
    // so a second reading cannot be started from it.
    EXPECT_FALSE(form.Btn_Refresh->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Reading(); }, 30000));
    // Two requests and exactly twenty rows: the second request may neither lose an event nor store
    // one twice.
    EXPECT_EQ(gate.Ctl->State().Requests.at(0xAC), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord"), 20);
    EXPECT_EQ(form.Query_Event->RecordCount(), 20);
    EXPECT_TRUE(form.Btn_Refresh->isEnabled());

    // Removes one record, not the card's whole list.
    form.Btn_DeleteClick();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord"), 19);

    // A card on no controller reads nothing.
    TDW_CardEventsForm other;
    other.OpenEvents("00000006");
    other.Btn_RefreshClick();
    // Checked without waiting, since no reading may have begun.
    EXPECT_TRUE(other.Btn_Refresh->isEnabled());
    EXPECT_FALSE(other.Reading());
}

// Runs every TEST_P of the class once for each engine; a new one needs no entry here.
INSTANTIATE_TEST_SUITE_P(Engines, CardWindowsTest, QUORVIN_DB_ENGINES, DbEngineName);
