// The console's acceptance run: the whole program, started as a guard
// starts it (a fresh home with the user's database settings and the PC
// address in "Quorvin.ini", the function the program's main calls, the
// login dialog), on a real X display (Xvfb), against simulated devices on
// loopback that run before it, through one guard's shift. Each step is one
// thing the guard does through the console's widgets and what the devices
// and the database must see of it; further steps join in the order of the
// shift.
#include "wardruntestdb.h"
#include "appmessage.h"
#include "apppaths.h"
#include "avi_writer.h"
#include "call_device.h"
#include "console_strings.h"
#include "deviceitem.h"
#include "devsim.h"
#include "guiapp.h"
#include "dmbiz.h"
#include "mediaclips.h"
#include "mylist.h"
#include "requiretool.h"
#include "sysipconfig.h"
#include "udpcmd.h"
#include "udptransfer.h"
#include "wardrunbiz.h"
#include "wardruncallmanager.h"
#include "wardruncmdsender.h"
#include "wardrundataparse.h"
#include "wardrunmainform.h"
#include "wardrunmessageform.h"
#include "wardrunmonitorframe.h"
#include "wardrunmsgcodec.h"
#include "wardrunoptions.h"
#include "wardrunrecordplayframe.h"
#include "wardrunrecords.h"
#include "wardrunsettingform.h"
#include "wardrunsettings.h"
#include "wardruntalkform.h"
#include "wardruntraceform.h"
#include "wardrunalarmview.h"
#include "wardrunpopups.h"
#include "wardrunstartup.h"
#include "testhome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <QTimer>

namespace {

constexpr const char *kPcIP = "127.0.0.241";
constexpr const char *kGateIP = "127.0.0.31";
constexpr const char *kMonitorIP = "127.0.0.30";
constexpr const char *kDoorIP = "127.0.0.32";

// Pictures of the shift for a person to look at: only with
// QUORVIN_WARDRUN_SHOTS naming a folder.
void Shot(QWidget &w, const char *name, int settleMs = 0)
{
    SaveScreenShot(w, "QUORVIN_WARDRUN_SHOTS", QLatin1String(name), settleMs);
}

class WardrunShiftTest : public TWardrunProgramTest {
protected:
    // The guard's settings: the PC address, every answered call recorded.
    QByteArray QuorvinIni() const override { return QByteArray("IP=") + kPcIP + "\r\nAutoCallRecord=1\r\n"; }
    void SetUp() override
    {
        // No sound card on the test machine; the video goes to the screen.
        UseSilentAudio();
        TWardrunProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The building, as the device-management program stored it: a
        // door-station controller with one indoor monitor.
        TDM_BizObject dm(&Conn());
        SaveTestDevice(dm, "DS00000001", "Gate", kGateIP, "", "0000000001", 0, "", "C0C0");
        SaveTestDevice(dm, "IM00000001", "Flat 101", kMonitorIP, "0101", "0000000013", 1, "DS00000001",
                       "0101");
        // The door station that calls the guard: the console takes calls
        // from the project's devices only.
        SaveTestDevice(dm, "DS00000002", "Front door", kDoorIP, "", "0000000011", 1, "DS00000001", "D0D0");
    }
};

TEST_P(WardrunShiftTest, AGuardsShift)
{
    QUORVIN_REQUIRE_TOOL("xvfb-run");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        FAIL() << "the acceptance run needs an X display (ctest runs it under xvfb-run)";
    TScriptedUIService &ui = UI;

    // ---- the building's devices run; the guard starts the console and logs in
    TSimCallDevice &monitor = StartDevice(kMonitorIP, TSimCallDevice::IndoorMonitor(kPcIP));
    TSimCallDevice::TConfig controller = TSimCallDevice::DoorStation(kPcIP, 1);
    controller.DevAddr = ByteString("\xC0\xC0", 2);  // the door-station controller itself
    TSimCallDevice &gate = StartDevice(kGateIP, controller);
    TSimCallDevice &door = StartDevice(kDoorIP, TSimCallDevice::DoorStation(kPcIP, 1));
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(form.StartState().TransportStarted) << ui.BoxTexts().join('|').toStdString();
    ASSERT_TRUE(form.StartState().MediaStarted);
    form.resize(1280, 800);
    ui.Boxes.clear();
    TWardrunCallItem &call = *WardrunCallManager().MainCallItem();

    // ---- a door station calls; the guard answers, the call is recorded (as
    // the settings say), the guard hangs up
    {
        mediaclips::ClipStreamer camera(kDoorIP, kPcIP);
        ASSERT_TRUE(camera.HasClip());
        door.SetKeepAlive(1000);
        door.RequestLink();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.FTalkForm && call.State() == acsInLinked; }, 5000))
            << "the event pump hands the link to the call window";
        door.Dial(0x01);
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsWait; }, 5000));
        ASSERT_TRUE(form.FTalkForm->isVisible());
        EXPECT_TRUE(form.FTalkForm->Btn_Accept->isVisible());
        Shot(*form.FTalkForm, "call-ringing", 1000);
        form.FTalkForm->Btn_Accept->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsTalk; }, 5000));
        EXPECT_TRUE(door.WaitRequests(TSimCallOp::State, 1, 3000)) << "the pick-up reaches the door";
        // A recording with something in it: a few seconds from when the
        // recorder started, which a busy machine may take a while to do.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.FTalkForm->Media().FRecording; }, 10000));
        QTest::qWait(3000);
        Shot(*form.FTalkForm, "call-talking");
        form.FTalkForm->Btn_Hangup->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsNone; }, 5000));
        door.SetKeepAlive(0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.MonitorCallList->Count() == 1; }, 3000))
        << "the call is listed";
    std::unique_ptr<TRecordItem> recorded;
    {
        const TRecordList stored = Wardrun_BizObject().GetRecordList("ALL", TRecordFilter());
        ASSERT_EQ(stored.size(), 1) << "the call's recording is stored";
        recorded = stored[0]->Clone();
        qDeleteAll(stored);
    }
    EXPECT_EQ(recorded->FMediaType, "AV");
    ASSERT_TRUE(QFileInfo::exists(recorded->FFileName)) << recorded->FFileName.toStdString();

    // ---- the guard watches the door in tile 4 until another console breaks
    // the watch (its request, sent here by the gate, names the door)
    {
        mediaclips::ClipStreamer camera(kDoorIP, kPcIP);
        ASSERT_GE(form.MonitorPane()->Tiles().size(), 4);
        auto *tile = qobject_cast<TWardrunMonitorFrame *>(form.MonitorPane()->Tiles()[3]);
        ASSERT_NE(tile, nullptr);
        form.MonitorPane()->Select(tile);
        TDeviceItem door1;
        door1.FIP = kDoorIP;
        door1.FDeviceType = dtDS;
        door1.FUnifyAddr = "D0D0";
        door1.FDeviceName = "Front door";
        tile->StartMon(door1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tile->FCallItem->State() == acsOutDialed; }, 5000));
        door.StateChange(WR_State_Dial2Succ);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tile->FCallItem->State() == acsMon; }, 5000))
            << "the pump hands the door's confirmation to the tile";
        Shot(form, "monitor-tile", 1500);
        const uint16_t breakID = gate.ForceUnLink(kDoorIP);
        EXPECT_TRUE(QTest::qWaitFor([&] { return tile->FCallItem->State() == acsNone; }, 5000))
            << "the force-unlink naming the door reaches tile 4, whoever sent it";
        EXPECT_TRUE(gate.WaitAnswer(breakID, 3000).has_value()) << "and is answered";
    }

    // ---- an emergency call from the gate: answered, listed, stored, shown;
    // a click on its tip opens the alarm view on it
    {
        int popups = 0;
        QObject::connect(&form, &TWardrunMainForm::AlarmTipShown, &form, [&] { ++popups; });
        const uint16_t alarm = gate.RaiseAlarm(2);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return gate.Answered(alarm) && form.MonitorAlarmList->Count() == 1; }, 5000));
        EXPECT_EQ(popups, 1);
        QString stored;
        {
            TAlarmList alarms = Wardrun_BizObject().GetAlarmList(atAll);
            EXPECT_EQ(alarms.size(), 1);
            if (!alarms.empty())
                stored = alarms[0]->FAlarmID;
            qDeleteAll(alarms);
        }
        Shot(form, "alarm", 500);
        TAlarmTipForm *tip = GetAlarmTipForm();
        ASSERT_TRUE(tip->isVisible());
        const QString viewed = ClickAlarmTip();
        EXPECT_FALSE(viewed.isEmpty()) << "the click opens the alarm";
        EXPECT_EQ(viewed, stored);
        EXPECT_FALSE(tip->isVisible());
    }

    // ---- a short message to a flat, confirmed by the monitor's delivery report
    ui.Boxes.clear();
    QStringList messageFailures;
    WhenModalShown<TWardrunMessageForm>([&](TWardrunMessageForm &msg) {
        auto expect = [&](bool ok, const char *what) {
            if (!ok)
                messageFailures << what;
        };
        WhenModalShown<TWardrunSelectIMForm>([&](TWardrunSelectIMForm &picker) {
            picker.Edit_Filter->setText("101");
            expect(picker.Grid->rowCount() == 1, "the picker lists flat 101");
            picker.Btn_OK->click();
        });
        msg.Btn_SelRecipient->click();
        expect(msg.Edit_Recipient->text() == "Flat 101", "the recipient is flat 101");
        msg.Edit_Subject->setText("Parcel");
        msg.Memo_Content->setPlainText("A parcel waits\nat the desk");
        msg.Btn_Send->click();
        expect(
            QTest::qWaitFor(
                [&] { return msg.List_Msg->Count() == 1 && msg.List_Msg->Item(0)->StateImageIndex() == 1; },
                5000),
            "the delivery report marks the message delivered");
        Shot(msg, "message");
        msg.Btn_Close->click();
    });
    form.ImgBtn_Message->click();
    EXPECT_TRUE(messageFailures.isEmpty()) << messageFailures.join('|').toStdString();
    EXPECT_EQ(ui.BoxTexts(), QStringList{APP_Wardrun_Tip_SendMessageSucc});
    ASSERT_EQ(monitor.State().Messages.size(), 1u);
    EXPECT_EQ(monitor.State().Messages[0].Subject, ByteString("Parcel") + ByteString(22, ' '));

    // ---- the guard traces the gate, picked in the trace window's list
    form.ImgBtn_Trace->click();
    ASSERT_NE(form.FTraceForm, nullptr);
    TWardrunTraceForm &trace = *form.FTraceForm;
    const QStringList offered = AddFirstOfferedToTrace(trace);
    ASSERT_EQ(offered.size(), 1) << offered.join('|').toStdString();
    ASSERT_TRUE(gate.WaitRequests(TSimCallOp::TraceStart, 1, 3000));
    gate.PushTraceLine("card 0042 accepted at door 1");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return trace.Memo_Trace->toPlainText().contains("card 0042 accepted at door 1"); }, 5000));
    EXPECT_TRUE(trace.Memo_Trace->toPlainText().contains("Device:Gate (127.0.0.31)"));
    Shot(trace, "trace");
    trace.close();
    EXPECT_TRUE(gate.WaitRequests(TSimCallOp::TraceStop, 1, 3000));

    // ---- the call's recording played back in a playback tile
    const std::unique_ptr<TRecordItem> played = std::move(recorded);
    form.ShowPage(1);
    auto *tile = qobject_cast<TWardrunRecordPlayFrame *>(form.RecordPane()->FirstFree());
    ASSERT_NE(tile, nullptr);
    form.RecordPane()->Select(tile);
    ASSERT_TRUE(tile->OpenRecord(*played));
    EXPECT_EQ(tile->State(), TRecordPlayState::rpsPlaying);
    EXPECT_GE(tile->Length(), 2);
    Shot(form, "record-page-playing", 1200);
    // The page's buttons act on the selected tile: pause, then play on.
    ASSERT_EQ(form.RecordPosButtons.size(), 8);
    EXPECT_TRUE(form.RecordPosButtons[3]->isEnabled()) << "Pause, while it plays";
    form.RecordPosButtons[3]->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->State() == TRecordPlayState::rpsPaused; }, 3000));
    EXPECT_TRUE(form.RecordPosButtons[4]->isEnabled()) << "Play, while paused";
    EXPECT_FALSE(form.RecordPosButtons[3]->isEnabled());
    form.RecordPosButtons[0]->click();  // "First"
    EXPECT_EQ(tile->Position(), 0);
    form.RecordPosButtons[4]->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->State() == TRecordPlayState::rpsPlaying; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->State() == TRecordPlayState::rpsStopped; }, 10000))
        << "played to its end";
    EXPECT_EQ(tile->Position(), 0) << "and rewound";
    tile->Close();

    // ---- the shift ends
    ui.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
}

INSTANTIATE_TEST_SUITE_P(Engines, WardrunShiftTest, QUORVIN_DB_ENGINES, DbEngineName);

}  // namespace
