#include "testhome.h"

#include "apppaths.h"
#include "dbsettings.h"
#include "dbtestenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// QSettings takes its per-user folder once; a home points it at its own and
// back at the configuration folder of the environment it restored.
void PointSettingsAtConfigFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
}

// Every file below from, copied to the same place below to (links are
// followed, so the copies are files of their own).
void CopyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

}  // namespace

TTestHome::TTestHome()
{
    FRoot = FDir.path() + QLatin1Char('/');
    const QString config = FRoot + QStringLiteral(".config"), runtime = FRoot + QStringLiteral("runtime");
    const QList<QPair<const char *, QString>> vars{
        {"HOME", FDir.path()},
        {"XDG_CONFIG_HOME", config},
        {"XDG_DATA_HOME", FRoot + QStringLiteral(".local/share")},
        {"XDG_STATE_HOME", FRoot + QStringLiteral(".local/state")},
        {"XDG_CACHE_HOME", FRoot + QStringLiteral(".cache")},
        {"XDG_RUNTIME_DIR", runtime},
        {"QUORVIN_HOME", ProgramDir()},
        {"QUORVIN_DB_SETTINGS", QString()},
    };
    const QString from = GetProgramDir();
    for (const auto &[name, value] : vars) {
        FSaved.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    QDir().mkpath(config);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PointSettingsAtConfigFolder();

    // The installation's files, copies of the build's program folder's: a
    // test may change them (the console's settings window writes its alarm
    // sound), and through a link it would change the build's own.
    QDir().mkpath(ProgramDir());
    const QDir build(from);
    for (const QString &name : build.entryList({QStringLiteral("Quorvin.*")}, QDir::Files))
        if (name.compare(QStringLiteral("Quorvin.ini"), Qt::CaseInsensitive) != 0)
            QFile::copy(build.filePath(name), ProgramDir() + name);
    for (const char *sub : {"Sound", "Ani"})
        if (build.exists(QLatin1String(sub)))
            CopyFolder(build.filePath(QLatin1String(sub)), ProgramDir() + QLatin1String(sub));
    InitAppPaths();
}

TTestHome::~TTestHome()
{
    for (const auto &[name, value] : FSaved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    PointSettingsAtConfigFolder();
    InitAppPaths();
}

void TTestHome::WriteDatabaseSettings(const TTestDatabase &db) const
{
    TDbLoginSettings settings;
    settings.Server = db.Server;
    settings.Database = db.Database;
    settings.Login = QStringLiteral("vorl_sa");
    settings.Save(DefaultDbSettingsPath());
}

bool TTestHome::WriteProgramFile(const QString &name, const QByteArray &text) const
{
    QFile f(ProgramDir() + name);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}
