#pragma once
// What the console's window tests share: a database with the console's
// whole schema on both engines, devices of the installation stored as the
// device-management program stores them, and the console started as a
// guard starts it beside the simulated call devices the test runs.

#include "apptestenv.h"
#include "appmessage.h"
#include "call_device.h"
#include "deviceitem.h"
#include "devsim.h"
#include "dmbiz.h"
#include "dmschema.h"
#include "dmtypes.h"
#include "dwschema.h"
#include "wardrunalarmview.h"
#include "wardrunmainform.h"
#include "wardrunmonitorframe.h"
#include "wardrunpopups.h"
#include "wardrunschemas.h"
#include "wardrunstartup.h"
#include "wardruntraceform.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

class TWardrunDbTest : public TAppDbTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override { RegisterWardrunSchemas(registry); }
};

// Stores one device (a model key of the seed catalogue) through dm and reads
// it back as the views deliver it.
// The monitor bar's "Record monitor" on the selected watching tile: pressed
// while the tile records a moment, released when it stops.
inline void RecordFromTheMonitorBar(TWardrunMainForm &form, const TWardrunMonitorFrame &tile)
{
    form.ImgBtn_RecordMonitor->click();
    EXPECT_TRUE(tile.Recording());
    EXPECT_TRUE(form.ImgBtn_RecordMonitor->isChecked());
    QTest::qWait(1500);
    form.ImgBtn_RecordMonitor->click();
    EXPECT_FALSE(tile.Recording());
    EXPECT_FALSE(form.ImgBtn_RecordMonitor->isChecked());
}

inline TDeviceItem SaveTestDevice(TDM_BizObject &dm, const char *id, const char *name, const char *ip,
                                  const char *addr, const char *model, int level, const char *parent,
                                  const char *unify, bool enabled = true)
{
    TDeviceItem d;
    d.FDeviceID = id;
    d.FDeviceName = name;
    d.FIP = ip;
    d.FIntIP = IPToIntIP(d.FIP);
    d.FDevAddr = addr;
    d.FModelID = model;
    d.FDevLevel = level;
    d.FParentID = parent;
    d.FUnifyAddr = unify;
    d.FEnabled = enabled;
    dm.SaveOneDevItem(d);
    return *dm.GetDeviceByID(id);
}

// No sound card on the test machine: the console's, Mediaweave's and the
// playback library's sound go to sinks that play nothing (before the start).
inline void UseSilentAudio()
{
    qputenv("REPLAYDOCK_AUDIO_SINK", "fakesink sync=true");
    qputenv("MEDIAWEAVE_AUDIO_SINK", "fake");
    qputenv("QUORVIN_AUDIO_SINK", "fakesink");
}

// The console as a guard starts it (TProgramTest): the account "guard"
// (console right), boxes answered by UI.
class TWardrunProgramTest : public TProgramTest<TWardrunDbTest, TWardrunProgram> {
protected:
    void SetUp() override
    {
        TProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AddUser(QStringLiteral("guard"), QStringLiteral("0001"), QStringLiteral("secret1"));
    }
    void TearDown() override
    {
        Program.reset();
        Calls.clear();
        Devices.clear();
        TProgramTest::TearDown();
    }
    // A simulated call device on ip, running until the test ends (the
    // console's own address is another: it may start before the console).
    TSimCallDevice &StartDevice(const char *ip, const TSimCallDevice::TConfig &config)
    {
        Devices.push_back(std::make_unique<TSimDevice>(TSimDevice::TConfig{ip}));
        Calls.push_back(std::make_unique<TSimCallDevice>(*Devices.back(), config));
        EXPECT_TRUE(Devices.back()->Start()) << ip;
        return *Calls.back();
    }
    // Starts the console with the login typed into the dialog (none for an
    // automatic login) and waits for its first activation.
    void Start(const QStringList &arguments, QList<TLoginStep> login)
    {
        {
            TLoginDriver driver(std::move(login));
            Program = StartWardrun(arguments);
        }
        ASSERT_TRUE(Program) << UI.BoxTexts().join('|').toStdString();
        TWardrunMainForm &form = *Program->MainForm;
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Startup().Logined() || !form.isVisible(); }, 10000));
    }
    // The guard logs in through the dialog.
    void StartAsGuard() { Start({}, {{Db().Server, Db().Database, "guard", "secret1"}}); }
    // "Add" in the trace window: the devices its picker offers; the first
    // is ticked and taken.
    static QStringList AddFirstOfferedToTrace(TWardrunTraceForm &trace)
    {
        QStringList offered;
        WhenModalShown<TSelTraceDeviceForm>([&](TSelTraceDeviceForm &picker) {
            for (int i = 0; i < picker.CLB_Device->count(); ++i)
                offered << picker.CLB_Device->item(i)->text();
            if (picker.CLB_Device->count() > 0)
                picker.CLB_Device->item(0)->setCheckState(Qt::Checked);
            picker.Btn_OK->click();
        });
        trace.Btn_Add->click();
        return offered;
    }
    // A click on the shown alarm tip: the key of the alarm that the alarm
    // view it opens shows ("(none)" for none); empty when no view opens.
    static QString ClickAlarmTip()
    {
        QString viewed;
        WhenModalShown<TAlarmViewForm>([&](TAlarmViewForm &view) {
            viewed = view.Current() ? view.Current()->AlarmID : QStringLiteral("(none)");
            view.Btn_Close->click();
        });
        QTest::mouseClick(GetAlarmTipForm()->Label_AlarmDesc, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !viewed.isEmpty(); }, 3000));
        return viewed;
    }

    TScriptedUIService UI;
    TUIServiceScope UIScope{&UI};
    std::vector<std::unique_ptr<TSimCallDevice>> Calls;
    std::vector<std::unique_ptr<TSimDevice>> Devices;
};
