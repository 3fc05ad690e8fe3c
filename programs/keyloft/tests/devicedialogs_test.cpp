// The dialogs on one controller's cards and events, offscreen, on both
// engines, against simulated access controllers on loopback.
#include "keyloft_test_env.h"

#include "access_strings.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dwcmdsender.h"
#include "dwdevicecarddialogs.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

#include <atomic>
#include <memory>

namespace {
// Returns how many requests with command byte sub the simulated controller has counted. The state
// is copied into s first, so the lookup works on one snapshot. A command with no entry reads as 0,
// which lets a test compare counts without asking whether the command was ever sent.
int Requests(const TSimController &c, uint8_t sub)
{
    const auto s = c.Ctl->State();
    const auto it = s.Requests.find(sub);
    return it == s.Requests.end() ? 0 : it->second;
}

// Builds the eight-digit card number, padded with zeros: 5 becomes "00000005" and 1001 becomes
// "00001001". Database keys, grid cells and the simulator's card lines are compared as this text,
// so a number written without the padding would not match.
QString CardNo(int n)
{
    return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
}

// Drives the reading by calling the timer's handler directly instead of waiting for the timer. The
// limit of 100 calls turns a reading that never ends into a failed assertion rather than a hang. A
// failed ASSERT leaves only this helper; the calling test goes on.
void ReadAll(TDW_ReadDeviceCardsForm &form)
{
    form.StartReading();
    for (int guard = 0; guard < 100 && form.Reading(); ++guard)
        form.ReadTimerTimer();
    ASSERT_TRUE(form.Finished());
}

// Collects one column from top to bottom as text. A cell that has a check state yields "1" when
// ticked and "0" otherwise, so tick columns such as Selected can be compared and counted like
// ordinary text columns.
QStringList Column(const TDataSetTableModel &model, const char *field)
{
    QStringList out;
    const int col = model.ColumnOfField(QLatin1String(field));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex i = model.index(row, col);
        const QVariant check = i.data(Qt::CheckStateRole);
        out << (check.isValid() ? (check.toInt() == Qt::Checked ? "1" : "0") : i.data().toString());
    }
    return out;
}
}  // namespace

class DeviceDialogsTest : public KeyloftTest {
protected:
    // Takes ownership of the item returned by GetDeviceItem. When the result is dereferenced
    // directly in a call, as in LoadCard(*Device(id)), the item is destroyed at the end of that
    // statement.
    std::unique_ptr<TDRDeviceItem> Device(const QString &id)
    {
        return std::unique_ptr<TDRDeviceItem>(DW_BizObject().GetDeviceItem(id));
    }
    // Registers a user card whose holder is "Holder n" and whose room is 0101 unless another is
    // given. Tests rely on both texts, for instance when they look for "Holder 7000" or a card
    // line ending in "=0101".
    void NewCard(int n, const QString &room = QStringLiteral("0101"))
    {
        ASSERT_TRUE(
            DW_BizObject().NewUserCard(CardNo(n), QStringLiteral("Holder %1").arg(n), QString(), room));
    }
    // Gives card n access to the controller in the database. With downloaded set it also sends the
    // card to the simulator and marks the row; without it that transfer is skipped and the card
    // stays pending. The card must already be registered.
    void Authorise(const TSimController &c, int n, bool downloaded)
    {
        TDW_BizObject &biz = DW_BizObject();
        ASSERT_TRUE(biz.AddCardDevice(CardNo(n), c.DeviceID));
        if (downloaded) {
            // The card is sent before its row is marked: if the transfer fails, the assertion
            // returns and the database does not claim a card that the controller lacks.
            ASSERT_TRUE(DWCmdSender().DownloadOneCard(c.IP(), "0", 0x40, CardNo(n),
                                                      QString::fromLatin1(biz.GetCardRoomNo(CardNo(n)))));
            biz.UpdateCardDownLoad(CardNo(n), c.DeviceID);
        }
        // Runs in both cases, after the rows have changed, so that the device's stored card counts
        // follow them.
        biz.UpdateDeviceCardDownLoadState(c.DeviceID);
    }
    // Rows returns the number the query selects, so here it gives the Downloaded flag itself, 0 or
    // 1, and not a count of rows.
    int Downloaded(const TSimController &c, int n)
    {
        return Rows("SELECT Downloaded FROM DW_CardPass WHERE CardNo = ? AND DeviceID = ?",
                    {CardNo(n), c.DeviceID});
    }
};

// Five cards cover the cases: 4 is already on Gate, 2 and 5 are authorised on Lobby, 1 and 3 on
// neither. The test narrows the offered list with both filters, then adds what is left and
// compares the simulator with the database.
TEST_P(DeviceDialogsTest, AuthorisingExistingCardsDownloadsThemWhenTheControllerAnswers)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby");
    for (int n = 1; n <= 4; ++n)
        NewCard(n);
    // A control card carries a rule string instead of a room. The controller later holds it as
    // 9903: reading "110000" from the left with the weights 1, 2, 4 and so on gives 1 + 2 = 3,
    // added to 9900.
    ASSERT_TRUE(DW_BizObject().NewControlCard(CardNo(5), "Guard", QString(), "110000"));
    Authorise(lobby, 2, false);
    Authorise(lobby, 5, false);
    Authorise(gate, 4, true);

    TDW_AddExistCardForm form;
    form.LoadCard(*Device(gate.DeviceID));
    // Gate itself is no filter; everything not yet on Gate is offered.
    EXPECT_EQ(form.CB_Device->count(), 2);
    auto listed = [](QListWidget *lv) {
        QStringList out;
        for (int i = 0; i < lv->count(); ++i)
            out << lv->item(i)->text();
        return out;
    };
    EXPECT_EQ(listed(form.LV_UnAdded), (QStringList{CardNo(1), CardNo(2), CardNo(3), CardNo(5)}));
    form.CB_Device->setCurrentIndex(1);  // Lobby's cards
    EXPECT_EQ(listed(form.LV_UnAdded), (QStringList{CardNo(2), CardNo(5)}));
    // The two filters combine: of Lobby's cards 2 and 5, only the control card 5 is left.
    form.CB_CardType->setCurrentIndex(2);  // control cards
    EXPECT_EQ(listed(form.LV_UnAdded), QStringList{CardNo(5)});
    // Lifts the type filter while the device filter stays on Lobby. Adding all therefore moves 2
    // and 5 but not 1 and 3.
    form.CB_CardType->setCurrentIndex(0);
    // Nothing has been moved to the added list yet, so the click must end in a message and not in
    // an empty download.
    form.Btn_Add->click();
    EXPECT_EQ(BoxTexts(), QStringList{"Please select card!"});
    form.Btn_AddAllClick();
    EXPECT_EQ(listed(form.LV_Added), (QStringList{CardNo(2), CardNo(5)}));
    // The recorded boxes accumulate, so they are cleared before a step whose exact messages are
    // compared.
    UI.Boxes.clear();
    form.Btn_Add->click();
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed download the cards to device."});
    // Card 4 was there from the setup; 2 and 5 are new. Each line pairs the card number with the
    // room number held by the controller.
    EXPECT_EQ(gate.Ctl->CardLines(),
              (QStringList{CardNo(2) + "=0101", CardNo(4) + "=0101", CardNo(5) + "=9903"}));
    EXPECT_EQ(Downloaded(gate, 2), 1);
    EXPECT_EQ(Downloaded(gate, 5), 1);
    // The stored counter covers the card downloaded in the setup as well as the two new ones: 1 +
    // 2 = 3.
    EXPECT_EQ(Rows("SELECT CardCount_CPDownloaded FROM DW_Device WHERE DeviceID = ?", {gate.DeviceID}), 3);
}

// Two forms work on the same controller in turn. The first deletes two of the 37 cards, the second
// registers all but one of the remaining 35, so the later counts depend on the earlier steps.
TEST_P(DeviceDialogsTest, UnregisteredCardsAreRegisteredOrClearedAsChosen)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    // 37 unregistered cards: a full frame and one more.
    for (int n = 1; n <= 37; ++n)
        gate.Ctl->AddLocalCard(uint32_t(1000 + n), 0x0100 + n);
    // The number matches the first local card, 1000 + 1, so the controller and the database both
    // know it.
    NewCard(1001);
    // The database holds this one on Gate as downloaded.
    Authorise(gate, 1001, false);
    // The flag is set by SQL because the card is already on the controller. The statement needs no
    // filter: this test has authorised just one card so far.
    Conn().ExecSQL("UPDATE DW_CardPass SET Downloaded = 1");

    TDW_AddNewDeviceCardForm form;
    form.LoadDevice(*Device(gate.DeviceID));
    ReadAll(form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Unregister Cards On Device - Gate"));
    // A frame holds 36 cards, so 37 cards take two requests.
    EXPECT_EQ(Requests(gate, 0xA1), 2);
    ASSERT_EQ(form.Query_Card->RecordCount(), 37);
    QStringList exists = Column(*form.GridModel, "Exists");
    // Only card 1001 is in the database, and it is the first row. It is still preselected like the
    // other 36.
    EXPECT_EQ(exists.count("1"), 1);
    EXPECT_EQ(exists.first(), "1");
    EXPECT_EQ(Column(*form.GridModel, "Selected").count("1"), 37);
    EXPECT_FALSE(form.Btn_Clear->isHidden());

    // Clear From Device asks, and deletes only the chosen cards.
    form.Btn_UnSelAllClick();
    // Record numbers start at 1 and rows at 0, hence row + 1. Each tick is posted before moving
    // on; row 0 is card 1001, which the database knows.
    for (int row : {0, 1}) {
        form.Query_Card->SetRecNo(row + 1);
        form.Query_Card->Edit();
        form.Query_Card->FieldByName("Selected")->SetAsBoolean(true);
        form.Query_Card->Post();
    }
    // The queued answer is what the next question box returns. With No, all 37 cards must stay on
    // the controller.
    UI.Answers = {TMsgResult::No};
    form.Btn_ClearClick();
    EXPECT_EQ(gate.Ctl->CardLines().size(), 37);
    UI.Answers = {TMsgResult::Yes};
    form.Btn_ClearClick();
    EXPECT_EQ(BoxTexts(), (QStringList{"Do you want delete the selected cards from the device?",
                                       "Do you want delete the selected cards from the device?"}));
    EXPECT_EQ(gate.Ctl->CardLines().size(), 35);
    // The room was given as 0x0100 + 1 and appears as its hexadecimal digits, "0101". Searching
    // for the full line shows that this very card has gone.
    EXPECT_FALSE(gate.Ctl->CardLines().contains(CardNo(1001) + "=0101"));
    EXPECT_EQ(Downloaded(gate, 1001), 0);

    // The rest: chosen ones registered and put on the controller as such.
    UI.Boxes.clear();
    TDW_AddNewDeviceCardForm second;
    second.LoadDevice(*Device(gate.DeviceID));
    ReadAll(second);
    ASSERT_EQ(second.Query_Card->RecordCount(), 35);
    // Unticks the first of the 35 cards, so that one card remains which must be left alone.
    second.Query_Card->First();
    second.Query_Card->Edit();
    second.Query_Card->FieldByName("Selected")->SetAsBoolean(false);
    second.Query_Card->Post();
    second.Btn_AddClick();
    // 35 cards were read and one was unticked, which leaves 34 downloaded.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE DeviceID = ? AND Downloaded = 1", {gate.DeviceID}),
              34);
    // The 34 newly registered cards and card 1001, registered at the start, make 35.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card WHERE CardType = 'User'"), 35);
    // The unticked card must still be unregistered on the controller; the others were written
    // again as registered cards.
    int unregistered = 0;
    for (const auto &[no, card] : gate.Ctl->State().Cards)
        unregistered += card.Registered ? 0 : 1;
    EXPECT_EQ(unregistered, 1);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
}

// The window's size is fixed when it shows, before the reading ends and
// its buttons appear: they get the room their texts need.
TEST_P(DeviceDialogsTest, TheButtonsShownAfterTheReadingKeepTheirTexts)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    gate.Ctl->AddLocalCard(1001, 0x0101);
    TDW_AddNewDeviceCardForm form;
    form.LoadDevice(*Device(gate.DeviceID));
    // The form must be shown before the reading: its size is fixed at that moment, while the later
    // buttons are still hidden.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ReadAll(form);
    // Without this check a button that never appeared could pass the search for clipped texts.
    ASSERT_TRUE(form.Btn_Clear->isVisible());
    // Once the layout has taken the buttons shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ClippedButtonTexts(form).isEmpty(); }, 5000))
        << ClippedButtonTexts(form).join('|').toStdString();
    // Guards against a text that fits only because it was shortened.
    EXPECT_EQ(form.Btn_Clear->text(), QStringLiteral("Clear From Device"));
    SaveScreenShot(form, "QUORVIN_SCREENSHOT_DIR", QStringLiteral("unregistered-cards"));
}

TEST_P(DeviceDialogsTest, ReadingCardsEndsOnTheFrameCountAndACap)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    // Exactly one full frame, the edge case between one request and two.
    for (int n = 1; n <= 36; ++n)
        gate.Ctl->AddLocalCard(uint32_t(n), 0x0100);
    {
        TDW_AddNewDeviceCardForm form;
        form.LoadDevice(*Device(gate.DeviceID));
        ReadAll(form);
        // A full first frame does not tell whether more cards follow, so a second request is made;
        // it adds no card to the 36.
        EXPECT_EQ(Requests(gate, 0xA1), 2);
        EXPECT_EQ(form.Query_Card->RecordCount(), 36);
    }
    // A controller that answers every frame full: the reading stops after
    // the frames its own count can need.
    auto frames = std::make_shared<std::atomic<int>>(0);
    // Replaces the simulator's own answer to this command. The handler holds its own copy of the
    // shared pointer, so the counter lives as long as the handler, and being atomic it may be
    // raised on another thread.
    gate.Dev->SetHandler(0xE6, 0xA1, [frames](TSimDevice &, const TSimRequest &r) {
        ++*frames;
        // The answer is a zero byte, three bytes copied from the request, the count 36, and then
        // 36 entries of three bytes for the card and two for the room.
        ByteString out = QByteArray::fromHex("00") + r.Data.mid(1, 3) + QByteArray(1, char(36));
        for (int k = 0; k < 36; ++k)
            out += IntToBytes(uint32_t(5000 + k), 3) + QByteArray::fromHex("0100");
        return std::optional<ByteString>(out);
    });
    TDW_AddNewDeviceCardForm form;
    form.LoadDevice(*Device(gate.DeviceID));
    ReadAll(form);
    // The controller still counts 36 cards, for which two frames are the most that can be needed.
    // Both frames carry the numbers 5000 to 5035, and the rows are not merged: 2 * 36 = 72.
    EXPECT_EQ(frames->load(), 2);
    EXPECT_EQ(form.Query_Card->RecordCount(), 72);
    EXPECT_EQ(BoxTexts(), QStringList{APP_DW_Tip_ReadCardsCapped});
}

TEST_P(DeviceDialogsTest, AllCardsOfTheControllerAreRegisteredAsTheyAre)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    NewCard(1);
    Authorise(gate, 1, true);
    // These two cards are sent straight to the controller, so the database does not know them. The
    // room number decides how they are classed: 0203 makes a user card, 9905 a control card.
    ASSERT_TRUE(DWCmdSender().DownloadOneCard(gate.IP(), "0", 0x40, CardNo(2), "0203"));
    ASSERT_TRUE(DWCmdSender().DownloadOneCard(gate.IP(), "0", 0x40, CardNo(3), "9905"));

    TDW_AddAllDeviceCardForm form;
    form.LoadDevice(*Device(gate.DeviceID));
    ReadAll(form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Card On Device - Gate"));
    EXPECT_EQ(Column(*form.GridModel, "CardNo"), (QStringList{CardNo(1), CardNo(2), CardNo(3)}));
    EXPECT_EQ(Column(*form.GridModel, "CardType2"), (QStringList{"User", "User", "Control"}));
    // Card 1 is already registered and starts unticked; the two unknown cards start ticked.
    EXPECT_EQ(Column(*form.GridModel, "Selected"), (QStringList{"0", "1", "1"}));
    form.Btn_AddClick();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE DeviceID = ? AND Downloaded = 1", {gate.DeviceID}),
              3);
    EXPECT_EQ(
        Conn().SQLValue("SELECT CardType FROM DW_Card WHERE CardNo = ?", QVariant(), {CardNo(3)}).toString(),
        QStringLiteral("Control"));
    // The rule string is worked back from the room number 9905: 5 = 1 + 4 sets the first and third
    // positions, giving "101000".
    EXPECT_EQ(Conn()
                  .SQLValue("SELECT PassRuleStr FROM DW_Card WHERE CardNo = ?", QVariant(), {CardNo(3)})
                  .toString(),
              QStringLiteral("101000"));
    EXPECT_EQ(Requests(gate, 0xA0), 3);  // only the three set up above
}

TEST_P(DeviceDialogsTest, EventsAreReadTwentyAtATimeUntilEmptyAndDeletedOnlyWhenConfirmed)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    // Forty events fill exactly two reads of twenty, so the end shows only in a third, empty
    // answer. Their card numbers run from 7000 to 7039.
    for (int i = 0; i < 40; ++i)
        gate.Ctl->AddStoredEvent(uint32_t(7000 + i), 0x0101, i % 2 == 0, 4, 2, 8, i);
    // Gives one of the forty cards a holder, so that the name column can be checked later.
    NewCard(7000);
    auto device = Device(gate.DeviceID);
    int rowsShown = -1;
    // Runs while the dialog is open, in place of a user. The reading advances through the event
    // loop, so the handler waits for its end and keeps the row count for the checks made after the
    // form is gone.
    OnModal = [&](QDialog &d) {
        auto &f = dynamic_cast<TDW_DeviceEventsForm &>(d);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.Reading(); }, 10000));
        rowsShown = f.Query_Event->RecordCount();
        return 0;
    };
    {
        TDW_DeviceEventsForm form;
        form.ViewEvent(*device, false);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Device Events - Gate"));
    }
    EXPECT_EQ(rowsShown, 40);
    EXPECT_EQ(Requests(gate, 0xAC), 3);  // 20, 20 and the empty one
    // Once stored in the database, the events are gone from the controller.
    EXPECT_TRUE(gate.Ctl->State().Events.empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE DeviceID = ?", {gate.DeviceID}), 40);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();

    // Nothing left: said so, nothing read.
    {
        TDW_DeviceEventsForm form;
        form.ViewEvent(*device, false);
    }
    EXPECT_EQ(BoxTexts(), QStringList{"There are no events on device"});
    EXPECT_EQ(Requests(gate, 0xAC), 3);

    // The database's events; deleting asks first.
    UI.Boxes.clear();
    OnModal = [&](QDialog &d) {
        auto &f = dynamic_cast<TDW_DeviceEventsForm &>(d);
        EXPECT_EQ(f.Query_Event->RecordCount(), 40);
        EXPECT_EQ(Column(*f.GridModel, "CardPerson").count("Holder 7000"), 1);
        // selectRow replaces the selection and the second call adds row 1 to it, so two rows are
        // marked. No keeps all 40; Yes leaves 40 - 2 = 38.
        f.Grid_Event->selectRow(0);
        f.Grid_Event->selectionModel()->select(f.GridModel->index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        UI.Answers = {TMsgResult::No};
        f.Btn_DeleteClick();
        EXPECT_EQ(f.Query_Event->RecordCount(), 40);
        UI.Answers = {TMsgResult::Yes};
        f.Btn_DeleteClick();
        EXPECT_EQ(f.Query_Event->RecordCount(), 38);
        return 0;
    };
    {
        TDW_DeviceEventsForm form;
        form.ViewEvent(*device, true);
    }
    EXPECT_EQ(BoxTexts(), (QStringList{"Do you want delete the selected events?",
                                       "Do you want delete the selected events?"}));
    // The rows are deleted from the table too, not just from the grid.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord"), 38);
}

TEST_P(DeviceDialogsTest, DatabaseCardsAreDownloadedAndWithdrawn)
{
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    for (int n = 1; n <= 3; ++n)
        NewCard(n);
    Authorise(gate, 1, true);
    Authorise(gate, 2, true);
    Authorise(gate, 3, false);

    TDW_DeviceCardsForm form;
    form.LoadCards(*Device(gate.DeviceID), false);
    EXPECT_EQ(form.PageControl->currentIndex(), 1);
    EXPECT_EQ(Column(*form.Model_Downloaded, "CardNo"), (QStringList{CardNo(1), CardNo(2)}));
    EXPECT_EQ(Column(*form.Model_UnDownloaded, "CardNo"), QStringList{CardNo(3)});
    EXPECT_EQ(Column(*form.Model_Downloaded, "CardType2"), (QStringList{"User", "User"}));
    EXPECT_EQ(Column(*form.Model_Downloaded, "CardPerson").first(), QStringLiteral("Holder 1"));

    // Only card 3 was pending, so the controller goes from two cards to three.
    form.Btn_DownloadClick();
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed download the cards to device."});
    EXPECT_EQ(gate.Ctl->CardLines().size(), 3);

    // Withdrawn with the Delete key: the controller loses it at once.
    UI.Boxes.clear();
    form.Grid_Downloaded->setFocus();
    // The Delete key acts on the current record, so card 1 is made current first.
    form.Query_Downloaded->First();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the event can live on the stack and the
    // results can be checked at once.
    QCoreApplication::sendEvent(form.Grid_Downloaded, &del);
    EXPECT_EQ(BoxTexts(), QStringList{"Do you want delete this card?"});
    EXPECT_EQ(form.Query_Downloaded->RecordCount(), 1);
    EXPECT_FALSE(gate.Ctl->CardLines().contains(CardNo(1) + "=0101"));
    // The controller answered and dropped the card, so no pending delete is kept.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE DeviceID = ?", {gate.DeviceID}), 2);

    // An absent controller keeps the pending delete.
    const QString away = RegisterDevice("009", "Away", "127.0.0.239");
    DW_BizObject().AddCardDevice(CardNo(2), away);
    // No simulator is started at this address, so the card cannot be downloaded there; the flag is
    // set by SQL instead.
    Conn().ExecSQL("UPDATE DW_CardPass SET Downloaded = 1 WHERE DeviceID = ?", {away});
    TDW_DeviceCardsForm offline;
    offline.LoadCards(*Device(away), true);
    offline.Query_Downloaded->First();
    // Called directly, without the key and its question. The card leaves the list although the
    // controller cannot be reached, and a row in DW_DeleteCard remembers the deletion.
    offline.DeleteCard(*offline.Query_Downloaded);
    EXPECT_EQ(offline.Query_Downloaded->RecordCount(), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard WHERE DeviceID = ?", {away}), 1);
}

// Runs each test above once per database engine, with the engine's name in the test name. A TEST_P
// without such a line has no instances to run.
INSTANTIATE_TEST_SUITE_P(Engines, DeviceDialogsTest, QUORVIN_DB_ENGINES, DbEngineName);
