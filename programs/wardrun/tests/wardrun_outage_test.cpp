// The console while its database is away or busy (offscreen, both
// engines): the console started as a guard starts it, beside devices that
// run before it; then the PostgreSQL server is stopped (SQLite: another
// program holds the write lock). A door station's call rings, is accepted,
// the door opened and the call hung up, and the door is idle again; an
// alarm shows its tip; a card pass and a message's delivery report are
// answered. Nothing of it opens a box, and once the database is back every
// call, event, alarm, pass and report of the outage is stored exactly
// once. A console killed (SIGKILL) during the
// outage leaves its events in the journal, and the next start stores them.
#include "logcapture.h"
#include "wardruntestdb.h"

#include "access_controller.h"
#include "call_device.h"
#include "dbjournal.h"
#include "devsim.h"
#include "myapplication.h"
#include "mylist.h"
#include "pgcluster.h"
#include "wardrunbiz.h"
#include "wardruncallmanager.h"
#include "wardrunprojectdevices.h"
#include "wardruntalkform.h"
#include "wardruntraceform.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <csignal>

namespace {

constexpr const char *kPcIP = "127.0.0.241";
constexpr const char *kGateIP = "127.0.0.31";
constexpr const char *kDoorIP = "127.0.0.32";
constexpr const char *kStrayIP = "127.0.0.33";
constexpr const char *kControllerIP = "127.0.0.40";

// The folders of the home the parent made, handed to the child process
// (the test program's start points them at folders of its own).
const char *const kHomeVars[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                 "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "QUORVIN_HOME"};

class WardrunOutageTest : public TWardrunProgramTest {
protected:
    void SetUp() override
    {
        UseSilentAudio();
        TWardrunProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TDM_BizObject dm(&Conn());
        SaveTestDevice(dm, "DS00000001", "Gate", kGateIP, "", "0000000001", 0, "", "C0C0");
        SaveTestDevice(dm, "DS00000002", "Front door", kDoorIP, "", "0000000011", 1, "DS00000001", "D0D0");
        // A row the network configuration stores for an address it does not
        // use: no device of the project.
        SaveTestDevice(dm, "DS00000003", "Unticked", kStrayIP, "", "0000000011", 1, "DS00000001", "D1D1",
                       false);
        Conn().ExecSQL("INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr) VALUES "
                       "('DWC0000001', 'Turnstile', ?, ?, '0')",
                       {QString::fromLatin1(kControllerIP), IPToIntIP(QString::fromLatin1(kControllerIP))});
    }
    void TearDown() override
    {
        Back();
        Program.reset();
        FController.reset();  // before its device goes
        TWardrunProgramTest::TearDown();
    }
    // The database goes away (PostgreSQL) or another writer takes the lock
    // and keeps it (SQLite).
    void Outage()
    {
        if (GetParam() == TDbEngine::PostgreSQL) {
            TPgCluster::Shared().StopServer();
        } else {
            FHolder = std::make_unique<TWriteLockHolder>(Db(), QString());
        }
    }
    void Back()
    {
        if (GetParam() == TDbEngine::PostgreSQL) {
            if (!TPgCluster::Shared().Running())
                TPgCluster::Shared().StartServer();
        } else {
            FHolder.reset();
        }
    }
    // Rows of a table as another program sees them (0 while it cannot).
    int Stored(const QString &table, const QString &where = {})
    {
        try {
            return Db()
                .Connect()
                ->SQLValue("SELECT COUNT(*) FROM " + table + (where.isEmpty() ? "" : " WHERE " + where), 0)
                .toInt();
        } catch (const std::exception &) {
            return 0;
        }
    }
    TSimAccessController &StartController()
    {
        Devices.push_back(std::make_unique<TSimDevice>(TSimDevice::TConfig{kControllerIP}));
        EXPECT_TRUE(Devices.back()->Start());
        FController = std::make_unique<TSimAccessController>(*Devices.back());
        return *FController;
    }

    std::unique_ptr<TWriteLockHolder> FHolder;
    std::unique_ptr<TSimAccessController> FController;
};

}  // namespace

TEST_P(WardrunOutageTest, CallsAlarmsAndPassesGoOnWhileTheDatabaseIsAwayAndAreStoredOnceWhenItIsBack)
{
    TSimCallDevice::TConfig controller = TSimCallDevice::DoorStation(kPcIP, 1);
    controller.DevAddr = ByteString("\xC0\xC0", 2);
    TSimCallDevice &gate = StartDevice(kGateIP, controller);
    TSimCallDevice &door = StartDevice(kDoorIP, TSimCallDevice::DoorStation(kPcIP, 1));
    TSimCallDevice &stray = StartDevice(kStrayIP, TSimCallDevice::DoorStation(kPcIP, 2));
    TSimAccessController &turnstile = StartController();
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();
    MyApp().MainDB.SetReconnectPauses(100, 400);
    UI.Boxes.clear();
    TWardrunCallItem &call = *WardrunCallManager().MainCallItem();
    const int eventsBefore = form.MonitorEventList->Count();
    // A message the guard sent to the gate before the outage.
    TMessageItem message;
    message.FSubject = QStringLiteral("Notice");
    message.FContent = QStringLiteral("Lift out of order");
    message.FCmdID = 900;
    message.FIP = QString::fromLatin1(kGateIP);
    message.FSendTime = QDateTime::currentDateTime();
    TWardrun_BizObject(&Conn()).SaveMessage(message);

    Outage();

    // A door station of the project calls: it rings, the guard answers,
    // opens the door and hangs up; the door is idle again.
    door.RequestLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.FTalkForm && call.State() == acsInLinked; }, 10000))
        << "a device of the project rings while the database is away";
    door.Dial(0x01);
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsWait; }, 10000));
    // Named from the devices as last read, not by its address.
    EXPECT_EQ(call.DispName(), "Front door");
    EXPECT_TRUE(form.FTalkForm->Label_Tip->text().endsWith("\nFront door"))
        << form.FTalkForm->Label_Tip->text().toStdString();
    ASSERT_TRUE(form.FTalkForm->Btn_Accept->isVisible());
    form.FTalkForm->Btn_Accept->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsTalk; }, 10000));
    form.FTalkForm->Btn_UnLock1->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return door.State().LocksOpened == std::vector<int>{1}; }, 10000));
    QTest::qWait(1000);
    form.FTalkForm->Btn_Hangup->click();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return call.State() == acsNone && door.State().CallState == 0x00; }, 5000))
        << "the door is idle after the hang-up";
    EXPECT_FALSE(form.FTalkForm->isVisible());
    EXPECT_TRUE(UI.Boxes.isEmpty()) << UI.BoxTexts().join('|').toStdString();

    // An alarm shows its tip at once and is answered; a card pass too. A
    // database that cannot answer is no reason to take a registered
    // controller for a stranger: its pass is not logged as dropped.
    TLogCapture log("quorvin.wardrun");
    const uint16_t alarm = gate.RaiseAlarm(2);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return GetAlarmTipForm()->isVisible() && gate.Answered(alarm); }, 10000));
    const uint16_t pass = turnstile.PushCardPass(kPcIP, 4242, 0x9F03, true,
                                                 QDateTime(QDate::currentDate(), QTime(7, 45)), 200, 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return turnstile.PushAnswered(pass); }, 10000));
    EXPECT_EQ(log.Count(QStringLiteral("Report 2 from")), 0) << log.Messages().join('\n').toStdString();
    // The gate's delivery report is answered once the journal has it; its
    // message is not marked yet.
    const uint16_t report = gate.PushMessageReport(900, 0x01);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Answered(report); }, 10000));
    {
        QFile journal(TDbJournal::Program().Path());
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly)) << journal.fileName().toStdString();
        EXPECT_EQ(journal.readAll().count("\"Wardrun_MessageReport\""), 1);
    }
    EXPECT_EQ(Stored("Wardrun_Message", "Replyed = 1"), 0);
    // A disabled row's address is no device of the project.
    stray.RequestLink();
    QTest::qWait(1000);
    EXPECT_EQ(call.State(), acsNone) << "a disabled row's address does not ring";
    EXPECT_TRUE(UI.Boxes.isEmpty()) << UI.BoxTexts().join('|').toStdString();
    const int events = form.MonitorEventList->Count() - eventsBefore;
    EXPECT_GT(events, 0) << "the call's steps are listed";

    Back();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Stored("Wardrun_Call") == 1 && Stored("Wardrun_Alarm") == 1 &&
                   Stored("DW_PassRecord") == 1 && Stored("Wardrun_Message", "Replyed = 1") == 1 &&
                   Stored("Wardrun_Event") >= eventsBefore + events;
        },
        30000));
    QTest::qWait(1000);
    EXPECT_EQ(Stored("Wardrun_Call"), 1);
    EXPECT_EQ(Stored("Wardrun_Call", "Missed = 0"), 1) << "the answered call";
    EXPECT_EQ(Stored("Wardrun_Call", "Building = 'Front door'"), 1) << "under the door's name";
    EXPECT_EQ(Stored("Wardrun_Alarm"), 1);
    EXPECT_EQ(Stored("DW_PassRecord"), 1);
    EXPECT_EQ(Stored("Wardrun_Message", "Replyed = 1 AND Succeed = 1 AND CmdID = 900"), 1)
        << "the report's mark";
    EXPECT_EQ(Stored("Wardrun_Event"), eventsBefore + events) << "every call event once";
    EXPECT_EQ(TDbJournal::Program().Pending(), 0);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << UI.BoxTexts().join('|').toStdString();

    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
}

// The console of the child process below is killed during the outage,
// after it answered an alarm and a card pass from its journal; started
// again once the database is back, it stores both, once.
TEST_P(WardrunOutageTest, AConsoleKilledDuringTheOutageStoresItsJournalWhenStartedAgain)
{
    TSimCallDevice::TConfig controller = TSimCallDevice::DoorStation(kPcIP, 1);
    controller.DevAddr = ByteString("\xC0\xC0", 2);
    TSimCallDevice &gate = StartDevice(kGateIP, controller);
    TSimAccessController &turnstile = StartController();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVIN_OUTAGE_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QUORVIN_OUTAGE_SERVER"), Db().Server);
    env.insert(QStringLiteral("QUORVIN_OUTAGE_DATABASE"), Db().Database);
    for (const char *var : kHomeVars)
        env.insert(QStringLiteral("QUORVIN_OUTAGE_ENV_") + QLatin1String(var), qEnvironmentVariable(var));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WardrunOutageChild.RunsTheConsoleUntilKilled")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += child.readAll();
            return output.contains("CONSOLE-READY") || child.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(output.contains("CONSOLE-READY")) << output.toStdString();

    Outage();
    const uint16_t alarm = gate.RaiseAlarm(2);
    const uint16_t pass = turnstile.PushCardPass(kPcIP, 4343, 0x9F03, true,
                                                 QDateTime(QDate::currentDate(), QTime(8, 15)), 200, 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Answered(alarm) && turnstile.PushAnswered(pass); }, 20000))
        << "answered from the journal";
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    output += child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
    const QString journal = TDbJournal::PathFor(QCoreApplication::applicationName());
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << journal.toStdString();
    EXPECT_GE(file.readAll().count('\n'), 2) << "the alarm and the pass wait in the journal";
    file.close();
    EXPECT_EQ(Stored("Wardrun_Alarm"), 0);

    Back();
    StartAsGuard();
    ASSERT_TRUE(Program->MainForm->Startup().Logined()) << UI.BoxTexts().join('|').toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Stored("Wardrun_Alarm") == 1 && Stored("DW_PassRecord") == 1; }, 30000));
    QTest::qWait(1000);
    EXPECT_EQ(Stored("Wardrun_Alarm"), 1);
    EXPECT_EQ(Stored("DW_PassRecord"), 1);
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(Program->MainForm->close());
}

// Another program holds the write lock for 10 s (SQLite: BEGIN IMMEDIATE;
// PostgreSQL: table locks on what the pump writes) while devices push
// alarms and card passes: each tick's store waits only its short wait, so
// the window repaints and a click opens its window meanwhile (the holder,
// on the same thread, lets go only after these checks), the alarms show at
// once, and every event is stored once after the lock.
TEST_P(WardrunOutageTest, AnotherWritersLockNeitherFreezesTheConsoleNorLosesAnEvent)
{
    TSimCallDevice::TConfig controller = TSimCallDevice::DoorStation(kPcIP, 1);
    controller.DevAddr = ByteString("\xC0\xC0", 2);
    TSimCallDevice &gate = StartDevice(kGateIP, controller);
    TSimAccessController &turnstile = StartController();
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();
    UI.Boxes.clear();

    FHolder = std::make_unique<TWriteLockHolder>(
        Db(), QStringLiteral("Wardrun_Alarm, Wardrun_Event, DW_PassRecord"));
    QElapsedTimer held;
    held.start();
    std::vector<uint16_t> alarms, passes;
    for (int code : {2, 5})
        alarms.push_back(gate.RaiseAlarm(uint8_t(code)));
    for (int i = 0; i < 10; ++i)
        passes.push_back(turnstile.PushCardPass(kPcIP, uint32_t(5000 + i), 0x9F03, true,
                                                QDateTime(QDate::currentDate(), QTime(9, i)), 200, 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.MonitorAlarmList->Count() == 2; }, 5000))
        << "the alarms are listed at once";

    TPaintCounter paints(form);
    form.update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.Paints > 0; }, 5000)) << "the window repaints";
    QElapsedTimer click;
    click.start();
    form.ImgBtn_Trace->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.FTraceForm && form.FTraceForm->isVisible(); }, 5000));
    std::printf("[ figure ] a click opened its window %lld ms into the lock\n",
                static_cast<long long>(click.elapsed()));
    if (form.FTraceForm)
        form.FTraceForm->close();
    while (held.elapsed() < 10000)
        QTest::qWait(100);
    EXPECT_TRUE(FHolder->Holding());
    FHolder.reset();

    auto answered = [&] {
        int n = 0;
        for (uint16_t id : alarms)
            n += gate.Answered(id);
        for (uint16_t id : passes)
            n += turnstile.PushAnswered(id);
        return n;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered() == 12; }, 30000)) << answered();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stored("Wardrun_Alarm") == 2 && Stored("DW_PassRecord") == 10; },
                                30000));
    QTest::qWait(500);
    EXPECT_EQ(Stored("Wardrun_Alarm"), 2);
    EXPECT_EQ(Stored("DW_PassRecord"), 10);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << UI.BoxTexts().join('|').toStdString();
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
}

INSTANTIATE_TEST_SUITE_P(Engines, WardrunOutageTest, QUORVIN_DB_ENGINES, DbEngineName);

// The console of the test above, in a process of its own: it starts as the
// guard starts it, in the parent's home and on the parent's database, says
// so and runs until it is killed. Skipped unless that test runs it.
TEST(WardrunOutageChild, RunsTheConsoleUntilKilled)
{
    if (qEnvironmentVariableIsEmpty("QUORVIN_OUTAGE_CHILD"))
        GTEST_SKIP() << "the console of AConsoleKilledDuringTheOutageStoresItsJournalWhenStartedAgain";
    for (const char *var : kHomeVars) {
        const QByteArray value = qgetenv((QByteArray("QUORVIN_OUTAGE_ENV_") + var).constData());
        if (!value.isEmpty())
            qputenv(var, value);
    }
    UseSilentAudio();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    std::unique_ptr<TWardrunProgram> program;
    {
        TLoginDriver driver(
            {{qEnvironmentVariable("QUORVIN_OUTAGE_SERVER"), qEnvironmentVariable("QUORVIN_OUTAGE_DATABASE"),
              QStringLiteral("guard"), QStringLiteral("secret1")}});
        program = StartWardrun({});
    }
    ASSERT_TRUE(program);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->MainForm->Startup().Logined(); }, 30000))
        << ui.BoxTexts().join('|').toStdString();
    MyApp().MainDB.SetReconnectPauses(100, 400);
    std::printf("CONSOLE-READY\n");
    std::fflush(stdout);
    for (;;)
        QTest::qWait(100);
}
