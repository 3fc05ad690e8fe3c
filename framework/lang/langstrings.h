#pragma once
// The registry of the language string tables. Every user-visible text is a
// process-wide QString variable with a key and an English default; the
// variables are generated from the tables in tables/*.tbl, one header per
// table file (framework_strings.h, devicemgr_strings.h, access_strings.h,
// console_strings.h). Code reads the variable at the moment it shows the
// text, so a language reload is seen at once.

#include <QList>
#include <QString>

struct TLangStringEntry {
    const char *Key;  // as language files spell it; matched without case
    QString *Var;
    const char *Default;  // the English text (ASCII)
};

struct TLangStringTable {
    const char *Name;
    const TLangStringEntry *Entries;
    int Count;

    const TLangStringEntry *begin() const { return Entries; }
    const TLangStringEntry *end() const { return Entries + Count; }
};

// Every table linked into the suite, framework tables first.
const QList<const TLangStringTable *> &AllStringTables();

// GetLangStr for each entry of the table, in table order.
void ReloadStringTable(const TLangStringTable &table);
// Puts every text of the table back to its English default.
void ResetStringTable(const TLangStringTable &table);
// The entry with this key in any table (without regard to case), or null.
const TLangStringEntry *FindStringEntry(const QString &key);
