// The device console and the automatic event upload, offscreen, on both
// engines, against simulated access controllers on loopback: the counters a
// controller reports beside the database's, the download to all controllers
// with its summary, and the upload cycle over two controllers.
#include "keyloft_test_env.h"

#include "access_strings.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dwautouploadeventsform.h"
#include "dwcmdsender.h"
#include "dwdataparse.h"
#include "dwdeviceconsoleform.h"
#include "sysdataclear.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {
int Requests(const TSimController &c, uint8_t sub)
{
    const auto s = c.Ctl->State();
    const auto it = s.Requests.find(sub);
    return it == s.Requests.end() ? 0 : it->second;
}

QString CardNo(int n)
{
    return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
}
}  // namespace

class DeviceConsoleTest : public KeyloftTest {
protected:
    // A user card of room 0101 authorised on the controller; downloaded
    // cards are put on the simulated controller as well.
    void Authorise(const TSimController &c, int n, bool downloaded)
    {
        TDW_BizObject &biz = DW_BizObject();
        if (!biz.CheckCardNoExists(CardNo(n), QString())) {
            ASSERT_TRUE(biz.NewUserCard(CardNo(n), QStringLiteral("Holder %1").arg(n), QString(),
                                        QStringLiteral("0101")));
        }
        ASSERT_TRUE(biz.AddCardDevice(CardNo(n), c.DeviceID));
        if (downloaded) {
            ASSERT_TRUE(DWCmdSender().DownloadOneCard(c.IP(), "0", 0x40, CardNo(n), QStringLiteral("0101")));
            biz.UpdateCardDownLoad(CardNo(n), c.DeviceID);
        }
        biz.UpdateDeviceCardDownLoadState(c.DeviceID);
    }
    static void AddEvents(TSimController &c, int first, int count)
    {
        for (int i = first; i < first + count; ++i)
            c.Ctl->AddStoredEvent(uint32_t(500000 + i), 0x0101, true, 3, 1 + i / 1440, (i / 60) % 24, i % 60);
    }
};

TEST_P(DeviceConsoleTest, ShowsTheControllersCountersBesideTheDatabasesAndStoresThem)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby");
    for (int n = 1; n <= 3; ++n)
        Authorise(gate, n, true);
    Authorise(gate, 4, false);
    gate.Ctl->AddLocalCard(9001, 0x0202);
    gate.Ctl->AddLocalCard(9002, 0x0203);
    AddEvents(gate, 0, 5);
    // A registered controller that nobody answers for.
    const QString away = RegisterDevice("003", "Away", "127.0.0.239");

    TDW_DeviceConsoleForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Device Console"));
    EXPECT_EQ(form.Query_Device->RecordCount(), 3);
    ASSERT_TRUE(form.Locate(gate.DeviceID));
    form.RefreshDevice();
    const struct {
        QLabel *Label;
        const char *Text;
    } shown[] = {{form.Label_DeviceName, "Gate"},    {form.Label_ValidCard, "5"},
                 {form.Label_UnsortCards, "2"},      {form.Label_UnregisterCards, "2"},
                 {form.Label_NewEvent, "5"},         {form.Label_DownloadedCards, "3"},
                 {form.Label_NotDownloadCards, "1"}, {form.Label_EventRecord, "0"}};
    for (const auto &s : shown)
        EXPECT_EQ(s.Label->text(), QLatin1String(s.Text)) << s.Label->objectName().toStdString();
    // What the controller reported is in the database now, its passwords are not.
    EXPECT_EQ(Rows("SELECT CardCount_Total FROM DW_Device WHERE DeviceID = ?", {gate.DeviceID}), 5);
    EXPECT_EQ(Rows("SELECT CardCount_AddFromDS FROM DW_Device WHERE DeviceID = ?", {gate.DeviceID}), 2);
    EXPECT_EQ(Rows("SELECT EventCount_UnUpLoaded FROM DW_Device WHERE DeviceID = ?", {gate.DeviceID}), 5);
    EXPECT_EQ(Rows("SELECT Online FROM DW_Device WHERE DeviceID = ?", {gate.DeviceID}), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device WHERE Password IS NOT NULL OR OpenPass1 IS NOT NULL"), 0);
    for (QPushButton *b : {form.Btn_ViewDeviceCards, form.Btn_ProcessUnRegisterCards, form.Btn_UploadEvent,
                           form.Btn_ViewDBCards_Downloaded, form.Btn_ViewDBCards_UnDownloaded,
                           form.Btn_DownloadCard, form.Btn_ViewProperty})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(form.Btn_OptiDownload->isEnabled());
    EXPECT_FALSE(form.Btn_ViewDBEvent->isEnabled());
    // The card-file buttons come with their windows, which the program has.
    EXPECT_FALSE(form.Btn_ImportCards->isHidden());

    // The property window reads the controller's clock and shows it in the
    // regional formats (mm-dd-yyyy HH:mm:ss).
    OnModal = [](QDialog &d) {
        auto &p = dynamic_cast<TDW_DevicePropertyForm &>(d);
        EXPECT_EQ(p.Label_HDVer->text(), QStringLiteral("SIM-HW-0001"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                        .match(p.Label_Timer->text())
                        .hasMatch())
            << p.Label_Timer->text().toStdString();
        return 0;
    };
    form.ViewProperty();
    EXPECT_EQ(Opened, QStringList{"TDW_DevicePropertyForm"});

    // Events stored for it count in the database's column once it is refreshed.
    TDRPassEventList events{new TDRPassEventItem{"00000001", "0101", true, QDateTime::currentDateTime()}};
    DW_BizObject().SaveEvent(gate.DeviceID, events, false);
    qDeleteAll(events);
    form.RefreshDevice();
    EXPECT_EQ(form.Label_EventRecord->text(), QStringLiteral("1"));
    EXPECT_TRUE(form.Btn_ViewDBEvent->isEnabled());

    // An absent controller: its state is recorded, its counters stay "-",
    // and nothing that needs it can be started.
    ASSERT_TRUE(form.Locate(away));
    form.RefreshDevice();
    EXPECT_EQ(Rows("SELECT Online FROM DW_Device WHERE DeviceID = ?", {away}), 2);
    EXPECT_EQ(form.Label_ValidCard->text(), QStringLiteral("-"));
    for (QPushButton *b :
         {form.Btn_ViewDeviceCards, form.Btn_UploadEvent, form.Btn_Refresh, form.Btn_DownloadALL})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(form.Btn_AuthorizeCards->isEnabled());

    // Selecting a row refreshes it once, on the next timer tick.
    const int before = Requests(lobby, 0xA9);
    ASSERT_TRUE(form.Locate(lobby.DeviceID));
    form.RefreshTimerTimer();
    form.RefreshTimerTimer();
    EXPECT_EQ(Requests(lobby, 0xA9) - before, 1);
    EXPECT_EQ(form.Label_DeviceName->text(), QStringLiteral("Lobby"));
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
}

TEST_P(DeviceConsoleTest, WithoutControllersEverythingIsOffAndCountsAreDashes)
{
    TDW_DeviceConsoleForm form;
    for (QLabel *l : {form.Label_ValidCard, form.Label_NewEvent, form.Label_EventRecord})
        EXPECT_EQ(l->text(), QStringLiteral("-"));
    EXPECT_TRUE(form.Label_DeviceName->text().isEmpty());
    for (QPushButton *b : form.findChildren<QPushButton *>())
        if (b != form.Btn_Configure && b != form.Btn_Close) {
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        }
    form.RefreshAllDevices();
    form.Btn_DownloadAllDeviceClick();
    EXPECT_TRUE(UI.Boxes.isEmpty());

    // The two counter groups' buttons stand in the same columns.
    form.show();
    QCoreApplication::processEvents();  // lays the window out
    const auto left = [&](QWidget *w) { return w->mapTo(&form, QPoint(0, 0)).x(); };
    EXPECT_EQ(left(form.Btn_ViewDeviceCards), left(form.Btn_ViewDBCards_Downloaded));
    EXPECT_EQ(left(form.Btn_UploadEvent), left(form.Btn_ViewDBEvent));
}

TEST_P(DeviceConsoleTest, UtilitiesNameTheirButtons)
{
    KeyloftWindows() = {};
    RegisterKeyloftWindows();
    TDW_DeviceConsoleForm form;
    form.show();
    QCoreApplication::processEvents();  // lays the window out
    const struct {
        const char *Label;
        QPushButton *Button;
        const char *Text;
    } cases[] = {
        {"Label_PExportCards", form.Btn_ExportCards, "Export device cards to file"},
        {"Label_PAuthorizeCards", form.Btn_AuthorizeCards, "Add exists cards to this device"},
        {"Label_PImportCards", form.Btn_ImportCards, "Import cards from file to device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QLabel *l = form.GB_Utilities->findChild<QLabel *>(QLatin1String(c.Label));
        ASSERT_TRUE(l);
        EXPECT_EQ(l->text(), QLatin1String(c.Text));
        EXPECT_TRUE(l->isVisible());
        EXPECT_TRUE(c.Button->isVisible());
        EXPECT_LE(std::abs(l->geometry().center().y() - c.Button->geometry().center().y()), 2);
    }
}

TEST_P(DeviceConsoleTest, DownloadAllNamesEveryControllerThatFailed)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby");
    RegisterDevice("003", "Away", "127.0.0.239");
    Authorise(gate, 1, false);
    Authorise(gate, 2, false);
    Authorise(lobby, 3, false);
    lobby.Ctl->SetReturnCode(0x31, 0xA0);  // refuses every card

    TDW_DeviceConsoleForm form;
    form.Btn_DownloadAllDeviceClick();
    EXPECT_EQ(gate.Ctl->CardLines(), (QStringList{CardNo(1) + "=0101", CardNo(2) + "=0101"}));
    EXPECT_TRUE(lobby.Ctl->CardLines().isEmpty());
    ASSERT_FALSE(UI.Boxes.isEmpty());
    const auto &summary = UI.Boxes.last();
    EXPECT_EQ(summary.Icon, TMsgIcon::Error);
    EXPECT_EQ(summary.Text, QStringLiteral("Failed download to these devices:\n"
                                           "Lobby (%1): Failed download the cards to device!\n"
                                           "Away (127.0.0.239): This device is not online!")
                                .arg(lobby.IP()));

    // Everything sent: the plain success.
    lobby.Ctl->SetReturnCode(0x30, 0xA0);
    Conn().ExecSQL("DELETE FROM DW_Device WHERE DeviceNo = '003'");
    TDW_DeviceConsoleForm again;
    UI.Boxes.clear();
    again.Btn_DownloadAllDeviceClick();
    EXPECT_EQ(BoxTexts(), (QStringList{"There is no cards to download.", "Succeed download to all devices"}));
    EXPECT_EQ(lobby.Ctl->CardLines(), QStringList{CardNo(3) + "=0101"});
}

// ---- automatic upload ---------------------------------------------------------------

class AutoUploadTest : public DeviceConsoleTest {
protected:
    qint64 Clock = 1000;
    void Attach(TDW_AutoUploadEventsForm &form)
    {
        form.Now = [this] { return Clock; };
    }
    // Visits until the cycle has gone round `cycles` times.
    static void Cycles(TDW_AutoUploadEventsForm &form, int cycles)
    {
        for (int guard = 0; guard < 1000 && cycles > 0; ++guard) {
            form.CheckDevice();
            if (form.FCurrCheckIndex == 0)
                --cycles;
        }
    }
    QString Cell(TDW_AutoUploadEventsForm &form, int row, const char *field)
    {
        const TDataSetTableModel &m = *form.GridModel;
        return m.index(row, m.ColumnOfField(QLatin1String(field))).data().toString();
    }
};

TEST_P(AutoUploadTest, CollectsEventsPushedIntoTwoControllersWhileItRunsEachOnce)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby");
    AddEvents(gate, 0, 45);
    TDW_AutoUploadEventsForm form;
    Attach(form);
    ASSERT_EQ(form.FCheckList.size(), 2);

    // Gate reports 45 and is read 20, 20, 5 on three visits, Lobby visited in between.
    QStringList pending, uploaded;
    for (int visit = 0; visit < 8; ++visit) {
        form.CheckDevice();
        pending << Cell(form, 0, "EventCount_UnUpLoaded");
        uploaded << Cell(form, 0, "EventCount_UpLoaded");
    }
    pending.removeDuplicates();
    uploaded.removeDuplicates();
    EXPECT_EQ(pending, (QStringList{"45", "25", "5", "0"}));
    EXPECT_EQ(uploaded, (QStringList{"0", "20", "40"}));
    EXPECT_EQ(form.FCheckList[0].FOnline, 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE DeviceID = ?", {gate.DeviceID}), 45);

    // New events while it runs: found after each controller's rest.
    AddEvents(gate, 100, 7);
    AddEvents(lobby, 200, 23);
    Cycles(form, 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord"), 45);  // both still resting
    Clock += form.RestMs() + 1;
    Cycles(form, 3);
    AddEvents(lobby, 300, 2);
    Clock += form.RestMs() + 1;
    Cycles(form, 3);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE DeviceID = ?", {gate.DeviceID}), 52);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE DeviceID = ?", {lobby.DeviceID}), 25);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM (SELECT DeviceID, CardNo, PassTime FROM DW_PassRecord GROUP BY "
                   "DeviceID, CardNo, PassTime HAVING COUNT(*) > 1) d"),
              0);
    EXPECT_TRUE(gate.Ctl->State().Events.empty());
    EXPECT_TRUE(lobby.Ctl->State().Events.empty());
    EXPECT_EQ(Cell(form, 1, "EventCount_Total"), QStringLiteral("25"));
    EXPECT_EQ(Rows("SELECT EventCount_UpLoaded FROM DW_Device WHERE DeviceID = ?", {lobby.DeviceID}), 25);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
}

// The window stays open while the administration program clears some of
// the controller's pass records and the controller pushes one the window
// reads again: "Total Events" and the controller's counter are the rows
// the database holds.
TEST_P(AutoUploadTest, TotalEventsAreTheStoredRowsAfterADataClearAndARepeat)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    // The controller's times have no year: the program gives them one.
    const auto march = [](int day, int hour) {
        return DWEventDateTime(3, day, hour, 0, QDateTime::currentDateTime());
    };
    for (int day = 1; day <= 4; ++day)
        gate.Ctl->AddStoredEvent(uint32_t(600000 + day), 0x0101, true, 3, day, 8, 0);
    TDW_AutoUploadEventsForm form;
    Attach(form);
    for (int visit = 0; visit < 3; ++visit)
        form.CheckDevice();
    const auto stored = [&] {
        return Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE DeviceID = ?", {gate.DeviceID});
    };
    const auto counter = [&] {
        return Rows("SELECT EventCount_UpLoaded FROM DW_Device WHERE DeviceID = ?", {gate.DeviceID});
    };
    ASSERT_EQ(stored(), 4);
    EXPECT_EQ(Cell(form, 0, "EventCount_Total"), QStringLiteral("4"));

    // The administration program clears the first two days (its own
    // connection, as another program).
    std::unique_ptr<TMyADOConnection> admin = Db().Connect();
    TDataClearOptions passes;
    passes.Steps[dcsPassRecord] = true;
    TDataClearJob job;
    job.DoClear(*admin, march(1, 0).date(), march(2, 0).date(), passes);
    ASSERT_EQ(stored(), 2);
    EXPECT_EQ(counter(), 2);

    // The controller pushes a pass (counted at once), then it holds that
    // one and three more.
    ASSERT_TRUE(DW_BizObject().SaveOneEvent(gate.IP(), "0", "00700000", "0101", march(20, 9), true));
    EXPECT_EQ(counter(), 3) << "a pushed pass";
    gate.Ctl->AddStoredEvent(700000, 0x0101, true, 3, 20, 9, 0);
    for (int day = 21; day <= 23; ++day)
        gate.Ctl->AddStoredEvent(uint32_t(700000 + day), 0x0101, true, 3, day, 9, 0);
    Clock += form.RestMs() + 1;
    for (int visit = 0; visit < 3; ++visit)
        form.CheckDevice();
    EXPECT_TRUE(gate.Ctl->State().Events.empty());
    EXPECT_EQ(stored(), 6);
    EXPECT_EQ(counter(), 6);
    EXPECT_EQ(Cell(form, 0, "EventCount_Total"), QStringLiteral("6"));
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
}

TEST_P(AutoUploadTest, StartsAtOnceAndRestsAfterAnEmptyRead)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    AddEvents(gate, 0, 3);
    // This controller reports events but yields none.
    auto reads = std::make_shared<std::atomic<int>>(0);
    gate.Dev->SetHandler(0xE6, 0xAC, [reads](TSimDevice &, const TSimRequest &) {
        ++*reads;
        return std::optional<ByteString>(QByteArray::fromHex("0030"));
    });
    TDW_AutoUploadEventsForm form;
    Attach(form);
    form.Edit_ScanTimer->setValue(10000);
    EXPECT_EQ(form.UploadTimer->interval(), 10000);
    form.show();
    // The first visit does not wait for the ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.FCheckList[0].FChecked; }, 3000));
    EXPECT_EQ(form.FCheckList[0].FUnUpLoaded, 3);
    form.UploadTimer->stop();
    form.CheckDevice();  // the empty read
    EXPECT_EQ(reads->load(), 1);
    EXPECT_EQ(form.FCheckList[0].FUnUpLoaded, 0);
    for (int i = 0; i < 5; ++i)
        form.CheckDevice();
    EXPECT_EQ(reads->load(), 1);
    EXPECT_EQ(Requests(gate, 0xA9), 1);
    form.close();
}

TEST_P(AutoUploadTest, WithoutControllersTheGridIsEmptyAndVisitsDoNothing)
{
    TDW_AutoUploadEventsForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Auto Upload Events"));
    EXPECT_EQ(form.GridModel->rowCount(), 0);
    form.CheckDevice();
    EXPECT_EQ(form.FCurrCheckIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, DeviceConsoleTest, QUORVIN_DB_ENGINES, DbEngineName);
INSTANTIATE_TEST_SUITE_P(Engines, AutoUploadTest, QUORVIN_DB_ENGINES, DbEngineName);
