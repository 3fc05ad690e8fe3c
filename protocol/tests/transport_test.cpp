// The real transport against simulated devices on loopback.
#include "nettest_support.h"
#include "sim_pusher.h"

#include "baseparse.h"
#include "bytereader.h"
#include "logunit.h"
#include "test_payloads.h"
#include "testtickclock.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Transport : public TransportFixture {
protected:
    void SetUp() override { StartPC(); }
};

TEST_F(Transport, AcknowledgementAloneCompletesACommandThatWantsNoReply)
{
    TSimFaults f;
    f.AckWithoutAnswer = true;
    TSimDevice *dev = AddDevice(f);
    auto cmd = MakeCmd(0x30, 0x01, false);
    EXPECT_TRUE(FPc->SendCmd(cmd.get(), dev->IP()));
    EXPECT_TRUE(cmd->FSendSucc);
    EXPECT_EQ(cmd->FReturnCmd, nullptr);
    EXPECT_EQ(dev->CommandFrames().size(), 1u);
    // The same command wanting a reply fails: acknowledged, never answered.
    auto wants = MakeCmd(0x30, 0x01, true, 300, 300);
    EXPECT_FALSE(FPc->SendCmd(wants.get(), dev->IP()));
    EXPECT_TRUE(wants->FSendSucc);
    EXPECT_FALSE(wants->FExecSucc);
}

// The tests read a device's record as soon as its answer is in: whatever a
// device sends back for a frame must leave only once that frame is recorded,
// even when the device is slow to finish with it.
TEST_F(Transport, SimulatedDeviceRecordsACommandBeforeAnythingItSendsBack)
{
    TSimDevice *dev = AddDevice();
    dev->SetHandler(0x31, [](TSimDevice &d, const TSimRequest &r) -> std::optional<ByteString> {
        d.Push(r.FromIP, 0x10, 0x01, 4343, {});
        std::this_thread::sleep_for(200ms);
        return std::nullopt;
    });
    auto cmd = MakeCmd(0x31, 0x01, false);
    auto sent = std::async(std::launch::async, [&] { return FPc->SendCmd(cmd.get(), dev->IP()); });
    auto pushed = PickWithin(2000);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->FCmdID, 4343);
    EXPECT_EQ(dev->CommandFrames().size(), 1u);
    EXPECT_TRUE(sent.get());
}

TEST_F(Transport, AnswerIsMatchedAndAcknowledgedOnce)
{
    TSimDevice *dev = AddDevice();
    dev->SetHandler(0x20, 0x01, [](TSimDevice &, const TSimRequest &r) -> std::optional<ByteString> {
        return ByteString("0") + r.Data;
    });
    auto cmd = MakeCmd(0x20, 0x01, true);
    ASSERT_TRUE(FPc->SendCmd(cmd.get(), dev->IP()));
    EXPECT_TRUE(cmd->FExecSucc);
    ASSERT_TRUE(cmd->FReturnCmd);
    EXPECT_EQ(cmd->FReturnCmd->FCmdCode, 0x20);
    EXPECT_EQ(cmd->FReturnCmd->FSubCode, 0x81);
    EXPECT_EQ(cmd->FReturnCmd->FCmdID, cmd->FCmdID);
    EXPECT_EQ(cmd->FReturnCmd->FCmdData, ByteString("0\x01\x02", 3));
    EXPECT_EQ(cmd->FReturnCmd->FFromIP, dev->IP());
    // The PC acknowledged the answer exactly once, and nothing was queued.
    ASSERT_TRUE(dev->WaitFor(HasAckFor(cmd->FCmdID), 2000));
    std::this_thread::sleep_for(50ms);  // room for a second acknowledgement, which must not come
    EXPECT_EQ(dev->CountFrames([](const TSimFrame &f) { return f.IsAck(); }), 1);
    EXPECT_EQ(FPc->PickCmd(), nullptr);
}

// A blocking send keeps its socket for the next one; two sends at once
// never share one.
TEST_F(Transport, BlockingSendsKeepTheirOwnSocket)
{
    TSimDevice *dev = AddDevice();
    for (int i = 0; i < 3; ++i) {
        auto cmd = MakeCmd(0x20, 0x01, true);
        ASSERT_TRUE(FPc->SendCmd(cmd.get(), dev->IP()));
    }
    auto frames = dev->CommandFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].FromPort, frames[1].FromPort);
    EXPECT_EQ(frames[1].FromPort, frames[2].FromPort);

    TSimFaults slow;
    slow.ReplyDelayMs = 300;
    TSimDevice *busy = AddDevice(slow);
    auto first = MakeCmd(0x20, 0x01, true), second = MakeCmd(0x20, 0x01, true);
    auto a = std::async(std::launch::async, [&] { return FPc->SendCmd(first.get(), busy->IP()); });
    ASSERT_TRUE(busy->WaitFor([](const auto &f) { return !f.empty(); }, 2000));
    EXPECT_TRUE(FPc->SendCmd(second.get(), busy->IP()));
    EXPECT_TRUE(a.get());
    frames = busy->CommandFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[0].FromPort, frames[1].FromPort);
}

TEST_F(Transport, AnswerBeforeAcknowledgementSucceeds)
{
    TSimFaults f;
    f.ReplyBeforeAck = true;
    TSimDevice *dev = AddDevice(f);
    auto cmd = MakeCmd(0x20, 0x01, true);
    EXPECT_TRUE(FPc->SendCmd(cmd.get(), dev->IP()));
    EXPECT_TRUE(cmd->FExecSucc);
    ASSERT_TRUE(cmd->FReturnCmd);
    // The acknowledgement that follows finds no waiter and is not queued
    // (it comes unseen: give it the time to arrive).
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(FPc->PickCmd(), nullptr);
    EXPECT_EQ(dev->CommandFrames().size(), 1u);
}

TEST_F(Transport, RefusalFailsAtOnce)
{
    TSimFaults f;
    f.Refuse = true;
    TSimDevice *dev = AddDevice(f);
    auto cmd = MakeCmd(0x20, 0x01, true, 2000, 5000);
    const auto start = Clock::now();
    EXPECT_FALSE(FPc->SendCmd(cmd.get(), dev->IP()));
    EXPECT_LT(Clock::now() - start, 1500ms);  // hang guard: no retry, no reply wait
    EXPECT_EQ(dev->CommandFrames().size(), 1u);
    EXPECT_FALSE(cmd->FSendSucc);
    EXPECT_FALSE(cmd->FExecSucc);
    // The refusal itself was acknowledged.
    EXPECT_TRUE(dev->WaitFor(HasAckFor(cmd->FCmdID), 2000));
}

TEST_F(Transport, SilentPeerFailsAfterThreeIdenticalAttempts)
{
    TSimFaults f;
    f.Silent = true;
    TSimDevice *dev = AddDevice(f);
    auto cmd = MakeCmd(0x20, 0x01, true, 200, 5000);
    EXPECT_FALSE(FPc->SendCmd(cmd.get(), dev->IP()));
    ASSERT_TRUE(dev->WaitFor([](const auto &fr) { return fr.size() >= 3; }, 2000));
    const auto frames = dev->CommandFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].Bytes, frames[1].Bytes);
    EXPECT_EQ(frames[1].Bytes, frames[2].Bytes);
    const QString line = DatagramTraceText(true, dev->IP(), frames[0].Bytes);
    EXPECT_TRUE(line.startsWith("UDP S:" + dev->IP() + " A101"));
    EXPECT_EQ(CountTrace(line), 3);
}

TEST_F(Transport, LateAcknowledgementOfFirstAttemptCompletes)
{
    TSimFaults f;
    // Attempt 1's acknowledgement comes only after attempt 2 has arrived, so
    // the resend is sure to happen however late the PC's timer fires.
    f.AckScript = {{TSimAckAction::HoldUntilNext, 0}, {TSimAckAction::Drop, 0}, {TSimAckAction::Drop, 0}};
    TSimDevice *dev = AddDevice(f);
    auto cmd = MakeCmd(0x30, 0x02, false, 300);
    EXPECT_TRUE(FPc->SendCmd(cmd.get(), dev->IP()));
    EXPECT_TRUE(cmd->FSendSucc);
    // Attempt 2 went out; the delayed acknowledgement of attempt 1 ended the wait.
    EXPECT_EQ(dev->CommandFrames().size(), 2u);
}

TEST_F(Transport, AnswerFromAnotherAddressIsQueued)
{
    const QString other = FreeAddress(200);
    ASSERT_FALSE(other.isEmpty());
    TSimFaults f;
    f.AnswerFromIP = other;
    TSimDevice *dev = AddDevice(f);
    auto cmd = MakeCmd(0x20, 0x01, true, 300, 400);
    EXPECT_FALSE(FPc->SendCmd(cmd.get(), dev->IP()));
    EXPECT_TRUE(cmd->FSendSucc);
    EXPECT_EQ(cmd->FReturnCmd, nullptr);
    auto queued = PickWithin(1000);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->FFromIP, other);
    EXPECT_EQ(queued->FCmdID, cmd->FCmdID);
    EXPECT_EQ(queued->FSubCode, 0x81);
}

TEST_F(Transport, SubCodeMatchingOfBlockingSends)
{
    struct Case {
        uint8_t code, request, reply;
        bool matched;
    };
    const Case cases[] = {
        {0x20, 0x01, 0x81, true},  {0x20, 0x01, 0x01, true}, {0x20, 0x81, 0x81, true},
        {0x20, 0x81, 0x01, false}, {0xE6, 0xA0, 0xA0, true}, {0x20, 0x01, 0x82, false},
    };
    TSimDevice *dev = AddDevice();
    for (const Case &c : cases) {
        dev->SetHandler(c.code, [&](TSimDevice &d, const TSimRequest &r) -> std::optional<ByteString> {
            // Answer by hand with the sub code under test.
            d.Push(r.FromIP, r.Code, c.reply, r.CmdID, ByteString("0"));
            return std::nullopt;
        });
        auto cmd = MakeCmd(c.code, c.request, true, 300, 300);
        EXPECT_EQ(FPc->SendCmd(cmd.get(), dev->IP()), c.matched)
            << int(c.code) << " " << int(c.request) << " " << int(c.reply);
        if (!c.matched) {
            EXPECT_TRUE(PickWithin(1000)) << "an unmatched reply is queued";
        }
        while (FPc->PickCmd()) {
        }
    }
}

TEST_F(Transport, RequestSubCodeFrom0x80IsAnsweredWithItself)
{
    TSimDevice *dev = AddDevice();
    auto cmd = MakeCmd(0x20, 0x81, true);
    ASSERT_TRUE(FPc->SendCmd(cmd.get(), dev->IP()));
    ASSERT_TRUE(cmd->FReturnCmd);
    EXPECT_EQ(cmd->FReturnCmd->FSubCode, 0x81);
    EXPECT_EQ(FPc->PickCmd(), nullptr);
}

TEST_F(Transport, BadChecksumAnswerIsRefusedAndTheSendFails)
{
    TSimFaults f;
    f.BadChecksum = true;
    TSimDevice *dev = AddDevice(f);
    auto cmd = MakeCmd(0x20, 0x01, true, 300, 400);
    EXPECT_FALSE(FPc->SendCmd(cmd.get(), dev->IP()));
    ASSERT_TRUE(dev->WaitFor(
        [&](const auto &frames) {
            for (const TSimFrame &fr : frames)
                if (fr.IsNak() && FrameID(fr.Bytes) == cmd->FCmdID)
                    return true;
            return false;
        },
        2000));
    EXPECT_EQ(FPc->PickCmd(), nullptr);
}

TEST_F(Transport, TruncatedAnswerIsDeliveredMarkedFailed)
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterParse<TParse_TestReply>('R', 0x7D, 0x81); });
    TSimFaults f;
    f.TruncatedPayload = true;
    TSimDevice *dev = AddDevice(f);
    dev->SetDefaultReply(ByteString("0\x12\x34", 3));
    auto cmd = MakeCmd(0x7D, 0x01, true);
    ASSERT_TRUE(FPc->SendCmd(cmd.get(), dev->IP()));
    ASSERT_TRUE(cmd->FReturnCmd);
    EXPECT_TRUE(cmd->FReturnCmd->ParseFailed());
    auto *p = dynamic_cast<TParse_TestReply *>(cmd->FReturnCmd->FParse.get());
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->GetSucc());
    EXPECT_TRUE(TraceContains("cannot be decoded"));

    dev->SetFaults({});
    auto whole = MakeCmd(0x7D, 0x01, true);
    ASSERT_TRUE(FPc->SendCmd(whole.get(), dev->IP()));
    p = dynamic_cast<TParse_TestReply *>(whole->FReturnCmd->FParse.get());
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->GetSucc());
    EXPECT_EQ(p->FValue, 0x1234);
}

TEST_F(Transport, PushedEventsAreAcknowledgedAndQueuedEachTime)
{
    TSimDevice *dev = AddDevice();
    ASSERT_TRUE(dev->Push(kPcIP, 0xE2, 0x02, 777, ByteString("event"), 2));
    auto first = PickWithin(2000);
    auto second = PickWithin(2000);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->FCmdID, 777);
    EXPECT_EQ(second->FCmdID, 777);
    EXPECT_EQ(first->FFromIP, dev->IP());
    EXPECT_EQ(first->FCmdData, ByteString("event"));
    EXPECT_EQ(first->FParse, nullptr);  // no class registered for RE202
    ASSERT_TRUE(dev->WaitFor(
        [](const auto &frames) {
            int acks = 0;
            for (const TSimFrame &f : frames)
                acks += f.IsAck() && FrameID(f.Bytes) == 777;
            return acks == 2;
        },
        2000));
}

TEST_F(Transport, BadDatagramsAreRefusedOrDropped)
{
    TSimDevice *dev = AddDevice();
    const uint16_t port = FPc->Settings().CommandPort;
    const ByteString twelve = HexToBytes("A1010D5A7F0000F12001BEEF").value();
    // The first drop of the sender is traced (the others of the second are counted).
    ASSERT_TRUE(dev->SendRaw(kPcIP, port, ByteString(300, '\xA1')));  // over the maximum
    ASSERT_TRUE(dev->SendRaw(kPcIP, port, twelve));                   // refused with BEEF
    ASSERT_TRUE(dev->SendRaw(kPcIP, port, twelve.left(11)));          // no answer
    ASSERT_TRUE(dev->SendRaw(kPcIP, port, ByteString("SWITCH\x9D", 7) + ByteString(20, '\x01')));
    ASSERT_TRUE(dev->SendRaw(kPcIP, port, ByteString("SWITCH\x9A\x01", 8) + ByteString(6, '\x01')));
    ASSERT_TRUE(dev->SendRaw(kPcIP, port, HexToBytes("A193085A7F0000F1").value()));
    // A sentinel: once its acknowledgement is back, everything before it was handled.
    ASSERT_TRUE(dev->Push(kPcIP, 0x10, 0x01, 4242, {}));
    ASSERT_TRUE(dev->WaitFor(HasAckFor(4242), 2000));
    std::vector<TSimFrame> answers;
    for (const TSimFrame &f : dev->Frames())
        if (f.IsAck() || f.IsNak())
            answers.push_back(f);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].IsNak());
    EXPECT_EQ(FrameID(answers[0].Bytes), 0xBEEF);
    EXPECT_TRUE(answers[1].IsAck());
    EXPECT_TRUE(TraceContains("dropped: 300 bytes"));
    auto queued = PickWithin(1000);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->FCmdID, 4242);
    EXPECT_EQ(FPc->PickCmd(), nullptr);
}

// Each drop and each refusal sent is counted past its first lines of the
// second from one sender, so that a flood cannot rotate the log away.
TEST_F(Transport, AFloodOfBadDatagramsGivesOneCountedLineASecond)
{
    TTestTickClock clock(10000);
    TSimDevice *dev = AddDevice();
    const uint16_t port = FPc->Settings().CommandPort;
    // Each is answered with a refusal: their count tells what the PC handled.
    const ByteString bad = HexToBytes("A1010D5A7F0000F12001BEEF").value();
    int sent = 0;
    auto flood = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(dev->SendRaw(kPcIP, port, bad));
            // In steps the socket's buffer holds.
            if (++sent % 50 == 0 || i + 1 == count) {
                ASSERT_TRUE(dev->WaitFor(
                    [&](const auto &frames) {
                        return std::count_if(frames.begin(), frames.end(),
                                             [](const TSimFrame &f) { return f.IsNak(); }) == sent;
                    },
                    10000))
                    << sent;
            }
        }
    };
    const QString from = QStringLiteral("UDP R:%1 dropped").arg(dev->IP());
    const QString refusal = QStringLiteral("UDP S:%1 ").arg(dev->IP());
    const int few = TDropTrace::kFewLines;
    flood(300);
    EXPECT_EQ(CountTraceContaining(from), 1);
    EXPECT_EQ(CountTrace(from + ": 12 bytes, no frame: A1010D5A7F0000F12001BEEF"), 1);
    EXPECT_FALSE(TraceContains(QStringLiteral("UDP R:%1 A1").arg(dev->IP()))) << "no datagram trace of each";
    EXPECT_EQ(CountTraceContaining(refusal), few) << "the first refusals of the second";

    // A second on, the next drop and refusal are traced with the count they
    // stand for, then the refusals have their few lines again.
    clock.FNow += 1000;
    flood(few + 3);
    EXPECT_EQ(CountTraceContaining(from), 2);
    EXPECT_EQ(
        CountTrace(from +
                   ": 12 bytes, no frame: A1010D5A7F0000F12001BEEF (300 datagrams since the last line)"),
        1);
    EXPECT_EQ(CountTraceContaining(refusal), 2 * few);
    EXPECT_EQ(CountTraceContaining(QStringLiteral("(%1 datagrams since the last line)").arg(300 - few + 1)),
              1);
    // The transport stops: what was counted since gets its line.
    FPc->Stop();
    EXPECT_EQ(CountTrace(from + QStringLiteral(" %1 more datagrams after the last line").arg(few + 2)), 1);
    EXPECT_EQ(CountTraceContaining(from), 3);
    EXPECT_EQ(
        CountTrace(QStringLiteral("UDP S:%1 refused 3 more datagrams after the last line").arg(dev->IP())),
        1);
}

// The program names its project's devices: their datagrams and the
// acknowledgements are traced whole however many come; another sender's
// accepted datagrams go a few a second (each with its acknowledgement),
// then are counted, with the count on the next line and at the stop. A
// peer a send of ours waits on is traced whole though no project device.
TEST_F(Transport, AStrangersDatagramsAreTracedAFewASecondAndTheProjectsWhole)
{
    TTestTickClock clock(10000);
    TSimDevice *own = AddDevice();
    TSimDevice *stranger = AddDevice();
    FPc->SetProjectSenders({own->IP()});
    EXPECT_TRUE(FPc->IsProjectSender(own->IP()));
    EXPECT_FALSE(FPc->IsProjectSender(stranger->IP()));
    uint16_t id = 100;
    auto push = [&](TSimDevice *dev, int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(dev->Push(kPcIP, 0xE2, 0x02, ++id, ByteString("pass")));
            ASSERT_TRUE(dev->WaitFor(HasAckFor(id), 5000)) << id;
        }
    };
    auto received = [&](TSimDevice *dev) { return CountTraceContaining("UDP R:" + dev->IP() + " A1"); };
    auto acks = [&](TSimDevice *dev) { return CountTraceContaining("UDP S:" + dev->IP() + " A1"); };
    const int few = TDropTrace::kFewLines;
    push(own, 30);
    push(stranger, 30);
    EXPECT_EQ(received(own), 30);
    EXPECT_TRUE(WaitUntil([&] { return acks(own) == 30; }, 2000ms));
    EXPECT_EQ(received(stranger), few);
    EXPECT_TRUE(WaitUntil([&] { return acks(stranger) == few; }, 2000ms));
    EXPECT_EQ(FPc->QueuedCmdCount(), 60) << "every one is taken all the same";

    clock.FNow += 1000;
    push(stranger, few + 2);
    EXPECT_EQ(received(stranger), 2 * few);
    EXPECT_EQ(CountTraceContaining(QStringLiteral("(%1 datagrams since the last line)").arg(30 - few + 1)),
              1);

    // A command of ours to the stranger: its acknowledgement and answer are
    // traced, and the answer's acknowledgement.
    auto cmd = MakeCmd(0x20, 0x01, true);
    ASSERT_TRUE(FPc->SendCmd(cmd.get(), stranger->IP()));
    EXPECT_EQ(received(stranger), 2 * few + 2);

    FPc->Stop();
    EXPECT_EQ(CountTrace(QStringLiteral("UDP R:%1 sent 2 more datagrams after the last line (not a device "
                                        "of the project)")
                             .arg(stranger->IP())),
              1);
    EXPECT_EQ(CountTraceContaining("UDP R:" + own->IP() + " sent"), 0);
}

// Commands dropped from the full queue: a few lines a second for each
// sender, then counted.
TEST_F(Transport, CommandsDroppedFromTheFullQueueAreTracedAFewASecond)
{
    TTestTickClock clock(10000);
    FPc->Stop();
    TTransferSettings s;
    s.MaxQueuedCmds = 3;
    StartPC(s);
    TSimDevice *dev = AddDevice();
    for (uint16_t id = 1; id <= 40; ++id) {
        ASSERT_TRUE(dev->Push(kPcIP, 0xE2, 0x02, id, {}));
        ASSERT_TRUE(dev->WaitFor(HasAckFor(id), 5000)) << id;
    }
    // The last is filed just after its acknowledgement went out: the stop
    // waits for the receive thread to finish it.
    FPc->Stop();
    EXPECT_EQ(FPc->QueuedCmdCount(), 3);
    EXPECT_EQ(CountTraceContaining("command queue full, oldest dropped"), TDropTrace::kFewLines);
    EXPECT_EQ(CountTrace(QStringLiteral("UDP: command queue full, %1 more commands of %2 dropped after the "
                                        "last line")
                             .arg(37 - TDropTrace::kFewLines)
                             .arg(dev->IP())),
              1);
}

// A flood of online probes from one sender: each is answered, the first
// few of a second traced (the probe and its answer), the rest counted.
TEST_F(Transport, AFloodOfOnlineProbesIsAnsweredAndCountedPastAFewLinesASecond)
{
    TTestTickClock clock(10000);
    TSimDevice *dev = AddDevice();
    const ByteString probe = *BuildControlFrame(TControlType::OnlineProbe, kPcIP);
    int sent = 0;
    auto flood = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(dev->SendRaw(kPcIP, FPc->Settings().OnlinePort, probe));
            if (++sent % 50 == 0 || i + 1 == count) {
                ASSERT_TRUE(dev->WaitFor(
                    [&](const std::vector<TSimFrame> &frames) {
                        return std::count_if(frames.begin(), frames.end(), [](const TSimFrame &f) {
                                   return ControlFrameType(f.Bytes) == TControlType::OnlineAnswer;
                               }) == sent;
                    },
                    10000))
                    << sent;
            }
        }
    };
    const QString received = QStringLiteral("UDP R:%1 A196").arg(dev->IP());
    const QString answered = QStringLiteral("UDP S:%1 A197").arg(dev->IP());
    const int few = TDropTrace::kFewLines;
    flood(200);
    EXPECT_EQ(CountTraceContaining(received), few);
    EXPECT_EQ(CountTraceContaining(answered), few);

    clock.FNow += 1000;
    flood(1);
    EXPECT_EQ(CountTraceContaining(received), few + 1);
    EXPECT_EQ(CountTraceContaining(QStringLiteral("(%1 datagrams since the last line)").arg(200 - few + 1)),
              1);
    // The answer's line is written once it is sent: its device may have it first.
    EXPECT_TRUE(
        WaitUntil([&] { return CountTraceContaining(answered) == few + 1; }, std::chrono::seconds(2)));
    flood(few + 1);
    FPc->Stop();
    EXPECT_EQ(
        CountTrace(QStringLiteral("UDP R:%1 sent 2 more online probes after the last line").arg(dev->IP())),
        1);
}

TEST_F(Transport, OnlineProbesBothWays)
{
    TSimDevice *dev = AddDevice();
    EXPECT_TRUE(FPc->CheckIPOnline(dev->IP()));

    // A device's probe reaching any of the PC's ports is answered to its port 25000.
    const uint16_t ports[] = {FPc->Settings().CommandPort, FPc->Settings().OnlinePort,
                              FPc->Settings().ConfigPort};
    const ByteString probe = *BuildControlFrame(TControlType::OnlineProbe, kPcIP);
    for (uint16_t port : ports)
        ASSERT_TRUE(dev->SendRaw(kPcIP, port, probe));
    ASSERT_TRUE(dev->WaitFor(
        [&](const std::vector<TSimFrame> &frames) {
            return std::count_if(frames.begin(), frames.end(), [](const TSimFrame &f) {
                       return f.LocalPort == kPortOnline &&
                              ControlFrameType(f.Bytes) == TControlType::OnlineAnswer;
                   }) >= 3;
        },
        2000));
    for (const TSimFrame &f : dev->Frames())
        if (f.LocalPort == kPortOnline) {
            EXPECT_EQ(f.Bytes.mid(4, 4), IntToBytes(*ParseIPv4(dev->IP()), 4));
        }

    TSimFaults quiet;
    quiet.AnswerProbes = false;
    TSimDevice *deaf = AddDevice(quiet);
    EXPECT_FALSE(FPc->CheckIPOnline(deaf->IP()));
    EXPECT_EQ(deaf->CountFrames([](const TSimFrame &f) { return ControlFrameType(f.Bytes).has_value(); }), 5);
}

TEST_F(Transport, OneOnlineAnswerReleasesEveryWaitingProbe)
{
    TSimFaults quiet;
    quiet.AnswerProbes = false;
    TSimDevice *dev = AddDevice(quiet);
    auto a = std::async(std::launch::async, [&] { return FPc->CheckIPOnline(dev->IP()); });
    auto b = std::async(std::launch::async, [&] { return FPc->CheckIPOnline(dev->IP()); });
    ASSERT_TRUE(WaitUntil([&] { return FPc->WaitingProbeCount(dev->IP()) >= 2; }, 900ms));
    ASSERT_EQ(FPc->WaitingProbeCount(dev->IP()), 2);
    ASSERT_TRUE(dev->SendRaw(kPcIP, FPc->Settings().OnlinePort,
                             *BuildControlFrame(TControlType::OnlineAnswer, kPcIP)));
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    EXPECT_EQ(FPc->WaitingProbeCount(dev->IP()), 0);
}

TEST_F(Transport, VideoFramesAreSentUntraced)
{
    TSimDevice *dev = AddDevice();
    FPc->OpenVideo(dev->IP());
    FPc->CloseVideo(dev->IP());
    ASSERT_TRUE(dev->WaitFor([](const auto &f) { return f.size() >= 2; }, 2000));
    const auto frames = dev->Frames();
    EXPECT_EQ(ControlFrameType(frames[0].Bytes), TControlType::VideoOn);
    EXPECT_EQ(ControlFrameType(frames[1].Bytes), TControlType::VideoOff);
    EXPECT_FALSE(TraceContains("UDP S:" + dev->IP()));
}

TEST_F(Transport, QueueIsBoundedOldestGoesFirst)
{
    FPc->Stop();
    TTransferSettings s;
    s.MaxQueuedCmds = 3;
    StartPC(s);
    TSimDevice *dev = AddDevice();
    for (uint16_t id = 1; id <= 5; ++id)
        ASSERT_TRUE(dev->Push(kPcIP, 0xE2, 0x02, id, {}));
    ASSERT_TRUE(dev->WaitFor(HasAckFor(5), 2000));
    // The fifth is filed just after its acknowledgement went out.
    EXPECT_TRUE(WaitUntil([&] { return CountTraceContaining("command queue full") == 2; }, 2000ms));
    EXPECT_EQ(FPc->QueuedCmdCount(), 3);
    for (uint16_t id = 3; id <= 5; ++id) {
        auto cmd = FPc->PickCmd();
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->FCmdID, id);
    }
    EXPECT_TRUE(TraceContains("command queue full"));
}

// Past the pump's capacity a repeat of an answered event is cheap, an
// unseen one is not: a full queue keeps the repeat.
TEST_F(Transport, FullQueueKeepsKnownRepeatsAndDropsUnseenCommands)
{
    FPc->Stop();
    TTransferSettings s;
    s.MaxQueuedCmds = 3;
    StartPC(s);
    TSimDevice *dev = AddDevice();
    // As a controller: an answer to its event gets no answer back.
    dev->SetHandler(0xE2, [](TSimDevice &, const TSimRequest &) { return std::optional<ByteString>(); });
    TUDPCmd event;
    event.FFromIP = dev->IP();
    event.FCmdID = 9;
    event.FCmdCode = 0xE2;
    event.FSubCode = 0x02;
    event.FCmdData = ByteString("pass");
    TUDPCmd answer;
    answer.FCmdCode = 0xE2;
    answer.FSubCode = 0x82;
    answer.FCmdID = 9;
    ASSERT_TRUE(FPc->PostCmd(answer, dev->IP(), PushedKey(event)));
    auto push = [&](uint16_t id, const char *data) {
        ASSERT_TRUE(dev->Push(kPcIP, 0xE2, 0x02, id, ByteString(data)));
        ASSERT_TRUE(dev->WaitFor(HasAckFor(id), 2000));
    };
    push(1, "a");
    push(2, "b");
    push(3, "c");
    push(9, "pass");  // the known repeat: unseen 1 goes
    push(4, "d");     // unseen: the oldest unseen, 2, goes
    EXPECT_TRUE(WaitUntil([&] { return CountTraceContaining("command queue full") == 2; }, 2000ms));
    std::vector<uint16_t> ids;
    while (auto cmd = FPc->PickCmd())
        ids.push_back(cmd->FCmdID);
    EXPECT_EQ(ids, (std::vector<uint16_t>{3, 9, 4}));
}

// The answer to a pushed event does not wait: it goes out at once, and the
// transport sends it again, with the same id, until the device acknowledges
// it or three have gone out; a refusal ends it too.
TEST_F(Transport, PostedAnswersAreResentUntilAcknowledged)
{
    struct TCase {
        const char *Name;
        TSimFaults Faults;
        int Sends;
    };
    TSimFaults refuse;
    refuse.Refuse = true;
    TSimFaults silent;
    silent.Silent = true;
    const TCase cases[] = {
        {"acknowledged", {}, 1},
        {"first acknowledgement lost", TSimFaults::DropFirstAcks(1), 2},
        {"silent device", silent, 3},
        {"refused", refuse, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TSimDevice *dev = AddDevice(c.Faults);
        TUDPCmd answer;
        answer.FCmdCode = 0xE2;
        answer.FSubCode = 0x82;
        answer.FCmdID = 4711;
        answer.FCmdData = ByteString("\x01", 1);
        answer.FReplyTimeOut = 100;
        ASSERT_TRUE(FPc->PostCmd(answer, dev->IP()));
        // Posted, not yet acknowledged: the call did not wait for it.
        EXPECT_TRUE(WaitUntil([&] { return FPc->PendingPosts() == 0; }, 3000ms));
        std::this_thread::sleep_for(250ms);  // room for a resend that must not come
        const auto frames = dev->CommandFrames();
        ASSERT_EQ(int(frames.size()), c.Sends);
        for (const TSimFrame &f : frames)
            EXPECT_EQ(f.Bytes, frames[0].Bytes);
        EXPECT_EQ(FrameID(frames[0].Bytes), 4711);
    }
    EXPECT_EQ(FPc->PostsGivenUp(), 1u);
}

// A repeat of an event whose answer was posted with its key is answered
// again from memory; an event with the same id but other content is not.
TEST_F(Transport, RemembersPostedAnswersOfPushedEvents)
{
    TSimDevice *dev = AddDevice();
    auto pushed = [&](const char *data) {
        auto e = std::make_unique<TUDPCmd>();
        e->FFromIP = dev->IP();
        e->FCmdID = 321;
        e->FCmdCode = 0xE2;
        e->FSubCode = 0x02;
        e->FCmdData = ByteString(data);
        return e;
    };
    const auto eventPtr = pushed("pass-1"), otherPtr = pushed("pass-2");
    const TUDPCmd &event = *eventPtr, &other = *otherPtr;
    EXPECT_FALSE(FPc->RepostAnswer(event));
    TUDPCmd answer;
    answer.FCmdCode = 0xE2;
    answer.FSubCode = 0x82;
    answer.FCmdID = 321;
    ASSERT_TRUE(FPc->PostCmd(answer, dev->IP(), PushedKey(event)));
    EXPECT_TRUE(FPc->AnswerRemembered(event));
    EXPECT_FALSE(FPc->AnswerRemembered(other));
    EXPECT_FALSE(FPc->RepostAnswer(other));
    EXPECT_TRUE(FPc->RepostAnswer(event));
    ASSERT_TRUE(dev->WaitFor([](const auto &fr) { return fr.size() >= 2; }, 2000));
    const auto frames = dev->CommandFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Bytes, frames[1].Bytes);
}

// A held event's sendings are known where they are received: while it is
// queued or being stored they are acknowledged and go no further; once it
// is answered they have that answer from memory; one released (its pump
// gave it up) or dropped from a full queue is queued again when it comes.
TEST_F(Transport, SendingsOfAHeldEventAreKnownOnReceipt)
{
    FPc->Stop();
    TTransferSettings s;
    s.MaxQueuedCmds = 2;
    s.HeldEvent = [](const TUDPCmd &cmd) { return cmd.FCmdCode == 0xE2 && cmd.FSubCode == 0x02; };
    StartPC(s);
    TSimDevice *dev = AddDevice();
    // A controller takes an answer without answering it in turn.
    dev->SetHandler(0xE2, [](TSimDevice &, const TSimRequest &) { return std::optional<ByteString>(); });
    // Each sending, then what it must have led to (the acknowledgement
    // leaves before the command is filed).
    auto push = [&](uint16_t id, const char *data, const std::function<bool()> &then) {
        ASSERT_TRUE(dev->Push(kPcIP, 0xE2, 0x02, id, ByteString(data)));
        ASSERT_TRUE(WaitUntil(then, 3000ms)) << id;
    };
    auto queued = [&](int n) { return [&, n] { return FPc->QueuedCmdCount() == n; }; };
    auto held = [&](uint64_t n) { return [&, n] { return FPc->ResendsHeld() == n; }; };
    auto fullDrops = [&](int n) {
        return [&, n] { return CountTraceContaining("command queue full") == n; };
    };
    push(7, "pass-7", queued(1));
    push(7, "pass-7", held(1));  // queued: known
    push(8, "pass-8", queued(2));
    std::unique_ptr<TUDPCmd> first = FPc->PickCmd();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->FCmdID, 7);
    push(7, "pass-7", held(2));  // being stored: still known
    EXPECT_EQ(FPc->QueuedCmdCount(), 1);

    TUDPCmd answer;
    answer.FCmdCode = 0xE2;
    answer.FSubCode = 0x82;
    answer.FCmdID = 7;
    ASSERT_TRUE(FPc->PostCmd(answer, dev->IP(), PushedKey(*first)));
    ASSERT_TRUE(WaitUntil([&] { return dev->CommandFrames().size() == 1; }, 3000ms));
    // Answered: the answer again, nothing queued.
    push(7, "pass-7", [&] { return FPc->ResendsAnswered() == 1 && dev->CommandFrames().size() == 2; });
    EXPECT_EQ(FPc->QueuedCmdCount(), 1);

    // Given up by its pump: the next sending is new.
    std::unique_ptr<TUDPCmd> second = FPc->PickCmd();
    ASSERT_TRUE(second);
    FPc->ReleaseHeld(PushedKey(*second));
    push(8, "pass-8", queued(1));
    // A full queue drops its oldest: that event is new again when it comes.
    push(9, "pass-9", queued(2));
    push(10, "pass-10", fullDrops(1));
    push(8, "pass-8", fullDrops(2));
    std::vector<uint16_t> ids;
    while (std::unique_ptr<TUDPCmd> c = FPc->PickCmd())
        ids.push_back(c->FCmdID);
    EXPECT_EQ(ids, (std::vector<uint16_t>{10, 8}));
    EXPECT_EQ(FPc->ResendsHeld(), 2u);
}

// A soak pushes far more events than there are ids: when the ids come
// round, the new event is sent like any other, not taken for the old one.
TEST_F(Transport, SimulatedPusherSendsANewEventWhenItsIdComesRound)
{
    TSimDevice *dev = AddDevice();
    TSimRetryPusher pusher(*dev, 100);
    const uint16_t first = pusher.Push(kPcIP, 0xE2, 0x02, ByteString("old"), 100000, 1);
    ASSERT_TRUE(WaitUntil([&] { return pusher.Sends(first) == 1; }, 2000ms));
    EXPECT_TRUE(pusher.Answer(first, kPcIP));
    for (int i = 0; i < 65535; ++i)
        pusher.Push(kPcIP, 0xE2, 0x02, {}, 100000, 0);  // never sent
    const uint16_t again = pusher.Push(kPcIP, 0xE2, 0x02, ByteString("new"), 100000, 1);
    ASSERT_EQ(again, first);
    EXPECT_EQ(pusher.Answers(again), 0);
    EXPECT_TRUE(WaitUntil([&] { return pusher.Sends(again) == 1; }, 2000ms));
    auto old = PickWithin(2000);
    auto fresh = PickWithin(2000);
    ASSERT_TRUE(old && fresh);
    EXPECT_EQ(old->FCmdData, ByteString("old"));
    EXPECT_EQ(fresh->FCmdData, ByteString("new"));
    EXPECT_EQ(fresh->FCmdID, first);
}

// The simulator's record of received frames keeps the latest only.
TEST_F(Transport, SimulatedDeviceKeepsABoundedRecordOfTheLatestFrames)
{
    TSimDevice *dev = AddDevice();
    dev->SetMaxFrames(8);
    for (uint16_t id = 1; id <= 20; ++id) {
        auto cmd = MakeCmd(0x30, 0x01, false);
        cmd->FCmdID = id;
        ASSERT_TRUE(FPc->SendCmd(cmd.get(), dev->IP()));
    }
    const auto frames = dev->CommandFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_LE(dev->Frames().size(), 8u);
    EXPECT_EQ(FrameID(frames.back().Bytes), 20);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(FrameID(frames[i].Bytes), FrameID(frames[i - 1].Bytes) + 1);
}

TEST_F(Transport, StartStopAndPortClaims)
{
    EXPECT_TRUE(FPc->Running());
    // Nobody else may bind the ports while we hold them.
    EXPECT_FALSE(CheckUDPPortFree(FPc->Settings().CommandPort, QString()));
    EXPECT_FALSE(CheckUDPPortFree(FPc->Settings().CommandPort, kPcIP));
    EXPECT_EQ(TakenUDPPort(FPc->Settings()), FPc->Settings().CommandPort);
    // A socket of the port on another address takes nothing of ours.
    EXPECT_TRUE(CheckUDPPortFree(FPc->Settings().CommandPort, QStringLiteral("127.0.0.242")));
    TTransferSettings beside = FPc->Settings();
    beside.BindIP = QStringLiteral("127.0.0.242");
    EXPECT_EQ(TakenUDPPort(beside), 0);
    TTransferSettings s;
    s.BindIP = kPcIP;
    s.CommandPort = FPc->Settings().CommandPort;
    s.OnlinePort = 0;
    s.ConfigPort = 0;
    TUDPCmdTransfer second(s);
    EXPECT_FALSE(second.Start());
    EXPECT_TRUE(second.LastError().contains(QString::number(s.CommandPort)))
        << second.LastError().toStdString();
    EXPECT_FALSE(second.Running());

    const uint16_t port = FPc->Settings().CommandPort;
    const auto start = Clock::now();
    FPc->Stop();
    EXPECT_LT(Clock::now() - start, 1000ms);  // hang guard: threads blocked in poll wake at once
    EXPECT_FALSE(FPc->Running());
    EXPECT_TRUE(CheckUDPPortFree(port, QString()));
    FPc->Stop();  // a second stop is harmless
}

TEST_F(Transport, OversizeCommandIsRefusedBeforeSending)
{
    TSimDevice *dev = AddDevice();
    auto cmd = MakeCmd(0x20, 0x01, false);
    cmd->FCmdData = ByteString(243, 'x');
    EXPECT_FALSE(FPc->SendCmd(cmd.get(), dev->IP()));
    EXPECT_FALSE(FPc->SynSendCmd(cmd.get(), dev->IP()));
    EXPECT_FALSE(FPc->CheckIPBusy(dev->IP()));
    std::this_thread::sleep_for(50ms);  // nothing may arrive
    EXPECT_TRUE(dev->Frames().empty());
    cmd->FCmdData = ByteString(242, 'x');
    EXPECT_TRUE(FPc->SendCmd(cmd.get(), dev->IP()));
}

// ---- Pipelined sending ------------------------------------------------------

struct TCollected {
    std::vector<TUDPCmd *> sent, answered, expired;
    static bool Has(const std::vector<TUDPCmd *> &l, TUDPCmd *c)
    {
        return std::find(l.begin(), l.end(), c) != l.end();
    }
};

// One consumer tick after another (the batch dialog's timer) until every
// command has reached its last stage or the time runs out.
void Collect(TUDPCmdTransfer &pc, TCollected &out, const std::vector<TUDPCmd *> &cmds, int ms)
{
    auto done = [&](TUDPCmd *c) {
        if (TCollected::Has(out.expired, c))
            return true;
        return c->FWantReturn ? TCollected::Has(out.answered, c) : TCollected::Has(out.sent, c);
    };
    auto tick = [&] {
        for (TUDPCmd *c : pc.GetSynSendList())
            out.sent.push_back(c);
        for (TUDPCmd *c : pc.GetSynRetList())
            out.answered.push_back(c);
        for (TUDPCmd *c : pc.CheckSynCmdTimeOut())
            out.expired.push_back(c);
        return std::all_of(cmds.begin(), cmds.end(), done);
    };
    WaitUntil(tick, std::chrono::milliseconds(ms), 20ms);
}

TEST_F(Transport, PipelinedSendsToThreeDevices)
{
    TSimDevice *answering = AddDevice();
    TSimFaults ackOnly;
    ackOnly.AckWithoutAnswer = true;
    TSimDevice *acking = AddDevice(ackOnly);
    TSimFaults silent;
    silent.Silent = true;
    TSimDevice *mute = AddDevice(silent);

    // Access-control commands are answered with their own sub code, the only
    // form the pipelined path matches.
    auto a = MakeCmd(0xE6, 0xA0, true, 300, 800);
    auto b = MakeCmd(0xE6, 0xA1, false, 300, 800);
    auto c = MakeCmd(0xE6, 0xA2, true, 300, 800);
    auto plus80 = MakeCmd(0x20, 0x01, true, 300, 600);  // answered with 0x81: not matched here
    ASSERT_TRUE(FPc->SynSendCmd(a.get(), answering->IP()));
    ASSERT_TRUE(FPc->SynSendCmd(b.get(), acking->IP()));
    ASSERT_TRUE(FPc->SynSendCmd(c.get(), mute->IP()));
    ASSERT_TRUE(FPc->SynSendCmd(plus80.get(), answering->IP()));
    EXPECT_TRUE(FPc->CheckIPBusy(mute->IP()));

    TCollected got;
    Collect(*FPc, got, {a.get(), b.get(), c.get(), plus80.get()}, 3000);

    EXPECT_TRUE(TCollected::Has(got.sent, a.get()));
    EXPECT_TRUE(TCollected::Has(got.answered, a.get()));
    EXPECT_TRUE(a->FExecSucc);
    ASSERT_TRUE(a->FReturnCmd);
    EXPECT_EQ(a->FReturnCmd->FSubCode, 0xA0);

    EXPECT_TRUE(TCollected::Has(got.sent, b.get()));
    EXPECT_FALSE(TCollected::Has(got.answered, b.get()));
    EXPECT_TRUE(b->FExecSucc);

    EXPECT_TRUE(TCollected::Has(got.expired, c.get()));
    EXPECT_FALSE(TCollected::Has(got.sent, c.get()));
    EXPECT_FALSE(c->FSendSucc);

    EXPECT_TRUE(TCollected::Has(got.sent, plus80.get()));
    EXPECT_TRUE(TCollected::Has(got.expired, plus80.get()));
    EXPECT_FALSE(plus80->FExecSucc);
    auto queued = PickWithin(1000);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->FCmdID, plus80->FCmdID);

    for (TUDPCmd *cmd : {a.get(), b.get(), c.get(), plus80.get()}) {
        const int stages = int(TCollected::Has(got.sent, cmd)) + int(TCollected::Has(got.answered, cmd)) +
                           int(TCollected::Has(got.expired, cmd));
        EXPECT_GE(stages, 1);
        EXPECT_EQ(std::count(got.sent.begin(), got.sent.end(), cmd), TCollected::Has(got.sent, cmd) ? 1 : 0);
    }
    EXPECT_FALSE(FPc->CheckIPBusy(mute->IP()));
    // Withdrawing commands the transport no longer knows changes nothing.
    FPc->ClearSynCmd({a.get(), b.get(), c.get()});
    EXPECT_TRUE(FPc->GetSynSendList().empty());
}

TEST_F(Transport, PipelinedAnswerBeforeAcknowledgementAndRefusals)
{
    TSimFaults early;
    early.ReplyBeforeAck = true;
    TSimDevice *dev = AddDevice(early);
    auto cmd = MakeCmd(0xE6, 0xA0, true, 300, 800);
    ASSERT_TRUE(FPc->SynSendCmd(cmd.get(), dev->IP()));
    ASSERT_TRUE(dev->WaitFor([](const auto &f) { return !f.empty(); }, 2000));
    // The answer files the command in both hand-over lists at once; the
    // acknowledgement after it matches nothing.
    std::vector<TUDPCmd *> sent, answered;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (TUDPCmd *c : FPc->GetSynSendList())
                sent.push_back(c);
            for (TUDPCmd *c : FPc->GetSynRetList())
                answered.push_back(c);
            return !sent.empty() && !answered.empty();
        },
        10s));
    EXPECT_EQ(sent, std::vector<TUDPCmd *>{cmd.get()});
    EXPECT_EQ(answered, std::vector<TUDPCmd *>{cmd.get()});
    std::this_thread::sleep_for(100ms);  // room for the acknowledgement to be filed, which it must not
    EXPECT_TRUE(FPc->GetSynSendList().empty());

    TSimFaults refusing;
    refusing.Refuse = true;
    TSimDevice *nay = AddDevice(refusing);
    auto refused = MakeCmd(0xE6, 0xA0, true, 300, 800);
    ASSERT_TRUE(FPc->SynSendCmd(refused.get(), nay->IP()));
    TCollected got;
    Collect(*FPc, got, {refused.get()}, 2000);
    EXPECT_TRUE(TCollected::Has(got.sent, refused.get()));
    EXPECT_TRUE(TCollected::Has(got.answered, refused.get()));
    EXPECT_FALSE(refused->FSendSucc);
    EXPECT_FALSE(refused->FExecSucc);
    EXPECT_EQ(refused->FReturnCmd, nullptr);
}

TEST_F(Transport, PipelinedSendThatCannotLeaveRegistersNothing)
{
    TSimDevice *dev = AddDevice();
    auto cmd = MakeCmd(0xE6, 0xA0, true, 300, 800);
    // The system refuses a datagram to port 0 before it leaves the host.
    EXPECT_FALSE(FPc->SynSendCmd(kDefaultTransCode, cmd.get(), dev->IP(), 0));
    EXPECT_FALSE(FPc->CheckIPBusy(dev->IP()));
    EXPECT_TRUE(FPc->CheckSynCmdTimeOut().empty());
    EXPECT_EQ(CountTrace(SocketErrorTraceText(EINVAL)), 2);
    // The blocking send spends its three attempts the same way.
    EXPECT_FALSE(FPc->SendCmd(kDefaultTransCode, cmd.get(), dev->IP(), 0));
    EXPECT_EQ(CountTrace(SocketErrorTraceText(EINVAL)), 5);
}

TEST_F(Transport, BlockingSendsToSeveralDevicesFromSeveralThreads)
{
    std::vector<TSimDevice *> devs;
    for (int i = 0; i < 4; ++i)
        devs.push_back(AddDevice());
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (TSimDevice *d : devs)
        threads.emplace_back([&, d] {
            for (int i = 0; i < 20; ++i) {
                auto cmd = MakeCmd(0x20, 0x01, true);
                ok += FPc->SendCmd(cmd.get(), d->IP()) && cmd->FReturnCmd &&
                      cmd->FReturnCmd->FFromIP == d->IP();
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 80);
    EXPECT_EQ(FPc->PickCmd(), nullptr);
}

// ---- A blocking sender reads for itself ---------------------------------------

// While a blocking sender waits it reads the command socket itself: its
// answer, and what the device sends just before it (a pushed event), are
// handled on the sender's thread, each once: the event queued and
// acknowledged once, in order, the answer acknowledged once.
class TransportReader : public TransportFixture {};  // a PC of its own: its trace tells the threads

TEST_F(TransportReader, BlockingSenderHandlesWhatComesWhileItWaits)
{
    std::mutex m;
    std::vector<std::pair<QString, std::thread::id>> lines;
    TTransferSettings s = TestPcSettings();
    s.TraceHook = [&](const QString &line) {
        std::lock_guard lock(m);
        lines.emplace_back(line, std::this_thread::get_id());
    };
    TUDPCmdTransfer pc(s);
    ASSERT_TRUE(pc.Start()) << pc.LastError().toStdString();
    std::unique_ptr<TSimDevice> dev = StartSimDevice(pc, 120);
    ASSERT_TRUE(dev);
    auto eventID = [](uint16_t cmdID) { return uint16_t(cmdID ^ 0x8000); };
    dev->SetHandler(0x20, 0x01, [&](TSimDevice &d, const TSimRequest &r) -> std::optional<ByteString> {
        d.Push(r.FromIP, 0xE2, 0x02, eventID(r.CmdID), ByteString("event"));
        return ByteString("0");
    });
    std::vector<uint16_t> ids;
    for (int i = 0; i < 20; ++i) {
        auto cmd = MakeCmd(0x20, 0x01, true);
        ASSERT_TRUE(pc.SendCmd(cmd.get(), dev->IP()));
        ASSERT_TRUE(cmd->FReturnCmd);
        ids.push_back(cmd->FCmdID);
    }
    for (const uint16_t id : ids) {
        std::unique_ptr<TUDPCmd> event = pc.PickCmd();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->FCmdCode, 0xE2);
        EXPECT_EQ(event->FCmdID, eventID(id));
    }
    EXPECT_EQ(pc.PickCmd(), nullptr);
    auto acks = [&](uint16_t id) {
        return dev->CountFrames([&](const TSimFrame &f) { return f.IsAck() && FrameID(f.Bytes) == id; });
    };
    ASSERT_TRUE(dev->WaitFor(HasAckFor(eventID(ids.back())), 2000));
    std::this_thread::sleep_for(50ms);  // room for second acknowledgements, which must not come
    for (const uint16_t id : ids) {
        EXPECT_EQ(acks(id), 1);
        EXPECT_EQ(acks(eventID(id)), 1);
    }
    int mine = 0, others = 0;
    {
        std::lock_guard lock(m);
        for (const auto &[line, thread] : lines)
            if (line.startsWith(QStringLiteral("UDP R:") + dev->IP() + QLatin1Char(' ')))
                ++(thread == std::this_thread::get_id() ? mine : others);
    }
    EXPECT_EQ(mine, 3 * 20);  // event, acknowledgement, answer
    EXPECT_EQ(others, 0);
    pc.Stop();
}

// One sender reads, a second one sleeps: the reader hands the second its
// answer; and an answer of the reader's that another receive thread takes
// (it came to the online port) still wakes the reader.
TEST_F(Transport, BlockingSendersWakeEachOtherWhoeverReadsTheAnswer)
{
    TSimFaults slow;
    slow.ReplyDelayMs = 400;
    TSimDevice *lagging = AddDevice(slow);
    TSimDevice *quick = AddDevice();
    auto first = MakeCmd(0x20, 0x01, true, 1000, 3000), second = MakeCmd(0x20, 0x01, true, 2000, 3000);
    auto a = std::async(std::launch::async, [&] { return FPc->SendCmd(first.get(), lagging->IP()); });
    ASSERT_TRUE(lagging->WaitFor([](const auto &f) { return !f.empty(); }, 2000));
    const auto start = Clock::now();
    EXPECT_TRUE(FPc->SendCmd(second.get(), quick->IP()));
    EXPECT_LT(Clock::now() - start, 1000ms);  // hang guard: woken, not timed out
    EXPECT_TRUE(a.get());
    ASSERT_TRUE(first->FReturnCmd);
    ASSERT_TRUE(second->FReturnCmd);
    EXPECT_EQ(second->FReturnCmd->FFromIP, quick->IP());

    TSimDevice *elsewhere = AddDevice();
    std::atomic<int> asked{-1};
    elsewhere->SetHandler(0x20, 0x01, [&](TSimDevice &, const TSimRequest &r) -> std::optional<ByteString> {
        asked = r.CmdID;  // acknowledged here, answered below
        return std::nullopt;
    });
    auto answerer = std::async(std::launch::async, [&] {
        if (!WaitUntil([&] { return asked.load() >= 0; }, 3000ms))
            return false;
        std::this_thread::sleep_for(400ms);  // in the wait for the answer, past the first one
        const auto answer = BuildFrame(kDefaultTransCode, kPcIP, 0x20, ReplySubCode(0x20, 0x01),
                                       uint16_t(asked.load()), ByteString("0"));
        return answer && elsewhere->SendRaw(kPcIP, FPc->Settings().OnlinePort, *answer);
    });
    auto third = MakeCmd(0x20, 0x01, true, 100, 5000);
    const auto sent = Clock::now();
    EXPECT_TRUE(FPc->SendCmd(third.get(), elsewhere->IP()));
    EXPECT_LT(Clock::now() - sent, 2000ms);  // hang guard: woken, not timed out
    EXPECT_TRUE(answerer.get());
    EXPECT_TRUE(third->FReturnCmd);
}

// A Stop while a blocking sender reads the command socket wakes the sender
// out of its read and closes the socket: the port is free at once, the
// transport starts again on it, and the sender fails after its time-out.
TEST_F(Transport, StopWhileABlockingSenderReadsFreesThePort)
{
    TSimFaults f;
    f.AckWithoutAnswer = true;
    TSimDevice *dev = AddDevice(f);
    auto cmd = MakeCmd(0x20, 0x01, true, 300, 2500);
    auto sent = std::async(std::launch::async, [&] { return FPc->SendCmd(cmd.get(), dev->IP()); });
    ASSERT_TRUE(dev->WaitFor([](const auto &frames) { return !frames.empty(); }, 2000));
    std::this_thread::sleep_for(400ms);  // past the wait for the acknowledgement: now for the answer
    const uint16_t port = FPc->Settings().CommandPort;
    const auto start = Clock::now();
    FPc->Stop();
    EXPECT_LT(Clock::now() - start, 1000ms);  // hang guard: the reader gave the socket back
    EXPECT_TRUE(CheckUDPPortFree(port, QString()));
    EXPECT_FALSE(sent.get());
    ASSERT_TRUE(FPc->Start()) << FPc->LastError().toStdString();
    EXPECT_EQ(FPc->Settings().CommandPort, port);
    auto again = MakeCmd(0x30, 0x01, false);
    EXPECT_TRUE(FPc->SendCmd(again.get(), dev->IP()));
}

// ---- Configuration messages on loopback -------------------------------------

TEST_F(Transport, ConfigMessagesAreQueuedOnlyWhenDrained)
{
    TSimNetController::TConfig cfg;
    cfg.IP = FreeAddress(230);
    cfg.Gateway = "127.0.0.1";
    cfg.PcPort = FPc->Settings().ConfigPort;
    TSimNetController nc(cfg);
    ASSERT_TRUE(nc.Start());
    const ByteString search = *BuildX470SearchRequest("127.0.0.1");

    ASSERT_TRUE(FPc->Send(cfg.IP, search, kPortConfig));
    ASSERT_TRUE(nc.WaitFor([](const auto &f) { return !f.empty(); }, 2000));
    EXPECT_TRUE(WaitUntil([&] { return TraceContains("not kept"); }, 2000ms));
    EXPECT_EQ(FPc->PickConfigMsg(), nullptr);

    FPc->SetKeepConfigMsgs(true);
    ASSERT_TRUE(FPc->Send(cfg.IP, search, kPortConfig));
    std::unique_ptr<TX470ConfigMsg> msg;
    ASSERT_TRUE(WaitUntil([&] { return bool(msg = FPc->PickConfigMsg()); }, 1000ms));
    auto *found = dynamic_cast<TX470ConfigMsg_Search *>(msg.get());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->FIP, cfg.IP);
    EXPECT_EQ(found->FIPMask, "255.255.255.0");
    EXPECT_EQ(found->FMacAddr, "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(found->FCommBaudStr, "9600");
    // Configuration messages are never acknowledged.
    EXPECT_EQ(nc.CountFrames([](const TSimFrame &f) { return CheckFrame(f.Bytes); }), 0);
}

}  // namespace
