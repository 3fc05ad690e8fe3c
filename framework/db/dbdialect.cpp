#include "dbconnection.h"

// ---- Dialect ---------------------------------------------------------------

QString TDbDialect::FlagType() const
{
    // SQLite keeps the declared name, which tells the data set that the
    // column is a flag; PostgreSQL reports a domain's base type, so the data
    // set looks the domain up in the catalogue.
    return IsSQLite() ? QStringLiteral("boolean") : QStringLiteral("qflag");
}

QString TDbDialect::TimestampType() const
{
    return IsSQLite() ? QStringLiteral("timestamp") : QStringLiteral("timestamp(3)");
}

QString TDbDialect::InsertSkippingDuplicate(const QString &rest, const QString &uniqueColumns) const
{
    // Both engines take the same form. Only the named index is skipped: any
    // other broken rule (another key, a NOT NULL) still fails the statement.
    return QStringLiteral("INSERT INTO %1 ON CONFLICT (%2) DO NOTHING").arg(rest, uniqueColumns);
}

QString TDbDialect::BlobType() const
{
    return IsSQLite() ? QStringLiteral("blob") : QStringLiteral("bytea");
}

QString TDbDialect::AuditColumns() const
{
    const QString ts = TimestampType();
    return QStringLiteral("SYS_CreateID varchar(10), SYS_CreateTime %1, SYS_ModifyID varchar(10), "
                          "SYS_ModifyTime %1, SYS_DeptID varchar(10), SYS_NodeID varchar(10), "
                          "SYS_TSP bigint")
        .arg(ts);
}

QStringList TDbDialect::RowVersionTrigger(const QString &table) const
{
    if (IsSQLite()) {
        // One counter for the whole database, as a row version must never
        // come back after a delete and a new insert of the same key. The
        // inner update changes SYS_TSP, so the WHEN stops it re-firing.
        const QString bump =
            QStringLiteral(
                "UPDATE SYS_TSPCounter SET Value = Value + 1; "
                "UPDATE %1 SET SYS_TSP = (SELECT Value FROM SYS_TSPCounter) WHERE rowid = NEW.rowid; ")
                .arg(table);
        return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_TSPIns AFTER INSERT ON %1 "
                               "FOR EACH ROW BEGIN %2END")
                    .arg(table, bump),
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_TSPUpd AFTER UPDATE ON %1 "
                               "FOR EACH ROW WHEN NEW.SYS_TSP IS OLD.SYS_TSP BEGIN %2END")
                    .arg(table, bump)};
    }
    return {QStringLiteral("CREATE OR REPLACE TRIGGER %1_tsp BEFORE INSERT OR UPDATE ON %1 "
                           "FOR EACH ROW EXECUTE FUNCTION sys_bump_tsp()")
                .arg(table)};
}

QString TDbDialect::DateTimeText(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QVariant TDbDialect::ToDbValue(const QVariant &value) const
{
    if (value.isNull())
        return value;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::QDateTime:
        return DateTimeText(value.toDateTime());
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    default:
        return value;
    }
}

QString TDbDialect::EscapeLike(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
