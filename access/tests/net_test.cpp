// The access-control sender and the batch sender against simulated access
// controllers on loopback.
#include "access_controller.h"
#include "appmessage.h"
#include "dbdataset.h"
#include "dbschema.h"
#include "dbtestenv.h"
#include "dwcmdfilter.h"
#include "dwcmdsender.h"
#include "dweventpump.h"
#include "guiapp.h"
#include "logcapture.h"
#include "nettest_support.h"
#include "udpcmdbatch.h"
#include "testtickclock.h"
#include "udpcmdsendform.h"

#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <thread>

namespace {

// One simulated access controller: the device on the network, the controller behaviour built on
// that device, and the key of its DW_Device row. Ctl refers to *Dev, so it has to be released
// while the device still exists.
struct TSimCtl {
    TSimDevice *Dev = nullptr;
    std::unique_ptr<TSimAccessController> Ctl;
    QString DeviceID;
};

// Joins the base fixture's PC transport to a fresh SQLite database, so that the sender under test
// finds its controllers and cards in tables as the program does. Controllers are added by each
// test through AddController.
class AccessNetTest : public TransportFixture {
protected:
    void SetUp() override
    {
        RegisterDWParses();
        StartPC();
        TSchemaRegistry reg;
        RegisterFrameworkSchema(reg);
        RegisterDWSchema(reg);
        FDb = NewTestDatabase(TDbEngine::SQLite, &reg);
        FConn = FDb.Connect();
        // FBiz is built as a member without a connection, so it gets one here, before anything is
        // asked of it through the sender.
        FBiz.SetConnection(FConn.get());
        SetMasterKey(7);
        FSender = std::make_unique<TDWCmdSender>(FPc.get(), &FBiz);
    }
    void TearDown() override
    {
        // Each Ctl was built on its *Dev, so all of them are released before the base teardown
        // runs. The emptied entries stay in FCtls.
        for (auto &c : FCtls)
            c.Ctl.reset();
        TransportFixture::TearDown();
    }
    // Starts a simulated device with the given faults, puts a controller on it and registers it in
    // DW_Device under its IP. A device without such a row counts as a stranger to the event
    // handling. The returned reference can be kept while more controllers are added.
    TSimCtl &AddController(const QString &name, TSimFaults faults = {})
    {
        TSimDevice *dev = AddDevice(faults);
        TSimCtl c;
        c.Dev = dev;
        c.Ctl = std::make_unique<TSimAccessController>(*dev);
        // The number is the count so far plus one, padded to seven digits: the first controller is
        // DEV0000001, the third DEV0000003.
        c.DeviceID = QStringLiteral("DEV%1").arg(FCtls.size() + 1, 7, 10, QLatin1Char('0'));
        FConn->ExecSQL(
            "INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr) VALUES (?, ?, ?, ?, '0')",
            {c.DeviceID, name, dev->IP(), qint64(ParseIPv4(dev->IP()).value_or(0))});
        // c is moved from here, so the result is taken from the container and not from c.
        FCtls.push_back(std::move(c));
        return FCtls.back();
    }
    // Drives the batch on its tick schedule, as the dialog does, until it
    // ends; checks that no tick sends more than one datagram.
    int RunBatch(TUDPCmdBatchSender &batch, const std::vector<TUDPCmd *> &cmds, bool ignoreError,
                 int maxTicks = 2000)
    {
        // The batch works on plain pointers, so the caller's command list has to outlive the run.
        // With ticks 20 ms apart, the default of 2000 ticks ends a batch that hangs after about 40
        // s.
        batch.Start(cmds, ignoreError);
        for (int t = 0; t < maxTicks; ++t) {
            // SentDatagrams() is a running total, so the tick's own share is the difference taken
            // around the call.
            const int before = batch.SentDatagrams();
            const auto r = batch.TickWhenDue();
            EXPECT_LE(batch.SentDatagrams() - before, 1);
            if (r != TUDPCmdBatchSender::brRunning)
                return r;
            // Sleeping for the time the batch itself names makes the next call fall on a due tick,
            // so the loop neither spins nor uses up maxTicks on calls that do nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(batch.MsToNextTick()));
        }
        ADD_FAILURE() << "batch did not end";
        return -1;
    }
    // The card list a controller should hold according to the database, one "CardNo=value" line a
    // card, with the value worked out from card type, room and pass rule. The form is that of the
    // simulator's CardLines(), so the two lists can be compared directly, order included.
    QStringList DbCardLines(const QString &deviceID)
    {
        QStringList out;
        auto ds = FBiz.GetDeviceCard(deviceID);
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->FieldByName("CardNo")->AsString() + "=" +
                       QString::fromLatin1(
                           CardValueOf(ds->FieldByName("CardType")->AsString(),
                                       ds->FieldByName("RoomNo")->AsString().toLatin1(),
                                       ds->FieldByName("PassRuleStr")->AsString().toLatin1()));
        return out;
    }
    // The query's single value as a number, 0 being the default handed to SQLValue. Used for
    // COUNT(*) checks.
    int Rows(const QString &sql, const TSqlParams &p = {}) { return FConn->SQLValue(sql, 0, p).toInt(); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // sender goes before the FBiz it points to, and the connection before its database.
    TTestDatabase FDb;
    std::unique_ptr<TMyADOConnection> FConn;
    TDW_BizObject FBiz;
    std::unique_ptr<TDWCmdSender> FSender;
    std::deque<TSimCtl> FCtls;  // references stay valid as it grows
};

}  // namespace

// CheckOnline returns quietly for a controller that answers, and otherwise shows a box and throws
// EAbort so that its caller stops. The scripted UI service records the box as data, so the test
// can read its text and nobody has to close a window.
TEST_F(AccessNetTest, CheckOnlineShowsItsBoxThroughTheUIServiceAndAborts)
{
    TSimCtl &c = AddController("Gate");
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    EXPECT_NO_THROW(FSender->CheckOnline(c.Dev->IP(), "0"));
    EXPECT_TRUE(ui.Boxes.isEmpty());
    EXPECT_THROW(FSender->CheckOnline(c.Dev->IP(), "5"), EAbort);  // no controller 5 there
    ASSERT_EQ(ui.Boxes.size(), 1);
    EXPECT_EQ(ui.Boxes[0].Text, QStringLiteral("This device is not online!"));
}

// Takes one controller through the sender's single commands. State carries over from step to step,
// so the order counts: the two cards left after the add and delete steps are the totals
// ReadParamter reports later and the cards ClearCard has to remove at the end.
TEST_F(AccessNetTest, SingleSendsRoundTrip)
{
    TSimCtl &c = AddController("Gate");
    const QString ip = c.Dev->IP();
    EXPECT_EQ(FSender->GetOnline2(ip, "0"), 1);
    EXPECT_EQ(FSender->GetOnline2(ip, "5"), 3);  // the IP answers, no controller 5 there
    // No controller was added at this address, and the result is 2, apart from the 3 of an address
    // that answers for a different controller number.
    EXPECT_EQ(FSender->GetOnline2("127.0.0.239", "0"), 2);

    EXPECT_TRUE(FSender->DownloadOneCard(ip, "0", DW_DownloadType_Add, "00000999", "0101"));
    EXPECT_TRUE(FSender->DownloadOneCard(ip, "0", DW_DownloadType_Add, "00001000", "9903"));
    // A card entered at the controller itself and not downloaded. Its value 8203 comes back from
    // ReadCard as 0203, while CardLines() shows it as held, 8203; the downloaded 9903 is the same
    // in both. The unregistered read returns this card alone.
    c.Ctl->AddLocalCard(4242, 0x8203);
    QStringList cards;
    ASSERT_TRUE(FSender->ReadCard(ip, "0", 1, DW_ReadType_All, cards));
    EXPECT_EQ(cards, QStringList({"00000999=0101", "00001000=9903", "00004242=0203"}));
    ASSERT_TRUE(FSender->ReadCard(ip, "0", 1, DW_ReadType_UnRegister, cards));
    EXPECT_EQ(cards, QStringList({"00004242=0203"}));
    EXPECT_TRUE(FSender->DownloadOneCard(ip, "0", DW_DownloadType_Delete, "00000999", "0101"));
    EXPECT_EQ(c.Ctl->CardLines(), QStringList({"00001000=9903", "00004242=8203"}));

    TDRDeviceParam p;
    p.Password = "87654321";
    p.OpenPass1 = "12";  // padded on the wire, later fields keep their place
    p.OpenPass2 = "4321";
    p.UpStatu = true;
    p.OpenDelay = 5;
    EXPECT_TRUE(FSender->DownloadParamter(ip, "0", p));
    TDRDeviceParam back;
    ASSERT_TRUE(FSender->ReadParamter(ip, "0", back));
    EXPECT_EQ(back.Password, QByteArray("87654321"));
    EXPECT_EQ(back.OpenPass1, QByteArray("12  "));
    EXPECT_EQ(back.OpenPass2, QByteArray("4321"));
    EXPECT_TRUE(back.UpStatu);
    EXPECT_EQ(back.OpenDelay, 5);
    // Two cards are left, 00001000 and 00004242. Only the first was downloaded, so the second
    // count is 1.
    EXPECT_EQ(back.CardCount_Total, 2);
    EXPECT_EQ(back.CardCount_AddFromDS, 1);
    EXPECT_EQ(back.PassRuleStr, QString("111111"));

    EXPECT_TRUE(FSender->DownloadTime(ip, "0"));
    QDateTime dev, ref;
    ASSERT_TRUE(FSender->ReadTime(ip, "0", dev, ref));
    // Device time is compared with the reference that ReadTime returns beside it. The 3 s leave
    // room for the time that passes between the download, the read and the rounding to seconds.
    EXPECT_LE(qAbs(dev.secsTo(ref)), 3);

    EXPECT_TRUE(FSender->OpenLock(ip, "0"));
    EXPECT_EQ(c.Ctl->State().OpenLockCount, 1);

    const QDate today = QDate::currentDate();
    // Event i has card 100 + i and minute i, and it passed when i is even. The last one, i = 24,
    // is therefore card 00000124, passed at 09:24, and the one before it was refused.
    for (int i = 0; i < 25; ++i)
        c.Ctl->AddStoredEvent(uint32_t(100 + i), 0x0101, i % 2 == 0, today.month(), today.day(), 9, i);
    // ReadEvent appends to the list: 20 events on the first call, the remaining 5 on the second.
    // The list holds plain pointers, which the test deletes itself.
    TDRPassEventList events;
    ASSERT_TRUE(FSender->ReadEvent(ip, "0", events));
    EXPECT_EQ(events.size(), 20);
    ASSERT_TRUE(FSender->ReadEvent(ip, "0", events));
    ASSERT_EQ(events.size(), 25);
    EXPECT_EQ(events[24]->FCardNo, QByteArray("00000124"));
    EXPECT_TRUE(events[24]->FPass);
    EXPECT_FALSE(events[23]->FPass);
    EXPECT_EQ(events[24]->FPassTime, QDateTime(today, QTime(9, 24)));
    qDeleteAll(events);
    c.Ctl->AddStoredEvent(1, 1, true, 1, 1, 1, 1);
    EXPECT_TRUE(FSender->ClearEvent(ip, "0"));
    EXPECT_TRUE(c.Ctl->State().Events.empty());

    // A failure return code is a failed command, whatever the answer.
    c.Ctl->SetReturnCode(0x31, DW_Sub_ClearCard);
    EXPECT_FALSE(FSender->ClearCard(ip, "0", 0x30));
    // The refused clear left both cards in place, so the second attempt has something to remove.
    EXPECT_EQ(c.Ctl->State().Cards.size(), 2u);
    c.Ctl->SetReturnCode(0x30, DW_Sub_ClearCard);
    EXPECT_TRUE(FSender->ClearCard(ip, "0", 0x30));
    EXPECT_TRUE(c.Ctl->State().Cards.empty());
}

// Writes rule dates, time slots and holidays to the tables, downloads them as one batch and reads
// them back from the controller. The odd cases are empty slots, a slot starting at midnight,
// February 29 and more holidays than fit.
TEST_F(AccessNetTest, PassRuleDownloadReadsBackAsSent)
{
    TSimCtl &c = AddController("Gate");
    SeedDWPassRules(*FConn);
    FConn->ExecSQL(
        "UPDATE DW_PassRule SET StartDate = '2013-01-01', EndDate = '2013-12-31' WHERE RuleIndex = 2");
    FConn->ExecSQL("UPDATE DW_PassRuleDetail SET StartTime1 = '08:00:00', EndTime1 = '12:30:00', "
                   "StartTime2 = '00:00:00', EndTime2 = '00:00:00' WHERE RuleID = '0000000002' AND Week = 3");
    FConn->ExecSQL("UPDATE DW_PassRuleDetail SET StartTime5 = '00:00:00', EndTime5 = '08:00:00' "
                   "WHERE RuleID = '0000000006' AND Week = 7");
    // Inserted out of order and from two different years. They are read back as February 29, May 1
    // and October 1 of the current year, so the stored year does not survive the trip.
    for (const char *d : {"2013-05-01", "2013-10-01", "2012-02-29"})
        FConn->ExecSQL("INSERT INTO DW_PassRuleHoliday (RuleID, Holiday) VALUES ('0000000002', ?)",
                       {QString(d)});
    for (int i = 0; i < 26; ++i)  // two more than a controller holds
        FConn->ExecSQL("INSERT INTO DW_PassRuleHoliday (RuleID, Holiday) VALUES ('0000000004', ?)",
                       {QDate(2013, 1, 1).addDays(i).toString(Qt::ISODate)});

    TDWCmdList cmds = FSender->GetDownloadPassRuleCmdList(c.Dev->IP(), "0");
    ASSERT_EQ(cmds.size(), 13u);
    TUDPCmdBatchSender batch(*FPc);
    EXPECT_EQ(RunBatch(batch, CmdPointers(cmds), false), TUDPCmdBatchSender::brAllFinished);

    // Index 0 is rule 1, so the dates set above for RuleIndex 2 are found at index 1.
    std::array<QDate, 6> s, e;
    ASSERT_TRUE(FSender->ReadPassRuleTime(c.Dev->IP(), "0", s, e));
    EXPECT_EQ(s[0], QDate(2000, 1, 1));  // seeded: open range
    EXPECT_EQ(e[0], QDate(2099, 12, 31));
    EXPECT_EQ(s[1], QDate(2013, 1, 1));
    EXPECT_EQ(e[1], QDate(2013, 12, 31));

    // Seven days of five slots each. The index is (Week - 1) * 5 + (slot - 1): Week 3 with
    // StartTime1 is 2 * 5 + 0 = 10, and Week 7 with StartTime5 is 6 * 5 + 4 = 34.
    std::array<QTime, 35> st, et;
    ASSERT_TRUE(FSender->ReadPassRule(c.Dev->IP(), "0", 2, st, et));
    EXPECT_EQ(st[2 * 5 + 0], QTime(8, 0));
    EXPECT_EQ(et[2 * 5 + 0], QTime(12, 30));
    // An empty slot goes out with its start after its end, 01:00 to 00:00, so that no time of day
    // falls in it.
    EXPECT_EQ(st[2 * 5 + 1], QTime(1, 0));  // 00:00-00:00 is the empty slot
    EXPECT_EQ(et[2 * 5 + 1], QTime(0, 0));
    EXPECT_EQ(st[0], QTime(1, 0));  // NULL slots are empty too
    ASSERT_TRUE(FSender->ReadPassRule(c.Dev->IP(), "0", 6, st, et));
    // Midnight as a start is kept when the end differs: 00:00 to 08:00 is a real range and must
    // not be taken for an empty slot.
    EXPECT_EQ(st[6 * 5 + 4], QTime(0, 0));
    EXPECT_EQ(et[6 * 5 + 4], QTime(8, 0));
    // Rule 6 does not inherit rule 2's Tuesday.
    EXPECT_EQ(st[2 * 5 + 0], QTime(1, 0));

    std::array<QDate, 24> h;
    ASSERT_TRUE(FSender->ReadHolidays(c.Dev->IP(), "0", 2, h));
    const int year = QDate::currentDate().year();
    // In a year without February 29 this compares h[0] with itself, leaving its year open; the
    // month and day are checked on their own below.
    EXPECT_EQ(h[0], QDate(year, 2, 29).isValid() ? QDate(year, 2, 29) : h[0]);
    EXPECT_EQ(h[0].month(), 2);
    EXPECT_EQ(h[0].day(), 29);
    EXPECT_EQ(h[1], QDate(year, 5, 1));
    EXPECT_EQ(h[2], QDate(year, 10, 1));
    EXPECT_FALSE(h[3].isValid());
    ASSERT_TRUE(FSender->ReadHolidays(c.Dev->IP(), "0", 4, h));
    // The last of the 24 places is filled, as 26 dates were stored. The first byte the controller
    // holds for the rule is the count plus 0x30, so 0x48 for 24.
    EXPECT_TRUE(h[23].isValid());
    EXPECT_EQ(c.Ctl->State().Holidays[3].at(0), char(0x30 + 24));  // capped at 24
}

// Three controllers get the same 80 cards in one batch, and the middle one never answers. Its
// first command fails after its sendings and its other two are set aside unsent, while the
// commands of the other two controllers all go through.
TEST_F(AccessNetTest, BatchWithOneSilentControllerParksItsLaterCommands)
{
    TSimCtl &a = AddController("Gate");
    TSimFaults silent;
    silent.Silent = true;
    TSimCtl &b = AddController("Lobby", silent);
    TSimCtl &c = AddController("Garage");
    // Every third card is a control card with a pass rule and the rest are user cards with a room,
    // so the comparison of card lists covers both ways of making a card value.
    for (int i = 0; i < 80; ++i) {
        const QString no = QStringLiteral("%1").arg(1000 + i, 8, 10, QLatin1Char('0'));
        if (i % 3 == 0)
            ASSERT_TRUE(FBiz.NewControlCard(no, "", "", "110000"));
        else
            ASSERT_TRUE(FBiz.NewUserCard(no, "", "", QStringLiteral("B%1").arg(100 + i)));
        for (TSimCtl *x : {&a, &b, &c})
            ASSERT_TRUE(FBiz.AddCardDevice(no, x->DeviceID));
    }
    // Collects the commands of all controllers under one owner. The batch's result lists hold
    // pointers to these commands, so all must stay alive until the last check.
    TDWCmdList all;
    for (TSimCtl *x : {&a, &b, &c}) {
        TDWCmdList l = FSender->GetDownloadAllCardCmdList(x->DeviceID, x->Dev->IP(), "0");
        // A command carries at most 36 cards, so 80 cards make three: 36, 36 and 8. Three
        // controllers give nine commands, which end as 6 succeeded, 1 failed and 2 parked.
        ASSERT_EQ(l.size(), 3u);
        for (auto &cmd : l)
            all.push_back(std::move(cmd));
    }
    TUDPCmdBatchSender batch(*FPc);
    EXPECT_EQ(RunBatch(batch, CmdPointers(all), false), TUDPCmdBatchSender::brSomeFailed);
    EXPECT_EQ(batch.Succeeded().size(), 6u);
    EXPECT_EQ(batch.Failed().size(), 1u);
    EXPECT_EQ(batch.Parked().size(), 2u);
    for (TUDPCmd *p : batch.Parked())
        EXPECT_EQ(p->FIP, b.Dev->IP());
    // The silent controller's first command went out twice, its others never.
    EXPECT_EQ(b.Dev->CommandFrames().size(), 2u);

    EXPECT_EQ(a.Ctl->CardLines(), DbCardLines(a.DeviceID)) << a.Ctl->Dump().toStdString();
    EXPECT_EQ(c.Ctl->CardLines(), DbCardLines(c.DeviceID)) << c.Ctl->Dump().toStdString();
    EXPECT_EQ(a.Ctl->CardLines().size(), 80);

    // The batch's results are written back before the device items are read. Controller a then
    // counts 80 downloaded cards, while b, which confirmed none, still has 80 in total and 0
    // downloaded.
    FSender->UpdateCardDownLoad(all);
    FBiz.UpdateCardDownLoadState("ALL");
    std::unique_ptr<TDRDeviceItem> da(FBiz.GetDeviceItem(a.DeviceID)), db(FBiz.GetDeviceItem(b.DeviceID));
    EXPECT_EQ(da->FCardCount_CPDownloaded, 80);
    EXPECT_EQ(da->FCardCount_CPUnDownloaded, 0);
    EXPECT_EQ(db->FCardCount_CPDownloaded, 0);
    EXPECT_EQ(db->FCardCount_CPTotal, 80);
    EXPECT_EQ(FSender->GetErrorDevNames(all), "Lobby");
}

// The batch keeps to its schedule however its caller's waits come out: one
// tick per 20 ms from the start, and a late call runs one tick, not the ones
// it missed.
TEST_F(AccessNetTest, BatchTicksOncePerTwentyMsFromItsStartAndSkipsMissedTicks)
{
    // Time stands still unless the test moves it. Starting at 5000 and not at 0 shows that the
    // schedule counts from Start and not from tick zero.
    TTestTickClock clock(5000);
    // One command for each of six controllers: every tick has one to send.
    TSimFaults silent;
    silent.Silent = true;
    TDWCmdList cmds;
    for (int i = 0; i < 6; ++i)
        cmds.push_back(FSender->GetOpenLockCmd(AddController(QString::number(i), silent).Dev->IP(), "0"));
    TUDPCmdBatchSender batch(*FPc);
    batch.Start(CmdPointers(cmds), false);
    struct Step {
        uint32_t At;  // ms since the start
        int Sent;
        uint32_t MsToNext;
    };
    // The first call sends at once, and a second one at the same moment sends nothing. At 41 the
    // tick due at 40 runs late, yet the next stays at 60, so 19 ms remain. At 95 the ticks of 60
    // and 80 are both past, but one datagram goes out and the next tick is at 100, 5 ms away.
    const Step steps[] = {
        {0, 1, 20}, {0, 1, 20}, {19, 1, 1}, {20, 2, 20}, {41, 3, 19}, {95, 4, 5}, {95, 4, 5}, {100, 5, 20},
    };
    for (const Step &step : steps) {
        clock.FNow = 5000 + step.At;
        // The steps send five of the six commands and nobody answers, so the batch is still
        // running at the last of them.
        EXPECT_EQ(batch.TickWhenDue(), TUDPCmdBatchSender::brRunning);
        EXPECT_EQ(batch.SentDatagrams(), step.Sent) << "at " << step.At;
        EXPECT_EQ(batch.MsToNextTick(), step.MsToNext) << "at " << step.At;
    }
}

TEST_F(AccessNetTest, DeleteCardAcrossThreeControllers)
{
    TSimCtl *ctls[3] = {&AddController("A"), nullptr, nullptr};
    ctls[1] = &AddController("B");
    ctls[2] = &AddController("C");
    ASSERT_TRUE(FBiz.NewUserCard("00000777", "", "", "0305"));
    // Puts the card on all three controllers and marks it downloaded there, so that the deletion
    // below concerns cards the controllers really hold.
    for (TSimCtl *x : ctls) {
        ASSERT_TRUE(FBiz.AddCardDevice("00000777", x->DeviceID));
        ASSERT_TRUE(FSender->DownloadOneCard(x->Dev->IP(), "0", DW_DownloadType_Add, "00000777", "0305"));
        FBiz.UpdateCardDownLoad("00000777", x->DeviceID);
    }
    // Adding and deleting share this sub-command, so the refusal is set only now. Set before the
    // loop, it would have failed C's add as well.
    ctls[2]->Ctl->SetReturnCode(0x31, DW_Sub_DownloadCard);  // C refuses the delete

    FBiz.DeleteCard("00000777");
    // Deleting the card leaves one DW_DeleteCard row for each controller that still holds it. The
    // delete commands are built from the card number, one for each of these controllers.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 3);
    TDWCmdList cmds = FSender->GetDeleteCardCmdList("00000777");
    ASSERT_EQ(cmds.size(), 3u);
    TUDPCmdBatchSender batch(*FPc);
    EXPECT_EQ(RunBatch(batch, CmdPointers(cmds), true), TUDPCmdBatchSender::brSomeFailed);
    // Clears the pending deletes according to the outcome of each command, so it has to come after
    // the batch has run.
    FSender->UpdateCardDownLoad(cmds);
    EXPECT_TRUE(ctls[0]->Ctl->CardLines().isEmpty());
    EXPECT_TRUE(ctls[1]->Ctl->CardLines().isEmpty());
    EXPECT_EQ(ctls[2]->Ctl->CardLines(), QStringList({"00000777=0305"}));
    // Only the delete the controller confirmed is cleared.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard WHERE DeviceID = ?", {ctls[2]->DeviceID}), 1);
    EXPECT_EQ(FSender->GetErrorDevNames(cmds), "C");
}

// Two cards that were downloaded and then withdrawn are waiting to be deleted, and three others
// are waiting to be added. The list must hold the two deletes before the three adds.
TEST_F(AccessNetTest, SynchronizeSendsDeletesFirst)
{
    TSimCtl &c = AddController("Gate");
    for (const char *no : {"00000001", "00000002"}) {
        ASSERT_TRUE(FBiz.NewUserCard(no, "", "", "0101"));
        ASSERT_TRUE(FBiz.AddCardDevice(no, c.DeviceID));
        // Marked as downloaded first: the card then counts as held by the controller, and
        // withdrawing it leaves a delete to send.
        FBiz.UpdateCardDownLoad(no, c.DeviceID);
        FBiz.DeleteOneCardPass(no, c.DeviceID);
    }
    for (const char *no : {"00000003", "00000004", "00000005"}) {
        ASSERT_TRUE(FBiz.NewUserCard(no, "", "", "0101"));
        ASSERT_TRUE(FBiz.AddCardDevice(no, c.DeviceID));
    }
    TDWCmdList cmds = FSender->GetSynchronizeCardCmdList(c.DeviceID, c.Dev->IP(), "0");
    ASSERT_EQ(cmds.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // The cast gives null for any other kind of command, which stops the test here before the
        // pointer is used.
        auto *p = dynamic_cast<TParse_DW_DownloadCard_S *>(cmds[size_t(i)]->FParse.get());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->FDownloadType, i < 2 ? DW_DownloadType_Delete : DW_DownloadType_Add);
        EXPECT_EQ(p->FFrameNo, 1);
    }
}

// The controller repeats an event until it is answered. Every sending has to be taken from the
// queue and handled, but only one may become a row, and once answered the controller must fall
// silent.
TEST_F(AccessNetTest, PushedCardPassIsAnsweredEveryTimeAndStoredOnce)
{
    TSimCtl &c = AddController("Gate");
    const QDateTime when(QDate::currentDate(), QTime(7, 45));
    // Sent every 100 ms, at most 5 times, until answered.
    const uint16_t id = c.Ctl->PushCardPass(kPcIP, 999, 0x9F03, true, when, 100, 5);
    // The program is busy for a while: the controller repeats its event.
    ASSERT_TRUE(WaitUntil([&] { return c.Ctl->PushSends(id) >= 2; }, std::chrono::seconds(10)));
    int stored = 0, seen = 0;
    WaitUntil(
        [&] {
            // Takes everything queued at this moment. The outer wait goes round again until as
            // many sendings were handled as the controller has made, since another may arrive
            // meanwhile.
            while (auto cmd = FPc->PickCmd()) {
                EXPECT_EQ(cmd->FCmdCode, DW_EventCode);
                ++seen;
                stored += FSender->ProcessCardPassEvent(*cmd) ? 1 : 0;
            }
            return seen >= c.Ctl->PushSends(id);
        },
        std::chrono::seconds(3));
    EXPECT_GE(seen, 2);
    EXPECT_EQ(stored, 1);
    // The answer is posted: it reaches the controller a moment later.
    EXPECT_TRUE(WaitUntil([&] { return c.Ctl->PushAnswered(id); }, std::chrono::seconds(3)));
    const int sends = c.Ctl->PushSends(id);
    // A quiet spell longer than the controller's repeat interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(c.Ctl->PushSends(id), sends);  // answered: no more repeats
    // The pushed value 0x9F03 is stored as room 9903 with card type Control, and the card number
    // 999 is padded to eight digits.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE CardNo = '00000999' AND RoomNo = '9903' AND "
                   "CardType = 'Control' AND Passed = 1"),
              1);

    // A controller that is not registered has the transport's
    // acknowledgement only: no answer, nothing stored.
    TSimDevice *stranger = AddDevice();
    TSimAccessController sc(*stranger);
    // A single sending, so one picked command is all there is to handle.
    const uint16_t id2 = sc.PushCardPass(kPcIP, 5, 0x0101, true, when, 100, 1);
    auto cmd = PickWithin(2000);
    ASSERT_TRUE(cmd);
    EXPECT_FALSE(FSender->ProcessCardPassEvent(*cmd));
    EXPECT_TRUE(stranger->WaitFor(
        [](const std::vector<TSimFrame> &frames) {
            return std::any_of(frames.begin(), frames.end(), [](const TSimFrame &f) { return f.IsAck(); });
        },
        2000));
    // Waits the full 300 ms in the expected case, since it looks for an answer that must not come.
    EXPECT_FALSE(
        stranger->WaitFor([&](const std::vector<TSimFrame> &) { return sc.PushAnswered(id2); }, 300));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE CardNo = '00000005'"), 0);
}

// The pump's tick hands the pass to its store and returns: the store's
// commit and the answer come after the tick, and the answer's
// acknowledgement, lost here once, is waited for by the transport, which
// sends the answer again.
TEST_F(AccessNetTest, PumpTickPostsTheAnswerWithoutWaitingForItsAcknowledgement)
{
    TSimCtl &c = AddController("Gate", TSimFaults::DropFirstAcks(1));
    TDWCommandFilter filter;
    TDWEventPump pump(*FPc, *FSender, filter, *FConn);
    const QDateTime when(QDate::currentDate(), QTime(8, 15));
    // One sending only, so the controller itself never repeats the event. A second answer frame
    // can then come only from the transport's own resending.
    const uint16_t id = c.Ctl->PushCardPass(kPcIP, 4242, 0x0101, true, when, 5000, 1);
    // The tick is run only once the event is in the queue; otherwise it would find nothing and
    // return 0.
    ASSERT_TRUE(WaitUntil([&] { return FPc->QueuedCmdCount() == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(pump.Tick(), 1);
    EXPECT_TRUE(
        WaitUntil([&] { return Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE CardNo = '00004242'") == 1; },
                  std::chrono::seconds(3)));
    // The answer out and still unacknowledged, then sent again.
    EXPECT_TRUE(WaitUntil([&] { return FPc->PendingPosts() == 1; }, std::chrono::seconds(3)));
    EXPECT_TRUE(WaitUntil([&] { return FPc->PendingPosts() == 0; }, std::chrono::seconds(3)));
    EXPECT_TRUE(c.Ctl->PushAnswered(id));
    // The answer carries the id of the event it answers, which is how its frames are recognised.
    // Two of them are the first sending, whose acknowledgement was dropped, and the repeat.
    EXPECT_EQ(c.Dev->CountFrames([&](const TSimFrame &f) { return f.IsCommand() && FrameID(f.Bytes) == id; }),
              2);
}

// The pump stores on a connection of its own: a transaction left open on
// the program's connection (a window's work in progress) neither holds the
// passes back nor takes them along when it is rolled back.
TEST_F(AccessNetTest, PassesAreStoredWhileTheProgramsConnectionIsInsideATransaction)
{
    TSimCtl &c = AddController("Gate");
    TDWCommandFilter filter;
    TDWEventPump pump(*FPc, *FSender, filter, *FConn);
    const QDateTime when(QDate::currentDate(), QTime(8, 17));
    // Opened before the pass is pushed and kept open until after the answer.
    FConn->BeginTrans();
    const uint16_t id = c.Ctl->PushCardPass(kPcIP, 4646, 0x0101, true, when, 5000, 1);
    EXPECT_TRUE(WaitUntil(
        [&] {
            pump.Tick();
            return c.Ctl->PushAnswered(id);
        },
        std::chrono::seconds(5)));
    // The answer arrived with the transaction still open, so neither storing nor answering waited
    // for it to end.
    EXPECT_TRUE(FConn->InTransaction());
    // No tick is run after the rollback: the row has to reach the table without one, and to be
    // there although the program's own work was undone.
    FConn->RollbackTrans();
    // SQLite's transaction held the write lock: the pass was journaled
    // and is moved in now.
    EXPECT_TRUE(
        WaitUntil([&] { return Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE CardNo = '00004646'") == 1; },
                  std::chrono::seconds(5)));
}

// A repeat of a pass stored lately (the controller missed the answer) is
// answered from the transport's memory: here the controller has been
// removed from the database meanwhile, so an answer that asked the
// database again would not go out.
TEST_F(AccessNetTest, PumpAnswersARepeatOfAStoredPassFromMemory)
{
    TSimCtl &c = AddController("Gate");
    TDWCommandFilter filter;
    TDWEventPump pump(*FPc, *FSender, filter, *FConn);
    const QDateTime when(QDate::currentDate(), QTime(8, 20));
    const uint16_t id = c.Ctl->PushCardPass(kPcIP, 4343, 0x0101, true, when, 5000, 1);
    // The first sending is taken from the queue by hand, past the pump, to get at its bytes. The
    // test then replays them itself and decides when each repeat arrives.
    auto first = PickWithin(2000);
    ASSERT_TRUE(first);
    const ByteString data = first->FCmdData;
    // Sends the same id and bytes again and gives them to the pump in exactly one tick. A failed
    // ASSERT in here leaves only the lambda, not the test.
    auto pushAgain = [&] {
        ASSERT_TRUE(c.Dev->Push(kPcIP, DW_EventCode, DW_Sub_CardPassEvent, id, data));
        ASSERT_TRUE(WaitUntil([&] { return FPc->QueuedCmdCount() == 1; }, std::chrono::seconds(2)));
        EXPECT_EQ(pump.Tick(), 1);
    };
    auto answers = [&] {
        return c.Dev->CountFrames(
            [&](const TSimFrame &f) { return f.IsCommand() && FrameID(f.Bytes) == id; });
    };
    // To the pump this is the first sight of the pass, so it is stored and answered the ordinary
    // way and RepeatsAnswered() stays 0.
    pushAgain();
    ASSERT_TRUE(c.Dev->WaitFor([&](const auto &) { return c.Ctl->PushAnswered(id); }, 2000));
    EXPECT_EQ(pump.RepeatsAnswered(), 0);
    FConn->ExecSQL("DELETE FROM DW_Device");
    filter.Clear();  // past the filter's 3 s
    // Same id, same bytes, but the device row is gone and the filter has forgotten the command.
    // The answer count goes from 1 to 2 while the row count stays at 1.
    pushAgain();
    EXPECT_TRUE(WaitUntil([&] { return answers() == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(pump.RepeatsAnswered(), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE CardNo = '00004343'"), 1);
}

// A controller that lost its date sends a pass with no date, unanswered
// at first, then under new ids: each sending is answered, the pass is
// stored once at the PC's minute and its bytes are logged once.
TEST_F(AccessNetTest, SendingsOfAnUndatedPassUnderNewIdsAreOneRow)
{
    TSimCtl &c = AddController("Gate");
    TDWCommandFilter filter;
    TDWEventPump pump(*FPc, *FSender, filter, *FConn);
    TLogCapture log("quorvin.access");
    // A day of its own for each run: the program remembers what it logged.
    static int runs = 0;
    const QDate day = QDate(2013, 6, 1).addDays(runs++);
    // The clock is fixed with seconds and milliseconds, so a row stored at the full time would
    // show if the minute were not what counts. The day is copied into the function and outlives
    // this scope with it.
    SetDWClock([day] { return QDateTime(day, QTime(10, 20, 33, 456)); });
    const ByteString data = QByteArray::fromHex("0039 0003E7 0101 3F 99 FF 30");
    // Identical bytes under three ids, each sent only after the one before was answered. A
    // comparison by id would take them for three events, so they have to be recognised by their
    // content.
    for (uint16_t id : {501, 502, 503}) {
        ASSERT_TRUE(c.Dev->Push(kPcIP, DW_EventCode, DW_Sub_CardPassEvent, id, data));
        EXPECT_TRUE(WaitUntil(
            [&] {
                pump.Tick();
                return c.Dev->CountFrames(
                           [&](const TSimFrame &f) { return f.IsCommand() && FrameID(f.Bytes) == id; }) > 0;
            },
            std::chrono::seconds(5)))
            << "sending " << id << " answered";
    }
    // Takes the fixed clock away again, so that it does not reach into later tests.
    SetDWClock({});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE CardNo = '00000999'"), 1);
    EXPECT_EQ(log.Count("00 39 00 03 E7 01 01 3F 99 FF 30"), 1) << log.Messages().join('\n').toStdString();
}

// SendCmd runs until the batch ends or Stop is pressed, and its result tells which: 2 for stopped,
// 1 for finished, the latter also when there was nothing to send.
TEST_F(AccessNetTest, SendingWindowStopReturns2AndFinishesWith1)
{
    TSimFaults silent;
    silent.Silent = true;
    TSimCtl &s = AddController("Mute", silent);
    TDWCmdList cmds;
    for (int i = 0; i < 3; ++i)
        cmds.push_back(FSender->GetDownloadOneCardCmd(s.Dev->IP(), "0", DW_DownloadType_Add,
                                                      QString::number(i + 1), "0101"));
    {
        TUDPCmdSendForm form(nullptr, FPc.get());
        // SendCmd does not return while it is sending, so the click is scheduled beforehand and
        // delivered by the event processing inside it. The silent controller keeps the window busy
        // beyond these 100 ms. With the form as context, the timer cannot fire after the form is
        // gone.
        QTimer::singleShot(100, &form, [&] { form.Btn_Stop->click(); });
        EXPECT_EQ(form.SendCmd(CmdPointers(cmds), true, false), 2);
    }
    TSimCtl &ok = AddController("Talk");
    TDWCmdList good;
    good.push_back(FSender->GetDownloadTimeCmd(ok.Dev->IP(), "0"));
    good.push_back(FSender->GetOpenLockCmd(ok.Dev->IP(), "0"));
    TUDPCmdSendForm form(nullptr, FPc.get());
    EXPECT_EQ(form.SendCmd(CmdPointers(good), false, false), 1);
    EXPECT_FALSE(form.Btn_Stop->isEnabled());
    TUDPCmdSendForm empty(nullptr, FPc.get());
    EXPECT_EQ(empty.SendCmd({}, true, false), 1);
}

// Looks at the commands the sender builds without sending any: how cards are split into frames,
// which timeouts are set and what stands in for missing rules.
TEST_F(AccessNetTest, ListBuilders)
{
    TSimCtl &c = AddController("Gate");
    for (int i = 0; i < 37; ++i) {
        const QString no = QStringLiteral("%1").arg(i + 1, 8, 10, QLatin1Char('0'));
        ASSERT_TRUE(FBiz.NewUserCard(no, "", "", "0101"));
        ASSERT_TRUE(FBiz.AddCardDevice(no, c.DeviceID));
    }
    TDWCmdList l = FSender->GetDownloadAllCardCmdList(c.DeviceID, c.Dev->IP(), "0");
    // 37 cards are one more than a command holds, so the second frame carries a single card.
    ASSERT_EQ(l.size(), 2u);
    auto *p1 = dynamic_cast<TParse_DW_DownloadCard_S *>(l[0]->FParse.get());
    auto *p2 = dynamic_cast<TParse_DW_DownloadCard_S *>(l[1]->FParse.get());
    EXPECT_EQ(p1->FFrameNo, 1);
    EXPECT_EQ(p1->CardCount(), 36);
    EXPECT_EQ(p2->FFrameNo, 2);
    EXPECT_EQ(p2->CardCount(), 1);
    EXPECT_EQ(l[0]->FDeviceID, c.DeviceID);
    EXPECT_EQ(l[0]->FTimeOut, 6000);
    EXPECT_EQ(l[0]->FCmdCode, 0xE6);
    EXPECT_EQ(l[0]->FSubCode, 0xA0);
    // Commands of one list need ids of their own, since an answer is matched to its command by id.
    EXPECT_NE(l[0]->FCmdID, l[1]->FCmdID);

    // No rule rows: every range can never apply.
    FConn->ExecSQL("DELETE FROM DW_PassRuleDetail");
    FConn->ExecSQL("DELETE FROM DW_PassRule");
    TDWCmdList rules = FSender->GetDownloadPassRuleCmdList(c.Dev->IP(), "0");
    auto *t = dynamic_cast<TParse_DW_DownloadPassRuleTime_S *>(rules[0]->FParse.get());
    ASSERT_TRUE(t);
    // The start lies after the end, so no date falls within the range. Index 3 is rule 4, one of
    // the rules whose rows were just deleted.
    EXPECT_EQ(t->FDates.FStartTimes[3], QDate(2099, 12, 31));
    EXPECT_EQ(t->FDates.FEndTimes[3], QDate(2000, 1, 1));
    auto online = FSender->GetCheckOnlineCmd(c.Dev->IP(), "0");
    EXPECT_EQ(online->FTimeOut, 2000);
    EXPECT_EQ(online->FReplyTimeOut, 300);
}

// A stored card that does not fit the controller's format must not stop the others: each list
// builder leaves it out and names it with the reason in Skipped.
TEST_F(AccessNetTest, ListBuildersSkipAndNameStoredCardsThatCannotBePacked)
{
    TSimCtl &c = AddController("Gate");
    for (const char *no : {"00000001", "00000002", "00000003", "00000004"}) {
        ASSERT_TRUE(FBiz.NewUserCard(no, "", "", "0101"));
        ASSERT_TRUE(FBiz.AddCardDevice(no, c.DeviceID));
    }
    // Rows stored before the entry checks existed.
    FConn->ExecSQL("UPDATE DW_CardPass SET CardNo = '16777216' WHERE CardNo = '00000002'");
    // Both rows are changed directly in the table, as NewUserCard is not the way to get such
    // values in. 16777216 is 2^24, one more than three bytes can hold.
    FConn->ExecSQL("UPDATE DW_CardPass SET RoomNo = 'G1' WHERE CardNo = '00000003'");
    const QStringList named{"00000003: 'G1' is not a card value",
                            "16777216: card number 16777216 does not fit the controller's three bytes"};

    TDWCmdList all = FSender->GetDownloadAllCardCmdList(c.DeviceID, c.Dev->IP(), "0");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(dynamic_cast<TParse_DW_DownloadCard_S *>(all[0]->FParse.get())->CardCount(), 2);
    EXPECT_EQ(all.Skipped, named);
    TDWCmdList sync = FSender->GetSynchronizeCardCmdList(c.DeviceID, c.Dev->IP(), "0");
    EXPECT_EQ(sync.size(), 2u);
    EXPECT_EQ(sync.Skipped, named);
    TDWCmdList one = FSender->GetDownloadCardList("16777216");
    EXPECT_TRUE(one.empty());
    // The card was the only one asked for, so the list is empty and Skipped is the sole trace of
    // it. mid(1) leaves just the second of the two messages.
    EXPECT_EQ(one.Skipped, named.mid(1));
    // Lines given by the caller are checked in the same way: "1" is accepted without leading
    // zeros, "x" is skipped.
    TDWCmdList lines =
        FSender->GetDownloadCardCmdList(c.Dev->IP(), "0", DW_DownloadType_Overlay, {"1=0101", "x=0101"});
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.Skipped, QStringList{"x: 'x' is not a card number"});

    // The good cards reach the controller.
    TUDPCmdBatchSender batch(*FPc);
    EXPECT_EQ(RunBatch(batch, CmdPointers(all), false), TUDPCmdBatchSender::brAllFinished);
    EXPECT_EQ(c.Ctl->CardLines(), QStringList({"00000001=0101", "00000004=0101"}));
}

// A command whose IP is empty or unreadable has nowhere to go, so it fails without the batch
// waiting for an answer, and the one behind it is still sent. The limit of 200 ticks, about 4 s,
// keeps this quick.
TEST_F(AccessNetTest, BatchCommandWithoutAnAddressFailsAtOnce)
{
    TSimCtl &c = AddController("Gate");
    TDWCmdList cmds;
    cmds.push_back(FSender->GetOpenLockCmd(QString(), "0"));
    cmds.push_back(FSender->GetOpenLockCmd(QStringLiteral("not an address"), "0"));
    cmds.push_back(FSender->GetOpenLockCmd(c.Dev->IP(), "0"));
    TUDPCmdBatchSender batch(*FPc);
    EXPECT_EQ(RunBatch(batch, CmdPointers(cmds), false, 200), TUDPCmdBatchSender::brSomeFailed);
    // Pointers are compared, so these checks cover which commands failed and in what order, not
    // only how many.
    EXPECT_EQ(batch.Failed(), (std::vector<TUDPCmd *>{cmds[0].get(), cmds[1].get()}));
    EXPECT_EQ(batch.Succeeded(), std::vector<TUDPCmd *>{cmds[2].get()});
    EXPECT_EQ(batch.Position(), 3);
}

// The reader takes at most 20 events from an answer. This controller sends more and forgets them
// on sending, so those beyond the 20 are gone, and the next read goes on with what is left.
TEST_F(AccessNetTest, EventAnswerOfMoreThan20KeepsThe20AndTheReaderReadsOn)
{
    TSimCtl &c = AddController("Gate");
    // A controller that sends up to 26 events an answer, forgetting each.
    std::deque<uint32_t> stored;
    // Cards 500 to 529. The first answer takes 500 to 525, of which the reader keeps 500 to 519;
    // the second takes 526 to 529. That makes 20 + 4 = 24 events, with card 526 at index 20.
    for (uint32_t i = 0; i < 30; ++i)
        stored.push_back(500 + i);
    c.Dev->SetHandler(DW_CmdCode, DW_Sub_ReadEvent, [&](TSimDevice &, const TSimRequest &) {
        // The length is given because the text begins with a zero byte, at which a plain C string
        // would end.
        ByteString out("\x00\x30", 2);
        for (int i = 0; i < 26 && !stored.empty(); ++i) {
            out += IntToBytes(stored.front(), 3) + ByteString("\x01\x01\x31\x31\x31\x31", 6);
            stored.pop_front();
        }
        return std::optional<ByteString>(out);
    });
    TDRPassEventList events;
    ASSERT_TRUE(FSender->ReadEvent(c.Dev->IP(), "0", events));
    ASSERT_EQ(events.size(), 20);  // a full answer: more may wait
    EXPECT_EQ(events.front()->FCardNo, QByteArray("00000500"));
    EXPECT_EQ(events.back()->FCardNo, QByteArray("00000519"));
    ASSERT_TRUE(FSender->ReadEvent(c.Dev->IP(), "0", events));
    ASSERT_EQ(events.size(), 24);
    EXPECT_EQ(events.at(20)->FCardNo, QByteArray("00000526"));
    qDeleteAll(events);
}

TEST_F(AccessNetTest, AnswerWithAFieldThatDoesNotConvertReachesTheReader)
{
    TSimCtl &c = AddController("Gate");
    // Rule 1 from 2012-01-01 to 2099-12-31; rule 2's start month is no D2 byte.
    ByteString dates = ByteString::fromHex("00 42 31 31 C9 42 61 42 3A 31 C9 42 61") + ByteString(24, '\x31');
    // dates is one leading byte and six bytes for each of six rules, 37 in all, the last 24 being
    // filler for rules 3 to 6. The handler reads answer by reference at each request, so assigning
    // to it later changes the next reply.
    ByteString answer = dates;
    c.Dev->SetHandler(DW_CmdCode, DW_Sub_ReadPassRuleTime,
                      [&](TSimDevice &, const TSimRequest &) { return std::optional<ByteString>(answer); });
    std::array<QDate, 6> starts, ends;
    // One unreadable field does not fail the whole read: the call succeeds and rule 1 is
    // delivered.
    ASSERT_TRUE(FSender->ReadPassRuleTime(c.Dev->IP(), "0", starts, ends));
    EXPECT_EQ(starts[0], QDate(2012, 1, 1));
    EXPECT_EQ(ends[0], QDate(2099, 12, 31));
    EXPECT_EQ(starts[1], QDate(2010, 1, 2));  // not read: its initial value
    // A short answer is no answer: the out-values stay.
    answer = dates.left(7);
    // A marker date that the answer does not contain. The seven bytes would cover rule 1
    // completely, so finding the marker afterwards shows that a short answer is refused as a
    // whole.
    starts.fill(QDate(2001, 1, 1));
    EXPECT_FALSE(FSender->ReadPassRuleTime(c.Dev->IP(), "0", starts, ends));
    EXPECT_EQ(starts[0], QDate(2001, 1, 1));
}

TEST_F(AccessNetTest, CardListOverlayFramesCountUpAndKeepEveryCard)
{
    TSimCtl &c = AddController("Gate");
    QStringList cards;
    // The lines run from 00002000=0100 to 00002079=0179.
    for (int i = 0; i < 80; ++i)
        cards << QStringLiteral("%1=%2")
                     .arg(2000 + i, 8, 10, QLatin1Char('0'))
                     .arg(100 + i, 4, 10, QLatin1Char('0'));
    TDWCmdList overlay = FSender->GetDownloadCardCmdList(c.Dev->IP(), "0", DW_DownloadType_Overlay, cards);
    ASSERT_EQ(overlay.size(), 3u);
    // An overlay is one list spread over several frames, numbered 1, 2 and 3 with 36, 36 and 8
    // cards.
    for (int i = 0; i < 3; ++i) {
        auto *p = dynamic_cast<TParse_DW_DownloadCard_S *>(overlay[i]->FParse.get());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->FFrameNo, i + 1);
        EXPECT_EQ(p->CardCount(), i < 2 ? 36 : 8);
    }
    TUDPCmdBatchSender batch(*FPc);
    EXPECT_EQ(RunBatch(batch, CmdPointers(overlay), false), TUDPCmdBatchSender::brAllFinished);
    // All 80 cards are there, so the later frames added to the first and did not replace it.
    EXPECT_EQ(c.Ctl->State().Cards.size(), 80u) << c.Ctl->Dump().toStdString();

    // Adds and deletes go one card per command, each as frame 1.
    TDWCmdList adds = FSender->GetDownloadCardCmdList(c.Dev->IP(), "0", DW_DownloadType_Add, cards.mid(0, 2));
    ASSERT_EQ(adds.size(), 2u);
    for (auto &cmd : adds)
        EXPECT_EQ(dynamic_cast<TParse_DW_DownloadCard_S *>(cmd->FParse.get())->FFrameNo, 1);
}

// With errors ignored, a silent controller's later commands are not parked: each is sent and fails
// by itself. The command to the second controller shows the other way to finish, by
// acknowledgement alone.
TEST_F(AccessNetTest, BatchIgnoringErrorsKeepsSendingAndAcksFinishNoReplyCommands)
{
    TSimFaults silent;
    silent.Silent = true;
    TSimCtl &s = AddController("Mute", silent);
    TSimCtl &ok = AddController("Talk");
    TDWCmdList cmds;
    for (int i = 0; i < 3; ++i)
        cmds.push_back(FSender->GetOpenLockCmd(s.Dev->IP(), "0"));
    auto noReply = FSender->GetOpenLockCmd(ok.Dev->IP(), "0");
    // No answer is wanted for this command, so the transport's acknowledgement is enough for it to
    // count as succeeded.
    noReply->FWantReturn = false;
    cmds.push_back(std::move(noReply));
    TUDPCmdBatchSender batch(*FPc);
    EXPECT_EQ(RunBatch(batch, CmdPointers(cmds), true), TUDPCmdBatchSender::brSomeFailed);
    EXPECT_EQ(batch.Failed().size(), 3u);
    EXPECT_TRUE(batch.Parked().empty());
    EXPECT_EQ(batch.Succeeded().size(), 1u);
    EXPECT_EQ(s.Dev->CommandFrames().size(), 6u);  // each sent twice
    // Once the batch has ended, no command may still be counted as waiting, whether it succeeded
    // or failed.
    EXPECT_EQ(batch.InFlight(), 0);
}
