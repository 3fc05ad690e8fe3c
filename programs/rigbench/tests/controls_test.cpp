// The device-management program's controls, offscreen, on both engines,
// with simulated intercom devices on loopback: every button, tool button
// and menu item of every window the program opens has a handler, or does
// nothing on purpose for a reason.
#include "dmwintestenv.h"

#include "controlaudit.h"
#include "dmcalltableforms.h"
#include "dmbaseparamform.h"
#include "dmdeviceconsoleform.h"
#include "dmipnodeconfigform.h"
#include "dmnetscanform.h"
#include "dmx470configform.h"
#include "dmstartup.h"
#include "dmwindowcatalog.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// Controls that do nothing on purpose.
const QList<TInertControl> kRigbenchInert = {
    {"TDM_DeviceConsoleForm", "MM_Help_Content", "the console's design gives Help \"Content\" no action"},
    {"TDM_DeviceConsoleForm", "MM_Help_About", "the console's design gives Help \"About\" no action"},
};

}  // namespace

class RigbenchControlsTest : public RigbenchProgramTest {
protected:
    // The program as the user starts it, the devices already running.
    void StartConsole()
    {
        {
            TLoginDriver driver({{Db().Server, Db().Database, "op", "secret1"}});
            Program = StartRigbench();
        }
        ASSERT_TRUE(Program) << BoxTexts(UI).join('|').toStdString();
        TDM_DeviceConsoleForm &c = *Program->Console;
        ASSERT_TRUE(QTest::qWaitFor([&c] { return !c.FFirstActive; }, 5000));
        ASSERT_TRUE(UDPCmdTransfer().Running()) << BoxTexts(UI).join('|').toStdString();
    }
    // Every window the program opens, as the operator opens them, while the
    // audit watches: the console, every item of the tree's context menu on
    // every kind of node, the console's buttons and menus, and the windows
    // those windows open.
    void OpenEveryRigbenchWindow(TControlAudit &audit)
    {
        TDM_DeviceConsoleForm &c = *Program->Console;
        // The windows each window opens through its buttons.
        auto clickAll = [](std::initializer_list<const char *> names) {
            QStringList wanted;
            for (const char *n : names)
                wanted << QLatin1String(n);
            return [wanted](QWidget &w) {
                // A parameter window works with its device first: its first
                // read starts a moment after it is shown (on a busy machine
                // while a window it opened is up) and keeps it and the
                // windows it opened disabled while it runs.
                auto *f = dynamic_cast<TDM_BaseDevParameterForm *>(&w);
                auto *firstRead = dynamic_cast<TDM_BaseParametersForm *>(&w);
                for (const QString &name : wanted) {
                    if (f) {
                        EXPECT_TRUE(QTest::qWaitFor(
                            [f, firstRead] {
                                return !(firstRead && firstRead->FirstReadTimer->isActive()) && !f->Working();
                            },
                            30000));
                    }
                    // (the window takes its buttons back a moment later)
                    for (QPushButton *b : w.findChildren<QPushButton *>(name))
                        if (b->isVisible() && QTest::qWaitFor([b] { return b->isEnabled(); }, 5000))
                            b->click();
                }
            };
        };
        for (const char *property :
             {"TDM_IPCPropertyForm", "TDM_GLPropertyForm", "TDM_BaseDevicePropertyForm"})
            audit.OnShown(property, clickAll({"Btn_ParameterManagement", "Btn_CallTable"}));
        for (const char *table :
             {"TDM_GL_CallTableForm", "TDM_RWIPC_CallTableForm", "TDM_M7IPC_CallTableForm"})
            audit.OnShown(table, [&audit](QWidget &w) {
                auto &f = static_cast<TDM_BaseCallTableForm &>(w);
                EXPECT_TRUE(QTest::qWaitFor([&f] { return !f.Working(); }, 30000));
                // The window takes its buttons back a moment after its work;
                // those of the sections its device holds come back enabled.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&f] {
                        for (const TDM_BaseCallTableForm::TSection &sec : f.Sections())
                            if (sec.Btn_View->isEnabled())
                                return true;
                        return false;
                    },
                    5000));
                for (const TDM_BaseCallTableForm::TSection &sec : f.Sections())
                    for (QPushButton *b : {sec.Btn_View, sec.Btn_ViewOnDevice}) {
                        if (!b->isVisible() || !b->isEnabled())
                            continue;
                        // A view of the device's table opens once the device
                        // answers; on a busy machine the guard asks again.
                        const int before = audit.Audited();
                        for (int attempt = 0; attempt < 3 && audit.Audited() == before; ++attempt)
                            b->click();
                    }
            });
        for (const char *table : {"TDM_CommonInputTableForm", "TDM_IPInputTableForm"})
            audit.OnShown(table, clickAll({"Btn_WriteToDevice"}));
        for (const char *defaults : {"TDM_DefGLConfigForm", "TDM_DefEventUpConfigForm"})
            audit.OnShown(defaults, clickAll({"Btn_WriteToAll"}));
        // A download runs to its end and closes itself.
        for (const char *download : {"TDM_DownloadCommonInputTableForm", "TDM_DownloadIPTableForm",
                                     "TDM_DownloadDefGLTransForm", "TDM_DownloadDefEventUpForm"})
            audit.OnShown(download, [](QWidget &w) {
                EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.isVisible(); }, 60000));
            });
        // The scan window searches the project's segment by broadcast and
        // multicast as soon as it is up: it is audited as its button opens
        // it, without being shown, and so is the address window its
        // Config button opens for a controller it found.
        audit.OnShown("TDM_TopDeviceConfigForm", [&audit](QWidget &w) {
            auto &f = static_cast<TDM_TopDeviceConfigForm &>(w);
            f.ExecScan = [&audit](TDM_TopDeviceSearchForm &scan) {
                audit.Audit(&scan);
                TDM_X470ConfigForm config(&scan, &scan);
                audit.Audit(&config);
                return int(QDialog::Rejected);
            };
            f.Btn_NetScanCheck->click();
        });
        audit.OnShown("TDM_ButtonInputTableForm", [](QWidget &w) {
            if (auto *pick = w.findChild<QToolButton *>("Pick"))
                pick->click();
        });
        audit.OnShown("TDM_MonitorConfigForm", clickAll({"Btn_BatchAdd"}));
        audit.Audit(&c);
        c.DeviceTree->expandAll();
        QList<QTreeWidgetItem *> nodes{c.DeviceTree->FRootNode};
        for (int i = 0; i < nodes.size(); ++i) {
            nodes[i]->setExpanded(true);
            for (int j = 0; j < nodes[i]->childCount(); ++j)
                nodes.append(nodes[i]->child(j));
        }
        for (QTreeWidgetItem *node : nodes) {
            c.DeviceTree->setCurrentItem(node);
            c.UpdatePopupMenu(TDM_DeviceTree::Node(node));
            QList<QAction *> shown;
            for (QAction *a : c.PopupMenu->actions())
                if (a->isVisible() && !a->isSeparator())
                    shown << a;
            for (QAction *a : shown) {
                c.DeviceTree->setCurrentItem(node);
                c.UpdatePopupMenu(TDM_DeviceTree::Node(node));
                a->trigger();
                WaitForCheck();
            }
        }
        // A window of the catalog that no node's menu offers.
        TDeviceItem *gate = TDM_DeviceTree::Node(c.DeviceTree->FRootNode->child(0))->Device();
        DMWindows().Open(TDMWindow::OtherDeviceConfig, &c, {gate, gate});
        c.MM_Management_ChgPassword->trigger();
        c.Btn_ReportDevice->click();
    }
};

TEST_P(RigbenchControlsTest, EveryControlOfEveryWindowHasAHandler)
{
    // A door-station controller with a door station and a monitor, an M7
    // controller with a monitor and its extension, a guard unit, a camera.
    TSimIntercom &gate = AddIntercomFor(TUDPCmdTransfer());
    gate.AddIPUnit("QV-R10");
    gate.AddDoorStation(1, "QV-DS1");
    const TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, gate.IP(), "C0C0");
    AddDevice("Door 1", kModelDS, gate.IP(), "D0D0", "1", &ipc, kGroupDS);
    AddDevice("Flat 101", kModelRWIM, gate.IP(), "0101", "0101", &ipc, kGroupIM);
    TSimIntercom &block = AddIntercomFor(TUDPCmdTransfer());
    block.AddIPUnit("QV-M10");
    const TDeviceItem m7 = AddDevice("Block B", kModelM7IPC, block.IP(), "C0C0");
    AddDevice("Flat 201", kModelM7IM, block.IP(), "0201", "0201", &m7, kGroupIM);
    TSimIntercom &court = AddIntercomFor(TUDPCmdTransfer());
    court.AddIPUnit("QV-R20C");
    AddDevice("Court", kModelRWCDS, court.IP(), "C0C0");
    TSimIntercom &guard = AddIntercomFor(TUDPCmdTransfer());
    guard.AddGuardUnit("NV-R58");
    AddDevice("Guard", kModelGL, guard.IP(), "0000");
    AddDevice("Lobby camera", kModelCamera, "127.0.0.90", "D096");

    // The project's segment is a loopback one.
    TProjectInfo project = Biz.GetProjectInfo();
    project.IP = QStringLiteral("127.0.0.1");
    Biz.SaveProjectInfo(project);
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    {
        TControlAudit audit(kRigbenchInert);
        OpenEveryRigbenchWindow(audit);
        const QString problems = audit.Problems({"TDM_DeviceConsoleForm",
                                                 "TDM_ProjSettingForm",
                                                 "TDM_TopDeviceConfigForm",
                                                 "TDM_TopDeviceSearchForm",
                                                 "TDM_X470ConfigForm",
                                                 "TDM_DefGLConfigForm",
                                                 "TDM_DownloadCommonInputTableForm",
                                                 "TDM_DownloadDefGLTransForm",
                                                 "TDM_DefEventUpConfigForm",
                                                 "TDM_DownloadDefEventUpForm",
                                                 "TDM_CommonInputTableForm",
                                                 "TDM_IPInputTableForm",
                                                 "TDM_DownloadIPTableForm",
                                                 "TDM_IPCPropertyForm",
                                                 "TDM_RWIPC_DS_ParameterForm",
                                                 "TDM_RWIPC_CDS_ParameterForm",
                                                 "TDM_M7IPC_DS_ParameterForm",
                                                 "TDM_RWIPC_CallTableForm",
                                                 "TDM_M7IPC_CallTableForm",
                                                 "TDM_GL_CallTableForm",
                                                 "TDM_ButtonInputTableForm",
                                                 "TDM_ButtonDevicePickForm",
                                                 "TDM_ButtonCallTableViewForm",
                                                 "TDM_IPCallTableViewForm",
                                                 "TDM_CommonCallTableViewForm",
                                                 "TDM_LocalInputTableForm",
                                                 "TDM_LocalCallTableViewForm",
                                                 "TDM_GLCallPriorityForm",
                                                 "TDM_GLCallPriorityViewForm",
                                                 "TDM_DoorStationConfigForm",
                                                 "TDM_RWMonitorConfigForm",
                                                 "TDM_MonitorConfigForm",
                                                 "TDM_BatchAddMonitorForm",
                                                 "TDM_SubIMConfigForm",
                                                 "TDM_OtherDeviceConfigForm",
                                                 "TDM_GLPropertyForm",
                                                 "TDM_GLParameterForm",
                                                 "TDM_BaseDevicePropertyForm",
                                                 "TSYS_ChangePasswordForm",
                                                 "TReportViewer"});
        EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    }
    UI.Answers << TMsgResult::Yes;
    Program->Console->close();
}

INSTANTIATE_TEST_SUITE_P(Engines, RigbenchControlsTest, QUORVIN_DB_ENGINES, DbEngineName);
