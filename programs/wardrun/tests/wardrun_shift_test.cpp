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
#include "bmpbutton.h"
#include "call_device.h"
#include "console_strings.h"
#include "deviceitem.h"
#include "devsim.h"
#include "guiapp.h"
#include "handsetlink.h"
#include "handsetsim.h"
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

#include <xcb/xcb.h>

namespace {

constexpr const char *kPcIP = "127.0.0.241";
constexpr const char *kGateIP = "127.0.0.31";
constexpr const char *kMonitorIP = "127.0.0.30";
constexpr const char *kDoorIP = "127.0.0.32";
constexpr const char *kBackDoorIP = "127.0.0.33";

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
        // The door stations that call the guard: the console takes calls
        // from the project's devices only.
        SaveTestDevice(dm, "DS00000002", "Front door", kDoorIP, "", "0000000011", 1, "DS00000001", "D0D0");
        SaveTestDevice(dm, "DS00000003", "Back door", kBackDoorIP, "", "0000000011", 1, "DS00000001", "D1D1");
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
    TSimCallDevice &backDoor = StartDevice(kBackDoorIP, TSimCallDevice::DoorStation(kPcIP, 2));
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(form.Startup().State().TransportStarted) << ui.BoxTexts().join('|').toStdString();
    ASSERT_TRUE(form.Startup().State().MediaStarted);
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
        // The guard lets the caller in.
        form.FTalkForm->Btn_UnLock1->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return door.State().LocksOpened == std::vector<int>{1}; }, 5000))
            << "the door's lock 1 opens";
        // Meanwhile the back door calls: its link is taken, its dial refused
        // as busy, and it is listed as a missed call.
        const uint16_t link2 = backDoor.RequestLink();
        ASSERT_TRUE(QTest::qWaitFor([&] { return backDoor.Answered(link2); }, 5000));
        const uint16_t dial2 = backDoor.Dial(0x01);
        ASSERT_TRUE(QTest::qWaitFor([&] { return backDoor.Answered(dial2); }, 5000));
        EXPECT_EQ(uint8_t(backDoor.AnswerTo(dial2)->at(1)), WR_Dial_Busy);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.Lists().MissIncomingCount() == 1; }, 5000));
        EXPECT_EQ(call.State(), acsTalk) << "the guard's call goes on";
        QTest::qWait(2000);
        Shot(*form.FTalkForm, "call-talking");
        form.FTalkForm->Btn_Hangup->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsNone; }, 5000));
        door.SetKeepAlive(0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.MonitorCallList->Count() == 2; }, 3000))
        << "the call and the refused caller are listed";
    EXPECT_EQ(Conn().SQLValue("SELECT Building FROM Wardrun_Call WHERE Missed = 1", "").toString(),
              "Back door")
        << "the refused caller by its name";
    std::unique_ptr<TRecordItem> recorded;
    {
        const TRecordList stored = Wardrun_BizObject().GetRecordList("ALL", TRecordFilter());
        ASSERT_EQ(stored.size(), 1) << "the call's recording is stored";
        recorded = stored[0]->Clone();
        qDeleteAll(stored);
    }
    EXPECT_EQ(recorded->FMediaType, "AV");
    ASSERT_TRUE(QFileInfo::exists(recorded->FFileName)) << recorded->FFileName.toStdString();

    // ---- the back door calls and gives up while it rings: a missed call
    {
        backDoor.RequestLink();
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsInLinked; }, 5000));
        backDoor.Dial(0x01);
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsWait; }, 5000));
        EXPECT_TRUE(form.FTalkForm->Btn_Accept->isVisible());
        // Its camera sends nothing: the window names the caller all the same.
        EXPECT_TRUE(form.FTalkForm->Label_Tip->isVisible());
        EXPECT_EQ(form.FTalkForm->Label_Tip->text(), "Incoming\nBack door");
        Shot(*form.FTalkForm, "call-ringing-without-pictures", 500);
        backDoor.HangUp();
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsNone; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.Lists().MissIncomingCount() == 2; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.MonitorCallList->Count() == 3; }, 3000));
        EXPECT_EQ(form.Lists().AlarmCount(), 0);
    }

    // ---- the guard watches the door in tile 4: a snapshot, a recording and
    // the lock from the monitor bar; then another console breaks the watch
    // (its request, sent here by the gate, names the door)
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
        // The door confirms the watch once (it does nothing of its own
        // accord here); a repeated confirmation would change nothing.
        door.StateChange(WR_State_Dial2Succ);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tile->FCallItem->State() == acsMon; }, 5000))
            << "the pump hands the door's confirmation to the tile";
        Shot(form, "monitor-tile", 1500);
        // The monitor bar acts on the selected tile.
        auto snapshots = [] {
            const TRecordList caps = Wardrun_BizObject().GetCapList("CAP", TRecordFilter());
            const qsizetype n = caps.size();
            qDeleteAll(caps);
            return n;
        };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                if (form.ImgBtn_CapMonitor->isEnabled())
                    form.ImgBtn_CapMonitor->click();
                return snapshots() > 0;
            },
            10000))
            << "the monitor bar's capture stores a snapshot";
        EXPECT_EQ(snapshots(), 1);
        ASSERT_TRUE(form.ImgBtn_RecordMonitor->isEnabled());
        RecordFromTheMonitorBar(form, *tile);
        {
            const TRecordList stored = Wardrun_BizObject().GetRecordList("ALL", TRecordFilter());
            EXPECT_EQ(stored.size(), 2) << "the watch's recording is stored beside the call's";
            qDeleteAll(stored);
        }
        form.ImgBtn_UnLock1->click();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return door.State().LocksOpened == std::vector<int>({1, 1});
            },
            5000))
            << "the monitor bar opens the watched door's lock 1";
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
        EXPECT_EQ(tip->Lable_AlarmTitle->text(), "Gate") << "the tip names the device";
        // Both header counters: they blink together once shown together;
        // the picture is taken just after they came on.
        EXPECT_EQ(form.Lists().AlarmCount(), 1);
        EXPECT_EQ(form.Lists().MissIncomingCount(), 2);
        QLabel *alarms = form.Label_UnviewAlarmCount, *missed = form.Label_MissIncommingCount;
        alarms->show();
        missed->show();
        EXPECT_FALSE(alarms->geometry().intersects(missed->geometry()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return alarms->isHidden() && missed->isHidden(); }, 3000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return alarms->isVisible() && missed->isVisible(); }, 3000));
        Shot(form, "header-counters");
        const QString viewed = ClickAlarmTip();
        EXPECT_FALSE(viewed.isEmpty()) << "the click opens the alarm";
        EXPECT_EQ(viewed, stored);
        EXPECT_FALSE(tip->isVisible());
    }

    // ---- full screen and back
    {
        const QRect normal = form.geometry();
        form.ImgBtn_MonFullScreen->click();
        ASSERT_TRUE(form.FullScreen());
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.Panel_Monitor->geometry() == form.rect(); }, 3000));
        const QWidget *tile = form.MonitorPane()->Tiles()[0];
        EXPECT_TRUE(tile->isVisible());
        EXPECT_GE(tile->width(), form.width() / 3 - 10) << "the tiles share the whole screen";
        Shot(form, "fullscreen", 500);
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_Escape);
        ASSERT_FALSE(form.FullScreen());
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.geometry() == normal; }, 3000));
        EXPECT_TRUE(form.ImgBtn_Monitor->isVisible());
        EXPECT_TRUE(form.ImgBtn_MonFullScreen->isVisible());
    }

    // ---- the guard lifts the handset (the dial pad opens) while the gate
    // raises an alarm: the alarm is answered and stored all the same;
    // hanging up closes the pad
    {
        THandsetSim handset;
        ASSERT_TRUE(handset.Start());
        form.HandsetDevicePath = handset.DevicePath();
        form.StartHandset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Handset()->DeviceLinked(); }, 10000));
        bool answered = false, closed = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *pad = QApplication::activeModalWidget();
            if (!form.FInputForm || !pad || !pad->isVisible())
                return;
            poll.stop();
            const uint16_t alarm = gate.RaiseAlarm(5);
            answered = QTest::qWaitFor(
                [&] {
                    return gate.Answered(alarm) &&
                           Conn().SQLValue("SELECT COUNT(*) FROM Wardrun_Alarm", 0).toInt() == 2;
                },
                10000);
            handset.OnHook();
            closed = QTest::qWaitFor([&] { return pad->isHidden(); }, 10000);
            if (!closed)
                pad->close();
        });
        poll.start();
        handset.OffHook();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.isActive() && !form.FInputForm; }, 30000));
        EXPECT_TRUE(answered) << "the alarm is answered and stored while the pad is open";
        EXPECT_TRUE(closed) << "hanging up closes the pad";
        GetAlarmTipForm()->close();
        form.StopHandset();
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
    // How many seconds the file holds depends on how many frames a busy
    // machine delivered during the talk; it holds some.
    EXPECT_GE(tile->Length(), 1);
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

// Where the library's video window of a tile lies on the screen: the
// child window it made in the tile's video panel, in root coordinates.
QRect LibraryVideoWindow(const QWidget &panel)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !panel.internalWinId())
        return {};
    xcb_connection_t *c = x11->connection();
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(panel.internalWinId())), nullptr);
    if (!tree)
        return {};
    QRect r;
    if (xcb_query_tree_children_length(tree) > 0) {
        const xcb_window_t child = xcb_query_tree_children(tree)[0];
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, child), nullptr);
        xcb_translate_coordinates_reply_t *t = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, child, tree->root, 0, 0), nullptr);
        if (g && t)
            r = QRect(t->dst_x, t->dst_y, g->width, g->height);
        free(g);
        free(t);
    }
    free(tree);
    return r;
}

// A watched tile through every change of the monitor page's layout: the
// video's window lies on the tile's video panel, the picture on the screen
// fills it from edge to edge (the test clip's red bar at the left, its cyan
// bar at the right, nothing dark along the top), and the overlay with the
// name and the time is made for the panel's size.
TEST_P(WardrunShiftTest, AWatchedTilesPictureFollowsItsTileThroughEveryLayoutChange)
{
    QUORVIN_REQUIRE_TOOL("xvfb-run");
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        FAIL() << "needs an X display (ctest runs it under xvfb-run)";
    TSimCallDevice &door = StartDevice(kDoorIP, TSimCallDevice::DoorStation(kPcIP, 1));
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.setGeometry(95, 85, 1100, 760);
    mediaclips::ClipStreamer camera(kDoorIP, kPcIP);
    ASSERT_TRUE(camera.HasClip());
    auto *tile = qobject_cast<TWardrunMonitorFrame *>(form.MonitorPane()->Tiles()[0]);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->FCallItem->State() == acsMon; }, 5000));

    auto follows = [&](const char *step) -> ::testing::AssertionResult {
        const QWidget *panel = tile->VideoPanel;
        auto onScreen = [&] { return QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size()); };
        if (!QTest::qWaitFor([&] { return LibraryVideoWindow(*panel) == onScreen(); }, 3000)) {
            const QRect lib = LibraryVideoWindow(*panel), want = onScreen();
            return ::testing::AssertionFailure()
                   << step << ": the video's window at " << lib.x() << "," << lib.y() << " " << lib.width()
                   << "x" << lib.height() << ", the panel at " << want.x() << "," << want.y() << " "
                   << want.width() << "x" << want.height();
        }
        // A few frames at the new size and a repaint of the overlay: on a
        // busy machine they can take a while, so look again until they came.
        QStringList wrong;
        auto check = [&] {
            const QRect r = onScreen();
            const QImage img = form.screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
            const int w = img.width(), h = img.height();
            // Most points along each edge (the clip's moving line crosses some).
            int red = 0, cyan = 0, lit = 0;
            constexpr int kPoints = 20;
            for (int i = 0; i < kPoints; ++i) {
                const QColor left(img.pixel(3, h / 5 + i * (3 * h / 5) / kPoints));
                const QColor right(img.pixel(w - 4, h / 5 + i * (3 * h / 5) / kPoints));
                red += left.red() > 150 && left.green() < 110 && left.blue() < 110;
                cyan += right.green() > 150 && right.blue() > 150 && right.red() < 110;
                const QColor top(img.pixel(w / 3 + i * (w / 3) / kPoints, 3));
                lit += qMax(top.red(), qMax(top.green(), top.blue())) > 80;
            }
            wrong.clear();
            if (red < kPoints * 2 / 3)
                wrong << QStringLiteral("%1 of %2 points of the left edge red").arg(red).arg(kPoints);
            if (cyan < kPoints * 2 / 3)
                wrong << QStringLiteral("%1 of %2 points of the right edge cyan").arg(cyan).arg(kPoints);
            if (lit < kPoints * 2 / 3)
                wrong << QStringLiteral("%1 of %2 points of the top edge lit").arg(lit).arg(kPoints);
            if (tile->Overlay().size() != panel->size())
                wrong << QStringLiteral("overlay %1x%2")
                             .arg(tile->Overlay().width())
                             .arg(tile->Overlay().height());
            return wrong.isEmpty();
        };
        // What is still wrong at the end is the verdict.
        (void)QTest::qWaitFor(check, 8000);
        Shot(form, step);
        if (!wrong.isEmpty())
            return ::testing::AssertionFailure() << step << ": " << wrong.join("; ").toStdString();
        return ::testing::AssertionSuccess();
    };
    TTilePane &pane = *form.MonitorPane();
    EXPECT_TRUE(follows("layout-start"));
    form.ImgBtn_MonFullScreen->click();
    EXPECT_TRUE(follows("layout-fullscreen"));
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    ASSERT_FALSE(form.FullScreen());
    EXPECT_TRUE(follows("layout-back"));
    pane.AspectButton(TTileAspect::a4x3)->click();
    EXPECT_TRUE(follows("layout-4x3"));
    pane.CountButton(TTileAspect::a4x3, 1)->click();
    EXPECT_TRUE(follows("layout-1"));
    pane.CountButton(TTileAspect::a4x3, 4)->click();
    EXPECT_TRUE(follows("layout-4"));
    form.resize(960, 640);
    EXPECT_TRUE(follows("layout-resized"));
    pane.AspectButton(TTileAspect::a16x9)->click();
    EXPECT_TRUE(follows("layout-16x9"));
    tile->CloseMon(false);
}

INSTANTIATE_TEST_SUITE_P(Engines, WardrunShiftTest, QUORVIN_DB_ENGINES, DbEngineName);

}  // namespace
