/*
 * Runs the separate init program that creates the database, and finds out whether a database
 * already has its Admin account. RunInitTool checks the program with CheckInitTool, starts it,
 * passes the password through standard input and waits for the end; an empty string means success,
 * other text is the reason for the failure.
 */
#include "firstrun.h"

#include "dbconnection.h"
#include "dbsettings.h"
#include "sysuser.h"
#include "uilog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

QString InitToolProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvin-dbinit");
}

QString CheckInitTool(const QString &initTool)
{
    return QFileInfo(initTool).isExecutable() ? QString() : QStringLiteral("%1 was not found").arg(initTool);
}

QString RunInitTool(const QString &initTool, const QString &settingsPath, const TDbLoginSettings &settings,
                    const QString &adminPassword)
{
    if (const QString missing = CheckInitTool(initTool); !missing.isEmpty())
        return missing;
    QStringList args{QStringLiteral("--server"),   settings.Server,
                     QStringLiteral("--database"), settings.Database,
                     QStringLiteral("--settings"), settingsPath};
    QProcess proc;
    // Kept from the terminal (a desktop start has none); shown only when
    // the tool fails. It never holds the password, which the tool reads
    // and does not print.
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // Without a password the tool gets the null device, so a read from standard input ends at once
    // instead of waiting.
    if (adminPassword.isEmpty())
        proc.setStandardInputFile(QProcess::nullDevice());
    else
        args << QStringLiteral("--admin-password-stdin");
    proc.start(initTool, args);
    if (!proc.waitForStarted(10000))
        return QStringLiteral("%1: %2").arg(initTool, proc.errorString());
    if (!adminPassword.isEmpty()) {
        // The newline ends the password line. QProcess::write takes its own copy, so the local
        // array can be overwritten right after; closing the channel then gives the tool its end of
        // input.
        QByteArray line = adminPassword.toUtf8() + '\n';
        proc.write(line);
        line.fill('\0');
        proc.closeWriteChannel();
    }
    if (!proc.waitForFinished(120000)) {
        // The text is taken before kill(), which would change the process's error. The short wait
        // after it lets the process end before `proc` is destroyed.
        const QString error = QStringLiteral("%1: %2").arg(initTool, proc.errorString());
        proc.kill();
        proc.waitForFinished(2000);
        return error;
    }
    // A crash is a failure whatever the exit code. Code 3 with the output "disk full" gives
    // "<tool> ended with code 3: disk full".
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        const QString said = QString::fromUtf8(proc.readAll()).trimmed();
        const QString code = QStringLiteral("%1 ended with code %2").arg(initTool).arg(proc.exitCode());
        return said.isEmpty() ? code : code + QStringLiteral(": ") + said;
    }
    return QString();
}

bool AdminAccountExists(const TDbLoginSettings &settings)
{
    try {
        const TDbConnectInfo info = ResolveServer(settings.Server, settings.Database, settings.Login);
        // Tested before connecting, because SQLite by default creates a missing file when opening
        // it.
        if (info.Engine == TDbEngine::SQLite && !QFileInfo::exists(info.SQLiteFile))
            return false;
        TMyADOConnection conn;
        ConnectSystemDatabase(conn, settings.Server, settings.Database, settings.Login);
        return TSYS_UserBizObject(conn).GetUser(AdminUserNo()) != nullptr;
    } catch (const std::exception &e) {
        // Not a database of ours yet (a file left by a failed run): the
        // init tool makes it, with the account.
        qCWarning(lcUi).noquote() << "no Admin account found, the init tool makes one:" << e.what();
        return false;
    }
}
