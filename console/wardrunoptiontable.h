#pragma once
// Tables of typed name/value options (the console's Wardrun_Option and any
// other table of that layout): their DDL for both engines, the console's
// default rows, and the insertion of the default rows that are missing.
//
// Default rows carry keys of their own ("WRO_" and six digits): the record
// key generator only ever hands out base-36 digits, so these keys can never
// meet a generated one.

#include <QList>
#include <QString>
#include <QStringList>

class TDbDialect;
class TMyADOConnection;

struct TOptionDefault {
    QString OptionNo;
    QString OptionType;   // "string", "integer", "float", "money", "datetime", "boolean"
    QString OptionValue;  // empty: no value (stored as NULL)
    QString ReservedKey;  // the row's key when this default is inserted
};

inline const QString &WardrunOptionTableName()
{
    static const QString name = QStringLiteral("Wardrun_Option");
    return name;
}

// A table name for an option table: letters, digits and '_', not starting
// with a digit, at most 60 characters. Names are not parameters, so nothing
// else is ever put into a statement.
bool IsValidOptionTableName(const QString &table);

// CREATE TABLE / INDEX statements (idempotent) of an option table. Throws
// EDatabaseError for a name that IsValidOptionTableName refuses.
QStringList OptionTableStatements(const TDbDialect &d, const QString &table);

// The console's 25 options in their fixed order: the eight region names, the
// fourteen alarm-tip flags, SettingPasswordCtrl, SettingPassword,
// AutoStartupWardrun.
const QList<TOptionDefault> &WardrunDefaultOptions();
// The default of one console option; nullptr for a name that has none.
const TOptionDefault *FindWardrunDefaultOption(const QString &optionNo);

// Inserts every default whose OptionNo no row holds yet (existing rows are
// never changed); returns how many rows it added. Safe against a second
// program doing the same at the same moment. Joins the caller's
// transaction, or runs in its own.
int InsertMissingOptionRows(TMyADOConnection &conn, const QString &table,
                            const QList<TOptionDefault> &defaults);
