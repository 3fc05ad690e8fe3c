// The call tables against simulated controllers and guard units on
// loopback, on both engines: the IP and common downloads, the writers of
// one device, the input-table editors, the call-table windows with their
// on-device views, and the button call table.
#include "dmwintestenv.h"

#include "dmbtncalltable.h"
#include "dmcalltabledownload.h"
#include "dmcalltableforms.h"
#include "dmcalltablewriters.h"
#include "dmdefconfigforms.h"
#include "dminputtables.h"
#include "dmlisteditors.h"
#include "dmprojectfile.h"
#include "dmprojsettingform.h"
#include "dmwindowcatalog.h"
#include "logunit.h"
#include "sysipconfig.h"
#include "utils.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStringEncoder>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace {

ByteString TwoBytes(int value)
{
    return IntToBytes(uint32_t(value), 2);
}

ByteString OneByte(int value)
{
    return IntToBytes(uint32_t(value), 1);
}

// A row as the device holds it, decoded: input, unified address (hex), IP.
struct THeld {
    QString Input, Addr, IP;
    bool operator==(const THeld &o) const { return Input == o.Input && Addr == o.Addr && IP == o.IP; }
};
std::ostream &operator<<(std::ostream &os, const THeld &h)
{
    return os << "{" << h.Input.toStdString() << "," << h.Addr.toStdString() << "," << h.IP.toStdString()
              << "}";
}

template <class Row>
std::vector<THeld> Held(const TSimIntercom &sim, const ByteString &addr, int table)
{
    std::vector<THeld> out;
    for (const ByteString &raw : sim.TableRows(addr, table)) {
        Row r;
        r.SetPackData(raw);
        THeld h;
        if constexpr (std::is_same_v<Row, TDM_ButtonCallTableRow>)
            h.Input = QString::number(r.FBtnIndex);
        else
            h.Input = r.FInput.trimmed();
        if constexpr (!std::is_same_v<Row, TDM_IPCallTableRow>)
            h.Addr = QString::fromLatin1(BytesToHex(r.FDevAddr));
        if constexpr (!std::is_same_v<Row, TDM_LocalCallTableRow>)
            h.IP = r.FIP;
        out.push_back(h);
    }
    return out;
}

}  // namespace

TEST(CallTableBatches, RowsPerWriteFitOneCommand)
{
    struct TCase {
        qint64 Device;
        int RowLength;
        int Rows;
    };
    const TCase cases[] = {
        {0, 5, 3},     {-1, 12, 3},   {7, 5, 7},    {255, 5, 47},
        {255, 12, 19}, {255, 11, 21}, {19, 12, 19}, {20, 12, 19},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Device << " x " << c.RowLength);
        const int rows = DMRowsPerWrite(c.Device, c.RowLength);
        EXPECT_EQ(rows, c.Rows);
        EXPECT_LE(DM_TableWriteHead + rows * c.RowLength, DM_MaxTablePayload);
    }
}

class CallTablesTest : public DMWinTest {
protected:
    void SetUp() override
    {
        DMWinTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SetSysIP(QStringLiteral("127.0.0.241")));
        TProjectInfo p = Biz.GetProjectInfo();
        p.IP = QStringLiteral("127.0.0.1");
        p.ProjectName = QStringLiteral("Riverside");
        p.DefGLInput.clear();  // a new project has one; the cases set theirs
        Biz.SaveProjectInfo(p);
        Biz.LoadParamDefineTable();
        StartPC();
    }
    void TearDown() override
    {
        DMWindows() = TDM_WindowCatalog();
        SetSysIP(QString::fromLatin1(kDefaultSysIP));
        DMWinTest::TearDown();
    }

    // A controller or guard unit, simulated and stored.
    struct TUnit {
        TSimIntercom *Sim;
        TDeviceItem Item;
        ByteString Addr;
    };
    TUnit AddUnit(const char *name, const QString &modelID, const char *model, bool guard = false)
    {
        TSimIntercom &sim = AddIntercom();
        if (guard)
            sim.AddGuardUnit(QLatin1String(model), SimCatalogueParams(QLatin1String(model)));
        else
            sim.AddIPUnit(QLatin1String(model), SimCatalogueParams(QLatin1String(model)));
        const QString unify = guard ? QStringLiteral("0000") : QStringLiteral("C0C0");
        return {&sim, AddDevice(QLatin1String(name), modelID, sim.IP(), unify),
                guard ? SimGuardAddr() : SimIPUnitAddr()};
    }
    void SetInputs(TDeviceItem &d, const QString &ipInput, const QString &cdsInput,
                   const QString &dsInput = {})
    {
        d.FIPInputAddr = ipInput;
        d.FCDSInputAddr = cdsInput;
        d.FDSInputAddr = dsInput;
        Biz.SaveOneDevItem(d);
        d = *Biz.GetDeviceByID(d.FDeviceID);
    }
    void SetDefGLInput(const QString &input)
    {
        TProjectInfo p = Biz.GetProjectInfo();
        p.DefGLInput = input;
        Biz.SaveProjectInfo(p);
    }
    // Types a code into the editor's row of the device.
    static void TypeCode(TDM_BaseInputTableForm &form, const TDeviceItem &d, const QString &code)
    {
        for (int r = 0; r < int(form.Items().size()); ++r)
            if (form.Items()[size_t(r)].FDeviceID == d.FDeviceID) {
                form.Grid->item(r, form.CodeColumn())->setText(code);
                return;
            }
        ADD_FAILURE() << "no row for " << d.FDeviceName.toStdString();
    }
    static QList<QStringList> ViewRows(const TDM_BaseCallTableViewForm &view)
    {
        QList<QStringList> out;
        for (int r = 0; r < view.RowCount(); ++r)
            out << view.RowTexts(r);
        return out;
    }
};

// Three targets, one of them silent: the other two hold exactly the
// project's rows, the silent one is one log line; the common table skips
// door-station controllers and starts with the default guard unit.
TEST_P(CallTablesTest, BothDownloadsWriteEveryTargetAndLogTheSilentOne)
{
    TUnit gate = AddUnit("Gate", kModelRWCDS, "QV-R20C");
    TUnit guard = AddUnit("Guard", kModelGL, "NV-R58", true);
    TUnit silent = AddUnit("Hall", kModelRWCDS, "QV-R20C");
    silent.Sim->SetOnline(SimIPUnitAddr(), false);
    TUnit tower = AddUnit("Tower", kModelM7IPC, "QV-M10");
    TDeviceItem console = AddDevice("Console", kModelPC, "127.0.0.241", "0000");
    TDeviceItem console2 = AddDevice("Console 2", kModelPC, "127.0.0.242", "0000");
    TDeviceItem ds = AddDevice("Gate-01", kModelDS, gate.Item.FIP, "D0D0", "1", &gate.Item, "D");
    SetInputs(gate.Item, "1", {});
    SetInputs(guard.Item, "2", "9");
    SetInputs(console, "3", {});
    SetInputs(console2, "4", {});
    SetInputs(ds, {}, "101");
    SetDefGLInput("0");
    // Rows per write 0 means 3 on the gate; the guard unit takes 10.
    gate.Sim->SetParam(SimIPUnitAddr(), 101, OneByte(0));
    gate.Sim->SetParam(SimIPUnitAddr(), 26, OneByte(7));
    // An old table goes before the new one is written.
    gate.Sim->SetTableRows(SimIPUnitAddr(), 2, {ByteString("  9\x00\x09", 5)});

    TDM_DownloadIPTableForm ip;
    EXPECT_EQ(ip.FDeviceList.Count(), 4);  // Gate, Guard, Hall, Tower
    EXPECT_EQ(ip.exec(), QDialog::Accepted);
    const std::vector<THeld> ipRows{{"1", {}, gate.Item.FIP},
                                    {"2", {}, guard.Item.FIP},
                                    {"3", {}, "127.0.0.241"},
                                    {"4", {}, "127.0.0.242"}};
    EXPECT_EQ(Held<TDM_IPCallTableRow>(*gate.Sim, gate.Addr, 2), ipRows);
    EXPECT_EQ(Held<TDM_IPCallTableRow>(*guard.Sim, guard.Addr, 2), ipRows);
    EXPECT_EQ(Held<TDM_IPCallTableRow>(*tower.Sim, tower.Addr, 2), ipRows);
    EXPECT_EQ(gate.Sim->Unit(gate.Addr).Tables.at(2).Writes, 2);  // 3 + 1
    EXPECT_EQ(guard.Sim->Unit(guard.Addr).Tables.at(2).Writes, 1);
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(UI.Boxes[0].Text, silent.Item.GetDeviceIPName() + ": " + App_DM_Tip_DeviceNotOnline);

    // Silently, as "Write to all device" of the project defaults runs it.
    UI.Boxes.clear();
    RegisterRigbenchWindows(DMWindows());
    ASSERT_TRUE(bool(DMWindows().CommonInputDownload()));
    const TDMDownloadResult common = DMWindows().CommonInputDownload()(nullptr);
    EXPECT_TRUE(common.Completed);
    EXPECT_EQ(common.Log, QStringList{silent.Item.GetDeviceIPName() + ": " + App_DM_Tip_DeviceNotOnline});
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts(UI).join('|').toStdString();
    const std::vector<THeld> commonRows{
        {"0", "FFFF", "127.0.0.254"}, {"101", "D0D0", gate.Item.FIP}, {"9", "0000", guard.Item.FIP}};
    EXPECT_EQ(Held<TDM_CommonCallTableRow>(*gate.Sim, gate.Addr, 3), commonRows);
    EXPECT_EQ(Held<TDM_CommonCallTableRow>(*guard.Sim, guard.Addr, 3), commonRows);
    EXPECT_TRUE(tower.Sim->TableRows(tower.Addr, 3).empty());
    EXPECT_EQ(tower.Sim->Unit(tower.Addr).Requests[0x03], 1);  // only its IP table was cleared
    // The controller learns the project's segment; the guard unit is not asked.
    EXPECT_EQ(gate.Sim->Param(gate.Addr, 26), OneByte(0));
    EXPECT_EQ(guard.Sim->Unit(guard.Addr).Requests.count(0x02), 0u);
}

// The default guard unit's common row lies in the project's segment, not
// in the PC's: the download window, the guard-centre priority window's
// "Write to all device" and the writer of one device alike.
TEST_P(CallTablesTest, TheDefaultGuardUnitRowIsInTheProjectSegment)
{
    TProjectInfo p = Biz.GetProjectInfo();
    p.IP = QStringLiteral("127.0.5.1");  // the PC stays on 127.0.0.241
    Biz.SaveProjectInfo(p);
    SetDefGLInput("0");
    TUnit guard = AddUnit("Guard", kModelGL, "NV-R58", true);
    RegisterRigbenchWindows(DMWindows());
    struct TCase {
        const char *Name;
        std::function<void()> Run;
    };
    const TCase cases[] = {
        {"download window",
         [] {
             TDM_DownloadCommonInputTableForm download;
             EXPECT_EQ(download.exec(), QDialog::Accepted);
         }},
        {"guard-centre priority window",
         [] {
             TDM_DefGLConfigForm form;
             form.Btn_WriteToAll->click();
         }},
        {"writer",
         [&] {
             QString message;
             EXPECT_TRUE(WriteCommonCallTable(guard.Item, message)) << message.toStdString();
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        guard.Sim->SetTableRows(guard.Addr, 3, {});
        c.Run();
        EXPECT_EQ(Held<TDM_CommonCallTableRow>(*guard.Sim, guard.Addr, 3),
                  (std::vector<THeld>{{"0", "FFFF", "127.0.5.254"}}));
    }
}

// A device whose IP is not an address makes no call-table row: the editors
// refuse its code, and a code stored before is left out of the downloads
// and the writers, which name it instead of reporting success.
TEST_P(CallTablesTest, ARowWithoutAnIPAddressIsRefusedAndNamed)
{
    TUnit guard = AddUnit("Guard", kModelGL, "NV-R58", true);
    TDeviceItem pc = AddDevice("Console", kModelPC, "127.0.0.241", "0000");
    TDeviceItem lost = AddDevice("Lost", kModelPC, "127.0.0", "0000");
    SetInputs(pc, "1", "11");
    SetInputs(lost, "2", "22");
    const QString named = lost.GetDeviceIPName() + ": " + APP_DM_tip_InvalidIP;

    TDM_IPInputTableForm ipForm;
    ipForm.Init();
    TypeCode(ipForm, lost, "3");
    TDM_CommonInputTableForm common;
    common.Init();
    TypeCode(common, lost, "33");
    EXPECT_EQ(BoxTexts(UI), (QStringList{lost.FDeviceName + ": " + APP_DM_tip_InvalidIP,
                                         lost.FDeviceName + ": " + APP_DM_tip_InvalidIP}));
    EXPECT_EQ(Biz.GetDeviceByID(lost.FDeviceID)->FIPInputAddr, "2");
    EXPECT_EQ(Biz.GetDeviceByID(lost.FDeviceID)->FCDSInputAddr, "22");

    struct TCase {
        const char *Name;
        int Table;
        std::function<QStringList()> Run;  // the lines reported
        std::vector<THeld> Rows;
    };
    const TCase cases[] = {
        {"IP download",
         2,
         [] {
             TDM_DownloadIPTableForm download;
             EXPECT_EQ(download.exec(), QDialog::Accepted);
             return download.FLogList;
         },
         {{"1", {}, "127.0.0.241"}}},
        {"common download",
         3,
         [] {
             TDM_DownloadCommonInputTableForm download;
             EXPECT_EQ(download.exec(), QDialog::Accepted);
             return download.FLogList;
         },
         {{"11", "0000", "127.0.0.241"}}},
        {"IP writer",
         2,
         [&] {
             QString message;
             EXPECT_FALSE(WriteIPCallTable(guard.Item, message));
             return message.split('\n');
         },
         {{"1", {}, "127.0.0.241"}}},
        {"common writer",
         3,
         [&] {
             QString message;
             EXPECT_FALSE(WriteCommonCallTable(guard.Item, message));
             return message.split('\n');
         },
         {{"11", "0000", "127.0.0.241"}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        guard.Sim->SetTableRows(guard.Addr, c.Table, {});
        UI.Boxes.clear();
        EXPECT_EQ(c.Run(), QStringList{named});
        if (c.Table == 2)
            EXPECT_EQ(Held<TDM_IPCallTableRow>(*guard.Sim, guard.Addr, 2), c.Rows);
        else
            EXPECT_EQ(Held<TDM_CommonCallTableRow>(*guard.Sim, guard.Addr, 3), c.Rows);
    }
}

// A target whose IP is no address also has a row of its own: the result
// names it once, not once for the row and once for the target.
TEST_P(CallTablesTest, ATargetWithoutAnAddressIsNamedOnce)
{
    TDeviceItem pc = AddDevice("Console", kModelPC, "127.0.0.241", "0000");
    TDeviceItem shorted = AddDevice("Short", kModelGL, "999.1.1.1", "0000");
    SetInputs(pc, "1", "11");
    SetInputs(shorted, "2", "22");
    const QStringList once{shorted.GetDeviceIPName() + ": " + APP_DM_tip_InvalidIP};
    {
        TDM_DownloadIPTableForm download;
        EXPECT_EQ(download.exec(), QDialog::Accepted);
        EXPECT_EQ(download.FLogList, once);
    }
    {
        TDM_DownloadCommonInputTableForm download;
        EXPECT_EQ(download.exec(), QDialog::Accepted);
        EXPECT_EQ(download.FLogList, once);
    }
    EXPECT_EQ(BoxTexts(UI), (QStringList{once.join('\n'), once.join('\n')}));
}

// A device that falls silent in the middle of a table: "Download all"
// names after the write failure the device, the table and the rows that
// the device now holds of it, in the box and in the debug log.
TEST_P(CallTablesTest, DownloadAllNamesTheTableASilentDeviceHoldsInPart)
{
    // A file of this case's own: the state folder is the test's.
    DebugLog().SetLogFile(QStringLiteral("calltables-%1.log").arg(int(Engine())));
    TUnit gate = AddUnit("Gate", kModelRWIPC, "QV-R10");
    TUnit guard = AddUnit("Guard", kModelGL, "NV-R58", true);
    for (int b = 1; b <= 3; ++b)
        Biz.UpdateButtonCall(gate.Item.FDeviceID, b, QStringLiteral("127.0.0.%1").arg(100 + b),
                             QStringLiteral("D%1D%1").arg(b));
    gate.Sim->SetParam(gate.Addr, 103, OneByte(1));
    for (int i = 1; i <= 5; ++i) {
        TDeviceItem pc = AddDevice(QStringLiteral("Console %1").arg(i), kModelPC,
                                   QStringLiteral("127.0.0.%1").arg(240 + i), "0000");
        SetInputs(pc, QString::number(i), {});
    }
    guard.Sim->SetParam(guard.Addr, 101, OneByte(2));
    guard.Sim->SetParam(guard.Addr, 94, TwoBytes(50));
    guard.Sim->SetParam(guard.Addr, 95, TwoBytes(50));

    struct TCase {
        TUnit *Unit;
        std::function<std::unique_ptr<TDM_BaseCallTableForm>()> Window;
        int Table;
        QString Section;
        int Written, Rows;
    };
    const TCase cases[] = {
        {&gate, [] { return std::make_unique<TDM_RWIPC_CallTableForm>(); }, 4, APP_DM_Label_ButtonCallTable,
         1, 3},
        {&guard, [] { return std::make_unique<TDM_GL_CallTableForm>(); }, 2, APP_DM_Label_IPCallTable, 2, 5},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Section.toStdString());
        TSimUnitFaults silent;
        silent.SilentAfterWrites = 1;
        c.Unit->Sim->SetFaults(c.Unit->Addr, silent);
        UI.Boxes.clear();
        auto form = c.Window();
        form->SetDevItem(&c.Unit->Item);
        form->Btn_DownloadAll->click();
        const QString rows = QStringLiteral("%1, %2: %3 of %4 rows written")
                                 .arg(c.Unit->Item.GetDeviceIPName(), c.Section)
                                 .arg(c.Written)
                                 .arg(c.Rows);
        EXPECT_EQ(BoxTexts(UI), QStringList{"failed when write to device!\n" + rows});
        EXPECT_EQ(c.Unit->Sim->TableRows(c.Unit->Addr, c.Table).size(), size_t(c.Written));
        QFile log(DebugLog().FilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("failed when write to device! " + rows));
    }
}

// With nothing to write, or nowhere to write it, a download ends at once.
TEST_P(CallTablesTest, ADownloadWithAnEmptyListFinishes)
{
    TUnit gate = AddUnit("Gate", kModelRWCDS, "QV-R20C");
    {
        TDM_DownloadIPTableForm noRows;
        EXPECT_EQ(noRows.exec(), QDialog::Accepted);
    }
    SetInputs(gate.Item, "1", {});
    gate.Item.FEnabled = false;
    Biz.SaveOneDevItem(gate.Item);
    TDeviceItem pc = AddDevice("Console", kModelPC, "127.0.0.241", "0000");
    SetInputs(pc, "5", "5");
    {
        TDM_DownloadIPTableForm noTargets;
        EXPECT_EQ(noTargets.FDeviceList.Count(), 0);
        EXPECT_EQ(noTargets.exec(), QDialog::Accepted);
    }
    EXPECT_EQ(BoxTexts(UI), (QStringList{DMText_DownloadSucceed, DMText_DownloadSucceed}));
    EXPECT_EQ(gate.Sim->Unit(gate.Addr).Requests.size(), 0u);
}

// The capacity (0 when the device does not say), the clear and every batch
// decide; a refused batch ends the writer, while the download window goes
// on with the next one.
TEST_P(CallTablesTest, TheWriterRefusesWhatTheDeviceCannotHold)
{
    TUnit gate = AddUnit("Gate", kModelRWCDS, "QV-R20C");
    for (int i = 0; i < 4; ++i) {
        TDeviceItem d = AddDevice(QStringLiteral("PC %1").arg(i), kModelPC,
                                  QStringLiteral("127.0.0.%1").arg(241 + i), "0000");
        SetInputs(d, QString::number(i + 1), {});
    }
    const QString over = QString(APP_DM_Tip_IPCallTableOverFail).replace("%d", "4");
    struct TCase {
        const char *Name;
        int Capacity;  // -1: not answered
        int DeviceRows;
        bool RefuseTable;
        QString Message;
        int Rows;  // held after the write
    };
    const TCase cases[] = {
        {"fits", 5, 128, false, {}, 4},
        {"as many as it holds", 4, 128, false, over, 1},
        {"capacity unread", -1, 128, false, QString(APP_DM_Tip_IPCallTableOverFail).replace("%d", "0"), 1},
        {"clear refused", 5, 128, true, APP_DM_Tip_ClearIPTableError, 1},
        {"second batch refused", 30, 2, false,
         APP_DM_Tip_DownloadIPCallTableFail + "\n" + gate.Item.GetDeviceIPName() +
             ", IP Call Table: 2 of 4 rows written",
         2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        gate.Sim->SetFaults(gate.Addr, {});
        gate.Sim->SetTableCapacity(gate.Addr, 2, 128);
        gate.Sim->SetTableRows(gate.Addr, 2, {ByteString("  9\x00\x09", 5)});
        gate.Sim->SetTableCapacity(gate.Addr, 2, c.DeviceRows);
        gate.Sim->SetParam(gate.Addr, 101, OneByte(2));
        TSimUnitFaults f;
        if (c.Capacity < 0)
            f.OmitParams = {95};
        else
            gate.Sim->SetParam(gate.Addr, 95, TwoBytes(c.Capacity));
        if (c.RefuseTable)
            f.TableState = 0;
        gate.Sim->SetFaults(gate.Addr, f);
        const int writesBefore = gate.Sim->Unit(gate.Addr).Tables.at(2).Writes;
        QString message;
        EXPECT_EQ(WriteIPCallTable(gate.Item, message), c.Message.isEmpty());
        EXPECT_EQ(message, c.Message);
        EXPECT_EQ(int(gate.Sim->TableRows(gate.Addr, 2).size()), c.Rows);
        if (QLatin1String(c.Name) == QLatin1String("second batch refused")) {
            EXPECT_EQ(gate.Sim->Unit(gate.Addr).Tables.at(2).Writes - writesBefore, 1);
        }
    }

    // The download window goes on after a refused batch: one line for each,
    // and the rows the device took, as the writers say it.
    gate.Sim->SetFaults(gate.Addr, {});
    gate.Sim->SetParam(gate.Addr, 95, TwoBytes(30));
    gate.Sim->SetTableCapacity(gate.Addr, 2, 2);
    gate.Sim->SetParam(gate.Addr, 101, OneByte(1));
    const int writesBefore = gate.Sim->Unit(gate.Addr).Tables.at(2).Writes;
    const int requestsBefore = gate.Sim->Unit(gate.Addr).Requests[0x08];
    UI.Boxes.clear();
    TDM_DownloadIPTableForm download;
    EXPECT_EQ(download.exec(), QDialog::Accepted);
    const QString refused = gate.Item.GetDeviceIPName() + ": " + APP_DM_Tip_DownloadIPCallTableFail;
    const QString rows = gate.Item.GetDeviceIPName() + ", IP Call Table: 2 of 4 rows written";
    EXPECT_EQ(download.FLogList, (QStringList{refused, refused, rows}));
    EXPECT_EQ(gate.Sim->Unit(gate.Addr).Tables.at(2).Writes - writesBefore, 2);
    EXPECT_EQ(gate.Sim->Unit(gate.Addr).Requests.at(0x08) - requestsBefore, 4);
    EXPECT_EQ(download.ProgressBar->value(), download.ProgressBar->maximum());
}

// Each editor's code is stored as typed (upper case, checked), written to
// a device and read back in its on-device view.
TEST_P(CallTablesTest, EditorsStoreTheirCodesAndTheViewsReadThemBack)
{
    TUnit tower = AddUnit("Tower", kModelM7IPC, "QV-M10");
    TUnit guard = AddUnit("Guard", kModelGL, "NV-R58", true);
    tower.Sim->AddDoorStation(1, "QV-DS1");
    tower.Sim->AddIndoorMonitor("0101", "QV-IM1M");
    TDeviceItem ds = AddDevice("Tower-01", kModelDS, tower.Item.FIP, "D0D0", "1", &tower.Item, "D");
    TDeviceItem im = AddDevice("Flat 101", kModelM7IM, tower.Item.FIP, "0101", "0101", &tower.Item, "M");

    // IP input: upper case, refused characters and lengths keep the old code.
    TDM_IPInputTableForm ipForm;
    ipForm.Init();
    ASSERT_EQ(ipForm.Items().size(), 2u);
    struct TCode {
        const char *Typed;
        QString Stored;
        QString Box;
    };
    const TCode codes[] = {
        {"a1", "A1", {}},
        {"K1", "A1", APP_DM_Tip_IPInputCharError},
        {"", "", {}},
        {" 7 ", "7", {}},
    };
    for (const TCode &c : codes) {
        SCOPED_TRACE(c.Typed);
        UI.Boxes.clear();
        TypeCode(ipForm, tower.Item, QLatin1String(c.Typed));
        EXPECT_EQ(Biz.GetDeviceByID(tower.Item.FDeviceID)->FIPInputAddr, c.Stored);
        EXPECT_EQ(BoxTexts(UI), c.Box.isEmpty() ? QStringList() : QStringList{c.Box});
    }
    TypeCode(ipForm, guard.Item, "7");
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_IPInputExist});
    UI.Boxes.clear();
    TypeCode(ipForm, guard.Item, "8");

    // Local input of the door-station controller, then its table.
    TDM_LocalInputTableForm local;
    local.Init(tower.Item);
    ASSERT_EQ(local.Items().size(), 2u);
    TypeCode(local, ds, " 1-2 ");
    TypeCode(local, im, "201");
    EXPECT_EQ(Biz.GetDeviceByID(ds.FDeviceID)->FDSInputAddr, "1-2");
    local.Btn_WriteToDevice->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DownloadLocalCallTableSucc});
    TDM_LocalCallTableViewForm localView;
    localView.SetDevItem(&tower.Item);
    ASSERT_TRUE(localView.ViewOnDevice());
    EXPECT_EQ(ViewRows(localView), (QList<QStringList>{{"1", "QV-DS1", "Tower-01", "1-2"},
                                                       {"0101", "QV-IM1M", "Flat 101", "201"}}));

    // Common input: not trimmed, the filters choose the rows.
    UI.Boxes.clear();
    TDM_CommonInputTableForm common;
    common.Init();
    EXPECT_EQ(common.Items().size(), 3u);  // Guard, Tower-01, Flat 101
    common.Chk_GL->setChecked(false);
    EXPECT_EQ(common.Items().size(), 2u);
    common.Edit_IPList->setCurrentIndex(common.Edit_IPList->findData(tower.Item.FIP));
    EXPECT_TRUE(common.Chk_GL->isHidden());
    TypeCode(common, im, " 12");
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_CDSInputCharError});
    UI.Boxes.clear();
    TypeCode(common, im, "12-3-4");
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_CDSInputError});
    UI.Boxes.clear();
    TypeCode(common, im, "12-34");
    EXPECT_EQ(Biz.GetDeviceByID(im.FDeviceID)->FCDSInputAddr, "12-34");
    common.Btn_WriteToDevice->click();  // the guard unit is the only common target
    EXPECT_EQ(BoxTexts(UI), QStringList{DMText_DownloadSucceed});
    TDM_CommonCallTableViewForm commonView;
    commonView.SetDevItem(&guard.Item);
    ASSERT_TRUE(commonView.ViewOnDevice());
    EXPECT_EQ(ViewRows(commonView),
              (QList<QStringList>{{tower.Item.FIP, "0101", "QV-IM1M", "Flat 101", "12-34"}}));

    // And the IP table through the window of the guard unit.
    UI.Boxes.clear();
    ipForm.Btn_WriteToDevice->click();
    guard.Sim->SetMaxRowsPerRead(guard.Addr, 1);  // one row per read: the view asks again
    TDM_IPCallTableViewForm ipView;
    ipView.SetDevItem(&guard.Item);
    ASSERT_TRUE(ipView.ViewOnDevice());
    EXPECT_EQ(ViewRows(ipView), (QList<QStringList>{{tower.Item.FIP, "QV-M10", "Tower", "7"},
                                                    {guard.Item.FIP, "NV-R58", "Guard", "8"}}));
}

// The 32 buttons: picked devices, the default guard unit and a typed
// target are stored as edited, written and read back; a typed target
// reopens without its address; an emptied table sends nothing.
TEST_P(CallTablesTest, TheButtonTableIsStoredWrittenAndReadBack)
{
    TUnit gate = AddUnit("Gate", kModelRWIPC, "QV-R10");
    TUnit guard = AddUnit("Guard", kModelGL, "NV-R58", true);
    TDM_ButtonInputTableForm form;
    form.Init(gate.Item);
    ASSERT_EQ(form.Grid->rowCount(), 32);
    EXPECT_EQ(form.Grid->item(31, 0)->text(), "32");
    QString pick;
    QList<int> pickerRows;
    QStringList pickerAddrs;
    form.ExecDialog = [&](QDialog &d) {
        auto &picker = static_cast<TDM_ButtonDevicePickForm &>(d);
        pickerRows << int(picker.VisibleRows().size());
        for (const auto &r : picker.VisibleRows())
            pickerAddrs << r.DevAddr;
        picker.SelectDevice(pick);
        return int(QDialog::Accepted);
    };
    pick = kDefGLKey;
    form.PickTarget(0);
    pick = guard.Item.FDeviceID;
    form.PickTarget(1);
    EXPECT_EQ(pickerRows, (QList<int>{2, 1}));  // a picked target leaves the list
    EXPECT_EQ(form.Row(0).IP, "127.0.0.254");
    EXPECT_EQ(form.Row(1).DeviceName, guard.Item.GetDeviceIPName());
    // A guard unit's address is the 0000 it is written with, in the picker
    // and in the grid.
    EXPECT_EQ(pickerAddrs, (QStringList{"FFFF", "0000", "0000"}));
    EXPECT_EQ(form.Grid->item(1, TDM_ButtonInputTableForm::colDevAddr)->text(), "0000");

    // Typed targets: in the project's segment, a host, an address that exists.
    struct TTyped {
        const char *IP;
        const char *Addr;
        QString Box;
    };
    const TTyped typed[] = {
        {"192.168.0.20", "", APP_DM_tip_InvalidIP},
        {"127.0.255.20", "", APP_DM_tip_InvalidIP},
        {"127.0.0.1", "", APP_DM_tip_InvalidIP},
        {"127.0.0.300", "", APP_DM_tip_InvalidIP},
        {"", "123", APP_DM_tip_InvalidDevAddr},
        {"", "49", APP_DM_tip_InvalidDevAddr},
        {"127.0.3. 77", "0102", {}},
    };
    for (const TTyped &t : typed) {
        SCOPED_TRACE(testing::Message() << t.IP << " " << t.Addr);
        UI.Boxes.clear();
        const bool ok = (*t.IP ? form.SetIP(2, QLatin1String(t.IP)) : true) &&
                        (*t.Addr ? form.SetDevAddr(2, QLatin1String(t.Addr)) : true);
        EXPECT_EQ(ok, t.Box.isEmpty());
        EXPECT_EQ(BoxTexts(UI), t.Box.isEmpty() ? QStringList() : QStringList{t.Box});
    }
    EXPECT_TRUE(form.PostPending());
    EXPECT_EQ(form.Row(2).UnifyAddr, "0102");
    // The same target on another button is refused; an IP alone is dropped.
    form.SetIP(3, "127.0.3.77");
    form.SetDevAddr(3, "0102");
    UI.Boxes.clear();
    EXPECT_FALSE(form.PostPending());
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_ButtonDeviceSelected});
    form.SetDevAddr(3, "");
    EXPECT_TRUE(form.PostPending());
    EXPECT_EQ(form.Row(3).IP, QString());
    EXPECT_EQ(Rows("DM_BtnCallTable", QStringLiteral("DeviceID = '%1'").arg(gate.Item.FDeviceID)), 3);

    UI.Boxes.clear();
    form.Btn_WriteToDevice->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{App_DM_Tip_DownloadButtonCallTableSucc});
    TDM_ButtonCallTableViewForm view;
    view.SetDevItem(&gate.Item);
    ASSERT_TRUE(view.ViewOnDevice());
    EXPECT_EQ(ViewRows(view), (QList<QStringList>{{"01", "", APP_DM_Label_DefGL, "127.0.0.254", "FFFF"},
                                                  {"02", "NV-R58", "Guard", guard.Item.FIP, "0000"},
                                                  {"03", "", "", "127.0.3.77", "0102"}}));

    // Reopened: the typed target that is no project device shows its IP
    // and an empty address (the address is the matching device's).
    TDM_ButtonInputTableForm again;
    again.Init(gate.Item);
    EXPECT_EQ(again.Row(0).DeviceID, kDefGLKey);
    EXPECT_EQ(again.Row(1).DeviceID, guard.Item.FDeviceID);
    EXPECT_EQ(again.Grid->item(1, TDM_ButtonInputTableForm::colDevAddr)->text(), "0000");
    EXPECT_EQ(again.Row(2).IP, "127.0.3.77");
    EXPECT_EQ(again.Row(2).DevAddr, QString());
    EXPECT_EQ(again.Grid->item(2, TDM_ButtonInputTableForm::colDevAddr)->text(), QString());
    EXPECT_EQ(again.Row(2).UnifyAddr, "0102");

    // Emptied in the project: nothing to write, and the device keeps its table.
    for (int r = 0; r < 3; ++r)
        again.ClearTarget(r);
    EXPECT_EQ(Rows("DM_BtnCallTable"), 0);
    UI.Boxes.clear();
    again.Btn_WriteToDevice->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{App_DM_Tip_DownloadButtonCallTableSucc});
    EXPECT_EQ(gate.Sim->TableRows(gate.Addr, 4).size(), 3u);
}

// A controller without a stored button target: "Download all" and the
// writer send no button request at all and the device keeps its table;
// with a target the rows per write are read before the table is cleared.
TEST_P(CallTablesTest, AButtonTableWithoutTargetsIsNotCleared)
{
    TUnit gate = AddUnit("Gate", kModelRWIPC, "QV-R10");
    TDM_ButtonCallTableRow held;
    held.FBtnIndex = 1;
    held.FDevAddr = ByteString("\xFF\xFF", 2);
    held.FIP = QStringLiteral("127.0.0.254");
    gate.Sim->SetTableRows(gate.Addr, 4, {held.GetPackData()});
    // Sub code and first parameter index (01 01, 01 02) or table ID of
    // every 01 request, in order.
    const auto requests = [&] {
        std::vector<std::pair<int, int>> out;
        for (const TSimFrame &f : gate.Sim->Device().CommandFrames())
            if (const auto cmd = FrameToCmd(f.Bytes);
                cmd && cmd->FCmdCode == 0x01 && cmd->FCmdData.size() > 3)
                out.emplace_back(cmd->FSubCode, uint8_t(cmd->FCmdData[cmd->FSubCode <= 0x02 ? 3 : 2]));
        return out;
    };
    const auto buttonRequests = [&] {
        int n = 0;
        for (const auto &[sub, what] : requests())
            n += sub >= 0x03 && what == 4;
        return n;
    };

    TDM_RWIPC_CallTableForm form;
    form.SetDevItem(&gate.Item);
    ASSERT_TRUE(form.SectionEnabled(TDMCallSection::Button));
    EXPECT_EQ(form.Btn_DownloadAll->text(), "Download all");
    form.Btn_DownloadAll->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DownloadAllCallTableSucc});
    EXPECT_EQ(gate.Sim->TableRows(gate.Addr, 4), std::vector<ByteString>{held.GetPackData()});
    EXPECT_EQ(buttonRequests(), 0);
    QString message;
    EXPECT_TRUE(WriteButtonCallTable(gate.Item, message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(buttonRequests(), 0);

    Biz.UpdateButtonCall(gate.Item.FDeviceID, 2, QStringLiteral("127.0.0.254"), QStringLiteral("FFFF"));
    gate.Sim->Device().ClearFrames();
    ASSERT_TRUE(WriteButtonCallTable(gate.Item, message)) << message.toStdString();
    const std::vector<std::pair<int, int>> expected{{0x01, 103}, {0x03, 4}, {0x08, 4}};
    EXPECT_EQ(requests(), expected);
    EXPECT_EQ(Held<TDM_ButtonCallTableRow>(*gate.Sim, gate.Addr, 4),
              (std::vector<THeld>{{"2", "FFFF", "127.0.0.254"}}));
}

// "Download all" writes the sections the device holds, in the window's
// order, and stops at the first failure; every write's answer counts.
TEST_P(CallTablesTest, DownloadAllWritesTheSectionsOfTheDevice)
{
    TUnit tower = AddUnit("Tower", kModelM7IPC, "QV-M10");
    TUnit lobby = AddUnit("Lobby", kModelRWCDS, "QV-R20C");
    TDeviceItem ds = AddDevice("Tower-01", kModelDS, tower.Item.FIP, "D0D0", "1", &tower.Item, "D");
    SetInputs(ds, {}, "55", "1");
    SetInputs(tower.Item, "1", {});
    tower.Sim->SetParam(tower.Addr, 27, OneByte(9));
    {
        TDM_M7IPC_CallTableForm form;
        form.SetDevItem(&tower.Item);
        EXPECT_FALSE(form.SectionEnabled(TDMCallSection::Common));
        EXPECT_TRUE(form.SectionEnabled(TDMCallSection::Local));
        form.Btn_DownloadAll->click();
        EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DownloadAllCallTableSucc});
        EXPECT_EQ(tower.Sim->TableRows(tower.Addr, 2).size(), 1u);
        EXPECT_EQ(tower.Sim->TableRows(tower.Addr, 1).size(), 1u);
        EXPECT_TRUE(tower.Sim->TableRows(tower.Addr, 3).empty());
        EXPECT_EQ(tower.Sim->Param(tower.Addr, 27), OneByte(255));
    }
    {
        // The RW window of a common-door-station controller: a refused IP
        // section leaves the priority unwritten.
        UI.Boxes.clear();
        lobby.Sim->SetParam(lobby.Addr, 95, TwoBytes(1));
        lobby.Sim->SetParam(lobby.Addr, 27, OneByte(9));
        TDM_RWIPC_CallTableForm form;
        form.SetDevItem(&lobby.Item);
        EXPECT_TRUE(form.SectionEnabled(TDMCallSection::Common));
        EXPECT_FALSE(form.Section(TDMCallSection::Local));
        form.Btn_DownloadAll->click();
        EXPECT_EQ(BoxTexts(UI), QStringList{QString(APP_DM_Tip_IPCallTableOverFail).replace("%d", "1")});
        EXPECT_EQ(lobby.Sim->TableRows(lobby.Addr, 3).size(), 1u);
        EXPECT_EQ(lobby.Sim->Param(lobby.Addr, 27), OneByte(9));
    }
    // A device that refuses the priorities is told as a failure.
    TSimUnitFaults refuse;
    refuse.RefuseParams = true;
    tower.Sim->SetFaults(tower.Addr, refuse);
    QString message;
    EXPECT_FALSE(WriteGLCallPriority(tower.Item, message));
    EXPECT_EQ(message, APP_DM_Tip_DownloadDefGLTransFail);
}

// The captions of the call-table windows, the input tables, the batch
// monitor dialog and the project settings as the installer reads them,
// and the name a new database's project gets.
TEST_P(CallTablesTest, TheWindowsShowTheTextsTheInstallerKnows)
{
    TUnit gate = AddUnit("Gate", kModelRWCDS, "QV-R20C");
    TDM_RWIPC_CallTableForm calls;
    calls.SetDevItem(&gate.Item);
    TDM_CommonInputTableForm common;
    common.Init();
    TDM_BatchAddMonitorForm batch;
    batch.Init({});
    Conn().ExecSQL(QStringLiteral("DELETE FROM DM_Project"));
    TDM_ProjSettingForm settings;

    std::vector<std::pair<QString, QString>> shown;  // widget, text shown
    for (TDMCallSection kind :
         {TDMCallSection::Button, TDMCallSection::Common, TDMCallSection::IP, TDMCallSection::Priority}) {
        const auto *section = calls.Section(kind);
        ASSERT_TRUE(section);
        shown.emplace_back(section->Label->text() + " view", ShownCaption(section->Btn_View->text()));
        shown.emplace_back(section->Label->text() + " on device",
                           ShownCaption(section->Btn_ViewOnDevice->text()));
    }
    shown.emplace_back("Chk_GL", ShownCaption(common.Chk_GL->text()));
    shown.emplace_back("GB_Address", ShownCaption(batch.GB_Address->title()));
    shown.emplace_back("RB_RowAddr", ShownCaption(batch.RB_RowAddr->text()));
    shown.emplace_back("RB_MatrixAddr", ShownCaption(batch.RB_MatrixAddr->text()));
    shown.emplace_back("Btn_InsertTimeline", ShownCaption(settings.Btn_InsertTimeline->text()));
    shown.emplace_back("Edit_ProjectName", settings.Edit_ProjectName->text());
    const std::vector<std::pair<QString, QString>> expected{
        {"Button Call Table view", "View & Edit"},
        {"Button Call Table on device", "View On Device"},
        {"Common Call Table view", "View & Edit"},
        {"Common Call Table on device", "View On Device"},
        {"IP Call Table view", "View & Edit"},
        {"IP Call Table on device", "View On Device"},
        {"Call Priority view", "View & Edit"},
        {"Call Priority on device", "View On Device"},
        {"Chk_GL", "Show GL & PC"},
        {"GB_Address", "Address & Model"},
        {"RB_RowAddr", "Row Address"},
        {"RB_MatrixAddr", "Matrix Address"},
        {"Btn_InsertTimeline", "Insert time line"},
        {"Edit_ProjectName", "Defaul Project"},
    };
    EXPECT_EQ(shown, expected);
}

// The windows as a user sees them, for a look (run under xvfb-run with
// QT_QPA_PLATFORM=xcb and QUORVIN_SCREENSHOT_DIR set); skipped otherwise.
TEST_P(CallTablesTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("QUORVIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "QUORVIN_SCREENSHOT_DIR not set";
    TUnit gate = AddUnit("Gate house", kModelRWCDS, "QV-R20C");
    TUnit guard = AddUnit("Guard room", kModelGL, "NV-R58", true);
    TUnit hall = AddUnit("Hall B", kModelRWCDS, "QV-R20C");
    hall.Sim->SetOnline(SimIPUnitAddr(), false);
    AddDevice("Tower C", kModelRWIPC, "127.0.0.199", "C0C0");
    SetInputs(gate.Item, "1", "10");
    SetInputs(guard.Item, "2", "90");
    gate.Sim->SetParam(gate.Addr, 95, TwoBytes(2));

    // The download at its end, with the log box it shows.
    struct TShotUI : TScriptedUIService {
        QWidget *Window = nullptr;
        QString Dir;
        QString Name;  // of the next box's picture
        TMsgResult MessageBox(const QString &text, const QString &caption, TMsgIcon icon,
                              TMsgButtons buttons) override
        {
            if (Window)
                Window->grab().save(Dir + "/download-end.png");
            QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
            box.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
            box.grab().save(Dir + (Name.isEmpty() ? QStringLiteral("/download-log.png") : Name));
            return TScriptedUIService::MessageBox(text, caption, icon, buttons);
        }
    } shotUI;
    shotUI.Dir = dir;
    TUIServiceScope scope(&shotUI);
    {
        TDM_DownloadIPTableForm download;
        shotUI.Window = &download;
        download.exec();
        shotUI.Window = nullptr;
    }
    {
        TDM_RWIPC_CallTableForm form;
        form.SetDevItem(&gate.Item);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.grab().save(dir + "/calltable-window.png");
    }
    {
        TDM_ButtonInputTableForm form;
        form.Init(gate.Item);
        form.SetDeviceID(0, kDefGLKey);
        form.SetDeviceID(1, guard.Item.FDeviceID);
        form.SetIP(2, "127.0.3.77");
        form.SetDevAddr(2, "0102");
        form.PostPending();
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.grab().save(dir + "/button-editor.png");
        TDM_ButtonDevicePickForm picker;
        picker.BuildDevList(1, {});
        picker.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&picker));
        picker.grab().save(dir + "/button-picker.png");
    }
    {
        TDM_CommonInputTableForm form;
        form.Init();
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.grab().save(dir + "/common-input.png");
    }
    {
        TDM_BatchAddMonitorForm form;
        form.Init({});
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.grab().save(dir + "/batch-add.png");
        TDM_ProjSettingForm settings;
        settings.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&settings));
        settings.grab().save(dir + "/project-settings.png");
        // The time line on an empty mark, its empty line first.
        settings.Memo_Mark->clear();
        settings.Btn_InsertTimeline->click();
        settings.grab().save(dir + "/project-settings-time-line.png");
    }
    {
        // A device that falls silent after the first of its button rows.
        for (int b = 1; b <= 3; ++b)
            Biz.UpdateButtonCall(gate.Item.FDeviceID, b, QStringLiteral("127.0.0.%1").arg(100 + b),
                                 QStringLiteral("D%1D%1").arg(b));
        gate.Sim->SetParam(gate.Addr, 103, OneByte(1));
        TSimUnitFaults silent;
        silent.SilentAfterWrites = 1;
        gate.Sim->SetFaults(gate.Addr, silent);
        TDM_RWIPC_CallTableForm form;
        form.SetDevItem(&gate.Item);
        shotUI.Name = QStringLiteral("/download-all-part-written.png");
        form.Btn_DownloadAll->click();
        // Write to all device, to a device that holds one of the rows.
        gate.Sim->SetFaults(gate.Addr, {});
        gate.Sim->SetParam(gate.Addr, 95, TwoBytes(30));
        gate.Sim->SetTableCapacity(gate.Addr, 2, 1);
        gate.Sim->SetParam(gate.Addr, 101, OneByte(1));
        shotUI.Name = QStringLiteral("/write-all-part-written.png");
        TDM_DownloadIPTableForm writeAll;
        writeAll.exec();
        // The box of a project file whose node has an address no editor takes.
        const QString text =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"Unicode\"?>\n<Rigbench Version=\"1.0\">\n"
                           "  <Project ProjectName=\"P\" Description=\"\" Mark=\"\" IP=\"127.0.0.1\" "
                           "DefGLInput=\"\" GL1=\"255\" GL2=\"255\" GL3=\"255\" GL4=\"255\" GL5=\"255\" "
                           "GL6=\"255\" GL7=\"255\" GL8=\"255\">\n"
                           "    <NetNode DeviceName=\"Short\" DevIndex=\"0\" IP=\"999.1.1.1\" "
                           "ModelID=\"0000000005\" DevAddr=\"\" DSInputAddr=\"\" CDSInputAddr=\"\" "
                           "IPInputAddr=\"\" UnifyAddr=\"0000\" UsedDefGLTrans=\"False\" "
                           "UseDefEventUp=\"False\" IsExtendIM=\"False\" ExtendIMCount=\"0\"/>\n"
                           "  </Project>\n</Rigbench>\n");
        try {
            ParseProjectFile(
                QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(text),
                QStringLiteral("site.DAF"));
            ADD_FAILURE() << "the file was taken";
        } catch (const EProjectFileError &e) {
            shotUI.Name = QStringLiteral("/import-refused.png");
            ShowError(e.Text());
        }
        shotUI.Name.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CallTablesTest, QUORVIN_DB_ENGINES, DbEngineName);
