/*
 * Works out the program folder and keeps it, with two folders below it, in one function-local
 * static. The first use of any of the three getters fills that static; later changes of the
 * environment are seen there only after InitAppPaths(). Relative names are resolved against this
 * kept copy, while GetProgramDir() looks afresh on each call.
 */
#include "apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString WithSlash(QString path)
{
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString ExecutableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    char buf[4096];
    // readlink() adds no terminating NUL and returns the length, so the string below is built from
    // n bytes. This way is taken only while no QCoreApplication exists.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QDir::currentPath();
    return QFileInfo(QString::fromLocal8Bit(buf, int(n))).absolutePath();
}

struct TPaths {
    QString App, Sound, Ani;
};

TPaths &Paths()
{
    static TPaths paths = [] {
        TPaths p;
        p.App = GetAppPath();
        p.Sound = p.App + QStringLiteral("Sound/");
        p.Ani = p.App + QStringLiteral("Ani/");
        return p;
    }();
    return paths;
}

}  // namespace

QString GetProgramDir()
{
    const QString home = qEnvironmentVariable("QUORVIN_HOME");
    // A relative value is taken against the working directory of this moment: "../q" seen from
    // /opt/a gives "/opt/q/". cleanPath() drops a final slash, so WithSlash() puts it back.
    if (!home.isEmpty())
        return WithSlash(
            QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(NormalizePathSeparators(home))));
    return WithSlash(ExecutableDir());
}

QString GetAppPath()
{
    return GetProgramDir();
}

const QString &AppPath()
{
    return Paths().App;
}

const QString &SoundPath()
{
    return Paths().Sound;
}

const QString &AniPath()
{
    return Paths().Ani;
}

void InitAppPaths()
{
    // Overwrites the strings in place, so references handed out earlier stay valid but show the
    // new folders.
    TPaths &p = Paths();
    p.App = GetAppPath();
    p.Sound = p.App + QStringLiteral("Sound/");
    p.Ani = p.App + QStringLiteral("Ani/");
}

QString NormalizePathSeparators(const QString &path)
{
    QString out = path;
    out.replace(u'\\', u'/');
    return out;
}

QString GetAbsoluteFileName(const QString &fileName)
{
    const QString name = NormalizePathSeparators(fileName);
    if (name.startsWith(u'/'))
        return name;
    return QDir::cleanPath(AppPath() + name);
}

QString GetAbsolutePath(const QString &path)
{
    const QString p = NormalizePathSeparators(path);
    if (p.startsWith(u'/'))
        return p;
    return WithSlash(QFileInfo(QDir::cleanPath(AppPath() + p + QStringLiteral("tt.txt"))).path());
}

// The suite's folder under an XDG base folder; a base that is not
// absolute counts as unset.
static QString XdgQuorvinDir(const char *variable, const char *homeDefault)
{
    QString base = qEnvironmentVariable(variable);
    if (!base.startsWith(u'/'))
        base = QDir::homePath() + QLatin1String(homeDefault);
    return WithSlash(base) + QStringLiteral("quorvin/");
}

QString UserConfigDir()
{
    return XdgQuorvinDir("XDG_CONFIG_HOME", "/.config");
}

QString UserDataDir()
{
    return XdgQuorvinDir("XDG_DATA_HOME", "/.local/share");
}

bool IsFolderWritable(const QString &folder)
{
    // Creating an entry needs search permission on the folder as well as write permission. A
    // missing folder gives false too.
    const QByteArray path = QFile::encodeName(folder);
    return !folder.isEmpty() && access(path.constData(), W_OK | X_OK) == 0;
}
