// The console program: its settings file at start, the login right, the
// start-up against the device simulator on both engines (a second console
// refused), the tile panes of the main window, the settings window and the
// password prompt, and the popups.
#include "wardruntestdb.h"
#include "appmessage.h"
#include "apppaths.h"
#include "autologin.h"
#include "bmpbutton.h"
#include "console_strings.h"
#include "call_device.h"
#include "devsim.h"
#include "droptrace.h"
#include "dmschema.h"
#include "dwschema.h"
#include "framework_strings.h"
#include "langstrings.h"
#include "language.h"
#include "localip.h"
#include "logcapture.h"
#include "myapplication.h"
#include "mycaptionpanel.h"
#include "mylist.h"
#include "placeholders.h"
#include "quorvinini.h"
#include "sysipconfig.h"
#include "sysuser.h"
#include "udpflood.h"
#include "udptransfer.h"
#include "waituntil.h"
#include "wardrundataparse.h"
#include "wardrunmainform.h"
#include "wardrunmonitorframe.h"
#include "wardrunrecords.h"
#include "wardrunbiz.h"
#include "wardruntalkform.h"
#include "wardruninputkbform.h"
#include "wardrunmessageform.h"
#include "wardrunoptions.h"
#include "wardrunpopups.h"
#include "wardrunschema.h"
#include "wardrunsettingform.h"
#include "wardruntraceform.h"
#include "wardrunalarmview.h"
#include "wardrunsettings.h"
#include "wardrunstartup.h"
#include "wardrunwindowservices.h"
#include "testhome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace std::chrono_literals;

#include <sys/stat.h>

#include <cstdio>
#include <future>
#include <limits>

namespace {

// The address the test process takes as the PC. Its last number, 241, lies in the 241-246 range
// that the machine-address message demands, so a start with it raises no address box. Two tests
// write the same address literally into Quorvin.ini, so a change here has to be made there too.
constexpr const char *kPcIP = "127.0.0.241";
// Each simulated device has a loopback address of its own, so several of them and the console can
// hold the same port numbers side by side on one machine.
constexpr const char *kGateIP = "127.0.0.31";
constexpr const char *kMonitorIP = "127.0.0.30";

// A fresh home for each test (TTestHome), with the console's settings and
// options as a new process has them.
class TConsoleHome : public TTestHome {
public:
    // The name is appended without a separator, so ProgramDir() has to end in one.
    QString Ini() const { return ProgramDir() + "Quorvin.ini"; }
    // A fatal assertion leaves just this helper. The calling test goes on, with the failure
    // recorded.
    void WriteIni(const QByteArray &text) const { ASSERT_TRUE(WriteProgramFile("Quorvin.ini", text)); }
    // Returns the lines of the settings file without blank ones, so an index counts non-empty
    // lines. The open is checked with EXPECT because a fatal assertion cannot be used in a
    // function that returns a value; a file that cannot be opened therefore gives an empty list,
    // which callers test before they use first().
    QStringList IniLines() const
    {
        QFile f(Ini());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // A byte order mark would stick to the first key and make it compare unequal; both line
        // endings are accepted as separators.
        return QString::fromUtf8(f.readAll())
            .remove(QChar(0xFEFF))
            .split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    }

private:
    // A member is built after the base class and destroyed before it, so the fresh settings and
    // options live wholly inside the test's home folder.
    TWardrunWindowServicesScope FFresh;
};

}  // namespace

// ---- settings file and the login right (no database)

TEST(WardrunStartupTest, AFreshSettingsFileGetsTheDefaultsAndKeepsAForeignLine)
{
    // The home has to stand before the settings are loaded, because the load reads and writes
    // Quorvin.ini in the program folder it provides.
    TConsoleHome home;
    home.WriteIni("ForeignProgramKey=42\r\n");
    LoadWardrunSetting();
    const QStringList lines = home.IniLines();
    // Calling first() on an empty list is undefined, so an empty file ends the test here.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "ForeignProgramKey=42");
    // The list is searched for whole lines, so "DefChannelNum=6" would not be satisfied by a line
    // such as "DefChannelNum=60".
    for (const char *want :
         {"Language=ENU", "Big5ShortMessage=0", "OSD_DispTime=1", "IP=192.168.0.241",
          "Capture_Path=.\\Record\\", "VideoType=PAL", "DefChannelLayout=1", "DefChannelNum=6",
          "MaxCallTime=90", "MaxMonitorTime=1200", "HSComPort=1", "ExitPasswordCtrl=0"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(want))) << want;
    EXPECT_EQ(lines.indexOf("Language=ENU"), 1) << "the console's first key follows the foreign line";

    // A second start reads what the first wrote and rewrites nothing.
    home.WriteIni("ForeignProgramKey=42\r\nOSD_DispTime=0\r\nDefChannelNum=12\r\n");
    // The file now already holds two of the console's keys, with values that differ from the
    // defaults checked above (0 instead of 1, 12 instead of 6), so the expectations pass only if
    // the values are really read. Still three lines afterwards means that the keys it lacks were
    // not added.
    LoadWardrunSetting();
    EXPECT_FALSE(WardrunSettings().OSD_DispTime);
    EXPECT_EQ(WardrunSettings().DefChannelNum, 12);
    EXPECT_EQ(home.IniLines().size(), 3);
}

TEST(WardrunStartupTest, OnlyOneConsolePerUser)
{
    TConsoleHome home;
    // The returned object is the lock: it is held as long as the object lives, and a null result
    // means that somebody else holds it. The refusal also works inside one process, which is what
    // lets a single test play both consoles.
    auto first = TakeWardrunInstanceLock();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TakeWardrunInstanceLock(), nullptr);
    first.reset();
    // The lock taken here is a temporary that dies at the end of the statement, so the test leaves
    // nothing locked.
    EXPECT_NE(TakeWardrunInstanceLock(), nullptr) << "free again once the first console ends";
}

TEST(WardrunStartupTest, TheConsoleRightIsTheFourthCharacter)
{
    EXPECT_TRUE(HasWardrunRight("0001"));
    // Padding gives a 200-character string that starts with "1111", so position four is "1"; the
    // next line differs in that one character and must be refused although the three before it are
    // set.
    EXPECT_TRUE(HasWardrunRight(QString("1111").leftJustified(200, '0')));
    EXPECT_FALSE(HasWardrunRight(QString("1110").leftJustified(200, '0')));
    // With three characters there is no fourth to look at; a short or empty string counts as no
    // right.
    EXPECT_FALSE(HasWardrunRight("111"));
    EXPECT_FALSE(HasWardrunRight(""));
}

TEST(WardrunStartupTest, TheAddressCheckCountsTheLoopbackSettingAsTheMachinesOwn)
{
    using F = TLocalIPCheck::TFault;
    // Each row gives the machine's addresses and the setting, then the expected verdict. An empty
    // interface list stands for a machine with nothing but its loopback up.
    const struct {
        QStringList Interfaces;  // up, not the loopback
        const char *Setting;
        bool Ok;
        F Fault;
        const char *Proposal;
    } cases[] = {
        {{"192.168.0.241"}, "192.168.0.241", true, F::None, ""},
        // The loopback interface answers all of 127.0.0.0/8.
        {{}, "127.0.0.241", true, F::None, ""},
        {{"10.1.2.3"}, " 127.0.0.246", true, F::None, ""},
        {{}, "127.0.0.5", false, F::MachineIP, ""},
        {{"192.168.0.242"}, "127.0.0.5", false, F::IPSetting, ""},
        // Interface addresses as before: the setting must be one of them.
        {{}, "10.99.0.241", false, F::MachineIP, ""},
        {{"10.0.0.7"}, "10.0.0.7", false, F::MachineIP, ""},
        {{"192.168.0.242"}, "10.99.0.241", false, F::IPSetting, "192.168.0.242"},
        {{"10.0.0.241", "192.168.0.5"}, "10.99.0.241", false, F::IPSetting, "192.168.0.5"},
        {{"10.0.0.7", "10.0.0.241"}, "10.0.0.7", false, F::IPSetting, ""},
    };
    for (const auto &c : cases) {
        const TLocalIPCheck r = CheckLocalIPs(c.Interfaces, QLatin1String(c.Setting));
        EXPECT_EQ(r.Ok, c.Ok) << c.Setting << " on " << c.Interfaces.join(',').toStdString();
        EXPECT_EQ(r.Fault, c.Fault) << c.Setting << " on " << c.Interfaces.join(',').toStdString();
        EXPECT_EQ(r.Proposal, QLatin1String(c.Proposal)) << c.Setting;
    }
}

TEST(WardrunStartupTest, TheStorageCheckNamesEachFolderThatCannotBeMadeAndAFullDisk)
{
    TConsoleHome home;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file that later serves as the parent of a folder. Making a folder below a file fails
    // for every user, root included, which a folder without write permission would not guarantee.
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TWardrunSettings s;
    s.Record_Path = dir.filePath("rec");
    s.Capture_Path = dir.filePath("cap");
    // The second argument is the free space demanded of the disk; 0 is met by any disk with a
    // usable record folder, so just the folders are judged here.
    EXPECT_EQ(WardrunStorageFaults(s, 0), QStringList());
    EXPECT_TRUE(QFileInfo(dir.filePath("rec")).isDir()) << "the folders are made";
    EXPECT_TRUE(QFileInfo(dir.filePath("cap")).isDir());
    // No disk has this much free, so the disk fault is certain. It being the only entry also shows
    // that folders which exist already are no fault.
    EXPECT_EQ(WardrunStorageFaults(s, std::numeric_limits<qint64>::max()),
              QStringList{APP_Wardrun_Tip_DiskWillFull});
    // A folder under a file cannot be made.
    s.Capture_Path = dir.filePath("file/cap");
    EXPECT_EQ(WardrunStorageFaults(s, 0), QStringList{APP_Wardrun_Tip_CapturePathError});
    // With both folders impossible the disk fault appears even though no space is demanded. The
    // lists are compared in order: record folder, capture folder, disk.
    s.Record_Path = dir.filePath("file/rec");
    EXPECT_EQ(WardrunStorageFaults(s, 0),
              (QStringList{APP_Wardrun_Tip_RecordPathError, APP_Wardrun_Tip_CapturePathError,
                           APP_Wardrun_Tip_DiskWillFull}))
        << "no record folder, no disk to record on";
}

TEST(WardrunStartupTest, TheCameraProbeAsksTheCameraOnlyWhenCallsUseIt)
{
    TConsoleHome home;
    TTransferSettings pc;
    pc.BindIP = kPcIP;
    // With 0 the system hands out free ports, so this test does not collide with a program that
    // holds the regular ones.
    pc.CommandPort = pc.OnlinePort = pc.ConfigPort = 0;  // the system's choice
    InitUDPCmdTransfer(pc);
    ASSERT_TRUE(UDPCmdTransfer().Start()) << UDPCmdTransfer().LastError().toStdString();
    TSimDevice::TConfig at;
    at.IP = "127.0.0.60";
    // The ports are read back after Start(), because before it they are still 0 and the simulated
    // camera would send its answers nowhere.
    at.PcCommandPort = UDPCmdTransfer().Settings().CommandPort;
    at.PcOnlinePort = UDPCmdTransfer().Settings().OnlinePort;
    // Held by pointer so that the camera can be switched off in the middle of the test by
    // destroying it.
    auto camera = std::make_unique<TSimDevice>(at);
    ASSERT_TRUE(camera->Start());
    // The camera address is a process-wide value that the probe looks up itself; the last line of
    // the test puts the default back for the tests after this one.
    ASSERT_TRUE(SetSysCamIP(camera->IP()));
    TWardrunSettings s;
    s.IMCallUseIPCamera = s.GLCallUseIPCamera = false;
    EXPECT_TRUE(WardrunCameraOnline(s));
    s.GLCallUseIPCamera = true;
    EXPECT_TRUE(WardrunCameraOnline(s));
    // From here nobody answers at the camera's address. Either flag alone must now make the probe
    // report it offline, and clearing both must make it report online again.
    camera.reset();
    EXPECT_FALSE(WardrunCameraOnline(s));
    s.GLCallUseIPCamera = false;
    s.IMCallUseIPCamera = true;
    EXPECT_FALSE(WardrunCameraOnline(s));
    s.IMCallUseIPCamera = false;
    EXPECT_TRUE(WardrunCameraOnline(s)) << "no call uses the camera: it is not asked";
    // The transport is shared by the whole process, so it is stopped before the next test sets it
    // up with other ports.
    UDPCmdTransfer().Stop();
    SetSysCamIP(QString::fromLatin1(kDefaultSysIP));
}

TEST(WardrunStartupTest, AutoStartEntryNamesTheAccountAndCarriesNoSecret)
{
    TConsoleHome home;
    ASSERT_TRUE(WriteAutoStart("guard"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(WardrunAutoStartPath()).constData(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries; 0600
    // is read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the account's entry is the user's alone";
    QFile f(WardrunAutoStartPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(f.readAll());
    // The account is written as the upper-case hex of its bytes: "guard" becomes 6775617264, so
    // the entry must hold "-A" "-U6775617264". The quotes belong to the match, which shows that
    // nothing follows the name inside that argument.
    EXPECT_TRUE(
        entry.contains("\"-A\" \"-U" + QString::fromLatin1(QByteArray("guard").toHex().toUpper()) + "\""))
        << entry.toStdString();
    // Writing the entry has also stored the machine credential that stands in for the password.
    // Removing the entry must take both away, as the two last expectations check.
    EXPECT_TRUE(CheckAutoLoginCredential("guard"));
    f.close();
    RemoveAutoStart();
    EXPECT_FALSE(QFile::exists(WardrunAutoStartPath()));
    EXPECT_FALSE(CheckAutoLoginCredential("guard"));
}

// ---- with a database, on both engines

class WardrunDbTest : public TAppDbTest {
protected:
    // The console reads tables that belong to other programs of the suite, so their schemas are
    // registered beside its own and the test database holds them all.
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        RegisterDMSchema(registry);
        RegisterDWSchema(registry);
        RegisterWardrunSchema(registry);
    }
    // The home comes first, so that whatever the base class does while it connects already sees
    // this test's own folders and settings.
    void SetUp() override
    {
        FHome = std::make_unique<TConsoleHome>();
        TAppDbTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that call. Without this
        // check the lines below would run with no database behind them.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The right string "0001" has its fourth character set, which is exactly the console right
        // and no other.
        AddUser("guard", "0001", "secret1");
        SetSysIP(kPcIP);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the database is let go while the home folder still exists.
        TAppDbTest::TearDown();
        FHome.reset();
    }
    std::unique_ptr<TConsoleHome> FHome;
};

TEST_P(WardrunDbTest, AnAccountWithoutTheConsoleRightIsRefused)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    ASSERT_TRUE(FApp->ConnectDB(Db().Server, Db().Database));
    // Login() compares the account with this right, so it has to be set before the first attempt.
    FApp->LoginRightID = WardrunLoginRightID;
    EXPECT_FALSE(FApp->Login("card", "secret1"));
    // The whole list is compared, so the refusal must raise this one box and nothing else.
    EXPECT_EQ(ui.BoxTexts(), QStringList{APP_Tip_NoRightEnter});
    // The same application object can be used again after a refusal: the connection stays and a
    // second account gets in.
    EXPECT_TRUE(FApp->Login("guard", "secret1"));
}

TEST_P(WardrunDbTest, TheSettingsWindowStoresWhatIsEditedAndThePromptRefusesAWrongPassword)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TWardrunOption options(&Conn());
    options.CheckAndCreateTable();
    // The folders and the sound file are made beforehand so that the OK button has nothing to
    // object to but the mistakes put in on purpose below.
    QDir().mkpath(GetWardrunAbsolutePath(WardrunSettings().Capture_Path));
    QDir().mkpath(GetWardrunAbsolutePath(WardrunSettings().Record_Path));
    QDir().mkpath(AppPath() + "Sound");
    QFile sound(WardrunSettings().AbsoluteAlarmSoundFile());
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly)) << sound.fileName().toStdString();
    sound.close();
    // Gates 2 and 3 share one address on purpose, for the refusal of two monitors with the same
    // IP. In the pickers entry 0 means no station, so entry 1 is Gate 1, entry 2 is Gate 2 and
    // entry 3 is Gate 3.
    const QList<TWardrunDSChoice> stations{{"DS00000001", "Gate 1 (A001)", "127.0.0.2"},
                                           {"DS00000002", "Gate 2 (A002)", "127.0.0.3"},
                                           {"DS00000003", "Gate 3 (A003)", "127.0.0.3"}};
    {
        // The form lives in a block of its own, so the checks after it read the stored settings
        // and the table, not values still held by its widgets.
        TWardrunSettingForm form(&options, stations, {kPcIP});
        EXPECT_FALSE(form.Chk_Big5ShortMessage->isVisibleTo(&form)) << "only for CHT";
        // The blank before 242 is deliberate: it must be taken out before the address is stored.
        form.Edit_IP->setCurrentText("127.0.0. 242");
        form.Edit_MaxCallTime->setValue(120);
        form.CB_VideoType->setCurrentIndex(1);
        form.Edit_RegionName[2]->setText("Garage");
        // 4:3, no maximum channels, 4 chosen: pickers 5..12 disabled.
        form.Edit_DefChannelLayout->setCurrentIndex(0);
        // Allowing the maximum adds 9 to the 4:3 counts, which makes the list 1, 4, 9 and entry 2
        // the 9. Withdrawing it takes the 9 away while it is chosen, so the choice has to move to
        // a count that still exists.
        form.Chk_EnableMaxChannel->setChecked(true);
        form.Edit_DefChannelNum->setCurrentIndex(2);
        EXPECT_EQ(form.Edit_DefChannelNum->currentText(), "9");
        form.Chk_EnableMaxChannel->setChecked(false);
        EXPECT_EQ(form.Edit_DefChannelNum->currentText(), "4") << "the removed 9 moves to 4";
        // The pickers are counted from 0: with four channels numbers 0 to 3 can be used and number
        // 4 is the first one disabled.
        EXPECT_TRUE(form.Edit_SMonitor[3]->isEnabled());
        EXPECT_FALSE(form.Edit_SMonitor[4]->isEnabled());
        // Both pickers name Gate 1, which sets up the first refusal.
        form.Edit_SMonitor[0]->setCurrentIndex(1);
        form.Edit_SMonitor[1]->setCurrentIndex(1);
        form.Chk_SettingPasswordControl->setChecked(true);
        form.Edit_SettingPass->setText("Guard9");
        form.Edit_SettingPassConfirm->setText("Guard9");

        // Refusals first, each with its box; the window stays open.
        form.Btn_OKClick();
        EXPECT_EQ(ui.BoxTexts().last(), FillPlaceholders(APP_Wardrun_Tip_SMonitorExist, {"Gate 1 (A001)"}));
        // Now the three pickers name three different stations, so the duplicate check passes and
        // the address check is reached: Gate 2 and Gate 3 are both 127.0.0.3.
        form.Edit_SMonitor[1]->setCurrentIndex(2);
        form.Edit_SMonitor[2]->setCurrentIndex(3);
        form.Btn_OKClick();
        EXPECT_EQ(ui.BoxTexts().last(),
                  FillPlaceholders(APP_Wardrun_Tip_SMonitorSameIP, {"Gate 2 (A002)", "Gate 3 (A003)"}));
        // Taking Gate 3 out clears the address clash, so the next refusal can only come from the
        // emptied region name.
        form.Edit_SMonitor[2]->setCurrentIndex(0);
        form.Edit_RegionName[5]->clear();
        form.Btn_OKClick();
        EXPECT_EQ(ui.BoxTexts().last(),
                  APP_Wardrun_Tip_InputRegionName + ": " + form.Label_RegionName[5]->text());
        form.Edit_RegionName[5]->setText("Hall");
        // The confirmation differs from the password in the case of one letter, which must count
        // as different.
        form.Edit_SettingPassConfirm->setText("guard9");
        form.Btn_OKClick();
        EXPECT_EQ(ui.BoxTexts().last(), App_Wardrun_Tip_SettingPasswordError);
        form.Edit_SettingPassConfirm->setText("Guard9");
        // Success shows itself by silence, so the number of boxes is noted first and must not have
        // grown after OK.
        const int boxes = ui.Boxes.size();
        form.Btn_OKClick();
        EXPECT_EQ(ui.Boxes.size(), boxes) << ui.BoxTexts().last().toStdString();
        EXPECT_EQ(form.result(), int(QDialog::Accepted));
    }
    const TWardrunSettings &s = WardrunSettings();
    EXPECT_EQ(SysIP(), "127.0.0.242") << "stored without the blank";
    EXPECT_EQ(s.MaxCallTime, 120);
    EXPECT_EQ(s.VideoType, "NTSC");
    EXPECT_EQ(s.DefChannelLayout, 0);
    EXPECT_EQ(s.DefChannelNum, 4);
    EXPECT_EQ(s.DefMonitorDS[0], "DS00000001");
    EXPECT_EQ(s.DefMonitorDS[1], "DS00000002");
    // Picker 5 was disabled with four channels, and its entry is stored empty.
    EXPECT_TRUE(s.DefMonitorDS[4].isEmpty());

    // The options reached the table; the password only as its hash.
    TWardrunOptionValues stored;
    // Loaded from the table into a fresh object, so the values cannot be leftovers of the form.
    LoadWardrunOptions(options, stored);
    EXPECT_EQ(stored.AlarmRegionName[2], "Garage");
    EXPECT_TRUE(stored.SettingPasswordCtrl);
    // A search instead of a comparison, so the typed password may not appear even as a part of the
    // stored value.
    EXPECT_FALSE(stored.SettingPassword.contains("Guard9"));

    // The prompt: a wrong password (letter case included) keeps it open.
    TWardrunPasswordForm prompt(
        [&](const QString &typed) { return CheckSettingPassword(options, typed, stored); });
    // Emptied so that the list compared after the loop holds the prompt's boxes alone: one for
    // each of the three wrong entries, the empty one included.
    ui.Boxes.clear();
    for (const char *wrong : {"guard9", "Guard", ""}) {
        prompt.Edit_Password->setText(wrong);
        prompt.Btn_OKClick();
        // Rejected is also the result a dialog has before it is closed, so this shows that the
        // wrong entry was not accepted; the repeated use of the same prompt shows that it can go
        // on.
        EXPECT_EQ(prompt.result(), int(QDialog::Rejected)) << wrong;
    }
    EXPECT_EQ(ui.BoxTexts(), QStringList(3, App_Wardrun_Tip_InvalidPassword));
    prompt.Edit_Password->setText("Guard9");
    prompt.Btn_OKClick();
    EXPECT_EQ(prompt.result(), int(QDialog::Accepted));
}

// TEST_P only defines the bodies. This line makes them run, once for each database engine, with
// the engine in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, WardrunDbTest, QUORVIN_DB_ENGINES, DbEngineName);

// ---- the console as a guard starts it, on both engines

class WardrunProgramTest : public TWardrunProgramTest {};

TEST_P(WardrunProgramTest, StartsBesideARunningStationAndRefusesASecondConsole)
{
    // A door station runs on this machine before the console, holding the
    // device ports on its own address.
    TSimDevice station({"127.0.0.2"});
    // Started first, so the console has to bind its own address alone. If it claimed the ports for
    // the whole machine, the station would already be in its way and the start would report them
    // as taken.
    ASSERT_TRUE(station.Start());

    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    const TWardrunStartState &st = form.Startup().State();
    EXPECT_FALSE(st.InstanceRefused);
    EXPECT_FALSE(st.PortsTaken) << UI.BoxTexts().join('|').toStdString();
    // The checks after this look at things that exist only after a login, so a failed one ends the
    // test here.
    ASSERT_TRUE(form.Startup().Logined());
    EXPECT_TRUE(st.MediaStarted);
    ASSERT_TRUE(st.TransportStarted);
    EXPECT_EQ(UDPCmdTransfer().Settings().BindIP, kPcIP) << "the PC address of the settings file";
    EXPECT_EQ(UDPCmdTransfer().Settings().CommandPort, kPortCommand);
    // All twelve tiles are made at the start whatever the layout shows; with six chosen the other
    // six exist but stay out of the grid.
    EXPECT_EQ(form.MonitorPane()->Tiles().size(), 12);
    EXPECT_EQ(form.RecordPane()->Tiles().size(), 12);
    EXPECT_EQ(form.MonitorPane()->Grid(), (TTileGrid{3, 2})) << "16:9 with six tiles by default";
    EXPECT_EQ(form.Label_UserID->text(), "guard");
    // The loopback address of the settings is one of the machine's own: no
    // address message, no settings window.
    EXPECT_TRUE(st.LocalIPOk) << UI.BoxTexts().join('|').toStdString();
    EXPECT_FALSE(UI.BoxTexts().contains(APP_Wardrun_Tip_MachineIPError))
        << UI.BoxTexts().join('|').toStdString();
    EXPECT_FALSE(UI.BoxTexts().contains(APP_Tip_UDPPortUsed)) << UI.BoxTexts().join('|').toStdString();

    // The console answers the station's online probe.
    ASSERT_TRUE(station.ProbePC(kPcIP));
    // The station collects the frames it receives. The predicate looks through them until one
    // comes from the console's address, for at most 3 seconds.
    EXPECT_TRUE(station.WaitFor(
        [](const std::vector<TSimFrame> &frames) {
            for (const TSimFrame &f : frames)
                if (f.FromIP == kPcIP)
                    return true;
            return false;
        },
        3000));

    // A second console of the same user starts nothing.
    UI.Boxes.clear();
    {
        // Built in the same process and started by hand. It meets the lock that the first console
        // holds, and must stop before it makes tiles, logs in or touches the transport the two
        // would share.
        TWardrunMainForm second;
        second.Startup().Run();
        EXPECT_TRUE(second.Startup().State().InstanceRefused);
        EXPECT_FALSE(second.Startup().Logined());
        EXPECT_FALSE(second.Startup().State().TransportStarted);
        EXPECT_TRUE(second.MonitorPane()->Tiles().isEmpty());
        // One box and no more: a login or port message here would mean that the start went on
        // after the refusal.
        EXPECT_EQ(UI.BoxTexts(), QStringList{APP_AppIsRun});
    }
    EXPECT_TRUE(UDPCmdTransfer().Running()) << "the first console is untouched";

    // Closing: the question, then the orderly stop.
    UI.Answers = {TMsgResult::Yes};
    // close() returns false when the question is not answered with Yes, so its result shows both
    // that the question was asked with the queued answer and that nothing else held the window
    // open.
    EXPECT_TRUE(form.close());
    // The transport and the instance lock are let go when the program object ends, so both are
    // checked after this line and not straight after close().
    Program.reset();
    EXPECT_FALSE(UDPCmdTransfer().Running());
    EXPECT_NE(TakeWardrunInstanceLock(), nullptr);
}

TEST_P(WardrunProgramTest, AnAddressNotOnTheMachineOpensTheSettingsWindowWithItsMessage)
{
    // The last number is a valid console number, but the address belongs to no interface here, so
    // the fault comes from where the address is and not from its form. The file has to be written
    // before the start reads it.
    ASSERT_TRUE(Home->WriteProgramFile(QStringLiteral("Quorvin.ini"), "IP=10.99.0.241\r\n"));
    bool shown = false;
    // Registered before the start, because a modal window holds its caller until it is closed;
    // nobody could press Cancel afterwards.
    WhenModalShown<TWardrunSettingForm>([&](TWardrunSettingForm &settings) {
        shown = true;
        settings.Btn_Cancel->click();
    });
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    // The fault does not stop the start-up: the console still comes up, so the guard can correct
    // the address in it.
    ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();
    EXPECT_FALSE(form.Startup().State().LocalIPOk);
    // The window may open after StartAsGuard() has returned, so the event loop is run here until
    // the handler has seen it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000)) << "the settings window opens";
    // Which of the two depends on this machine's interfaces: none of them a
    // console address, or one that the setting does not name.
    const QStringList boxes = UI.BoxTexts();
    EXPECT_TRUE(boxes.contains(APP_Wardrun_Tip_MachineIPError) ||
                boxes.contains(APP_Wardrun_Tip_IPSettingError))
        << boxes.join('|').toStdString();
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
}

TEST_P(WardrunProgramTest, TheAutostartEntryLogsTheGuardInWhenTheOptionAllowsIt)
{
    // What an earlier session left: the last database, the option on and
    // the machine credential stored for the account.
    TMyApplication::SaveLoginInfo(Db().Server, Db().Database);
    {
        TWardrunOption options(&Conn());
        options.CheckAndCreateTable();
        TWardrunOptionValues v;
        // Read, changed and written back as a whole, so that switching on one option leaves the
        // others at the values they had.
        LoadWardrunOptions(options, v);
        v.AutoStartupWardrun = true;
        SaveWardrunOptions(options, v);
    }
    ASSERT_TRUE(WriteAutoLoginCredential("guard"));
    // The empty second argument means that nothing is typed into the login dialog, so the login
    // must come from the stored credential alone.
    Start(AutoLoginArguments("guard"), {});
    ASSERT_TRUE(Program->MainForm->Startup().Logined()) << UI.BoxTexts().join('|').toStdString();
    EXPECT_EQ(Program->App->User()->UserNo, "guard");
    EXPECT_EQ(Program->MainForm->Startup().Options()->GetOptionValue("AutoStartupWardrun").toBool(), true);
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(Program->MainForm->close());
    Program.reset();

    // With the credential gone the dialog stays for a typed login.
    RemoveAutoLoginCredential();
    {
        // The driver has no login to type, so the dialog it meets can lead nowhere and the start
        // must end without a program. Had the arguments alone been enough, the result would not be
        // null.
        TLoginDriver driver({});
        EXPECT_EQ(StartWardrun(AutoLoginArguments("guard")), nullptr);
    }
}

TEST_P(WardrunProgramTest, TheGuardTracesTheGateAndOpensItsAlarmFromTheTip)
{
    // The building as the device-management program stored it, and its
    // gate controller running before the console.
    TDM_BizObject dm(&Conn());
    // The gate's device address is given as the hex text C0C0 here and as the two bytes C0 C0 in
    // the simulator below. The two must agree, or the console would not match the gate's reports
    // to this stored device.
    SaveTestDevice(dm, "DS00000001", "Gate", kGateIP, "", "0000000001", 0, "", "C0C0");
    TSimDevice gateDevice({kGateIP});
    TSimCallDevice::TConfig config = TSimCallDevice::DoorStation(kPcIP, 1);
    config.DevAddr = ByteString("\xC0\xC0", 2);  // the controller itself
    // The call behaviour is attached before the device starts, so that the first request it
    // receives already finds it in place.
    TSimCallDevice gate(gateDevice, config);
    ASSERT_TRUE(gateDevice.Start());
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();

    // The trace window from its button; its picker offers the gate.
    form.ImgBtn_Trace->click();
    ASSERT_NE(form.FTraceForm, nullptr);
    TWardrunTraceForm &trace = *form.FTraceForm;
    EXPECT_TRUE(trace.isVisible());
    // Adds the first device the picker offers and returns the whole offer, so the checks can show
    // both that the gate was there and that nothing else was.
    const QStringList offered = AddFirstOfferedToTrace(trace);
    ASSERT_EQ(offered.size(), 1) << offered.join('|').toStdString();
    EXPECT_TRUE(offered[0].contains(kGateIP)) << offered[0].toStdString();
    // The gate must have received the request before it can send lines to the console, so the push
    // below has to wait for it.
    ASSERT_TRUE(gate.WaitRequests(TSimCallOp::TraceStart, 1, 3000));
    gate.PushTraceLine("card 0042 accepted at door 1");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return trace.Memo_Trace->toPlainText().contains("card 0042 accepted at door 1"); }, 5000));
    trace.close();
    EXPECT_TRUE(gate.WaitRequests(TSimCallOp::TraceStop, 1, 3000));

    // An alarm of the gate shows its tip; a click on the tip opens the alarm
    // view on that alarm.
    const uint16_t alarm = gate.RaiseAlarm(2);
    // Two separate results are awaited together: the console's answer to the gate and the tip on
    // the screen. Either can come first.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return gate.Answered(alarm) && GetAlarmTipForm()->isVisible(); }, 5000));
    // The table holds this one alarm, so the query needs no condition. Its key is what the opened
    // view must show.
    const QString stored = Conn().SQLValue("SELECT AlarmID FROM Wardrun_Alarm", QString()).toString();
    ASSERT_FALSE(stored.isEmpty());
    // Clicks the tip and returns the key of the alarm that the view stands on, or an empty string
    // when no view opened.
    const QString viewed = ClickAlarmTip();
    EXPECT_FALSE(viewed.isEmpty()) << "the click opens the alarm view";
    EXPECT_EQ(viewed, stored);
    EXPECT_FALSE(GetAlarmTipForm()->isVisible());

    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
}

TEST_P(WardrunProgramTest, AShortMessageGoesOutThroughTheCharacterTablesOfTheProgramFolder)
{
    // The installation's tables turn the full-width "H" into the full-width
    // "J"; the guard works in simplified Chinese.
    ASSERT_TRUE(Home->WriteProgramFile(QStringLiteral("GBKF.txt"), QByteArray::fromHex("a3c8")));
    // Each table holds a single character, so the one in the first file is exchanged for the one
    // in the second. In GBK a full-width letter is A3 followed by its ASCII code plus 80 hex: "H"
    // is 48, which gives A3C8, and "J" is 4A, which gives A3CA.
    ASSERT_TRUE(Home->WriteProgramFile(QStringLiteral("GBKJ.txt"), QByteArray::fromHex("a3ca")));
    ASSERT_TRUE(Home->WriteProgramFile(QStringLiteral("Quorvin.ini"), "IP=127.0.0.241\r\nLanguage=CHS\r\n"));
    TDM_BizObject dm(&Conn());
    SaveTestDevice(dm, "DS00000001", "Gate", kGateIP, "", "0000000001", 0, "", "C0C0");
    SaveTestDevice(dm, "IM00000001", "Flat 101", kMonitorIP, "0101", "0000000013", 1, "DS00000001", "0101");
    TSimCallDevice &monitor = StartDevice(kMonitorIP, TSimCallDevice::IndoorMonitor(kPcIP));
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();

    // Failures inside the handlers are collected here and checked later. A fatal assertion there
    // would leave just the handler, with the modal window still open and the test waiting for it.
    QStringList failures;
    // The handlers are nested because the windows are: the click on the recipient button does not
    // return until the picker is closed, so the picker's handler has to be registered before that
    // click, inside the handler of the message window.
    WhenModalShown<TWardrunMessageForm>([&](TWardrunMessageForm &msg) {
        WhenModalShown<TWardrunSelectIMForm>([&](TWardrunSelectIMForm &picker) {
            picker.Edit_Filter->setText("101");
            if (picker.Grid->rowCount() != 1)
                failures << "the picker lists flat 101";
            picker.Btn_OK->click();
        });
        msg.Btn_SelRecipient->click();
        msg.Edit_Subject->setText("H");
        msg.Memo_Content->setPlainText("H");
        msg.Btn_Send->click();
        // Sending goes over the network, so the list is awaited; closing the window at once could
        // cut the delivery short.
        if (!QTest::qWaitFor([&] { return msg.List_Msg->Count() == 1; }, 5000))
            failures << "the message is listed";
        msg.Btn_Close->click();
    });
    // Returns when the message window has been closed by the handler above, so everything after it
    // sees the finished exchange.
    form.ImgBtn_Message->click();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('|').toStdString();
    ASSERT_EQ(monitor.State().Messages.size(), 1u) << UI.BoxTexts().join('|').toStdString();
    // The typed "H" is first widened to A3C8 and then exchanged for A3CA, so the first two bytes
    // on the wire prove both steps. The rest of the field is filled with A1A1, the full-width
    // blank.
    EXPECT_EQ(monitor.State().Messages[0].Subject.left(2).toHex(), "a3ca") << "swapped through the tables";
    EXPECT_EQ(monitor.State().Messages[0].Subject.mid(2, 2).toHex(), "a1a1") << "GBK pad";
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
}

TEST_P(WardrunProgramTest, TheStartUpListsTheStoredEvents)
{
    {
        // The event is stored and the object gone before the console starts, so the console can
        // know it only from the database.
        TWardrun_BizObject biz;
        biz.SetConnection(&Conn());
        TEventItem e;
        e.FEventTime = QDateTime::currentDateTime().addSecs(-60);
        e.FIP = kGateIP;
        e.FDevAddr = ByteString("\xD0\xD0", 2);
        e.FEventDesc = QStringLiteral("Unlock success");
        e.FEventType = QStringLiteral("Call");
        biz.SaveEvent(e);
    }
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();
    ASSERT_EQ(form.MonitorEventList->Count(), 1);
    // The cast is not checked at run time. It relies on this list being filled with multi-line
    // items only.
    const auto *entry = static_cast<const TMyListMultiLineItem *>(form.MonitorEventList->Item(0));
    EXPECT_EQ(entry->Title(), QStringLiteral("%1-D0D0").arg(kGateIP));
    // Only the first line is compared, because the text goes on after the line break.
    EXPECT_TRUE(entry->Text().startsWith("Unlock success\r\n")) << entry->Text().toStdString();
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
}

TEST_P(WardrunProgramTest, ALanguageChangeRelabelsTheTalkWindowTheDialPadAndTheTraceWindow)
{
    ASSERT_TRUE(Home->WriteProgramFile(QStringLiteral("Quorvin.DEU"),
                                       "APP_Wardrun_Btn_Accept=Annehmen\r\nAPP_Wardrun_Btn_Call=Anrufen\r\n"
                                       "APP_Hint_CloseWindow=Schliessen\r\n"));
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();
    // Emptied here so that the check near the end sees just the boxes raised by the two language
    // changes.
    UI.Boxes.clear();
    WardrunSettings().Alarm_Sound = false;
    form.FTalkForm = new TWardrunTalkForm(&form);  // the window frees it
    // This pad lives on the stack although the main window is its parent. It is destroyed at the
    // end of the test, before the window, and a child that goes first takes itself off its
    // parent's list, so it is not freed twice.
    TWardrunInputKBForm pad(&form);
    form.FInputForm = &pad;
    form.ImgBtn_Trace->click();
    ASSERT_NE(form.FTraceForm, nullptr);
    // A copy and not a reference: the string variable itself is overwritten when another language
    // is loaded, and the English text is needed again at the end.
    const QString accept = APP_Wardrun_Btn_Accept;
    ASSERT_EQ(form.FTalkForm->Btn_Accept->text(), accept);

    // The language chosen in the settings window, and chosen back.
    auto choose = [&](const char *code) {
        // The entry is found by its language code, so the order of the list does not matter. If OK
        // is refused the window stays open; it is then rejected, because otherwise its modal loop
        // would never return to the test.
        WhenModalShown<TWardrunSettingForm>([code](TWardrunSettingForm &f) {
            f.CB_Language->setCurrentIndex(f.CB_Language->findData(QString::fromLatin1(code)));
            f.Btn_OKClick();
            if (f.isVisible())
                f.reject();
        });
        // The click returns after the window has closed, so the labels can be checked straight
        // after choose().
        form.ImgBtn_Setting->click();
    };
    choose("DEU");
    EXPECT_EQ(GetCurrLanguageCode(), "DEU");
    EXPECT_EQ(form.FTalkForm->Btn_Accept->text(), "Annehmen");
    EXPECT_EQ(pad.Btn_Call->text(), "Anrufen");
    // The trace window is already open, so this shows that existing windows get the new tooltip
    // and not just those made later.
    EXPECT_EQ(form.FTraceForm->ImgBtn_Close->toolTip(), "Schliessen");
    choose("ENU");
    EXPECT_EQ(form.FTalkForm->Btn_Accept->text(), accept) << "and back";
    // The main window must not keep a pointer to the pad, which ends with this test while the
    // window lives on.
    form.FInputForm = nullptr;
    EXPECT_TRUE(UI.BoxTexts().isEmpty()) << UI.BoxTexts().join('|').toStdString();
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
}

TEST_P(WardrunProgramTest, TheDefaultMonitorsStartWatchingWithTheStartUp)
{
    // Four tiles watched at start: tiles 1 and 2 name running devices, 3 a
    // key the device table does not hold; the fifth is beyond the count.
    const char *ips[] = {"127.0.0.32", "127.0.0.33", "127.0.0.35"};
    TDM_BizObject dm(&Conn());
    std::vector<TSimCallDevice *> doors;
    // The keys run from DS00000002 to DS00000004 for i = 0 to 2, so doors[2] is the station that
    // the settings give to the fifth tile.
    for (int i = 0; i < 3; ++i) {
        const QByteArray id = QByteArray("DS0000000") + QByteArray::number(i + 2);
        SaveTestDevice(dm, id.constData(), "Door", ips[i], "D0", "0000000011", 1, "", "D0D0");
        doors.push_back(&StartDevice(ips[i], TSimCallDevice::DoorStation(kPcIP, 1)));
    }
    ASSERT_TRUE(Home->WriteProgramFile(QStringLiteral("Quorvin.ini"),
                                       "IP=127.0.0.241\r\nOSD_DispTime=1\r\nDefChannelLayout=0\r\n"
                                       "DefChannelNum=4\r\nDefMonitorDS1=DS00000002\r\n"
                                       "DefMonitorDS2=DS00000003\r\nDefMonitorDS3=DS00000099\r\n"
                                       "DefMonitorDS5=DS00000004\r\n"));
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(form.Startup().State().LocalIPOk) << UI.BoxTexts().join('|').toStdString();
    const QList<TWardrunChannelFrame *> tiles = form.MonitorPane()->Tiles();
    // Takes the tile's number as the settings count it, from 1, and gives the address it watches.
    // An idle tile and a tile of another kind both give an empty string.
    auto watched = [&](int n) {
        auto *tile = qobject_cast<TWardrunMonitorFrame *>(tiles[n - 1]);
        return tile && !tile->Idle() ? tile->FCallItem->IP() : QString();
    };
    EXPECT_EQ(watched(1), ips[0]);
    EXPECT_EQ(watched(2), ips[1]);
    EXPECT_EQ(watched(3), QString());
    EXPECT_EQ(watched(5), QString());
    EXPECT_TRUE(GetWardrunTipForm()->isVisible());
    EXPECT_EQ(GetWardrunTipForm()->Label_Tip->text(), "Loading monitors.....");
    // The tiles link and ask their devices for the watch.
    auto asked = [&](int i) { return doors[size_t(i)]->State().Requests[TSimCallOp::Mon] == 1; };
    // The tiles link before they ask for the picture, and both exchanges need the event loop, so
    // the requests are awaited. Exactly one for each device: a repeated request would fail.
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked(0) && asked(1); }, 10000));
    // Checked after the other two stations have been asked, so the start of the monitors is known
    // to have happened by then; this one must not even have been linked.
    EXPECT_EQ(doors[2]->State().Requests[TSimCallOp::Link], 0);
    EXPECT_EQ(form.MonitorPane()->Selected(), tiles[0]);
    EXPECT_TRUE(form.ImgBtn_CloseMonitor->isEnabled());
    form.ImgBtn_CloseMonitor->click();
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
}

// The tile under a point of the window, if any.
static TWardrunChannelFrame *TileAt(QWidget &form, const QPoint &at)
{
    // childAt() finds the innermost visible widget, which may be a label inside a tile, so the
    // search climbs through the parents until it meets a tile. A point on no child gives null at
    // once.
    for (QWidget *w = form.childAt(at); w; w = w->parentWidget())
        if (auto *tile = qobject_cast<TWardrunChannelFrame *>(w))
            return tile;
    return nullptr;
}

TEST_P(WardrunProgramTest, FullScreenShowsThePagesTilesAndEscapeGivesTheWindowBackAsItWas)
{
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();
    // Geometry and key presses depend on the window system, so the window has to be shown and
    // active before it is resized and sent a key.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.setGeometry(40, 30, 1100, 700);
    const QRect normal = form.geometry();
    // The column that holds the left panels, found from the first of them by going two parents up.
    // It has to go as a whole in full screen.
    QWidget *left = form.LeftPanels[0]->parentWidget()->parentWidget();
    ASSERT_TRUE(left->isVisible());
    const QRect tileBefore = form.MonitorPane()->Tiles()[0]->geometry();

    form.ImgBtn_MonFullScreen->click();
    ASSERT_TRUE(form.FullScreen());
    // Covering is enough: the window may be larger than its screen, so equality is not demanded.
    EXPECT_TRUE(form.geometry().contains(form.screen()->geometry())) << "the window covers its screen";
    EXPECT_EQ(form.Panel_Monitor->geometry(), form.rect());
    EXPECT_FALSE(form.ImgBtn_Monitor->isVisible());
    EXPECT_FALSE(form.ImgBtn_MonFullScreen->isVisible()) << "the control bar goes";
    EXPECT_FALSE(left->isVisible());
    // The page's six tiles share the whole window between them.
    const QList<TWardrunChannelFrame *> tiles = form.MonitorPane()->Tiles();
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(tiles[i]->isVisible()) << i;
        // Six tiles stand in three columns and two rows. Up to 10 pixels are allowed for the gaps:
        // in a window of 1280 by 800 a tile must be at least 416 wide and 390 high.
        EXPECT_GE(tiles[i]->width(), form.width() / 3 - 10) << i;
        EXPECT_GE(tiles[i]->height(), form.height() / 2 - 10) << i;
    }
    // The two points are the centres of the first and the last cell of the 3 x 2 grid, at 1/6 and
    // 5/6 of the width and 1/4 and 3/4 of the height.
    for (const QPoint &p :
         {QPoint(form.width() / 6, form.height() / 4), QPoint(form.width() * 5 / 6, form.height() * 3 / 4)})
        EXPECT_NE(TileAt(form, p), nullptr) << "a tile, not an empty panel, at " << p.x() << "," << p.y();

    QTest::keyClick(&form, Qt::Key_Escape);
    ASSERT_FALSE(form.FullScreen());
    EXPECT_EQ(form.geometry(), normal);
    EXPECT_TRUE(form.ImgBtn_Monitor->isVisible());
    EXPECT_TRUE(form.ImgBtn_MonFullScreen->isVisible());
    EXPECT_TRUE(left->isVisible());
    EXPECT_EQ(form.MonitorPane()->Tiles()[0]->geometry(), tileBefore);
    // A point inside the first tile is translated to window coordinates and looked up again, which
    // shows that the tile is really on top there and not covered by a panel left over from full
    // screen.
    EXPECT_EQ(TileAt(form, form.MonitorPane()->Tiles()[0]->mapTo(&form, QPoint(20, 20))), tiles[0]);

    // Closed in full screen: the next start gets the normal window.
    form.ImgBtn_MonFullScreen->click();
    ASSERT_TRUE(form.FullScreen());
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
    // The stored position is read only after the program has ended, when the window has had its
    // last chance to write it.
    Program.reset();
    auto stored = OpenSuiteSettings();
    stored->beginGroup("WinPos/TWardrunMainForm");
    // The rectangle from before full screen must be stored, although the window covered the screen
    // when it was closed.
    EXPECT_EQ(QRect(stored->value("X").toInt(), stored->value("Y").toInt(), stored->value("W").toInt(),
                    stored->value("H").toInt()),
              normal);
}

// 300,000 alarms from 10 addresses that are no devices of the project,
// while the console runs (the pump takes a few hundred a second, the
// transport's full queue drops the rest: ten senders give each more than
// its few lines a second): the lines its log held before the flood are
// still there afterwards, the strangers' dropped reports were logged a few
// lines a second for each and counted, none was stored, and the gate's
// alarm after the flood is stored and answered.
TEST_P(WardrunProgramTest, AFloodOfStrangersLeavesTheLinesBeforeItInTheLog)
{
    TDM_BizObject dm(&Conn());
    SaveTestDevice(dm, "DS00000001", "Gate", kGateIP, "", "0000000001", 0, "", "C0C0");
    TSimCallDevice::TConfig config = TSimCallDevice::DoorStation(kPcIP, 1);
    config.DevAddr = ByteString("\xC0\xC0", 2);
    TSimCallDevice &gate = StartDevice(kGateIP, config);
    // Changed after the gate was started, so it holds for the stranger: it sends its report once,
    // and the log count of exactly one below is not disturbed by repeats.
    config.MaxSends = 1;
    TSimCallDevice &stranger = StartDevice("127.0.0.40", config);
    // Capturing begins before the start, so the lines of the start-up are among those that must
    // survive the flood.
    TLogCapture log("quorvin.wardrun");
    StartAsGuard();
    TWardrunMainForm &form = *Program->MainForm;
    ASSERT_TRUE(form.Startup().State().TransportStarted) << UI.BoxTexts().join('|').toStdString();
    WardrunSettings().Alarm_Sound = false;
    // The console has told the transport its project's senders: their
    // datagrams are traced whole, a stranger's a few a second.
    EXPECT_TRUE(UDPCmdTransfer().IsProjectSender(kGateIP));
    EXPECT_TRUE(UDPCmdTransfer().IsProjectSender("127.0.0.254")) << "the default guard unit";
    EXPECT_FALSE(UDPCmdTransfer().IsProjectSender("127.0.0.40"));

    // Before the flood: the gate's alarm stored, a stranger's dropped with a line.
    const uint16_t before = gate.RaiseAlarm(2);
    stranger.RaiseAlarm(2);
    const QString strangerLine =
        QStringLiteral("Report 1 from 127.0.0.40 dropped: not a device of the project");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return gate.Answered(before) && log.Count(strangerLine) == 1; }, 10000));
    // The snapshot of what the log held before the flood; each of these lines is looked up again
    // at the end.
    const QStringList beforeFlood = log.Messages();

    TUdpFlood flood;
    flood.PcIP = kPcIP;
    flood.PcPort = kPortCommand;
    flood.Senders = 10;
    flood.FirstOctet = 120;
    flood.Code = WR_EventCode;
    flood.SubCode = WR_Sub_Alarm;
    flood.Data = QByteArray::fromHex("D0D002");
    QElapsedTimer sinceFlood;
    // Started before the first datagram, so that the time the line limit is computed from covers
    // the whole flood.
    sinceFlood.start();
    // The flood runs in a thread of its own while this one keeps the console's event loop going.
    // It uses the object by reference; the future is declared after it and its destructor waits
    // for the thread, so the object outlives the run even when an assertion leaves the test early.
    auto running = std::async(std::launch::async, [&flood] { return flood.Run(); });
    // The console's window and pump go on meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.wait_for(0s) == std::future_status::ready; }, 600000));
    // The future is ready by now, so this does not block the event loop.
    const TUdpFlood::TResult r = running.get();
    ASSERT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_EQ(r.Sent, flood.Count);
    // At least half must have been acknowledged; otherwise the flood would not have reached the
    // console and the checks after it would prove little.
    EXPECT_GT(r.Acknowledged, flood.Count / 2);

    const uint16_t after = gate.RaiseAlarm(3);
    // The wait is long because the gate's alarm may have to queue behind what is left of the
    // flood.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.Answered(after); }, 60000));
    EXPECT_EQ(
        Conn().SQLValue("SELECT COUNT(*) FROM Wardrun_Alarm WHERE IP = ?", 0, {QString(kGateIP)}).toInt(), 2);
    // The gate's two alarms are counted by address just above. The same total without the
    // condition leaves no room for a stored alarm from any other sender.
    EXPECT_EQ(Conn().SQLValue("SELECT COUNT(*) FROM Wardrun_Alarm", 0).toInt(), 2)
        << "none of the strangers'";
    UI.Answers = {TMsgResult::Yes};
    EXPECT_TRUE(form.close());
    // The counts of dropped reports that had no line of their own are logged at the exit, so the
    // program has to end before the log is read.
    Program.reset();
    // The division cuts off the started second, and the lines can fall into a started second at
    // either end, so 2 are added: 12,900 ms give 12 + 2 = 14.
    const qint64 seconds = sinceFlood.elapsed() / 1000 + 2;

    const QStringList lines = log.Messages();
    for (const QString &line : beforeFlood)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    // Each stranger's lines: a few a second, each standing for the reports
    // dropped since the one before, the rest counted at the exit.
    const qint64 bound = qint64(flood.Senders) * TDropTrace::kFewLines * seconds;
    // The number in brackets is optional: a line without it stands for its own report, a line with
    // it for all the reports dropped since the line before.
    const QRegularExpression traced(
        QStringLiteral("^Report 1 from 127\\.0\\.0\\.(\\d+) dropped: not a device "
                       "of the project(?: \\((\\d+) datagrams since the last line\\))?$"));
    const QRegularExpression counted(
        QStringLiteral("^Report from 127\\.0\\.0\\.(\\d+): (\\d+) more dropped after "
                       "the last line \\(not a device of the project\\)$"));
    // Sorts the log lines with the two patterns and adds up the reports they stand for, so that
    // the limits below can be checked against lines and reports separately.
    const TFloodLines l = CountFloodLines(flood, lines, traced, counted);
    const std::string stats = FloodFigures(r, seconds, l, lines.size());
    // Printed on success too, so the figures of a run can be seen without a failure.
    std::printf("a flood of strangers against Wardrun, %s: %s\n", DbEngineName({GetParam(), 0}).c_str(),
                stats.c_str());
    EXPECT_GT(l.Traced, 0) << stats;
    EXPECT_LE(l.Traced, bound) << stats;
    // What the pump took of the flood (the transport's full queue drops
    // the rest) is logged or counted, and no more; most of it counted (the
    // counts at the exit come when the pump took more than a few of a
    // sender's in its last second: wardrun_events_test shows them).
    EXPECT_GT(l.Events, 2 * (l.Traced + l.Counted)) << stats;
    // A report that was acknowledged can be counted as dropped once at most, so more events than
    // acknowledgements would mean double counting.
    EXPECT_LE(l.Events, r.Acknowledged) << stats;
    // An upper limit for the whole log: what was there before, the allowed lines, one closing
    // count for each sender, and 100 for everything else the console logs meanwhile.
    EXPECT_LE(lines.size(), beforeFlood.size() + bound + qint64(flood.Senders) + 100) << stats;
}

INSTANTIATE_TEST_SUITE_P(Engines, WardrunProgramTest, QUORVIN_DB_ENGINES, DbEngineName);

// A machine where no program has made the database yet: the console's start
// makes it as the other programs' starts do.
TEST(WardrunFirstStartTest, OnANewMachineTheStartMakesTheDatabaseAndLogsAdminIn)
{
    // The helper gets the start itself as a function, with no arguments and therefore no stored
    // login, so the same check can be run on the start of another program.
    ExpectTheFirstStartMakesTheDatabase([] { return StartWardrun({}); });
}

// ---- the main window's panes and the popups (no database)

TEST(WardrunWindowTest, PanesFollowTheirButtonsAndTheArrowKeys)
{
    TConsoleHome home;
    // The settings are changed before the tiles are made, because the pane takes its first layout
    // from them.
    WardrunSettings().DefChannelLayout = 1;
    WardrunSettings().DefChannelNum = 12;
    WardrunSettings().EnableMaxChannel = false;
    TWardrunMainForm form;
    form.resize(1280, 800);
    form.CreateChannels();
    TTilePane *pane = form.MonitorPane();
    // The window is not shown, so no resize reaches the pane by itself; the area is sized by hand
    // and Layout() is called to place the tiles.
    pane->Area()->resize(1000, 600);
    pane->Layout();
    EXPECT_EQ(pane->Grid(), (TTileGrid{4, 3}));
    // The setting can ask for 12 although the maximum is not enabled: the layout follows it, but
    // the button is not offered for a click.
    EXPECT_FALSE(pane->CountButton(TTileAspect::a16x9, 12)->isEnabled()) << "the 12 button stays disabled";
    // In 4 columns and 3 rows a cell of the 1000 by 600 area is 250 by 200. Tile 5, counted from
    // 0, is in row 1 and column 1, so its cell begins at 250,200; one pixel is left free on each
    // side, which gives 251,201 and 248 by 198.
    EXPECT_EQ(pane->Tiles()[5]->geometry(), QRect(251, 201, 248, 198));
    EXPECT_EQ(pane->Selected(), pane->Tiles()[0]);

    // Switching to 4:3 presses 9 in place of 12: tiles 10..12 go.
    pane->AspectButton(TTileAspect::a4x3)->click();
    EXPECT_EQ(pane->Buttons().Count, 9);
    EXPECT_TRUE(pane->Tiles()[9]->isHidden());
    EXPECT_FALSE(pane->Tiles()[8]->isHidden());

    pane->Select(pane->Tiles()[2]);
    // The key is reported as handled even though the selection stays: tile 2 is the last of the
    // first row of three, and Right does not wrap to the next row.
    EXPECT_TRUE(pane->KeyDown(Qt::Key_Right));
    EXPECT_EQ(pane->Selected(), pane->Tiles()[2]) << "right edge";
    pane->KeyDown(Qt::Key_Down);
    // Down adds one row of three: from tile 2 to tile 5.
    EXPECT_EQ(pane->Selected(), pane->Tiles()[5]);
    pane->KeyDown(Qt::Key_Return);
    EXPECT_TRUE(pane->Selected()->Maximized());
    EXPECT_EQ(pane->Selected()->geometry(), QRect(QPoint(0, 0), pane->Area()->size()));
    pane->Area()->resize(900, 500);
    pane->Layout();
    EXPECT_TRUE(pane->Selected()->Maximized()) << "a resize keeps the tile maximised";
    // Tile 5 is the sixth and does not fit into a grid of four, so besides losing its full size it
    // also loses the selection, which goes back to the first tile.
    pane->CountButton(TTileAspect::a4x3, 4)->click();
    EXPECT_FALSE(pane->Tiles()[5]->Maximized()) << "another count un-maximises";
    EXPECT_EQ(pane->Selected(), pane->Tiles()[0]) << "tile 6 is outside the 2 x 2 grid";

    // The video-type change makes the tiles again.
    // Watched, not compared by address: a new tile may take the old one's.
    const QPointer<TWardrunChannelFrame> old = pane->Tiles()[0];
    WardrunSettings().VideoType = "NTSC";
    form.ResetVideoType();
    EXPECT_EQ(pane->Tiles().size(), 12);
    EXPECT_TRUE(old.isNull()) << "the old tiles are gone";
    // The picture size follows the video type: 720 by 480 is the NTSC frame.
    EXPECT_EQ(WardrunSettings().VideoSize, QSize(720, 480));
}

namespace {

// Presses OK in the settings window once it is shown, after edit.
void WhenSettingsShown(std::function<void(TWardrunSettingForm &)> edit)
{
    // The function is copied into the handler, which runs after this call has returned; a
    // reference to the parameter would be dangling by then.
    WhenModalShown<TWardrunSettingForm>([edit](TWardrunSettingForm &form) {
        edit(form);
        form.Btn_OKClick();
        if (form.isVisible())
            form.reject();
    });
}

}  // namespace

TEST(WardrunWindowTest, AVideoTypeChangeDuringACallIsRefused)
{
    TConsoleHome home;
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    WardrunSettings().Alarm_Sound = false;
    // The folders must exist, or OK would be refused for the paths and the video type would never
    // come into question.
    QDir().mkpath(WardrunSettings().AbsoluteRecordPath());
    QDir().mkpath(WardrunSettings().AbsoluteCapturePath());
    SetSysIP(kPcIP);
    TWardrunMainForm form;
    form.CreateChannels();
    bool inCall = true;
    // The hook tells the window whether a call is running. It reads the variable by reference, so
    // clearing inCall below ends the call without a new hook.
    form.CallInProgress = [&] { return inCall; };
    // The address is compared afterwards: in the refused case the old tile must still be there, so
    // the same pointer shows that the tiles were not made again.
    const TWardrunChannelFrame *tile = form.MonitorPane()->Tiles()[0];
    WhenSettingsShown([](TWardrunSettingForm &f) { f.CB_VideoType->setCurrentIndex(1); });
    // Holds until the settings window has closed, so the handler registered above does its editing
    // during this call.
    form.ImgBtn_SettingClick();
    EXPECT_EQ(WardrunSettings().VideoType, "PAL");
    EXPECT_EQ(form.MonitorPane()->Tiles()[0], tile) << "the tiles stay";
    EXPECT_TRUE(ui.BoxTexts().contains(APP_Wardrun_Tip_ChangeInCall))
        << ui.BoxTexts().join('|').toStdString();

    inCall = false;
    // The same edit is made again with no call running, so the difference in the result can only
    // come from the call.
    WhenSettingsShown([](TWardrunSettingForm &f) { f.CB_VideoType->setCurrentIndex(1); });
    form.ImgBtn_SettingClick();
    EXPECT_EQ(WardrunSettings().VideoType, "NTSC");
    EXPECT_EQ(WardrunSettings().VideoSize, QSize(720, 480));
    EXPECT_EQ(form.MonitorPane()->Tiles().size(), 12);
}

// The console's texts as the guard reads them: each entry of its string
// table that names a control or message is compared with the text it must
// show ("&&" shows as "&").
TEST(WardrunWindowTest, TheConsolesStringTableHoldsItsTexts)
{
    const struct {
        // The texts are compared letter for letter, so a change of wording in the string table has
        // to be made here as well. "%s" marks the places that FillPlaceholders() fills when the
        // message is shown.
        const char *Key, *Text;
    } texts[] = {
        {"APP_WardrunMainCaption", "Wardrun"},
        {"APP_Wardrun_Label_AutoStartupWardrun", "Auto startup on system started"},
        {"APP_Wardrun_Label_FDEvent_ElectricPowerRepair", "Electric Power Repair"},
        {"APP_Wardrun_Btn_ResetIPC", "Reset IPC"},
        {"APP_Wardrun_Tip_InvalidIP", "Invalid IP Address"},
        {"APP_Wardrun_Tip_InvalidCamIP", "Invalid camera IP Address"},
        {"APP_Wardrun_Tip_InputRecordPath", "Please input record path!"},
        {"APP_Wardrun_Tip_InvalidRecordPath", "Invalie input record path"},
        {"APP_Wardrun_Tip_InputCapturePath", "Please input capture path"},
        {"APP_Wardrun_Tip_InvalidCapturePath", "Invalid capture path"},
        {"APP_Wardrun_Tip_InputAlarmSoundFile", "Please input sound file"},
        {"APP_Wardrun_Tip_InvalidAlarmSoundFile", "Invalid sound file"},
        {"APP_Wardrun_Tip_InputRegionName", "Please input alarm region name"},
        {"APP_Wardrun_Tip_UnLockSucc", "Unlock succeed"},
        {"APP_Wardrun_Tip_UnLockFail", "Unlock failed"},
        {"APP_Wardrun_Tip_ResetX470Succ", "Succeed reset X470"},
        {"APP_Wardrun_Tip_ResetIPCSucc", "Succeed reset IPC"},
        {"APP_Wardrun_Tip_ResetIPCFail", "Failed reset IPC"},
        {"APP_Wardrun_Tip_VideoRenderError", "Can't find video render"},
        {"APP_Wardrun_Tip_XvidFilterError", "The Xvid decodec not install"},
        {"APP_Wardrun_Tip_AudioRenderError", "Can't find audio render"},
        {"APP_Wardrun_Tip_MicCaptureSourceError", "Can't find audio capture"},
        {"APP_Wardrun_Tip_Linking", "Linking...."},
        {"APP_Wardrun_Tip_Dialing", "Dialing...."},
        {"APP_Wardrun_Tip_DialSucc", "Dial succeed"},
        {"APP_Wardrun_Tip_DialBusy", "The target is busy"},
        {"APP_Wardrun_Tip_DialFail", "Dial failed"},
        {"APP_Wardrun_Tip_WaitingTakePhone", "Waiting...."},
        {"APP_Wardrun_Tip_OpenVideo", "Open video..."},
        {"APP_Wardrun_Tip_LinkSucc", "Link succeed"},
        {"APP_Wardrun_Tip_LinkBusy", "The target is busy"},
        {"APP_Wardrun_Tip_LinkFail", "Link failed"},
        {"APP_Wardrun_Tip_LinkERROR", "Error on linking"},
        {"APP_Wardrun_Tip_LinkTXFAIL", "Link fialed,no TX response"},
        {"APP_Wardrun_Tip_LinkZLBFAIL", "Link fialed,no ZLB response"},
        {"APP_Wardrun_Tip_LinkNoResponse", "Linking fail,the target no response"},
        {"APP_Wardrun_Tip_Incoming", "Incoming"},
        {"APP_Wardrun_Tip_CapTip", "Captured"},
        {"APP_Wardrun_Tip_TalkingTo", "Talking to"},
        {"APP_Wardrun_Tip_SendMessageSucc", "Message success sended"},
        {"APP_Wardrun_Tip_SendMessageFail", "Message sending fail"},
        {"APP_Wardrun_Tip_MessageTransSucc", "Message transfer succeed"},
        {"APP_Wardrun_Tip_MessageTransFail", "Message transfer fail"},
        {"APP_Wardrun_Tip_DeviceInMonitor", "This device is monitor by other,break it?"},
        {"APP_Wardrun_Tip_MonitorBreakByOther", "The monitor progress broken by other"},
        {"APP_Wardrun_Tip_MissFile", "the file missed"},
        {"APP_Wardrun_Tip_LineBusy", "The line is busy!"},
        {"APP_Wardrun_Tip_MonBreakByCall", "This monitor breaked by call"},
        {"APP_Wardrun_Tip_CloseMon", "Monitor closed"},
        {"APP_Wardrun_Tip_SMonitorExist", "The monitor DS [%s] already exists"},
        {"APP_Wardrun_Tip_SMonitorSameIP", "The monitor DS [%s] and [%s] have same IP address"},
        {"APP_Wardrun_Tip_DialTimeOutClose", "Dialing is timeout, monitor closeed"},
        {"APP_Wardrun_Tip_MonTimeOutClose", "Monitor is timeout, monitor closed"},
        {"APP_Wardrun_Tip_LoadingDefMonitors", "Loading monitors....."},
        {"APP_Wardrun_Tip_IPSettingError", "The IP setting error!"},
        {"APP_Wardrun_Tip_MachineIPError", "This machine IP setting error, the end of IP must be 241-246"},
        {"APP_Wardrun_Tip_RecordPathError", "Invalid record path, Please set the valid record path"},
        {"APP_Wardrun_Tip_CapturePathError", "Invalid capture path,Please set the valid capture path"},
        {"APP_Wardrun_Tip_DiskWillFull", "There will not enough free space for recording!"},
        {"APP_Wardrun_Tip_CamNotOnline", "The camera not online"},
        {"APP_Wardrun_Tip_InputDest", "Please input the address!"},
        {"APP_Wardrun_Tip_InputSubject", "Please input subject"},
        {"APP_Wardrun_Tip_InputContent", "Please input content"},
        {"APP_Wardrun_Tip_InvalidContent", "Invalid conent! A certain line is too long!"},
        {"APP_Wardrun_Tip_InvalidContentLine", "Invalid conent! Too many lines!"},
        {"App_Wardrun_Tip_InputSettingPassword", "Please input the password of setting"},
        {"App_Wardrun_Tip_InputSettingConfirmPassword", "Please input the confirm password of setting"},
        {"App_Wardrun_Tip_SettingPasswordError", "The password of setting not same to the confirm password"},
        {"App_Wardrun_Tip_InvalidPassword", "Invalid passwrod!"},
        {"APP_Wardrun_Hint_CallList_Miss", "Missed calls"},
        {"APP_Wardrun_Hint_Alarm_Missed", "Unview alarms"},
        {"APP_Wardrun_Hint_UnLock1", "Unlock 1"},
        {"APP_Wardrun_Hint_UnLock2", "Unlock 2"},
        {"APP_Wardrun_Hint_AudioVolumeUp", "Audio Volume Up"},
        {"APP_Wardrun_Hint_AudioVolumeDown", "Audio Volume Down"},
        {"APP_Wardrun_Hint_MicVolumeUp", "Mic Volume Up"},
        {"APP_Wardrun_Hint_MicVolumeDown", "Mic Volume Down"},
        {"APP_Wardrun_Hint_CallCap", "Capture"},
        {"APP_Wardrun_Hint_CallRecord", "Record"},
        {"APP_Wardrun_Caption_RecordFilter", "Record Filter"},
        {"APP_Wardrun_Caption_SettingForm", "Setting"},
        {"APP_Wardrun_Caption_InputPassword", "Input Password"},
        {"APP_Wardrun_Label_RoomInfo", "Room Info"},
        {"App_Wardrun_Caption_AlarmInfo", "Alarm Information"},
        {"APP_Wardrun_Label_General", "General"},
        {"APP_Wardrun_Label_AlarmSetting", "Alarm Setting"},
        {"APP_Wardrun_Label_Video_mar", "Maintain the aspect ratio"},
        {"APP_Wardrun_Label_RegionName", "Region Name"},
        {"APP_Wardrun_Label_AlarmType_DefendAtHome", "Defense at home"},
        {"APP_Wardrun_Label_AlarmType_EmergencyCall", "Emergency Call"},
        {"APP_Wardrun_Label_AlarmType_CallCenter", "Call guard unit"},
        {"APP_Wardrun_Label_AlarmType_DefendOutHome", "Defense out of home"},
        {"APP_Wardrun_Label_AlarmType_ThreatUnDefend", "Threated undefense"},
        {"APP_Wardrun_Label_AlarmType_UnDefend", "Undefense"},
        {"APP_Wardrun_Label_AlarmType_RegionAlarm", "Region alram"},
        {"APP_Wardrun_Label_Alarm", "Alarm"},
        {"APP_Wardrun_Label_Event", "Event"},
        {"APP_Wardrun_Label_Call", "Call"},
        {"APP_Wardrun_Label_InComing", "Incoming"},
        {"APP_Wardrun_Label_CallType_Call", "Call"},
        {"APP_Wardrun_Label_CallType_InComing", "Incoming"},
        {"App_Wardrun_Label_CallType_MissedInComing", "Missed"},
        {"APP_Wardrun_Label_Paused", "Paused"},
        {"APP_Wardrun_Label_Stoped", "Stoped"},
        {"APP_Wardrun_Label_FilterCondition", "Filter Condition"},
        {"APP_Wardrun_Label_From", "From"},
        {"APP_Wardrun_Label_To", "To"},
        {"APP_Wardrun_Label_BuildingAndGl", "Building && GL"},
        {"APP_Wardrun_Label_DoorAndIM", "DS && IM"},
        {"APP_Wardrun_Label_Building", "Building"},
        {"APP_Wardrun_Label_LayoutSetting", "View && Layout"},
        {"APP_Wardrun_Label_MacCallTime", "Max call time"},
        {"App_Wardrun_Label_Handset", "Handset"},
        {"APP_Wardrun_Label_SecurityAndStartup", "Security && Startup"},
        {"APP_Wardrun_Label_SettingPasswordCtrl", "Passwrod Control For Setting"},
        {"APP_Wardrun_Label_Password", "Password"},
        {"APP_Wardrun_Label_FDEvent_MandateRequisition", "Mandate Requisition"},
        {"APP_Wardrun_Label_FDEvent_WaterSupplyRepair", "Water Supply Repair"},
        {"APP_Wardrun_Label_FDEvent_NetworkRepair", "Network Repair"},
        {"APP_Wardrun_Label_FDEvent_TVRepair", "TV Repair"},
        {"APP_Wardrun_Btn_Record", "Record"},
        {"APP_Wardrun_Btn_StopRecord", "Stop Record"},
        {"APP_Wardrun_Btn_Close", "Close"},
        {"APP_Wardrun_Btn_Cap", "Cap"},
        {"APP_Wardrun_Btn_Unlock1", "UnLock 1"},
        {"APP_Wardrun_Btn_Unlock2", "UnLock 2"},
        {"APP_Wardrun_Btn_ResetX470", "Reset X470"},
        {"APP_Wardrun_Btn_Call", "Call"},
        {"APP_Wardrun_Btn_Mon", "Monitor"},
        {"App_Wardrun_Btn_SwitchVideo0", "All Video"},
        {"App_Wardrun_Btn_SwitchVideo1", "Video of Channel 1"},
        {"App_Wardrun_Btn_SwitchVideo2", "Video of Channel 2"},
        {"App_Wardrun_Btn_SwitchVideo3", "Video of Channel 3"},
        {"App_Wardrun_Btn_SwitchVideo4", "Video of Channel 4"},
        {"APP_Wardrun_Label_AlarmTime", "Alarm Time"},
        {"App_Wardrun_Label_Room", "Room"},
        {"APP_Wardrun_Label_AlarmDesc", "Alarm Desc"},
        {"App_Wardrun_Label_AlarmIndex", "Index"},
    };
    for (const auto &t : texts) {
        const TLangStringEntry *e = FindStringEntry(QString::fromLatin1(t.Key));
        // Fatal, because the entry is used on the next lines.
        ASSERT_NE(e, nullptr) << t.Key;
        EXPECT_STREQ(e->Default, t.Text) << t.Key;
        // Both the built-in default and the variable the windows read are compared, so a language
        // left loaded by an earlier test would show up here.
        EXPECT_EQ(*e->Var, QString::fromLatin1(t.Text)) << t.Key;
    }

    // Where the guard sees two of them (the record filter shows its
    // "Building & GL" with its building list).
    TConsoleHome home;
    // No option table and no stations are given; the window must be able to show its labels
    // without them.
    TWardrunSettingForm settings(nullptr, {}, {});
    EXPECT_EQ(settings.Chk_Video_mar->text(), "Maintain the aspect ratio");
    QStringList labels;
    for (const QLabel *l : settings.findChildren<QLabel *>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("Max call time")) << labels.join('|').toStdString();
}

// The settings window's texts as the guard reads them, spelt as the
// console's texts spell them; and on every page each label, check box and
// radio button has the width its text needs (nothing cut off).
TEST(WardrunWindowTest, TheSettingsWindowShowsItsTextsWholeAndAsTheyAreSpelt)
{
    TConsoleHome home;
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    TWardrunSettingForm settings(nullptr, {{"DS00000001", "Gate 1 (A001)", "127.0.0.2"}}, {kPcIP});
    const std::pair<QAbstractButton *, const char *> buttons[] = {
        {settings.Chk_IMCallUseIPCamera, "Use IP camera in IM call"},
        {settings.Chk_GLCallUseIPCamera, "Use IP camera in GL call"},
        {settings.RB_CapBmp, "Bitmap"},
        {settings.RB_CapJPEG, "JPEG"},
        {settings.Chk_Big5ShortMessage, "Big5 Short Message"},
        {settings.Chk_Video_mar, "Maintain the aspect ratio"},
        {settings.Chk_OSD_DateTime, "Time"},
        {settings.Chk_OSD_Name, "Name"},
        {settings.chk_AlarmSoundShowTipWin, "Auto show tip window"},
        {settings.chk_AlarmSound_Sound, "Alarm Sound"},
        {settings.chk_OSD_ShowIP, "Show IP"},
        {settings.Chk_SettingPasswordControl, "Enable"},
        {settings.CB_ExitPassCtrl, "Passwrod control for Exit"},
        {settings.CB_AutoStartup, "Auto startup on system started"},
    };
    for (const auto &[button, text] : buttons)
        EXPECT_EQ(button->text(), QString::fromLatin1(text));
    // In the order of the array of check boxes, which is compared by position below.
    const char *kinds[] = {"Call guard unit", "Defense at home",     "Threated undefense",
                           "Emergency Call",  "Defense out of home", "Undefense"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(settings.Chk_AlarmTip[size_t(i)]->text(), QString::fromLatin1(kinds[i]));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(settings.Label_RegionName[size_t(i)]->text(), QStringLiteral("Region %1 Name").arg(i + 1));
    // The sound file comes first and the twelve rings follow, so entry n is ring n in both lists:
    // 13 entries each.
    QStringList rings{QStringLiteral("Use PC sound file")};
    for (int i = 1; i <= 12; ++i)
        rings << QStringLiteral("Ring %1").arg(i);
    for (QComboBox *c : {settings.CB_RingType, settings.CB_AlarmRingType}) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        EXPECT_EQ(items, rings);
    }
    QStringList playTimes;
    for (int i = 0; i < settings.CB_AlarmSound_PlayTime->count(); ++i)
        playTimes << settings.CB_AlarmSound_PlayTime->itemText(i);
    EXPECT_EQ(playTimes, QStringList({"Once", "Repeat"}));
    QStringList pages;
    for (const QLabel *l : settings.PageLabels)
        pages << l->text();
    EXPECT_EQ(pages, QStringList({"General", "Alarm Setting", "View & Layout", "Handset",
                                  "Security & Startup", "Room Info"}));

    // Needed for the width check: widgets of a window that is not shown count as invisible and
    // would all be passed over.
    settings.show();
    for (int page = 0; page < settings.Pages->count(); ++page) {
        settings.SelectPage(page);
        QApplication::processEvents();  // lay the page out
        QWidget *shown = settings.Pages->widget(page);
        // The search goes through all levels of the page. What is hidden is left out, such as the
        // Big5 box outside traditional Chinese.
        for (QWidget *w : shown->findChildren<QWidget *>()) {
            const auto *button = qobject_cast<QAbstractButton *>(w);
            const auto *label = qobject_cast<QLabel *>(w);
            // Lets through labels, check boxes and radio buttons. Push buttons and everything else
            // are skipped, although they have texts too.
            if (!w->isVisible() || (!label && !(button && qobject_cast<QCheckBox *>(w)) &&
                                    !(button && qobject_cast<QRadioButton *>(w))))
                continue;
            const QString text = label ? label->text() : button->text();
            // The size hint of these widgets is computed from their text and font, so a smaller
            // width means that part of the text is not drawn.
            EXPECT_GE(w->width(), w->sizeHint().width())
                << "page " << page << ": \"" << text.toStdString() << "\" is cut off";
        }
    }
}

namespace {

// A mixer that keeps volumes in steps of 20 (rounding down) below its top
// of 255, and remembers the highest value it was asked for.
class TRoundingMixer : public TVolumeMixer {
public:
    // One volume for each line, with the line's number as the index. Index 1 is the one the
    // popup's audio buttons move; 240 is step 15 of 16.
    int V[3] = {0, 240, 0};
    int MaxAsked = 0;
    bool HasLine(TVolumeLine) const override { return true; }
    int Volume(TVolumeLine l) const override { return V[int(l)]; }
    void SetVolume(TVolumeLine l, int v) override
    {
        MaxAsked = qMax(MaxAsked, v);
        // Whole-number division cuts down to a multiple of 20: 48 is kept as 40. From 250 up the
        // value is kept exactly, so that 255 can be reached.
        V[int(l)] = v >= 250 ? v : v / 20 * 20;
    }
};

}  // namespace

TEST(WardrunWindowTest, TipAndVolumePopupsShowAndGo)
{
    TWardrunTipForm tip;
    // The first tip is set to 30 ms, but the next call replaces it before the event loop runs.
    tip.ShowTip("OK", 30);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.width(), 200) << "a short text still gets 200 pixels";
    const QString longText(120, QLatin1Char('W'));
    tip.ShowTip(longText, 60000);
    EXPECT_GT(tip.width(), 200);
    EXPECT_EQ(tip.Label_Tip->text(), longText) << "a new tip replaces the shown one";
    // The short time must replace the 60 seconds of the tip before; if the old timer went on, the
    // popup would outlast the 3 seconds allowed here.
    tip.ShowTip("Loading monitors.....", 30);
    EXPECT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();  // the popup's timer runs on this loop
            return !tip.isVisible();
        },
        3000ms));

    auto mixer = std::make_unique<TRoundingMixer>();
    // Taken before the popup becomes the owner. It stays valid for as long as the popup lives,
    // which is the whole rest of the test.
    TRoundingMixer *m = mixer.get();
    TVolumeForm volume(std::move(mixer));
    volume.AddAudioVolume();  // step 15 to the top
    EXPECT_TRUE(volume.isVisible());
    EXPECT_EQ(volume.AudioVolume(), 255);
    EXPECT_EQ(m->MaxAsked, 255) << "the top step's target (16 x 16) is held to 255";
    volume.AddAudioVolume();
    EXPECT_EQ(m->V[1], 255) << "not raised past the top";
    m->V[1] = 60;  // step 4
    volume.SubAudioVolume();
    // One step down from 4 aims at 3 x 16 = 48, of which the mixer keeps 40. That must still read
    // as step 3, or a press of the button would seem to move two steps.
    EXPECT_EQ(VolumeStepOf(volume.AudioVolume()), 3) << "a rounding mixer still moves one step";
    m->V[1] = 0;
    volume.SubAudioVolume();
    EXPECT_EQ(m->V[1], 0) << "not lowered below 0";
    // The regular two seconds are checked first and then shortened, so the test need not wait them
    // out.
    EXPECT_EQ(volume.Timer->interval(), 2000);
    volume.Timer->setInterval(20);
    volume.UpdateVolume();
    EXPECT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();  // the popup's timer runs on this loop
            return !volume.isVisible();
        },
        3000ms));
}

TEST(WardrunWindowTest, TheAlarmTipClosesWhenItsTimeRunsOut)
{
    TConsoleHome home;
    WardrunSettings().Alarm_Sound = false;
    // Set before the tip is shown, because its closing time is derived from this setting: 9 gives
    // 30 seconds, and the timer holds them as 30000 ms.
    WardrunSettings().Alarm_IgnoneTime = 9;
    EXPECT_EQ(AlarmTipCloseSeconds(9), 30);
    TAlarmTipForm tip;
    tip.ShowTip("245-A001", "Emergency Call", "AL00000001");
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.AlarmID(), "AL00000001");
    EXPECT_EQ(tip.CloseTimer->interval(), 30000);
    tip.CloseTimer->setInterval(10);
    // Started again so that the countdown runs from now with the 10 ms just set.
    tip.CloseTimer->start();
    EXPECT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();  // the tip's timer runs on this loop
            return !tip.isVisible();
        },
        3000ms));
}

// Pictures of the windows for a person to look at: only with
// QUORVIN_WARDRUN_SHOTS naming a folder (run under xvfb-run with xcb).
TEST(WardrunWindowTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("QUORVIN_WARDRUN_SHOTS");
    // Without a folder the test counts as skipped, not as passed, so an ordinary run does not
    // claim to have made pictures.
    if (dir.isEmpty())
        GTEST_SKIP() << "QUORVIN_WARDRUN_SHOTS is not set";
    TConsoleHome home;
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // Allows the counts 9 and 12. Their buttons are disabled otherwise, and a click on a disabled
    // button does nothing, so those pictures would show the wrong layout.
    WardrunSettings().EnableMaxChannel = true;
    TWardrunMainForm form;
    // Not shown: showing runs the start-up, which needs a login. A grab
    // paints the window all the same.
    form.resize(1280, 800);
    form.CreateChannels();
    form.LeftPanels[1]->SetCollaps(false);
    // The folder must exist already, since saving a picture does not create it.
    auto shot = [&](const QString &name) {
        QApplication::processEvents();  // let the window lay out and paint before the grab
        form.grab().save(dir + "/" + name + ".png");
    };
    struct Grid {
        TTileAspect Aspect;
        int Count;
        const char *Name;
    };
    for (const Grid &g :
         {Grid{TTileAspect::a4x3, 1, "monitor-4x3-1"}, Grid{TTileAspect::a4x3, 4, "monitor-4x3-4"},
          Grid{TTileAspect::a4x3, 9, "monitor-4x3-9"}, Grid{TTileAspect::a16x9, 1, "monitor-16x9-1"},
          Grid{TTileAspect::a16x9, 6, "monitor-16x9-6"}, Grid{TTileAspect::a16x9, 12, "monitor-16x9-12"}}) {
        // The aspect is chosen first, since each aspect has its own set of count buttons.
        form.MonitorPane()->AspectButton(g.Aspect)->click();
        form.MonitorPane()->CountButton(g.Aspect, g.Count)->click();
        shot(QString::fromLatin1(g.Name));
    }
    form.ShowPage(1);
    form.RecordPane()->AspectButton(TTileAspect::a16x9)->click();
    form.RecordPane()->CountButton(TTileAspect::a16x9, 6)->click();
    shot("record-16x9-6");
    form.ShowPage(2);
    shot("capture");

    TWardrunSettingForm settings(nullptr, {{"DS00000001", "Gate 1 (A001)", "127.0.0.2"}}, {kPcIP});
    settings.show();
    for (int i = 0; i < 5; ++i) {
        settings.SelectPage(i);
        QApplication::processEvents();  // paint the page before the grab
        settings.grab().save(dir + QStringLiteral("/settings-%1.png").arg(i));
    }
    // The check refuses whatever is typed; it is not called here, as the prompt is only painted.
    TWardrunPasswordForm prompt([](const QString &) { return false; });
    prompt.show();
    QApplication::processEvents();  // paint before the grab
    prompt.grab().save(dir + "/password.png");
    TWardrunTipForm tip;
    // Five seconds are plenty for the tip to stay up until it has been grabbed.
    tip.ShowTip("Loading monitors.....", 5000);
    QApplication::processEvents();  // paint before the grab
    tip.grab().save(dir + "/tip.png");
    auto mixer = std::make_unique<TRoundingMixer>();
    TVolumeForm volume(std::move(mixer));
    // Raising the volume is what brings the popup up; it needs no separate show().
    volume.AddAudioVolume();
    QApplication::processEvents();  // paint before the grab
    volume.grab().save(dir + "/volume.png");
    TAlarmTipForm alarm;
    alarm.ShowTip("245-A001", "Emergency Call", "AL1");
    QApplication::processEvents();  // paint before the grab
    alarm.grab().save(dir + "/alarm.png");
}
