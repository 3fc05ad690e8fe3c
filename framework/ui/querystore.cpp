/*
 * Stores named filters in SYS_Query through bound SQL statements on a connection the caller owns.
 * A dialog lists the rows of one object name with Load and writes with Save, which decides by name
 * whether it updates or inserts. Later changes go by the row's key, which Load and Save hand back
 * in the record. Name lookups put lower() on both sides, so "Open" and "open" are the same name.
 */
#include "querystore.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "sysuser.h"

TQueryStore::TQueryStore(TMyADOConnection &db) : FDb(db)
{
    RegisterFrameworkUniqueRules();
}

QList<TQueryRecord> TQueryStore::Load(const QString &objName)
{
    QList<TQueryRecord> out;
    auto ds = FDb.OpenSQL(QStringLiteral("select QueryID, QueryName, ObjName, Condition, ConditionSQL "
                                         "from SYS_Query where ObjName = ?"),
                          {objName});
    // Fields are read by position, so these indexes and the order of the select list must change
    // together.
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TQueryRecord r;
        r.QueryID = ds->Fields(0)->AsString();
        r.QueryName = ds->Fields(1)->AsString();
        r.ObjName = ds->Fields(2)->AsString();
        r.Condition = ds->Fields(3)->AsString();
        r.ConditionSQL = ds->Fields(4)->AsString();
        out << r;
    }
    return out;
}

QString TQueryStore::KeyOfName(const QString &name)
{
    return FDb
        .SQLValue(QStringLiteral("select QueryID from SYS_Query where lower(QueryName) = lower(?)"),
                  QVariant(), {name})
        .toString();
}

bool TQueryStore::NameTakenByOther(const QString &name, const QString &key)
{
    // Leaving out the row's own key lets a rename that only changes the case of a name, "cards" to
    // "Cards", pass as free.
    return FDb.SQLExist(QStringLiteral("select 1 from SYS_Query where lower(QueryName) = lower(?) "
                                       "and QueryID <> ?"),
                        {name, key});
}

TQueryRecord TQueryStore::Save(const QString &name, const QString &objName, const QString &condition,
                               const QString &conditionSQL)
{
    TQueryRecord r;
    r.QueryName = name;
    r.ObjName = objName;
    r.Condition = condition;
    r.ConditionSQL = conditionSQL;
    // The lookup and the write it leads to share one transaction, committed once at the end after
    // either branch.
    TDbTransaction trans(FDb);
    r.QueryID = KeyOfName(name);
    if (!r.QueryID.isEmpty()) {
        auto ds =
            FDb.OpenSQL(QStringLiteral("select QueryName from SYS_Query where QueryID = ?"), {r.QueryID});
        r.QueryName = ds->Fields(0)->AsString();  // the stored spelling stays
        // The row keeps its key and SYS_CreateTime; only the object name, the conditions and the
        // modify time change.
        FDb.ExecSQL(QStringLiteral("update SYS_Query set ObjName = ?, Condition = ?, ConditionSQL = ?, "
                                   "SYS_ModifyTime = ? where QueryID = ?"),
                    {objName, condition, conditionSQL, FDb.GetCurrTime(), r.QueryID});
    } else {
        r.QueryID = QString::fromLatin1(GetNextRecordKey());
        FDb.ExecSQL(
            QStringLiteral("insert into SYS_Query (QueryID, QueryName, ObjName, Condition, "
                           "ConditionSQL, SYS_CreateTime, SYS_ModifyTime) "
                           "values (?, ?, ?, ?, ?, ?, ?)"),
            {r.QueryID, name, objName, condition, conditionSQL, FDb.GetCurrTime(), FDb.GetCurrTime()});
    }
    trans.Commit();
    return r;
}

// Does no check of its own for a clash; NameTakenByOther answers that beforehand.
void TQueryStore::Rename(const QString &key, const QString &newName)
{
    FDb.ExecSQL(QStringLiteral("update SYS_Query set QueryName = ?, SYS_ModifyTime = ? where QueryID = ?"),
                {newName, FDb.GetCurrTime(), key});
}

void TQueryStore::Delete(const QString &key)
{
    FDb.ExecSQL(QStringLiteral("delete from SYS_Query where QueryID = ?"), {key});
}
