#include "wardrunstartup.h"

#include "apppaths.h"
#include "appmessage.h"
#include "deviceitem.h"
#include "guardedslot.h"
#include "localip.h"
#include "wardruneventpump.h"
#include "wardrunlists.h"
#include "wardrunmonitorframe.h"
#include "wardrunpopups.h"
#include "autologin.h"
#include "wardrunlog.h"
#include "console_strings.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "dmdataparse.h"
#include "dwbiz.h"
#include "dwdataparse.h"
#include "framework_strings.h"
#include "language.h"
#include "languagestartup.h"
#include "mediaweave.h"
#include "myapplication.h"
#include "privatefile.h"
#include "programstart.h"
#include "quorvinini.h"
#include "replaydock.h"
#include "sysipconfig.h"
#include "utils.h"
#include "wardrunbiz.h"
#include "wardruncmdfilter.h"
#include "wardrundataparse.h"
#include "wardrunmainform.h"
#include "wardrunmsgcodec.h"
#include "wardrunoptions.h"
#include "wardrunsettings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLockFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>

void ReloadWardrunLanguageTables()
{
    LoadDBLanguageStrings();
    LoadAppLanguageStrings();
    LoadDMLanguageStrings();
    LoadWardrunLanguageStrings();
}

void LoadWardrunSetting()
{
    // A key the file lacks keeps its start value.
    WardrunSettings() = TWardrunSettings();
    TNameValueFile ini;
    const bool haveFile = LoadQuorvinIni(ini);
    if (haveFile)
        LoadWardrunSettings(ini);
    WardrunSettings().ApplyVideoType();
    StartProgramLanguage({ReloadWardrunLanguageTables});
    if (!haveFile || !ini.HasName(QStringLiteral("OSD_DispTime"))) {
        if (!SaveWardrunSetting())
            qCWarning(lcWardrun) << "Quorvin.ini: the console's settings could not be written";
    }
    QGuiApplication::setApplicationDisplayName(APP_WardrunMainCaption);
}

bool SetWardrunLanguage(int index)
{
    if (!SetCurrLanguageIndex(index))
        return false;
    LoadLanguageFile(CurrLanguageFileName());  // a missing file keeps the texts loaded
    ReloadWardrunLanguageTables();
    ApplyLanguageFormats();
    return true;
}

bool SaveWardrunSetting()
{
    TNameValueFile ini;
    LoadQuorvinIni(ini);  // other programs' lines and unknown lines stay
    ini.WriteString(QStringLiteral("Language"), GetCurrLanguageCode());
    SaveWardrunSettings(ini);
    return SaveQuorvinIni(ini);
}

std::unique_ptr<QLockFile> TakeWardrunInstanceLock()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = UserConfigDir();
    const QString path = QDir(dir).filePath(QStringLiteral("wardrun.lock"));
    MakePrivateFolder(QFileInfo(path).path());
    auto lock = std::make_unique<QLockFile>(path);
    // Never stale by age: the lock belongs to a running console until its
    // process is gone, which QLockFile checks by the stored process id.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

bool HasWardrunRight(const QString &rightStr)
{
    return rightStr.size() >= WardrunLoginRightID && rightStr.at(WardrunLoginRightID - 1) == QLatin1Char('1');
}

QString WardrunAutoStartPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/wardrun.desktop");
}

namespace {

// A desktop-entry Exec argument: quoted, with the characters the format
// reserves escaped, so a program path with blanks still starts.
QString DesktopExecArg(const QString &arg)
{
    QString out = arg;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    out.replace(QLatin1Char('`'), QStringLiteral("\\`"));
    out.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

}  // namespace

bool WriteAutoStart(const QString &userNo)
{
    const QString path = WardrunAutoStartPath();
    if (!MakePrivateFolder(QFileInfo(path).path()))
        return false;
    QStringList exec{DesktopExecArg(QCoreApplication::applicationFilePath())};
    for (const QString &a : AutoLoginArguments(userNo))
        exec << DesktopExecArg(a);
    // It names the account the console logs in to: the user's alone, as
    // every settings file.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Wardrun\nExec=%1\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec.join(QLatin1Char(' ')));
    if (!WritePrivateFile(path, text.toUtf8()))
        return false;
    if (!WriteAutoLoginCredential(userNo)) {
        QFile::remove(path);
        return false;
    }
    return true;
}

void RemoveAutoStart()
{
    QFile::remove(WardrunAutoStartPath());
    RemoveAutoLoginCredential();
}

void InitMediaLibraries(const TWardrunSettings &s)
{
    using namespace WardrunFixed;
    // The receivers listen where the transport does: the configured address
    // when it is this machine's, else every address.
    SetBindAddress(IsLocalIPv4(SysIP()) ? SysIP().toLatin1().constData() : "");
    InitDll(25002, 25003, 25002, 25003, s.VideoSize.width(), s.VideoSize.height(), VideoCropLeft,
            VideoCropRight, VideoCropTop, VideoCropBottom);
    Replaydock::InitDll(s.VideoSize.width(), s.VideoSize.height(), VideoCropLeft, VideoCropRight,
                        VideoCropTop, VideoCropBottom);
}

void UnInitMediaLibraries()
{
    UnInitDll();
    Replaydock::UnInitDll();
}

TWardrunServices::TWardrunServices(TMyApplication &app, TTransferSettings transfer)
{
    RegisterWardrunParses();
    RegisterDWParses();
    RegisterDMParses();
    Wardrun_BizObject().SetConnection(&app.MainDB);
    DM_BizObject().SetConnection(&app.MainDB);
    // A start remembers no command of an earlier run.
    WardrunCommandFilter().Clear();
    // The ports are bound on the configured PC address when it is one of
    // this machine's, else on all addresses.
    transfer.BindIP = SysIP();
    // The reports' sendings while one is queued or stored take no place.
    transfer.HeldEvent = WardrunHeldEvent;
    InitUDPCmdTransfer(std::move(transfer));
}

TWardrunServices::~TWardrunServices()
{
    UDPCmdTransfer().Stop();
    DM_BizObject().SetConnection(nullptr);
    Wardrun_BizObject().SetConnection(nullptr);
}

TWardrunProgram::~TWardrunProgram() = default;

QStringList StartWardrunMedia(const TWardrunSettings &settings)
{
    MaskFPUExceptions(true);
    InitMediaLibraries(settings);
    // Nothing is installed at run time: a missing part names its package.
    QStringList faults;
    auto missing = [&faults](const QString &text) {
        const QString package = QString::fromLatin1(GetMissingPackage());
        faults << (package.isEmpty() ? text : text + QStringLiteral(" (") + package + QLatin1Char(')'));
    };
    if (!CheckVideoRender())
        missing(APP_Wardrun_Tip_VideoRenderError);
    if (!CheckXvidFilter())
        missing(APP_Wardrun_Tip_XvidFilterError);
    if (!CheckAudioRender())
        missing(APP_Wardrun_Tip_AudioRenderError);
    if (!CheckMicCapture())
        missing(APP_Wardrun_Tip_MicCaptureSourceError);
    return faults;
}

bool WardrunCameraOnline(const TWardrunSettings &s)
{
    if (SysCamIP().isEmpty() || !(s.IMCallUseIPCamera || s.GLCallUseIPCamera))
        return true;
    TDMCmdSender sender;
    return sender.GetIPOnline(SysCamIP());
}

QStringList WardrunStorageFaults(const TWardrunSettings &s, qint64 minFreeBytes)
{
    QStringList faults;
    if (!s.EnsureRecordFolder())
        faults << APP_Wardrun_Tip_RecordPathError;
    if (!s.EnsureCaptureFolder())
        faults << APP_Wardrun_Tip_CapturePathError;
    const QStorageInfo disk(s.AbsoluteRecordPath());
    if (!disk.isValid() || disk.bytesAvailable() < minFreeBytes)
        faults << APP_Wardrun_Tip_DiskWillFull;
    return faults;
}

// ---- the main window's start-up

TWardrunStartup::TWardrunStartup(TWardrunMainForm &window) : FWindow(window) {}

TWardrunStartup::~TWardrunStartup() = default;

void TWardrunStartup::Run()
{
    if (FRan)
        return;
    FRan = true;
    FInstanceLock = TakeWardrunInstanceLock();
    if (!FInstanceLock) {
        FStart.InstanceRefused = true;
        FFailed = true;
        ReportStartFailure(lcWardrun(), APP_AppIsRun);
        FWindow.close();
        return;
    }
    // Only the PC address counts: a device on another address of this
    // machine holds the same port number without taking our datagrams.
    TUDPCmdTransfer &transfer = UDPCmdTransfer();
    if (TakenUDPPort(transfer.Settings())) {
        FStart.PortsTaken = true;
        FFailed = true;
        ReportStartFailure(lcWardrun(), APP_Tip_UDPPortUsed);
        FWindow.close();
        return;
    }
    TMyADOConnection &db = MyApp().MainDB;
    // The console's own patches, and the unique event index of the access
    // layer (the console stores card passes too).
    TWardrun_BizObject(&db).DoAutoPatch();
    TDW_BizObject(&db).PatchPassRecords();
    FLogined = true;
    FOptions = std::make_unique<TWardrunOption>(&db);
    FOptions->CheckAndCreateTable();
    LoadWardrunOptions(*FOptions);
    const QStringList mediaFaults = StartWardrunMedia(WardrunSettings());
    FMediaStarted = true;
    FStart.MediaStarted = true;
    for (const QString &fault : mediaFaults)
        ShowError(fault);
    FWindow.CreateChannels();

    TWardrunLists &lists = FWindow.Lists();
    lists.LoadDeviceLists();
    lists.ReloadLists();
    lists.LoadEventList();

    FStart.TransportStarted = transfer.Start();
    if (!FStart.TransportStarted) {
        FFailed = true;
        ReportStartFailure(lcWardrun(), APP_Tip_UDPPortUsed, transfer.LastError());
        FWindow.close();
        return;
    }
    FWindow.FEventTimer->start();
    qApp->installEventFilter(&FWindow);

    int x = 0, y = 0, w = 0, h = 0;
    if (MyApp().LoadWinPos(QStringLiteral("TWardrunMainForm"), x, y, w, h) && w > 0 && h > 0)
        FWindow.setGeometry(x, y, w, h);
    if (TUser *u = MyApp().User())
        FWindow.Label_UserID->setText(u->UserName);
    FWindow.FormResize();

    const TWardrunSettings &s = WardrunSettings();
    if (!WardrunCameraOnline(s))
        ShowError(APP_Wardrun_Tip_CamNotOnline);
    for (const QString &fault : WardrunStorageFaults(s))
        ShowError(fault);

    FStart.LocalIPOk = CheckLocalIP();
    if (!FStart.LocalIPOk) {
        // Queued: the settings window is modal and should not open inside
        // the start-up's own call.
        QTimer::singleShot(0, &FWindow, GuardedSlot(&FWindow, &TWardrunMainForm::ImgBtn_SettingClick));
    } else {
        StartDefaultMonitors();
    }
    if (s.UseHS)
        FWindow.StartHandset();
}

void TWardrunStartup::StartDefaultMonitors()
{
    const TWardrunSettings &s = WardrunSettings();
    const QList<TWardrunChannelFrame *> tiles = FWindow.MonitorPane()->Tiles();
    const int count = std::min({s.DefChannelNum, int(tiles.size()), int(s.DefMonitorDS.size())});
    TDM_BizObject dm(&MyApp().MainDB);
    bool tipShown = false;
    for (int n = 1; n <= count; ++n) {
        const QString &key = s.DefMonitorDS[size_t(n - 1)];
        auto *tile = qobject_cast<TWardrunMonitorFrame *>(tiles[n - 1]);
        if (key.isEmpty() || !tile)
            continue;
        // A key the device table no longer holds leaves its tile idle.
        const std::unique_ptr<TDeviceItem> dev = dm.GetDeviceByID(key);
        if (!dev)
            continue;
        tile->StartMon(*dev);
        if (!tipShown) {
            ShowWardrunTip(APP_Wardrun_Tip_LoadingDefMonitors, 5000);
            tipShown = true;
        }
    }
    if (!tiles.isEmpty())
        FWindow.MonitorPane()->Select(tiles.first());
    FWindow.UpdateMonitorButton();
}

bool TWardrunStartup::CheckLocalIP()
{
    const TLocalIPCheck r = CheckLocalIPs(GetLocalIPList(), SysIP());
    if (r.Ok)
        return true;
    ShowError(r.Fault == TLocalIPCheck::MachineIP ? APP_Wardrun_Tip_MachineIPError
                                                  : APP_Wardrun_Tip_IPSettingError);
    if (!r.Proposal.isEmpty())
        SetSysIP(r.Proposal);
    return false;
}

void TWardrunStartup::StopTransport()
{
    if (FLogined)
        UDPCmdTransfer().Stop();
}

void TWardrunStartup::Finish()
{
    if (!FLogined)
        return;
    if (FMediaStarted)
        UnInitMediaLibraries();
    MaskFPUExceptions(false);
    FOptions.reset();
    if (TMyApplication::Instance())
        MyApp().Logout();
}

namespace {

// Whether the database allows the automatic login of the autostart entry:
// the console's option, read from it.
bool AutoStartAllowed(TMyADOConnection &db)
{
    TWardrunOption options(&db);
    TWardrunOptionValues values;
    try {
        options.CheckAndCreateTable();
        LoadWardrunOptions(options, values);
    } catch (const std::exception &e) {
        // No option table yet: no automatic start either.
        qCWarning(lcWardrun, "the options could not be read: %s", e.what());
        return false;
    }
    return values.AutoStartupWardrun;
}

}  // namespace

std::unique_ptr<TWardrunProgram> StartWardrun(const QStringList &arguments)
{
    auto program = std::make_unique<TWardrunProgram>();
    program->App =
        StartProgramSession("wardrun", lcWardrun(), WardrunLoginRightID, [&arguments](TMyApplication &app) {
            LoadWardrunSetting();
            app.InitSystemSetting();
            // "-A -U<hex>" from the autostart entry: accepted only while the
            // console's auto-start option is on (and with the machine
            // credential).
            app.EnableAutoLogin(arguments, AutoStartAllowed);
            LoadConvertTables();
        });
    if (!program->App)
        return nullptr;
    program->Services = std::make_unique<TWardrunServices>(*program->App);
    // The main window wires its popups (the alarm tip's click among them).
    program->MainForm = std::make_unique<TWardrunMainForm>();
    program->MainForm->show();
    return program;
}
