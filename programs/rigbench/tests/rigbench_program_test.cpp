// Rigbench as a user starts it, on both engines: a fresh home with the
// user's database settings and the PC address in "Quorvin.ini", simulated
// devices running before the program, the start through the function the
// program's main calls (the login with right 2 through the login dialog's
// widgets, the console on the process-wide device model and transport at
// the fixed ports), and the main work of a session: online checks, a
// member check, "Find This Device", a device's test tip, export and import
// of the project, and the quit.
#include "dmwintestenv.h"

#include "dmdeviceconsoleform.h"
#include "dmstartup.h"
#include "sysipconfig.h"
#include "tipforms.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

TEST_P(RigbenchProgramTest, StartsBesideRunningDevicesAndWorksAProject)
{
    // The devices run before the program, answering the ports it will bind.
    TSimIntercom &gate = AddIntercomFor(TUDPCmdTransfer());
    gate.AddIPUnit("QV-R10");
    gate.AddDoorStation(1, "QV-DS1");
    const TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, gate.IP(), "C0C0");
    const TDeviceItem door = AddDevice("Door 1", kModelDS, gate.IP(), "D0D0", "1", &ipc, kGroupDS);
    const TDeviceItem guard = AddDevice("Guard", kModelGL, "127.0.0.199", "0000");

    {
        TLoginDriver refused({{Db().Server, Db().Database, "card", "secret1"}});
        EXPECT_EQ(StartRigbench(), nullptr);
    }
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_Tip_NoRightEnter});
    UI.Boxes.clear();
    {
        TLoginDriver driver({{Db().Server, Db().Database, "op", "secret1"}});
        Program = StartRigbench();
    }
    ASSERT_TRUE(Program);
    TDM_DeviceConsoleForm &c = *Program->Console;
    ASSERT_TRUE(QTest::qWaitFor([&c] { return !c.FFirstActive; }, 5000));
    EXPECT_EQ(SysIP(), kPcIP);  // from the program folder's settings
    ASSERT_TRUE(UDPCmdTransfer().Running()) << BoxTexts(UI).join('|').toStdString();
    EXPECT_EQ(UDPCmdTransfer().Settings().BindIP, kPcIP);
    EXPECT_EQ(UDPCmdTransfer().Settings().CommandPort, kPortCommand);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts(UI).join('|').toStdString();
    ASSERT_EQ(c.DeviceTree->FRootNode->childCount(), 2);

    c.Btn_RefreshOnline->click();
    ASSERT_TRUE(WaitForCheck());
    QTreeWidgetItem *top = c.DeviceTree->FindTopNode(ipc.FDeviceID);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(TDM_DeviceTree::Node(top)->StateIndex, 1);
    EXPECT_EQ(StoredOnline(ipc), 1);
    EXPECT_EQ(StoredOnline(guard), 2);

    top->setExpanded(true);
    ASSERT_EQ(top->child(0)->childCount(), 1);
    Trigger(top->child(0)->child(0), c.pop_CheckDSOnline);
    ASSERT_TRUE(WaitForCheck());
    EXPECT_EQ(TDM_DeviceTree::Node(top->child(0)->child(0))->StateIndex, 1);
    EXPECT_EQ(StoredOnline(door), 1);

    Trigger(top, c.pop_tipIPC);
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_TipDeviceSucc});
    EXPECT_EQ(gate.Unit(SimIPUnitAddr()).FindRequests, 1);

    const uint16_t tip = gate.PushTestTip(kPcIP, SimDoorStationAddr(1), 0, 200, 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Tip(tip).Answers > 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return GetTipForm()->Label_Tip->text().startsWith(APP_DM_Tip_DeviceTip +
                                                              QStringLiteral(" Door 1"));
        },
        2000));

    // The project out to a file and back in: the same devices under new keys.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("site.DAF"));
    UI.Boxes.clear();
    UI.FileAnswers << file;
    c.Btn_Export->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_ExportComplete});
    UI.Boxes.clear();
    UI.Answers << TMsgResult::Yes;
    UI.FileAnswers << file;
    c.Btn_Import->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_QueryImportArchi});
    ASSERT_EQ(c.DeviceTree->FRootNode->childCount(), 2);
    EXPECT_EQ(c.DeviceTree->FindTopNode(ipc.FDeviceID), nullptr);
    EXPECT_EQ(Rows("DM_Device"), 3);
    EXPECT_EQ(Rows("DM_Device", "DeviceName = 'Door 1' AND ParentID IN (SELECT DeviceID FROM DM_Device WHERE "
                                "DeviceName = 'Gate')"),
              1);

    UI.Boxes.clear();
    UI.Answers << TMsgResult::Yes;
    c.close();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_QueryQuit});
    EXPECT_FALSE(c.isVisible());
    Program.reset();
    EXPECT_FALSE(UDPCmdTransfer().Running());
}

INSTANTIATE_TEST_SUITE_P(Engines, RigbenchProgramTest, QUORVIN_DB_ENGINES, DbEngineName);

// A machine where no program has made the database yet: Rigbench's start
// makes it as Stewardo's does.
TEST(RigbenchFirstStartTest, OnANewMachineTheStartMakesTheDatabaseAndLogsAdminIn)
{
    ExpectTheFirstStartMakesTheDatabase(StartRigbench);
}
