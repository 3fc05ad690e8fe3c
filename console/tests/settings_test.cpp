// The console's keys of "Quorvin.ini" and its folders, in a temporary home.
#include "apppaths.h"
#include "quorvinini.h"
#include "sysipconfig.h"
#include "testprint.h"
#include "wardrunsettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// Points the program, configuration and data folders at a temporary home, then drives the settings
// through real files there. Tests write Quorvin.ini byte for byte, load it into a
// TWardrunSettings, save it and look at the raw lines again, so both the values and the layout of
// the file are checked. The two system addresses live outside the struct and are shared by the
// whole process, as are the environment variables, so a test that depends on them sets them
// itself.
class ConsoleSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        Root = FTemp.path() + "/";
        // Only the program folder is made; the data folder stays absent so that a test can watch
        // it appear on first use.
        QDir().mkpath(Root + "program");
        // The variables come before InitAppPaths, so that the paths it works out lie in the
        // temporary home.
        qputenv("QUORVIN_HOME", (Root + "program").toUtf8());
        qputenv("XDG_CONFIG_HOME", (Root + "config").toUtf8());
        qputenv("XDG_DATA_HOME", (Root + "data").toUtf8());
        InitAppPaths();
    }
    void WriteIni(const QByteArray &text)
    {
        // Opening with WriteOnly empties the file first, so each call replaces the whole text; f
        // closes, and so flushes, on leaving the function.
        QFile f(Root + "program/Quorvin.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QStringList IniLines()
    {
        QFile f(Root + "program/Quorvin.ini");
        // An ASSERT cannot stand in a function that returns a value, hence EXPECT.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // Splitting at CR LF also checks the line ends: a line closed by LF alone would merge with
        // the next and shift the indexes the tests use.
        return QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }
    QTemporaryDir FTemp;
    QString Root;
};

TEST_F(ConsoleSettingsTest, WithoutAFileTheStartValuesHold)
{
    TWardrunSettings s;
    // False reports the missing file; the struct is still usable, with its start values.
    EXPECT_FALSE(LoadWardrunSettingFile(s));
    EXPECT_EQ(s.DefChannelNum, 6);
    EXPECT_EQ(s.MaxCallTime, 90);
    EXPECT_EQ(s.MaxMonitorTime, 1200);
    EXPECT_EQ(s.VideoType, "PAL");
    EXPECT_EQ(s.VideoSize, QSize(720, 576));
    // The shown picture is a little smaller than the PAL frame: 16 less in width and 4 less in
    // height. For NTSC, in the next test, it is 30 and 4.
    EXPECT_EQ(s.DisplaySize, QSize(704, 572));
    EXPECT_EQ(s.HSComPort, 1);
    EXPECT_TRUE(s.OSD_DispTime);
    EXPECT_FALSE(s.UseHS);
}

TEST_F(ConsoleSettingsTest, KeysRoundTripAndForeignLinesStay)
{
    // Mixes well-formed keys with awkward ones: a flag spelled as a word, an empty folder, a
    // number that is none, a comment and an unknown key. The order matters, as the lines are
    // looked up by position after the save.
    WriteIni("Language=FRA\r\n"
             "; a note of the installer\r\n"
             "OSD_DispTime=true\r\n"
             "OSD_DispName=0\r\n"
             "Foreign=keep me\r\n"
             "Record_Path=/srv/records\r\n"
             "Capture_Path=\r\n"
             "VideoType=NTSC\r\n"
             "MaxCallTime=abc\r\n"
             "DefChannelNum=12\r\n"
             "DefMonitorDS3=DEV0000042\r\n"
             "UseHS=1\r\n"
             "CamIP=127.0.0.77\r\n");
    TWardrunSettings s;
    ASSERT_TRUE(LoadWardrunSettingFile(s));
    EXPECT_FALSE(s.OSD_DispTime) << "a flag is on only for 1";
    EXPECT_FALSE(s.OSD_DispName);
    EXPECT_TRUE(s.OSD_ShowIP) << "a missing key keeps its value";
    // The closing slash is added on loading, so file names can be appended directly.
    EXPECT_EQ(s.Record_Path, "/srv/records/");
    EXPECT_EQ(s.Capture_Path, ".\\Record\\") << "an empty folder keeps its value";
    // The file names no size: both sizes follow from VideoType.
    EXPECT_EQ(s.VideoSize, QSize(720, 480));
    EXPECT_EQ(s.DisplaySize, QSize(690, 476));
    // "abc" is no number, so the start value of 90 stays.
    EXPECT_EQ(s.MaxCallTime, 90);
    EXPECT_EQ(s.DefChannelNum, 12);
    // The key's number counts from 1, so DefMonitorDS3 fills element 2.
    EXPECT_EQ(s.DefMonitorDS[2], "DEV0000042");
    EXPECT_TRUE(s.UseHS);
    EXPECT_EQ(SysCamIP(), "127.0.0.77");

    s.MaxCallTime = 45;
    s.OSD_DispName = true;
    s.HSRingVolume = 3;
    s.HSAlarmRingIndex = 9;  // for the running program only
    ASSERT_TRUE(SaveWardrunSettingFile(s));
    const QStringList lines = IniLines();
    EXPECT_EQ(lines.at(0), "Language=FRA");
    EXPECT_EQ(lines.at(1), "; a note of the installer");
    // The word "true" was read as off, and the save writes that reading back as 0.
    EXPECT_EQ(lines.at(2), "OSD_DispTime=0");
    EXPECT_EQ(lines.at(3), "OSD_DispName=1");
    EXPECT_EQ(lines.at(4), "Foreign=keep me");
    EXPECT_EQ(lines.at(8), "MaxCallTime=45");
    // This key was not in the file before, so the save has to add it; its position is left open.
    EXPECT_TRUE(lines.contains("HSRingVolume=3"));
    EXPECT_TRUE(lines.filter("HSAlarm").isEmpty());
    // A changed key is rewritten in its place, not added a second time at the end.
    EXPECT_EQ(lines.filter("MaxCallTime=").size(), 1);

    TWardrunSettings again;
    ASSERT_TRUE(LoadWardrunSettingFile(again));
    EXPECT_EQ(again.MaxCallTime, 45);
    EXPECT_EQ(again.HSRingVolume, 3);
    EXPECT_EQ(again.Record_Path, s.Record_Path);
    EXPECT_EQ(again.Capture_Path, s.Capture_Path);
    EXPECT_EQ(again.DefMonitorDS, s.DefMonitorDS);
    EXPECT_EQ(again.VideoType, "NTSC");
}

TEST_F(ConsoleSettingsTest, PathsAndAddressesWrittenWithoutAValueTakeTheirDefaults)
{
    WriteIni("OSD_DispTime=1\r\n"
             "Capture_Path=\r\n"
             "Record_Path=   \r\n"
             "Alarm_SoundFile=\r\n"
             "IP=\r\n"
             "CamIP=\r\n");
    SetSysIP("127.0.0.241");
    SetSysCamIP("127.0.0.77");
    TWardrunSettings s;
    // These differ from the defaults on purpose, as do the addresses above: a key present without
    // a value, or with blanks alone, must reset the setting, and start values equal to the
    // defaults could not show that.
    s.Capture_Path = "/srv/caps/";
    s.Record_Path = "/srv/records/";
    s.Alarm_SoundFile = "/srv/bell.wav";
    ASSERT_TRUE(LoadWardrunSettingFile(s));
    const TWardrunSettings defaults;
    EXPECT_EQ(s.Capture_Path, defaults.Capture_Path);
    EXPECT_EQ(s.Record_Path, defaults.Record_Path);
    EXPECT_EQ(s.Alarm_SoundFile, defaults.Alarm_SoundFile);
    EXPECT_EQ(SysIP(), kDefaultSysIP);
    EXPECT_EQ(SysCamIP(), kDefaultSysIP);
}

TEST_F(ConsoleSettingsTest, FoldersLieUnderTheUserDataFolderAndAreMadeOnFirstUse)
{
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", (Root + "home").toUtf8());
    // An empty or relative XDG_DATA_HOME does not count, and the folder is then derived from HOME.
    for (const char *base : {"", "relative/data"}) {
        qputenv("XDG_DATA_HOME", base);
        EXPECT_EQ(UserDataDir(), Root + "home/.local/share/quorvin/") << base;
    }
    // HOME belongs to the whole process, so it is put back before anything else runs.
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", (Root + "data").toUtf8());
    const QString data = Root + "data/quorvin/";
    EXPECT_EQ(UserDataDir(), data);
    TWardrunSettings s;
    EXPECT_EQ(s.AbsoluteRecordPath(), data + "Record/");
    EXPECT_EQ(s.AbsoluteCapturePath(), data + "Record/");
    // Asking for the path creates nothing; EnsureRecordFolder does.
    EXPECT_FALSE(QFileInfo::exists(data + "Record"));
    EXPECT_TRUE(s.EnsureRecordFolder());
    EXPECT_TRUE(QFileInfo(data + "Record").isDir());

    s.Capture_Path = "Pictures\\Snaps";
    // A relative folder is placed under the data folder, its backslash becomes a slash and a
    // closing slash is added. An absolute one, as below, stays where it is.
    EXPECT_EQ(s.AbsoluteCapturePath(), data + "Pictures/Snaps/");
    s.Capture_Path = Root + "elsewhere/caps/";
    EXPECT_TRUE(s.EnsureCaptureFolder());
    EXPECT_TRUE(QFileInfo(Root + "elsewhere/caps").isDir());
    EXPECT_EQ(s.AbsoluteCapturePath(), Root + "elsewhere/caps/");

    // A folder that cannot be made is reported, not raised.
    QFile blocker(Root + "file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    s.Record_Path = Root + "file/sub";
    EXPECT_FALSE(s.EnsureRecordFolder());

    // The alarm sound: the user's own copy first, else the program's.
    EXPECT_EQ(s.AbsoluteAlarmSoundFile(), Root + "program/Sound/Alarm.wav");
    QDir().mkpath(data + "Sound");
    // An empty file is enough, because the choice depends on the file being there and not on its
    // content.
    QFile own(data + "Sound/Alarm.wav");
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    EXPECT_EQ(s.AbsoluteAlarmSoundFile(), data + "Sound/Alarm.wav");
    // An absolute name skips that search, even though the user's own copy is still there.
    s.Alarm_SoundFile = "/usr/share/sounds/ring.wav";
    EXPECT_EQ(s.AbsoluteAlarmSoundFile(), "/usr/share/sounds/ring.wav");
}
