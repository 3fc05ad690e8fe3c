/*
 * Builds the SQL for the console's calls, alarms, events, captured files and messages, and turns
 * rows into records and back. List queries go through ReadList, which makes one new record per
 * row, and stores through AppendRow, which settles the key and posts inside a transaction. A call,
 * alarm, event or delivery report can also become a journal entry; the handlers registered here
 * replay it on the connection they are handed and check first whether it is stored already. The
 * business object holds nothing but its connection pointer, which must be set before a method
 * needs the database.
 */
#include "wardrunbiz.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dbjournal.h"
#include "dbtransaction.h"
#include "wardrunoptiontable.h"
#include "wardrunschema.h"

#include <vector>

namespace {

// Reads every row of a list query into new records. Should a row fail, the
// records read so far go with the data set and the error passes on.
template <class T>
QList<T *> ReadList(TMyADOConnection &db, const QString &sql, const TSqlParams &params)
{
    auto ds = db.OpenSQL(sql, params);
    std::vector<std::unique_ptr<T>> rows;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        auto item = std::make_unique<T>();
        item->BuildFromDataSet(*ds);
        rows.push_back(std::move(item));
    }
    QList<T *> list;
    // The space is reserved before a pointer is released: append then has no allocation left that
    // could fail between the release and the list taking the pointer over.
    list.reserve(qsizetype(rows.size()));
    for (auto &r : rows)
        list.append(r.release());
    return list;
}

// Appends one row to the table from a record, with a new key when the record
// has none (written back into the record).
template <class T>
void AppendRow(TMyADOConnection &db, const char *table, const char *keyField, QString &key, const T &item)
{
    // The key is settled before the transaction opens, so a record whose store fails still carries
    // it and can be journaled under it. In the Save methods key is the record's own key field, so
    // SaveToDataSet below already sees the new value. A key of blanks counts as none.
    if (key.trimmed().isEmpty())
        key = QString::fromLatin1(GetNextRecordKey());
    TDbTransaction trans(db);
    // The condition is never true, so no row is fetched; the query only gives the data set the
    // table's columns for Append to work on.
    auto ds = db.OpenSQL(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(QLatin1String(table)));
    ds->KeyFieldName = QLatin1String(keyField);
    ds->Append();
    item.SaveToDataSet(*ds);
    ds->Post();
    trans.Commit();
}

QString Limited(const QString &sql)
{
    return sql + QStringLiteral(" LIMIT %1").arg(WardrunListLimit);
}

// A flag that is off: 0 or never set.
QString IsOff(const char *column)
{
    // arg replaces both places of %1, so IsOff("Missed") gives (Missed = 0 OR Missed IS NULL). The
    // brackets matter: callers join this to other conditions with AND, which binds tighter than
    // OR.
    return QStringLiteral("(%1 = 0 OR %1 IS NULL)").arg(QLatin1String(column));
}

}  // namespace

TMyADOConnection &TWardrun_BizObject::DB() const
{
    if (!FConn)
        DatabaseError(QStringLiteral("The console's database work has no connection"));
    return *FConn;
}

TWardrun_BizObject &Wardrun_BizObject()
{
    static TWardrun_BizObject biz;
    return biz;
}

// ---- lists ---------------------------------------------------------------------

TCallList TWardrun_BizObject::GetCallList(TCallListType listType)
{
    QString where;
    TSqlParams params;
    switch (listType) {
    case cltCallOut:
        where = QStringLiteral(" WHERE CallDir = ?");
        params << CallDirText(cdCall);
        break;
    case cltInComing:
        where = QStringLiteral(" WHERE CallDir = ? AND ") + IsOff("Missed");
        params << CallDirText(cdInComing);
        break;
    case cltMissed:
        where = QStringLiteral(" WHERE CallDir = ? AND Missed = 1");
        params << CallDirText(cdInComing);
        break;
    case cltAll:
        break;
    }
    return ReadList<TCallListItem>(
        DB(),
        Limited(
            QStringLiteral("SELECT * FROM Wardrun_Call%1 ORDER BY CallTime DESC, CallID DESC").arg(where)),
        params);
}

TAlarmList TWardrun_BizObject::GetAlarmList(TAlarmType listType)
{
    QString where;
    switch (listType) {
    case atAlarm:
        where = QStringLiteral(" WHERE IsAlarm = 1");
        break;
    // Rows of the alarm table without the alarm mark, not rows of Wardrun_Event.
    case atEvent:
        where = QStringLiteral(" WHERE ") + IsOff("IsAlarm");
        break;
    case atUnViewed:
        where = QStringLiteral(" WHERE IsAlarm = 1 AND ") + IsOff("Viewed");
        break;
    case atAll:
        break;
    }
    return ReadList<TAlarmItem>(
        DB(),
        Limited(
            QStringLiteral("SELECT * FROM Wardrun_Alarm%1 ORDER BY AlarmTime DESC, AlarmID DESC").arg(where)),
        {});
}

TEventList TWardrun_BizObject::GetEventList(TEventType listType)
{
    QString where;
    TSqlParams params;
    if (listType != etAll) {
        where = QStringLiteral(" WHERE EventType = ?");
        params << EventTypeText(listType);
    }
    return ReadList<TEventItem>(
        DB(),
        Limited(
            QStringLiteral("SELECT * FROM Wardrun_Event%1 ORDER BY EventTime DESC, EventID DESC").arg(where)),
        params);
}

// Joins the conditions with AND and collects their values in the same order, because placeholders
// are filled by position. For JPG and BMP with only an IP filter the condition is FileType IN (?,
// ?) AND IP = ?, with the parameters JPG, BMP and the IP.
TRecordList TWardrun_BizObject::LoadRecords(const QString &typeCondition, const QStringList &types,
                                            const TRecordFilter &filter)
{
    QStringList where{typeCondition};
    TSqlParams params;
    for (const QString &t : types)
        params << t;
    if (filter.StartDate.isValid()) {
        where << QStringLiteral("CapTime >= ?");
        params << QDateTime(filter.StartDate, filter.StartTime);
    }
    // The bound is inclusive and runs to EndTime, not to the end of the day: an EndTime of 00:00
    // leaves out what was captured later on EndDate.
    if (filter.EndDate.isValid()) {
        where << QStringLiteral("CapTime <= ?");
        params << QDateTime(filter.EndDate, filter.EndTime);
    }
    // The word ALL switches the filter off. An empty text does not: it would look for rows whose
    // IP is empty.
    if (filter.IP != QLatin1String("ALL")) {
        where << QStringLiteral("IP = ?");
        params << filter.IP;
    }
    if (filter.DevAddr != QLatin1String("ALL")) {
        where << QStringLiteral("DevAddr = ?");
        params << filter.DevAddr;
    }
    return ReadList<TRecordItem>(DB(),
                                 Limited(QStringLiteral("SELECT * FROM Wardrun_Cap WHERE %1 "
                                                        "ORDER BY CapTime DESC, CapID DESC")
                                             .arg(where.join(QStringLiteral(" AND ")))),
                                 params);
}

TRecordList TWardrun_BizObject::GetCapList(const QString &loadType, const TRecordFilter &filter)
{
    if (loadType == QLatin1String("CAP"))
        return LoadRecords(QStringLiteral("FileType IN (?, ?)"),
                           {QStringLiteral("JPG"), QStringLiteral("BMP")}, filter);
    if (loadType == QLatin1String("JPG") || loadType == QLatin1String("BMP"))
        return LoadRecords(QStringLiteral("FileType = ?"), {loadType}, filter);
    return {};
}

TRecordList TWardrun_BizObject::GetRecordList(const QString &loadType, const TRecordFilter &filter)
{
    if (loadType == QLatin1String("ALL"))
        return LoadRecords(QStringLiteral("FileType NOT IN (?, ?)"),
                           {QStringLiteral("JPG"), QStringLiteral("BMP")}, filter);
    if (loadType == QLatin1String("AV") || loadType == QLatin1String("Audio") ||
        loadType == QLatin1String("Video"))
        return LoadRecords(QStringLiteral("FileType = ?"), {loadType}, filter);
    return {};
}

TMessageList TWardrun_BizObject::GetMessageList(int maxRows)
{
    // The limit is the caller's, not WardrunListLimit. A negative count becomes LIMIT 0 and so an
    // empty list, because databases differ on negative limits: some refuse them, others read them
    // as no limit.
    return ReadList<TMessageItem>(
        DB(),
        QStringLiteral("SELECT * FROM Wardrun_Message ORDER BY SendTime DESC, MsgID DESC LIMIT %1")
            .arg(qMax(0, maxRows)),
        {});
}

// ---- stores --------------------------------------------------------------------

void TWardrun_BizObject::SaveCallList(TCallListItem &item)
{
    AppendRow(DB(), "Wardrun_Call", "CallID", item.FCallID, item);
}

void TWardrun_BizObject::SaveAlarm(TAlarmItem &item)
{
    AppendRow(DB(), "Wardrun_Alarm", "AlarmID", item.FAlarmID, item);
}

bool TWardrun_BizObject::AlarmStored(const QString &ip, const QString &devAddr, int cmdID,
                                     const QDateTime &since)
{
    TMyADOConnection &db = DB();
    // The address is trimmed and upper-cased first, so a005 is looked for as A005, and a row with
    // a NULL address matches a device without one.
    return db.SQLExist(QStringLiteral("SELECT 1 FROM Wardrun_Alarm WHERE IP = ? AND CmdID = ? AND "
                                      "COALESCE(DevAddr, '') = ? AND AlarmTime >= ?"),
                       {ip, cmdID, devAddr.trimmed().toUpper(), db.Dialect().ToDbValue(since)});
}

void TWardrun_BizObject::SaveEvent(TEventItem &item)
{
    AppendRow(DB(), "Wardrun_Event", "EventID", item.FEventID, item);
}

// ---- the event journal ------------------------------------------------------------

namespace {

// These names tie an entry to its replay handler. They stand above the registration because
// objects in one source file are initialised in the order of their definition.
const QString kCallKind = QStringLiteral("Wardrun_Call");
const QString kAlarmKind = QStringLiteral("Wardrun_Alarm");
const QString kEventKind = QStringLiteral("Wardrun_Event");
const QString kMessageReportKind = QStringLiteral("Wardrun_MessageReport");

// A journaled row is stored unless a row with its key is there already (a
// replay cut off after its commit runs again).
template <class T>
void ReplayRow(TMyADOConnection &db, const char *table, const char *keyField, const QJsonObject &data)
{
    T item;
    item.FromJournal(data);
    const QString key = data.value(QLatin1String(keyField)).toString().trimmed();
    // Without a key a second replay could not be told from the first, and AppendRow would make up
    // a new key and store the row twice.
    if (key.isEmpty())
        DatabaseError(QStringLiteral("a journaled row of %1 has no key").arg(QLatin1String(table)));
    if (db.SQLExist(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                        .arg(QLatin1String(table), QLatin1String(keyField)),
                    {key}))
        return;
    QString k = key;
    AppendRow(db, table, keyField, k, item);
}

[[maybe_unused]] const bool kJournalKindsRegistered = [] {
    TDbJournal::RegisterKind(kCallKind, [](TMyADOConnection &db, const QJsonObject &d) {
        ReplayRow<TCallListItem>(db, "Wardrun_Call", "CallID", d);
    });
    TDbJournal::RegisterKind(kAlarmKind, [](TMyADOConnection &db, const QJsonObject &d) {
        ReplayRow<TAlarmItem>(db, "Wardrun_Alarm", "AlarmID", d);
    });
    TDbJournal::RegisterKind(kEventKind, [](TMyADOConnection &db, const QJsonObject &d) {
        ReplayRow<TEventItem>(db, "Wardrun_Event", "EventID", d);
    });
    // A report has no row key to look up, so StoreMessageReport does the check for repeats. The
    // temporary object works on the connection given to the replay, whatever Wardrun_BizObject()
    // holds.
    TDbJournal::RegisterKind(kMessageReportKind, [](TMyADOConnection &db, const QJsonObject &d) {
        TWardrun_BizObject(&db).StoreMessageReport(d.value(QLatin1String("ip")).toString(),
                                                   d.value(QLatin1String("cmd")).toInt(),
                                                   d.value(QLatin1String("succ")).toBool());
    });
    return true;
}();

}  // namespace

// The item needs its key by now: ReplayRow raises for an entry without one.
TDbJournalEntry WardrunJournalEntry(const TCallListItem &item)
{
    return {kCallKind, item.ToJournal()};
}

TDbJournalEntry WardrunJournalEntry(const TAlarmItem &item)
{
    return {kAlarmKind, item.ToJournal()};
}

TDbJournalEntry WardrunJournalEntry(const TEventItem &item)
{
    return {kEventKind, item.ToJournal()};
}

// The three names must match those the replay handler reads; one it cannot find reads as empty, 0
// or false without an error.
TDbJournalEntry WardrunMessageReportEntry(const QString &ip, int cmdID, bool succ)
{
    return {
        kMessageReportKind,
        QJsonObject{{QLatin1String("ip"), ip}, {QLatin1String("cmd"), cmdID}, {QLatin1String("succ"), succ}}};
}

void TWardrun_BizObject::SaveRecord(TRecordItem &item)
{
    AppendRow(DB(), "Wardrun_Cap", "CapID", item.FRecordID, item);
}

void TWardrun_BizObject::SaveMessage(TMessageItem &item)
{
    AppendRow(DB(), "Wardrun_Message", "MsgID", item.FMsgID, item);
}

// ---- updates and lookups -------------------------------------------------------

void TWardrun_BizObject::SetAlarmViewed(const QString &alarmID)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    // An unknown alarmID updates no row and raises nothing here. Viewed = 1 is what takes the
    // alarm out of the atUnViewed list.
    db.ExecSQL(QStringLiteral("UPDATE Wardrun_Alarm SET Viewed = 1, SYS_ModifyTime = ? WHERE AlarmID = ?"),
               {db.GetCurrTime(), alarmID});
    trans.Commit();
}

bool TWardrun_BizObject::SetMessageReturn(const QString &ip, int cmdID, bool succ)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    // The inner SELECT picks a single MsgID, so older open messages with the same IP and id stay
    // open. The values follow the placeholders: result and time, then IP and id.
    const int n = db.ExecSQL(
        QStringLiteral(
            "UPDATE Wardrun_Message SET Succeed = ?, Replyed = 1, SYS_ModifyTime = ? WHERE MsgID = "
            "(SELECT MsgID FROM Wardrun_Message WHERE IP = ? AND CmdID = ? AND %1 "
            "ORDER BY SendTime DESC, MsgID DESC LIMIT 1)")
            .arg(IsOff("Replyed")),
        {succ ? 1 : 0, db.GetCurrTime(), ip, cmdID});
    trans.Commit();
    return n > 0;
}

bool TWardrun_BizObject::StoreMessageReport(const QString &ip, int cmdID, bool succ)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    // The inner SELECT finds the newest message before Replyed and Succeed are tested; inside it,
    // those tests could pick an older message. Say id 7 went to one IP twice, neither answered: a
    // success report marks the later message, and the same report again finds it marked and leaves
    // the earlier one open.
    const bool already = db.SQLExist(
        QStringLiteral("SELECT 1 FROM Wardrun_Message WHERE MsgID = "
                       "(SELECT MsgID FROM Wardrun_Message WHERE IP = ? AND CmdID = ? "
                       "ORDER BY SendTime DESC, MsgID DESC LIMIT 1) AND Replyed = 1 AND Succeed = ?"),
        {ip, cmdID, succ ? 1 : 0});
    // SetMessageReturn opens its own transaction within this one, so the check and the mark are
    // committed together.
    const bool marked = already || SetMessageReturn(ip, cmdID, succ);
    trans.Commit();
    return marked;
}

QString TWardrun_BizObject::GetCallIP(const QString &input)
{
    // An empty input must not reach the query, where it would match a device whose input code is
    // empty.
    if (input.isEmpty())
        return {};
    return DB()
        .SQLValue(
            QStringLiteral("SELECT IP FROM DM_Device WHERE lower(IPInputAddr) = lower(?) AND Enabled = 1 "
                           "ORDER BY IP LIMIT 1"),
            QString(), {input})
        .toString();
}

bool WardrunIsAutoStartup(TMyADOConnection &conn)
{
    if (!conn.TableExists(WardrunOptionTableName()))
        return false;
    return conn.SQLExist(QStringLiteral("SELECT 1 FROM %1 WHERE OptionNo = ? AND OptionValue = ?")
                             .arg(conn.CheckedTableName(WardrunOptionTableName())),
                         {QStringLiteral("AutoStartupWardrun"), QStringLiteral("True")});
}

bool TWardrun_BizObject::IsAutoStartup()
{
    return WardrunIsAutoStartup(DB());
}

void TWardrun_BizObject::DoAutoPatch()
{
    // The option table comes first: its rows are what the patch counts on.
    PatchWardrunSchema(DB());
}
