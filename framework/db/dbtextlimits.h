#pragma once
// The lengths of a table's text columns as the database declares them
// (varchar(50): 50), for what takes values from elsewhere than an editor
// (a file being imported): a value longer than its column is refused by
// name and length, never cut to fit as a field would cut it.

#include <QHash>
#include <QString>

class TMyADOConnection;

// By lower-case column name; a column of no declared length is absent.
class TTextLimits {
public:
    TTextLimits() = default;
    TTextLimits(TMyADOConnection &conn, const QString &table);
    int Limit(const QString &column) const { return FLimits.value(column.toLower(), 0); }
    // "Field [column] holds at most n characters" when value is longer
    // than its column, else empty.
    QString Problem(const QString &column, const QString &value) const;

private:
    QHash<QString, int> FLimits;
};

// The refusal of a text longer than limit characters given to field.
QString TextTooLongProblem(const QString &field, int limit);
