// The access-control program's start and main window, offscreen, on both
// engines: the login with right 3, the buttons of the windows the program
// has, the change of account, the ports at start and the 20 ms event pump
// against simulated controllers.
#include "keyloft_test_env.h"

#include "access_strings.h"
#include "dwmainform.h"
#include "framework_strings.h"
#include "dbjournal.h"
#include "keyloftlog.h"
#include "passworddialogs.h"
#include "pgcluster.h"
#include "programstart.h"
#include "tipforms.h"

#include "apppaths.h"
#include "language.h"
#include "languagemenu.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QToolButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A UDP port held on an address (the test PC's unless given) for the life
// of the object.
class THeldPort {
public:
    explicit THeldPort(const QString &ip = kPcIP)
    {
        FSock = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = 0;
        ::inet_pton(AF_INET, ip.toLatin1().constData(), &a.sin_addr);
        if (FSock >= 0 && ::bind(FSock, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            socklen_t len = sizeof a;
            ::getsockname(FSock, reinterpret_cast<sockaddr *>(&a), &len);
            Port = ntohs(a.sin_port);
        }
    }
    ~THeldPort()
    {
        if (FSock >= 0)
            ::close(FSock);
    }
    uint16_t Port = 0;

private:
    int FSock = -1;
};

// A card-pass event as a controller pushes it: address 00 00, card number,
// card value, month (with the passed flag), day, hour, minute.
ByteString CardPassData(uint32_t cardNo, uint16_t value, const QDateTime &when)
{
    ByteString data = QByteArray::fromHex("0039");
    data += IntToBytes(cardNo, 3);
    data += char(value >> 8);
    data += char(value & 0xFF);
    data += char(when.date().month() + 0x30);
    data += char(when.date().day() + 0x30);
    data += char(when.time().hour() + 0x30);
    data += char(when.time().minute() + 0x30);
    return data;
}

// Answers (0xE2 0x82) the PC sent to a simulated controller for an event id.
int AnswersTo(const TSimDevice &dev, uint16_t cmdID)
{
    int n = 0;
    for (const TSimFrame &f : dev.CommandFrames()) {
        const auto cmd = FrameToCmd(f.Bytes);
        n += cmd && cmd->FCmdCode == 0xE2 && cmd->FSubCode == 0x82 && cmd->FCmdID == cmdID;
    }
    return n;
}
}  // namespace

class MainFormTest : public KeyloftTest {
protected:
    void TearDown() override
    {
        // A test that stopped the server leaves it running for the next.
        if (GetParam() == TDbEngine::PostgreSQL && !TPgCluster::Shared().Running())
            TPgCluster::Shared().StartServer();
        KeyloftTest::TearDown();
    }
};

TEST_P(MainFormTest, LoginNeedsCardRightAndOpensTheMainWindow)
{
    FApp->Logout();
    {
        TLoginDriver driver({{Db().Server, Db().Database, "noright", "secret1"}});
        EXPECT_FALSE(ProgramLogin(*FApp, lcKeyloft(), KeyloftRightID));
        EXPECT_EQ(FApp->User(), nullptr);
        EXPECT_TRUE(BoxTexts().contains(QStringLiteral("You haven't authorization")))
            << BoxTexts().join("|").toStdString();
    }
    UI.Boxes.clear();
    TLoginDriver driver({{Db().Server, Db().Database, "card", "secret1"}});
    ASSERT_TRUE(ProgramLogin(*FApp, lcKeyloft(), KeyloftRightID));
    const auto main = std::make_unique<TMainForm>();
    EXPECT_TRUE(UI.Boxes.isEmpty());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Keyloft"));
    // Of the six buttons only the windows the program has are offered.
    EXPECT_FALSE(main->Btn_DW_ReportDevice->isHidden());
    EXPECT_EQ(main->Btn_DW_ReportDevice->text(), QStringLiteral("Report"));
    // Every one of the six buttons has its window now.
    for (QToolButton *b : {main->Btn_DW_DeviceConsole, main->Btn_DW_CardConsole, main->Btn_DW_PassRule,
                           main->Btn_DW_ReportCards, main->Btn_DW_ReportEvent})
        EXPECT_FALSE(b->isHidden()) << b->objectName().toStdString();
    EXPECT_TRUE(main->MM_Management_CardType->isVisible());
    EXPECT_TRUE(main->MM_Management_UploadEvents->isVisible());
    main->Btn_DW_ReportDevice->click();
    EXPECT_EQ(Opened, QStringList{"TDW_DeviceListRepForm"});

    // A window that comes later needs only its opener.
    KeyloftWindows().CardConsole = [](QWidget *) {};
    main->ShowWindowButtons();
    EXPECT_FALSE(main->Btn_DW_CardConsole->isHidden());
}

// Help offers About, which names the program and its version; there is no
// help text, so no Content entry.
TEST_P(MainFormTest, HelpOffersAboutWithTheProgramAndItsVersion)
{
    TMainForm main;
    main.FFirstActive = false;  // no device traffic for this
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QMenuBar *bar = main.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(main.MM_Help->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.MM_Help->isVisible(); }, 5000));
    QStringList entries;
    for (QAction *a : main.MM_Help->actions())
        if (a->isVisible() && !a->isSeparator())
            entries << a->text();
    EXPECT_EQ(entries, QStringList{"About"});
    QTest::mouseClick(main.MM_Help, Qt::LeftButton, {},
                      main.MM_Help->actionGeometry(main.MM_Help_About).center());
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Keyloft \\d+\\.\\d+")).match(BoxTexts().first()).hasMatch())
        << BoxTexts().first().toStdString();
}

TEST_P(MainFormTest, ChangeOfAccountKeepsRightThree)
{
    TMainForm main;
    auto answer = [this](const char *acct) {
        OnModal = [acct](QDialog &d) {
            auto &form = dynamic_cast<TSYS_ChangeUserForm &>(d);
            form.Edit_Acct->setText(QLatin1String(acct));
            form.Edit_Password->setText(QStringLiteral("secret1"));
            RunGuarded([&form] {
                form.Btn_OKClick();
                return true;
            });
            return form.result();
        };
    };
    answer("noright");
    main.MM_Management_ChgAcct->trigger();
    EXPECT_EQ(BoxTexts(), QStringList{APP_Tip_NoRightEnter});
    EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("card"));
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Keyloft"));

    answer("op");
    main.MM_Management_ChgAcct->trigger();
    EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("op"));
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Keyloft op"));
    EXPECT_EQ(Opened, (QStringList{"TSYS_ChangeUserForm", "TSYS_ChangeUserForm"}));
}

TEST_P(MainFormTest, SettingsAndLanguagesComeFromTheProgramFolder)
{
    TTestHome home;
    auto write = [&](const QString &name, const QByteArray &text) {
        ASSERT_TRUE(home.WriteProgramFile(name, text));
    };
    // An address, and a language the list does not hold.
    write(QStringLiteral("Quorvin.ini"), "IP=127.0.0.9\r\nLanguage=XYZ\r\n");
    InitAccessApp();
    EXPECT_EQ(SysIP(), QStringLiteral("127.0.0.9"));
    EXPECT_EQ(GetCurrLanguageCode(), QStringLiteral("ENU"));
    QFile::remove(home.ProgramDir() + QStringLiteral("Quorvin.ini"));

    write(QStringLiteral("Quorvin.FRA"), "APP_DWMainCaption=Keylofte\nAPP_DW_Btn_ReportDevice=Rapport\n");
    RegisterKeyloftWindows();
    TMainForm main;
    QStringList shown;
    for (QAction *a : main.Languages->Items())
        if (a->isVisible())
            shown << a->objectName();
    // The languages whose files the folder holds: the installed English one
    // and French.
    EXPECT_EQ(shown, (QStringList{"MM_Language_English", "MM_Language_French"}));
    EXPECT_EQ(main.Languages->CheckedItem()->objectName(), QStringLiteral("MM_Language_English"));

    main.Languages->Item(QStringLiteral("FRA"))->trigger();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Keylofte"));
    EXPECT_EQ(main.Btn_DW_ReportDevice->text(), QStringLiteral("Rapport"));
    EXPECT_EQ(main.Languages->CheckedItem()->objectName(), QStringLiteral("MM_Language_French"));
    QFile ini(home.ProgramDir() + QStringLiteral("Quorvin.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(ini.readAll()).remove(QChar(0xFEFF)).trimmed(),
              QStringLiteral("Language=FRA"));

    main.ChangeLanguage(QStringLiteral("ENU"));
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Keyloft"));
}

TEST_P(MainFormTest, TakenPortIsNamed)
{
    enum { Command, Online, Config };
    for (int which : {Command, Online, Config}) {
        SCOPED_TRACE(which);
        UI.Boxes.clear();
        THeldPort held;
        ASSERT_NE(held.Port, 0);
        TTransferSettings s = TestPcSettings();
        (which == Command ? s.CommandPort : which == Online ? s.OnlinePort : s.ConfigPort) = held.Port;
        UseTransport(s);
        TMainForm main;
        main.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main.FFirstActive; }, 5000));
        const QString port = QStringLiteral("UDP port %1").arg(held.Port);
        if (which == Config) {
            // Not a port this program needs: it says so and works on.
            EXPECT_EQ(BoxTexts(), QStringList{APP_DW_Tip_ConfigPortUsed + "\n" + port});
            EXPECT_TRUE(main.Working());
            EXPECT_TRUE(main.isVisible());
        } else {
            EXPECT_EQ(BoxTexts(), QStringList{APP_Tip_UDPPortUsed + "\n" + port});
            EXPECT_FALSE(main.Working());
            EXPECT_FALSE(main.isVisible());
            EXPECT_FALSE(UDPCmdTransfer().Running());
        }
    }
    // A device on another address of this machine holds the same ports:
    // the program binds its own address and works.
    UI.Boxes.clear();
    THeldPort device(QStringLiteral("127.0.0.30"));
    ASSERT_NE(device.Port, 0);
    TTransferSettings s = TestPcSettings();
    s.CommandPort = device.Port;
    InitUDPCmdTransfer(s);
    TMainForm main;
    main.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.FFirstActive; }, 5000));
    EXPECT_TRUE(main.Working()) << BoxTexts().join('|').toStdString();
    EXPECT_TRUE(UDPCmdTransfer().Running());
}

TEST_P(MainFormTest, CardPassEventsAreAnsweredAndStoredOnce)
{
    TMainForm main;
    main.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.Working(); }, 5000)) << BoxTexts().join("|").toStdString();
    // The start-up patch gave the default pass rules.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRule"), 6);

    TSimController &gate = AddController("001", "Gate");
    TSimController &stranger = AddController(QString(), QString(), false);
    const QDateTime when(QDate(QDate::currentDate().year(), 3, 14), QTime(9, 26));
    auto stored = [this](const char *cardNo) {
        return Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE CardNo = ?", {QLatin1String(cardNo)});
    };

    const uint16_t first = gate.Ctl->PushCardPass(kPcIP, 4242, 0x0101, true, when);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return gate.Ctl->PushAnswered(first) && stored("00004242") == 1; }, 5000));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE DeviceID = ? AND RoomNo = '0101' AND Passed = 1",
                   {gate.DeviceID}),
              1);

    // Three copies of one event (the controller missed the answers): one
    // answer, one row. The marker after them shows they were all taken.
    // (An id of its own: the filter outlives a test.)
    const uint16_t repeated = uint16_t(GetNextCmdID());
    ASSERT_TRUE(gate.Dev->Push(kPcIP, 0xE2, 0x02, repeated, CardPassData(4343, 0x0102, when), 3));
    const uint16_t marker = gate.Ctl->PushCardPass(kPcIP, 4444, 0x0103, true, when.addSecs(60));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return gate.Ctl->PushAnswered(marker) && stored("00004444") == 1; }, 5000));
    EXPECT_EQ(AnswersTo(*gate.Dev, repeated), 1);
    EXPECT_EQ(stored("00004343"), 1);

    // From an address no registered controller has: acknowledged by the
    // transport, neither answered nor kept. The marker after it shows the
    // window took it.
    const uint16_t foreign = stranger.Ctl->PushCardPass(kPcIP, 5555, 0x0104, true, when, 200, 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return stranger.Dev->CountFrames([](const TSimFrame &f) { return f.IsAck(); }) > 0; }, 5000));
    const uint16_t marker2 = gate.Ctl->PushCardPass(kPcIP, 4545, 0x0105, true, when.addSecs(120));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return gate.Ctl->PushAnswered(marker2) && stored("00004545") == 1; }, 5000));
    EXPECT_FALSE(stranger.Ctl->PushAnswered(foreign));
    EXPECT_EQ(AnswersTo(*stranger.Dev, foreign), 0);
    EXPECT_EQ(stored("00005555"), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord"), 4);
}

// The database refuses the store for a while (its table is away): the
// event is not answered, no box opens, the tip window says why and the pump
// goes on; once the store works again the controller's next sending is
// stored once and answered.
TEST_P(MainFormTest, AnEventThatCannotBeStoredIsNotAnsweredAndComesBackLater)
{
    TMainForm main;
    main.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.Working(); }, 5000)) << BoxTexts().join("|").toStdString();
    TSimController &gate = AddController("001", "Gate");
    const QDateTime when(QDate(QDate::currentDate().year(), 3, 14), QTime(9, 26));

    Conn().ExecSQL("ALTER TABLE DW_PassRecord RENAME TO DW_PassRecord_Away");
    const uint16_t id = gate.Ctl->PushCardPass(kPcIP, 4242, 0x0101, true, when, 100, 1000);
    // Several sendings taken and refused (each one is new to the filter again).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return gate.Ctl->PushSends(id) >= 4 && UDPCmdTransfer().QueuedCmdCount() == 0; }, 30000));
    EXPECT_FALSE(gate.Ctl->PushAnswered(id));
    EXPECT_EQ(AnswersTo(*gate.Dev, id), 0);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
    // The store thread's refusal reaches the window after the sending's.
    ASSERT_TRUE(QTest::qWaitFor([] { return GetTipForm()->isVisible(); }, 10000));
    EXPECT_TRUE(GetTipForm()->Label_Tip->text().startsWith(APP_Tip_EventsNotStored));
    EXPECT_EQ(GetTipForm()->Label_Tip->text().count('\n'), 1) << "the notice and the driver's first line";
    EXPECT_TRUE(main.Working());
    // The tip as the operator sees it (QUORVIN_KEYLOFT_SHOTS names a folder).
    if (const QString dir = qEnvironmentVariable("QUORVIN_KEYLOFT_SHOTS"); !dir.isEmpty())
        GetTipForm()->grab().save(
            dir +
            QStringLiteral("/pump-notice-%1.png").arg(GetParam() == TDbEngine::SQLite ? "sqlite" : "pg"));

    Conn().ExecSQL("ALTER TABLE DW_PassRecord_Away RENAME TO DW_PassRecord");
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Ctl->PushAnswered(id); }, 30000));
    // Answered once stored, or once journaled when the rename's lock was
    // still held (then it is moved in a moment later).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE CardNo = '00004242'") == 1; }, 5000));
    // Later sendings of the answered event are no second row.
    const uint16_t marker = gate.Ctl->PushCardPass(kPcIP, 4343, 0x0101, true, when);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Ctl->PushAnswered(marker); }, 30000));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord"), 2);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
}

// A controller's backlog after a network outage: 1,900 events from four
// controllers at once, more than the transport's queue holds, each sent
// again a limited number of times. Every one is stored once and answered.
TEST_P(MainFormTest, ABurstOfEventsIsStoredBeforeTheControllersGiveUp)
{
    TMainForm main;
    main.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.Working(); }, 5000)) << BoxTexts().join("|").toStdString();
    std::vector<TSimController *> gates;
    for (int g = 0; g < 4; ++g)
        gates.push_back(&AddController(QStringLiteral("00%1").arg(g + 1),
                                       QStringLiteral("Gate %1").arg(g + 1), true, 120 + 10 * g));
    const QDateTime when(QDate(QDate::currentDate().year(), 3, 14), QTime(9, 26));
    // Thirty sendings a second apart: a pump of one event a tick (50 a
    // second) would store about 1,500 of them, while a machine whose cores
    // are several times over-booked still stores them all.
    constexpr int kSends = 30;
    std::vector<std::pair<TSimController *, uint16_t>> pushed;
    for (int i = 0; i < 1900; ++i) {
        TSimController *g = gates[size_t(i % 4)];
        pushed.emplace_back(
            g, g->Ctl->PushCardPass(kPcIP, uint32_t(10000 + i), 0x0101, true, when, 1000, kSends));
    }
    auto answered = [&] {
        int n = 0;
        for (const auto &[g, id] : pushed)
            n += g->Ctl->PushAnswered(id);
        return n;
    };
    auto finished = [&] {
        for (const auto &[g, id] : pushed)
            if (!g->Ctl->PushAnswered(id) && g->Ctl->PushSends(id) < kSends)
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(finished, 120000));
    // The last sendings may still be in the queue, their answers on the way.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return UDPCmdTransfer().QueuedCmdCount() == 0 && answered() == 1900; }, 30000));
    EXPECT_EQ(answered(), 1900);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord"), 1900);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
}

// The database goes away under the running pump (PostgreSQL: the server is
// stopped and started again; SQLite: another program holds the write lock):
// every event pushed meanwhile is answered once it is in the event journal
// on the disk, and once the database is back every one is stored exactly
// once.
TEST_P(MainFormTest, EventsPushedWhileTheDatabaseIsAwayAreJournaledAnsweredAndStoredOnceWhenItIsBack)
{
    TMainForm main;
    main.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.Working(); }, 5000)) << BoxTexts().join("|").toStdString();
    TMyADOConnection &db = MyApp().MainDB;
    db.SetReconnectPauses(100, 400);
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby", true, 130);
    const QDateTime when(QDate(QDate::currentDate().year(), 3, 14), QTime(9, 26));
    std::vector<std::pair<TSimController *, uint16_t>> pushed;
    auto push = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            TSimController &c = i % 2 ? lobby : gate;
            pushed.emplace_back(
                &c, c.Ctl->PushCardPass(kPcIP, uint32_t(7000 + i), 0x0101, true, when, 150, 100000));
        }
    };
    auto answered = [&] {
        int n = 0;
        for (const auto &[c, id] : pushed)
            n += c->Ctl->PushAnswered(id);
        return n;
    };
    push(0, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered() == 4; }, 30000));

    // SQLite: a writer that keeps its transaction open (the command
    // time-out stays at its 300 s: the pump's own wait is the short one).
    std::unique_ptr<TWriteLockHolder> holder;
    if (GetParam() == TDbEngine::PostgreSQL)
        TPgCluster::Shared().StopServer();
    else
        holder = std::make_unique<TWriteLockHolder>(Db(), QString());
    push(4, 14);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered() == 14; }, 60000)) << answered();
    EXPECT_EQ(TDbJournal::Program().Pending(), 10) << "answered once journaled";
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
    EXPECT_TRUE(main.Working());

    if (GetParam() == TDbEngine::PostgreSQL)
        TPgCluster::Shared().StartServer();
    else
        holder->Release();
    std::unique_ptr<TMyADOConnection> check = Db().Connect();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return check->SQLValue("SELECT COUNT(*) FROM DW_PassRecord", 0).toInt() == 14; }, 60000));
    QTest::qWait(500);
    EXPECT_EQ(check->SQLValue("SELECT COUNT(*) FROM DW_PassRecord", 0).toInt(), 14);
    EXPECT_EQ(check->SQLValue("SELECT COUNT(DISTINCT CardNo) FROM DW_PassRecord", 0).toInt(), 14);
    EXPECT_EQ(TDbJournal::Program().Pending(), 0);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
}

// Another program holds the write lock for 10 s (SQLite: BEGIN IMMEDIATE;
// PostgreSQL: a table lock on the pass records) while controllers push:
// the pump waits only its short wait each tick, so the window repaints and
// a click opens its window meanwhile (the holder lets go only after the
// test's checks, on the same thread: a pump that waited for the lock would
// never get there), and every pass is stored once after the lock.
TEST_P(MainFormTest, AnotherWritersLockNeitherFreezesTheWindowNorLosesAPass)
{
    TMainForm main;
    main.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.Working(); }, 5000)) << BoxTexts().join("|").toStdString();
    TSimController &gate = AddController("001", "Gate");
    const QDateTime when(QDate(QDate::currentDate().year(), 3, 14), QTime(9, 26));

    TWriteLockHolder holder(Db(), QStringLiteral("DW_PassRecord"));
    QElapsedTimer held;
    held.start();
    std::vector<uint16_t> pushed;
    for (int i = 0; i < 20; ++i)
        pushed.push_back(gate.Ctl->PushCardPass(kPcIP, uint32_t(8000 + i), 0x0101, true, when, 150, 100000));

    TPaintCounter paints(main);
    QTest::qWait(200);
    main.update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.Paints > 0; }, 5000)) << "the window repaints";
    QElapsedTimer click;
    click.start();
    main.Btn_DW_ReportDevice->click();
    EXPECT_EQ(Opened, QStringList{"TDW_DeviceListRepForm"});
    std::printf("[ figure ] a click opened its window %lld ms into the lock\n",
                static_cast<long long>(click.elapsed()));
    // The lock held for its 10 s while the pump runs.
    while (held.elapsed() < 10000)
        QTest::qWait(100);
    EXPECT_TRUE(holder.Holding());
    holder.Release();

    auto answered = [&] {
        int n = 0;
        for (uint16_t id : pushed)
            n += gate.Ctl->PushAnswered(id);
        return n;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered() == 20; }, 30000)) << answered();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows("SELECT COUNT(*) FROM DW_PassRecord") == 20; }, 30000));
    QTest::qWait(300);
    EXPECT_EQ(Rows("SELECT COUNT(DISTINCT CardNo) FROM DW_PassRecord"), 20);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, MainFormTest, QUORVIN_DB_ENGINES, DbEngineName);
