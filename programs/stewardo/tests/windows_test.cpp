// The administration program as a user starts it and its windows,
// offscreen, on both engines: the start with a fresh home and the user's
// database settings through the function the program's main calls, the
// login dialog; the right check of each function, the dialogs each button
// opens, the account editor's widgets, the backup and data-clear dialogs,
// and the language menu.
#include "stewardo_test_env.h"
#include "guiapp.h"

#include "admin_strings.h"
#include "adminstartup.h"
#include "framework_strings.h"
#include "language.h"
#include "myapplication.h"
#include "quorvinini.h"
#include "sysbackupform.h"
#include "sysdataclearform.h"
#include "sysmainform.h"
#include "sysuser.h"
#include "sysusermanagementform.h"
#include "tipforms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Each test works the real widgets by clicks and keys, then checks the recorded message boxes, the
// dialogs opened, and the rows or files left behind. The program tests go through StartStewardo
// and its login dialog, while the tests on this fixture connect a TMyApplication themselves, log
// in and build one window on App->MainDB. UI holds state they all share: Boxes collects the
// messages and is cleared before a step whose boxes are counted, and Answers and FileAnswers must
// be filled before the click that asks. The language tests need no account and run on a temporary
// program folder, which TearDown has to undo for the tests that follow.
class WindowsTest : public AdminAccountsTest {
protected:
    void SetUp() override
    {
        AdminAccountsTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it is
        // tested again here. Without this the connection below would be tried with no database
        // prepared.
        if (IsSkipped() || HasFatalFailure())
            return;
        App = std::make_unique<TMyApplication>();
        ConnectSystemDatabase(App->MainDB, Db().Server, Db().Database, QStringLiteral("vorl_sa"));
    }
    // The windows are locals of the test bodies and are gone by the time this runs, so none of
    // them outlives the MainDB it was built on.
    void TearDown() override { App.reset(); }
    // The boxes are emptied after the login so that a test's first count starts at zero. The
    // ASSERT ends this helper only: after a refused login the test is marked as failed but its
    // body goes on.
    void LogIn(const char *userNo, const char *password)
    {
        ASSERT_TRUE(App->Login(QString::fromLatin1(userNo), QString::fromLatin1(password)));
        UI.Boxes.clear();
    }
    std::unique_ptr<TMyApplication> App;
};

TEST_P(StewardoProgramTest, StartsOnTheUsersDatabaseAndOpensItsFunctions)
{
    {
        // The login dialog is answered while StartStewardo is still running, so the driver must
        // exist before the call. The block ends its life before the next driver is made.
        TLoginDriver driver({{Db().Server, Db().Database, "Admin", "wrong"}});
        EXPECT_EQ(StartStewardo(), nullptr) << "the dialog closed after the refused password";
    }
    EXPECT_EQ(UI.BoxTexts(), QStringList{APP_TipUserorPassError});
    UI.Boxes.clear();
    {
        TLoginDriver driver({{Db().Server, Db().Database, "guard", "guard-pw"}});
        Program = StartStewardo();
    }
    ASSERT_TRUE(Program) << UI.BoxTexts().join('|').toStdString();
    EXPECT_FALSE(QFile::exists(Home->Home() + QStringLiteral(".local/share/quorvin/Quorvin.db")))
        << "the first start made no database of its own";
    TMainForm &main = *Program->MainForm;
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Stewardo"));
    EXPECT_EQ(Program->App->User()->UserNo, QStringLiteral("guard"));
    QStringList opened;
    // Replaces the running of a modal dialog, which would hold up the click until somebody closed
    // it. The name is noted and Rejected is returned, so the click comes straight back to the
    // test.
    main.ExecDialog = [&](QDialog &d) {
        opened << d.objectName();
        return int(QDialog::Rejected);
    };
    // Any account logs in; each function wants right 1.
    main.Btn_UserManagement->click();
    // The right string of guard begins with 0001. Its first character, right 1, is 0, so the click
    // ends in this box and ExecDialog is not reached.
    EXPECT_EQ(UI.BoxTexts(), QStringList{APP_Tip_NoRightEnter});
    EXPECT_TRUE(opened.isEmpty());
    // The reference main belongs to the program ended here, so the lines below reach the new
    // window through Program->MainForm. Home stays in place, which lets the next start find the
    // settings the earlier ones worked with.
    Program.reset();

    UI.Boxes.clear();
    {
        TLoginDriver driver({{QString(), QString(), "Admin", "admin-pw"}});
        Program = StartStewardo();
    }
    ASSERT_TRUE(Program) << UI.BoxTexts().join('|').toStdString();
    EXPECT_EQ(Program->App->ConnedDatabaseName(), Db().Database) << "the login dialog kept the last database";
    Program->MainForm->ExecDialog = [&](QDialog &d) {
        opened << d.objectName();
        return int(QDialog::Rejected);
    };
    Program->MainForm->Btn_UserManagement->click();
    // The list is shared by both starts and was still empty after the first, so its one entry
    // comes from Admin's click.
    EXPECT_EQ(opened, QStringList{"TSYSUserManagementForm"});
    EXPECT_TRUE(UI.Boxes.isEmpty()) << UI.BoxTexts().join('|').toStdString();
}

// StewardoProgramTest is defined in the shared header, but a parameterised suite runs only where
// it is instantiated, so this belongs with its tests. Each of them runs once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, StewardoProgramTest, QUORVIN_DB_ENGINES, DbEngineName);

// A machine where no program has made the database yet.
TEST(StewardoFirstStartTest, OnANewMachineTheStartMakesTheDatabaseAndLogsAdminIn)
{
    ExpectTheFirstStartMakesTheDatabase(StartStewardo);
}

TEST_P(WindowsTest, AccountWithoutRightOneOpensNoFunction)
{
    LogIn("guard", "guard-pw");
    TMainForm main;
    QStringList opened;
    main.ExecDialog = [&](QDialog &d) {
        opened << d.objectName();
        return int(QDialog::Rejected);
    };
    for (QPushButton *b : {main.Btn_UserManagement, main.Btn_DatabaseBackup, main.Btn_DataClear}) {
        // Cleared in each round, so that the single box counted below belongs to this button and
        // not to the one before.
        UI.Boxes.clear();
        b->click();
        ASSERT_EQ(UI.Boxes.size(), 1) << b->objectName().toStdString();
        EXPECT_EQ(UI.Boxes.first().Text, QStringLiteral("You haven't authorization"));
        EXPECT_EQ(UI.Boxes.first().Icon, TMsgIcon::Error);
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_P(WindowsTest, EscapeDoesNotEndTheProgram)
{
    LogIn("Admin", "admin-pw");
    TMainForm main;
    main.show();
    QTest::keyClick(&main, Qt::Key_Escape);
    // QDialog answers Escape with reject(), which would hide the window. Since result() is 0
    // before any answer and also after a reject, this visibility check is the one that tells the
    // two apart.
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(main.result(), 0);
}

TEST_P(WindowsTest, EachButtonOpensItsDialogAfterTheRightCheck)
{
    LogIn("Admin", "admin-pw");
    TMainForm main;
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Stewardo"));
    QStringList opened;
    main.ExecDialog = [&](QDialog &d) {
        opened << d.objectName() + QLatin1Char('|') + d.windowTitle();
        return int(QDialog::Rejected);
    };
    main.Btn_UserManagement->click();
    main.Btn_DatabaseBackup->click();
    main.Btn_DataClear->click();
    // The parentheses around the list are needed: the preprocessor does not treat braces as
    // grouping, so the commas inside would split it into several macro arguments. One comparison
    // covers the order, the names and the titles.
    EXPECT_EQ(opened, (QStringList{"TSYSUserManagementForm|Account Management",
                                   "TSYS_BackupForm|Database Backup", "TSYS_DataClearForm|Clear Data"}));
    EXPECT_TRUE(UI.Boxes.isEmpty());

    // Right 1 taken away while the program runs: the next use is refused.
    Conn().ExecSQL("UPDATE SYS_User SET RightStr = ? WHERE UserNo = 'Admin'", {QString(200, '0')});
    // The UPDATE went straight to the table and the program was not told. A refusal here therefore
    // shows that the right is read anew at each use and not remembered from the login.
    main.Btn_DataClear->click();
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes.first().Text, APP_Tip_NoRightEnter);
    EXPECT_EQ(opened.size(), 3);
}

// The account editor holds a list and still has the fixed border of every
// window: no resize handle strip along its bottom edge.
TEST_P(WindowsTest, AccountEditorHasAFixedBorder)
{
    LogIn("Admin", "admin-pw");
    TSYSUserManagementForm form(App->MainDB, App->User()->UserID);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Account Management"));
    // Equal smallest and largest sizes are what keep the user from resizing a window. The size
    // grip is a separate property of QDialog, so it is checked on its own.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.isSizeGripEnabled());
}

TEST_P(WindowsTest, AccountEditorWidgetsFollowTheAccount)
{
    LogIn("Admin", "admin-pw");
    TSYSUserManagementForm form(App->MainDB, App->User()->UserID);
    ASSERT_EQ(form.LB_User->count(), 2);
    EXPECT_EQ(form.LB_User->item(0)->text(), QStringLiteral("Admin(Admin)"));
    EXPECT_EQ(form.LB_User->currentRow(), 0);
    EXPECT_TRUE(form.Edit_AcctID->isReadOnly());
    EXPECT_TRUE(form.Edit_AcctName->isReadOnly());
    EXPECT_FALSE(form.Edit_Password->isReadOnly());
    // Box i stands for character i of the right string: box 0 is right 1, and box 3 is the one
    // that guard's 0001 ticks further down. With box 0 disabled, right 1 can't be taken from Admin
    // here.
    EXPECT_FALSE(form.Chk_Authorization[0]->isEnabled());
    EXPECT_EQ(form.Chk_Authorization[3]->text(), QStringLiteral("Wardrun"));
    EXPECT_TRUE(form.Chk_Authorization[4]->isHidden());

    form.Btn_Delete->click();
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes.first().Text, QStringLiteral("Can't delete system account!"));

    form.LB_User->setCurrentRow(1);
    EXPECT_EQ(form.Edit_AcctID->text(), QStringLiteral("guard"));
    EXPECT_FALSE(form.Edit_AcctID->isReadOnly());
    EXPECT_TRUE(form.Chk_Authorization[3]->isChecked());
    // Selecting everything makes the first key replace the old name. Typing goes the way a user's
    // input does, while setText would not emit textEdited.
    form.Edit_AcctName->selectAll();
    QTest::keyClicks(form.Edit_AcctName, QStringLiteral("Night"));
    // Ticks the third box, which turns guard's 0001 into 0011, the value read back from the
    // database at the end.
    QTest::mouseClick(form.Chk_Authorization[2], Qt::LeftButton);
    EXPECT_TRUE(form.Model().DataChanged());

    // A clash keeps the window open with its error; fixed, Close saves.
    form.Edit_AcctID->selectAll();
    QTest::keyClicks(form.Edit_AcctID, QStringLiteral("Admin"));
    UI.Boxes.clear();
    // open() shows the dialog without waiting for it, unlike exec(), so the test can go on to
    // click and see whether the window stays.
    form.open();
    form.Btn_Close->click();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes.first().Text, APP_SYS_AcctIDExists);
    form.Edit_AcctID->selectAll();
    QTest::keyClicks(form.Edit_AcctID, QStringLiteral("night"));
    form.Btn_Close->click();
    EXPECT_FALSE(form.isVisible());
    // Looks the account up through the test's own connection under its new number, so the check
    // does not depend on what the editor holds in memory.
    auto u = TSYS_UserBizObject(Conn()).GetUser(QStringLiteral("night"));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->UserName, QStringLiteral("Night"));
    EXPECT_EQ(u->RightStr.left(4), QStringLiteral("0011"));
}

TEST_P(WindowsTest, BackupDialogWritesTheFileAndSaysHowToRestore)
{
    LogIn("Admin", "admin-pw");
    QTemporaryDir dir;
    TSYS_BackupForm form(App->MainDB);
    EXPECT_TRUE(form.Label_Restore->text().contains(
        Engine() == TDbEngine::SQLite ? QStringLiteral("copy") : QStringLiteral("pg_restore")));
    form.Btn_OK->click();
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes.first().Text, QStringLiteral("Please input backup file"));

    // The answer has no extension on purpose: Browse itself has to turn nightly into nightly.QBK
    // before the name reaches the edit field.
    UI.FileAnswers = {dir.filePath(QStringLiteral("nightly"))};
    form.Btn_Browse->click();
    EXPECT_EQ(form.Edit_FileName->text(), dir.filePath(QStringLiteral("nightly.QBK")));
    UI.Boxes.clear();
    form.open();
    form.Btn_OK->click();
    // The backup runs from a timer with its progress shown.
    EXPECT_TRUE(UI.Boxes.isEmpty());
    EXPECT_FALSE(form.Btn_OK->isEnabled());
    // The wait is also what runs the event loop, and without it the backup's timer would never
    // fire. It returns as soon as the backup ends; 60000 ms is only the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Running(); }, 60000));
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes.first().Text, QStringLiteral("Backup successed!"));
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("nightly.QBK"))).size(), 0);

    // A failure names the cause and keeps the dialog open.
    form.open();
    form.Edit_FileName->setText(dir.filePath(QStringLiteral("missing/x.QBK")));
    UI.Boxes.clear();
    form.Btn_OK->click();
    // No wait comes before this count: a missing folder is reported within the click itself.
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_TRUE(UI.Boxes.first().Text.startsWith(APP_SYS_Tip_BackupFailed + QLatin1Char('\n')));
    EXPECT_TRUE(UI.Boxes.first().Text.contains(QStringLiteral("no such folder")));
    EXPECT_TRUE(form.isVisible());
}

// A name typed without an extension is written as a .QBK file, and the box
// shows that name; a name with its own extension keeps it.
TEST_P(WindowsTest, BackupDialogGivesATypedNameTheExtension)
{
    LogIn("Admin", "admin-pw");
    QTemporaryDir dir;
    const struct {
        const char *Typed, *Written;
    } cases[] = {{"bk1", "bk1.QBK"}, {"bk2.QBK", "bk2.QBK"}, {"bk3.old", "bk3.old"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        TSYS_BackupForm form(App->MainDB);
        form.open();
        form.Edit_FileName->setFocus();
        QTest::keyClicks(form.Edit_FileName, dir.filePath(QLatin1String(c.Typed)));
        UI.Boxes.clear();
        // Return in the edit field has to start the backup just as the OK button does, so the
        // button is not clicked here.
        QTest::keyClick(form.Edit_FileName, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Running(); }, 60000));
        ASSERT_EQ(UI.Boxes.size(), 1);
        EXPECT_EQ(UI.Boxes.first().Text, QStringLiteral("Backup successed!"));
        EXPECT_EQ(form.Edit_FileName->text(), dir.filePath(QLatin1String(c.Written)));
        EXPECT_GT(QFileInfo(dir.filePath(QLatin1String(c.Written))).size(), 0);
        // Only bk1 gets a new name, and then no file may be left under the typed one. For bk2.QBK
        // and bk3.old the typed name is the backup itself, so the check would not hold.
        if (QLatin1String(c.Typed) != QLatin1String(c.Written)) {
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QLatin1String(c.Typed))));
        }
    }
}

// A pg_dump that hangs after its first table: the dialog keeps running
// its loop with the progress shown; Escape cancels the backup and the
// dialog stays; the time limit stops the next try with its message.
TEST_P(WindowsTest, BackupDialogCancelsAndStopsAtTheTimeLimit)
{
    if (Engine() != TDbEngine::PostgreSQL)
        GTEST_SKIP() << "pg_dump is only run for PostgreSQL";
    LogIn("Admin", "admin-pw");
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("slow_pg_dump"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The line on standard error imitates pg_dump's progress output. With exec the sleep takes
        // the place of the shell, so stopping the process stops the sleep too and leaves no child
        // behind. Its 120 seconds outlast the waits below, so the script can't end by itself
        // first.
        f.write(
            "#!/bin/sh\necho 'pg_dump: dumping contents of table \"public.sys_user\"' >&2\nexec sleep 120\n");
        // Closed before it is run, because the text may still be buffered and Linux refuses to
        // execute a file that is open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("QUORVIN_PG_DUMP", QFile::encodeName(script));
    // A destructor clears the variable on every way out, including the return of a failed ASSERT,
    // so later tests don't run the slow script.
    const struct TUnset {
        ~TUnset() { qunsetenv("QUORVIN_PG_DUMP"); }
    } unset;
    TSYS_BackupForm form(App->MainDB);
    form.Edit_FileName->setText(dir.filePath(QStringLiteral("x.QBK")));
    form.open();
    form.Btn_OK->click();
    ASSERT_TRUE(form.Running());
    EXPECT_TRUE(form.ProgressBar->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ProgressBar->value() > 0; }, 10000));
    EXPECT_TRUE(UI.Boxes.isEmpty());
    QTest::keyClick(&form, Qt::Key_Escape);
    // Checked without a wait in between: the cancel has finished by the time the key press
    // returns. The dialog must then be ready for another try, which the second half makes with the
    // same form and file name.
    EXPECT_FALSE(form.Running());
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes.first().Text, APP_SYS_Tip_BackupCancelled);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Btn_OK->isEnabled());

    UI.Boxes.clear();
    // Set before the click that starts the next try. One second is far below the script's 120, so
    // the limit is what ends it.
    form.TimeLimitSec = 1;
    form.Btn_OK->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Running(); }, 30000));
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes.first().Text,
              APP_SYS_Tip_BackupFailed + QLatin1Char('\n') + APP_SYS_Tip_BackupTimeLimit);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.QBK"))));
}

TEST_P(WindowsTest, DataClearDialogChecksAsksAndClears)
{
    LogIn("Admin", "admin-pw");
    for (const char *stamp :
         {"2026-04-01 00:00:00.000", "2026-04-01 23:59:59.999", "2026-04-02 00:00:00.000"}) {
        // Being static, the counter runs on through the loop and through the test's later run on
        // another engine. The first run gives J1, A2, J3, A4, J5 and A6, so no CapID repeats.
        static int n = 0;
        Conn().ExecSQL("INSERT INTO Wardrun_Cap (CapID, CapTime, FileType) VALUES (?, ?, 'JPG')",
                       {QStringLiteral("J%1").arg(++n), At(stamp)});
        Conn().ExecSQL("INSERT INTO Wardrun_Cap (CapID, CapTime, FileType) VALUES (?, ?, 'AV')",
                       {QStringLiteral("A%1").arg(++n), At(stamp)});
    }
    TSYS_DataClearForm form(App->MainDB);
    form.Job.TipMs = 0;
    form.Job.PauseMs = 0;
    QStringList tips;
    form.Edit_ClearDate_Start->setDate(QDate(2026, 4, 2));
    form.Edit_ClearDate_End->setDate(QDate(2026, 4, 1));
    form.Chk_ClearCapture->setChecked(true);
    form.Btn_Clear->click();
    ASSERT_EQ(UI.Boxes.size(), 1);  // refused before the question
    EXPECT_EQ(UI.Boxes.first().Text, QStringLiteral("Invalid date range"));

    // A QDateEdit always holds some date, so leaving it empty takes the form's own helper.
    TSYS_DataClearForm::SetEmpty(form.Edit_ClearDate_Start);
    UI.Boxes.clear();
    form.Btn_Clear->click();
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes.first().Text, APP_SYS_Tip_InputClearDate);

    form.Edit_ClearDate_Start->setDate(QDate(2026, 4, 1));
    UI.Boxes.clear();
    UI.Answers = {TMsgResult::No};
    form.Btn_Clear->click();
    // Three times with two file types each make six rows, and after No all of them are still
    // there.
    EXPECT_EQ(Rows("Wardrun_Cap"), 6);

    UI.Boxes.clear();
    UI.Answers = {TMsgResult::Yes};
    // The steps run from timers: the click returns at once, the dialog
    // taking no input until the clear has finished.
    QObject::connect(form.Steps, &TTipSteps::Finished, &form,
                     [&] { tips << GetTipForm()->Label_Tip->text(); });
    form.Btn_Clear->click();
    // The test has not gone back to the event loop since the click, so the clear is still under
    // way and the form is locked.
    EXPECT_TRUE(form.Steps->Running());
    EXPECT_FALSE(form.isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Steps->Running(); }, 30000));
    EXPECT_TRUE(form.isEnabled());
    ASSERT_EQ(UI.Boxes.size(), 2);
    EXPECT_EQ(UI.Boxes.at(0).Text, QStringLiteral("Do you want to clear data?"));
    EXPECT_EQ(UI.Boxes.at(1).Text, QStringLiteral("Clear succeed!"));
    EXPECT_EQ(tips, QStringList{QStringLiteral("Deleting captures ...")});
    // Both dates are 1 April and the end day counts in full: the rows at 00:00:00.000 and
    // 23:59:59.999 go, and the one at midnight of 2 April stays. The AV rows keep all three, since
    // only the capture box was ticked.
    EXPECT_EQ(Rows("Wardrun_Cap", "FileType = 'JPG'"), 1);  // the next day's midnight
    EXPECT_EQ(Rows("Wardrun_Cap", "FileType = 'AV'"), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, WindowsTest, QUORVIN_DB_ENGINES, DbEngineName);

// The language menu on a program folder of the test's own.
class LanguageMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        FOldHome = qgetenv("QUORVIN_HOME");
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        // The English texts come from the real program folder, so the copy uses the saved path and
        // is made before QUORVIN_HOME is pointed elsewhere.
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(FOldHome) + QStringLiteral("/Quorvin.ENU"),
                                Home.filePath(QStringLiteral("Quorvin.ENU"))));
        // The file starts with a UTF-8 byte order mark, directly before the key whose text the
        // test looks for, so a reader that kept the mark would miss it. The literal is split
        // because the A of APP is a hex digit and would otherwise be read as part of the \xBF
        // escape.
        Write("Quorvin.DEU", "\xEF\xBB\xBF"
                             "APP_SYS_Btn_Backup=Datensicherung\r\nAPP_SYSMainCaption=Stewardo\r\n");
        Write("Quorvin.ini", "IP=127.0.0.241\r\n; kept\r\nLanguage=XYZ\r\nOther=1\r\n");
        qputenv("QUORVIN_HOME", Home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", Home.filePath(QStringLiteral("config")).toLocal8Bit());
    }
    void TearDown() override
    {
        // Done while the variables still name the temporary folder. Only then are they put back,
        // and InitAdminApp comes last because it reads the folder they name.
        SwitchAdminLanguage(QStringLiteral("ENU"));
        Restore("QUORVIN_HOME", FOldHome);
        Restore("XDG_CONFIG_HOME", FOldConfig);
        InitAdminApp();  // reads the real program folder again, writes nothing
    }
    static void Restore(const char *name, const QByteArray &value)
    {
        // Null means that the variable was not set at all, so it is removed again. One that was
        // set but empty is not null and gets its empty value back.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    void Write(const char *name, const QByteArray &text)
    {
        QFile f(Home.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QStringList Visible(TMainForm &main)
    {
        // The signal is sent by hand because the items are shown or hidden when the menu is about
        // to open. No popup is needed, as an action's visibility is its own flag.
        emit main.pop_Language->aboutToShow();
        QStringList out;
        for (const QString &code : TMainForm::MenuCodes())
            if (main.LanguageItem(code)->isVisible())
                out << code;
        return out;
    }
    QTemporaryDir Home;
    QByteArray FOldHome, FOldConfig;
};

TEST_F(LanguageMenuTest, OnlyLanguagesWithAFileAreOfferedAndTheSwitchKeepsOtherLines)
{
    // Has to come after SetUp has redirected the variables and before the window is built, so that
    // the window starts from the test's folder.
    InitAdminApp();
    TMainForm main;
    EXPECT_EQ(Visible(main), (QStringList{"ENU", "DEU"}));
    EXPECT_TRUE(main.LanguageItem("ENU")->isChecked());  // XYZ is no language
    EXPECT_EQ(main.LanguageItem("DEU")->text(), QStringLiteral("German"));

    main.LanguageItem("DEU")->trigger();
    EXPECT_EQ(main.Btn_DatabaseBackup->text(), QStringLiteral("Datensicherung"));
    EXPECT_TRUE(main.LanguageItem("DEU")->isChecked());
    QFile ini(Home.filePath(QStringLiteral("Quorvin.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Compares the whole file byte for byte: only the Language value may change, while the
    // comment, the other keys, their order and the CRLF line ends stay. The file is opened without
    // the Text flag, so line ends are not converted.
    EXPECT_EQ(ini.readAll(), QByteArray("IP=127.0.0.241\r\n; kept\r\nLanguage=DEU\r\nOther=1\r\n"));

    // Deleted while the program runs: hidden at the next opening.
    QFile::remove(Home.filePath(QStringLiteral("Quorvin.DEU")));
    EXPECT_EQ(Visible(main), QStringList{"ENU"});
    // German is still the language in use although its file is gone and its item hidden, and going
    // back to English must work from there.
    main.LanguageItem("ENU")->trigger();
    EXPECT_EQ(main.Btn_DatabaseBackup->text(), QStringLiteral("Database Backup"));
}

TEST(LanguageMenu, PressedItemOfACode)
{
    // The item is worked out from the code alone, with no program folder set up, so CUS and CHT
    // give their own items without any file. An unknown code such as XYZ falls back to ENU, and
    // sky is matched in capitals as SKY.
    const std::pair<const char *, const char *> cases[] = {{"ENU", "ENU"}, {"XYZ", "ENU"}, {"", "ENU"},
                                                           {"CUS", "CUS"}, {"DEU", "DEU"}, {"CHT", "CHT"},
                                                           {"sky", "SKY"}};
    for (const auto &[code, pressed] : cases)
        EXPECT_EQ(TMainForm::PressedCode(QString::fromLatin1(code)), QString::fromLatin1(pressed)) << code;
}
