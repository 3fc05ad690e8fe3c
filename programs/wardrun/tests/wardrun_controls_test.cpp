// The console's controls, offscreen, on both engines, against simulated
// devices on loopback: every button, tool button and menu item of every
// window the console opens has a handler (or does nothing on purpose, for
// a reason), and the monitor page's buttons act on a watched door station
// as their hints say.
#include "wardruntestdb.h"

#include "appmessage.h"
#include "call_device.h"
#include "console_strings.h"
#include "controlaudit.h"
#include "devsim.h"
#include "mediaclips.h"
#include "mycaptionpanel.h"
#include "mylist.h"
#include "wardrunbiz.h"
#include "wardruncallmanager.h"
#include "wardrundataparse.h"
#include "wardruninputkbform.h"
#include "wardrunmainform.h"
#include "wardrunmessageform.h"
#include "wardrunmonitorframe.h"
#include "wardrunoptions.h"
#include "wardrunpopups.h"
#include "wardrunrecords.h"
#include "wardrunsettings.h"
#include "wardruntalkform.h"
#include "wardruntraceform.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

constexpr const char *kPcIP = "127.0.0.241";
constexpr const char *kGateIP = "127.0.0.31";
constexpr const char *kDoorIP = "127.0.0.32";

// Controls that do nothing on purpose.
const QList<TInertControl> kWardrunInert = {
    {"TWardrunMainForm", "ImgBtn_Help", "the console gives its Help button no action"},
};

// A press on icon `icon` of a list's row, where the guard's mouse would go.
bool ClickIcon(TMyList &list, int row, int icon)
{
    TMyListItem *item = list.Item(row);
    if (!item)
        return false;
    list.MakeItemVisible(item);
    for (int y = 0; y < list.height(); ++y)
        for (int x = 0; x < list.width(); ++x)
            if (list.GetItemAt(x, y) == item && list.GetItemIconIndexAt(item, x, y) == icon) {
                QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(x, y));
                return true;
            }
    return false;
}

class WardrunControlsTest : public TWardrunProgramTest {
protected:
    void SetUp() override
    {
        // No display or microphone either: frames go to the library's own
        // sink, where snapshots are taken from.
        UseSilentAudio();
        qputenv("MEDIAWEAVE_VIDEO_SINK", "appsink");
        qputenv("MEDIAWEAVE_MIC_SOURCE", "tone");
        TWardrunProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A door-station controller and its door station on an address of
        // its own.
        TDM_BizObject dm(&Conn());
        SaveTestDevice(dm, "DS00000001", "Gate", kGateIP, "", "0000000001", 0, "", "C0C0");
        const QString dsModel = QStringLiteral("0000000011");
        Conn().ExecSQL("INSERT INTO DM_Device (DeviceID, DeviceName, IP, IntIP, ModelID, DevLevel, Enabled, "
                       "UnifyAddr, ParentID, DevAddr, GType) VALUES (?, ?, ?, ?, ?, 1, 1, ?, ?, ?, ?)",
                       {"DS00000002", "Front door", kDoorIP, IPToIntIP(kDoorIP), dsModel, "D0D0",
                        "DS00000001", "D0",
                        Conn().SQLValue("SELECT GroupType FROM DM_DeviceModel WHERE ModelID = ?", QVariant(),
                                        {dsModel})});
    }
    TSimCallDevice &StartDevice(const char *ip, TSimCallDevice::TConfig config)
    {
        config.RetryMs = 300;
        return TWardrunProgramTest::StartDevice(ip, config);
    }

    // The console as the guard starts it, beside the devices already
    // running: the login, the main window's start-up, the window shown.
    void StartConsole()
    {
        ASSERT_NO_FATAL_FAILURE(StartAsGuard());
        TWardrunMainForm &form = *Program->MainForm;
        ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();
        ASSERT_TRUE(form.Startup().State().MediaStarted);
        form.resize(1280, 800);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    void StopConsole()
    {
        UI.Answers = {TMsgResult::Yes};
        EXPECT_TRUE(Program->MainForm->close());
        Program.reset();
    }

    // Every window the console opens, as the guard opens them, while the
    // audit watches: the main window on each of its pages, the talk window
    // of an incoming call, the settings window and its password prompt, the
    // three popups, the dial pad, the short messages with their recipient
    // picker, the trace window with its device picker, the alarm view, the
    // record filter of recordings and snapshots.
    void OpenEveryWardrunWindow(TControlAudit &audit, TSimCallDevice &gate, TSimCallDevice &door)
    {
        TWardrunMainForm &form = *Program->MainForm;
        // The pages, each with its own buttons.
        for (QToolButton *page : {form.ImgBtn_Monitor, form.ImgBtn_Record, form.ImgBtn_Capture}) {
            page->click();
            audit.Audit(&form);
        }
        form.ImgBtn_Monitor->click();
        for (TMyCaptionPanel *p : form.LeftPanels)
            p->SetCollaps(false);
        audit.Audit(&form);

        // The talk window of a door station's call, ringing and answered.
        door.SetKeepAlive(1000);
        door.RequestLink();
        TWardrunCallItem &call = *WardrunCallManager().MainCallItem();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.FTalkForm && call.State() == acsInLinked; }, 5000));
        door.Dial(0x01);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return call.State() == acsWait && form.FTalkForm->isVisible(); }, 5000));
        audit.Audit(form.FTalkForm);
        form.FTalkForm->Btn_Accept->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsTalk; }, 5000));
        audit.Audit(form.FTalkForm);
        form.FTalkForm->Btn_Hangup->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsNone; }, 5000));
        door.SetKeepAlive(0);

        // The settings window behind its password prompt, then on its own.
        WardrunOptions().SettingPasswordCtrl = true;
        form.ImgBtn_Setting->click();
        WardrunOptions().SettingPasswordCtrl = false;
        form.ImgBtn_Setting->click();

        // The popups: a tip, the volume, an alarm's tip, whose click opens
        // the alarm view. Each hides itself after a while: it is audited
        // before that.
        auto audited = [&audit](const char *window) {
            return QTest::qWaitFor([&] { return audit.Windows().contains(QLatin1String(window)); }, 3000);
        };
        ShowWardrunTip(QStringLiteral("Unlock succeed"), 3000);
        EXPECT_TRUE(audited("TWardrunTipForm"));
        form.ImgBtn_Record->click();
        form.ImgBtn_AudioUp->click();
        EXPECT_TRUE(audited("TVolumeForm"));
        form.ImgBtn_Monitor->click();
        const uint16_t alarm = gate.RaiseAlarm(2);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return gate.Answered(alarm) && GetAlarmTipForm()->isVisible(); }, 5000));
        ASSERT_TRUE(audited("TAlarmTipForm"));
        QTest::mouseClick(GetAlarmTipForm(), Qt::LeftButton);

        // The dial pad, the short messages and their recipients.
        audit.OnShown(QStringLiteral("TWardrunMessageForm"),
                      [](QWidget &w) { static_cast<TWardrunMessageForm &>(w).Btn_SelRecipient->click(); });
        form.ImgBtn_InputKB->click();
        form.ImgBtn_Message->click();

        // The trace window (it stays) and its device picker.
        audit.OnShown(QStringLiteral("TWardrunTraceForm"),
                      [](QWidget &w) { static_cast<TWardrunTraceForm &>(w).Btn_Add->click(); });
        form.ImgBtn_Trace->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return audit.Windows().contains("TSelTraceDeviceForm"); }, 3000))
            << audit.Windows().join(", ").toStdString();
        form.FTraceForm->close();

        // The filters of the recordings and of the snapshots.
        form.ImgBtn_Record->click();
        form.Btn_RecordFilter->click();
        form.ImgBtn_Capture->click();
        form.Btn_CapFilter->click();
        form.ImgBtn_Monitor->click();
    }

    // The selected monitor tile.
    TWardrunMonitorFrame *Tile() const
    {
        return qobject_cast<TWardrunMonitorFrame *>(Program->MainForm->MonitorPane()->Selected());
    }
    // The guard watches the door station: the monitor icon of its entry in
    // the door-station list, the station's confirmation, the video.
    void WatchTheDoor(TSimCallDevice &door)
    {
        TWardrunMainForm &form = *Program->MainForm;
        form.LeftPanels[1]->SetCollaps(false);
        ASSERT_EQ(form.MonitorDSList->Count(), 1);
        ASSERT_TRUE(ClickIcon(*form.MonitorDSList, 0, 2));
        TWardrunMonitorFrame *tile = Tile();
        ASSERT_NE(tile, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tile->FCallItem->State() == acsOutDialed; }, 5000))
            << tile->TipText().toStdString();
        // Until the station confirms, the lock and snapshot buttons wait.
        form.ImgBtn_UnLock1->click();
        form.ImgBtn_CapMonitor->click();
        EXPECT_TRUE(door.State().LocksOpened.empty());
        EXPECT_FALSE(form.ImgBtn_CapMonitor->isEnabled()) << "no video yet";
        door.StateChange(WR_State_Dial2Succ);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tile->FCallItem->State() == acsMon; }, 5000));
    }
};

TEST_P(WardrunControlsTest, EveryControlOfEveryWindowHasAHandler)
{
    TSimCallDevice::TConfig controller = TSimCallDevice::DoorStation(kPcIP, 1);
    controller.DevAddr = ByteString("\xC0\xC0", 2);
    TSimCallDevice &gate = StartDevice(kGateIP, controller);
    TSimCallDevice &door = StartDevice(kDoorIP, TSimCallDevice::DoorStation(kPcIP, 1));
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    {
        TControlAudit audit(kWardrunInert);
        ASSERT_NO_FATAL_FAILURE(OpenEveryWardrunWindow(audit, gate, door));
        const QString problems = audit.Problems(
            {"TWardrunMainForm", "TWardrunTalkForm", "TWardrunPasswordForm", "TWardrunSettingForm",
             "TWardrunTipForm", "TVolumeForm", "TAlarmTipForm", "TAlarmViewForm", "TWardrunInputKBForm",
             "TWardrunMessageForm", "TWardrunSelectIMForm", "TWardrunTraceForm", "TSelTraceDeviceForm",
             "TWardrunRecordFilterForm"});
        EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
    }
    StopConsole();
}

// The monitor page's buttons on the selected tile while it watches the
// door station: a snapshot, a recording started and stopped, both locks.
TEST_P(WardrunControlsTest, TheMonitorButtonsActOnTheWatchedDoorStation)
{
    TSimCallDevice &door = StartDevice(kDoorIP, TSimCallDevice::DoorStation(kPcIP, 1));
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    TWardrunMainForm &form = *Program->MainForm;
    for (QToolButton *b : {form.ImgBtn_CloseMonitor, form.ImgBtn_CapMonitor, form.ImgBtn_RecordMonitor,
                           form.ImgBtn_UnLock1, form.ImgBtn_UnLock2})
        EXPECT_FALSE(b->isEnabled()) << b->toolTip().toStdString() << ": nothing is watched yet";

    mediaclips::ClipStreamer camera(kDoorIP, kPcIP);
    ASSERT_TRUE(camera.HasClip());
    ASSERT_NO_FATAL_FAILURE(WatchTheDoor(door));
    TWardrunMonitorFrame *tile = Tile();
    for (QToolButton *b : {form.ImgBtn_CloseMonitor, form.ImgBtn_CapMonitor, form.ImgBtn_RecordMonitor,
                           form.ImgBtn_UnLock1, form.ImgBtn_UnLock2})
        EXPECT_TRUE(b->isEnabled()) << b->toolTip().toStdString();
    EXPECT_FALSE(form.ImgBtn_RecordMonitor->isChecked());

    // "Unlock 1", "Unlock 2": the locks of the watched station.
    form.ImgBtn_UnLock1->click();
    form.ImgBtn_UnLock2->click();
    EXPECT_EQ(door.State().LocksOpened, std::vector<int>({1, 2}));
    EXPECT_EQ(GetWardrunTipForm()->Label_Tip->text(), APP_Wardrun_Tip_UnLockSucc);

    // "Capture monitor": a snapshot of the video, stored (the first frames
    // may still be on their way).
    auto storedCaps = [] {
        const TRecordList caps = Wardrun_BizObject().GetCapList("CAP", TRecordFilter());
        QStringList out;
        for (const TRecordItem *r : caps)
            out << r->FMediaType << r->FFileName;
        qDeleteAll(caps);
        return out;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            form.ImgBtn_CapMonitor->click();
            return !storedCaps().isEmpty();
        },
        10000));
    const QStringList caps = storedCaps();
    ASSERT_EQ(caps.size(), 2);
    EXPECT_EQ(caps[0], "JPG");
    EXPECT_TRUE(caps[1].startsWith(WardrunSettings().AbsoluteCapturePath()) && caps[1].endsWith(".JPG"))
        << caps[1].toStdString();
    EXPECT_TRUE(QFileInfo::exists(caps[1])) << caps[1].toStdString();

    RecordFromTheMonitorBar(form, *tile);
    {
        const TRecordList recs = Wardrun_BizObject().GetRecordList("ALL", TRecordFilter());
        ASSERT_EQ(recs.size(), 1u) << "the recording is stored";
        EXPECT_EQ(recs[0]->FMediaType, "Video");
        EXPECT_TRUE(QFileInfo(recs[0]->FFileName).size() > 0) << recs[0]->FFileName.toStdString();
        EXPECT_TRUE(recs[0]->FFileName.startsWith(WardrunSettings().AbsoluteRecordPath()))
            << recs[0]->FFileName.toStdString();
        qDeleteAll(recs);
    }

    // With automatic monitor recording the button is not the guard's.
    WardrunSettings().AutoMonRecord = true;
    form.UpdateMonitorButton();
    EXPECT_FALSE(form.ImgBtn_RecordMonitor->isEnabled());
    form.ImgBtn_RecordMonitor->click();
    EXPECT_FALSE(tile->Recording());
    WardrunSettings().AutoMonRecord = false;

    // "Close Monitor" ends the watch; the buttons go dark again.
    form.ImgBtn_CloseMonitor->click();
    EXPECT_EQ(tile->FCallItem->State(), acsNone);
    for (QToolButton *b : {form.ImgBtn_CloseMonitor, form.ImgBtn_CapMonitor, form.ImgBtn_RecordMonitor,
                           form.ImgBtn_UnLock1, form.ImgBtn_UnLock2})
        EXPECT_FALSE(b->isEnabled()) << b->toolTip().toStdString();
    StopConsole();
}

INSTANTIATE_TEST_SUITE_P(Engines, WardrunControlsTest, QUORVIN_DB_ENGINES, DbEngineName);

}  // namespace
