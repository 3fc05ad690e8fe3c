#pragma once
// The filter dialog's rules without the dialog: which operators and values a
// column type offers, the check of one condition, the where text built from
// the conditions, and the condition lines a saved filter keeps.
//
// The where text holds "?" placeholders; the values travel beside it as
// bound parameters, in placeholder order, already in their typed form
// (numbers, dates and times parsed with the program's regional formats,
// Booleans as 1/0). Operators come only from the type's list and field
// names only from the caller's columns, so nothing the operator types or a
// stored filter holds becomes statement text.

#include "dbfields.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

enum class TFilterKind { Unsupported, Text, Integer, Float, Boolean, Date, Time, DateTime, Memo };

TFilterKind FilterKindOf(TFieldType type);
// The lists offered for a column type (comma text, blanks separate too).
QStringList FilterOperators(TFilterKind kind);
QStringList FilterValues(TFilterKind kind, const QStringList &displayValues = {});
// "[NULL]" in any letter case: a test of the column for null.
bool IsNullToken(const QString &value);

// A date, a time or a date-time by the column's kind (a QDate, QTime or
// QDateTime in out; a date alone on a date-time column is its midnight,
// with `wholeDay` set).
bool ParseMoment(TFilterKind kind, const QString &text, QVariant &out, bool *wholeDay = nullptr);

// A "between" value: its two ends, split at the first comma.
struct TBetweenParts {
    bool HasComma = false;
    QString First, Second;
};
TBetweenParts SplitBetween(const QString &value);

// The check of a posted condition: empty when it passes (also when the
// operator or the value is empty), else the message of the error box.
QString CheckFilterCondition(TFilterKind kind, const QString &op, const QString &value);

struct TFilterRow {
    QString FieldNo;  // the column's field name
    TFilterKind Kind = TFilterKind::Unsupported;
    QString Operator;
    QString Value;
};

struct TFilterSQL {
    QString Where;        // empty when no row has both an operator and a value
    QVariantList Params;  // one per "?", in order
    bool IsEmpty() const { return Where.isEmpty(); }
};

// Each complete row gives one condition, joined as ((a) and (b)) and (c).
// Rows of an unsupported type, with an operator outside their type's list or
// with a value that fails its check add nothing.
TFilterSQL BuildFilterSQL(const QList<TFilterRow> &rows);

// One line per complete row: "field⊙⊙⊙operator⊙⊙⊙value" in double quotes,
// operator and value trimmed, lines joined by CR LF.
extern const QString ConditionSeparator;  // "⊙⊙⊙"
QString BuildConditionLines(const QList<TFilterRow> &rows);
struct TConditionLine {
    QString FieldNo, Operator, Value;
};
// The value is everything after the second separator (less the closing
// quote), so a value may itself hold the separator.
QList<TConditionLine> ParseConditionLines(const QString &lines);
