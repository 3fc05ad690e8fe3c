// The console's calls against simulated call devices on loopback, on both
// database engines: the talk window's state machine (incoming and outgoing
// calls, their limits, the busy-link question, unlock, recording), the
// monitor tile with Mediaweave fed by the test clips, and the dial pad.
#include "apptestenv.h"
#include "bmpbutton.h"
#include "appmessage.h"
#include "call_device.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "dmschema.h"
#include "dwschema.h"
#include "handsetcmd.h"
#include "mediaclips.h"
#include "mediaweave.h"
#include "nettest_support.h"
#include "requiretool.h"
#include "sysipconfig.h"
#include "udptransfer.h"
#include "waituntil.h"
#include "wardruncallmanager.h"
#include "wardrunbiz.h"
#include "wardrunchannelmedia.h"
#include "wardruncmdsender.h"
#include "wardrunprojectdevices.h"
#include "wardruntestdb.h"
#include "wardrundataparse.h"
#include "wardruneventlog.h"
#include "wardruninputkbform.h"
#include "wardrunmainform.h"
#include "wardrunmonitorframe.h"
#include "wardrunschema.h"
#include "wardrunsettings.h"
#include "wardrunwindowservices.h"
#include "wardruntalkcall.h"
#include "wardruntalkform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QEventLoop>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Turns readable hex into the bytes the commands carry: "D0D0" becomes the two bytes D0 D0. Spaces
// between the bytes are allowed.
ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Frames the library decoded, per channel (appsink mode).
std::atomic<int> gFrames[13];
// Handed to the library as its frame tap by StartMedia. The bound is the size of gFrames, so a
// channel outside 0 to 12 is dropped instead of written past the array. The counters are atomic
// because a test reads them while frames keep arriving.
void CountFrame(void *, int32_t channel, const MwVideoFrame *)
{
    if (channel >= 0 && channel < 13)
        ++gFrames[channel];
}

// A device's camera and microphone, streaming to the PC under test.
class TClipStreamer : public mediaclips::ClipStreamer {
public:
    // The base takes the sender first and the receiver second: the clip leaves from the device's
    // address and goes to the PC's, as a real station's stream would.
    explicit TClipStreamer(const QString &fromIP) : ClipStreamer(fromIP.toStdString(), kPcIP.toStdString()) {}
};

// The talk window's side as the tests see it: what it was told to show.
class TTestTalkView : public TWardrunTalkView {
public:
    // Texts are appended and not replaced, so a test can read the latest with last().
    void ShowTipText(const QString &text) override { Tips << text; }
    void ShowTipImage(const QString &file) override { Images << file; }
    void ShowCallButtons(bool acceptRefuse, bool hangup) override
    {
        AcceptShown = acceptRefuse, HangupShown = hangup;
    }
    void UpdateButtons() override {}
    void ShowCallWindow(bool modal) override { Shown = true, Modal = modal; }
    void CloseCallWindow() override { Shown = false; }
    // The machine's pauses cost no time in the tests.
    void Pause(int) override {}
    TWardrunChannelMedia &Media() override { return FMedia; }

    QStringList Tips, Images;
    bool AcceptShown = false, HangupShown = false, Shown = false, Modal = false;
    // Channel 0, which is why the talk tests wait on gFrames[0] while the monitor tile tests look
    // at gFrames[4].
    TWardrunChannelMedia FMedia{0};
};

// One console side without its windows: a transfer on the PC's address, the sender, the event log,
// the call manager and a talk machine that shows into FView. A test adds simulated devices, lets
// them send, picks the arriving commands from the transfer's queue and hands them to the machine
// itself; timers are stepped by hand and time is FNow. What the machine reports for storing is
// collected in Stored.
class WardrunCallTest : public TDbEngineTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        RegisterDMSchema(registry);
        RegisterDWSchema(registry);  // the project's devices read the controllers too
        RegisterWardrunSchema(registry);
    }
    void SetUp() override
    {
        TDbEngineTest::SetUp();
        // The base class may have skipped the test or failed fatally; the rest needs its
        // connection, so nothing more is built then.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(FHome.isValid());
        // Recordings and snapshots go below the temporary folder. The settings are put in place
        // through a scope object, which is kept in FSettings for the length of the test.
        TWardrunWindowServices start;
        start.Settings = TWardrunSettings();
        start.Settings->Record_Path = FHome.path() + "/rec/";
        start.Settings->Capture_Path = FHome.path() + "/cap/";
        FSettings = std::make_unique<TWardrunWindowServicesScope>(std::move(start));
        // The system address is set before the transfer is made and started.
        ASSERT_TRUE(SetSysIP(kPcIP));
        FPc = std::make_unique<TUDPCmdTransfer>(TestPcSettings());
        ASSERT_TRUE(FPc->Start()) << FPc->LastError().toStdString();
        FSender = std::make_unique<TWardrunCmdSender>(FPc.get());
        FBiz.SetConnection(&Conn());
        FLog = std::make_unique<TWardrunEventLoger>(&FBiz);
        FManager = std::make_unique<TWardrunCallManager>(FSender.get(), FLog.get());
        FCall = std::make_unique<TWardrunTalkCall>(FManager->MainCallItem(), FView);
        // The machine reads the test's clock, so a limit of a minute is passed by adding to FNow
        // and not by waiting.
        FCall->Tick = [this] { return FNow; };
        FCall->FDB = &Conn();
        FCall->FSender = FSender.get();
        // The reports write a word each instead of a database row. Their order in Stored is the
        // order in which the machine stored things, and the tests compare it whole.
        FCall->Reports.RecordCall = [this](TWardrunCallItem &) { Stored << "call"; };
        FCall->Reports.RecordMissCall = [this](TWardrunCallItem &) { Stored << "missed"; };
        FMachine = FCall.get();
        // Stores the media kind, such as "AV", and keeps the file's path so that a test can look
        // at the recording afterwards.
        FCall->Reports.SaveRecord = [this](const QString &, const ByteString &, const QString &media,
                                           const QString &file, const QDateTime &, const QString &) {
            Stored << media;
            FRecordFile = file;
        };
    }
    // The order matters: the media stops first, then the call goes before the manager whose item
    // it works on, and the simulated devices go before the transfer they were added with is
    // stopped. The system address is global, so the default is put back for the tests that follow.
    void TearDown() override
    {
        StopMedia();
        FCall.reset();
        FManager.reset();
        FSims.Clear();
        // SetUp may have returned before the transfer was made.
        if (FPc)
            FPc->Stop();
        SetSysIP(QString::fromLatin1(kDefaultSysIP));
    }

    // Devices from 127.0.0.2 on (the media tests stream from that address).
    TSimCallDevice &AddDevice(TSimCallDevice::TConfig config)
    {
        // Repeats come after 300 ms, so a device whose push was not answered yet may queue the
        // same command twice; PickOf passes over such repeats.
        config.RetryMs = 300;
        return FSims.Add(*FPc, 2, std::move(config));
    }
    TSimCallDevice &DoorStation() { return AddDevice(TSimCallDevice::DoorStation(kPcIP, 1)); }
    // Builds the item by hand, without a database row. The name takes the last part of the
    // address: a device ending in 2 becomes "Gate 2".
    static TDeviceItem DeviceOf(const TSimCallDevice &dev, TDeviceType type, const char *unify)
    {
        TDeviceItem d;
        d.FIP = dev.IP();
        d.FDeviceType = type;
        d.FUnifyAddr = QString::fromLatin1(unify);
        d.FDeviceName = QStringLiteral("Gate %1").arg(dev.IP().section('.', 3));
        return d;
    }

    // The next queued command of this code and sub code, as the event pump
    // would hand it over (repeats that raced an answer are skipped).
    std::unique_ptr<TUDPCmd> PickOf(uint8_t code, uint8_t sub)
    {
        std::unique_ptr<TUDPCmd> cmd;
        // Each poll takes one command off the queue, and one of another kind is dropped, not put
        // back. Commands therefore have to be asked for in the order they arrive.
        WaitUntil(
            [&] {
                cmd = FPc->PickCmd();
                return cmd && cmd->FCmdCode == code && cmd->FSubCode == sub;
            },
            3000ms);
        // After a timeout cmd can still hold the last command of another kind, so it is tested
        // again here; the caller gets null in that case.
        return cmd && cmd->FCmdCode == code && cmd->FSubCode == sub ? std::move(cmd) : nullptr;
    }
    // The device pushes a call-control command; the machine gets it.
    bool Push(TSimCallDevice &, uint8_t sub, std::function<uint16_t()> push)
    {
        // The id that push returns is not needed here. The result is false both when no such
        // command arrives within three seconds and when the machine does not take it.
        push();
        auto cmd = PickOf(WR_CallCode, sub);
        return cmd && FMachine->ProcEvent(*cmd);
    }
    // The device calls the console and dials it (with video).
    void RingingCall(TSimCallDevice &ds)
    {
        // Two stages bring the machine to acsWait: the link request goes to InComing, which only
        // links, and the dial that follows goes through ProcEvent and starts the ringing. FMachine
        // decides which machine is driven, the fixture's or a form's.
        ds.RequestLink();
        auto link = PickOf(WR_CallCode, WR_Sub_Link);
        ASSERT_TRUE(link);
        FMachine->InComing(*link);
        ASSERT_EQ(Item().State(), acsInLinked);
        ASSERT_TRUE(Push(ds, WR_Sub_Dial, [&] { return ds.Dial(0x01); }));
        ASSERT_EQ(Item().State(), acsWait);
    }
    // The device checks the console (an incoming call must, every 5 s).
    void KeepAlive(TSimCallDevice &ds)
    {
        ASSERT_TRUE(Push(ds, WR_Sub_StatuCheck, [&] { return ds.StatuCheck(); }));
    }
    // The sum may wrap. FNow starts 4,096 ms below the wrap, so an advance of 5,001 ms already
    // crosses it and ends at 905; the limits have to work with the difference of two times and not
    // with their order.
    void Advance(uint32_t ms) { FNow += ms; }
    // The item belongs to the manager. The fixture's machine and the forms made by the tests share
    // this one item, so its state can be read here whichever of them is driven.
    TWardrunCallItem &Item() { return *FManager->MainCallItem(); }
    // Runs the 100 ms step until the item leaves the state (at most n steps).
    void StepWhile(TWardrunCallState st, int n = 3)
    {
        // The bound keeps a machine that is stuck in the state from looping for ever; the test's
        // next check of the state then fails.
        for (int i = 0; i < n && Item().State() == st; ++i)
            FCall->StepTimer();
    }
    static bool SentState(const TSimCallDevice &dev, uint8_t code)
    {
        // The codes are copied once, so that begin and end belong to the same container.
        const auto codes = dev.State().StateCodes;
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // Lets the media library run without a screen or sound devices: decoded pictures go to the
    // frame tap and the microphone is a tone.
    void StartMedia()
    {
        setenv("MEDIAWEAVE_VIDEO_SINK", "appsink", 1);
        setenv("MEDIAWEAVE_AUDIO_SINK", "fake", 1);
        setenv("MEDIAWEAVE_MIC_SOURCE", "tone", 1);
        SetBindAddress(kPcIP.toLatin1().constData());
        ASSERT_EQ(InitDll(25002, 25003, 25002, 25003, 720, 576, 8, 8, 2, 2), 0);
        SetVideoFrameTap(&CountFrame, nullptr);
        // The counters are global and still hold the frames of an earlier test.
        for (auto &f : gFrames)
            f = 0;
        // Set last, after the assertion on InitDll, so StopMedia does not shut down a library that
        // failed to start.
        FMediaStarted = true;
    }
    // May be called twice: a test stops the media early when it wants to look at the finished
    // files, and TearDown calls it again. The flag makes the second call do nothing.
    void StopMedia()
    {
        if (!FMediaStarted)
            return;
        // The tap is taken away before the library goes down.
        SetVideoFrameTap(nullptr, nullptr);
        UnInitDll();
        FMediaStarted = false;
    }
    // The stream types ffprobe finds in a file ("video", "audio"), in order.
    static QStringList StreamsOf(const QString &file)
    {
        // A missing or failing tool is returned as a text in brackets. It matches no stream type,
        // so the caller's check fails and prints the reason.
        if (const std::string missing = MissingTool("ffprobe"); !missing.empty())
            return {QString::fromStdString("(" + missing + ")")};
        QProcess p;
        // ffprobe prints one type on a line, so a recording with picture and sound gives two
        // entries, "video" and "audio".
        p.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file});
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return {"(ffprobe failed: " + QString::fromUtf8(p.readAllStandardError()) + ")"};
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // Members are destroyed from the last to the first, and the order below depends on it: the
    // devices go before the transfer, the call before the view and the manager, and the temporary
    // folder last.
    QTemporaryDir FHome;
    std::unique_ptr<TWardrunWindowServicesScope> FSettings;
    std::unique_ptr<TUDPCmdTransfer> FPc;
    std::unique_ptr<TWardrunCmdSender> FSender;
    TWardrun_BizObject FBiz;
    std::unique_ptr<TWardrunEventLoger> FLog;
    std::unique_ptr<TWardrunCallManager> FManager;
    TTestTalkView FView;
    std::unique_ptr<TWardrunTalkCall> FCall;
    TWardrunTalkCall *FMachine = nullptr;  // the machine the helpers drive
    uint32_t FNow = 0xFFFFF000u;           // near the wrap: the limits must allow for it
    QStringList Stored;
    QString FRecordFile;
    TSimCallDevices FSims;
    bool FMediaStarted = false;
};

}  // namespace

// ---- incoming calls

TEST_P(WardrunCallTest, AnIncomingCallIsAcceptedTalkedRecordedAndHungUp)
{
    TSimCallDevice &ds = DoorStation();
    // Switched on before the call, so that accepting it starts the recording without a further
    // command.
    WardrunSettings().AutoCallRecord = true;
    StartMedia();
    TClipStreamer camera(ds.IP());
    ASSERT_TRUE(camera.HasClip());

    RingingCall(ds);
    EXPECT_TRUE(FView.Shown);
    EXPECT_TRUE(FView.AcceptShown);
    EXPECT_FALSE(FView.Modal) << "an incoming call does not block the console";
    EXPECT_EQ(Item().DevAddr(), Hex("D0D0"));
    EXPECT_TRUE(FView.Media().FVideoOpened) << "a door station's video shows while it rings";

    FCall->Accept();
    // The state change travels to the device as a datagram; the wait makes sure it has arrived
    // before its code is looked up.
    EXPECT_TRUE(ds.WaitRequests(TSimCallOp::State, 1, 3000));
    EXPECT_TRUE(SentState(ds, WR_State_PickUp));
    ASSERT_EQ(Item().State(), acsTalk);
    EXPECT_TRUE(FView.HangupShown);
    EXPECT_TRUE(FView.Media().FAudioOpened);
    EXPECT_TRUE(FView.Media().FRecording);
    EXPECT_TRUE(WaitUntil([] { return gFrames[0] > 25; }, 30s)) << gFrames[0] << " frames on channel 0";
    KeepAlive(ds);
    // A recording with something in it: a second and a half more of video.
    const int talking = gFrames[0];
    // Counted from the frames seen so far, because the first wait may have ended well above 25. At
    // 25 frames a second, 37 more are about a second and a half.
    EXPECT_TRUE(WaitUntil([&] { return gFrames[0] >= talking + 37; }, 30s)) << gFrames[0] << " frames";

    FCall->Hangup();
    EXPECT_TRUE(SentState(ds, WR_State_CalleeClose));
    EXPECT_EQ(Item().State(), acsNone);
    EXPECT_FALSE(FView.Media().FOpened) << "the channel closes with the call";
    EXPECT_EQ(Stored, QStringList({"call", "AV"}))
        << "the call is stored, then its recording as the media closes";
    EXPECT_EQ(FCall->LastCloseReason(), "Close Talk:Hangup");
    // The library is shut down before ffprobe reads the file that it recorded.
    StopMedia();
    ASSERT_TRUE(QFileInfo::exists(FRecordFile)) << FRecordFile.toStdString();
    // The path shows how a recording is filed: the record folder, a folder for the day, then a
    // name that begins with the device's address and its unit address in hex.
    EXPECT_TRUE(FRecordFile.startsWith(FHome.path() + "/rec/" + QDate::currentDate().toString("yyyyMMdd") +
                                       "/" + ds.IP() + "-D0D0-"))
        << FRecordFile.toStdString();
    EXPECT_TRUE(FRecordFile.endsWith(".avi"));
    const QStringList streams = StreamsOf(FRecordFile);
    EXPECT_TRUE(streams.contains("video")) << streams.join(',').toStdString();
    EXPECT_TRUE(streams.contains("audio")) << streams.join(',').toStdString();
}

// A call that rings while the database cannot answer is named from the
// devices as the console last read them, in the talk window and in the
// call's record, as the alarms of the same outage are; a device the console
// never read gets the placeholder of its address.
TEST_P(WardrunCallTest, ACallWhileTheDatabaseCannotAnswerIsNamedFromTheDevicesAsLastRead)
{
    TSimCallDevice &ds = DoorStation();
    TDM_BizObject dm(&Conn());
    // The second device is a child of the first and has the address and unit the simulated station
    // calls from; its name, "Front door", is the one to be found.
    SaveTestDevice(dm, "DS00000001", "Gate", "127.0.0.30", "", "0000000001", 0, "", "C0C0");
    SaveTestDevice(dm, "DS00000002", "Front door", ds.IP().toLatin1().constData(), "", "0000000011", 1,
                   "DS00000001", "D0D0");
    // As the console's lists read them: every enabled device.
    std::vector<std::unique_ptr<TDeviceItem>> read = dm.LoadAllDevAndTops().TakeAll();
    // The list read from the database holds disabled devices too. They are removed before the list
    // is moved into the project's devices, which own the items from then on.
    std::erase_if(read, [](const std::unique_ptr<TDeviceItem> &d) { return !d->FEnabled; });
    ASSERT_TRUE(WardrunProjectDevices().Reload(Conn(), std::move(read)));
    QString recorded;
    // Takes the place of the fixture's report, to catch the name as it stands at the moment the
    // missed call is stored.
    FCall->Reports.RecordMissCall = [&](TWardrunCallItem &item) { recorded = item.DispName(); };

    // The console's connection cannot answer.
    std::unique_ptr<TMyADOConnection> away = Db().Connect();
    // A connection of its own is closed, so that the machine's lookups fail while Conn() still
    // serves the test.
    away->Close();
    FCall->FDB = away.get();
    RingingCall(ds);
    EXPECT_EQ(Item().DispName(), "Front door");
    ASSERT_FALSE(FView.Tips.isEmpty());
    // The tip has two lines, with the caller's name on the second.
    EXPECT_TRUE(FView.Tips.last().endsWith("\nFront door")) << FView.Tips.last().toStdString();
    FCall->Refuse();
    EXPECT_EQ(recorded, "Front door") << "the call's record keeps the name";

    // Not read before: the placeholder of its address.
    WardrunProjectDevices().Clear();
    RingingCall(ds);
    // The expected name comes from the same function that makes placeholders, so the test does not
    // depend on how one is worded.
    EXPECT_EQ(Item().DispName(), dm.GetTmpDevice(ds.IP(), Hex("D0D0"))->FDeviceName);
    FCall->Refuse();
    // The closed connection is a local of this test and goes before the fixture's call does, so
    // the call is given a living one again.
    FCall->FDB = &Conn();
}

// How a ringing incoming call ends without an answer: refused, left ringing,
// or its device falls silent; each closes with 0x4C and is stored missed.
TEST_P(WardrunCallTest, AnIncomingCallThatIsNotAnsweredEndsWithCalleeClose)
{
    // A row holds the way a call ends: run takes it from ringing to its end, and the checks after
    // the loop's c.run are the same for all three.
    struct TCase {
        const char *name;
        const char *reason;
        std::function<void(TSimCallDevice &)> run;
    };
    const TCase cases[] = {
        {"refused", "Close Talk:Refuse", [this](TSimCallDevice &) { FCall->Refuse(); }},
        {"left ringing 60 s", "Close Talk:MaxWaitTimeOut",
         [this](TSimCallDevice &ds) {
             // Fifteen rounds of 4,000 ms make exactly 60,000 ms. The status check in each round
             // stays within the five seconds the watchdog allows, so the ring limit alone can end
             // the call.
             for (int s = 0; s < 60 && Item().State() == acsWait; s += 4) {
                 Advance(4000);
                 KeepAlive(ds);
                 FCall->StepTimer();
             }
             EXPECT_EQ(Item().State(), acsWait) << "still ringing at 60 s";
             // This brings the ringing to 61,001 ms. The fresh status check before the step makes
             // sure that the limit ends the call and not the watchdog, whose close reason is a
             // different one.
             Advance(1001);
             KeepAlive(ds);
             FCall->StepTimer();
         }},
        {"peer stops its status checks", "Close Talk:Check Talk Active",
         [this](TSimCallDevice &ds) {
             // The check at 4,000 ms starts the watchdog anew. At 9,000 ms of ringing the last
             // check is 5,000 ms old and the call still lives; one millisecond more ends it.
             // Without the reset it would have ended before.
             Advance(4000);
             KeepAlive(ds);
             Advance(5000);
             FCall->StepTimer();
             EXPECT_EQ(Item().State(), acsWait) << "a status check resets the watchdog";
             Advance(1);
             FCall->StepTimer();
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new device and an empty store, since the device's state codes
        // and Stored would otherwise carry over from the case before.
        FSims.Clear();
        Stored.clear();
        TSimCallDevice &ds = DoorStation();
        RingingCall(ds);
        c.run(ds);
        EXPECT_EQ(Item().State(), acsNone);
        EXPECT_EQ(FCall->LastCloseReason(), c.reason);
        EXPECT_TRUE(ds.WaitRequests(TSimCallOp::State, 1, 3000));
        EXPECT_TRUE(SentState(ds, WR_State_CalleeClose));
        EXPECT_EQ(Stored, QStringList({"missed"}));
        EXPECT_FALSE(FView.Shown);
    }
}

TEST_P(WardrunCallTest, AnIncomingCallEndedBeforeItRangLeavesNoRecord)
{
    TSimCallDevice &ds = DoorStation();
    const uint16_t id = ds.RequestLink();
    auto link = PickOf(WR_CallCode, WR_Sub_Link);
    ASSERT_TRUE(link);
    // InComing is called directly because RingingCall would go on to the dial, and this call must
    // stop at the link.
    FCall->InComing(*link);
    ASSERT_EQ(Item().State(), acsInLinked);
    // The answer as the busy-time answer of a second caller: success, no
    // existing link (placeholder parties at the address 00 00).
    const std::optional<ByteString> answer = ds.WaitAnswer(id, 3000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->toHex(' '), "30 31 00 00 00 00 39 00 00 00 00 39");
    // The dial does not come. More than 5,000 ms after the link the step gives up, and because the
    // call did not ring nothing is stored, not even a missed call.
    Advance(5001);
    FCall->StepTimer();
    EXPECT_EQ(Item().State(), acsNone);
    EXPECT_EQ(FCall->LastCloseReason(), "Close Talk:MaxLinkTimeOut");
    EXPECT_TRUE(Stored.isEmpty());
    EXPECT_FALSE(SentState(ds, WR_State_CalleeClose)) << "no address known yet: nothing to close";
}

// ---- outgoing calls

TEST_P(WardrunCallTest, AnOutgoingCallFromTheDialPadTalksAndEndsAfterFourIdleAnswers)
{
    TSimCallDevice &ds = DoorStation();
    TWardrunInputKBForm pad;
    pad.FDB = &Conn();
    // Types the last part of the device's address, a dash and the door number, for example 2-1.
    // Door 1 resolves to the unit address D0D0.
    for (QChar k : ds.IP().section('.', 3) + "-1")
        pad.KeyPress(k);
    ASSERT_TRUE(pad.Action(TInputResult::irCall));
    ASSERT_EQ(pad.FIP, ds.IP());
    ASSERT_EQ(pad.FDevAddr, Hex("D0D0"));
    TDM_BizObject dm(&Conn());
    // The pad yields an address and not a device, so the call is made to a placeholder built from
    // it.
    FCall->CallDev(*dm.GetTmpDevice(pad.FIP, pad.FDevAddr));
    EXPECT_TRUE(FView.Modal);
    ASSERT_EQ(Item().State(), acsOutPrepare);
    EXPECT_EQ(Item().CallType(), WR_CallType_DoorStation);
    // One step of the timer carries out one stage: the first links, the second dials. The talk
    // itself does not start from a step but from the device's confirmation.
    FCall->StepTimer();
    ASSERT_EQ(Item().State(), acsOutLinked);
    FCall->StepTimer();
    ASSERT_EQ(Item().State(), acsOutDialed);
    ASSERT_TRUE(Push(ds, WR_Sub_State, [&] { return ds.StateChange(WR_State_Dial2Succ); }));
    ASSERT_EQ(Item().State(), acsTalk);

    // Idle answers count even with "in a call" answers between them.
    ds.SetAnswer(TSimCallOp::StatuCheck, TSimAnswer::Refuse());
    // The count goes 1, 2, 3; the busy answer that follows neither adds to it nor clears it, so
    // the next idle answer is the fourth and ends the talk. A machine that started over at the
    // busy answer would still be talking.
    for (int i = 0; i < 3; ++i)
        FCall->StatusTimer();
    ds.SetAnswer(TSimCallOp::StatuCheck, TSimAnswer::Busy());
    FCall->StatusTimer();
    EXPECT_EQ(Item().State(), acsTalk) << "three idle answers are allowed";
    ds.SetAnswer(TSimCallOp::StatuCheck, TSimAnswer::Refuse());
    FCall->StatusTimer();
    EXPECT_EQ(Item().State(), acsNone);
    EXPECT_EQ(FCall->LastCloseReason(), "Close Talk:Check Statu");
    EXPECT_TRUE(ds.WaitRequests(TSimCallOp::UnLink, 1, 3000)) << "an outgoing call ends with unlink";
    EXPECT_EQ(Stored, QStringList({"call"}));
}

TEST_P(WardrunCallTest, ARepeatedSecondStageNeverRestartsARunningTalk)
{
    TSimCallDevice &ds = DoorStation();
    FCall->CallDev(DeviceOf(ds, dtDS, "D0D0"));
    StepWhile(acsOutPrepare);
    StepWhile(acsOutLinked);
    ASSERT_EQ(Item().State(), acsOutDialed);
    ASSERT_TRUE(Push(ds, WR_Sub_State, [&] { return ds.StateChange(WR_State_Dial2Succ); }));
    ASSERT_EQ(Item().State(), acsTalk);
    // The talk's limit is 90,000 ms. The repeats come at 60,000, the step at exactly 90,000 leaves
    // the talk alone and the one at 90,001 ends it; had a repeat restarted the time, only 30,001
    // ms would have passed by then.
    Advance(60000);
    ASSERT_TRUE(Push(ds, WR_Sub_State, [&] { return ds.StateChange(WR_State_Dial2Succ); }));
    // A pickup is accepted as well, which is what Push checks, but it too leaves the start of the
    // running talk as it was.
    ASSERT_TRUE(Push(ds, WR_Sub_State, [&] { return ds.StateChange(WR_State_PickUp); }));
    Advance(30000);
    FCall->StepTimer();
    EXPECT_EQ(Item().State(), acsTalk);
    Advance(1);
    FCall->StepTimer();
    EXPECT_EQ(Item().State(), acsNone) << "90 s after the talk started, not after the repeat";
    EXPECT_EQ(FCall->LastCloseReason(), "Close Talk:MaxTalkTimeOut");
}

TEST_P(WardrunCallTest, ADoorStationThatNeverConfirmsEndsFiveSecondsAfterTheDial)
{
    TSimCallDevice &ds = DoorStation();
    FCall->CallDev(DeviceOf(ds, dtDS, "D0D0"));
    StepWhile(acsOutPrepare);
    StepWhile(acsOutLinked);
    ASSERT_EQ(Item().State(), acsOutDialed);
    // The command is taken, so Push succeeds, yet the state stays. A door station's talk starts
    // with WR_State_Dial2Succ, while an indoor monitor needs the pickup.
    ASSERT_TRUE(Push(ds, WR_Sub_State, [&] { return ds.StateChange(WR_State_PickUp); }));
    EXPECT_EQ(Item().State(), acsOutDialed) << "a door station's pickup does not start the talk";
    // The pickup does not lengthen the time either: at 5,000 ms after the dial the call is still
    // waiting, at 5,001 it ends. No talk took place, so it is stored as missed.
    Advance(5000);
    FCall->StepTimer();
    EXPECT_EQ(Item().State(), acsOutDialed);
    Advance(1);
    FCall->StepTimer();
    EXPECT_EQ(Item().State(), acsNone);
    EXPECT_EQ(FCall->LastCloseReason(), "Close Talk:MaxLinkTimeOut");
    EXPECT_EQ(Stored, QStringList({"missed"}));
}

// A device busy with a monitoring asks the guard whether to break it.
TEST_P(WardrunCallTest, ABusyMonitoredDeviceAsksWhetherToBreakTheMonitoring)
{
    for (const TMsgResult answer : {TMsgResult::No, TMsgResult::Yes}) {
        SCOPED_TRACE(answer == TMsgResult::Yes ? "Yes" : "No");
        FSims.Clear();
        TSimCallDevice &ds = DoorStation();
        TSimLink busy;
        busy.CallType = WR_CallType_Monitor;
        // An address that ends in two zeros stands for a master that is not there, so no break
        // request may go to it.
        busy.MIP = GetSysIPPrefix2() + ".0.0";  // no master
        ds.SetBusyLink(busy);
        ds.SetAnswer(TSimCallOp::Link, TSimAnswer::Busy());
        TScriptedUIService ui;
        ui.Answers << answer;
        // The scripted answers stand in for the message box during this round, so the question is
        // answered without a person and its text can be read back.
        TUIServiceScope scope(&ui);
        FCall->CallDev(DeviceOf(ds, dtDS, "D0D0"));
        // The step sends the link request, gets the busy answer and asks the question, all before
        // it returns.
        FCall->StepTimer();
        EXPECT_EQ(ui.BoxTexts(), QStringList({"This device is monitor by other,break it?"}));
        if (answer == TMsgResult::No) {
            EXPECT_EQ(Item().State(), acsNone);
            EXPECT_EQ(FCall->LastCloseReason(), "Close Talk:Link Busy");
            continue;
        }
        EXPECT_EQ(Item().State(), acsOutPrepare) << "links again on the next step";
        EXPECT_TRUE(FCall->StepTimerOn());
        // The slave (this device) and the device itself are told to break;
        // the placeholder master is not.
        EXPECT_EQ(ds.State().Requests[TSimCallOp::ForceUnLink], 2);
        // The device is free now. The state went back to acsOutPrepare, so the next step tries the
        // same link again without a new CallDev.
        ds.SetAnswer(TSimCallOp::Link, TSimAnswer::Accept());
        FCall->StepTimer();
        EXPECT_EQ(Item().State(), acsOutLinked);
        // Ends the call before the scripted service of this round goes away.
        FCall->CloseTalk(true);
    }
}

TEST_P(WardrunCallTest, UnlockTwoDuringATalkOpensTheSecondLock)
{
    TSimCallDevice &ds = DoorStation();
    RingingCall(ds);
    FCall->Accept();
    ASSERT_EQ(Item().State(), acsTalk);
    // Lock 2 is opened through the machine and lock 1 through the handset key. The different order
    // of the numbers shows that each way reaches its own lock.
    EXPECT_TRUE(FCall->UnLock(2));
    FCall->ProcHSEvent('2', 1);  // the handset's open-lock key for lock 1
    EXPECT_EQ(ds.State().LocksOpened, std::vector<int>({2, 1}));
    const auto requests = ds.Requests();
    // Finds the first unlock request, the one for lock 2. The lock number travels as a character:
    // hex 32 is the digit 2.
    const auto unlock = std::find_if(requests.begin(), requests.end(), [](const TSimRequest &r) {
        return r.Code == WR_DeviceCode && r.SubCode == WR_Sub_UnLock;
    });
    ASSERT_NE(unlock, requests.end());
    EXPECT_TRUE(unlock->Data.contains('\x32')) << unlock->Data.toHex().toStdString();
    FCall->ProcHSEvent('1', 0);  // hang up
    EXPECT_EQ(Item().State(), acsNone);
}

TEST_P(WardrunCallTest, TheTalkWindowsSnapshotIsTakenAfterItsOverlayIsCleared)
{
    TSimCallDevice &ds = DoorStation();
    StartMedia();
    TClipStreamer camera(ds.IP());
    TWardrunTalkForm form;
    // The form has a talk machine of its own that works on the same call item. FMachine is pointed
    // at it further down, so that RingingCall and Push drive the form and not the fixture's
    // machine.
    form.SetCallItem(FManager->MainCallItem());
    form.Call().FDB = &Conn();
    form.Call().FSender = FSender.get();
    QStringList caps;
    form.Call().Reports.SaveCap = [&](const QString &, const ByteString &, const QString &,
                                      const QString &file, const QDateTime &,
                                      const QString &) { caps << file; };
    FMachine = &form.Call();
    RingingCall(ds);
    form.Call().Accept();
    ASSERT_EQ(Item().State(), acsTalk);
    ASSERT_TRUE(form.Media().FVideoSucc);
    EXPECT_TRUE(form.Btn_Cap->isEnabled());
    ASSERT_TRUE(WaitUntil([] { return gFrames[0] > 5; }, 30s)) << gFrames[0] << " frames on channel 0";
    // The form runs on this thread, so the wait has to process events itself; otherwise the
    // video's window would not come up.
    EXPECT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return form.VideoHost->isVisible();
        },
        5s))
        << "the video's window shows with the first picture";
    // An overlay is clear when every pixel has the key colour; one pixel of text is enough to make
    // it false.
    auto clear = [](const QImage &overlay) {
        for (int y = 0; y < overlay.height(); ++y)
            for (int x = 0; x < overlay.width(); ++x)
                if (overlay.pixel(x, y) != WardrunOverlayKey.rgba())
                    return false;
        return true;
    };
    form.PaintOverlay();
    ASSERT_FALSE(clear(form.Overlay())) << "the talk time is shown";

    // A timer of zero fires as soon as an event loop runs. If the flag is still false after the
    // click, the click ran none.
    bool loopRan = false;
    QTimer::singleShot(0, [&] { loopRan = true; });
    form.Btn_Cap->click();
    EXPECT_FALSE(loopRan) << "the click returns without running an event loop of its own";
    EXPECT_TRUE(caps.isEmpty()) << "the picture waits for frames without the overlay";
    EXPECT_TRUE(clear(form.Overlay()));
    form.PaintOverlay();
    EXPECT_TRUE(clear(form.Overlay())) << "the repaint timer keeps it clear meanwhile";
    // Now the events run, and with them the waiting snapshot. The texts must have been gone by
    // then and come back after it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return !caps.isEmpty();
        },
        5s));
    EXPECT_EQ(caps, QStringList{form.LastCap()});
    EXPECT_TRUE(QFileInfo::exists(caps[0]));
    EXPECT_FALSE(clear(form.Overlay())) << "the texts come back, with \"Captured\"";
    // The call ends while the form still exists, and FMachine returns to the fixture's machine
    // because the form is destroyed with this test.
    form.Call().Hangup();
    FMachine = FCall.get();
}

// Without video the guard learns everything from the status text and the
// picture: both must show, in each state of a call with an indoor monitor.
TEST_P(WardrunCallTest, TheTalkWindowShowsItsStatusAndPictureInEveryStateWithoutVideo)
{
    TSimCallDevice &im = AddDevice(TSimCallDevice::IndoorMonitor(kPcIP));
    StartMedia();
    // Owned by the main window, as the console makes it: it lives among the
    // main window's styles.
    TWardrunMainForm owner;
    TWardrunTalkForm form(&owner);
    form.SetCallItem(FManager->MainCallItem());
    form.Call().FDB = &Conn();
    form.Call().FSender = FSender.get();
    FMachine = &form.Call();
    // The status text stands out from the video panel: a good share of its
    // pixels is far brighter than the panel behind it.
    auto readable = [&](const QString &text) {
        // The label being visible with the right text is not enough, so the pixels are looked at
        // too.
        if (!form.Label_Tip->isVisible() || form.Label_Tip->text() != text)
            return ::testing::AssertionFailure() << "shown: \"" << form.Label_Tip->text().toStdString()
                                                 << "\" visible " << form.Label_Tip->isVisible();
        const QImage panel = form.VideoPanel->grab().toImage();
        // The grey value near the panel's corner serves as background. A pixel stands out when it
        // is more than 120 brighter: with a background of 30 it needs 151 or above.
        const int back = qGray(panel.pixel(2, 2));
        const QImage tip = form.VideoPanel->grab(form.Label_Tip->geometry()).toImage();
        int bright = 0;
        for (int y = 0; y < tip.height(); ++y)
            for (int x = 0; x < tip.width(); ++x)
                bright += qGray(tip.pixel(x, y)) - back > 120;
        // Thirty such pixels are the least that counts as text; a label in the panel's own colour,
        // or one that is covered, has too few.
        if (bright < 30)
            return ::testing::AssertionFailure()
                   << bright << " pixels of \"" << text.toStdString() << "\" stand out";
        return ::testing::AssertionSuccess();
    };
    // The library's video window lies above the panel's texts: out of
    // sight while no video runs.
    auto videoHidden = [&] {
        // QWidget::find gives null when the id belongs to no widget of this process. That counts
        // as a failure, so a missing window is not taken for a hidden one.
        const QWidget *video = QWidget::find(WId(form.Media().VideoWindow()));
        return video && !video->isVisible();
    };
    auto picture = [&](const char *name) {
        const QMovie *movie = form.Image_tip->movie();
        if (!form.Image_tip->isVisible() || !movie)
            return ::testing::AssertionFailure() << "no picture shown, " << name << " wanted";
        // A movie can carry the right file name and still have nothing to show; the null pixmap
        // catches a picture that did not load.
        if (QFileInfo(movie->fileName()).fileName() != QLatin1String(name) || movie->currentPixmap().isNull())
            return ::testing::AssertionFailure() << movie->fileName().toStdString() << " shown";
        return ::testing::AssertionSuccess();
    };

    // The guard calls the monitor.
    form.Call().CallDev(DeviceOf(im, dtIM, "0101"));
    ASSERT_TRUE(form.isVisible());
    // CallDev shows this text by itself, before the first step of the timer.
    EXPECT_TRUE(readable("Linking...."));
    form.Call().StepTimer();
    ASSERT_EQ(Item().State(), acsOutLinked);
    EXPECT_TRUE(readable("Link succeed"));
    EXPECT_TRUE(picture(WardrunPicture_Calling));
    form.Call().StepTimer();
    ASSERT_EQ(Item().State(), acsOutDialed);
    EXPECT_TRUE(readable("Dial succeed"));
    EXPECT_TRUE(picture(WardrunPicture_Calling));
    // For an indoor monitor this confirmation leads to the waiting state; the talk starts with the
    // pickup below. A door station goes straight to the talk at this point.
    ASSERT_TRUE(Push(im, WR_Sub_State, [&] { return im.StateChange(WR_State_Dial2Succ); }));
    ASSERT_EQ(Item().State(), acsWait);
    EXPECT_TRUE(readable("Waiting...."));
    ASSERT_TRUE(Push(im, WR_Sub_State, [&] { return im.StateChange(WR_State_PickUp); }));
    ASSERT_EQ(Item().State(), acsTalk);
    ASSERT_TRUE(form.Media().FOpened) << "the talk's audio runs on the channel";
    // The repaint writes the talk's texts anew, so the checks come after it, as the guard would
    // see the window.
    form.PaintOverlay();
    EXPECT_TRUE(readable("Talking to\n" + Item().DispName()));
    EXPECT_TRUE(picture(WardrunPicture_Talk));
    EXPECT_TRUE(videoHidden());
    EXPECT_FALSE(form.Btn_Cap->isEnabled()) << "no video to take a snapshot of";
    EXPECT_TRUE(form.Btn_UnLock1->isEnabled());
    form.Call().Hangup();
    ASSERT_EQ(Item().State(), acsNone);

    // The monitor calls the console.
    RingingCall(im);
    // The caller's name comes from the machine's own lookup; no device was saved for it, so the
    // test reads the name and does not expect a fixed one.
    const QString name = Item().DispName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(readable("Incoming\n" + name));
    EXPECT_TRUE(picture(WardrunPicture_BeCall));
    form.PaintOverlay();
    EXPECT_TRUE(readable("Incoming\n" + name)) << "the repaint keeps it";
    form.Call().Accept();
    ASSERT_EQ(Item().State(), acsTalk);
    form.PaintOverlay();
    EXPECT_TRUE(readable("Talking to\n" + name));
    EXPECT_TRUE(picture(WardrunPicture_Talk));
    EXPECT_TRUE(videoHidden());
    EXPECT_FALSE(form.Btn_Cap->isEnabled());
    form.Call().Hangup();
    FMachine = FCall.get();
    // The media is stopped here, while the forms that show its video still exist.
    StopMedia();
}

// Every way of closing or hiding the talk window asks its call first: while
// the call rings or talks the window stays, with the buttons that end it;
// the call's own end takes it away.
TEST_P(WardrunCallTest, TheTalkWindowStaysWhileItsCallLives)
{
    TSimCallDevice &ds = DoorStation();
    TWardrunTalkForm form;
    form.SetCallItem(FManager->MainCallItem());
    form.Call().FDB = &Conn();
    form.Call().FSender = FSender.get();
    form.Call().Tick = [this] { return FNow; };  // no limit ends the call meanwhile
    FMachine = &form.Call();
    // A way to close or hide the window, with the name that appears in a failure message. The same
    // list is run while the call rings and again while it talks.
    struct TWay {
        const char *Name;
        std::function<void()> Run;
    };
    const TWay ways[] = {
        {"Escape",
         [&] {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&form, &press);
         }},
        {"the window manager's close",
         [&] {
             QCloseEvent close;
             // The event goes to the native window and not to the widget, which is the road a
             // close from the window manager takes.
             QApplication::sendEvent(form.windowHandle(), &close);
         }},
        {"close", [&] { form.close(); }},
        {"reject", [&] { form.reject(); }},
        {"hide", [&] { form.hide(); }},
    };
    RingingCall(ds);
    ASSERT_TRUE(form.isVisible());
    for (const TWay &way : ways) {
        way.Run();
        // Gives an event that was only posted the chance to hide the window before it is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.isVisible()) << way.Name << " while it rings";
        EXPECT_EQ(Item().State(), acsWait) << way.Name;
        EXPECT_TRUE(form.Btn_Refuse->isVisible()) << way.Name;
    }
    form.Btn_Accept->click();
    ASSERT_EQ(Item().State(), acsTalk);
    // None of the ways may have used up the protection while the call rang, so the same window is
    // put through them again in the talk.
    for (const TWay &way : ways) {
        way.Run();
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.isVisible()) << way.Name << " while it talks";
        EXPECT_EQ(Item().State(), acsTalk) << way.Name;
        EXPECT_TRUE(form.Btn_Hangup->isVisible()) << way.Name;
    }
    // The button for ending the call is the way out: the machine closes the window after the state
    // has gone to acsNone.
    form.Btn_Hangup->click();
    EXPECT_EQ(Item().State(), acsNone);
    EXPECT_FALSE(form.isVisible()) << "the call's end takes the window away";
    EXPECT_TRUE(SentState(ds, WR_State_CalleeClose));
    FMachine = FCall.get();
}

// The talk window's maximise toggles, by its button (then the restore in
// the same place) and by a double click on its title; each call opens at
// the window's normal size whatever the last one did.
TEST_P(WardrunCallTest, TheTalkWindowsMaximiseTogglesAndEachCallOpensAtTheNormalSize)
{
    TSimCallDevice &ds = DoorStation();
    TWardrunTalkForm form;
    form.SetCallItem(FManager->MainCallItem());
    form.Call().FDB = &Conn();
    form.Call().FSender = FSender.get();
    form.Call().Tick = [this] { return FNow; };
    FMachine = &form.Call();
    // Sends a double click at a point 18 pixels below the window's upper edge, which lies in the
    // title. The position is given both in the window and on the screen, as a real mouse event has
    // it.
    auto titleDoubleClick = [&] {
        const QPoint at(200, 18);
        QMouseEvent e(QEvent::MouseButtonDblClick, at, form.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&form, &e);
        QCoreApplication::processEvents();
    };
    RingingCall(ds);
    ASSERT_TRUE(form.isVisible());
    const QRect normal = form.geometry();
    const QRect work = form.screen()->availableGeometry();
    // If the normal size were already the whole work area, the checks below could not tell the two
    // states apart.
    ASSERT_NE(normal, work);
    form.ImgBtn_Max->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.geometry(), work);
    ASSERT_TRUE(form.ImgBtn_Restore->isVisible());
    // The two buttons take turns in one place, so a second click without moving the mouse restores
    // the window.
    EXPECT_EQ(form.ImgBtn_Restore->pos(), form.ImgBtn_Max->pos());
    form.ImgBtn_Restore->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.geometry(), normal) << "the second click gives the normal size back";
    EXPECT_TRUE(form.ImgBtn_Max->isVisible());
    titleDoubleClick();
    EXPECT_EQ(form.geometry(), work) << "a double click on the title maximises";
    titleDoubleClick();
    EXPECT_EQ(form.geometry(), normal) << "and the next one gives the normal size back";

    // Left maximised on purpose when the call is refused. The form is the same object for the next
    // call, so its old size would show if it were kept.
    form.ImgBtn_Max->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(form.geometry(), work);
    form.Btn_Refuse->click();
    ASSERT_EQ(Item().State(), acsNone);
    RingingCall(ds);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.windowState() & Qt::WindowMaximized) << "the next call opens at the normal size";
    EXPECT_EQ(form.geometry(), normal);
    EXPECT_TRUE(form.ImgBtn_Max->isVisible());
    form.Btn_Refuse->click();
    FMachine = FCall.get();
}

// A door station whose video brings no pictures (yet): the window shows
// what a call without video shows, "Incoming", its name and the ring
// picture, in the talk its name and the timer; the video's window comes up
// with the first picture and the texts give way to the overlay.
TEST_P(WardrunCallTest, ADoorStationCallShowsItsCallerUntilTheFirstPicture)
{
    TSimCallDevice &ds = DoorStation();
    StartMedia();
    TWardrunMainForm owner;
    TWardrunTalkForm form(&owner);
    form.SetCallItem(FManager->MainCallItem());
    form.Call().FDB = &Conn();
    form.Call().FSender = FSender.get();
    form.Call().Tick = [this] { return FNow; };
    FMachine = &form.Call();
    // Tells which picture file is shown by its name alone, without the folder it is loaded from.
    auto picture = [&](const char *name) {
        const QMovie *movie = form.Image_tip->movie();
        if (!form.Image_tip->isVisible() || !movie)
            return ::testing::AssertionFailure() << "no picture shown, " << name << " wanted";
        if (QFileInfo(movie->fileName()).fileName() != QLatin1String(name))
            return ::testing::AssertionFailure() << movie->fileName().toStdString() << " shown";
        return ::testing::AssertionSuccess();
    };
    // The condition does not become true, so the wait lasts its full time and processes events
    // meanwhile. Its result says nothing and is ignored.
    auto runFor = [](int ms) {
        WaitUntil(
            [] {
                QCoreApplication::processEvents();
                return false;
            },
            std::chrono::milliseconds(ms));
    };

    RingingCall(ds);
    ASSERT_TRUE(form.Media().FVideoSucc) << "the door station's video runs";
    // No camera streams yet. The 300 ms give the video window time to appear if it wrongly wanted
    // to.
    runFor(300);
    const QString name = Item().DispName();
    EXPECT_TRUE(form.Label_Tip->isVisible());
    EXPECT_EQ(form.Label_Tip->text(), "Incoming\n" + name);
    EXPECT_TRUE(picture(WardrunPicture_BeCall));
    EXPECT_FALSE(form.VideoHost->isVisible()) << "no picture: the black video window stays away";

    form.Btn_Accept->click();
    ASSERT_EQ(Item().State(), acsTalk);
    // The clock moves by 2,000 ms and stands still otherwise, so the talk time reads exactly 00:02
    // after the repaint, however slow the machine is.
    Advance(2000);
    form.PaintOverlay();
    runFor(300);
    EXPECT_TRUE(form.Label_Tip->isVisible());
    EXPECT_EQ(form.Label_Tip->text(), "Talking to\n" + name);
    EXPECT_TRUE(form.Label_Time->isVisible());
    EXPECT_EQ(form.Label_Time->text(), "00:02");
    EXPECT_TRUE(picture(WardrunPicture_Talk));
    EXPECT_FALSE(form.VideoHost->isVisible());

    // The station's camera starts.
    TClipStreamer camera(ds.IP());
    EXPECT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return form.VideoHost->isVisible();
        },
        30s))
        << gFrames[0] << " frames on channel 0";
    // With the picture there, the labels would say the same thing twice; the overlay on the video
    // has taken over name and time.
    EXPECT_FALSE(form.Label_Tip->isVisible()) << "the overlay names the caller now";
    EXPECT_FALSE(form.Label_Time->isVisible());
    EXPECT_FALSE(form.Image_tip->isVisible());
    form.Btn_Hangup->click();
    EXPECT_EQ(Item().State(), acsNone);
    FMachine = FCall.get();
    StopMedia();
}

// ---- monitor tile

TEST_P(WardrunCallTest, AMonitorTileShowsTheVideoKeepsASnapshotAndEndsOnTheUnlink)
{
    TSimCallDevice &ds = DoorStation();
    StartMedia();
    TClipStreamer camera(ds.IP());
    // The tile works on channel 4, away from the talk window's channel 0.
    TWardrunMonitorFrame tile(4, nullptr);
    tile.resize(360, 288);
    // A watch has a call item of its own, so it does not touch the main call's state.
    tile.FCallItem = FManager->CreateMon();
    tile.FSender = FSender.get();
    tile.FLoger = FLog.get();
    tile.Tick = [this] { return FNow; };
    tile.Pause = [](int) {};
    QStringList states, caps;
    // Records the state numbers in the order they are reported, for the comparison at the end of
    // the test.
    tile.UpdateDSMonState = [&](const QString &, const ByteString &, TWardrunCallState st) {
        states << QString::number(int(st));
    };
    tile.SaveCap = [&](const QString &, const ByteString &, const QString &media, const QString &file,
                       const QDateTime &, const QString &) { caps << media << file; };

    tile.StartMon(DeviceOf(ds, dtDS, "D0D0"));
    tile.StepTimer();
    ASSERT_EQ(tile.FCallItem->State(), acsOutLinked);
    tile.StepTimer();
    ASSERT_EQ(tile.FCallItem->State(), acsOutDialed);
    // A watch is started with the device's monitor command, sent once; the state names are those
    // of an outgoing call.
    EXPECT_EQ(ds.State().Requests[TSimCallOp::Mon], 1);
    // Push would hand the command to the talk machine, so the tests of the tile pick it from the
    // queue and pass it to DoProcEvent themselves.
    ds.StateChange(WR_State_Dial2Succ);
    auto confirm = PickOf(WR_CallCode, WR_Sub_State);
    ASSERT_TRUE(confirm);
    ASSERT_TRUE(tile.DoProcEvent(*confirm));
    ASSERT_EQ(tile.FCallItem->State(), acsMon);
    EXPECT_EQ(tile.MenuEntries(),
              QStringList({"Pop_Close", "Pop_Record", "Pop_Cap", "Pop_UnLock1", "Pop_UnLock2"}));
    EXPECT_TRUE(WaitUntil([] { return gFrames[4] > 10; }, 30s)) << gFrames[4] << " frames on channel 4";
    // StartMedia set the counters to zero, so a frame on channel 0 could only come from this
    // watch.
    EXPECT_EQ(gFrames[0], 0) << "only the tile's own channel";

    const QString jpg = tile.DoCap();
    ASSERT_FALSE(jpg.isEmpty());
    EXPECT_TRUE(jpg.endsWith(".JPG"));
    EXPECT_TRUE(QFileInfo::exists(jpg));
    // Replaces the last three letters of the path: a snapshot x.JPG was first x.bmp, and that file
    // must not stay behind.
    EXPECT_FALSE(QFileInfo::exists(jpg.left(jpg.size() - 3) + "bmp")) << "the BMP is gone";
    // One report adds two entries, the media kind and the file, so two entries mean that the
    // snapshot was stored once.
    EXPECT_EQ(caps, QStringList({"JPG", jpg}));
    EXPECT_EQ(QImage(jpg).size(), QSize(704, 572));

    // An idle status answer would end it; an answered one does not.
    tile.StatusTimer();
    EXPECT_EQ(tile.FCallItem->State(), acsMon);

    ds.UnLink();
    auto unlink = PickOf(WR_CallCode, WR_Sub_UnLink);
    ASSERT_TRUE(unlink);
    ASSERT_TRUE(tile.DoProcEvent(*unlink));
    EXPECT_EQ(tile.FCallItem->State(), acsNone);
    EXPECT_EQ(tile.TipText(), "Monitor closed");
    EXPECT_FALSE(tile.Media().FVideoOpened);
    EXPECT_TRUE(tile.Media().FOpened) << "the tile keeps its channel for the next device";
    // The whole course of the watch, one entry a change: preparing 1, linked 2, dialled 3,
    // watching 9 and closed 0.
    EXPECT_EQ(states, QStringList({"1", "2", "3", "9", "0"}));
    StopMedia();
}

// Ways a watch ends besides the device's unlink.
TEST_P(WardrunCallTest, AMonitorTileClosesOnForceUnlinkIdleAnswerAndDialTimeOut)
{
    TSimCallDevice &ds = DoorStation();
    TWardrunMonitorFrame tile(4, nullptr);
    tile.FCallItem = FManager->CreateMon();
    tile.FSender = FSender.get();
    tile.FLoger = FLog.get();
    tile.Tick = [this] { return FNow; };
    tile.Pause = [](int) {};
    // Starts the watch and takes its two stages, link and dial. One link request goes out each
    // time, which the count at the end of the test depends on.
    auto dialled = [&] {
        tile.StartMon(DeviceOf(ds, dtDS, "D0D0"));
        tile.StepTimer();
        tile.StepTimer();
        ASSERT_EQ(tile.FCallItem->State(), acsOutDialed);
    };
    // Goes on from the dial to the running watch by the device's confirmation.
    auto watching = [&] {
        dialled();
        ds.StateChange(WR_State_Dial2Succ);
        auto confirm = PickOf(WR_CallCode, WR_Sub_State);
        ASSERT_TRUE(confirm && tile.DoProcEvent(*confirm));
        ASSERT_EQ(tile.FCallItem->State(), acsMon);
    };

    watching();
    // The watched door repeats its confirmation: the watch goes on as it
    // was and nothing is stored for the repeat.
    auto events = [&] {
        // The list holds pointers that belong to the caller, so they are deleted once they have
        // been counted.
        const TEventList list = FBiz.GetEventList(etAll);
        const int n = int(list.size());
        qDeleteAll(list);
        return n;
    };
    const int stored = events();
    ds.StateChange(WR_State_Dial2Succ);
    auto repeat = PickOf(WR_CallCode, WR_Sub_State);
    ASSERT_TRUE(repeat && tile.DoProcEvent(*repeat));
    EXPECT_EQ(tile.FCallItem->State(), acsMon);
    EXPECT_EQ(events(), stored) << "no event row for a state the watch is already in";
    // The device itself plays the console that wants the watch broken. The id is kept to see that
    // this request gets an answer although the watch ends with it.
    const uint16_t id = ds.ForceUnLink(ds.IP());
    auto force = PickOf(WR_CallCode, WR_Sub_ForceUnLink);
    ASSERT_TRUE(force && tile.DoProcEvent(*force));
    EXPECT_EQ(tile.FCallItem->State(), acsNone);
    EXPECT_EQ(tile.TipText(), "The monitor progress broken by other");
    EXPECT_TRUE(ds.WaitAnswer(id, 3000).has_value()) << "the breaking console gets its answer";

    watching();
    // A watch is stricter than a talk, which puts up with three idle answers before the fourth
    // ends it.
    ds.SetAnswer(TSimCallOp::StatuCheck, TSimAnswer::Refuse());
    tile.StatusTimer();
    EXPECT_EQ(tile.FCallItem->State(), acsNone) << "one idle answer ends the watch";
    // The device answers as usual again for the dial that follows.
    ds.SetAnswer(TSimCallOp::StatuCheck, TSimAnswer::Accept());

    dialled();
    // The dial is still waiting at 10,999 ms and has timed out by 11,999, the next time the step
    // looks.
    Advance(10999);
    tile.StepTimer();
    EXPECT_EQ(tile.FCallItem->State(), acsOutDialed);
    Advance(1000);
    tile.StepTimer();
    EXPECT_EQ(tile.FCallItem->State(), acsNone);
    EXPECT_EQ(tile.TipText(), "Dialing is timeout, monitor closeed");

    // An indoor monitor cannot be watched.
    TDeviceItem im = DeviceOf(ds, dtIM, "0101");
    tile.StartMon(im);
    tile.StepTimer();
    EXPECT_EQ(tile.FCallItem->State(), acsNone);
    // The three links are those of the two watches and the one dial above; the attempt with the
    // indoor monitor has added none.
    EXPECT_EQ(ds.State().Requests[TSimCallOp::Link], 3) << "no link for the indoor monitor";
}

// Pictures of the call windows for a person to look at: a call in progress,
// a monitor tile with video and the dial pad, written to the folder named
// by QUORVIN_WARDRUN_SHOTS (run under a virtual X display); skipped otherwise.
TEST_P(WardrunCallTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("QUORVIN_WARDRUN_SHOTS");
    // Only the X platform gives real windows to photograph, so the test is skipped elsewhere even
    // when the folder is named.
    if (dir.isEmpty() || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "set QUORVIN_WARDRUN_SHOTS and run on an X display";
    QDir().mkpath(dir);
    setenv("MEDIAWEAVE_VIDEO_SINK", "ximagesink", 1);
    SetBindAddress(kPcIP.toLatin1().constData());
    ASSERT_EQ(InitDll(25002, 25003, 25002, 25003, 720, 576, 8, 8, 2, 2), 0);
    // Set by hand because StartMedia is not used here: it would choose a sink without a window.
    // StopMedia and TearDown go by this flag.
    FMediaStarted = true;
    setenv("MEDIAWEAVE_AUDIO_SINK", "fake", 1);
    setenv("MEDIAWEAVE_MIC_SOURCE", "tone", 1);
    // Runs a real event loop for the given time, so the windows are painted and the video plays
    // before a picture is taken.
    auto settle = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    auto shoot = [&](QWidget &w, const QString &name) {
        // Takes the picture from the screen at the window's place and not from the widget, so that
        // the video's native window is in it.
        const QPixmap shot =
            w.screen()->grabWindow(0, w.x(), w.y(), w.frameGeometry().width(), w.frameGeometry().height());
        EXPECT_TRUE(shot.save(dir + "/" + name));
    };

    TSimCallDevice &ds = DoorStation();
    TClipStreamer camera(ds.IP());
    TSimCallDevice &im = AddDevice(TSimCallDevice::IndoorMonitor(kPcIP));
    // A door station's call with video, then an indoor monitor's without:
    // the status text and the call pictures.
    for (TSimCallDevice *dev : {&ds, &im}) {
        // The second round, with the indoor monitor, gets "-voice" in its file names and so does
        // not overwrite the first round's pictures.
        const QString kind = dev == &ds ? "" : "-voice";
        TWardrunMainForm owner;
        TWardrunTalkForm form(&owner);
        form.SetCallItem(FManager->MainCallItem());
        form.Call().FDB = &Conn();
        form.Call().FSender = FSender.get();
        form.move(20, 20);
        FMachine = &form.Call();
        RingingCall(*dev);
        // Real time passes in settle. The check before each wait, of 1.5 and 2.5 seconds, keeps
        // the status watchdog from ending the call.
        KeepAlive(*dev);
        settle(1500);
        shoot(form, "talk-window-ringing" + kind + ".png");
        form.Call().Accept();
        ASSERT_EQ(Item().State(), acsTalk);
        KeepAlive(*dev);
        settle(2500);
        shoot(form, "talk-window-call" + kind + ".png");
        form.Call().Hangup();
        FMachine = FCall.get();
    }
    {
        QWidget wall;
        wall.resize(500, 400);
        wall.move(20, 20);
        wall.setStyleSheet("background:#202020;");
        // The tile is a child of the wall, which deletes it at the end of the block.
        auto *tile = new TWardrunMonitorFrame(1, &wall);
        tile->setGeometry(2, 2, 496, 396);
        tile->show();
        tile->FCallItem = FManager->CreateMon();
        tile->FSender = FSender.get();
        tile->FLoger = FLog.get();
        wall.show();
        tile->StartMon(DeviceOf(ds, dtDS, "D0D0"));
        // Two steps, link and dial, then the device's confirmation starts the picture, as in the
        // tile's tests.
        tile->StepTimer();
        tile->StepTimer();
        ds.StateChange(WR_State_Dial2Succ);
        auto confirm = PickOf(WR_CallCode, WR_Sub_State);
        ASSERT_TRUE(confirm && tile->DoProcEvent(*confirm));
        settle(2500);
        shoot(wall, "monitor-tile-video.png");
        tile->CloseMon(false);
        settle(200);
        shoot(wall, "monitor-tile-closed.png");
    }
    {
        TWardrunInputKBForm pad;
        pad.move(20, 20);
        pad.show();
        for (QChar k : QString("12-3"))
            pad.KeyPress(k);
        settle(300);
        shoot(pad, "dial-pad.png");
    }
    StopMedia();
}

// Each TEST_P above runs once for every database engine in the list, with the engine's name in the
// test's name.
INSTANTIATE_TEST_SUITE_P(Engines, WardrunCallTest, QUORVIN_DB_ENGINES, DbEngineName);

// ---- dial pad (no device: the text alone)

TEST(WardrunDialPadTest, TextsResolveToAddresses)
{
    // The texts give only the last part of an address; the first three come from the system
    // address set here.
    ASSERT_TRUE(SetSysIP("192.168.0.241"));
    // A text, what it is typed for, and the result. A door number n from 1 to 12 becomes the byte
    // D0 + n - 1, written twice: 3 gives D2D2 and 12 gives DBDB. Four digits are taken as the unit
    // address itself, which can be called but not monitored. Without a door number a call gets
    // 0000 and a monitoring D0D0.
    struct TCase {
        const char *text;
        TInputResolve how;
        const char *ip;    // null: rejected
        const char *addr;  // hexadecimal
    } const cases[] = {
        {"12", TInputResolve::Call, "192.168.0.12", "0000"},
        {"12", TInputResolve::Monitor, "192.168.0.12", "D0D0"},
        {"12-0102", TInputResolve::Call, "192.168.0.12", "0102"},
        {"12-0102", TInputResolve::Monitor, nullptr, ""},
        {"12-3", TInputResolve::Call, "192.168.0.12", "D2D2"},
        {"12-3", TInputResolve::Monitor, "192.168.0.12", "D2D2"},
        {"12-12", TInputResolve::Monitor, "192.168.0.12", "DBDB"},
        {"12-1", TInputResolve::Call, "192.168.0.12", "D0D0"},
        {"12-0", TInputResolve::Call, nullptr, ""},  // no door station 0
        {"12-13", TInputResolve::Monitor, nullptr, ""},
        {"1", TInputResolve::Call, nullptr, ""},
        {"255", TInputResolve::Call, nullptr, ""},
        {"12-12345", TInputResolve::Call, nullptr, ""},
        {"-5", TInputResolve::Call, nullptr, ""},
        {"12-", TInputResolve::Call, nullptr, ""},
        {"A1", TInputResolve::Call, nullptr, ""},
        {"40", TInputResolve::Reset, "192.168.0.40", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.how == TInputResolve::Call ? " call" : " other"));
        TInputTarget t;
        const bool ok = ResolveDialInput(QString::fromLatin1(c.text), c.how, nullptr, t);
        // A null address in the row means that the text must be rejected; there is no target to
        // compare then.
        ASSERT_EQ(ok, c.ip != nullptr);
        if (!ok)
            continue;
        EXPECT_EQ(t.IP, QString::fromLatin1(c.ip));
        // Compared as hex text in capitals, so an empty string in the row stands for an empty unit
        // address, as the reset has it.
        EXPECT_EQ(t.DevAddr.toHex().toUpper(), QByteArray(c.addr));
    }
    SetSysIP(QString::fromLatin1(kDefaultSysIP));
}

TEST(WardrunDialPadTest, KeysSoundsErrorsAndTheHandsetHangUp)
{
    ASSERT_TRUE(SetSysIP("192.168.0.241"));
    TScriptedUIService ui;
    // The pad reports errors through the message service; the scripted one collects the texts
    // instead of opening a box.
    TUIServiceScope scope(&ui);
    TWardrunInputKBForm pad;
    pad.Back();
    EXPECT_TRUE(pad.FPlayed.isEmpty()) << "Back on an empty text plays nothing";
    // With nothing typed the action fails with the first of the two messages checked below.
    EXPECT_FALSE(pad.Action(TInputResult::irCall));
    // Nine keys for a text that holds eight characters. The last one changes nothing and makes no
    // sound, hence eight sounds; the dash plays the one named NumSharp.
    for (QChar k : QString("12-34567A"))
        pad.KeyPress(k);
    EXPECT_EQ(pad.Text(), "12-34567") << "a ninth character is ignored";
    EXPECT_EQ(pad.FPlayed.mid(0, 3), QStringList({"Num1.wav", "Num2.wav", "NumSharp.wav"}));
    EXPECT_EQ(pad.FPlayed.size(), 8);
    // Five digits after the dash are neither a door number nor a unit address, so no device can be
    // meant.
    EXPECT_FALSE(pad.Action(TInputResult::irMon));
    EXPECT_EQ(ui.BoxTexts(),
              QStringList({"Please input the address!", "Invalid input,can't find this device"}));
    EXPECT_EQ(pad.Text(), "12-34567") << "the pad keeps the text";
    pad.Back();
    pad.Clear();
    // The first eight sounds are those of the keys; the failed action in between has added none.
    EXPECT_EQ(pad.FPlayed.mid(8), QStringList({"InputBack.wav", "Clear.wav"}));

    pad.KeyPress('7');
    // DoInput does not return until the pad has a result, so the hang-up has to be queued first.
    // The timer fires inside DoInput and ends it.
    QTimer::singleShot(0, &pad, [&] {
        THSCmd_Hangup hangup;
        pad.DoProcHSEvent(hangup);
    });
    EXPECT_EQ(pad.DoInput(), TInputResult::irCancel);
    QTimer::singleShot(0, &pad, [&] { pad.Action(TInputResult::irUnlock2); });
    EXPECT_EQ(pad.DoInput(), TInputResult::irUnlock2);
    // No door number was typed, so the unlock goes to the first door station's unit address, D0D0.
    EXPECT_EQ(pad.FDevAddr, Hex("D0D0"));
    SetSysIP(QString::fromLatin1(kDefaultSysIP));
}
