// The parameter windows, the property windows and the slot editors
// offscreen on both engines, against simulated controllers and guard units
// on loopback.
#include "dmwintestenv.h"

#include "framework_strings.h"
#include "dmdeviceconsoleform.h"
#include "dmparamfile.h"
#include "dmparamforms.h"
#include "dmrecordeditors.h"
#include "dmwindowcatalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QApplication>

#include <functional>

#include <sys/stat.h>

namespace {

// Builds the big-endian bytes a simulated parameter holds, highest byte first: Int(77, 2) gives 00
// 4D and Int(45, 1) gives 2D. Bits above len bytes are dropped.
ByteString Int(int value, int len)
{
    ByteString b;
    for (int i = len - 1; i >= 0; --i)
        b.push_back(char((value >> (8 * i)) & 0xFF));
    return b;
}

// Reverses Int for a value of any length that fits an int: 00 1E and 1E both give 30, and empty
// bytes give 0. A test that cares about the stored length must therefore compare the bytes
// themselves.
int AsInt(const ByteString &b)
{
    int v = 0;
    // The cast to uint8_t matters where char is signed: without it a byte of FF would widen to -1
    // and set all the higher bits of v.
    for (char c : b)
        v = (v << 8) | uint8_t(c);
    return v;
}

}  // namespace

TEST(ParamBatchesTest, ABatchClosesWhenTheNextSizeWouldPass32)
{
    // Batches hold positions in Lengths, not the lengths. The cases put the limit at lengths that
    // sum to 16: 1+1+14 and eight times 2 still share a batch, while one more item opens a new
    // one. No lengths give no batches, not one empty batch.
    struct Case {
        QList<int> Lengths;
        QList<QList<int>> Batches;
    } cases[] = {
        {QList<int>(10, 1), {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {{1, 1, 14}, {{0, 1, 2}}},
        {{1, 1, 14, 1}, {{0, 1, 2}, {3}}},
        {QList<int>(9, 2), {{0, 1, 2, 3, 4, 5, 6, 7}, {8}}},
        {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParamBatches(c.Lengths), c.Batches) << c.Lengths.size();
}

// A text parameter takes only what the device can hold in the code page:
// a character the code page lacks would reach it as another.
TEST(ParamValueTest, ATextMustFitTheCodePage)
{
    // The limit is 14, so the 15 characters of the third case are refused for their length. The
    // last two cases are short enough and are refused for their character alone.
    TDeviceParamItem p;
    p.FParamNo = QStringLiteral("ProjectName");
    p.FParamType = ptChar;
    p.FParamLen = 14;
    struct Case {
        QString Text;
        bool Taken;
    } cases[] = {
        {QStringLiteral("Block A"), true},          {QStringLiteral("Caf\u00e9 14 chars"), true},
        {QStringLiteral("Fifteen chars!!"), false}, {QStringLiteral("Tower \u4e2d"), false},
        {QStringLiteral("\ufffd"), false},
    };
    // ParamValueProblem returns the reason for a refusal, so an empty text means the value is
    // taken.
    for (const Case &c : cases)
        EXPECT_EQ(ParamValueProblem(p, c.Text).isEmpty(), c.Taken) << c.Text.toStdString();
}

// Shared ground for the window tests: a project on 127.0.5.x, the parameter definitions, and
// helpers that pair a simulated device with its database record. Each TEST_P below runs once for
// every database engine named at the end.
class ParamFormsTest : public DMWinTest {
protected:
    void SetUp() override
    {
        DMWinTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        Biz.LoadParamDefineTable();
        TProjectInfo p = Biz.GetProjectInfo();
        // The third number of this address, 5, is the IP segment that the property window tests
        // expect in parameter 26. The guard units and consoles added by the tests use the same
        // 127.0.5 prefix.
        p.IP = QStringLiteral("127.0.5.1");
        Biz.SaveProjectInfo(p);
        StartPC();
    }
    void TearDown() override
    {
        // The window catalogue outlives a test, and a test may register an opener that refers to
        // its own local variables. Replacing the catalogue with an empty one keeps such an opener
        // from being called in a later test.
        DMWindows() = TDM_WindowCatalog();
        DMWinTest::TearDown();
    }
    // Which unit of a simulated device the window talks to.
    enum class TUnit { IPUnit, Guard, Camera };
    // The bytes by which the simulator finds a unit. AddSimDevice stores the same bytes as hex in
    // the record, so both sides must take them from here; the camera's become "D096".
    static ByteString Addr(TUnit unit)
    {
        switch (unit) {
        case TUnit::Guard:
            return SimGuardAddr();
        case TUnit::Camera:
            return ByteString("\xD0\x96", 2);
        default:
            return SimIPUnitAddr();
        }
    }
    // A simulated device of the model with the catalogue's parameters, and its record.
    TDeviceItem AddSimDevice(const QString &modelID, const char *model, TUnit unit = TUnit::IPUnit,
                             TSimIntercom **simOut = nullptr)
    {
        // Every call makes a new simulated intercom, so two devices in one test have separate
        // parameters even when their model and unit address are equal.
        TSimIntercom &sim = AddIntercom();
        const auto params = SimCatalogueParams(QLatin1String(model));
        // Guard and IP units have their own calls in the simulator and take no address here; a
        // camera is added as an Other unit and has to be given its address.
        if (unit == TUnit::Guard)
            sim.AddGuardUnit(QLatin1String(model), params);
        else if (unit == TUnit::Camera)
            sim.AddUnit(Addr(unit), TSimUnitKind::Other, QLatin1String(model), params);
        else
            sim.AddIPUnit(QLatin1String(model), params);
        // Tests that seed or inspect parameters ask for the simulator; the others leave simOut
        // null.
        if (simOut)
            *simOut = &sim;
        return AddDevice(QStringLiteral("Dev %1").arg(Devices.size()), modelID, sim.IP(),
                         QString::fromLatin1(BytesToHex(Addr(unit))).toUpper());
    }
    // A click on a read or write button starts work that goes on after the click returns. This
    // runs the event loop until the window is idle, and gives false after 60 seconds, so callers
    // assert the result before they look at any control.
    bool Wait(const TDM_BaseDevParameterForm &form)
    {
        return QTest::qWaitFor([&form] { return !form.Working(); }, 60000);
    }
    // Reads the database, not the window or the device. If nothing is stored the result is an
    // invalid QVariant, which turns into 0 or an empty text and so fails the comparisons below.
    QVariant Stored(const TDeviceItem &d, int index)
    {
        return Biz.GetDeviceParamValueByIndex(d.FDeviceID, index, QVariant());
    }
};

// Every kind of window reads what the device holds into its controls and
// writes an edit to the device, and the stored values equal what it holds.
TEST_P(ParamFormsTest, EachWindowReadsWritesAndStores)
{
    using TMake = std::function<std::unique_ptr<TDM_BaseParametersForm>()>;
    // Make is a factory because each case needs two windows of its class: one that reads and
    // writes, and a fresh one that must find the values in the database.
    struct Case {
        const char *Window;
        QString ModelID;
        const char *Model;
        TUnit Unit;
        int Index;  // a writable spin edit (or, with Text, an edit)
        // Text also tells the property windows from the parameter windows, and with that which
        // button writes and which control class the casts below rely on.
        bool Text;
        TMake Make;
    } cases[] = {
        {"camera property", kModelCamera, "QV-CAM1", TUnit::Camera, 13, true,
         [] { return std::make_unique<TDM_BaseDevicePropertyForm>(); }},
        {"GL property", kModelGL, "NV-R58", TUnit::Guard, 13, true,
         [] { return std::make_unique<TDM_GLPropertyForm>(); }},
        {"IPC property", kModelRWIPC, "QV-R10", TUnit::IPUnit, 14, true,
         [] { return std::make_unique<TDM_IPCPropertyForm>(); }},
        {"GL parameters", kModelGL, "NV-R58", TUnit::Guard, 25, false,
         [] { return std::make_unique<TDM_GLParameterForm>(); }},
        {"M7 DS parameters", kModelM7IPC, "QV-M10", TUnit::IPUnit, 75, false,
         [] { return std::make_unique<TDM_M7IPC_DS_ParameterForm>(); }},
        {"M7 CDS parameters", QStringLiteral("0000000006"), "QV-M20C", TUnit::IPUnit, 89, false,
         [] { return std::make_unique<TDM_M7IPC_CDS_ParameterForm>(); }},
        {"RW DS parameters", kModelRWIPC, "QV-R10", TUnit::IPUnit, 89, false,
         [] { return std::make_unique<TDM_RWIPC_DS_ParameterForm>(); }},
        {"RW CDS parameters", kModelRWCDS, "QV-R20C", TUnit::IPUnit, 76, false,
         [] { return std::make_unique<TDM_RWIPC_CDS_ParameterForm>(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Window);
        // The recorded message boxes pile up over the cases, and the checks compare the whole
        // list, so it is emptied before each action whose boxes are checked.
        UI.Boxes.clear();
        TSimIntercom *sim = nullptr;
        TDeviceItem dev = AddSimDevice(c.ModelID, c.Model, c.Unit, &sim);
        // The device gets a value of the test's own before the window exists, so a control that
        // shows it can only have got it by the read.
        if (c.Text)
            sim->SetParam(Addr(c.Unit), c.Index, QByteArray("Block A"), 14);
        else
            sim->SetParam(Addr(c.Unit), c.Index, Int(77, 2));
        auto form = c.Make();
        form->SetDevItem(&dev);
        // The device record is new and has no stored parameters, so the window starts with default
        // values and says so.
        EXPECT_EQ(form->ValueMark(), TDM_BaseParametersForm::vmDefault);
        QWidget *control = form->ParamControl(c.Index);
        ASSERT_TRUE(control);
        form->Btn_ReadFromDevice->click();
        ASSERT_TRUE(Wait(*form));
        EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_ReadDeviceParamSucc});
        EXPECT_EQ(form->ValueMark(), TDM_BaseParametersForm::vmCurrent);
        if (c.Text) {
            auto *edit = static_cast<QLineEdit *>(control);
            EXPECT_EQ(edit->text(), QStringLiteral("Block A"));
            EXPECT_EQ(Stored(dev, c.Index).toString(), QStringLiteral("Block A"));
            // Parameter 2 is shown in a label in all three property windows. A "-" there after the
            // read would mean that its value never arrived.
            EXPECT_NE(qobject_cast<QLabel *>(form->ParamControl(2))->text(), QStringLiteral("-"));
            edit->setText(QStringLiteral("Tower 2"));
            UI.Boxes.clear();
            // Property windows write through this button and not through Btn_WriteToDevice. The
            // cast holds because every case with Text set makes a property window.
            static_cast<TDM_BaseDevicePropertyForm &>(*form).Btn_DownloadTags->click();
            ASSERT_TRUE(Wait(*form));
            EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_WriteDeviceParamSucc});
            // The parameter is a field of 14 bytes, so only the 7 characters of "Tower 2" are
            // compared and whatever fills the rest is left out.
            EXPECT_EQ(sim->Param(Addr(c.Unit), c.Index).left(7), QByteArray("Tower 2"));
            EXPECT_EQ(Stored(dev, c.Index).toString(), QStringLiteral("Tower 2"));
        } else {
            auto *spin = static_cast<QSpinBox *>(control);
            EXPECT_EQ(spin->value(), 77);
            EXPECT_EQ(Stored(dev, c.Index).toInt(), 77);
            // 41 differs from the 77 just read, so neither the device nor the database can pass
            // the next checks with its old value.
            spin->setValue(41);
            UI.Boxes.clear();
            form->Btn_WriteToDevice->click();
            ASSERT_TRUE(Wait(*form));
            EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_WriteDeviceParamSucc});
            EXPECT_EQ(AsInt(sim->Param(Addr(c.Unit), c.Index)), 41);
            EXPECT_EQ(Stored(dev, c.Index).toInt(), 41);
        }
        // A new window shows what was stored, marked "last read".
        auto again = c.Make();
        // No read button is pressed on this window: SetDevItem alone has to bring the values from
        // the database.
        again->SetDevItem(&dev);
        EXPECT_EQ(again->ValueMark(), TDM_BaseParametersForm::vmLastRead);
        if (c.Text)
            EXPECT_EQ(static_cast<QLineEdit *>(again->ParamControl(c.Index))->text(),
                      QStringLiteral("Tower 2"));
        else
            EXPECT_EQ(static_cast<QSpinBox *>(again->ParamControl(c.Index))->value(), 41);
    }
}

// A device that stops answering: the read changes no control and stores
// nothing; the write is refused before anything is sent.
TEST_P(ParamFormsTest, ASilentDeviceLeavesEverythingUnchanged)
{
    TSimIntercom *sim = nullptr;
    TDeviceItem dev = AddSimDevice(kModelRWIPC, "QV-R10", TUnit::IPUnit, &sim);
    TDM_RWIPC_DS_ParameterForm form;
    form.SetDevItem(&dev);
    auto *wait = static_cast<QSpinBox *>(form.ParamControl(75));
    // An edit that is neither the default nor a device value, so the check after the failed read
    // shows whether the control was touched.
    wait->setValue(123);
    // The newest entry of Devices is the intercom that AddSimDevice has just made. The fault is
    // set only after the window is filled.
    Devices.back()->SetFaults(TSimFaults{.Silent = true});
    // This direct call returns the outcome itself, so no Wait is needed, unlike after a click.
    EXPECT_FALSE(form.ReadFromDevice(false));
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_ReadParamError});
    EXPECT_EQ(wait->value(), 123);
    EXPECT_EQ(form.ValueMark(), TDM_BaseParametersForm::vmDefault);
    // No row at all is expected, since the device was never read successfully and its record is
    // new.
    EXPECT_EQ(Rows("DM_DeviceParam"), 0);

    UI.Boxes.clear();
    form.Btn_WriteToDevice->click();
    ASSERT_TRUE(Wait(form));
    EXPECT_EQ(BoxTexts(UI), QStringList{App_DM_Tip_DeviceNotOnline});
    // The fault is lifted before the device is inspected; 60 is the value it had from the start,
    // so the 123 in the window was never written.
    Devices.back()->SetFaults({});
    EXPECT_EQ(AsInt(sim->Param(SimIPUnitAddr(), 75)), 60);
    EXPECT_EQ(Rows("DM_DeviceParam"), 0);
}

// A device answering a 2-byte parameter with one byte: the window shows and
// stores the number that byte gives and writes an edit back in one byte.
TEST_P(ParamFormsTest, AShortAnswerIsShownAsTheNumberItIs)
{
    TSimIntercom *sim = nullptr;
    TDeviceItem dev = AddSimDevice(kModelRWIPC, "QV-R10", TUnit::IPUnit, &sim);
    // Parameter 75 is seeded as the single byte 1E with a length of 1, in place of its usual two
    // bytes.
    sim->SetParam(SimIPUnitAddr(), 75, Int(30, 1), 1);
    TDM_RWIPC_DS_ParameterForm form;
    form.SetDevItem(&dev);
    ASSERT_TRUE(form.ReadFromDevice(false));
    auto *wait = static_cast<QSpinBox *>(form.ParamControl(75));
    EXPECT_EQ(wait->value(), 30);
    EXPECT_EQ(Stored(dev, 75).toLongLong(), 30);
    wait->setValue(45);
    form.Btn_WriteToDevice->click();
    ASSERT_TRUE(Wait(form));
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_WriteDeviceParamSucc});
    // The raw bytes are compared on purpose: AsInt would give 45 for 00 2D as well, and a write of
    // two bytes would go unnoticed.
    EXPECT_EQ(sim->Param(SimIPUnitAddr(), 75), Int(45, 1));
    EXPECT_EQ(Stored(dev, 75).toLongLong(), 45);
}

// A value outside its parameter's range is refused with its text, and
// nothing reaches the device; a combo box without a selection is not written.
TEST_P(ParamFormsTest, AnOutOfRangeValueIsRefused)
{
    TSimIntercom *sim = nullptr;
    TDeviceItem dev = AddSimDevice(kModelRWIPC, "QV-R10", TUnit::IPUnit, &sim);
    TDM_RWIPC_DS_ParameterForm form;
    form.SetDevItem(&dev);
    // The spin box itself accepts 700, as the message below quotes it, so the range is enforced
    // when the values are collected for the write and not by the control.
    static_cast<QSpinBox *>(form.ParamControl(75))->setValue(700);
    form.Btn_WriteToDevice->click();
    ASSERT_TRUE(Wait(form));
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes[0].Icon, TMsgIcon::Error);
    // Named by the label the window shows, not by the parameter's key.
    EXPECT_EQ(UI.Boxes[0].Text, form.ParamCaption(*Params.FindParamItemByIndex(dev.FParamTableID, 75)) +
                                    QStringLiteral(": 700 is outside 10..600"));
    EXPECT_FALSE(UI.Boxes[0].Text.startsWith(QStringLiteral("CallWaitTime")));
    // The device still has its initial 60, so the refusal came before anything was sent.
    EXPECT_EQ(AsInt(sim->Param(SimIPUnitAddr(), 75)), 60);

    // A legal value goes back in first, so that the missing selection is the only thing out of the
    // ordinary in the collection that follows.
    static_cast<QSpinBox *>(form.ParamControl(75))->setValue(90);
    // In Qt an index of -1 means that nothing is selected, so there is no value that could be sent
    // for parameter 24.
    static_cast<QComboBox *>(form.ParamControl(24))->setCurrentIndex(-1);
    form.CollectParamValues();
    for (const TParamValueItem &v : form.ValueList())
        EXPECT_NE(v.FParamItem->FParamIndex, 24);
}

// A parameter file exported from one device and imported onto a second of
// the same model gives the second the same parameters; a damaged file or
// one of another model changes nothing.
TEST_P(ParamFormsTest, AParameterFileCarriesTheParametersToAnotherDevice)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lobby.DPF"));
    TSimIntercom *simA = nullptr, *simB = nullptr;
    TDeviceItem a = AddSimDevice(kModelM7IPC, "QV-M10", TUnit::IPUnit, &simA);
    TDeviceItem b = AddSimDevice(kModelM7IPC, "QV-M10", TUnit::IPUnit, &simB);
    // Three parameters get values of their own, so that the copy can be told from the defaults
    // that both devices start with: 75 starts at 60 and 60 at 5.
    simA->SetParam(SimIPUnitAddr(), 75, Int(99, 2));
    simA->SetParam(SimIPUnitAddr(), 60, Int(3, 1));
    simA->SetParam(SimIPUnitAddr(), 125, Int(7, 1));
    {
        TDM_M7IPC_DS_ParameterForm form;
        form.SetDevItem(&a);
        // The export writes what the window holds, so the device has to be read first; otherwise
        // the file would carry the defaults.
        ASSERT_TRUE(form.LoadFromDevice());
        // Queues the answer for the file dialog that the next click opens. It has to be in place
        // before the click, as nobody is there to choose a file.
        UI.FileAnswers << file;
        form.Btn_Export->click();
        EXPECT_EQ(BoxTexts(UI), QStringList{DMText_ExportParamsSucceed});
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    f.close();
    // The header and the index_key=value form are pinned here because the damaged files below are
    // made by replacing exactly these texts.
    EXPECT_TRUE(text.startsWith("DeviceType=IPC-DS")) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains("75_CallWaitTime=99"));

    TDM_M7IPC_DS_ParameterForm form;
    form.SetDevItem(&b);
    auto *wait = static_cast<QSpinBox *>(form.ParamControl(75));
    // A damaged value anywhere in the file: nothing changes.
    const QString damaged = dir.filePath(QStringLiteral("damaged.DPF"));
    // One value is no number and the other is a number beyond the range; both have to be reported
    // with file, line and parameter.
    for (const QByteArray &bad : {QByteArray("75_CallWaitTime=abc"), QByteArray("75_CallWaitTime=9999")}) {
        QFile d(damaged);
        ASSERT_TRUE(d.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Parameter 60 is changed as well, to a legal 4. An import that applied values while still
        // reading could leave 4 in the window, so the check for 5 below shows that the file is
        // taken whole or not at all.
        d.write(QByteArray(text)
                    .replace("75_CallWaitTime=99", bad)
                    .replace("60_CallPriority_GlToDS=3", "60_CallPriority_GlToDS=4"));
        d.close();
        UI.Boxes.clear();
        UI.FileAnswers << damaged;
        form.Btn_Import->click();
        ASSERT_EQ(UI.Boxes.size(), 1);
        EXPECT_EQ(UI.Boxes[0].Icon, TMsgIcon::Error);
        EXPECT_TRUE(UI.Boxes[0].Text.startsWith(DMText_InvalidParamFile + "\n" + damaged + ": line "))
            << UI.Boxes[0].Text.toStdString();
        EXPECT_TRUE(UI.Boxes[0].Text.contains(": CallWaitTime: ")) << UI.Boxes[0].Text.toStdString();
        EXPECT_EQ(wait->value(), 60);
        EXPECT_EQ(static_cast<QSpinBox *>(form.ParamControl(60))->value(), 5);
    }
    // A pipe is no parameter file: refused before it is opened (the open
    // would wait for a writer for ever).
    const QString pipe = dir.filePath(QStringLiteral("pipe.DPF"));
    // mkfifo wants a path in the file system's own encoding, which QFile::encodeName supplies.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    UI.Boxes.clear();
    UI.FileAnswers << pipe;
    form.Btn_Import->click();
    // The text is that of a wrong kind of file, without the "invalid parameter file" heading,
    // since the content was never looked at.
    EXPECT_EQ(BoxTexts(UI), QStringList{pipe + ": " + APP_Tip_NotARegularFile});
    EXPECT_EQ(wait->value(), 60);
    // Another model's file.
    QFile other(damaged);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // DeviceType stays the same and only the model name differs, so a match of the type alone is
    // not enough for a file to be taken.
    other.write(QByteArray(text).replace("ModelName=QV-M10", "ModelName=QV-M11"));
    other.close();
    UI.Boxes.clear();
    UI.FileAnswers << damaged;
    form.Btn_Import->click();
    EXPECT_EQ(BoxTexts(UI),
              QStringList{DMText_InvalidParamFile + "\n" + damaged +
                          ": The file is for another device: DeviceType=IPC-DS, ModelName=QV-M11"});
    EXPECT_EQ(wait->value(), 60);
    // A file of 10 MB.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file begins with the valid export and is then stretched to 10 MB, so the size is the
    // only reason to refuse it.
    other.write(text);
    ASSERT_TRUE(other.resize(10 * 1024 * 1024));
    other.close();
    UI.Boxes.clear();
    UI.FileAnswers << damaged;
    form.Btn_Import->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{DMText_InvalidParamFile + "\n" + damaged +
                                        ": The file is larger than a parameter file can be."});
    EXPECT_EQ(wait->value(), 60);

    // The same window now takes the good file, which shows that the refusals before it left
    // nothing behind that blocks an import.
    UI.Boxes.clear();
    UI.FileAnswers << file;
    form.Btn_Import->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{DMText_ImportParamsSucceed});
    EXPECT_EQ(wait->value(), 99);
    form.Btn_WriteToDevice->click();
    ASSERT_TRUE(Wait(form));
    // Besides the three seeded parameters, 76 and 104 are compared, which the test never changed:
    // the import and the write must leave such values equal on both devices too.
    for (int index : {75, 60, 125, 76, 104})
        EXPECT_EQ(simB->Param(SimIPUnitAddr(), index), simA->Param(SimIPUnitAddr(), index)) << index;
}

// The guard-unit entries: a duplicate stops the write with its message,
// "None" twice is no duplicate, and the project default fills the entries
// and is stored in the device record at once.
TEST_P(ParamFormsTest, TheCallPriorityRefusesDuplicatesAndFollowsTheProject)
{
    // The entries offer units by the last number of their address, so these two records make 250
    // and 241 available as choices.
    AddDevice("Guard", kModelGL, "127.0.5.250", "0000");
    AddDevice("Console", kModelPC, "127.0.5.241", "0000");
    TProjectInfo p = Biz.GetProjectInfo();
    // The project's default order. 255 stands for "None", and 77 belongs to no unit on record, so
    // it has to come out as "None" when the default is applied.
    p.GL = {241, 250, 77, 255, 255, 255, 255, 255};
    Biz.SaveProjectInfo(p);
    TSimIntercom *sim = nullptr;
    TDeviceItem dev = AddSimDevice(kModelRWIPC, "QV-R10", TUnit::IPUnit, &sim);
    TDM_GLCallPriorityForm form;
    form.SetDevItem(&dev);
    // isHidden tells whether this button was hidden itself; isVisible would be false for every
    // control here, as the window is never shown.
    EXPECT_TRUE(form.Btn_ReadFromDevice->isHidden());
    ASSERT_EQ(form.CB_GL.size(), 8);
    EXPECT_EQ(form.CB_GL[0]->currentData().toInt(), 255);
    // Entries are chosen by their number through findData and not by position, so the test does
    // not depend on the order of the list. The second and the fifth entry now both hold 250.
    form.CB_GL[1]->setCurrentIndex(form.CB_GL[1]->findData(250));
    form.CB_GL[4]->setCurrentIndex(form.CB_GL[4]->findData(250));
    form.Btn_WriteToDevice->click();
    ASSERT_TRUE(Wait(form));
    // "%d IP" has to be replaced before "%d", because QString::replace changes every occurrence
    // and would otherwise put 250 in both places.
    EXPECT_EQ(BoxTexts(UI), QStringList{QString(APP_DM_Tip_GLIPExist)
                                            .replace(QStringLiteral("%d IP"), QStringLiteral("2 IP"))
                                            .replace(QStringLiteral("%d"), QStringLiteral("250"))});
    EXPECT_EQ(AsInt(sim->Param(SimIPUnitAddr(), 31)), 255);

    // Entry 4 gets a different unit while the entries left at 255 still repeat, so the write now
    // passes.
    form.CB_GL[4]->setCurrentIndex(form.CB_GL[4]->findData(241));
    UI.Boxes.clear();
    form.Btn_WriteToDevice->click();
    ASSERT_TRUE(Wait(form));
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_WriteDeviceParamSucc});
    // The entry at index 1 goes to parameter 31 and the one at index 4 to parameter 43.
    EXPECT_EQ(AsInt(sim->Param(SimIPUnitAddr(), 31)), 250);
    EXPECT_EQ(AsInt(sim->Param(SimIPUnitAddr(), 43)), 241);

    // No write button follows: the click alone has to change the flag in the record and refill the
    // entries with 241, 250 and so on.
    form.chk_UseDefGLTrans->click();
    EXPECT_TRUE(Biz.GetDeviceByID(dev.FDeviceID)->FUsedDefGLTrans);
    EXPECT_EQ(form.CB_GL[0]->currentData().toInt(), 241);
    EXPECT_EQ(form.CB_GL[2]->currentData().toInt(), 255);  // no guard unit ends in 77
    // While the device follows the project its entries are locked; the second click frees them and
    // clears the flag.
    EXPECT_FALSE(form.CB_GL[0]->isEnabled());
    form.chk_UseDefGLTrans->click();
    EXPECT_FALSE(Biz.GetDeviceByID(dev.FDeviceID)->FUsedDefGLTrans);
    EXPECT_TRUE(form.CB_GL[0]->isEnabled());
}

// A parameter file is taken only as the window takes what is typed: a
// value refused names its line, and a target the file chooses twice is
// refused with the window's text, the values shown before staying; both
// refusals name the file.
TEST_P(ParamFormsTest, AParameterFileTheWindowWouldRefuseChangesNothing)
{
    AddDevice("Guard", kModelGL, "127.0.5.250", "0000");
    AddDevice("Console", kModelPC, "127.0.5.241", "0000");
    TSimIntercom *sim = nullptr;
    TDeviceItem dev = AddSimDevice(kModelRWIPC, "QV-R10", TUnit::IPUnit, &sim);
    TDM_GLCallPriorityForm form;
    form.SetDevItem(&dev);
    // Two different units in entries 1 and 4 give a legal file, in which one number can then be
    // changed to cause each refusal.
    form.CB_GL[1]->setCurrentIndex(form.CB_GL[1]->findData(250));
    form.CB_GL[4]->setCurrentIndex(form.CB_GL[4]->findData(241));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gl.DPF"));
    UI.FileAnswers << file;
    form.Btn_Export->click();
    ASSERT_EQ(BoxTexts(UI), QStringList{DMText_ExportParamsSucceed});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    f.close();
    // Finds the line of entry 4 by its value. Lines count from 1, as in the message, so 0 means
    // not found; trimming drops a carriage return that would hide the ending.
    const QList<QByteArray> lines = text.split('\n');
    int line = 0;
    for (int i = 0; i < lines.size() && line == 0; ++i)
        if (lines[i].trimmed().endsWith("=241"))
            line = i + 1;
    // The hit has to lie beyond the first two lines of the file, which also rules out the 0 of a
    // failed search.
    ASSERT_GT(line, 2) << text.toStdString();

    const QString badFile = dir.filePath(QStringLiteral("bad.DPF"));
    // The parameter file's refusal, the file and why.
    const QString refusal = DMText_InvalidParamFile + "\n" + badFile + ": ";
    // Writes the bytes to one fixed path, imports that file and returns the texts of the boxes
    // that appeared. It uses EXPECT because a gtest ASSERT returns without a value, which a lambda
    // with a result does not allow.
    auto import = [&](const QByteArray &bytes) {
        QFile bad(badFile);
        EXPECT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(bytes);
        bad.close();
        UI.Boxes.clear();
        UI.FileAnswers << bad.fileName();
        form.Btn_Import->click();
        return BoxTexts(UI);
    };
    // There is no unit ending in 77, so the entry's list has no such item and the import cannot
    // select it.
    const QStringList noChoice = import(QByteArray(text).replace("=241", "=77"));
    ASSERT_EQ(noChoice.size(), 1);
    EXPECT_TRUE(noChoice[0].startsWith(refusal + QStringLiteral("line %1: ").arg(line)))
        << noChoice[0].toStdString();
    EXPECT_TRUE(noChoice[0].contains(QStringLiteral("77 is no choice"))) << noChoice[0].toStdString();
    EXPECT_EQ(form.CB_GL[4]->currentData().toInt(), 241);

    // 250 is a valid choice taken alone, but entry 1 already has it. Only the check over all
    // entries can find that, so this refusal names the file but no line.
    EXPECT_EQ(import(QByteArray(text).replace("=241", "=250")),
              QStringList{refusal + QString(APP_DM_Tip_GLIPExist)
                                        .replace(QStringLiteral("%d IP"), QStringLiteral("2 IP"))
                                        .replace(QStringLiteral("%d"), QStringLiteral("250"))});
    EXPECT_EQ(form.CB_GL[1]->currentData().toInt(), 250);
    EXPECT_EQ(form.CB_GL[4]->currentData().toInt(), 241);

    EXPECT_EQ(import(text), QStringList{DMText_ImportParamsSucceed});
    EXPECT_EQ(form.CB_GL[4]->currentData().toInt(), 241);
}

// The controller's property window: a successful read puts the project's IP
// segment into parameter 26; Clear Tags on an offline device changes nothing.
TEST_P(ParamFormsTest, TheControllerPropertyWindowKeepsTheIPSegment)
{
    TSimIntercom *sim = nullptr;
    TDeviceItem dev = AddSimDevice(kModelRWIPC, "QV-R10", TUnit::IPUnit, &sim);
    // The 9 differs from the project's segment, so the 5 found after the read must have been
    // written by the window.
    sim->SetParam(SimIPUnitAddr(), 26, Int(9, 1));
    sim->SetParam(SimIPUnitAddr(), 13, QByteArray("North"), 14);
    TDM_IPCPropertyForm form;
    form.SetDevItem(&dev);
    ASSERT_TRUE(form.LoadFromDevice());
    EXPECT_EQ(AsInt(sim->Param(SimIPUnitAddr(), 26)), 5);
    EXPECT_EQ(form.Edit_ProjectName->text(), QStringLiteral("North"));

    // An unanswered read of parameter 26 counts as 0: the segment is written.
    const auto segmentWrites = [sim] {
        int n = 0;
        for (const TSimFrame &f : sim->Device().CommandFrames())
            if (const auto cmd = FrameToCmd(f.Bytes); cmd && cmd->FCmdCode == 0x01 && cmd->FSubCode == 0x02 &&
                                                      cmd->FCmdData.size() > 3 &&
                                                      uint8_t(cmd->FCmdData[3]) == 26)
                ++n;
        return n;
    };
    // The first load has already caused a write, so only the increase is compared.
    const int writesBefore = segmentWrites();
    // The unit now leaves parameter 26 out of its answers although it holds the right 5. The
    // window cannot know that and has to write the segment once more.
    TSimUnitFaults omit;
    omit.OmitParams = {26};
    sim->SetFaults(SimIPUnitAddr(), omit);
    ASSERT_TRUE(form.LoadFromDevice());
    EXPECT_EQ(segmentWrites() - writesBefore, 1);
    sim->SetFaults(SimIPUnitAddr(), {});

    // Clear Tags on an offline device: the device keeps its tags, the
    // window shows them cleared.
    sim->SetOnline(SimIPUnitAddr(), false);
    // The unit has been offline since the line before, while the window still shows the tags it
    // read earlier, so there is something to clear.
    form.Btn_ClearTags->click();
    ASSERT_TRUE(Wait(form));
    EXPECT_EQ(BoxTexts(UI), QStringList{App_DM_Tip_DeviceNotOnline});
    EXPECT_EQ(form.Edit_ProjectName->text(), QString());
    EXPECT_EQ(form.Edit_InstallPosition->text(), QString());
    EXPECT_EQ(sim->Param(SimIPUnitAddr(), 13).left(5), QByteArray("North"));

    // Which parameter window the controller's series and kind open.
    TDeviceItem m7cds = dev;
    // Only the series and the kind are changed on a copy of the record, so the choice of window is
    // seen to depend on these two.
    m7cds.FSystemType = stM7;
    m7cds.FDeviceType = dtIPC_CDS;
    EXPECT_NE(dynamic_cast<TDM_M7IPC_CDS_ParameterForm *>(CreateIPCParameterForm(m7cds, nullptr).get()),
              nullptr);
    // The kind stays dtIPC_CDS and only the series changes, which is enough to open the other
    // window class.
    m7cds.FSystemType = stRW;
    EXPECT_NE(dynamic_cast<TDM_RWIPC_CDS_ParameterForm *>(CreateIPCParameterForm(m7cds, nullptr).get()),
              nullptr);
}

// Members created and removed in the door-station editor appear in and
// disappear from the console's tree; the extension-monitor editor refuses
// an address in use before it stores anything.
TEST_P(ParamFormsTest, RecordEditorsChangeTheTree)
{
    TDeviceItem ctl = AddDevice("Block B", kModelM7IPC, "127.0.5.60", "C0C0");
    RegisterRigbenchWindows(DMWindows());
    // The script for the next opening of the editor. The opener registered below holds a reference
    // to it, so assigning a new script is enough and nothing has to be registered again.
    std::function<void(TDM_DoorStationConfigForm &)> edit;
    // Registered after the standard windows so that this opener is the one in force. It runs the
    // script on an editor that is never shown and hands its result back as a dialog would.
    DMWindows().Register(TDMWindow::DoorStationConfig, [&edit](QWidget *owner, const TDMWindowArgs &a) {
        TDM_DoorStationConfigForm form(owner);
        form.LoadDSs(*a.Controller);
        edit(form);
        return form.result();
    });
    TDM_DeviceConsoleForm console;
    console.LogFileName.clear();
    console.show();
    // The console does work on its first activation; the tree is only used once that is over.
    ASSERT_TRUE(QTest::qWaitFor([&console] { return !console.FFirstActive; }, 5000));
    TDeviceTreeNode *top = console.DeviceTree->FindTopNode(ctl.FDeviceID);
    ASSERT_TRUE(top);
    // The top node is looked up anew on each call, since the tree may have been rebuilt after an
    // edit. Without a door-station group the list stays empty.
    auto dsNames = [&console, &ctl] {
        QStringList out;
        TDeviceTreeNode *t = console.DeviceTree->FindTopNode(ctl.FDeviceID);
        console.DeviceTree->LoadSubNodes(t);
        const QTreeWidgetItem *g = TDM_DeviceTree::FindDSGroupNode(t);
        for (int i = 0; g && i < g->childCount(); ++i)
            out << g->child(i)->text(0);
        return out;
    };
    // Opens the editor the way a user does. The node has to be current and the menu updated for it
    // before the item is triggered; the script runs inside trigger, so its effects are there when
    // open returns.
    auto open = [&console, &ctl] {
        TDeviceTreeNode *t = console.DeviceTree->FindTopNode(ctl.FDeviceID);
        console.DeviceTree->setCurrentItem(t);
        console.UpdatePopupMenu(t);
        ASSERT_TRUE(console.pop_DSConfig->isVisible());
        console.pop_DSConfig->trigger();
    };

    // The first save has no model and must be refused with a message while the editor stays
    // usable; the second, with a model chosen, stores the member.
    edit = [](TDM_DoorStationConfigForm &f) {
        EXPECT_EQ(f.Grid->rowCount(), 12);
        f.Grid->item(1, TDM_SlotConfigForm::colEnabled)->setCheckState(Qt::Checked);
        f.Btn_Save->click();  // no model chosen
        auto *model = static_cast<QComboBox *>(f.Grid->cellWidget(1, TDM_SlotConfigForm::colModel));
        model->setCurrentIndex(1);
        f.Btn_Save->click();
    };
    open();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_InputModel});
    // Row 1 counts from 0 and so is the second station: device address "2", unit address D1D1 and
    // the suffix "-02" on the controller's name.
    auto stored = Biz.GetDeviceByDevAddr(ctl.FIP, QStringLiteral("2"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->FUnifyAddr, QStringLiteral("D1D1"));
    EXPECT_EQ(stored->FDeviceName, QStringLiteral("Block B-02"));
    EXPECT_TRUE(dsNames().join(QLatin1Char('|')).contains(QStringLiteral("Block B-02")));

    edit = [](TDM_DoorStationConfigForm &f) {
        // Clearing the tick and saving removes the record, and with it the node in the tree.
        f.Grid->item(1, TDM_SlotConfigForm::colEnabled)->setCheckState(Qt::Unchecked);
        f.Btn_Save->click();
    };
    open();
    EXPECT_FALSE(Biz.GetDeviceByDevAddr(ctl.FIP, QStringLiteral("2")));
    EXPECT_FALSE(dsNames().join(QLatin1Char('|')).contains(QStringLiteral("Block B-02")));

    // Extension monitors: an address another monitor of the controller has,
    // or the monitor's own, is refused and nothing is stored.
    TDeviceItem im1 = AddDevice("IM 0101", kModelM7IM, ctl.FIP, "0101", "0101", &ctl, "M");
    AddDevice("IM 0102", kModelM7IM, ctl.FIP, "0102", "0102", &ctl, "M");
    TDM_SubIMConfigForm sub;
    sub.LoadFDs(ctl, im1);
    ASSERT_EQ(sub.Grid->rowCount(), 4);
    // 0102 belongs to the other monitor and 0101 to im1 itself, whose extensions are being edited.
    for (const char *used : {"0102", "0101"}) {
        UI.Boxes.clear();
        sub.Grid->item(0, TDM_SlotConfigForm::colEnabled)->setCheckState(Qt::Checked);
        sub.Grid->item(0, TDM_SlotConfigForm::colAddress)->setText(QLatin1String(used));
        sub.Btn_Save->click();
        EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DevAddrExist}) << used;
        EXPECT_EQ(Biz.GetSubDevCount(im1.FDeviceID), 0);
    }
    // 0111 is free in the database but stands in two ticked rows, so the rows have to be compared
    // with each other as well as with the stored records.
    sub.Grid->item(0, TDM_SlotConfigForm::colAddress)->setText(QStringLiteral("0111"));
    sub.Grid->item(2, TDM_SlotConfigForm::colEnabled)->setCheckState(Qt::Checked);
    sub.Grid->item(2, TDM_SlotConfigForm::colAddress)->setText(QStringLiteral("0111"));
    UI.Boxes.clear();
    sub.Btn_Save->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DevAddrExist});
    sub.Grid->item(2, TDM_SlotConfigForm::colAddress)->setText(QStringLiteral("0112"));
    sub.Btn_Save->click();
    EXPECT_EQ(sub.result(), QDialog::Accepted);
    // Rows 0 and 2 are stored; rows 1 and 3 were never ticked and leave no record.
    EXPECT_EQ(Biz.GetSubDevCount(im1.FDeviceID), 2);
    // The count kept in the monitor's own record has to follow the number of extensions stored.
    EXPECT_EQ(Biz.GetDeviceByID(im1.FDeviceID)->FExtendIMCount, 2);
}

// The console's "Management" item opens the controller's property window,
// which reads the device on its first activation and then puts the
// project's IP segment into parameter 26.
TEST_P(ParamFormsTest, TheManagementItemOpensAPropertyWindowThatReadsTheDevice)
{
    TSimIntercom *sim = nullptr;
    TDeviceItem dev = AddSimDevice(kModelRWIPC, "QV-R10", TUnit::IPUnit, &sim);
    sim->SetParam(SimIPUnitAddr(), 26, Int(9, 1));
    sim->SetParam(SimIPUnitAddr(), 13, QByteArray("Gate"), 14);
    RegisterRigbenchWindows(DMWindows());
    TDM_DeviceConsoleForm console;
    console.LogFileName.clear();
    console.show();
    ASSERT_TRUE(QTest::qWaitFor([&console] { return !console.FFirstActive; }, 5000));
    TDeviceTreeNode *node = console.DeviceTree->FindTopNode(dev.FDeviceID);
    ASSERT_TRUE(node);
    console.DeviceTree->setCurrentItem(node);
    console.UpdatePopupMenu(node);
    ASSERT_TRUE(console.pop_Management->isVisible());
    // The node's state before the window opens, so that the online state checked at the end is
    // known to come from the window.
    ASSERT_EQ(node->StateIndex, 0);

    // The window closes itself once its first read has shown the device.
    QString shown, title;
    // The modal window keeps trigger from returning, so the test can only act from a timer that
    // fires inside the window's own event loop.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *form = qobject_cast<TDM_IPCPropertyForm *>(QApplication::activeModalWidget());
        // Waits for later ticks until the window is there, is idle and shows values from the
        // device. Closing earlier would end the test before the first read is done.
        if (!form || form->Working() || form->ValueMark() != TDM_BaseParametersForm::vmCurrent)
            return;
        // The texts are copied before the window closes, because it may no longer exist once
        // trigger returns.
        shown = form->Edit_ProjectName->text();
        title = form->windowTitle();
        form->close();
    });
    // The timer has to run before the menu item is triggered; started afterwards it would never
    // get the chance to close the window.
    poll.start();
    console.pop_Management->trigger();
    poll.stop();
    EXPECT_EQ(shown, QStringLiteral("Gate"));
    EXPECT_EQ(title, APP_DM_Caption_DeviceProperty);
    EXPECT_EQ(AsInt(sim->Param(SimIPUnitAddr(), 26)), 5);
    EXPECT_EQ(Stored(dev, 13).toString(), QStringLiteral("Gate"));
    // Its online check found the device online: the tree says so at once.
    EXPECT_EQ(node->StateIndex, DM_Online);
    // A picture of the tree is saved only if this variable names a directory; an ordinary run
    // writes nothing.
    const QString shots = qEnvironmentVariable("QUORVIN_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        console.grab().save(shots + "/tree-after-property-window.png");
}

// Runs every TEST_P above once per database engine, with the engine's name in the test's name. The
// two plain TESTs at the top use no database and run once.
INSTANTIATE_TEST_SUITE_P(Engines, ParamFormsTest, QUORVIN_DB_ENGINES, DbEngineName);
