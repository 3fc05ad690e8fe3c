// Card download to one controller, offscreen, on both engines, against a
// simulated controller on loopback: the choice between synchronisation and
// overlay, an overlay and a synchronisation that leave the controller's
// memory equal to the database, and the sequential download dialog.
#include "keyloft_test_env.h"

#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwcmdsender.h"
#include "dwdownloadcardform.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
// Looks the command number up in the simulator's own record of requests; a number it has not met
// counts as 0. The tests take the count before and after a step and use the difference, so earlier
// downloads do not disturb it.
int Requests(const TSimController &c, uint8_t sub)
{
    // The state is held in a local because the iterator found in its map is still read after the
    // lookup.
    const auto s = c.Ctl->State();
    const auto it = s.Requests.find(sub);
    return it == s.Requests.end() ? 0 : it->second;
}
}  // namespace

class CardDownloadTest : public KeyloftTest {
protected:
    // Cards first .. first+count-1, authorised (not downloaded) on the controller.
    void Authorise(const QString &deviceID, int first, int count)
    {
        TDbTransaction trans(Conn());
        for (int i = first; i < first + count; ++i) {
            // Card 0 becomes 00100000 in room 0000 and card 2000 becomes 00102000 in room 2000;
            // the remainder keeps rooms within 0000 to 7999. The row IDs come from the same i, so
            // two calls in one test need ranges that do not overlap.
            const QString no = QStringLiteral("%1").arg(100000 + i, 8, 10, QLatin1Char('0'));
            const QString room = QStringLiteral("%1").arg(i % 8000, 4, 10, QLatin1Char('0'));
            Conn().ExecSQL("INSERT INTO DW_Card (CardID, CardNo, CardType, RoomNo, Downloaded) VALUES (?, ?, "
                           "'User', ?, 0)",
                           {QStringLiteral("C%1").arg(i), no, room});
            Conn().ExecSQL("INSERT INTO DW_CardPass (DetailID, CardID, CardNo, DeviceID, CardType, RoomNo, "
                           "Downloaded) VALUES (?, ?, ?, ?, 'User', ?, 0)",
                           {QStringLiteral("P%1").arg(i), QStringLiteral("C%1").arg(i), no, deviceID, room});
        }
        trans.Commit();
        // The rows were written by plain SQL, so the controller's counters are brought up to date
        // here; the choice between overlay and synchronisation is made from them.
        DW_BizObject().UpdateDeviceCardDownLoadState(deviceID);
    }
    // What the database says the controller holds, as the simulator lists it.
    QStringList Expected(const QString &deviceID)
    {
        QStringList out;
        auto ds = Conn().OpenSQL("SELECT CardNo, RoomNo FROM DW_CardPass WHERE DeviceID = ? ORDER BY CardNo",
                                 {deviceID});
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->FieldByName("CardNo")->AsString() + QLatin1Char('=') +
                       ds->FieldByName("RoomNo")->AsString().right(4);
        return out;
    }
    std::unique_ptr<TDRDeviceItem> Device(const QString &id)
    {
        return std::unique_ptr<TDRDeviceItem>(DW_BizObject().GetDeviceItem(id));
    }
};

TEST_P(CardDownloadTest, OverlayThenSynchronisationLeaveTheMemoryEqualToTheDatabase)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    gate.Ctl->AddLocalCard(9999, 0x0100);  // gone after the overlay
    Authorise(gate.DeviceID, 0, 1000);
    auto dev = Device(gate.DeviceID);
    // 1000 is far above the 30 waiting cards up to which a synchronisation is chosen, so the
    // overlay question below is expected.
    ASSERT_EQ(dev->FCardCount_CPUnDownloaded, 1000);
    DownloadDeviceCards(*dev);
    EXPECT_EQ(BoxTexts(), (QStringList{"Do you want overlay this device data?",
                                       "Succeed download the cards to device."}));
    EXPECT_EQ(gate.Ctl->CardLines(), Expected(gate.DeviceID));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE Downloaded = 1"), 1000);
    EXPECT_EQ(Rows("SELECT CardCount_CPUnDownloaded FROM DW_Device"), 0);

    // Ten changes: five withdrawn (pending deletes), five new.
    for (int i = 0; i < 5; ++i)
        DW_BizObject().DeleteOneCardPass(QStringLiteral("%1").arg(100000 + i * 100, 8, 10, QLatin1Char('0')),
                                         gate.DeviceID);
    // Cards 2000 to 2004 lie outside the first range of 0 to 999. With five cards withdrawn and
    // five added, the controller ends at 1000 again.
    Authorise(gate.DeviceID, 2000, 5);
    const int before = Requests(gate, 0xA0);
    UI.Boxes.clear();
    // The device is read anew, since the item loaded earlier still carries the counters from
    // before the overlay. Ten changes are few enough to synchronise without a question.
    DownloadDeviceCards(*Device(gate.DeviceID));
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed download the cards to device."});
    // One request for each change: five deletes and five additions, with the other 995 cards left
    // alone.
    EXPECT_EQ(Requests(gate, 0xA0) - before, 10);
    EXPECT_EQ(gate.Ctl->CardLines(), Expected(gate.DeviceID));
    EXPECT_EQ(gate.Ctl->CardLines().size(), 1000);
    // The pending deletes are cleared once the controller has carried them out.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 0);
}

TEST_P(CardDownloadTest, TheCountersDecideWhatIsAsked)
{
    // Nothing to send in the database: a synchronisation only reports that.
    const QString id = RegisterDevice("001", "Gate", "127.0.0.30");
    const QString overlay = "Do you want overlay this device data?";
    const QString unregistered =
        "There are unregister cards on device,you must to process it,do you want go on download?";
    const QString optimise = "Optimize download will delete unregister cards,do you want use it?";
    const QString nothing = "There is no cards to download.";
    // The rows stand on both sides of each limit: 31 waiting cards ask for an overlay and 30 do
    // not, 101 unsorted ones ask and 100 do not. Cards added from the device bring their own
    // question first. After a Yes there, 5 waiting cards go straight to synchronisation, while 50
    // bring the optimise question, whose Yes leads on to the overlay question.
    const struct {
        int UnDownloaded, UnSorted, FromDS;
        QList<TMsgResult> Answers;
        QStringList Boxes;
    } cases[] = {
        {31, 0, 0, {TMsgResult::No}, {overlay}},
        {30, 100, 0, {}, {nothing}},
        {0, 101, 0, {TMsgResult::No}, {overlay}},
        {5, 0, 2, {TMsgResult::Yes}, {unregistered, nothing}},
        {5, 0, 2, {TMsgResult::No}, {unregistered}},
        {50, 0, 2, {TMsgResult::Yes, TMsgResult::No}, {unregistered, optimise, nothing}},
        {50, 0, 2, {TMsgResult::Yes, TMsgResult::Yes, TMsgResult::No}, {unregistered, optimise, overlay}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.UnDownloaded << "/" << c.UnSorted << "/" << c.FromDS);
        auto dev = Device(id);
        // Only the item in memory gets these counters. The database still holds no cards, which is
        // why each path that reaches the synchronisation ends in the "no cards" box.
        dev->FCardCount_CPUnDownloaded = c.UnDownloaded;
        dev->FCardCount_UnSorted = c.UnSorted;
        dev->FCardCount_AddFromDS = c.FromDS;
        UI.Boxes.clear();
        UI.Answers = c.Answers;
        DownloadDeviceCards(*dev);
        EXPECT_EQ(BoxTexts(), c.Boxes);
    }
    // Without messages the empty synchronisation still says so.
    UI.Boxes.clear();
    SyncDeviceCards(*Device(id), false);
    EXPECT_EQ(BoxTexts(), QStringList{nothing});
}

TEST_P(CardDownloadTest, DialogReachesTheEndStopsOnRequestAndAtARefusal)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    QStringList cards;
    for (int i = 0; i < 100; ++i)
        cards << QStringLiteral("%1=0101").arg(200 + i, 8, 10, QLatin1Char('0'));
    TDWCmdList overlay = DWCmdSender().GetDownloadCardCmdList(gate.IP(), "0", 0x30, cards);
    // A hundred cards fit in three overlay commands, yet the progress bar below counts cards and
    // ends at 100/100.
    ASSERT_EQ(overlay.size(), 3u);
    {
        TDW_DownloadCardForm form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Download Cards"));
        EXPECT_EQ(form.SendCmd(CmdPointers(overlay)), TDW_DownloadCardForm::drAllDone);
        EXPECT_EQ(form.ProgressBar->value(), 100);
        EXPECT_EQ(form.ProgressBar->maximum(), 100);
        EXPECT_EQ(form.ProgressBar->text(), QStringLiteral("100/100"));
    }
    EXPECT_EQ(gate.Ctl->CardLines().size(), 100);

    // Stop after the first command ends the sending with 2.
    TDWCmdList adds = DWCmdSender().GetDownloadCardCmdList(gate.IP(), "0", 0x40, cards.mid(0, 20));
    int before = Requests(gate, 0xA0);
    {
        TDW_DownloadCardForm form;
        QTimer watch;
        // The short interval lets the click land while the twenty additions are still being sent.
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, &form, [&] {
            if (form.ProgressBar->value() > 0)
                form.Btn_Stop->click();
        });
        watch.start();
        EXPECT_EQ(form.SendCmd(CmdPointers(adds)), TDW_DownloadCardForm::drStopped);
    }
    const int sent = Requests(gate, 0xA0) - before;
    // Where the stop lands depends on timing, so only the bounds are fixed: something was sent,
    // but not all twenty.
    EXPECT_GE(sent, 1);
    EXPECT_LT(sent, 20);

    // A refusal is a failure: 11 at once, nothing more sent.
    gate.Ctl->SetReturnCode(0x31, 0xA0);
    before = Requests(gate, 0xA0);
    {
        TDW_DownloadCardForm form;
        // The same command list starts again from its first command, and the refusal of that one
        // ends the sending with the bar still at 0.
        EXPECT_EQ(form.SendCmd(CmdPointers(adds)), TDW_DownloadCardForm::drFailed);
        EXPECT_EQ(form.ProgressBar->value(), 0);
    }
    EXPECT_EQ(Requests(gate, 0xA0) - before, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, CardDownloadTest, QUORVIN_DB_ENGINES, DbEngineName);
