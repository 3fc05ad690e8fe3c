#pragma once
// A simulated site: the devices the devsim program runs, made from its
// command-line options, and the line commands that drive them (one command
// a line, one answer line each: "ok ..." or "error <reason>"). Tests use the
// same class to get the same devices without the program.
//
//   TSimSiteArgs args = ParseSimSiteArgs({"--door-station", "127.0.0.30"});
//   TSimSite site(args.Options);
//   site.Start(&error);
//   site.Execute("call 127.0.0.30");       // "ok 127.0.0.30 rings at the PC (video)"
//   for (const QString &note : site.Poll()) ...   // what happened since
//
// Every device answers the device-management or access-control command set
// of its kind; door stations, indoor monitors and guard units also call the
// PC and take its calls and watches as installed devices do (confirming
// with 0x3B, answering status checks, hanging up), with the media clips as
// their camera and microphone while a call rings or runs or a watch lasts.

#include "datagram.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

struct TSimCommandInfo;
struct TSimCommandLine;

enum class TSimKind { Plain, IPController, DoorStation, IndoorMonitor, GuardUnit, AccessController };

struct TSimSiteOptions {
    QString PcIP = QStringLiteral("127.0.0.241");
    uint16_t PcCommandPort = kPortCommand;
    uint16_t PcOnlinePort = kPortOnline;
    uint16_t PcConfigPort = kPortConfig;
    uint16_t PcVideoPort = 25002;
    uint16_t PcAudioPort = 25003;
    std::vector<std::pair<QString, TSimKind>> Devices;  // in the order given
    std::vector<QString> NetControllers;
    std::set<QString> Silent, Refuse;
    bool AnyAddress = false;     // addresses need not be loopback (inside a namespace made for it)
    bool Media = true;           // the media clips stream during calls and watches
    bool ManualReports = false;  // short messages get delivery reports only by command
    int AutoAnswerMs = -1;       // monitors and guard units pick up the PC's calls after this long
    bool Trace = false;          // Poll also gives every datagram received
    bool Quiet = false;          // Poll gives nothing
};

struct TSimSiteArgs {
    TSimSiteOptions Options;
    bool Help = false;
    QString Error;  // empty when the arguments are good
};

// The command line without the program name.
TSimSiteArgs ParseSimSiteArgs(const QStringList &args);
// The --help text: options, every command with its arguments, the
// addresses a demo uses.
QString SimSiteUsage();
// The names of the line commands, in the order the help lists them.
QStringList SimSiteCommands();

// The MAC address a simulated network controller reports: a locally
// administered one made of its IPv4 address, so that no two controllers
// share one (127.0.0.7 gives 02-00-7F-00-00-07).
QString SimSiteMac(const QString &ip);

class TSimSite {
public:
    explicit TSimSite(TSimSiteOptions options);
    ~TSimSite();
    TSimSite(const TSimSite &) = delete;
    TSimSite &operator=(const TSimSite &) = delete;

    // Binds every device; false with the reason when one cannot be.
    bool Start(QString *error);
    // One line of the devices that run, for the start-up message.
    QStringList Describe() const;

    // One command line; its answer line. An empty line or a comment (#)
    // answers nothing (an empty text).
    QString Execute(const QString &line);
    bool QuitRequested() const { return FQuit; }
    // Long commands (wait, sleep) end early once this is set.
    void SetStopFlag(const std::atomic<bool> *stop) { FStop = stop; }

    // What happened since the last call, one line each: calls and watches
    // changing state, locks opened, messages and parameters received...;
    // with Trace every datagram received as well.
    QStringList Poll();

private:
    struct TUnit;
    TUnit *Find(const QString &ip) const;
    QString Status(const TUnit &u) const;
    bool Stopped() const { return FStop && FStop->load(); }
    QString Run(const TSimCommandInfo &info, TUnit *u, const TSimCommandLine &cmd);
    static QString Usage(const TSimCommandInfo &info);
    // Wait, ending early once stopped.
    void SleepFor(int ms) const;
    bool WaitFor(const std::function<bool()> &done, int ms) const;

    TSimSiteOptions FOptions;
    std::vector<std::unique_ptr<TUnit>> FUnits;
    bool FQuit = false;
    const std::atomic<bool> *FStop = nullptr;
};

// The program: options, then commands from inFd until "quit", end of input
// followed by stop, or stop; answers to out, notes and errors to err. The
// exit code: 0, 1 when a device cannot start, 2 for bad options.
int RunSimSite(const QStringList &args, int inFd, FILE *out, FILE *err, const std::atomic<bool> &stop);
