// The application module, the login dialog, the account dialogs and the
// automatic login, against a fresh database on each engine.

#include "apptestenv.h"
#include "testhome.h"

#include "appmessage.h"
#include "autologin.h"
#include "dbsettings.h"
#include "bmpbutton.h"
#include "firststartform.h"
#include "framework_strings.h"
#include "logindialog.h"
#include "passworddialogs.h"
#include "quorvinini.h"

#include "qtuiservice.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include <sys/stat.h>

namespace {
// Calls act for every event of the type, to any object, while alive.
class TEventHook : public QObject {
public:
    // The filter sits on the application object, so it sees events on their way to any object of
    // the GUI thread. QObject's destructor removes it, which ends the hook with its scope.
    TEventHook(QEvent::Type type, std::function<void(QObject *)> act) : FType(type), FAct(std::move(act))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // The action runs before the receiver handles the event: at a Show event the widget has
        // not yet done its own work for it.
        if (e->type() == FType)
            FAct(o);
        // False lets the event go on to its receiver; true would swallow it.
        return false;
    }

private:
    QEvent::Type FType;
    std::function<void(QObject *)> FAct;
};

QStringList BoxTexts(const TScriptedUIService &ui)
{
    QStringList out;
    for (const auto &b : ui.Boxes)
        out << b.Text;
    return out;
}
}  // namespace

class AppLoginTest : public TAppDbTest {
protected:
    // Server and database are those of the engine under test; account and password are taken as
    // given, so a step made here can still carry a wrong password.
    TLoginStep Good(const QString &user, const QString &password) const
    {
        return {Db().Server, Db().Database, user, password};
    }
};

TEST_P(AppLoginTest, ThreeWrongPasswordsEndTheLogin)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // One step more than the attempts allowed: the right password in fourth place would log in if
    // a fourth attempt were granted.
    TLoginDriver driver(
        {Good("op", "wrong1"), Good("op", "wrong2"), Good("op", "wrong3"), Good("op", "secret1")});
    EXPECT_FALSE(FApp->DoLogin());
    EXPECT_EQ(FApp->User(), nullptr);
    // The fourth, right password was never asked for.
    EXPECT_EQ(driver.StepsLeft(), 1);
    // Three copies of the same text: each wrong password shows its box, the last one included.
    EXPECT_EQ(BoxTexts(ui), QStringList(3, APP_TipUserorPassError));
}

// The dialog shows again after a wrong password where it was: centred the
// first time, and where the operator dragged it.
TEST_P(AppLoginTest, TheDialogStaysWhereItWasAfterAWrongPassword)
{
    // The real boxes: the error box of the wrong password comes between.
    InstallQtUIService();
    // Filled in this order: first showing, second showing, the place after the drag, third
    // showing. Three showings therefore give four entries.
    QList<QPoint> shownAt;
    QStringList boxes;
    TEventHook hook(QEvent::Show, [&](QObject *o) {
        // The hook sees the Show events of child widgets and message boxes too; just the login
        // form counts.
        auto *form = qobject_cast<TLoginForm *>(o);
        if (!form)
            return;
        // Once it has placed itself.
        QTimer::singleShot(0, form, [&, form] {
            shownAt << form->frameGeometry().topLeft();
            // The second time the operator drags it by its top strip; the
            // window manager moves it (the widget itself is not moved).
            if (shownAt.size() == 2) {
                const QPoint to = form->frameGeometry().topLeft() + QPoint(-90, -60);
                // Moves the native window's frame, as a window manager does, so the form has to
                // learn its new place from the window system.
                form->windowHandle()->setFramePosition(to);
                // The move may arrive later, so the event loop runs until the form reports the new
                // place, for five seconds at most.
                EXPECT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry().topLeft() == to; }, 5000));
                shownAt << form->frameGeometry().topLeft();
            }
        });
    });
    // The real boxes block in their own event loops, so a repeating timer looks for one every 5 ms
    // and answers it from within that loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->defaultButton() ? box->defaultButton()->click() : box->buttons().first()->click();
        }
    });
    answer.start(5);
    TLoginDriver driver({Good("op", "wrong1"), Good("op", "wrong2"), Good("op", "secret1")});
    EXPECT_TRUE(FApp->DoLogin());
    SetUIService(nullptr);
    EXPECT_EQ(boxes, QStringList(2, APP_TipUserorPassError));
    ASSERT_EQ(shownAt.size(), 4);
    // Centred at first (give or take the frame a platform guesses).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Half the form's size of 574 by 404 is taken off the centre. On a free area of 1920 by 1080
    // at the origin the centre is (959, 539), so the corner is expected at (672, 337).
    const QPoint centred = screen.center() - QPoint(574 / 2, 404 / 2);
    // The horizontal and vertical differences are added, and 60 pixels in all are allowed.
    EXPECT_LE((shownAt[0] - centred).manhattanLength(), 60);
    // No tolerance from here on: the form must come back to exactly the place it had, and not be
    // centred again.
    EXPECT_EQ(shownAt[1], shownAt[0]);
    EXPECT_EQ(shownAt[2], shownAt[1] + QPoint(-90, -60));
    EXPECT_EQ(shownAt[3], shownAt[2]);
}

TEST_P(AppLoginTest, FailedConnectionsCostNoAttempt)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // SQLite takes the server name as a folder, PostgreSQL as an address. Both forms are tried on
    // either engine, since the form of the name decides which message comes.
    const QString missing = TestConfigDir() + QStringLiteral("/no-such-folder");
    // Two refused connections and two wrong passwords come before the right one. If a refused
    // connection counted as an attempt, the third step would end the login and the last would
    // never be reached.
    TLoginDriver driver({{missing, Db().Database, "op", "secret1"},
                         {QStringLiteral("127.0.0.1:1"), Db().Database, "op", "secret1"},
                         Good("op", "wrong1"),
                         Good("op", "wrong2"),
                         Good("op", "secret1")});
    ASSERT_TRUE(FApp->DoLogin());
    ASSERT_NE(FApp->User(), nullptr);
    EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("op"));
    // Each refused connection names its cause after the usual text.
    const QStringList boxes = BoxTexts(ui);
    // An assertion, because the texts are indexed below.
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_EQ(boxes[0], APP_ConnectToSQLError + QStringLiteral(":\nThe database folder ") + missing +
                            QStringLiteral(" does not exist"));
    EXPECT_EQ(boxes[1],
              APP_ConnectToSQLError + QStringLiteral(":\nNo PostgreSQL server answers at 127.0.0.1:1"));
    // The two remaining boxes are the ordinary ones for a wrong account or password, without a
    // cause added.
    EXPECT_EQ(boxes.mid(2), QStringList(2, APP_TipUserorPassError));
    // The login was remembered for the next start.
    QString server, database;
    EXPECT_TRUE(FApp->GetLastLoginInfo(server, database));
    EXPECT_EQ(server, Db().Server);
    EXPECT_EQ(database, Db().Database);
    EXPECT_EQ(FApp->GetLastUserNo(), QStringLiteral("op"));
}

TEST_P(AppLoginTest, MissingBoxesKeepTheDialogOpen)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // Each of the first four steps leaves one box empty, in the order account, password, server,
    // database, and each is refused with the message for that box.
    TLoginDriver driver({{Db().Server, Db().Database, "", "secret1"},
                         {Db().Server, Db().Database, "op", ""},
                         {"", Db().Database, "op", "secret1"},
                         {Db().Server, "", "op", "secret1"},
                         Good("op", "secret1")});
    // Four refusals are more than the three wrong passwords that end a login, so the success shows
    // that an empty box costs no attempt.
    ASSERT_TRUE(FApp->DoLogin());
    EXPECT_EQ(BoxTexts(ui), (QStringList{APP_Tip_InputAcct, APP_Tip_InputPassword, APP_Tip_InputServer,
                                         APP_Tip_InputDatabase}));
}

TEST_P(AppLoginTest, ConnectRefusesForeignAndMistypedDatabases)
{
    // Starts from a working connection, so that the failure below has names to forget.
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    EXPECT_EQ(FApp->ConnedServerName(), Db().Server);
    EXPECT_EQ(FApp->ConnedDatabaseName(), Db().Database);
    // A failed probe forgets the names of the earlier connection.
    EXPECT_FALSE(FApp->ConnectDB(TestConfigDir() + QStringLiteral("/no-such-folder"), Db().Database));
    EXPECT_TRUE(FApp->ConnedServerName().isEmpty());
    EXPECT_TRUE(FApp->ConnedDatabaseName().isEmpty());
    EXPECT_FALSE(FApp->MainDB.Connected());

    // A typo in the database name creates nothing.
    const QString typo = Db().Database + QStringLiteral("x");
    EXPECT_FALSE(FApp->ConnectDB(Db().Server, typo));
    // With SQLite the database is a file named after it in the server folder, and opening a
    // missing file could create it. PostgreSQL has no such file to look for.
    if (Engine() == TDbEngine::SQLite) {
        EXPECT_FALSE(QFileInfo::exists(Db().Server + QStringLiteral("/") + typo + QStringLiteral(".db")));
    }

    // The cause names the database as it was typed, so the operator can see the slip.
    EXPECT_TRUE(FApp->LastConnectError().contains(typo)) << FApp->LastConnectError().toStdString();

    // A database without SYS_SystemKey is not one of ours.
    Conn().ExecSQL(QStringLiteral("DROP TABLE SYS_SystemKey"));
    EXPECT_FALSE(FApp->ConnectDB(Db().Server, Db().Database));
    EXPECT_TRUE(FApp->LastConnectError().contains("is not a database of this system"));
    // The database opened, but the check for the key table came after that; the names must be
    // forgotten at this late refusal as well.
    EXPECT_TRUE(FApp->ConnedServerName().isEmpty());
}

TEST_P(AppLoginTest, LoginRightRefusesWithItsMessage)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // Login() is called without the dialog here, so the connection has to be made first.
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    // The right an account needs to enter the program. The account "noright" lacks it although its
    // password is correct, and "card" has it.
    FApp->LoginRightID = 3;
    EXPECT_FALSE(FApp->Login("noright", "secret1"));
    // A refusal for lack of the right leaves nobody logged in.
    EXPECT_EQ(FApp->User(), nullptr);
    EXPECT_EQ(BoxTexts(ui), QStringList{APP_Tip_NoRightEnter});
    EXPECT_TRUE(FApp->Login("card", "secret1"));

    // Administration: anyone logs in, each function checks its right.
    FApp->LoginRightID = 0;
    ASSERT_TRUE(FApp->Login("noright", "secret1"));
    // Drops the earlier refusal, so that the next check counts the box of CheckRight() alone.
    ui.Boxes.clear();
    // CheckRight() shows the message and then throws, so the code after it in a caller does not
    // run.
    EXPECT_THROW(FApp->CheckRight(1), EAbort);
    EXPECT_EQ(BoxTexts(ui), QStringList{APP_Tip_NoRightEnter});
    ASSERT_TRUE(FApp->Login("op", "secret1"));
    // The account "op" passes for 4 and is refused for 5, which shows that the number decides and
    // not the account alone.
    EXPECT_NO_THROW(FApp->CheckRight(4));
    EXPECT_THROW(FApp->CheckRight(5), EAbort);  // beyond the rights held
}

TEST_P(AppLoginTest, LegacyClearTextPasswordIsHashedAtLogin)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // Writes the password straight into the table in clear text, with capitals and a blank at the
    // end, to show that both count in the comparison.
    Conn().ExecSQL(QStringLiteral("UPDATE SYS_User SET Password = ? WHERE UserNo = ?"),
                   {QStringLiteral("Old Pass "), QStringLiteral("op")});
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    EXPECT_FALSE(FApp->Login("op", "old pass "));  // case counts
    EXPECT_FALSE(FApp->Login("op", "Old Pass"));   // the blank counts
    // The successful login must come after the two failures, because it replaces the clear text
    // they are compared with.
    ASSERT_TRUE(FApp->Login("op", "Old Pass "));
    // Read through the test's own connection, so the value comes from the table and not from the
    // application's memory.
    const QString stored =
        Conn()
            .SQLValue(QStringLiteral("SELECT Password FROM SYS_User WHERE UserNo = ?"), {}, {"op"})
            .toString();
    EXPECT_TRUE(IsPasswordHashed(stored));
    EXPECT_NE(stored, QStringLiteral("Old Pass "));
    // The second login is checked against the hash, which must have been made from the whole
    // password, its blank included.
    EXPECT_TRUE(FApp->Login("op", "Old Pass "));
}

TEST_P(AppLoginTest, EveryLoginStartsANewKeySeries)
{
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    ASSERT_TRUE(FApp->Login("op", "secret1"));
    const QByteArray a = FApp->GetNextKey();
    // The first five characters name the series, the rest is a count of five digits that starts at
    // 00001.
    EXPECT_EQ(a.mid(5), QByteArray("00001"));
    EXPECT_EQ(FApp->GetNextKey().mid(5), QByteArray("00002"));
    ASSERT_TRUE(FApp->Login("card", "secret1"));
    const QByteArray b = FApp->GetNextKey();
    EXPECT_EQ(b.mid(5), QByteArray("00001"));
    // The count starts over at each login, so the series must differ or both logins would hand out
    // the same keys.
    EXPECT_NE(a.left(5), b.left(5));
}

TEST_P(AppLoginTest, UniqueValueCheck)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    // The table holds "op"; "OP" is refused as taken, so case makes no difference to the check.
    EXPECT_THROW(FApp->CheckFieldUnique("SYS_User", "UserNo", QStringLiteral("OP"), "taken"), EAbort);
    EXPECT_EQ(BoxTexts(ui), QStringList{"taken"});
    EXPECT_NO_THROW(FApp->CheckFieldUnique("SYS_User", "UserNo", QStringLiteral("op2"), "taken"));
    // A null value is let through: there is nothing to compare it with.
    EXPECT_NO_THROW(FApp->CheckFieldUnique("SYS_User", "UserNo", QString(), "taken"));
    // Names come from the program and are checked against the schema.
    EXPECT_ANY_THROW(
        FApp->CheckFieldUnique("SYS_User; DROP TABLE SYS_User", "UserNo", QStringLiteral("x"), "t"));
}

TEST_P(AppLoginTest, ChangeUserFailureKeepsTheOldAccount)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    FApp->LoginRightID = 1;
    ASSERT_TRUE(FApp->Login("op", "secret1"));

    TSYS_ChangeUserForm form(nullptr, FApp.get());
    // A short base delay keeps the wait further down short.
    form.RetryDelayBaseMs = 50;
    form.Edit_Acct->setText("card");
    form.Edit_Password->setText("secret1");
    // Btn_OKClick() is called directly and not through the button, so the abort reaches the test
    // instead of ending in a guarded slot.
    EXPECT_THROW(form.Btn_OKClick(), EAbort);  // no right 1
    EXPECT_FALSE(form.Btn_OK->isEnabled());
    // Enabled by hand instead of waiting for the first delay to pass.
    form.Btn_OK->setEnabled(true);
    form.Edit_Password->setText("wrong");
    EXPECT_THROW(form.Btn_OKClick(), EAbort);
    EXPECT_EQ(BoxTexts(ui), (QStringList{APP_Tip_NoRightEnter, APP_TipUserorPassError}));
    // A missing right counts as a failure just like a wrong password.
    EXPECT_EQ(form.FailedAttempts(), 2);
    // Each failure holds OK back for longer; it comes back by itself.
    EXPECT_FALSE(form.Btn_OK->isEnabled());
    EXPECT_LT(form.RetryDelayMs(1), form.RetryDelayMs(2));
    // The delay grows with the number of failures but has a ceiling; forty failures give the
    // ceiling itself.
    EXPECT_EQ(form.RetryDelayMs(40), form.RetryDelayMaxMs);
    // Runs the event loop until the button is enabled again, for five seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(form.Btn_OK->isEnabled(), 5000);
    // Zero means the dialog has been neither accepted nor rejected: it stays open after a failure.
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("op"));

    // Blank boxes are refused before any check.
    ui.Boxes.clear();
    // Boxes with nothing but blanks count as empty. The account is looked at first, then the
    // password.
    form.Edit_Acct->setText("  ");
    EXPECT_THROW(form.Btn_OKClick(), EAbort);
    form.Edit_Acct->setText("op");
    form.Edit_Password->setText("   ");
    EXPECT_THROW(form.Btn_OKClick(), EAbort);
    EXPECT_EQ(BoxTexts(ui), (QStringList{APP_Tip_InputAcct, APP_Tip_InputPassword}));

    // The switch itself swaps only on success.
    EXPECT_FALSE(FApp->ChangeAccount("noright", "secret1"));
    EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("op"));
    AddUser("op2", "1", "secret2");
    form.Edit_Acct->setText("op2");
    form.Edit_Password->setText("secret2");
    // An accepted form has checked the account and password and changed nothing. The switch is a
    // second call, which checks them again.
    form.Btn_OKClick();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("op"));  // the caller switches
    EXPECT_TRUE(FApp->ChangeAccount("op2", "secret2"));
    EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("op2"));
}

TEST_P(AppLoginTest, ChangePasswordChecksInOrder)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    ASSERT_TRUE(FApp->Login("op", "secret1"));
    TSYS_ChangePasswordForm form(nullptr, FApp.get());
    struct Case {
        const char *Old, *New, *Confirm;
        QString Box;
    };
    // Each case passes the checks before the one it fails. The first has an empty new password
    // too, yet the old password is reported; the second has matching entries of five characters;
    // the third is long enough and differs in its last character.
    const Case cases[] = {
        {"wrong", "", "", APP_Tip_OldPasswordError},
        {"secret1", "12345", "12345", APP_SYS_PasswordLenError},
        {"secret1", "123456", "123457", APP_SYS_PasswordConfirmError},
    };
    for (const Case &c : cases) {
        ui.Boxes.clear();
        form.Edit_OldPassword->setText(c.Old);
        form.Edit_NewPassword->setText(c.New);
        form.Edit_ConfirmPassword->setText(c.Confirm);
        EXPECT_THROW(form.Btn_OKClick(), EAbort) << c.Old << "/" << c.New;
        EXPECT_EQ(BoxTexts(ui), QStringList{c.Box});
    }
    // Five digits and a blank make six characters, so the blank counts towards the length. The old
    // password still stands in its box from the last case.
    form.Edit_NewPassword->setText("12345 ");
    form.Edit_ConfirmPassword->setText("12345 ");
    form.Btn_OKClick();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    // The account in memory gets the new hash as well, not just the table.
    EXPECT_TRUE(IsPasswordHashed(FApp->User()->Password));
    // The blank at the end was stored as part of the password, so the login needs it too.
    EXPECT_TRUE(FApp->Login("op", "12345 "));
    EXPECT_FALSE(FApp->Login("op", "secret1"));
}

TEST_P(AppLoginTest, AutomaticLoginNeedsTheStoredCredential)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // The automatic login has no dialog to take the server and database from; it uses the ones
    // saved here.
    FApp->SaveLoginInfo(Db().Server, Db().Database);
    FApp->LoginRightID = 4;
    bool autoStart = true;
    // The account number travels as hex: "op" is the bytes 6f and 70, which gives "-u6f70".
    const QStringList args{QStringLiteral("-a"),
                           QStringLiteral("-u") + QString::fromLatin1(QByteArray("op").toHex())};
    // Starts the program over with a new application object, so no user or connection of the run
    // before can help the next one. The flag is captured by reference and read when the login asks
    // for it.
    auto fresh = [&] {
        FApp = std::make_unique<TMyApplication>();
        FApp->LoginRightID = 4;
        FApp->EnableAutoLogin(args, [&](TMyADOConnection &) { return autoStart; });
    };

    // The account number alone logs nobody in: the dialog waits.
    fresh();
    {
        // A driver without steps supplies no account or password, so DoLogin() can succeed through
        // the automatic login alone.
        TLoginDriver driver({});
        EXPECT_FALSE(FApp->DoLogin());
        EXPECT_EQ(FApp->User(), nullptr);
    }
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    // The direct call is refused as well, so the check does not depend on the way through
    // DoLogin().
    EXPECT_FALSE(FApp->AutoLogin("op"));

    // With the credential stored for that account it logs in unattended.
    ASSERT_TRUE(WriteAutoLoginCredential("op"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(AutoLoginCredentialPath()).constData(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GE(QFileInfo(AutoLoginCredentialPath()).size(), 64);
    fresh();
    {
        TLoginDriver driver({});
        ASSERT_TRUE(FApp->DoLogin());
        EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("op"));
    }

    // Not while the console's auto-start option is off.
    autoStart = false;
    fresh();
    {
        TLoginDriver driver({});
        EXPECT_FALSE(FApp->DoLogin());
    }
    autoStart = true;

    // A credential of another account does not open this one.
    ASSERT_TRUE(WriteAutoLoginCredential("card"));
    fresh();
    {
        TLoginDriver driver({});
        EXPECT_FALSE(FApp->DoLogin());
    }
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    EXPECT_FALSE(FApp->AutoLogin("op"));

    // A readable-by-others file is not trusted; a changed token fails.
    ASSERT_TRUE(WriteAutoLoginCredential("op"));
    ::chmod(QFile::encodeName(AutoLoginCredentialPath()).constData(), 0644);
    EXPECT_FALSE(CheckAutoLoginCredential("op"));
    ::chmod(QFile::encodeName(AutoLoginCredentialPath()).constData(), 0600);
    // With the old mode back the same file is accepted, so the refusal before came from the mode
    // and not from the contents.
    EXPECT_TRUE(CheckAutoLoginCredential("op"));
    {
        QFile f(AutoLoginCredentialPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray hex = f.readAll();
        // Changes one character and keeps the length: a "0" becomes "1", anything else becomes
        // "0", so the result always differs.
        hex[0] = hex[0] == '0' ? '1' : '0';
        // Reading left the position at the end of the file; without going back the write would
        // append.
        f.seek(0);
        f.write(hex);
    }
    EXPECT_FALSE(CheckAutoLoginCredential("op"));
    RemoveAutoLoginCredential();
    EXPECT_FALSE(QFileInfo::exists(AutoLoginCredentialPath()));
    EXPECT_FALSE(CheckAutoLoginCredential("op"));
}

TEST_P(AppLoginTest, AutomaticLoginWithoutTheRightIsTriedOnce)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    FApp->SaveLoginInfo(Db().Server, Db().Database);
    // The credential is valid, but "card" lacks right 4, so the automatic login fails at the right
    // and not at the credential.
    ASSERT_TRUE(WriteAutoLoginCredential("card"));
    FApp->LoginRightID = 4;
    FApp->EnableAutoLogin(AutoLoginArguments("card"), [](TMyADOConnection &) { return true; });
    // Refused once; the operator then logs in by hand.
    TLoginDriver driver({{QString(), QString(), "op", "secret1"}});
    ASSERT_TRUE(FApp->DoLogin());
    EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("op"));
    // A single box shows that the automatic login was not tried again when the dialog came up.
    EXPECT_EQ(BoxTexts(ui), QStringList{APP_Tip_NoRightEnter});
}

TEST_P(AppLoginTest, DatabaseErrorDuringTheLoginEndsItWithTheErrorBox)
{
    // The account checks pass; the key series then fails in the database.
    Conn().ExecSQL(QStringLiteral("DELETE FROM SYS_SystemKey"));
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    {
        // The second step would succeed no better, but it must stay unused: an error in the
        // database ends the login instead of asking again.
        TLoginDriver driver({Good("op", "secret1"), Good("op", "secret1")});
        // Starts as true, so that the false checked below must have come from DoLogin().
        bool ok = true;
        EXPECT_NO_THROW(ok = FApp->DoLogin());
        EXPECT_FALSE(ok);
        EXPECT_EQ(driver.StepsLeft(), 1);  // the login ended at the error
    }
    // The account had already been accepted when the error came, and it must not stay logged in.
    EXPECT_EQ(FApp->User(), nullptr);
    EXPECT_EQ(BoxTexts(ui), QStringList{"The key 'RecordKey' of SYS_SystemKey is missing"});

    // The same through the automatic login.
    ui.Boxes.clear();
    FApp->SaveLoginInfo(Db().Server, Db().Database);
    ASSERT_TRUE(WriteAutoLoginCredential("op"));
    // A new application object runs the second pass from the start, with the key row still
    // missing.
    FApp = std::make_unique<TMyApplication>();
    FApp->EnableAutoLogin(AutoLoginArguments("op"), [](TMyADOConnection &) { return true; });
    {
        TLoginDriver driver({});
        bool ok = true;
        EXPECT_NO_THROW(ok = FApp->DoLogin());
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(FApp->User(), nullptr);
    EXPECT_EQ(BoxTexts(ui), QStringList{"The key 'RecordKey' of SYS_SystemKey is missing"});
    // The file would otherwise remain for tests that expect no credential.
    RemoveAutoLoginCredential();
}

TEST_P(AppLoginTest, EditingABoxEndsAnAutomaticLogin)
{
    TLoginForm form(*FApp);
    form.IsAutoLogin = true;
    // The key goes straight to the box; the form does not have to be shown for it.
    QTest::keyClick(form.Edit_ServerName, Qt::Key_A);
    EXPECT_FALSE(form.IsAutoLogin);
}

// Runs every AppLoginTest once for each engine in the list, with the engine's name in the name of
// the test.
INSTANTIATE_TEST_SUITE_P(Engines, AppLoginTest, QUORVIN_DB_ENGINES, DbEngineName);

// ---- without a database -----------------------------------------------------

TEST(AppSettings, LastLoginAndWindowPositions)
{
    TestConfigDir();
    // Earlier tests may have saved a login; with the folder gone the application finds nothing and
    // has to fall back on its defaults.
    QDir(TestConfigDir()).removeRecursively();
    TMyApplication app;
    // Filled in beforehand to show that the defaults are written although the function returns
    // false.
    QString server = "x", database = "y";
    EXPECT_FALSE(app.GetLastLoginInfo(server, database));
    EXPECT_EQ(server, QStringLiteral("(local)"));
    EXPECT_EQ(database, QStringLiteral("Quorvin"));
    // A database name alone is never defaulted.
    app.SaveLoginInfo("db.example", "");
    EXPECT_TRUE(app.GetLastLoginInfo(server, database));
    EXPECT_EQ(server, QStringLiteral("db.example"));
    // With a server saved, an empty database name is returned as it is and not replaced by the
    // default.
    EXPECT_TRUE(database.isEmpty());

    // Values no saved position has, so the next check can tell that a failed load left them alone.
    int x = -1, y = -1, w = -1, h = -1;
    EXPECT_FALSE(app.LoadWinPos("TWardrunMainForm", x, y, w, h));
    EXPECT_EQ(x, -1);
    app.SaveWinPos("TWardrunMainForm", 10, 20, 800, 600);
    ASSERT_TRUE(app.LoadWinPos("TWardrunMainForm", x, y, w, h));
    EXPECT_EQ(QList<int>({x, y, w, h}), QList<int>({10, 20, 800, 600}));
    // The suite's settings are the "Wardrun" ones.
    EXPECT_TRUE(OpenSuiteSettings()->fileName().contains(QStringLiteral("Wardrun")));
    // Three of the four values are proper numbers; the one that is not must make the whole load
    // fail.
    OpenSuiteSettings()->setValue("WinPos/Bad/X", "ten");
    OpenSuiteSettings()->setValue("WinPos/Bad/Y", 1);
    OpenSuiteSettings()->setValue("WinPos/Bad/W", 1);
    OpenSuiteSettings()->setValue("WinPos/Bad/H", 1);
    EXPECT_FALSE(app.LoadWinPos("Bad", x, y, w, h));
    // Still the 10 of the good load: a position is taken over whole or not at all.
    EXPECT_EQ(x, 10);
}

// Every settings file the programs write is its owner's alone, the first
// time and when an older file was readable by others.
TEST(AppSettings, EverySettingsFileIsWrittenForItsOwnerAlone)
{
    // Stands before the application and the table, so that the paths built below lie in the test's
    // home.
    TTestHome home;
    TMyApplication app;
    const struct {
        const char *Name;
        QString Path;
        std::function<bool()> Write;
    } writers[] = {
        {"the suite's settings, with the automatic login's verifier", OpenSuiteSettings()->fileName(),
         [] { return WriteAutoLoginCredential("op"); }},
        {"the suite's settings, a window position", OpenSuiteSettings()->fileName(),
         [&] {
             app.SaveWinPos("TWardrunMainForm", 10, 20, 800, 600);
             return true;
         }},
        {"Quorvin.ini", QuorvinIniFileName(), [] { return WriteLanguageSetting("FRA"); }},
        {"the database settings", DefaultDbSettingsPath(),
         [] {
             TDbLoginSettings s;
             s.Server = "(local)";
             s.Save(DefaultDbSettingsPath());
             return true;
         }},
        {"the automatic login's credential", AutoLoginCredentialPath(),
         [] { return WriteAutoLoginCredential("op"); }},
    };
    auto mode = [](const QString &path) {
        struct stat st {};
        // A file that is missing gives 0, which fails the comparison with 0600 instead of passing
        // unnoticed.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.Name);
        // Removed first, so that the first write has to create the file and choose its mode.
        QFile::remove(w.Path);
        ASSERT_TRUE(w.Write());
        EXPECT_EQ(mode(w.Path), 0600u) << w.Path.toStdString();
        ::chmod(QFile::encodeName(w.Path).constData(), 0644);
        // The file is now readable by others, and writing it again must narrow the mode, not keep
        // it.
        ASSERT_TRUE(w.Write());
        EXPECT_EQ(mode(w.Path), 0600u) << "written again";
    }
}

// The folders the programs make for their settings, credential and log
// are their user's alone whatever the umask, ~/.config included when it is
// missing; a folder that is there keeps its mode.
TEST(AppSettings, EveryFolderTheProgramsMakeIsTheirUsersAloneWhateverTheUmask)
{
    TTestHome home;
    TMyApplication app;
    // The umask belongs to the whole process, so the destructor puts it back, also when an
    // assertion leaves the test early. With a umask of 0 nothing is taken off the modes the
    // programs ask for, so a folder of 0700 has to come from their own code.
    struct TUmask {
        // umask() sets the new mask and returns the one before it.
        mode_t Before = ::umask(0);
        ~TUmask() { ::umask(Before); }
    } umaskZero;
    auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    // The folders between the home and the file.
    auto made = [&](const QString &file) {
        QStringList dirs;
        // Walks up from the file's folder while the path is longer than the home's, which ends in
        // a slash. With the home "/tmp/h/" and the file "/tmp/h/.config/A/b.conf" it collects
        // "/tmp/h/.config/A" and "/tmp/h/.config"; "/tmp/h" is shorter than the home's seven
        // characters and ends it.
        for (QString d = QFileInfo(file).absolutePath(); d.size() > home.Home().size();
             d = QFileInfo(d).absolutePath())
            dirs << d;
        return dirs;
    };
    const struct {
        const char *Name;
        QString Path;
        std::function<bool()> Write;
    } writers[] = {
        {"the automatic login's credential", AutoLoginCredentialPath(),
         [] { return WriteAutoLoginCredential("op"); }},
        {"the suite's settings", OpenSuiteSettings()->fileName(),
         [&] {
             app.SaveWinPos("TWardrunMainForm", 10, 20, 800, 600);
             return true;
         }},
        {"the database settings", DefaultDbSettingsPath(),
         [] {
             TDbLoginSettings s;
             s.Save(DefaultDbSettingsPath());
             return true;
         }},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.Name);
        // Each writer has to make the whole path itself, not find the folders of the one before.
        QDir(home.Home() + ".config").removeRecursively();
        ASSERT_TRUE(w.Write());
        ASSERT_TRUE(QFileInfo::exists(w.Path)) << w.Path.toStdString();
        const QStringList dirs = made(w.Path);
        // Without this an empty list would let the loop below pass with nothing checked.
        EXPECT_TRUE(dirs.contains(home.Home() + ".config")) << w.Path.toStdString();
        for (const QString &d : dirs)
            EXPECT_EQ(mode(d), 0700u) << d.toStdString();
    }

    // A folder that is there, shared with a group on purpose, stays so.
    const QString shared = home.Home() + "shared";
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0750);
    TDbLoginSettings s;
    s.Save(shared + "/database.conf");
    // The file is its owner's alone even inside a folder that a group may read.
    EXPECT_EQ(mode(shared + "/database.conf"), 0600u);
    EXPECT_EQ(mode(shared), 0750u);
}

TEST(AppSettings, AutoLoginArgumentsParse)
{
    struct Case {
        QStringList Args;
        std::optional<QString> Want;
    };
    // The letters of the options and of the hex digits may be in either case. Refused are a
    // missing account, other letters, an odd number of digits, characters that are not hex and an
    // empty account.
    const Case cases[] = {
        {{"-A", "-U6F70"}, QStringLiteral("op")},
        {{"-a", "-u6f70"}, QStringLiteral("op")},
        {{"-A"}, std::nullopt},
        {{"-B", "-U6F70"}, std::nullopt},
        {{"-A", "-X6F70"}, std::nullopt},
        {{"-A", "-U6F7"}, std::nullopt},
        {{"-A", "-UZZ"}, std::nullopt},
        {{"-A", "-U"}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseAutoLoginArguments(c.Args), c.Want) << c.Args.join(' ').toStdString();
    // The arguments are built in capitals, a form the parser takes back to "op".
    EXPECT_EQ(AutoLoginArguments("op"), (QStringList{"-A", "-U6F70"}));
}

TEST(AppLoginForm, FoldCaptionStripAndLayout)
{
    TestConfigDir();
    TMyApplication app;
    TLoginForm form(app);
    EXPECT_EQ(form.size(), QSize(574, 404));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.Edit_Password->text().isEmpty());  // nothing preset
    EXPECT_EQ(form.Edit_Password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.Folded());
    EXPECT_TRUE(form.Btn_Login->isDefault());
    EXPECT_EQ(form.ImgBtn_Close->geometry(), QRect(552, 8, 13, 13));
    // Set before the form is shown, because an empty server box would unfold the rows at that
    // moment.
    form.Edit_ServerName->setText("(local)");
    form.show();
    EXPECT_TRUE(form.Folded());
    EXPECT_FALSE(form.Edit_DBName->isVisible());
    form.Btn_Expand->click();
    // The button points the way it will go next: "<<" while the rows are out, ">>" while they are
    // folded.
    EXPECT_EQ(form.Btn_Expand->text(), QStringLiteral("<<"));
    EXPECT_TRUE(form.Edit_DBName->isVisible());
    form.Btn_Expand->click();
    EXPECT_EQ(form.Btn_Expand->text(), QStringLiteral(">>"));
    EXPECT_TRUE(form.IsCaptionPoint({0, 0}));
    // The strip is 36 pixels high, rows 0 to 35, so the point at 36 is already outside it.
    EXPECT_TRUE(form.IsCaptionPoint({300, 35}));
    EXPECT_FALSE(form.IsCaptionPoint({300, 36}));
    form.hide();

    // An empty server box unfolds the rows at activation.
    TLoginForm empty(app);
    empty.show();
    EXPECT_FALSE(empty.Folded());
    EXPECT_TRUE(empty.Edit_ServerName->isVisible());
    empty.ImgBtn_CloseClick();
    EXPECT_EQ(empty.result(), int(QDialog::Rejected));
}

TEST(AppLoginForm, EscapeDoesNotEndTheLogin)
{
    TestConfigDir();
    TMyApplication app;
    TLoginForm form(app);
    form.Edit_ServerName->setText("(local)");
    int finished = 0;
    QObject::connect(&form, &QDialog::finished, [&finished] { ++finished; });
    // open() shows the dialog as modal and returns at once, so the test can go on and send keys.
    form.open();
    // QDialog rejects itself on Escape by default, so the key is tried from a box inside the form
    // and on the form itself.
    QTest::keyClick(form.Edit_UserID, Qt::Key_Escape);
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(finished, 0);
    form.ImgBtn_CloseClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
}

TEST(AppLoginForm, RowCaptionsAreNeverClipped)
{
    TestConfigDir();
    TMyApplication app;
    // The captions are global strings that the form reads while it is built, so a change has to
    // come before the form, and the old text must be put back.
    const QString saved = APP_Label_DBName;
    auto check = [](TLoginForm &form, const char *what) {
        for (QLabel *l : {form.Label_UserID, form.Label_Password, form.Label_Server, form.Label_Database}) {
            // Two conditions hold together: the text fits in its label, and the label ends before
            // the column of boxes. A label widened over the boxes would meet the first and fail
            // the second.
            EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->contentsRect().width())
                << what << ": " << l->text().toStdString();
            EXPECT_LE(l->geometry().right(), form.Edit_UserID->geometry().left()) << what;
        }
    };
    {
        TLoginForm form(app);
        check(form, "English");
    }
    // A longer translation shrinks the captions until it fits too.
    APP_Label_DBName = QStringLiteral("Nom de la base de données");
    {
        TLoginForm form(app);
        check(form, "French");
    }
    APP_Label_DBName = saved;
}

TEST(AppLoginForm, TheStripNamesTheProgram)
{
    TestConfigDir();
    TMyApplication app;
    const QString saved = QGuiApplication::applicationDisplayName();
    // Two names that are short and one that no strip can hold, to reach both branches below.
    const QString names[] = {QStringLiteral("Keyloft"), QStringLiteral("Wardrun"),
                             QStringLiteral("A program whose name is far longer than any strip of a login "
                                            "dialog could hold in one line of text")};
    for (const QString &name : names) {
        QGuiApplication::setApplicationDisplayName(name);
        TLoginForm form(app);
        const QLabel *c = form.Label_Caption;
        const QRect r = c->geometry();
        // In the strip, left of the close button, never cut: whole, or
        // shortened with an ellipsis and the whole name as its tip.
        EXPECT_TRUE(form.IsCaptionPoint(r.topLeft()) && form.IsCaptionPoint(r.bottomRight()))
            << name.toStdString();
        EXPECT_LT(r.right(), form.ImgBtn_Close->x());
        const QFontMetrics fm(c->font());
        // This holds for the shortened text too: the ellipsis has to fit along with the rest.
        EXPECT_LE(fm.horizontalAdvance(c->text()), c->contentsRect().width()) << name.toStdString();
        EXPECT_LE(fm.height(), c->contentsRect().height());
        // Whether the name fits is worked out from the label's own font and width, so the expected
        // branch follows the fonts of the machine.
        if (fm.horizontalAdvance(name) <= c->contentsRect().width()) {
            EXPECT_EQ(c->text(), name);
        } else {
            EXPECT_TRUE(c->text().endsWith(QChar(0x2026))) << c->text().toStdString();
            EXPECT_EQ(c->toolTip(), name);
        }
    }
    QGuiApplication::setApplicationDisplayName(saved);
}

namespace {
// Every text of the first start's window shows whole inside it, below the
// strip.
void ExpectFirstStartTextsWhole(TFirstStartForm &form, const char *what)
{
    form.show();
    // Lets the layout settle, so that the sizes read below are the final ones.
    QApplication::processEvents();
    // The area below the strip, in the form's own coordinates.
    const QRect client(0, TFirstStartForm::CaptionHeight, form.width(),
                       form.height() - TFirstStartForm::CaptionHeight);
    for (QLabel *l : {form.Label_Title, form.Label_Acct, form.Label_AcctName, form.Label_NewPassword,
                      form.Label_ConfirmPassword}) {
        EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->contentsRect().width())
            << what << ": " << l->text().toStdString();
    }
    // The tip wraps over several lines, so its width says nothing; the height it needs at its
    // present width is what counts.
    EXPECT_LE(form.Label_Tip->heightForWidth(form.Label_Tip->width()), form.Label_Tip->height()) << what;
    // Leaves 8 pixels of the button for its border.
    for (QPushButton *b : {form.Btn_OK, form.Btn_Cancel})
        EXPECT_LT(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width() - 8) << what;
    // A child's position is relative to its own parent, so it is mapped to the form before it is
    // compared with the area.
    for (QWidget *w : form.ClientPanel->findChildren<QWidget *>())
        EXPECT_TRUE(client.contains(QRect(w->mapTo(&form, QPoint(0, 0)), w->size())))
            << what << ": " << w->objectName().toStdString();
    form.hide();
}
}  // namespace

TEST(AppFirstStartForm, TextsAreNeverClipped)
{
    TestConfigDir();
    {
        TFirstStartForm form;
        EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(form.Edit_NewPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form.Edit_ConfirmPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form.Label_Caption->text(), QGuiApplication::applicationDisplayName());
        ExpectFirstStartTextsWhole(form, "English");
    }
    // A longer translation makes the window larger, never the text cut.
    const QString savedTip = APP_FirstStart_Tip, savedConfirm = APP_SYS_Label_ConfirmPassword;
    APP_SYS_Label_ConfirmPassword = QStringLiteral("Confirmer le nouveau mot de passe");
    // Three times the tip needs more lines than the English text, so the window has to grow in
    // height as well.
    APP_FirstStart_Tip = savedTip + QStringLiteral(" ") + savedTip + QStringLiteral(" ") + savedTip;
    {
        TFirstStartForm form;
        ExpectFirstStartTextsWhole(form, "French");
    }
    APP_FirstStart_Tip = savedTip;
    APP_SYS_Label_ConfirmPassword = savedConfirm;
}

TEST(AppFirstStartForm, AFailedCreationKeepsTheWindowOpen)
{
    TestConfigDir();
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TFirstStartForm form;
    QStringList created;
    // The creation returns the cause of its failure, and an empty text means success. It is
    // captured by reference, so clearing it below makes the next try succeed.
    QString failure = QStringLiteral("disk full");
    form.OnCreate = [&](const QString &password) {
        created << password;
        return failure;
    };
    form.Edit_NewPassword->setText("good pass");
    form.Edit_ConfirmPassword->setText("good pass");
    EXPECT_THROW(form.Btn_OKClick(), EAbort);
    // The cause is added after the usual text, a colon and a new line.
    EXPECT_EQ(ui.BoxTexts(), QStringList{APP_FirstStart_CreateError + QStringLiteral(":\ndisk full")});
    EXPECT_EQ(form.result(), 0);
    // A refused password never reaches the creation.
    form.Edit_ConfirmPassword->setText("good pas");
    EXPECT_THROW(form.Btn_OKClick(), EAbort);
    // Just the first try is listed, so the entries that differ were refused before OnCreate was
    // called.
    EXPECT_EQ(created, QStringList{"good pass"});
    form.Edit_ConfirmPassword->setText("good pass");
    failure.clear();
    // The same window carries on after the failure and is accepted now.
    form.Btn_OKClick();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(form.Password(), QStringLiteral("good pass"));
}

// Pictures of the dialogs for review (run under Xvfb with
// QT_QPA_PLATFORM=xcb and QUORVIN_SCREENSHOT_DIR set); skipped otherwise.
TEST(AppLoginForm, Screenshots)
{
    const QString dir = qEnvironmentVariable("QUORVIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "QUORVIN_SCREENSHOT_DIR not set";
    TestConfigDir();
    const QString savedName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Keyloft"));
    TMyApplication app;
    // The parts are set before the form is built, so that the form can show them in its heading.
    app.TitleParts = {QStringLiteral("Key"), QStringLiteral("loft"), QStringLiteral(" Access")};
    {
        TLoginForm form(app);
        form.Edit_ServerName->setText("(local)");
        form.Edit_DBName->setText("Quorvin");
        form.Edit_Password->setText("secret");
        form.show();
        QTest::qWait(200);
        // grab() draws the form itself and not the screen, so other windows cannot get into the
        // picture.
        EXPECT_TRUE(form.grab().save(dir + "/login-folded.png"));
        form.Btn_ExpandClick();
        QTest::qWait(100);
        EXPECT_TRUE(form.grab().save(dir + "/login-unfolded.png"));
    }
    {
        TFirstStartForm form;
        form.show();
        QTest::qWait(200);
        EXPECT_TRUE(form.grab().save(dir + "/firststart-empty.png"));
        // Typed with key events, as an operator would, so that the picture shows the form's
        // reaction to typing.
        QTest::keyClicks(form.Edit_NewPassword, "good pass");
        QTest::keyClicks(form.Edit_ConfirmPassword, "good pass");
        QTest::qWait(100);
        EXPECT_TRUE(form.grab().save(dir + "/firststart-typed.png"));
    }
    QGuiApplication::setApplicationDisplayName(savedName);
}
