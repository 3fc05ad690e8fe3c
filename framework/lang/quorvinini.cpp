#include "quorvinini.h"

#include "apppaths.h"
#include "language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool TNameValueFile::Load(const QString &fileName, const QByteArray &ansiCharset)
{
    FFileName = fileName;
    FLines.clear();
    FLoaded = false;
    FEncoding = TTextEncoding::Utf8Bom;
    FCharset = ansiCharset.isEmpty() ? Languages().AnsiCharset(CurrLanguageIndex()) : ansiCharset;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const TDecodedText decoded = DecodeTextBytes(file.readAll(), FCharset);
    FEncoding = decoded.Encoding;
    FLines = SplitTextLines(decoded.Text, &FLineBreak);
    FLoaded = true;
    return true;
}

qsizetype TNameValueFile::IndexOfName(const QString &name) const
{
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const QString &line = FLines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        if (eq == name.size() && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TNameValueFile::HasName(const QString &name) const
{
    return IndexOfName(name) >= 0;
}

QString TNameValueFile::ReadString(const QString &name, const QString &def) const
{
    const qsizetype i = IndexOfName(name);
    return i < 0 ? def : FLines.at(i).mid(name.size() + 1);
}

bool TNameValueFile::ReadBool(const QString &name, bool def) const
{
    const qsizetype i = IndexOfName(name);
    return i < 0 ? def : FLines.at(i).mid(name.size() + 1) == u"1";
}

int TNameValueFile::ReadInteger(const QString &name, int def) const
{
    bool ok = false;
    const int v = ReadString(name).trimmed().toInt(&ok);
    return ok ? v : def;
}

void TNameValueFile::WriteString(const QString &name, const QString &value)
{
    const qsizetype i = IndexOfName(name);
    const QString line = name + u'=' + value;
    if (i < 0)
        FLines.append(line);
    else
        FLines[i] = FLines.at(i).left(name.size() + 1) + value;  // the name keeps its spelling
}

void TNameValueFile::WriteBool(const QString &name, bool value)
{
    WriteString(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TNameValueFile::WriteInteger(const QString &name, int value)
{
    WriteString(name, QString::number(value));
}

bool TNameValueFile::Save(const QString &fileName) const
{
    QString text;
    for (const QString &line : FLines)
        text += line + FLineBreak;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = EncodeTextBytes(text, FLoaded ? FEncoding : TTextEncoding::Utf8Bom, FCharset);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace {

QString ProgramIni()
{
    return GetProgramDir() + QStringLiteral("Quorvin.ini");
}

QString UserIni()
{
    return UserConfigDir() + QStringLiteral("Quorvin.ini");
}

bool CanWriteFile(const QString &fileName)
{
    const QFileInfo fi(fileName);
    // QSaveFile writes a new file beside the old one and renames it.
    return IsFolderWritable(fi.absolutePath()) && (!fi.exists() || fi.isWritable());
}

}  // namespace

QString QuorvinIniFileName()
{
    return QFileInfo::exists(UserIni()) ? UserIni() : ProgramIni();
}

QString QuorvinIniWriteFileName()
{
    const QString read = QuorvinIniFileName();
    return CanWriteFile(read) ? read : UserIni();
}

bool LoadQuorvinIni(TNameValueFile &ini)
{
    return ini.Load(QuorvinIniFileName());
}

bool SaveQuorvinIni(const TNameValueFile &ini)
{
    const QString target = QuorvinIniWriteFileName();
    if (target == UserIni() && !QDir().mkpath(UserConfigDir()))
        return false;
    if (target == UserIni())
        QFile::setPermissions(UserConfigDir(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return ini.Save(target);
}

bool WriteLanguageSetting(const QString &code)
{
    TNameValueFile ini;
    LoadQuorvinIni(ini);
    ini.WriteString(QStringLiteral("Language"), code);
    return SaveQuorvinIni(ini);
}
