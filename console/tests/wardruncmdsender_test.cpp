// The console's command sender against simulated door stations and indoor
// monitors on loopback: results, no-answer values, command ids, and a whole
// incoming call driven by a script.
#include "wardruncmdsender.h"

#include "call_device.h"
#include "nettest_support.h"
#include "sysipconfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Takes bytes in spaced groups, so "30 3A" gives the two bytes 0x30 and 0x3A. A mistyped digit
// raises no error here, because fromHex skips characters that are not hex digits.
ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Both sides of a byte comparison go through this, so a mismatch prints as readable spaced hex.
std::string ToHex(const ByteString &b)
{
    return b.toHex(' ').toUpper().toStdString();
}

// A request runs from FSender through FPc over loopback to a simulated device, and its result
// comes back as the return value. What a device pushes by itself arrives in the queue of FPc,
// where the test picks it and answers through FSender.
class ConsoleSender : public TransportFixture {
protected:
    void SetUp() override
    {
        // Received IP tails are completed with the console's prefix.
        ASSERT_TRUE(SetSysIP(kPcIP));
        // The order counts: StartPC must have set up FPc before the sender takes its raw pointer.
        StartPC();
        FSender = std::make_unique<TWardrunCmdSender>(FPc.get());
    }
    void TearDown() override
    {
        // The call devices hold references to simulated devices, so they go first, then the
        // transport. The system address is put back last, so that a later test does not complete
        // its IP tails with this prefix.
        FCalls.clear();  // before their devices
        TransportFixture::TearDown();
        SetSysIP(QString::fromLatin1(kDefaultSysIP));
    }

    // A call device on a simulated device of its own.
    TSimCallDevice &AddCallDevice(TSimCallDevice::TConfig config, TSimFaults faults = {})
    {
        TSimDevice *dev = AddDevice(std::move(faults), 30);
        // The method returns a reference, and a fatal gtest assertion needs a void function, so a
        // device that could not be created ends the run here.
        if (!dev)
            std::abort();
        // The call device sits behind a unique_ptr, so the reference returned below stays valid
        // when FCalls grows and moves its elements.
        FCalls.push_back({dev, std::make_unique<TSimCallDevice>(*dev, std::move(config))});
        return *FCalls.back().second;
    }
    TSimCallDevice &DoorStation(TSimFaults faults = {})
    {
        auto cfg = TSimCallDevice::DoorStation(kPcIP, 1);
        // The retry period sets the time limits in the tests: a wait of 700 ms covers two periods
        // of 300 ms.
        cfg.RetryMs = 300;
        return AddCallDevice(cfg, std::move(faults));
    }
    // Finds the simulated device under a call device by comparing addresses, so the argument must
    // be the object AddCallDevice returned and not a copy. Anything else aborts.
    TSimDevice &DeviceOf(const TSimCallDevice &call)
    {
        for (auto &[dev, c] : FCalls)
            if (c.get() == &call)
                return *dev;
        std::abort();
    }
    // Gives null when nothing arrived within the time, so callers check the result before using
    // it.
    std::unique_ptr<TUDPCmd> Pick(int ms = 3000) { return PickWithin(ms); }
    // The last frame of this code and sub code the device received (with
    // this id, when given), waiting for it: a device records a frame only
    // after it has acknowledged it.
    static std::optional<TSimFrame> WaitFrame(const TSimDevice &dev, uint8_t code, uint8_t sub,
                                              std::optional<uint16_t> id = std::nullopt)
    {
        // The code stands at byte 8 and the sub code at byte 9. The casts to uint8_t are needed
        // because a plain char may be signed, and then 0xE2 would never compare equal.
        auto fits = [&](const TSimFrame &f) {
            return f.IsCommand() && uint8_t(f.Bytes[8]) == code && uint8_t(f.Bytes[9]) == sub &&
                   (!id || FrameId(f) == *id);
        };
        // The result of the wait is not used: after a match or after 2 seconds the search below
        // decides.
        dev.WaitFor(
            [&](const std::vector<TSimFrame> &frames) {
                return std::any_of(frames.begin(), frames.end(), fits);
            },
            2000);
        // Searching from the newest frame back matters when a test sends the same request several
        // times, since it then sees the bytes of its latest call.
        const auto frames = dev.Frames();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (fits(*it))
                return *it;
        return std::nullopt;
    }
    static uint16_t FrameId(const TSimFrame &f)
    {
        // The id is stored high byte first: bytes 9C 41 give 156 * 256 + 65 = 40001.
        return uint16_t(uint8_t(f.Bytes[10]) * 256 + uint8_t(f.Bytes[11]));
    }
    // Drops the 12 bytes before the data and the one byte after it, 13 in all: a frame of 19 bytes
    // holds 6 data bytes.
    static ByteString FrameData(const TSimFrame &f) { return f.Bytes.mid(12, f.Bytes.size() - 13); }
    static ByteString LastData(const TSimDevice &dev, uint8_t code, uint8_t sub)
    {
        // A frame that never came turns into the text "(none)", so the comparison in the test
        // fails with a message and nothing dereferences an empty optional.
        const auto frame = WaitFrame(dev, code, sub);
        return frame ? FrameData(*frame) : ByteString("(none)");
    }

    std::unique_ptr<TWardrunCmdSender> FSender;
    // The first half of a pair is a plain pointer that owns nothing here; the second half owns the
    // call device.
    std::vector<std::pair<TSimDevice *, std::unique_ptr<TSimCallDevice>>> FCalls;
};

// A link record filled with values that the devices in these tests do not report. If they are
// still there after a call, the sender has not written to the record.
TLinkInfo Sentinel()
{
    TLinkInfo info;
    info.MIP = QStringLiteral("untouched");
    info.CallState = 0x77;
    return info;
}

}  // namespace

TEST_F(ConsoleSender, SilentDevicesGiveTheNoAnswerValues)
{
    // Not even acknowledged: every byte request gives 0x00, the status check
    // 255, and the link record stays as it was.
    TSimFaults silent;
    // Silent suppresses even the acknowledgement, while the device further down acknowledges and
    // withholds its answer. The two cases end in the same values by different ways.
    silent.Silent = true;
    TSimCallDevice &mute = DoorStation(silent);
    TLinkInfo info = Sentinel();
    EXPECT_EQ(FSender->Link(mute.IP(), 0x30, info), 0x00);
    EXPECT_EQ(info.MIP, QStringLiteral("untouched"));
    EXPECT_EQ(info.CallState, 0x77);
    EXPECT_EQ(FSender->Dail(mute.IP(), Hex("D0D0"), 0x30, 0x01), 0x00);
    EXPECT_EQ(FSender->MonDevice(mute.IP(), Hex("D0D0")), 0x00);
    EXPECT_EQ(FSender->StateChange(mute.IP(), Hex("D0D0"), 0x30, 0x48), 0x00);
    // The status check cannot use 0x00 for no answer, because 0x00 is what an idle device reports.
    // It gives 0xFF instead.
    EXPECT_EQ(FSender->StatuCheck(mute.IP(), 0x30), 0xFF);
    EXPECT_FALSE(FSender->RepDail(mute.IP(), 99, 0x30, 0x3A));

    // Acknowledged, never answered: the status check waits out its own
    // 2000 ms, the link its 5000 ms.
    TSimCallDevice &quiet = DoorStation();
    quiet.SetAnswer(TSimCallOp::StatuCheck, TSimAnswer::Silence());
    quiet.SetAnswer(TSimCallOp::Link, TSimAnswer::Silence());
    EXPECT_EQ(FSender->StatuCheck(quiet.IP(), 0x30), 0xFF);
    // The record still holds the marker values from the first half, so this also shows that an
    // acknowledgement alone does not fill it.
    EXPECT_EQ(FSender->Link(quiet.IP(), 0x30, info), 0x00);
    EXPECT_EQ(info.MIP, QStringLiteral("untouched"));
    // The device counted a single request: waiting for the answer does not send the check again.
    EXPECT_EQ(quiet.State().Requests[TSimCallOp::StatuCheck], 1);
}

TEST_F(ConsoleSender, LinkFillsTheReportedLinkOnlyWhenRefused)
{
    TSimCallDevice &ds = DoorStation();
    TSimLink monitored;
    monitored.CallType = 0x34;
    monitored.CallState = 0x28;
    monitored.MIP = QStringLiteral("127.0.0.240");
    monitored.MDevAddr = Hex("0000");
    monitored.SIP = ds.IP();
    monitored.SDevAddr = Hex("D0D0");
    // The busy link is set before the first, successful request, to show that a success does not
    // copy it into the caller's record.
    ds.SetBusyLink(monitored);

    TLinkInfo info = Sentinel();
    EXPECT_EQ(FSender->Link(ds.IP(), 0x30, info), WR_Link_Succ);
    EXPECT_EQ(info.MIP, QStringLiteral("untouched"));
    // The successful link moved the device into state 0x21, and the refusals below are asked of a
    // device that is already linked.
    EXPECT_EQ(ds.State().CallState, 0x21);

    // With the same request now answered as busy, each field set in monitored must come back in
    // info.
    ds.SetAnswer(TSimCallOp::Link, TSimAnswer::Busy());
    EXPECT_EQ(FSender->Link(ds.IP(), 0x30, info), WR_Link_Busy);
    EXPECT_EQ(info.CallType, 0x34);
    EXPECT_EQ(info.CallState, 0x28);
    EXPECT_EQ(info.MIP, QStringLiteral("127.0.0.240"));
    EXPECT_EQ(info.MDevAddr, Hex("0000"));
    EXPECT_EQ(info.SIP, ds.IP());
    EXPECT_EQ(info.SDevAddr, Hex("D0D0"));

    // A short refusal carries no link: the record is filled with nothing.
    info = Sentinel();
    // The marker values are put back first, so the empty address and zero state below prove that
    // the record was overwritten. The call type still matches the 0x30 of the request.
    ds.SetAnswer(TSimCallOp::Link, TSimAnswer::Refuse());
    EXPECT_EQ(FSender->Link(ds.IP(), 0x30, info), WR_Link_Fail);
    EXPECT_TRUE(info.MIP.isEmpty());
    EXPECT_EQ(info.CallState, 0);
    EXPECT_EQ(info.CallType, 0x30);
}

TEST_F(ConsoleSender, RequestsReachTheDeviceAndTheirResultsComeBack)
{
    TSimCallDevice &ds = DoorStation();
    TSimDevice &dev = DeviceOf(ds);
    const QString ip = ds.IP();
    const ByteString addr = Hex("D0D0");

    EXPECT_EQ(FSender->Dail(ip, addr, 0x30, 0x01), WR_Dial_Succ);
    // The payload reads call type 30, the console's address 0000 sent as 00 39, call property 01
    // and the dialled address D0 D0, which goes out unchanged.
    EXPECT_EQ(ToHex(LastData(dev, 0x10, 0x03)), ToHex(Hex("30 00 39 01 D0 D0")));
    EXPECT_TRUE(ds.State().WantsVideo);
    // The steps from here to the second status check depend on each other: picking up makes the
    // device report 0x01, and closing brings it back to 0x00. Reordering them changes the expected
    // values.
    EXPECT_EQ(FSender->StateChange(ip, addr, 0x30, WR_State_PickUp), WR_State_PickUpSucc);
    EXPECT_EQ(ToHex(LastData(dev, 0x10, 0x05)), ToHex(Hex("30 00 39 48 D0 D0")));
    EXPECT_EQ(FSender->StatuCheck(ip, 0x30), 0x01);  // in a call
    EXPECT_EQ(FSender->StateChange(ip, addr, 0x30, WR_State_CalleeClose), WR_State_CloseSucc);
    EXPECT_EQ(FSender->StatuCheck(ip, 0x30), 0x00);  // idle again
    EXPECT_EQ(FSender->MonDevice(ip, Hex("0000")), WR_Dial_Succ);
    // Monitoring sends its own call type 34, then three zero bytes, then the address 0000 encoded
    // as 00 39.
    EXPECT_EQ(ToHex(LastData(dev, 0x10, 0x04)), ToHex(Hex("34 00 00 00 00 39")));
    EXPECT_TRUE(FSender->ForceUnLink(ip, QStringLiteral("127.0.0.77")));
    EXPECT_EQ(ToHex(LastData(dev, 0x10, 0x08)), ToHex(Hex("00 00 4D")));

    EXPECT_TRUE(FSender->UnLock(ip, addr, 1));
    EXPECT_TRUE(FSender->UnLock(ip, addr, 2));
    EXPECT_FALSE(FSender->UnLock(ip, addr, 0));  // no such lock: nothing sent
    EXPECT_EQ(ds.State().LocksOpened, (std::vector<int>{1, 2}));
    // The count is taken at the device, so it shows that the request for lock 0 never left the
    // sender.
    EXPECT_EQ(ds.State().Requests[TSimCallOp::UnLock], 2);
    EXPECT_TRUE(FSender->ResetX470(ip));
    EXPECT_TRUE(FSender->ResetIPC(ip));
    EXPECT_TRUE(FSender->StartTrace(ip, addr));
    EXPECT_TRUE(ds.State().TraceOn);
    EXPECT_TRUE(FSender->StopTrace(ip, addr));
    EXPECT_FALSE(ds.State().TraceOn);
    EXPECT_TRUE(FSender->SwitchVideo(ip, addr, 4));
    EXPECT_EQ(ds.State().VideoSource, 4);
    EXPECT_TRUE(FSender->StartAging(ip, Hex("C0C0")));
    EXPECT_TRUE(ds.State().Aging);
    EXPECT_EQ(ds.State().LastDevAddr, Hex("C0C0"));
    EXPECT_TRUE(FSender->StopAging(ip, Hex("C0C0")));
    EXPECT_FALSE(ds.State().Aging);
    EXPECT_TRUE(FSender->QueryMessageSend(ip));

    // Refusals come back as the device's codes or as false.
    for (TSimCallOp op : {TSimCallOp::Dial, TSimCallOp::State, TSimCallOp::UnLock, TSimCallOp::ResetIPC,
                          TSimCallOp::TraceStart, TSimCallOp::SwitchVideo, TSimCallOp::Aging,
                          TSimCallOp::ForceUnLink, TSimCallOp::QueryMessage})
        ds.SetAnswer(op, TSimAnswer::Refuse());
    // Monitoring is answered with busy while the others refuse, which shows that the device's own
    // code is passed on and not one common failure value.
    ds.SetAnswer(TSimCallOp::Mon, TSimAnswer::Busy());
    EXPECT_EQ(FSender->Dail(ip, addr, 0x30, 0x00), WR_Dial_Fail);
    EXPECT_EQ(FSender->MonDevice(ip, addr), WR_Dial_Busy);
    EXPECT_EQ(FSender->StateChange(ip, addr, 0x30, WR_State_PickUp), WR_State_PickUpFail);
    EXPECT_FALSE(FSender->UnLock(ip, addr, 1));
    EXPECT_FALSE(FSender->ResetIPC(ip));
    EXPECT_FALSE(FSender->StartTrace(ip, addr));
    EXPECT_FALSE(FSender->SwitchVideo(ip, addr, 1));
    EXPECT_FALSE(FSender->StartAging(ip, addr));
    EXPECT_FALSE(FSender->ForceUnLink(ip, ip));
    EXPECT_FALSE(FSender->QueryMessageSend(ip));
    // A video source the device does not have is refused by the device.
    ds.SetAnswer(TSimCallOp::SwitchVideo, TSimAnswer::Accept());
    // The device is set to accept again, so the false result can come from the source number 5
    // alone and not from the refusal set above.
    EXPECT_FALSE(FSender->SwitchVideo(ip, addr, 5));

    // Every request took an id of its own.
    std::vector<uint16_t> ids;
    // The ids are collected as the device received them, over the accepted and the refused
    // requests together.
    for (const TSimRequest &r : ds.Requests())
        ids.push_back(r.CmdID);
    // Sorting puts equal ids next to each other, which is what adjacent_find needs to detect a
    // repeat.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

TEST_F(ConsoleSender, ShortMessages)
{
    // With the clock fixed at 2024-03-09 08:05, the stamp of the message can be checked as exact
    // text: 2403090805.
    SetWardrunClock([] { return QDateTime(QDate(2024, 3, 9), QTime(8, 5)); });
    auto cfg = TSimCallDevice::IndoorMonitor(kPcIP);
    cfg.ReportDelayMs = 50;
    cfg.RetryMs = 200;
    TSimCallDevice &im = AddCallDevice(cfg);
    // The texts are padded to the field widths of 28 and 112 bytes, so they can be compared
    // directly with the fields the device takes out of the message.
    const ByteString subject = ByteString("Hi").leftJustified(28, ' ');
    const ByteString content = ByteString("Parcel at the gate").leftJustified(112, ' ');

    // Refused at readiness: 0x04 and the message itself never goes out.
    im.SetAnswer(TSimCallOp::QueryMessage, TSimAnswer::Refuse());
    // SendMessage works in two steps: it asks whether the device is ready and sends the text only
    // after a yes. The next three calls stop at the first step, stop at the second and run
    // through.
    EXPECT_EQ(FSender->SendMessage(im.IP(), "0101", subject, content, 4321, false),
              WR_Result_MessageNotReady);
    EXPECT_EQ(im.State().Requests[TSimCallOp::QueryMessage], 1);
    EXPECT_EQ(im.State().Requests.count(TSimCallOp::Message), 0u);

    // Ready but the message is not answered: 0x02.
    im.SetAnswer(TSimCallOp::QueryMessage, TSimAnswer::Accept());
    im.SetAnswer(TSimCallOp::Message, TSimAnswer::Silence());
    EXPECT_EQ(FSender->SendMessage(im.IP(), "0101", subject, content, 4322, false),
              WR_Result_MessageNotAnswered);

    // Accepted: the device's reply code, the caller's id on the message and
    // on its delivery report, which goes out again until answered.
    im.SetAnswer(TSimCallOp::Message, TSimAnswer::Accept());
    EXPECT_EQ(FSender->SendMessage(im.IP(), "0101", subject, content, 4323, false), WR_Result_Succ);
    const TSimShortMessage msg = im.State().Messages.back();
    EXPECT_EQ(msg.CmdID, 4323);
    EXPECT_TRUE(msg.WellFormed);
    EXPECT_EQ(msg.Recipient, ByteString("0101"));
    EXPECT_EQ(msg.Stamp, ByteString("2403090805"));
    EXPECT_EQ(msg.Subject, subject);
    EXPECT_EQ(msg.Content, content);

    // Nothing is answered between the two picks, so the second command is the same report sent
    // again, and it must carry the same id 4323.
    auto first = Pick();
    auto again = Pick();
    ASSERT_TRUE(first && again);
    for (const auto *report : {first.get(), again.get()}) {
        EXPECT_EQ(report->FCmdCode, 0xE2);
        EXPECT_EQ(report->FSubCode, 0x04);
        EXPECT_EQ(report->FCmdID, 4323);
    }
    // The cast checks that the receive path built the matching parse class. The pointer belongs to
    // first, which must live as long as parsed is used.
    const auto *parsed = dynamic_cast<const TParse_Event_Message_R *>(first->FParse.get());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->FReplyCode, 0x01);
    EXPECT_EQ(parsed->FDevAddr, Hex("0101"));
    EXPECT_TRUE(FSender->ReplyMessageEvent(im.IP(), parsed->FDevAddr, first->FCmdID));
    ASSERT_TRUE(im.WaitAnswer(4323, 2000));
    // Answered: no more retransmissions (two retry periods pass without one).
    const int sends = im.Sends(4323);
    // Two retry periods of 200 ms fit into the 500 ms. The wait is expected to run out.
    EXPECT_FALSE(WaitUntil([&] { return im.Sends(4323) > sends; }, std::chrono::milliseconds(500)));
    // The clock is shared by the whole process, so the fixed time must not remain for later tests.
    SetWardrunClock({});
}

TEST_F(ConsoleSender, AnswersReuseTheIdTheyAnswer)
{
    TSimCallDevice &ds = DoorStation();
    TSimDevice &dev = DeviceOf(ds);
    // Push makes the device send a request and returns its id, Answer replies to the command the
    // console picked, and Sub and AnswerData are what that exchange should show.
    struct TCase {
        const char *Name;
        std::function<uint16_t()> Push;
        std::function<bool(const TUDPCmd &)> Answer;
        uint8_t Sub;
        ByteString AnswerData;
    };
    const QString ip = ds.IP();
    const QString placeholder = QStringLiteral("127.0.0.0");
    const TCase cases[] = {
        {"link", [&] { return ds.RequestLink(); },
         [&](const TUDPCmd &c) {
             // The answer is 12 bytes: type 30, result 31, state 00, then for each party the IP
             // tail 00 00 and the address 00 39, with the call property 00 between them.
             return FSender->RepLink(ip, c.FCmdID, 0x30, WR_Link_Succ, 0, 0, placeholder, Hex("0000"),
                                     placeholder, Hex("0000"));
         },
         0x01, Hex("30 31 00 00 00 00 39 00 00 00 00 39")},
        {"dial", [&] { return ds.Dial(0x01); },
         [&](const TUDPCmd &c) { return FSender->RepDail(ip, c.FCmdID, 0x30, WR_Dial_Succ); }, 0x03,
         Hex("30 3A")},
        {"status check, idle", [&] { return ds.StatuCheck(); },
         [&](const TUDPCmd &c) {
             // State and parties are passed here as well, yet an idle answer (0x00) carries just
             // the type and the result.
             return FSender->RepStatuCheck(ip, c.FCmdID, 0x30, 0x00, 0x27, 1, kPcIP, {}, ip, Hex("D0D0"));
         },
         0x06, Hex("30 00")},
        {"status check, in a call", [&] { return ds.StatuCheck(); },
         [&](const TUDPCmd &c) {
             // In a call the parties follow: state 27, the station's IP tail and D0 D0, property
             // 01, then the console's tail 00 F1. Its empty address goes out as 00 39, like 0000.
             return FSender->RepStatuCheck(ip, c.FCmdID, 0x30, 0x01, 0x27, 1, ip, Hex("D0D0"), kPcIP, {});
         },
         0x06, Hex("30 01 27") + WardrunIPTail(ip) + Hex("D0 D0 01 00 F1 00 39")},
        {"state change", [&] { return ds.StateChange(WR_State_CallerClose); },
         [&](const TUDPCmd &c) { return FSender->RepStateChange(ip, 0x30, c.FCmdID, 0x01); }, 0x05,
         Hex("30 01")},
        {"force unlink", [&] { return ds.ForceUnLink(QStringLiteral("127.0.0.9")); },
         [&](const TUDPCmd &c) { return FSender->RepForceUnLink(ip, c.FCmdID, 0x30, 0x01); }, 0x08,
         Hex("30 01")},
    };
    for (const TCase &c : cases) {
        // The id is kept before the command is picked, because it is compared three times: in the
        // command received, in the answer the device matched and in the raw frame.
        const uint16_t id = c.Push();
        auto cmd = PickOf(0x10, c.Sub);
        ASSERT_TRUE(cmd) << c.Name;
        EXPECT_EQ(cmd->FCmdID, id) << c.Name;
        ASSERT_TRUE(c.Answer(*cmd)) << c.Name;
        const auto answer = ds.WaitAnswer(id, 2000);
        ASSERT_TRUE(answer) << c.Name;
        EXPECT_EQ(ToHex(*answer), ToHex(c.AnswerData)) << c.Name;
        // An answer uses the sub code of its request with the top bit set, so a dial 0x03 is
        // answered by 0x83.
        EXPECT_TRUE(WaitFrame(dev, 0x10, uint8_t(c.Sub | 0x80), id)) << c.Name;
    }

    // A device's dial names the caller's own address.
    ds.Dial(0x01);
    auto dial = PickOf(0x10, 0x03);
    ASSERT_TRUE(dial);
    const auto *d = dynamic_cast<const TParse_Wardrun_Call_Dail *>(dial->FParse.get());
    ASSERT_TRUE(d);
    // The received address is the station's own D0D0, not the one it dials.
    EXPECT_EQ(d->FNTDevAddr, Hex("D0D0"));
    EXPECT_EQ(d->FCallProperty, 0x01);

    // The event answers and the online report, each with the given id.
    struct TReply {
        const char *Name;
        std::function<bool(uint16_t)> Send;
        uint8_t Code, Sub;
        const char *Data;
    };
    const TReply replies[] = {
        {"alarm", [&](uint16_t id) { return FSender->ReplyAlarm(ip, Hex("0203"), id); }, 0xE2, 0x81,
         "02 32 01"},
        {"service", [&](uint16_t id) { return FSender->ReplyFDEvent(ip, Hex("0203"), id); }, 0xE2, 0xC2,
         "02 32 01"},
        {"report", [&](uint16_t id) { return FSender->ReplyMessageEvent(ip, Hex("0203"), id); }, 0xE2, 0x84,
         "02 32 01"},
        {"card pass", [&](uint16_t id) { return FSender->ReplyCardPassEvent(ip, Hex("0000"), id); }, 0xE2,
         0x82, ""},
        {"online", [&](uint16_t id) { return FSender->ReplyOnline(ip, id); }, 0x20, 0x81, "01 00 39 01"},
    };
    // The rows get the ids 40001 to 40005, so WaitFrame can look for exactly the frame each reply
    // produced.
    uint16_t id = 40000;
    for (const TReply &r : replies) {
        ++id;
        ASSERT_TRUE(r.Send(id)) << r.Name;
        const auto frame = WaitFrame(dev, r.Code, r.Sub, id);
        ASSERT_TRUE(frame) << r.Name;
        EXPECT_EQ(ToHex(FrameData(*frame)), ToHex(Hex(r.Data))) << r.Name;
    }

    // The unlink and the trace answer take fresh ids.
    EXPECT_TRUE(FSender->UnLink(ip, 0x30));
    // These two calls take no id from the caller, so the frames are found by code and sub code,
    // and their ids are only compared with each other.
    EXPECT_TRUE(FSender->ReplyTrace(ip, Hex("D0D0")));
    const auto unlink = WaitFrame(dev, 0x10, 0x02);
    const auto trace = WaitFrame(dev, 0xE2, 0x85);
    ASSERT_TRUE(unlink && trace);
    EXPECT_EQ(ToHex(FrameData(*unlink)), ToHex(Hex("30 FF")));
    EXPECT_EQ(ToHex(FrameData(*trace)), ToHex(Hex("D0 D0 FF")));
    EXPECT_NE(FrameId(*unlink), FrameId(*trace));
}

TEST_F(ConsoleSender, PushedReportsComeAgainUntilAnswered)
{
    TSimCallDevice &ds = DoorStation();
    // The alarm is left unanswered until two copies have been picked. Equal ids mark the second as
    // a repeat and not as a new alarm.
    const uint16_t alarm = ds.RaiseAlarm(2);
    auto first = Pick();
    auto second = Pick();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->FCmdID, alarm);
    EXPECT_EQ(second->FCmdID, alarm);
    const auto *a = dynamic_cast<const TParse_Wardrun_Alarm_R *>(first->FParse.get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->FDevAddr, Hex("D0D0"));
    EXPECT_EQ(a->FAlarmCode, 2);
    EXPECT_TRUE(FSender->ReplyAlarm(ds.IP(), a->FDevAddr, alarm));
    // The test goes on only after the device has seen the answer, because until then it keeps
    // sending.
    ASSERT_TRUE(ds.WaitAnswer(alarm, 2000));

    const uint16_t service = ds.ServiceRequest(3);
    // A further copy of the alarm may still be queued at this point, so the pick names the code
    // and sub code it wants.
    auto request = PickOf(0xE2, 0x42);
    ASSERT_TRUE(request);
    const auto *s = dynamic_cast<const TParse_Wardrun_FDEvent_R *>(request->FParse.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FEventCode, 3);
    EXPECT_TRUE(FSender->ReplyFDEvent(ds.IP(), s->FDevAddr, service));
    ASSERT_TRUE(ds.WaitAnswer(service, 2000));

    // Trace lines are sent once and never answered.
    ASSERT_TRUE(FSender->StartTrace(ds.IP(), Hex("D0D0")));
    // The blanks and the line end around the text are there to be trimmed by the parse.
    ds.PushTraceLine("  call from 0101 \r\n");
    auto line = PickOf(0xE2, 0x05);
    ASSERT_TRUE(line);
    const auto *t = dynamic_cast<const TParse_Event_Trace_R *>(line->FParse.get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->FTraceMsg, QStringLiteral("call from 0101"));

    // The queue is emptied first, so a count above zero in the wait below means that something new
    // has arrived.
    while (FPc->PickCmd()) {
    }
    const int sends = ds.Sends(alarm);
    EXPECT_FALSE(WaitUntil([&] { return ds.Sends(alarm) > sends || FPc->QueuedCmdCount() > 0; },
                           std::chrono::milliseconds(700)));
}

TEST_F(ConsoleSender, AScriptedDoorStationRingsAndHangsUp)
{
    TSimCallDevice &ds = DoorStation();
    // The script plays the device's side while the loop below plays the console's. They drive each
    // other: the link and dial steps need their answers, and AwaitState holds the script for up to
    // 5 seconds until the console reports the pick-up.
    ds.StartScript({
        SimStep::Link().Expecting(WR_Link_Succ),
        SimStep::KeepAlive(300),
        SimStep::Dial(WR_CallProperty_Video).Expecting(WR_Dial_Succ),
        SimStep::AwaitState(WR_State_PickUp, 5000),
        SimStep::Delay(200),
        SimStep::State(WR_State_CallerClose).Expecting(0x01),
    });

    // The console's side, as its talk window plays it.
    const QString placeholder = GetSysIPPrefix2() + QStringLiteral(".0.0");
    bool rang = false, closed = false;
    int statusChecks = 0;
    // The time limit turns a lost step into failed checks after the loop instead of an endless
    // wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!closed && std::chrono::steady_clock::now() < end) {
        // The short wait lets the loop look at the time limit again when nothing arrives.
        auto cmd = Pick(200);
        if (!cmd)
            continue;
        ASSERT_EQ(cmd->FCmdCode, 0x10);
        // The common base class is enough for most cases, which need just the call type to send
        // back. The state case casts further down.
        const auto *call = dynamic_cast<const TBaseWardrunCallParse *>(cmd->FParse.get());
        ASSERT_TRUE(call);
        switch (cmd->FSubCode) {
        case 0x01:
            FSender->RepLink(ds.IP(), cmd->FCmdID, call->FCallType, WR_Link_Succ, 0, 0, placeholder,
                             Hex("0000"), placeholder, Hex("0000"));
            break;
        case 0x03:
            // The dial is answered before the pick-up is sent, since the script's dial step must
            // succeed before it starts to await that state.
            FSender->RepDail(ds.IP(), cmd->FCmdID, call->FCallType, WR_Dial_Succ);
            rang = true;
            // The guard answers.
            EXPECT_EQ(FSender->StateChange(ds.IP(), Hex("D0D0"), 0x30, WR_State_PickUp), WR_State_PickUpSucc);
            EXPECT_EQ(ds.State().CallState, 0x27);
            break;
        case 0x06:
            // These come from the KeepAlive(300) step. How many arrive depends on timing, so the
            // test asks for at least one.
            ++statusChecks;
            FSender->RepStatuCheck(ds.IP(), cmd->FCmdID, call->FCallType, 0x01, 0x27, 1, ds.IP(), Hex("D0D0"),
                                   kPcIP, {});
            break;
        case 0x05: {
            const auto *state = dynamic_cast<const TParse_Wardrun_Call_State *>(call);
            ASSERT_TRUE(state);
            EXPECT_EQ(state->FState, WR_State_CallerClose);
            FSender->RepStateChange(ds.IP(), call->FCallType, cmd->FCmdID, 0x01);
            closed = true;
            break;
        }
        default:
            break;
        }
    }
    const TSimScriptResult result = ds.WaitScript(5000);
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_TRUE(rang);
    EXPECT_TRUE(closed);
    EXPECT_GE(statusChecks, 1);
    EXPECT_EQ(ds.State().CallState, 0x00);
    // Three answers are kept, one for each step with an expected result: link, dial and state
    // change. The size is asserted because the next line reads the first element.
    ASSERT_EQ(result.Answers.size(), 3u);
    EXPECT_EQ(ToHex(*result.Answers[0]), ToHex(Hex("30 31 00 00 00 00 39 00 00 00 00 39")));
}

TEST_F(ConsoleSender, AScriptStepFailsWhenTheConsoleDoesNotAnswer)
{
    TSimCallDevice &ds = DoorStation();
    // The step waits 400 ms for an answer that this test never gives.
    ds.StartScript({SimStep::Link(400)});
    const TSimScriptResult result = ds.WaitScript(3000);
    EXPECT_FALSE(result.Finished);
    // Steps are counted from 0, so this names the link step itself.
    EXPECT_EQ(result.FailedStep, 0);
    EXPECT_FALSE(result.Error.isEmpty());
}
