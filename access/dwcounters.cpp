#include "dwcounters.h"

#include "dbconnection.h"
#include "dbtransaction.h"

#include <QMap>

#include <functional>

namespace {

// Controllers per statement: the bound values stay well inside what either
// engine takes.
constexpr qsizetype kDevicesPerStatement = 500;

const QString kNoteName = QStringLiteral("DW_Device counters");
// The keys of the notes, in the order noted: all controllers to count
// again; "E", the controller and the change of its events; "C" and the
// controller; "R" and the controller (or all) counted just now, its events
// changed before that included.
const QString kAllDevices = QStringLiteral("*");
constexpr QChar kSep = QLatin1Char('\t');

// " WHERE <column> IN (?, ...)" for the group (nothing when it is empty),
// its values appended to params.
QString InGroup(const QString &column, const QStringList &group, TSqlParams &params)
{
    if (group.isEmpty())
        return {};
    QStringList marks;
    for (const QString &id : group) {
        marks << QStringLiteral("?");
        params << id;
    }
    return QStringLiteral(" WHERE %1 IN (%2)").arg(column, marks.join(QStringLiteral(", ")));
}

void ForGroups(const QStringList &ids, const std::function<void(const QStringList &)> &run)
{
    for (qsizetype at = 0; at < ids.size(); at += kDevicesPerStatement)
        run(ids.mid(at, kDevicesPerStatement));
}

// PostgreSQL: waits for the other writers of these controllers, so that a
// count after it sees what they committed (a statement's view of the rows
// is taken when it starts); always in one order, so that two writers never
// wait for each other. SQLite has one writer at a time.
void LockDevices(TMyADOConnection &conn, const QStringList &group)
{
    if (conn.Dialect().IsSQLite())
        return;
    TSqlParams params;
    const QString where = InGroup(QStringLiteral("DeviceID"), group, params);
    QSqlQuery q = conn.Execute(
        QStringLiteral("SELECT DeviceID FROM DW_Device%1 ORDER BY DeviceID FOR UPDATE").arg(where), params);
    q.finish();
}

// Counts again the cards (and with events, the events) of the group (all
// when empty); only a controller whose counters change is written.
void CountGroup(TMyADOConnection &conn, const QStringList &group, bool events)
{
    TSqlParams params;
    const QString where = InGroup(QStringLiteral("d.DeviceID"), group, params);
    const QString cards = QStringLiteral("CardCount_CPTotal = c.Total, CardCount_CPDownloaded = c.Loaded, "
                                         "CardCount_CPUnDownloaded = c.Total - "
                                         "c.Loaded");
    const QString cardsDiffer = QStringLiteral(
        "COALESCE(DW_Device.CardCount_CPTotal, -1) <> c.Total OR COALESCE(DW_Device.CardCount_CPDownloaded, "
        "-1) <> c.Loaded OR COALESCE(DW_Device.CardCount_CPUnDownloaded, -1) <> c.Total - c.Loaded");
    const QString eventCount =
        events ? QStringLiteral(
                     ", (SELECT COUNT(*) FROM DW_PassRecord r WHERE r.DeviceID = d.DeviceID) AS Events")
               : QString();
    conn.ExecSQL(
        QStringLiteral("UPDATE DW_Device SET %1%2 FROM (SELECT d.DeviceID%3, (SELECT COUNT(*) FROM "
                       "DW_CardPass p WHERE p.DeviceID = d.DeviceID) AS Total, (SELECT COUNT(*) FROM "
                       "DW_CardPass p WHERE p.DeviceID = d.DeviceID AND p.Downloaded = 1) AS Loaded "
                       "FROM DW_Device d%4) c WHERE DW_Device.DeviceID = c.DeviceID AND (%5%6)")
            .arg(cards, events ? QStringLiteral(", EventCount_UpLoaded = c.Events") : QString(), eventCount,
                 where, cardsDiffer,
                 events ? QStringLiteral(" OR COALESCE(DW_Device.EventCount_UpLoaded, -1) <> c.Events")
                        : QString()),
        params);
}

// Both kinds of counters of the controllers given (all when none), in one
// transaction.
void CountAgain(TMyADOConnection &conn, const QStringList &deviceIDs)
{
    TDbTransaction trans(conn);
    if (deviceIDs.isEmpty()) {
        LockDevices(conn, {});
        CountGroup(conn, {}, true);
    } else {
        QStringList ids = deviceIDs;
        ids.removeAll(QString());
        ids.sort();
        ids.removeDuplicates();
        ForGroups(ids, [&](const QStringList &group) {
            LockDevices(conn, group);
            CountGroup(conn, group, true);
        });
    }
    trans.Commit();
}

void RefreshNoted(TMyADOConnection &conn, const QStringList &keys)
{
    if (keys.contains(kAllDevices)) {
        CountAgain(conn, {});
        return;
    }
    QMap<QString, int> events;  // sorted by controller
    QStringList cards, all;
    for (const QString &key : keys) {
        const QStringList parts = key.split(kSep);
        if (parts.size() == 3 && parts[0] == QLatin1String("E")) {
            events[parts[1]] += parts[2].toInt();
        } else if (parts.size() == 2 && parts[0] == QLatin1String("C")) {
            cards << parts[1];
        } else if (parts.size() == 2 && parts[0] == QLatin1String("R")) {
            if (parts[1] == kAllDevices)
                events.clear();
            else
                events.remove(parts[1]);
            continue;
        } else {
            continue;
        }
        all << parts[1];
    }
    all.sort();
    all.removeDuplicates();
    cards.sort();
    cards.removeDuplicates();
    if (all.isEmpty())
        return;
    TDbTransaction trans(conn);
    ForGroups(all, [&](const QStringList &group) { LockDevices(conn, group); });
    for (auto it = events.cbegin(); it != events.cend(); ++it) {
        if (it.value() == 0)
            continue;
        // A controller never counted is counted now, its new rows with it.
        conn.ExecSQL("UPDATE DW_Device SET EventCount_UpLoaded = CASE WHEN EventCount_UpLoaded IS NULL THEN "
                     "(SELECT COUNT(*) FROM DW_PassRecord r WHERE r.DeviceID = DW_Device.DeviceID) ELSE "
                     "EventCount_UpLoaded + ? END WHERE DeviceID = ?",
                     {it.value(), it.key()});
    }
    ForGroups(cards, [&](const QStringList &group) { CountGroup(conn, group, false); });
    trans.Commit();
}

void Note(TMyADOConnection &conn, const QString &key)
{
    conn.NoteForCommit(kNoteName, key, [&conn](const QStringList &keys) { RefreshNoted(conn, keys); });
}

}  // namespace

void RefreshDWDeviceCounters(TMyADOConnection &conn, const QStringList &deviceIDs)
{
    // In a caller's transaction, the events it added before are counted
    // here and must not be added again at its commit.
    const bool noted = conn.InTransaction();
    CountAgain(conn, deviceIDs);
    if (noted) {
        if (deviceIDs.isEmpty())
            Note(conn, QStringLiteral("R") + kSep + kAllDevices);
        for (const QString &id : deviceIDs)
            Note(conn, QStringLiteral("R") + kSep + id);
    }
}

void DWDeviceEventsChanged(TMyADOConnection &conn, const QString &deviceID, int delta)
{
    if (!deviceID.isEmpty() && delta != 0)
        Note(conn, QStringLiteral("E") + kSep + deviceID + kSep + QString::number(delta));
}

void DWDeviceCardsChanged(TMyADOConnection &conn, const QString &deviceID)
{
    if (!deviceID.isEmpty())
        Note(conn, QStringLiteral("C") + kSep + deviceID);
}

void DWAllDeviceCountersChanged(TMyADOConnection &conn)
{
    Note(conn, kAllDevices);
}
