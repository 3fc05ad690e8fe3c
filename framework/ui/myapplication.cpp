#include "myapplication.h"

#include "appmessage.h"
#include "autologin.h"
#include "datetimeentry.h"
#include "dbsettings.h"
#include "firstrun.h"
#include "framework_strings.h"
#include "languagestartup.h"
#include "logindialog.h"
#include "logunit.h"
#include "privatefile.h"
#include "uilog.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSettings>

namespace {
TMyApplication *g_instance = nullptr;

const QString kServerKey = QStringLiteral("Loginfo/ServerName");
const QString kDatabaseKey = QStringLiteral("Loginfo/DatabaseName");
const QString kUserNoKey = QStringLiteral("Loginfo/UserNo");
// The writing of the settings file that a saved server and database were
// chosen against (DbSettingsStamp).
const QString kSettingsStampKey = QStringLiteral("Loginfo/SettingsStamp");
}  // namespace

TWaitCursor::TWaitCursor() : FOn(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
{
    if (FOn)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    if (FOn)
        QGuiApplication::restoreOverrideCursor();
}

namespace {

// QSettings writes a new file that takes the mode of the one it replaces:
// a private file stays private, and a first one is made private, empty,
// before the values are written into its place.
class TSuiteSettings : public QSettings {
public:
    TSuiteSettings()
        : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Wardrun"),
                    QStringLiteral("Wardrun"))
    {
        if (!KeepFilePrivate(fileName(), false))
            qCWarning(lcUi).noquote() << fileName() << "could not be made private";
    }
    ~TSuiteSettings() override
    {
        while (!group().isEmpty())
            endGroup();
        if (!QFileInfo::exists(fileName()) && !allKeys().isEmpty() &&
            !(MakePrivateFolder(QFileInfo(fileName()).absolutePath()) && KeepFilePrivate(fileName(), true)))
            qCWarning(lcUi).noquote() << fileName() << "could not be made private";
        sync();
    }
};

}  // namespace

std::unique_ptr<QSettings> OpenSuiteSettings()
{
    return std::make_unique<TSuiteSettings>();
}

TMyApplication::TMyApplication(QObject *owner) : QObject(owner)
{
    if (!g_instance)
        g_instance = this;
    TDbLoginSettings settings;
    settings.Load(DefaultDbSettingsPath());
    DatabaseLogin = settings.Login;
    MainDB.SetCommandTimeout(300);
    InitSystemSetting();
    // Main windows that are no base form type dates as well.
    InstallDateTimeEntry();
}

TMyApplication::~TMyApplication()
{
    if (g_instance == this)
        g_instance = nullptr;
}

TMyApplication *TMyApplication::Instance()
{
    return g_instance;
}

TMyApplication &MyApp()
{
    if (!g_instance)
        qFatal("TMyApplication has not been created");
    return *g_instance;
}

void TMyApplication::InitSystemSetting()
{
    ApplyLanguageFormats();
}

void TMyApplication::EnableAutoLogin(const QStringList &arguments,
                                     std::function<bool(TMyADOConnection &)> isAutoStartup)
{
    FAutoLoginEnabled = true;
    FAutoLoginArgs = arguments;
    FIsAutoStartup = std::move(isAutoStartup);
}

bool TMyApplication::IsAutoStartup()
{
    if (!FIsAutoStartup || !MainDB.Connected())
        return false;
    try {
        return FIsAutoStartup(MainDB);
    } catch (...) {
        // An unreadable option means no automatic start.
        qCWarning(lcUi) << "the automatic-start option could not be read";
        return false;
    }
}

bool TMyApplication::DoLogin()
{
    TLoginForm form(*this);
    QString lastServer, lastDatabase;
    GetLastLoginInfo(lastServer, lastDatabase);
    form.Edit_ServerName->setText(lastServer);
    form.Edit_DBName->setText(lastDatabase);
    const QString lastUser = GetLastUserNo();
    if (!lastUser.isEmpty())
        form.Edit_UserID->setText(lastUser);
    // The first start has just had the Admin password typed twice: Login
    // is pressed with it at once, the dialog unseen. Should that fail
    // (its box says why), the dialog opens with the boxes filled.
    bool pressed = false;
    if (const auto first = TakeFirstStartLogin()) {
        form.Edit_UserID->setText(first->UserNo);
        form.Edit_Password->setText(first->Password);
        form.setResult(0);
        try {
            form.Btn_LoginClick();
        } catch (const EAbort &) {
            // Refused with its error box; the dialog follows.
        }
        pressed = form.result() == QDialog::Accepted;
    }
    int failures = 0;
    for (;;) {
        if (!pressed) {
            if (OnLoginFormShow)
                OnLoginFormShow(form);
            if (form.exec() != QDialog::Accepted)
                return false;
        }
        pressed = false;
        const QString userNo = form.Edit_UserID->text();
        bool ok = false;
        try {
            ok = form.IsAutoLogin ? AutoLogin(userNo) : Login(userNo, form.Edit_Password->text());
        } catch (const EAbort &) {
            return false;
        } catch (const std::exception &e) {
            // A database error while checking the account or starting its
            // key series: the operator sees it, and the login ends as after
            // the close box (nobody is logged in).
            const QString message = QString::fromUtf8(e.what());
            qCWarning(lcUi).noquote() << "login failed:" << message;
            FUser.reset();
            ShowError(message);
            return false;
        }
        form.IsAutoLogin = false;
        if (ok) {
            const QString server = form.Edit_ServerName->text();
            const QString database = form.Edit_DBName->text();
            if (server != lastServer || database != lastDatabase)
                SaveLoginInfo(server, database);
            OpenSuiteSettings()->setValue(kUserNoKey, userNo);
            return true;
        }
        if (++failures >= 3)
            return false;
    }
}

void TMyApplication::ConnectFailed(const QString &cause)
{
    FLastConnectError = cause;
    qCWarning(lcUi).noquote() << "database connection failed:" << cause;
    WriteLog(QStringLiteral("Database connection failed: ") + cause);
}

bool TMyApplication::CheckServerConnection(const QString &serverName)
{
    MainDB.Close();
    FLastConnectError.clear();
    try {
        TDbConnectInfo info = ResolveServer(serverName, QStringLiteral("postgres"), DatabaseLogin);
        if (info.Engine == TDbEngine::SQLite) {
            if (QFileInfo(QFileInfo(info.SQLiteFile).absolutePath()).isDir())
                return true;
            ConnectFailed(ConnectFailureText(info, TDbConnectFailure::NoServer));
            return false;
        }
        info.ConnectTimeoutSec = 2;
        MainDB.Open(info);
        const bool ok = MainDB.Connected();
        MainDB.Close();
        return ok;
    } catch (const std::exception &e) {
        // The probe's failure is the login dialog's message, not an error
        // of its own.
        qCWarning(lcUi) << "the server" << serverName << "does not answer";
        MainDB.Close();
        ConnectFailed(QString::fromStdString(e.what()));
        return false;
    }
}

bool TMyApplication::ConnectDB(const QString &serverName, const QString &databaseName)
{
    TWaitCursor wait;
    bool ok = false;
    if (CheckServerConnection(serverName)) {
        try {
            // Opens read-write and never creates a database; a database
            // without SYS_SystemKey is refused and left closed.
            ConnectSystemDatabase(MainDB, serverName, databaseName, DatabaseLogin, 2);
            ok = MainDB.Connected();
        } catch (const std::exception &e) {
            // Reported by the login dialog with this cause.
            qCWarning(lcUi) << "the database" << databaseName << "on" << serverName << "cannot be opened";
            MainDB.Close();
            ConnectFailed(QString::fromStdString(e.what()));
        }
    }
    // A failed probe forgets the earlier names too: they no longer describe
    // the (closed) connection.
    FConnedServerName = ok ? serverName : QString();
    FConnedDatabaseName = ok ? databaseName : QString();
    return ok;
}

std::unique_ptr<TUser> TMyApplication::CheckAccount(const QString &acctNo, const QString &password,
                                                    TCheckMode mode)
{
    TSYS_UserBizObject biz(MainDB);
    std::unique_ptr<TUser> user;
    switch (mode) {
    case TCheckMode::Login:
        // Replaces a clear-text stored password by its hash.
        user = biz.Authenticate(acctNo, password);
        break;
    case TCheckMode::Check:
        user = biz.GetUser(acctNo);
        if (user && !VerifyPassword(password, user->Password))
            user.reset();
        break;
    case TCheckMode::Auto:
        if (CheckAutoLoginCredential(acctNo))
            user = biz.GetUser(acctNo);
        break;
    }
    if (!user) {
        ShowError(APP_TipUserorPassError);
        return nullptr;
    }
    if (LoginRightID != 0 && !user->HasRight(LoginRightID)) {
        ShowError(APP_Tip_NoRightEnter);
        return nullptr;
    }
    return user;
}

void TMyApplication::TakeAccount(std::unique_ptr<TUser> user)
{
    // The key series first: when the key procedure fails, the account
    // logged in before (if any) stays.
    const qint64 masterKey = GetNextMasterKey();
    SetMasterKey(masterKey);
    FUser = std::move(user);
}

bool TMyApplication::Login(const QString &acctNo, const QString &password)
{
    auto user = CheckAccount(acctNo, password, TCheckMode::Login);
    if (!user)
        return false;
    TakeAccount(std::move(user));
    return true;
}

bool TMyApplication::AutoLogin(const QString &acctNo)
{
    auto user = CheckAccount(acctNo, QString(), TCheckMode::Auto);
    if (!user)
        return false;
    TakeAccount(std::move(user));
    return true;
}

bool TMyApplication::CheckUser(const QString &acctNo, const QString &password)
{
    return CheckAccount(acctNo, password, TCheckMode::Check) != nullptr;
}

bool TMyApplication::ChangeAccount(const QString &acctNo, const QString &password)
{
    return Login(acctNo, password);
}

void TMyApplication::Logout()
{
    FUser.reset();
}

void TMyApplication::ChangePass(const QString &newPass)
{
    if (!FUser)
        return;
    TSYS_UserBizObject biz(MainDB);
    biz.ChangePass(FUser->UserID, newPass);
    if (auto fresh = biz.GetUser(FUser->UserNo))
        FUser->Password = fresh->Password;
}

void TMyApplication::CheckRight(int rightId)
{
    if (!FUser || !FUser->HasRight(rightId))
        ShowErrorAndAbort(APP_Tip_NoRightEnter);
}

void TMyApplication::CheckFieldUnique(const QString &tableName, const QString &fieldName,
                                      const QVariant &fieldValue, const QString &tipStr)
{
    const QString table = MainDB.CheckedTableName(tableName);
    const QString column = MainDB.CheckedColumnName(table, fieldName);
    QString sql;
    if (fieldValue.typeId() == QMetaType::QString) {
        // An empty value is stored as null, and nulls never collide.
        if (fieldValue.toString().trimmed().isEmpty())
            return;
        sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE lower(%2) = lower(?)").arg(table, column);
    } else {
        sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column);
    }
    if (MainDB.SQLValue(sql, 0, {fieldValue}).toLongLong() > 0)
        ShowErrorAndAbort(tipStr);
}

void TMyApplication::InitApp()
{
    SetMasterKey(GetNextMasterKey());
}

qint64 TMyApplication::GetNextMasterKey()
{
    return FND_GetNextSystemKey(MainDB, QStringLiteral("RecordKey"));
}

QString TMyApplication::GetNextMasterKeyStr()
{
    return QString::fromLatin1(IntToBase36(GetNextMasterKey(), 5));
}

bool TMyApplication::GetLastLoginInfo(QString &serverName, QString &databaseName)
{
    // Which server and database the login offers. The settings file of the
    // init tool (database.conf) holds what was set up last; Loginfo what
    // this user logged in to instead (saved only when a login used other
    // names than those offered). The user's names hold while the settings
    // file is the writing they were saved against; once the init tool
    // writes it again (a first start, a fresh quorvin-dbinit) the file's
    // server and database are offered, until the user again logs in to
    // others. Names saved with no stamp, or with no file then, give way to
    // a file as well. With neither: this machine's own folder, "Quorvin".
    serverName.clear();
    databaseName.clear();
    const QString settingsPath = DefaultDbSettingsPath();
    TDbLoginSettings file;
    const bool haveFile = file.Load(settingsPath);
    auto s = OpenSuiteSettings();
    const bool typed = s->contains(kServerKey) &&
                       (!haveFile || s->value(kSettingsStampKey).toString() == DbSettingsStamp(settingsPath));
    if (typed) {
        serverName = s->value(kServerKey).toString();
        databaseName = s->value(kDatabaseKey).toString();
    } else if (haveFile) {
        serverName = file.Server.isEmpty() ? QStringLiteral("(local)") : file.Server;
        databaseName = file.Database;
    }
    if (serverName.isEmpty()) {
        // This machine's own server: the embedded database folder.
        serverName = QStringLiteral("(local)");
        databaseName = QStringLiteral("Quorvin");
    }
    return typed || haveFile;
}

void TMyApplication::SaveLoginInfo(const QString &serverName, const QString &databaseName)
{
    auto s = OpenSuiteSettings();
    s->setValue(kServerKey, serverName);
    s->setValue(kDatabaseKey, databaseName);
    s->setValue(kSettingsStampKey, DbSettingsStamp(DefaultDbSettingsPath()));
}

QString TMyApplication::GetLastUserNo()
{
    return OpenSuiteSettings()->value(kUserNoKey).toString();
}

bool TMyApplication::LoadWinPos(const QString &winName, int &x, int &y, int &w, int &h)
{
    auto s = OpenSuiteSettings();
    s->beginGroup(QStringLiteral("WinPos/") + winName);
    int v[4];
    const char *names[4] = {"X", "Y", "W", "H"};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = s->value(QLatin1String(names[i])).toString().toInt(&ok);
        if (!ok)
            return false;
    }
    x = v[0];
    y = v[1];
    w = v[2];
    h = v[3];
    return true;
}

void TMyApplication::SaveWinPos(const QString &winName, int x, int y, int w, int h)
{
    auto s = OpenSuiteSettings();
    s->beginGroup(QStringLiteral("WinPos/") + winName);
    s->setValue(QStringLiteral("X"), x);
    s->setValue(QStringLiteral("Y"), y);
    s->setValue(QStringLiteral("W"), w);
    s->setValue(QStringLiteral("H"), h);
}
