// The administration program's controls, offscreen, on both engines: every
// button and menu item of every window the program opens has a handler, or
// does nothing on purpose for a reason.
#include "stewardo_test_env.h"

#include "controlaudit.h"
#include "logindialog.h"
#include "sysmainform.h"

#include <QPushButton>
#include <QTest>

class ControlsTest : public StewardoProgramTest {
protected:
    // Every window the program opens, as the administrator opens them,
    // while the audit watches: the login dialog of the start, the main
    // window with its language menu, the account editor, the backup and
    // the data clear.
    void OpenEveryStewardoWindow(TControlAudit &audit)
    {
        // The login dialog: filled and pressed as the administrator does.
        audit.OnShown("TLoginForm", [](QWidget &w) {
            auto &login = static_cast<TLoginForm &>(w);
            EXPECT_TRUE(QTest::qWaitFor([&login] { return !login.isVisible(); }, 5000));
        });
        {
            TLoginDriver driver({{Db().Server, Db().Database, "Admin", "admin-pw"}});
            Program = StartStewardo();
        }
        ASSERT_TRUE(Program) << UI.BoxTexts().join('|').toStdString();
        TMainForm &main = *Program->MainForm;
        audit.Audit(&main);
        for (QPushButton *b : {main.Btn_UserManagement, main.Btn_DatabaseBackup, main.Btn_DataClear})
            b->click();
    }
};

TEST_P(ControlsTest, EveryControlOfEveryWindowHasAHandler)
{
    TControlAudit audit;
    ASSERT_NO_FATAL_FAILURE(OpenEveryStewardoWindow(audit));
    const QString problems = audit.Problems(
        {"TLoginForm", "TMainForm", "TSYSUserManagementForm", "TSYS_BackupForm", "TSYS_DataClearForm"});
    EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, ControlsTest, QUORVIN_DB_ENGINES, DbEngineName);
