// The README's Rigbench demo as written: its device commands run against
// the devsim program, then the program started in this process through the
// function its main calls, in a fresh home (offscreen, SQLite, the fixed
// ports on the PC address), the login and the installer's part done
// through its windows' widgets, and what it stored checked in the database.
#include "dmwintestenv.h"

#include "devicetree.h"
#include "devsimprocess.h"
#include "dmcalltabledownload.h"
#include "dmdeviceconsoleform.h"
#include "dminputtables.h"
#include "dmipnodeconfigform.h"
#include "dmnetscanform.h"
#include "dmx470configform.h"
#include "dmparamforms.h"
#include "dmstartup.h"
#include "readmedemo.h"
#include "requiretool.h"
#include "sysipconfig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>

#include <sched.h>

namespace {

class RigbenchDemoTest : public RigbenchProgramTest {
protected:
    // The demo's own line writes the PC address.
    QByteArray QuorvinIni() const override { return QByteArray(); }
    QString Value(const QString &sql) { return Conn().SQLValue(sql, QVariant()).toString(); }

    // The demo's lines up to Rigbench's start, then Rigbench started and
    // logged in, its console shown.
    bool StartDemoRigbench(TReadmeDemoRun &run, QString *why)
    {
        if (!run.RunToProgram("rigbench")) {
            *why = run.Error();
            return false;
        }
        {
            TLoginDriver login({{Db().Server, Db().Database, "op", "secret1"}});
            Program = StartRigbench();
        }
        if (!Program)
            *why = BoxTexts(UI).join('|');
        else if (!QTest::qWaitFor([this] { return !Program->Console->FFirstActive; }, 5000))
            *why = QStringLiteral("the console was not shown");
        else
            return true;
        return false;
    }
};

TEST_P(RigbenchDemoTest, TheReadmeDemoRuns)
{
    TReadmeDemoRun run("Rigbench", Home->ProgramDir());
    QString why;
    ASSERT_TRUE(StartDemoRigbench(run, &why)) << why.toStdString();
    ASSERT_TRUE(UDPCmdTransfer().Running()) << BoxTexts(UI).join('|').toStdString();
    EXPECT_EQ(SysIP(), kPcIP) << "the demo's Quorvin.ini gives the PC address";
    EXPECT_EQ(UDPCmdTransfer().Settings().CommandPort, kPortCommand);
    TDM_DeviceConsoleForm &c = *Program->Console;
    QTreeWidgetItem *project = c.DeviceTree->FRootNode;

    // IP Node Config: the node 127.0.0.30, a QV-R10 named Gate.
    WhenModalShown<TDM_TopDeviceConfigForm>([](TDM_TopDeviceConfigForm &f) {
        const int r = f.RowOf(QStringLiteral("127.0.0.30"));
        ASSERT_GE(r, 0) << "the project's segment is the PC's";
        f.Grid->item(r, TDM_TopDeviceConfigForm::colEnabled)->setCheckState(Qt::Checked);
        auto *model = qobject_cast<QComboBox *>(f.Grid->cellWidget(r, TDM_TopDeviceConfigForm::colModel));
        ASSERT_TRUE(model);
        const int at = model->findText(QStringLiteral("QV-R10"), Qt::MatchContains);
        ASSERT_GE(at, 0);
        model->setCurrentIndex(at);
        emit model->activated(at);
        f.Grid->item(r, TDM_TopDeviceConfigForm::colName)->setText(QStringLiteral("Gate"));
        f.Btn_Save->click();
    });
    Trigger(project, c.pop_IPNodeConfig);
    const QString gateID =
        Value("SELECT DeviceID FROM DM_Device WHERE IP = '127.0.0.30' AND DevLevel = 0 AND Enabled = 1");
    ASSERT_FALSE(gateID.isEmpty()) << BoxTexts(UI).join('|').toStdString();
    EXPECT_EQ(Value("SELECT DeviceName || '|' || ModelID FROM DM_Device WHERE DeviceID = '" + gateID + "'"),
              "Gate|" + kModelRWIPC);
    QTreeWidgetItem *gate = c.DeviceTree->FindTopNode(gateID);
    ASSERT_TRUE(gate);

    // Management: the property window reads the controller; the install
    // position goes to it with Download Tags.
    QString written;
    WhenModalShown<TDM_IPCPropertyForm>([&written](TDM_IPCPropertyForm &f) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&f] { return !f.Working() && f.ValueMark() == TDM_BaseParametersForm::vmCurrent; }, 20000))
            << "the first read";
        auto *position = qobject_cast<QLineEdit *>(f.ParamControl(14));
        ASSERT_TRUE(position);
        position->setText(QStringLiteral("Main gate"));
        f.Btn_DownloadTags->click();
        ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.Working(); }, 20000));
        written = position->text();
        f.close();
    });
    UI.Boxes.clear();
    Trigger(gate, c.pop_Management);
    EXPECT_EQ(written, "Main gate");
    EXPECT_TRUE(BoxTexts(UI).contains(APP_DM_Tip_WriteDeviceParamSucc))
        << BoxTexts(UI).join('|').toStdString();
    EXPECT_EQ(DM_BizObject().GetDeviceParamValueByIndex(gateID, 14, QVariant()).toString(), "Main gate");
    EXPECT_TRUE(DM_BizObject().GetDeviceParamValueByIndex(gateID, 84, QVariant()).isValid())
        << "the read stored what the controller holds, its run time among it";

    // IP Table: Gate's IP input 1, then Write to all device.
    WhenModalShown<TDM_IPInputTableForm>([&](TDM_IPInputTableForm &f) {
        int row = -1;
        for (int r = 0; r < int(f.Items().size()); ++r)
            if (f.Items()[size_t(r)].FDeviceID == gateID)
                row = r;
        ASSERT_GE(row, 0);
        f.Grid->item(row, f.CodeColumn())->setText(QStringLiteral("1"));
        // The download's own window runs to its end and closes.
        WhenModalShown<TDM_DownloadIPTableForm>([](TDM_DownloadIPTableForm &d) {
            EXPECT_TRUE(QTest::qWaitFor([&d] { return !d.isVisible(); }, 30000));
        });
        f.Btn_WriteToDevice->click();
        f.Btn_Close->click();
    });
    UI.Boxes.clear();
    Trigger(project, c.pop_IPInputTable);
    EXPECT_EQ(Value("SELECT IPInputAddr FROM DM_Device WHERE DeviceID = '" + gateID + "'"), "1");

    // The rest of the demo: what the controller holds, and the end.
    ASSERT_TRUE(run.RunRest()) << run.Error().toStdString();
    const QStringList answers = run.Answers();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_TRUE(answers[0].startsWith("ok door station 127.0.0.30: idle,")) << answers[0].toStdString();
    EXPECT_FALSE(answers[0].contains("parameter writes 0")) << answers[0].toStdString();
    EXPECT_FALSE(answers[0].contains("call table writes 0")) << answers[0].toStdString();
    EXPECT_EQ(answers[1], "ok bye");

    UI.Answers << TMsgResult::Yes;
    c.close();
}

// The README's network-controller demo, in a network namespace of this
// test's own with the echo answers off, as the demo's first line makes it.
TEST_P(RigbenchDemoTest, TheNetworkControllerDemoRuns)
{
    QUORVIN_REQUIRE_TOOL("ip");
    QUORVIN_REQUIRE_TOOL("sysctl");
    TReadmeDemo demo;
    QString error;
    ASSERT_TRUE(ReadReadmeDemo(ReadmePath(), "Network controllers", demo, &error)) << error.toStdString();
    const QString echoOff = QStringLiteral("sysctl -q -w net.ipv4.icmp_echo_ignore_all=1");
    const bool said = std::any_of(demo.Steps.begin(), demo.Steps.end(), [&](const TReadmeDemoStep &st) {
        return st.Line.contains(QStringLiteral("unshare -rn")) && st.Line.contains(echoOff);
    });
    ASSERT_TRUE(said) << demo.Body.toStdString();
    // Only this thread (and what it starts) enters the namespace: a network
    // namespace alone, as a process with threads cannot enter a user
    // namespace (the demo's -r); it needs the rights the test runs with.
    if (::unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "cannot make a network namespace";
    ASSERT_EQ(std::system(("ip link set lo up && " + echoOff).toLocal8Bit().constData()), 0);

    TReadmeDemoRun run("Network controllers", Home->ProgramDir());
    QString why;
    ASSERT_TRUE(StartDemoRigbench(run, &why)) << why.toStdString();
    TDM_DeviceConsoleForm &c = *Program->Console;

    // IP Node Config, Scan & Check; the controller found is given the
    // address .8 with Config.
    QStringList failures, listed;
    auto expect = [&failures](bool ok, const QString &what) {
        if (!ok)
            failures << what;
    };
    WhenModalShown<TDM_TopDeviceConfigForm>([&](TDM_TopDeviceConfigForm &nodes) {
        WhenModalShown<TDM_TopDeviceSearchForm>([&](TDM_TopDeviceSearchForm &scan) {
            // The scan searches as it opens.
            QElapsedTimer took;
            took.start();
            expect(QTest::qWaitFor([&] { return scan.InSearch(); }, 5000), "the search starts by itself");
            expect(scan.Btn_Search->text() == APP_DM_Btn_Stop, "Search reads Stop meanwhile");
            expect(QTest::qWaitFor([&] { return !scan.InSearch(); }, 60000), "the search ends");
            expect(took.elapsed() < 40000, QStringLiteral("the search took %1 ms").arg(took.elapsed()));
            for (int i = 0; i < scan.ListView->topLevelItemCount(); ++i)
                listed << scan.ListView->topLevelItem(i)->text(TDM_TopDeviceSearchForm::colIP) + ' ' +
                              scan.ListView->topLevelItem(i)->text(TDM_TopDeviceSearchForm::colMac);
            QTreeWidgetItem *row = scan.FindListItem("127.0.0.7", "02-00-7F-00-00-07");
            expect(row != nullptr, "the controller listed with its MAC address");
            if (row) {
                scan.ListView->setCurrentItem(row);
                WhenModalShown<TDM_X470ConfigForm>([](TDM_X470ConfigForm &config) {
                    config.SpinEdit_IP4->setValue(8);
                    config.Btn_OK->click();
                });
                UI.Boxes.clear();
                scan.Btn_Config->click();
                expect(BoxTexts(UI) == QStringList{APP_DM_Tip_X470ConfigSucc}, BoxTexts(UI).join('|'));
            }
            scan.Btn_Close->click();
        });
        nodes.Btn_NetScanCheck->click();
        nodes.Btn_Cancel->click();
    });
    Trigger(c.DeviceTree->FRootNode, c.pop_IPNodeConfig);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString()
                                    << "; listed: " << listed.join('|').toStdString();

    ASSERT_TRUE(run.RunRest()) << run.Error().toStdString();
    const QStringList answers = run.Answers();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_TRUE(answers[0].startsWith("ok network controller 127.0.0.7: ")) << answers[0].toStdString();
    EXPECT_TRUE(answers[0].contains("told to move to 127.0.0.8")) << answers[0].toStdString();
    EXPECT_EQ(answers[1], "ok bye");
    EXPECT_TRUE(run.Devsim()->ErrorOutput().contains("127.0.0.7: told to move to 127.0.0.8 ("))
        << run.Devsim()->ErrorOutput().toStdString();

    UI.Answers << TMsgResult::Yes;
    c.close();
}

INSTANTIATE_TEST_SUITE_P(SQLite, RigbenchDemoTest, ::testing::Values(TDbEngine::SQLite), DbEngineName);

}  // namespace
