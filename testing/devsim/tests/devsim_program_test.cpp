// The devsim program driven through its standard input, with the real
// transport and the console's command sender on the PC side (127.0.0.241,
// ports the system picks, handed to devsim by its options): what its
// commands put on the wire, how its devices answer the PC's calls and
// watches, that media flows while a call or watch runs and stops after it,
// and its help and errors.
#include "devaddr.h"
#include "dmcmdsender.h"
#include "dmdataparse.h"
#include "devsimprocess.h"
#include "dwdataparse.h"
#include "mediaclips.h"
#include "nettest_support.h"
#include "sim_site.h"
#include "testapp.h"
#include "wardruncmdsender.h"
#include "wardrundataparse.h"
#include "x470configmsg.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kDoor = QStringLiteral("127.0.0.30");
const QString kFlat = QStringLiteral("127.0.0.40");
const QString kGate = QStringLiteral("127.0.0.20");

ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

std::string ToHex(const ByteString &b)
{
    return b.toHex(' ').toUpper().toStdString();
}

QStringList Words(const char *line)
{
    return QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Media datagrams of one kind ("SWITCH" header, type 1 audio, 2 to 5 video)
// from one address.
bool IsMedia(const mediaclips::Bytes &d, bool video)
{
    if (d.size() < 26 || std::memcmp(d.data(), "SWITCH", 6) != 0)
        return false;
    const int type = d[6] | (d[7] << 8);
    return video ? type >= 2 && type <= 5 : type == 1;
}

class DevSimProgramTest : public TransportFixture {
protected:
    void SetUp() override
    {
        TestApplication();
        RegisterWardrunParses();
        RegisterDWParses();
        RegisterDMParses();
        TTransferSettings s;
        s.KeepConfigMsgs = true;
        StartPC(s);
        Sender = std::make_unique<TWardrunCmdSender>(FPc.get());
        ASSERT_TRUE(Video.ok() && Audio.ok());
    }
    void TearDown() override
    {
        Sim.reset();
        TransportFixture::TearDown();
    }
    // devsim with these devices, talking to the PC under test.
    void StartDevsim(const QStringList &devices)
    {
        const auto &s = FPc->Settings();
        QStringList args = devices;
        args << "--pc" << kPcIP << "--pc-port" << QString::number(s.CommandPort) << "--pc-online-port"
             << QString::number(s.OnlinePort) << "--pc-config-port" << QString::number(s.ConfigPort)
             << "--pc-video-port" << QString::number(Video.port()) << "--pc-audio-port"
             << QString::number(Audio.port());
        Sim = std::make_unique<TDevSimProcess>();
        QString error;
        ASSERT_TRUE(Sim->Start(args, &error)) << error.toStdString();
    }
    // The next push of this code and sub code (devsim's devices send again
    // every second until answered).
    std::unique_ptr<TUDPCmd> PickOf(uint8_t code, uint8_t sub) { return PickCmdOf(*FPc, code, sub, 8000); }
    // A state change 0x10 0x05 with this state code.
    std::unique_ptr<TUDPCmd> PickState(uint8_t state)
    {
        for (int i = 0; i < 5; ++i) {
            auto cmd = PickOf(0x10, 0x05);
            if (!cmd)
                return nullptr;
            if (cmd->FCmdData.size() > 3 && uint8_t(cmd->FCmdData[3]) == state)
                return cmd;
        }
        return nullptr;
    }
    // Whether media of the kind arrives from ip within ms.
    static bool MediaArrives(mediaclips::Receiver &r, bool video, int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        mediaclips::Bytes d;
        while (std::chrono::steady_clock::now() < end)
            if (r.Receive(d, 100) && IsMedia(d, video))
                return true;
        return false;
    }
    // Whether the media has stopped: nothing more after what was in flight.
    static bool MediaStops(mediaclips::Receiver &r)
    {
        mediaclips::Bytes d;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            if (!r.Receive(d, 400))
                return true;
        }
        return false;
    }
    // The PC takes a device's call: link and dial answered as the console does.
    void TakeCall(const QString &ip, uint8_t callType, bool video)
    {
        auto link = PickOf(0x10, 0x01);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->FFromIP, ip);
        EXPECT_EQ(ToHex(link->FCmdData), ToHex(ByteString(1, char(callType))));
        const QString placeholder = QStringLiteral("127.0.0.0");
        ASSERT_TRUE(Sender->RepLink(ip, link->FCmdID, callType, 0x31, 0, 0, placeholder, Hex("0000"),
                                    placeholder, Hex("0000")));
        auto dial = PickOf(0x10, 0x03);
        ASSERT_TRUE(dial);
        const auto *d = dynamic_cast<const TParse_Wardrun_Call_Dail *>(dial->FParse.get());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->FCallProperty & 0x01, video ? 1 : 0);
        CallerAddr = d->FNTDevAddr;
        ASSERT_TRUE(Sender->RepDail(ip, dial->FCmdID, callType, 0x3A));
    }

    std::unique_ptr<TWardrunCmdSender> Sender;
    std::unique_ptr<TDevSimProcess> Sim;
    mediaclips::Receiver Video{kPcIP.toStdString(), 0}, Audio{kPcIP.toStdString(), 0};
    ByteString CallerAddr;
};

// A door station calls with video, rings, is answered, opens its lock and
// hangs up: each step as the console sees it, with the camera and
// microphone running from the ring to the end; then a second call that the
// PC ends.
TEST_F(DevSimProgramTest, ADoorStationCallsRingsTalksAndHangsUp)
{
    StartDevsim({"--door-station", kDoor});
    Sim->Send("call " + kDoor);
    TakeCall(kDoor, 0x30, true);
    EXPECT_EQ(Sim->TakeAnswer().toStdString(), "ok 127.0.0.30 rings at the PC (video)");
    EXPECT_EQ(ToHex(CallerAddr), "D0 D0");
    EXPECT_TRUE(MediaArrives(Video, true)) << "the camera runs while the call rings";
    EXPECT_TRUE(MediaArrives(Audio, false));
    ASSERT_TRUE(PickOf(0x10, 0x06)) << "the caller keeps its call up with status checks";

    EXPECT_EQ(Sender->StateChange(kDoor, CallerAddr, 0x30, 0x48), 0x49) << "the guard picks up";
    EXPECT_TRUE(Sender->UnLock(kDoor, CallerAddr, 1));
    const QString status = Sim->Command("status " + kDoor);
    EXPECT_TRUE(
        status.startsWith("ok door station 127.0.0.30: talking with 127.0.0.241, media on, locks opened 1"))
        << status.toStdString();

    Sim->Send("hangup " + kDoor);
    auto close = PickState(0x4D);
    ASSERT_TRUE(close) << "the caller's close";
    EXPECT_EQ(ToHex(close->FCmdData), "30 D0 D0 4D 00 39");
    ASSERT_TRUE(Sender->RepStateChange(kDoor, 0x30, close->FCmdID, 0x01));
    EXPECT_EQ(Sim->TakeAnswer().toStdString(), "ok 127.0.0.30 hung up");
    EXPECT_TRUE(MediaStops(Video));
    EXPECT_TRUE(Sim->Command("status " + kDoor).contains(": idle,"));

    // The PC hangs up the second call; the device is idle and its camera off.
    Sim->Send("call " + kDoor + " audio");
    TakeCall(kDoor, 0x30, false);
    EXPECT_EQ(Sim->TakeAnswer().toStdString(), "ok 127.0.0.30 rings at the PC (audio only)");
    EXPECT_EQ(Sender->StateChange(kDoor, CallerAddr, 0x30, 0x48), 0x49);
    EXPECT_EQ(Sender->StateChange(kDoor, CallerAddr, 0x30, 0x4C), 0x60);
    EXPECT_EQ(Sim->Command("wait " + kDoor + " idle 5").toStdString(), "ok 127.0.0.30 idle");
    EXPECT_TRUE(MediaStops(Video));
    EXPECT_EQ(Sim->Command("hangup " + kDoor).toStdString(), "error 127.0.0.30 is not in a call");
}

// The PC calls a door station (reached at once: it confirms with 0x3B), an
// indoor monitor (it confirms, rings, and its resident picks up by
// command) and watches the door station (confirmed as a watch, with video
// until the PC unlinks).
TEST_F(DevSimProgramTest, DevicesConfirmTheCallsAndWatchesOfThePC)
{
    StartDevsim({"--door-station", kDoor, "--indoor-monitor", kFlat});
    TLinkInfo info;
    ASSERT_EQ(Sender->Link(kDoor, 0x30, info), 0x31);
    ASSERT_EQ(Sender->Dail(kDoor, Hex("D0D0"), 0x30, 0x01), 0x3A);
    auto reached = PickState(0x3B);
    ASSERT_TRUE(reached) << "the door station confirms the PC's dial";
    EXPECT_EQ(ToHex(reached->FCmdData), "30 D0 D0 3B 00 39");
    ASSERT_TRUE(Sender->RepStateChange(kDoor, 0x30, reached->FCmdID, 0x01));
    EXPECT_EQ(Sim->Command("wait " + kDoor + " talking 5").toStdString(), "ok 127.0.0.30 talking");
    EXPECT_EQ(Sender->StatuCheck(kDoor, 0x30), 0x01) << "in a call, as its status answer says";
    ASSERT_TRUE(Sender->UnLink(kDoor, 0x30));
    EXPECT_EQ(Sim->Command("wait " + kDoor + " idle 5").toStdString(), "ok 127.0.0.30 idle");

    ASSERT_EQ(Sender->Link(kFlat, 0x32, info), 0x31);
    ASSERT_EQ(Sender->Dail(kFlat, Hex("0101"), 0x32, 0x00), 0x3A);
    auto rings = PickState(0x3B);
    ASSERT_TRUE(rings);
    ASSERT_TRUE(Sender->RepStateChange(kFlat, 0x32, rings->FCmdID, 0x01));
    EXPECT_EQ(Sim->Command("wait " + kFlat + " ringing 5").toStdString(), "ok 127.0.0.40 ringing");
    Sim->Send("answer " + kFlat);
    auto pickup = PickState(0x48);
    ASSERT_TRUE(pickup) << "the resident picks up";
    EXPECT_EQ(pickup->FFromIP, kFlat);
    ASSERT_TRUE(Sender->RepStateChange(kFlat, 0x32, pickup->FCmdID, 0x01));
    EXPECT_EQ(Sim->TakeAnswer().toStdString(), "ok 127.0.0.40 picked up");
    Sim->Send("hangup " + kFlat);
    auto closed = PickState(0x4C);
    ASSERT_TRUE(closed) << "the callee's close";
    ASSERT_TRUE(Sender->RepStateChange(kFlat, 0x32, closed->FCmdID, 0x01));
    EXPECT_EQ(Sim->TakeAnswer().toStdString(), "ok 127.0.0.40 hung up");

    ASSERT_EQ(Sender->Link(kDoor, 0x34, info), 0x31);
    ASSERT_EQ(Sender->MonDevice(kDoor, Hex("D0D0")), 0x3A);
    auto watched = PickState(0x3B);
    ASSERT_TRUE(watched);
    EXPECT_EQ(ToHex(watched->FCmdData), "34 D0 D0 3B 00 39") << "confirmed as a watch";
    ASSERT_TRUE(Sender->RepStateChange(kDoor, 0x34, watched->FCmdID, 0x01));
    EXPECT_TRUE(MediaArrives(Video, true)) << "the watch has video";
    EXPECT_EQ(Sim->Command("wait " + kDoor + " watched 1").toStdString(), "ok 127.0.0.30 watched");
    ASSERT_TRUE(Sender->UnLink(kDoor, 0x34));
    EXPECT_TRUE(MediaStops(Video));
}

// A guard unit rings as soon as the PC's dial is taken (no confirmation)
// and, with --auto-answer, its guard picks up by himself; its own calls
// carry the guard unit's call type.
TEST_F(DevSimProgramTest, AGuardUnitRingsAtOnceAndAnswersByItself)
{
    const QString guard = QStringLiteral("127.0.0.250");
    StartDevsim({"--guard-unit", guard, "--auto-answer", "1"});
    TLinkInfo info;
    ASSERT_EQ(Sender->Link(guard, 0x35, info), 0x31);
    ASSERT_EQ(Sender->Dail(guard, Hex("0000"), 0x35, 0x00), 0x3A);
    auto pickup = PickOf(0x10, 0x05);
    ASSERT_TRUE(pickup);
    EXPECT_EQ(ToHex(pickup->FCmdData), "35 00 39 48 00 39") << "the pick-up, with no 0x3B before it";
    ASSERT_TRUE(Sender->RepStateChange(guard, 0x35, pickup->FCmdID, 0x01));
    EXPECT_EQ(Sim->Command("wait " + guard + " talking 5").toStdString(), "ok 127.0.0.250 talking");
    EXPECT_EQ(Sender->StateChange(guard, Hex("0000"), 0x35, 0x4C), 0x60);

    Sim->Send("call " + guard);
    TakeCall(guard, 0x35, true);
    EXPECT_EQ(Sim->TakeAnswer().toStdString(), "ok 127.0.0.250 rings at the PC (video)");
    EXPECT_EQ(ToHex(CallerAddr), "00 00");
}

// Each pushed report as the PC receives it, answered by the console's own
// answer; unanswered, the command says so.
TEST_F(DevSimProgramTest, ReportsReachThePCAndTheirAnswersTheCommand)
{
    StartDevsim({"--door-station", kDoor, "--indoor-monitor", kFlat, "--access-controller", kGate,
                 "--manual-reports"});
    const ByteString flatCode = EncodeDevAddr(Hex("0101"));
    const QDateTime now = QDateTime::currentDateTime();
    const ByteString when = ByteString(1, char(now.date().month() + 0x30)) + char(now.date().day() + 0x30);
    struct TCase {
        QString Command;
        uint8_t Code, Sub;
        QString From;
        ByteString Data;  // the start of the data
        std::function<bool(const TUDPCmd &)> Answer;
        QString Said;
    };
    const uint16_t messageID = 4321;
    const TCase cases[] = {
        {"alarm " + kDoor + " 2", 0xE2, 0x01, kDoor, Hex("D0 D0 02"),
         [&](const TUDPCmd &c) { return Sender->ReplyAlarm(kDoor, Hex("D0D0"), c.FCmdID); },
         "ok the PC answered alarm 2 from 127.0.0.30"},
        {"service " + kFlat, 0xE2, 0x42, kFlat, flatCode + Hex("00 01"),
         [&](const TUDPCmd &c) { return Sender->ReplyFDEvent(kFlat, Hex("0101"), c.FCmdID); },
         "ok the PC answered service request 1 from 127.0.0.40"},
        {"cardpass " + kGate + " 00100001", 0xE2, 0x02, kGate, Hex("00 39 01 86 A1 01 01") + when,
         [&](const TUDPCmd &c) { return Sender->ReplyCardPassEvent(kGate, Hex("0000"), c.FCmdID); },
         "ok the PC answered the card pass of card 00100001 (room 0101, passed)"},
        {"cardpass " + kGate + " 7 0A12 refused", 0xE2, 0x02, kGate,
         Hex("00 39 00 00 07 0A 12") + ByteString(1, char(now.date().month() + 0x40)),
         [&](const TUDPCmd &c) { return Sender->ReplyCardPassEvent(kGate, Hex("0000"), c.FCmdID); },
         "ok the PC answered the card pass of card 00000007 (room 0A12, refused)"},
        {"message-report " + kFlat + " 4321 failed", 0xE2, 0x04, kFlat, flatCode + Hex("00"),
         [&](const TUDPCmd &c) { return Sender->ReplyMessageEvent(kFlat, Hex("0101"), c.FCmdID); },
         "ok the PC answered the delivery report (failed) of message 4321"},
        {"trace-line " + kDoor + " card 42  at door 1", 0xE2, 0x05, kDoor,
         Hex("D0 D0") + "card 42  at door 1",
         [](const TUDPCmd &) { return true; },  // the PC does not answer trace lines
         "ok sent"},
        {"tip " + kDoor + " 3", 0xE2, 0x06, kDoor, Hex("D0 D0 03"),
         [&](const TUDPCmd &c) { return TDMCmdSender(FPc.get()).RepDeviceTip(c); },
         "ok the PC answered the tip of D0 D0"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Command.toStdString());
        Sim->Send(c.Command);
        auto cmd = PickOf(c.Code, c.Sub);
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->FFromIP, c.From);
        EXPECT_EQ(ToHex(cmd->FCmdData.left(c.Data.size())), ToHex(c.Data));
        if (c.Sub == 0x04) {
            EXPECT_EQ(cmd->FCmdID, messageID) << "a report carries its message's id";
        }
        ASSERT_TRUE(c.Answer(*cmd));
        EXPECT_EQ(Sim->TakeAnswer().toStdString(), c.Said.toStdString());
    }
    // A short message from the PC, then its report by command: the report
    // names the message's id.
    ASSERT_EQ(Sender->SendMessage(kFlat, Hex("0101"), "Parcel", "At the desk", 777, false), 0x01);
    Sim->Send("message-report " + kFlat);
    auto report = PickOf(0xE2, 0x04);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->FCmdID, 777);
    ASSERT_TRUE(Sender->ReplyMessageEvent(kFlat, Hex("0101"), report->FCmdID));
    EXPECT_EQ(Sim->TakeAnswer().toStdString(),
              "ok the PC answered the delivery report (delivered) of message 777");

    // Nobody answers: the device sends again, and the command reports it.
    const QString unanswered = Sim->Command("alarm " + kDoor + " 7", 15000);
    EXPECT_TRUE(unanswered.startsWith("error the PC did not answer alarm 7 from 127.0.0.30 (sent "))
        << unanswered.toStdString();
}

// Without --manual-reports an accepted short message is reported delivered
// by the device itself.
TEST_F(DevSimProgramTest, AMonitorReportsItsMessagesByItself)
{
    StartDevsim({"--indoor-monitor", kFlat});
    ASSERT_EQ(Sender->SendMessage(kFlat, Hex("0101"), "Parcel", "At the desk", 778, false), 0x01);
    auto report = PickOf(0xE2, 0x04);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->FCmdID, 778);
    EXPECT_EQ(ToHex(report->FCmdData), ToHex(EncodeDevAddr(Hex("0101")) + Hex("01")));
    EXPECT_TRUE(Sim->Command("status " + kFlat).contains("short messages 1"));
}

// Network controllers answer the search each with a MAC address of its own.
TEST_F(DevSimProgramTest, NetworkControllersHaveAMacAddressEach)
{
    StartDevsim({"--nc", "127.0.0.7", "--nc", "127.0.0.8"});
    const auto request = BuildX470SearchRequest(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(request);
    for (const char *ip : {"127.0.0.7", "127.0.0.8"})
        ASSERT_TRUE(FPc->Send(QLatin1String(ip), *request, kPortConfig));
    std::map<QString, QString> macs;
    WaitUntil(
        [&] {
            for (auto m = FPc->PickConfigMsg(); m; m = FPc->PickConfigMsg())
                if (auto *s = dynamic_cast<TX470ConfigMsg_Search *>(m.get()))
                    macs[s->FIP] = s->FMacAddr;
            return macs.size() == 2;
        },
        5000ms);
    EXPECT_EQ(macs, (std::map<QString, QString>{{"127.0.0.7", "02-00-7F-00-00-07"},
                                                {"127.0.0.8", "02-00-7F-00-00-08"}}));
}

// The command line: the help names every option and command; a wrong
// command or argument is answered with the reason and what is known; a bad
// option ends the program with its reason.
TEST_F(DevSimProgramTest, HelpAndErrorsSayWhatIsKnown)
{
    {
        QProcess help;
        help.start(TDevSimProcess::Program(), {"--help"});
        ASSERT_TRUE(help.waitForFinished(10000));
        EXPECT_EQ(help.exitCode(), 0);
        const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
        for (const QString &command : SimSiteCommands())
            EXPECT_TRUE(text.contains(QRegularExpression("\n  " + command + "[ \n]")))
                << command.toStdString();
        for (const char *option :
             {"--door-station", "--indoor-monitor", "--guard-unit", "--ip-controller", "--access-controller",
              "--nc", "--device", "--pc", "--pc-port", "--pc-video-port", "--auto-answer", "--manual-reports",
              "--trace", "--quiet"})
            EXPECT_TRUE(text.contains(QStringLiteral("  %1 ").arg(QLatin1String(option)))) << option;
        EXPECT_TRUE(text.contains("127.0.0.241"));
    }
    struct TBad {
        const char *Args;
        const char *Error;
    } bad[] = {
        {"--door-station 10.0.0.5", "devsim: 10.0.0.5 is not a loopback address (127.x.x.x)"},
        {"--door-station 127.0.0.30 --nc 127.0.0.30", "devsim: 127.0.0.30 is given twice"},
        {"--frobnicate", "devsim: unknown option --frobnicate"},
        {"", "devsim: no device given"},
    };
    for (const TBad &b : bad) {
        QProcess p;
        p.start(TDevSimProcess::Program(), Words(b.Args));
        ASSERT_TRUE(p.waitForFinished(10000)) << b.Args;
        EXPECT_EQ(p.exitCode(), 2) << b.Args;
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).startsWith(QLatin1String(b.Error)))
            << b.Args;
    }

    StartDevsim({"--door-station", kDoor, "--access-controller", kGate});
    const QString known = "known: " + SimSiteCommands().join(", ");
    EXPECT_EQ(Sim->Command("ring 127.0.0.30"), "error unknown command \"ring\"; " + known);
    EXPECT_EQ(Sim->Command("alarm 127.0.0.30").toStdString(), "error usage: alarm IP CODE");
    EXPECT_EQ(Sim->Command("call 127.0.0.99").toStdString(), "error no device at 127.0.0.99");
    EXPECT_EQ(Sim->Command("call " + kGate).toStdString(), "error access controller 127.0.0.20 has no calls");
    EXPECT_EQ(Sim->Command("cardpass " + kGate + " 16777216").toStdString(),
              "error card number 16777216 is not a number up to 16777215");
    // Comments and empty lines answer nothing: the next answer is the status.
    Sim->Send("# a comment");
    Sim->Send("");
    EXPECT_TRUE(Sim->Command("status").startsWith("ok door station 127.0.0.30: idle"));
    EXPECT_EQ(Sim->Command("quit").toStdString(), "ok bye");
    EXPECT_EQ(Sim->WaitExit(), 0);
}

}  // namespace
