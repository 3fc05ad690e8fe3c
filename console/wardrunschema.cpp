// Widths follow what the console's records write: 10-character keys,
// device addresses as hexadecimal text of two bytes, dotted IPv4 texts.
#include "wardrunschema.h"

#include "dbconnection.h"
#include "dbschema.h"
#include "dbtransaction.h"
#include "wardrunoptiontable.h"

QStringList WardrunSchemaStatements(const TDbDialect &d)
{
    const QString key = d.KeyType();
    const QString flag = d.FlagType();
    const QString ts = d.TimestampType();
    QStringList s;
    s += TableWithAudit(
        d, QStringLiteral("Wardrun_Call"),
        QStringLiteral("CallID %1 NOT NULL PRIMARY KEY, CallTime %2, StartTime %2, EndTime %2, "
                       "DevAddr varchar(10), IP varchar(16), CallDir varchar(10), Missed %3, "
                       "Processed %3, Building varchar(50), ComputerName varchar(50)")
            .arg(key, ts, flag));
    s += TableWithAudit(
        d, QStringLiteral("Wardrun_Alarm"),
        QStringLiteral("AlarmID %1 NOT NULL PRIMARY KEY, AlarmTime %2, Building varchar(50), "
                       "IP varchar(16), DevAddr varchar(10), DevType varchar(50), "
                       "AlarmDesc varchar(200), AlarmType varchar(50), RegionIndex integer, "
                       "Viewed %3, IsAlarm %3, Tip %3, ComputerName varchar(50), CmdID integer")
            .arg(key, ts, flag));
    s += TableWithAudit(
        d, QStringLiteral("Wardrun_Event"),
        QStringLiteral("EventID %1 NOT NULL PRIMARY KEY, EventTime %2, ComputerName varchar(50), "
                       "EventType varchar(20), DevAddr varchar(10), EventDesc varchar(255), "
                       "IP varchar(16), IsError %3")
            .arg(key, ts, flag));
    s += TableWithAudit(d, QStringLiteral("Wardrun_Cap"),
                        QStringLiteral("CapID %1 NOT NULL PRIMARY KEY, CapTime %2, FileType varchar(10), "
                                       "FileName varchar(255), ComputerName varchar(50), IP varchar(16), "
                                       "Building varchar(50), DevAddr varchar(10), EndTime %2")
                            .arg(key, ts));
    s += TableWithAudit(
        d, QStringLiteral("Wardrun_Message"),
        QStringLiteral("MsgID %1 NOT NULL PRIMARY KEY, Subject varchar(50), Content varchar(200), "
                       "Recipients varchar(300), SendTime %2, ComputerName varchar(50), "
                       "CmdID integer, Succeed %3, Replyed %3, IP varchar(16)")
            .arg(key, ts, flag));
    // The lists read newest first and the administration program deletes
    // by date: every time column is indexed.
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Wardrun_Call_CallTime ON Wardrun_Call (CallTime)")
      << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Wardrun_Alarm_AlarmTime ON Wardrun_Alarm (AlarmTime)")
      << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Wardrun_Event_EventTime ON Wardrun_Event (EventTime)")
      << QStringLiteral(
             "CREATE INDEX IF NOT EXISTS IX_Wardrun_Cap_CapTime ON Wardrun_Cap (CapTime, FileType)")
      << QStringLiteral(
             "CREATE INDEX IF NOT EXISTS IX_Wardrun_Message_SendTime ON Wardrun_Message (SendTime)")
      << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Wardrun_Message_CmdID ON Wardrun_Message (CmdID)");
    s += OptionTableStatements(d, WardrunOptionTableName());
    s += TableWithAudit(d, QStringLiteral("Wardrun_RoomInfo"),
                        QStringLiteral("RoomID %1 NOT NULL CONSTRAINT PK_Wardrun_RoomInfo PRIMARY KEY, "
                                       "IP varchar(16) NOT NULL, DevAddr varchar(10) NOT NULL, "
                                       "RoomInfo varchar(200) NOT NULL")
                            .arg(key));
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Wardrun_RoomInfo ON Wardrun_RoomInfo (IP, DevAddr)");
    // The alarm window's rows: every alarm column and the room information
    // of its device. The view lists its columns, so that a later column of
    // either table changes nothing it shows; a subquery rather than a join,
    // so that two room rows for one device never double an alarm.
    const QString view = QStringLiteral(
        "View_Wardrun_Alarm AS SELECT a.AlarmID, a.AlarmTime, a.Building, a.IP, a.DevAddr, a.DevType, "
        "a.AlarmDesc, a.AlarmType, a.RegionIndex, a.Viewed, a.IsAlarm, a.Tip, a.ComputerName, a.SYS_TSP, "
        "(SELECT MIN(r.RoomInfo) FROM Wardrun_RoomInfo r WHERE r.IP = a.IP AND r.DevAddr = a.DevAddr) "
        "AS RoomInfo FROM Wardrun_Alarm a");
    s << (d.IsSQLite() ? QStringLiteral("CREATE VIEW IF NOT EXISTS ")
                       : QStringLiteral("CREATE OR REPLACE VIEW ")) +
             view;
    return s;
}

// What the tables' statements cannot add to a table that an earlier schema
// made: columns that came later, and the default option rows.
static void SeedWardrunSchema(TMyADOConnection &conn)
{
    TDbTransaction trans(conn);
    if (!conn.TableColumns(QStringLiteral("Wardrun_Message"))
             .contains(QStringLiteral("IP"), Qt::CaseInsensitive)) {
        conn.ExecSQL(QStringLiteral("ALTER TABLE Wardrun_Message ADD COLUMN IP varchar(16)"));
        conn.RefreshSchemaInfo();
    }
    // The device's command id of an alarm: a resend is known by it.
    if (!conn.TableColumns(QStringLiteral("Wardrun_Alarm"))
             .contains(QStringLiteral("CmdID"), Qt::CaseInsensitive)) {
        conn.ExecSQL(QStringLiteral("ALTER TABLE Wardrun_Alarm ADD COLUMN CmdID integer"));
        conn.RefreshSchemaInfo();
    }
    conn.ExecSQL(
        QStringLiteral("CREATE INDEX IF NOT EXISTS IX_Wardrun_Alarm_Cmd ON Wardrun_Alarm (IP, CmdID)"));
    InsertMissingOptionRows(conn, WardrunOptionTableName(), WardrunDefaultOptions());
    trans.Commit();
}

void PatchWardrunSchema(TMyADOConnection &conn)
{
    TDbTransaction trans(conn);
    for (const QString &stmt : WardrunSchemaStatements(conn.Dialect()))
        conn.ExecSQL(stmt);
    conn.RefreshSchemaInfo();
    SeedWardrunSchema(conn);
    trans.Commit();
}

void RegisterWardrunSchema(TSchemaRegistry &registry)
{
    TSchemaPart part;
    part.Name = QStringLiteral("console");
    part.DDL = WardrunSchemaStatements;
    part.Seed = SeedWardrunSchema;
    registry.Register(part);
}
