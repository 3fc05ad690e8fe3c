/*
 * Locates, reads, stamps and writes the database-login settings file. Load overwrites only the
 * fields whose names it finds, so values set beforehand survive a missing line. Save makes the
 * folder before the file and writes all three fields in the form Load parses. The stamp comes from
 * file metadata alone, so a caller can notice a rewrite without parsing.
 */
#include "dbsettings.h"

#include "dblog.h"
#include "privatefile.h"
#include "textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <stdexcept>

QString DefaultDbSettingsPath()
{
    const QString own = qEnvironmentVariable("QUORVIN_DB_SETTINGS");
    // An empty variable counts as unset, here and for XDG_CONFIG_HOME.
    if (!own.isEmpty())
        return own;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/quorvin/database.conf");
}

QString DbSettingsStamp(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2.%3")
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

bool TDbLoginSettings::Load(const QString &path, QString *error)
{
    QByteArray bytes;
    QString why;
    const TTextFileRead read = ReadTextFileBytes(path, bytes, kMaxDbSettingsBytes, &why);
    // Only a refusal fills error; any other unread result returns false and leaves it untouched.
    if (read == TTextFileRead::Refused && error)
        *error = QStringLiteral("%1: %2").arg(path, why);
    if (read != TTextFileRead::Read)
        return false;
    // UTF-8 as the init tool writes it, or what a byte-order mark says (an
    // editor's UTF-16).
    bool known = false;
    for (const QString &raw : SplitTextLines(DecodeTextBytes(bytes, "UTF-8").Text)) {
        const QString line = raw.trimmed();
        const int eq = int(line.indexOf(QLatin1Char('=')));
        // The first = splits the line: Login=a=b gives a=b, and =x, which has no name, is skipped.
        // Database= with nothing after it replaces the default with an empty text.
        if (eq <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString name = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if (name == QLatin1String("Server"))
            Server = value;
        else if (name == QLatin1String("Database"))
            Database = value;
        else if (name == QLatin1String("Login"))
            Login = value;
        else
            continue;
        known = true;
    }
    if (!known)
        qCWarning(lcDb).noquote() << path << "holds no setting the program knows: Server, Database, Login";
    return true;
}

void TDbLoginSettings::Save(const QString &path) const
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!MakePrivateFolder(dir))
        throw std::runtime_error("cannot create " + dir.toStdString());
    // The three-value arg fills all places in one pass, so a %2 inside Server stays as typed.
    const QByteArray text =
        QStringLiteral("Server=%1\nDatabase=%2\nLogin=%3\n").arg(Server, Database, Login).toUtf8();
    if (!WritePrivateFile(path, text))
        throw std::runtime_error("cannot write " + path.toStdString());
}
