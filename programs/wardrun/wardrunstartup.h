#pragma once
// The console from its start to its shown main window, and the start-up
// and shutdown pieces that need no main window: the settings file with the
// language, the one-instance lock, the login right, the process-wide
// objects the windows work on (wired in one place), the automatic start at
// desktop log-on, and the media libraries' start and stop with the
// console's arguments.

#include "udptransfer.h"

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;
class TAppOption;
class TMyADOConnection;
class TMyApplication;
class TWardrunMainForm;
struct TWardrunSettings;

// The right an account needs to log in to the console.
constexpr int WardrunLoginRightID = 4;

// "Quorvin.ini" into the settings, the language it names (its file and
// every string table), the application title. A file without the console's
// keys gets them written with their start values (other lines stay), so a
// first start leaves a complete file to edit.
void LoadWardrunSetting();
// The language of list entry Index: its file and every table reloaded, the
// regional formats applied again. False (nothing changes) for an index
// outside the list.
bool SetWardrunLanguage(int index);
// The reload routines of every table the console shows.
void ReloadWardrunLanguageTables();
// The console's keys, Language first, into "Quorvin.ini"; every other line
// stays where it is.
bool SaveWardrunSetting();

// One console per user: a lock file in the per-user runtime folder, held
// for the life of the returned object. Null when another console of this
// user holds it (a lock left by a process that is gone is taken over).
std::unique_ptr<QLockFile> TakeWardrunInstanceLock();

// Whether an account's rights text holds the console right.
bool HasWardrunRight(const QString &rightStr);

// The automatic start: an XDG autostart entry that starts the console with
// "-A -U<hex>" for the account, together with the machine credential of
// that account (the automatic login accepts nothing else). Remove deletes
// both. False when the entry could not be written.
QString WardrunAutoStartPath();
bool WriteAutoStart(const QString &userNo);
void RemoveAutoStart();

// Mediaweave and Replaydock with the video size of the settings and the
// fixed crop margins; their results are not examined. Stop releases both,
// Mediaweave first.
void InitMediaLibraries(const TWardrunSettings &settings);
void UnInitMediaLibraries();

// What the windows work on, for the life of the object: the console's,
// the device model's and the access layer's payload classes; the console's
// records and the device model on the module's database; the program's
// transport bound on the PC address (SysIP) with these ports. The main
// window's first activation tests the ports, starts the media libraries and
// the transport (the start-up steps below); the object stops the transport
// and takes the business objects off the database.
class TWardrunServices {
public:
    explicit TWardrunServices(TMyApplication &app, TTransferSettings transfer = {});
    ~TWardrunServices();
    TWardrunServices(const TWardrunServices &) = delete;
    TWardrunServices &operator=(const TWardrunServices &) = delete;
};

// ---- the console's start-up steps that need no window. The start-up
// (TWardrunStartup below) runs them on the GUI thread in this order,
// between the window's own steps: it shows what they report and closes the
// window where the start cannot go on. The instance lock is
// TakeWardrunInstanceLock above.

// The free room a record disk needs for the console not to warn.
constexpr qint64 kMinFreeRecordBytes = 500000000;

// Starts the media libraries with the settings (floating-point exceptions
// masked first); the error texts of the media parts found missing, in
// order, each with the package that has it when one is known.
QStringList StartWardrunMedia(const TWardrunSettings &settings);
// False when calls use the camera (SysCamIP) and it does not answer.
bool WardrunCameraOnline(const TWardrunSettings &settings);
// The error texts of the record and capture folders that cannot be made
// and of a record disk with less than minFreeBytes free, in that order.
QStringList WardrunStorageFaults(const TWardrunSettings &settings, qint64 minFreeBytes = kMinFreeRecordBytes);

// What the start-up reports besides its boxes (tests read it).
struct TWardrunStartState {
    bool InstanceRefused = false;
    bool PortsTaken = false;
    bool MediaStarted = false;
    bool TransportStarted = false;
    bool LocalIPOk = false;
};

// The main window's start-up, run once by its first activation (tests may
// run it before the window is shown), and the shutdown of what it started.
// Run takes the instance lock, patches the database, logs in, reads the
// options, starts the media, makes the tiles, loads the lists, starts the
// transport and the pump, restores the window, reports what is missing,
// checks the PC's address (the settings open when it is wrong) and starts
// the default monitors and the handset.
class TWardrunStartup {
public:
    explicit TWardrunStartup(TWardrunMainForm &window);
    ~TWardrunStartup();
    TWardrunStartup(const TWardrunStartup &) = delete;
    TWardrunStartup &operator=(const TWardrunStartup &) = delete;

    // Once; later calls do nothing.
    void Run();
    const TWardrunStartState &State() const { return FStart; }
    bool Logined() const { return FLogined; }
    // The start ended with the window's close.
    bool Failed() const { return FFailed; }
    bool MediaStarted() const { return FMediaStarted; }
    TAppOption *Options() const { return FOptions.get(); }
    // The window goes: the transport stops (the pump's commands end)...
    void StopTransport();
    // ...and, once the tiles are gone, the media, the options and the login.
    void Finish();

private:
    bool CheckLocalIP();
    // Watches the devices of the settings' default monitors, each in its tile.
    void StartDefaultMonitors();

    TWardrunMainForm &FWindow;
    TWardrunStartState FStart;
    bool FRan = false;
    bool FLogined = false;
    bool FFailed = false;
    bool FMediaStarted = false;
    std::unique_ptr<QLockFile> FInstanceLock;
    std::unique_ptr<TAppOption> FOptions;
};

// The program as StartWardrun made it; its parts go in the reverse order.
struct TWardrunProgram {
    std::unique_ptr<TMyApplication> App;
    std::unique_ptr<TWardrunServices> Services;
    std::unique_ptr<TWardrunMainForm> MainForm;
    ~TWardrunProgram();
};

// The console: the first start (the database made when none is set up
// yet), the application module, the settings and language, the message
// character tables, the login with right 4 (automatically from the
// arguments "-A -U<hex>" of the autostart entry, when the console's option
// and the machine credential allow it), the services, and the main window
// with the alarm tip's click leading to it, shown (its first activation
// runs the console's start-up). Null when the program is to end.
std::unique_ptr<TWardrunProgram> StartWardrun(const QStringList &arguments);
