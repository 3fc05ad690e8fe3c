// The device-management sender against simulated intercom devices on
// loopback: parameters, the four call tables, the online question and
// state, the model checks, "Find This Device" and the test tip.
#include "dbconnection.h"
#include "dbtestenv.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "dmschema.h"
#include "intercom_catalogue.h"
#include "nettest_support.h"
#include "sysipconfig.h"

#include <deque>
#include <functional>
#include <map>

namespace {

// Spaces are dropped before decoding and each pair of digits gives one byte, so "0078" becomes the
// two bytes 00 78. The leading zeros matter, because the tests compare length as well as value.
ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Unit addresses are two raw bytes. The device records further down name the same units as text,
// "C0C0" and "D0D0".
const ByteString kIPU = Hex("C0C0");
const ByteString kDS1 = Hex("D0D0");

// Table rows are held by owning pointers, so two lists cannot be compared directly. Packing each
// row in order lets a test compare contents, row order and row count in one step.
std::vector<ByteString> Packed(const TTableRowList &rows)
{
    std::vector<ByteString> out;
    for (const auto &r : rows)
        out.push_back(r->GetPackData());
    return out;
}

// Fixture that puts the sender between a PC endpoint, a fresh SQLite test database and simulated
// intercoms. The sender reaches devices through FPc and stores or looks up records through FBiz,
// so a test can check one action from three sides: its return value, the simulated unit's state
// and the stored row.
class DMSenderNetTest : public TransportFixture {
protected:
    // The order matters. The schemas are registered before the database is created from them, and
    // FBiz needs both its connection and FParams before it loads the parameter definitions. The
    // sender comes last because it takes pointers to the PC endpoint and to FBiz.
    void SetUp() override
    {
        RegisterDMParses();
        StartPC();
        TSchemaRegistry reg;
        RegisterFrameworkSchema(reg);
        RegisterDMSchema(reg);
        FDb = NewTestDatabase(TDbEngine::SQLite, &reg);
        FConn = FDb.Connect();
        FBiz.SetConnection(FConn.get());
        FBiz.SetParamTables(&FParams);
        FBiz.LoadParamDefineTable();
        FSender = std::make_unique<TDMCmdSender>(FPc.get(), &FBiz);
    }
    void TearDown() override
    {
        FIntercoms.clear();  // their handlers live on the devices
        TransportFixture::TearDown();
    }

    // Each intercom sits in its own heap object, so a returned reference stays valid when a test
    // adds another device.
    TSimIntercom &AddIntercom(TSimFaults faults = {})
    {
        TSimDevice *dev = AddDevice(faults);
        FIntercoms.push_back(std::make_unique<TSimIntercom>(*dev));
        return *FIntercoms.back();
    }
    // An IP controller of model QV-R10 (its catalogue parameters) with
    // door station 1 and monitor 0101 behind it.
    TSimIntercom &AddController()
    {
        TSimIntercom &ipc = AddIntercom();
        ipc.AddIPUnit("QV-R10", SimCatalogueParams("QV-R10"));
        ipc.AddDoorStation(1, "QV-DS1");
        ipc.AddIndoorMonitor("0101", "QV-IM1R");
        return ipc;
    }
    // Throwing on an unknown index stops the test at the lookup, instead of letting a null
    // definition be dereferenced. The reference points into FParams and needs no freeing.
    const TDeviceParamItem &Param(int index) const
    {
        const TDeviceParamItem *item = FParams.FindParamItemByIndex("000TD00002", index);
        if (!item)
            throw std::logic_error("no such parameter in the catalogue");
        return *item;
    }
    // A device row of the given model; returned as the view reads it.
    std::unique_ptr<TDeviceItem> AddRecord(const QString &modelID, const QString &ip,
                                           const QString &unifyAddr, int level = 0)
    {
        TDeviceItem item;
        // The counter is padded to eight digits, so the first record of a test is DV00000001 and
        // the second DV00000002. Two records may therefore share a model and an IP.
        item.FDeviceID = QStringLiteral("DV%1").arg(++FRecords, 8, 10, QLatin1Char('0'));
        item.FDeviceName = item.FDeviceID;
        item.FIP = ip;
        item.FIntIP = IPToIntIP(ip);
        item.FModelID = modelID;
        item.FUnifyAddr = unifyAddr;
        item.FDevLevel = level;
        item.FEnabled = true;
        FBiz.SaveOneDevItem(item);
        // The row is read again rather than returning the local item, because FDeviceType is not
        // set here. Tests check it on the item that comes back.
        return FBiz.GetDeviceByID(item.FDeviceID);
    }
    // Fetches the row anew, since an item a test already holds is a separate object from the
    // stored state. The item must have been saved first: the result is dereferenced without a null
    // test.
    int StoredOnline(const TDeviceItem &item) { return FBiz.GetDeviceByID(item.FDeviceID)->FOnline; }

    // Declaration order sets the lifetime. Members are destroyed from the bottom up, so the sender
    // goes before FBiz, FBiz before the parameter tables and the connection it points to, and the
    // connection before its database.
    TTestDatabase FDb;
    std::unique_ptr<TMyADOConnection> FConn;
    TDeviceParamTableManager FParams;
    TDM_BizObject FBiz;
    std::unique_ptr<TDMCmdSender> FSender;
    std::deque<std::unique_ptr<TSimIntercom>> FIntercoms;
    int FRecords = 0;
};

}  // namespace

TEST_F(DMSenderNetTest, OneParameterReadAndWritten)
{
    TSimIntercom &ipc = AddController();
    const QString ip = ipc.IP();
    EXPECT_EQ(FSender->ReadDevModel(ip, kIPU), "QV-R10") << ipc.Dump().toStdString();
    EXPECT_EQ(FSender->ReadDevModel(ip, kDS1), "QV-DS1");
    // The last argument is the length in bytes: index 75 is a two-byte number.
    EXPECT_EQ(FSender->GetOneIntDevParam(ip, kIPU, 75, 2), 60);
    EXPECT_EQ(FSender->ReadOneDeviceParam(ip, kIPU, Param(76), -1).toInt(), 90);
    // An index the device does not hold: nothing read.
    EXPECT_TRUE(FSender->SimpleReadOneDevParam(ip, kIPU, 200, 1, 2000).isEmpty());

    EXPECT_TRUE(FSender->WriteOneDeviceParam(ip, kIPU, Param(75), 120));
    // 120 is 0x78, stored in two bytes with the high byte first.
    EXPECT_EQ(ipc.Param(kIPU, 75), Hex("0078"));
    EXPECT_TRUE(FSender->WriteOneByteDevParam(ip, kIPU, 26, 5));
    EXPECT_EQ(ipc.Param(kIPU, 26), Hex("05"));
    // A read-only parameter is refused by the device.
    EXPECT_FALSE(FSender->WriteOneByteDevParam(ip, kIPU, 2, 0x41));

    // A value outside the definition's range never leaves the PC.
    const int before = int(ipc.Device().CommandFrames().size());
    EXPECT_FALSE(FSender->WriteOneDeviceParam(ip, kIPU, Param(75), 601));
    // An unchanged frame count shows that 601 was stopped by the range check on the PC. A refusal
    // by the device would also return false, but would have cost a frame.
    EXPECT_EQ(int(ipc.Device().CommandFrames().size()), before);
    EXPECT_EQ(ipc.Param(kIPU, 75), Hex("0078"));

    // The device answers for another index.
    TSimUnitFaults wrong;
    wrong.WrongIndexOffset = 1;
    ipc.SetFaults(kIPU, wrong);
    // A reply for a different index counts as a failure, even though the device did answer. The
    // reads below then give 0 and an empty string, so a caller of GetOneIntDevParam cannot tell
    // this 0 from a stored zero.
    EXPECT_FALSE(FSender->WriteOneByteDevParam(ip, kIPU, 26, 6));
    EXPECT_EQ(FSender->GetOneIntDevParam(ip, kIPU, 75, 2), 0);
    EXPECT_EQ(FSender->ReadDevModel(ip, kIPU), "");
}

// A device that holds a 2-byte parameter in one byte answers with that
// byte: the value is read as the number it is and written back in one
// byte, which the device takes; a value one byte cannot hold stays here.
TEST_F(DMSenderNetTest, AShorterAnswerIsReadAndWrittenWithTheDevicesLength)
{
    TSimIntercom &ipc = AddController();
    const QString ip = ipc.IP();
    // The test depends on this: the definition says two bytes while the device is about to hold
    // the value in one.
    ASSERT_EQ(Param(75).FParamLen, 2);
    ipc.SetParam(kIPU, 75, Hex("1E"), 1);
    EXPECT_EQ(FSender->ReadOneDeviceParam(ip, kIPU, Param(75), -1).toLongLong(), 30);
    QList<QVariant> values;
    // The value list starts empty and no defaults are given. The call itself brings the list to
    // one entry per definition.
    EXPECT_TRUE(FSender->ReadMultiDeviceParam(ip, kIPU, {&Param(75), &Param(76)}, values, {}));
    EXPECT_EQ(values, (QList<QVariant>{qint64(30), qint64(90)}));

    struct TCase {
        int Value;
        bool Written;
        ByteString Held;
    };
    // The cases run in order on the same device. 45 is 0x2D, 255 is the largest value one byte
    // holds, and 300 is 0x012C and needs two. The refused 300 therefore leaves the FF of the case
    // before it.
    const TCase cases[] = {{45, true, Hex("2D")}, {255, true, Hex("FF")}, {300, false, Hex("FF")}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Value);
        const int before = int(ipc.Device().CommandFrames().size());
        EXPECT_EQ(FSender->WriteOneDeviceParam(ip, kIPU, Param(75), c.Value), c.Written);
        QList<bool> results;
        FSender->WriteMultiDeviceParam(ip, kIPU, {&Param(75), &Param(76)}, {c.Value, 100}, results);
        EXPECT_EQ(results, (QList<bool>{c.Written, true}));
        EXPECT_EQ(ipc.Param(kIPU, 75), c.Held);
        // A value that fits costs two frames, one for the single write and one for the multiple
        // write. For 300 the single write sends nothing, while the multiple write still sends a
        // frame for parameter 76. One frame per write also leaves no room for a length query, so
        // the length must come from the earlier answers.
        EXPECT_EQ(int(ipc.Device().CommandFrames().size()) - before, c.Written ? 2 : 1);
    }
    // Answered at its full length again, it is written at its full length.
    ipc.SetParam(kIPU, 75, Hex("0102"), 2);
    // 0x0102 is 1 * 256 + 2 = 258. This read also has to come before the next write: it shows the
    // sender the two-byte length, and 300, refused a moment ago, is accepted.
    EXPECT_EQ(FSender->ReadOneDeviceParam(ip, kIPU, Param(75), -1).toLongLong(), 258);
    EXPECT_TRUE(FSender->WriteOneDeviceParam(ip, kIPU, Param(75), 300));
    EXPECT_EQ(ipc.Param(kIPU, 75), Hex("012C"));
}

TEST_F(DMSenderNetTest, SeveralParametersWithOneFailedEntry)
{
    TSimIntercom &ipc = AddController();
    const QString ip = ipc.IP();
    TDeviceParamItem unknown;  // a definition the device does not hold
    unknown.FParamIndex = 200;
    unknown.FParamLen = 1;
    unknown.FParamNo = "Unknown";
    // Two kinds of gap are mixed in with good entries: index 200 comes back as a failed entry, and
    // 78 gets no entry in the reply at all.
    const std::vector<const TDeviceParamItem *> defs = {&Param(75), &Param(76), &unknown, &Param(78)};
    TSimUnitFaults omit;
    omit.OmitParams = {78};  // no reply entry for it
    ipc.SetFaults(kIPU, omit);

    QList<QVariant> values = {0, 0, 0, QStringLiteral("kept")};
    // The call succeeds as a whole despite both gaps. Each is settled in its own position: the
    // failed entry takes its default 3, while the missing one keeps the caller's value and does
    // not take its default 4.
    EXPECT_TRUE(FSender->ReadMultiDeviceParam(ip, kIPU, defs, values, {1, 2, 3, 4}));
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(values[0].toInt(), 60);
    EXPECT_EQ(values[1].toInt(), 90);
    EXPECT_EQ(values[2].toInt(), 3);  // failed entry: its default
    EXPECT_EQ(values[3].toString(), "kept");

    ipc.SetFaults(kIPU, {});
    const std::vector<const TDeviceParamItem *> writes = {&Param(75), &Param(76), &Param(84), &Param(78)};
    QList<bool> results;
    // True here does not mean that every parameter was written. The outcome of each is in results,
    // in the order of the definitions.
    EXPECT_TRUE(FSender->WriteMultiDeviceParam(ip, kIPU, writes, {100, 200, 7, 3}, results));
    EXPECT_EQ(results, QList<bool>({true, true, false, true}));  // 84 is read-only in the device
    EXPECT_EQ(ipc.Param(kIPU, 75), Hex("0064"));
    EXPECT_EQ(ipc.Param(kIPU, 76), Hex("00C8"));
    EXPECT_EQ(ipc.Param(kIPU, 78), Hex("03"));

    // A silent device leaves the values as they were.
    ipc.Device().SetFaults({.Silent = true});
    // The starting values differ from the defaults 0 and 0, so the check can tell untouched values
    // from defaulted ones.
    QList<QVariant> untouched = {5, 6};
    EXPECT_FALSE(FSender->ReadMultiDeviceParam(ip, kIPU, {&Param(75), &Param(76)}, untouched, {0, 0}));
    EXPECT_EQ(untouched, QList<QVariant>({5, 6}));
}

TEST_F(DMSenderNetTest, EachCallTableClearedWrittenAndReadBack)
{
    TSimIntercom &ipc = AddController();
    const QString ip = ipc.IP();
    // Supplies the first two parts of each row's address. A third part of 3 and a fourth of 21
    // give the prefix followed by .3.21.
    const QString prefix = GetSysIPPrefix2();
    auto local = [](const char *input, const ByteString &addr, bool ext, int n) {
        auto r = std::make_unique<TDM_LocalCallTableRow>();
        r->FInput = input;
        r->FDevAddr = addr;
        r->FIsExtIM = ext;
        r->FExtIMNum = n;
        return r;
    };
    auto ipRow = [&](const char *input, int third, int fourth) {
        auto r = std::make_unique<TDM_IPCallTableRow>();
        r->FInput = input;
        r->FIP = QStringLiteral("%1.%2.%3").arg(prefix).arg(third).arg(fourth);
        return r;
    };
    auto common = [&](const char *input, const ByteString &addr, int fourth) {
        auto r = std::make_unique<TDM_CommonCallTableRow>();
        r->FInput = input;
        r->FDevAddr = addr;
        r->FIP = QStringLiteral("%1.0.%2").arg(prefix).arg(fourth);
        return r;
    };
    auto button = [&](int index, const ByteString &addr, int fourth) {
        auto r = std::make_unique<TDM_ButtonCallTableRow>();
        r->FBtnIndex = index;
        r->FDevAddr = addr;
        r->FIP = QStringLiteral("%1.0.%2").arg(prefix).arg(fourth);
        return r;
    };
    std::map<uint8_t, TTableRowList> tables;
    tables[DM_Table_LocalCall].push_back(local("0101", Hex("0101"), false, 1));
    // Has the same input as the row before it but another address and the extension flag set. Both
    // must survive the round trip, so the input alone does not identify a row.
    tables[DM_Table_LocalCall].push_back(local("0101", Hex("0102"), true, 1));
    tables[DM_Table_LocalCall].push_back(local("8", kDS1, false, 0));
    tables[DM_Table_IPCall].push_back(ipRow("1", 0, 20));
    tables[DM_Table_IPCall].push_back(ipRow("A2", 3, 21));
    tables[DM_Table_CommonCall].push_back(common("1A-0101", Hex("0101"), 20));
    tables[DM_Table_ButtonCall].push_back(button(1, Hex("0000"), 254));
    tables[DM_Table_ButtonCall].push_back(button(2, Hex("0203"), 21));

    for (const auto &[id, rows] : tables) {
        SCOPED_TRACE(int(id));
        // Seeds one filler row of the right length, so that the count of 0 after clearing proves
        // something was removed. The length is taken from the first row.
        ipc.SetTableRows(kIPU, id, {ByteString(rows[0]->GetLength(), 'x')});
        EXPECT_TRUE(FSender->LockTable(ip, kIPU, id));
        EXPECT_TRUE(ipc.Unit(kIPU).Tables.at(id).Locked);
        EXPECT_TRUE(FSender->ClearTable(ip, kIPU, id));
        EXPECT_EQ(FSender->GetTableCount(ip, kIPU, id), 0);
        // Row numbers start at 1, and the write happens between lock and unlock. The lock is
        // checked on the simulated unit itself, not just by the return values.
        EXPECT_TRUE(FSender->WriteTable(ip, kIPU, id, 1, rows));
        EXPECT_TRUE(FSender->UnLockTable(ip, kIPU, id));
        EXPECT_FALSE(ipc.Unit(kIPU).Tables.at(id).Locked);
        EXPECT_EQ(FSender->GetTableCount(ip, kIPU, id), int(rows.size()));
        // Compares the bytes held by the device before anything is read back. Without this,
        // matching errors in packing and unpacking could cancel out in the comparison below.
        EXPECT_EQ(ipc.TableRows(kIPU, id), Packed(rows));

        TTableRowList back;
        ASSERT_TRUE(FSender->ReadTable(ip, kIPU, id, 1, back)) << ipc.Dump().toStdString();
        EXPECT_EQ(Packed(back), Packed(rows));
    }

    // A device that hands out two rows per read: the caller goes on from row 3.
    ipc.SetMaxRowsPerRead(kIPU, 2);
    TTableRowList back;
    ASSERT_TRUE(FSender->ReadTable(ip, kIPU, DM_Table_LocalCall, 1, back));
    EXPECT_EQ(back.size(), 2u);
    // ReadTable appends to the list it is given. The first call brought rows 1 and 2, this one
    // adds row 3, and together they equal the three rows written.
    ASSERT_TRUE(FSender->ReadTable(ip, kIPU, DM_Table_LocalCall, 3, back));
    EXPECT_EQ(Packed(back), Packed(tables[DM_Table_LocalCall]));

    // Rows beyond the device's capacity are refused and change nothing.
    ipc.SetTableCapacity(kIPU, DM_Table_ButtonCall, 2);
    // Two rows written from row 2 would need rows 2 and 3, one more than the capacity. Row 2 must
    // not be overwritten either, so the refusal covers the whole write.
    EXPECT_FALSE(FSender->WriteTable(ip, kIPU, DM_Table_ButtonCall, 2, tables[DM_Table_ButtonCall]));
    EXPECT_EQ(ipc.TableRows(kIPU, DM_Table_ButtonCall), Packed(tables[DM_Table_ButtonCall]));
}

TEST_F(DMSenderNetTest, TableRepliesThatFailLeaveTheCallerUntouched)
{
    TSimIntercom &ipc = AddController();
    const QString ip = ipc.IP();
    ipc.SetTableRows(kIPU, DM_Table_IPCall, {Hex("2020310014"), Hex("2020320015")});

    TSimUnitFaults noCount;
    noCount.CountWithoutFlag = true;
    ipc.SetFaults(kIPU, noCount);
    // The device holds two rows, yet a count reply without its flag is read as 0. Only the silent
    // device at the end of this test gives -1, so callers can tell the two apart.
    EXPECT_EQ(FSender->GetTableCount(ip, kIPU, DM_Table_IPCall), 0);

    TSimUnitFaults overCount;
    overCount.OverCount = 1;
    ipc.SetFaults(kIPU, overCount);
    TTableRowList rows;
    // One row is put in beforehand so that the size checks catch both a list that was cleared and
    // one that gained rows from a bad reply.
    rows.push_back(std::make_unique<TDM_IPCallTableRow>());
    EXPECT_FALSE(FSender->ReadTable(ip, kIPU, DM_Table_IPCall, 1, rows));
    EXPECT_EQ(rows.size(), 1u);

    TSimUnitFaults refused;
    refused.TableState = 0;
    ipc.SetFaults(kIPU, refused);
    EXPECT_FALSE(FSender->ClearTable(ip, kIPU, DM_Table_IPCall));
    EXPECT_FALSE(FSender->ReadTable(ip, kIPU, DM_Table_IPCall, 1, rows));
    EXPECT_EQ(ipc.TableRows(kIPU, DM_Table_IPCall).size(), 2u);

    // The unit's faults are cleared first, so that the truncated payload is the only reason left
    // for the read to fail.
    ipc.SetFaults(kIPU, {});
    ipc.Device().SetFaults({.TruncatedPayload = true});
    EXPECT_FALSE(FSender->ReadTable(ip, kIPU, DM_Table_IPCall, 1, rows));
    EXPECT_EQ(rows.size(), 1u);

    ipc.Device().SetFaults({.Silent = true});
    EXPECT_EQ(FSender->GetTableCount(ip, kIPU, DM_Table_IPCall), -1);
}

TEST_F(DMSenderNetTest, OnlineQuestionOverManyAddresses)
{
    TSimIntercom &ipc = AddController();
    const QString ip = ipc.IP();
    // Addresses are joined without separators, two bytes each, and the answer has one character
    // per address in the same order. 0999 belongs to no unit and gives 0.
    EXPECT_EQ(FSender->GetDevOnLine(ip, kIPU + Hex("0999") + kDS1), "101");

    // 85 addresses do not fit one frame: two questions, answers in order.
    ByteString many;
    QString expected;
    for (int i = 0; i < 85; ++i) {
        // The known addresses are the first and the last, so they fall into different frames. A
        // lost or swapped part would move one of the two ones in the expected string.
        const bool known = i == 0 || i == 84;
        // The filler addresses are 09 followed by the index as two decimal digits: index 47 gives
        // 09 47. They differ from each other and from both known addresses.
        many += known ? (i == 0 ? Hex("0101") : kDS1)
                      : Hex("09") + ByteString(1, char(((i / 10) << 4) | (i % 10)));
        expected += known ? QLatin1Char('1') : QLatin1Char('0');
    }
    EXPECT_EQ(FSender->GetDevOnLine(ip, many), expected);
    const auto questions = ipc.OnlineQuestions();
    // The three are the short question asked above plus the two parts of the long one, 80 and 5
    // addresses.
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[1].size(), 80u);
    EXPECT_EQ(questions[2].size(), 5u);
    EXPECT_EQ(questions[2].back(), kDS1);

    ipc.SetOnline(kDS1, false);
    EXPECT_EQ(FSender->GetDevOnLine(ip, kIPU + kDS1), "10");
    // A reply that claims more answers than were asked for is dropped whole, giving an empty
    // string rather than a partial result.
    ipc.SetIntercomFaults({.OnlineOverCount = 1});
    EXPECT_EQ(FSender->GetDevOnLine(ip, kIPU + kDS1), "");
}

TEST_F(DMSenderNetTest, SilentDeviceReadsNoModel)
{
    TSimIntercom &ipc = AddIntercom({.Silent = true});
    ipc.AddIPUnit("QV-R10");
    EXPECT_EQ(FSender->ReadDevModel(ipc.IP(), kIPU), "");
    // Three attempts of the same frame, none acknowledged.
    const auto frames = ipc.Device().CommandFrames();
    ASSERT_EQ(frames.size(), 3u);
    // Retries repeat the frame byte for byte, so whatever identifies the command stays the same
    // across attempts.
    EXPECT_EQ(frames[0].Bytes, frames[2].Bytes);
}

TEST_F(DMSenderNetTest, OnlineStateByDeviceTypeIsStored)
{
    TSimIntercom &ipc = AddController();
    TSimIntercom &guard = AddIntercom();
    guard.AddGuardUnit("NV-R58");
    const QString ip = ipc.IP();

    auto controller = AddRecord("0000000001", ip, "C0C0");
    EXPECT_EQ(controller->FDeviceType, dtIPC_DS);
    EXPECT_EQ(FSender->GetDevOnline2(*controller, true), DM_Online);
    EXPECT_EQ(StoredOnline(*controller), DM_Online);
    // Neither check returns a result to test. They report trouble by throwing, which would fail
    // the test here.
    FSender->CheckDevOnline(*controller);
    FSender->CheckDevModel(*controller);

    ipc.SetModel(kIPU, "QV-X99");
    EXPECT_EQ(FSender->GetDevOnline2(*controller, true), DM_OnlineOtherModel);
    EXPECT_EQ(StoredOnline(*controller), DM_OnlineOtherModel);
    // The second argument decides whether the model is compared. Without it, the same device with
    // the wrong model is plainly online.
    EXPECT_EQ(FSender->GetDevOnline2(*controller, false), DM_Online);

    auto gl = AddRecord("0000000005", guard.IP(), "0000");
    EXPECT_EQ(FSender->GetDevOnline2(*gl, false), DM_Online);
    EXPECT_EQ(StoredOnline(*gl), DM_Online);

    // A door station whose IP unit is offline: 3, without asking for the station.
    auto station = AddRecord("0000000011", ip, "D0D0", 1);
    EXPECT_EQ(station->FDeviceType, dtDS);
    EXPECT_EQ(FSender->GetDevOnline2(*station, false), DM_Online);
    ipc.SetOnline(kIPU, false);
    // Taken after the first station query, so that the counts below cover only the questions asked
    // while the IP unit is offline.
    const size_t asked = ipc.OnlineQuestions().size();
    EXPECT_EQ(FSender->GetDevOnline2(*station, false), DM_NetworkOnline);
    EXPECT_EQ(StoredOnline(*station), DM_NetworkOnline);
    const auto questions = ipc.OnlineQuestions();
    ASSERT_EQ(questions.size(), asked + 1);
    EXPECT_EQ(questions.back(), std::vector<ByteString>{kIPU});
    EXPECT_EQ(FSender->GetDevOnline2(*controller, false), DM_NetworkOnline);

    // An access controller record whose IP answers: no online question exists for it.
    auto acs = AddRecord("0000000017", ip, "C8C8", 1);
    EXPECT_EQ(acs->FDeviceType, dtACS);
    EXPECT_EQ(FSender->GetDevOnline2(*acs, false), DM_Offline);
    // One question came from the station and one from the controller check just above, so the
    // access controller's query added none.
    EXPECT_EQ(ipc.OnlineQuestions().size(), asked + 2);

    // An IP nobody answers.
    auto gone = AddRecord("0000000001", FreeAddress(200), "C0C0");
    EXPECT_EQ(FSender->GetDevOnline2(*gone, false), DM_Offline);
    EXPECT_EQ(StoredOnline(*gone), DM_Offline);
}

TEST_F(DMSenderNetTest, ChecksRaiseTheirTexts)
{
    TSimIntercom &ipc = AddController();
    auto controller = AddRecord("0000000001", ipc.IP(), "C0C0");
    // Turns the outcome of a check into text that can be compared. The fallback string keeps a
    // check that passed apart from one that raised an empty text; exceptions of other types pass
    // through and fail the test.
    auto message = [](const std::function<void()> &f) -> std::string {
        try {
            f();
        } catch (const EDMCheckError &e) {
            return e.Text().toStdString();
        }
        return "(nothing raised)";
    };
    ipc.SetModel(kIPU, "QV-X99");
    EXPECT_EQ(message([&] { FSender->CheckDevModel(*controller); }), "Invalide Device Model:QV-X99");
    // Reports the same mismatch as a plain false instead of throwing.
    EXPECT_FALSE(FSender->GetDevModelValid(*controller));
    // A device that answers without the model names none.
    ipc.SetFaults(kIPU, {.RefuseParams = true});
    EXPECT_EQ(message([&] { FSender->CheckDevModel(*controller); }), "Invalide Device Model:");

    // A silent device has no model to name: it is not online.
    ipc.Device().SetFaults({.Silent = true});
    EXPECT_EQ(message([&] { FSender->CheckDevModel(*controller); }), "This device not online");
    // This set replaces the one before, so the device is no longer silent and just leaves probes
    // unanswered. That alone is enough for the online check to fail.
    ipc.Device().SetFaults({.AnswerProbes = false});
    EXPECT_EQ(message([&] { FSender->CheckDevOnline(*controller); }), "This device not online");
    EXPECT_EQ(StoredOnline(*controller), DM_Offline);
}

TEST_F(DMSenderNetTest, FindThisDevice)
{
    TSimIntercom &ipc = AddController();
    EXPECT_TRUE(FSender->TipDevice(ipc.IP(), kDS1, 0));
    // The count is kept per unit, which shows that the request reached the door station and not
    // the controller in front of it.
    EXPECT_EQ(ipc.Unit(kDS1).FindRequests, 1);
    ipc.SetFaults(kDS1, {.TipRefused = true});
    EXPECT_FALSE(FSender->TipDevice(ipc.IP(), kDS1, 0));
    // No unit at that address: acknowledged, never answered.
    EXPECT_FALSE(FSender->TipDevice(ipc.IP(), Hex("D5D5"), 0));
}

TEST_F(DMSenderNetTest, TestTipAnsweredOnceWithItsOwnID)
{
    TSimIntercom &ipc = AddController();
    // The device starts this exchange. The returned ID ties together the command picked up on the
    // PC, the answer and the device's own record of the tip.
    const uint16_t id = ipc.PushTestTip(kPcIP, kDS1, 5, 150, 20);
    auto tip = PickWithin(2000);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->FCmdCode, 0xE2);
    EXPECT_EQ(tip->FSubCode, 0x06);
    EXPECT_EQ(tip->FCmdID, id);
    // The cast gives null if the command was parsed as another type, so the assertion below must
    // come before the fields are read.
    const auto *parse = dynamic_cast<const TParse_DM_DeviceTip_R *>(tip->FParse.get());
    ASSERT_NE(parse, nullptr);
    EXPECT_EQ(parse->FDevAddr, kDS1);
    EXPECT_EQ(parse->FAction, 5);

    ASSERT_TRUE(FSender->RepDeviceTip(*tip, 1));
    // This is a snapshot taken after the answer. Later checks call Tip again to see newer counts.
    const TSimTipState state = ipc.Tip(id);
    EXPECT_EQ(state.Answers, 1) << ipc.Dump().toStdString();
    EXPECT_EQ(state.AnswerStatus, 1);
    EXPECT_EQ(state.AnswerAddr, kDS1);
    EXPECT_EQ(ipc.StrayTipAnswers(), 0);
    // Answered: the device stops sending it.
    const int sends = ipc.Tip(id).Sends;
    // The wait is meant to run out: false means that no further send was seen within 450 ms.
    EXPECT_FALSE(WaitUntil([&] { return ipc.Tip(id).Sends > sends; }, std::chrono::milliseconds(450)));
    // The answer wanted no reply: one E2 86 went out.
    EXPECT_EQ(ipc.Device().CountFrames([](const TSimFrame &f) {
        // Bytes 8 and 9 hold the command code and sub code; the answer's 0x86 is the tip's 0x06
        // with the top bit set. The casts are needed because a signed char holding E2 would be
        // negative and never equal 0xE2.
        return f.IsCommand() && uint8_t(f.Bytes[8]) == 0xE2 && uint8_t(f.Bytes[9]) == 0x86;
    }),
              1);
}
