// The README's demos read as a reader follows them, one after the other:
// a demo that needs another's devices comes after it, each closes the
// program of the demo before it (the programs share the PC address's
// device ports), and the boxes the demos name are the programs' own texts.
#include "readmedemo.h"

#include "console_strings.h"
#include "devicemgr_strings.h"
#include "framework_strings.h"

#include <gtest/gtest.h>

#include <vector>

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

// The README's demos, by title, and the text before the first of them.
struct TReadmeDemos {
    QStringList Titles;
    std::vector<TReadmeDemo> Demos;
    QString Common;
    QString Own(const QString &title) const
    {
        const int i = int(Titles.indexOf(title));
        return i < 0 ? QString() : OwnText(Demos[size_t(i)], Common).simplified();
    }
};

TReadmeDemos ReadDemos()
{
    TReadmeDemos r;
    r.Titles = ReadmeDemoTitles(ReadmePath());
    r.Demos.resize(size_t(r.Titles.size()));
    for (int i = 0; i < r.Titles.size(); ++i) {
        QString error;
        EXPECT_TRUE(ReadReadmeDemo(ReadmePath(), r.Titles[i], r.Demos[size_t(i)], &error))
            << error.toStdString();
    }
    if (!r.Demos.empty()) {
        r.Common = r.Demos[0].Body;
        for (const TReadmeDemo &d : r.Demos)
            while (!d.Body.startsWith(r.Common))
                r.Common.chop(1);
    }
    return r;
}
}  // namespace

TEST(ReadmeDemos, RunOneProgramAtATimeEachAfterTheDemosItNeeds)
{
    const TReadmeDemos r = ReadDemos();
    const QStringList &titles = r.Titles;
    const std::vector<TReadmeDemo> &demos = r.Demos;
    const QString &common = r.Common;
    ASSERT_EQ(titles.size(), 4) << titles.join('|').toStdString();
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
    const QStringList wardDevices = DevsimArgs(demos[size_t(ward)]);
    const int station = int(wardDevices.indexOf("--door-station"));
    ASSERT_GE(station, 0);
    EXPECT_TRUE(DevsimArgs(demos[size_t(rig)])
                    .join(' ')
                    .contains("--door-station " + wardDevices.value(station + 1)));

    // Each demo closes the program of the one before it, but for one in a
    // network namespace of its own, which has its own device ports.
    for (size_t i = 1; i < demos.size(); ++i) {
        const QString before = ProgramOf(demos[i - 1]);
        ASSERT_FALSE(before.isEmpty()) << titles[int(i - 1)].toStdString();
        const QString own = OwnText(demos[i], common);
        if (own.contains("unshare -rn")) {
            EXPECT_TRUE(own.simplified().contains("the program of the demo before may stay"))
                << titles[int(i)].toStdString();
            continue;
        }
        const QString close = "Close " + before.left(1).toUpper() + before.mid(1) + " first.";
        EXPECT_TRUE(own.contains(close))
            << titles[int(i)].toStdString() << " lacks \"" << close.toStdString() << "\"";
    }

    // Without a microphone the console says so once and runs on.
    const QString wardText = r.Own("Wardrun");
    EXPECT_TRUE(
        wardText.contains(QLatin1Char('"') + APP_Wardrun_Tip_MicCaptureSourceError + QLatin1Char('"')))
        << wardText.toStdString();
    EXPECT_TRUE(wardText.contains("press OK and the console runs on")) << wardText.toStdString();
}

// A demo's program may be the first started: its first-start window logs in
// by itself, the demos' "Log in as" is the later login.
TEST(ReadmeDemos, SayWhatTheFirstStartDoes)
{
    const TReadmeDemos r = ReadDemos();
    EXPECT_TRUE(r.Common.simplified().contains(
        "first-start window takes the password of `Admin` and logs in by itself"))
        << r.Common.toStdString();
}

// Where the program folder cannot be written, QUORVIN_HOME names a folder
// with the program's files and the PC address.
TEST(ReadmeDemos, SayHowToRunWhereTheProgramFolderCannotBeWritten)
{
    const QString common = ReadDemos().Common.simplified();
    EXPECT_TRUE(
        common.contains("mkdir -p ~/quorvin && cp -r build/bin/Quorvin.ENU build/bin/Sound build/bin/Ani "
                        "~/quorvin/"))
        << common.toStdString();
    EXPECT_TRUE(common.contains("echo 'IP=127.0.0.241' >> ~/quorvin/Quorvin.ini"));
    EXPECT_TRUE(common.contains("export QUORVIN_HOME=~/quorvin"));
}

// Without the Rigbench demo, the Wardrun demo registers the door station as
// that demo does.
TEST(ReadmeDemos, TheWardrunDemoSaysHowTheDoorStationIsRegistered)
{
    const TReadmeDemos r = ReadDemos();
    const QString step = "IP Node Config: tick 127.0.0.30, choose the model QV-R10, name it \"Gate\"";
    EXPECT_TRUE(r.Own("Rigbench").contains(step + " and press Save"));
    EXPECT_TRUE(r.Own("Wardrun").contains("Without that demo, start `build/bin/rigbench`"))
        << r.Own("Wardrun").toStdString();
    EXPECT_TRUE(r.Own("Wardrun").contains(step + ", press Save"));
}

// Keyloft's Add shows once the search has ended.
TEST(ReadmeDemos, TheKeyloftDemoSaysWhenAddShows)
{
    EXPECT_TRUE(ReadDemos().Own("Keyloft").contains("Add shows once the search has ended"));
}

// The address change of a network controller: in a namespace with the echo
// answers off, where every 127.x address would answer its ping.
TEST(ReadmeDemos, TheNetworkControllerDemoRunsInANamespaceWithoutEchoAnswers)
{
    const TReadmeDemos r = ReadDemos();
    ASSERT_TRUE(r.Titles.contains("Network controllers")) << r.Titles.join('|').toStdString();
    const QString nc = r.Own("Network controllers");
    EXPECT_TRUE(nc.contains("unshare -rn sh -c 'ip link set lo up && sysctl -q -w "
                            "net.ipv4.icmp_echo_ignore_all=1 && exec sh'"))
        << nc.toStdString();
    EXPECT_TRUE(nc.contains(QLatin1Char('"') + APP_DM_Tip_IPUsedByOther + QLatin1Char('"')));
    EXPECT_TRUE(nc.contains(QLatin1Char('"') + APP_DM_Tip_X470ConfigSucc + QLatin1Char('"')));
}
