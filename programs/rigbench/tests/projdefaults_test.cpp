// The project settings, the two project-default windows and their
// downloads against simulated IP controllers, on both engines.
#include "dmwintestenv.h"

#include "dmdefconfigforms.h"
#include "dmprojdefdownload.h"
#include "dmprojsettingform.h"
#include "dmwindowcatalog.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// The values of parameters 27, 31, ... 55 (or 104..107) as the controller holds them.
QList<int> Held(const TSimIntercom &sim, int first, int step, int count)
{
    // An empty value becomes -1, which no byte read through uint8_t can equal, so a parameter
    // without a value is told apart from a stored 255, the number for None.
    QList<int> out;
    for (int i = 0; i < count; ++i) {
        const ByteString v = sim.Param(SimIPUnitAddr(), first + step * i);
        out << (v.isEmpty() ? -1 : int(uint8_t(v.back())));
    }
    return out;
}

// Selects by the entry's data, the last octet of the target or 255 for None. For a value no entry
// has, findData gives -1 and setCurrentIndex(-1) clears the selection without an error, so a wrong
// value shows up later.
void Choose(QComboBox *combo, int value)
{
    combo->setCurrentIndex(combo->findData(value));
}

}  // namespace

// A controller record meets its simulated unit through the IP, so tests pass sim.IP() to
// AddController. The two flags on the record say which project default the controller follows, and
// the parameters held by the simulator show what a download wrote.
class ProjDefaultsTest : public DMWinTest {
protected:
    void TearDown() override
    {
        // The catalogue is shared between tests, and one of them puts in a callback that refers to
        // its own local variables. A fresh catalogue keeps a later test from calling into
        // variables that are gone.
        DMWindows() = TDM_WindowCatalog();
        DMWinTest::TearDown();
    }
    // The guard unit at .250 and the PC at .241 of a 127.0.0 project.
    void AddTargets()
    {
        TProjectInfo p = Biz.GetProjectInfo();
        p.IP = QStringLiteral("127.0.0.1");
        Biz.SaveProjectInfo(p);
        AddDevice("Guard", kModelGL, "127.0.0.250", "0000");
        AddDevice("Console", kModelPC, "127.0.0.241", "0000");
        AddDevice("Guard 2", kModelGL, "127.0.0.251", "0000");
    }
    TDeviceItem AddController(const QString &name, const QString &model, const QString &ip, bool defGL,
                              bool defEventUp)
    {
        TDeviceItem d = AddDevice(name, model, ip, "C0C0");
        d.FUsedDefGLTrans = defGL;
        d.FUseDefEventUp = defEventUp;
        Biz.SaveOneDevItem(d);
        return d;
    }
    TSimIntercom &AddControllerSim(const char *model)
    {
        TSimIntercom &sim = AddIntercom();
        sim.AddIPUnit(QLatin1String(model), SimCatalogueParams(QLatin1String(model)));
        return sim;
    }
};

TEST_P(ProjDefaultsTest, ProjectSettingsAreCheckedAndStored)
{
    TProjectInfo p = Biz.GetProjectInfo();
    // Stored before the form opens, so that the final check shows whether saving the settings
    // leaves alone a value the test does not edit there.
    p.EventUpIP[0] = 250;
    Biz.SaveProjectInfo(p);
    TDM_ProjSettingForm form;
    EXPECT_TRUE(form.RB_RW->isChecked());
    form.Edit_ProjectName->setText(QStringLiteral("   "));
    form.Btn_Save->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_InputProjectName});
    EXPECT_NE(form.result(), QDialog::Accepted);

    // The blanks around the name are there to be trimmed. The three spin boxes give the first
    // three octets and the stored address ends in 1, so 10, 0 and 5 become 10.0.5.1.
    form.Edit_ProjectName->setText(QStringLiteral("  Riverside "));
    form.SpinEdit_IP1->setValue(10);
    form.SpinEdit_IP2->setValue(0);
    form.SpinEdit_IP3->setValue(5);
    form.RB_M7->setChecked(true);
    form.Memo_Description->setPlainText(QStringLiteral("Two blocks\n"));
    form.Memo_Mark->setPlainText(QStringLiteral("Keys"));
    form.Btn_InsertTimeline->click();
    // "Keys" has no line break after it, so the button has to start a new line itself: Keys, an
    // empty line, 39 dashes, a text, 39 dashes, five lines in total. The text between the dashes
    // is checked just for being there.
    const QStringList mark = form.Memo_Mark->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(mark.size(), 5);
    EXPECT_EQ(mark[1], QString());
    EXPECT_EQ(mark[2], QString(39, QLatin1Char('-')));
    EXPECT_FALSE(mark[3].isEmpty());
    EXPECT_EQ(mark[4], mark[2]);
    form.Btn_Save->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    p = Biz.GetProjectInfo();
    EXPECT_EQ(p.IP, QStringLiteral("10.0.5.1"));
    EXPECT_EQ(p.ProjectName, QStringLiteral("Riverside"));
    EXPECT_EQ(p.Description, QStringLiteral("Two blocks"));
    EXPECT_EQ(p.SystemType, stM7);
    EXPECT_EQ(p.EventUpIP[0], 250);

    TDM_ProjSettingForm again;
    EXPECT_TRUE(again.RB_M7->isChecked());
    EXPECT_EQ(again.SpinEdit_IP3->value(), 5);
    EXPECT_TRUE(again.Memo_Mark->toPlainText().startsWith(QStringLiteral("Keys\n\n-")));
    // On an empty mark the four lines begin with the empty one as well.
    again.Memo_Mark->clear();
    again.Btn_InsertTimeline->click();
    again.Btn_Save->click();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    // The stored mark keeps its leading empty line, so splitting gives an empty string, dashes,
    // text, dashes. Trimming it as the project name is trimmed would leave three lines and fail
    // the size check.
    const QStringList fresh = Biz.GetProjectInfo().Mark.split(QLatin1Char('\n'));
    ASSERT_EQ(fresh.size(), 4);
    EXPECT_EQ(fresh[0], QString());
    EXPECT_EQ(fresh[1], QString(39, QLatin1Char('-')));
    EXPECT_FALSE(fresh[2].isEmpty());
    EXPECT_EQ(fresh[3], fresh[1]);

    TDM_ProjSettingForm locked;
    locked.SetSegmentEditable(false);
    EXPECT_FALSE(locked.SpinEdit_IP1->isEnabled());
    EXPECT_FALSE(locked.RB_RW->isEnabled());
}

TEST_P(ProjDefaultsTest, TheGuardCentrePriorityIsCheckedBeforeItIsStored)
{
    AddTargets();
    TDeviceItem lobby = AddDevice("Lobby", kModelRWCDS, "127.0.0.31", "C0C0");
    // A controller that already has the input 77 makes the case "77" below a duplicate, although
    // the string itself is well formed.
    lobby.FCDSInputAddr = QStringLiteral("77");
    Biz.SaveOneDevItem(lobby);
    AddDevice("Nowhere", kModelGL, QString(), "0000");
    struct TCase {
        const char *Input;
        QList<int> Order;  // GL1, GL2, ...; the rest None
        QString Error;     // empty: stored
    };
    const QString noIP = QStringLiteral("Nowhere: ") + APP_DM_tip_InvalidIP;
    // The cases run in this order against one database. In {250, 255, 255, 255, 250} the repeated
    // 250 is reported for its second place, GL5, while 255 may repeat because it means None. The
    // last case is refused, so the order stored by the case before it is what the check after the
    // loop finds.
    const TCase cases[] = {
        {"", {}, App_DM_Tip_InptuDefGLInput},
        {"K1", {}, App_DM_Tip_InvalidDefGLInputChar},
        {"12-3-4", {}, App_DM_Tip_InvalidDefGLInput},
        {"77", {}, APP_DM_Tip_CDSInputExist},
        {"12-3", {250, 255, 255, 255, 250}, QStringLiteral("GL IP 5 is selected!")},
        {"12-3", {255, 255}, QString()},
        {"12-3", {255, 250, 255, 241, 251}, QString()},
        {"12-3", {-1}, noIP},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Input);
        UI.Boxes.clear();
        TDM_DefGLConfigForm form;
        ASSERT_EQ(form.CB_Targets.size(), 8);
        // "None", then the guard units and PCs by IP.
        QStringList entries;
        for (int i = 0; i < form.CB_Targets[0]->count(); ++i)
            entries << form.CB_Targets[0]->itemText(i);
        EXPECT_EQ(entries, (QStringList{APP_DM_Label_None, "Nowhere ()", "Console (127.0.0.241)",
                                        "Guard (127.0.0.250)", "Guard 2 (127.0.0.251)"}));
        form.Edit_DefGLInput->setText(QLatin1String(c.Input));
        // Short lists are filled up with 255. The eight boxes are set one by one because the new
        // form may already show the order an earlier case stored.
        for (int n = 0; n < 8; ++n)
            Choose(form.CB_Targets[n], c.Order.value(n, 255));
        form.Btn_Save->click();
        if (c.Error.isEmpty()) {
            EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts(UI).join('|').toStdString();
            const TProjectInfo p = Biz.GetProjectInfo();
            EXPECT_EQ(p.DefGLInput, QStringLiteral("12-3"));
            for (int n = 0; n < 8; ++n)
                EXPECT_EQ(p.GL[size_t(n)], c.Order.value(n, 255));
            EXPECT_EQ(form.result(), QDialog::Accepted);
        } else {
            EXPECT_EQ(BoxTexts(UI), QStringList{c.Error});
            EXPECT_NE(form.result(), QDialog::Accepted);
        }
    }
    // A stored order selects its entries again.
    TDM_DefGLConfigForm form;
    // Gaps survive: {255, 250, 255, 241, 251} comes back with 250 still in GL2 and 251 in GL5, not
    // moved up, and GL6 is None.
    EXPECT_EQ(form.CB_Targets[1]->currentData().toInt(), 250);
    EXPECT_EQ(form.CB_Targets[4]->currentData().toInt(), 251);
    EXPECT_EQ(form.CB_Targets[5]->currentData().toInt(), 255);
}

TEST_P(ProjDefaultsTest, WriteToAllDevicesWritesTheControllersThatFollowTheDefault)
{
    AddTargets();
    StartPC();
    TSimIntercom &follows = AddControllerSim("QV-R10");
    TSimIntercom &ownOrder = AddControllerSim("QV-R10");
    TSimIntercom &otherModel = AddControllerSim("QV-M10");
    // Follows is the one controller expected to be written. Own order has the flag off, Other
    // model is recorded as an RW controller while its simulator is a QV-M10, and Silent has an
    // address where the test starts no simulator.
    TDeviceItem a = AddController("Follows", kModelRWIPC, follows.IP(), true, false);
    AddController("Own order", kModelRWIPC, ownOrder.IP(), false, true);
    TDeviceItem c = AddController("Other model", kModelRWIPC, otherModel.IP(), true, false);
    TDeviceItem d = AddController("Silent", kModelRWCDS, "127.0.0.199", true, false);
    // A controller whose parameter table lacks the priorities is not written.
    Conn().ExecSQL(
        QStringLiteral("INSERT INTO DM_DeviceModel (ModelID, ModelNo, ModelName, DevLevel, SysType, "
                       "DevType, ParamTable) VALUES ('TESTMODEL1', 'QV-ODD', 'QV-ODD', 0, 'RW', 'IPC-DS', "
                       "'000TD00001')"));
    TSimIntercom &odd = AddIntercom();
    // The unit's model is the one in its record, so it gets past the model check and fails in the
    // download, with a different text from that of Other model.
    odd.AddIPUnit("QV-ODD");
    TDeviceItem e = AddController("Odd", QStringLiteral("TESTMODEL1"), odd.IP(), true, false);
    const QList<int> ownBefore = Held(ownOrder, 27, 4, 8);

    // No common input-table download yet: only the priority download runs.
    TDM_DefGLConfigForm form;
    QStringList shown;
    form.ExecDialog = [&shown](QDialog &dialog) {
        shown << dialog.objectName();
        return dialog.exec();
    };
    form.Edit_DefGLInput->setText(QStringLiteral("9"));
    Choose(form.CB_Targets[0], 250);
    Choose(form.CB_Targets[1], 241);
    form.Btn_WriteToAll->click();
    EXPECT_EQ(shown, QStringList{"TDM_DownloadDefGLTransForm"});
    EXPECT_EQ(Held(follows, 27, 4, 8), (QList<int>{250, 241, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(Held(ownOrder, 27, 4, 8), ownBefore);
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes[0].Icon, TMsgIcon::Error);
    // The failures come together in one box, and Silent stands last though it was added before
    // Odd. Follows was written all the same, so a failing controller does not keep the others from
    // their download.
    EXPECT_EQ(UI.Boxes[0].Text.split(QLatin1Char('\n')),
              (QStringList{APP_DM_Tip_DownDefGLErrorList,
                           c.GetDeviceIPName() + ": " + App_DM_Tip_InvalidDeviceModel,
                           e.GetDeviceIPName() + ": " + APP_DM_Tip_DownloadDefGLTransFail,
                           d.GetDeviceIPName() + ": " + App_DM_Tip_DeviceNotOnline}));
    EXPECT_EQ(Biz.GetProjectInfo().GL[0], 250);
    EXPECT_EQ(StoredOnline(a), 1);

    // The common input-table download goes first once the program has it;
    // stopped, the action ends silently.
    QStringList calls;
    // The false in the result stands for a download that was stopped. The action then has to end
    // before its own dialog, so shown stays empty and no message appears. calls is captured by
    // reference and must outlive the click that follows.
    DMWindows().SetCommonInputDownload([&calls](QWidget *) {
        calls << QStringLiteral("common");
        return TDMDownloadResult{false, {}};
    });
    UI.Boxes.clear();
    shown.clear();
    form.Btn_WriteToAll->click();
    EXPECT_EQ(calls, QStringList{"common"});
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(UI.Boxes.isEmpty());
}

TEST_P(ProjDefaultsTest, WithNoControllerToWriteTheDownloadsSucceedAtOnce)
{
    AddTargets();
    // Both flags are off, so neither download has a controller to write, and no simulator is
    // needed at this address.
    AddController("Own order", kModelRWIPC, "127.0.0.30", false, false);
    TDM_DefGLConfigForm gl;
    gl.Edit_DefGLInput->setText(QStringLiteral("9"));
    gl.Btn_WriteToAll->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DownloadProjectDefSettingSucc});
    UI.Boxes.clear();
    TDM_DefEventUpConfigForm up;
    up.Btn_WriteToAll->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DownloadDefEventUpSucc});
    // Alone, a download shows its own result.
    UI.Boxes.clear();
    TDM_DownloadDefGLTransForm alone;
    EXPECT_EQ(alone.exec(), QDialog::Accepted);
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DownloadDefGLTransSucceed});
}

TEST_P(ProjDefaultsTest, EventUploadTargetsGoToTheM7ControllersThatFollowThem)
{
    AddTargets();
    StartPC();
    TSimIntercom &m7 = AddControllerSim("QV-M10");
    TSimIntercom &rw = AddControllerSim("QV-R10");
    AddController("Tower", kModelM7IPC, m7.IP(), false, true);
    AddController("Gate", kModelRWIPC, rw.IP(), false, true);
    // Gate has the event flag set just as Tower has, but its values must stay as they were: the
    // model decides as well as the flag.
    const QList<int> rwBefore = Held(rw, 104, 1, 4);

    TDM_DefEventUpConfigForm form;
    ASSERT_EQ(form.CB_Targets.size(), 4);
    Choose(form.CB_Targets[0], 250);
    // Equal targets in places 1 and 3 are refused with the number of the later one. The form stays
    // usable, and changing place 3 to 251 is enough to go on.
    Choose(form.CB_Targets[2], 250);
    form.Btn_Save->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{"Event up IP 3 duplicate!"});
    UI.Boxes.clear();
    Choose(form.CB_Targets[2], 251);
    form.Btn_WriteToAll->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_DownloadDefEventUpSucc});
    EXPECT_EQ(Held(m7, 104, 1, 4), (QList<int>{250, 255, 251, 255}));
    EXPECT_EQ(Held(rw, 104, 1, 4), rwBefore);
    const TProjectInfo p = Biz.GetProjectInfo();
    EXPECT_EQ(p.EventUpIP[2], 251);
}

TEST_P(ProjDefaultsTest, ADownloadStopsOnlyWhenTheOperatorSaysSo)
{
    // Controllers that do not answer keep the download going for a while.
    for (int i = 0; i < 4; ++i)
        AddController(QStringLiteral("Silent %1").arg(i), kModelRWIPC,
                      QStringLiteral("127.0.0.%1").arg(190 + i), true, false);
    TDM_DownloadDefGLTransForm form;
    EXPECT_EQ(form.ProgressBar->maximum(), 4);
    form.show();
    EXPECT_EQ(form.Label_Tip->text(), QStringLiteral("Silent 0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.DownloadTimer->StepsRun() >= 1; }, 5000));
    // The answer is queued before close() because the question is put and answered within that
    // call. With No the window stays open and the timer goes on.
    UI.Answers << TMsgResult::No;
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.DownloadTimer->Running());
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_QueryStopDownload});
    UI.Boxes.clear();
    // The button stops the download without asking: no answer is queued and no box appears, unlike
    // closing the window.
    form.Btn_Stop->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.DownloadTimer->Running());
    EXPECT_TRUE(UI.Boxes.isEmpty());
    EXPECT_LT(form.FLogList.size(), 4);
}

INSTANTIATE_TEST_SUITE_P(Engines, ProjDefaultsTest, QUORVIN_DB_ENGINES, DbEngineName);
