// The card console beside another Keyloft on the same database (its own
// connection and data layer), on both engines: the other PC's card sync
// leaves the console's cards current, the console reads again the cards
// its own sync changed, a save refused for another PC's change stays in
// edit to be saved again or cancelled, and two consoles saving one new card
// number at the same instant store one card.
#include "keyloft_test_env.h"

#include "dbdataset.h"
#include "dwcardconsoleform.h"
#include "dwentrancelists.h"
#include "otherpc.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QToolButton>

namespace {

const QString kRefused = QStringLiteral("Can't save for the reason of being modified by another application");

class CardConsoleTwoPCTest : public KeyloftTest {
protected:
    void SetUp() override
    {
        KeyloftTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartTransport();
        OtherConn = Db().Connect();
        Other = std::make_unique<TDW_BizObject>(OtherConn.get());
    }
    void TearDown() override
    {
        Other.reset();
        OtherConn.reset();
        KeyloftTest::TearDown();
    }
    // User cards of room 0101, saved and downloaded to every controller.
    void AddCards(TDW_CardConsoleForm &f, std::initializer_list<const char *> cardNos)
    {
        f.Chk_AutoDownload->setChecked(true);
        for (const char *no : cardNos) {
            f.Btn_ToolBar_New->click();
            Type(f.Edit_CardNo, QLatin1String(no));
            Type(f.Edit_RoomNo, QStringLiteral("0101"));
            f.Entrances->AddAll();
            f.Btn_ToolBar_Save->click();
        }
        f.Chk_AutoDownload->setChecked(false);
        ASSERT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join('|').toStdString();
    }
    void Go(TDW_CardConsoleForm &f, const char *cardNo)
    {
        ASSERT_TRUE(f.Query_Card->Locate(QStringLiteral("CardNo"), {QLatin1String(cardNo)}));
        f.EnsureDetail();
    }
    QString Stored(const char *column, const char *cardNo)
    {
        return Conn()
            .SQLValue(QStringLiteral("SELECT %1 FROM DW_Card WHERE CardNo = ?").arg(QLatin1String(column)),
                      QStringLiteral("null"), {QLatin1String(cardNo)})
            .toString();
    }
    qint64 Version(const char *cardNo)
    {
        return Conn()
            .SQLValue(QStringLiteral("SELECT SYS_TSP FROM DW_Card WHERE CardNo = ?"), 0,
                      {QLatin1String(cardNo)})
            .toLongLong();
    }

    // The other PC's Keyloft as a program of its own (this test program
    // again, with its transport on 127.0.0.242): its card console's save of
    // a new holder for the card, through its own connection.
    void OtherKeyloftSetsHolder(const QString &cardNo, const QString &person)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVIN_OTHER_PC_SERVER", Db().Server);
        env.insert("QUORVIN_OTHER_PC_DATABASE", Db().Database);
        env.insert("QUORVIN_OTHER_PC_IP", QStringLiteral("127.0.0.242"));
        env.insert("QUORVIN_OTHER_PC_CARD", cardNo);
        env.insert("QUORVIN_OTHER_PC_PERSON", person);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QFile::symLinkTarget("/proc/self/exe"),
                {"--gtest_filter=OtherKeyloft.SavesTheHolder", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QByteArray out = p.readAll();
        ASSERT_EQ(p.exitCode(), 0) << out.toStdString();
        ASSERT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    }

    std::unique_ptr<TMyADOConnection> OtherConn;
    std::unique_ptr<TDW_BizObject> Other;
};

// The other PC deletes a card and runs its card sync, as its console does
// after a delete: only the card rows whose download state changed are
// written, so this console's next save and delete of other cards go through.
TEST_P(CardConsoleTwoPCTest, AnotherPCsSyncAfterADeleteLeavesThisConsolesCardsCurrent)
{
    TSimController &gate = AddController("001", "Gate");
    TDW_CardConsoleForm f;
    f.Init();
    AddCards(f, {"00000001", "00000002", "00000003"});
    const qint64 before = Version("00000001");

    Other->DeleteCard(QStringLiteral("00000003"));
    Other->UpdateCardDownLoadState(QStringLiteral("ALL"));
    Other->UpdateDeviceCardDownLoadState(gate.DeviceID);
    EXPECT_EQ(Version("00000001"), before) << "a card whose state did not change keeps its row version";

    UI.Boxes.clear();
    Go(f, "00000001");
    f.Btn_ToolBar_Edit->click();
    Type(f.Edit_Remark, QStringLiteral("night shift"));
    f.Btn_ToolBar_Save->click();
    EXPECT_EQ(BoxTexts(), QStringList());
    EXPECT_EQ(Stored("Remark", "00000001"), QStringLiteral("night shift"));

    Go(f, "00000002");
    f.DeleteCurrCard();
    EXPECT_EQ(BoxTexts(), QStringList{"Do you want delete this card?"});
    EXPECT_EQ(Stored("CardNo", "00000002"), QStringLiteral("null"));
    // (card 3 waits on the gate for the other PC's synchronisation)
    EXPECT_EQ(gate.Ctl->CardLines(), (QStringList{"00000001=0101", "00000003=0101"}));
}

// This console's delete ends in a sync that changes the download state of
// another card (the other PC downloaded it, and its card row is brought in
// line now): the console reads that card again, so editing it next passes.
TEST_P(CardConsoleTwoPCTest, TheConsoleReadsAgainTheCardsItsOwnSyncChanged)
{
    TSimController &gate = AddController("001", "Gate");
    TDW_CardConsoleForm f;
    f.Init();
    AddCards(f, {"00000001"});
    ASSERT_TRUE(DW_BizObject().NewUserCard("00000005", "Eve", "", "0505"));
    ASSERT_TRUE(DW_BizObject().AddCardDevice("00000005", gate.DeviceID));
    f.RefreshCards();
    // The other PC's download marked its authorisation only.
    Other->UpdateCardDownLoad(QStringLiteral("00000005"), gate.DeviceID);
    ASSERT_EQ(Rows("SELECT COUNT(*) FROM DW_Card WHERE CardNo = '00000005' AND Downloaded = 0"), 1);

    Go(f, "00000001");
    f.DeleteCurrCard();
    EXPECT_EQ(BoxTexts(), QStringList{"Do you want delete this card?"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card WHERE CardNo = '00000005' AND Downloaded = 1"), 1);

    UI.Boxes.clear();
    Go(f, "00000005");
    EXPECT_EQ(f.Query_Card->FieldByName("Downloaded")->AsInteger(), 1) << "shown as stored";
    f.Btn_ToolBar_Edit->click();
    Type(f.Edit_CardPerson, QStringLiteral("Eve Adams"));
    f.Btn_ToolBar_Save->click();
    EXPECT_EQ(BoxTexts(), QStringList());
    EXPECT_EQ(Stored("CardPerson", "00000005"), QStringLiteral("Eve Adams"));
}

// A save refused because the other PC changed the card stays in edit with
// the operator's change on the card as stored (the other PC's holder
// shows); Cancel shows the card as stored, and the next save, checked
// against the stored row, goes through keeping the other PC's change.
TEST_P(CardConsoleTwoPCTest, ARefusedSaveStaysInEditAndTheNextSaveGoesThrough)
{
    AddController("001", "Gate");
    TDW_CardConsoleForm f;
    f.Init();
    AddCards(f, {"00000001"});
    auto otherEdits = [this](const QString &person) {
        OtherKeyloftSetsHolder(QStringLiteral("00000001"), person);
    };
    Go(f, "00000001");

    // Refused, then cancelled: the card as stored.
    otherEdits(QStringLiteral("Ann"));
    UI.Boxes.clear();
    f.Btn_ToolBar_Edit->click();
    Type(f.Edit_Remark, QStringLiteral("first try"));
    f.Btn_ToolBar_Save->click();
    EXPECT_EQ(BoxTexts(), QStringList{kRefused});
    EXPECT_EQ(f.Query_Card->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(f.Btn_ToolBar_Save->isEnabled());
    EXPECT_EQ(f.Edit_Remark->text(), QStringLiteral("first try"));
    EXPECT_EQ(f.Edit_CardPerson->text(), QStringLiteral("Ann"));
    f.Btn_ToolBar_Cancel->click();
    EXPECT_EQ(f.Query_Card->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(f.Edit_Remark->text(), QString());
    EXPECT_EQ(f.Edit_CardPerson->text(), QStringLiteral("Ann"));
    EXPECT_EQ(f.Query_Card->PendingCount(), 0);

    // Refused, then saved again as it stands.
    otherEdits(QStringLiteral("Ann Lee"));
    UI.Boxes.clear();
    f.Btn_ToolBar_Edit->click();
    Type(f.Edit_Remark, QStringLiteral("second try"));
    f.Btn_ToolBar_Save->click();
    EXPECT_EQ(BoxTexts(), QStringList{kRefused});
    EXPECT_EQ(f.Query_Card->State(), TDataSetState::dsEdit);
    EXPECT_EQ(f.Edit_CardPerson->text(), QStringLiteral("Ann Lee"));
    if (const QString dir = qEnvironmentVariable("QUORVIN_SCREENSHOT_DIR"); !dir.isEmpty()) {
        f.resize(1100, 650);
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        f.grab().save(dir + "/card-console-refused-save-in-edit.png");
        f.hide();
    }
    UI.Boxes.clear();
    f.Btn_ToolBar_Save->click();
    EXPECT_EQ(BoxTexts(), QStringList());
    EXPECT_EQ(f.Query_Card->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Stored("Remark", "00000001"), QStringLiteral("second try"));
    EXPECT_EQ(Stored("CardPerson", "00000001"), QStringLiteral("Ann Lee"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE CardNo = '00000001'"), 1);

    // And a later edit of the same card passes as well.
    f.Btn_ToolBar_Edit->click();
    Type(f.Edit_Remark, QStringLiteral("third"));
    f.Btn_ToolBar_Save->click();
    EXPECT_EQ(BoxTexts(), QStringList());
    EXPECT_EQ(Stored("Remark", "00000001"), QStringLiteral("third"));
}

// A new card as the console's operator types it: number, room 0101, every
// entrance; not saved yet.
void TypeNewCard(TDW_CardConsoleForm &f, const QString &cardNo)
{
    f.Btn_ToolBar_New->click();
    Type(f.Edit_CardNo, cardNo);
    Type(f.Edit_RoomNo, QStringLiteral("0101"));
    f.Entrances->AddAll();
}

// Two PCs' card consoles save a new card of the same number at the same
// instant, round after round: the database holds one card and one
// authorisation of it, and the other save is refused with the console's
// own "This card no. already exists!", storing nothing.
TEST_P(CardConsoleTwoPCTest, TwoPCsSavingOneNewCardNumberAtOnceStoreOneCard)
{
    constexpr int kRounds = 20;
    const QString kExists = QStringLiteral("This card no. already exists!");
    AddController("001", "Gate");
    TOtherPC other;
    QString why;
    ASSERT_TRUE(other.Start(QStringLiteral("OtherKeyloft.SavesNewCardsOnCue"),
                            {{QStringLiteral("QUORVIN_OTHER_PC_SERVER"), Db().Server},
                             {QStringLiteral("QUORVIN_OTHER_PC_DATABASE"), Db().Database},
                             {QStringLiteral("QUORVIN_OTHER_PC_IP"), QStringLiteral("127.0.0.242")}},
                            &why))
        << why.toStdString();
    TDW_CardConsoleForm f;
    f.Init();
    int rows = 0, refusals = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        const QString cardNo = QStringLiteral("0030%1").arg(round, 4, 10, QLatin1Char('0'));
        other.Send(QStringLiteral("card ") + cardNo);
        ASSERT_EQ(other.Answer(), QStringLiteral("ready")) << other.Output().toStdString();
        TypeNewCard(f, cardNo);
        UI.Boxes.clear();
        other.Send(QStringLiteral("save"));
        f.Btn_ToolBar_Save->click();
        const QString theirs = other.Answer();
        ASSERT_FALSE(theirs.isEmpty()) << other.Output().toStdString();
        const QStringList mine = BoxTexts();
        const int n = Rows("SELECT COUNT(*) FROM DW_Card WHERE CardNo = ?", {cardNo});
        EXPECT_EQ(n, 1);
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_CardPass WHERE CardNo = ?", {cardNo}), 1);
        const int refused = (mine.isEmpty() ? 0 : 1) + (theirs == QLatin1String("stored") ? 0 : 1);
        EXPECT_EQ(refused, 1) << "this PC: " << mine.join('|').toStdString()
                              << "; other: " << theirs.toStdString();
        EXPECT_TRUE(mine.isEmpty() || mine == QStringList{kExists}) << mine.join('|').toStdString();
        EXPECT_TRUE(theirs == QLatin1String("stored") || theirs == QLatin1String("refused: ") + kExists)
            << theirs.toStdString();
        rows += n;
        refusals += refused;
        if (!mine.isEmpty())
            f.Btn_ToolBar_Cancel->click();
    }
    ASSERT_TRUE(other.Finish()) << other.Output().toStdString();
    std::printf("two PCs saving one new card number at once, %s: %d rounds, %d cards stored, %d refusals\n",
                DbEngineName({GetParam(), 0}).c_str(), kRounds, rows, refusals);
    EXPECT_EQ(rows, kRounds);
    EXPECT_EQ(refusals, kRounds);
}

INSTANTIATE_TEST_SUITE_P(Engines, CardConsoleTwoPCTest, QUORVIN_DB_ENGINES, DbEngineName);

// The other PC of TwoPCsSavingOneNewCardNumberAtOnceStoreOneCard: Keyloft's
// card console logged in as the card operator on its own connection, which
// types a new card on "card <number>" and saves it on "save", answering
// "stored" or "refused: " and the box's text; skipped when run on its own.
TEST(OtherKeyloft, SavesNewCardsOnCue)
{
    if (qEnvironmentVariableIsEmpty("QUORVIN_OTHER_PC_DATABASE"))
        GTEST_SKIP() << "started by TwoPCsSavingOneNewCardNumberAtOnceStoreOneCard";
    TestConfigDir();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TScriptedUIService ui;
    TUIServiceScope uiScope(&ui);
    TMyApplication app;
    ASSERT_TRUE(app.ConnectDB(qEnvironmentVariable("QUORVIN_OTHER_PC_SERVER"),
                              qEnvironmentVariable("QUORVIN_OTHER_PC_DATABASE")));
    app.LoginRightID = KeyloftRightID;
    ASSERT_TRUE(app.Login(QStringLiteral("card"), QStringLiteral("secret1")));
    SetSysIP(qEnvironmentVariable("QUORVIN_OTHER_PC_IP"));
    TTransferSettings settings = TestPcSettings();
    settings.BindIP = qEnvironmentVariable("QUORVIN_OTHER_PC_IP");
    TKeyloftServices services(app, settings);
    TDW_CardConsoleForm f;
    f.Init();
    for (QString cue = NextCue(); cue != QLatin1String("end"); cue = NextCue()) {
        if (cue.startsWith(QLatin1String("card "))) {
            TypeNewCard(f, cue.mid(5));
            AnswerCue(QStringLiteral("ready"));
        } else if (cue == QLatin1String("save")) {
            ui.Boxes.clear();
            f.Btn_ToolBar_Save->click();
            if (ui.Boxes.isEmpty()) {
                AnswerCue(QStringLiteral("stored"));
            } else {
                AnswerCue(QStringLiteral("refused: ") + ui.BoxTexts().join(QLatin1Char('|')));
                f.Btn_ToolBar_Cancel->click();
            }
        }
    }
}

// The other PC of OtherKeyloftSetsHolder; skipped when run on its own.
TEST(OtherKeyloft, SavesTheHolder)
{
    if (qEnvironmentVariableIsEmpty("QUORVIN_OTHER_PC_DATABASE"))
        GTEST_SKIP() << "started by ARefusedSaveStaysInEditAndTheNextSaveGoesThrough";
    EnsureQtApplication();
    TMyADOConnection conn;
    ConnectSystemDatabase(conn, qEnvironmentVariable("QUORVIN_OTHER_PC_SERVER"),
                          qEnvironmentVariable("QUORVIN_OTHER_PC_DATABASE"), QStringLiteral("vorl_sa"), 10);
    TTransferSettings settings = TestPcSettings();
    settings.BindIP = qEnvironmentVariable("QUORVIN_OTHER_PC_IP");
    TUDPCmdTransfer pc(settings);
    ASSERT_TRUE(pc.Start()) << pc.LastError().toStdString();
    // As its card console writes a card: the card view, written back to
    // the card table with the row-version check.
    TMyADODataSet card(&conn);
    card.SQL = QStringLiteral("SELECT * FROM View_DW_Card WHERE CardNo = ?");
    card.Params = {qEnvironmentVariable("QUORVIN_OTHER_PC_CARD")};
    card.LockType = TLockType::ltBatchOptimistic;
    card.ApplyType = TMyDatasetApplyType::atView;
    card.KeyFieldName = QStringLiteral("CardID");
    card.BaseTable = QStringLiteral("DW_Card");
    card.Open();
    ASSERT_EQ(card.RecordCount(), 1);
    card.Edit();
    card.FieldByName("CardPerson")->SetAsString(qEnvironmentVariable("QUORVIN_OTHER_PC_PERSON"));
    card.Post();
    card.ApplyUpdates();
    pc.Stop();
}

}  // namespace
