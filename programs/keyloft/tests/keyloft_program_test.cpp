// The access-control program as a user starts it, on both engines,
// offscreen, against simulated controllers on loopback that run before it:
// a fresh home with the user's database settings and the PC address in
// "Quorvin.ini", the start through the function the program's main calls
// (settings from the program folder, the login with right 3 through the
// login dialog's widgets, the main window and its transport on the fixed
// ports), then the device work an operator does first: controllers found
// by the search and added, one typed in, one edited, one deleted, their
// online states checked; the controllers' card passes stored through the
// event pump; the device list report printed.
#include "keyloft_test_env.h"

#include "access_strings.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dberror.h"
#include "framework_strings.h"
#include "dwdeviceform.h"
#include "dwdevicelistrepform.h"
#include "dwdevicemanagementform.h"
#include "dwdevicesearchform.h"
#include "dwmainform.h"
#include "logcapture.h"
#include "logunit.h"
#include "tooloutput.h"
#include "udpflood.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QToolButton>

#include <cstdio>
#include <future>

using namespace std::chrono_literals;

TEST_P(KeyloftProgramTest, StartsBesideRunningControllersAndRunsTheDeviceWork)
{
    // Two controllers run on this machine before the program starts, each
    // holding the device ports on its own address (away from the other
    // device tests' addresses).
    const TUDPCmdTransfer programPorts;
    TSimController &a = AddController(QString(), QString(), false, 180, programPorts);
    TSimController &b = AddController(QString(), QString(), false, 180, programPorts);

    // An account without card management is refused.
    {
        TLoginDriver driver({{Db().Server, Db().Database, "noright", "secret1"}});
        EXPECT_EQ(StartKeyloft(), nullptr);
        EXPECT_EQ(BoxTexts(), QStringList{"You haven't authorization"});
    }
    UI.Boxes.clear();
    {
        TLoginDriver driver({{Db().Server, Db().Database, "card", "secret1"}});
        Program = StartKeyloft();
    }
    ASSERT_TRUE(Program);
    TMainForm &main = *Program->MainForm;
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.Working(); }, 5000)) << BoxTexts().join("|").toStdString();
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(SysIP(), kPcIP);  // from the program folder's settings
    EXPECT_EQ(UDPCmdTransfer().Settings().BindIP, kPcIP);
    EXPECT_EQ(UDPCmdTransfer().Settings().CommandPort, kPortCommand);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();

    const int octetA = GetIPLastOctet(a.IP()), octetB = GetIPLastOctet(b.IP());
    const QString noA = QStringLiteral("%1").arg(octetA, 3, 10, QLatin1Char('0'));
    const QString silentIP = QStringLiteral("127.0.0.239");

    // The operator's part in each window the work opens.
    QStringList failures;
    QString reportText;
    auto expect = [&failures](bool ok, const QString &what) {
        if (!ok)
            failures << what;
    };
    OnModal = [&](QDialog &d) -> int {
        if (auto *search = dynamic_cast<TDW_DeviceSearchForm *>(&d)) {
            // Only the addresses around the simulated controllers: every
            // silent address costs the probe's full wait.
            search->FCurrIP = qMin(octetA, octetB);
            search->FLastIP = qMax(octetA, octetB) + 1;
            expect(QTest::qWaitFor([&] { return !search->Searching(); }, 30000), "search ended");
            expect(search->GridModel->rowCount() == 2, "two controllers found");
            search->Btn_Add->click();
            return search->result();
        }
        if (auto *record = dynamic_cast<TDW_DeviceForm *>(&d)) {
            TMyADODataSet &q = *record->MQuery;
            if (q.State() == TDataSetState::dsInsert) {
                q.FieldByName("IP")->SetAsString(silentIP);
                q.FieldByName("DeviceNo")->SetAsString(QStringLiteral("900"));
                q.FieldByName("DeviceName")->SetAsString(QStringLiteral("Garage"));
            } else {
                q.FieldByName("DeviceName")->SetAsString(QStringLiteral("Gate"));
            }
            record->Btn_OKClick();
            return record->result();
        }
        if (auto *mgmt = dynamic_cast<TDW_DeviceManagementForm *>(&d)) {
            mgmt->Btn_Search->click();
            expect(mgmt->GridModel->rowCount() == 2, "the found controllers listed");
            mgmt->Btn_New->click();
            expect(mgmt->Selected("DeviceName") == "Garage", "the new controller selected");
            a.DeviceID = Value("SELECT DeviceID FROM DW_Device WHERE IP = ?", {a.IP()});
            expect(mgmt->Locate(a.DeviceID), "found controller a");
            mgmt->Btn_Edit->click();
            expect(mgmt->Selected("DeviceName") == "Gate", "the edited controller selected");
            expect(mgmt->Locate(Value("SELECT DeviceID FROM DW_Device WHERE IP = ?", {b.IP()})),
                   "found controller b");
            UI.Answers = {TMsgResult::Yes};
            mgmt->Btn_Delete->click();
            mgmt->Btn_CheckOnlineAll->click();
            expect(QTest::qWaitFor([&] { return !mgmt->CheckingAll(); }, 20000), "online check ended");
            mgmt->Btn_Close->click();
            return mgmt->result();
        }
        if (auto *report = dynamic_cast<TDW_DeviceListRepForm *>(&d)) {
            QTemporaryDir dir;
            const QString pdf = dir.filePath(QStringLiteral("devices.pdf"));
            expect(report->MakeReport().WritePdf(pdf), "report printed");
            reportText = PdfText(pdf);
            return QDialog::Rejected;
        }
        return QDialog::Rejected;
    };

    // Device management opens from the device console; that console comes
    // with another window, so its opener is called here.
    ASSERT_TRUE(KeyloftWindows().DeviceManagement);
    KeyloftWindows().DeviceManagement(&main);
    EXPECT_TRUE(failures.isEmpty()) << failures.join("|").toStdString();
    EXPECT_EQ(Opened, (QStringList{"TDW_DeviceManagementForm", "TDW_DeviceSearchForm", "TDW_DeviceForm",
                                   "TDW_DeviceForm"}));
    EXPECT_EQ(BoxTexts(), QStringList{APP_DW_Tip_DeleteDWDevice}) << BoxTexts().join("|").toStdString();
    EXPECT_EQ(
        Value("SELECT DeviceNo || '|' || DeviceName || '|' || DevAddr || '|' || DevType || '|' || Online "
              "FROM DW_Device WHERE IP = ?",
              {a.IP()}),
        noA + "|Gate|0|NSW|1");
    EXPECT_EQ(Value("SELECT DeviceNo || '|' || Online FROM DW_Device WHERE IP = ?", {silentIP}),
              QStringLiteral("900|2"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device WHERE IP = ?", {b.IP()}), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Device"), 2);

    // Card passes: from the registered controller stored once however often
    // it sends; from the deleted one only acknowledged, neither answered
    // nor kept.
    const QDateTime when(QDate(QDate::currentDate().year(), 5, 2), QTime(7, 45));
    const uint16_t pass = a.Ctl->PushCardPass(kPcIP, 7001, 0x0101, true, when, 5, 4);
    const uint16_t foreign = b.Ctl->PushCardPass(kPcIP, 7002, 0x0101, true, when, 200, 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return a.Ctl->PushAnswered(pass) && Stored(7001) == 1 &&
                   b.Dev->CountFrames([](const TSimFrame &f) { return f.IsAck(); }) > 0;
        },
        5000));
    const uint16_t marker = a.Ctl->PushCardPass(kPcIP, 7003, 0x0102, false, when.addSecs(60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.Ctl->PushAnswered(marker) && Stored(7003) == 1; }, 5000));
    EXPECT_FALSE(b.Ctl->PushAnswered(foreign));
    EXPECT_EQ(Stored(7001), 1) << "sent " << a.Ctl->PushSends(pass) << " times";
    EXPECT_EQ(Stored(7002), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRecord WHERE DeviceID = ?", {a.DeviceID}), 2);

    // The device list report from the main window: the two controllers
    // with the states the check stored.
    main.Btn_DW_ReportDevice->click();
    const QString text = reportText;
    EXPECT_EQ(int(text.count(QStringLiteral("Cards Information (Device)"))), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\bOnline\\s+Yes\\b"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\bOnline\\s+No\\b"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Garage")));
    EXPECT_FALSE(text.contains(b.IP()));

    // Exit ends the device traffic with the window.
    main.MM_Management_Exit->trigger();
    EXPECT_FALSE(main.isVisible());
    Program.reset();
    EXPECT_FALSE(UDPCmdTransfer().Running());
}

// A database of before the unique card numbers that holds one number on
// two cards: the program starts, keeps both, and tells the operator the
// number; the start after one of them is gone holds the number unique.
TEST_P(KeyloftProgramTest, ADatabaseHoldingACardNumberTwiceStartsAndHoldsItOnceMended)
{
    Conn().ExecSQL("DROP INDEX UX_DW_Card_CardNo");
    for (const char *id : {"CARD000001", "CARD000002"})
        Conn().ExecSQL("INSERT INTO DW_Card (CardID, CardNo, CardType) VALUES (?, '00001234', 'User')",
                       {QLatin1String(id)});
    auto start = [this] {
        TLoginDriver driver({{Db().Server, Db().Database, "card", "secret1"}});
        Program = StartKeyloft();
        return Program && QTest::qWaitFor([this] { return Program->MainForm->Working(); }, 5000);
    };
    auto stop = [this] {
        Program->MainForm->MM_Management_Exit->trigger();
        Program.reset();
    };
    ASSERT_TRUE(start()) << BoxTexts().join("|").toStdString();
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts()[0].startsWith(DB_RepeatedValues)) << BoxTexts()[0].toStdString();
    EXPECT_TRUE(BoxTexts()[0].contains("Card No. 00001234: 2 records")) << BoxTexts()[0].toStdString();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card WHERE CardNo = '00001234'"), 2);
    stop();

    Conn().ExecSQL("DELETE FROM DW_Card WHERE CardID = 'CARD000002'");
    UI.Boxes.clear();
    ASSERT_TRUE(start()) << BoxTexts().join("|").toStdString();
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts().join("|").toStdString();
    EXPECT_THROW(Conn().ExecSQL("INSERT INTO DW_Card (CardID, CardNo) VALUES ('CARD000003', '00001234')"),
                 EDbUniqueViolation);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_Card"), 1);
    stop();
}

// 300,000 valid card passes from 100 addresses that are no controllers of
// the project, while the program runs: the lines the debug log held before
// the flood are still there afterwards, the strangers' datagrams were
// traced a few a second for each and counted (the counts add up to what
// the program took), the lines of their passes that no controller sent
// likewise, and the registered controller's pass after the flood is
// traced whole, stored and answered.
TEST_P(KeyloftProgramTest, AFloodOfStrangersLeavesTheLinesBeforeItInTheLog)
{
    const TUDPCmdTransfer programPorts;
    TSimController &gate =
        AddController(QStringLiteral("001"), QStringLiteral("Gate"), true, 180, programPorts);
    TLogCapture access("quorvin.access");
    {
        TLoginDriver driver({{Db().Server, Db().Database, "card", "secret1"}});
        Program = StartKeyloft();
    }
    ASSERT_TRUE(Program);
    TMainForm &main = *Program->MainForm;
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.Working(); }, 5000)) << BoxTexts().join("|").toStdString();
    // The pump has told the transport its controllers.
    ASSERT_TRUE(QTest::qWaitFor([] { return !UDPCmdTransfer().IsProjectSender("127.0.0.20"); }, 5000));
    EXPECT_TRUE(UDPCmdTransfer().IsProjectSender(gate.IP()));

    const QDateTime when(QDate(QDate::currentDate().year(), 5, 2), QTime(7, 45));
    const uint16_t before = gate.Ctl->PushCardPass(kPcIP, 7001, 0x0101, true, when);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Ctl->PushAnswered(before) && Stored(7001) == 1; }, 5000));
    const QString logFile = DebugLog().FilePath();
    auto logLines = [&logFile] {
        QStringList lines;
        for (int n = TDebugLog::kOlderFiles; n >= 0; --n) {
            QFile f(n == 0 ? logFile : QStringLiteral("%1.%2").arg(logFile).arg(n));
            if (f.open(QIODevice::ReadOnly))
                lines << QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines;
    };
    const QString gateTrace = QStringLiteral("  UDP R:%1 ").arg(gate.IP());
    const QStringList beforeFlood = logLines().filter(gateTrace);
    ASSERT_FALSE(beforeFlood.isEmpty());

    TUdpFlood flood;
    flood.PcIP = kPcIP;
    flood.PcPort = kPortCommand;
    flood.Senders = 100;
    flood.FirstOctet = 20;
    flood.Code = 0xE2;
    flood.SubCode = 0x02;
    flood.Data = QByteArray::fromHex("0039") + IntToBytes(9000, 3) + QByteArray::fromHex("0101") +
                 QByteArray::fromHex("35323735");
    QElapsedTimer sinceFlood;
    sinceFlood.start();
    auto running = std::async(std::launch::async, [&flood] { return flood.Run(); });
    // The program's window goes on meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.wait_for(0s) == std::future_status::ready; }, 600000));
    const TUdpFlood::TResult r = running.get();
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(r.Sent, flood.Count);
    EXPECT_GT(r.Acknowledged, flood.Count / 2);

    // The gate's pass waits behind the strangers' passes the pump handed
    // to its store thread before (up to 20,000): on a busy machine a
    // minute and more.
    const uint16_t after = gate.Ctl->PushCardPass(kPcIP, 7002, 0x0101, true, when.addSecs(60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Ctl->PushAnswered(after) && Stored(7002) == 1; }, 180000));
    EXPECT_EQ(Stored(9000), 0);
    // Whether the flood's last datagrams of each sender are traced or
    // counted depends on where their second began. A burst from one more
    // stranger, all of it queued at once, has its first few traced and the
    // rest still counted when the program stops.
    TUdpFlood burst = flood;
    burst.Senders = 1;
    burst.FirstOctet = flood.FirstOctet + flood.Senders;
    burst.Count = 10 * TDropTrace::kFewLines;
    burst.Window = burst.Count;
    const TUdpFlood::TResult b = burst.Run();
    ASSERT_TRUE(b.Error.isEmpty()) << b.Error.toStdString();
    main.MM_Management_Exit->trigger();
    Program.reset();
    const qint64 seconds = sinceFlood.elapsed() / 1000 + 2;

    const QStringList lines = logLines();
    for (const QString &line : beforeFlood)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    EXPECT_GE(lines.filter(gateTrace).size(), beforeFlood.size() + 1) << "the pass after the flood";
    // Each stranger's lines: a few a second, each standing for the
    // datagrams counted since the one before, the rest counted at the stop.
    const qint64 bound = qint64(flood.Senders) * TDropTrace::kFewLines * seconds;
    const QRegularExpression traced(QStringLiteral("  UDP R:127\\.0\\.0\\.(\\d+) A1[0-9A-F]+(?: \\((\\d+) "
                                                   "datagrams since the last line\\))?$"));
    const QRegularExpression counted(
        QStringLiteral("  UDP R:127\\.0\\.0\\.(\\d+) sent (\\d+) more datagrams after the last line \\(not a "
                       "device of the project\\)$"));
    const TFloodLines l = CountFloodLines(flood, lines, traced, counted);
    const std::string stats = FloodFigures(r, seconds, l, lines.size());
    std::printf("a flood of strangers against Keyloft, %s: %s\n", DbEngineName({GetParam(), 0}).c_str(),
                stats.c_str());
    EXPECT_LE(l.Traced, bound) << stats;
    EXPECT_GE(l.Events, r.Acknowledged) << "every datagram taken is traced or counted: " << stats;
    EXPECT_LE(l.Events, r.Sent) << stats;
    const TFloodLines lb = CountFloodLines(burst, lines, traced, counted);
    const std::string burstStats = FloodFigures(b, seconds, lb, lines.size());
    EXPECT_EQ(lb.Counted, 1) << "the burst's count at the stop: " << burstStats;
    EXPECT_LE(lb.Traced, TDropTrace::kFewLines) << burstStats;
    EXPECT_GE(lb.Events, b.Acknowledged) << burstStats;
    EXPECT_LE(lb.Events, b.Sent) << burstStats;
    EXPECT_LE(lines.filter(QStringLiteral("command queue full, oldest dropped")).size(), bound);
    // The strangers' passes, stored by no controller: their lines likewise.
    EXPECT_LE(access.Count(QStringLiteral("not stored: no registered controller there")), bound);
    EXPECT_GT(access.Count(QStringLiteral("not stored: no registered controller there")), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyloftProgramTest, QUORVIN_DB_ENGINES, DbEngineName);

// A machine where no program has made the database yet: Keyloft's start
// makes it as Stewardo's does.
TEST(KeyloftFirstStartTest, OnANewMachineTheStartMakesTheDatabaseAndLogsAdminIn)
{
    ExpectTheFirstStartMakesTheDatabase(StartKeyloft);
}
