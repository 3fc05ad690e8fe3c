// The first start and the init tool's settings: with no database settings
// yet, a program asks the Admin password in a window, makes the embedded
// database with the init tool beside it and logs in with that password;
// the login offers what the init tool wrote unless the user chose another
// database since.
#include "apptestenv.h"
#include "dbtestenv.h"

#include "appmessage.h"
#include "bmpbutton.h"
#include "dbsettings.h"
#include "firstrun.h"
#include "firststartform.h"
#include "framework_strings.h"
#include "logindialog.h"
#include "myapplication.h"
#include "programstart.h"
#include "sysuser.h"
#include "uilog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString InitTool()
{
    return qEnvironmentVariable("QUORVIN_HOME") + QStringLiteral("/quorvin-dbinit");
}

// A fresh home: no suite settings, no database settings, the embedded
// database's folder in `dir`.
void FreshHome(const QTemporaryDir &dir)
{
    QDir(TestConfigDir()).removeRecursively();
    QDir().mkpath(TestConfigDir());
    qunsetenv("QUORVIN_DB_SETTINGS");
    qputenv("QUORVIN_DATA_DIR", dir.filePath("data").toLocal8Bit());
}

QString SettingsFile()
{
    return DefaultDbSettingsPath();
}

// What the first start's window is answered with: both boxes typed, then
// a button pressed.
struct TFormStep {
    QString New, Confirm;
    enum TPress { OK, Cancel, Close } Press = OK;
};

// While alive, answers each showing of the first start's window, one step
// whenever it is idle, as a user would: keys into the boxes, a click on a
// button. Counts the windows it saw.
class TFirstStartDriver {
public:
    explicit TFirstStartDriver(QList<TFormStep> steps) : FSteps(std::move(steps))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start(10);
    }
    int Shown = 0;
    int StepsLeft() const { return int(FSteps.size()); }
    // Checked before each step after the first, while the window is open.
    std::function<void()> BetweenSteps;

private:
    void Tick()
    {
        auto *form = qobject_cast<TFirstStartForm *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible())
            return;
        if (!form->property("seen").toBool()) {
            form->setProperty("seen", true);
            ++Shown;
        } else if (BetweenSteps) {
            BetweenSteps();
        }
        if (FSteps.isEmpty()) {
            QTest::mouseClick(form->ImgBtn_Close, Qt::LeftButton);
            return;
        }
        const TFormStep s = FSteps.takeFirst();
        const std::pair<QLineEdit *, QString> boxes[] = {{form->Edit_NewPassword, s.New},
                                                         {form->Edit_ConfirmPassword, s.Confirm}};
        for (const auto &[box, text] : boxes) {
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, text);
        }
        switch (s.Press) {
        case TFormStep::OK:
            QTest::mouseClick(form->Btn_OK, Qt::LeftButton);
            break;
        case TFormStep::Cancel:
            QTest::mouseClick(form->Btn_Cancel, Qt::LeftButton);
            break;
        case TFormStep::Close:
            QTest::mouseClick(form->ImgBtn_Close, Qt::LeftButton);
            break;
        }
    }

    QList<TFormStep> FSteps;
    QTimer FTimer;
};

// Everything the process writes to its standard output and error while
// alive (the init tool's too, were it handed our terminal).
class TOutputCapture {
public:
    TOutputCapture()
    {
        FFile.open();
        fflush(stdout);
        fflush(stderr);
        FOut = ::dup(1);
        FErr = ::dup(2);
        ::dup2(FFile.handle(), 1);
        ::dup2(FFile.handle(), 2);
    }
    ~TOutputCapture() { Stop(); }
    QString Stop()
    {
        if (FOut >= 0) {
            fflush(stdout);
            fflush(stderr);
            ::dup2(FOut, 1);
            ::dup2(FErr, 2);
            ::close(FOut);
            ::close(FErr);
            FOut = FErr = -1;
            FFile.seek(0);
            FText = QString::fromUtf8(FFile.readAll());
        }
        return FText;
    }

private:
    QTemporaryFile FFile;
    int FOut = -1, FErr = -1;
    QString FText;
};

bool AdminVerifies(const TFirstRunResult &first, const QString &password)
{
    TMyADOConnection conn;
    ConnectSystemDatabase(conn, first.Server, first.Database, QString());
    auto admin = TSYS_UserBizObject(conn).GetUser(QStringLiteral("Admin"));
    return admin && admin->RightStr == AdminRightStr() && IsPasswordHashed(admin->Password) &&
           VerifyPassword(password, admin->Password);
}
}  // namespace

TEST(FirstRun, TheWindowSetsTheAdminPasswordAndTheLoginUsesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFileInfo(InitTool()).isExecutable()) << InitTool().toStdString();
    FreshHome(dir);
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);

    TFirstStartDriver driver({{"secret1", "secret2"}, {"12345", "12345"}, {"good pass", "good pass"}});
    // Nothing is made while the window refuses a password.
    driver.BetweenSteps = [&] {
        EXPECT_FALSE(QFileInfo::exists(SettingsFile()));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("data/Quorvin.db")));
    };
    TOutputCapture output;
    const TFirstRunResult first = PrepareFirstStart("firstrun_test", InitTool());
    const QString printed = output.Stop();
    ASSERT_TRUE(first.Created) << first.Error.toStdString();
    EXPECT_EQ(driver.Shown, 1);
    EXPECT_EQ(driver.StepsLeft(), 0);
    EXPECT_EQ(ui.BoxTexts(), (QStringList{APP_SYS_PasswordConfirmError, APP_SYS_PasswordLenError}));
    // Nothing printed, and the password went nowhere but to the tool.
    EXPECT_FALSE(printed.contains("good pass")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("Admin password")) << printed.toStdString();
    EXPECT_TRUE(AdminVerifies(first, "good pass"));
    // The database holds the password hashes: nobody else may read it.
    for (const QString &f : {dir.filePath("data/Quorvin.db"), SettingsFile()})
        EXPECT_EQ(QFileInfo(f).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions{})
            << f.toStdString();
    {
        TMyADOConnection conn;
        ConnectSystemDatabase(conn, first.Server, first.Database, QString());
        // The console's and the access tables came with it.
        EXPECT_TRUE(conn.TableExists(QStringLiteral("Wardrun_Cap")));
        EXPECT_TRUE(conn.TableExists(QStringLiteral("DW_PassRecord")));
    }

    // The login that follows is made with that password, the dialog unseen.
    {
        TMyApplication app;
        app.LoginRightID = 4;
        int dialogs = 0;
        app.OnLoginFormShow = [&](TLoginForm &) { ++dialogs; };
        TLoginDriver login({});
        ASSERT_TRUE(app.DoLogin()) << ui.BoxTexts().join('|').toStdString();
        ASSERT_NE(app.User(), nullptr);
        EXPECT_EQ(app.User()->UserNo, QStringLiteral("Admin"));
        EXPECT_EQ(dialogs, 0);
        EXPECT_EQ(app.GetLastUserNo(), QStringLiteral("Admin"));
    }
    // Only once: the next login asks.
    EXPECT_FALSE(TakeFirstStartLogin());

    // The next start finds the settings and asks nothing.
    {
        TFirstStartDriver again({});
        const TFirstRunResult next = PrepareFirstStart("firstrun_test", QStringLiteral("/nonexistent/tool"));
        EXPECT_FALSE(next.Created);
        EXPECT_TRUE(next.Error.isEmpty());
        EXPECT_EQ(next.Database, QStringLiteral("Quorvin"));
        EXPECT_EQ(again.Shown, 0);
    }

    // A database whose settings file went keeps its Admin password: the
    // settings come back without a question.
    ASSERT_TRUE(QFile::remove(SettingsFile()));
    {
        TFirstStartDriver again({});
        const TFirstRunResult restored = PrepareFirstStart("firstrun_test", InitTool());
        EXPECT_TRUE(restored.Created) << restored.Error.toStdString();
        EXPECT_EQ(again.Shown, 0);
        EXPECT_FALSE(TakeFirstStartLogin());
        EXPECT_TRUE(AdminVerifies(restored, "good pass"));
    }
    qunsetenv("QUORVIN_DATA_DIR");
}

TEST(FirstRun, CancelMakesNothingAndTheNextStartAsksAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FreshHome(dir);
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    const TFormStep::TPress presses[] = {TFormStep::Cancel, TFormStep::Close};
    for (TFormStep::TPress press : presses) {
        TFirstStartDriver driver({{"good pass", "good pass", press}});
        const TFirstRunResult r = PrepareFirstStart("firstrun_test", InitTool());
        EXPECT_EQ(driver.Shown, 1);
        EXPECT_TRUE(r.Cancelled);
        EXPECT_FALSE(r.Created);
        EXPECT_FALSE(QFileInfo::exists(SettingsFile()));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("data")));
        EXPECT_FALSE(TakeFirstStartLogin());
    }
    EXPECT_TRUE(ui.Boxes.isEmpty());

    // Without the init tool nothing is asked; the box says why.
    TFirstStartDriver driver({});
    const TFirstRunResult failed = PrepareFirstStart("firstrun_test", QStringLiteral("/nonexistent/tool"));
    EXPECT_EQ(driver.Shown, 0);
    EXPECT_FALSE(failed.Created);
    EXPECT_EQ(ui.BoxTexts(),
              QStringList{APP_FirstStart_CreateError + QStringLiteral(":\n/nonexistent/tool was not found")});
    EXPECT_FALSE(OpenSuiteSettings()->contains(QStringLiteral("Loginfo/UserNo")));
    qunsetenv("QUORVIN_DATA_DIR");
}

namespace {
// quorvin-dbinit as an installer runs it, the password on its input.
void RunDbInit(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(InitTool(), args + QStringList{QStringLiteral("--admin-password-stdin")});
    ASSERT_TRUE(p.waitForStarted());
    p.write("secret1\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}

struct TOffered {
    QString Server, Database;
};

// One start of a program: the login dialog's server and database as it
// shows them, and a login there as Admin (boxes left as offered, or set to
// `typed`).
TOffered LoginAsAdmin(const TOffered &typed = {})
{
    TMyApplication app;
    TOffered shown;
    app.OnLoginFormShow = [&](TLoginForm &form) {
        shown = {form.Edit_ServerName->text(), form.Edit_DBName->text()};
    };
    TLoginDriver driver({{typed.Server, typed.Database, QStringLiteral("Admin"), QStringLiteral("secret1")}});
    EXPECT_TRUE(app.DoLogin());
    EXPECT_EQ(app.ConnedServerName(), typed.Server.isNull() ? shown.Server : typed.Server);
    return shown;
}

// The permission bits of path; 0 when it is not there.
unsigned FileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
}

// The umask 000 while it lives, the one before after it.
struct TUmaskZero {
    mode_t Before = ::umask(0);
    ~TUmaskZero() { ::umask(Before); }
};
}  // namespace

// The init tool makes the folders it needs (the database's, the settings
// file's) its user's alone whatever the umask, and leaves a folder that is
// there as it was: one a database server shares with its group, say.
TEST(FirstRun, TheInitToolMakesItsFoldersPrivateAndLeavesTheOnesThatAreThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FreshHome(dir);
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0750);
    const TUmaskZero umaskZero;
    RunDbInit({"--server", dir.filePath("new/site"), "--database", "Tower", "--settings",
               shared + "/database.conf"});
    EXPECT_EQ(FileMode(shared), 0750u);
    EXPECT_EQ(FileMode(shared + "/database.conf"), 0600u);
    EXPECT_EQ(FileMode(dir.filePath("new")), 0700u);
    EXPECT_EQ(FileMode(dir.filePath("new/site")), 0700u);

    RunDbInit(
        {"--server", shared, "--database", "Annex", "--settings", dir.filePath("conf/more/other.conf")});
    EXPECT_EQ(FileMode(shared), 0750u);
    EXPECT_EQ(FileMode(dir.filePath("conf")), 0700u);
    EXPECT_EQ(FileMode(dir.filePath("conf/more")), 0700u);
    qunsetenv("QUORVIN_DATA_DIR");
}

// The embedded database holds the account hashes: it and the writers'
// file beside it (where the writers that wait say so) are their user's
// alone whatever the umask; a writers' file an older version left readable
// is made so at the next connection.
TEST(FirstRun, TheDatabaseAndItsWritersFileAreTheirUsersAloneWhateverTheUmask)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FreshHome(dir);
    const TUmaskZero umaskZero;
    const QString site = dir.filePath("site");
    RunDbInit({"--server", site, "--database", "Tower", "--settings", dir.filePath("database.conf")});
    const QString db = site + "/Tower.db", writers = db + "-writers";
    EXPECT_EQ(FileMode(db), 0600u);
    EXPECT_EQ(FileMode(writers), 0600u);
    ::chmod(QFile::encodeName(writers).constData(), 0644);
    {
        TMyADOConnection conn;
        ConnectSystemDatabase(conn, site, QStringLiteral("Tower"), QString());
    }
    EXPECT_EQ(FileMode(writers), 0600u);
    qunsetenv("QUORVIN_DATA_DIR");
}

// A database settings file that is no such file (a device that never
// ends, a pipe nobody writes to, a file far too large) ends the start at
// once, before any window, with a box that names the file and what is
// wrong with it; nothing is made or written over.
TEST(FirstRun, ADatabaseSettingsFileThatCannotBeReadEndsTheStartWithItsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FreshHome(dir);
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    const QString pipe = dir.filePath("pipe.conf"), big = dir.filePath("big.conf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Server=/elsewhere\n");
        ASSERT_TRUE(f.resize(50 * 1024 * 1024));
    }
    const struct {
        const char *Name;
        QString Path;
        QString Reason;
    } cases[] = {
        {"/dev/zero", QStringLiteral("/dev/zero"), APP_Tip_NotARegularFile},
        {"a pipe", pipe, APP_Tip_NotARegularFile},
        {"50 MB", big, QStringLiteral("larger than")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        qputenv("QUORVIN_DB_SETTINGS", QFile::encodeName(c.Path));
        ui.Boxes.clear();
        TFirstStartDriver driver({});
        bool prepared = false;
        std::unique_ptr<TMyApplication> app =
            StartProgramSession("firstrun_test", lcUi(), 0, [&](TMyApplication &) { prepared = true; });
        EXPECT_EQ(app, nullptr);
        EXPECT_FALSE(prepared) << "no login follows";
        EXPECT_EQ(driver.Shown, 0);
        ASSERT_EQ(ui.BoxTexts().size(), 1);
        const QString box = ui.BoxTexts().first();
        EXPECT_TRUE(box.startsWith(APP_Tip_DbSettingsUnreadable + "\n" + c.Path + ": ")) << box.toStdString();
        EXPECT_TRUE(box.contains(c.Reason)) << box.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("data")));
    }
    EXPECT_FALSE(QFileInfo(pipe).isFile()) << "still the pipe";
    EXPECT_EQ(QFileInfo(big).size(), 50 * 1024 * 1024);
    qunsetenv("QUORVIN_DB_SETTINGS");
    qunsetenv("QUORVIN_DATA_DIR");
}

TEST(FirstRun, TheLoginOffersWhatTheInitToolWroteUntilTheUserChoosesAnother)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FreshHome(dir);
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    const QString server = dir.filePath("site"), other = dir.filePath("other");
    RunDbInit({"--server", server, "--database", "Tower"});
    // Another database, made without touching this user's settings.
    RunDbInit({"--server", other, "--database", "Annex", "--settings", dir.filePath("other.conf")});

    TOffered shown = LoginAsAdmin();
    EXPECT_EQ(shown.Server, server);
    EXPECT_EQ(shown.Database, QStringLiteral("Tower"));

    // A user who logs in elsewhere keeps that choice...
    LoginAsAdmin({other, "Annex"});
    shown = LoginAsAdmin();
    EXPECT_EQ(shown.Server, other);
    EXPECT_EQ(shown.Database, QStringLiteral("Annex"));

    // ...until the init tool writes the settings again.
    RunDbInit({"--server", server, "--database", "Tower"});
    shown = LoginAsAdmin();
    EXPECT_EQ(shown.Server, server);
    EXPECT_EQ(shown.Database, QStringLiteral("Tower"));
    shown = LoginAsAdmin();
    EXPECT_EQ(shown.Server, server);
    EXPECT_TRUE(ui.Boxes.isEmpty()) << ui.BoxTexts().join('|').toStdString();
    qunsetenv("QUORVIN_DATA_DIR");
}
