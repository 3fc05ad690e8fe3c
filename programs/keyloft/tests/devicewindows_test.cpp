// Device management, the device record and the device search, offscreen,
// on both engines, against simulated controllers on loopback.
#include "keyloft_test_env.h"

#include "access_strings.h"
#include "datasetmodel.h"
#include "dbcontrols.h"
#include "dbdataset.h"
#include "dwcardconsoleform.h"
#include "dwcardreportforms.h"
#include "dwdevicecheck.h"
#include "dwdeviceconsoleform.h"
#include "dwdeviceform.h"
#include "dwdevicemanagementform.h"
#include "dwdevicesearchform.h"
#include "framework_strings.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

namespace {
// Returns the displayed text of one cell, looked up by field name so that the tests do not depend
// on the column order.
QString Column(const TDataSetTableModel &model, int row, const char *field)
{
    return model.index(row, model.ColumnOfField(QLatin1String(field))).data().toString();
}
}  // namespace

class DeviceWindowsTest : public KeyloftTest {
protected:
    // Fetches a single value as text. The invalid QVariant passed as the default reads as an empty
    // string.
    QString Value(const QString &sql, const TSqlParams &params = {})
    {
        return Conn().SQLValue(sql, QVariant(), params).toString();
    }
    // A card authorised on the controller and, when downloaded, on it.
    void Authorise(const QString &deviceID, const QString &cardNo, bool downloaded)
    {
        // Writes the row directly, so neither the controller nor the device's stored counters
        // change. DetailID is built from the card number alone, so calls within one test need
        // different cards to keep it distinct.
        Conn().ExecSQL("INSERT INTO DW_CardPass (DetailID, CardNo, DeviceID, CardType, RoomNo, Downloaded) "
                       "VALUES (?, ?, ?, 'User', '0101', ?)",
                       {QStringLiteral("CP") + cardNo, cardNo, deviceID, downloaded ? 1 : 0});
    }
};

// The windows with a grid have the fixed border of every window: no size
// grip, and the window cannot be resized, so a window manager draws no
// resize handle (the thin strip with grips) along their bottom edge.
TEST_P(DeviceWindowsTest, GridWindowsHaveAFixedBorder)
{
    StartTransport();
    AddController("001", "Gate");
    // Pairs each expected window title with a function that builds the window, so a window is
    // created only when its turn comes.
    const struct {
        const char *Name;
        std::function<std::unique_ptr<QDialog>()> Make;
    } windows[] = {
        {"Device Console", [] { return std::make_unique<TDW_DeviceConsoleForm>(); }},
        {"Device Management", [] { return std::make_unique<TDW_DeviceManagementForm>(); }},
        {"Card Console",
         [] {
             // This window needs Init before it is shown, so it cannot be made in one expression
             // like the others. The pointer is then moved into one of the common QDialog type.
             auto f = std::make_unique<TDW_CardConsoleForm>();
             f->Init();
             return std::unique_ptr<QDialog>(std::move(f));
         }},
        {"Report Cards", [] { return std::make_unique<TDW_CardReportForm>(); }},
    };
    for (const auto &w : windows) {
        // Adds the window's name to a failure message, since all windows run through the same
        // checks.
        SCOPED_TRACE(w.Name);
        std::unique_ptr<QDialog> d = w.Make();
        EXPECT_EQ(d->windowTitle(), QLatin1String(w.Name));
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        EXPECT_EQ(d->minimumSize(), d->maximumSize());
        EXPECT_FALSE(d->isSizeGripEnabled());
        const QSize before = d->size();
        // With equal minimum and maximum sizes Qt clamps the request, so asking for 80 by 60 more
        // pixels must change nothing.
        d->resize(before + QSize(80, 60));
        EXPECT_EQ(d->size(), before);
        d->close();
    }
}

// One form goes through all refusals and is then saved, which shows that a refused OK leaves the
// record open for correction.
TEST_P(DeviceWindowsTest, RecordRefusesBadAndTakenValuesWithTheirTexts)
{
    RegisterDevice("001", "Gate", "127.0.0.20");
    TDW_DeviceForm form;
    form.SetCallParams(QStringLiteral("CallState=Insert"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Device"));
    // The first two rows have addresses that are not accepted. The others repeat one value of the
    // stored controller each: its address, its number, its name. "GATE" against "Gate" shows that
    // names are compared without regard to case.
    const struct {
        const char *IP, *No, *Name, *Error;
    } refused[] = {{"127.0.0.1", "002", "Lobby", "Invalid IP Address!"},
                   {"127.0.0.255", "002", "Lobby", "Invalid IP Address!"},
                   {"127.0.0.20", "002", "Lobby", "This device address already exists!"},
                   {"127.0.0.21", "001", "Lobby", "This device No. already exists!"},
                   {"127.0.0.21", "002", "GATE", "This device name already exists!"}};
    for (const auto &c : refused) {
        SCOPED_TRACE(c.Error);
        UI.Boxes.clear();
        Type(form.Edit_IP, QLatin1String(c.IP));
        Type(form.Edit_DevNo, QLatin1String(c.No));
        Type(form.Edit_DevName, QLatin1String(c.Name));
        // The refusal shows its box and then throws EAbort, so nothing after the check runs and
        // the table keeps its single row.
        EXPECT_THROW(form.Btn_OKClick(), EAbort);
        EXPECT_EQ(BoxTexts(), QStringList{QLatin1String(c.Error)});
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device"), 1);
    }
    // Fixed, the same window saves; blanks in an address are dropped.
    Type(form.Edit_DevName, QStringLiteral("Lobby"));
    Type(form.Edit_Remark, QStringLiteral("north door"));
    form.Edit_DevName->setFocus();
    // Sets the field directly, so the blanks reach the save without passing through the edit
    // control.
    form.MQuery->FieldByName("IP")->SetAsString(QStringLiteral(" 127.0.0.21 "));
    form.Btn_OKClick();
    // After saving, the form returns the new record's ten-character key, which the queries below
    // use.
    const QString id = form.ResultParams();
    ASSERT_EQ(id.size(), 10);
    // DevAddr and DevType were never typed; the save fills in 0 and NSW.
    EXPECT_EQ(
        Value("SELECT IP || '|' || DeviceNo || '|' || DeviceName || '|' || Remark || '|' || DevAddr || '|' "
              "|| DevType FROM DW_Device WHERE DeviceID = ?",
              {id}),
        QStringLiteral("127.0.0.21|002|Lobby|north door|0|NSW"));
    // The address is also stored as a number, with the first octet in the highest byte: 127 *
    // 16777216 + 21 = 2130706453.
    EXPECT_EQ(Value("SELECT IntIP FROM DW_Device WHERE DeviceID = ?", {id}).toLongLong(), (127LL << 24) + 21);

    // Editing keeps its own values free of itself.
    TDW_DeviceForm edit;
    edit.SetCallParams(QStringLiteral("CallState=Edit,RecID=") + id);
    EXPECT_EQ(edit.Edit_IP->text(), QStringLiteral("127.0.0.21"));
    Type(edit.Edit_DevName, QStringLiteral("Lobby West"));
    edit.Btn_OKClick();
    EXPECT_EQ(Value("SELECT DeviceName FROM DW_Device WHERE DeviceID = ?", {id}),
              QStringLiteral("Lobby West"));
}

// Two controllers answer and the third does not, so each command can be seen to name the silent
// one while the others carry on.
TEST_P(DeviceWindowsTest, ManagementChecksOnlineAndNamesTheControllerThatFails)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby");
    // This address has a database record but no simulator, which makes the controller appear
    // offline.
    const QString garage = RegisterDevice("003", "Garage", "127.0.0.239");

    TDW_DeviceManagementForm form;
    // Refresh All Online at opening: counts in the labels, states only in
    // the working copy.
    EXPECT_EQ(form.Label_TotalDevice->text(), QStringLiteral("3"));
    EXPECT_EQ(form.Label_Online->text(), QStringLiteral("2"));
    EXPECT_EQ(form.Label_Offline->text(), QStringLiteral("1"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device WHERE Online <> 0"), 0);
    const TDataSetTableModel &grid = *form.GridModel;
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(Column(grid, 0, "DeviceName"), QStringLiteral("Gate"));
    EXPECT_EQ(Column(grid, 2, "DeviceName"), QStringLiteral("Garage"));
    EXPECT_EQ(grid.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Online"));
    // The online state is drawn as a picture, with index 2 for offline, and the cell has no text.
    // The pictures are compared as images because QPixmap has no usable comparison of its own.
    const QPixmap offline = grid.index(2, 0).data(Qt::DecorationRole).value<QPixmap>();
    EXPECT_EQ(offline.toImage(), DWOnlinePictures()[2].toImage());
    EXPECT_TRUE(grid.index(2, 0).data().toString().isEmpty());
    EXPECT_EQ(form.SelectedDeviceID(), gate.DeviceID);
    EXPECT_TRUE(form.Btn_SetClock->isEnabled());
    EXPECT_FALSE(form.Btn_ViewPassRule->isHidden());  // the program has its window

    // Check Online All writes the states, not the counts.
    form.Btn_CheckOnlineAll->click();
    // The check runs on through the event loop. The limit is generous because the silent address
    // has to time out first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.CheckingAll(); }, 20000));
    EXPECT_EQ(Value("SELECT Online FROM DW_Device WHERE DeviceID = ?", {lobby.DeviceID}),
              QStringLiteral("1"));
    EXPECT_EQ(Value("SELECT Online FROM DW_Device WHERE DeviceID = ?", {garage}), QStringLiteral("2"));
    EXPECT_EQ(form.Label_Online->text(), QStringLiteral("2"));
    EXPECT_EQ(form.SelectedDeviceID(), gate.DeviceID);

    // A command on the silent controller names it and why.
    ASSERT_TRUE(form.Locate(garage));
    // The button is disabled for an offline controller, so the next step calls SetClock directly
    // to reach its own check.
    EXPECT_FALSE(form.Btn_SetClock->isEnabled());
    UI.Boxes.clear();
    EXPECT_THROW(form.SetClock(), EAbort);
    EXPECT_EQ(BoxTexts(),
              QStringList{"This device is not online!\nGarage (127.0.0.239): the address does not "
                          "answer"});

    // Set Clock All: the silent one is named, the others are set.
    UI.Boxes.clear();
    form.Btn_SetClockAll->click();
    EXPECT_EQ(BoxTexts(), QStringList{"Failed set clock of these devices:Garage"});
    // A valid time on both simulators proves that the silent controller did not end the round for
    // the others.
    EXPECT_TRUE(gate.Ctl->State().ClockSetTo.isValid());
    EXPECT_TRUE(lobby.Ctl->State().ClockSetTo.isValid());
    EXPECT_EQ(form.SelectedDeviceID(), garage);

    // A controller that refuses the clock: named, never a success.
    gate.Ctl->SetReturnCode(0x31, 0xAA);
    ASSERT_TRUE(form.Locate(gate.DeviceID));
    UI.Boxes.clear();
    // Here the controller answers but refuses command 0xAA, so the message gives only its name and
    // address, not the text about a silent address.
    EXPECT_THROW(form.SetClock(), EAbort);
    EXPECT_EQ(BoxTexts(),
              QStringList{APP_DW_Error_SynDeviceTimeFail + QStringLiteral("\nGate (") + gate.IP() + ")"});
    // Code 0x30 makes the simulator accept the command again, where 0x31 made it refuse.
    gate.Ctl->SetReturnCode(0x30, 0xAA);
    UI.Boxes.clear();
    form.SetClock();
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed set device timer"});
}

// Formatting runs several commands in sequence and then corrects the database. The second run
// makes one of them fail, to show where the sequence stops.
TEST_P(DeviceWindowsTest, FormatClearsTheControllerAndWhatTheDatabaseSaysIsOnIt)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    // One card that the database believes to be on the controller and one pending delete: the two
    // kinds of record that formatting has to correct.
    Authorise(gate.DeviceID, "00000101", true);
    Conn().ExecSQL("INSERT INTO DW_DeleteCard (DetailID, DeviceID, CardNo) VALUES ('DC1', ?, '00000103')",
                   {gate.DeviceID});
    TDW_DeviceManagementForm form;
    UI.Answers = {TMsgResult::Yes};
    form.Btn_Format->click();
    EXPECT_EQ(BoxTexts(), (QStringList{APP_DW_Tip_QueryFormatDevice, "Succeed format this device"}));
    // Holds the state as it was after the first run; the check after the second run reads it anew.
    const TSimAccessState st = gate.Ctl->State();
    EXPECT_EQ(st.ClearCardCount, 1);
    EXPECT_EQ(st.ClearEventCount, 1);
    EXPECT_TRUE(st.ClockSetTo.isValid());
    EXPECT_EQ(st.Requests.at(0xA4), 6);  // the six rules' time slots
    // Its cards are gone from it: none counts as downloaded, and nothing is
    // left to delete from it.
    EXPECT_FALSE(Conn()
                     .SQLValue("SELECT Downloaded FROM DW_CardPass WHERE DeviceID = ?", true, {gate.DeviceID})
                     .toBool());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 0);
    // Card 101 is still authorised but no longer on the controller, so it moves to the count of
    // cards not downloaded.
    EXPECT_EQ(Value("SELECT CardCount_CPUnDownloaded FROM DW_Device WHERE DeviceID = ?", {gate.DeviceID}),
              QStringLiteral("1"));

    // A refused step ends the sequence, the controller named.
    gate.Ctl->SetReturnCode(0x31, 0xAD);
    UI.Boxes.clear();
    UI.Answers = {TMsgResult::Yes};
    form.Btn_Format->click();
    EXPECT_EQ(BoxTexts(), (QStringList{APP_DW_Tip_QueryFormatDevice,
                                       APP_DW_Error_ClearDeviceCard + "\nGate (" + gate.IP() + ")"}));
    // The count is still 1 from the first run: the refused clearing of the cards comes before the
    // clearing of the events, which is therefore not reached.
    EXPECT_EQ(gate.Ctl->State().ClearEventCount, 1);
}

// The three controllers are deleted one after another, each in a different situation. Each step
// relies on the selection that the previous one left behind.
TEST_P(DeviceWindowsTest, DeletingAControllerWithCardsAsksToClearThem)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby");
    const QString garage = RegisterDevice("003", "Garage", "127.0.0.239");
    Authorise(gate.DeviceID, "00000101", true);
    Authorise(gate.DeviceID, "00000102", false);
    // Garage has no authorised card, but a pending delete is enough for the question about
    // clearing to be asked.
    Conn().ExecSQL("INSERT INTO DW_DeleteCard (DetailID, DeviceID, CardNo) VALUES ('DC1', ?, '00000103')",
                   {garage});
    TDW_DeviceManagementForm form;

    // Yes, clear them: the controller is cleared, then the row goes and
    // the row after it is selected.
    UI.Answers = {TMsgResult::Yes, TMsgResult::Yes};
    form.Btn_Delete->click();
    // The queued answers are used in order, the first for the deletion and the second for the
    // clearing.
    EXPECT_EQ(BoxTexts(), (QStringList{APP_DW_Tip_DeleteDWDevice, APP_DW_Tip_QueryClearDeviceCards}));
    EXPECT_EQ(gate.Ctl->State().ClearCardCount, 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device WHERE DeviceID = ?", {gate.DeviceID}), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE DeviceID = ?", {gate.DeviceID}), 0);
    EXPECT_EQ(form.SelectedDeviceID(), lobby.DeviceID);

    // A controller with nothing on it is not asked about.
    UI.Boxes.clear();
    UI.Answers = {TMsgResult::Yes};
    form.Btn_Delete->click();
    EXPECT_EQ(BoxTexts(), QStringList{APP_DW_Tip_DeleteDWDevice});
    // Lobby has neither cards nor pending deletes, so a single question appears and no clear
    // command is sent.
    EXPECT_EQ(lobby.Ctl->State().ClearCardCount, 0);
    EXPECT_EQ(form.SelectedDeviceID(), garage);

    // Clearing a silent controller fails: named, and nothing is deleted.
    UI.Boxes.clear();
    UI.Answers = {TMsgResult::Yes, TMsgResult::Yes};
    form.Btn_Delete->click();
    // Two questions and the error. This is an ASSERT because the next line reads the third box,
    // which must exist.
    ASSERT_EQ(UI.Boxes.size(), 3);
    EXPECT_EQ(UI.Boxes[2].Text,
              QStringLiteral("This device is not online!\nGarage (127.0.0.239): the address "
                             "does not answer"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device WHERE DeviceID = ?", {garage}), 1);

    // No: deleted without clearing; with no row after it, the first row.
    UI.Boxes.clear();
    UI.Answers = {TMsgResult::Yes, TMsgResult::No};
    form.Btn_Delete->click();
    // Garage was the last controller, so the table is empty, and its pending delete has gone with
    // it.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device"), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 0);
    // With no row left nothing is selected: the buttons that need a controller are disabled, while
    // New stays usable.
    EXPECT_TRUE(form.SelectedDeviceID().isEmpty());
    EXPECT_FALSE(form.Btn_Edit->isEnabled());
    EXPECT_FALSE(form.Btn_SetClockAll->isEnabled());
    EXPECT_TRUE(form.Btn_New->isEnabled());
}

TEST_P(DeviceWindowsTest, NewAndEditReturnToTheirRow)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    RegisterDevice("009", "Yard", "127.0.0.230");
    TDW_DeviceManagementForm form;
    // Plays the user in the record window, for both New and Edit. The dataset's state tells the
    // two apart: in dsInsert it fills in a new controller, otherwise it changes the remark.
    OnModal = [](QDialog &d) {
        auto &f = dynamic_cast<TDW_DeviceForm &>(d);
        TMyADODataSet &q = *f.MQuery;
        if (q.State() == TDataSetState::dsInsert) {
            q.FieldByName("IP")->SetAsString(QStringLiteral("127.0.0.2"));
            q.FieldByName("DeviceNo")->SetAsString(QStringLiteral("005"));
            q.FieldByName("DeviceName")->SetAsString(QStringLiteral("Annex"));
        } else {
            q.FieldByName("Remark")->SetAsString(QStringLiteral("renamed"));
        }
        // Saves from inside the handler and then passes on the form's own result, which tells the
        // calling window how the dialog ended.
        f.Btn_OKClick();
        return f.result();
    };
    form.Btn_New->click();
    ASSERT_EQ(Opened, QStringList{"TDW_DeviceForm"});
    EXPECT_EQ(form.GridModel->rowCount(), 3);
    EXPECT_EQ(Column(*form.GridModel, 0, "DeviceName"), QStringLiteral("Annex"));  // 127.0.0.2 sorts first
    EXPECT_EQ(form.Selected("DeviceName"), QStringLiteral("Annex"));

    // Moves the selection away from Annex, so that returning to Gate after the edit is a real
    // check.
    ASSERT_TRUE(form.Locate(gate.DeviceID));
    form.Btn_Edit->click();
    EXPECT_EQ(form.SelectedDeviceID(), gate.DeviceID);
    EXPECT_EQ(form.Selected("Remark"), QStringLiteral("renamed"));
    // Edit ends with the online check of the edited controller, stored.
    EXPECT_EQ(Value("SELECT Online FROM DW_Device WHERE DeviceID = ?", {gate.DeviceID}), QStringLiteral("1"));
}

// One registered and two unregistered controllers answer the search. The test follows the found
// rows through a refused, a partial and an empty adding.
TEST_P(DeviceWindowsTest, SearchFindsUnregisteredControllersAndAddsTheSelected)
{
    StartTransport();
    TSimController &known = AddController("001", "Gate");
    // The last argument keeps these two out of the database, so they answer on the network without
    // being registered.
    TSimController &a = AddController(QString(), QString(), false);
    TSimController &b = AddController(QString(), QString(), false);
    const int firstOctet = GetIPLastOctet(known.IP());
    const int octetA = GetIPLastOctet(a.IP()), octetB = GetIPLastOctet(b.IP());

    TDW_DeviceSearchForm search;
    EXPECT_EQ(search.FIPSegStr, QStringLiteral("127.0.0."));
    EXPECT_TRUE(search.Btn_Add->isHidden());
    // Narrows the search to the simulated addresses. This has to happen before the event loop
    // runs, because the search starts its work inside the wait below.
    search.FCurrIP = firstOctet;
    search.FLastIP = qMax(octetA, octetB) + 1;  // and one address with nobody
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.Searching(); }, 30000));
    EXPECT_FALSE(search.Btn_Add->isHidden());
    EXPECT_TRUE(search.ProgressBar->isHidden());
    const TDataSetTableModel &grid = *search.GridModel;
    ASSERT_EQ(grid.rowCount(), 2);  // the registered one is not listed
    // The proposed number, also used as the name, is the last octet padded to three digits: an
    // octet of 12 would give "012".
    const QString noA = QStringLiteral("%1").arg(octetA, 3, 10, QLatin1Char('0'));
    EXPECT_EQ(Column(grid, 0, "IP"), a.IP());
    EXPECT_EQ(Column(grid, 0, "DeviceNo"), noA);
    EXPECT_EQ(Column(grid, 0, "DeviceName"), noA);
    EXPECT_EQ(grid.index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // A generated number that another controller has is refused by name.
    const QString noB = QStringLiteral("%1").arg(octetB, 3, 10, QLatin1Char('0'));
    // Takes the number proposed for the second controller, at a different address, so that only
    // the number clashes.
    const QString other = RegisterDevice(noB, "Other", "127.0.0.230");
    UI.Boxes.clear();
    EXPECT_THROW(search.Btn_AddClick(), EAbort);
    EXPECT_EQ(BoxTexts(), QStringList{"This device No. already exists!:" + noB});
    // Gate and Other are the only rows. The first controller was ticked and had no clash, yet it
    // was not stored either: one refusal stops the whole adding.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device"), 2);
    // Removes the clash, so the next attempt depends on the ticks alone.
    Conn().ExecSQL("DELETE FROM DW_Device WHERE DeviceID = ?", {other});

    // Unticked, b stays out; the tick is posted at once.
    search.GridModel->setData(grid.index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(search.Query_Device->State(), TDataSetState::dsBrowse);
    search.Btn_AddClick();
    EXPECT_EQ(search.result(), 1);
    // The new record takes its number and name from the proposal. Online is 1 at once, since the
    // controller has just answered the search.
    EXPECT_EQ(
        Value("SELECT DeviceNo || '|' || DeviceName || '|' || DevAddr || '|' || DevType || '|' || Online "
              "FROM DW_Device WHERE IP = ?",
              {a.IP()}),
        noA + "|" + noA + "|0|NSW|1");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device WHERE IP = ?", {b.IP()}), 0);

    // Nothing ticked.
    search.Btn_UnSelAllClick();
    UI.Boxes.clear();
    // With no row ticked, the button ends in a message and EAbort instead of closing the window
    // with nothing added.
    EXPECT_THROW(search.Btn_AddClick(), EAbort);
    EXPECT_EQ(BoxTexts(), QStringList{"There are no devices selected!"});
}

// Runs the window tests once per database engine, so the SQL used by the windows is tried on each.
INSTANTIATE_TEST_SUITE_P(Engines, DeviceWindowsTest, QUORVIN_DB_ENGINES, DbEngineName);
