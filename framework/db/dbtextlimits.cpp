/*
 * Reads a table's declared text lengths once, through a query that yields columns but no rows, and
 * then answers from memory whether a value fits, wording the refusal when it does not.
 */
#include "dbtextlimits.h"
#include "placeholders.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dbstrings.h"

TTextLimits::TTextLimits(TMyADOConnection &conn, const QString &table)
{
    auto ds = conn.OpenSQL(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(conn.CheckedTableName(table)));
    for (int i = 0; i < ds->FieldCount(); ++i) {
        const TField *f = ds->Fields(i);
        const bool text = f->DataType() == TFieldType::ftString ||
                          f->DataType() == TFieldType::ftWideString ||
                          f->DataType() == TFieldType::ftFixedChar;
        // A size of 0 or less is left out, so Limit answers 0 and Problem accepts a value of
        // whatever length.
        if (text && f->Size > 0)
            FLimits.insert(f->FieldName.toLower(), f->Size);
    }
}

QString TTextLimits::Problem(const QString &column, const QString &value) const
{
    const int limit = Limit(column);
    return limit > 0 && value.size() > limit ? TextTooLongProblem(column, limit) : QString();
}

QString TextTooLongProblem(const QString &field, int limit)
{
    return FillPlaceholders(DBText(DB_FieldTooLong), {field}, {limit});
}
