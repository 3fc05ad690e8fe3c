// The README's Wardrun demo as written: its device commands run against the
// devsim program, the console started in this process as its main starts
// it (offscreen, SQLite), the guard's part done through the console's
// widgets, and what the console stored checked in the database.
#include "wardruntestdb.h"

#include "appmessage.h"
#include "apppaths.h"
#include "devsimprocess.h"
#include "mediaweave.h"
#include "myapplication.h"
#include "readmedemo.h"
#include "sysipconfig.h"
#include "dbdataset.h"
#include "wardrunbiz.h"
#include "wardruncallmanager.h"
#include "wardrunmainform.h"
#include "wardrunoptions.h"
#include "wardrunsettingform.h"
#include "wardrunsettings.h"
#include "wardrunstartup.h"
#include "wardruntalkform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>

namespace {

// Frames the console's talk channel (0) decoded.
std::atomic<int> gTalkFrames{0};
void CountFrame(void *, int32_t channel, const MwVideoFrame *)
{
    if (channel == 0)
        ++gTalkFrames;
}

// The console's start as its main runs it, from the settings to the shown
// main window; null when the login is refused. (The one place to follow a
// change of the program's start-up.)
std::unique_ptr<TWardrunMainForm> StartWardrun(TMyApplication &app)
{
    LoadWardrunSetting();
    app.InitSystemSetting();
    app.LoginRightID = WardrunLoginRightID;
    if (!app.DoLogin() || !app.User() || !HasWardrunRight(app.User()->RightStr))
        return nullptr;
    auto main = std::make_unique<TWardrunMainForm>();
    main->show();
    return main;
}

class WardrunDemoTest : public TWardrunDbTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        Program = FTemp.path() + "/program";
        FPreviousHome = qgetenv("QUORVIN_HOME");
        // The console's sounds and pictures; its Quorvin.ini comes from the demo.
        UseWardrunProgramFolder(FTemp.path());
        // No sound card or screen here: the video goes to the frame tap.
        qputenv("MEDIAWEAVE_VIDEO_SINK", "appsink");
        qputenv("MEDIAWEAVE_AUDIO_SINK", "fake");
        qputenv("MEDIAWEAVE_MIC_SOURCE", "tone");
        qputenv("QUORVIN_AUDIO_SINK", "fakesink");
        SetVideoFrameTap(&CountFrame, nullptr);
        WardrunSettings() = TWardrunSettings();
        WardrunOptions() = TWardrunOptionValues();
        TWardrunDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        SetVideoFrameTap(nullptr, nullptr);
        Wardrun_BizObject().SetConnection(nullptr);
        DM_BizObject().SetConnection(nullptr);
        TWardrunDbTest::TearDown();
        SetSysIP(QString::fromLatin1(kDefaultSysIP));
        qputenv("QUORVIN_HOME", FPreviousHome);
        InitAppPaths();
    }
    QStringList Column(const QString &sql)
    {
        QStringList out;
        auto ds = Conn().OpenSQL(sql);
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->Fields(0)->AsString();
        return out;
    }

    QTemporaryDir FTemp;
    QString Program;
    QByteArray FPreviousHome;
};

TEST_P(WardrunDemoTest, TheReadmeDemoRuns)
{
    TReadmeDemoRun run("Wardrun", Program);
    ASSERT_TRUE(run.RunToProgram("wardrun")) << run.Error().toStdString();

    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    ui.Answers = {TMsgResult::Yes};  // the quit question at the end
    // The settings window the start-up opens is cancelled, as the demo says.
    bool settingsCancelled = false;
    QTimer cancelSettings;
    QObject::connect(&cancelSettings, &QTimer::timeout, [&] {
        if (auto *s = qobject_cast<TWardrunSettingForm *>(QApplication::activeModalWidget())) {
            s->Btn_Cancel->click();
            settingsCancelled = true;
        }
    });
    cancelSettings.start(50);
    std::unique_ptr<TWardrunMainForm> form;
    {
        TLoginDriver login({{Db().Server, Db().Database, "op", "secret1"}});
        form = StartWardrun(*FApp);
    }
    ASSERT_TRUE(form);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->StartState().TransportStarted && settingsCancelled; }, 10000))
        << ui.BoxTexts().join('|').toStdString();
    EXPECT_EQ(SysIP(), "127.0.0.241") << "the demo's Quorvin.ini gives the PC address";
    EXPECT_TRUE(form->StartState().MediaStarted);

    // The door station calls; the console rings with its video.
    TWardrunCallItem &call = *WardrunCallManager().MainCallItem();
    ASSERT_TRUE(run.RunToCommand("call 127.0.0.30")) << run.Error().toStdString();
    EXPECT_EQ(run.Answers().last(), "ok 127.0.0.30 rings at the PC (video)");
    ASSERT_TRUE(form->FTalkForm);
    EXPECT_EQ(call.State(), acsWait);
    EXPECT_TRUE(form->FTalkForm->isVisible());
    ASSERT_TRUE(form->FTalkForm->Btn_Accept->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([] { return gTalkFrames > 10; }, 10000))
        << gTalkFrames << " frames of the door's camera while it rings";

    // The guard answers, opens the door and hangs up.
    form->FTalkForm->Btn_Accept->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsTalk; }, 5000));
    TDevSimProcess &devsim = *run.Devsim();
    EXPECT_TRUE(devsim.Command("status 127.0.0.30").contains(": talking with 127.0.0.241, media on"));
    ui.Boxes.clear();
    form->FTalkForm->Btn_UnLock1->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return devsim.Command("status 127.0.0.30").contains("locks opened 1"); }, 5000));
    form->FTalkForm->Btn_Hangup->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsNone; }, 5000));

    // The rest of the demo: the door's state, and the end.
    ASSERT_TRUE(run.RunRest()) << run.Error().toStdString();
    const QStringList answers = run.Answers();
    ASSERT_GE(answers.size(), 3);
    EXPECT_TRUE(answers[answers.size() - 2].startsWith("ok door station 127.0.0.30: idle, locks opened 1"))
        << answers[answers.size() - 2].toStdString();
    EXPECT_EQ(answers.last(), "ok bye");

    // What the console stored: the answered call, and its events.
    EXPECT_EQ(Column("SELECT CallDir || '|' || Missed FROM Wardrun_Call WHERE IP = '127.0.0.30'"),
              QStringList{"InComing|0"});
    const QStringList events =
        Column("SELECT EventDesc FROM Wardrun_Event WHERE IP = '127.0.0.30' ORDER BY EventTime");
    for (const char *step : {"Dialing", "Pickup success", "Unlock success", "Close success"})
        EXPECT_TRUE(events.contains(QLatin1String(step))) << step << " in " << events.join('|').toStdString();

    EXPECT_TRUE(form->close());
}

INSTANTIATE_TEST_SUITE_P(SQLite, WardrunDemoTest, ::testing::Values(TDbEngine::SQLite), DbEngineName);

}  // namespace
