// The README's Wardrun demo as written: its device commands run against the
// devsim program, then the console started in this process through the
// function its main calls, in a fresh home (offscreen, SQLite), the login
// and the guard's part done through the console's widgets, and what the
// console stored checked in the database.
#include "wardruntestdb.h"

#include "appmessage.h"
#include "devsimprocess.h"
#include "guiapp.h"
#include "mediaweave.h"
#include "readmedemo.h"
#include "sysipconfig.h"
#include "dbdataset.h"
#include "wardruncallmanager.h"
#include "wardrunmainform.h"
#include "wardrunstartup.h"
#include "wardruntalkform.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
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

class WardrunDemoTest : public TWardrunProgramTest {
protected:
    // The demo's own line writes the PC address.
    QByteArray QuorvinIni() const override { return QByteArray(); }
    void SetUp() override
    {
        // No sound card or screen here: the video goes to the frame tap,
        // or to the screen where pictures are taken of the call.
        if (!TakesPictures())
            qputenv("MEDIAWEAVE_VIDEO_SINK", "appsink");
        qputenv("MEDIAWEAVE_AUDIO_SINK", "fake");
        qputenv("MEDIAWEAVE_MIC_SOURCE", "tone");
        qputenv("QUORVIN_AUDIO_SINK", "fakesink");
        SetVideoFrameTap(&CountFrame, nullptr);
        TWardrunProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The door station made a device of the project, as the Rigbench
        // demo stores it.
        TDM_BizObject dm(&Conn());
        SaveTestDevice(dm, "DS00000001", "Gate", "127.0.0.30", "", "0000000001", 0, "", "C0C0");
    }
    void TearDown() override
    {
        TWardrunProgramTest::TearDown();
        SetVideoFrameTap(nullptr, nullptr);
    }
    // Under a virtual X display with QUORVIN_WARDRUN_SHOTS naming a folder.
    static bool TakesPictures() { return qEnvironmentVariableIsSet("QUORVIN_WARDRUN_SHOTS"); }
    QStringList Column(const QString &sql)
    {
        QStringList out;
        auto ds = Conn().OpenSQL(sql);
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->Fields(0)->AsString();
        return out;
    }
};

TEST_P(WardrunDemoTest, TheReadmeDemoRuns)
{
    TReadmeDemoRun run("Wardrun", Home->ProgramDir());
    ASSERT_TRUE(run.RunToProgram("wardrun")) << run.Error().toStdString();

    TScriptedUIService &ui = UI;
    // The demo's operator logs in.
    Start({}, {{Db().Server, Db().Database, "op", "secret1"}});
    TWardrunMainForm *form = Program->MainForm.get();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Startup().State().TransportStarted; }, 10000))
        << ui.BoxTexts().join('|').toStdString();
    EXPECT_EQ(SysIP(), "127.0.0.241") << "the demo's Quorvin.ini gives the PC address";
    EXPECT_TRUE(form->Startup().State().MediaStarted);

    // The door station calls; the console rings with its video.
    TWardrunCallItem &call = *WardrunCallManager().MainCallItem();
    ASSERT_TRUE(run.RunToCommand("call 127.0.0.30")) << run.Error().toStdString();
    EXPECT_EQ(run.Answers().last(), "ok 127.0.0.30 rings at the PC (video)");
    ASSERT_TRUE(form->FTalkForm);
    EXPECT_EQ(call.State(), acsWait);
    EXPECT_TRUE(form->FTalkForm->isVisible());
    ASSERT_TRUE(form->FTalkForm->Btn_Accept->isVisible());
    if (!TakesPictures()) {
        EXPECT_TRUE(QTest::qWaitFor([] { return gTalkFrames > 10; }, 10000))
            << gTalkFrames << " frames of the door's camera while it rings";
    }
    SaveScreenShot(*form->FTalkForm, "QUORVIN_WARDRUN_SHOTS", QStringLiteral("demo-call-ringing"), 1500);

    // The guard answers, opens the door and hangs up.
    form->FTalkForm->Btn_Accept->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.State() == acsTalk; }, 5000));
    TDevSimProcess &devsim = *run.Devsim();
    EXPECT_TRUE(devsim.Command("status 127.0.0.30").contains(": talking with 127.0.0.241, media on"));
    SaveScreenShot(*form->FTalkForm, "QUORVIN_WARDRUN_SHOTS", QStringLiteral("demo-call-talking"), 1000);
    SaveScreenShot(*form, "QUORVIN_WARDRUN_SHOTS", QStringLiteral("demo-console-in-call"));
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

    // What the console stored: the answered call (its row follows the
    // call's end through the pump's store), and its events.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !Column("SELECT CallID FROM Wardrun_Call WHERE IP = '127.0.0.30'").isEmpty(); }, 10000));
    EXPECT_EQ(Column("SELECT CallDir || '|' || Missed FROM Wardrun_Call WHERE IP = '127.0.0.30'"),
              QStringList{"InComing|0"});
    const QStringList events =
        Column("SELECT EventDesc FROM Wardrun_Event WHERE IP = '127.0.0.30' ORDER BY EventTime");
    for (const char *step : {"Dialing", "Pickup success", "Unlock success", "Close success"})
        EXPECT_TRUE(events.contains(QLatin1String(step))) << step << " in " << events.join('|').toStdString();

    ui.Answers = {TMsgResult::Yes};  // the quit question
    EXPECT_TRUE(form->close());
}

INSTANTIATE_TEST_SUITE_P(SQLite, WardrunDemoTest, ::testing::Values(TDbEngine::SQLite), DbEngineName);

}  // namespace
