// Call items without a network: the state setter, the device type and
// display name rules, the file names, the call manager and the duplicate
// filter for pushed commands.
#include "wardruncallitem.h"
#include "wardruncallmanager.h"
#include "wardruncmdfilter.h"

#include "deviceitem.h"
#include "utils.h"
#include "wardrundataparse.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QObject>

#include <memory>
#include <vector>

namespace {

ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

std::unique_ptr<TDeviceItem> Device(TDeviceType type, const QString &name)
{
    auto dev = std::make_unique<TDeviceItem>();
    dev->FDeviceType = type;
    dev->FDeviceName = name;
    return dev;
}

}  // namespace

TEST(CallItem, ANewItemIsIdleAndEmpty)
{
    TWardrunCallItem item;
    EXPECT_EQ(item.State(), acsNone);
    EXPECT_EQ(item.ItemType(), actCall);
    EXPECT_EQ(item.Direction(), acdCallIn);
    EXPECT_FALSE(item.IsMainCall());
    EXPECT_TRUE(item.IP().isEmpty());
    EXPECT_TRUE(item.DevAddr().isEmpty());
    EXPECT_EQ(item.DevItem(), nullptr);
    EXPECT_EQ(item.DevType(), dtUnknown);
}

TEST(CallItem, StateChangesFireOnceAndIdleForgetsThePeer)
{
    TWardrunCallItem item;
    std::vector<TWardrunCallState> seen;
    // The handler still sees the peer of the call that just ended.
    std::vector<QString> ipsSeen;
    item.OnStateChange = [&](TWardrunCallItem *sender) {
        EXPECT_EQ(sender, &item);
        seen.push_back(sender->State());
        ipsSeen.push_back(sender->IP());
    };
    QObject tile;
    const QDateTime t0(QDate(2024, 5, 1), QTime(9, 0));
    item.SetCallID(7);
    item.SetIP(QStringLiteral("127.0.0.30"));
    item.SetDevAddr(Hex("D0D0"));
    item.SetDispName(QStringLiteral("Gate"));
    item.SetDevItem(Device(dtDS, QStringLiteral("Main gate")));
    item.SetRefObj(&tile);
    item.SetCallType(WR_CallType_DoorStation);
    item.SetDirection(acdCallOut);
    item.SetCallTime(t0);
    item.SetStartTime(t0.addSecs(5));
    item.SetEndTime(t0.addSecs(60));

    item.SetState(acsTalk);
    item.SetState(acsTalk);  // the same state again: nothing
    EXPECT_EQ(seen, (std::vector<TWardrunCallState>{acsTalk}));
    EXPECT_EQ(item.IP(), QStringLiteral("127.0.0.30"));

    item.SetState(acsNone);
    EXPECT_EQ(seen, (std::vector<TWardrunCallState>{acsTalk, acsNone}));
    EXPECT_EQ(ipsSeen.back(), QStringLiteral("127.0.0.30"));
    EXPECT_TRUE(item.IP().isEmpty());
    EXPECT_TRUE(item.DevAddr().isEmpty());
    EXPECT_EQ(item.DevItem(), nullptr);
    EXPECT_EQ(item.RefObj(), nullptr);
    EXPECT_EQ(item.DispName(), QStringLiteral("000"));  // the stored name went too
    // What describes the call itself stays.
    EXPECT_EQ(item.CallType(), WR_CallType_DoorStation);
    EXPECT_EQ(item.Direction(), acdCallOut);
    EXPECT_EQ(item.CallID(), 7);
    EXPECT_EQ(item.CallTime(), t0);
    EXPECT_EQ(item.StartTime(), t0.addSecs(5));
    EXPECT_EQ(item.EndTime(), t0.addSecs(60));
    item.SetState(acsNone);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(CallItem, AHandlerMayCloseItsItemOrRaise)
{
    TWardrunCallManager manager;
    TWardrunCallItem *extra = manager.CreateCall();
    extra->SetIP(QStringLiteral("127.0.0.31"));
    extra->SetState(acsTalk);
    // The tile that shows a watch frees it when the watch ends.
    extra->OnStateChange = [&](TWardrunCallItem *sender) {
        if (sender->State() == acsNone)
            manager.CloseCall(sender);
    };
    extra->SetState(acsNone);
    EXPECT_EQ(manager.CallCount(), 1);

    // A raising handler still leaves an idle item without its peer.
    TWardrunCallItem item;
    item.SetIP(QStringLiteral("127.0.0.32"));
    item.SetState(acsWait);
    item.OnStateChange = [](TWardrunCallItem *) { throw std::runtime_error("tile gone"); };
    EXPECT_THROW(item.SetState(acsNone), std::runtime_error);
    EXPECT_EQ(item.State(), acsNone);
    EXPECT_TRUE(item.IP().isEmpty());
}

TEST(CallItem, DeviceTypeAndDisplayName)
{
    struct TCase {
        const char *IP;
        const char *Addr;
        TDeviceType Type;
        const char *Name;
    } const cases[] = {
        {"127.0.0.245", "0101", dtPC, "2450101"},  // a console, whatever its address
        {"127.0.0.245", "", dtPC, "245"},
        {"127.0.0.250", "D096", dtGL, "250D096"},
        {"127.0.0.30", "D096", dtX470CAM, "030D096"},
        {"127.0.0.30", "C0C0", dtDS, "030192"},
        {"127.0.0.30", "D0D0", dtDS, "030208"},
        {"127.0.0.30", "A005", dtDS, "03005"},  // at least two digits
        {"127.0.0.30", "0101", dtIM, "0300101"},
        {"127.0.0.30", "0000", dtGL, "0300000"},
        {"127.0.0.30", "", dtUnknown, "030"},
        {"", "", dtUnknown, "000"},
    };
    for (const TCase &c : cases) {
        TWardrunCallItem item;
        item.SetIP(QString::fromLatin1(c.IP));
        item.SetDevAddr(Hex(c.Addr));
        EXPECT_EQ(item.DevType(), c.Type) << c.IP << " " << c.Addr;
        EXPECT_EQ(item.DispName(), QString::fromLatin1(c.Name)) << c.IP << " " << c.Addr;
    }

    // The device record wins over the address, a stored name over both.
    TWardrunCallItem item;
    item.SetIP(QStringLiteral("127.0.0.245"));
    item.SetDevAddr(Hex("0101"));
    item.SetDevItem(Device(dtDS, QStringLiteral("Lobby")));
    EXPECT_EQ(item.DevType(), dtDS);
    EXPECT_EQ(item.DispName(), QStringLiteral("Lobby"));
    item.SetDispName(QStringLiteral("Guard desk"));
    EXPECT_EQ(item.DispName(), QStringLiteral("Guard desk"));
    // A record without a name falls back to the address rule of its type.
    item.SetDispName({});
    item.SetDevItem(Device(dtIM, {}));
    EXPECT_EQ(item.DispName(), QStringLiteral("2450101"));
}

TEST(CallItem, RecordingAndSnapshotNames)
{
    SetWardrunClock([] { return QDateTime(QDate(2024, 3, 9), QTime(8, 5, 7, 42)); });
    TWardrunCallItem item;
    item.SetIP(QStringLiteral("127.0.0.30"));
    item.SetDevAddr(Hex("D096"));
    EXPECT_EQ(item.GetRecordFileName(), QStringLiteral("20240309/127.0.0.30-D096-20240309080507042.avi"));
    EXPECT_EQ(item.GetCapFileName(), QStringLiteral("20240309/127.0.0.30-D096-20240309080507042.bmp"));

    // Only the numeric address goes into a path, never whatever text the
    // item holds.
    item.SetIP(QStringLiteral("../../etc/x"));
    item.SetDevAddr(Hex("0101"));
    EXPECT_EQ(item.GetCapFileName(), QStringLiteral("20240309/0.0.0.0-0101-20240309080507042.bmp"));
    item.SetIP(QStringLiteral("127.0.0.31"));
    item.SetDevAddr({});
    EXPECT_EQ(item.GetRecordFileName(), QStringLiteral("20240309/127.0.0.31--20240309080507042.avi"));
    SetWardrunClock({});
}

TEST(CallManager, MainItemFirstAndTheListOwnsTheRest)
{
    TWardrunCallManager manager;
    EXPECT_EQ(manager.CallCount(), 1);
    TWardrunCallItem *main = manager.MainCallItem();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(manager.GetCallItem(0), main);
    EXPECT_TRUE(main->IsMainCall());
    EXPECT_EQ(main->ItemType(), actCall);
    EXPECT_EQ(main->State(), acsNone);

    TWardrunCallItem *call = manager.CreateCall();
    TWardrunCallItem *mon = manager.CreateMon();
    EXPECT_EQ(manager.CallCount(), 3);
    EXPECT_EQ(call->ItemType(), actCall);
    EXPECT_EQ(mon->ItemType(), actMon);
    EXPECT_FALSE(call->IsMainCall());
    EXPECT_EQ(call->State(), acsNone);
    EXPECT_EQ(manager.GetCallItem(1), call);
    EXPECT_EQ(manager.GetCallItem(2), mon);
    EXPECT_EQ(manager.GetCallItem(3), nullptr);
    EXPECT_EQ(manager.GetCallItem(-1), nullptr);

    manager.CloseCall(call);
    EXPECT_EQ(manager.CallCount(), 2);
    EXPECT_EQ(manager.GetCallItem(1), mon);
    // The main item and strangers are not the list's to free.
    manager.CloseCall(main);
    TWardrunCallItem stranger;
    manager.CloseCall(&stranger);
    manager.CloseCall(nullptr);
    EXPECT_EQ(manager.CallCount(), 2);
    EXPECT_EQ(manager.MainCallItem(), main);
}

namespace {
class FakeClock : public TickClock {
public:
    uint32_t Now() const override { return FNow; }
    uint32_t FNow = 0;
};

class WardrunCommandFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetTickClock(&FClock);
        WardrunCommandFilter().Clear();
    }
    void TearDown() override
    {
        WardrunCommandFilter().Clear();
        SetTickClock(nullptr);
    }
    FakeClock FClock;
};
}  // namespace

TEST_F(WardrunCommandFilterTest, RepeatsWithin3000msAreDropped)
{
    // Placed just before the counter wraps, so the window is measured across it.
    const uint32_t start = 0xFFFFFF00u;
    struct TCase {
        uint32_t After;
        bool New;
    } const cases[] = {{2999, false}, {3000, false}, {3001, true}};
    uint16_t id = 100;
    for (const TCase &c : cases) {
        ++id;
        FClock.FNow = start;
        EXPECT_TRUE(IsNewWardrunCommand(QStringLiteral("127.0.0.30"), id));
        FClock.FNow = start + c.After;
        EXPECT_EQ(IsNewWardrunCommand(QStringLiteral("127.0.0.30"), id), c.New) << c.After;
        // Another sender or another id is a key of its own.
        EXPECT_TRUE(IsNewWardrunCommand(QStringLiteral("127.0.0.31"), id)) << c.After;
    }
    // A repeat does not renew the first sighting.
    FClock.FNow = start;
    EXPECT_TRUE(IsNewWardrunCommand(QStringLiteral("127.0.0.40"), 1));
    FClock.FNow = start + 2000;
    EXPECT_FALSE(IsNewWardrunCommand(QStringLiteral("127.0.0.40"), 1));
    FClock.FNow = start + 3500;
    EXPECT_TRUE(IsNewWardrunCommand(QStringLiteral("127.0.0.40"), 1));
}

TEST_F(WardrunCommandFilterTest, TheTwentyFirstKeyDropsTheOldest)
{
    FClock.FNow = 5000;
    for (uint16_t id = 1; id <= 20; ++id)
        ASSERT_TRUE(IsNewWardrunCommand(QStringLiteral("127.0.0.30"), id));
    EXPECT_FALSE(IsNewWardrunCommand(QStringLiteral("127.0.0.30"), 1));  // still known
    EXPECT_TRUE(IsNewWardrunCommand(QStringLiteral("127.0.0.30"), 21));
    EXPECT_EQ(WardrunCommandFilter().Count(), 20);
    // Key 1 went with the 21st; coming back, it pushes out key 2 in turn.
    EXPECT_TRUE(IsNewWardrunCommand(QStringLiteral("127.0.0.30"), 1));
    EXPECT_TRUE(IsNewWardrunCommand(QStringLiteral("127.0.0.30"), 2));
    EXPECT_FALSE(IsNewWardrunCommand(QStringLiteral("127.0.0.30"), 4));
}
