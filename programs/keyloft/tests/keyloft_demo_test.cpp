// The README's Keyloft demo as written: its device commands run against
// the devsim program, then the program started in this process through the
// function its main calls, in a fresh home (offscreen, SQLite, the fixed
// ports on the PC address), the login and the operator's part done through
// its windows' widgets, and what it stored checked in the database.
#include "keyloft_test_env.h"

#include "datasetmodel.h"
#include "dbcontrols.h"
#include "devsimprocess.h"
#include "dwcardconsoleform.h"
#include "dwdeviceconsoleform.h"
#include "dwdevicemanagementform.h"
#include "dwdevicesearchform.h"
#include "dwentrancelists.h"
#include "dwmainform.h"
#include "readmedemo.h"

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

namespace {

class KeyloftDemoTest : public KeyloftProgramTest {
protected:
    // The demo's own line writes the PC address.
    QByteArray QuorvinIni() const override { return QByteArray(); }
};

TEST_P(KeyloftDemoTest, TheReadmeDemoRuns)
{
    TReadmeDemoRun run("Keyloft", Home->ProgramDir());
    ASSERT_TRUE(run.RunToProgram("keyloft")) << run.Error().toStdString();

    // The program from its start, as the demo's operator logs in.
    {
        TLoginDriver login({{Db().Server, Db().Database, "op", "secret1"}});
        Program = StartKeyloft();
    }
    ASSERT_TRUE(Program) << BoxTexts().join("|").toStdString();
    TMainForm *main = Program->MainForm.get();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->Working(); }, 5000)) << BoxTexts().join("|").toStdString();
    EXPECT_EQ(SysIP(), kPcIP) << "the demo's Quorvin.ini gives the PC address";
    EXPECT_EQ(UDPCmdTransfer().Settings().CommandPort, kPortCommand);

    // Access Device Console, Configure, Search, Add; then the card.
    QStringList failures;
    auto expect = [&failures](bool ok, const QString &what) {
        if (!ok)
            failures << what;
    };
    OnModal = [&](QDialog &d) -> int {
        if (auto *console = dynamic_cast<TDW_DeviceConsoleForm *>(&d)) {
            console->Btn_Configure->click();
            return QDialog::Rejected;
        }
        if (auto *mgmt = dynamic_cast<TDW_DeviceManagementForm *>(&d)) {
            mgmt->Btn_Search->click();
            expect(mgmt->GridModel->rowCount() == 1, "the found controller listed");
            mgmt->Btn_Close->click();
            return mgmt->result();
        }
        if (auto *search = dynamic_cast<TDW_DeviceSearchForm *>(&d)) {
            // The addresses around the controller only: each silent one
            // costs the probe's full second.
            search->FCurrIP = 18;
            search->FLastIP = 22;
            // As the README says: Add shows once the search has ended.
            expect(search->Searching() && search->Btn_Add->isHidden(), "Add hidden while searching");
            expect(QTest::qWaitFor([&] { return !search->Searching(); }, 30000), "search ended");
            expect(search->GridModel->rowCount() == 1, "the controller found");
            expect(!search->Btn_Add->isHidden(), "Add shown after the search");
            search->Btn_Add->click();
            return search->result();
        }
        if (auto *cards = dynamic_cast<TDW_CardConsoleForm *>(&d)) {
            cards->Btn_ToolBar_New->click();
            Type(cards->Edit_CardNo, QStringLiteral("00100001"));
            Type(cards->Edit_RoomNo, QStringLiteral("0101"));
            cards->Entrances->Btn_AddAll->click();
            cards->Chk_AutoDownload->setChecked(true);
            cards->Btn_ToolBar_Save->click();
            return QDialog::Rejected;
        }
        return QDialog::Rejected;
    };
    main->Btn_DW_DeviceConsole->click();
    EXPECT_TRUE(failures.isEmpty()) << failures.join("|").toStdString();
    EXPECT_EQ(Value("SELECT DeviceNo || '|' || DeviceName FROM DW_Device WHERE IP = '127.0.0.20'"),
              "020|020");
    main->Btn_DW_CardConsole->click();
    EXPECT_EQ(Opened, (QStringList{"TDW_DeviceConsoleForm", "TDW_DeviceManagementForm",
                                   "TDW_DeviceSearchForm", "TDW_CardConsoleForm"}));
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();

    // The rest of the demo: the controller holds the card, and its reader
    // reports it; the program answers and stores the pass.
    ASSERT_TRUE(run.RunRest()) << run.Error().toStdString();
    const QStringList answers = run.Answers();
    ASSERT_EQ(answers.size(), 3);
    EXPECT_TRUE(answers[0].startsWith("ok access controller 127.0.0.20: cards 1,"))
        << answers[0].toStdString();
    EXPECT_EQ(answers[1], "ok the PC answered the card pass of card 00100001 (room 0101, passed)");
    EXPECT_EQ(answers[2], "ok bye");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM DW_CardPass p JOIN DW_Device d ON d.DeviceID = p.DeviceID "
                    "WHERE p.CardNo = '00100001' AND p.Downloaded = 1 AND d.IP = '127.0.0.20'"),
              "1");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Value("SELECT COUNT(*) FROM DW_PassRecord r JOIN DW_Device d ON d.DeviceID = r.DeviceID "
                         "WHERE r.CardNo = '00100001' AND d.IP = '127.0.0.20'") == "1";
        },
        5000));

    main->MM_Management_Exit->trigger();
}

INSTANTIATE_TEST_SUITE_P(SQLite, KeyloftDemoTest, ::testing::Values(TDbEngine::SQLite), DbEngineName);

}  // namespace
