/*
 * Answers questions about tables, columns and keys from names read once per connection and kept
 * until they are marked stale. Lookups ignore case and give back the database's own spelling. Most
 * go through TableExists, which fills the cache on demand and reads it anew when a name is
 * missing. Declared column types bypass the cache and come straight from SQLite.
 */
#include "dbconnection.h"
#include "dbconnectionparts.h"

#include <QRegularExpression>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

// ---- Schema names ----------------------------------------------------------

static bool IsPlainIdentifier(const QString &name)
{
    // SYS_User passes; 2nd, a.b and an empty name do not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

void TMyADOConnection::LoadSchemaInfo()
{
    if (FSchemaLoaded)
        return;
    FColumns.clear();
    FFlagColumns.clear();
    const QStringList tables = FDb.tables(QSql::AllTables);
    for (const QString &t : tables) {
        QStringList cols;
        const QSqlRecord rec = FDb.record(t);
        for (int i = 0; i < rec.count(); ++i)
            cols << rec.fieldName(i);
        // The stored spelling comes first and the columns after it: table Ab with columns X and Y
        // becomes "ab" with Ab, X, Y. CheckedTableName and TableColumns rely on this order.
        FColumns.insert(t.toLower(), QStringList{t} + cols);
    }
    // Flag columns are known by their domain, which only PostgreSQL has; the key is "table.column"
    // in lower case.
    if (!FDialect.IsSQLite()) {
        QSqlQuery q = Execute(
            QStringLiteral(
                "SELECT c.relname, a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                "JOIN pg_type t ON t.oid = a.atttypid WHERE t.typname = 'qflag' AND a.attnum > 0 "
                "AND NOT a.attisdropped"),
            {});
        while (q.next())
            FFlagColumns.insert(q.value(0).toString().toLower() + QLatin1Char('.') +
                                q.value(1).toString().toLower());
    }
    // Set last, so that a query that throws leaves the names unloaded and the next call starts
    // over.
    FSchemaLoaded = true;
}

// Reads nothing itself: the next lookup does.
void TMyADOConnection::RefreshSchemaInfo()
{
    FSchemaLoaded = false;
    ClearStatements();
}

bool TMyADOConnection::TableExists(const QString &table)
{
    if (!IsPlainIdentifier(table))
        return false;
    LoadSchemaInfo();
    if (FColumns.contains(table.toLower()))
        return true;
    // Made since the names were read (by this or another program).
    FSchemaLoaded = false;
    // A miss reads all names again, so asking often for an absent table is slow. A hit does not,
    // so a table dropped elsewhere still counts until a refresh.
    LoadSchemaInfo();
    return FColumns.contains(table.toLower());
}

QString TMyADOConnection::CheckedTableName(const QString &table)
{
    if (!TableExists(table))
        DatabaseError(QStringLiteral("Invalid object name '%1'").arg(table));
    return FColumns.value(table.toLower()).first();
}

QStringList TMyADOConnection::TableColumns(const QString &table)
{
    if (!TableExists(table))
        return {};
    return FColumns.value(table.toLower()).mid(1);
}

QString TMyADOConnection::CheckedColumnName(const QString &table, const QString &column)
{
    for (const QString &c : TableColumns(table))
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return c;
    // An unknown table ends here too, as its column list is empty.
    DatabaseError(QStringLiteral("Invalid column name '%1'").arg(column));
}

QStringList TMyADOConnection::PrimaryKey(const QString &table)
{
    QStringList out;
    if (!TableExists(table))
        return out;
    const QSqlIndex idx = FDb.primaryIndex(CheckedTableName(table));
    for (int i = 0; i < idx.count(); ++i)
        out << idx.fieldName(i);
    return out;
}

// Takes no second look as TableExists does: a column added since the names were read counts as no
// flag until they are read again.
bool TMyADOConnection::IsFlagColumn(const QString &table, const QString &column)
{
    if (FDialect.IsSQLite() || table.isEmpty())
        return false;
    LoadSchemaInfo();
    return FFlagColumns.contains(table.toLower() + QLatin1Char('.') + column.toLower());
}

// Compiles the statement without running it and gives one entry per result column, empty where
// SQLite knows no declared type, as for an expression.
QStringList TMyADOConnection::DeclaredColumnTypes(const QString &sql)
{
    QStringList out;
    if (!FDialect.IsSQLite() || !Connected())
        return out;
    sqlite3 *db = SQLiteHandle(FDb);
    if (!db)
        return out;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // Text with no statement in it, such as a lone comment, succeeds but leaves stmt null.
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK || !stmt) {
        if (stmt)
            sqlite3_finalize(stmt);
        return out;
    }
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        const char *t = sqlite3_column_decltype(stmt, i);
        // Copied at once, because SQLite's text lasts only until the statement is finalized.
        out << (t ? QString::fromUtf8(t) : QString());
    }
    sqlite3_finalize(stmt);
    return out;
}
