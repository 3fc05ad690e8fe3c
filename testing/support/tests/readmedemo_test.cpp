// The README's demos read as a reader follows them, one after the other:
// a demo that needs another's devices comes after it, each closes the
// program of the demo before it (the programs share the PC address's
// device ports), and the boxes the demos name are the programs' own texts.
#include "readmedemo.h"

#include "console_strings.h"
#include "framework_strings.h"

#include <gtest/gtest.h>

namespace {
// The program a demo starts ("build/bin/<program>"), by its title.
QString ProgramOf(const TReadmeDemo &demo)
{
    for (const TReadmeDemoStep &s : demo.Steps)
        if (s.Kind == TReadmeDemoStep::StartProgram)
            return s.Args.value(0);
    return QString();
}

QStringList DevsimArgs(const TReadmeDemo &demo)
{
    QStringList args;
    for (const TReadmeDemoStep &s : demo.Steps)
        if (s.Kind == TReadmeDemoStep::StartDevsim)
            args << s.Args;
    return args;
}

// The demo's own text, without the part before the first demo.
QString OwnText(const TReadmeDemo &demo, const QString &common)
{
    return demo.Body.startsWith(common) ? demo.Body.mid(common.size()) : demo.Body;
}
}  // namespace

TEST(ReadmeDemos, RunOneProgramAtATimeEachAfterTheDemosItNeeds)
{
    const QStringList titles = ReadmeDemoTitles(ReadmePath());
    ASSERT_EQ(titles.size(), 3) << titles.join('|').toStdString();
    std::vector<TReadmeDemo> demos(titles.size());
    for (int i = 0; i < titles.size(); ++i) {
        QString error;
        ASSERT_TRUE(ReadReadmeDemo(ReadmePath(), titles[i], demos[i], &error)) << error.toStdString();
    }
    // The text before the first demo is the same at the start of each body.
    QString common = demos[0].Body;
    for (const TReadmeDemo &d : demos)
        while (!d.Body.startsWith(common))
            common.chop(1);
    // Two programs cannot hold the device ports at once: said, with the box
    // of the program that meets them taken.
    EXPECT_TRUE(common.simplified().contains(QLatin1Char('"') + APP_Tip_UDPPortUsed + QLatin1Char('"')))
        << common.toStdString();

    // Wardrun answers the door station that the Rigbench demo made part of
    // the project: that demo comes first.
    const int rig = int(titles.indexOf("Rigbench")), ward = int(titles.indexOf("Wardrun"));
    ASSERT_GE(rig, 0);
    ASSERT_GE(ward, 0);
    EXPECT_LT(rig, ward);
    const QStringList wardDevices = DevsimArgs(demos[ward]);
    const int station = int(wardDevices.indexOf("--door-station"));
    ASSERT_GE(station, 0);
    EXPECT_TRUE(
        DevsimArgs(demos[rig]).join(' ').contains("--door-station " + wardDevices.value(station + 1)));

    // Each demo closes the program of the one before it.
    for (size_t i = 1; i < demos.size(); ++i) {
        const QString before = ProgramOf(demos[i - 1]);
        ASSERT_FALSE(before.isEmpty()) << titles[int(i - 1)].toStdString();
        const QString close = "Close " + before.left(1).toUpper() + before.mid(1) + " first.";
        EXPECT_TRUE(OwnText(demos[i], common).contains(close))
            << titles[int(i)].toStdString() << " lacks \"" << close.toStdString() << "\"";
    }

    // Without a microphone the console says so once and runs on.
    const QString wardText = OwnText(demos[ward], common).simplified();
    EXPECT_TRUE(
        wardText.contains(QLatin1Char('"') + APP_Wardrun_Tip_MicCaptureSourceError + QLatin1Char('"')))
        << wardText.toStdString();
    EXPECT_TRUE(wardText.contains("press OK and the console runs on")) << wardText.toStdString();
}
