// The device model's database work on both engines.
#include "dmtestenv.h"

#include "appmessage.h"
#include "devicemgr_strings.h"
#include "language.h"
#include "sysipconfig.h"

#include <QSet>

namespace {

// One row of test data in the order of the brace lists. The members are bare pointers, so whatever
// they point to must outlive the row; literals do, and computed texts need a named buffer. Index
// and Enabled have defaults, so short rows may leave them out.
struct TDev {
    const char *ID;
    const char *Name;
    const char *IP;
    const char *Model;
    int Level;
    const char *Parent;
    const char *GType;
    const char *Addr;
    const char *Unify;
    int Index = 0;
    bool Enabled = true;
};

// Keeps the list's order, so comparing the result checks a loader's sorting as well as its
// selection.
QStringList Names(const TDeviceNameList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Items(i)->FDeviceName;
    return out;
}

QStringList Names(const TDeviceItemList &list)
{
    QStringList out;
    for (const auto &d : list)
        out << d->FDeviceName;
    return out;
}

// The keys are chosen by the loader: the tests expect IP addresses for top devices and address
// texts for sub-devices.
QStringList Keys(const TDeviceNameList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Key(i);
    return out;
}

// Rewinds first, so one data set can be read column by column; afterwards the cursor stands at the
// end. A NULL field comes out as an empty text.
QStringList Column(TMyADODataSet &ds, const char *name)
{
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldText(name);
    return out;
}

}  // namespace

// Fixture of the tests below, run once per database engine. Item and Save go through the business
// object as the program does, while Set and Enabled work on the table directly, so that a test can
// prepare or check a column without the rules of SaveOneDevItem.
class DMBizTest : public DMDbTest {
protected:
    TDeviceItem Item(const TDev &d)
    {
        TDeviceItem item;
        item.FDeviceID = QLatin1String(d.ID);
        item.FDeviceName = QLatin1String(d.Name);
        // The number is the tail of the key: "DS00000002" gives "02".
        item.FDeviceNo = QLatin1String(d.ID).right(2);
        item.FIP = QLatin1String(d.IP);
        // Derived from the text address, so the two forms agree in each item built here.
        item.FIntIP = IPToIntIP(item.FIP);
        item.FModelID = QLatin1String(d.Model);
        item.FDevLevel = d.Level;
        item.FParentID = QLatin1String(d.Parent);
        item.FGroupType = QLatin1String(d.GType);
        item.FDevAddr = QLatin1String(d.Addr);
        item.FUnifyAddr = QLatin1String(d.Unify);
        item.FDevIndex = d.Index;
        item.FEnabled = d.Enabled;
        item.FIsExtendIM = d.Level == 2;
        // The type is looked up from the model in the database, so the catalogue must be seeded;
        // an unknown or blank model gives dtUnknown.
        item.FDeviceType = DeviceTypeFromText(Biz.GetModelDevType(item.FModelID));
        return item;
    }
    void Save(const TDev &d)
    {
        // The save takes a modifiable item and may adjust it, e.g. its unified address; those
        // changes end with this local copy.
        TDeviceItem item = Item(d);
        Biz.SaveOneDevItem(item);
    }
    void Set(const char *id, const QString &column, const QVariant &value)
    {
        // The column name becomes part of the statement and so must come from the test itself;
        // value and key are bound. No cascade runs: disabling a device this way leaves the devices
        // below it as they were.
        Conn().ExecSQL(QStringLiteral("UPDATE DM_Device SET %1 = ? WHERE DeviceID = ?").arg(column),
                       {value, QLatin1String(id)});
    }
    bool Enabled(const char *id)
    {
        return Value(QStringLiteral("SELECT Enabled FROM DM_Device WHERE DeviceID = ?"), {QLatin1String(id)})
                   .toInt() == 1;
    }
    // An M7 controller with door stations, monitors and extended monitors,
    // an RW controller that is disabled, a guard unit, a PC and a camera.
    void Tree()
    {
        // Index order and address order differ on purpose of the sorting checks: monitor 0102 has
        // index 1 and 0101 has index 2, and the extended monitors 0112 and 0111 are likewise
        // reversed. Block B is disabled but its gate is enabled, which separates queries that look
        // at the parent from those that look at the device alone.
        const TDev devs[] = {
            {"IPC0000001", "Block A", "10.0.0.7", "0000000003", 0, "", "", "", "", 1},
            {"DS00000001", "Main Gate 1", "10.0.0.7", "0000000011", 1, "IPC0000001", "D", "1", "D0D0", 1},
            {"DS00000002", "Back Door", "10.0.0.7", "0000000011", 1, "IPC0000001", "D", "2", "D1D1", 2,
             false},
            {"IM00000001", "Flat 0102", "10.0.0.7", "0000000014", 1, "IPC0000001", "M", "0102", "0102", 1},
            {"IM00000002", "Flat 0101", "10.0.0.7", "0000000014", 1, "IPC0000001", "M", "0101", "0101", 2},
            {"EX00000001", "Flat 0102-1", "10.0.0.7", "0000000014", 2, "IM00000001", "M", "0112", "0112", 1},
            {"EX00000002", "Flat 0102-2", "10.0.0.7", "0000000014", 2, "IM00000001", "M", "0111", "0111", 2},
            {"EX00000003", "Flat 0101-1", "10.0.0.7", "0000000014", 2, "IM00000002", "M", "0121", "0121", 1},
            {"IPC0000002", "Block B", "10.0.0.9", "0000000001", 0, "", "", "", "", 2, false},
            {"DS00000003", "Block B Gate", "10.0.0.9", "0000000011", 1, "IPC0000002", "D", "1", "D0D0", 1},
            {"GL00000001", "Guard", "10.0.0.250", "0000000005", 0, "", "", "", "", 3},
            {"PC00000001", "Console", "10.0.0.241", "0000000004", 0, "", "", "", "", 4},
            {"CM00000001", "Camera", "10.0.0.8", "0000000007", 0, "", "", "", "D096", 5},
        };
        // The order matters: saving a disabled device disables what is already below it. Block B
        // is saved before its gate, so the gate stays enabled, and several expected lists and
        // counts rely on that.
        for (const TDev &d : devs)
            Save(d);
        // Item does not carry the input addresses or the extended-monitor counts, so they are
        // written to the rows afterwards. Monitor 0101 gets no DS input, which keeps it out of the
        // local call table.
        Set("DS00000001", "DSInputAddr", "90");
        Set("DS00000001", "CDSInputAddr", "1A-2B");
        Set("IM00000001", "DSInputAddr", "12");
        Set("IM00000001", "ExtendIMCount", 2);
        // The two counts match the rows above: two extended monitors below 0102 and one below
        // 0101.
        Set("IM00000002", "ExtendIMCount", 1);
        Set("IPC0000001", "IPInputAddr", "01");
        Set("GL00000001", "IPInputAddr", "02");
        // Block B is disabled, so its input 03 must count as free and be missing from the IP call
        // table.
        Set("IPC0000002", "IPInputAddr", "03");
    }
};

TEST_P(DMBizTest, RoundTripOfEachDeviceKind)
{
    // Where Unify and Read differ, the save has replaced the given address by the one fixed for
    // the type: both IP controllers get C0C0, even from "0000", while the guard unit and the PC
    // get 0000, even from "C0C0". The camera and the sub-devices keep what they were given.
    const struct {
        const char *Model;
        TDeviceType Type;
        int Level;
        const char *GType;
        const char *Unify;  // as saved
        const char *Read;   // as read back
    } kinds[] = {
        {"0000000001", dtIPC_DS, 0, "", "", "C0C0"},
        {"0000000002", dtIPC_CDS, 0, "", "0000", "C0C0"},
        {"0000000005", dtGL, 0, "", "", "0000"},
        {"0000000004", dtPC, 0, "", "C0C0", "0000"},
        {"0000000007", dtX470CAM, 0, "", "D096", "D096"},
        {"0000000011", dtDS, 1, "D", "D0D0", "D0D0"},
        {"0000000012", dtCDS, 1, "D", "D1D1", "D1D1"},
        {"0000000013", dtIM, 1, "M", "0102", "0102"},
        {"0000000015", dtMDS, 1, "O", "DCDC", "DCDC"},
        {"0000000016", dtDCU, 1, "O", "", ""},
        {"0000000017", dtACS, 1, "O", "C8C8", "C8C8"},
        {"0000000018", dtLIFT, 1, "O", "C4C4", "C4C4"},
        {"0000000019", dtTPC, 1, "O", "", ""},
        {"0000000014", dtIM, 2, "M", "0111", "0111"},
    };
    int n = 0;
    for (const auto &k : kinds) {
        // The running number is padded to seven digits, so the first key is DEV0000001; the update
        // check after the loop relies on that key.
        const QString id = QStringLiteral("DEV%1").arg(++n, 7, 10, QLatin1Char('0'));
        // Named buffers, because TDev keeps only pointers and a temporary would be gone before
        // Item reads it.
        const QByteArray idText = id.toLatin1();
        // Each top device at an address of its own, each member with a
        // name and an address of its own (the database holds them unique).
        const QByteArray ip = k.Level ? QByteArray("10.0.0.7") : "10.0.0." + QByteArray::number(n);
        const QByteArray name = "Unit " + QByteArray::number(n),
                         addr = QByteArray::number(n).rightJustified(2, '0');
        // No row has the key TOP0000001; a sub-device can be saved without its parent being there.
        TDev dev{idText.constData(),          name.constData(), ip.constData(),   k.Model, k.Level,
                 k.Level ? "TOP0000001" : "", k.GType,          addr.constData(), k.Unify, n};
        TDeviceItem item = Item(dev);
        item.FSoftVersion = QStringLiteral("1.2.3");
        item.FCDSInputAddr = QStringLiteral("1A-%1").arg(n);
        item.FExtendIMCount = n;
        // The two flags always hold opposite values, so a save or load that swapped their columns
        // would fail the comparison.
        item.FUsedDefGLTrans = n % 2;
        item.FUseDefEventUp = !(n % 2);
        // Neither 0 nor 1, so a status reduced to a yes/no value on its way through the table
        // would show.
        item.FOnline = 3;
        Biz.SaveOneDevItem(item);
        EXPECT_EQ(item.FUnifyAddr, QLatin1String(k.Read)) << k.Model;  // the save applies the rule too

        const auto back = Biz.GetDeviceByID(id);
        ASSERT_TRUE(back) << k.Model;
        EXPECT_EQ(back->FDeviceType, k.Type) << k.Model;
        EXPECT_EQ(back->FDevType, DeviceTypeText(k.Type));
        EXPECT_EQ(back->FUnifyAddr, QLatin1String(k.Read)) << k.Model;
        EXPECT_EQ(back->FDeviceName, item.FDeviceName);
        EXPECT_EQ(back->FIP, item.FIP);
        EXPECT_EQ(back->FIntIP, item.FIntIP);
        EXPECT_EQ(back->FModelID, item.FModelID);
        // The test never sets the model name, so it must have been filled in on reading.
        EXPECT_FALSE(back->FModelName.isEmpty());
        EXPECT_EQ(back->FDevLevel, k.Level);
        EXPECT_EQ(back->FParentID, item.FParentID);
        EXPECT_EQ(back->FGroupType, item.FGroupType);
        EXPECT_EQ(back->FDevAddr, item.FDevAddr);
        EXPECT_EQ(back->FDevIndex, n);
        EXPECT_EQ(back->FSoftVersion, item.FSoftVersion);
        EXPECT_EQ(back->FCDSInputAddr, item.FCDSInputAddr);
        EXPECT_EQ(back->FExtendIMCount, n);
        EXPECT_EQ(back->FUsedDefGLTrans, item.FUsedDefGLTrans);
        EXPECT_EQ(back->FUseDefEventUp, item.FUseDefEventUp);
        EXPECT_EQ(back->FIsExtendIM, k.Level == 2);
        EXPECT_EQ(back->FOnline, 3);
        EXPECT_TRUE(back->FEnabled);
        // Not set by the test either; the time has to come from the save.
        EXPECT_FALSE(back->FSYS_CreateTime.isNull());
        // The parameter table belongs to the model, not to the device row, so the expected value
        // is read from DM_DeviceModel.
        EXPECT_EQ(
            back->FParamTableID,
            Value("SELECT ParamTable FROM DM_DeviceModel WHERE ModelID = ?", {item.FModelID}).toString());
    }
    // Blank texts are NULL in the table: the top devices have no parent.
    EXPECT_EQ(Rows("DM_Device", "ParentID IS NULL"), 5);
    // Each row was given a software version and none a DS input, so a row matching either half
    // means a lost value or a blank text stored as something other than NULL.
    EXPECT_EQ(Rows("DM_Device", "SoftVersion IS NULL OR DSInputAddr IS NOT NULL"), 0);
    // An update keeps one row.
    auto again = Biz.GetDeviceByID(QStringLiteral("DEV0000001"));
    again->FDeviceName = QStringLiteral("Renamed");
    Biz.SaveOneDevItem(*again);
    // Still one row for each entry of kinds, so the second save of DEV0000001 updated its row
    // instead of adding one.
    EXPECT_EQ(Rows("DM_Device"), int(std::size(kinds)));
    EXPECT_EQ(Biz.GetDeviceByID(QStringLiteral("DEV0000001"))->FDeviceName, QStringLiteral("Renamed"));
    // A key without a row gives a null pointer, not an exception.
    EXPECT_EQ(Biz.GetDeviceByID(QStringLiteral("NOSUCH0001")), nullptr);
}

TEST_P(DMBizTest, ViewGroupLosesToTheDevicesOwn)
{
    // Model 0000000013 is a monitor model (group M); the device says D.
    Save({"DEV0000001", "Odd", "10.0.0.7", "0000000013", 1, "TOP0000001", "D", "1", "D0D0"});
    // The view carries two groups, GroupType from the model and the device's own; the item built
    // from it must take the latter.
    auto ds = Conn().OpenSQL("SELECT * FROM View_DM_Device");
    EXPECT_EQ(ds->FieldByName("GroupType")->AsString(), QStringLiteral("M"));
    TDeviceItem item;
    item.BuildFromDataSet(*ds);
    EXPECT_EQ(item.FGroupType, QStringLiteral("D"));
    // A data set without a listed column is refused.
    auto partial = Conn().OpenSQL("SELECT DeviceID FROM DM_Device");
    EXPECT_THROW(item.BuildFromDataSet(*partial), EDatabaseError);
}

TEST_P(DMBizTest, ProjectIsCreatedOnceWithDefaults)
{
    ASSERT_TRUE(SetSysIP(QStringLiteral("192.168.1.241")));
    const TProjectInfo p = Biz.GetProjectInfo();
    EXPECT_EQ(p.IP, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(p.ProjectName, APP_DM_Label_DefProjectName);
    EXPECT_EQ(p.DefGLInput, QStringLiteral("00"));
    // The guard-unit and event slots are checked at one end each, index 0 and index 7; both start
    // at 255.
    EXPECT_EQ(p.GL[0], 255);
    EXPECT_EQ(p.EventUpIP[7], 255);
    EXPECT_EQ(p.SystemType, stRW);
    // The first call created the row; this second one must find it and not add another.
    Biz.GetProjectInfo();
    EXPECT_EQ(Rows("DM_Project"), 1);
    EXPECT_EQ(Value("SELECT IntIP FROM DM_Project").toLongLong(), (192LL << 24) + (168 << 16) + (1 << 8) + 1);
    // The system IP is not part of the test database, so it has to be put back for the tests that
    // follow.
    SetSysIP(QString::fromLatin1(kDefaultSysIP));

    TProjectInfo q = p;
    q.ProjectName = QStringLiteral("Tower");
    q.Description = QStringLiteral("North");
    q.GL[2] = 250;
    q.EventUpIP[3] = 241;
    // GQ has no text of its own in the project row: it is stored as "All" and comes back as stAll,
    // which the checks below expect.
    q.SystemType = stGQ;
    Biz.SaveProjectInfo(q);
    const TProjectInfo r = Biz.GetProjectInfo();
    EXPECT_EQ(r.ProjectName, q.ProjectName);
    EXPECT_EQ(r.Description, q.Description);
    EXPECT_TRUE(r.Mark.isEmpty());
    EXPECT_EQ(r.GL[2], 250);
    EXPECT_EQ(r.EventUpIP[3], 241);
    EXPECT_EQ(r.SystemType, stAll);
    EXPECT_EQ(Value("SELECT SysType FROM DM_Project").toString(), QStringLiteral("All"));
    // M7 does have its own text and so survives the round trip.
    q.SystemType = stM7;
    Biz.SaveProjectInfo(q);
    EXPECT_EQ(Biz.GetProjectInfo().SystemType, stM7);
    EXPECT_EQ(Rows("DM_Project"), 1);
}

TEST_P(DMBizTest, DisablingADeviceDisablesEverythingBelowIt)
{
    Tree();
    // The whole item is loaded and saved back, so Enabled is the one value that changes in this
    // save.
    TDeviceItem im = *Biz.GetDeviceByID(QStringLiteral("IM00000001"));
    im.FEnabled = false;
    Biz.SaveOneDevItem(im);
    EXPECT_FALSE(Enabled("EX00000001"));
    EXPECT_FALSE(Enabled("EX00000002"));
    // This extended monitor hangs below 0101, the sibling, so disabling 0102 must not reach it.
    EXPECT_TRUE(Enabled("EX00000003"));
    EXPECT_TRUE(Enabled("IM00000002"));

    TDeviceItem top = *Biz.GetDeviceByID(QStringLiteral("IPC0000001"));
    top.FEnabled = false;
    Biz.SaveOneDevItem(top);
    // EX00000003 is two levels below the controller, by way of IM00000002, so the cascade has to
    // go past the direct members.
    for (const char *id : {"DS00000001", "IM00000002", "EX00000003"})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled("GL00000001"));
}

TEST_P(DMBizTest, ChangeDeleteClearAndOnline)
{
    Tree();
    Biz.ChangeSubIP(QStringLiteral("IPC0000001"), QStringLiteral("10.0.1.7"));
    // Two door stations, two monitors and three extended monitors make seven; the disabled Back
    // Door is moved as well.
    EXPECT_EQ(Rows("DM_Device", "IP = '10.0.1.7'"), 7);  // members and extended monitors
    // The numeric address must be changed together with the text in the same rows.
    EXPECT_EQ(Rows("DM_Device", "IP = '10.0.1.7' AND IntIP = ?", {IPToIntIP("10.0.1.7")}), 7);
    // The controller's own row is left alone: ChangeSubIP moves what is below a device, not the
    // device.
    EXPECT_EQ(Value("SELECT IP FROM DM_Device WHERE DeviceID = 'IPC0000001'").toString(),
              QStringLiteral("10.0.0.7"));

    Biz.SetDeviceOnline(QStringLiteral("GL00000001"), 2);
    EXPECT_EQ(Biz.GetDeviceByID(QStringLiteral("GL00000001"))->FOnline, 2);

    Biz.DeleteDevice(QStringLiteral("DS00000002"));
    EXPECT_EQ(Rows("DM_Device", "DeviceID = 'DS00000002'"), 0);
    // Removes the extended monitors below 0102 but keeps the monitor itself, unlike DeleteDevice
    // above.
    Biz.DeleteSubDevice(QStringLiteral("IM00000001"));
    EXPECT_EQ(Rows("DM_Device", "ParentID = 'IM00000001'"), 0);
    EXPECT_EQ(Rows("DM_Device", "DeviceID = 'IM00000001'"), 1);
    // The monitor 0101 still has EX00000003 below it. That row's parent is the monitor and not the
    // controller, so deleting the direct members alone would leave it behind.
    Biz.DeleteSubDevice(QStringLiteral("IPC0000001"));
    EXPECT_EQ(Rows("DM_Device", "DeviceID = 'EX00000003'"), 0);  // no orphans left
    EXPECT_EQ(Rows("DM_Device", "ParentID = 'IPC0000001'"), 0);

    // Gives the button table a row, as the insert below does for the parameter table, so that
    // ClearAll has something to remove from each of the three tables.
    Biz.UpdateButtonCall(QStringLiteral("GL00000001"), 1, QStringLiteral("10.0.0.7"), QStringLiteral("C0C0"));
    Conn().ExecSQL(
        "INSERT INTO DM_DeviceParam (ValueID, DeviceID, ParamID, ParamValue) VALUES ('V1', 'GL00000001', "
        "'001000020P', '60')");
    Biz.ClearAll();
    // Counts cannot be negative, so a sum of zero means that all three tables are empty.
    EXPECT_EQ(Rows("DM_Device") + Rows("DM_BtnCallTable") + Rows("DM_DeviceParam"), 0);
    // The model catalogue is not device data and must survive the clearing.
    EXPECT_GT(Rows("DM_DeviceModel"), 0);
}

TEST_P(DMBizTest, SaveDeviceListAndLookups)
{
    TDeviceNameList list;
    // Both items go in under the same key, since a sub-device shares its parent's IP; the list has
    // to keep both. It also takes over ownership of them.
    for (const TDev &d :
         {TDev{"IPC0000001", "Block A", "10.0.0.7", "0000000003", 0, "", "", "", ""},
          TDev{"DS00000001", "Gate", "10.0.0.7", "0000000011", 1, "IPC0000001", "D", "1", "D0D0"}})
        list.Add(QLatin1String(d.IP), std::make_unique<TDeviceItem>(Item(d)));
    Biz.SaveDeviceList(list);
    EXPECT_EQ(Rows("DM_Device"), 2);
    Set("DS00000001", "CDSInputAddr", "1A-2B");

    // The IP alone matches two devices and the two bytes decide. The controller was given no
    // unified address, so finding it under C0C0 below relies on the save having filled that in.
    EXPECT_EQ(Biz.GetDeviceByAddr("10.0.0.7", ByteString("\xD0\xD0", 2))->FDeviceID,
              QStringLiteral("DS00000001"));
    EXPECT_EQ(Biz.GetDeviceByAddr("10.0.0.7", ByteString("\xC0\xC0", 2))->FDeviceID,
              QStringLiteral("IPC0000001"));
    EXPECT_EQ(Biz.GetDeviceByDevAddr("10.0.0.7", "1")->FDeviceID, QStringLiteral("DS00000001"));
    EXPECT_EQ(Biz.GetDeviceByInput("1A-2B")->FDeviceID, QStringLiteral("DS00000001"));
    EXPECT_EQ(Biz.GetIPC("10.0.0.7")->FDeviceID, QStringLiteral("IPC0000001"));
    // From here the lookups by address, device address and input must no longer find the gate,
    // while the lookup by key still does.
    Set("DS00000001", "Enabled", 0);
    EXPECT_EQ(Biz.GetDeviceByAddr("10.0.0.7", ByteString("\xD0\xD0", 2)), nullptr);
    EXPECT_EQ(Biz.GetDeviceByDevAddr("10.0.0.7", "1"), nullptr);
    EXPECT_EQ(Biz.GetDeviceByInput("1A-2B"), nullptr);
    EXPECT_TRUE(Biz.GetDeviceByID("DS00000001"));  // enabled or not
    EXPECT_EQ(Biz.GetIPC("10.0.0.8"), nullptr);
}

TEST_P(DMBizTest, DeviceLists)
{
    Tree();
    EXPECT_EQ(Names(Biz.LoadAllDev()),
              QStringList({"Block A", "Flat 0101", "Flat 0102", "Flat 0102-2", "Flat 0102-1", "Flat 0101-1",
                           "Main Gate 1", "Camera", "Block B Gate", "Console", "Guard"}));
    EXPECT_EQ(Keys(Biz.LoadTopDeviceToList(false)),
              QStringList({"10.0.0.7", "10.0.0.8", "10.0.0.241", "10.0.0.250"}));
    const TDeviceNameList all = Biz.LoadTopDeviceToList(true);
    EXPECT_EQ(Names(all), QStringList({"Block A", "Camera", "Block B", "Console", "Guard"}));
    EXPECT_EQ(all.Find(QStringLiteral("10.0.0.9"))->FDeviceName, QStringLiteral("Block B"));
    EXPECT_EQ(Names(Biz.LoadTopHotDeviceToList()), QStringList({"Block A"}));
    EXPECT_EQ(Names(Biz.LoadGLandPC()), QStringList({"Console", "Guard"}));
    EXPECT_EQ(Names(Biz.LoadGLandPCList()), QStringList({"Console", "Guard"}));
    EXPECT_EQ(Names(Biz.LoadCamera()), QStringList({"Camera"}));
    // Controllers and the camera are no call targets. Extended monitors are, and so is the gate of
    // the disabled Block B.
    EXPECT_EQ(Names(Biz.GetCallableDevice()),
              QStringList({"Flat 0101", "Flat 0102", "Flat 0102-2", "Flat 0102-1", "Flat 0101-1",
                           "Main Gate 1", "Block B Gate", "Console", "Guard"}));
    // Main Gate 1 is the one device of the tree with a CDS input address.
    EXPECT_EQ(Names(Biz.LoadCommonCallDevice()), QStringList({"Main Gate 1"}));

    // Door stations of enabled parents, found by a part of the name without case.
    EXPECT_EQ(Names(Biz.LoadAllDSs(QString())), QStringList({"Main Gate 1"}));
    // "Block B Gate" contains the text as well, but its parent is disabled, so a single hit
    // remains. The lower-case search text still finds "Main Gate 1".
    const TDeviceNameList gates = Biz.LoadAllDSs(QStringLiteral("gate"));
    ASSERT_EQ(gates.Count(), 1);
    EXPECT_EQ(gates.Items(0)->FParentName, QStringLiteral("Block A"));
    EXPECT_EQ(gates.Items(0)->GetDeviceName2(), QStringLiteral("Main Gate 1 (Block A)"));
    EXPECT_EQ(Biz.LoadAllDSs(QStringLiteral("%")).Count(), 0);  // a literal, not a wildcard
    // The order fits index first, then key: EX00000001, EX00000003 and IM00000001 have index 1,
    // EX00000002 and IM00000002 have index 2.
    EXPECT_EQ(Names(Biz.LoadIMs("10.0.0.7", QString())),
              QStringList({"Flat 0102-1", "Flat 0101-1", "Flat 0102", "Flat 0102-2", "Flat 0101"}));
    EXPECT_EQ(Names(Biz.LoadIMs("10.0.0.7", QStringLiteral("-2"))), QStringList({"Flat 0102-2"}));

    // All members by index; enabled ones by address text.
    const TDeviceNameList ds = Biz.LoadSubDevices("D", "IPC0000001", true);
    // With true as the last argument the disabled Back Door is included.
    EXPECT_EQ(Names(ds), QStringList({"Main Gate 1", "Back Door"}));
    EXPECT_EQ(Keys(ds), QStringList({"1", "2"}));
    // The last argument changes the order too: false sorts by address, 0101 before 0102, while
    // true in the next check sorts by index, which reverses them.
    EXPECT_EQ(Names(Biz.LoadSubDevices("M", "IPC0000001", false)), QStringList({"Flat 0101", "Flat 0102"}));
    EXPECT_EQ(Names(Biz.LoadSubDevices("M", "IPC0000001", true)), QStringList({"Flat 0102", "Flat 0101"}));
    EXPECT_EQ(Biz.LoadSubDevices("D", "IPC0000002", false).Count(), 0);  // parent disabled
    // Enabled direct members of all groups by index; the extended monitors belong to the monitors
    // and are left out.
    EXPECT_EQ(Names(Biz.LoadSubDevices2("IPC0000001")),
              QStringList({"Main Gate 1", "Flat 0102", "Flat 0101"}));
    // Asked by IP instead of parent, so the extended monitors appear as well, because they share
    // the controller's address.
    EXPECT_EQ(
        Names(Biz.LoadSubDevices3("10.0.0.7")),
        QStringList({"Main Gate 1", "Flat 0102-1", "Flat 0101-1", "Flat 0102", "Flat 0102-2", "Flat 0101"}));
    EXPECT_EQ(Names(Biz.LoadSubIMs("IM00000001")), QStringList({"Flat 0102-1", "Flat 0102-2"}));
    // The controller is the grandparent of these devices, so the query has to go through the
    // monitors; the one below 0101 comes first.
    EXPECT_EQ(Names(Biz.LoadIPCSubIMs("IPC0000001")),
              QStringList({"Flat 0101-1", "Flat 0102-1", "Flat 0102-2"}));

    auto view = Biz.GetSubDeviceData("D", "IPC0000001", false);
    EXPECT_EQ(Column(*view, "DeviceName"), QStringList({"Main Gate 1"}));
    // ModelName tells the two sources apart: this data set comes with the model's columns, while
    // GetSubDeviceData2 below returns one without them.
    EXPECT_TRUE(view->FindField("ModelName"));
    auto table = Biz.GetSubDeviceData2("D", "IPC0000001", true);
    EXPECT_EQ(Column(*table, "DeviceName"), QStringList({"Main Gate 1", "Back Door"}));
    EXPECT_FALSE(table->FindField("ModelName"));
    auto tops = Biz.GetSubDeviceData2("", "", true);  // an empty parent is NULL
    EXPECT_EQ(tops->RecordCount(), 0);                // top devices have no group
    auto ims = Biz.GetSubIMData("IM00000001");
    EXPECT_EQ(Column(*ims, "DeviceName"), QStringList({"Flat 0102-1", "Flat 0102-2"}));
}

TEST_P(DMBizTest, Counts)
{
    Tree();
    // Two door stations and two monitors. The disabled Back Door counts, the extended monitors do
    // not.
    EXPECT_EQ(Biz.GetSubDevCount("IPC0000001"), 4);
    EXPECT_EQ(Biz.GetSubDevCount("NOSUCH0001"), 0);
    EXPECT_EQ(Biz.GetDSCount(), 2);  // Block B Gate counts: enabled itself
    EXPECT_EQ(Biz.GetGLCount(), 1);
    // Two monitors and three extended ones, all enabled.
    EXPECT_EQ(Biz.GetIMCount(), 5);
    EXPECT_EQ(Biz.GetPCCount(), 1);
    // Block A alone, since Block B is disabled.
    EXPECT_EQ(Biz.GetIPCCount(), 1);
    EXPECT_EQ(Biz.GetOtherCount(), 1);  // the camera
    // Without a model the device has no known type, and such a device must be counted among the
    // others.
    Save({"XX00000001", "No model", "10.0.0.20", "", 0, "", "", "", ""});
    EXPECT_EQ(Biz.GetOtherCount(), 2);
}

TEST_P(DMBizTest, InputAndAddressChecks)
{
    Tree();
    // The checks return their refusal and leave the box to the window.
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // A null Error means the input is accepted. Eight characters pass and nine are too long; lower
    // case and the letter K are refused as characters; a second dash is a fault of form even when
    // the length is fine.
    const struct {
        const char *Input;
        const QString *Error;
    } codes[] = {
        {"1A-2B", nullptr},
        {"", nullptr},
        {"12345678", nullptr},
        {"1a", &APP_DM_Tip_CDSInputCharError},
        {"K1", &APP_DM_Tip_CDSInputCharError},
        {"1-2-3", &APP_DM_Tip_CDSInputError},
        {"123456789", &APP_DM_Tip_CDSInputLenError},
        {"12-3-4", &APP_DM_Tip_CDSInputError},
    };
    for (const auto &c : codes)
        EXPECT_EQ(TDM_BizObject::CheckInputStr(QLatin1String(c.Input)), c.Error ? *c.Error : QString())
            << c.Input;

    // CDS inputs: used by an enabled device, or the project's default GL input.
    EXPECT_EQ(Biz.CheckCDSInput("IM00000001", "1A-2B"), APP_DM_Tip_CDSInputExist);
    // The device holding the input is left out of the search, so an unchanged value can be saved
    // again.
    EXPECT_EQ(Biz.CheckCDSInput("DS00000001", "1A-2B"), QString());
    // No device uses 00; it is the default guard-unit input that a new project gets.
    EXPECT_EQ(Biz.CheckCDSInput("IM00000001", "00"), APP_DM_Tip_CDSInputExist);
    // The key "Root" is exempt from the comparison with the project's default, but not from that
    // with the devices, as the next check shows.
    EXPECT_EQ(Biz.CheckCDSInput("Root", "00"), QString());
    EXPECT_EQ(Biz.CheckCDSInput("Root", "1A-2B"), APP_DM_Tip_CDSInputExist);
    Set("DS00000001", "Enabled", 0);
    EXPECT_EQ(Biz.CheckCDSInput("IM00000001", "1A-2B"), QString());
    Set("DS00000001", "Enabled", 1);

    // DS inputs within one parent; without a parent among the top devices.
    EXPECT_EQ(Biz.CheckDSInput("IPC0000001", "IM00000002", "12"), APP_DM_Tip_DSInputExist);
    // The same input 12 is free here, because its holder belongs to the other controller.
    EXPECT_EQ(Biz.CheckDSInput("IPC0000002", "DS00000003", "12"), QString());
    Set("GL00000001", "DSInputAddr", "77");
    // A blank parent means the top devices, where the guard unit now has 77; below a controller,
    // in the next check, the same value is free.
    EXPECT_EQ(Biz.CheckDSInput("", "PC00000001", "77"), APP_DM_Tip_DSInputExist);
    EXPECT_EQ(Biz.CheckDSInput("IPC0000001", "DS00000001", "77"), QString());

    EXPECT_EQ(Biz.CheckIPInputStr("PC00000001", "1-2"), APP_DM_Tip_IPInputCharError);
    // Four characters are too many, while the two of "02" are accepted; a blank input is allowed.
    EXPECT_EQ(Biz.CheckIPInputStr("PC00000001", "1234"), APP_DM_Tip_IPInputLenError);
    EXPECT_EQ(Biz.CheckIPInputStr("PC00000001", ""), QString());
    EXPECT_EQ(Biz.CheckIPInputStr("PC00000001", "02"), APP_DM_Tip_IPInputExist);
    // Again the device's own value is no conflict.
    EXPECT_EQ(Biz.CheckIPInputStr("GL00000001", "02"), QString());
    EXPECT_EQ(Biz.CheckIPInputStr("PC00000001", "03"), QString());  // Block B is disabled

    // Too short, too long, not decimal and empty: a monitor address is exactly four decimal
    // digits.
    for (const char *addr : {"123", "12345", "12A4", ""})
        EXPECT_EQ(TDM_BizObject::CheckIMAddress(QLatin1String(addr)), APP_DM_tip_InvalidDevAddr) << addr;
    EXPECT_EQ(TDM_BizObject::CheckIMAddress("0102"), QString());
    EXPECT_TRUE(ui.Boxes.isEmpty()) << ui.BoxTexts().join(QLatin1String(" | ")).toStdString();

    // Looks at the direct members only, so an address used by an extended monitor is reported as
    // free in the next check.
    EXPECT_TRUE(Biz.CheckIMAddrExist("IPC0000001", "0101"));
    EXPECT_FALSE(Biz.CheckIMAddrExist("IPC0000001", "0111"));  // that one is an extended monitor
    // 0111 belongs to an extended monitor below IM00000001. It is taken when asked for another
    // monitor of the same controller, but not when asked for IM00000001 itself or for a different
    // controller.
    EXPECT_TRUE(Biz.CheckExtendIMAddrExist("IPC0000001", "IM00000002", "0111"));
    EXPECT_FALSE(Biz.CheckExtendIMAddrExist("IPC0000001", "IM00000001", "0111"));
    EXPECT_FALSE(Biz.CheckExtendIMAddrExist("IPC0000002", "IM00000002", "0111"));
}

TEST_P(DMBizTest, ModelsAndIcons)
{
    // A series other than RW and M7, under a name that sorts before the catalogue's, so it shows
    // both the filter and the order.
    Conn().ExecSQL(
        "INSERT INTO DM_DeviceModel (ModelID, ModelNo, ModelName, DevLevel, SysType, DevType) VALUES "
        "('MODELPX001', 'PX1', 'AA-PX', 0, 'PX', 'IPC-DS')");
    // The parent is given in ParentID3, so LoadSubModel has to look beyond a model's first parent
    // column to find it.
    Conn().ExecSQL(
        "INSERT INTO DM_DeviceModel (ModelID, ModelNo, ModelName, DevLevel, ParentID3, GroupType, DevType) "
        "VALUES ('MODELSUB01', 'ZZ1', 'Sub', 1, 'MODELPX001', 'D', 'DS')");
    // Takes the data set pointer by value, which keeps the data set alive while Column reads it.
    auto names = [](TDMDataSetPtr ds) { return Column(*ds, "ModelName"); };
    const QStringList rw = names(Biz.LoadTopModel(stRW));
    const QStringList m7 = names(Biz.LoadTopModel(stM7));
    const QStringList any = names(Biz.LoadTopModel(stAll));
    EXPECT_TRUE(rw.contains("NV-R58") && m7.contains("NV-R58"));  // "All" is in both series
    EXPECT_TRUE(rw.contains("QV-R10") && !rw.contains("QV-M10") && !rw.contains("AA-PX"));
    EXPECT_TRUE(m7.contains("QV-M10") && !m7.contains("QV-R10"));
    EXPECT_EQ(any.first(), QStringLiteral("AA-PX"));  // ordered by name
    // PX is not filtered for: it gives the same list as stAll.
    EXPECT_EQ(names(Biz.LoadTopModel(stPX)), any);
    EXPECT_EQ(names(Biz.LoadSubModel("MODELPX001", "D")), QStringList({"Sub"}));
    EXPECT_EQ(names(Biz.LoadSubModel("0000000003", "M")), QStringList({"QV-IM1M"}));
    // Models 0000000015 to 0000000019: MDS, DCU, ACS, LIFT and TPC.
    EXPECT_EQ(names(Biz.LoadSubModel("0000000003", "O")).size(), 5);

    EXPECT_EQ(Biz.GetModelDevType("0000000005"), QStringLiteral("GL"));
    EXPECT_EQ(Biz.GetModelDevType("NOSUCH0001"), QString());
    EXPECT_EQ(Biz.GetModelIDByName("NV-R58", 0), QStringLiteral("0000000005"));
    // The level is part of the search: the name exists, but at level 0, so level 1 gives an empty
    // key.
    EXPECT_EQ(Biz.GetModelIDByName("NV-R58", 1), QString());
    // Names compare without regard to case. The second argument is the key to leave out of the
    // search, so the model's own name is no conflict in the next check, and a blank key leaves out
    // none.
    EXPECT_TRUE(Biz.CheckModelNameExist("nv-r58", "MODELPX001"));
    EXPECT_FALSE(Biz.CheckModelNameExist("NV-R58", "0000000005"));
    EXPECT_TRUE(Biz.CheckModelNoExist("px1", ""));
    EXPECT_FALSE(Biz.CheckModelNoExist("PX9", ""));
    // No device has this model yet; the save in the next line changes the answer.
    EXPECT_FALSE(Biz.CheckModelUse("0000000005"));
    Save({"GL00000001", "Guard", "10.0.0.250", "0000000005", 0, "", "", "", ""});
    EXPECT_TRUE(Biz.CheckModelUse("0000000005"));
    EXPECT_TRUE(Biz.CheckParamTableUse("000TD00003"));
    EXPECT_FALSE(Biz.CheckParamTableUse("NOSUCH0001"));

    // Inserted in reverse, so the expected order below has to come from the loader. One image is
    // NULL and the other starts with a byte above 0x7F, which would not survive being treated as
    // plain text.
    Conn().ExecSQL(
        "INSERT INTO DM_DeviceIcon (IconID, IconNo, IconName, ImageData32) VALUES ('ICON000002', '2', "
        "'Gate', ?), ('ICON000001', '1', 'Flat', NULL)",
        {QByteArray("\x89PNG", 4)});
    auto icons = Biz.LoadDeviceIcons();
    EXPECT_EQ(Column(*icons, "IconName"), QStringList({"Flat", "Gate"}));
    icons->Last();
    EXPECT_EQ(icons->FieldByName("ImageData32")->AsBytes(), QByteArray("\x89PNG", 4));
    EXPECT_TRUE(Biz.CheckIconNameExist("GATE", "ICON000001"));
    EXPECT_FALSE(Biz.CheckIconNameExist("Gate", "ICON000002"));
    EXPECT_TRUE(Biz.CheckIconNoExist("1", "ICON000002"));
    EXPECT_FALSE(Biz.CheckIconUse("ICON000001"));
    // An icon counts as used as soon as a model refers to it.
    Conn().ExecSQL("UPDATE DM_DeviceModel SET IconID = 'ICON000001' WHERE ModelID = '0000000004'");
    EXPECT_TRUE(Biz.CheckIconUse("ICON000001"));
}

TEST_P(DMBizTest, ParameterDefinitionsAndStoredValues)
{
    Biz.LoadParamDefineTable();
    Biz.LoadParamDefineTable();  // a reload replaces, never doubles
    ASSERT_EQ(Tables.TableCount(), 4);
    EXPECT_EQ(Tables.Tables(0)->TableID, QStringLiteral("000TD00001"));
    // NULL bounds and default: range 0..0 and default -1.
    const TDeviceParamItem *count = Tables.FindParamItemByIndex("000TD00003", 27);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->FParamNo, QStringLiteral("CallCount"));
    EXPECT_EQ(count->FMinValue, QVariant(qint64(0)));
    EXPECT_EQ(count->FMaxValue, QVariant(qint64(0)));
    EXPECT_EQ(count->FDefaultValue, QVariant(qint64(-1)));
    EXPECT_TRUE(count->FParamReadOnly);
    // Both the table's name and the parameter's number are found without regard to case.
    const TDeviceParamItem *wait = Tables.FindParamItemByNo("gl", "callwaittime");
    EXPECT_EQ(wait->FParamLen, 2);
    EXPECT_EQ(wait->FMaxValue, QVariant(qint64(600)));
    // One above the maximum of 600, the smallest value that has to be refused.
    EXPECT_THROW(wait->PCValueToDeviceValue(601), EParamRangeError);
    const TDeviceParamItem *model = Tables.FindParamItemByIndex("000TD00003", 2);
    EXPECT_EQ(model->FParamType, ptChar);
    // The default of a text parameter stays a text and is not turned into a number.
    EXPECT_EQ(Tables.FindParamItemByIndex("000TD00003", 4)->FDefaultValue,
              QVariant(QStringLiteral("00.00.00")));
    EXPECT_EQ(Tables.FindParamItemByIndex("000TD00003", 8)->FDefaultValue,
              QVariant(QStringLiteral("2011-01-01")));
    EXPECT_EQ(Biz.LoadParamDefine()->RecordCount(), 4);

    Save({"GL00000001", "Guard", "10.0.0.250", "0000000005", 0, "", "", "", ""});
    const auto gl = Biz.GetDeviceByID("GL00000001");
    // Index 29 of the guard unit's table is IMRingNum, an integer.
    EXPECT_FALSE(Biz.GetDeviceParamValueExist("GL00000001", 29));
    // Nothing is stored for this parameter, so the caller's default comes back as it is.
    EXPECT_EQ(Biz.GetDeviceParamValueByIndex("GL00000001", 29, 4), QVariant(4));
    EXPECT_EQ(Biz.GetDeviceParamDispValueByIndex("GL00000001", 29, "-"), QVariant("-"));
    Biz.SetDeviceParamValueByIndex(*gl, 29, 3);
    // The second write must update the row of the first, which the row count checks.
    Biz.SetDeviceParamValueByIndex(*gl, 29, 2);
    EXPECT_EQ(Rows("DM_DeviceParam"), 1);
    EXPECT_EQ(Value("SELECT ParamValue FROM DM_DeviceParam").toString(), QStringLiteral("2"));
    EXPECT_TRUE(Biz.GetDeviceParamValueExist("GL00000001", 29));
    // The table holds the text "2"; reading converts it by the parameter's type, here to a 64-bit
    // integer.
    EXPECT_EQ(Biz.GetDeviceParamValueByIndex("GL00000001", 29, 4), QVariant(qint64(2)));
    EXPECT_EQ(Biz.GetDeviceParamValue("GL00000001", "IMRingNum", 4), QVariant(qint64(2)));

    // Display texts in the current language.
    SetCurrLanguageIndex(Languages().IndexOfCode(QStringLiteral("ENU")));
    TDeviceParamItem *ring = Tables.FindParamItemByIndex("000TD00003", 29);
    // The display texts are added to the definitions in memory, not to the database, so they last
    // until the definitions are loaded again.
    ring->AddDispValue("ENU", 1, "Off");
    ring->AddDispValue("ENU", 2, "On");
    // A value with a display text is shown as "value - text"; the 5 stored further down has none
    // and is shown bare.
    EXPECT_EQ(Biz.GetDeviceParamDispValueByIndex("GL00000001", 29, "-"), QVariant("2 - On"));
    EXPECT_EQ(Biz.GetDeviceParamDispValue("GL00000001", "IMRingNum", "-"), QVariant("2 - On"));
    Biz.SetDeviceParamValueByIndex(*gl, 29, QStringLiteral("5"));
    EXPECT_EQ(Biz.GetDeviceParamDispValueByIndex("GL00000001", 29, "-"), QVariant("5"));

    // Text values, and a parameter the device's table lacks: nothing stored.
    Biz.SetDeviceParamValueByIndex(*gl, 13, QStringLiteral("North Tower"));
    EXPECT_EQ(Biz.GetDeviceParamValueByIndex("GL00000001", 13, QString()), QVariant("North Tower"));
    EXPECT_EQ(Biz.GetDeviceParamDispValueByIndex("GL00000001", 13, QString()), QVariant("North Tower"));
    // Index 171 is not in the guard unit's table, so the call stores nothing; the two rows are
    // those of parameters 29 and 13.
    Biz.SetDeviceParamValueByIndex(*gl, 171, 1);
    EXPECT_EQ(Rows("DM_DeviceParam"), 2);
    // A stored integer that is no number fails the conversion.
    Conn().ExecSQL("UPDATE DM_DeviceParam SET ParamValue = 'x' WHERE ParamID = '001000020T'");
    EXPECT_THROW(Biz.GetDeviceParamValueByIndex("GL00000001", 29, 4), EConvertError);
}

TEST_P(DMBizTest, LocalCallTableFollowsEnabledMonitorsWithInputs)
{
    Tree();
    // Turns each row into one text of input, unified address, group, extended flag and count. In
    // "12 0111 M 1 2" the extended monitor shows its parent's input 12 and its parent's count 2,
    // since its own row has neither.
    auto rows = [this] {
        QStringList out;
        auto ds = Biz.LoadLocalCallTable("10.0.0.7");
        for (ds->First(); !ds->Eof(); ds->Next())
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(ds->FieldByName("DSInput")->AsString(), ds->FieldByName("UnifyAddr")->AsString(),
                            ds->FieldByName("GType")->AsString())
                       .arg(ds->FieldByName("IsExtendIM")->AsInteger())
                       .arg(ds->FieldByName("EIMCount")->AsInteger());
        return out;
    };
    // Monitor 0102 has input 12: its extended monitors follow it directly;
    // those of 0101 (no input) are not in the table.
    EXPECT_EQ(rows(), QStringList({"12 0102 M 0 2", "12 0111 M 1 2", "12 0112 M 1 2", "90 D0D0 D 0 0"}));
    // Written past the business object, so the extended monitors stay enabled themselves; they
    // must still leave the table together with their monitor.
    Set("IM00000001", "Enabled", 0);
    EXPECT_EQ(rows(), QStringList({"90 D0D0 D 0 0"}));
}

TEST_P(DMBizTest, IPAndButtonCallTables)
{
    Tree();
    auto ip = Biz.LoadIPCallTable();
    // Block A and the guard unit; Block B's input 03 is missing because it is disabled.
    EXPECT_EQ(Column(*ip, "IPInputAddr"), QStringList({"01", "02"}));
    EXPECT_EQ(Column(*ip, "ModelName"), QStringList({"QV-M10", "NV-R58"}));

    // Button 2 is stored before button 1, so the order 1, 2, 3 expected below must come from
    // sorting by index.
    Biz.UpdateButtonCall("GL00000001", 2, "10.0.0.7", "D0D0");
    Biz.UpdateButtonCall("GL00000001", 1, "10.0.0.7", "0102");
    Biz.UpdateButtonCall("GL00000001", 1, "10.0.0.7", "0101");  // an update, not a second row
    // No device has this address. The row is stored all the same and shows blank target columns.
    Biz.UpdateButtonCall("GL00000001", 3, "10.0.0.99", "D0D0");
    EXPECT_EQ(Rows("DM_BtnCallTable"), 3);
    auto buttons = Biz.LoadButtonCallTable("GL00000001");
    EXPECT_EQ(Column(*buttons, "BtnIndex"), QStringList({"1", "2", "3"}));
    // The row holds just an IP and a unified address; the target's name, key and model are looked
    // up from them on loading.
    EXPECT_EQ(Column(*buttons, "DeviceName"), QStringList({"Flat 0101", "Main Gate 1", ""}));
    EXPECT_EQ(Column(*buttons, "DeviceID2"), QStringList({"IM00000002", "DS00000001", ""}));
    EXPECT_EQ(Column(*buttons, "DevAddr2"), QStringList({"0101", "1", ""}));
    EXPECT_EQ(Column(*buttons, "ModelName"), QStringList({"QV-IM1M", "QV-DS1", ""}));

    // The button asked about is left out of the search: button 2 already calls D0D0, which matters
    // for button 5 but not for button 2 itself. Buttons of another device do not count either.
    EXPECT_TRUE(Biz.CheckButtonDeviceUsed("GL00000001", 5, "10.0.0.7", "D0D0"));
    EXPECT_FALSE(Biz.CheckButtonDeviceUsed("GL00000001", 2, "10.0.0.7", "D0D0"));
    EXPECT_FALSE(Biz.CheckButtonDeviceUsed("PC00000001", 5, "10.0.0.7", "D0D0"));

    Biz.DeleteDevice("DS00000001");  // the row stays, without a target
    // The table has to be loaded again; the targets are resolved at that moment, and button 2 now
    // has none.
    buttons = Biz.LoadButtonCallTable("GL00000001");
    EXPECT_EQ(Column(*buttons, "DeviceName"), QStringList({"Flat 0101", "", ""}));
    // A blank IP removes the button's row, and so does the blank unified address in the next line,
    // which leaves button 1.
    Biz.UpdateButtonCall("GL00000001", 2, "", "D0D0");
    Biz.UpdateButtonCall("GL00000001", 3, "10.0.0.99", "");
    EXPECT_EQ(Column(*Biz.LoadButtonCallTable("GL00000001"), "BtnIndex"), QStringList({"1"}));
}

// Without this line the parameterized tests above would not run; it creates each of them once per
// engine, with DbEngineName supplying the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, DMBizTest, QUORVIN_DB_ENGINES, DbEngineName);
