// The access-control program's controls, offscreen, on both engines, with a
// simulated controller on loopback: every button, tool button and menu item
// of every window the program opens has a handler, or does nothing on
// purpose for a reason.
#include "keyloft_test_env.h"

#include "controlaudit.h"
#include "dwcardconsoleform.h"
#include "dwdeviceconsoleform.h"
#include "dwdevicemanagementform.h"
#include "dwmainform.h"
#include "dwpassruleforms.h"
#include "filterform.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>

namespace {

// Controls that do nothing on purpose.
const QList<TInertControl> kKeyloftInert = {
    {"TDW_CardConsoleForm", "MM_Help_Content", "the card console's design gives Help \"Content\" no action"},
    {"TDW_CardConsoleForm", "MM_Help_About", "the card console's design gives Help \"About\" no action"},
};

}  // namespace

class ControlsTest : public KeyloftProgramTest {
protected:
    void SetUp() override
    {
        KeyloftProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The windows run their own loops: the audit sees each one shown
        // and closes it.
        FOwnLoops = std::make_unique<TDWServicesScope>(TDWServices{});
    }
    void TearDown() override
    {
        FOwnLoops.reset();
        KeyloftProgramTest::TearDown();
    }
    std::unique_ptr<TDWServicesScope> FOwnLoops;

    // Every window the program opens, as the operator opens them from the
    // main window, while the audit watches: the six windows of its buttons,
    // the windows of its File menu, and the windows those open (the device
    // console's property, card and event windows and its device
    // management with the record editor, the search and the pass rules;
    // the card console's find, filter, events, authorisation, download and
    // card files; the pass-rule editor and its holiday picker; the
    // reports' previews). The controller and its card are those of gate.
    void OpenEveryKeyloftWindow(TControlAudit &audit, TMainForm &main)
    {
        audit.OnShown("TDW_DeviceConsoleForm", [&audit](QWidget &w) {
            auto &f = static_cast<TDW_DeviceConsoleForm &>(w);
            const QList<QPushButton *> opening = {f.Btn_ViewProperty,
                                                  f.Btn_ViewDeviceCards,
                                                  f.Btn_ProcessUnRegisterCards,
                                                  f.Btn_UploadEvent,
                                                  f.Btn_ViewDBCards_Downloaded,
                                                  f.Btn_ViewDBEvent,
                                                  f.Btn_ViewDBCards_UnDownloaded,
                                                  f.Btn_AuthorizeCards,
                                                  f.Btn_DownloadCard,
                                                  f.Btn_Configure};
            // The controller's own counters first: they enable the buttons
            // (on a busy machine the operator refreshes again).
            for (int attempt = 0; attempt < 3; ++attempt) {
                f.Btn_RefreshALL->click();
                if (std::all_of(opening.begin(), opening.end(),
                                [](QPushButton *b) { return b->isEnabled(); }))
                    break;
            }
            for (QPushButton *b : opening) {
                EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
                // A window on the controller opens once it answers.
                const int before = audit.Audited();
                for (int attempt = 0; attempt < 3 && audit.Audited() == before && b->isEnabled(); ++attempt)
                    b->click();
            }
        });
        audit.OnShown("TDW_DeviceManagementForm", [](QWidget &w) {
            auto &f = static_cast<TDW_DeviceManagementForm &>(w);
            for (QPushButton *b :
                 {f.Btn_New, f.Btn_Edit, f.Btn_Search, f.Btn_ViewPassRule, f.Btn_ReportDeviceList})
                b->click();
        });
        audit.OnShown("TDW_DeviceViewPassRuleListForm", [](QWidget &w) {
            static_cast<TDW_DeviceViewPassRuleListForm &>(w).Btn_ViewRule->click();
        });
        audit.OnShown("TDW_PassRuleListForm",
                      [](QWidget &w) { static_cast<TDW_PassRuleListForm &>(w).Btn_Edit->click(); });
        audit.OnShown("TDW_PassRuleForm",
                      [](QWidget &w) { static_cast<TDW_PassRuleForm &>(w).Btn_AddHoliday->click(); });
        const QString cardFile = FFiles.filePath("cards.txt");
        audit.OnShown("TDW_CardConsoleForm", [this, cardFile](QWidget &w) {
            auto &f = static_cast<TDW_CardConsoleForm &>(w);
            UI.FileAnswers = {cardFile, cardFile};
            f.Grid_Card->selectRow(0);
            for (QToolButton *b :
                 {f.Btn_ToolBar_Find, f.Btn_ToolBar_Filter, f.Btn_ToolBar_Event, f.Btn_ToolBar_AddAuthorize,
                  f.Btn_ToolBar_Download, f.Btn_ToolBar_Export, f.Btn_ToolBar_Import})
                b->click();
        });
        // The filter window asks a name for the filter it keeps.
        audit.OnShown("TFilterForm", [](QWidget &w) { static_cast<TFilterForm &>(w).Btn_Save->click(); });
        for (const char *report : {"TDW_DeviceListRepForm", "TDW_CardReportForm", "TDW_EventReportForm"})
            audit.OnShown(report, [](QWidget &w) {
                if (auto *print = w.findChild<QPushButton *>("Btn_Print"))
                    print->click();
            });

        audit.Audit(&main);
        for (QToolButton *b : {main.Btn_DW_DeviceConsole, main.Btn_DW_CardConsole, main.Btn_DW_PassRule,
                               main.Btn_DW_ReportDevice, main.Btn_DW_ReportCards, main.Btn_DW_ReportEvent})
            b->click();
        for (QAction *a : {main.MM_Management_CardType, main.MM_Management_UploadEvents,
                           main.MM_Management_ChgPassword, main.MM_Management_ChgAcct})
            a->trigger();
    }

    QTemporaryDir FFiles;
};

TEST_P(ControlsTest, EveryControlOfEveryWindowHasAHandler)
{
    // The controller runs before the program, answering the ports it binds.
    TSimController &gate = AddController("1", "Gate", true, 180, TUDPCmdTransfer());
    {
        TLoginDriver driver({{Db().Server, Db().Database, "card", "secret1"}});
        Program = StartKeyloft();
    }
    ASSERT_TRUE(Program) << BoxTexts().join("|").toStdString();
    TMainForm &main = *Program->MainForm;
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.Working(); }, 5000)) << BoxTexts().join("|").toStdString();
    // Something in each of the controller's counters, so that the device
    // console offers every window: a card on it and one waiting for it, a
    // card added at the door, an event on it and one stored here.
    TDW_BizObject &biz = DW_BizObject();
    for (const char *card : {"00000001", "00000002"}) {
        ASSERT_TRUE(biz.NewUserCard(card, "Ann", QString(), "0101"));
        ASSERT_TRUE(biz.AddCardDevice(card, gate.DeviceID));
    }
    ASSERT_TRUE(DWCmdSender().DownloadOneCard(gate.IP(), "0", 0x40, "00000001", "0101"));
    biz.UpdateCardDownLoad("00000001", gate.DeviceID);
    gate.Ctl->AddLocalCard(777, 0x0102);
    gate.Ctl->AddStoredEvent(500001, 0x0101, true, 3, 1, 8, 30);
    Conn().ExecSQL("INSERT INTO DW_PassRecord (PassID, DeviceID, CardNo, RoomNo, PassTime, Passed, CardType) "
                   "VALUES ('E1', ?, '00000001', '0101', ?, 1, 'User')",
                   {gate.DeviceID, QDateTime(QDate(2026, 3, 1), QTime(8, 30))});
    biz.UpdateDeviceCardDownLoadState(gate.DeviceID);
    TControlAudit audit(kKeyloftInert);
    OpenEveryKeyloftWindow(audit, main);
    const QString problems = audit.Problems({"TMainForm",
                                             "TDW_DeviceConsoleForm",
                                             "TDW_DevicePropertyForm",
                                             "TDW_AddAllDeviceCardForm",
                                             "TDW_AddNewDeviceCardForm",
                                             "TDW_DeviceEventsForm",
                                             "TDW_DeviceCardsForm",
                                             "TDW_AddExistCardForm",
                                             "TDW_DownloadCardForm",
                                             "TDW_DeviceManagementForm",
                                             "TDW_DeviceForm",
                                             "TDW_DeviceSearchForm",
                                             "TDW_DeviceViewPassRuleListForm",
                                             "TDW_DeviceViewPassRuleForm",
                                             "TDW_DeviceListRepForm",
                                             "TReportViewer",
                                             "TDW_CardConsoleForm",
                                             "TFindConditionForm",
                                             "TFilterForm",
                                             "TInputFilterNameForm",
                                             "TDW_CardEventsForm",
                                             "TDW_AuthroizationForm",
                                             "TDW_ImportCardsForm",
                                             "TDW_PassRuleListForm",
                                             "TDW_PassRuleForm",
                                             "TDW_PickHolidayForm",
                                             "TDW_CardReportForm",
                                             "TDW_EventReportForm",
                                             "TDW_CusCardTypeForm",
                                             "TDW_AutoUploadEventsForm",
                                             "TSYS_ChangePasswordForm",
                                             "TSYS_ChangeUserForm"});
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString()
                                    << "\nboxes: " << BoxTexts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, ControlsTest, QUORVIN_DB_ENGINES, DbEngineName);
