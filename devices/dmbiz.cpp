/*
 * Reads and writes the tables of projects, devices, models, icons, parameters and calls through
 * the one connection that DB() hands out, which must be set before the first query. Device rows
 * form a tree by ParentID: top devices at DevLevel 0, members at 1 and extended monitors at 2, so
 * work on "everything below" a device covers two steps down. Device queries run through a few
 * static helpers that turn rows into owned TDeviceItem objects, while other loads hand back the
 * open data set. Writes sit in a TDbTransaction and last only once Commit is reached. The input
 * checks answer with a refusal text, empty when the input is accepted.
 */
#include "dmbiz.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dbwriteback.h"
#include "devicemgr_strings.h"
#include "dmlog.h"
#include "language.h"
#include "sysipconfig.h"

#include <optional>

namespace {

// View rows with their parent row of the same view; rows without a parent
// row never appear.
const char *const kWithParent = "SELECT v.*, p.DeviceName AS ParentName FROM View_DM_Device v "
                                "JOIN View_DM_Device p ON p.DeviceID = v.ParentID";

// NULL sorts first on SQLite and last on PostgreSQL: a nullable text in an
// ORDER BY goes through COALESCE, and ties end on the key, so that both
// engines list alike.

// An empty parent key is NULL in the table and is matched as such.
QString ParentIs(const QString &column, const QString &parentID, TSqlParams &params)
{
    // No value is added to params here, because IS NULL has no placeholder; the number of values
    // stays equal to the number of question marks.
    if (parentID.trimmed().isEmpty())
        return column + QStringLiteral(" IS NULL");
    // The value is appended at the end, so the caller must place this condition after the
    // placeholders whose values are already in params.
    params << parentID;
    return column + QStringLiteral(" = ?");
}

// Makes an item from the current row of the data set, so the caller has to be positioned on a row
// first, as Lookup does with First().
std::unique_ptr<TDeviceItem> Build(const TMyADODataSet &ds)
{
    auto item = std::make_unique<TDeviceItem>();
    item->BuildFromDataSet(ds);
    return item;
}

// Selects the field under which NameList files each item: the IP for lists across devices, the
// device address for lists of members.
enum class TListKey { IP, DevAddr };

}  // namespace

// Created on the first call and shared from then on; the language makes that first construction
// happen once even when several threads arrive together.
TDM_BizObject &DM_BizObject()
{
    static TDM_BizObject biz;
    return biz;
}

// The one gate to the connection: a missing one ends in an error here instead of a null
// dereference in some query. The code relies on DatabaseError not returning.
TMyADOConnection &TDM_BizObject::DB() const
{
    if (!FConn)
        DatabaseError(QStringLiteral("The device-management layer has no database connection"));
    return *FConn;
}

// A manager set on this object takes precedence over the global one. LoadParamDefineTable and the
// parameter methods all come through here, so they work on the same set of tables.
TDeviceParamTableManager &TDM_BizObject::ParamTables() const
{
    return FParamTables ? *FParamTables : DeviceParamTableManager();
}

// ---- shared query forms -------------------------------------------------------

static TDeviceNameList NameList(TMyADOConnection &db, const QString &sql, const TSqlParams &params,
                                TListKey key, QHash<QString, QVariant> *versions = nullptr)
{
    // Rows arrive in the order of the SQL text and are added in that order, so the ORDER BY of
    // each caller decides the order of the list.
    TDeviceNameList list;
    auto ds = db.OpenSQL(sql, params);
    // The fields are resolved once for the data set and reused for each row, rather than looked up
    // by name again for every item.
    const TDeviceFields fields(*ds);
    // The column may be absent from the result. Each device then gets a null version, which
    // ChangedTopDevices treats as equal to another null version.
    const TField *version = versions ? ds->FindField(kRowVersionColumn) : nullptr;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        auto item = std::make_unique<TDeviceItem>();
        fields.Read(*item);
        if (versions)
            versions->insert(item->FDeviceID, version ? version->Value() : QVariant());
        // The key is copied out before the item is moved into the list; reading it from the item
        // inside the Add call could touch a pointer already given away.
        const QString k = key == TListKey::IP ? item->FIP : item->FDevAddr;
        list.Add(k, std::move(item));
    }
    return list;
}

// The counterpart of NameList for lists without a key: it reads the rows through ReadEach and
// keeps them in query order.
static TDeviceItemList RecordList(TMyADOConnection &db, const QString &sql, const TSqlParams &params)
{
    TDeviceItemList list;
    TMyADODataSet ds(&db);
    ds.SQL = sql;
    ds.Params = params;
    // The fields can be resolved only when the data set has its columns, which is the case inside
    // the ReadEach callback. The optional is therefore filled at the first row and reused
    // afterwards; with no rows it stays empty and so does the list.
    std::optional<TDeviceFields> fields;
    ds.ReadEach([&] {
        if (!fields)
            fields.emplace(ds);
        auto item = std::make_unique<TDeviceItem>();
        fields->Read(*item);
        list.Add(std::move(item));
    });
    return list;
}

// Gives the caller ownership of the first matching row, or null when there is none. The query has
// no order of its own here, so a condition matching several rows leaves open which one is taken.
static std::unique_ptr<TDeviceItem> Lookup(TMyADOConnection &db, const QString &sql, const TSqlParams &params)
{
    auto ds = db.OpenSQL(sql, params);
    if (ds->IsEmpty())
        return nullptr;
    ds->First();
    return Build(*ds);
}

// The 0 is the default passed to SQLValue for a query without a value.
static int Count(TMyADOConnection &db, const QString &sql, const TSqlParams &params = {})
{
    return db.SQLValue(sql, 0, params).toInt();
}

// ---- project ------------------------------------------------------------------

TProjectInfo TDM_BizObject::GetProjectInfo()
{
    // Reading can write: when no project row exists, defaults are built, stored and returned, so
    // that later calls find the same data. Use FindProjectInfo where nothing may be created.
    if (std::optional<TProjectInfo> stored = FindProjectInfo())
        return *stored;
    TProjectInfo info;
    // The default address is the first three parts of the system's own address with 1 as the last
    // part, so a prefix a.b.c gives a.b.c.1.
    info.IP = GetSysIPPrefix3() + QStringLiteral(".1");
    info.ProjectName = APP_DM_Label_DefProjectName;
    info.DefGLInput = QStringLiteral("00");
    info.SystemType = stRW;
    SaveProjectInfo(info);
    return info;
}

// Returns no value for an empty table instead of creating a row. Of several rows the one with the
// lowest ProjectID counts, and SaveProjectInfo uses the same order so that it updates the row read
// here.
std::optional<TProjectInfo> TDM_BizObject::FindProjectInfo()
{
    TMyADOConnection &db = DB();
    auto ds = db.OpenSQL(QStringLiteral("SELECT * FROM DM_Project ORDER BY ProjectID"));
    if (ds->IsEmpty())
        return std::nullopt;
    TProjectInfo info;
    ds->First();
    info.IP = ds->FieldText("IP");
    info.ProjectName = ds->FieldText("ProjectName");
    info.Description = ds->FieldText("Description");
    info.Mark = ds->FieldText("Mark");
    info.DefGLInput = ds->FieldText("DefGLInput");
    // The columns are numbered from 1 and the arrays from 0: GL[0] comes from GL1 and GL[7] from
    // GL8, and likewise for EventUpIP. SaveProjectInfo applies the same shift.
    for (int i = 0; i < 8; ++i) {
        info.GL[size_t(i)] = int(ds->FieldByName(QStringLiteral("GL%1").arg(i + 1))->AsInteger());
        info.EventUpIP[size_t(i)] =
            int(ds->FieldByName(QStringLiteral("EventUpIP%1").arg(i + 1))->AsInteger());
    }
    // A database the patch has not brought up to date has no series column.
    if (const TField *f = ds->FindField(QStringLiteral("SysType")))
        info.SystemType = ProjectSysTypeFromText(f->AsString());
    return info;
}

// Updates the first project row or adds one if the table is empty. The search and the write share
// one transaction.
void TDM_BizObject::SaveProjectInfo(const TProjectInfo &info)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    auto ds = db.OpenSQL(QStringLiteral("SELECT * FROM DM_Project ORDER BY ProjectID"));
    if (ds->IsEmpty()) {
        ds->Append();
        // A key is drawn only for a new row; an existing row keeps its ProjectID, which also keeps
        // its place in the order by which it is found.
        ds->FieldByName(QStringLiteral("ProjectID"))->SetAsString(QString::fromLatin1(GetNextRecordKey()));
    } else {
        ds->First();
        ds->Edit();
    }
    auto setText = [&ds](const char *name, const QString &v) {
        ds->FieldByName(QLatin1String(name))->SetAsString(v);
    };
    setText("ProjectName", info.ProjectName);
    setText("IP", info.IP);
    // IntIP is derived from IP and has to be written with it, or the two columns would describe
    // different addresses.
    ds->FieldByName(QStringLiteral("IntIP"))->SetValue(IPToIntIP(info.IP));
    setText("DefGLInput", info.DefGLInput);
    for (int i = 0; i < 8; ++i) {
        ds->FieldByName(QStringLiteral("GL%1").arg(i + 1))->SetValue(info.GL[size_t(i)]);
        ds->FieldByName(QStringLiteral("EventUpIP%1").arg(i + 1))->SetValue(info.EventUpIP[size_t(i)]);
    }
    setText("Description", info.Description);
    setText("Mark", info.Mark);
    // The column is optional here just as in FindProjectInfo: in a database without it the rest of
    // the project is still saved, and the series is left out.
    if (TField *f = ds->FindField(QStringLiteral("SysType")))
        f->SetAsString(ProjectSysTypeText(info.SystemType));
    ds->Post();
    trans.Commit();
}

// ---- devices ------------------------------------------------------------------

// The members of a device and the extended monitors below those members.
static const char *const kBelowDevice = "ParentID = ? OR ParentID IN (SELECT DeviceID FROM DM_Device WHERE "
                                        "ParentID = ?)";

// Inserts or updates one device, chosen by whether its DeviceID is already stored. The item is
// passed by non-const reference to SaveToDataSet, so callers must allow for changes to it;
// SaveTopDeviceChanges hands in a copy for that reason. Disabling spreads downwards, but enabling
// does not: members switched off with their parent stay off until they are saved as enabled
// themselves.
void TDM_BizObject::SaveOneDevItem(TDeviceItem &item)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    auto ds = db.OpenSQL(QStringLiteral("SELECT * FROM DM_Device WHERE DeviceID = ?"), {item.FDeviceID});
    if (ds->IsEmpty()) {
        ds->Append();
    } else {
        ds->First();
        ds->Edit();
    }
    item.SaveToDataSet(*ds);
    ds->Post();
    // A disabled device takes everything below it along: members, and the
    // extended monitors of a monitor, so that no call table still offers them.
    if (!item.FEnabled)
        db.ExecSQL(QStringLiteral("UPDATE DM_Device SET Enabled = 0 WHERE Enabled <> 0 AND (%1)")
                       .arg(QLatin1String(kBelowDevice)),
                   {item.FDeviceID, item.FDeviceID});
    trans.Commit();
}

namespace {

// The addresses of the rows that are no longer as the node window read
// them: a stored row whose version changed (or that is gone), a new node
// whose key or address a top device has now.
QStringList ChangedTopDevices(TMyADOConnection &db, TWriteBackTable &table,
                              const std::vector<TDM_BizObject::TTopDeviceWrite> &rows, bool lock)
{
    // Only rows that were read from the database have a version to compare, so the keys of new
    // nodes are left out of the version query.
    QStringList stored;
    for (const auto &r : rows)
        if (r.Stored)
            stored << r.Item.FDeviceID;
    // With lock set, the versions are read under a lock that has to outlast the writes, so the
    // caller needs an open transaction.
    const QHash<QString, QVariant> now = table.Versions(stored, lock);
    // Two null versions count as equal, a null and a number do not, and two numbers are compared
    // by value, whatever type the driver delivered them in.
    auto sameVersion = [](const QVariant &a, const QVariant &b) {
        return a.isNull() == b.isNull() && (a.isNull() || a.toLongLong() == b.toLongLong());
    };
    QStringList changed;
    for (const auto &r : rows) {
        // For a stored row read at version 7, a version of 7 now passes; 8 now, or no row at all,
        // puts its address on the list. A new node is refused if its key exists at any level, or
        // if a DevLevel 0 row, enabled or not, has its IP.
        const bool asRead =
            r.Stored
                ? now.contains(r.Item.FDeviceID) && sameVersion(now.value(r.Item.FDeviceID), r.Version)
                : !db.SQLExist(QStringLiteral("SELECT 1 FROM DM_Device WHERE DeviceID = ? OR (IP = ? AND "
                                              "DevLevel = 0)"),
                               {r.Item.FDeviceID, r.Item.FIP});
        if (!asRead)
            changed << r.Item.FIP;
    }
    return changed;
}

// Must match the name of the unique index in the database. SaveTopDeviceChanges uses it to tell an
// address collision from other unique violations.
const QString kTopIPIndex = QStringLiteral("UX_DM_Device_TopIP");

}  // namespace

// Saves all the rows or none. An empty result means everything was stored and rows now carries the
// new versions, ready for the next save; otherwise the result names the addresses that changed
// since they were read, and both the database and rows are as before the call.
QStringList TDM_BizObject::SaveTopDeviceChanges(std::vector<TTopDeviceWrite> &rows)
{
    if (rows.empty())
        return {};
    TMyADOConnection &db = DB();
    TWriteBackTable table(db, QStringLiteral("DM_Device"), {QStringLiteral("DeviceID")});
    // Declared outside the try block and filled with copies, so the caller's rows are still
    // untouched when the transaction fails halfway.
    std::vector<TDeviceItem> written;
    try {
        TDbTransaction trans(db);
        // The rows as they are now, locked until the end, so that the check
        // and the writes are one step.
        if (QStringList changed = ChangedTopDevices(db, table, rows, true); !changed.isEmpty())
            return changed;  // rolled back: nothing written
        QStringList all;
        for (const TTopDeviceWrite &r : rows) {
            // The copy is stored first and saved in place, so whatever SaveToDataSet does to the
            // item is kept and can be handed back after the commit.
            written.push_back(r.Item);
            SaveOneDevItem(written.back());
            all << r.Item.FDeviceID;
        }
        // Read again after the writes but before the commit, while the rows are still held by this
        // transaction. Read later, they could already be versions from another writer, whose
        // change the next check would then miss.
        const QHash<QString, QVariant> versions = table.Versions(all);
        trans.Commit();
        // The caller's rows change only after Commit has succeeded. Marking them as stored earlier
        // would make a retry after a failure treat new nodes as existing ones.
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].Item = written[i];
            rows[i].Version = versions.value(rows[i].Item.FDeviceID);
            rows[i].Stored = true;
        }
        return {};
    } catch (const EDbUniqueViolation &e) {
        // Another PC stored a top device at one of these addresses between
        // the check and the writes (the database holds one per address):
        // all of this save was rolled back, and the check, made again,
        // names the addresses as the other PC left them.
        if (e.Index().compare(kTopIPIndex, Qt::CaseInsensitive) != 0)
            throw;
        // The transaction object was destroyed when the exception left the try block, so this
        // check runs outside it and asks for no lock.
        QStringList changed = ChangedTopDevices(db, table, rows, false);
        // If no row differs from what was read, the collision lies elsewhere, for example between
        // two new rows of this same save that share an address. No changed address can then be
        // reported, so the error goes on to the caller.
        if (changed.isEmpty())
            throw;
        return changed;
    }
}

// Saves an edit without overwriting what others stored meanwhile: the row is read afresh, takes
// over the edits judged against the state that was loaded, and the merged item is written. Passing
// the edited item straight to SaveOneDevItem would write back its old values as well.
void TDM_BizObject::SaveDevItemChanges(const TDeviceItem &loaded, const TDeviceItem &edited)
{
    // Opened before the row is read, so that reading, merging and saving belong to one unit.
    TDbTransaction trans(DB());
    std::unique_ptr<TDeviceItem> current = GetDeviceByID(edited.FDeviceID);
    if (!current)
        DatabaseError(QStringLiteral("The device %1 has been deleted meanwhile").arg(edited.FDeviceName));
    // TakeEdits reports whether there is anything to store. If not, the method leaves without
    // Commit, which loses nothing because nothing was written.
    if (!current->TakeEdits(loaded, edited))
        return;
    SaveOneDevItem(*current);
    trans.Commit();
}

// The outer transaction makes the list one unit: if one item fails, the items before it are not
// kept either. Each item still goes through SaveOneDevItem with its cascade for disabled devices.
void TDM_BizObject::SaveDeviceList(const TDeviceNameList &list)
{
    TDbTransaction trans(DB());
    for (int i = 0; i < list.Count(); ++i)
        SaveOneDevItem(*list.Items(i));
    trans.Commit();
}

// The statement addresses only the device's own row. Rows below it are the business of
// DeleteSubDevice, which finds them through ParentID.
void TDM_BizObject::DeleteDevice(const QString &deviceID)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    db.ExecSQL(QStringLiteral("DELETE FROM DM_Device WHERE DeviceID = ?"), {deviceID});
    trans.Commit();
}

// Removes everything below a device, two levels deep, and leaves the device itself. The order
// matters: the first statement finds the extended monitors through the member rows, so with the
// members deleted first it would match nothing.
void TDM_BizObject::DeleteSubDevice(const QString &deviceID)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    // The members' own extended monitors first: left behind they would keep
    // their input codes and addresses with no parent to show them.
    db.ExecSQL(QStringLiteral("DELETE FROM DM_Device WHERE ParentID IN (SELECT DeviceID FROM DM_Device WHERE "
                              "ParentID = ?)"),
               {deviceID});
    db.ExecSQL(QStringLiteral("DELETE FROM DM_Device WHERE ParentID = ?"), {deviceID});
    trans.Commit();
}

// Gives the new address to the members and extended monitors below a device, but not to the
// device's own row, which is saved separately. IP and IntIP change together because lists are
// filtered by the one and sorted by the other.
void TDM_BizObject::ChangeSubIP(const QString &deviceID, const QString &ip)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    // Extended monitors are found by their own IP in the local call table,
    // so they move with their monitor.
    db.ExecSQL(
        QStringLiteral("UPDATE DM_Device SET IP = ?, IntIP = ? WHERE %1").arg(QLatin1String(kBelowDevice)),
        {ip, IPToIntIP(ip), deviceID, deviceID});
    trans.Commit();
}

// Empties devices, button calls and stored parameter values in one step. The project row, models,
// icons and parameter definitions are not touched.
void TDM_BizObject::ClearAll()
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    db.ExecSQL(QStringLiteral("DELETE FROM DM_Device"));
    db.ExecSQL(QStringLiteral("DELETE FROM DM_BtnCallTable"));
    db.ExecSQL(QStringLiteral("DELETE FROM DM_DeviceParam"));
    trans.Commit();
}

// Writes the one column directly instead of saving a whole item, so a status change cannot carry
// old values of other columns back into the row.
void TDM_BizObject::SetDeviceOnline(const QString &deviceID, int online)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    db.ExecSQL(QStringLiteral("UPDATE DM_Device SET Online = ? WHERE DeviceID = ?"), {online, deviceID});
    trans.Commit();
}

// ---- lookups ------------------------------------------------------------------

std::unique_ptr<TDeviceItem> TDM_BizObject::GetDeviceByID(const QString &deviceID)
{
    return Lookup(DB(), QStringLiteral("SELECT * FROM View_DM_Device WHERE DeviceID = ?"), {deviceID});
}

// The address is converted to the text form held in the UnifyAddr column before it is compared.
// GetTmpDevice stores the same form in its item.
std::unique_ptr<TDeviceItem> TDM_BizObject::GetDeviceByAddr(const QString &ip, const ByteString &unifyAddr)
{
    return Lookup(
        DB(), QStringLiteral("SELECT * FROM View_DM_Device WHERE IP = ? AND UnifyAddr = ? AND Enabled = 1"),
        {ip, UnifyAddrText(unifyAddr)});
}

std::unique_ptr<TDeviceItem> TDM_BizObject::GetDeviceByDevAddr(const QString &ip, const QString &devAddr)
{
    return Lookup(DB(),
                  QStringLiteral("SELECT * FROM View_DM_Device WHERE IP = ? AND DevAddr = ? AND Enabled = 1"),
                  {ip, devAddr});
}

// Relies on an input code belonging to one enabled device at a time, which is what CheckCDSInput
// tests before a code is accepted.
std::unique_ptr<TDeviceItem> TDM_BizObject::GetDeviceByInput(const QString &input)
{
    return Lookup(DB(), QStringLiteral("SELECT * FROM View_DM_Device WHERE CDSInputAddr = ? AND Enabled = 1"),
                  {input});
}

// Members carry the IP of their top device, so the condition on DevLevel is what singles out the
// top device itself.
std::unique_ptr<TDeviceItem> TDM_BizObject::GetIPC(const QString &ip)
{
    return Lookup(
        DB(), QStringLiteral("SELECT * FROM View_DM_Device WHERE IP = ? AND DevLevel = 0 AND Enabled = 1"),
        {ip});
}

// Builds a stand-alone item from an address alone, without asking the database; it has no DeviceID
// and is not stored.
std::unique_ptr<TDeviceItem> TDM_BizObject::GetTmpDevice(const QString &ip, const ByteString &unifyAddr) const
{
    auto item = std::make_unique<TDeviceItem>();
    item->FIP = ip;
    item->FUnifyAddr = UnifyAddrText(unifyAddr);
    item->FDevAddr = UnifyAddrToDispAddr(unifyAddr);
    // The name joins the last part of the IP, padded to three digits, and the display address: 7
    // and 0203 give 007-0203.
    item->FDeviceName = IntToStrZero(GetIPLastOctet(ip), 3) + QLatin1Char('-') + item->FDevAddr;
    item->FDeviceType = GetDevTypeByIPAddr(ip, unifyAddr);
    return item;
}

// ---- device lists -------------------------------------------------------------

TDeviceNameList TDM_BizObject::LoadAllDev()
{
    return NameList(
        DB(),
        QStringLiteral(
            "SELECT * FROM View_DM_Device WHERE Enabled = 1 ORDER BY IntIP, COALESCE(DevAddr, '')"),
        {}, TListKey::IP);
}

// Top devices are included even when disabled, members only when enabled. DeviceID ends the order
// because a top device and a member can tie on the other two columns.
TDeviceItemList TDM_BizObject::LoadAllDevAndTops()
{
    return RecordList(DB(),
                      QStringLiteral("SELECT * FROM View_DM_Device WHERE Enabled = 1 OR DevLevel = 0 "
                                     "ORDER BY IntIP, COALESCE(DevAddr, ''), DeviceID"),
                      {});
}

// With loadAll the disabled top devices are listed as well. A caller that passes versions gets the
// row version for each DeviceID, in the form SaveTopDeviceChanges later compares with the stored
// one.
TDeviceNameList TDM_BizObject::LoadTopDeviceToList(bool loadAll, QHash<QString, QVariant> *versions)
{
    return NameList(
        DB(),
        QStringLiteral(
            "SELECT * FROM View_DM_Device WHERE DevLevel = 0%1 ORDER BY IntIP, COALESCE(DevAddr, '')")
            .arg(loadAll ? QString() : QStringLiteral(" AND Enabled = 1")),
        {}, TListKey::IP, versions);
}

TDeviceNameList TDM_BizObject::LoadTopHotDeviceToList()
{
    // No device type is called "IPC": the IP controllers are what such a list
    // can mean.
    return NameList(
        DB(),
        QStringLiteral("SELECT * FROM View_DM_Device WHERE DevLevel = 0 AND Enabled = 1 AND DevType IN "
                       "('IPC-DS', 'IPC-CDS') ORDER BY IntIP, COALESCE(DevAddr, '')"),
        {}, TListKey::IP);
}

// Shared by the two loads below, so the keyed list and the plain list hold the same devices in the
// same order.
static const char *const kGLandPC =
    "SELECT * FROM View_DM_Device WHERE DevLevel = 0 AND Enabled = 1 AND DevType "
    "IN ('GL', 'PC') ORDER BY IntIP";

TDeviceNameList TDM_BizObject::LoadGLandPC()
{
    return NameList(DB(), QLatin1String(kGLandPC), {}, TListKey::IP);
}

TDeviceItemList TDM_BizObject::LoadGLandPCList()
{
    return RecordList(DB(), QLatin1String(kGLandPC), {});
}

TDeviceNameList TDM_BizObject::LoadCamera()
{
    return NameList(DB(),
                    QStringLiteral("SELECT * FROM View_DM_Device WHERE DevLevel = 0 AND Enabled = 1 AND "
                                   "DevType = 'CM-IPC' ORDER BY IntIP"),
                    {}, TListKey::IP);
}

// Combines two kinds of enabled rows: top devices of type GL or PC, and rows of group D or M at
// any level, which includes extended monitors.
TDeviceItemList TDM_BizObject::GetCallableDevice()
{
    return RecordList(
        DB(),
        QStringLiteral("SELECT * FROM View_DM_Device WHERE Enabled = 1 AND ((DevLevel = 0 AND DevType "
                       "IN ('GL', 'PC')) OR GType IN ('D', 'M')) ORDER BY IntIP, COALESCE(DevAddr, '')"),
        {});
}

// Devices without a code have NULL in CDSInputAddr and are left out; the rest come sorted by that
// code.
TDeviceItemList TDM_BizObject::LoadCommonCallDevice()
{
    return RecordList(
        DB(),
        QStringLiteral("SELECT * FROM View_DM_Device WHERE Enabled = 1 AND CDSInputAddr IS NOT NULL "
                       "ORDER BY CDSInputAddr"),
        {});
}

// "name contains filter", without case; no condition for an empty filter.
static QString NameFilter(const QString &filter, TSqlParams &params)
{
    if (filter.isEmpty())
        return QString();
    // The filter is escaped before the wildcards go around it, so a percent sign or underscore
    // typed by the user is searched for literally. The escape clause added below belongs to this
    // and cannot be dropped alone.
    params << QStringLiteral("%") + TDbDialect::EscapeLike(filter.toLower()) + QStringLiteral("%");
    return QStringLiteral(" AND lower(v.DeviceName) LIKE ?") + TDbDialect::LikeEscapeClause();
}

TDeviceNameList TDM_BizObject::LoadAllDSs(const QString &filter)
{
    TSqlParams params;
    const QString where = NameFilter(filter, params);
    // Both texts go into one arg call, which replaces the markers in a single pass; text already
    // inserted is not searched for further markers.
    return NameList(DB(),
                    QStringLiteral("%1 WHERE p.Enabled = 1 AND v.Enabled = 1 AND v.GType = 'D'%2 "
                                   "ORDER BY v.IntIP, v.DevIndex, v.DeviceID")
                        .arg(QLatin1String(kWithParent), where),
                    params, TListKey::IP);
}

TDeviceNameList TDM_BizObject::LoadIMs(const QString &ip, const QString &filter)
{
    // The IP is placed in the list first because its placeholder stands before the one that
    // NameFilter may add.
    TSqlParams params{ip};
    const QString where = NameFilter(filter, params);
    return NameList(
        DB(),
        QStringLiteral("%1 WHERE p.Enabled = 1 AND v.Enabled = 1 AND v.GType = 'M' AND v.IP = ?%2 "
                       "ORDER BY v.DevIndex, v.DeviceID")
            .arg(QLatin1String(kWithParent), where),
        params, TListKey::IP);
}

// Lists one group of members below a parent, keyed by device address. With loadAll, disabled rows
// are included and the order is by DevIndex; without it, both the parent and the member must be
// enabled and the order is by address.
TDeviceNameList TDM_BizObject::LoadSubDevices(const QString &groupType, const QString &parentID, bool loadAll)
{
    // The group type stands first in the SQL text, then the parent condition; the values are added
    // in that same order.
    TSqlParams params{groupType};
    const QString parent = ParentIs(QStringLiteral("v.ParentID"), parentID, params);
    return NameList(DB(),
                    QStringLiteral("%1 WHERE v.GType = ? AND %2%3 ORDER BY %4")
                        .arg(QLatin1String(kWithParent), parent,
                             loadAll ? QString() : QStringLiteral(" AND p.Enabled = 1 AND v.Enabled = 1"),
                             loadAll ? QStringLiteral("v.DevIndex, v.DeviceID")
                                     : QStringLiteral("COALESCE(v.DevAddr, ''), v.DeviceID")),
                    params, TListKey::DevAddr);
}

// Like LoadSubDevices with enabled rows only, but across all groups and ordered by DevIndex.
TDeviceNameList TDM_BizObject::LoadSubDevices2(const QString &parentID)
{
    TSqlParams params;
    const QString parent = ParentIs(QStringLiteral("v.ParentID"), parentID, params);
    return NameList(
        DB(),
        QStringLiteral("%1 WHERE p.Enabled = 1 AND v.Enabled = 1 AND %2 ORDER BY v.DevIndex, v.DeviceID")
            .arg(QLatin1String(kWithParent), parent),
        params, TListKey::DevAddr);
}

// Selects by IP instead of by parent, so extended monitors appear next to the members. Only the
// direct parent is tested for being enabled.
TDeviceNameList TDM_BizObject::LoadSubDevices3(const QString &ip)
{
    return NameList(DB(),
                    QStringLiteral("%1 WHERE p.Enabled = 1 AND v.Enabled = 1 AND v.IP = ? "
                                   "ORDER BY COALESCE(v.GroupType, ''), v.DevIndex, v.DeviceID")
                        .arg(QLatin1String(kWithParent)),
                    {ip}, TListKey::DevAddr);
}

// Takes the rows directly below the given device, disabled ones included.
TDeviceItemList TDM_BizObject::LoadSubIMs(const QString &deviceID)
{
    return RecordList(
        DB(), QStringLiteral("SELECT * FROM View_DM_Device WHERE ParentID = ? ORDER BY DevIndex, DeviceID"),
        {deviceID});
}

// Goes two levels down: v is the extended monitor, m the monitor it hangs on, and the given key is
// the parent of m. The order by m.DevAddr follows the monitors' addresses, then the index within
// each monitor. Disabled rows are included.
TDeviceItemList TDM_BizObject::LoadIPCSubIMs(const QString &deviceID)
{
    return RecordList(
        DB(),
        QStringLiteral("SELECT v.* FROM View_DM_Device v JOIN DM_Device m ON m.DeviceID = v.ParentID "
                       "WHERE v.IsExtendIM = 1 AND m.ParentID = ? ORDER BY COALESCE(m.DevAddr, ''), "
                       "v.DevIndex, v.DeviceID"),
        {deviceID});
}

TDeviceItemList TDM_BizObject::LoadAllSubDevices()
{
    // The parents are LoadTopDeviceToList's; their names come from there.
    return RecordList(
        DB(),
        QStringLiteral("SELECT * FROM View_DM_Device WHERE Enabled = 1 AND GType IS NOT NULL AND "
                       "ParentID IN (SELECT DeviceID FROM DM_Device WHERE DevLevel = 0 AND "
                       "Enabled = 1) ORDER BY ParentID, COALESCE(DevAddr, ''), DeviceID"),
        {});
}

// Ordering by ParentID first keeps the extended monitors of one monitor together, so a caller can
// hand them out to their parents in a single pass. Disabled ones are included.
TDeviceItemList TDM_BizObject::LoadAllExtendIMs()
{
    return RecordList(
        DB(),
        QStringLiteral("SELECT * FROM View_DM_Device WHERE IsExtendIM = 1 AND ParentID IS NOT NULL "
                       "ORDER BY ParentID, DevIndex, DeviceID"),
        {});
}

// Loads both levels below one top device in a single query. Extended monitors have an empty
// MemberOrder and so come before members that have an address: extensions 1 and 2 and members 0101
// and 0102 arrive as ('', 1), ('', 2), ('0101', 0), ('0102', 0). The caller must therefore attach
// rows by ParentID and not expect a parent to come before its extensions. The extended half has no
// test for Enabled.
TDeviceItemList TDM_BizObject::LoadTopDeviceMembers(const QString &topID)
{
    // The members below the top device, then the extended monitors below
    // its members, each found by its own index on ParentID. Ordered for
    // each parent: members by address, extended monitors by index.
    return RecordList(
        DB(),
        QStringLiteral(
            "SELECT v.*, COALESCE(v.DevAddr, '') AS MemberOrder, 0 AS ExtendOrder FROM View_DM_Device v "
            "WHERE v.ParentID = ? AND v.Enabled = 1 AND v.GType IS NOT NULL AND EXISTS (SELECT 1 FROM "
            "DM_Device p WHERE p.DeviceID = v.ParentID AND p.Enabled = 1) "
            "UNION ALL SELECT v.*, '' AS MemberOrder, v.DevIndex AS ExtendOrder FROM View_DM_Device v JOIN "
            "DM_Device m ON m.DeviceID = v.ParentID WHERE m.ParentID = ? AND v.IsExtendIM = 1 "
            "ORDER BY MemberOrder, ExtendOrder, DeviceID"),
        {topID, topID});
}

// ---- data sets ----------------------------------------------------------------

static TDMDataSetPtr SubDeviceData(TMyADOConnection &db, const char *source, const QString &groupType,
                                   const QString &parentID, bool loadAll)
{
    TSqlParams params{groupType};
    const QString parent = ParentIs(QStringLiteral("ParentID"), parentID, params);
    return db.OpenSQL(
        QStringLiteral("SELECT * FROM %1 WHERE GType = ? AND %2%3 ORDER BY DevIndex, DeviceID")
            .arg(QLatin1String(source), parent, loadAll ? QString() : QStringLiteral(" AND Enabled = 1")),
        params);
}

TDMDataSetPtr TDM_BizObject::GetSubDeviceData(const QString &groupType, const QString &parentID, bool loadAll)
{
    return SubDeviceData(DB(), "View_DM_Device", groupType, parentID, loadAll);
}

TDMDataSetPtr TDM_BizObject::GetSubDeviceData2(const QString &groupType, const QString &parentID,
                                               bool loadAll)
{
    return SubDeviceData(DB(), "DM_Device", groupType, parentID, loadAll);
}

// An empty key selects the rows without a parent, through ParentIs.
TDMDataSetPtr TDM_BizObject::GetSubIMData(const QString &deviceID)
{
    TSqlParams params;
    const QString parent = ParentIs(QStringLiteral("ParentID"), deviceID, params);
    return DB().OpenSQL(
        QStringLiteral("SELECT * FROM DM_Device WHERE %1 ORDER BY DevIndex, DeviceID").arg(parent), params);
}

// ---- counts -------------------------------------------------------------------

int TDM_BizObject::GetSubDevCount(const QString &deviceID)
{
    return Count(DB(), QStringLiteral("SELECT COUNT(*) FROM DM_Device WHERE ParentID = ?"), {deviceID});
}

// The types go into the SQL text as a ready list of quoted literals, because one placeholder holds
// one value and not a list. Pass only constants here, as the callers below do.
static int CountOfType(TMyADOConnection &db, const QString &types)
{
    return Count(db,
                 QStringLiteral("SELECT COUNT(*) FROM View_DM_Device WHERE Enabled = 1 AND DevType IN (%1)")
                     .arg(types));
}

int TDM_BizObject::GetDSCount()
{
    return CountOfType(DB(), QStringLiteral("'DS'"));
}

int TDM_BizObject::GetGLCount()
{
    return CountOfType(DB(), QStringLiteral("'GL'"));
}

int TDM_BizObject::GetIMCount()
{
    return CountOfType(DB(), QStringLiteral("'IM'"));
}

int TDM_BizObject::GetPCCount()
{
    return CountOfType(DB(), QStringLiteral("'PC'"));
}

int TDM_BizObject::GetIPCCount()
{
    return CountOfType(DB(), QStringLiteral("'IPC-DS', 'IPC-CDS'"));
}

// Counts whatever the five counts above leave out, so together they add up to all enabled devices.
// A type given a count of its own must be added to this list too, or it is counted twice. The IS
// NULL test is needed because NOT IN yields NULL, not true, for a missing type.
int TDM_BizObject::GetOtherCount()
{
    // A device without a model has no type and counts here too.
    return Count(
        DB(), QStringLiteral("SELECT COUNT(*) FROM View_DM_Device WHERE Enabled = 1 AND (DevType IS NULL OR "
                             "DevType NOT IN ('IPC-DS', 'IPC-CDS', 'PC', 'GL', 'DS', 'IM'))"));
}

// ---- input and address checks -------------------------------------------------

static bool IsInputChar(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('J'));
}

// Tests the form only: at most 8 characters and at most one hyphen. "12-A3" passes, "1-2-3" fails
// at the second hyphen and "12K" at the letter. Empty input passes, and callers treat it as having
// no code.
QString TDM_BizObject::CheckInputStr(const QString &input)
{
    if (input.size() > 8)
        return APP_DM_Tip_CDSInputLenError;
    bool hyphen = false;
    for (const QChar c : input) {
        if (c == QLatin1Char('-')) {
            if (hyphen)
                return APP_DM_Tip_CDSInputError;
            hyphen = true;
        } else if (!IsInputChar(c)) {
            return APP_DM_Tip_CDSInputCharError;
        }
    }
    return QString();
}

// A CDS code must be unique among all enabled devices, and the device being edited is left out so
// that it can keep its own code. A disabled device does not block a code.
QString TDM_BizObject::CheckCDSInput(const QString &deviceID, const QString &input)
{
    if (const QString refusal = CheckInputStr(input); !refusal.isEmpty())
        return refusal;
    if (input.isEmpty())
        return QString();  // no code, nothing to collide with
    TMyADOConnection &db = DB();
    if (db.SQLExist(QStringLiteral(
                        "SELECT 1 FROM DM_Device WHERE Enabled = 1 AND DeviceID <> ? AND CDSInputAddr = ?"),
                    {deviceID, input}))
        return APP_DM_Tip_CDSInputExist;
    // The key "Root" skips the comparison with the project's default input; any other device may
    // not take that code. The key is tested first, so GetProjectInfo, which may create the project
    // row, is not called for "Root".
    if (deviceID != QLatin1String("Root") && GetProjectInfo().DefGLInput == input)
        return APP_DM_Tip_CDSInputExist;
    return QString();
}

// A DS code has to be unique only among the enabled children of the same parent, so two parents
// may each have a member with code 12.
QString TDM_BizObject::CheckDSInput(const QString &parentID, const QString &deviceID, const QString &input)
{
    if (const QString refusal = CheckInputStr(input); !refusal.isEmpty())
        return refusal;
    if (input.isEmpty())
        return QString();
    // The values follow the placeholders in the SQL text: device, input, then the parent key that
    // ParentIs adds unless it is empty.
    TSqlParams params{deviceID, input};
    const QString parent = ParentIs(QStringLiteral("ParentID"), parentID, params);
    if (DB().SQLExist(
            QStringLiteral(
                "SELECT 1 FROM DM_Device WHERE Enabled = 1 AND DeviceID <> ? AND DSInputAddr = ? AND %1")
                .arg(parent),
            params))
        return APP_DM_Tip_DSInputExist;
    return QString();
}

// Stricter in form than the other inputs: at most 3 characters and no hyphen. The code must then
// be unique among all enabled devices except the one being edited.
QString TDM_BizObject::CheckIPInputStr(const QString &deviceID, const QString &input)
{
    if (input.size() > 3)
        return APP_DM_Tip_IPInputLenError;
    for (const QChar c : input)
        if (!IsInputChar(c))
            return APP_DM_Tip_IPInputCharError;
    if (input.isEmpty())
        return QString();
    if (DB().SQLExist(
            QStringLiteral("SELECT 1 FROM DM_Device WHERE Enabled = 1 AND DeviceID <> ? AND IPInputAddr = ?"),
            {deviceID, input}))
        return APP_DM_Tip_IPInputExist;
    return QString();
}

// Exactly four digits are needed: "0101" passes, while "101" and "01A1" are refused. Unlike the
// input codes, an empty address is refused too.
QString TDM_BizObject::CheckIMAddress(const QString &address)
{
    if (address.size() != 4 || !IsDigits(address))
        return APP_DM_tip_InvalidDevAddr;
    return QString();
}

// Looks only at members directly below the device, leaving extended monitors to the next method.
// Disabled members count, and no device is excluded, so the caller should ask only about an
// address that is new to the member.
bool TDM_BizObject::CheckIMAddrExist(const QString &ipcDeviceID, const QString &devAddr)
{
    return DB().SQLExist(
        QStringLiteral("SELECT 1 FROM DM_Device WHERE ParentID = ? AND IsExtendIM = 0 AND DevAddr = ?"),
        {ipcDeviceID, devAddr});
}

// Searches the extensions of all monitors below the same top device except those of the given
// monitor. A true result therefore means that another monitor's extension has the address.
bool TDM_BizObject::CheckExtendIMAddrExist(const QString &ipcDeviceID, const QString &imDeviceID,
                                           const QString &devAddr)
{
    return DB().SQLExist(
        QStringLiteral("SELECT 1 FROM DM_Device e JOIN DM_Device m ON m.DeviceID = e.ParentID "
                       "WHERE m.ParentID = ? AND m.DeviceID <> ? AND e.IsExtendIM = 1 AND "
                       "e.DevAddr = ?"),
        {ipcDeviceID, imDeviceID, devAddr});
}

// ---- parameter definitions ----------------------------------------------------

void TDM_BizObject::LoadParamDefineTable()
{
    TMyADOConnection &db = DB();
    TDeviceParamTableManager &tables = ParamTables();
    // Cleared first, so that a reload replaces the tables instead of adding them a second time.
    tables.Clear();
    auto defs = LoadParamDefine();
    for (defs->First(); !defs->Eof(); defs->Next()) {
        auto table = std::make_unique<TDeviceParamTable>();
        table->TableID = defs->FieldByName(QStringLiteral("ParamTableID"))->AsString();
        table->TableNo = defs->FieldByName(QStringLiteral("ParamTableNo"))->AsString();
        table->TableName = defs->FieldByName(QStringLiteral("ParamTableName"))->AsString();
        // One query for each table, bound to the TableID just read, so that field must be set
        // before this point.
        auto details = db.OpenSQL(
            QStringLiteral(
                "SELECT * FROM DM_ParamDefineDetails WHERE ParamTableID = ? ORDER BY ParamIndex, ParamID"),
            {table->TableID});
        table->LoadDetail(*details);
        // Ownership passes to the manager; the local pointer is empty afterwards.
        tables.AddTable(std::move(table));
    }
    qCDebug(lcDevices) << "parameter tables loaded:" << tables.TableCount();
}

TDMDataSetPtr TDM_BizObject::LoadParamDefine()
{
    return DB().OpenSQL(QStringLiteral("SELECT * FROM DM_ParamDefine ORDER BY ParamTableNo"));
}

// ---- models and icons ---------------------------------------------------------

TDMDataSetPtr TDM_BizObject::LoadTopModel(TSystemType sysType)
{
    QString series;
    if (sysType == stRW)
        series = QStringLiteral(" AND SysType IN ('RW', 'All')");
    else if (sysType == stM7)
        series = QStringLiteral(" AND SysType IN ('M7', 'All')");
    return DB().OpenSQL(
        QStringLiteral("SELECT * FROM DM_DeviceModel WHERE DevLevel = 0%1 ORDER BY ModelName").arg(series));
}

// A sub-model can belong to up to three parent models, one in each column, so the same key is
// bound three times.
TDMDataSetPtr TDM_BizObject::LoadSubModel(const QString &modelID, const QString &groupType)
{
    return DB().OpenSQL(QStringLiteral("SELECT * FROM DM_DeviceModel WHERE DevLevel = 1 AND (ParentID = ? OR "
                                       "ParentID2 = ? OR ParentID3 = ?) AND GroupType = ? ORDER BY ModelNo"),
                        {modelID, modelID, modelID, groupType});
}

// Yields an empty text for an unknown model, because an empty default is passed to SQLValue.
QString TDM_BizObject::GetModelDevType(const QString &modelID)
{
    return DB()
        .SQLValue(QStringLiteral("SELECT DevType FROM DM_DeviceModel WHERE ModelID = ?"), QString(),
                  {modelID})
        .toString();
}

// The level is part of the search, so a sub-model with the same name as a top model is not
// mistaken for it.
QString TDM_BizObject::GetModelIDByName(const QString &modelName, int level)
{
    return DB()
        .SQLValue(QStringLiteral("SELECT ModelID FROM DM_DeviceModel WHERE ModelName = ? AND DevLevel = ?"),
                  QString(), {modelName, level})
        .toString();
}

// Whether a row other than the given key already holds the value (typed by
// the operator, so compared without case).
static bool OtherHas(TMyADOConnection &db, const char *table, const char *column, const char *key,
                     const QString &value, const QString &keyValue)
{
    return db.SQLExist(QStringLiteral("SELECT 1 FROM %1 WHERE lower(%2) = lower(?) AND %3 <> ?")
                           .arg(QLatin1String(table), QLatin1String(column), QLatin1String(key)),
                       {value, keyValue});
}

bool TDM_BizObject::CheckModelNameExist(const QString &modelName, const QString &modelID)
{
    return OtherHas(DB(), "DM_DeviceModel", "ModelName", "ModelID", modelName, modelID);
}

bool TDM_BizObject::CheckModelNoExist(const QString &modelNo, const QString &modelID)
{
    return OtherHas(DB(), "DM_DeviceModel", "ModelNo", "ModelID", modelNo, modelID);
}

// Disabled devices count as users of the model too.
bool TDM_BizObject::CheckModelUse(const QString &modelID)
{
    return DB().SQLExist(QStringLiteral("SELECT 1 FROM DM_Device WHERE ModelID = ?"), {modelID});
}

bool TDM_BizObject::CheckParamTableUse(const QString &tableID)
{
    return DB().SQLExist(QStringLiteral("SELECT 1 FROM DM_DeviceModel WHERE ParamTable = ?"), {tableID});
}

TDMDataSetPtr TDM_BizObject::LoadDeviceIcons()
{
    return DB().OpenSQL(QStringLiteral("SELECT * FROM DM_DeviceIcon ORDER BY IconNo"));
}

bool TDM_BizObject::CheckIconNameExist(const QString &iconName, const QString &iconID)
{
    return OtherHas(DB(), "DM_DeviceIcon", "IconName", "IconID", iconName, iconID);
}

bool TDM_BizObject::CheckIconNoExist(const QString &iconNo, const QString &iconID)
{
    return OtherHas(DB(), "DM_DeviceIcon", "IconNo", "IconID", iconNo, iconID);
}

bool TDM_BizObject::CheckIconUse(const QString &iconID)
{
    return DB().SQLExist(QStringLiteral("SELECT 1 FROM DM_DeviceModel WHERE IconID = ?"), {iconID});
}

// ---- stored parameter values --------------------------------------------------

namespace {

// Found separates "nothing stored" from "stored as an empty text": only the first falls back to
// the caller's default.
struct TStoredValue {
    bool Found = false;
    QString Value;
    QString Type;
    QString TableID;
};

// The first stored value of the device for the parameter selected by column.
TStoredValue StoredValue(TMyADOConnection &db, const QString &deviceID, const char *column,
                         const QVariant &key)
{
    TStoredValue out;
    auto ds =
        db.OpenSQL(QStringLiteral("SELECT p.ParamValue, d.ParamType, d.ParamTableID FROM DM_DeviceParam p "
                                  "JOIN DM_ParamDefineDetails d ON d.ParamID = p.ParamID "
                                  "WHERE p.DeviceID = ? AND d.%1 = ? ORDER BY p.ValueID")
                       .arg(QLatin1String(column)),
                   {deviceID, key});
    if (ds->IsEmpty())
        return out;
    ds->First();
    out.Found = true;
    out.Value = ds->FieldByName(QStringLiteral("ParamValue"))->AsString();
    out.Type = ds->FieldByName(QStringLiteral("ParamType"))->AsString();
    out.TableID = ds->FieldByName(QStringLiteral("ParamTableID"))->AsString();
    return out;
}

// The stored value is always text, and the defined type decides what the caller gets: "12" becomes
// a number for Int, stays a string for Char, and becomes a byte array for any other type.
QVariant ValueOf(const TStoredValue &v, const QVariant &defaultValue)
{
    if (!v.Found)
        return defaultValue;
    if (v.Type == QLatin1String("Char"))
        return v.Value;
    if (v.Type == QLatin1String("Int"))
        return ParamIntegerValue(v.Value);
    return v.Value.toLatin1();
}

// Turns an Int value into its display text in the current language. Without a definition, or for
// other types, the stored text is returned unchanged.
QVariant DispValueOf(const TStoredValue &v, const TDeviceParamItem *def, const QVariant &defaultValue)
{
    if (!v.Found)
        return defaultValue;
    if (v.Type == QLatin1String("Int")) {
        const qint64 n = ParamIntegerValue(v.Value);
        if (def)
            return def->GetDispValueText(GetCurrLanguageCode(), int(n));
    }
    return v.Value;
}

}  // namespace

QVariant TDM_BizObject::GetDeviceParamValueByIndex(const QString &deviceID, int paramIndex,
                                                   const QVariant &defaultValue)
{
    return ValueOf(StoredValue(DB(), deviceID, "ParamIndex", paramIndex), defaultValue);
}

QVariant TDM_BizObject::GetDeviceParamValue(const QString &deviceID, const QString &paramNo,
                                            const QVariant &defaultValue)
{
    return ValueOf(StoredValue(DB(), deviceID, "ParamNo", paramNo), defaultValue);
}

QVariant TDM_BizObject::GetDeviceParamDispValueByIndex(const QString &deviceID, int paramIndex,
                                                       const QVariant &defaultValue)
{
    const TStoredValue v = StoredValue(DB(), deviceID, "ParamIndex", paramIndex);
    // The definition is searched only when a value was found, since v.TableID is empty otherwise;
    // DispValueOf then returns the default without using it.
    return DispValueOf(v, v.Found ? ParamTables().FindParamItemByIndex(v.TableID, paramIndex) : nullptr,
                       defaultValue);
}

QVariant TDM_BizObject::GetDeviceParamDispValue(const QString &deviceID, const QString &paramNo,
                                                const QVariant &defaultValue)
{
    const TStoredValue v = StoredValue(DB(), deviceID, "ParamNo", paramNo);
    return DispValueOf(v, v.Found ? ParamTables().FindParamItemByID(v.TableID, paramNo) : nullptr,
                       defaultValue);
}

// Lets a caller tell a stored value from a default that happens to be equal.
bool TDM_BizObject::GetDeviceParamValueExist(const QString &deviceID, int paramIndex)
{
    return DB().SQLExist(QStringLiteral("SELECT 1 FROM DM_DeviceParam p JOIN DM_ParamDefineDetails d ON "
                                        "d.ParamID = p.ParamID WHERE p.DeviceID = ? AND d.ParamIndex = ?"),
                         {deviceID, paramIndex});
}

// Stores one value as text, adding the row when the device has none yet. The definition comes from
// the device's own parameter table; if that has no such index, nothing is written and no error is
// raised.
void TDM_BizObject::SetDeviceParamValueByIndex(const TDeviceItem &device, int paramIndex,
                                               const QVariant &value)
{
    const TDeviceParamItem *def = ParamTables().FindParamItemByIndex(device.FParamTableID, paramIndex);
    if (!def)
        return;
    // Integers are normalised through ParamIntegerValue before they become text, the same function
    // that ValueOf applies when reading them back.
    const QString text =
        def->FParamType == ptInteger ? QString::number(ParamIntegerValue(value)) : value.toString();
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    auto ds = db.OpenSQL(QStringLiteral("SELECT * FROM DM_DeviceParam WHERE ParamID = ? AND DeviceID = ?"),
                         {def->FParamID, device.FDeviceID});
    if (ds->IsEmpty()) {
        ds->Append();
        // The keys are set only for a new row. An existing row was found by ParamID and DeviceID,
        // so only its value changes.
        ds->FieldByName(QStringLiteral("ValueID"))->SetAsString(QString::fromLatin1(GetNextRecordKey()));
        ds->FieldByName(QStringLiteral("DeviceID"))->SetAsString(device.FDeviceID);
        ds->FieldByName(QStringLiteral("ParamID"))->SetAsString(def->FParamID);
    } else {
        ds->First();
        ds->Edit();
    }
    ds->FieldByName(QStringLiteral("ParamValue"))->SetAsString(text);
    ds->Post();
    trans.Commit();
}

// ---- call tables --------------------------------------------------------------

TDMDataSetPtr TDM_BizObject::LoadLocalCallTable(const QString &ip)
{
    // Members with a DS input, then the extended monitors of those monitors
    // that are enabled themselves: a disabled monitor's extensions are not
    // called through it.
    return DB().OpenSQL(
        QStringLiteral(
            "SELECT v.UnifyAddr, v.GType, v.DSInputAddr AS DSInput, 0 AS IsExtendIM, v.ExtendIMCount AS "
            "EIMCount "
            "FROM View_DM_Device v WHERE v.Enabled = 1 AND v.DevLevel = 1 AND v.IP = ? AND v.GType IN ('D', "
            "'M') "
            "AND v.DSInputAddr IS NOT NULL "
            "UNION ALL "
            "SELECT e.UnifyAddr, e.GType, m.DSInputAddr AS DSInput, 1 AS IsExtendIM, m.ExtendIMCount AS "
            "EIMCount "
            "FROM View_DM_Device e JOIN DM_Device m ON m.DeviceID = e.ParentID WHERE e.Enabled = 1 AND "
            "e.DevLevel = 2 AND e.GType = 'M' AND e.IP = ? AND m.Enabled = 1 AND m.DSInputAddr IS NOT NULL "
            "ORDER BY DSInput, IsExtendIM, UnifyAddr"),
        {ip, ip});
}

// Lists the enabled top devices that have an IP input, sorted by that input.
TDMDataSetPtr TDM_BizObject::LoadIPCallTable()
{
    return DB().OpenSQL(
        QStringLiteral("SELECT IP, IPInputAddr, DeviceName, ModelID, ModelName FROM View_DM_Device "
                       "WHERE Enabled = 1 AND DevLevel = 0 AND IPInputAddr IS NOT NULL "
                       "ORDER BY IPInputAddr"));
}

// The left join keeps a button whose target device no longer exists; its device columns are then
// NULL. DevAddr in the button table holds the unify address, hence the join on UnifyAddr. The
// aliases DeviceID2 and DevAddr2 keep the target's columns apart from the button's own, which b.*
// already brings in.
TDMDataSetPtr TDM_BizObject::LoadButtonCallTable(const QString &deviceID)
{
    return DB().OpenSQL(
        QStringLiteral("SELECT b.*, v.DeviceID AS DeviceID2, v.DeviceName, v.DevAddr AS DevAddr2, "
                       "v.ModelID, v.ModelName FROM DM_BtnCallTable b LEFT JOIN View_DM_Device v ON "
                       "v.IP = b.IP AND v.UnifyAddr = b.DevAddr WHERE b.DeviceID = ? "
                       "ORDER BY b.BtnIndex"),
        {deviceID});
}

void TDM_BizObject::UpdateButtonCall(const QString &deviceID, int btnIndex, const QString &ip,
                                     const QString &unifyAddr)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    // A target needs both parts, so a blank in either one clears the button: its row is deleted,
    // and deleting a row that is not there does no harm.
    if (ip.trimmed().isEmpty() || unifyAddr.trimmed().isEmpty()) {
        db.ExecSQL(QStringLiteral("DELETE FROM DM_BtnCallTable WHERE DeviceID = ? AND BtnIndex = ?"),
                   {deviceID, btnIndex});
    } else {
        auto ds =
            db.OpenSQL(QStringLiteral("SELECT * FROM DM_BtnCallTable WHERE DeviceID = ? AND BtnIndex = ?"),
                       {deviceID, btnIndex});
        if (ds->IsEmpty()) {
            ds->Append();
            // Only a new row gets a key and its device and button index; an existing row was found
            // by those two and just receives the new target.
            ds->FieldByName(QStringLiteral("ButtonID"))->SetAsString(QString::fromLatin1(GetNextRecordKey()));
            ds->FieldByName(QStringLiteral("DeviceID"))->SetAsString(deviceID);
            ds->FieldByName(QStringLiteral("BtnIndex"))->SetValue(btnIndex);
        } else {
            ds->First();
            ds->Edit();
        }
        ds->FieldByName(QStringLiteral("IP"))->SetAsString(ip);
        // The unify address is stored under DevAddr, which is what LoadButtonCallTable and
        // CheckButtonDeviceUsed compare with.
        ds->FieldByName(QStringLiteral("DevAddr"))->SetAsString(unifyAddr);
        ds->Post();
    }
    trans.Commit();
}

// Asks whether another button of the same device already calls this target. The button being
// edited is left out, so saving it unchanged is not reported as a duplicate.
bool TDM_BizObject::CheckButtonDeviceUsed(const QString &deviceID, int btnIndex, const QString &ip,
                                          const QString &unifyAddr)
{
    return DB().SQLExist(QStringLiteral("SELECT 1 FROM DM_BtnCallTable WHERE DeviceID = ? AND IP = ? AND "
                                        "DevAddr = ? AND BtnIndex <> ?"),
                         {deviceID, ip, unifyAddr, btnIndex});
}
