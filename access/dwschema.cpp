// The DW_ tables and View_DW_Card, for both engines. Widths follow what the
// records assume: 10-character keys, 8-character password, 4-character
// opening codes, six-character rule strings.
#include "dwschema.h"
#include "dwcounters.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dbschema.h"
#include "dbtransaction.h"
#include "dbunique.h"

#include "access_strings.h"

// The statements run in list order, so each index, the view and the triggers come after the tables
// they name. The type words and audit columns come from the dialect, which lets one list serve
// both engines.
QStringList DWSchemaStatements(const TDbDialect &d)
{
    const QString key = d.KeyType();
    const QString flag = d.FlagType();
    const QString ts = d.TimestampType();
    const QString audit = d.AuditColumns();
    // One placeholder repeated six times, so a single arg call fills all the flags. The finished
    // text goes into DW_Card, DW_CardPass and DW_DeleteCard, which must agree on these columns.
    const QString rules = QStringLiteral("PassRule1 %1, PassRule2 %1, PassRule3 %1, PassRule4 %1, "
                                         "PassRule5 %1, PassRule6 %1")
                              .arg(flag);
    QStringList s;
    s << QStringLiteral(
             "CREATE TABLE IF NOT EXISTS DW_Device (DeviceID %1 NOT NULL PRIMARY KEY, DeviceNo varchar(20), "
             "DeviceName varchar(50), IP varchar(15), IntIP bigint, DevAddr varchar(3), DevType varchar(20), "
             "MakeDate varchar(20), SoftVersion varchar(20), HDVersion varchar(20), Model varchar(20), "
             "Remark varchar(200), PassRuleStr varchar(6), PublicEntrance %2, EventCount_UpLoaded integer, "
             "EventCount_UnUpLoaded integer, CardCount_Optimized integer, CardCount_UnSorted integer, "
             "CardCount_AddFromDS integer, CardCount_Total integer, CardCount_Valid integer, "
             "CardCount_SP integer, CardCount_Black integer, CardCount_CPTotal integer, "
             "CardCount_CPDownloaded integer, CardCount_CPUnDownloaded integer, Password varchar(8), "
             "OpenPass1 varchar(4), OpenPass2 varchar(4), LockDelay integer, DeviceTimeDelay integer, "
             "UpStatu %2, Online integer, %3)")
             .arg(key, flag, audit);
    // Not unique: one controller for each IP is the task of UX_DW_Device_IP in DWUniqueRules,
    // because an older database may hold repeats on which a unique index could not be made.
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_DW_Device_IP ON DW_Device (IP, DevAddr)");
    s << QStringLiteral(
             "CREATE TABLE IF NOT EXISTS DW_CardType (TypeID %1 NOT NULL PRIMARY KEY, TypeNo varchar(20), "
             "TypeName varchar(50), %2)")
             .arg(key, audit);
    s << QStringLiteral(
             "CREATE TABLE IF NOT EXISTS DW_Card (CardID %1 NOT NULL PRIMARY KEY, CardNo varchar(20) NOT "
             "NULL, "
             "CardType varchar(10), CardType2 varchar(50), RoomNo varchar(20), CardPerson varchar(50), "
             "Remark varchar(200), %2, PassRuleStr varchar(6), Downloaded %3, AddTime %4, "
             "AddOperator varchar(20), CusCardtype %1, %5)")
             .arg(key, rules, flag, ts, audit);
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_DW_Card_CardNo ON DW_Card (CardNo)");
    s << QStringLiteral(
             "CREATE TABLE IF NOT EXISTS DW_CardPass (DetailID %1 NOT NULL PRIMARY KEY, CardID %1, "
             "CardNo varchar(20) NOT NULL, DeviceID %1 NOT NULL, CardType varchar(10), RoomNo varchar(20), "
             "%2, PassRuleStr varchar(6), Downloaded %3, %4)")
             .arg(key, rules, flag, audit);
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_DW_CardPass_Dev ON DW_CardPass (DeviceID, CardNo)");
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_DW_CardPass_Card ON DW_CardPass (CardNo)");
    // This table has no primary key, and its DetailID may be NULL or repeated, so code must not
    // rely on that column to pick out one row.
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS DW_DeleteCard (DetailID %1, DeviceID %1 NOT NULL, "
                        "CardNo varchar(20) NOT NULL, CardType varchar(10), RoomNo varchar(20), %2, "
                        "PassRuleStr varchar(6), %3)")
             .arg(key, rules, audit);
    s << QStringLiteral(
        "CREATE INDEX IF NOT EXISTS IX_DW_DeleteCard_Dev ON DW_DeleteCard (DeviceID, CardNo)");
    s << QStringLiteral(
             "CREATE TABLE IF NOT EXISTS DW_PassRecord (PassID %1 NOT NULL PRIMARY KEY, DeviceID %1, "
             "CardNo varchar(20), RoomNo varchar(20), PassTime %2, Passed %3, CardType varchar(10), %4)")
             .arg(key, ts, flag, audit);
    // The unique event index comes with the patch (PatchDWPassRecords),
    // which must clear an older database of duplicates first.
    s << QStringLiteral(
             "CREATE TABLE IF NOT EXISTS DW_PassRule (RuleID %1 NOT NULL PRIMARY KEY, RuleIndex integer, "
             "RuleName varchar(50), StartDate date, EndDate date, %2)")
             .arg(key, audit);
    s << QStringLiteral(
             "CREATE TABLE IF NOT EXISTS DW_PassRuleDetail (DetailID %1 NOT NULL PRIMARY KEY, RuleID %1, "
             "Week integer, StartTime1 time, StartTime2 time, StartTime3 time, StartTime4 time, "
             "StartTime5 time, EndTime1 time, EndTime2 time, EndTime3 time, EndTime4 time, EndTime5 time, "
             "%2)")
             .arg(key, audit);
    s << QStringLiteral(
             "CREATE TABLE IF NOT EXISTS DW_PassRuleHoliday (RuleID %1 NOT NULL, Holiday date, %2)")
             .arg(key, audit);
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_DW_PassRuleHoliday ON DW_PassRuleHoliday (RuleID)");
    // The view lists its columns: a later column of DW_Card must not change
    // what the view shows. The controller secrets are in no view.
    const QString view = QStringLiteral(
        "View_DW_Card AS SELECT c.CardID, c.CardNo, c.CardType, c.CardType2, c.RoomNo, c.CardPerson, "
        "c.Remark, c.PassRule1, c.PassRule2, c.PassRule3, c.PassRule4, c.PassRule5, c.PassRule6, "
        "c.PassRuleStr, c.Downloaded, c.AddTime, c.AddOperator, c.CusCardtype, c.SYS_TSP, "
        "t.TypeName AS CusCardTypeName FROM DW_Card c LEFT JOIN DW_CardType t ON t.TypeID = c.CusCardtype");
    // SQLite has no CREATE OR REPLACE VIEW, so a view that exists there keeps its old definition
    // until it is dropped. PostgreSQL replaces it in place, but accepts new columns only after the
    // existing ones.
    if (d.IsSQLite())
        s << QStringLiteral("CREATE VIEW IF NOT EXISTS ") + view;
    else
        s << QStringLiteral("CREATE OR REPLACE VIEW ") + view;
    // A table added above belongs in this list too, or it gets no row-version trigger.
    for (const char *t : {"DW_Device", "DW_CardType", "DW_Card", "DW_CardPass", "DW_DeleteCard",
                          "DW_PassRecord", "DW_PassRule", "DW_PassRuleDetail", "DW_PassRuleHoliday"})
        s << d.RowVersionTrigger(QString::fromLatin1(t));
    return s;
}

// Builds the tables and runs both patches but does not seed the pass rules; that is done by the
// part RegisterDWSchema registers.
void CreateDWSchema(TMyADOConnection &conn)
{
    for (const QString &stmt : DWSchemaStatements(conn.Dialect()))
        conn.ExecSQL(stmt);
    // Refreshed after the DDL, so that what the connection knows of the schema includes the new
    // tables before the patches use them.
    conn.RefreshSchemaInfo();
    PatchDWPassRecords(conn);
    PatchDWUniqueRules(conn);
}

namespace {

// PatchDWPassRecords looks for this name alone and returns when it finds it. A change to the
// event's columns therefore needs a new index name, or databases that have the index would keep
// the old columns.
const QString kPassEventIndex = QStringLiteral("UX_DW_PassRecord_Pass");
// The unique index of before, without the passed flag.
const QString kOldPassEventIndex = QStringLiteral("UX_DW_PassRecord_Event");

// The two texts are passed as functions, not strings: the rules are built once, and a language
// reload must still show in the field names and refusals.
TUniqueRule Rule(const char *index, const char *table, std::vector<TUniqueKey> keys, QString (*what)(),
                 QString (*refusal)())
{
    return {QLatin1String(index), QLatin1String(table), std::move(keys), QString(), what, refusal};
}

}  // namespace

// The list is built at the first call and shared by reference, so the registration and the index
// patch work from the same index names. A true beside a column makes the comparison ignore case:
// after "S1", the type number "s1" is a repeat.
const std::vector<TUniqueRule> &DWUniqueRules()
{
    // As the windows compare: the card number as typed (digits only), the
    // controller's IP as stored, the names and numbers an operator types
    // without case.
    static const std::vector<TUniqueRule> rules{
        Rule(
            "UX_DW_Card_CardNo", "DW_Card", {{QStringLiteral("CardNo")}}, [] { return APP_DW_Field_CardNo; },
            [] { return APP_DW_Error_CardNoExists; }),
        Rule(
            "UX_DW_CardType_TypeNo", "DW_CardType", {{QStringLiteral("TypeNo"), true}},
            [] { return APP_DW_Field_CusCardTypeNo; }, [] { return APP_DW_Error_CusCardTypeNoExists; }),
        Rule(
            "UX_DW_CardType_TypeName", "DW_CardType", {{QStringLiteral("TypeName"), true}},
            [] { return APP_DW_Field_CusCardTypeName; }, [] { return APP_DW_Error_CusCardTypeNameExists; }),
        Rule(
            "UX_DW_Device_IP", "DW_Device", {{QStringLiteral("IP")}}, [] { return APP_DW_Field_DeviceIP; },
            [] { return APP_DW_Error_DeviceAddrExists; }),
        Rule(
            "UX_DW_Device_DeviceNo", "DW_Device", {{QStringLiteral("DeviceNo"), true}},
            [] { return APP_DW_Field_DeviceNo; }, [] { return APP_DW_Error_DeviceNoExists; }),
        Rule(
            "UX_DW_Device_DeviceName", "DW_Device", {{QStringLiteral("DeviceName"), true}},
            [] { return APP_DW_Field_DeviceName; }, [] { return APP_DW_Error_DeviceNameExists; }),
    };
    return rules;
}

void RegisterDWUniqueRules()
{
    // The comma expression runs the registration and yields true. A local static is initialised
    // once, even when several threads arrive here together.
    static const bool registered = (RegisterUniqueRules(DWUniqueRules()), true);
    (void)registered;
}

// CreateDWSchema and the registered part drop this result, so a caller that wants to tell the
// operator of repeats has to call this itself.
std::vector<TRepeatedValue> PatchDWUniqueRules(TMyADOConnection &conn)
{
    return EnsureUniqueIndexes(conn, DWUniqueRules());
}

// Of two rows for one event with versions 5 and 8, the row with 8 finds an older twin and goes,
// while the row with 5 finds none and stays. A NULL in a compared column makes the equality
// untrue, so such a row has no twin.
void PatchDWPassRecords(TMyADOConnection &conn)
{
    if (IndexExists(conn, kPassEventIndex))
        return;
    // The deletion and the index changes stand or fall together: if the unique index cannot be
    // made, the deleted rows come back and the old indexes are still there.
    TDbTransaction trans(conn);
    // The oldest row of an event is the one with the lowest row version
    // (given at its insert, never renewed: pass records are not edited),
    // then the lowest key. Rows without a device, card, time or flag are
    // no event the index can tell apart, and stay.
    const int doubled = conn.ExecSQL(QStringLiteral(
        "DELETE FROM DW_PassRecord WHERE EXISTS (SELECT 1 FROM DW_PassRecord o WHERE o.DeviceID = "
        "DW_PassRecord.DeviceID AND o.CardNo = DW_PassRecord.CardNo AND o.PassTime = DW_PassRecord.PassTime "
        "AND o.Passed = DW_PassRecord.Passed "
        "AND (COALESCE(o.SYS_TSP, 0) < COALESCE(DW_PassRecord.SYS_TSP, 0) OR (COALESCE(o.SYS_TSP, 0) = "
        "COALESCE(DW_PassRecord.SYS_TSP, 0) AND o.PassID < DW_PassRecord.PassID)))"));
    // IF NOT EXISTS covers another program that made the index after the lookup above.
    conn.ExecSQL(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON DW_PassRecord (%2)")
                     .arg(kPassEventIndex, kDWPassEventColumns));
    // Left in place, this index would go on refusing an accepted pass in a minute that already
    // holds a refused one of the same card.
    conn.ExecSQL(QStringLiteral("DROP INDEX IF EXISTS %1").arg(kOldPassEventIndex));
    // The new index begins with device, card and time, so searches on those columns are still
    // served.
    conn.ExecSQL(QStringLiteral("DROP INDEX IF EXISTS IX_DW_PassRecord_Dev"));
    // The deleted rows may be contained in the controllers' stored event counts, so the counters
    // are told within the same transaction.
    if (doubled > 0)
        DWAllDeviceCountersChanged(conn);
    trans.Commit();
}

// A single existing rule stops the seeding, so rules that an operator renamed or removed are not
// put back.
void SeedDWPassRules(TMyADOConnection &db)
{
    // A failure halfway must leave the table empty; otherwise the check below would find some
    // rules at the next start and never add the rest.
    TDbTransaction trans(db);
    if (!db.SQLExist("SELECT 1 FROM DW_PassRule")) {
        for (int i = 1; i <= 6; ++i) {
            // Nine zeros and one digit give the ten-character key; this holds because i stays
            // below 10.
            const QString ruleID = QStringLiteral("000000000") + QString::number(i);
            // An open date range (no start, no end): the rule applies
            // until the operator narrows it.
            db.ExecSQL("INSERT INTO DW_PassRule (RuleID, RuleIndex, RuleName, StartDate, EndDate) VALUES "
                       "(?, ?, ?, NULL, NULL)",
                       {ruleID, i, QStringLiteral("Rule %1").arg(i)});
            // The key is eight zeros, the rule and the day: rule 6, day 7 gives "0000000067". The
            // time columns are not named and stay NULL.
            for (int j = 1; j <= 7; ++j)
                db.ExecSQL("INSERT INTO DW_PassRuleDetail (DetailID, RuleID, Week) VALUES (?, ?, ?)",
                           {QStringLiteral("00000000%1%2").arg(i).arg(j), ruleID, j});
        }
    }
    trans.Commit();
}

void RegisterDWSchema(TSchemaRegistry &registry)
{
    // The statements are handed over as a function because their text depends on the dialect. The
    // follow-up work needs the tables they create: duplicates are cleared, the unique indexes
    // made, and the default rules added to an empty table.
    registry.Register({QStringLiteral("access"), DWSchemaStatements, [](TMyADOConnection &conn) {
                           PatchDWPassRecords(conn);
                           PatchDWUniqueRules(conn);
                           SeedDWPassRules(conn);
                       }});
}
