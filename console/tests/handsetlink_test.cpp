// The serial port and the handset link thread against a simulated handset on
// a pseudo-terminal pair: link checks, frames from the handset and the PC's
// answers, the PC's commands with their handshake, retries and time-outs,
// both sides asking at once, unplugging, and the bounded event queue.
#include "handsetlink.h"
#include "handsetsender.h"
#include "handsetsim.h"
#include "my485comm.h"

#include "waituntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

std::string ToHex(const ByteString &b)
{
    return b.toHex(' ').toUpper().toStdString();
}

// ---- Serial port ------------------------------------------------------------------

// A raw pseudo-terminal pair whose far side the test holds (and may leave
// unread).
struct TRawPair {
    int Master = -1;
    int Slave = -1;
    QString Name;
    TRawPair()
    {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[128] = {};
        if (::openpty(&Master, &Slave, name, &raw, nullptr) == 0)
            Name = QString::fromLocal8Bit(name);
    }
    ~TRawPair()
    {
        CloseMaster();
        if (Slave >= 0)
            ::close(Slave);
    }
    void CloseMaster()
    {
        if (Master >= 0)
            ::close(Master);
        Master = -1;
    }
};

TEST(SerialPort, OpensOnlyTerminalsWithUsableSettings)
{
    TRawPair pair;
    ASSERT_FALSE(pair.Name.isEmpty());

    TMy485Comm port;
    port.SetBaud(9600);
    port.SetDevicePath(pair.Name);
    ASSERT_TRUE(port.Open());
    EXPECT_FALSE(port.Open()) << "a second open is refused";
    EXPECT_TRUE(port.IsOpened()) << "and leaves the port open";
    port.Close();
    EXPECT_FALSE(port.IsOpened());

    const struct {
        const char *name;
        QString path;
        uint32_t baud;
    } refused[] = {
        {"missing device", QStringLiteral("/dev/ttyNoSuchPort9"), 9600},
        {"not a terminal", QStringLiteral("/dev/null"), 9600},
        {"baud rate the driver has not", pair.Name, 12345},
    };
    for (const auto &c : refused) {
        TMy485Comm p;
        p.SetDevicePath(c.path);
        p.SetBaud(c.baud);
        EXPECT_FALSE(p.Open()) << c.name;
        EXPECT_FALSE(p.IsOpened()) << c.name;
    }

    // Port numbers map to the serial devices from /dev/ttyS0 up.
    TMy485Comm numbered;
    numbered.SetComPort(2);
    EXPECT_EQ(numbered.DevicePath(), QStringLiteral("/dev/ttyS1"));
    numbered.SetComPort(0);
    EXPECT_TRUE(numbered.DevicePath().isEmpty());
    EXPECT_FALSE(numbered.Open());
}

TEST(SerialPort, ClosedPortDoesNothing)
{
    TMy485Comm port;
    EXPECT_FALSE(port.CharReady());
    EXPECT_FALSE(port.ReadChar(10).has_value());
    EXPECT_TRUE(port.ReadString().isEmpty());
    EXPECT_FALSE(port.PutString("x"));
}

TEST(SerialPort, WriteSucceedsOnlyWhenEveryByteWentOut)
{
    TRawPair pair;
    TMy485Comm port;
    port.SetDevicePath(pair.Name);
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.PutString(Hex("02 62 30 36 00 00 00 00 00 35 FF 03")));
    char buf[32];
    EXPECT_EQ(::read(pair.Master, buf, sizeof buf), 12);
    // Nobody reads the far side: the line's buffers fill and the rest of
    // the bytes never go out.
    EXPECT_FALSE(port.PutString(ByteString(4 << 20, 'x')));
}

TEST(SerialPort, FarSideClosingClosesThePort)
{
    TRawPair pair;
    TMy485Comm port;
    port.SetDevicePath(pair.Name);
    ASSERT_TRUE(port.Open());
    ASSERT_EQ(::write(pair.Master, "\xAC", 1), 1);
    ASSERT_TRUE(port.WaitChar(1000));
    EXPECT_TRUE(port.CharReady());
    EXPECT_EQ(port.ReadChar(), std::optional<uint8_t>(0xAC));
    pair.CloseMaster();
    ::close(pair.Slave);  // the pair ends only when every hold on it is gone
    pair.Slave = -1;
    EXPECT_FALSE(port.CharReady());
    EXPECT_FALSE(port.IsOpened());
}

// ---- Link thread ------------------------------------------------------------------

class HandsetLink : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FSim.Start()); }
    void TearDown() override
    {
        FLink.reset();
        FSim.Stop();
    }
    void StartLink()
    {
        FLink = std::make_unique<TPCHSCommThread>();
        FLink->SetComPort(2);
        FLink->SetBaud(9600);
        FLink->SetDevicePath(FSim.DevicePath());
        FLink->Start();
    }
    void StartLinked()
    {
        StartLink();
        ASSERT_TRUE(WaitUntil([&] { return FLink->DeviceLinked(); }, 3s));
    }
    bool WaitAnswers(int count, std::chrono::milliseconds limit = 3s)
    {
        return WaitUntil([&] { return FSim.PcAnswers().size() >= count; }, limit);
    }
    // The queued events' classes, oldest first, emptying the queue.
    template <class T>
    T *Pick(std::unique_ptr<THSBaseCmd> &holder)
    {
        holder = FLink->PickCmd();
        return dynamic_cast<T *>(holder.get());
    }

    THandsetSim FSim;
    std::unique_ptr<TPCHSCommThread> FLink;
};

TEST_F(HandsetLink, WithoutAHandsetTheLinkIsCheckedThreeTimesEveryFiveSeconds)
{
    FSim.SetAnswerLinkCheck(false);
    StartLink();
    ASSERT_TRUE(WaitUntil([&] { return FSim.CountByte(0xAA) >= 3; }, 3s));
    EXPECT_TRUE(FLink->GetConnected());
    EXPECT_FALSE(FLink->DeviceLinked());
    EXPECT_EQ(FLink->PickCmd(), nullptr) << "an empty queue answers at once";
    EXPECT_EQ(FSim.CountByte(0xAA), 3);

    ASSERT_TRUE(WaitUntil([&] { return FSim.CountByte(0xAA) >= 6; }, 8s));
    EXPECT_FALSE(FLink->DeviceLinked());
    EXPECT_EQ(FSim.CountByte(0x1A), 0) << "nothing is sent to an unlinked handset";

    FSim.SetAnswerLinkCheck(true);
    EXPECT_TRUE(WaitUntil([&] { return FLink->DeviceLinked(); }, 8s));
}

TEST_F(HandsetLink, HandsetFramesAreAcknowledgedAndQueued)
{
    StartLinked();
    // Off hook carrying 02 and 03, which the handset doubles on the line.
    FSim.Offer(THandsetSim::Stuff(THandsetSim::Frame('0', QByteArray("\x02\x03", 2))));
    FSim.PressUnlock(1);
    FSim.OnHook();
    ASSERT_TRUE(WaitUntil([&] { return FLink->ReceivedCount() == 3; }, 3s));
    ASSERT_TRUE(WaitAnswers(3));
    for (const ByteString &answer : FSim.PcAnswers())
        EXPECT_EQ(ToHex(answer), "02 62 30 37 00 00 00 00 00 B0 30 AB 03");

    std::unique_ptr<THSBaseCmd> c;
    EXPECT_TRUE(Pick<THSCmd_Hook>(c));
    THSCmd_OpenLock *lock = Pick<THSCmd_OpenLock>(c);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->FLockIndex, 1);
    EXPECT_TRUE(Pick<THSCmd_Hangup>(c));
    EXPECT_EQ(FLink->PickCmd(), nullptr);
}

TEST_F(HandsetLink, BadInputFromTheHandsetIsRefusedOrDropped)
{
    StartLinked();
    ByteString wrongSum = THandsetSim::Frame('2', "1");
    wrongSum[wrongSum.size() - 2] = char(wrongSum[wrongSum.size() - 2] + 1);
    const struct {
        const char *name;
        std::function<void()> send;
        QList<ByteString> answers;  // the PC's answers before the next good frame's
        int goAheads;               // 0x0B the PC sent for it
    } cases[] = {
        {"wrong checksum", [&] { FSim.Offer(wrongSum); }, {Hex("02 62 30 37 00 00 00 00 00 B0 31 AC 03")}, 1},
        {"length field not decimal",
         [&] { FSim.Offer(Hex("02 61 30 3A 00 00 00 00 00 32 31 30 03")); },
         {},
         1},
        {"burst of two requests", [&] { FSim.SendRaw("\x0A\x0A"); }, {}, 0},
        {"single byte that is no request", [&] { FSim.SendRaw("\x55"); }, {}, 0},
    };
    for (const auto &c : cases) {
        // Sent just after a link check has ended, so that none of the next
        // seconds' link checks can cross the bad input on the line.
        const int checks = FSim.CountByte(HSFrame::LinkCheck);
        ASSERT_TRUE(WaitUntil([&] { return FSim.CountByte(HSFrame::LinkCheck) > checks; }, 10s)) << c.name;
        const int checked = FLink->QuietSteps();
        ASSERT_TRUE(WaitUntil([&] { return FLink->QuietSteps() > checked; }, 10s)) << c.name;
        FSim.ClearRecord();
        c.send();
        // The next request must not join the raw bytes' burst: the PC reads
        // them first, and then takes a short pause to see whether more come.
        // What the PC has read is asked of the PC: a pseudo-terminal holds
        // written bytes in the kernel for a while (long on a busy machine)
        // before its reader can see or count them.
        ASSERT_TRUE(WaitUntil([&] { return FLink->BytesReceived() >= FSim.BytesWritten(); }, 10s)) << c.name;
        const int quiet = FLink->QuietSteps();
        ASSERT_TRUE(WaitUntil([&] { return FLink->QuietSteps() > quiet; }, 10s)) << c.name;
        FSim.OnHook();
        ASSERT_TRUE(WaitAnswers(int(c.answers.size()) + 1, 10s)) << c.name;
        QList<ByteString> expected = c.answers;
        expected.append(HSFrame::PCAck());
        EXPECT_EQ(FSim.PcAnswers(), expected) << c.name;
        EXPECT_EQ(FSim.CountByte(0x0B), c.goAheads + 1) << c.name;
        std::unique_ptr<THSBaseCmd> cmd;
        EXPECT_TRUE(Pick<THSCmd_Hangup>(cmd)) << c.name << ": only the good frame is queued";
        EXPECT_EQ(FLink->PickCmd(), nullptr) << c.name;
    }
}

TEST_F(HandsetLink, CommandsGoOutAfterTheHandsetsGoAhead)
{
    StartLinked();
    THSCmdSender &sender = HSCmdSender();
    ASSERT_TRUE(sender.StartRing(5, 8));
    ASSERT_FALSE(FSim.PcFrames().isEmpty());
    EXPECT_EQ(ToHex(FSim.PcFrames().last()), "02 62 30 38 00 00 00 00 00 34 35 38 6D 03");
    ASSERT_TRUE(sender.StopRing());
    EXPECT_EQ(ToHex(FSim.PcFrames().last()), "02 62 30 36 00 00 00 00 00 35 FF 03");
    FSim.SetHookStatus(1);
    EXPECT_EQ(sender.GetHookStatu(), 1);
    EXPECT_EQ(FSim.CountByte(0x1A), 3);
    EXPECT_EQ(HSCommandCache().State(), TCommandCacheState::ccsNone);
}

TEST_F(HandsetLink, UnansweredCommandsFailWithinTheirTimeOut)
{
    StartLinked();
    const struct {
        const char *name;
        std::optional<uint8_t> grant;
        THandsetSim::TReply reply;
        int minRequests;
        int minFrames;
        int maxFrames;
    } cases[] = {
        // No go-ahead: the command is offered again until its time-out.
        {"no go-ahead", std::nullopt, THandsetSim::TReply::Ack, 2, 0, 0},
        {"wrong go-ahead", uint8_t(0x55), THandsetSim::TReply::Ack, 2, 0, 0},
        // A refusal is answered at once: three sends, then the end.
        {"refused", uint8_t(0x1B), THandsetSim::TReply::Refuse, 3, 3, 3},
        // Silence lasts the whole time-out on the first send.
        {"no answer", uint8_t(0x1B), THandsetSim::TReply::Silent, 1, 1, 2},
    };
    for (const auto &c : cases) {
        FSim.SetGrant(c.grant);
        FSim.SetCommandReply(c.reply);
        FSim.ClearRecord();
        EXPECT_FALSE(HSCmdSender().StopRing()) << c.name;
        EXPECT_GE(FSim.CountByte(0x1A), c.minRequests) << c.name;
        EXPECT_GE(FSim.PcFrames().size(), c.minFrames) << c.name;
        EXPECT_LE(FSim.PcFrames().size(), c.maxFrames) << c.name;
    }
}

TEST_F(HandsetLink, HandsetRequestDuringTheLinkCheckIsServed)
{
    // The handset answers the first link check with its own 0x0A.
    FSim.Offer(THandsetSim::Frame('0'), THandsetSim::TWhen::OnLinkCheck);
    StartLink();
    ASSERT_TRUE(WaitUntil([&] { return FLink->ReceivedCount() == 1; }, 3s));
    EXPECT_TRUE(WaitUntil([&] { return FLink->DeviceLinked(); }, 3s));
    std::unique_ptr<THSBaseCmd> c;
    EXPECT_TRUE(Pick<THSCmd_Hook>(c));
    ASSERT_TRUE(WaitAnswers(1));
    EXPECT_EQ(FSim.PcAnswers(), QList<ByteString>{HSFrame::PCAck()});
}

TEST_F(HandsetLink, HandsetRequestDuringTheSendHandshakeGoesFirst)
{
    StartLinked();
    // Both sides ask at once: the handset's 0x0A answers the PC's 0x1A.
    FSim.Offer(THandsetSim::Frame('1'), THandsetSim::TWhen::OnSendRequest);
    EXPECT_TRUE(HSCmdSender().StartRing(0, 8));
    ASSERT_TRUE(WaitUntil([&] { return FLink->ReceivedCount() == 1; }, 1s));
    std::unique_ptr<THSBaseCmd> c;
    EXPECT_TRUE(Pick<THSCmd_Hangup>(c));
    ASSERT_EQ(FSim.PcFrames().size(), 1);
    EXPECT_EQ(HSFrame::Code(FSim.PcFrames().first()), '4');
    EXPECT_GE(FSim.CountByte(0x1A), 2);
}

TEST_F(HandsetLink, HandsetRequestCrossingThePcsAskIsNotLost)
{
    using TWhen = THandsetSim::TWhen;
    const ByteString offHook = THandsetSim::Frame('0');
    const struct {
        const char *name;
        std::function<void()> run;
    } cases[] = {
        // The handset asks just as the PC does: the PC reads the 0x0A as the
        // answer to its ask, and the handset's answer to that ask comes
        // next, ahead of the frame.
        {"across the link check",
         [&] {
             FSim.Offer(offHook, TWhen::AcrossLinkCheck);
             StartLink();
         }},
        {"across the send request",
         [&] {
             StartLinked();
             FSim.Offer(offHook, TWhen::AcrossSendRequest);
             EXPECT_TRUE(HSCmdSender().StartRing(0, 8));
             EXPECT_EQ(FSim.PcFrames().size(), 1);
         }},
        // An answer that came too late for the PC's ask runs into the
        // handset's next request.
        {"after a late answer",
         [&] {
             StartLinked();
             FSim.SendRaw("\xAC");
             FSim.Offer(offHook);
         }},
    };
    for (const auto &c : cases) {
        FLink.reset();
        FSim.ClearRecord();
        c.run();
        ASSERT_TRUE(WaitUntil([&] { return FLink->ReceivedCount() == 1; }, 3s)) << c.name;
        EXPECT_TRUE(WaitUntil([&] { return FLink->DeviceLinked(); }, 3s)) << c.name;
        std::unique_ptr<THSBaseCmd> cmd;
        EXPECT_TRUE(Pick<THSCmd_Hook>(cmd)) << c.name;
        ASSERT_TRUE(WaitAnswers(1)) << c.name;
        EXPECT_EQ(FSim.PcAnswers(), QList<ByteString>{HSFrame::PCAck()}) << c.name;
        EXPECT_EQ(FSim.OffersSent(), 1) << c.name;
    }
}

TEST_F(HandsetLink, UnpluggedHandsetIsFoundAgainWhenItReturns)
{
    StartLinked();
    FSim.Unplug();
    ASSERT_TRUE(WaitUntil([&] { return !FLink->GetConnected(); }, 2s));
    EXPECT_FALSE(FLink->DeviceLinked());
    EXPECT_FALSE(HSCmdSender().StopRing()) << "nothing goes out while unplugged";

    // Re-opening is paced: a busy loop would have tried hundreds of times.
    const int before = FLink->OpenAttempts();
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(FLink->OpenAttempts() - before, 3);

    ASSERT_TRUE(FSim.Replug());
    ASSERT_TRUE(WaitUntil([&] { return FLink->GetConnected(); }, 3s));
    ASSERT_TRUE(WaitUntil([&] { return FLink->DeviceLinked(); }, 3s));
    FSim.OffHook();
    ASSERT_TRUE(WaitUntil([&] { return FLink->ReceivedCount() == 1; }, 3s));
    std::unique_ptr<THSBaseCmd> c;
    EXPECT_TRUE(Pick<THSCmd_Hook>(c));
    EXPECT_TRUE(HSCmdSender().StopRing());
}

TEST_F(HandsetLink, FullQueueDropsItsOldestEvents)
{
    StartLinked();
    // A machine that stalls for longer than the line's 200 ms may cost an
    // exchange: the queue is judged by the frames the PC acknowledged.
    const int total = TPCHSCommThread::MaxReceived + 10;
    FSim.SetPatience(3s);
    for (int i = 0; i < total; ++i)
        FSim.Offer(THandsetSim::Frame('2', QByteArray(1, char(0x30 + i))));
    ASSERT_TRUE(WaitUntil([&] { return FSim.Idle(); }, 60s)) << FSim.OffersSent() << " frames sent";
    const QList<ByteString> acked = FSim.AcknowledgedOffers();
    ASSERT_GT(acked.size(), TPCHSCommThread::MaxReceived)
        << FSim.OffersDropped() << " offers dropped, " << FSim.OffersSent() << " frames sent";
    EXPECT_EQ(FLink->ReceivedCount(), TPCHSCommThread::MaxReceived);
    // The newest hundred wait, oldest first.
    for (qsizetype k = acked.size() - TPCHSCommThread::MaxReceived; k < acked.size(); ++k) {
        std::unique_ptr<THSBaseCmd> c;
        THSCmd_OpenLock *lock = Pick<THSCmd_OpenLock>(c);
        ASSERT_TRUE(lock) << k;
        EXPECT_EQ(lock->FLockIndex, uint8_t(acked[k][10]) - 0x30) << k;
    }
    EXPECT_EQ(FLink->PickCmd(), nullptr);
}

}  // namespace
