/*
 * Gives application tests a private configuration folder, a fresh application object with three
 * known users, and a timer that fills in modal login forms. SetUp empties the folder before it
 * makes the application; StartInFreshHome drops that application and moves the test to a home of
 * its own. The login driver and the first-start answer work from inside the event loop, while the
 * code under test is blocked in a modal dialog.
 */
#include "apptestenv.h"
#include "testapp.h"

#include "firststartform.h"
#include "logindialog.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {
// Removed when the test program ends, so runs leave no folders behind.
std::unique_ptr<QTemporaryDir> g_config;
}  // namespace

bool UseAppTestEnvironment()
{
    return UseGuardedTestApplication();
}

void FreshBenchApplication()
{
    TestApplication();
    QDir(TestConfigDir()).removeRecursively();
    QDir().mkpath(TestConfigDir());
}

QString TestConfigDir()
{
    if (!g_config)
        g_config =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quorvin-appcfg-XXXXXX"));
    // Asserted on every call: the test program's main sets the home folders
    // of its own after static initialisers ran, and a test may have pointed
    // them elsewhere since.
    qputenv("XDG_CONFIG_HOME", g_config->path().toLocal8Bit());
    // The programs' debug logs too, never the user's own state folder.
    qputenv("XDG_STATE_HOME", (g_config->path() + QStringLiteral("/state")).toLocal8Bit());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, g_config->path());
    return g_config->path();
}

void TAppDbTest::SetUp()
{
    TDbEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return;
    // Each test starts with no remembered login and no credential.
    QDir(TestConfigDir()).removeRecursively();
    // removeRecursively deletes the folder itself too, while the path kept in g_config stays the
    // same, so it is made again.
    QDir().mkpath(TestConfigDir());
    FApp = std::make_unique<TMyApplication>();
    AddUser(QStringLiteral("op"), QStringLiteral("1111"), QStringLiteral("secret1"));
    AddUser(QStringLiteral("card"), QStringLiteral("0010"), QStringLiteral("secret1"));
    AddUser(QStringLiteral("noright"), QStringLiteral("0000"), QStringLiteral("secret1"));
}

void TAppDbTest::TearDown()
{
    // The application goes before the home, so its destructor still runs with the test's folders
    // and environment in place.
    FApp.reset();
    Home.reset();
}

// A null quorvinIni writes no file, an empty but non-null one writes an empty file. The ASSERT
// only leaves this function, so a caller has to check HasFatalFailure itself.
void TAppDbTest::StartInFreshHome(const QByteArray &quorvinIni)
{
    FApp.reset();
    Home = std::make_unique<TTestHome>();
    Home->WriteDatabaseSettings(Db());
    if (!quorvinIni.isNull()) {
        ASSERT_TRUE(Home->WriteProgramFile(QStringLiteral("Quorvin.ini"), quorvinIni));
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void TAppDbTest::AddUser(const QString &userNo, const QString &rights, const QString &password)
{
    TUser u;
    u.UserNo = userNo;
    // At most ten characters: "noright" gives "Unoright". User numbers that share their first nine
    // characters would get the same ID.
    u.UserID = QByteArray("U") + userNo.toLatin1().left(9);
    u.UserName = userNo;
    // Rights not named are filled up as '0': "0010" becomes those four characters and 196 zeros.
    u.RightStr = rights.leftJustified(200, QLatin1Char('0'));
    TSYS_UserBizObject(Conn()).SaveUser(u, password);
}

TLoginDriver::TLoginDriver(QList<TLoginStep> steps) : FSteps(std::move(steps)), FTimer(new QTimer)
{
    QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] {
        auto *form = qobject_cast<TLoginForm *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible()) {
            FIdleTicks = 0;
            return;
        }
        // Leave an automatic login its moment first.
        if (++FIdleTicks < 4)
            return;
        // Reached on the fourth tick in a row with the form up, about 40 ms; counting starts again
        // for the next step.
        FIdleTicks = 0;
        // With no steps left the form is closed, so its modal loop ends and the test does not
        // hang.
        if (FSteps.isEmpty()) {
            form->ImgBtn_CloseClick();
            return;
        }
        // Taken off the list before the click: if the click runs an event loop of its own, the
        // timer fires there and must find the next step.
        const TLoginStep s = FSteps.takeFirst();
        auto put = [](QLineEdit *e, const QString &t) {
            if (!t.isNull())
                e->setText(t);
        };
        // A null text leaves what the form filled in; an empty one clears the field.
        put(form->Edit_ServerName, s.Server);
        put(form->Edit_DBName, s.Database);
        put(form->Edit_UserID, s.UserNo);
        put(form->Edit_Password, s.Password);
        form->Btn_Login->click();
    });
    FTimer->start(10);
}

TLoginDriver::~TLoginDriver()
{
    // The timer's callback captures this, so the timer must not outlive the driver.
    delete FTimer;
}

void AnswerFirstStart(const QString &adminPassword)
{
    WhenModalShown<TFirstStartForm>([adminPassword](TFirstStartForm &form) {
        for (QLineEdit *box : {form.Edit_NewPassword, form.Edit_ConfirmPassword})
            QTest::keyClicks(box, adminPassword);
        QTest::mouseClick(form.Btn_OK, Qt::LeftButton);
    });
}
