#pragma once
// Shared by the application-module and base-form tests: one
// TGuardedApplication for the test program (so that an aborted handler ends
// in the event dispatch as in the programs), the suite settings and the
// per-user configuration in a temporary folder, a database with accounts,
// and a driver that fills and presses the login dialog.

#include "appmessage.h"
#include "dbtestenv.h"
#include "guiapp.h"
#include "myapplication.h"
#include "sysuser.h"
#include "testhome.h"

#include <QFile>
#include <QStringList>

#include <functional>
#include <memory>

class TLoginForm;

// The temporary folder that XDG_CONFIG_HOME and the suite settings point at
// (and XDG_STATE_HOME, at its "state" folder: the debug logs).
QString TestConfigDir();

// A benchmark's start: the test application, and TestConfigDir() empty.
void FreshBenchApplication();

// Points the configuration at TestConfigDir() and asks for the guarded
// application; including this header does it before the first test.
bool UseAppTestEnvironment();
namespace {
[[maybe_unused]] const bool kQuorvinAppTestEnv = UseAppTestEnvironment();
}

// A database of the given schema with the accounts "op" (rights 1111),
// "card" (card management only) and "noright" (none), password "secret1".
class TAppDbTest : public TDbEngineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Adds an account; the password is stored hashed.
    void AddUser(const QString &userNo, const QString &rights, const QString &password);
    // For a test that starts a program as a user does: no module of the
    // test's own (the program makes its own), a fresh home whose database
    // settings name this database and whose program folder holds
    // "Quorvin.ini" with quorvinIni (none when null: the test writes it
    // as the user would), and a closing main window that does not
    // end the test program's loop. The home goes after the module.
    void StartInFreshHome(const QByteArray &quorvinIni);

    std::unique_ptr<TMyApplication> FApp;
    std::unique_ptr<TTestHome> Home;
};

// A test that starts a program as a user does, through the function its
// main calls (StartKeyloft, StartRigbench, StartWardrun), on a database of
// TBase (a TAppDbTest): before each test a fresh home (StartInFreshHome)
// whose "Quorvin.ini" holds QuorvinIni(), the PC on its loopback address
// (none when null: the test writes it as the user would). The program the
// test started goes first at the end, with everything it wired.
template <class TBase, class TProgram>
class TProgramTest : public TBase {
protected:
    virtual QByteArray QuorvinIni() const { return QByteArrayLiteral("IP=127.0.0.241\r\n"); }
    void SetUp() override
    {
        TBase::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        this->StartInFreshHome(QuorvinIni());
    }
    void TearDown() override
    {
        Program.reset();
        TBase::TearDown();
    }

    std::unique_ptr<TProgram> Program;
};

// One press of Login: the four boxes (a null text leaves a box as it is).
struct TLoginStep {
    QString Server, Database, UserNo, Password;
};

// While alive, fills and presses the login dialog once per step whenever it
// is shown and idle; with no step left it closes the dialog.
class TLoginDriver {
public:
    explicit TLoginDriver(QList<TLoginStep> steps);
    ~TLoginDriver();
    int StepsLeft() const { return int(FSteps.size()); }

private:
    QList<TLoginStep> FSteps;
    class QTimer *FTimer;
    int FIdleTicks = 0;
};

// The first start's window as a user answers it on a new machine: the
// Admin password typed into both boxes, then OK (once, the next time it
// shows).
void AnswerFirstStart(const QString &adminPassword);

// A program started on a machine where no program has made the database
// yet (a fresh home without database settings, the PC on its loopback
// address), through start (StartKeyloft...): its first start's window is
// answered, and the program must come up with Admin logged in on the
// embedded database it made, the login dialog unseen (it would be closed).
template <class TStart>
void ExpectTheFirstStartMakesTheDatabase(TStart start)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TTestHome home;
    ASSERT_TRUE(home.WriteProgramFile(QStringLiteral("Quorvin.ini"), "IP=127.0.0.241\r\n"));
    AnswerFirstStart(QStringLiteral("first pass"));
    decltype(start()) program;
    {
        TLoginDriver closesTheDialog({});
        program = start();
    }
    ASSERT_TRUE(program) << ui.BoxTexts().join('|').toStdString();
    EXPECT_EQ(program->App->User()->UserNo, QStringLiteral("Admin"));
    EXPECT_TRUE(QFile::exists(home.Home() + QStringLiteral(".local/share/quorvin/Quorvin.db")));
}
