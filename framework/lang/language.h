#pragma once
// The languages of the suite, the current language, and the language table:
// the lines of the loaded language file "Quorvin.<code>", whose Name=Value
// lines replace the English texts by key.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class QLocale;

// The fixed language list; an index is a position in it.
class TLanguageList {
public:
    TLanguageList();
    int Count() const { return int(FCodes.size()); }
    QString Code(int index) const;         // empty for a bad index
    QString DisplayName(int index) const;  // empty for a bad index
    // An empty name leaves the entry as it is: the list never loses names.
    void SetDisplayName(int index, const QString &name);
    int IndexOfCode(const QString &code) const;  // without case; -1 when absent
    // The iconv charset of the language's ANSI code page (for files without
    // a byte-order mark).
    QByteArray AnsiCharset(int index) const;
    QByteArray AnsiCharsetOfCode(const QString &code) const;

private:
    QStringList FCodes;
    QStringList FNames;
};

// The process-wide list (ENU, CHS, CHT, DEU, ESP, FRA, ITA, PTG, RUS, TRK,
// SKY, CUS with their English display names) and current index.
TLanguageList &Languages();
int CurrLanguageIndex();
// False (and nothing changes) for an index outside the list.
bool SetCurrLanguageIndex(int index);
QString GetCurrLanguageCode();

// The language table.
class TLanguageTable {
public:
    void Clear();
    void SetLines(const QStringList &lines);
    bool IsEmpty() const { return FLines.isEmpty(); }
    const QStringList &Lines() const { return FLines; }
    // The value of the first line whose key (the text before the first '=',
    // blanks included) equals key without regard to case.
    bool Find(const QString &key, QString *value) const;

private:
    QStringList FLines;
    QHash<QString, qsizetype> FIndex;  // folded key -> line of its first occurrence
};

TLanguageTable &LanguageTable();

// Loads a language file into the language table and takes the display names
// of its keys Language0 ... Language11. A missing file, one refused by
// ReadTextFileBytes (no regular file, too large), and one that is no
// language file (NUL characters, bytes that do not decode in its encoding,
// no line that names a text of the string tables or a display name) return
// false, with a warning in the log, and the table keeps what it held. A file without a byte-order mark is read in the
// code page of the language its extension names (else the current one's).
bool LoadLanguageFile(const QString &fileName);
// When the language table has key, str takes its value; else str keeps its own.
void GetLangStr(QString &str, const QString &key);

// Items of the user's locale, from the process locale (LANG / LC_ALL).
enum class TLocaleItem {
    AbbrevLanguageName,   // the suite's three-letter code, e.g. "DEU"; empty when none fits
    EnglishLanguageName,  // e.g. "German"
    NativeLanguageName,   // e.g. "Deutsch"
    CountryName           // e.g. "Germany"
};
QString GetLocaleStr(TLocaleItem item);
// The three-letter code of a locale's language ("CHS" for zh_CN or Hans,
// "CHT" for zh_TW, zh_HK, zh_MO or Hant, "ENU" for English and the C locale);
// empty when the suite has no such language.
QString LanguageCodeForLocale(const QLocale &locale);
// Index of the user locale's language in the list, -1 when it is not there.
int GetDefaultLanguageIndex();
// The file name of the current language in the program folder.
QString CurrLanguageFileName();
