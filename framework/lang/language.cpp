/*
 * Keeps three process-wide objects, each built on first use: the language list, the current index
 * and the table of lines from the last accepted language file. LoadLanguageFile() reads, decodes
 * and checks a file before it changes anything, then replaces the table and takes over display
 * names. GetLangStr() afterwards copies values from the table into string variables. The current
 * index decides the file name and the fallback code page, so it has to be set before a load; until
 * then the user's locale supplies it.
 */
#include "language.h"

#include "apppaths.h"
#include "langlog.h"
#include "langstrings.h"
#include "textfile.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace {

struct TLanguageDef {
    const char *Code;
    const char *Name;
    const char *Charset;
};

// Order and codes are fixed: language files, settings and menus use them.
constexpr TLanguageDef kLanguages[] = {
    {"ENU", "English", "CP1252"},
    {"CHS", "Chinese (Simplified)", "CP936"},
    {"CHT", "Chinese (Traditional)", "CP950"},
    {"DEU", "German", "CP1252"},
    {"ESP", "Spanish", "CP1252"},
    {"FRA", "French", "CP1252"},
    {"ITA", "Italian", "CP1252"},
    {"PTG", "Portuguese", "CP1252"},
    {"RUS", "Russian", "CP1251"},
    {"TRK", "Turkish", "CP1254"},
    {"SKY", "Slovak", "CP1250"},
    {"CUS", "Custom", "CP1252"},
};

// Turns the -1 of an unsupported locale into 0, English, so the current index is a valid position
// from the start.
int StartIndex()
{
    const int i = GetDefaultLanguageIndex();
    return i < 0 ? 0 : i;
}

int &CurrIndex()
{
    // The locale is consulted once, at the first read or write of the index; a later locale change
    // does not move it.
    static int index = StartIndex();
    return index;
}

}  // namespace

TLanguageList::TLanguageList()
{
    // One entry is added to both lists per row, so a position means the same language in FCodes,
    // FNames and kLanguages. Only the names can change afterwards.
    for (const TLanguageDef &d : kLanguages) {
        FCodes.append(QString::fromLatin1(d.Code));
        FNames.append(QString::fromLatin1(d.Name));
    }
}

QString TLanguageList::Code(int index) const
{
    return index >= 0 && index < Count() ? FCodes.at(index) : QString();
}

QString TLanguageList::DisplayName(int index) const
{
    return index >= 0 && index < Count() ? FNames.at(index) : QString();
}

void TLanguageList::SetDisplayName(int index, const QString &name)
{
    if (index >= 0 && index < Count() && !name.isEmpty())
        FNames[index] = name;
}

int TLanguageList::IndexOfCode(const QString &code) const
{
    for (int i = 0; i < Count(); ++i)
        if (FCodes.at(i).compare(code, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QByteArray TLanguageList::AnsiCharset(int index) const
{
    // Checking against Count() also bounds kLanguages, as the constructor made the lists equally
    // long. The -1 of an unknown code ends up at CP1252.
    return index >= 0 && index < Count() ? QByteArray(kLanguages[index].Charset) : QByteArray("CP1252");
}

QByteArray TLanguageList::AnsiCharsetOfCode(const QString &code) const
{
    return AnsiCharset(IndexOfCode(code));
}

TLanguageList &Languages()
{
    static TLanguageList list;
    return list;
}

int CurrLanguageIndex()
{
    return CurrIndex();
}

bool SetCurrLanguageIndex(int index)
{
    if (index < 0 || index >= Languages().Count())
        return false;
    CurrIndex() = index;
    return true;
}

QString GetCurrLanguageCode()
{
    return Languages().Code(CurrLanguageIndex());
}

void TLanguageTable::Clear()
{
    FLines.clear();
    FIndex.clear();
}

void TLanguageTable::SetLines(const QStringList &lines)
{
    Clear();
    FLines = lines;
    // Walking backwards leaves the first line of each key in the index: the
    // first one counts. A line without '=' has no key.
    for (qsizetype i = FLines.size() - 1; i >= 0; --i) {
        // The key ends at the first '='. With "OK=Yes" at 0 and "ok=Fine" at 1, the walk stores 1
        // under "ok", then replaces it with 0, so Find() returns "Yes".
        const qsizetype eq = FLines.at(i).indexOf(u'=');
        if (eq >= 0)
            FIndex.insert(FLines.at(i).left(eq).toCaseFolded(), i);
    }
}

bool TLanguageTable::Find(const QString &key, QString *value) const
{
    const auto it = FIndex.constFind(key.toCaseFolded());
    if (it == FIndex.constEnd())
        return false;
    // A null value pointer asks only whether the key exists. The line is cut at its first '='
    // again, so "A=b=c" yields "b=c", and "A=" yields an empty text but still true.
    if (value) {
        const QString &line = FLines.at(*it);
        *value = line.mid(line.indexOf(u'=') + 1);
    }
    return true;
}

TLanguageTable &LanguageTable()
{
    static TLanguageTable table;
    return table;
}

namespace {

// Whether a line names a text of the programs: a key of a string table, or
// a display name Language0 to Language<last>.
bool NamesAKnownText(const QStringList &lines)
{
    // Collected once, on the first check. Keys are case-folded here and at the lookup below, the
    // same folding the language table uses, so a key accepted here is also found there.
    static const QSet<QString> known = [] {
        QSet<QString> keys;
        for (const TLangStringTable *t : AllStringTables())
            for (const TLangStringEntry &e : *t)
                keys.insert(QString::fromLatin1(e.Key).toCaseFolded());
        for (int i = 0; i < Languages().Count(); ++i)
            keys.insert(QStringLiteral("language%1").arg(i));
        return keys;
    }();
    for (const QString &line : lines) {
        // Unlike SetLines(), this wants at least one character before the '='. A single known key
        // is enough to accept the file.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && known.contains(line.left(eq).toCaseFolded()))
            return true;
    }
    return false;
}

// Why text is no language file: binary bytes, bytes that do not decode, or
// not one line that names a text. Empty for a language file.
QString NoLanguageFileReason(const TDecodedText &text, const QStringList &lines)
{
    // The first reason that applies is the one logged, so text with NUL characters is reported as
    // such even when it also failed to decode.
    if (text.Text.contains(QChar(0)))
        return QStringLiteral("it holds NUL characters");
    if (text.Invalid)
        return QStringLiteral("its text does not decode");
    if (!NamesAKnownText(lines))
        return QStringLiteral("no line names a text of the programs");
    return {};
}

}  // namespace

bool LoadLanguageFile(const QString &fileName)
{
    QByteArray bytes;
    if (ReadTextFileBytes(fileName, bytes) != TTextFileRead::Read)
        return false;
    const QString suffix = QFileInfo(fileName).suffix();
    TLanguageList &langs = Languages();
    // "Quorvin.RUS" is read as CP1251 whatever language is current; a name ending in ".txt"
    // matches no code and falls back to the current language's code page.
    const QByteArray charset = langs.IndexOfCode(suffix) >= 0 ? langs.AnsiCharsetOfCode(suffix)
                                                              : langs.AnsiCharset(CurrLanguageIndex());
    // Garbage loaded as a language would replace every text it happens to
    // name, and blank none of the others: such a file is refused whole.
    const TDecodedText text = DecodeTextBytes(bytes, charset);
    const QStringList lines = SplitTextLines(text.Text);
    if (const QString why = NoLanguageFileReason(text, lines); !why.isEmpty()) {
        qCWarning(lcLang).noquote() << fileName << "not read:" << why;
        return false;
    }
    // Reached only after every check has passed. The old lines go as a whole, so keys found only
    // in the previous file no longer resolve.
    LanguageTable().SetLines(lines);
    for (int i = 0; i < langs.Count(); ++i) {
        QString name;
        // A file need not name all languages; those without a line keep the display name they had.
        if (LanguageTable().Find(QStringLiteral("Language") + QString::number(i), &name))
            langs.SetDisplayName(i, name);
    }
    return true;
}

// An absent key leaves str alone, which after a language switch means the text of the earlier
// language unless the caller reset it first. A key with an empty value does blank str.
void GetLangStr(QString &str, const QString &key)
{
    QString value;
    if (LanguageTable().Find(key, &value))
        str = value;
}

QString LanguageCodeForLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::Chinese) {
        const QLocale::Territory t = locale.territory();
        // The script decides first and the territory only when the script is neither of the two
        // Han forms, so Simplified script in Hong Kong gives CHS.
        const bool traditional = locale.script() == QLocale::TraditionalHanScript ||
                                 (locale.script() != QLocale::SimplifiedHanScript &&
                                  (t == QLocale::Taiwan || t == QLocale::HongKong || t == QLocale::Macao));
        return QString::fromLatin1(traditional ? "CHT" : "CHS");
    }
    static const struct {
        QLocale::Language Language;
        const char *Code;
    } codes[] = {{QLocale::C, "ENU"},          {QLocale::English, "ENU"}, {QLocale::German, "DEU"},
                 {QLocale::Spanish, "ESP"},    {QLocale::French, "FRA"},  {QLocale::Italian, "ITA"},
                 {QLocale::Portuguese, "PTG"}, {QLocale::Russian, "RUS"}, {QLocale::Turkish, "TRK"},
                 {QLocale::Slovak, "SKY"}};
    // A language outside this list, such as Dutch, ends in an empty code, which
    // GetDefaultLanguageIndex() turns into -1 and StartIndex() into English.
    for (const auto &c : codes)
        if (c.Language == locale.language())
            return QString::fromLatin1(c.Code);
    return {};
}

QString GetLocaleStr(TLocaleItem item)
{
    const QLocale locale = QLocale::system();
    switch (item) {
    case TLocaleItem::AbbrevLanguageName:
        return LanguageCodeForLocale(locale);
    case TLocaleItem::EnglishLanguageName:
        return QLocale::languageToString(locale.language());
    case TLocaleItem::NativeLanguageName:
        return locale.nativeLanguageName();
    case TLocaleItem::CountryName:
        return QLocale::territoryToString(locale.territory());
    }
    return {};
}

int GetDefaultLanguageIndex()
{
    const QString code = GetLocaleStr(TLocaleItem::AbbrevLanguageName);
    return code.isEmpty() ? -1 : Languages().IndexOfCode(code);
}

// Asks GetProgramDir() rather than the kept AppPath(), so a changed $QUORVIN_HOME counts at once.
// For German the name ends in "Quorvin.DEU".
QString CurrLanguageFileName()
{
    return GetProgramDir() + QStringLiteral("Quorvin.") + GetCurrLanguageCode();
}
