// Calls driven through the call items against simulated call devices on
// loopback, on both database engines: the bytes the devices get and the
// call events stored and listed.
#include "wardruncallitem.h"
#include "wardruncallmanager.h"
#include "wardruncmdsender.h"
#include "wardruneventlog.h"

#include "call_device.h"
#include "consoledbtest.h"
#include "nettest_support.h"
#include "recordingsink.h"
#include "sysipconfig.h"
#include "waituntil.h"

#include <chrono>
#include <memory>
#include <vector>

namespace {

ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

std::string ToHex(const ByteString &b)
{
    return b.toHex(' ').toUpper().toStdString();
}

class ConsoleCallFlowTest : public ConsoleDbTest {
protected:
    void SetUp() override
    {
        ConsoleDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SetSysIP(kPcIP));
        FPc = std::make_unique<TUDPCmdTransfer>(TestPcSettings());
        ASSERT_TRUE(FPc->Start()) << FPc->LastError().toStdString();
        FSender = std::make_unique<TWardrunCmdSender>(FPc.get());
        FLog = std::make_unique<TWardrunEventLoger>(&Biz);
        FLog->SetSink(&FSink);
        FManager = std::make_unique<TWardrunCallManager>(FSender.get(), FLog.get());
    }
    void TearDown() override
    {
        FManager.reset();
        FSims.Clear();
        if (FPc)
            FPc->Stop();
        SetSysIP(QString::fromLatin1(kDefaultSysIP));
        ConsoleDbTest::TearDown();
    }

    TSimCallDevice &AddCallDevice(TSimCallDevice::TConfig config)
    {
        config.RetryMs = 300;
        return FSims.Add(*FPc, 30, std::move(config));
    }
    TSimCallDevice &DoorStation() { return AddCallDevice(TSimCallDevice::DoorStation(kPcIP, 1)); }

    // The next queued command of this code and sub code, as the event pump
    // would hand it over; retransmissions that raced an answer are skipped.
    std::unique_ptr<TUDPCmd> PickOf(uint8_t code, uint8_t sub)
    {
        std::unique_ptr<TUDPCmd> cmd;
        WaitUntil(
            [&] {
                cmd = FPc->PickCmd();
                return cmd && cmd->FCmdCode == code && cmd->FSubCode == sub;
            },
            std::chrono::milliseconds(3000));
        return cmd && cmd->FCmdCode == code && cmd->FSubCode == sub ? std::move(cmd) : nullptr;
    }
    // The payload of the last console request of this kind the device got.
    static ByteString LastRequest(const TSimCallDevice &dev, uint8_t code, uint8_t sub)
    {
        const auto requests = dev.Requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->Code == code && it->SubCode == sub)
                return it->Data;
        return ByteString("(none)");
    }
    // The stored call events as "IP|DevAddr|EventDesc", in the order written.
    QStringList Events()
    {
        QStringList out;
        auto ds = Conn().OpenSQL(QStringLiteral(
            "SELECT IP, DevAddr, EventDesc FROM Wardrun_Event WHERE EventType = 'Call' ORDER BY EventID"));
        for (ds->First(); !ds->Eof(); ds->Next())
            out << QStringList{ds->Fields(0)->AsString(), ds->Fields(1)->AsString(),
                               ds->Fields(2)->AsString()}
                       .join('|');
        return out;
    }
    QStringList Listed() const
    {
        QStringList out;
        for (const QString &d : FSink.Descs())
            out << d;
        return out;
    }
    // The device checks the console's status; what the item answered.
    ByteString AnswerStatusCheck(TSimCallDevice &ds, TWardrunCallItem &item)
    {
        const uint16_t id = ds.StatuCheck();
        auto check = PickOf(0x10, 0x06);
        if (!check || !item.RepStatuCheck(check->FCmdID))
            return ByteString("(not answered)");
        return ds.WaitAnswer(id, 2000).value_or(ByteString("(no answer)"));
    }
    // The main item set up for an outgoing call to a door station.
    TWardrunCallItem *OutgoingCall(const TSimCallDevice &ds)
    {
        TWardrunCallItem *item = FManager->MainCallItem();
        item->SetIP(ds.IP());
        item->SetDevAddr(Hex("D0D0"));
        item->SetCallType(WR_CallType_DoorStation);
        item->SetDirection(acdCallOut);
        item->SetState(acsOutPrepare);
        return item;
    }
    static QString Placeholder() { return GetSysIPPrefix2() + QStringLiteral(".0.0"); }

    std::unique_ptr<TUDPCmdTransfer> FPc;
    std::unique_ptr<TWardrunCmdSender> FSender;
    std::unique_ptr<TWardrunEventLoger> FLog;
    std::unique_ptr<TWardrunCallManager> FManager;
    TRecordingSink FSink;
    TSimCallDevices FSims;
};

}  // namespace

TEST_P(ConsoleCallFlowTest, AnIncomingCallFromLinkToHangUp)
{
    TSimCallDevice &ds = DoorStation();
    const QString ip = ds.IP();
    TWardrunCallItem *item = FManager->MainCallItem();
    std::vector<TWardrunCallState> states;
    item->OnStateChange = [&](TWardrunCallItem *sender) { states.push_back(sender->State()); };

    // The door station links: the talk window takes the main item and answers.
    const uint16_t linkID = ds.RequestLink();
    auto link = PickOf(0x10, 0x01);
    ASSERT_TRUE(link);
    const auto *linkCall = dynamic_cast<const TBaseWardrunCallParse *>(link->FParse.get());
    ASSERT_TRUE(linkCall);
    item->SetIP(ip);
    item->SetCallType(linkCall->FCallType);
    item->SetDirection(acdCallIn);
    EXPECT_TRUE(item->RepLink(link->FCmdID, WR_Link_Succ, 0, 0, Placeholder(), Hex("0000"), Placeholder(),
                              Hex("0000")));
    item->SetState(acsInLinked);
    const auto linkAnswer = ds.WaitAnswer(linkID, 2000);
    ASSERT_TRUE(linkAnswer);
    EXPECT_EQ(ToHex(*linkAnswer), ToHex(Hex("30 31 00 00 00 00 39 00 00 00 00 39")));

    // It dials with video; the console answers and rings.
    const uint16_t dialID = ds.Dial(WR_CallProperty_Video);
    auto dial = PickOf(0x10, 0x03);
    ASSERT_TRUE(dial);
    const auto *d = dynamic_cast<const TParse_Wardrun_Call_Dail *>(dial->FParse.get());
    ASSERT_TRUE(d);
    item->SetDevAddr(d->FNTDevAddr);
    item->SetNeedVideo(d->FCallProperty & WR_CallProperty_Video);
    EXPECT_TRUE(item->RepDial(dial->FCmdID, WR_Dial_Succ));
    item->SetState(acsWait);
    const auto dialAnswer = ds.WaitAnswer(dialID, 2000);
    ASSERT_TRUE(dialAnswer);
    EXPECT_EQ(ToHex(*dialAnswer), ToHex(Hex("30 3A")));
    EXPECT_EQ(item->DevType(), dtDS);

    // The guard picks up.
    EXPECT_EQ(item->TakePhone(), WR_State_PickUpSucc);
    EXPECT_EQ(ToHex(LastRequest(ds, 0x10, 0x05)), ToHex(Hex("30 00 39 48 D0 D0")));
    item->SetState(acsTalk);
    EXPECT_EQ(ds.State().CallState, 0x27);

    // Talking: the device checks the console, which reports the talk with
    // the device as master; the console checks the device.
    EXPECT_EQ(ToHex(AnswerStatusCheck(ds, *item)),
              ToHex(Hex("30 01 27") + WardrunIPTail(ip) + Hex("D0 D0 01 00 F1 00 39")));
    EXPECT_EQ(item->StatuCheck(), 0x01);
    EXPECT_TRUE(item->UnLock(1));
    EXPECT_EQ(ds.State().LocksOpened, (std::vector<int>{1}));

    // The guard hangs up and the item goes idle.
    EXPECT_EQ(item->Hangup(), WR_State_CloseSucc);
    EXPECT_EQ(ToHex(LastRequest(ds, 0x10, 0x05)), ToHex(Hex("30 00 39 4C D0 D0")));
    EXPECT_EQ(ds.State().CallState, 0x00);
    item->SetState(acsNone);
    EXPECT_EQ(states, (std::vector<TWardrunCallState>{acsInLinked, acsWait, acsTalk, acsNone}));

    const QStringList expected{ip + "|D0D0|Dialing", ip + "|D0D0|Pickup success", ip + "|D0D0|Unlock success",
                               ip + "|D0D0|Close success"};
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(Listed(), (QStringList{"Dialing", "Pickup success", "Unlock success", "Close success"}));

    // A step on the item that went idle meanwhile reaches nobody.
    const size_t requests = ds.Requests().size();
    EXPECT_EQ(item->TakePhone(), 0x00);
    EXPECT_EQ(item->Hangup(), 0x00);
    EXPECT_FALSE(item->UnLink());
    EXPECT_FALSE(item->UnLock(1));
    EXPECT_EQ(item->StatuCheck(), 0xFF);
    EXPECT_FALSE(WaitUntil([&] { return ds.Requests().size() > requests; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(Count("Wardrun_Event"), 4);
}

TEST_P(ConsoleCallFlowTest, AnOutgoingCallRefusedBusy)
{
    TSimCallDevice &ds = DoorStation();
    const QString ip = ds.IP();
    TSimLink busy;
    busy.CallType = 0x32;
    busy.CallState = 0x27;
    busy.MIP = QStringLiteral("127.0.0.99");
    busy.MDevAddr = Hex("0101");
    busy.SIP = ip;
    busy.SDevAddr = Hex("D0D0");
    ds.SetBusyLink(busy);

    TWardrunCallItem *item = OutgoingCall(ds);

    // First the link is refused busy, naming the link that holds the device.
    ds.SetAnswer(TSimCallOp::Link, TSimAnswer::Busy());
    TLinkInfo info;
    EXPECT_EQ(item->Link(info), WR_Link_Busy);
    EXPECT_EQ(info.MIP, QStringLiteral("127.0.0.99"));
    EXPECT_EQ(info.SDevAddr, Hex("D0D0"));

    // Then the link goes through, but the dial finds the destination busy.
    ds.SetAnswer(TSimCallOp::Link, TSimAnswer::Accept());
    ds.SetAnswer(TSimCallOp::Dial, TSimAnswer::Busy());
    EXPECT_EQ(item->Link(info), WR_Link_Succ);
    item->SetState(acsOutLinked);
    EXPECT_EQ(item->Dial(), WR_Dial_Busy);
    EXPECT_EQ(ToHex(LastRequest(ds, 0x10, 0x03)), ToHex(Hex("30 00 39 00 D0 D0")));  // no video asked
    EXPECT_TRUE(item->UnLink());
    item->SetState(acsNone);

    // The link events carry no address.
    EXPECT_EQ(Events(), (QStringList{ip + "||Link busy", ip + "||Link success",
                                     ip + "|D0D0|Dial,destination busy", ip + "|D0D0|Unlink"}));
    ASSERT_EQ(FSink.Events.size(), 4u);
    EXPECT_TRUE(FSink.Events[1]->FDevAddr.isEmpty());
}

TEST_P(ConsoleCallFlowTest, AMonitorWatchStartsAndStops)
{
    TSimCallDevice &ds = DoorStation();
    const QString ip = ds.IP();
    TWardrunCallItem *mon = FManager->CreateMon();
    EXPECT_EQ(FManager->CallCount(), 2);
    mon->SetIP(ip);
    mon->SetDevAddr(Hex("D0D0"));
    mon->SetCallType(WR_CallType_Monitor);
    mon->SetDirection(acdMon);
    mon->SetState(acsOutPrepare);

    TLinkInfo info;
    EXPECT_EQ(mon->Link(info), WR_Link_Succ);
    EXPECT_EQ(ToHex(LastRequest(ds, 0x10, 0x01)).substr(0, 2), "34");
    mon->SetState(acsOutLinked);
    EXPECT_EQ(mon->MonDial(), WR_Dial_Succ);
    mon->SetState(acsMon);
    EXPECT_EQ(ds.State().CallState, 0x28);

    // While watched, the device's status check is answered with the watch.
    EXPECT_EQ(ToHex(AnswerStatusCheck(ds, *mon).left(3)), ToHex(Hex("34 01 28")));

    EXPECT_TRUE(mon->UnLink());
    EXPECT_TRUE(ds.WaitRequests(TSimCallOp::UnLink, 1, 2000));
    mon->SetState(acsNone);
    FManager->CloseCall(mon);
    EXPECT_EQ(FManager->CallCount(), 1);

    EXPECT_EQ(Events(),
              (QStringList{ip + "||Link success", ip + "|D0D0|Monitor success", ip + "|D0D0|Unlink"}));
}

TEST_P(ConsoleCallFlowTest, StatusAnswersOfAnIdleItemAndOfAnOutgoingTalk)
{
    TSimCallDevice &ds = DoorStation();
    const QString ip = ds.IP();
    TWardrunCallItem *item = FManager->CreateCall();
    item->SetIP(ip);
    item->SetCallType(WR_CallType_DoorStation);

    // Idle: the short answer, whatever the item knows of its peer.
    item->SetDevAddr(Hex("D0D0"));
    item->SetDirection(acdCallOut);
    EXPECT_EQ(ToHex(AnswerStatusCheck(ds, *item)), ToHex(Hex("30 00")));

    // An outgoing call in talk: the console is the master.
    item->SetState(acsTalk);
    EXPECT_EQ(ToHex(AnswerStatusCheck(ds, *item)),
              ToHex(Hex("30 01 27 00 F1 00 39 01") + WardrunIPTail(ip) + Hex("D0 D0")));
    // Without an address the peer is reported as 00 00.
    item->SetDevAddr({});
    EXPECT_EQ(ToHex(AnswerStatusCheck(ds, *item)),
              ToHex(Hex("30 01 27 00 F1 00 39 01") + WardrunIPTail(ip) + Hex("00 39")));
    EXPECT_EQ(Count("Wardrun_Event"), 0);
}

TEST_P(ConsoleCallFlowTest, AFailingDatabaseLeavesTheCallGoing)
{
    TSimCallDevice &ds = DoorStation();
    TWardrunCallItem *item = OutgoingCall(ds);
    TLinkInfo info;
    ASSERT_EQ(item->Link(info), WR_Link_Succ);

    Conn().ExecSQL(QStringLiteral("DROP TABLE Wardrun_Event"));
    uint8_t dial = 0, pickup = 0, close = 0;
    EXPECT_NO_THROW(dial = item->Dial());
    EXPECT_EQ(dial, WR_Dial_Succ);
    EXPECT_NO_THROW(pickup = item->TakePhone());
    EXPECT_EQ(pickup, WR_State_PickUpSucc);
    EXPECT_EQ(ds.State().CallState, 0x27);
    EXPECT_NO_THROW(close = item->Hangup());
    EXPECT_EQ(close, WR_State_CloseSucc);
    EXPECT_EQ(ds.State().StateCodes, (std::vector<uint8_t>{WR_State_PickUp, WR_State_CalleeClose}));
    // The guard still saw every step.
    EXPECT_EQ(Listed(), (QStringList{"Link success", "Dial success", "Pickup success", "Close success"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, ConsoleCallFlowTest, QUORVIN_DB_ENGINES, DbEngineName);
