#include "testhelpers.h"

#include "languagestartup.h"
#include "logcapture.h"
#include "quorvinini.h"
#include "sysipconfig.h"

#include <QFileInfo>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST_F(LangTest, IniReadsNamesWithoutCaseAndOnlyOneIsTrue)
{
    WriteBytes(Home() + "Quorvin.ini",
               Utf16LE("AutoStart=1\r\nSound=true\r\nTrace=2\r\nBlank= 1\r\nlanguage=DEU\r\n"
                       "Language=FRA\r\n Port=5\r\nPort=7\r\n"));
    TNameValueFile ini;
    ASSERT_TRUE(LoadQuorvinIni(ini));
    EXPECT_EQ(ini.Encoding(), TTextEncoding::Utf16LE);
    EXPECT_TRUE(ini.ReadBool("autostart"));
    EXPECT_FALSE(ini.ReadBool("Sound", true));
    EXPECT_FALSE(ini.ReadBool("Trace"));
    EXPECT_FALSE(ini.ReadBool("Blank"));
    EXPECT_TRUE(ini.ReadBool("Missing", true));
    EXPECT_EQ(ini.ReadString("Language"), "DEU");  // the first line counts
    EXPECT_EQ(ini.ReadInteger("Port", -1), 7);     // " Port" is another name
    EXPECT_FALSE(TNameValueFile().Load(Home() + "none.ini"));
}

TEST_F(LangTest, LanguageSwitchRewritesOnlyTheLanguageLine)
{
    struct Case {
        const char *name, *code;
        QByteArray before, after;
    } cases[] = {
        {"utf8 crlf", "fra",
         "\xEF\xBB\xBF; settings\r\nIP=127.0.0.241\r\nLanguage=ENU\r\nlanguage=CHS\r\nX=caf\xC3\xA9\r\n",
         "\xEF\xBB\xBF; settings\r\nIP=127.0.0.241\r\nLanguage=FRA\r\nlanguage=CHS\r\nX=caf\xC3\xA9\r\n"},
        {"ansi lf, key spelt in lower case", "fra", "a=1\nlanguage=DEU\nb=caf\xE9\n",
         "a=1\nlanguage=FRA\nb=caf\xE9\n"},
        // The new language's code page cannot read the old one's é.
        {"ansi, to a language of another code page", "chs", "a=1\r\nb=caf\xE9\r\nLanguage=FRA\r\n",
         "a=1\r\nb=caf\xE9\r\nLanguage=CHS\r\n"},
        {"utf8 without mark", "fra", "Name=\xC3\x81rv\xC3\xADz \xE4\xB8\x81\r\nLanguage=ENU\r\n",
         "Name=\xC3\x81rv\xC3\xADz \xE4\xB8\x81\r\nLanguage=FRA\r\n"},
        {"mixed breaks, no Language line, no final break", "fra", "a=1\nb=2\r\nc=3",
         "a=1\nb=2\r\nc=3\nLanguage=FRA\n"},
        {"no Language line, no final break", "fra", "a=1\r\nb=2", "a=1\r\nb=2\r\nLanguage=FRA\r\n"},
        {"utf16 be", "fra", Utf16BE("IP=127.0.0.241\r\nLanguage=ENU\r\n"),
         Utf16BE("IP=127.0.0.241\r\nLanguage=FRA\r\n")},
        {"utf16 le, a lone surrogate", "fra",
         Utf16LE(QStringLiteral("Language=ENU\r\nX=")) + "\x00\xD8\r\x00\n\x00",
         Utf16LE(QStringLiteral("Language=FRA\r\nX=")) + "\x00\xD8\r\x00\n\x00"},
        // Half a unit at the end is no text: the new line stays in step.
        {"utf16 le cut short, no Language line", "fra", Utf16LE(QStringLiteral("a=1\r\nb=2")) + "\x41",
         Utf16LE(QStringLiteral("a=1\r\nb=2\r\nLanguage=FRA\r\n"))},
    };
    for (const Case &c : cases) {
        SetCurrLanguageIndex(0);
        WriteBytes(Home() + "Quorvin.ini", c.before);
        ASSERT_TRUE(SwitchProgramLanguage(c.code, {LoadAppLanguageStrings}, false)) << c.name;
        EXPECT_EQ(ReadBytes(Home() + "Quorvin.ini"), c.after) << c.name;
    }
    // Read back, the UTF-8 file without a mark is UTF-8.
    WriteBytes(Home() + "Quorvin.ini", "Name=\xC3\x81rv\xC3\xADz\r\n");
    TNameValueFile ini;
    ASSERT_TRUE(LoadQuorvinIni(ini));
    EXPECT_EQ(ini.ReadString("Name"), QString::fromUtf8("Árvíz"));
    QFile::remove(Home() + "Quorvin.ini");
    ASSERT_TRUE(WriteLanguageSetting("DEU"));
    EXPECT_EQ(ReadBytes(Home() + "Quorvin.ini"), QByteArray("\xEF\xBB\xBFLanguage=DEU\r\n"));
    EXPECT_FALSE(QDir(UserConfigDir()).exists());
}

TEST_F(LangTest, UnwritableProgramFolderWritesThePerUserFile)
{
    // A program folder that cannot take new files: here one that is gone.
    const QString gone = FHome.path() + "/gone";
    qputenv("QUORVIN_HOME", gone.toUtf8());
    ASSERT_TRUE(WriteLanguageSetting("RUS"));
    const QString user = UserConfigDir() + "Quorvin.ini";
    EXPECT_EQ(user, FHome.path() + "/xdg/quorvin/Quorvin.ini");
    EXPECT_EQ(QuorvinUserIniFileName(), user);
    EXPECT_EQ(ReadBytes(user), QByteArray("\xEF\xBB\xBFLanguage=RUS\r\n"));
    TNameValueFile ini;
    ASSERT_TRUE(LoadQuorvinIni(ini));
    EXPECT_EQ(ini.ReadString("Language"), "RUS");
    EXPECT_EQ(QFileInfo(UserConfigDir()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
}

namespace {
// Runs fn where the folder cannot be written: as a user without the right
// to it (root may write anywhere, so then a child process as "nobody"), or
// with the folder made read-only. The result is fn's.
bool WithReadOnlyFolder(const QString &folder, const QString &userConfig, const std::function<bool()> &fn)
{
    if (geteuid() != 0) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        const bool ok = fn();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return ok;
    }
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return false;
    // The writer may pass through the test folders and own its config folder.
    for (QString dir = QFileInfo(folder).absolutePath(); dir.startsWith(QDir::tempPath() + "/");
         dir = QFileInfo(dir).absolutePath())
        ::chmod(QFile::encodeName(dir).constData(), 0755);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QDir().mkpath(userConfig);
    if (::chown(QFile::encodeName(userConfig).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(2);
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

TEST_F(LangTest, ReadOnlyProgramFolderKeepsItsSettingsInView)
{
    const QString dir = FHome.path() + "/ro";
    ASSERT_TRUE(QDir().mkpath(dir));
    WriteBytes(dir + "/Quorvin.ini", "IP=127.0.0.241\r\nLanguage=ENU\r\n");
    qputenv("QUORVIN_HOME", dir.toUtf8());
    const QString xdg = FHome.path() + "/xdg";
    ASSERT_TRUE(WithReadOnlyFolder(dir, xdg, [] { return WriteLanguageSetting("FRA"); }));
    // The program folder's file is untouched; the per-user file holds only
    // what was written.
    EXPECT_EQ(ReadBytes(dir + "/Quorvin.ini"), QByteArray("IP=127.0.0.241\r\nLanguage=ENU\r\n"));
    EXPECT_EQ(ReadBytes(UserConfigDir() + "Quorvin.ini"), QByteArray("\xEF\xBB\xBFLanguage=FRA\r\n"));

    // The installer changes the program folder's file later: seen at once.
    WriteBytes(dir + "/Quorvin.ini", "IP=127.0.0.99\r\nLanguage=ENU\r\n");
    TNameValueFile ini;
    ASSERT_TRUE(LoadQuorvinIni(ini));
    EXPECT_EQ(ini.ReadString("IP"), "127.0.0.99");
    EXPECT_EQ(ini.ReadString("Language"), "FRA");  // the user's own choice wins

    // Writable again: the write goes to the program folder and the per-user
    // value, which would hide it, goes.
    ASSERT_TRUE(WriteLanguageSetting("DEU"));
    EXPECT_EQ(ReadBytes(dir + "/Quorvin.ini"), QByteArray("IP=127.0.0.99\r\nLanguage=DEU\r\n"));
    EXPECT_FALSE(QFileInfo::exists(UserConfigDir() + "Quorvin.ini"));
    ASSERT_TRUE(LoadQuorvinIni(ini));
    EXPECT_EQ(ini.ReadString("Language"), "DEU");
}

TEST_F(LangTest, ProgramPaths)
{
    const QString app = AppPath();
    EXPECT_EQ(app, QDir(FHome.path()).absolutePath() + "/");
    EXPECT_EQ(SoundPath(), app + "Sound/");
    EXPECT_EQ(AniPath(), app + "Ani/");
    const QString cwd = QDir::currentPath();
    struct Case {
        const char *in;
        QString file, folder;
    } cases[] = {
        {"Sound\\Ring.wav", app + "Sound/Ring.wav", app + "Sound/"},
        {".\\Record\\", app + "Record", app + "Record/"},
        {"Record", app + "Record", app},  // a folder without its final separator: the parent
        {"/var/rec/a.wav", "/var/rec/a.wav", "/var/rec/a.wav"},
        {"\\\\server\\share\\", "//server/share/", "//server/share/"},
        {"..\\up\\", QDir::cleanPath(app + "../up"), QDir::cleanPath(app + "../up") + "/"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetAbsoluteFileName(c.in), c.file) << c.in;
        EXPECT_EQ(GetAbsolutePath(c.in), c.folder) << c.in;
    }
    EXPECT_EQ(QDir::currentPath(), cwd);

    qputenv("QUORVIN_HOME", (FHome.path() + "\\sub\\").toUtf8());
    EXPECT_EQ(GetProgramDir(), QDir(FHome.path()).absolutePath() + "/sub/");
    qunsetenv("QUORVIN_HOME");
    EXPECT_TRUE(GetProgramDir().endsWith('/'));
    EXPECT_TRUE(QFileInfo(GetProgramDir()).isDir());
}

TEST_F(LangTest, PcAddressAndItsPrefixes)
{
    struct Case {
        const char *ip;
        bool accepted;
        const char *sysIP, *prefix2, *prefix3;
    } cases[] = {
        {"10.1.2.250", true, "10.1.2.250", "10.1", "10.1.2"},
        {"127.0.0.241", true, "127.0.0.241", "127.0", "127.0.0"},
        {"", false, "192.168.0.241", "192.168", "192.168.0"},
        {"300.1.1.1", false, "192.168.0.241", "192.168", "192.168.0"},
        {"10.1.2", false, "192.168.0.241", "192.168", "192.168.0"},
        {" 10.1.2.3", false, "192.168.0.241", "192.168", "192.168.0"},
    };
    for (const Case &c : cases) {
        QString msg;
        EXPECT_EQ(SetSysIP(QString::fromLatin1(c.ip), &msg), c.accepted) << c.ip;
        EXPECT_EQ(msg.isEmpty(), c.accepted) << c.ip;
        EXPECT_EQ(SysIP(), c.sysIP) << c.ip;
        EXPECT_EQ(GetSysIPPrefix2(), c.prefix2) << c.ip;
        EXPECT_EQ(GetSysIPPrefix3(), c.prefix3) << c.ip;
    }

    WriteBytes(Home() + "Quorvin.ini", "Language=ENU\r\nIP=127.0.0.241\r\n");
    TNameValueFile ini;
    ASSERT_TRUE(LoadQuorvinIni(ini));
    EXPECT_TRUE(LoadSysIPSetting(ini));
    EXPECT_EQ(SysIP(), "127.0.0.241");
    WriteBytes(Home() + "Quorvin.ini", "Language=ENU\r\n");
    ASSERT_TRUE(LoadQuorvinIni(ini));
    QString msg;
    EXPECT_FALSE(LoadSysIPSetting(ini, &msg));
    EXPECT_EQ(SysIP(), "192.168.0.241");
    EXPECT_TRUE(msg.contains("192.168.0.241")) << qPrintable(msg);
    EXPECT_EQ(SysCamIP(), "192.168.0.241");
}

// A settings file saved as UTF-16 with its mark is read by the mark, and a
// language switch writes it back so; one that holds no setting the program
// knows (other bytes, or UTF-16 without its mark, which reads as nothing)
// is read as it is, with a warning that names it.
TEST_F(LangTest, AnIniIsReadByItsMarkAndOneOfNothingKnownIsWarnedAbout)
{
    const QString file = Home() + "Quorvin.ini";
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    const QString text = QStringLiteral("IP=127.0.0.9\r\nLanguage=DEU\r\n");
    const struct {
        const char *Name;
        QByteArray Bytes;
        bool Known;
    } cases[] = {
        {"UTF-16 LE with its mark", Utf16LE(text), true},
        {"UTF-16 BE with its mark", Utf16BE(text), true},
        {"random bytes", noise, false},
        {"UTF-16 without its mark", Utf16LE(text).mid(2), false},
        {"names of no program", "Colour=blue\r\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(file, c.Bytes);
        TLogCapture log("quorvin.lang");
        TNameValueFile ini;
        ASSERT_TRUE(LoadQuorvinIni(ini));
        EXPECT_EQ(log.Count(file + " holds no setting the program knows"), c.Known ? 0 : 1);
        EXPECT_EQ(ini.ReadString("IP"), c.Known ? "127.0.0.9" : "");
        if (!c.Known)
            continue;
        EXPECT_EQ(ini.ReadString("Language"), "DEU");
        ASSERT_TRUE(WriteLanguageSetting("FRA"));
        const QByteArray mark = c.Bytes.left(2);
        EXPECT_EQ(ReadBytes(file), mark == Utf16LE("").left(2) ? Utf16LE("IP=127.0.0.9\r\nLanguage=FRA\r\n")
                                                               : Utf16BE("IP=127.0.0.9\r\nLanguage=FRA\r\n"));
    }
    // A name a program adds is one it knows.
    WriteBytes(file, "Colour=blue\r\n");
    AddKnownSettingNames({QStringLiteral("Colour")});
    TLogCapture log("quorvin.lang");
    TNameValueFile ini;
    ASSERT_TRUE(LoadQuorvinIni(ini));
    EXPECT_EQ(log.Count("holds no setting"), 0);
    EXPECT_TRUE(KnownSettingNames().contains("Colour"));
}

TEST_F(LangTest, AnIniThatIsNoFileOrTooLargeIsRefusedAndNeverReplaced)
{
    const QString file = Home() + "Quorvin.ini";
    const QByteArray good = "IP=127.0.0.241\r\nLanguage=DEU\r\n";
    const QByteArray big = "IP=10.9.9.9\r\n" + QByteArray(kMaxTextFileBytes, ';') + "\r\n";
    const struct {
        const char *Name;
        std::function<void()> Make;
    } cases[] = {
        {"/dev/zero through a link", [&] { QFile::link("/dev/zero", file); }},
        {"larger than a settings file can be", [&] { WriteBytes(file, big); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(file, good);
        TNameValueFile ini;
        ASSERT_TRUE(LoadQuorvinIni(ini));
        QFile::remove(file);
        c.Make();
        TLogCapture log("quorvin.lang");
        // The settings read before stay.
        EXPECT_FALSE(ini.Load(file));
        EXPECT_TRUE(ini.Refused());
        EXPECT_EQ(ini.ReadString("IP"), "127.0.0.241");
        TNameValueFile now;
        EXPECT_FALSE(LoadQuorvinIni(now));
        EXPECT_FALSE(now.HasName("IP"));
        // A write would lose what it could not read: none is made.
        EXPECT_FALSE(WriteLanguageSetting("FRA"));
        EXPECT_EQ(QFileInfo(file).isSymLink(), QByteArray(c.Name).startsWith("/dev"));
        if (!QFileInfo(file).isSymLink()) {
            EXPECT_EQ(ReadBytes(file), big);
        }
        EXPECT_GE(log.Count(file + " not read"), 3);
        QFile::remove(file);
    }
}
