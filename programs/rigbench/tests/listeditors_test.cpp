// The list editors of a controller's members offscreen on both engines: the
// monitor list of an M7 controller with its batch dialog, and the other
// devices of a top device.
#include "dmwintestenv.h"

#include "datasetmodel.h"
#include "dmdeviceconsoleform.h"
#include "dmlisteditors.h"
#include "dmwindowcatalog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <functional>

namespace {

// Runs an action as the event dispatch would: an error ends in its box.
void Do(const std::function<void()> &action)
{
    // The action returns nothing, so this wrapper supplies the result RunGuarded expects. The
    // result is dropped: a test learns of a refused step from UI.Boxes alone, which is why the
    // boxes are cleared before each checked step.
    RunGuarded([&action] {
        action();
        return true;
    });
}

}  // namespace

// Each case starts with one M7 controller already stored, because the rows the editors write need
// a parent and take their IP from it. The helpers drive the forms through their buttons and read
// the outcome back from the table.
class ListEditorsTest : public DMWinTest {
protected:
    void SetUp() override
    {
        DMWinTest::SetUp();
        // A skip or fatal failure in the base set-up returns only from that function, so it has to
        // be asked for here; otherwise AddDevice would run without a usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        Ctl = AddDevice("Block C", kModelM7IPC, "127.0.5.70", "C0C0");
    }
    void TearDown() override
    {
        // The catalog outlives a case, and one case registers a factory that holds a reference to
        // a local variable. Emptying it here keeps a later case from calling into a dead frame.
        DMWindows() = TDM_WindowCatalog();
        DMWinTest::TearDown();
    }
    // A new row of the list with these cells, saved.
    static void AddRow(TDM_DeviceListConfigForm &form, const QString &addr, const QString &name,
                       const QString &modelID = {})
    {
        // All steps share one guard, so an error in any of them skips the rest, the save included.
        Do([&] {
            form.Btn_Add->click();
            form.MQuery->FieldByName(QStringLiteral("DevAddr"))->SetAsString(addr);
            form.MQuery->FieldByName(QStringLiteral("DeviceName"))->SetAsString(name);
            // Without a model ID the field keeps what Add put there. The monitor list presets its
            // model, so its rows still save; the other-device list refuses such a row.
            if (!modelID.isEmpty())
                form.MQuery->FieldByName(QStringLiteral("ModelID"))->SetAsString(modelID);
            form.Btn_Save->click();
        });
    }
    // A refused row stays in edit, so each refusal has to be followed by this before the next Add.
    static void CancelRow(TDM_DeviceListConfigForm &form)
    {
        Do([&form] { form.Btn_Cancel->click(); });
    }
    QStringList Stored(const QString &groupType, const QString &parentID)
    {
        QStringList out;
        auto ds = Conn().OpenSQL(
            QStringLiteral("SELECT DevAddr, DeviceNo, DeviceName, UnifyAddr, IP, DevLevel FROM DM_Device "
                           "WHERE GType = ? AND ParentID = ? ORDER BY DevAddr"),
            {groupType, parentID});
        for (ds->First(); !ds->Eof(); ds->Next()) {
            QStringList row;
            for (int i = 0; i < ds->FieldCount(); ++i)
                row << ds->Fields(i)->AsString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }

    // Its FDeviceID is the ParentID of the rows the lists write, and its FIP is the address they
    // are expected to carry.
    TDeviceItem Ctl;
};

// A monitor row is refused as its address is typed and before it is
// written when its address, number or name is used; a saved row is written
// at once; deleting a monitor takes its extension monitors with it.
TEST_P(ListEditorsTest, TheMonitorListChecksAndWritesEachRow)
{
    // Two monitors hang directly below the controller and one extension monitor below each of
    // them: 0160 under 0101, 0150 under 0102. The different parents let the delete at the end show
    // that only the deleted monitor's own extension goes.
    TDeviceItem im = AddDevice("Flat 0101", kModelM7IM, Ctl.FIP, "0101", "0101", &Ctl, "M");
    TDeviceItem other = AddDevice("Flat 0102", kModelM7IM, Ctl.FIP, "0102", "0102", &Ctl, "M");
    AddDevice("Flat 0102-1", kModelM7IM, Ctl.FIP, "0150", "0150", &other, "M");
    Conn().ExecSQL(QStringLiteral("UPDATE DM_Device SET IsExtendIM = 1 WHERE DevAddr = '0150'"));
    AddDevice("Flat 0101-1", kModelM7IM, Ctl.FIP, "0160", "0160", &im, "M");
    Conn().ExecSQL(QStringLiteral("UPDATE DM_Device SET IsExtendIM = 1 WHERE DevAddr = '0160'"));

    TDM_MonitorConfigForm form;
    form.LoadFDs(Ctl);
    // Four monitor rows are stored, but the list shows just the two directly below the controller.
    EXPECT_EQ(form.MQuery->RecordCount(), 2);
    EXPECT_EQ(form.Label_Device->text(), Ctl.GetDeviceIPName());
    EXPECT_TRUE(form.Btn_BatchAdd->isEnabled());

    // An address that is not four digits is refused as it is typed.
    Do([&form] { form.Btn_Add->click(); });
    // Batch add is available while the list is browsed and off while a row is being edited.
    EXPECT_FALSE(form.Btn_BatchAdd->isEnabled());
    EXPECT_EQ(form.MQuery->FieldByName(QStringLiteral("ModelID"))->AsString(), kModelM7IM);
    // RecNo counts from 1 and the model's rows from 0; column 0 is the address.
    const QModelIndex addrCell = form.MGridModel->index(form.MQuery->RecNo() - 1, 0);
    // A letter, too few digits and too many digits. All three go into the same unsaved row, and
    // each must raise exactly one box.
    for (const char *bad : {"12a", "123", "01011"}) {
        UI.Boxes.clear();
        Do([&] { form.MGridModel->setData(addrCell, QLatin1String(bad)); });
        EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_tip_InvalidDevAddr}) << bad;
    }
    CancelRow(form);

    struct Case {
        const char *Addr, *Name;
        QString Error;
    } refused[] = {
        {"0101", "New flat", APP_DM_Tip_DevAddrExist},
        {"0150", "New flat", APP_DM_Tip_DevAddrExist},  // another monitor's extension monitor
        {"0103", "Flat 0102", APP_DM_Tip_DevNameExist},
        {"0103", "", APP_DM_Tip_InputDeviceName},
    };
    // Each case has a single fault, so the one box expected shows which check fired: 0103 is free,
    // which leaves only the name to refuse. 0150 is not among the listed rows, so the address
    // check has to look beyond them.
    for (const Case &c : refused) {
        UI.Boxes.clear();
        AddRow(form, QLatin1String(c.Addr), QLatin1String(c.Name));
        EXPECT_EQ(BoxTexts(UI), QStringList{c.Error}) << c.Addr << " " << c.Name;
        EXPECT_NE(form.MQuery->State(), TDataSetState::dsBrowse);  // the row stays in edit
        CancelRow(form);
    }
    // Still the two monitors from the start: none of the refused rows reached the table.
    EXPECT_EQ(Rows("DM_Device", "GType = 'M' AND DevLevel = 1"), 2);

    UI.Boxes.clear();
    AddRow(form, QStringLiteral("0103"), QStringLiteral("Flat 0103"));
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts(UI).join(QLatin1Char('|')).toStdString();
    // A second row typed without a number is no duplicate number.
    AddRow(form, QStringLiteral("0104"), QStringLiteral("Flat 0104"));
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts(UI).join(QLatin1Char('|')).toStdString();
    const QStringList stored = Stored(QStringLiteral("M"), Ctl.FDeviceID);
    EXPECT_EQ(Rows("DM_Device", "GType = 'M' AND DevLevel = 1 AND Enabled = 1"), 4);
    // The first two strings are the monitors made in the set-up, so mid(2) leaves the new ones.
    // Their number stays empty, while the unified address follows the typed address and the IP
    // comes from the controller.
    EXPECT_EQ(stored.mid(2), (QStringList{QStringLiteral("0103||Flat 0103|0103|127.0.5.70|1"),
                                          QStringLiteral("0104||Flat 0104|0104|127.0.5.70|1")}));

    // Deleting the first monitor deletes its extension monitor.
    ASSERT_TRUE(form.MQuery->Locate(QStringLiteral("DevAddr"), {QStringLiteral("0101")}));
    // Delete acts on the current record, so the Locate before it must succeed; otherwise another
    // monitor would be removed.
    Do([&form] { form.Btn_Delete->click(); });
    EXPECT_FALSE(Biz.GetDeviceByID(im.FDeviceID));
    EXPECT_EQ(Rows("DM_Device", "DevAddr = '0160'"), 0);
    // The extension of 0102 has to survive. The list then holds 4 - 1 = 3 monitors.
    EXPECT_EQ(Rows("DM_Device", "DevAddr = '0150'"), 1);
    EXPECT_EQ(form.MQuery->RecordCount(), 3);
}

// Batch add: every refused entry names its fault and the dialog stays; a
// matrix adds floor and room pairs and skips the addresses the list holds;
// more than 50 monitors ask first.
TEST_P(ListEditorsTest, BatchAddChecksItsEntriesAndAddsTheRange)
{
    // This address lies inside the matrix added further down, so that the batch meets one it must
    // skip.
    AddDevice("Flat 0102", kModelM7IM, Ctl.FIP, "0102", "0102", &Ctl, "M");
    TDM_MonitorConfigForm form;
    form.LoadFDs(Ctl);

    // Row picks the mode, and the edits of the other mode stay empty. Each entry carries one
    // fault: "000a" has the right length, so it gets as far as the check for digits, and "0010" to
    // "0001" is well formed but runs backwards.
    struct Entry {
        bool Row;
        const char *From, *To, *FloorFrom, *FloorTo, *RoomFrom, *RoomTo;
        QString Error;
    } refused[] = {
        {true, "", "0010", "", "", "", "", APP_DM_Tip_InputRowFrom},
        {true, "0001", "", "", "", "", "", APP_DM_Tip_InputRowTo},
        {true, "01", "0010", "", "", "", "", APP_DM_Tip_RowFromLenError},
        {true, "0001", "10", "", "", "", "", APP_DM_Tip_RowToLenError},
        {true, "0010", "0001", "", "", "", "", APP_DM_Tip_RowRangError},
        {true, "000a", "0010", "", "", "", "", APP_DM_Tip_RowFromInvalid},
        {true, "0001", "00x1", "", "", "", "", APP_DM_Tip_RowToInvalid},
        {false, "", "", "", "02", "01", "03", APP_DM_Tip_InputFloorFrom},
        {false, "", "", "1", "02", "01", "03", APP_DM_Tip_FloorFromLenError},
        {false, "", "", "03", "02", "01", "03", APP_DM_Tip_FloorRangError},
        {false, "", "", "01", "0b", "01", "03", APP_DM_Tip_FloorToInvalid},
        {false, "", "", "01", "02", "01", "", APP_DM_Tip_InputRoomTo},
        {false, "", "", "01", "02", "04", "03", APP_DM_Tip_RoomRangError},
        {false, "", "", "01", "02", "0-", "03", APP_DM_Tip_RoomFromInvalid},
    };
    auto fill = [](TDM_BatchAddMonitorForm &d, const Entry &e) {
        (e.Row ? d.RB_RowAddr : d.RB_MatrixAddr)->setChecked(true);
        // All six edits are set whatever the mode, which works because setText also takes effect
        // on a disabled edit.
        d.Edit_From->setText(QLatin1String(e.From));
        d.Edit_To->setText(QLatin1String(e.To));
        d.Edit_FloorFrom->setText(QLatin1String(e.FloorFrom));
        d.Edit_FloorTo->setText(QLatin1String(e.FloorTo));
        d.Edit_RoomFrom->setText(QLatin1String(e.RoomFrom));
        d.Edit_RoomTo->setText(QLatin1String(e.RoomTo));
    };
    for (const Entry &e : refused) {
        // A new dialog for each entry keeps text and result of the one before from leaking in.
        TDM_BatchAddMonitorForm d;
        // The list's own models leave the dialog with a model chosen, so the missing-model check
        // cannot hide the fault under test.
        d.Init(form.Models());
        fill(d, e);
        UI.Boxes.clear();
        d.Btn_OK->click();
        EXPECT_EQ(BoxTexts(UI), QStringList{e.Error}) << e.From << e.To << e.FloorFrom << e.FloorTo;
        // The dialog is never executed, and the result of a QDialog starts as Rejected; only a
        // successful OK can turn it into Accepted.
        EXPECT_NE(d.result(), QDialog::Accepted);
    }
    {
        // The mode decides which edits take input; one model is chosen for
        // the operator, none when there are several.
        TDM_BatchAddMonitorForm d;
        EXPECT_TRUE(d.RB_MatrixAddr->isChecked());
        EXPECT_FALSE(d.Edit_From->isEnabled());
        d.RB_RowAddr->setChecked(true);
        EXPECT_TRUE(d.Edit_From->isEnabled());
        EXPECT_FALSE(d.Edit_RoomTo->isEnabled());
        d.Init({{QStringLiteral("A"), QStringLiteral("Model A")},
                {QStringLiteral("B"), QStringLiteral("Model B")}});
        // The range itself is valid here, which leaves the unchosen model as the only reason to
        // refuse.
        fill(d, {true, "0001", "0002", "", "", "", "", {}});
        UI.Boxes.clear();
        d.Btn_OK->click();
        EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_SelectModel});
    }
    // 51 monitors ask; No keeps the dialog open. 50 do not ask.
    for (const auto &[to, asks] : {std::pair{"0051", true}, std::pair{"0050", false}}) {
        TDM_BatchAddMonitorForm d;
        d.Init(form.Models());
        // Both ends count: 0001 to 0051 is 51 monitors, 0001 to 0050 is 50 and just within the
        // limit.
        fill(d, {true, "0001", to, "", "", "", "", {}});
        UI.Boxes.clear();
        // The No is queued in both rounds, but at 50 nothing asks for it and the dialog must
        // accept regardless.
        UI.Answers = {TMsgResult::No};
        d.Btn_OK->click();
        EXPECT_EQ(UI.Boxes.size(), asks ? 1 : 0) << to;
        EXPECT_EQ(d.result() == QDialog::Accepted, !asks) << to;
        if (asks) {
            EXPECT_EQ(
                UI.Boxes[0].Text,
                QString(APP_DM_Tip_ConfirmMonitorNum).replace(QStringLiteral("%d"), QStringLiteral("51")));
        }
    }
    // An answer nobody asked for must not be given to a question of the steps below.
    UI.Answers.clear();

    // Stands in for the modal run: the form creates the dialog and hands it over, and the result
    // goes back to it as from exec. The cast relies on batch add opening this one type of dialog.
    form.ExecDialog = [&fill](QDialog &dialog) {
        auto &d = static_cast<TDM_BatchAddMonitorForm &>(dialog);
        fill(d, {false, "", "", "01", "02", "01", "03", {}});
        d.Btn_OK->click();
        return d.result();
    };
    UI.Boxes.clear();
    form.Btn_BatchAdd->click();
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts(UI).join(QLatin1Char('|')).toStdString();
    const QStringList stored = Stored(QStringLiteral("M"), Ctl.FDeviceID);
    // Floors 01 to 02 with rooms 01 to 03 make 2 x 3 = 6 addresses. 0102 exists and is skipped, so
    // five rows are new. Those take their address as number and "Block C-" plus the address as
    // name, while 0102 keeps its own name and empty number.
    EXPECT_EQ(stored, (QStringList{
                          QStringLiteral("0101|0101|Block C-0101|0101|127.0.5.70|1"),
                          QStringLiteral("0102||Flat 0102|0102|127.0.5.70|1"),
                          QStringLiteral("0103|0103|Block C-0103|0103|127.0.5.70|1"),
                          QStringLiteral("0201|0201|Block C-0201|0201|127.0.5.70|1"),
                          QStringLiteral("0202|0202|Block C-0202|0202|127.0.5.70|1"),
                          QStringLiteral("0203|0203|Block C-0203|0203|127.0.5.70|1"),
                      }));
    EXPECT_EQ(form.MQuery->RecordCount(), 6);
    EXPECT_EQ(Rows("DM_Device", QStringLiteral("GType = 'M' AND ModelID = '%1'").arg(kModelM7IM)), 6);

    // A refused row stops the batch there; the rows before it stay.
    Conn().ExecSQL(QStringLiteral("UPDATE DM_Device SET DeviceName = 'Block C-0302' WHERE DevAddr = '0102'"));
    // The UPDATE went past the form, so its rows have to be read again before the next batch.
    form.Btn_RefreshClick();
    form.ExecDialog = [&fill](QDialog &dialog) {
        auto &d = static_cast<TDM_BatchAddMonitorForm &>(dialog);
        // 0301 is written, 0302 would be named "Block C-0302", which 0102 now holds, and 0303 is
        // not tried. That leaves one of the three addresses in the table.
        fill(d, {false, "", "", "03", "03", "01", "03", {}});
        d.Btn_OK->click();
        return d.result();
    };
    UI.Boxes.clear();
    form.Btn_BatchAdd->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DevNameExist});
    EXPECT_EQ(Rows("DM_Device", "DevAddr IN ('0301', '0302', '0303')"), 1);
}

// The console's monitor item opens the list for an M7 controller; what the
// list wrote shows in the tree once it closes.
TEST_P(ListEditorsTest, MonitorsAddedInTheListAppearInTheTree)
{
    RegisterRigbenchWindows(DMWindows());
    std::function<void(TDM_MonitorConfigForm &)> edit;
    // Registered after the standard windows so that the console gets this scripted list. The
    // factory refers to edit and does not copy it, so whatever edit holds when the menu item is
    // triggered is what happens in the window.
    DMWindows().Register(TDMWindow::MonitorConfig, [&edit](QWidget *owner, const TDMWindowArgs &a) {
        TDM_MonitorConfigForm form(owner);
        form.LoadFDs(*a.Controller);
        edit(form);
        // The form is not run modally; Close ends it by hand and sets the result the console
        // receives.
        form.Btn_Close->click();
        return form.result();
    });
    TDM_DeviceConsoleForm console;
    console.LogFileName.clear();
    console.show();
    // The tree is used only after the console's first activation has run.
    ASSERT_TRUE(QTest::qWaitFor([&console] { return !console.FFirstActive; }, 5000));
    // The controller's node is looked up by ID on every call, so no node pointer is held across a
    // window after which the tree may have changed. Sub-nodes are loaded before the group is
    // searched; without a group the result is an empty string.
    auto imNames = [&console, this] {
        QStringList out;
        TDeviceTreeNode *t = console.DeviceTree->FindTopNode(Ctl.FDeviceID);
        console.DeviceTree->LoadSubNodes(t);
        const QTreeWidgetItem *g = TDM_DeviceTree::FindIMGroupNode(t);
        for (int i = 0; g && i < g->childCount(); ++i)
            out << g->child(i)->text(0);
        return out.join(QLatin1Char('|'));
    };
    // The menu is updated for the selected node first, since that decides whether the monitor item
    // is visible; the trigger then opens the registered window.
    auto open = [&console, this] {
        TDeviceTreeNode *t = console.DeviceTree->FindTopNode(Ctl.FDeviceID);
        console.DeviceTree->setCurrentItem(t);
        console.UpdatePopupMenu(t);
        ASSERT_TRUE(console.pop_IMConfig->isVisible());
        console.pop_IMConfig->trigger();
    };
    edit = [](TDM_MonitorConfigForm &f) { AddRow(f, QStringLiteral("0201"), QStringLiteral("Flat 0201")); };
    open();
    EXPECT_TRUE(imNames().contains(QStringLiteral("Flat 0201"))) << imNames().toStdString();

    // This opening builds a new form, so the row it locates was loaded from the database and is
    // not left over from the first window.
    edit = [](TDM_MonitorConfigForm &f) {
        ASSERT_TRUE(f.MQuery->Locate(QStringLiteral("DevAddr"), {QStringLiteral("0201")}));
        Do([&f] { f.Btn_Delete->click(); });
    };
    open();
    EXPECT_FALSE(imNames().contains(QStringLiteral("Flat 0201"))) << imNames().toStdString();
}

// Other devices: a model is required and gives the row its device type; an
// address is unique among the devices of that type only.
TEST_P(ListEditorsTest, OtherDevicesAreUniqueByAddressWithinTheirType)
{
    // Two models of different device types, so that address 1 can be taken once under each.
    const QString mds = QStringLiteral("0000000015"), dcu = QStringLiteral("0000000016");
    TDM_OtherDeviceConfigForm form;
    form.LoadDevice(Ctl);
    EXPECT_EQ(form.Models().size(), 5);
    UI.Boxes.clear();
    AddRow(form, QStringLiteral("1"), QStringLiteral("Lobby MDS"));
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_SelectModel});
    CancelRow(form);

    // The order matters, as each case meets the rows saved before it. Address 1 is accepted for
    // both types and refused the second time within one. The name "Lobby MDS" is refused even
    // under the other type, so names are compared across types. The last case reuses an address
    // and a name from refused rows, which shows that those left nothing behind.
    struct Case {
        const char *Addr, *Name;
        QString Model, Error;
    } cases[] = {
        {"1", "Lobby MDS", mds, {}},
        {"1", "Lobby DCU", dcu, {}},
        {"1", "Second DCU", dcu, APP_DM_Tip_DevAddrExist},
        {"2", "Lobby MDS", dcu, APP_DM_Tip_DevNameExist},
        {"2", "Second DCU", dcu, {}},
    };
    for (const Case &c : cases) {
        UI.Boxes.clear();
        AddRow(form, QLatin1String(c.Addr), QLatin1String(c.Name), c.Model);
        EXPECT_EQ(BoxTexts(UI), c.Error.isEmpty() ? QStringList() : QStringList{c.Error}) << c.Name;
        // Only a refused row is still in edit; an accepted one has been saved and there is nothing
        // to cancel.
        if (!c.Error.isEmpty())
            CancelRow(form);
    }
    EXPECT_EQ(Stored(QStringLiteral("O"), Ctl.FDeviceID).size(), 3);
    // The rows were given a model ID and no type, so the type seen in the view must follow from
    // the model.
    EXPECT_EQ(Rows("View_DM_Device", "GType = 'O' AND DevType = 'DCU'"), 2);
    // The grid shows the model by its name.
    ASSERT_TRUE(form.MQuery->Locate(QStringLiteral("DeviceName"), {QStringLiteral("Lobby MDS")}));
    // Column 1 is the model: the field stores the ID, and the grid model turns it into the name
    // for display.
    EXPECT_EQ(form.MGridModel->data(form.MGridModel->index(form.MQuery->RecNo() - 1, 1)).toString(),
              QStringLiteral("QV-MDS1"));
}

// Runs every case of the fixture once for each database engine.
INSTANTIATE_TEST_SUITE_P(Engines, ListEditorsTest, QUORVIN_DB_ENGINES, DbEngineName);
