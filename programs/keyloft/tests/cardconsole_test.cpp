// The card console and its card delivery, offscreen, on both engines,
// against simulated controllers on loopback: checks of a save, the change
// list, "Auto Download", delete with pending deletes, "Auth +" and "Re Auth".
#include "keyloft_test_env.h"

#include "access_strings.h"
#include "datagram.h"
#include "datasetmodel.h"
#include "dbcontrols.h"
#include "dbdataset.h"
#include "dwauthroizationform.h"
#include "dwcardconsoleform.h"
#include "dwcardreportforms.h"
#include "dwentrancelists.h"
#include "findform.h"
#include "framework_strings.h"
#include "tipforms.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {
void ChooseType(TDW_CardConsoleForm &f, const QString &code)
{
    const int i = f.CB_CardType->findData(code);
    f.CB_CardType->setCurrentIndex(i >= 0 ? i : (code == QLatin1String("Control") ? 1 : 0));
    emit f.CB_CardType->activated(f.CB_CardType->currentIndex());
}

// Boxes answered as scripted, with a look at the windows as each one opens.
struct TBoxWatch : TScriptedUIService {
    std::function<void()> OnBox;
    TMsgResult MessageBox(const QString &text, const QString &caption, TMsgIcon icon,
                          TMsgButtons buttons) override
    {
        if (OnBox)
            OnBox();
        return TScriptedUIService::MessageBox(text, caption, icon, buttons);
    }
};

// The box that names the controllers still holding a deleted card.
QString StillHeld(const QString &lines)
{
    return QStringLiteral(
               "These devices still hold the deleted cards; the cards are deleted from them when the "
               "devices are next reached:\n") +
           lines;
}

int Requests(const TSimController &c, uint8_t sub)
{
    const auto s = c.Ctl->State();
    const auto it = s.Requests.find(sub);
    return it == s.Requests.end() ? 0 : it->second;
}
}  // namespace

class CardConsoleTest : public KeyloftTest {
protected:
    void SetUp() override
    {
        KeyloftTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartTransport();
    }
    // A new user card typed in and authorised on every controller.
    void EnterCard(TDW_CardConsoleForm &f, const QString &no, const QString &room)
    {
        f.Btn_ToolBar_New->click();
        Type(f.Edit_CardNo, no);
        Type(f.Edit_RoomNo, room);
        f.Entrances->AddAll();
    }
    // User cards of room 0101 saved with "Auto Download" on every controller.
    void SaveWithAutoDownload(TDW_CardConsoleForm &f, std::initializer_list<const char *> cardNos)
    {
        f.Chk_AutoDownload->setChecked(true);
        for (const char *no : cardNos) {
            EnterCard(f, QLatin1String(no), QStringLiteral("0101"));
            f.Btn_ToolBar_Save->click();
        }
    }
    QString Value(const QString &sql, const TSqlParams &params = {})
    {
        return Conn().SQLValue(sql, QVariant(), params).toString();
    }
    // The controllers whose authorisations of the card are downloaded.
    int Downloaded(const QString &cardNo)
    {
        return Rows("SELECT COUNT(*) FROM DW_CardPass WHERE CardNo = ? AND Downloaded = 1", {cardNo});
    }
    // A dialog answer that authorises the named controllers only.
    void AuthoriseOnModal(const QStringList &names)
    {
        OnModal = [names](QDialog &d) {
            auto &a = dynamic_cast<TDW_AuthroizationForm &>(d);
            a.Entrances->RemoveAll();
            QListWidget *un = a.Entrances->LV_UnAuthEntrances;
            for (int i = 0; i < un->count(); ++i)
                un->item(i)->setSelected(names.contains(un->item(i)->text()));
            a.Entrances->AddSelected();
            a.Btn_OKClick();
            return a.result();
        };
    }
};

TEST_P(CardConsoleTest, SaveChecksNumbersRoomsRulesAndEntrances)
{
    AddController("001", "Gate");
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000077", "Ann", "", "0101"));
    TDW_CardConsoleForm f;
    f.Init();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Card Console"));
    EXPECT_EQ(f.StatusPanel->text(), QStringLiteral("1/1"));
    const struct {
        const char *No, *Room;
        bool Entrances;
        const char *Error;
    } refused[] = {{"", "0101", true, "Please input card No."},
                   {"1234567", "0101", true, "Invalid card No.!"},
                   {"1234 678", "0101", true, "Invalid card No.!"},
                   {"16777216", "0101", true, "Invalid card No.!"},
                   {"00000077", "0101", true, "This card no. already exists!"},
                   {"00000078", "123", true, "Invalid room No.!"},
                   {"00000078", "8000", true, "Invalid room No.!"},
                   {"00000078", "12a4", true, "Invalid room No.!"},
                   {"00000078", "0101", false, "Please select authorized entrances!"}};
    f.Btn_ToolBar_New->click();
    for (const auto &c : refused) {
        SCOPED_TRACE(c.Error);
        UI.Boxes.clear();
        Type(f.Edit_CardNo, QLatin1String(c.No));
        Type(f.Edit_RoomNo, QLatin1String(c.Room));
        if (c.Entrances)
            f.Entrances->AddAll();
        else
            f.Entrances->RemoveAll();
        f.Btn_ToolBar_Save->click();
        EXPECT_EQ(BoxTexts(), QStringList{QLatin1String(c.Error)});
        EXPECT_EQ(f.Query_Card->State(), TDataSetState::dsInsert);
        EXPECT_FALSE(f.Btn_ToolBar_New->isEnabled());
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card"), 1);

    // The highest number passes with blanks around it and is stored without
    // them; a room whose last four are digits up to 7999 passes.
    UI.Boxes.clear();
    Type(f.Edit_CardNo, QStringLiteral(" 16777215 "));
    Type(f.Edit_RoomNo, QStringLiteral("B-7999"));
    f.Entrances->AddAll();
    f.Btn_ToolBar_Save->click();
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(Value("SELECT RoomNo || '|' || CardType2 || '|' || Downloaded FROM DW_Card WHERE CardNo = "
                    "'16777215'"),
              QStringLiteral("B-7999|User|0"));
    EXPECT_EQ(f.Query_NewCard->RecordCount(), 1);

    // A reader's longer number keeps its last eight characters; a control
    // card needs a rule, keeps no room and stores its rule string.
    f.Btn_ToolBar_New->click();
    Type(f.Edit_CardNo, QStringLiteral("0000012345"));
    Type(f.Edit_RoomNo, QStringLiteral("0102"));
    ChooseType(f, QStringLiteral("Control"));
    EXPECT_TRUE(f.GB_PassRule->isVisibleTo(&f));
    f.Entrances->AddAll();
    UI.Boxes.clear();
    f.Btn_ToolBar_Save->click();
    EXPECT_EQ(BoxTexts(), QStringList{"At least one pass rule must selected!"});
    f.Chk_Rule[0]->click();
    f.Chk_Rule[2]->click();
    UI.Boxes.clear();
    f.Btn_ToolBar_Save->click();
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(Value("SELECT CardType || '|' || PassRuleStr || '|' || COALESCE(RoomNo, 'null') FROM DW_Card "
                    "WHERE CardNo = '00012345'"),
              QStringLiteral("Control|101000|null"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE CardNo = '00012345' AND PassRuleStr = '101000'"),
              1);
}

TEST_P(CardConsoleTest, AutoDownloadCarriesEachSaveAndOnlyWhatChanged)
{
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby Door");
    TDW_CardConsoleForm f;
    f.Init();
    f.Chk_AutoDownload->setChecked(true);
    EnterCard(f, QStringLiteral("00001234"), QStringLiteral("0101"));
    f.Btn_ToolBar_Save->click();
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(gate.Ctl->CardLines(), QStringList{"00001234=0101"});
    EXPECT_EQ(lobby.Ctl->CardLines(), QStringList{"00001234=0101"});
    EXPECT_EQ(Downloaded("00001234"), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card WHERE CardNo = '00001234' AND Downloaded = 1"), 1);
    ASSERT_EQ(f.FChangeList.size(), 2u);
    EXPECT_EQ(f.FChangeList[0].FChangeType, cctNew);

    // A new remark changes nothing on the controllers: nothing is sent.
    const int sent = Requests(gate, 0xA0) + Requests(lobby, 0xA0);
    f.Btn_ToolBar_Edit->click();
    Type(f.Edit_Remark, QStringLiteral("night shift"));
    f.Btn_ToolBar_Save->click();
    ASSERT_EQ(f.FChangeList.size(), 2u);
    for (const TCardItem &it : f.FChangeList)
        EXPECT_EQ(it.FChangeType, cctOrg_Down);
    EXPECT_EQ(Requests(gate, 0xA0) + Requests(lobby, 0xA0), sent);

    // A new room reaches both; a removed entrance loses the card.
    f.Btn_ToolBar_Edit->click();
    Type(f.Edit_RoomNo, QStringLiteral("0202"));
    QListWidget *auth = f.Entrances->LV_AuthEntrances;
    for (int i = 0; i < auth->count(); ++i)
        auth->item(i)->setSelected(auth->item(i)->text() == QLatin1String("Lobby Door"));
    f.Entrances->RemoveSelected();
    f.Btn_ToolBar_Save->click();
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join('|').toStdString();
    EXPECT_EQ(gate.Ctl->CardLines(), QStringList{"00001234=0202"});
    EXPECT_TRUE(lobby.Ctl->CardLines().isEmpty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE CardNo = '00001234'"), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 0);

    // A controller that refuses keeps the card not downloaded, is named,
    // and the console goes on (its timer runs again).
    gate.Ctl->SetReturnCode(0x31, 0xA0);
    f.Btn_ToolBar_Edit->click();
    Type(f.Edit_RoomNo, QStringLiteral("0303"));
    f.Btn_ToolBar_Save->click();
    EXPECT_EQ(BoxTexts(), QStringList{"Failed download the cards to device!: Gate"});
    EXPECT_EQ(Downloaded("00001234"), 0);
    EXPECT_EQ(gate.Ctl->CardLines(), QStringList{"00001234=0202"});
    EXPECT_TRUE(f.ScrollTimer->isActive());
    EXPECT_EQ(f.Query_Card->State(), TDataSetState::dsBrowse);
}

TEST_P(CardConsoleTest, FailedAutoDownloadShowsItsProgressAndStaysOnTheSavedCard)
{
    // What the progress window showed, on the screen, at each command the
    // console sent.
    QStringList shown;
    TTransferSettings settings = TestPcSettings();
    settings.TraceHook = [&shown](const QString &line) {
        if (!line.startsWith(QLatin1String("UDP S:")) || QThread::currentThread() != qApp->thread())
            return;
        // Commands only: the acknowledgements of their answers leave from
        // the sending thread too, which reads the answers while it waits.
        const QByteArray frame = QByteArray::fromHex(line.section(QLatin1Char(' '), -1).toLatin1());
        if (frame.size() > 9 && IsAckCode(uint8_t(frame[8]), uint8_t(frame[9])))
            return;
        const TProgressTipForm *tip = CurrentProgressTip();
        const bool onScreen =
            tip && tip->isVisible() && tip->windowHandle() && tip->windowHandle()->isExposed();
        shown << (onScreen ? tip->Label_Tip->text() : QString());
    };
    UseTransport(settings);
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TDW_CardConsoleForm f;
    f.Init();
    EnterCard(f, QStringLiteral("00000001"), QStringLiteral("0101"));
    f.Btn_ToolBar_Save->click();
    f.Chk_AutoDownload->setChecked(true);
    gate.Ctl->SetReturnCode(0x31, 0xA0);

    // The window behind the failure box.
    TBoxWatch watch;
    TUIServiceScope scope(&watch);
    QString cardBehind;
    QStringList entrancesBehind;
    watch.OnBox = [&] {
        cardBehind = f.CurrCardNo();
        for (int i = 0; i < f.Entrances->LV_AuthEntrances->count(); ++i)
            entrancesBehind << f.Entrances->LV_AuthEntrances->item(i)->text();
    };
    EnterCard(f, QStringLiteral("00000002"), QStringLiteral("0202"));
    f.Btn_ToolBar_Save->click();
    EXPECT_EQ(watch.BoxTexts(), QStringList{"Failed download the cards to device!: Gate"});
    EXPECT_EQ(shown, QStringList{"Download to device:Gate"});
    EXPECT_EQ(cardBehind, QStringLiteral("00000002"));
    EXPECT_EQ(entrancesBehind, QStringList{"Gate"});
    EXPECT_EQ(f.CurrCardNo(), QStringLiteral("00000002"));
}

TEST_P(CardConsoleTest, DeleteKeepsThePendingDeleteOfTheControllerThatRefused)
{
    TSimController &refuser = AddController("001", "Refuser");
    TSimController &gate = AddController("002", "Gate");
    TDW_CardConsoleForm f;
    f.Init();
    SaveWithAutoDownload(f, {"00000001", "00000002"});
    ASSERT_EQ(refuser.Ctl->CardLines().size(), 2);
    ASSERT_EQ(gate.Ctl->CardLines().size(), 2);
    refuser.Ctl->SetReturnCode(0x31, 0xA0);

    // The current card, sent with the batch dialog.
    ASSERT_TRUE(f.Query_Card->Locate("CardNo", {QStringLiteral("00000001")}));
    UI.Boxes.clear();
    f.DeleteCurrCard();
    EXPECT_EQ(BoxTexts(), (QStringList{"Do you want delete this card?", StillHeld("00000001: Refuser")}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card WHERE CardNo = '00000001'"), 0);
    EXPECT_EQ(gate.Ctl->CardLines(), QStringList{"00000002=0101"});
    EXPECT_EQ(refuser.Ctl->CardLines().size(), 2);
    EXPECT_EQ(Value("SELECT d.DeviceName FROM DW_DeleteCard x JOIN DW_Device d ON d.DeviceID = x.DeviceID "
                    "WHERE x.CardNo = '00000001'"),
              QStringLiteral("Refuser"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 1);

    // The selected card through the button: the synchronisation of pending
    // deletes goes on past the refusing controller and names it.
    f.Grid_Card->selectAll();
    UI.Boxes.clear();
    f.Btn_ToolBar_Delete->click();
    EXPECT_EQ(BoxTexts(),
              (QStringList{"Do you want delete these cards?", "Do you want delete these cards from device?",
                           "Failed download the cards to device!: Refuser", StillHeld("00000002: Refuser")}));
    EXPECT_TRUE(gate.Ctl->CardLines().isEmpty());
    EXPECT_EQ(refuser.Ctl->CardLines().size(), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 2);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card"), 0);

    // Once it accepts, the next synchronisation empties it and drops the
    // pending deletes.
    refuser.Ctl->SetReturnCode(0x30, 0xA0);
    UI.Boxes.clear();
    f.SyncDeletedCards();
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join('|').toStdString();
    EXPECT_TRUE(refuser.Ctl->CardLines().isEmpty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 0);
}

TEST_P(CardConsoleTest, DeleteNamesTheOfflineControllersThatStillHoldTheCard)
{
    struct TCase {
        const char *Name;
        bool Selected;  // through the grid's selection, else the current card
        QStringList Asked;
    };
    const TCase cases[] = {
        {"current card", false, {"Do you want delete this card?"}},
        {"selected cards",
         true,
         {"Do you want delete these cards?", "Do you want delete these cards from device?"}},
    };
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby Door");
    TDW_CardConsoleForm f;
    f.Init();
    SaveWithAutoDownload(f, {"00000001", "00000002"});
    ASSERT_EQ(lobby.Ctl->CardLines().size(), 2);
    TSimFaults offline;
    offline.Silent = true;
    lobby.Dev->SetFaults(offline);

    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString no = QStringLiteral("0000000%1").arg(++n);
        ASSERT_TRUE(f.Query_Card->Locate("CardNo", {no}));
        f.Grid_Card->clearSelection();
        if (c.Selected)
            f.Grid_Card->selectAll();
        UI.Boxes.clear();
        f.Btn_ToolBar_Delete->click();
        EXPECT_EQ(BoxTexts(), c.Asked + QStringList{StillHeld(no + QStringLiteral(": Lobby Door"))});
        EXPECT_FALSE(gate.Ctl->CardLines().join(',').contains(no));
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard WHERE CardNo = ? AND DeviceID = ?",
                       {no, lobby.DeviceID}),
                  1);
    }
    EXPECT_EQ(lobby.Ctl->CardLines().size(), 2);

    // Reached again, the controller loses both cards at the next synchronisation.
    lobby.Dev->SetFaults({});
    UI.Boxes.clear();
    f.SyncDeletedCards();
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join('|').toStdString();
    EXPECT_TRUE(lobby.Ctl->CardLines().isEmpty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 0);
}

// The controllers' counters of the cards authorised for them in the
// database follow the card console's saves and deletes, whether the
// controllers answer or not: a card deleted while its controller is
// offline no longer counts there.
TEST_P(CardConsoleTest, TheControllersCountTheCardsAuthorisedForThemAfterSavesAndDeletes)
{
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby Door");
    // Cards, downloaded, not downloaded.
    auto counters = [this](const TSimController &c) {
        QStringList out;
        for (const char *column : {"CardCount_CPTotal", "CardCount_CPDownloaded", "CardCount_CPUnDownloaded"})
            out << Value(
                QStringLiteral("SELECT %1 FROM DW_Device WHERE DeviceID = ?").arg(QLatin1String(column)),
                {c.DeviceID});
        return out.join(QLatin1Char('/'));
    };
    TDW_CardConsoleForm f;
    f.Init();
    TSimFaults offline;
    offline.Silent = true;
    lobby.Dev->SetFaults(offline);
    SaveWithAutoDownload(f, {"00000001"});
    EXPECT_EQ(counters(gate), "1/1/0");
    EXPECT_EQ(counters(lobby), "1/0/1");
    gate.Dev->SetFaults(offline);
    SaveWithAutoDownload(f, {"00000002"});
    EXPECT_EQ(counters(gate), "2/1/1");
    EXPECT_EQ(counters(lobby), "2/0/2");

    // Both offline: the card downloaded to the gate waits there as a
    // pending delete, and neither counts it.
    UI.Boxes.clear();
    ASSERT_TRUE(f.Query_Card->Locate("CardNo", {QStringLiteral("00000001")}));
    f.DeleteCurrCard();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard WHERE DeviceID = ?", {gate.DeviceID}), 1);
    EXPECT_EQ(counters(gate), "1/0/1");
    EXPECT_EQ(counters(lobby), "1/0/1");
    // Downloaded nowhere: nothing to send, and it counts nowhere either.
    ASSERT_TRUE(f.Query_Card->Locate("CardNo", {QStringLiteral("00000002")}));
    f.DeleteCurrCard();
    EXPECT_EQ(counters(gate), "0/0/0");
    EXPECT_EQ(counters(lobby), "0/0/0");
}

TEST_P(CardConsoleTest, AuthPlusAndReAuthOverSelectedCards)
{
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby");
    for (const char *no : {"00000011", "00000012", "00000013"})
        ASSERT_TRUE(DW_BizObject().NewUserCard(QLatin1String(no), "", "", "0404"));
    TDW_CardConsoleForm f;
    f.Init();
    UI.Boxes.clear();
    f.Grid_Card->clearSelection();
    f.Btn_ToolBar_AddAuthorize->click();
    EXPECT_EQ(BoxTexts(), QStringList{"Please select card!"});

    f.Grid_Card->selectAll();
    AuthoriseOnModal({QStringLiteral("Gate"), QStringLiteral("Lobby")});
    UI.Boxes.clear();
    f.Btn_ToolBar_AddAuthorize->click();
    EXPECT_EQ(Opened, QStringList{"TDW_AuthroizationForm"});
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed download the cards to device."});
    const QStringList all{"00000011=0404", "00000012=0404", "00000013=0404"};
    EXPECT_EQ(gate.Ctl->CardLines(), all);
    EXPECT_EQ(lobby.Ctl->CardLines(), all);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE Downloaded = 1"), 6);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card WHERE Downloaded = 1"), 3);

    // Re Auth to the gate alone withdraws the cards from the lobby.
    f.Grid_Card->selectAll();
    AuthoriseOnModal({QStringLiteral("Gate")});
    UI.Boxes.clear();
    f.Btn_ToolBar_OverlayAuthorize->click();
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed download the cards to device."});
    EXPECT_EQ(gate.Ctl->CardLines(), all);
    EXPECT_TRUE(lobby.Ctl->CardLines().isEmpty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass"), 3);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_DeleteCard"), 0);

    // The current card's download goes to its entrances only.
    lobby.Ctl->SetReturnCode(0x31, 0xA0);
    UI.Boxes.clear();
    f.Btn_ToolBar_Download->click();
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed download the cards to device."});
}

TEST_P(CardConsoleTest, CardColumnsFitTheirTextsAfterEveryReload)
{
    AddController("001", "Gate");
    TDW_CardConsoleForm f;
    f.resize(1000, 600);
    f.show();
    f.Init();  // an empty list
    // Every cell's text fits its column on one line.
    auto unfitted = [&f] {
        QStringList out;
        const QAbstractItemModel *m = f.Grid_Card->model();
        const QFontMetrics fm(f.Grid_Card->font());
        for (int c = 0; c < m->columnCount(); ++c)
            for (int r = 0; r < m->rowCount(); ++r) {
                const QString text = m->index(r, c).data().toString();
                if (fm.horizontalAdvance(text) >= f.Grid_Card->columnWidth(c))
                    out << text;
            }
        return out;
    };
    struct TCase {
        const char *Name;
        std::function<void()> Reload;
    };
    const TCase cases[] = {
        {"saved into an empty list",
         [&] {
             EnterCard(f, QStringLiteral("00100001"), QStringLiteral("0101"));
             f.Btn_ToolBar_Save->click();
         }},
        {"another saved",
         [&] {
             EnterCard(f, QStringLiteral("00100002"), QStringLiteral("0102"));
             Type(f.Edit_Remark, QStringLiteral("a remark longer than its heading"));
             f.Btn_ToolBar_Save->click();
         }},
        {"refreshed", [&] { f.Btn_ToolBar_Refresh->click(); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        c.Reload();
        EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join('|').toStdString();
        EXPECT_GT(f.Grid_Card->model()->rowCount(), 0);
        EXPECT_EQ(unfitted(), QStringList());
        EXPECT_FALSE(f.Grid_Card->wordWrap());
    }
}

TEST_P(CardConsoleTest, FindComparesWithoutCaseAndStartsOnTheFirstField)
{
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000015", "Tenant 15", "", "0101"));
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000016", "Tenant 16", "", "0102"));
    TDW_CardConsoleForm f;
    f.Init();
    struct TCase {
        int Field;  // index in the field box; -1 leaves it as it starts
        const char *Value;
        const char *Found;  // null: not found
    };
    const TCase cases[] = {
        {-1, "00000016", "00000016"},
        {2, "tenant 15", "00000015"},
        {2, "TENANT 16", "00000016"},
        {2, "Tenant 17", nullptr},
    };
    QString startField;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Value);
        OnModal = [&](QDialog &d) {
            auto &find = dynamic_cast<TFindConditionForm &>(d);
            if (startField.isEmpty())
                startField = find.CB_Field->currentText();
            if (c.Field >= 0)
                find.CB_Field->setCurrentIndex(c.Field);
            find.Edit_Value->setText(QLatin1String(c.Value));
            find.Btn_OKClick();
            return find.result();
        };
        ASSERT_TRUE(f.Query_Card->Locate("CardNo", {QStringLiteral("00000015")}));
        if (!c.Found) {
            ASSERT_TRUE(f.Query_Card->Locate("CardNo", {QStringLiteral("00000016")}));
        }
        UI.Boxes.clear();
        f.Btn_ToolBar_Find->click();
        EXPECT_EQ(BoxTexts(), c.Found ? QStringList() : QStringList{"Not find card"});
        EXPECT_EQ(f.CurrCardNo(), QLatin1String(c.Found ? c.Found : "00000016"));
    }
    EXPECT_EQ(startField, QStringLiteral("Card No."));
}

TEST_P(CardConsoleTest, FunctionMenuRunsFromDownloadToExportAndTheFileDialogsSayWhich)
{
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000021", "", "", "0101"));
    TDW_CardConsoleForm f;
    f.Init();
    QStringList menu;
    for (const QAction *a : f.MM_Function->actions())
        if (!a->isSeparator())
            menu << a->text();
    EXPECT_EQ(menu, (QStringList{"Download", "Auth +", "Re Auth", "Event", "Import", "Export", "Refresh"}));
    // Each entry presses its button; the file dialogs are cancelled.
    for (const QString &entry : {QStringLiteral("Import"), QStringLiteral("Export")}) {
        SCOPED_TRACE(entry.toStdString());
        UI.FileDialogs.clear();
        for (QAction *a : f.MM_Function->actions())
            if (a->text() == entry)
                a->trigger();
        EXPECT_EQ(UI.FileDialogs, QStringList{entry});
    }
}

// A user card saved here reads in the card report as an imported one does:
// "No" under each pass rule, not an empty cell.
TEST_P(CardConsoleTest, UserCardsReadNoUnderEveryPassRuleOfTheCardReport)
{
    AddController("001", "Gate");
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000031", "Imported", "", "0101"));
    TDW_CardConsoleForm f;
    f.Init();
    EnterCard(f, QStringLiteral("00000032"), QStringLiteral("0102"));
    f.Btn_ToolBar_Save->click();
    ASSERT_FALSE(f.Editing()) << BoxTexts().join('|').toStdString();

    TDW_CardReportForm rep;
    rep.Btn_Query->click();
    const TDataSetTableModel &m = *rep.MGridModel;
    ASSERT_EQ(m.rowCount(), 2);
    for (int r = 0; r < m.rowCount(); ++r) {
        SCOPED_TRACE(m.CellText(r, m.ColumnOfField("CardNo")).toStdString());
        for (int i = 1; i <= 6; ++i)
            EXPECT_EQ(m.CellText(r, m.ColumnOfField(QStringLiteral("PassRule%1").arg(i))), DB_No) << i;
    }
}

// The entries of the Data menu are the tool bar's buttons: each shows the
// state its button has whenever the menu opens.
TEST_P(CardConsoleTest, DataMenuEntriesFollowTheirButtons)
{
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000041", "", "", "0101"));
    AddController("001", "Gate");
    TDW_CardConsoleForm f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.Init();
    // The entries that stand for a button, as the opened menu shows them.
    auto opened = [&f] {
        QHash<QString, bool> enabled;
        emit f.MM_Data->aboutToShow();
        for (QAction *a : f.MM_Data->actions())
            if (!a->isSeparator() && a->objectName() != QLatin1String("MM_Data_Exit"))
                enabled[a->text()] = a->isEnabled();
        return enabled;
    };
    auto buttons = [&f] {
        QHash<QString, bool> enabled;
        for (QToolButton *b :
             {f.Btn_ToolBar_New, f.Btn_ToolBar_Edit, f.Btn_ToolBar_Delete, f.Btn_ToolBar_Save,
              f.Btn_ToolBar_Cancel, f.Btn_ToolBar_Find, f.Btn_ToolBar_Filter, f.Btn_ToolBar_First,
              f.Btn_ToolBar_Prior, f.Btn_ToolBar_Next, f.Btn_ToolBar_Last})
            enabled[b->text()] = b->isEnabled();
        return enabled;
    };
    EXPECT_EQ(f.Label_NewCards->text(), QStringLiteral("New Cards"));
    // Browsing: Save and Cancel grey in the menu as on the bar.
    EXPECT_EQ(opened(), buttons());
    EXPECT_FALSE(opened().value("Save"));
    EXPECT_FALSE(opened().value("Cancel"));
    // Editing: only Save, Cancel (and Find, Filter) usable.
    f.Btn_ToolBar_New->click();
    ASSERT_TRUE(f.Editing());
    EXPECT_EQ(opened(), buttons());
    EXPECT_TRUE(opened().value("Save"));
    EXPECT_FALSE(opened().value("New"));
    // A grey entry does nothing: the card stays in edit after "New".
    for (QAction *a : f.MM_Data->actions())
        if (a->text() == QLatin1String("New"))
            a->trigger();
    EXPECT_TRUE(f.Editing());
    f.Btn_ToolBar_Cancel->click();
    EXPECT_EQ(opened(), buttons());
}

// A console narrower than its tool bar: "»" opens the buttons the bar hid,
// with their states, and an entry presses its button ("Refresh" reloads).
TEST_P(CardConsoleTest, ToolBarOverflowOffersTheHiddenButtons)
{
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000051", "", "", "0101"));
    TDW_CardConsoleForm f;
    f.Init();
    // Narrow enough that the last buttons do not fit (a small screen, or
    // longer captions): the window is as wide as its other contents need.
    f.resize(f.minimumSizeHint().width(), f.height());
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    auto *bar = f.findChild<QToolBar *>(QStringLiteral("ToolBar"));
    ASSERT_NE(bar, nullptr);
    auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return more->isVisible() && !f.Btn_ToolBar_Refresh->isVisible(); }, 5000))
        << "bar " << bar->width() << " of " << f.width();
    QStringList hidden;
    for (QToolButton *b : bar->findChildren<QToolButton *>())
        if (b != more && b->parentWidget() == bar && !b->isVisible())
            hidden << b->text();

    // A card added elsewhere shows after Refresh.
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000052", "", "", "0101"));
    QStringList entries;
    bool pressed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        watch.stop();
        QAction *refresh = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            entries << a->text();
            if (a->text() == QLatin1String("Refresh"))
                refresh = a;
        }
        if (refresh && refresh->isEnabled()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(refresh).center());
            pressed = true;
        } else {
            menu->hide();
        }
    });
    watch.start(10);
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.isActive(); }, 5000));
    watch.stop();
    EXPECT_TRUE(hidden.contains("Refresh")) << hidden.join('|').toStdString();
    for (const QString &h : hidden)
        EXPECT_TRUE(entries.contains(h)) << h.toStdString() << " in " << entries.join('|').toStdString();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.CardModel->rowCount() == 2; }, 5000));
}

// The console as a user sees it, for a look (run under xvfb-run with
// QT_QPA_PLATFORM=xcb and QUORVIN_SCREENSHOT_DIR set); skipped otherwise.
TEST_P(CardConsoleTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("QUORVIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "QUORVIN_SCREENSHOT_DIR not set";
    AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby Door");
    TDW_CardConsoleForm f;
    f.resize(1100, 650);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.Init();  // an empty list
    f.Chk_AutoDownload->setChecked(true);
    for (const char *no : {"00100001", "00100002", "00100003"}) {
        EnterCard(f, QLatin1String(no), QStringLiteral("0101"));
        Type(f.Edit_CardPerson, QStringLiteral("Tenant %1").arg(QLatin1String(no).right(1)));
        f.Btn_ToolBar_Save->click();
    }
    f.MPager->setCurrentWidget(f.Page_Browse);
    f.grab().save(dir + "/card-console-added-to-empty-list.png");

    struct TShotUI : TScriptedUIService {
        QString File;
        TMsgResult MessageBox(const QString &text, const QString &caption, TMsgIcon icon,
                              TMsgButtons buttons) override
        {
            if (text.startsWith(QLatin1String("These devices still hold"))) {
                QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
                box.show();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
                box.grab().save(File);
            }
            return TScriptedUIService::MessageBox(text, caption, icon, buttons);
        }
    } shot;
    shot.File = dir + "/offline-delete-message.png";
    TUIServiceScope scope(&shot);
    TSimFaults offline;
    offline.Silent = true;
    lobby.Dev->SetFaults(offline);
    ASSERT_TRUE(f.Query_Card->Locate("CardNo", {QStringLiteral("00100002")}));
    f.Grid_Card->clearSelection();
    f.Btn_ToolBar_Delete->click();
    EXPECT_TRUE(QFile::exists(shot.File));
}

INSTANTIATE_TEST_SUITE_P(Engines, CardConsoleTest, QUORVIN_DB_ENGINES, DbEngineName);
