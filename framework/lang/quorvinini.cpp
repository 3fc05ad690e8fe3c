/*
 * Edits Name=Value text while keeping the bytes of what was not touched. Load finds the encoding,
 * cuts the bytes into raw lines and decodes them; edits change the decoded lines, and Save
 * compares each with its copy from Load to choose between the old bytes and a fresh encoding. On
 * top of this, the free functions merge the program folder's file with the per-user one for
 * reading and pick one of the two as the target for writing. They load the files anew on each
 * call, so no settings are cached; the list of known names is shared under a lock.
 */
#include "quorvinini.h"

#include "apppaths.h"
#include "langlog.h"
#include "language.h"
#include "privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <mutex>

namespace {

bool IsUtf16(TTextEncoding e)
{
    return e == TTextEncoding::Utf16LE || e == TTextEncoding::Utf16BE;
}

bool IsValidUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error too; otherwise the decoder would wait
    // for its remaining bytes.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)dec.decode(bytes);
    return !dec.hasError();
}

// The UTF-16 code units of the bytes as they are (no check of pairs), so
// that an unchanged line goes back exactly.
QString Utf16Units(const QByteArray &bytes, bool le)
{
    QString out;
    out.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = uchar(bytes[i]), b = uchar(bytes[i + 1]);
        out.append(QChar(char16_t(le ? a | (b << 8) : (a << 8) | b)));
    }
    return out;
}

}  // namespace

bool TNameValueFile::Load(const QString &fileName, const QByteArray &ansiCharset)
{
    QByteArray bytes;
    const TTextFileRead read = ReadTextFileBytes(fileName, bytes);
    FRefused = read == TTextFileRead::Refused;
    // Leaves before any other field is reset, so an object loaded earlier keeps its lines,
    // encoding and file name together.
    if (FRefused)
        return false;
    FFileName = fileName;
    FLines.clear();
    FReadLines.clear();
    FRawLines.clear();
    FMark.clear();
    FLoaded = false;
    FEncoding = TTextEncoding::Utf8Bom;
    FLineBreak = QStringLiteral("\r\n");
    FCharset = ansiCharset.isEmpty() ? Languages().AnsiCharset(CurrLanguageIndex()) : ansiCharset;
    if (read == TTextFileRead::Missing)
        return false;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        FEncoding = TTextEncoding::Utf8Bom;
        FMark = bytes.left(3);
    } else if (bytes.startsWith("\xFF\xFE")) {
        FEncoding = TTextEncoding::Utf16LE;
        FMark = bytes.left(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        FEncoding = TTextEncoding::Utf16BE;
        FMark = bytes.left(2);
    } else {
        // Plain ASCII stays ANSI, so new text goes in the language's code page.
        bool ascii = true;
        for (const char c : bytes)
            ascii = ascii && uchar(c) < 0x80;
        FEncoding = !ascii && IsValidUtf8(bytes) ? TTextEncoding::Utf8 : TTextEncoding::Ansi;
    }
    // A UTF-16 file cut short ends in half a unit: that byte is no text, and
    // written back before a new line it would shift the line out of step.
    if (IsUtf16(FEncoding) && (bytes.size() - FMark.size()) % 2 != 0)
        bytes.chop(1);
    // Lines are cut at CR, LF or CR LF units; in the ANSI code pages of the
    // languages these bytes never sit inside a character.
    const qsizetype unit = IsUtf16(FEncoding) ? 2 : 1;
    const bool le = FEncoding == TTextEncoding::Utf16LE;
    // Gives the whole code unit at byte i, or -1 for half a unit. Comparing units and not bytes
    // matters in UTF-16: the little-endian bytes 0A 01 are the one character U+010A, not a line
    // feed.
    auto at = [&](qsizetype i) -> int {
        if (unit == 1)
            return uchar(bytes[i]);
        if (i + 1 >= bytes.size())
            return -1;
        const auto a = uchar(bytes[i]), b = uchar(bytes[i + 1]);
        return le ? a | (b << 8) : (a << 8) | b;
    };
    qsizetype start = FMark.size();
    bool firstBreak = true;
    for (qsizetype i = start; i < bytes.size(); i += unit) {
        const int c = at(i);
        if (c != '\r' && c != '\n')
            continue;
        qsizetype end = i + unit;
        if (c == '\r' && end < bytes.size() && at(end) == '\n')
            end += unit;
        TRawLine line{bytes.mid(start, i - start), bytes.mid(i, end - i)};
        if (firstBreak) {
            // A break longer than one unit can only be CR LF; otherwise c is the lone CR or LF.
            // Later breaks do not change the choice.
            FLineBreak = end - i > unit ? QStringLiteral("\r\n") : QString(QChar(c));
            firstBreak = false;
        }
        FRawLines.append(line);
        start = end;
        // The loop adds unit again, so the next round starts at end: for a one-byte CR LF at 3,
        // end is 5, i becomes 4 and then 5.
        i = end - unit;
    }
    // Text after the last break is a line with an empty Break. A file that ends in a break gets no
    // extra empty line.
    if (start < bytes.size())
        FRawLines.append({bytes.mid(start), QByteArray()});
    for (const TRawLine &raw : FRawLines) {
        switch (FEncoding) {
        case TTextEncoding::Utf8Bom:
        case TTextEncoding::Utf8:
            FLines.append(QString::fromUtf8(raw.Bytes));
            break;
        case TTextEncoding::Utf16LE:
        case TTextEncoding::Utf16BE:
            FLines.append(Utf16Units(raw.Bytes, le));
            break;
        case TTextEncoding::Ansi:
            FLines.append(AnsiToUnicode(raw.Bytes, FCharset));
            break;
        }
    }
    // From here FLines, FReadLines and FRawLines match index by index. Save relies on this to find
    // the bytes of an unchanged line.
    FReadLines = FLines;
    FLoaded = true;
    return true;
}

qsizetype TNameValueFile::IndexOfName(const QString &name) const
{
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const QString &line = FLines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        // The length test makes the whole name count, so "Port" does not match "Port2=1". A line
        // without '=' gives -1, which no name length equals.
        if (eq == name.size() && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TNameValueFile::HasName(const QString &name) const
{
    return IndexOfName(name) >= 0;
}

bool TNameValueFile::HasAnyName(const QStringList &names) const
{
    for (const QString &line : FLines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && names.contains(line.left(eq), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString TNameValueFile::ReadString(const QString &name, const QString &def) const
{
    const qsizetype i = IndexOfName(name);
    return i < 0 ? def : FLines.at(i).mid(name.size() + 1);
}

bool TNameValueFile::ReadBool(const QString &name, bool def) const
{
    // The default serves only a missing name: a line with any other text than "1" gives false even
    // when def is true.
    const qsizetype i = IndexOfName(name);
    return i < 0 ? def : FLines.at(i).mid(name.size() + 1) == u"1";
}

int TNameValueFile::ReadInteger(const QString &name, int def) const
{
    bool ok = false;
    // A missing name reads as empty text, which fails to convert just as words or a number too
    // large for int do; all of them give def.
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

void TNameValueFile::RemoveName(const QString &name)
{
    // Searches again after each removal, since the following lines have moved up by one and the
    // name may occur again in another spelling.
    for (qsizetype i = IndexOfName(name); i >= 0; i = IndexOfName(name)) {
        FLines.removeAt(i);
        // Lines added after Load lie past the end of the read lists and have no bytes to drop.
        if (i < FReadLines.size()) {
            // Keeps the unchanged lines after it matched with their bytes.
            FReadLines.removeAt(i);
            FRawLines.removeAt(i);
        }
    }
}

QByteArray TNameValueFile::EncodeLine(const QString &line) const
{
    const TTextEncoding e = FLoaded ? FEncoding : TTextEncoding::Utf8Bom;
    // Cuts the two bytes of the byte-order mark from the encoded piece. Save puts FMark once at
    // the head of the file, and a mark within each line or break would become text.
    if (IsUtf16(e))
        return EncodeTextBytes(line, e, FCharset).mid(2);
    if (e == TTextEncoding::Utf8Bom)
        return line.toUtf8();
    return EncodeTextBytes(line, e, FCharset);
}

bool TNameValueFile::Save(const QString &fileName) const
{
    QByteArray bytes = FLoaded ? FMark : QByteArray("\xEF\xBB\xBF");
    const QByteArray lineBreak = EncodeLine(FLineBreak);
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        // Index i has read bytes only up to the number of raw lines; what WriteString added behind
        // them is encoded afresh.
        const bool read = i < FRawLines.size();
        bytes += read && FLines.at(i) == FReadLines.at(i) ? FRawLines.at(i).Bytes : EncodeLine(FLines.at(i));
        QByteArray brk = read ? FRawLines.at(i).Break : QByteArray();
        // A last line read without a break stays so unless another line now follows it. With
        // "a=1\nc=3" and an added Language=FRA, both c=3 and the new line get "\n".
        if (brk.isEmpty() && (!read || i + 1 < FLines.size()))
            brk = lineBreak;
        bytes += brk;
    }
    return WritePrivateFile(fileName, bytes);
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

// Lock guards Names, which can be extended while another thread reads the settings. Entries are
// unique without regard to case.
struct TKnownSettings {
    std::mutex Lock;
    QStringList Names{QStringLiteral("Language"), QStringLiteral("IP")};
};

TKnownSettings &KnownSettings()
{
    static TKnownSettings known;
    return known;
}

// The warning of a file read that holds none of the names known.
void WarnUnlessKnown(const TNameValueFile &ini)
{
    TKnownSettings &known = KnownSettings();
    // Held until the warning is written, so the names tested are the same as the names listed.
    std::lock_guard lock(known.Lock);
    if (ini.HasAnyName(known.Names))
        return;
    qCWarning(lcLang).noquote() << ini.FileName() << "holds no setting the program knows:"
                                << known.Names.join(QStringLiteral(", "));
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
    return ProgramIni();
}

QString QuorvinUserIniFileName()
{
    return UserIni();
}

QStringList KnownSettingNames()
{
    TKnownSettings &known = KnownSettings();
    std::lock_guard lock(known.Lock);
    return known.Names;
}

void AddKnownSettingNames(const QStringList &names)
{
    TKnownSettings &known = KnownSettings();
    std::lock_guard lock(known.Lock);
    for (const QString &n : names)
        if (!known.Names.contains(n, Qt::CaseInsensitive))
            known.Names << n;
}

bool LoadQuorvinIni(TNameValueFile &ini)
{
    // When this file is missing, ini is empty but can still take the per-user settings below; the
    // result is then true.
    const bool program = ini.Load(ProgramIni());
    if (program)
        WarnUnlessKnown(ini);
    TNameValueFile user;
    if (!user.Load(UserIni()))
        return program;
    WarnUnlessKnown(user);
    QStringList overridden;
    for (const QString &line : user.Lines()) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString name = line.left(eq);
        // The first line of a name wins here as well: of Language=FRA followed by language=DEU,
        // FRA is taken over and DEU is skipped.
        if (!overridden.contains(name, Qt::CaseInsensitive) && user.ReadString(name) == line.mid(eq + 1)) {
            ini.WriteString(name, line.mid(eq + 1));
            overridden << name;
        }
    }
    if (!overridden.isEmpty())
        qCInfo(lcLang).noquote() << "settings" << overridden.join(QStringLiteral(", ")) << "come from"
                                 << UserIni() << "and override those of" << ProgramIni()
                                 << "(the program folder could not be written)";
    return true;
}

bool WriteQuorvinIniSettings(const QList<QPair<QString, QString>> &settings)
{
    TNameValueFile program, user;
    program.Load(ProgramIni());
    // Remembered because user can gain no file of its own when the program folder is the target;
    // without one there is nothing to clean up at the end.
    const bool hadUser = user.Load(UserIni());
    const bool toProgram = CanWriteFile(ProgramIni());
    // A file refused on reading is never replaced by what was not read of
    // it: not the file written, nor the per-user file, whose names would
    // hide the ones written to the program folder.
    if (user.Refused() || (toProgram && program.Refused())) {
        qCWarning(lcLang).noquote() << "settings not written:" << (user.Refused() ? UserIni() : ProgramIni())
                                    << "could not be read";
        return false;
    }
    TNameValueFile &target = toProgram ? program : user;
    for (const auto &[name, value] : settings) {
        target.WriteString(name, value);
        if (toProgram)
            user.RemoveName(name);  // it would hide the value just written
    }
    // The folder has to exist before Save can create a file in it, so a failure to make it ends
    // the write.
    if (!toProgram)
        return MakePrivateFolder(UserConfigDir()) && user.Save(UserIni());
    // The program folder's file is saved first. If that fails, the per-user file on disk still
    // holds its old values and no setting is lost.
    if (!program.Save(ProgramIni()))
        return false;
    if (!hadUser)
        return true;
    // Once its last name has moved to the program folder, a per-user file of nothing but blank
    // lines is deleted rather than kept.
    bool empty = true;
    for (const QString &line : user.Lines())
        empty = empty && line.trimmed().isEmpty();
    return empty ? QFile::remove(UserIni()) : user.Save(UserIni());
}

bool SaveQuorvinIni(const TNameValueFile &ini)
{
    // The comparison is with the files as they are now, not as they were when ini was loaded: a
    // value changed on disk in between counts as a difference and is written over with the one in
    // ini.
    TNameValueFile now;
    LoadQuorvinIni(now);
    QList<QPair<QString, QString>> changed;
    for (const QString &line : ini.Lines()) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        // Takes the value of the name's first line, so a later duplicate with another value does
        // not look like a change.
        const QString name = line.left(eq), value = ini.ReadString(name);
        if (!now.HasName(name) || now.ReadString(name) != value)
            changed.append({name, value});
    }
    // With no difference nothing is written and the result is true, even where neither file could
    // be written.
    return changed.isEmpty() || WriteQuorvinIniSettings(changed);
}

bool WriteLanguageSetting(const QString &code)
{
    return WriteQuorvinIniSettings({{QStringLiteral("Language"), code}});
}
