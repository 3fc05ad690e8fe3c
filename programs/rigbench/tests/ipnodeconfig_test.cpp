// The IP node window on both engines: its rows, row rules, checks, saving
// and the finds of a scan.
#include "dmwintestenv.h"

#include "dmipnodeconfigform.h"
#include "dmnetscanform.h"
#include "otherpc.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>

namespace {

class IPNodeTest : public DMWinTest {
protected:
    void SetUp() override
    {
        DMWinTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TProjectInfo p = Biz.GetProjectInfo();
        p.IP = QStringLiteral("192.168.5.1");
        p.SystemType = stRW;
        Biz.SaveProjectInfo(p);
    }
    int Row(const TDM_TopDeviceConfigForm &form, int octet)
    {
        return form.RowOf(QStringLiteral("192.168.5.%1").arg(octet));
    }
};

TEST_P(IPNodeTest, ANewSegmentGivesOneDisabledRowPerAddress)
{
    TDM_TopDeviceConfigForm form;
    form.Init();
    const auto &rows = form.Rows();
    ASSERT_EQ(rows.size(), 253u);
    EXPECT_EQ(form.Grid->rowCount(), 253);
    for (int octet : {2, 100, 240, 241, 246, 247, 254}) {
        SCOPED_TRACE(octet);
        const TDeviceItem &d = rows[size_t(octet - 2)].Item;
        EXPECT_EQ(d.FIP, QStringLiteral("192.168.5.%1").arg(octet));
        EXPECT_FALSE(d.FEnabled);
        EXPECT_EQ(d.FDeviceName, QStringLiteral("%1").arg(octet, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(d.FDevIndex, octet);
        EXPECT_EQ(d.FModelID, octet <= 240 ? QString() : octet <= 246 ? kModelPC : kModelGL);
        EXPECT_EQ(d.FUnifyAddr, octet <= 240 ? QStringLiteral("C0C0") : QStringLiteral("0000"));
        EXPECT_EQ(form.ModelEditable(octet - 2), octet <= 240);
    }
    // A door-station address cannot take the PC or guard-unit model.
    form.SetModel(Row(form, 20), kModelPC);
    EXPECT_EQ(rows[size_t(Row(form, 20))].Item.FModelID, QString());
    form.SetModel(Row(form, 20), kModelRWIPC);
    EXPECT_EQ(rows[size_t(Row(form, 20))].Item.FModelID, kModelRWIPC);
}

TEST_P(IPNodeTest, SavingKeepsEveryAttributeOfAStoredNode)
{
    TDeviceItem top;
    top.FDeviceID = QString::fromLatin1(GetNextRecordKey());
    top.FDeviceName = QStringLiteral("Gate A");
    top.FDeviceNo = QStringLiteral("A1");
    top.FIP = QStringLiteral("192.168.5.10");
    top.FIntIP = IPToIntIP(top.FIP);
    top.FModelID = kModelRWIPC;
    top.FUnifyAddr = QStringLiteral("C0C0");
    top.FEnabled = true;
    top.FDSInputAddr = QStringLiteral("11");
    top.FCDSInputAddr = QStringLiteral("1-2");
    top.FIPInputAddr = QStringLiteral("301");
    top.FSoftVersion = QStringLiteral("2.1");
    top.FHDVersion = QStringLiteral("B");
    top.FParamVer = 7;
    top.FUsedDefGLTrans = true;
    top.FUseDefEventUp = true;
    top.FExtendIMCount = 3;
    top.FOnline = 1;
    Biz.SaveOneDevItem(top);
    const TDeviceItem stored = *Biz.GetDeviceByID(top.FDeviceID);
    AddDevice(QStringLiteral("DS 1"), kModelDS, top.FIP, QStringLiteral("D0D0"), QStringLiteral("1"), &stored,
              QStringLiteral("D"));

    TDM_TopDeviceConfigForm form;
    form.Init();
    const int r = Row(form, 10);
    ASSERT_GE(r, 0);
    EXPECT_FALSE(form.ModelEditable(r));  // it has a member
    form.SetModel(r, kModelM7IPC);
    EXPECT_EQ(form.Rows()[size_t(r)].Item.FModelID, kModelRWIPC);
    form.Grid->item(r, TDM_TopDeviceConfigForm::colName)->setText(QStringLiteral("Gate B"));
    form.Btn_Save->click();
    ASSERT_EQ(form.result(), QDialog::Accepted) << BoxTexts(UI).join(QLatin1Char('|')).toStdString();

    const TDeviceItem after = *Biz.GetDeviceByID(top.FDeviceID);
    EXPECT_EQ(after.FDeviceName, QStringLiteral("Gate B"));
    EXPECT_EQ(after.FDevIndex, r + 1);
    for (auto [name, was, now] : std::initializer_list<std::tuple<const char *, QVariant, QVariant>>{
             {"DeviceNo", stored.FDeviceNo, after.FDeviceNo},
             {"DSInputAddr", stored.FDSInputAddr, after.FDSInputAddr},
             {"CDSInputAddr", stored.FCDSInputAddr, after.FCDSInputAddr},
             {"IPInputAddr", stored.FIPInputAddr, after.FIPInputAddr},
             {"SoftVersion", stored.FSoftVersion, after.FSoftVersion},
             {"HDVersion", stored.FHDVersion, after.FHDVersion},
             {"ParamVer", stored.FParamVer, after.FParamVer},
             {"UsedDefGLTrans", stored.FUsedDefGLTrans, after.FUsedDefGLTrans},
             {"UseDefEventUp", stored.FUseDefEventUp, after.FUseDefEventUp},
             {"ExtendIMCount", stored.FExtendIMCount, after.FExtendIMCount},
             {"Online", stored.FOnline, after.FOnline},
             {"Enabled", stored.FEnabled, after.FEnabled},
             {"ModelID", stored.FModelID, after.FModelID}}) {
        EXPECT_EQ(was, now) << name;
    }
    // Only the row changed here is written; the other addresses stay free.
    EXPECT_EQ(Rows(QStringLiteral("DM_Device"), QStringLiteral("DevLevel = 0")), 1);
    EXPECT_EQ(Rows(QStringLiteral("DM_Device"), QStringLiteral("ParentID = '%1'").arg(top.FDeviceID)), 1);
}

TEST_P(IPNodeTest, AnEnabledRowNeedsAModelAndANameBeforeAnythingIsStored)
{
    TDM_TopDeviceConfigForm form;
    form.Init();
    int scans = 0;
    form.ExecScan = [&](TDM_TopDeviceSearchForm &) { return ++scans, int(QDialog::Accepted); };
    // Select and Unselect act on the grid's selected rows.
    form.Grid->clearSelection();
    form.Grid->selectRow(Row(form, 30));
    form.Btn_Select->click();
    EXPECT_TRUE(form.Rows()[size_t(Row(form, 30))].Item.FEnabled);

    form.Btn_NetScanCheck->click();
    form.Btn_Save->click();
    EXPECT_EQ(BoxTexts(UI), QStringList({APP_DM_Tip_SelectModel, APP_DM_Tip_SelectModel}));
    EXPECT_EQ(scans, 0);
    EXPECT_NE(form.result(), QDialog::Accepted);

    form.SetModel(Row(form, 30), kModelRWIPC);
    form.Grid->item(Row(form, 30), TDM_TopDeviceConfigForm::colName)->setText(QString());
    UI.Boxes.clear();
    form.Btn_Save->click();
    EXPECT_EQ(BoxTexts(UI), QStringList({APP_DM_Tip_InputDeviceName}));
    EXPECT_EQ(Rows(QStringLiteral("DM_Device")), 0);

    form.Btn_UnSelect->click();
    UI.Boxes.clear();
    form.Btn_NetScanCheck->click();
    EXPECT_EQ(BoxTexts(UI), QStringList());
    EXPECT_EQ(scans, 1);
    // Only the row changed here is stored: disabled, named by its octet.
    EXPECT_EQ(Rows(QStringLiteral("DM_Device")), 1);
    EXPECT_EQ(Rows(QStringLiteral("DM_Device"), QStringLiteral("Enabled = 0 AND DeviceName = '030'")), 1);
    form.Btn_Select->click();
    form.SetModel(Row(form, 30), kModelRWIPC);
    form.Grid->item(Row(form, 30), TDM_TopDeviceConfigForm::colName)->setText(QStringLiteral("Gate 30"));
    form.Btn_NetScanCheck->click();
    EXPECT_EQ(BoxTexts(UI), QStringList());
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(Rows(QStringLiteral("DM_Device"), QStringLiteral("Enabled = 1 AND DeviceName = 'Gate 30'")), 1);
    // Saved once, the row is as stored: saving it again is no conflict.
    form.Btn_Save->click();
    EXPECT_EQ(BoxTexts(UI), QStringList());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Rows(QStringLiteral("DM_Device")), 1);
}

TEST_P(IPNodeTest, AFindShowsItsMacAndStateAndFillsAMissingModel)
{
    TDM_TopDeviceConfigForm form;
    form.Init();
    const int r = Row(form, 40);
    form.UpdateDevStatu(QStringLiteral("192.168.5.40"), QStringLiteral("00-1A-2B-A8-05-28"),
                        QStringLiteral("QV-R10"), TDM_TopDeviceConfigForm::kStateOK);
    EXPECT_EQ(form.Rows()[size_t(r)].Mac, QStringLiteral("00-1A-2B-A8-05-28"));
    EXPECT_EQ(form.Rows()[size_t(r)].State, TDM_TopDeviceConfigForm::kStateOK);
    EXPECT_EQ(form.Rows()[size_t(r)].Item.FModelID, kModelRWIPC);
    EXPECT_EQ(form.Grid->item(r, TDM_TopDeviceConfigForm::colMac)->text(),
              QStringLiteral("00-1A-2B-A8-05-28"));
    // A model already chosen stays; a conflict shows as an error.
    form.UpdateDevStatu(QStringLiteral("192.168.5.40"), QStringLiteral("00-1A-2B-A8-05-29"),
                        QStringLiteral("QV-M10"), TDM_TopDeviceConfigForm::kStateError);
    EXPECT_EQ(form.Rows()[size_t(r)].Item.FModelID, kModelRWIPC);
    EXPECT_EQ(form.Rows()[size_t(r)].State, TDM_TopDeviceConfigForm::kStateError);
    // An address of another segment changes no row.
    const auto before = form.Rows();
    form.UpdateDevStatu(QStringLiteral("10.0.0.40"), QStringLiteral("00-00-00-00-00-01"),
                        QStringLiteral("QV-R10"), 1);
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(form.Rows()[i].Mac, before[i].Mac);
}

// The other PC's Rigbench: this test program again, started with the
// database and its own PC address in its environment; it adds .35
// "NewGate35" and renames .10 through its own connection and data layer,
// with its transport on its address, as another Rigbench does.
void RunOtherRigbench(const TTestDatabase &db)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVIN_OTHER_PC_SERVER", db.Server);
    env.insert("QUORVIN_OTHER_PC_DATABASE", db.Database);
    env.insert("QUORVIN_OTHER_PC_IP", QStringLiteral("127.0.0.242"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QFile::symLinkTarget("/proc/self/exe"),
            {"--gtest_filter=OtherRigbench.ChangesTheNodes", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QByteArray out = p.readAll();
    ASSERT_EQ(p.exitCode(), 0) << out.toStdString();
    ASSERT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// Two Rigbench on two PCs and one database, each with the window open: the
// other PC adds .35 "NewGate35" and renames .10; this window enables .20
// and saves without a word, and neither of the other PC's nodes is undone.
// When this window changed .35 and .10 as well, the save is refused naming
// both, nothing of it is stored, the two rows show what the other PC
// stored, and the change of .20 that was kept goes in with the next save.
TEST_P(IPNodeTest, ASaveWritesOnlyItsOwnChangesAndRefusesRowsAnotherPCChanged)
{
    AddDevice(QStringLiteral("Gate 10"), kModelRWIPC, QStringLiteral("192.168.5.10"), QStringLiteral("C0C0"));
    StartPC();
    auto stored = [&](const char *ip) {
        auto ds = Conn().OpenSQL(
            QStringLiteral(
                "SELECT DeviceName, Enabled, ModelID FROM DM_Device WHERE IP = ? AND DevLevel = 0"),
            {QLatin1String(ip)});
        QStringList rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows << ds->FieldText("DeviceName") + QLatin1Char('|') + ds->FieldText("Enabled") +
                        QLatin1Char('|') + ds->FieldText("ModelID");
        return rows.join(QLatin1Char(';'));
    };
    const QString newGate = QStringLiteral("NewGate35|True|") + kModelRWIPC;
    const QString otherGate10 = QStringLiteral("Gate 10 (other PC)|True|") + kModelRWIPC;

    {
        TDM_TopDeviceConfigForm form;
        form.Init();
        RunOtherRigbench(Db());
        const int r20 = Row(form, 20);
        form.SetEnabled(r20, true);
        form.SetModel(r20, kModelRWIPC);
        form.Btn_Save->click();
        EXPECT_EQ(BoxTexts(UI), QStringList());
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(stored("192.168.5.35"), newGate);
        EXPECT_EQ(stored("192.168.5.10"), otherGate10);
        EXPECT_EQ(stored("192.168.5.20"), QStringLiteral("020|True|") + kModelRWIPC);
    }
    Conn().ExecSQL(QStringLiteral("DELETE FROM DM_Device WHERE IP IN ('192.168.5.20', '192.168.5.35')"));
    Conn().ExecSQL(QStringLiteral("UPDATE DM_Device SET DeviceName = 'Gate 10' WHERE IP = '192.168.5.10'"));

    TDM_TopDeviceConfigForm form;
    form.Init();
    RunOtherRigbench(Db());
    const int r10 = Row(form, 10), r20 = Row(form, 20), r35 = Row(form, 35);
    form.SetEnabled(r20, true);
    form.SetModel(r20, kModelRWIPC);
    form.Grid->item(r10, TDM_TopDeviceConfigForm::colName)->setText(QStringLiteral("Gate 10 (this PC)"));
    form.Grid->item(r35, TDM_TopDeviceConfigForm::colName)->setText(QStringLiteral("Door 35"));
    form.Btn_Save->click();
    EXPECT_EQ(BoxTexts(UI), QStringList({QStringLiteral("Can't save for the reason of being modified by "
                                                        "another application: 192.168.5.10, 192.168.5.35")}));
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(stored("192.168.5.35"), newGate);
    EXPECT_EQ(stored("192.168.5.10"), otherGate10);
    EXPECT_EQ(stored("192.168.5.20"), QString());
    // The refused rows show the other PC's nodes; .20 keeps this window's change.
    EXPECT_EQ(form.Grid->item(r35, TDM_TopDeviceConfigForm::colName)->text(), QStringLiteral("NewGate35"));
    EXPECT_EQ(form.Grid->item(r35, TDM_TopDeviceConfigForm::colEnabled)->checkState(), Qt::Checked);
    EXPECT_EQ(form.Rows()[size_t(r35)].Item.FModelID, kModelRWIPC);
    EXPECT_EQ(form.Grid->item(r10, TDM_TopDeviceConfigForm::colName)->text(),
              QStringLiteral("Gate 10 (other PC)"));
    EXPECT_TRUE(form.Rows()[size_t(r20)].Item.FEnabled);
    if (const QString dir = qEnvironmentVariable("QUORVIN_SCREENSHOT_DIR"); !dir.isEmpty()) {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.Grid->scrollToItem(form.Grid->item(r10, TDM_TopDeviceConfigForm::colIP),
                                QAbstractItemView::PositionAtTop);
        form.grab().save(dir + "/ip-node-config-after-refused-save.png");
        form.hide();
    }

    UI.Boxes.clear();
    form.Btn_Save->click();
    EXPECT_EQ(BoxTexts(UI), QStringList());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(stored("192.168.5.35"), newGate);
    EXPECT_EQ(stored("192.168.5.10"), otherGate10);
    EXPECT_EQ(stored("192.168.5.20"), QStringLiteral("020|True|") + kModelRWIPC);
    EXPECT_EQ(Rows(QStringLiteral("DM_Device"), QStringLiteral("DevLevel = 0")), 3);
}

// The node window as an installer readies a new node: the address
// enabled, the controller model chosen; not saved yet.
void EnableNode(TDM_TopDeviceConfigForm &form, const QString &ip)
{
    const int r = form.RowOf(ip);
    form.SetEnabled(r, true);
    form.SetModel(r, kModelRWIPC);
}

// Two PCs' node windows enable the same free address and save at the same
// instant, round after round: the database holds one top device there, and
// the other save is refused naming that address as changed by another PC,
// storing nothing.
TEST_P(IPNodeTest, TwoPCsSavingOneFreeAddressAtOnceStoreOneTopDevice)
{
    constexpr int kRounds = 20;
    TOtherPC other;
    QString why;
    ASSERT_TRUE(other.Start(QStringLiteral("OtherRigbench.SavesNodesOnCue"),
                            {{QStringLiteral("QUORVIN_OTHER_PC_SERVER"), Db().Server},
                             {QStringLiteral("QUORVIN_OTHER_PC_DATABASE"), Db().Database},
                             {QStringLiteral("QUORVIN_OTHER_PC_IP"), QStringLiteral("127.0.0.242")}},
                            &why))
        << why.toStdString();
    int rows = 0, refusals = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        const QString ip = QStringLiteral("192.168.5.%1").arg(100 + round);
        const QString refusal = DB_DataModifyedByOtherProgram + QStringLiteral(": ") + ip;
        other.Send(QStringLiteral("node ") + ip);
        ASSERT_EQ(other.Answer(), QStringLiteral("ready")) << other.Output().toStdString();
        TDM_TopDeviceConfigForm form;
        form.Init();
        EnableNode(form, ip);
        UI.Boxes.clear();
        other.Send(QStringLiteral("save"));
        form.Btn_Save->click();
        const QString theirs = other.Answer();
        ASSERT_FALSE(theirs.isEmpty()) << other.Output().toStdString();
        const QStringList mine = BoxTexts(UI);
        const int n = Rows(QStringLiteral("DM_Device"), QStringLiteral("DevLevel = 0 AND IP = '%1'").arg(ip));
        EXPECT_EQ(n, 1);
        const int refused = (mine.isEmpty() ? 0 : 1) + (theirs == QLatin1String("stored") ? 0 : 1);
        EXPECT_EQ(refused, 1) << "this PC: " << mine.join('|').toStdString()
                              << "; other: " << theirs.toStdString();
        EXPECT_TRUE(mine.isEmpty() || mine == QStringList{refusal}) << mine.join('|').toStdString();
        EXPECT_TRUE(theirs == QLatin1String("stored") || theirs == QLatin1String("refused: ") + refusal)
            << theirs.toStdString();
        EXPECT_EQ(form.result() == QDialog::Accepted, mine.isEmpty());
        rows += n;
        refusals += refused;
    }
    ASSERT_TRUE(other.Finish()) << other.Output().toStdString();
    EXPECT_EQ(Rows(QStringLiteral("DM_Device"), QStringLiteral("DevLevel = 0")), kRounds);
    std::printf("two PCs saving one free node address at once, %s: %d rounds, %d top devices stored, "
                "%d refusals\n",
                DbEngineName({GetParam(), 0}).c_str(), kRounds, rows, refusals);
    EXPECT_EQ(rows, kRounds);
    EXPECT_EQ(refusals, kRounds);
}

INSTANTIATE_TEST_SUITE_P(Engines, IPNodeTest, QUORVIN_DB_ENGINES, DbEngineName);

// The other PC of TwoPCsSavingOneFreeAddressAtOnceStoreOneTopDevice:
// The other PC's start: its own connection with a key range of its own,
// and its address.
TTransferSettings OtherPCStart(TMyADOConnection &conn)
{
    EnsureQtApplication();
    ConnectSystemDatabase(conn, qEnvironmentVariable("QUORVIN_OTHER_PC_SERVER"),
                          qEnvironmentVariable("QUORVIN_OTHER_PC_DATABASE"), QStringLiteral("vorl_sa"), 10);
    SetMasterKey(FND_GetNextSystemKey(conn));
    TTransferSettings settings = TestPcSettings();
    settings.BindIP = qEnvironmentVariable("QUORVIN_OTHER_PC_IP");
    return settings;
}

// Rigbench's node window on its own connection, which readies a new node
// on "node <IP>" and saves on "save", answering "stored" or "refused: "
// and the box's text; skipped when run on its own.
TEST(OtherRigbench, SavesNodesOnCue)
{
    if (qEnvironmentVariableIsEmpty("QUORVIN_OTHER_PC_DATABASE"))
        GTEST_SKIP() << "started by TwoPCsSavingOneFreeAddressAtOnceStoreOneTopDevice";
    TMyADOConnection conn;
    TUDPCmdTransfer pc(OtherPCStart(conn));
    TScriptedUIService ui;
    TUIServiceScope uiScope(&ui);
    TDM_BizObject biz(&conn);
    TDeviceParamTableManager params;
    biz.SetParamTables(&params);
    TDMCmdSender sender(&pc, &biz);
    TDMServicesScope services(TDMServices{&biz, &sender, &pc, &params});
    std::unique_ptr<TDM_TopDeviceConfigForm> form;
    for (QString cue = NextCue(); cue != QLatin1String("end"); cue = NextCue()) {
        if (cue.startsWith(QLatin1String("node "))) {
            form = std::make_unique<TDM_TopDeviceConfigForm>();
            form->Init();
            EnableNode(*form, cue.mid(5));
            AnswerCue(QStringLiteral("ready"));
        } else if (cue == QLatin1String("save") && form) {
            ui.Boxes.clear();
            form->Btn_Save->click();
            AnswerCue(ui.Boxes.isEmpty()
                          ? QStringLiteral("stored")
                          : QStringLiteral("refused: ") + ui.BoxTexts().join(QLatin1Char('|')));
        }
    }
}

// The other PC of the test above; skipped when run on its own.
TEST(OtherRigbench, ChangesTheNodes)
{
    if (qEnvironmentVariableIsEmpty("QUORVIN_OTHER_PC_DATABASE"))
        GTEST_SKIP() << "started by ASaveWritesOnlyItsOwnChangesAndRefusesRowsAnotherPCChanged";
    TMyADOConnection conn;
    TUDPCmdTransfer pc(OtherPCStart(conn));
    ASSERT_TRUE(pc.Start()) << pc.LastError().toStdString();
    TDM_BizObject other(&conn);
    TDeviceNameList top = other.LoadTopDeviceToList(true);
    TDeviceItem *g = top.Find(QStringLiteral("192.168.5.10"));
    ASSERT_TRUE(g);
    g->FDeviceName = QStringLiteral("Gate 10 (other PC)");
    other.SaveOneDevItem(*g);
    TDeviceItem d;
    d.FDeviceID = QString::fromLatin1(GetNextRecordKey());
    d.FDeviceNo = QStringLiteral("035");
    d.FDeviceName = QStringLiteral("NewGate35");
    d.FIP = QStringLiteral("192.168.5.35");
    d.FIntIP = IPToIntIP(d.FIP);
    d.FModelID = kModelRWIPC;
    d.FUnifyAddr = QStringLiteral("C0C0");
    d.FEnabled = true;
    other.SaveOneDevItem(d);
    pc.Stop();
}

}  // namespace
