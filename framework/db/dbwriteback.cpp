/*
 * Writes rows of one table by key and answers the version each insert or update leaves, so that a
 * later write can notice a change made in between. Insert, Update and Delete build their SQL and
 * pass it to Run, which executes it, explains a write that touched no row and fetches the new
 * version in the way the engine allows. Statements are prepared once per SQL text and kept for
 * reuse. No transaction is opened here, so writes that must stand or fall together need one from
 * the caller.
 */
#include "dbwriteback.h"

#include "dbstrings.h"

namespace {

// Keys per SELECT of the row versions: a statement's bound values stay
// well inside what either engine takes.
constexpr int kKeysPerSelect = 500;

QString Placeholders(int n)
{
    return QStringList(n, QStringLiteral("?")).join(QStringLiteral(", "));
}

}  // namespace

TWriteBackTable::TWriteBackTable(TMyADOConnection &conn, const QString &table, const QStringList &keyFields)
    : FConn(conn), FTable(conn.CheckedTableName(table)), FColumns(conn.TableColumns(FTable))
{
    // Key names may come in any letter case; the database's own spelling is what gets stored and
    // used in the SQL.
    for (const QString &k : keyFields) {
        const QString col = Column(k);
        if (col.isEmpty())
            DatabaseError(QStringLiteral("Invalid column name '%1'").arg(k));
        FKeyColumns << col;
    }
    // A table without the version column is accepted: the name stays empty and writes are then
    // conditioned on the key alone.
    FVersionColumn = Column(kRowVersionColumn);
}

QString TWriteBackTable::Column(const QString &name) const
{
    for (const QString &c : FColumns)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return {};
}

// Equal SQL shares one query object, so a result must be read and finished before the same text is
// run again.
QSqlQuery &TWriteBackTable::Prepared(const QString &sql)
{
    auto it = FStatements.find(sql);
    if (it == FStatements.end())
        it = FStatements.emplace(sql, FConn.Prepare(sql)).first;
    return it->second;
}

// Appends to params in the order of the marks it writes, so params must already hold the values of
// the marks that come earlier in the statement. Keys A and B with version 7 give two key marks and
// a version mark, bound as a, b, 7. No version means no check, which differs from a version that
// is null.
QString TWriteBackTable::KeyCondition(const std::optional<QVariant> &version, TSqlParams &params,
                                      const TSqlParams &key) const
{
    QStringList parts;
    for (const QString &k : FKeyColumns)
        parts << k + QStringLiteral(" = ?");
    params += key;
    if (version && HasVersion()) {
        // A comparison with = NULL is never true, so a null version needs IS NULL and binds
        // nothing.
        if (version->isNull()) {
            parts << FVersionColumn + QStringLiteral(" IS NULL");
        } else {
            parts << FVersionColumn + QStringLiteral(" = ?");
            params << *version;
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

QVariant TWriteBackTable::Run(QString sql, const TSqlParams &values, bool mustChange, const TSqlParams &key,
                              const TSqlParams &newKey)
{
    // An empty newKey says that no version is wanted, as after a delete.
    const bool wantVersion = !newKey.isEmpty() && HasVersion();
    // PostgreSQL sets the version before the row is stored, so the write
    // itself can answer it; SQLite's trigger sets it afterwards.
    const bool returning = wantVersion && !FConn.Dialect().IsSQLite();
    if (returning)
        sql += QStringLiteral(" RETURNING ") + FVersionColumn;
    QSqlQuery &q = Prepared(sql);
    FConn.RunPrepared(q, values);
    if (mustChange && q.numRowsAffected() <= 0) {
        // Nothing changed: say why.
        q.finish();
        TSqlParams params;
        const QString where = KeyCondition(std::nullopt, params, key);
        // The key is looked up without the version: a row still there means that its version
        // differed, a row gone gives the general save error.
        const bool present =
            FConn.SQLExist(QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(FTable, where), params);
        if (present)
            throw EDbRowChanged(DBText(DB_DataModifyedByOtherProgram));
        DatabaseError(DBText(DB_SaveDataError));
    }
    QVariant version;
    if (returning && q.next())
        version = q.value(0);
    q.finish();
    // The row is read back by newKey, since an update may have changed the key itself.
    if (wantVersion && !returning)
        version = Version(newKey);
    return version;
}

QVariant TWriteBackTable::Insert(const QStringList &columns, const TSqlParams &values,
                                 const TSqlParams &newKey)
{
    // The rows of a batch mostly write the same columns.
    if (FInsertSql.isEmpty() || columns != FInsertColumns) {
        FInsertColumns = columns;
        // An insert without columns needs its own form, as neither engine accepts an empty column
        // list.
        FInsertSql = columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(FTable)
                                       : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                             .arg(FTable, columns.join(QStringLiteral(", ")),
                                                  Placeholders(int(columns.size())));
    }
    return Run(FInsertSql, values, false, {}, newKey);
}

QVariant TWriteBackTable::Update(const QStringList &columns, const TSqlParams &values, const TSqlParams &key,
                                 const std::optional<QVariant> &version, const TSqlParams &newKey)
{
    QStringList sets;
    for (const QString &c : columns)
        sets << c + QStringLiteral(" = ?");
    // Bound in statement order: the SET values first, then the key, then the version if it is
    // checked.
    TSqlParams params = values;
    const QString where = KeyCondition(version, params, key);
    return Run(
        QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(FTable, sets.join(QStringLiteral(", ")), where),
        params, true, key, newKey);
}

void TWriteBackTable::Delete(const TSqlParams &key, const std::optional<QVariant> &version)
{
    TSqlParams params;
    const QString where = KeyCondition(version, params, key);
    Run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(FTable, where), params, true, key, {});
}

QHash<QString, QVariant> TWriteBackTable::Versions(const QStringList &keys, bool lockRows)
{
    // The IN list below compares a single column, so a composite key cannot be served.
    if (FKeyColumns.size() != 1)
        DatabaseError(QStringLiteral("Insufficient key column information for updating or refreshing"));
    QHash<QString, QVariant> out;
    // The literal NULL keeps the second column in place, so the reading loop is the same with and
    // without versions.
    const QString version = HasVersion() ? FVersionColumn : QStringLiteral("NULL");
    // PostgreSQL locks the rows; SQLite's write transaction holds the whole
    // database already.
    const QString lock = lockRows && !FConn.Dialect().IsSQLite() ? QStringLiteral(" FOR UPDATE") : QString();
    // 1200 keys go as 500, 500 and 200, which takes two prepared statements, the first used twice.
    for (qsizetype at = 0; at < keys.size(); at += kKeysPerSelect) {
        const QStringList chunk = keys.mid(at, kKeysPerSelect);
        QSqlQuery &q =
            Prepared(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IN (%4)%5")
                         .arg(FKeyColumns.first(), version, FTable, Placeholders(int(chunk.size())), lock));
        TSqlParams params;
        for (const QString &k : chunk)
            params << k;
        FConn.RunPrepared(q, params);
        // Keys without a row are absent from the result, which tells them from rows whose version
        // is null.
        while (q.next())
            out.insert(q.value(0).toString(), q.value(1));
        q.finish();
    }
    return out;
}

QVariant TWriteBackTable::Version(const TSqlParams &key)
{
    if (!HasVersion())
        return {};
    // Only the condition's text is wanted here; it is the same for each key, so it is built once
    // and the key is bound at each run.
    if (FVersionSql.isEmpty()) {
        TSqlParams unused;
        FVersionSql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                          .arg(FVersionColumn, FTable, KeyCondition(std::nullopt, unused, key));
    }
    QSqlQuery &q = Prepared(FVersionSql);
    FConn.RunPrepared(q, key);
    const QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v;
}
