// Widths follow what the records and windows write: 10-character keys,
// dotted IPv4 texts, input codes of up to 8 characters, unified addresses
// as four hexadecimal digits.
#include "dmschema.h"

#include "dbconnection.h"
#include "dbschema.h"
#include "dbtransaction.h"
#include "dbunique.h"
#include "devicemgr_strings.h"

#include <QFile>
#include <QRegularExpression>

#include <stdexcept>

namespace {

// The model columns the view adds to every device column.
const char *const kViewModelColumns =
    "m.DevType, m.SysType, m.ModelName, m.GroupType, m.IconID, m.InternalName, m.ParamTable AS ParamTableID";

// In the column list %1 stands for the dialect's key type and %2 for its flag type, so one text
// serves every database. A column added here reaches View_DM_Device when utl_refreshviews builds
// the view again, since that reads the columns from the table itself.
QString DeviceColumns(const TDbDialect &d)
{
    const QString key = d.KeyType();
    const QString flag = d.FlagType();
    return QStringLiteral(
               "DeviceID %1 NOT NULL PRIMARY KEY, DeviceNo varchar(20), DeviceName varchar(50), "
               "IP varchar(15), DevAddr varchar(10), ModelID %1, IntIP bigint, SoftVersion varchar(20), "
               "HDVersion varchar(20), ModelType varchar(20), ParentID %1, Enabled %2, "
               "IPInputAddr varchar(8), InputAddr varchar(8), DSInputAddr varchar(8), "
               "CDSInputAddr varchar(8), DevIndex integer, ParamVer integer, DevLevel integer, "
               "Online integer, UnifyAddr varchar(4), GType varchar(1), ExtendIMCount integer, "
               "UsedDefGLTrans %2, UseDefEventUp %2, IsExtendIM %2 NOT NULL DEFAULT 0")
        .arg(key, flag);
}

// Names that pass can be put into SQL text without quoting. "DM_Device" passes; "a b", "1a" and an
// empty name do not.
bool IsPlainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// Reads a line format: "table X" starts a table, "columns A | B" names its columns, and any other
// line is a row with its cells parted by bars. Blank lines and lines starting with # are skipped
// but still counted, so the line number in an error is the real one. The first fault throws and no
// partial list is returned.
QList<TSeedTable> ParseCatalogue(const QString &text)
{
    QList<TSeedTable> tables;
    int lineNo = 0;
    // Captures the line counter by reference, so the message has the line reached when it is
    // called, not the one at its creation.
    auto fail = [&lineNo](const QString &why) {
        throw std::runtime_error(
            QStringLiteral("device catalogue, line %1: %2").arg(lineNo).arg(why).toStdString());
    };
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        ++lineNo;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The table and columns prefixes are tested before a line is taken as a row, so a row's
        // first cell cannot start with either word and a space.
        if (line.startsWith(QLatin1String("table "))) {
            TSeedTable t;
            t.Table = line.mid(6).trimmed();
            if (!IsPlainName(t.Table))
                fail(QStringLiteral("bad table name"));
            tables.append(t);
            continue;
        }
        if (tables.isEmpty())
            fail(QStringLiteral("a row before the first table"));
        TSeedTable &t = tables.last();
        QStringList cells = line.split(QLatin1Char('|'));
        for (QString &c : cells)
            c = c.trimmed();
        if (line.startsWith(QLatin1String("columns "))) {
            // The split left the keyword in the first cell: "columns ID | Name" gives "columns ID"
            // and "Name", and cutting 8 characters makes the first one "ID".
            cells.first() = cells.first().mid(8).trimmed();
            for (const QString &c : cells)
                if (!IsPlainName(c))
                    fail(QStringLiteral("bad column name '%1'").arg(c));
            t.Columns = cells;
            continue;
        }
        if (t.Columns.isEmpty())
            fail(QStringLiteral("a row before the columns of %1").arg(t.Table));
        if (cells.size() != t.Columns.size())
            fail(QStringLiteral("%1 values for %2 columns").arg(cells.size()).arg(t.Columns.size()));
        // InsertSeedRows looks a row up by its first cell, so the first column must be the table's
        // key and may not be empty.
        if (cells.first().isEmpty())
            fail(QStringLiteral("a row without key"));
        // Under two columns the line "7 |" splits into "7" and an empty text, which becomes a null
        // QString. InsertSeedRows tells null from empty and binds NULL for it.
        for (QString &c : cells)
            if (c.isEmpty())
                c = QString();  // stored as NULL
        t.Rows.append(cells);
    }
    return tables;
}

}  // namespace

// Each table's statements come before those of its indexes, which need the table to exist; keep
// that order when adding one. The unique rules of DMUniqueRules are not here: their indexes are
// made in the seed step of RegisterDMSchema.
QStringList DMSchemaStatements(const TDbDialect &d)
{
    const QString key = d.KeyType();
    const QString flag = d.FlagType();
    QStringList s;
    s += TableWithAudit(d, QStringLiteral("DM_Project"),
                        QStringLiteral("ProjectID %1 NOT NULL PRIMARY KEY, ProjectName varchar(50), "
                                       "IP varchar(15), IntIP bigint, DefGLInput varchar(8), GL1 integer, "
                                       "GL2 integer, GL3 integer, GL4 integer, GL5 integer, GL6 integer, "
                                       "GL7 integer, GL8 integer, EventUpIP1 integer, EventUpIP2 integer, "
                                       "EventUpIP3 integer, EventUpIP4 integer, EventUpIP5 integer, "
                                       "EventUpIP6 integer, EventUpIP7 integer, EventUpIP8 integer, "
                                       "Description varchar(255), Mark %2, "
                                       "SysType varchar(10) NOT NULL DEFAULT 'RW'")
                            .arg(key, d.TextType()));
    s += TableWithAudit(d, QStringLiteral("DM_Device"), DeviceColumns(d));
    // The first index serves finding children by their parent, the second finding a device by IP
    // and unified address.
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_DM_Device_Parent ON DM_Device (ParentID)")
      << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_DM_Device_IP ON DM_Device (IP, UnifyAddr)");
    s += TableWithAudit(
        d, QStringLiteral("DM_DeviceModel"),
        QStringLiteral("ModelID %1 NOT NULL PRIMARY KEY, ModelNo varchar(20), ModelName varchar(50), "
                       "DevLevel integer, SysType varchar(10), ParentID %1, ParentID2 %1, ParentID3 %1, "
                       "GroupType varchar(1), DevType varchar(20), IconID %1, ParamTable %1, "
                       "InternalName varchar(50)")
            .arg(key));
    s += TableWithAudit(d, QStringLiteral("DM_DeviceIcon"),
                        QStringLiteral("IconID %1 NOT NULL PRIMARY KEY, IconNo varchar(20), "
                                       "IconName varchar(50), ImageData32 %2")
                            .arg(key, d.BlobType()));
    s += TableWithAudit(d, QStringLiteral("DM_ParamDefine"),
                        QStringLiteral("ParamTableID %1 NOT NULL PRIMARY KEY, ParamTableNo varchar(20), "
                                       "ParamTableName varchar(50)")
                            .arg(key));
    s += TableWithAudit(
        d, QStringLiteral("DM_ParamDefineDetails"),
        QStringLiteral("ParamID %1 NOT NULL PRIMARY KEY, ParamTableID %1, ParamIndex integer, "
                       "ParamNo varchar(50), ParamType varchar(20), ParamLen integer, ReadOnly %2, "
                       "MinValue varchar(50), MaxValue varchar(50), DefaultValue varchar(100), "
                       "GroupNo varchar(20)")
            .arg(key, flag));
    s << QStringLiteral("CREATE INDEX IF NOT EXISTS IX_DM_ParamDefineDetails_Table ON DM_ParamDefineDetails "
                        "(ParamTableID, ParamIndex)");
    s += TableWithAudit(d, QStringLiteral("DM_DeviceParam"),
                        QStringLiteral("ValueID %1 NOT NULL PRIMARY KEY, DeviceID %1, ParamID %1, "
                                       "ParamValue varchar(255)")
                            .arg(key));
    // One stored value per device and parameter, also with two programs
    // writing at once.
    s << QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS UX_DM_DeviceParam ON DM_DeviceParam (DeviceID, ParamID)");
    // DevAddr is 4 characters wide here and 10 in DM_Device: a button holds the unified address of
    // its target, which CheckProjectAddresses requires to have the unified form.
    s += TableWithAudit(d, QStringLiteral("DM_BtnCallTable"),
                        QStringLiteral("ButtonID %1 NOT NULL PRIMARY KEY, DeviceID %1, BtnIndex integer, "
                                       "IP varchar(15), DevAddr varchar(4)")
                            .arg(key));
    s << QStringLiteral(
        "CREATE INDEX IF NOT EXISTS IX_DM_BtnCallTable_Dev ON DM_BtnCallTable (DeviceID, BtnIndex)");
    return s;
}

// Rebuilds View_DM_Device from the columns DM_Device has now, so it must run again whenever that
// table gains or loses one. Drop and create share a transaction, so a failure between them does
// not leave the database without the view.
void utl_refreshviews(TMyADOConnection &conn)
{
    TDbTransaction trans(conn);
    // Refreshed before the columns are read, so that the list reflects the table as it stands, and
    // once more after the commit, when the view has changed.
    conn.RefreshSchemaInfo();
    QStringList columns;
    for (const QString &c : conn.TableColumns(QStringLiteral("DM_Device")))
        if (IsPlainName(c))
            columns << QStringLiteral("d.") + c;
    // Stops before the old view is dropped; with no columns the new SELECT list would begin with a
    // comma.
    if (columns.isEmpty())
        DatabaseError(QStringLiteral("Table DM_Device not found"));
    conn.ExecSQL(QStringLiteral("DROP VIEW IF EXISTS View_DM_Device"));
    // The left join keeps devices whose model is empty or not in the catalogue; their model
    // columns are NULL.
    conn.ExecSQL(QStringLiteral("CREATE VIEW View_DM_Device AS SELECT %1, %2 FROM DM_Device d "
                                "LEFT JOIN DM_DeviceModel m ON m.ModelID = d.ModelID")
                     .arg(columns.join(QStringLiteral(", ")), QLatin1String(kViewModelColumns)));
    trans.Commit();
    conn.RefreshSchemaInfo();
}

// Lifts the RecordKey counter to the last reserved key. The condition on KeyValue means it is only
// ever raised: a counter already there or beyond is left alone, so running this again changes
// nothing.
void ReserveFixedKeys(TMyADOConnection &conn)
{
    TDbTransaction trans(conn);
    conn.ExecSQL(QStringLiteral("UPDATE SYS_SystemKey SET KeyValue = ? WHERE KeyName = ? AND KeyValue < ?"),
                 {kLastReservedMasterKey, QStringLiteral("RecordKey"), kLastReservedMasterKey});
    trans.Commit();
}

// The catalogue is parsed at the first call and kept for the life of the program, so the reference
// stays valid. If opening or parsing throws, the static stays unset and the next call tries again.
const QList<TSeedTable> &DMSeedCatalogue()
{
    static const QList<TSeedTable> catalogue = [] {
        QFile file(QStringLiteral(":/quorvin/devices/dmcatalogue.txt"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the device catalogue is not built into this program");
        return ParseCatalogue(QString::fromUtf8(file.readAll()));
    }();
    return catalogue;
}

// Adds the catalogue rows of one table that the database lacks and returns how many. An empty keys
// list means all rows, otherwise only those whose first cell is listed. Existing rows are never
// updated, so local changes survive. No transaction is opened here; that is left to the caller.
int InsertSeedRows(TMyADOConnection &conn, const QString &table, const QStringList &keys)
{
    int inserted = 0;
    for (const TSeedTable &t : DMSeedCatalogue()) {
        if (t.Table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        // Table and column names go into the SQL as text and so pass through the connection's
        // checks first, while the values are bound as parameters.
        const QString name = conn.CheckedTableName(t.Table);
        QStringList columns, marks;
        for (const QString &c : t.Columns) {
            columns << conn.CheckedColumnName(t.Table, c);
            marks << QStringLiteral("?");
        }
        const QString exists = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(name, columns.first());
        const QString insert =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(name, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        for (const QStringList &row : t.Rows) {
            if (!keys.isEmpty() && !keys.contains(row.first()))
                continue;
            // Looks for the key alone: a row with the same key but other values counts as present.
            if (conn.SQLExist(exists, {row.first()}))
                continue;
            TSqlParams values;
            for (const QString &v : row)
                values << (v.isNull() ? QVariant() : QVariant(v));
            conn.ExecSQL(insert, values);
            ++inserted;
        }
    }
    return inserted;
}

// Brings the view, the key counter and the catalogue rows up to date as one unit. The first two
// calls open transactions of their own inside this one. It can be repeated, since each step leaves
// alone or rebuilds what is already there.
void SeedDMCatalogue(TMyADOConnection &conn)
{
    TDbTransaction trans(conn);
    utl_refreshviews(conn);
    ReserveFixedKeys(conn);
    for (const TSeedTable &t : DMSeedCatalogue())
        InsertSeedRows(conn, t.Table);
    trans.Commit();
}

// The uniqueness rules of devices and call buttons, used both to build the indexes and to register
// the refusals shown when one is broken.
const std::vector<TUniqueRule> &DMUniqueRules()
{
    // The label and refusal are passed as functions, so their texts are fetched when needed and
    // not when the list is built. The table is DM_Device unless another is named, and an empty
    // condition covers every row.
    auto rule = [](const char *index, std::vector<TUniqueKey> keys, const char *where, QString (*what)(),
                   QString (*refusal)(), const char *table = "DM_Device") {
        return TUniqueRule{
            QLatin1String(index), QLatin1String(table), std::move(keys), QLatin1String(where), what, refusal};
    };
    // Because ParentID is part of the key, a monitor "01" under a controller and an extended
    // monitor "01" under that monitor do not collide in the index: their parents differ.
    // TDeviceStore::CheckInputs looks for that case itself.
    const TUniqueKey parent{QStringLiteral("ParentID")}, addr{QStringLiteral("DevAddr")};
    // Texts as the editors compare them (the addresses and names as
    // stored, trimmed by their fields).
    static const std::vector<TUniqueRule> rules{
        // One top device per address of the project's network.
        rule(
            "UX_DM_Device_TopIP", {{QStringLiteral("IP")}}, "DevLevel = 0", [] { return APP_DM_Label_IP; },
            [] { return APP_DM_Tip_IPExist; }),
        // The monitors of a controller, and the extended monitors of a
        // monitor, each by its address.
        rule(
            "UX_DM_Device_MonitorAddr", {parent, addr}, "GType = 'M'", [] { return APP_DM_Label_DeviceAddr; },
            [] { return APP_DM_Tip_DevAddrExist; }),
        // A controller's other devices: the number and the name among
        // them all.
        rule(
            "UX_DM_Device_OtherNo", {parent, {QStringLiteral("DeviceNo")}}, "GType = 'O'",
            [] { return APP_DM_Label_DeviceNo; }, [] { return APP_DM_Tip_DevNoExist; }),
        rule(
            "UX_DM_Device_OtherName", {parent, {QStringLiteral("DeviceName")}}, "GType = 'O'",
            [] { return APP_DM_Label_DeviceName; }, [] { return APP_DM_Tip_DevNameExist; }),
        // A device's call buttons each call another target.
        rule(
            "UX_DM_BtnCallTable_Target",
            {{QStringLiteral("DeviceID")}, {QStringLiteral("IP")}, {QStringLiteral("DevAddr")}}, "",
            [] { return APP_DM_Label_ButtonCallTable; }, [] { return APP_DM_Tip_ButtonDeviceSelected; },
            "DM_BtnCallTable"),
    };
    return rules;
}

// The static is initialised once, so further calls register nothing twice. The comma expression
// just gives the call a value to initialise it with.
void RegisterDMUniqueRules()
{
    static const bool registered = (RegisterUniqueRules(DMUniqueRules()), true);
    (void)registered;
}

void RegisterDMSchema(TSchemaRegistry &registry)
{
    TSchemaPart part;
    part.Name = QStringLiteral("devices");
    part.DDL = DMSchemaStatements;
    part.Seed = [](TMyADOConnection &conn) {
        // The seed comes first and commits its own transaction; the unique indexes follow outside
        // it, so a failure there does not take back the catalogue rows.
        SeedDMCatalogue(conn);
        EnsureUniqueIndexes(conn, DMUniqueRules());
    };
    registry.Register(part);
}
