#include "dwcounters.h"

#include "dbconnection.h"
#include "dbtransaction.h"

namespace {

// Controllers per statement: the bound values stay well inside what either
// engine takes.
constexpr qsizetype kDevicesPerStatement = 500;

const QString kAllDevices = QStringLiteral("*");

void RefreshGroup(TMyADOConnection &conn, const QStringList &group)
{
    TSqlParams params;
    QString where, whereD;  // the controllers given, as DW_Device and as d
    if (!group.isEmpty()) {
        QStringList marks;
        for (const QString &id : group) {
            marks << QStringLiteral("?");
            params << id;
        }
        const QString list = marks.join(QStringLiteral(", "));
        where = QStringLiteral(" WHERE DeviceID IN (%1)").arg(list);
        whereD = QStringLiteral(" WHERE d.DeviceID IN (%1)").arg(list);
    }
    if (!conn.Dialect().IsSQLite()) {
        // Waits for the other writers of these controllers, so that the
        // count below sees what they committed (a statement's view of the
        // rows is taken when it starts); always in one order.
        QSqlQuery q = conn.Execute(
            QStringLiteral("SELECT DeviceID FROM DW_Device%1 ORDER BY DeviceID FOR UPDATE").arg(where), params);
        q.finish();
    }
    // Only a controller whose counters change is written.
    conn.ExecSQL(
        QStringLiteral(
            "UPDATE DW_Device SET EventCount_UpLoaded = c.Events, CardCount_CPTotal = c.Total, "
            "CardCount_CPDownloaded = c.Loaded, CardCount_CPUnDownloaded = c.Total - c.Loaded FROM (SELECT "
            "d.DeviceID, (SELECT COUNT(*) FROM DW_PassRecord r WHERE r.DeviceID = d.DeviceID) AS Events, "
            "(SELECT COUNT(*) FROM DW_CardPass p WHERE p.DeviceID = d.DeviceID) AS Total, (SELECT COUNT(*) "
            "FROM DW_CardPass p WHERE p.DeviceID = d.DeviceID AND p.Downloaded = 1) AS Loaded FROM DW_Device "
            "d%1) c WHERE DW_Device.DeviceID = c.DeviceID AND (COALESCE(DW_Device.EventCount_UpLoaded, -1) "
            "<> c.Events OR COALESCE(DW_Device.CardCount_CPTotal, -1) <> c.Total OR "
            "COALESCE(DW_Device.CardCount_CPDownloaded, -1) <> c.Loaded OR "
            "COALESCE(DW_Device.CardCount_CPUnDownloaded, -1) <> c.Total - c.Loaded)")
            .arg(whereD),
        params);
}

void RefreshNoted(TMyADOConnection &conn, const QStringList &keys)
{
    if (keys.contains(kAllDevices))
        RefreshDWDeviceCounters(conn);
    else
        RefreshDWDeviceCounters(conn, keys);
}

}  // namespace

void RefreshDWDeviceCounters(TMyADOConnection &conn, const QStringList &deviceIDs)
{
    TDbTransaction trans(conn);
    if (deviceIDs.isEmpty()) {
        RefreshGroup(conn, {});
    } else {
        QStringList ids = deviceIDs;
        ids.removeAll(QString());
        ids.sort();
        ids.removeDuplicates();
        for (qsizetype at = 0; at < ids.size(); at += kDevicesPerStatement)
            RefreshGroup(conn, ids.mid(at, kDevicesPerStatement));
    }
    trans.Commit();
}

void DWDeviceCountersChanged(TMyADOConnection &conn, const QString &deviceID)
{
    if (deviceID.isEmpty())
        return;
    conn.NoteForCommit(QStringLiteral("DW_Device counters"), deviceID,
                       [&conn](const QStringList &keys) { RefreshNoted(conn, keys); });
}

void DWAllDeviceCountersChanged(TMyADOConnection &conn)
{
    conn.NoteForCommit(QStringLiteral("DW_Device counters"), kAllDevices,
                       [&conn](const QStringList &keys) { RefreshNoted(conn, keys); });
}
