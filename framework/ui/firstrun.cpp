#include "firstrun.h"

#include "dbsettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

QString InitToolProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvin-dbinit");
}

TFirstRunResult EnsureFirstRunDatabase(const QString &initTool)
{
    TFirstRunResult r;
    const QString settingsPath = DefaultDbSettingsPath();
    TDbLoginSettings settings;
    if (settings.Load(settingsPath)) {
        r.Server = settings.Server;
        r.Database = settings.Database;
        return r;
    }
    if (!QFileInfo(initTool).isExecutable()) {
        r.Error = QStringLiteral("%1 was not found").arg(initTool);
        return r;
    }
    // The tool prints the generated password straight to our terminal; it
    // never passes through this program.
    QProcess proc;
    proc.setProcessChannelMode(QProcess::ForwardedChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(initTool, {QStringLiteral("--server"), QString(), QStringLiteral("--database"),
                          settings.Database, QStringLiteral("--settings"), settingsPath});
    if (!proc.waitForStarted(10000) || !proc.waitForFinished(120000)) {
        r.Error = QStringLiteral("%1: %2").arg(initTool, proc.errorString());
        proc.kill();
        proc.waitForFinished(2000);
        return r;
    }
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        r.Error = QStringLiteral("%1 ended with code %2").arg(initTool).arg(proc.exitCode());
        return r;
    }
    settings.Load(settingsPath);
    r.Created = true;
    r.Server = settings.Server;
    r.Database = settings.Database;
    return r;
}
