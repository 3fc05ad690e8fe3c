// The console's event pump and lists on both engines, against simulated
// call devices on loopback: alarms and their repeat window, reports from
// strangers, calls handed to the call window, a second caller while busy,
// service requests and delivery reports; the capped lists, the alarm view
// and the record filter.
#include "access_controller.h"
#include "apptestenv.h"
#include "testhome.h"
#include "testtickclock.h"
#include "appmessage.h"
#include "call_device.h"
#include "console_strings.h"
#include "framework_strings.h"
#include "dbconnection.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "dmschema.h"
#include "dmtypes.h"
#include "dwdataparse.h"
#include "droptrace.h"
#include "dwschema.h"
#include "guiapp.h"
#include "handsetcmd.h"
#include "handsetframe.h"
#include "handsetlink.h"
#include "handsetsim.h"
#include "intercom_device.h"
#include "logcapture.h"
#include "mycaptionpanel.h"
#include "myimagelist.h"
#include "myimagepanel.h"
#include "mylist.h"
#include "myplaycontrolbar.h"
#include "mythinscrollbar.h"
#include "nettest_support.h"
#include "sysipconfig.h"
#include "udpcmd.h"
#include "udptransfer.h"
#include "utils.h"
#include "waituntil.h"
#include "wardrunalarmview.h"
#include "wardrunbiz.h"
#include "wardruncallmanager.h"
#include "wardruncmdfilter.h"
#include "wardrundataparse.h"
#include "wardruninputkbform.h"
#include "wardrunmainform.h"
#include "wardrunmonitorframe.h"
#include "wardrunoptions.h"
#include "wardrunrecordplayframe.h"
#include "wardrunpopups.h"
#include "wardrunprojectdevices.h"
#include "wardrunrecordfilterform.h"
#include "wardrunschema.h"
#include "wardrunsettingform.h"
#include "wardrunsettings.h"
#include "wardrunstartup.h"
#include "wardrunwindowservices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTimeEdit>
#include <QTimer>

#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The tick clock with a movable offset: the repeat window is judged
// without waiting for it.
class TSkewClock : public TickClock {
public:
    uint32_t Now() const override
    {
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count()) +
               Offset;
    }
    uint32_t Offset = 0;
};

// The main window with its hand-offs counted instead of carried out.
class TCountingMainForm : public TWardrunMainForm {
public:
    int TalkEvents = 0, InComings = 0, TraceLines = 0, AlarmViews = 0, InputPads = 0;
    std::vector<uint8_t> TalkSubCodes;
    QString TalkHSEvents;               // the handset keys handed to the call window
    bool PadOpenAtTalkHSEvent = false;  // the dial pad was still open when the last came
    QString LastAlarmView;              // the key the alarm view was opened on
    bool RealInputPad = false;          // the dial pad runs (modal) instead of being counted
    bool RealAlarmView = false;         // and the alarm view likewise

protected:
    bool DispatchTalkEvent(TUDPCmd &cmd) override
    {
        ++TalkEvents;
        TalkSubCodes.push_back(cmd.FSubCode);
        return true;
    }
    void DispatchInComing(TUDPCmd &) override { ++InComings; }
    void DispatchTraceLine(const TUDPCmd &) override { ++TraceLines; }
    void DispatchTalkHSEvent(const THSBaseCmd &cmd) override
    {
        TalkHSEvents += QChar::fromLatin1(cmd.FCmdCode);
        PadOpenAtTalkHSEvent = FInputForm && FInputForm->isVisible();
    }
    int ExecAlarmView(TAlarmViewForm &view, const QString &alarmID, bool unviewedOnly) override
    {
        ++AlarmViews;
        LastAlarmView = alarmID;
        if (RealAlarmView)
            return TWardrunMainForm::ExecAlarmView(view, alarmID, unviewedOnly);
        unviewedOnly ? view.OpenUnviewed(alarmID) : view.OpenAround(alarmID);
        return TAlarmViewForm::mrClose;
    }
    void OpenInputForm() override
    {
        ++InputPads;
        if (RealInputPad)
            TWardrunMainForm::OpenInputForm();
    }
};

class WardrunEventsTest : public TAppDbTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        RegisterDMSchema(registry);
        RegisterDWSchema(registry);
        RegisterWardrunSchema(registry);
    }
    void SetUp() override
    {
        TAppDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
        SetMasterKey(1);
        ASSERT_TRUE(SetSysIP(kPcIP));
        FFresh = std::make_unique<TWardrunWindowServicesScope>();
        FServices = std::make_unique<TWardrunServices>(*FApp, TestPcSettings());
        ASSERT_TRUE(UDPCmdTransfer().Start());
        SetTickClock(&FClock);
        FForm = std::make_unique<TCountingMainForm>();
    }
    void TearDown() override
    {
        WardrunCallManager().MainCallItem()->SetState(acsNone);
        FForm.reset();
        FSims.Clear();
        FServices.reset();
        SetTickClock(nullptr);
        SetSysIP(QString::fromLatin1(kDefaultSysIP));
        TAppDbTest::TearDown();
    }
    TMyADOConnection &DB() { return MyApp().MainDB; }
    int Count(const QString &table, const QString &where = {})
    {
        return DB()
            .SQLValue("SELECT COUNT(*) FROM " + table + (where.isEmpty() ? "" : " WHERE " + where), 0)
            .toInt();
    }
    // A door station on loopback; registered in the device table unless a stranger.
    TSimCallDevice &Station(int n, bool registered = true, int maxSends = 10)
    {
        TSimCallDevice::TConfig cfg = TSimCallDevice::DoorStation(kPcIP, n);
        cfg.RetryMs = 400;
        cfg.MaxSends = maxSends;
        TSimCallDevice &station = FSims.Add(UDPCmdTransfer(), 2 + 10 * n, cfg);
        if (registered)
            DB().ExecSQL(
                "INSERT INTO DM_Device (DeviceID, DeviceName, IP, ModelID, DevLevel, Enabled, UnifyAddr) "
                "VALUES (?, ?, ?, '0000000005', 0, 1, ?)",
                {QStringLiteral("DEV%1").arg(n, 7, 10, QChar('0')), QStringLiteral("Gate %1").arg(n),
                 station.IP(), QStringLiteral("%1").arg(0xCF + n, 2, 16).toUpper().repeated(2)});
        return station;
    }
    // Runs the pump until the condition holds (the limit only ends a wait
    // for what never comes; a busy machine may take long).
    bool Pump(const std::function<bool()> &done, std::chrono::milliseconds limit = 30s)
    {
        return WaitUntil(
            [&] {
                FForm->Pump().Tick();
                QCoreApplication::processEvents();  // the popups' and lists' own timers
                return done();
            },
            limit, 5ms);
    }
    // Runs the pump for a while (for things that must not happen).
    void PumpFor(std::chrono::milliseconds span)
    {
        Pump([] { return false; }, span);
    }
    // The reports a door station pushes that are stored before they are
    // answered: their codes, how the station sends one (a message it
    // reports on was sent to it before, as was an older one with the same
    // id from before the ids came round), what the store leaves (a count),
    // and what takes that away again.
    struct TStoredReport {
        const char *Name;
        uint8_t Sub, Answer;
        std::function<uint16_t(TSimCallDevice &)> Push;
        const char *Stored, *Undo;
    };
    // A door station on a simulated device of its own, registered as a top
    // device of the project under the given key.
    struct TReportStation {
        std::unique_ptr<TSimDevice> Dev;
        std::unique_ptr<TSimCallDevice> Station;
    };
    TReportStation ReportStation(int hostOctet, int station, const QString &deviceID, int maxSends,
                                 int retryMs = 0)
    {
        TReportStation r;
        r.Dev = StartSimDevice(UDPCmdTransfer(), hostOctet);
        if (!r.Dev)
            return r;
        TSimCallDevice::TConfig cfg = TSimCallDevice::DoorStation(kPcIP, station);
        if (retryMs > 0)
            cfg.RetryMs = retryMs;
        cfg.MaxSends = maxSends;
        r.Station = std::make_unique<TSimCallDevice>(*r.Dev, cfg);
        DB().ExecSQL(
            "INSERT INTO DM_Device (DeviceID, DeviceName, IP, ModelID, DevLevel, Enabled, UnifyAddr) "
            "VALUES (?, 'Gate', ?, '0000000005', 0, 1, 'D5D5')",
            {deviceID, r.Dev->IP()});
        return r;
    }
    std::vector<TStoredReport> StoredReports()
    {
        return {
            {"alarm", WR_Sub_Alarm, 0x81, [](TSimCallDevice &d) { return d.RaiseAlarm(2); },
             "SELECT COUNT(*) FROM Wardrun_Alarm", "DELETE FROM Wardrun_Alarm"},
            {"service request", WR_Sub_ServiceRequest, 0xC2,
             [](TSimCallDevice &d) { return d.ServiceRequest(3); }, "SELECT COUNT(*) FROM Wardrun_Alarm",
             "DELETE FROM Wardrun_Alarm"},
            {"message report", WR_Sub_MessageReport, 0x84,
             [](TSimCallDevice &d) {
                 for (const QDateTime &sent :
                      {QDateTime::currentDateTime().addDays(-1), QDateTime::currentDateTime()}) {
                     TMessageItem m;
                     m.FSubject = "Notice";
                     m.FContent = "Water off";
                     m.FCmdID = 710;
                     m.FIP = d.IP();
                     m.FSendTime = sent;
                     Wardrun_BizObject().SaveMessage(m);
                 }
                 return d.PushMessageReport(710, 0x01);
             },
             "SELECT COUNT(*) FROM Wardrun_Message WHERE Replyed = 1",
             "UPDATE Wardrun_Message SET Replyed = 0, Succeed = 0"},
        };
    }
    int StoredBy(const TStoredReport &r) { return DB().SQLValue(QLatin1String(r.Stored), 0).toInt(); }
    // The console's answers to a pushed report that the device received.
    static int Answers(const TSimDevice &dev, const TStoredReport &r, uint16_t id)
    {
        return dev.CountFrames([&](const TSimFrame &f) {
            const auto cmd = FrameToCmd(f.Bytes);
            return cmd && cmd->FCmdCode == WR_EventCode && cmd->FSubCode == r.Answer && cmd->FCmdID == id;
        });
    }
    QString ModelOf(const char *devType)
    {
        return DB()
            .SQLValue("SELECT ModelID FROM DM_DeviceModel WHERE DevType = ? ORDER BY ModelID", "", {devType})
            .toString();
    }
    // A building's IP controller and a unit behind it (door station n, or
    // the indoor monitor of a four-digit room), as the device tables hold them.
    void Building(const QString &id, const QString &ip)
    {
        AddRow(id, "Block " + id, ip, "IPC-DS", 0, "C0C0", QString());
    }
    void DoorStationRow(const QString &parent, int n, const QString &ip)
    {
        AddRow(QStringLiteral("%1-D%2").arg(parent).arg(n), QStringLiteral("Gate %1").arg(n), ip, "DS", 1,
               QStringLiteral("%1").arg(0xCF + n, 2, 16).toUpper().repeated(2), parent);
    }
    void MonitorRow(const QString &parent, const QString &room, const QString &ip)
    {
        AddRow(parent + "-M" + room, "Flat " + room, ip, "IM", 1, room, parent);
    }
    void AddRow(const QString &id, const QString &name, const QString &ip, const char *devType, int level,
                const QString &unify, const QString &parent)
    {
        const QString model = ModelOf(devType);
        ASSERT_FALSE(model.isEmpty()) << devType;
        const QVariant group =
            DB().SQLValue("SELECT GroupType FROM DM_DeviceModel WHERE ModelID = ?", QVariant(), {model});
        DB().ExecSQL(
            "INSERT INTO DM_Device (DeviceID, DeviceName, IP, ModelID, DevLevel, Enabled, UnifyAddr, "
            "ParentID, DevAddr, IntIP, GType) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)",
            {id, name, ip, model, level, unify, parent.isEmpty() ? QVariant() : QVariant(parent),
             unify.right(2), IPToIntIP(ip), group});
    }
    // The images of a list's entries, top to bottom.
    static std::vector<int> Images(const TMyList *list)
    {
        std::vector<int> out;
        for (int i = 0; i < list->Count(); ++i)
            out.push_back(list->Item(i)->ImageIndex());
        return out;
    }
    // The texts of a list's entries, top to bottom.
    static QStringList Texts(const TMyList *list)
    {
        QStringList out;
        for (int i = 0; i < list->Count(); ++i)
            out << list->Item(i)->Text();
        return out;
    }
    // The guard changes settings through the "Setting" button: edit, then
    // OK, which must close the settings window.
    void ChangeSettings(const std::function<void(TWardrunSettingForm &)> &edit)
    {
        WardrunSettings().Alarm_Sound = false;
        QDir().mkpath(WardrunSettings().AbsoluteRecordPath());
        QDir().mkpath(WardrunSettings().AbsoluteCapturePath());
        bool accepted = false;
        WhenModalShown<TWardrunSettingForm>([&](TWardrunSettingForm &form) {
            edit(form);
            form.Btn_OKClick();
            accepted = !form.isVisible();
            if (form.isVisible())
                form.reject();
        });
        FForm->ImgBtn_Setting->click();
        EXPECT_TRUE(accepted) << "the settings window took OK";
    }
    // The IPs the monitor tiles watch, tile 1 first (empty: idle).
    QStringList Watched() const
    {
        QStringList out;
        for (TWardrunChannelFrame *t : FForm->MonitorPane()->Tiles()) {
            auto *tile = qobject_cast<TWardrunMonitorFrame *>(t);
            out << (tile && !tile->Idle() ? tile->FCallItem->IP() : QString());
        }
        while (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    // The window's handset link on the simulated handset, linked.
    bool LinkHandset()
    {
        if (!FHandsetSim.Start())
            return false;
        FForm->HandsetDevicePath = FHandsetSim.DevicePath();
        FForm->StartHandset();
        return Pump([&] { return FForm->Handset()->DeviceLinked(); });
    }
    // The code of the last frame the PC sent to the handset.
    char LastHandsetCommand() const
    {
        const QList<QByteArray> frames = FHandsetSim.PcFrames();
        return frames.isEmpty() ? 0 : char(HSFrame::Code(frames.last()));
    }

    // The settings window and the PC address write the program folder's
    // settings: a folder of the test's own.
    TTestHome FHome;
    TSkewClock FClock;
    std::unique_ptr<TWardrunWindowServicesScope> FFresh;
    std::unique_ptr<TWardrunServices> FServices;
    std::unique_ptr<TCountingMainForm> FForm;
    TSimCallDevices FSims;
    THandsetSim FHandsetSim;  // outlives the window's link to it
};

}  // namespace

TEST_P(WardrunEventsTest, AnAlarmRepeatedWithinFiveSecondsIsOneEntryAndAGapMakesANewOne)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TSimCallDevice &ds = Station(1);
    int popups = 0;
    QObject::connect(FForm.get(), &TWardrunMainForm::AlarmTipShown, [&] { ++popups; });
    std::vector<uint16_t> ids;
    // The window's clock moves only by the gaps, however long the machine
    // takes over each alarm.
    TTestTickClock clock(FClock.Now());
    for (uint32_t gap : {0u, 2000u, 2000u, 6000u}) {
        clock.FNow += gap;
        const uint16_t id = ds.RaiseAlarm(2);  // emergency call
        ids.push_back(id);
        ASSERT_TRUE(Pump([&] { return ds.Answered(id); })) << "alarm " << ids.size();
        PumpFor(100ms);  // its repeats, if any, meet the duplicate filter
        if (ids.size() == 3) {
            EXPECT_EQ(FForm->MonitorAlarmList->Count(), 1);
            EXPECT_EQ(Count("Wardrun_Alarm"), 1);
            EXPECT_EQ(popups, 1);
        }
    }
    EXPECT_EQ(FForm->MonitorAlarmList->Count(), 2);
    EXPECT_EQ(Count("Wardrun_Alarm"), 2);
    EXPECT_EQ(popups, 2);
    EXPECT_EQ(FForm->Lists().AlarmCount(), 2);
    // Each answer is the alarm answer with the report's own id.
    for (uint16_t id : ids)
        EXPECT_TRUE(ds.AnswerTo(id).has_value()) << id;

    // The entry shows a copy: freeing the window's last alarm or the entry
    // leaves the other intact.
    auto *shown = FForm->MonitorAlarmList->Item(0)->Ref<TAlarmItem>();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, FForm->Pump().LastAlarm());
    EXPECT_EQ(shown->FAlarmType, APP_Wardrun_Label_AlarmType_EmergencyCall);
    EXPECT_TRUE(shown->FIsAlarm);
    EXPECT_EQ(shown->FDevAddr, "D0D0");
    EXPECT_EQ(
        DB().SQLValue("SELECT COUNT(*) FROM Wardrun_Alarm WHERE AlarmID = ?", 0, {shown->FAlarmID}).toInt(),
        1);

    // Both unviewed, red; the one viewed in the alarm view turns viewed at
    // once, the other stays red.
    EXPECT_EQ(FForm->MonitorAlarmList->Item(0)->ImageIndex(), 2);
    EXPECT_EQ(FForm->MonitorAlarmList->Item(1)->ImageIndex(), 2);
    const QRgb unviewed = FForm->MonitorAlarmList->Item(1)->FontColor().rgb();
    FForm->MonitorAlarmList->SetSelected(FForm->MonitorAlarmList->Item(0));
    emit FForm->MonitorAlarmList->ItemDblClick(FForm->MonitorAlarmList->Selected());
    EXPECT_EQ(FForm->AlarmViews, 1);
    EXPECT_EQ(Count("Wardrun_Alarm", "Viewed = 1"), 1);
    EXPECT_EQ(FForm->MonitorAlarmList->Item(0)->ImageIndex(), 0);
    EXPECT_NE(FForm->MonitorAlarmList->Item(0)->FontColor().rgb(), unviewed);
    EXPECT_TRUE(FForm->MonitorAlarmList->Item(0)->Ref<TAlarmItem>()->FViewed);
    EXPECT_EQ(FForm->MonitorAlarmList->Item(1)->ImageIndex(), 2);

    FForm->Lists().LoadAlarmList(atAll);
    EXPECT_EQ(FForm->MonitorAlarmList->Item(0)->ImageIndex(), 0) << "the reload shows the same";
    EXPECT_EQ(FForm->Pump().LastAlarm()->FAlarmCode, 2) << "a reload leaves the repeat window alone";
}

TEST_P(WardrunEventsTest, AlarmCodesGiveTheirTextsAndPopupOptions)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    WardrunOptions().AlarmRegionName[2] = "Garage";
    WardrunOptions().AlarmTip_EmergencyCall = false;
    TSimCallDevice &ds = Station(1);
    int popups = 0;
    QObject::connect(FForm.get(), &TWardrunMainForm::AlarmTipShown, [&] { ++popups; });
    struct Case {
        uint8_t Code;
        QString Desc;
        bool IsAlarm, Tip;
    };
    const Case cases[] = {
        {2, APP_Wardrun_Label_AlarmType_EmergencyCall, true, false},
        {9, APP_Wardrun_Label_AlarmType_RegionAlarm + ":Garage", true, true},
        {1, APP_Wardrun_Label_AlarmType_CallCenter, false, true},
        {99, QString(), false, false},
    };
    for (const Case &c : cases) {
        FClock.Offset += 6000;
        const int before = popups;
        const uint16_t id = ds.RaiseAlarm(c.Code);
        ASSERT_TRUE(Pump([&] { return ds.Answered(id) && FForm->MonitorAlarmList->Count() > 0; }));
        PumpFor(50ms);
        auto *a = FForm->MonitorAlarmList->Item(0)->Ref<TAlarmItem>();
        EXPECT_EQ(a->FAlarmCode, c.Code);
        EXPECT_EQ(a->FAlarmDesc, c.Desc) << int(c.Code);
        EXPECT_EQ(a->FIsAlarm, c.IsAlarm) << int(c.Code);
        EXPECT_EQ(a->FTip, c.Tip) << int(c.Code);
        EXPECT_EQ(popups - before, c.Tip ? 1 : 0) << int(c.Code);
    }
    EXPECT_EQ(FForm->Lists().AlarmCount(), 2) << "only alarms with a popup count as unviewed";
}

// The tip names the alarming device, not the alarm; a click on it shows
// that alarm.
TEST_P(WardrunEventsTest, TheAlarmTipNamesTheDeviceAndAClickShowsItsAlarm)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    WardrunSettings().Alarm_Sound = false;
    TSimCallDevice &behindController = Station(1, false);
    Building("B1", behindController.IP());
    DoorStationRow("B1", 1, behindController.IP());
    // Only the controller of this one is stored, not the door station.
    TSimCallDevice &unstored = Station(2, false);
    Building("B2", unstored.IP());
    TSimCallDevice &alone = Station(3);
    struct Case {
        TSimCallDevice *Device;
        QString Title;
    };
    const Case cases[] = {
        {&behindController, "Block B1-Gate 1"},
        {&unstored, "022-02"},
        {&alone, "Gate 3"},
    };
    TAlarmTipForm *tip = GetAlarmTipForm();
    for (const Case &c : cases) {
        const uint16_t id = c.Device->RaiseAlarm(2);
        ASSERT_TRUE(Pump([&] { return c.Device->Answered(id) && tip->isVisible(); }));
        EXPECT_EQ(tip->Lable_AlarmTitle->text(), c.Title);
        EXPECT_EQ(tip->Label_AlarmDesc->text(), APP_Wardrun_Label_AlarmType_EmergencyCall);
    }
    const QString last = FForm->Pump().LastAlarm()->FAlarmID;
    QTest::mouseClick(tip->Lable_AlarmTitle, Qt::LeftButton);
    EXPECT_EQ(FForm->AlarmViews, 1);
    EXPECT_EQ(FForm->LastAlarmView, last);
    EXPECT_FALSE(tip->isVisible());
}

// The header's counters get their texts while the console runs; each time
// the header is laid out again, so nothing stands on anything else and the
// page buttons keep their whole height above the pages.
TEST_P(WardrunEventsTest, TheHeaderCountersAndPageButtonsStandApart)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    WardrunSettings().Alarm_Sound = false;
    FForm->resize(1280, 800);
    FForm->FormResize();
    // An alarm, and a missed call of a second caller while the guard talks.
    TSimCallDevice &talking = Station(1, true, 1);
    TSimCallDevice &refused = Station(2);
    TSimCallDevice &alarming = Station(3);
    const uint16_t alarm = alarming.RaiseAlarm(2);
    ASSERT_TRUE(Pump([&] { return alarming.Answered(alarm) && FForm->Lists().AlarmCount() == 1; }));
    TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    main->SetIP(talking.IP());
    main->SetState(acsTalk);
    const uint16_t link = refused.RequestLink();
    ASSERT_TRUE(Pump([&] { return refused.Answered(link); }));
    refused.Dial();
    ASSERT_TRUE(Pump([&] { return FForm->Lists().MissIncomingCount() == 1; }));
    // The counters blink: both shown for the look.
    FForm->Label_UnviewAlarmCount->show();
    FForm->Label_MissIncommingCount->show();

    // The project label: the project's name and this PC as the device
    // tables know them.
    {
        TDM_BizObject dm(&DB());
        TProjectInfo project = dm.GetProjectInfo();
        project.ProjectName = QStringLiteral("Riverside Gardens Estate");
        dm.SaveProjectInfo(project);
    }
    AddRow("PC00000001", "Guard room console", kPcIP, "PC", 0, "0000", QString());
    FForm->Lists().LoadGLList();
    ASSERT_FALSE(FForm->Label_MyName->text().isEmpty());

    const QList<QWidget *> header = {FForm->Label_ID,
                                     FForm->Label_UserID,
                                     FForm->Label_UnviewAlarmCount,
                                     FForm->Label_MissIncommingCount,
                                     FForm->Label_MyName,
                                     FForm->ImgBtn_Monitor,
                                     FForm->ImgBtn_Record,
                                     FForm->ImgBtn_Capture,
                                     FForm->ImgBtn_Setting,
                                     FForm->ImgBtn_Help};
    for (const int width : {1280, 800}) {
        SCOPED_TRACE(width);
        FForm->resize(width, 700);
        FForm->FormResize();
        for (QLabel *l : {FForm->Label_UnviewAlarmCount, FForm->Label_MissIncommingCount}) {
            EXPECT_TRUE(l->text().endsWith(":1")) << l->text().toStdString();
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
        }
        for (int i = 0; i < header.size(); ++i)
            for (int j = i + 1; j < header.size(); ++j)
                EXPECT_FALSE(!header[i]->isHidden() && !header[j]->isHidden() &&
                             header[i]->geometry().intersects(header[j]->geometry()))
                    << header[i]->objectName().toStdString() << " and "
                    << header[j]->objectName().toStdString();
        for (QToolButton *b : {FForm->ImgBtn_Monitor, FForm->ImgBtn_Record, FForm->ImgBtn_Capture}) {
            EXPECT_LT(b->geometry().bottom(), FForm->Panel_Monitor->y()) << b->text().toStdString();
            EXPECT_GT(b->y(), FForm->Line_Title2->y()) << b->text().toStdString();
            EXPECT_GE(b->height(), b->sizeHint().height()) << b->text().toStdString();
        }
    }
    // With room enough the project label stands whole.
    FForm->resize(1280, 800);
    FForm->FormResize();
    QLabel *project = FForm->Label_MyName;
    EXPECT_TRUE(project->text().startsWith("Riverside Gardens Estate")) << project->text().toStdString();
    EXPECT_GE(project->width(), project->fontMetrics().horizontalAdvance(project->text()));
}

TEST_P(WardrunEventsTest, AReportFromAnAddressOutsideTheProjectIsDropped)
{
    TSimCallDevice &stranger = Station(1, false);
    const uint16_t alarm = stranger.RaiseAlarm(2);
    const uint16_t request = stranger.ServiceRequest(3);
    stranger.PushTraceLine("hello");
    PumpFor(1500ms);
    EXPECT_FALSE(stranger.Answered(alarm));
    EXPECT_FALSE(stranger.Answered(request));
    EXPECT_EQ(FForm->MonitorAlarmList->Count(), 0);
    EXPECT_EQ(Count("Wardrun_Alarm"), 0);
    EXPECT_EQ(FForm->TraceLines, 0);
    EXPECT_FALSE(FForm->Pump().IsProjectSender("not an address"));
    EXPECT_FALSE(FForm->Pump().IsProjectSender("127.0.0.250")) << "an address no table names";
}

// Alarms, calls and reports come from the project's devices, the guard
// units its record names (the default one, .254 of its segment, among
// them) and its consoles (the PC rows, this console's own aside); never
// from a broadcast or network address or the console's own, whatever the
// tables hold.
TEST_P(WardrunEventsTest, ReportsAndCallsAreTakenFromTheProjectsGuardUnitsAndConsolesAlone)
{
    const TWardrunEventPump &pump = FForm->Pump();
    AddRow("PC00000001", "Guard room console", kPcIP, "PC", 0, "0000", QString());
    AddRow("PC00000002", "Gatehouse console", "127.0.0.242", "PC", 0, "0000", QString());
    AddRow("GL00000001", "Broadcast", "127.0.0.255", "GL", 0, "0000", QString());
    AddRow("GL00000002", "Network", "127.0.0.0", "GL", 0, "0000", QString());
    DB().ExecSQL("INSERT INTO DM_Device (DeviceID, DeviceName, IP, ModelID, DevLevel, Enabled, UnifyAddr) "
                 "VALUES ('PC00000003', 'Not in use', '127.0.0.244', ?, 0, 0, '0000')",
                 {ModelOf("PC")});
    EXPECT_TRUE(pump.IsProjectSender("127.0.0.254")) << "the default guard unit";
    EXPECT_TRUE(pump.IsProjectSender("127.0.0.242")) << "a console of the project";
    for (const char *ip : {"127.0.0.241", "127.0.0.243", "127.0.0.244", "127.0.0.250", "127.0.0.255",
                           "127.0.0.0", "255.255.255.255", "not an address"})
        EXPECT_FALSE(pump.IsProjectSender(ip)) << ip;
    // The guard units and consoles of the project's record: its guard-unit
    // priority and event upload (read again within a second).
    {
        TDM_BizObject dm(&DB());
        TProjectInfo project = dm.GetProjectInfo();
        project.IP = QStringLiteral("127.0.0.1");
        project.GL[0] = 250;
        project.EventUpIP[2] = 245;
        project.GL[1] = 241;  // this console
        dm.SaveProjectInfo(project);
    }
    EXPECT_TRUE(Pump([&] { return pump.IsProjectSender("127.0.0.250"); }, 5s));
    EXPECT_TRUE(pump.IsProjectSender("127.0.0.245"));
    EXPECT_TRUE(pump.IsProjectSender("127.0.0.254"));
    EXPECT_FALSE(pump.IsProjectSender("127.0.0.241"));
    EXPECT_FALSE(pump.IsProjectSender("127.0.0.243"));

    // End to end: the default guard unit's alarm is stored and answered, an
    // unnamed one's is not; another console's call rings here.
    std::vector<std::unique_ptr<TSimDevice>> devices;
    std::vector<std::unique_ptr<TSimCallDevice>> units;
    auto unit = [&](int octet) -> TSimCallDevice & {
        TSimDevice::TConfig cfg;
        cfg.IP = QStringLiteral("127.0.0.%1").arg(octet);
        cfg.PcCommandPort = UDPCmdTransfer().Settings().CommandPort;
        cfg.PcOnlinePort = UDPCmdTransfer().Settings().OnlinePort;
        devices.push_back(std::make_unique<TSimDevice>(cfg));
        EXPECT_TRUE(devices.back()->Start()) << octet;
        TSimCallDevice::TConfig call = TSimCallDevice::DoorStation(kPcIP, 1);
        call.DevAddr = ByteString("\0\0", 2);
        call.RetryMs = 400;
        units.push_back(std::make_unique<TSimCallDevice>(*devices.back(), call));
        return *units.back();
    };
    TSimCallDevice &guard = unit(254), &unnamed = unit(253), &console = unit(242);
    const uint16_t named = guard.RaiseAlarm(2), stranger = unnamed.RaiseAlarm(3);
    ASSERT_TRUE(Pump([&] { return guard.Answered(named); }));
    PumpFor(1000ms);
    EXPECT_FALSE(unnamed.Answered(stranger));
    EXPECT_EQ(Count("Wardrun_Alarm", "IP = '127.0.0.254'"), 1);
    EXPECT_EQ(Count("Wardrun_Alarm", "IP = '127.0.0.253'"), 0);
    console.RequestLink();
    EXPECT_TRUE(Pump([&] { return FForm->InComings == 1; })) << "a console-to-console call";
}

// A device found in the project is taken for a few seconds without the
// database (a flood of its events costs the tick no read a report); after
// that the database is asked again.
TEST_P(WardrunEventsTest, ASenderFoundInTheProjectIsTakenForAFewSecondsWithoutTheDatabase)
{
    const QString ip = QStringLiteral("10.9.8.7");
    TWardrunEventPump &pump = FForm->Pump();
    EXPECT_FALSE(pump.ProjectSenderLately(ip));
    DB().ExecSQL("INSERT INTO DM_Device (DeviceID, DeviceName, IP, ModelID, DevLevel, Enabled, UnifyAddr) "
                 "VALUES ('DEVLATE001', 'Gate', ?, '0000000005', 0, 1, 'D5D5')",
                 {ip});
    EXPECT_TRUE(pump.ProjectSenderLately(ip)) << "asked again: a stranger is not remembered";
    DB().ExecSQL("DELETE FROM DM_Device WHERE DeviceID = 'DEVLATE001'");
    EXPECT_FALSE(pump.IsProjectSender(ip));
    FClock.Offset += TWardrunEventPump::kSenderMemoryMs - 500;
    EXPECT_TRUE(pump.ProjectSenderLately(ip)) << "taken lately";
    FClock.Offset += 1000;
    EXPECT_FALSE(pump.ProjectSenderLately(ip)) << "the database asked again";
}

TEST_P(WardrunEventsTest, ACallFromAnAddressOutsideTheProjectIsLeftUnanswered)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TLogCapture log("quorvin.wardrun");
    TSimCallDevice &gate = Station(1, true, 1);
    TSimCallDevice &stranger = Station(2, false), &other = Station(3, false);

    // Idle: the stranger's call opens no call window; the gate's, behind
    // it in the queue, does.
    const uint16_t idle = stranger.RequestLink();
    gate.RequestLink();
    ASSERT_TRUE(Pump([&] { return FForm->InComings > 0; }));

    // Busy with the gate: a stranger gets no call of its own, and no answer.
    TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    main->SetIP(gate.IP());
    main->SetState(acsTalk);
    const int calls = WardrunCallManager().CallCount();
    const uint16_t busy = other.RequestLink();
    PumpFor(1500ms);
    EXPECT_EQ(FForm->InComings, 1);
    EXPECT_FALSE(stranger.Answered(idle));
    EXPECT_FALSE(other.Answered(busy));
    EXPECT_EQ(WardrunCallManager().CallCount(), calls);
    EXPECT_EQ(log.Count("Call link from " + stranger.IP() + " dropped"), 1) << "once, whatever its repeats";
    EXPECT_EQ(log.Count("Call link from " + other.IP() + " dropped"), 1);
}

// A flood of call links or reports from a stranger rings nowhere, stores
// nothing and fills no log: a few lines a second for each kind, then the
// count of those dropped since, and what is counted still when the pump
// goes.
TEST_P(WardrunEventsTest, AFloodOfCallLinksOrReportsFromAStrangerIsLoggedAFewLinesASecond)
{
    TLogCapture log("quorvin.wardrun");
    std::unique_ptr<TSimDevice> dev = StartSimDevice(UDPCmdTransfer(), 90);
    ASSERT_TRUE(dev);
    TSimCallDevice::TConfig cfg = TSimCallDevice::DoorStation(kPcIP, 9);
    cfg.MaxSends = 1;
    TSimCallDevice stranger(*dev, cfg);
    // The console's clock stands still: the whole flood comes within a second.
    TTestTickClock clock(FClock.Now());
    std::set<uint16_t> ids;
    auto flood = [&](int n, bool alarms = false) {
        for (int i = 0; i < n; ++i)
            ids.insert(alarms ? stranger.RaiseAlarm(2) : stranger.RequestLink());
        // Every link reached the console (the transport acknowledged it) and was taken.
        ASSERT_TRUE(dev->WaitFor(
            [&](const std::vector<TSimFrame> &frames) {
                return std::count_if(frames.begin(), frames.end(), [&](const TSimFrame &f) {
                           return f.IsAck() && ids.count(FrameID(f.Bytes)) > 0;
                       }) >= int(ids.size());
            },
            30000));
        ASSERT_TRUE(Pump([&] { return UDPCmdTransfer().QueuedCmdCount() == 0; }));
    };
    const QString line = "Call link from " + dev->IP() + " dropped";
    const int few = TDropTrace::kFewLines;
    const int calls = WardrunCallManager().CallCount();
    flood(40);
    PumpFor(300ms);
    EXPECT_EQ(log.Count(line), few);
    // A second on, the next one is logged with the count it stands for.
    clock.FNow += 1000;
    flood(1);
    ASSERT_TRUE(Pump([&] { return log.Count(line) == few + 1; }));
    EXPECT_EQ(log.Count(QStringLiteral("(%1 datagrams since the last line)").arg(40 - few + 1)), 1);
    // Within that second: the links beyond its few lines, and alarms.
    flood(20);
    flood(30, true);
    const QString report = "Report 1 from " + dev->IP() + " dropped";
    EXPECT_EQ(log.Count(line), 2 * few);
    EXPECT_EQ(log.Count(report), few);
    EXPECT_EQ(FForm->InComings, 0);
    EXPECT_EQ(WardrunCallManager().CallCount(), calls);
    EXPECT_EQ(Count("Wardrun_Alarm"), 0);
    // The pump goes: the counts since the last lines.
    FForm.reset();
    EXPECT_EQ(log.Count(QStringLiteral("Call link from %1: %2 more dropped after the last line")
                            .arg(dev->IP())
                            .arg(1 + 20 - few)),
              1);
    EXPECT_EQ(log.Count(QStringLiteral("Report from %1: %2 more dropped after the last line (not a device "
                                       "of the project)")
                            .arg(dev->IP())
                            .arg(30 - few)),
              1);
}

TEST_P(WardrunEventsTest, AServiceRequestAndADeliveryReportReachTheirLists)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TSimCallDevice &ds = Station(1);
    const uint16_t req = ds.ServiceRequest(3);
    ASSERT_TRUE(Pump([&] { return ds.Answered(req) && FForm->MonitorAlarmList->Count() == 1; }));
    auto *a = FForm->MonitorAlarmList->Item(0)->Ref<TAlarmItem>();
    EXPECT_EQ(a->FAlarmType, APP_Wardrun_Label_FDEvent_WaterSupplyRepair);
    EXPECT_FALSE(a->FIsAlarm);
    EXPECT_TRUE(a->FTip);
    EXPECT_EQ(Count("Wardrun_Alarm", "IsAlarm = 0"), 1);

    // Two messages to the station; a report for each, one failed.
    for (int cmdID : {700, 701}) {
        TMessageItem m;
        m.FSubject = "Notice";
        m.FContent = "Water off";
        m.FCmdID = cmdID;
        m.FIP = ds.IP();
        m.FSendTime = QDateTime::currentDateTime();
        Wardrun_BizObject().SaveMessage(m);
    }
    const uint16_t ok = ds.PushMessageReport(700, 0x01);
    ASSERT_TRUE(Pump([&] { return ds.Answered(ok) && Count("Wardrun_Message", "Replyed = 1") == 1; }));
    EXPECT_EQ(Count("Wardrun_Message", "CmdID = 700 AND Succeed = 1"), 1);
    const uint16_t failed = ds.PushMessageReport(701, 0x00);
    ASSERT_TRUE(Pump([&] { return ds.Answered(failed) && Count("Wardrun_Message", "Replyed = 1") == 2; }));
    EXPECT_EQ(Count("Wardrun_Message", "CmdID = 701 AND Succeed = 0"), 1);
}

TEST_P(WardrunEventsTest, CallControlGoesToTheCallWindowAndASecondCallerIsRefusedAtItsDial)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // The first station's pushes go out once: the counted call window does
    // not answer them.
    TSimCallDevice &first = Station(1, true, 1);
    TSimCallDevice &second = Station(2);

    // Idle: a link is a new incoming call for the call window.
    first.RequestLink();
    ASSERT_TRUE(Pump([&] { return FForm->InComings == 1; }));
    EXPECT_NE(FForm->FTalkForm, nullptr);

    // In a call with the first station: its commands go to the call window.
    TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    main->SetIP(first.IP());
    main->SetState(acsTalk);
    first.StateChange(0x4D);
    ASSERT_TRUE(Pump([&] { return FForm->TalkEvents == 1; }));
    EXPECT_EQ(FForm->TalkSubCodes, std::vector<uint8_t>{WR_Sub_State});

    // The second station links (accepted), then dials (busy): a missed call.
    const uint16_t link2 = second.RequestLink();
    ASSERT_TRUE(Pump([&] { return second.Answered(link2); }));
    EXPECT_EQ(second.AnswerTo(link2)->toHex(' '), "30 31 00 00 00 00 39 00 00 00 00 39")
        << "success; no existing link: placeholder parties at the address 00 00";
    const uint16_t dial = second.Dial();
    ASSERT_TRUE(Pump([&] { return second.Answered(dial); }));
    EXPECT_EQ(uint8_t(second.AnswerTo(dial)->at(1)), WR_Dial_Busy);
    ASSERT_TRUE(Pump([&] { return Count("Wardrun_Call", "Missed = 1") == 1; }));
    EXPECT_EQ(FForm->MonitorCallList->Count(), 1);
    EXPECT_EQ(FForm->Lists().MissIncomingCount(), 1);
    // Named as it would have rung on an idle console: by its device.
    EXPECT_EQ(DB().SQLValue("SELECT Building FROM Wardrun_Call WHERE Missed = 1", "").toString(), "Gate 2");
    EXPECT_TRUE(Texts(FForm->MonitorCallList).join('|').contains("Gate 2"))
        << Texts(FForm->MonitorCallList).join('|').toStdString();
    EXPECT_EQ(WardrunCallManager().CallCount(), 1) << "the extra item is closed";
    EXPECT_EQ(FForm->TalkEvents, 1) << "nothing of the second station reaches the call window";

    // Trace lines go to the trace window.
    first.PushTraceLine("door open");
    ASSERT_TRUE(Pump([&] { return FForm->TraceLines == 1; }));
}

TEST_P(WardrunEventsTest, TheAlarmViewOffersTheHundredAroundAKeyOldestFirst)
{
    std::vector<QString> keys;
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < 306; ++i) {
        TAlarmItem a;
        a.FAlarmTime = start.addSecs(i);
        a.FIP = "127.0.0.12";
        a.FDevAddr = "D0D0";
        a.FAlarmDesc = QString::number(i);
        a.FIsAlarm = true;
        a.FTip = true;
        Wardrun_BizObject().SaveAlarm(a);
        keys.push_back(a.FAlarmID);
    }
    DB().ExecSQL("INSERT INTO Wardrun_RoomInfo (RoomID, IP, DevAddr, RoomInfo) VALUES ('R1', '127.0.0.12', "
                 "'D0D0', 'Flat 3, Mrs Lee')");

    TAlarmViewForm view(&DB());
    view.OpenAround(keys[300]);  // 300 older, 5 newer
    ASSERT_EQ(view.Rows().size(), 105u);
    EXPECT_EQ(view.Rows().front().AlarmDesc, "201");
    EXPECT_EQ(view.Rows().back().AlarmDesc, "305");
    EXPECT_EQ(view.Current()->AlarmID, keys[300]);
    EXPECT_EQ(view.Edit_RoomInfo->toPlainText(), "Flat 3, Mrs Lee");
    EXPECT_EQ(view.Label_Index->text(), "100 / 105");
    EXPECT_EQ(Count("Wardrun_Alarm", "Viewed = 1"), 1) << "the alarm shown is marked viewed";

    EXPECT_TRUE(view.Btn_Prior->isEnabled());
    EXPECT_TRUE(view.Btn_Next->isEnabled());

    // The unviewed ones, newest first; Next marks each shown alarm and is
    // disabled on the last row, Prior on the first.
    DB().ExecSQL("UPDATE Wardrun_Alarm SET Viewed = 1 WHERE AlarmDesc NOT IN ('303', '304', '305')");
    TAlarmViewForm unviewed(&DB());
    unviewed.OpenUnviewed(keys[305]);
    ASSERT_EQ(unviewed.Rows().size(), 3u);
    EXPECT_FALSE(unviewed.Btn_Prior->isEnabled());
    EXPECT_TRUE(unviewed.Btn_Next->isEnabled());
    unviewed.Btn_Next->click();
    EXPECT_TRUE(unviewed.Btn_Prior->isEnabled());
    unviewed.Btn_Next->click();
    EXPECT_EQ(unviewed.Current()->AlarmDesc, "303");
    EXPECT_EQ(unviewed.Label_Index->text(), "3 / 3");
    EXPECT_FALSE(unviewed.Btn_Next->isEnabled());
    unviewed.Btn_NextClick();
    EXPECT_EQ(unviewed.Current()->AlarmDesc, "303") << "a Next past the end keeps the last row";
    EXPECT_EQ(Count("Wardrun_Alarm", "Viewed = 0 OR Viewed IS NULL"), 0);
    unviewed.Btn_Prior->click();
    EXPECT_EQ(unviewed.Current()->AlarmDesc, "304");
    EXPECT_TRUE(unviewed.Btn_Next->isEnabled());

    // One alarm: nothing to page to.
    DB().ExecSQL("UPDATE Wardrun_Alarm SET Viewed = 0 WHERE AlarmDesc = '305'");
    TAlarmViewForm single(&DB());
    single.OpenUnviewed(keys[305]);
    ASSERT_EQ(single.Rows().size(), 1u);
    EXPECT_EQ(single.Label_Index->text(), "1 / 1");
    EXPECT_FALSE(single.Btn_Prior->isEnabled());
    EXPECT_FALSE(single.Btn_Next->isEnabled());

    // An alarm without room information shows none; the main window's
    // double click opens the view around an alarm already seen.
    DB().ExecSQL("DELETE FROM Wardrun_RoomInfo");
    TAlarmViewForm bare(&DB());
    bare.OpenAround(keys[0]);
    EXPECT_EQ(bare.Rows().size(), 101u);
    EXPECT_EQ(bare.Edit_RoomInfo->toPlainText(), "");
    FForm->Lists().LoadAlarmList(atAll);
    emit FForm->MonitorAlarmList->ItemDblClick(FForm->MonitorAlarmList->Selected());
    EXPECT_EQ(FForm->AlarmViews, 1);
}

TEST_P(WardrunEventsTest, TheRecordFilterChoosesADeviceAndADateRange)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    const QString ipcModel =
        DB().SQLValue("SELECT ModelID FROM DM_DeviceModel WHERE DevType = 'IPC-DS' ORDER BY ModelID", "")
            .toString();
    const QString dsModel =
        DB().SQLValue("SELECT ModelID FROM DM_DeviceModel WHERE DevType = 'DS' ORDER BY ModelID", "")
            .toString();
    ASSERT_FALSE(ipcModel.isEmpty());
    ASSERT_FALSE(dsModel.isEmpty());
    const char *insert =
        "INSERT INTO DM_Device (DeviceID, DeviceName, IP, ModelID, DevLevel, Enabled, UnifyAddr, "
        "ParentID, DevAddr) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    DB().ExecSQL(insert, {"IPC0000001", "Block A", "127.0.0.30", ipcModel, 0, 1, "C0C0", QVariant(), "00"});
    DB().ExecSQL(insert, {"DS00000001", "Gate A1", "127.0.0.30", dsModel, 1, 1, "D0D0", "IPC0000001", "01"});
    DB().ExecSQL(insert, {"DS00000002", "Gate A2", "127.0.0.30", dsModel, 1, 0, "D1D1", "IPC0000001", "02"});

    // The records: two devices, two days.
    const QDate day(2026, 3, 10);
    QTemporaryDir files;
    auto rec = [&](const QString &ip, const char *addr, const QDateTime &at) {
        FForm->Lists().SaveRecord(ip, DevAddrFromHex(addr), "A1", at, files.filePath("x.avi"), "AV");
    };
    rec("127.0.0.30", "D0D0", QDateTime(day, QTime(9, 0)));
    rec("127.0.0.30", "D0D0", QDateTime(day.addDays(1), QTime(9, 0)));
    rec("127.0.0.30", "D1D1", QDateTime(day, QTime(10, 0)));
    rec("127.0.0.40", "D0D0", QDateTime(day, QTime(11, 0)));
    EXPECT_EQ(FForm->MyList_Record->Count(), 4);

    TWardrunRecordFilterForm form(&DB());
    EXPECT_EQ(form.Label_BuildingAndGL->text(), "Building & GL");
    ASSERT_EQ(form.Edit_Building->count(), 2);
    EXPECT_EQ(form.Edit_Building->currentText(), "ALL") << "the boxes start on \"ALL\", not on a blank";
    EXPECT_EQ(form.Edit_Room->currentText(), "ALL");
    EXPECT_FALSE(form.Edit_Room->isEnabled());
    form.Edit_Building->setCurrentIndex(1);
    EXPECT_TRUE(form.Edit_Room->isEnabled());
    ASSERT_EQ(form.Edit_Room->count(), 2) << "only the enabled units behind the device";
    EXPECT_EQ(form.Edit_Room->currentText(), "ALL");
    form.Edit_Room->setCurrentIndex(1);
    form.Edit_StartDate->setDate(day);
    form.Edit_EndDate->setDate(day);
    form.Edit_EndTime->setTime(QTime(18, 30));
    TRecordFilter f;
    form.GetRecordFilter(f);
    EXPECT_EQ(f.IP, "127.0.0.30");
    EXPECT_EQ(f.DevAddr, "D0D0");
    EXPECT_EQ(f.EndTime, QTime(18, 30));

    // Reopened on that filter it shows it again; Clear gives the empty filter.
    TWardrunRecordFilterForm again(&DB());
    again.SetRecordFilter(f);
    TRecordFilter back;
    again.GetRecordFilter(back);
    EXPECT_EQ(back.StartDate, day);
    EXPECT_EQ(back.EndTime, QTime(18, 30));
    EXPECT_EQ(back.DevAddr, "D0D0");
    again.Btn_ClearClick();
    again.GetRecordFilter(back);
    EXPECT_FALSE(back.StartDate.isValid());
    EXPECT_FALSE(back.EndDate.isValid());
    EXPECT_EQ(back.EndTime, QTime(0, 0));
    EXPECT_EQ(back.IP, "ALL");
    EXPECT_EQ(back.DevAddr, "ALL");
    EXPECT_EQ(again.Edit_Building->currentText(), "ALL");
    EXPECT_FALSE(again.Edit_Room->isEnabled());

    // Through the window's filter button: the list reloads with it.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TWardrunRecordFilterForm *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->SetRecordFilter(f);
        dlg->accept();
    });
    FForm->Lists().OpenRecordFilter(false);
    ASSERT_EQ(FForm->MyList_Record->Count(), 1);
    auto *r = FForm->MyList_Record->Item(0)->Ref<TRecordItem>();
    EXPECT_EQ(r->FRecordTime, QDateTime(day, QTime(9, 0)));
    EXPECT_TRUE(FForm->Btn_RecordFilter->isChecked());
}

// ---- card passes, the handset, the window's end during a call

TEST_P(WardrunEventsTest, ACardPassFromAnAccessControllerIsAnsweredAndStored)
{
    // The controller is a row of the access tables only, not of the device table.
    std::unique_ptr<TSimDevice> dev = StartSimDevice(UDPCmdTransfer(), 150);
    ASSERT_TRUE(dev);
    TSimAccessController ctl(*dev);
    DB().ExecSQL("INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr) VALUES ('DWC0000001', "
                 "'Gate', ?, ?, '0')",
                 {dev->IP(), IPToIntIP(dev->IP())});
    const QDateTime when(QDate::currentDate(), QTime(7, 45));
    const uint16_t id = ctl.PushCardPass(kPcIP, 999, 0x9F03, true, when, 100, 5);
    ASSERT_TRUE(Pump([&] { return ctl.PushAnswered(id) && Count("DW_PassRecord") == 1; }));
    EXPECT_EQ(Count("DW_PassRecord", "DeviceID = 'DWC0000001'"), 1);
    PumpFor(300ms);
    EXPECT_EQ(Count("DW_PassRecord"), 1) << "the repeats of one swipe are one event";
    EXPECT_EQ(FForm->MonitorAlarmList->Count(), 0) << "nothing is shown";
}

// Alarms, service requests and delivery reports sent again while they
// wait in the queue: the sendings are acknowledged and known where they
// are received, take no queue place, and the event is stored (and an alarm
// shown) once; once it is answered, a further sending has its answer from
// the transport's memory, without the database (here the device's row and
// what was stored are gone by then, so an answer that asked the database
// would not go out, or would store the event again).
TEST_P(WardrunEventsTest, AReportsSendingsAreKnownOnReceiptAndAnsweredFromMemoryOnceAnswered)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TUDPCmdTransfer &transfer = UDPCmdTransfer();
    int n = 0;
    for (const TStoredReport &c : StoredReports()) {
        SCOPED_TRACE(c.Name);
        ++n;
        TReportStation r =
            ReportStation(60 + 10 * n, 5 + n, QStringLiteral("DEVR%1").arg(n, 6, 10, QChar('0')), 3, 100);
        ASSERT_TRUE(r.Dev);
        TSimDevice *dev = r.Dev.get();
        TSimCallDevice &station = *r.Station;
        const int before = StoredBy(c);
        const int listed = FForm->MonitorAlarmList->Count();
        const int shown = c.Sub == WR_Sub_MessageReport ? 0 : 1;
        const uint64_t held = transfer.ResendsHeld(), fromMemory = transfer.ResendsAnswered();
        // The console is busy elsewhere: the device sends its report twice more.
        const uint16_t id = c.Push(station);
        ASSERT_TRUE(WaitUntil([&] { return transfer.ResendsHeld() == held + 2; }, 30s));
        EXPECT_EQ(transfer.QueuedCmdCount(), 1);
        auto first = transfer.PickCmd();
        ASSERT_TRUE(first);
        const ByteString data = first->FCmdData;
        FForm->Pump().DoProcUDPCmd(*first);
        ASSERT_TRUE(Pump([&] { return Answers(*dev, c, id) >= 1; }));
        EXPECT_EQ(StoredBy(c), before + 1);
        EXPECT_EQ(FForm->MonitorAlarmList->Count(), listed + shown);
        // Answered: a further sending has the answer again, from memory.
        DB().ExecSQL("DELETE FROM DM_Device");
        DB().ExecSQL(QLatin1String(c.Undo));
        ASSERT_TRUE(dev->Push(kPcIP, WR_EventCode, c.Sub, id, data));
        EXPECT_TRUE(WaitUntil([&] { return Answers(*dev, c, id) >= 2; }, 30s)) << Answers(*dev, c, id);
        EXPECT_EQ(transfer.ResendsAnswered(), fromMemory + 1);
        PumpFor(100ms);
        EXPECT_EQ(transfer.QueuedCmdCount(), 0);
        EXPECT_EQ(StoredBy(c), 0) << "not stored again";
        EXPECT_EQ(FForm->MonitorAlarmList->Count(), listed + shown) << "not shown again";
        station.HangUp();
    }
    EXPECT_TRUE(ui.Boxes.isEmpty()) << ui.BoxTexts().join("|").toStdString();
}

// A resend of a stored report that reaches the pump after the transport
// forgot its answer (here the transport is started again, as a new login
// starts it): only the database knows it was stored, and the store answers
// it again without storing it a second time (an alarm or service request
// of that device and id stored lately is there; the message carries that
// report already, and its older namesake stays unmarked).
TEST_P(WardrunEventsTest, AResendOfAStoredReportThatTheTransportForgotIsAnsweredAgainAndNotStoredAgain)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TUDPCmdTransfer &transfer = UDPCmdTransfer();
    int n = 0;
    for (const TStoredReport &c : StoredReports()) {
        SCOPED_TRACE(c.Name);
        ++n;
        TReportStation r =
            ReportStation(100 + 10 * n, 5 + n, QStringLiteral("DEVF%1").arg(n, 6, 10, QChar('0')), 1);
        ASSERT_TRUE(r.Dev);
        TSimDevice *dev = r.Dev.get();
        TSimCallDevice &station = *r.Station;
        const int before = StoredBy(c);
        const uint16_t id = c.Push(station);
        ASSERT_TRUE(WaitUntil([&] { return transfer.QueuedCmdCount() == 1; }, 30s));
        auto first = transfer.PickCmd();
        ASSERT_TRUE(first);
        const ByteString data = first->FCmdData;
        FForm->Pump().DoProcUDPCmd(*first);
        ASSERT_TRUE(Pump([&] { return Answers(*dev, c, id) >= 1; }));
        ASSERT_EQ(StoredBy(c), before + 1);

        transfer.Stop();
        ASSERT_TRUE(transfer.Start());
        ASSERT_FALSE(transfer.AnswerRemembered(*first));
        // Past the duplicate filter's 3 s and the repeat window's 5 s.
        FClock.Offset += 6000;
        const uint64_t fromMemory = transfer.ResendsAnswered();
        ASSERT_TRUE(dev->Push(kPcIP, WR_EventCode, c.Sub, id, data));
        // Answered after the store's commit: what it stored is final then.
        EXPECT_TRUE(Pump([&] { return Answers(*dev, c, id) >= 2; })) << Answers(*dev, c, id);
        EXPECT_EQ(transfer.ResendsAnswered(), fromMemory) << "answered by the pump, not from memory";
        EXPECT_EQ(StoredBy(c), before + 1) << "not stored again";
        station.HangUp();
    }
    EXPECT_TRUE(ui.Boxes.isEmpty()) << ui.BoxTexts().join("|").toStdString();
}

// The database refuses the store for a while (its table is away): the
// report is not answered, no box opens, the tip says why and the pump goes
// on; once the store works, the device's next sending is stored once and
// answered. A delivery report, whose store is its message's mark, goes the
// same way.
TEST_P(WardrunEventsTest, AReportThatCannotBeStoredIsNotAnsweredAndComesBackLater)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TSimCallDevice &ds = Station(1, true, 1000);
    std::unique_ptr<TSimDevice> dev = StartSimDevice(UDPCmdTransfer(), 150);
    ASSERT_TRUE(dev);
    TSimAccessController ctl(*dev);
    DB().ExecSQL("INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr) VALUES ('DWC0000001', "
                 "'Gate', ?, ?, '0')",
                 {dev->IP(), IPToIntIP(dev->IP())});
    TMessageItem message;
    message.FSubject = "Notice";
    message.FContent = "Lift out of order";
    message.FCmdID = 702;
    message.FIP = ds.IP();
    message.FSendTime = QDateTime::currentDateTime();
    Wardrun_BizObject().SaveMessage(message);
    struct TCase {
        const char *Table;
        const char *Stored;  // the rows of the table the store leaves
        std::function<uint16_t()> Push;
        std::function<bool(uint16_t)> Answered;
        std::function<int(uint16_t)> Sends;
    };
    const std::vector<TCase> cases = {
        {"Wardrun_Alarm", "", [&] { return ds.RaiseAlarm(2); }, [&](uint16_t id) { return ds.Answered(id); },
         [&](uint16_t id) { return ds.Sends(id); }},
        {"DW_PassRecord", "",
         [&] {
             return ctl.PushCardPass(kPcIP, 999, 0x9F03, true, QDateTime(QDate::currentDate(), QTime(7, 45)),
                                     100, 1000);
         },
         [&](uint16_t id) { return ctl.PushAnswered(id); }, [&](uint16_t id) { return ctl.PushSends(id); }},
        {"Wardrun_Message", "Replyed = 1 AND Succeed = 1", [&] { return ds.PushMessageReport(702, 0x01); },
         [&](uint16_t id) { return ds.Answered(id); }, [&](uint16_t id) { return ds.Sends(id); }},
    };
    // A delivery report's own tip shows with each sending taken; the
    // refusal's follows it.
    auto refusalTip = [] {
        return GetWardrunTipForm()->isVisible() &&
               GetWardrunTipForm()->Label_Tip->text().startsWith(APP_Tip_EventsNotStored);
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Table);
        const QString table = QLatin1String(c.Table);
        const QString stored = QLatin1String(c.Stored);
        DB().ExecSQL("ALTER TABLE " + table + " RENAME TO Away");
        GetWardrunTipForm()->hide();
        const int listed = FForm->MonitorAlarmList->Count();
        const uint16_t id = c.Push();
        // Several sendings taken and refused.
        ASSERT_TRUE(
            Pump([&] { return c.Sends(id) >= 4 && UDPCmdTransfer().QueuedCmdCount() == 0 && refusalTip(); }));
        EXPECT_FALSE(c.Answered(id));
        EXPECT_TRUE(ui.Boxes.isEmpty()) << ui.BoxTexts().join("|").toStdString();
        // An alarm is shown at once, stored or not; a pass is never listed.
        EXPECT_EQ(FForm->MonitorAlarmList->Count(), listed + (table == QLatin1String("Wardrun_Alarm")));

        DB().ExecSQL("ALTER TABLE Away RENAME TO " + table);
        ASSERT_TRUE(Pump([&] { return c.Answered(id); }));
        PumpFor(300ms);
        EXPECT_EQ(Count(table, stored), 1);
    }
    EXPECT_EQ(FForm->MonitorAlarmList->Count(), 1);
    EXPECT_EQ(Count("Wardrun_Message"), 1);
}

TEST_P(WardrunEventsTest, TheHandsetStateIsShownFromTheFirstTickAndFollowsTheLink)
{
    // No handset behind the path: the first tick shows it offline.
    FForm->HandsetDevicePath = QStringLiteral("/nonexistent/handset");
    FForm->StartHandset();
    FForm->Pump().Tick();
    EXPECT_EQ(FForm->Label_HSStatu->toolTip(), APP_Wardrun_Hint_PCHSOffline);
    const QImage offline = FForm->Label_HSStatu->pixmap().toImage();
    ASSERT_FALSE(offline.isNull());
    FForm->StopHandset();

    // Linked, then unplugged: the picture and the hint follow.
    ASSERT_TRUE(LinkHandset());
    ASSERT_TRUE(Pump([&] { return FForm->Label_HSStatu->toolTip() == APP_Wardrun_Hint_PCHSOnline; }));
    EXPECT_NE(FForm->Label_HSStatu->pixmap().toImage(), offline);
    FHandsetSim.Unplug();
    ASSERT_TRUE(Pump([&] { return FForm->Label_HSStatu->toolTip() == APP_Wardrun_Hint_PCHSOffline; }));
    EXPECT_EQ(FForm->Label_HSStatu->pixmap().toImage(), offline);
}

TEST_P(WardrunEventsTest, TheHandsetPictureShowsAndHidesWithUseHandset)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    FForm->HandsetDevicePath = QStringLiteral("/nonexistent/handset");
    ASSERT_FALSE(FForm->Label_HSStatu->isVisibleTo(FForm.get())) << "no handset by default";
    ChangeSettings([](TWardrunSettingForm &f) { f.Chk_UseHandset->setChecked(true); });
    EXPECT_TRUE(WardrunSettings().UseHS);
    EXPECT_TRUE(FForm->Label_HSStatu->isVisibleTo(FForm.get()));
    EXPECT_NE(FForm->Handset(), nullptr) << "the link starts with it";
    ChangeSettings([](TWardrunSettingForm &f) { f.Chk_UseHandset->setChecked(false); });
    EXPECT_FALSE(FForm->Label_HSStatu->isVisibleTo(FForm.get()));
    EXPECT_EQ(FForm->Handset(), nullptr);
}

TEST_P(WardrunEventsTest, HookOffOpensTheDialPadOnceOrShowsTheRingingAlarm)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    ASSERT_TRUE(LinkHandset());

    // Idle, nothing ringing: the handset's hook off opens the dial pad.
    // While the pad is open (its own loop runs) a second hook off opens no
    // other, and hook on closes it.
    FForm->RealInputPad = true;
    bool secondIgnored = false, closedByHookOn = false;
    QTimer whileOpen;
    whileOpen.setInterval(20);
    QObject::connect(&whileOpen, &QTimer::timeout, [&] {
        if (!FForm->FInputForm)
            return;
        whileOpen.stop();
        FForm->Pump().DoProcHSCmd(THSCmd_Hook());
        secondIgnored = FForm->InputPads == 1;
        FForm->Pump().DoProcHSCmd(THSCmd_Hangup());
        closedByHookOn = FForm->FInputForm->isHidden();
        if (!closedByHookOn)
            FForm->FInputForm->close();
    });
    whileOpen.start();
    FHandsetSim.OffHook();
    ASSERT_TRUE(Pump([&] { return FForm->InputPads == 1 && !FForm->FInputForm; }));
    EXPECT_TRUE(secondIgnored);
    EXPECT_TRUE(closedByHookOn);

    // An alarm rings the handset, also with its popup switched off (no
    // popup is reported then); hook off shows that alarm and stops the ring.
    WardrunSettings().UseHS = true;
    WardrunSettings().HSRingForAlarm = true;
    WardrunSettings().Alarm_TipShow = false;
    int popups = 0;
    QObject::connect(FForm.get(), &TWardrunMainForm::AlarmTipShown, [&] { ++popups; });
    TSimCallDevice &ds = Station(1);
    const uint16_t alarm = ds.RaiseAlarm(2);
    ASSERT_TRUE(Pump([&] { return ds.Answered(alarm) && FForm->Pump().InRingAlarm(); }));
    EXPECT_EQ(LastHandsetCommand(), '4') << "start ring";
    EXPECT_EQ(popups, 0);
    FHandsetSim.OffHook();
    ASSERT_TRUE(Pump([&] { return FForm->AlarmViews == 1; }));
    EXPECT_EQ(FForm->LastAlarmView, FForm->Pump().LastAlarm()->FAlarmID);
    EXPECT_FALSE(FForm->Pump().InRingAlarm());
    EXPECT_EQ(LastHandsetCommand(), '5') << "stop ring";
    EXPECT_EQ(FForm->InputPads, 1) << "no dial pad while an alarm rings";
}

// The dial pad and the alarm view that the handset opens are modal; the
// pump's own timer goes on meanwhile, so an alarm is answered and stored
// while the guard holds either, and hanging up closes the pad.
TEST_P(WardrunEventsTest, TheWindowsTheHandsetOpensLeaveThePumpRunning)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    WardrunSettings().Alarm_TipShow = false;
    // A call that comes in between the hook off and the pad keeps the pad shut.
    FForm->Pump().DoProcHSCmd(THSCmd_Hook());
    WardrunCallManager().MainCallItem()->SetState(acsTalk);
    QCoreApplication::processEvents();
    EXPECT_EQ(FForm->InputPads, 0);
    WardrunCallManager().MainCallItem()->SetState(acsNone);

    ASSERT_TRUE(LinkHandset());
    auto *pump = FForm->findChild<QTimer *>(QStringLiteral("EventCheckTimer"));
    ASSERT_NE(pump, nullptr);
    pump->start();
    TSimCallDevice &ds = Station(1);
    auto alarmAnswered = [&](uint16_t id, int stored) {
        return QTest::qWaitFor([&] { return ds.Answered(id) && Count("Wardrun_Alarm") == stored; }, 10000);
    };
    // Runs check once the modal window shows (from within its own loop).
    auto whenModal = [](QTimer &poll, const std::function<void(QWidget &)> &check) {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&poll, check] {
            if (QWidget *w = QApplication::activeModalWidget(); w && w->isVisible()) {
                poll.stop();
                check(*w);
            }
        });
        poll.start();
    };

    FForm->RealInputPad = true;
    bool answeredWhilePad = false, closedByHangUp = false;
    QTimer padPoll;
    whenModal(padPoll, [&](QWidget &pad) {
        answeredWhilePad = alarmAnswered(ds.RaiseAlarm(2), 1);
        FHandsetSim.OnHook();
        closedByHangUp = QTest::qWaitFor([&] { return pad.isHidden(); }, 10000);
        if (!closedByHangUp)
            pad.close();
    });
    FHandsetSim.OffHook();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->InputPads == 1 && !FForm->FInputForm; }, 30000));
    EXPECT_TRUE(answeredWhilePad) << "the alarm is answered and stored while the pad is open";
    EXPECT_TRUE(closedByHangUp);

    // A ringing alarm: hook off shows it; meanwhile another alarm is answered.
    WardrunSettings().UseHS = true;
    WardrunSettings().HSRingForAlarm = true;
    FForm->RealAlarmView = true;
    FClock.Offset += 10000;  // past the repeat window of the first alarm
    const uint16_t ringing = ds.RaiseAlarm(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ds.Answered(ringing) && FForm->Pump().InRingAlarm(); }, 10000));
    bool answeredWhileView = false, ringStopped = false;
    QTimer viewPoll;
    whenModal(viewPoll, [&](QWidget &view) {
        ringStopped = !FForm->Pump().InRingAlarm();
        FClock.Offset += 10000;
        answeredWhileView = alarmAnswered(ds.RaiseAlarm(2), 3);
        view.close();
    });
    FHandsetSim.OffHook();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->AlarmViews == 1 && !viewPoll.isActive(); }, 30000));
    EXPECT_TRUE(answeredWhileView) << "the alarm is answered and stored while the alarm view is open";
    EXPECT_TRUE(ringStopped) << "the view stops the ring";
    EXPECT_EQ(FForm->InputPads, 1);
    pump->stop();
}

// The guard lifts the handset (the dial pad opens); while the pad is open an
// alarm pops up and a door calls. A click on the alarm tip opens that alarm
// (the pad is modal, the tip is not held by it); hanging up goes to the call
// first and then closes the pad that lifting opened.
TEST_P(WardrunEventsTest, WhileTheHandsetsPadIsOpenTheTipOpensItsAlarmAndTheHangUpClosesThePad)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    WardrunSettings().Alarm_Sound = false;
    ASSERT_TRUE(LinkHandset());
    auto *pump = FForm->findChild<QTimer *>(QStringLiteral("EventCheckTimer"));
    ASSERT_NE(pump, nullptr);
    pump->start();
    TSimCallDevice &ds = Station(1);
    TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    FForm->RealInputPad = true;
    QString alarmID, viewed;
    bool tipShown = false, closedByHangUp = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *pad = QApplication::activeModalWidget();
        if (!FForm->FInputForm || !pad || !pad->isVisible())
            return;
        poll.stop();
        const uint16_t alarm = ds.RaiseAlarm(2);
        TAlarmTipForm *tip = GetAlarmTipForm();
        tipShown = QTest::qWaitFor([&] { return ds.Answered(alarm) && tip->isVisible(); }, 10000);
        alarmID = FForm->Pump().LastAlarm() ? FForm->Pump().LastAlarm()->FAlarmID : QString();
        // A click as the window system delivers it, with its modality.
        if (tipShown)
            QTest::mouseClick(tip->windowHandle(), Qt::LeftButton, {}, QPoint(tip->width() / 2, 80));
        viewed = FForm->LastAlarmView;
        // A door rings meanwhile; the guard hangs up.
        main->SetIP(ds.IP());
        main->SetState(acsWait);
        FHandsetSim.OnHook();
        closedByHangUp = QTest::qWaitFor([&] { return pad->isHidden(); }, 10000);
        if (!closedByHangUp)
            pad->close();
    });
    poll.start();
    FHandsetSim.OffHook();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->InputPads == 1 && !FForm->FInputForm; }, 30000));
    main->SetState(acsNone);
    pump->stop();
    ASSERT_TRUE(tipShown);
    EXPECT_EQ(FForm->AlarmViews, 1) << "the click on the tip opens its alarm";
    EXPECT_EQ(viewed, alarmID);
    EXPECT_TRUE(closedByHangUp) << "the hang-up closes the pad that lifting opened";
    EXPECT_EQ(FForm->TalkHSEvents, "1") << "the ringing call hears of the hang-up";
    EXPECT_TRUE(FForm->PadOpenAtTalkHSEvent) << "before the pad closes";
}

TEST_P(WardrunEventsTest, ClosingTheWindowDuringACallEndsAndStoresTheCallFirst)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TSimCallDevice &ds = Station(1, true, 1);
    ds.RequestLink();
    ASSERT_TRUE(Pump([&] { return FForm->InComings == 1; }));
    ASSERT_NE(FForm->FTalkForm, nullptr);
    TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    main->SetIP(ds.IP());
    main->SetDevAddr(DevAddrFromHex("D0D0"));
    main->SetStartTime(QDateTime::currentDateTime());
    main->SetState(acsTalk);

    // The window goes while the guard talks: the call window ends the call
    // through a window that is still whole.
    FForm.reset();
    EXPECT_EQ(main->State(), acsNone);
    EXPECT_FALSE(main->OnStateChange) << "the call item keeps no call-back into the window";
    EXPECT_EQ(Count("Wardrun_Call", "Missed = 0"), 1);
}

// ---- the aging test, the online refresh, the snapshot gallery, playback from the list

TEST_P(WardrunEventsTest, TheAgingTestWatchesTheDoorStationsPausesResumesAndEnds)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    WardrunSettings().EnableMaxChannel = false;
    TSimCallDevice &first = Station(1, false);
    TSimCallDevice &refusing = Station(2, false);
    TSimCallDevice &third = Station(3, false);
    refusing.SetAnswer(TSimCallOp::Aging, TSimAnswer::Refuse());
    int n = 0;
    for (TSimCallDevice *ds : {&first, &refusing, &third}) {
        const QString id = QStringLiteral("B%1").arg(++n);
        Building(id, ds->IP());
        DoorStationRow(id, n, ds->IP());
    }
    FForm->CreateChannels();
    FForm->Lists().LoadDeviceLists();
    ASSERT_EQ(FForm->MonitorDSList->Count(), 3);
    EXPECT_TRUE(FForm->Btn_AgingTest->isHidden());
    EXPECT_EQ(FForm->Btn_AgingTest->toolTip(), "Aging");
    FForm->Aging().RunMs = 800;
    FForm->Aging().PauseMs = 300;
    FForm->Aging().StartWaitMs = 50;
    TTilePane *pane = FForm->MonitorPane();

    FForm->Btn_AgingTest->click();
    ASSERT_TRUE(FForm->Aging().Running());
    EXPECT_EQ(pane->Buttons().Aspect, TTileAspect::a16x9);
    EXPECT_EQ(pane->Buttons().Count, 12);
    EXPECT_TRUE(WardrunSettings().EnableMaxChannel);
    EXPECT_TRUE(pane->CountButton(TTileAspect::a16x9, 12)->isEnabled());
    EXPECT_TRUE(FForm->Aging().Timer().isActive());
    EXPECT_EQ(FForm->Aging().List().size(), 2u) << "the refusing station is left out";
    EXPECT_TRUE(first.State().Aging);
    EXPECT_TRUE(third.State().Aging);
    EXPECT_EQ(refusing.State().Requests[TSimCallOp::Aging], 1);
    EXPECT_EQ(Watched(), QStringList({first.IP(), third.IP()}));
    ASSERT_TRUE(Pump([&] { return first.State().Requests[TSimCallOp::Mon] == 1; }))
        << "the tile links and asks for the picture";

    // The watches pause, then start again in the first free tiles.
    ASSERT_TRUE(Pump([&] {
        FForm->Aging().TimerTick();
        return FForm->Aging().Paused();
    }));
    EXPECT_EQ(Watched(), QStringList());
    ASSERT_TRUE(Pump([&] {
        FForm->Aging().TimerTick();
        return !FForm->Aging().Paused();
    }));
    EXPECT_EQ(Watched(), QStringList({first.IP(), third.IP()}));
    EXPECT_TRUE(Pump([&] { return third.State().Requests[TSimCallOp::Link] == 2; }));

    // Released: the watches end, the devices leave aging, the pane is 4:3 with 9.
    FForm->Btn_AgingTest->click();
    EXPECT_FALSE(FForm->Aging().Running());
    EXPECT_FALSE(FForm->Aging().Timer().isActive());
    EXPECT_TRUE(FForm->Aging().List().empty());
    EXPECT_EQ(Watched(), QStringList());
    EXPECT_FALSE(first.State().Aging);
    EXPECT_FALSE(third.State().Aging);
    EXPECT_EQ(refusing.State().Requests[TSimCallOp::Aging], 1) << "nothing to switch off there";
    EXPECT_EQ(pane->Buttons().Aspect, TTileAspect::a4x3);
    EXPECT_EQ(pane->Buttons().Count, 9);

    // Closing the console ends a running test the same way.
    FForm->Btn_AgingTest->click();
    ASSERT_TRUE(first.State().Aging);
    ui.Answers << TMsgResult::Yes;
    EXPECT_TRUE(FForm->close());
    EXPECT_FALSE(FForm->Aging().Running());
    EXPECT_FALSE(first.State().Aging);
    EXPECT_FALSE(third.State().Aging);
}

TEST_P(WardrunEventsTest, TheOnlineRefreshStoresEachEntrysStateAndShowsItAsItsImage)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // Building A answers for station 1 and for all its flats but 0105;
    // building B answers the probe but never the question; nothing lives at C.
    auto a = StartSimDevice(UDPCmdTransfer(), 12);
    TSimFaults mute;
    mute.AckWithoutAnswer = true;
    auto b = StartSimDevice(UDPCmdTransfer(), 22, mute);
    ASSERT_TRUE(a && b);
    const QString ipC = "127.0.0.32";
    TSimIntercom units(*a);
    units.AddIPUnit("RW-DS-IPU");
    units.AddDoorStation(1, "RW-DS10");
    units.AddDoorStation(2, "RW-DS10");
    units.SetOnline(SimDoorStationAddr(2), false);
    Building("A", a->IP());
    Building("B", b->IP());
    Building("C", ipC);
    DoorStationRow("A", 1, a->IP());
    DoorStationRow("A", 2, a->IP());
    DoorStationRow("B", 1, b->IP());
    DoorStationRow("B", 2, b->IP());
    DoorStationRow("C", 1, ipC);
    for (int room = 101; room <= 112; ++room) {
        const QString r = QStringLiteral("0%1").arg(room);
        units.AddIndoorMonitor(r, "RW-IM50");
        MonitorRow("A", r, a->IP());
    }
    units.SetOnline(SimIndoorMonitorAddr("0105"), false);
    FForm->Lists().LoadDeviceLists();
    ASSERT_EQ(FForm->MonitorDSList->Count(), 5);
    ASSERT_EQ(FForm->MonitorIMList->Count(), 12);

    FForm->Btn_RefreshDS->click();
    EXPECT_EQ(Images(FForm->MonitorDSList), (std::vector<int>{1, 2, 3, 3, 2}));
    EXPECT_EQ(units.OnlineQuestions(),
              (std::vector<std::vector<ByteString>>{{SimDoorStationAddr(1), SimDoorStationAddr(2)}}))
        << "one question for the stations of one IP";
    const std::pair<const char *, int> stored[] = {{"A-D1", 1}, {"A-D2", 2}, {"B-D1", 3}, {"C-D1", 2}};
    for (const auto &[id, state] : stored)
        EXPECT_EQ(DB().SQLValue("SELECT Online FROM DM_Device WHERE DeviceID = ?", -1, {id}).toInt(), state)
            << id;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone";
    EXPECT_TRUE(FForm->SearchLabels[1]->isHidden());

    FForm->Btn_RefreshIM->click();
    const auto questions = units.OnlineQuestions();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[1].size(), 10u) << "ten flats a question";
    EXPECT_EQ(questions[2].size(), 2u);
    std::vector<int> flats(12, 1);
    flats[4] = 2;
    EXPECT_EQ(Images(FForm->MonitorIMList), flats);

    // A reload shows the stored states.
    FForm->Lists().LoadDeviceLists();
    EXPECT_EQ(Images(FForm->MonitorDSList), (std::vector<int>{1, 2, 3, 3, 2}));

    // Cameras are asked one by one: one answers, one is not there.
    auto cam = StartSimDevice(UDPCmdTransfer(), 42);
    ASSERT_TRUE(cam);
    TSimIntercom camUnit(*cam);
    camUnit.AddIPUnit("QV-CAM1");
    AddRow("CAM1", "Lobby", cam->IP(), "CM-IPC", 0, "C0C0", QString());
    AddRow("CAM2", "Garage", "127.0.0.52", "CM-IPC", 0, "C0C0", QString());
    FForm->Lists().LoadDeviceLists();
    ASSERT_EQ(FForm->MonitorCameraList->Count(), 2);
    FForm->Btn_RefreshCamera->click();
    EXPECT_EQ(Images(FForm->MonitorCameraList), (std::vector<int>{1, 2}));
    EXPECT_EQ(DB().SQLValue("SELECT Online FROM DM_Device WHERE DeviceID = 'CAM2'", -1).toInt(), 2);
}

TEST_P(WardrunEventsTest, SnapshotListAndGalleryFollowEachOtherAndTheSlider)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    QTemporaryDir dir;
    const QDateTime at(QDate(2026, 3, 10), QTime(9, 0));
    for (int i = 0; i < 3; ++i) {
        QImage pic(352, 288, QImage::Format_RGB32);
        pic.fill(QColor::fromHsv(100 * i, 200, 200));
        const QString file = dir.filePath(QStringLiteral("cap%1.JPG").arg(i));
        ASSERT_TRUE(pic.save(file));
        FForm->Lists().SaveCap("127.0.0.12", ByteString("\xD0\xD0", 2), QStringLiteral("Gate %1").arg(i + 1),
                               at.addSecs(60 * i), file, "JPG");
    }
    TMyList *list = FForm->MyList_Cap;
    TMyImagePanel *gallery = FForm->CapViewPanel;
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(gallery->Count(), 0) << "new snapshots wait for the next load";
    FForm->ImgBtn_Capture->click();
    ASSERT_EQ(gallery->Count(), 3) << "the capture page loads them";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(gallery->Item(i)->Ref<TRecordItem>(), list->Item(i)->Ref<TRecordItem>());

    gallery->resize(800, 500);
    list->SetItemIndex(2);
    ASSERT_TRUE(gallery->Selected());
    EXPECT_EQ(gallery->Selected()->Ref<TRecordItem>(), list->Item(2)->Ref<TRecordItem>());
    const QPoint second = gallery->Gallery().ImageRect(1, gallery->GalleryScroll()).center();
    QTest::mouseClick(gallery, Qt::LeftButton, {}, second);
    EXPECT_EQ(list->ItemIndex(), 1);
    QTest::mouseDClick(gallery, Qt::LeftButton, {}, second);
    EXPECT_EQ(gallery->ViewType(), mipvtSingle);
    QTest::mouseDClick(gallery, Qt::LeftButton, {}, gallery->Single().PictureRect().center());
    EXPECT_EQ(gallery->ViewType(), mipvtGallery);

    // Picture and thumbnail widths follow the slider, which starts at 7.
    EXPECT_EQ(FForm->Slider_CapSize->value(), 7);
    const std::tuple<int, int, int> sizes[] = {{7, 184, 104}, {0, 72, 48}, {20, 392, 208}};
    for (const auto &[pos, picture, thumb] : sizes) {
        FForm->Slider_CapSize->setValue(pos);
        EXPECT_EQ(gallery->GalleryImageWidth(), picture) << pos;
        EXPECT_EQ(gallery->ThumbeImageWidth(), thumb) << pos;
    }

    // Records the list drops at its limit leave the gallery too.
    for (int i = 0; i < 1000; ++i) {
        auto r = std::make_unique<TRecordItem>();
        r->FDispAddr = "Gate";
        r->FMediaType = "JPG";
        FForm->Lists().AddCap(std::move(r));
    }
    EXPECT_EQ(list->Count(), 1000);
    EXPECT_EQ(gallery->Count(), 0);
}

TEST_P(WardrunEventsTest, TheMonitorIconsOfTheDeviceListsStartAndEndWatches)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TSimCallDevice &a = Station(1, false);
    TSimCallDevice &b = Station(2, false);
    Building("A", a.IP());
    Building("B", b.IP());
    DoorStationRow("A", 1, a.IP());
    DoorStationRow("B", 2, b.IP());
    FForm->CreateChannels();
    FForm->Lists().LoadDeviceLists();
    TMyList *list = FForm->MonitorDSList;
    ASSERT_EQ(list->Count(), 2);
    auto click = [&](int row) { emit list->ItemIconClick(list->Item(row), 2); };
    EXPECT_EQ(list->Item(0)->StateImageIndex2(), 8);

    click(0);
    EXPECT_EQ(Watched(), QStringList({a.IP()})) << "the selected tile, being idle";
    EXPECT_EQ(list->Item(0)->StateImageIndex2(), 7);
    click(1);
    EXPECT_EQ(Watched(), QStringList({a.IP(), b.IP()})) << "the first free tile, the selected one being busy";
    click(0);
    EXPECT_EQ(Watched(), QStringList({QString(), b.IP()}));
    EXPECT_EQ(list->Item(0)->StateImageIndex2(), 8);

    // A device in the console's call is not watched.
    TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    main->SetIP(a.IP());
    main->SetState(acsOutLinked);
    click(0);
    EXPECT_EQ(Watched(), QStringList({QString(), b.IP()}));
    EXPECT_EQ(GetWardrunTipForm()->Label_Tip->text(), APP_Wardrun_Tip_LineBusy);
}

TEST_P(WardrunEventsTest, TheDeviceListsMadeFromOneReadHoldWhatTheirOwnLoadersGive)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    auto set = [this](const QString &id, const char *column, const QVariant &value) {
        DB().ExecSQL(QStringLiteral("UPDATE DM_Device SET %1 = ? WHERE DeviceID = ?").arg(column),
                     {value, id});
    };
    // Door stations and monitors stored out of the order their lists show
    // them in (by index), a building that goes first by its IP, disabled
    // devices and parents, an extended monitor, this console and another.
    Building("A", "127.0.0.12");
    Building("B", "127.0.0.11");
    Building("C", "127.0.0.13");
    set("C", "Enabled", 0);  // its door station goes with it, the building choice keeps it
    DoorStationRow("C", 1, "127.0.0.13");
    for (int n : {3, 1, 2})
        DoorStationRow("A", n, "127.0.0.12");
    set("A-D2", "Enabled", 0);
    DoorStationRow("B", 1, "127.0.0.11");
    for (const char *room : {"0102", "0101", "0103"})
        MonitorRow("B", room, "127.0.0.11");
    set("B-M0103", "Enabled", 0);
    AddRow("B-M0101-X", "Flat 0101 study", "127.0.0.11", "IM", 2, "0111", "B-M0101");
    AddRow("B-M0103-X", "Flat 0103 study", "127.0.0.11", "IM", 2, "0113", "B-M0103");
    MonitorRow("A", "0201", "127.0.0.12");
    AddRow("G1", "Guard", "127.0.0.250", "GL", 0, "0000", QString());
    AddRow("P1", "This console", kPcIP, "PC", 0, "0000", QString());
    AddRow("P2", "Desk", "127.0.0.242", "PC", 0, "0000", QString());
    AddRow("K1", "Car park", "127.0.0.20", "CM-IPC", 0, "0000", QString());
    AddRow("K2", "Old camera", "127.0.0.21", "CM-IPC", 0, "0000", QString());
    set("K2", "Enabled", 0);
    set("G1", "Online", 2);
    DB().ExecSQL(QStringLiteral("UPDATE DM_Device SET DevIndex = 5"));
    set("A-D3", "DevIndex", 1);
    set("B-M0102", "DevIndex", 3);
    FForm->Lists().LoadDeviceLists();

    auto shown = [](const TMyList *list) {
        QStringList out;
        for (int i = 0; i < list->Count(); ++i) {
            const TDeviceItem &d = *list->Item(i)->Ref<const TMonitorDevItem>()->FDevItem;
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(d.FDeviceID, d.FParentName)
                       .arg(d.FOnline)
                       .arg(d.FDevIndex);
        }
        return out;
    };
    auto loaded = [](TDeviceNameList list) {
        QStringList out;
        for (int i = 0; i < list.Count(); ++i) {
            const TDeviceItem &d = *list.Items(i);
            if (d.FIP != kPcIP)  // shown in the header instead
                out << QStringLiteral("%1|%2|%3|%4")
                           .arg(d.FDeviceID, d.FParentName)
                           .arg(d.FOnline)
                           .arg(d.FDevIndex);
        }
        return out;
    };
    TDM_BizObject dm(&DB());
    EXPECT_EQ(shown(FForm->MonitorGLList), loaded(dm.LoadGLandPC()));
    EXPECT_EQ(shown(FForm->MonitorDSList), loaded(dm.LoadAllDSs(QString())));
    EXPECT_EQ(shown(FForm->MonitorCameraList), loaded(dm.LoadCamera()));
    QStringList buildings, tops;
    for (int i = 0; i < FForm->CB_BuildingList->count(); ++i)
        buildings << FForm->CB_BuildingList->itemText(i) + "|" +
                         FForm->CB_BuildingList->itemData(i).toString();
    const TDeviceNameList all = dm.LoadTopDeviceToList(true);
    for (int i = 0; i < all.Count(); ++i)
        if (all.Items(i)->FDeviceType == dtIPC_DS)
            tops << all.Items(i)->FDeviceName + "|" + all.Items(i)->FIP;
    EXPECT_EQ(buildings, tops);
    EXPECT_EQ(FForm->CB_BuildingList->currentData().toString(), "127.0.0.11");
    EXPECT_EQ(shown(FForm->MonitorIMList), loaded(dm.LoadIMs("127.0.0.11", QString())));
    // What those loaders give here.
    EXPECT_EQ(FForm->MonitorDSList->Count(), 3);
    EXPECT_EQ(shown(FForm->MonitorDSList).first().section('|', 0, 0), "B-D1");
    EXPECT_EQ(FForm->MonitorIMList->Count(), 3);
    EXPECT_EQ(buildings.size(), 3);
    // The project's devices: the enabled ones.
    const TDeviceNameList enabled = dm.LoadAllDev();
    for (int i = 0; i < enabled.Count(); ++i)
        EXPECT_TRUE(WardrunProjectDevices().FindByID(enabled.Items(i)->FDeviceID)) << i;
    for (const char *off : {"C", "A-D2", "B-M0103", "K2"})
        EXPECT_FALSE(WardrunProjectDevices().FindByID(off)) << off;
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
}

TEST_P(WardrunEventsTest, ShowIPRelabelsEveryDeviceListAtOnce)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    Building("A", "127.0.0.12");
    DoorStationRow("A", 1, "127.0.0.12");
    MonitorRow("A", "0101", "127.0.0.12");
    AddRow("G1", "Lobby desk", "127.0.0.244", "GL", 0, "0000", QString());
    AddRow("C1", "Car park", "127.0.0.20", "CM-IPC", 0, "0000", QString());
    FForm->Lists().LoadDeviceLists();
    const QList<TMyList *> lists = {FForm->MonitorGLList, FForm->MonitorDSList, FForm->MonitorIMList,
                                    FForm->MonitorCameraList};
    const QStringList ipNames = {"Lobby desk (127.0.0.244)", "Gate 1 (127.0.0.12)", "Flat 0101 (127.0.0.12)",
                                 "Car park (127.0.0.20)"};
    const QStringList names = {"Lobby desk", "Gate 1", "Flat 0101", "Car park"};
    for (int i = 0; i < lists.size(); ++i)
        ASSERT_EQ(Texts(lists[i]), QStringList{ipNames[i]}) << i;

    ChangeSettings([](TWardrunSettingForm &f) { f.chk_OSD_ShowIP->setChecked(false); });
    for (int i = 0; i < lists.size(); ++i)
        EXPECT_EQ(Texts(lists[i]), QStringList{names[i]}) << "relabelled at once, list " << i;
    ChangeSettings([](TWardrunSettingForm &f) { f.chk_OSD_ShowIP->setChecked(true); });
    for (int i = 0; i < lists.size(); ++i)
        EXPECT_EQ(Texts(lists[i]), QStringList{ipNames[i]}) << "and back, list " << i;
    EXPECT_TRUE(ui.BoxTexts().isEmpty()) << ui.BoxTexts().join('|').toStdString();
}

TEST_P(WardrunEventsTest, ADoubleClickedRecordingOpensInAFreeTileOrSelectsTheTileThatHasIt)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    QTemporaryDir dir;
    FForm->CreateChannels();
    TTilePane *pane = FForm->RecordPane();
    auto add = [&](const QString &file, const char *media) {
        auto r = std::make_unique<TRecordItem>();
        r->FRecordID = QString::fromLatin1(GetNextRecordKey());
        r->FDispAddr = "Gate 1";
        r->FFileName = file;
        r->FMediaType = media;
        FForm->Lists().AddRecord(std::move(r));
        return FForm->MyList_Record->Item(0);
    };
    FForm->OpenRecordEntry(add(dir.filePath("gone.avi"), "AV"));
    EXPECT_EQ(ui.BoxTexts(), QStringList({APP_Wardrun_Tip_MissFile}));

    QImage pic(352, 288, QImage::Format_RGB32);
    pic.fill(Qt::darkCyan);
    ASSERT_TRUE(pic.save(dir.filePath("a.JPG")));
    ASSERT_TRUE(pic.save(dir.filePath("b.JPG")));
    TMyListItem *a = add(dir.filePath("a.JPG"), "JPG");
    auto tile = [&](int k) { return qobject_cast<TWardrunRecordPlayFrame *>(pane->Tiles()[k - 1]); };
    FForm->OpenRecordEntry(a);
    EXPECT_EQ(tile(1)->State(), TRecordPlayState::rpsJPEG);
    pane->Select(tile(3));
    FForm->OpenRecordEntry(a);
    EXPECT_EQ(pane->Selected(), tile(1)) << "the tile that has it";
    EXPECT_TRUE(tile(3)->Idle());
    FForm->OpenRecordEntry(add(dir.filePath("b.JPG"), "JPG"));
    EXPECT_EQ(pane->Selected(), tile(2)) << "the first free tile, the selected one being busy";
    EXPECT_EQ(tile(2)->RecordItem()->FFileName, dir.filePath("b.JPG"));
}

// Pictures for a person to look at: only with QUORVIN_WARDRUN_SHOTS naming
// a folder (run under xvfb-run with xcb).
TEST_P(WardrunEventsTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("QUORVIN_WARDRUN_SHOTS");
    if (dir.isEmpty() || Engine() != TDbEngine::SQLite)
        GTEST_SKIP() << "QUORVIN_WARDRUN_SHOTS is not set";
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    WardrunSettings().AutoCollapsList = false;
    DB().ExecSQL("INSERT INTO DM_Device (DeviceID, DeviceName, IP, ModelID, DevLevel, Enabled, UnifyAddr) "
                 "VALUES ('DEV0000001', 'Gate <b>North</b>', '127.0.0.12', '0000000005', 0, 1, 'D0D0')");
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 6; ++i) {
        auto a = std::make_unique<TAlarmItem>();
        a->FAlarmTime = now.addSecs(-600 * (5 - i));
        a->FIP = i % 2 ? "127.0.0.12" : "127.0.0.13";
        a->FDevAddr = "D0D0";
        a->FIsAlarm = i % 3 != 2;
        a->FViewed = i > 2;
        a->FTip = true;
        a->FAlarmType =
            a->FIsAlarm ? APP_Wardrun_Label_AlarmType_EmergencyCall : APP_Wardrun_Label_FDEvent_TVRepair;
        a->FAlarmDesc = a->FAlarmType;
        Wardrun_BizObject().SaveAlarm(*a);
        FForm->Lists().AddAlarm(std::move(a));
    }
    for (int i = 0; i < 4; ++i) {
        auto c = std::make_unique<TCallListItem>();
        c->FCallDir = i % 2 ? cdCall : cdInComing;
        c->FMissed = i == 2;
        c->FDispName = QStringLiteral("012 Gate %1").arg(i + 1);
        c->FCallTime = now.addSecs(-300 * (3 - i));
        c->FStartTime = c->FCallTime;
        c->FEndTime = c->FCallTime.addSecs(75);
        FForm->Lists().AddCallList(std::move(c));
    }
    for (int i = 0; i < 5; ++i) {
        auto e = std::make_unique<TEventItem>();
        e->FIP = "127.0.0.12";
        e->FDevAddr = ByteString("\xD0\xD0", 2);
        e->FEventDesc = i == 4 ? "Link success" : "Dial,destination busy";
        e->FIsError = i != 4;
        e->FEventTime = now.addSecs(-60 * (4 - i));
        FForm->Lists().AddEvent(std::move(e));
    }
    FForm->LeftPanels[6]->show();
    FForm->resize(1280, 800);
    FForm->FormResize();
    for (int i : {4, 5, 6})
        FForm->LeftPanels[i]->SetCollaps(false);
    auto grab = [&](QWidget &w, const QString &name) {
        QApplication::processEvents();  // lay out and paint before the grab
        w.grab().save(dir + "/" + name + ".png");
    };
    grab(*FForm, "lists");
    TAlarmViewForm view(&DB());
    view.OpenAround(FForm->MonitorAlarmList->Item(1)->Ref<TAlarmItem>()->FAlarmID);
    view.show();
    grab(view, "alarmview");
    TWardrunRecordFilterForm filter(&DB());
    TRecordFilter f;
    f.StartDate = QDate(2026, 3, 10);
    f.EndDate = QDate(2026, 3, 11);
    f.EndTime = QTime(18, 30);
    filter.SetRecordFilter(f);
    filter.show();
    grab(filter, "recordfilter");

    // The capture page's gallery, and the monitor page during the aging test.
    FForm->LeftPanels[6]->hide();
    for (int i : {4, 5})
        FForm->LeftPanels[i]->SetCollaps(true);
    QTemporaryDir pics;
    const QDateTime at = QDateTime::currentDateTime();
    for (int i = 0; i < 7; ++i) {
        QImage pic(704, 572, QImage::Format_RGB32);
        pic.fill(QColor::fromHsv(40 * i, 120, 150));
        QPainter p(&pic);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(90);
        p.setFont(f);
        p.drawText(pic.rect(), Qt::AlignCenter, QStringLiteral("Gate %1").arg(i % 3 + 1));
        p.end();
        const QString file = pics.filePath(QStringLiteral("cap%1.JPG").arg(i));
        ASSERT_TRUE(pic.save(file));
        FForm->Lists().SaveCap("127.0.0.12", ByteString("\xD0\xD0", 2),
                               QStringLiteral("012 Gate %1").arg(i % 3 + 1), at.addSecs(-90 * i), file,
                               "JPG");
    }
    FForm->ShowPage(2);
    FForm->FormResize();
    FForm->Lists().LoadCapList();
    FForm->MyList_Cap->SetItemIndex(2);
    grab(*FForm, "capture-gallery");

    // The record page at the window's first size: the play bar's row.
    FForm->ShowPage(1);
    FForm->FormResize();
    grab(*FForm, "record-page");

    // The twelve stations' blocks take the gate's address among theirs: a
    // top device's address is one device's only.
    DB().ExecSQL("DELETE FROM DM_Device WHERE DeviceID = 'DEV0000001'");
    std::vector<TSimCallDevice *> stations;
    for (int n = 1; n <= 12; ++n) {
        stations.push_back(&Station(n, false));
        const QString id = QStringLiteral("B%1").arg(n);
        Building(id, stations.back()->IP());
        DoorStationRow(id, n, stations.back()->IP());
    }
    FForm->CreateChannels();
    FForm->Lists().LoadDeviceLists();
    FForm->ShowPage(0);
    FForm->LeftPanels[1]->SetCollaps(false);
    FForm->FormResize();
    FForm->Aging().StartWaitMs = 20;
    FForm->Btn_AgingTest->click();
    Pump([&] { return stations.back()->State().Requests[TSimCallOp::Mon] == 1; });
    grab(*FForm, "monitor-aging");
    FForm->Btn_AgingTest->click();
}

// A door station's name and address fit the DS list when the column has
// the room: the list reaches the column's right edge, the thin scroll bar
// lies left of the panels, and the row is drawn whole.
TEST_P(WardrunEventsTest, TheDeviceListsTakeTheColumnsWidth)
{
    Building("B1", "127.0.53.101");
    AddRow("B1-D1", "Video DS1", "127.0.53.101", "DS", 1, "D0D0", "B1");
    FForm->resize(1280, 800);
    FForm->Lists().LoadDeviceLists();
    FForm->ShowPage(0);
    FForm->LeftPanels[1]->SetCollaps(false);
    FForm->FormResize();
    (void)FForm->grab();  // lays the window out as a shown one is
    TMyList *list = FForm->MonitorDSList;
    ASSERT_EQ(list->Count(), 1);
    ASSERT_EQ(list->Item(0)->Text(), "Video DS1 (127.0.53.101)");
    const QWidget *column = FForm->MonitorLeftScrollbar->parentWidget();
    const QRect inColumn(list->mapTo(column, QPoint()), list->size());
    EXPECT_GE(inColumn.right(), column->width() - 3) << "no strip left beside the list";
    EXPECT_LE(FForm->MonitorLeftScrollbar->geometry().right(),
              FForm->LeftPanels[1]->mapTo(column, QPoint()).x());
    EXPECT_LE(list->Item(0)->GetItemWidth(), list->width()) << "the row fits: drawn without an ellipsis";
    if (const QString dir = qEnvironmentVariable("QUORVIN_WARDRUN_SHOTS"); !dir.isEmpty())
        FForm->grab().save(dir + QStringLiteral("/ds-list.png"));
}

INSTANTIATE_TEST_SUITE_P(Engines, WardrunEventsTest, QUORVIN_DB_ENGINES, DbEngineName);

// ---- without a database

TEST(WardrunListsTest, TheEventListKeepsTheNewest500)
{
    TWardrunMainForm form;
    for (int i = 0; i < 501; ++i) {
        auto e = std::make_unique<TEventItem>();
        e->FIP = "127.0.0.2";
        e->FDevAddr = i == 500 ? ByteString("\xD0\x01", 2) : ByteString();
        e->FEventDesc = QString::number(i);
        e->FEventTime = QDateTime::currentDateTime();
        e->FIsError = i == 500;
        form.Lists().AddEvent(std::move(e));
    }
    ASSERT_EQ(form.MonitorEventList->Count(), 500);
    auto *newest = static_cast<TMyListMultiLineItem *>(form.MonitorEventList->Item(0));
    auto *oldest = form.MonitorEventList->Item(499)->Ref<TEventItem>();
    EXPECT_EQ(newest->Title(), "127.0.0.2-D001");
    EXPECT_EQ(newest->ImageIndex(), 0) << "an error event";
    EXPECT_EQ(form.MonitorEventList->Selected(), newest);
    EXPECT_EQ(static_cast<TMyListMultiLineItem *>(form.MonitorEventList->Item(1))->Title(), "127.0.0.2");
    EXPECT_EQ(oldest->FEventDesc, "1") << "the first one went";
}

// Every picture of a device entry (its online state and its call and
// monitor buttons) stays in sight on the selected row's colour.
TEST(WardrunListsTest, TheSelectedRowsPicturesStandOutFromItsColour)
{
    TWardrunMainForm form;
    // A list of its own with the door-station list's pictures and colours,
    // out of the collapsed panel's layout.
    TMyList alone;
    TMyList *list = &alone;
    list->SetImages(form.MonitorDSList->Images());
    list->SetStateImages(form.MonitorDSList->StateImages());
    list->SetColor(form.MonitorDSList->Color());
    list->SetSelectedColor(form.MonitorDSList->SelectedColor());
    list->SetItemHeight(form.MonitorDSList->ItemHeight());
    list->resize(240, 200);
    TMyListItem *entry = list->Add(QString());  // no text: the pictures alone
    list->SetSelected(entry);
    const QColor back = list->SelectedColor();
    const int count = list->StateImages()->Count();
    ASSERT_EQ(count, 9);
    for (int icon = 0; icon < count; ++icon) {
        entry->SetStateImageIndex(icon);
        // Inside the outline: where the row's pictures lie.
        const QImage row = list->grab(QRect(2, 2, 60, list->ItemHeight() - 4)).toImage();
        int standOut = 0;
        for (int y = 0; y < row.height(); ++y)
            for (int x = 0; x < row.width(); ++x) {
                const QColor c = row.pixelColor(x, y);
                const int dr = c.red() - back.red(), dg = c.green() - back.green(),
                          db = c.blue() - back.blue();
                standOut += dr * dr + dg * dg + db * db > 100 * 100;
            }
        EXPECT_GE(standOut, 12) << "picture " << icon << " on the selected row";
    }
}

TEST(WardrunListsTest, ASplitterFollowsEachExpandedPanel)
{
    TWardrunWindowServices start;
    start.Settings = TWardrunSettings();
    start.Settings->AutoCollapsList = false;
    TWardrunWindowServicesScope scope(std::move(start));
    TWardrunMainForm form;
    form.resize(1280, 800);
    form.FormResize();
    form.LeftPanels[1]->SetCollaps(false);
    form.LeftPanels[4]->SetCollaps(false);
    for (int i = 0; i < form.LeftPanels.size(); ++i) {
        const bool expanded = !form.LeftPanels[i]->Collaps() && !form.LeftPanels[i]->isHidden();
        EXPECT_EQ(form.LeftSplitters[i]->isVisibleTo(&form), expanded) << i;
        if (expanded) {
            EXPECT_EQ(form.LeftSplitters[i]->y(), form.LeftPanels[i]->geometry().bottom() + 1) << i;
        }
    }
    EXPECT_EQ(form.LeftPanels[2]->y(), form.LeftSplitters[1]->geometry().bottom() + 1);
    form.LeftPanels[1]->SetCollaps(true);
    EXPECT_FALSE(form.LeftSplitters[1]->isVisibleTo(&form));
    EXPECT_EQ(form.LeftPanels[2]->y(), form.LeftPanels[1]->geometry().bottom() + 1);
}

// The record page's playback control panel is the control bar's width less
// 30 pixels; its play bar fills it up to 10 pixels from its right end, wide
// enough for every time label, and every button stays whole in the bar.
TEST(WardrunListsTest, ThePlayBarFillsThePlaybackControlPanel)
{
    TWardrunMainForm form;
    form.ShowPage(1);
    for (const QSize size : {QSize(1280, 800), QSize(900, 600), QSize(1600, 1000)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        form.resize(size);
        form.FormResize();
        (void)form.grab();  // lays the window out as a shown one is
        const TMyPlayControlBar *bar = form.RecordPlayBar;
        const QWidget *panel = bar->parentWidget();
        const QWidget *bottom = panel->parentWidget();
        EXPECT_EQ(panel->width(), bottom->width() - 30);
        EXPECT_EQ(panel->width() - (bar->geometry().right() + 1), 10);
        EXPECT_TRUE(QRect(QPoint(), bottom->size()).contains(panel->geometry()));
        for (const QToolButton *b : panel->findChildren<QToolButton *>())
            if (b->isVisibleTo(panel)) {
                EXPECT_TRUE(QRect(QPoint(), panel->size()).contains(b->geometry()))
                    << b->text().toStdString();
                EXPECT_FALSE(b->geometry().intersects(bar->geometry())) << b->text().toStdString();
            }
        if (size.width() >= 1280) {
            const auto shown =
                bar->Geometry().LabelRects(QFontMetrics(bar->LabelFont()), bar->SagLableList());
            EXPECT_EQ(int(shown.size()), bar->SagLableList().size()) << bar->width() << " px";
        }
    }
}

// ---- list reloads, the insert filters, the header counters and the dial pad's unlock

TEST_P(WardrunEventsTest, AReloadKeepsAWatchAndEachSearchReloadsOnlyItsOwnList)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TSimCallDevice &a = Station(1, false);
    Building("A", a.IP());
    Building("B", "127.0.0.22");
    DoorStationRow("A", 1, a.IP());
    DoorStationRow("A", 2, a.IP());
    MonitorRow("A", "0101", a.IP());
    MonitorRow("A", "0102", a.IP());
    MonitorRow("B", "0201", "127.0.0.22");
    AddRow("GU1", "Guard", "127.0.0.250", "GL", 0, "0000", QString());
    AddRow("CAM1", "Lobby", "127.0.0.42", "CM-IPC", 0, "C0C0", QString());
    FForm->CreateChannels();
    FForm->Lists().LoadDeviceLists();
    TMyList *ds = FForm->MonitorDSList;
    TMyList *const lists[] = {FForm->MonitorGLList, ds, FForm->MonitorIMList, FForm->MonitorCameraList};
    for (TMyList *l : lists)
        ASSERT_GT(l->Count(), 0);

    // A watched station shows 7 after its list reloads, and its click ends the watch.
    emit ds->ItemIconClick(ds->Item(0), 2);
    ASSERT_EQ(Watched(), QStringList({a.IP()}));
    QTest::keyClicks(FForm->Edit_DSSearch, "1");
    ASSERT_EQ(ds->Count(), 1);
    EXPECT_EQ(ds->Item(0)->StateImageIndex2(), 7);
    emit ds->ItemIconClick(ds->Item(0), 2);
    EXPECT_EQ(Watched(), QStringList());
    EXPECT_NE(GetWardrunTipForm()->Label_Tip->text(), APP_Wardrun_Tip_LineBusy);
    // Likewise a station in the console's call keeps its call icon.
    auto device = [](TMyList *l) { return l->Item(0)->Ref<TMonitorDevItem>()->FDevItem.get(); };
    TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    main->SetIP(a.IP());
    main->SetDevAddr(device(ds)->GetUnifyAddr2());
    main->SetItemType(actCall);
    main->SetState(acsTalk);
    QTest::keyClick(FForm->Edit_DSSearch, Qt::Key_Backspace);
    ASSERT_EQ(ds->Count(), 2);
    EXPECT_EQ(ds->Item(0)->StateImageIndex(), 5);
    main->SetState(acsNone);

    // First icons as a running call or watch leaves them (5, and 7 for the
    // camera); a list that reloads goes back to 6 (8).
    auto mark = [&] {
        for (TMyList *l : {lists[0], lists[1], lists[2]})
            FForm->Lists().UpdateCallState(device(l)->FIP, device(l)->GetUnifyAddr2(), acsTalk);
        FForm->Lists().UpdateDSMonState(device(lists[3])->FIP, device(lists[3])->GetUnifyAddr2(), acsTalk);
    };
    auto icons = [&] {
        std::vector<int> out;
        for (TMyList *l : lists)
            out.push_back(l->Item(0)->StateImageIndex());
        return out;
    };
    struct Case {
        const char *What;
        std::function<void()> Do;
        std::vector<int> Icons;
        int DoorStations, Monitors;
    };
    const Case cases[] = {
        {"door-station search", [&] { QTest::keyClick(FForm->Edit_DSSearch, '2'); }, {5, 6, 5, 7}, 1, 2},
        {"indoor-monitor search", [&] { QTest::keyClick(FForm->Edit_IMSearch, '2'); }, {5, 5, 6, 7}, 1, 1},
        {"building choice", [&] { FForm->CB_BuildingList->setCurrentIndex(1); }, {5, 5, 6, 7}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        mark();
        ASSERT_EQ(icons(), (std::vector<int>{5, 5, 5, 7}));
        c.Do();
        EXPECT_EQ(icons(), c.Icons);
        EXPECT_EQ(ds->Count(), c.DoorStations);
        EXPECT_EQ(FForm->MonitorIMList->Count(), c.Monitors);
    }
    EXPECT_EQ(FForm->Edit_IMSearch->text(), "") << "a building choice empties the search";
    EXPECT_EQ(device(FForm->MonitorIMList)->FDeviceName, "Flat 0201");
}

TEST_P(WardrunEventsTest, APressedFilterKeepsANewEntryOutOfTheListButNotOutOfTheDatabase)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TMyList *calls = FForm->MonitorCallList;
    // Buttons: 1 "Calls", 2 "Incomings", 3 "Missed calls".
    struct Case {
        int Button;
        TWardrunCallDirection Dir;
        bool Missed, Listed;
    };
    const Case cases[] = {
        {1, acdCallIn, false, false}, {1, acdCallOut, false, true}, {2, acdCallIn, true, false},
        {2, acdCallIn, false, true},  {3, acdCallIn, false, false}, {3, acdCallIn, true, true},
    };
    const QDateTime now = QDateTime::currentDateTime();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "button " << c.Button << " dir " << c.Dir << " missed " << c.Missed);
        FForm->CallListButtons[c.Button]->click();
        const int shown = calls->Count(), stored = Count("Wardrun_Call");
        TWardrunCallItem item;
        item.SetIP("127.0.0.12");
        item.SetDevAddr(ByteString("\xD0\xD0", 2));
        item.SetDirection(c.Dir);
        item.SetCallTime(now);
        item.SetStartTime(now);
        item.SetEndTime(now.addSecs(30));
        c.Missed ? FForm->Lists().RecordMissCall(item) : FForm->Lists().RecordCall(item);
        // Listed at once, stored by the pump's store thread.
        EXPECT_EQ(calls->Count(), shown + (c.Listed ? 1 : 0));
        EXPECT_TRUE(WaitUntil([&] { return Count("Wardrun_Call") == stored + 1; }, 30s));
    }

    // "Unview alarms": a new alarm goes to the top, an event does not.
    FForm->AlarmListButtons[3]->click();
    for (bool isAlarm : {true, false}) {
        auto a = std::make_unique<TAlarmItem>();
        a->FIP = "127.0.0.12";
        a->FDevAddr = "D0D0";
        a->FIsAlarm = isAlarm;
        a->FAlarmDesc = isAlarm ? "alarm" : "event";
        a->FAlarmTime = now;
        FForm->Lists().AddAlarm(std::move(a));
    }
    ASSERT_EQ(FForm->MonitorAlarmList->Count(), 1);
    EXPECT_EQ(FForm->MonitorAlarmList->Item(0)->Ref<TAlarmItem>()->FAlarmDesc, "alarm");
}

TEST_P(WardrunEventsTest, ARecordingsIconFollowsItsMediaTypeWhenInsertedAndLoaded)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    const QDateTime at(QDate(2026, 3, 10), QTime(9, 0));
    QTemporaryDir files;
    int minute = 0;
    for (const char *media : {"Audio", "Video", "AV"})
        FForm->Lists().SaveRecord("127.0.0.12", ByteString("\xD0\xD0", 2), "Gate 1",
                                  at.addSecs(60 * minute++), files.filePath("x.avi"), media);
    EXPECT_EQ(Images(FForm->MyList_Record), (std::vector<int>{2, 1, 0}));
    FForm->Lists().LoadRecordList("ALL");
    EXPECT_EQ(Images(FForm->MyList_Record), (std::vector<int>{2, 1, 0}));
    // The pictures are the recordings' own: a recorded call is not shown
    // as a missed call nor a monitor recording as an incoming one.
    const TMyImageList *records = FForm->MyList_Record->Images();
    const TMyImageList *calls = FForm->MonitorCallList->Images();
    ASSERT_TRUE(records && calls);
    ASSERT_EQ(records->Count(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < calls->Count(); ++c)
            EXPECT_NE(records->Image(r).toImage(), calls->Image(c).toImage())
                << r << " looks like call picture " << c;
}

TEST_P(WardrunEventsTest, ClickingAHeaderCounterOpensItsListFilteredAndClearsTheCount)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    WardrunSettings().AutoCollapsList = false;
    auto alarm = std::make_unique<TAlarmItem>();
    alarm->FIP = "127.0.0.12";
    alarm->FDevAddr = "D0D0";
    alarm->FIsAlarm = true;
    alarm->FTip = true;
    alarm->FAlarmTime = QDateTime::currentDateTime();
    Wardrun_BizObject().SaveAlarm(*alarm);
    FForm->Lists().AddAlarm(std::move(alarm));
    TWardrunCallItem missed;
    missed.SetIP("127.0.0.12");
    missed.SetDevAddr(ByteString("\xD0\xD0", 2));
    missed.SetStartTime(QDateTime::currentDateTime());
    FForm->Lists().RecordMissCall(missed);
    // Two calls, one an answered one: "Missed calls" must leave it out.
    FForm->Lists().RecordCall(missed);
    // The list that the click loads shows them once the store has them.
    ASSERT_TRUE(WaitUntil([&] { return Count("Wardrun_Call") == 2; }, 30s));
    ASSERT_EQ(FForm->Lists().AlarmCount(), 1);
    ASSERT_EQ(FForm->Lists().MissIncomingCount(), 1);

    struct Case {
        QLabel *Label;
        int Panel;
        QToolButton *Button;
        TMyList *List;
        std::function<int()> Counter;
    };
    const Case cases[] = {
        {FForm->Label_UnviewAlarmCount, 5, FForm->AlarmListButtons[1], FForm->MonitorAlarmList,
         [&] { return FForm->Lists().AlarmCount(); }},
        {FForm->Label_MissIncommingCount, 4, FForm->CallListButtons[3], FForm->MonitorCallList,
         [&] { return FForm->Lists().MissIncomingCount(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Panel);
        FForm->LeftPanels[c.Panel]->SetCollaps(true);
        if (c.Label->isHidden())
            FForm->TipTimerTimer();  // the blink shows the label
        ASSERT_FALSE(c.Label->isHidden());
        QTest::mouseClick(c.Label, Qt::LeftButton);
        EXPECT_FALSE(FForm->LeftPanels[c.Panel]->Collaps());
        EXPECT_TRUE(c.Button->isChecked());
        EXPECT_EQ(c.List->Count(), 1);
        EXPECT_EQ(c.Counter(), 0);
        FForm->TipTimerTimer();
        FForm->TipTimerTimer();
        EXPECT_TRUE(c.Label->isHidden()) << "the blink has stopped";
    }
}

namespace {

// The main window with the real dial pad behind its button.
class TPadMainForm : public TCountingMainForm {
public:
    void RunInputForm() { TWardrunMainForm::OpenInputForm(); }
};

}  // namespace

TEST_P(WardrunEventsTest, TheDialPadsSecondUnlockOpensLockTwoOfTheDevice)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TSimCallDevice &ds = Station(1);
    FForm.reset();
    auto *form = new TPadMainForm;
    FForm.reset(form);
    QTimer::singleShot(0, form, [&] {
        ASSERT_NE(form->FInputForm, nullptr);
        for (QChar k : QString("12"))
            form->FInputForm->KeyPress(k);
        form->FInputForm->Action(TInputResult::irUnlock2);
    });
    form->RunInputForm();
    EXPECT_EQ(ds.State().LocksOpened, std::vector<int>{2});
    EXPECT_EQ(GetWardrunTipForm()->Label_Tip->text(), APP_Wardrun_Tip_UnLockSucc);
    EXPECT_EQ(form->FInputForm, nullptr);
}

TEST(WardrunListsTest, AnErrorEventShowsARedIconOfItsOwn)
{
    TWardrunMainForm form;
    TMyImageList *events = form.MonitorEventList->Images();
    ASSERT_NE(events, form.MonitorCallList->Images());
    const QImage error = events->Image(0).toImage();
    int red = 0, other = 0;
    for (int y = 0; y < error.height(); ++y)
        for (int x = 0; x < error.width(); ++x)
            // The dark rim that every list picture has aside.
            if (const QColor c = error.pixelColor(x, y); c.alpha() > 128 && c.value() >= 60)
                ++(c.red() > 2 * std::max(c.green(), c.blue()) ? red : other);
    EXPECT_GT(red, 0);
    EXPECT_EQ(other, 0);
}
