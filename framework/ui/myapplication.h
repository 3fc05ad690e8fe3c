#pragma once
// TMyApplication: the application module of every program. It owns the
// database connection MainDB and the logged-in account, and offers the
// login sequence, rights checks, unique-value checks, record-key series and
// the suite's per-user settings (last server and database, window
// positions).
//
// It is a plain object beside the process's QApplication (the programs use
// TGuardedApplication): create the QApplication first, then the module.
//
//   TGuardedApplication app(argc, argv);
//   TMyApplication myApp;                  // regional formats applied
//   StartProgramLanguage({...});          // Quorvin.ini, language file
//   myApp.InitSystemSetting();
//   myApp.LoginRightID = 3;
//   if (!myApp.DoLogin()) return 0;
//   TMainForm main; main.show(); return app.exec();

#include "dbconnection.h"
#include "sysuser.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSettings;
class TLoginForm;

// The suite's per-user settings ("Wardrun"): Loginfo/ServerName,
// Loginfo/DatabaseName, Loginfo/UserNo, WinPos/<window>/X, Y, W, H, the
// automatic login's verifier. The file is its owner's alone (0600): made so
// before the first value goes in, and an older file is made so on opening.
std::unique_ptr<QSettings> OpenSuiteSettings();

// The hourglass for the life of the object, restored on every path out.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

private:
    bool FOn;
};

class TMyApplication : public QObject {
    Q_OBJECT

public:
    explicit TMyApplication(QObject *owner = nullptr);
    ~TMyApplication() override;

    // The first module created, or null.
    static TMyApplication *Instance();

    TMyADOConnection MainDB;
    // The right an account must hold to log in here; 0 = no check at login.
    int LoginRightID = 0;
    // The program title in the login dialog's three title parts.
    QStringList TitleParts{QStringLiteral("Quor"), QStringLiteral("vin"), QString()};
    // The database login of the installation (TDbLoginSettings).
    QString DatabaseLogin;

    // ---- the console's automatic login (off unless a program enables it)
    // The command line the login dialog reads ("-A", "-U<hex>"), and the
    // console's auto-start option, read once the database is connected.
    void EnableAutoLogin(const QStringList &arguments, std::function<bool(TMyADOConnection &)> isAutoStartup);
    bool AutoLoginEnabled() const { return FAutoLoginEnabled; }
    const QStringList &AutoLoginArguments() const { return FAutoLoginArgs; }
    bool IsAutoStartup();
    // Tried at most once per run.
    bool AutoLoginTried = false;

    void InitSystemSetting();
    bool DoLogin();
    bool ConnectDB(const QString &serverName, const QString &databaseName);
    bool CheckServerConnection(const QString &serverName);
    bool Login(const QString &acctNo, const QString &password);
    // Only with the machine credential stored for this account (autologin.h).
    bool AutoLogin(const QString &acctNo);
    bool CheckUser(const QString &acctNo, const QString &password);
    // The change-account command: checks the new account and swaps only
    // when it passes; on failure the account logged in stays.
    bool ChangeAccount(const QString &acctNo, const QString &password);
    void Logout();
    void ChangePass(const QString &newPass);
    void CheckRight(int rightId);
    void CheckFieldUnique(const QString &tableName, const QString &fieldName, const QVariant &fieldValue,
                          const QString &tipStr);
    void InitApp();
    qint64 GetNextMasterKey();
    QString GetNextMasterKeyStr();
    QByteArray GetNextKey() { return GetNextRecordKey(); }

    // The server and database the login offers: the user's last other
    // choice, or what the init tool's settings file names when it was
    // written since (the rule is at the definition). True when either gave
    // them, false for this machine's defaults.
    bool GetLastLoginInfo(QString &serverName, QString &databaseName);
    static void SaveLoginInfo(const QString &serverName, const QString &databaseName);
    QString GetLastUserNo();
    bool LoadWinPos(const QString &winName, int &x, int &y, int &w, int &h);
    void SaveWinPos(const QString &winName, int x, int y, int w, int h);

    TUser *User() const { return FUser.get(); }
    // Why the last ConnectDB or CheckServerConnection failed (empty after a
    // success): no server, no role, no database, authentication...
    const QString &LastConnectError() const { return FLastConnectError; }
    const QString &ConnedServerName() const { return FConnedServerName; }
    const QString &ConnedDatabaseName() const { return FConnedDatabaseName; }

    // Called by DoLogin with the dialog before each showing (tests use it to
    // fill and press it). Null: none.
    std::function<void(TLoginForm &)> OnLoginFormShow;

private:
    enum class TCheckMode { Login, Auto, Check };
    std::unique_ptr<TUser> CheckAccount(const QString &acctNo, const QString &password, TCheckMode mode);
    void TakeAccount(std::unique_ptr<TUser> user);

    void ConnectFailed(const QString &cause);

    QString FConnedServerName;
    QString FConnedDatabaseName;
    QString FLastConnectError;
    std::unique_ptr<TUser> FUser;
    bool FAutoLoginEnabled = false;
    QStringList FAutoLoginArgs;
    std::function<bool(TMyADOConnection &)> FIsAutoStartup;
};

// The module of the program (Instance()); aborts when there is none.
TMyApplication &MyApp();
