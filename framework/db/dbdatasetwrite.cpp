// TMyADODataSet, writing to the database: the immediate write of a post or
// delete, the batch write-back to the data set's own table, the write-back
// of a view to its base table, and the uniqueness search that reads the
// table beyond the data set's rows.
#include "dbdataset.h"

#include "dbfilterexpr.h"
#include "dblog.h"
#include "dbstrings.h"
#include "dbtransaction.h"
#include "dbwriteback.h"
#include "scopeguard.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <optional>

// ---- the table and its key --------------------------------------------------

QString TMyADODataSet::WriteTableName() const
{
    QString table = ApplyType == TMyDatasetApplyType::atView ? BaseTable : UpdateTable;
    if (table.isEmpty()) {
        static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                             QRegularExpression::CaseInsensitiveOption);
        const auto m = from.match(SQL);
        if (m.hasMatch())
            table = m.captured(1);
    }
    return table;
}

QString TMyADODataSet::WriteTable() const
{
    const QString table = WriteTableName();
    if (table.isEmpty())
        DatabaseError(QStringLiteral("Insufficient base table information for updating or refreshing"));
    return FConn->CheckedTableName(table);
}

QStringList TMyADODataSet::WriteKeyFields() const
{
    if (!KeyFieldName.isEmpty())
        return {KeyFieldName};
    const QStringList pk = FConn->PrimaryKey(WriteTable());
    if (pk.isEmpty())
        DatabaseError(QStringLiteral("Insufficient key column information for updating or refreshing"));
    return pk;
}

// What one write-back needs, worked out once: the table's statements, the
// column each field writes (empty for none), the key fields and the row
// version field.
struct TMyADODataSet::TRowTarget {
    TRowTarget(const TMyADODataSet &ds, const QString &table, const QStringList &keyFields)
        : Table(*ds.FConn, table, keyFields), Columns(ds.FFields.size())
    {
        for (const auto &f : ds.FFields)
            if (f->FieldKind == TFieldKind::fkData && f->InUpdate &&
                f->FieldName.compare(kRowVersionColumn, Qt::CaseInsensitive) != 0)
                Columns[size_t(f->Index())] = Table.Column(f->FieldName);
        for (const QString &k : keyFields)
            Keys.push_back(ds.FieldByName(k)->Index());
        const TField *t = ds.FindField(kRowVersionColumn);
        Version = t && Table.HasVersion() ? t->Index() : -1;
    }
    TSqlParams KeyValues(const std::vector<QVariant> &values) const
    {
        TSqlParams key;
        for (int k : Keys)
            key << values[size_t(k)];
        return key;
    }

    TWriteBackTable Table;
    std::vector<QString> Columns;
    std::vector<int> Keys;
    int Version;  // -1: no version check
};

QVariant TMyADODataSet::WriteRow(TRowTarget &target, const TRow &row, const std::vector<QVariant> &values,
                                 unsigned status)
{
    // A row read from the database is written only while it is still as
    // it was read (its row version).
    std::optional<QVariant> version;
    if (target.Version >= 0)
        version = row.Orig()[size_t(target.Version)];
    if (status & rsDeleted) {
        target.Table.Delete(target.KeyValues(row.Orig()), version);
        return {};
    }
    // A new row writes what it holds (the table's defaults fill the rest);
    // a changed row only what changed.
    const bool inserting = (status & rsNew) != 0;
    QStringList columns;
    TSqlParams params;
    for (const auto &f : FFields) {
        const size_t i = size_t(f->Index());
        if (target.Columns[i].isEmpty() || f->DataType() == TFieldType::ftAutoInc)
            continue;
        const QVariant &v = values[i];
        const QVariant &was = row.Orig()[i];
        if (inserting ? v.isNull() : (v == was && v.isNull() == was.isNull()))
            continue;
        columns << target.Columns[i];
        params << v;
    }
    // The row's new version is read back, so that its next write passes.
    const TSqlParams newKey = target.Version >= 0 ? target.KeyValues(values) : TSqlParams();
    if (inserting)
        return target.Table.Insert(columns, params, newKey);
    if (columns.isEmpty())
        return {};
    return target.Table.Update(columns, params, target.KeyValues(row.Orig()), version, newKey);
}

QVariant TMyADODataSet::WriteNow(const TRow &row, const std::vector<QVariant> &values, unsigned status)
{
    TRowTarget target(*this, WriteTable(), WriteKeyFields());
    return WriteRow(target, row, values, status);
}

// ---- batch apply --------------------------------------------------------------

void TMyADODataSet::ClearMarksAfterApply(std::vector<std::pair<TRow *, QVariant>> &versions)
{
    const TField *t = FindField(kRowVersionColumn);
    for (auto &[row, version] : versions)
        if (t && version.isValid()) {
            row->KeepOrig();
            row->Cur[size_t(t->Index())] = t->Normalize(version);
        }
    FRows.erase(std::remove_if(FRows.begin(), FRows.end(),
                               [](const auto &r) { return (r->Status & rsDeleted) != 0; }),
                FRows.end());
    for (auto &r : FRows)
        if (r->Status != rsUnmodified) {
            r->OrigIsCur();
            r->Status = rsUnmodified;
        }
}

void TMyADODataSet::ViewAfterApply(TRow *current)
{
    // Deleted rows were never in an unfiltered view: it stays as it is.
    if (ViewFilters())
        RebuildView(current);
    else
        SetCursor(FCursor);
}

void TMyADODataSet::ApplyUpdates()
{
    CheckBrowse();
    if (PendingCount() == 0)
        return;
    if (FInMemory || !FConn) {
        std::vector<std::pair<TRow *, QVariant>> none;
        TRow *cur = CurrentRow();
        ClearMarksAfterApply(none);
        ViewAfterApply(cur);
        return;
    }
    if (ApplyType == TMyDatasetApplyType::atView)
        ApplyView();
    else
        ApplyTable();
}

std::vector<TMyADODataSet::TRow *> TMyADODataSet::PendingRows() const
{
    std::vector<TRow *> pending;
    for (const auto &r : FRows)
        if (r->Status != rsUnmodified)
            pending.push_back(r.get());
    return pending;
}

void TMyADODataSet::ApplyTable()
{
    TRow *cur = CurrentRow();
    TRowTarget target(*this, WriteTable(), WriteKeyFields());
    std::vector<std::pair<TRow *, QVariant>> versions;  // the written rows' new versions
    TDbTransaction trans(*FConn);
    // Every refused row is found, not only the first: the refusal has each
    // of them read again, so that the next apply can pass.
    std::vector<TRow *> refused;
    std::optional<EDbRowChanged> refusal;
    for (TRow *r : PendingRows()) {
        try {
            versions.emplace_back(r, WriteRow(target, *r, r->Cur, r->Status));
        } catch (const EDbRowChanged &e) {
            refused.push_back(r);
            if (!refusal)
                refusal = e;
        }
    }
    if (refusal) {
        trans.Rollback();
        RaiseRowsChanged(*refusal, refused, WriteKeyFields());
    }
    trans.Commit();
    // Marks go only once the database holds the changes.
    ClearMarksAfterApply(versions);
    ViewAfterApply(cur);
    Changed();
}

void TMyADODataSet::CancelBatch()
{
    CheckActive();
    Cancel();
    TRow *cur = CurrentRow();
    FRows.erase(
        std::remove_if(FRows.begin(), FRows.end(), [](const auto &r) { return (r->Status & rsNew) != 0; }),
        FRows.end());
    for (auto &r : FRows) {
        r->RevertToOrig();
        r->Status = rsUnmodified;
    }
    RebuildView(cur);
    Changed();
}

// ---- view write-back ----------------------------------------------------------

QVariant TMyADODataSet::KeyOf(const TRow &row, bool original) const
{
    const TField *k = FieldByName(KeyFieldName);
    return (original ? row.Orig() : row.Cur)[size_t(k->Index())];
}

TMyADODataSet::TApplyPosition TMyADODataSet::RememberPosition() const
{
    TApplyPosition pos;
    if (const TRow *r = CurrentRow()) {
        pos.KeyText = KeyOf(*r, false).toString();
        pos.Mark = r->Id;
    }
    return pos;
}

void TMyADODataSet::RestorePosition(const TApplyPosition &pos, bool reread)
{
    if (!pos.Mark)
        return;  // no row was current
    // After a re-read the rows are new ones: the remembered key finds its row.
    const int k = FieldByName(KeyFieldName)->Index();
    for (size_t i = 0; i < FView.size(); ++i)
        if (reread ? FView[i]->Cur[size_t(k)].toString() == pos.KeyText : FView[i]->Id == pos.Mark) {
            SetCursor(int(i));
            return;
        }
}

bool TMyADODataSet::CheckBaseRow(const TRow &row, const QHash<QString, QVariant> &baseVersions,
                                 bool checkVersion) const
{
    if (!(row.Status & (rsDeleted | rsModified)))
        return true;
    const auto it = baseVersions.constFind(KeyOf(row, true).toString());
    if (it == baseVersions.constEnd() || (row.Status & rsNew))
        DatabaseError(DBText(DB_SaveDataError));
    const TField *t = FindField(kRowVersionColumn);
    if (!t || !checkVersion)
        return true;
    const QVariant mine = row.Orig()[size_t(t->Index())];
    const QVariant theirs = it->isNull() ? QVariant() : t->Normalize(*it);
    return mine.isNull() == theirs.isNull() && mine == theirs;
}

void TMyADODataSet::WriteViewRow(TRowTarget &target, const TRow &row)
{
    const TSqlParams key{KeyOf(row, true).toString()};
    if (row.Status & rsDeleted) {
        target.Table.Delete(key);
        return;
    }
    // A new row writes every writable field the base table has, null
    // included; a changed row only what the edit changed, so a stored value
    // the layer could not read (held as empty) stays as it was.
    const bool inserting = (row.Status & rsNew) != 0;
    QStringList columns;
    TSqlParams values;
    for (size_t i = 0; i < target.Columns.size(); ++i) {
        if (target.Columns[i].isEmpty())
            continue;
        const QVariant &now = row.Cur[i], &was = row.Orig()[i];
        if (!inserting && now == was && now.isNull() == was.isNull())
            continue;
        columns << target.Columns[i];
        values << now;
    }
    if (inserting)
        target.Table.Insert(columns, values);
    else if (!columns.isEmpty())
        target.Table.Update(columns, values, key);
}

void TMyADODataSet::ApplyView()
{
    if (KeyFieldName.isEmpty() || BaseTable.isEmpty())
        DatabaseError(QStringLiteral("Insufficient key column information for updating or refreshing"));
    (void)FieldByName(KeyFieldName);  // raises for a key the data set lacks
    const TApplyPosition pos = RememberPosition();
    {
        TOnFailure back([&] { RestorePosition(pos, false); });
        TRowTarget target(*this, BaseTable, {KeyFieldName});
        const std::vector<TRow *> pending = PendingRows();
        TDbTransaction trans(*FConn);
        // The base rows of the pending records as they are now, locked until
        // the commit, so that the check and the write are one step.
        QStringList readKeys;
        for (const TRow *r : pending)
            if (!(r->Status & rsNew))
                readKeys << KeyOf(*r, true).toString();
        const QHash<QString, QVariant> baseVersions = target.Table.Versions(readKeys, true);
        std::vector<TRow *> refused;
        for (TRow *r : pending)
            if (!CheckBaseRow(*r, baseVersions, target.Table.HasVersion()))
                refused.push_back(r);
        if (!refused.empty()) {
            trans.Rollback();
            RaiseRowsChanged(EDbRowChanged(DBText(DB_DataModifyedByOtherProgram)), refused, {KeyFieldName});
        }
        for (const TRow *r : pending)
            WriteViewRow(target, *r);
        trans.Commit();
    }
    // The database holds the changes now; the re-read replaces the cache.
    std::vector<std::pair<TRow *, QVariant>> none;
    ClearMarksAfterApply(none);
    {
        TOnFailure back([&] { RestorePosition(pos, false); });
        TDisabledControls quiet(*this);
        Reload(false);
        quiet.Enable();
    }
    RestorePosition(pos, true);
    Changed();
}

// ---- rows read again ----------------------------------------------------------

void TMyADODataSet::RefreshRecords(const QStringList &keys)
{
    CheckBrowse();
    if (keys.isEmpty() || FInMemory || !FConn)
        return;
    const TField *k = FieldByName(KeyFieldName);
    const QSet<QString> wanted(keys.begin(), keys.end());
    std::vector<TRow *> rows;
    for (const auto &r : FRows)
        if (!(r->Status & rsNew) && wanted.contains(r->Orig()[size_t(k->Index())].toString()))
            rows.push_back(r.get());
    RefreshRows(rows, {KeyFieldName});
    if (ViewFilters())
        RebuildView(CurrentRow());
    Changed();
}

void TMyADODataSet::RefreshRows(const std::vector<TRow *> &rows, const QStringList &keyFields)
{
    if (rows.empty() || FInMemory || !FConn)
        return;
    std::vector<int> keys;
    for (const QString &k : keyFields)
        keys.push_back(FieldByName(k)->Index());
    auto keyText = [&keys](const std::vector<QVariant> &values) {
        QStringList parts;
        for (int k : keys)
            parts << values[size_t(k)].toString();
        return parts.join(QChar(0));
    };
    // The statement's own rows, as many keys a read as either engine binds
    // at ease: the columns come in the order of the data set's reads.
    constexpr size_t kKeysPerRead = 200;
    struct TStored {
        std::vector<QVariant> Values;
        std::vector<bool> Unreadable;
    };
    QHash<QString, TStored> stored;
    for (size_t at = 0; at < rows.size(); at += kKeysPerRead) {
        TSqlParams params = Params;
        QStringList alternatives;
        for (size_t i = at; i < std::min(rows.size(), at + kKeysPerRead); ++i) {
            QStringList parts;
            for (int k : keys) {
                parts << QStringLiteral("q_reread.%1 = ?").arg(FFields[size_t(k)]->FieldName);
                params << rows[i]->Orig()[size_t(k)];
            }
            alternatives << QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        }
        QSqlQuery q = FConn->Execute(QStringLiteral("SELECT * FROM (%1) q_reread WHERE %2")
                                         .arg(SQL, alternatives.join(QStringLiteral(" OR "))),
                                     params);
        while (q.next()) {
            TStored row;
            row.Values.resize(FFields.size());
            for (size_t i = 0; i < FFields.size(); ++i) {
                const int c = i < FColumnOf.size() ? FColumnOf[i] : -1;
                if (c < 0)
                    continue;
                const QVariant v = q.value(c);
                if (v.isNull())
                    continue;
                row.Values[i] = FFields[i]->Normalize(v);
                if (row.Values[i].isNull()) {
                    row.Unreadable.resize(FFields.size());
                    row.Unreadable[i] = true;
                }
            }
            CalculateFields(row.Values);
            const QString key = keyText(row.Values);
            stored.insert(key, std::move(row));
        }
        q.finish();
    }
    const bool editing = FState == TDataSetState::dsEdit;
    TRow *edited = editing ? CurrentRow() : nullptr;
    auto same = [](const QVariant &a, const QVariant &b) { return a == b && a.isNull() == b.isNull(); };
    for (TRow *r : rows) {
        const auto it = stored.constFind(keyText(r->Orig()));
        if (it == stored.constEnd())
            continue;  // no longer given: left as it is
        const std::vector<QVariant> &now = it->Values;
        // What the edit changed stays changed; the rest shows what is stored.
        if (r == edited)
            for (size_t i = 0; i < FBuffer.size() && i < now.size(); ++i)
                if (same(FBuffer[i], r->Cur[i]))
                    FBuffer[i] = now[i];
        if (r->Status == rsUnmodified) {
            r->Cur = now;
            r->OrigIsCur();
        } else {
            for (size_t i = 0; i < r->Cur.size() && i < now.size(); ++i)
                if (same(r->Cur[i], r->Orig()[i]))
                    r->Cur[i] = now[i];
            r->SetOrig(now);
            CalculateFields(r->Cur);
        }
        // Which stored values the layer cannot read, as the new read says.
        r->Unreadable = it->Unreadable;
    }
    if (edited)
        CalculateFields(FBuffer);
}

void TMyADODataSet::RaiseRowsChanged(const EDbRowChanged &e, const std::vector<TRow *> &rows,
                                     const QStringList &keyFields)
{
    try {
        RefreshRows(rows, keyFields);
    } catch (const std::exception &again) {
        qCWarning(lcDb).noquote() << "the rows another program changed could not be read again:"
                                  << again.what();
    }
    Changed();
    throw e;
}

// ---- uniqueness ---------------------------------------------------------------

bool TMyADODataSet::UnderFindRecord(const QString &fieldName, const QVariant &value, const QString &keyField,
                                    const QVariant &keyValue)
{
    return UnderFindRecord3(fieldName, value, QString(), keyField, keyValue);
}

bool TMyADODataSet::UnderFindRecord3(const QString &fieldName, const QVariant &value,
                                     const QString &filterStr, const QString &keyField,
                                     const QVariant &keyValue)
{
    CheckActive();
    const TField *f = FieldByName(fieldName);
    const TField *kf = keyField.isEmpty() ? nullptr : FieldByName(keyField);
    if (value.isNull())
        return false;
    const auto filter = filterStr.trimmed().isEmpty() ? nullptr : ParseFilter(filterStr);
    const bool editing = FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert;
    TRow *editRow = FState == TDataSetState::dsInsert ? FInsertedRow : (editing ? CurrentRow() : nullptr);
    auto holds = [&](const std::vector<QVariant> &values) {
        return (!filter || EvalFilterExpr(*filter, values)) &&
               ValuesEqual(f, values[size_t(f->Index())], value);
    };

    // Every row of the cache, as it stands now. The rows read from the
    // database are remembered: the table's copy of them does not count.
    QSet<QString> loadedKeys;
    qint64 readHolding = 0;  // read rows that held the value as read
    for (const auto &r : FRows) {
        if (!(r->Status & rsNew)) {
            if (kf)
                loadedKeys.insert(r->Orig()[size_t(kf->Index())].toString());
            else if (holds(r->Orig()))
                ++readHolding;
        }
        if (r->Status & rsDeleted)
            continue;
        if (!holds(r.get() == editRow ? FBuffer : r->Cur))
            continue;
        if (!kf || !ValuesEqual(kf, (r.get() == editRow ? FBuffer : r->Cur)[size_t(kf->Index())], keyValue))
            return true;
    }
    // And the rows of the table that the cache does not hold.
    if (FInMemory || !FConn || !FConn->Connected())
        return false;
    const QString tableName = WriteTableName();
    if (tableName.isEmpty() || !FConn->TableExists(tableName))
        return false;
    const QString table = FConn->CheckedTableName(tableName);
    const QStringList columns = FConn->TableColumns(table);
    auto has = [&columns](const QString &n) {
        return std::any_of(columns.begin(), columns.end(),
                           [&n](const QString &c) { return c.compare(n, Qt::CaseInsensitive) == 0; });
    };
    if (!has(f->FieldName) || (kf && !has(kf->FieldName)))
        return false;
    TSqlParams params{f->Normalize(value)};
    const QString col = FConn->CheckedColumnName(table, f->FieldName);
    // Without a key the table's rows cannot be told from the cache's one by
    // one: the table's count beyond the read rows that held the value is
    // what other rows hold.
    QString sql = kf ? QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                           .arg(FConn->CheckedColumnName(table, kf->FieldName), table, col)
                     : QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, col);
    if (filter) {
        TSqlParams fp;
        sql += QStringLiteral(" AND ") + FilterToSQL(*filter, table, fp);
        params += fp;
    }
    QSqlQuery q = FConn->Execute(sql, params);
    if (!kf)
        return q.next() && q.value(0).toLongLong() > readHolding;
    while (q.next()) {
        const QString k = q.value(0).toString();
        if (loadedKeys.contains(k))
            continue;  // the cache's state of that row decided above
        if (k != keyValue.toString())
            return true;
    }
    return false;
}
