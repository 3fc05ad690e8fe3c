#pragma once
// The statements that write data-set rows back to one table, for the row
// write-back of a table's own data set and for the write-back of a view to
// its base table alike. Names come from the table itself (checked); values
// are always bound. Each statement is prepared once for the life of the
// writer, so a batch prepares each shape of statement once, not once per
// row.
//
// A write may name the row version it expects (the SYS_TSP the row was
// read with): it then changes the row only when the row still has it, and
// a write that changed nothing is refused with the reason (the row is gone,
// or another program changed it: EDbRowChanged).

#include "dbconnection.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class TWriteBackTable {
public:
    // table: a table of the database; keyFields: the names of the row key.
    // Raises "Invalid column name" for a key the table lacks.
    TWriteBackTable(TMyADOConnection &conn, const QString &table, const QStringList &keyFields);

    const QString &Table() const { return FTable; }
    // The table's spelling of a column, empty when it has none of that name.
    QString Column(const QString &name) const;
    // Whether the table carries the row version column.
    bool HasVersion() const { return !FVersionColumn.isEmpty(); }

    // An insert and an update answer the row's version after the write
    // when asked for it by the row's (new) key values in newKey; null
    // otherwise, or when the table has no versions.
    QVariant Insert(const QStringList &columns, const TSqlParams &values, const TSqlParams &newKey = {});
    // key: the row's key values in key order. With a version, a row that
    // changed since is refused; without, a missing row is.
    QVariant Update(const QStringList &columns, const TSqlParams &values, const TSqlParams &key,
                    const std::optional<QVariant> &version = std::nullopt, const TSqlParams &newKey = {});
    void Delete(const TSqlParams &key, const std::optional<QVariant> &version = std::nullopt);

    // The current row version of each key (one key column only), read in
    // groups; with lockRows the rows stay locked until the transaction
    // ends (PostgreSQL; SQLite holds the whole database already). A key
    // whose row is missing is absent; a table without versions gives null
    // for every row present.
    QHash<QString, QVariant> Versions(const QStringList &keys, bool lockRows = false);
    // The version of one row by its key values (null when it has none).
    QVariant Version(const TSqlParams &key);

private:
    QSqlQuery &Prepared(const QString &sql);
    // Runs a write; answers the version after it when newKey is given.
    QVariant Run(QString sql, const TSqlParams &values, bool mustChange, const TSqlParams &key,
                 const TSqlParams &newKey);
    QString KeyCondition(const std::optional<QVariant> &version, TSqlParams &params,
                         const TSqlParams &key) const;

    TMyADOConnection &FConn;
    QString FTable;
    QStringList FColumns;
    QStringList FKeyColumns;
    QString FVersionColumn;
    std::map<QString, QSqlQuery> FStatements;  // by statement text
    QStringList FInsertColumns;
    QString FInsertSql, FVersionSql;
};
