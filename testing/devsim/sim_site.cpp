/*
 * Runs a set of simulated building devices in one process and steers them with text commands, one
 * a line. ParseSimSiteArgs() turns the program's arguments into options, TSimSite::Start() builds
 * and starts one TUnit for each address, and RunSimSite() then reads lines and hands them to
 * Execute(). Execute() looks the command up in kCommands, checks its argument count and its
 * device, and passes it to Run(), which acts on the device and, where the PC has to react, waits
 * for that. Poll() compares each unit's present state with what it last reported and returns the
 * differences as notes. Commands run one after another on the reading thread, so a long wait or
 * sleep holds back both the next command and the notes.
 */
#include "sim_site.h"

#include "access_controller.h"
#include "call_device.h"
#include "devaddr.h"
#include "devsim.h"
#include "intercom_catalogue.h"
#include "intercom_device.h"
#include "mediaclips.h"
#include "utils.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kAnswerWaitMs = 5000;  // a push is sent again every second meanwhile
// Checks at 2 s and 4 s both fall within the 5 s, so a single lost one does not end the call.
constexpr int kKeepAliveMs = 2000;   // the PC drops a caller silent for 5 s
constexpr int kConfirmMs = 300;

// Ties a device kind to its command-line option and to the name used in titles and errors.
// ParseSimSiteArgs() searches the table by option, KindName() by kind.
struct TKindInfo {
    TSimKind Kind;
    const char *Option;
    const char *Name;
};
const TKindInfo kKinds[] = {
    {TSimKind::DoorStation, "--door-station", "door station"},
    {TSimKind::IndoorMonitor, "--indoor-monitor", "indoor monitor"},
    {TSimKind::GuardUnit, "--guard-unit", "guard unit"},
    {TSimKind::IPController, "--ip-controller", "IP controller"},
    {TSimKind::AccessController, "--access-controller", "access controller"},
    {TSimKind::Plain, "--device", "device"},
};

QString KindName(TSimKind kind)
{
    for (const TKindInfo &k : kKinds)
        if (k.Kind == kind)
            return QLatin1String(k.Name);
    return QStringLiteral("device");
}

// The kinds for which Start() builds a TSimCallDevice. An access controller and a plain device
// stay without one, and Execute() refuses them the commands that need calls.
bool IsCaller(TSimKind kind)
{
    return kind == TSimKind::DoorStation || kind == TSimKind::IndoorMonitor || kind == TSimKind::GuardUnit ||
           kind == TSimKind::IPController;
}

// Call states as the commands name them.
const std::pair<uint8_t, const char *> kStates[] = {
    {0x00, "idle"},    {0x20, "linked"},  {0x21, "linked"},  {0x22, "dialled"},
    {0x23, "dialled"}, {0x26, "ringing"}, {0x27, "talking"}, {0x28, "watched"},
};

// Several codes can share a name: 0x20 and 0x21 both give "linked", so a wait for "linked" is met
// by either. A code outside the table is shown in hex, 0x30 as "state 30".
QString StateName(uint8_t state)
{
    for (const auto &[code, name] : kStates)
        if (code == state)
            return QLatin1String(name);
    return QStringLiteral("state %1").arg(state, 2, 16, QLatin1Char('0'));
}

QString Hex(const ByteString &b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// The parameter writes and the call-table writes an intercom's units took.
std::pair<int, int> Writes(const TSimIntercom &intercom)
{
    // Running totals over all units of the intercom. Poll() only tests whether they differ from
    // the totals it saw last, so they tell that something was written, not which unit took it.
    int params = 0, tables = 0;
    for (const ByteString &addr : intercom.Addresses()) {
        const TSimUnitState unit = intercom.Unit(addr);
        const auto it = unit.Requests.find(0x02);
        params += it == unit.Requests.end() ? 0 : it->second;
        for (const auto &[id, table] : unit.Tables)
            tables += table.Writes;
    }
    return {params, tables};
}

bool IsLoopback(const QString &ip)
{
    const auto host = ParseIPv4(ip);
    return host && (*host >> 24) == 127;
}

// Reads a whole number within min and max, both included. Trailing letters, an empty text or a
// value out of range give nullopt, which callers turn into a usage line or an error.
std::optional<int> Number(const QString &text, int min, int max)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

}  // namespace

// One line command: its words, and its arguments after the name.
struct TSimCommandLine {
    QString Line;
    QStringList Words;
    // Counts from the word after the command name, so Arg(0) is the device address where a command
    // takes one. A missing argument comes back as an empty string, which lets Run() compare
    // optional arguments without checking the count first.
    QString Arg(int i) const { return i + 1 < Words.size() ? Words[i + 1] : QString(); }
    int ArgCount() const { return int(Words.size()) - 1; }
    // The text after the first n arguments, as typed.
    QString Rest(int n) const
    {
        QString s = Line.trimmed();
        for (int i = 0; i <= n && !s.isEmpty(); ++i) {
            const int space = int(s.indexOf(QRegularExpression(QStringLiteral("\\s"))));
            s = space < 0 ? QString() : s.mid(space).trimmed();
        }
        return s;
    }
};

// One row of the command table. Execute() enforces the argument counts and the device requirement
// from it, and the help and usage texts are made from the same row, so a change here reaches all
// of them.
struct TSimCommandInfo {
    // What a command's device (its first argument) must have.
    enum class TNeeds { Nothing, AnyDevice, Calls, Access, Intercom };
    const char *Name;
    const char *Args;
    const char *What;
    int MinArgs, MaxArgs;
    // For a command whose argument is optional, such as status or hangup, nothing is looked up
    // when it is left out, and Run() gets a null device.
    TNeeds Needs;  // with an argument given
};
namespace {

using TNeeds = TSimCommandInfo::TNeeds;

// The commands, in the order the help lists them.
const TSimCommandInfo kCommands[] = {
    {"call", "IP [video|audio]",
     "the device calls the PC (link, dial with video unless audio) and keeps the call up with status checks; "
     "answers once the PC rings",
     1, 2, TNeeds::Calls},
    {"answer", "IP", "the resident picks up the PC's call (indoor monitor, guard unit)", 1, 1, TNeeds::Calls},
    {"hangup", "[IP]", "the device ends its call or watch (without IP: every device in a call)", 0, 1,
     TNeeds::Calls},
    {"alarm", "IP CODE",
     "alarm report: 1 call guard unit, 2 emergency call, 3 defence at home, 4 defence out of home, "
     "5 threatened undefence, 6 undefence, 7-14 regions 1-8",
     2, 2, TNeeds::Calls},
    {"service", "IP [CODE]",
     "service request: 1 mandate, 2 electric power, 3 water supply, 4 network, 5 TV (default 1)", 1, 2,
     TNeeds::Calls},
    {"cardpass", "IP CARDNO [ROOM] [passed|refused]",
     "a card at an access controller's reader: card number up to 16777215, room (card value) four hex digits "
     "(default 0101), passed unless refused",
     2, 4, TNeeds::Access},
    {"message-report", "IP [ID] [delivered|failed]",
     "delivery report of the device's last short message, or of the one with command id ID (default "
     "delivered)",
     1, 3, TNeeds::Calls},
    {"trace-line", "IP TEXT", "a line for the PC's trace window", 2, 1000, TNeeds::Calls},
    {"tip", "IP [ACTION]", "a device test tip (as the device's test key sends it), action 0 unless given", 1,
     2, TNeeds::Intercom},
    {"status", "[IP]", "the state of one device, or of every device", 0, 1, TNeeds::AnyDevice},
    {"wait", "IP STATE [SECONDS]",
     "waits until the device's call is in STATE: idle, linked, dialled, ringing, talking, watched or busy "
     "(any but idle); 60 s unless given",
     2, 3, TNeeds::Calls},
    {"sleep", "SECONDS", "waits", 1, 1, TNeeds::Nothing},
    {"help", "", "the commands", 0, 0, TNeeds::Nothing},
    {"quit", "", "ends the program", 0, 0, TNeeds::Nothing},
};

}  // namespace

// ---- one device of the site ---------------------------------------------------------------

struct TSimSite::TUnit {
    // The address is the unit's key: Find() compares commands' first argument with this text,
    // character by character.
    QString IP;
    TSimKind Kind = TSimKind::Plain;
    bool IsNetController = false;
    // Start() fills either Dev or Nc. The intercom, access and call objects below are built on
    // *Dev, so Dev is declared before them and is destroyed after them.
    std::unique_ptr<TSimDevice> Dev;
    std::unique_ptr<TSimNetController> Nc;
    std::unique_ptr<TSimIntercom> Intercom;
    std::unique_ptr<TSimAccessController> Access;
    std::unique_ptr<TSimCallDevice> Call;
    std::unique_ptr<mediaclips::ClipStreamer> Media;  // only the media hook touches it
    ByteString CallAddr;                              // the unit that calls (PC form)

    // What the notes last reported.
    uint8_t CallState = 0;
    // Counts already turned into notes. For locks and messages they are also the index of the
    // first entry still to be reported.
    size_t Locks = 0, Messages = 0, Cards = 0;
    int AccessOpens = 0, ParamWrites = 0, TableWrites = 0;
    QString NewIP;
    size_t FramesShown = 0;

    // The part that owns the unit's sockets, whichever kind it is, so that stopping and tracing
    // need not tell devices and network controllers apart.
    TSimEndpoint *Endpoint() const { return Dev ? static_cast<TSimEndpoint *>(Dev.get()) : Nc.get(); }
    QString Title() const
    {
        return (IsNetController ? QStringLiteral("network controller") : KindName(Kind)) + QLatin1Char(' ') +
               IP;
    }
};

// ---- options ------------------------------------------------------------------------------

QString SimSiteMac(const QString &ip)
{
    const uint32_t host = ParseIPv4(ip).value_or(0);
    QStringList parts{QStringLiteral("02"), QStringLiteral("00")};
    for (int shift = 24; shift >= 0; shift -= 8)
        parts << QStringLiteral("%1").arg((host >> shift) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

QStringList SimSiteCommands()
{
    QStringList out;
    for (const TSimCommandInfo &c : kCommands)
        out << QLatin1String(c.Name);
    return out;
}

// Reads the arguments from left to right and stops at the first error, which is returned in Error
// together with what was read so far. The checks that need the whole line, such as whether a
// device was given, come after the loop.
TSimSiteArgs ParseSimSiteArgs(const QStringList &args)
{
    TSimSiteArgs out;
    TSimSiteOptions &o = out.Options;
    // Addresses given to devices and network controllers. It rejects duplicates, since commands
    // find a unit by address alone, and it is what --silent and --refuse are checked against at
    // the end.
    std::set<QString> taken;
    auto fail = [&out](const QString &why) {
        out.Error = why;
        return out;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Takes the argument after the option and moves i past it, so it may be called once for an
        // option. At the end of the list it gives nullopt and leaves i alone.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // Returns the reason for a refusal, or an empty string when the address will do.
        // AnyAddress is read as it stands at this moment, so --any-address has to come before the
        // addresses it is meant to allow.
        auto address = [&](const QString &v) -> QString {
            if (!ParseIPv4(v))
                return QStringLiteral("%1 needs an IPv4 address, not \"%2\"").arg(arg, v);
            if (!IsLoopback(v) && !o.AnyAddress)
                return QStringLiteral("%1 is not a loopback address (127.x.x.x)").arg(v);
            return {};
        };
        // Writes target only when the number is good. Port 0 is refused, as it names no port that
        // a datagram could be sent to.
        auto port = [&](uint16_t &target) -> QString {
            const auto v = value();
            const auto n = v ? Number(*v, 1, 65535) : std::nullopt;
            if (!n)
                return QStringLiteral("%1 needs a port number").arg(arg);
            target = uint16_t(*n);
            return {};
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Parsing goes on after --help, and RunSimSite() looks at Help before Error. So
            // "--help --bogus" prints the help, while "--bogus --help" fails before the help
            // option is reached.
            out.Help = true;
            continue;
        }
        // Options without a value, each with the member it sets and the value it stores. The value
        // is needed because --no-media switches a member off while the others switch theirs on.
        const struct {
            const char *Name;
            bool TSimSiteOptions::*Flag;
            bool Value;
        } flags[] = {{"--any-address", &TSimSiteOptions::AnyAddress, true},
                     {"--no-media", &TSimSiteOptions::Media, false},
                     {"--manual-reports", &TSimSiteOptions::ManualReports, true},
                     {"--trace", &TSimSiteOptions::Trace, true},
                     {"--quiet", &TSimSiteOptions::Quiet, true}};
        const auto flag = std::find_if(std::begin(flags), std::end(flags),
                                       [&arg](const auto &f) { return arg == QLatin1String(f.Name); });
        if (flag != std::end(flags)) {
            o.*(flag->Flag) = flag->Value;
            continue;
        }
        QString why;
        if (arg == QLatin1String("--pc-port"))
            why = port(o.PcCommandPort);
        else if (arg == QLatin1String("--pc-online-port"))
            why = port(o.PcOnlinePort);
        else if (arg == QLatin1String("--pc-config-port"))
            why = port(o.PcConfigPort);
        else if (arg == QLatin1String("--pc-video-port"))
            why = port(o.PcVideoPort);
        else if (arg == QLatin1String("--pc-audio-port"))
            why = port(o.PcAudioPort);
        else if (arg == QLatin1String("--auto-answer")) {
            const auto v = value();
            const auto n = v ? Number(*v, 0, 600) : std::nullopt;
            if (!n)
                return fail(QStringLiteral("--auto-answer needs seconds (0 to 600)"));
            // Whole seconds become milliseconds, 600 giving 600000. Start() hands the figure to
            // indoor monitors and guard units as their pick-up time.
            o.AutoAnswerMs = *n * 1000;
        } else {
            const auto v = value();
            const TKindInfo *kind = nullptr;
            for (const TKindInfo &k : kKinds)
                if (arg == QLatin1String(k.Option))
                    kind = &k;
            // Settled before the missing value is looked at, so that a misspelt option at the end
            // of the line is reported as unknown and not as lacking an address.
            const bool known = kind || arg == QLatin1String("--nc") || arg == QLatin1String("--pc") ||
                               arg == QLatin1String("--silent") || arg == QLatin1String("--refuse");
            if (!known)
                return fail(QStringLiteral("unknown option %1").arg(arg));
            if (!v)
                return fail(QStringLiteral("%1 needs an address").arg(arg));
            why = address(*v);
            // The branches are tried in order. The PC's address and those of --silent and --refuse
            // leave before the insert, so they do not count as devices; what gets as far as the
            // insert is a device or a network controller and must be new.
            if (why.isEmpty()) {
                if (arg == QLatin1String("--pc"))
                    o.PcIP = *v;
                else if (arg == QLatin1String("--silent"))
                    o.Silent.insert(*v);
                else if (arg == QLatin1String("--refuse"))
                    o.Refuse.insert(*v);
                else if (!taken.insert(*v).second)
                    why = QStringLiteral("%1 is given twice").arg(*v);
                else if (kind)
                    o.Devices.emplace_back(*v, kind->Kind);
                else
                    o.NetControllers.push_back(*v);
            }
        }
        if (!why.isEmpty())
            return fail(why);
    }
    // Help alone is a complete command line, so no device is asked for then.
    if (!out.Help && o.Devices.empty() && o.NetControllers.empty())
        return fail(QStringLiteral("no device given"));
    // Checked after the loop so that --silent and --refuse may stand before or after the device
    // they name.
    for (const QString &ip : o.Silent)
        if (!taken.count(ip))
            return fail(QStringLiteral("--silent %1 names no device").arg(ip));
    for (const QString &ip : o.Refuse)
        if (!taken.count(ip))
            return fail(QStringLiteral("--refuse %1 names no device").arg(ip));
    return out;
}

namespace {

// Stops right after "Commands:", because SimSiteUsage() appends the rows of kCommands there.
// Commands are therefore described in that table and not in this text; options are described here
// and have to be kept in step with ParseSimSiteArgs() by hand.
const char kUsageHead[] = R"(usage: devsim [options] DEVICE...

Simulated devices of a building's intercom and access-control installation, each on its own
loopback address, for trying the programs. Commands come on standard input, one a line,
and each answers one line on standard output: "ok ..." or "error <reason>". What the
devices see and do is written to standard error. At the end of the input the devices
keep running until "quit", Ctrl-C or SIGTERM.

Devices (each option may be given again for more devices):
  --door-station IP       door station 1 (D0 D0) behind its IP unit (C0 C0): calls the PC,
                          takes its calls and watches, opens locks 1 and 2
  --indoor-monitor IP     indoor monitor 0101: calls the PC, takes its calls and short messages
  --guard-unit IP         guard unit (00 00): calls the PC and takes its calls
  --ip-controller IP      IP controller (C0 C0) with door station 1 and monitors 0101, 0102;
                          calls as its door station
  --access-controller IP  access controller at device address 0: cards, pass rules, events
  --nc IP                 network controller, found by Rigbench's network search, with a MAC
                          address of its own (02-00 and the four octets of IP)
  --device IP             a device that acknowledges everything and answers "0"
Intercom devices answer the device-management commands with the parameters of their
models' catalogue defaults.

Options:
  --pc IP                 the PC the devices call and report to (default 127.0.0.241)
  --pc-port N             the PC's command port (default 25001)
  --pc-online-port N      the PC's online port (default 25000)
  --pc-config-port N      the PC's network-controller port (default 25007)
  --pc-video-port N       where the cameras send video (default 25002)
  --pc-audio-port N       where the microphones send audio (default 25003)
  --no-media              no video or audio during calls and watches
  --auto-answer SECONDS   indoor monitors and guard units pick up the PC's calls by themselves
  --manual-reports        short messages get a delivery report only by message-report
  --silent IP             the device at IP neither acknowledges nor answers
  --refuse IP             the device at IP refuses every command
  --trace                 also write every datagram the devices receive
  --quiet                 write nothing to standard error but errors
  --any-address           allow addresses outside 127.0.0.0/8 (only inside a network
                          namespace made for the purpose)
  --help                  this text

Commands:
)";

// The line break directly after the opening bracket belongs to the text and leaves a blank line
// after the last command.
const char kUsageTail[] = R"(
Addresses for a demo: the PC on 127.0.0.241 (IP=127.0.0.241 in Quorvin.ini of the program
folder), devices on 127.0.0.2 to 127.0.0.240, guard units from 127.0.0.247 up, for example
access controller 127.0.0.20, door station 127.0.0.30, indoor monitor 127.0.0.40,
network controller 127.0.0.7, guard unit 127.0.0.250.

Example:
  mkfifo /tmp/devsim.in
  build/bin/devsim --door-station 127.0.0.30 < /tmp/devsim.in &
  exec 3> /tmp/devsim.in
  echo 'call 127.0.0.30' >&3
  echo 'quit' >&3; exec 3>&-
)";

}  // namespace

QString SimSiteUsage()
{
    QString text = QLatin1String(kUsageHead);
    for (const TSimCommandInfo &c : kCommands) {
        // trimmed() removes the space that an empty argument list leaves, as with "help", but
        // takes the indent along with it, so the indent is put back afterwards.
        text += QStringLiteral("  %1 %2")
                    .arg(QLatin1String(c.Name), QLatin1String(c.Args))
                    .trimmed()
                    .prepend("  ");
        // The description below it, wrapped.
        QString line;
        for (const QString &word : QString::fromLatin1(c.What).split(QLatin1Char(' '))) {
            // The limit of 88 characters includes the indent of 8. With 80 characters in the line,
            // a word of 7 still fits (80 + 1 + 7 = 88) and one of 8 starts a new line.
            if (!line.isEmpty() && line.size() + 1 + word.size() > 88) {
                text += QLatin1Char('\n') + line;
                line.clear();
            }
            line += (line.isEmpty() ? QStringLiteral("        ") : QStringLiteral(" ")) + word;
        }
        text += QLatin1Char('\n') + line + QLatin1Char('\n');
    }
    return text + QLatin1String(kUsageTail);
}

// ---- the site -----------------------------------------------------------------------------

TSimSite::TSimSite(TSimSiteOptions options) : FOptions(std::move(options)) {}

// Takes the site down in two rounds: first the endpoints of all units are stopped, then the
// objects built on them are released.
TSimSite::~TSimSite()
{
    // No handler may run while the behaviour above the devices goes.
    for (auto &u : FUnits)
        if (TSimEndpoint *e = u->Endpoint())
            e->Stop();
    for (auto &u : FUnits) {
        // Released by hand because of the media hook, which writes the unit's Media. Left to the
        // member order, Media would be destroyed before Call, as it is declared after it.
        u->Call.reset();  // stops the media
        u->Intercom.reset();
        u->Access.reset();
    }
}

// Builds each device completely, behaviour and media hook included, before starting its endpoint,
// so that the first datagram finds them in place. The first failure ends the start with false and
// a reason. Units started before it stay in FUnits and run until the site is destroyed.
bool TSimSite::Start(QString *error)
{
    for (const auto &[ip, kind] : FOptions.Devices) {
        auto u = std::make_unique<TUnit>();
        u->IP = ip;
        u->Kind = kind;
        TSimDevice::TConfig cfg;
        cfg.IP = ip;
        cfg.PcCommandPort = FOptions.PcCommandPort;
        cfg.PcOnlinePort = FOptions.PcOnlinePort;
        u->Dev = std::make_unique<TSimDevice>(cfg);
        TSimFaults faults;
        // Faults are set before the endpoint starts, so a silent or refusing device behaves that
        // way from its first datagram on.
        faults.Silent = FOptions.Silent.count(ip) > 0;
        faults.Refuse = FOptions.Refuse.count(ip) > 0;
        u->Dev->SetFaults(faults);

        // Filled in by the switch for kinds that call, and used only for those.
        TSimCallDevice::TConfig call;
        switch (kind) {
        case TSimKind::AccessController:
            u->Access = std::make_unique<TSimAccessController>(*u->Dev);
            break;
        // An IP controller is built as a door station with two indoor monitors added. Both kinds
        // therefore call as door station 1.
        case TSimKind::IPController:
        case TSimKind::DoorStation:
            u->Intercom = std::make_unique<TSimIntercom>(*u->Dev);
            u->Intercom->AddIPUnit(QStringLiteral("QV-R10"), SimCatalogueParams(QStringLiteral("QV-R10")));
            u->Intercom->AddDoorStation(1, QStringLiteral("QV-DS1"),
                                        SimCatalogueParams(QStringLiteral("QV-DS1")));
            if (kind == TSimKind::IPController) {
                u->Intercom->AddIndoorMonitor(QStringLiteral("0101"), QStringLiteral("QV-IM1R"),
                                              SimCatalogueParams(QStringLiteral("QV-IM1R")));
                u->Intercom->AddIndoorMonitor(QStringLiteral("0102"), QStringLiteral("QV-IM1R"),
                                              SimCatalogueParams(QStringLiteral("QV-IM1R")));
            }
            call = TSimCallDevice::DoorStation(FOptions.PcIP, 1);
            break;
        case TSimKind::IndoorMonitor:
            u->Intercom = std::make_unique<TSimIntercom>(*u->Dev);
            u->Intercom->AddIndoorMonitor(QStringLiteral("0101"), QStringLiteral("QV-IM1R"),
                                          SimCatalogueParams(QStringLiteral("QV-IM1R")));
            call = TSimCallDevice::IndoorMonitor(FOptions.PcIP);
            // Indoor monitors and guard units are the kinds given a pick-up time. A door station
            // keeps the value its own configuration came with.
            call.PickUpMs = FOptions.AutoAnswerMs;
            break;
        case TSimKind::GuardUnit:
            u->Intercom = std::make_unique<TSimIntercom>(*u->Dev);
            u->Intercom->AddGuardUnit(QStringLiteral("NV-R58"), SimCatalogueParams(QStringLiteral("NV-R58")));
            call = TSimCallDevice::GuardUnit(FOptions.PcIP);
            call.PickUpMs = FOptions.AutoAnswerMs;
            break;
        case TSimKind::Plain:
            break;
        }
        if (IsCaller(kind)) {
            // As an installed device: it confirms what the PC asks (a guard
            // unit rings at once and needs no confirmation), and its call
            // ends when the PC reports none.
            call.ConfirmMs = kind == TSimKind::GuardUnit ? -1 : kConfirmMs;
            call.EndOnIdleAnswer = true;
            // Manual reports turn the automatic delivery report off with -1, which leaves it to
            // the message-report command. Otherwise the report follows after 100 ms.
            call.ReportDelayMs = FOptions.ManualReports ? -1 : 100;
            // Kept for Describe(), which shows it, and for the tip command, which sends under it.
            u->CallAddr = call.DevAddr;
            u->Call = std::make_unique<TSimCallDevice>(*u->Dev, call);
            if (FOptions.Media) {
                // The hook keeps a plain pointer to the unit. It stays good when u is moved into
                // FUnits below, since the move hands over ownership and leaves the TUnit where it
                // is. The addresses and ports are captured as copies.
                TUnit *unit = u.get();
                const std::string from = ip.toStdString(), pc = FOptions.PcIP.toStdString();
                const uint16_t video = FOptions.PcVideoPort, audio = FOptions.PcAudioPort;
                u->Call->SetMediaHook([unit, from, pc, video, audio](bool on) {
                    if (on)
                        unit->Media = std::make_unique<mediaclips::ClipStreamer>(from, pc, video, audio);
                    else
                        unit->Media.reset();
                });
            }
        }
        QString why;
        if (!u->Dev->Start(&why)) {
            if (error)
                *error = QStringLiteral("%1 %2: %3").arg(KindName(kind), ip, why);
            return false;
        }
        // Reached only after a successful start, so FUnits holds running units.
        FUnits.push_back(std::move(u));
    }
    for (const QString &ip : FOptions.NetControllers) {
        auto u = std::make_unique<TUnit>();
        u->IP = ip;
        u->IsNetController = true;
        TSimNetController::TConfig cfg;
        cfg.IP = ip;
        // Worked out from the address rather than stored. Describe() and Status() call
        // SimSiteMac() again and get the same MAC.
        cfg.Mac = SimSiteMac(ip);
        cfg.PcPort = FOptions.PcConfigPort;
        u->Nc = std::make_unique<TSimNetController>(cfg);
        QString why;
        if (!u->Nc->Start(&why)) {
            if (error)
                *error = QStringLiteral("network controller %1: %2").arg(ip, why);
            return false;
        }
        FUnits.push_back(std::move(u));
    }
    return true;
}

// Gives one line for each unit for the start of the log, plus a warning when the video clip is
// missing. The clip is looked for only if media is on and some unit can call, as nothing else
// would play it.
QStringList TSimSite::Describe() const
{
    QStringList out;
    for (const auto &u : FUnits) {
        QString line = u->Title();
        if (u->Nc)
            line += QStringLiteral(" (MAC %1)").arg(SimSiteMac(u->IP));
        else if (u->Call)
            line += QStringLiteral(" (calls as %1)").arg(Hex(u->CallAddr));
        out << line + QStringLiteral(" ready");
    }
    if (FOptions.Media &&
        std::any_of(FUnits.begin(), FUnits.end(), [](const auto &u) { return bool(u->Call); })) {
        const QString clip = QString::fromStdString(mediaclips::ClipDir()) + QStringLiteral("/main.m4v");
        if (!QFileInfo::exists(clip))
            out << QStringLiteral("no media clip at %1: calls carry no video").arg(clip);
    }
    return out;
}

// Returns null for an address that no unit has; Execute() turns that into an error. The unit stays
// owned by FUnits.
TSimSite::TUnit *TSimSite::Find(const QString &ip) const
{
    for (const auto &u : FUnits)
        if (u->IP == ip)
            return u.get();
    return nullptr;
}

// Collects facts from whichever parts the unit has, so an intercom that also calls shows both its
// call and its parameter writes. The call's figures come from one State() result and so belong
// together.
QString TSimSite::Status(const TUnit &u) const
{
    QStringList facts;
    if (u.Call) {
        const TSimCallState st = u.Call->State();
        QString call = StateName(st.CallState);
        // The peer is named only while a call is up, so that an idle device does not appear to be
        // connected.
        if (st.CallState != 0x00 && !st.PeerIP.isEmpty())
            call += QStringLiteral(" with %1").arg(st.PeerIP);
        if (u.Call->MediaOn())
            call += QStringLiteral(", media on");
        facts << call;
        facts << QStringLiteral("locks opened %1").arg(st.LocksOpened.size());
        facts << QStringLiteral("short messages %1").arg(st.Messages.size());
    }
    if (u.Access) {
        const TSimAccessState st = u.Access->State();
        facts << QStringLiteral("cards %1").arg(st.Cards.size());
        facts << QStringLiteral("stored events %1").arg(st.Events.size());
        facts << QStringLiteral("lock opened %1 time(s)").arg(st.OpenLockCount);
    }
    if (u.Intercom) {
        const auto [params, tables] = Writes(*u.Intercom);
        facts << QStringLiteral("parameter writes %1").arg(params);
        facts << QStringLiteral("call table writes %1").arg(tables);
    }
    if (u.Nc) {
        facts << QStringLiteral("MAC %1").arg(SimSiteMac(u.IP));
        if (!u.Nc->NewIP().isEmpty())
            facts << QStringLiteral("told to move to %1").arg(u.Nc->NewIP());
    }
    return u.Title() + QStringLiteral(": ") + facts.join(QStringLiteral(", "));
}

// Runs one command line and returns its one-line answer, beginning with "ok" or "error". A blank
// line or a comment starting with # gives an empty string, for which RunSimSite() prints nothing.
QString TSimSite::Execute(const QString &text)
{
    TSimCommandLine cmd;
    cmd.Line = text;
    cmd.Words = text.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (cmd.Words.isEmpty() || cmd.Words[0].startsWith(QLatin1Char('#')))
        return {};
    const QString name = cmd.Words[0].toLower();
    const auto info =
        std::find_if(std::begin(kCommands), std::end(kCommands),
                     [&name](const TSimCommandInfo &c) { return name == QLatin1String(c.Name); });
    if (info == std::end(kCommands))
        return QStringLiteral("error unknown command \"%1\"; known: %2")
            .arg(cmd.Words[0], SimSiteCommands().join(QStringLiteral(", ")));
    // Checked before the device is looked up, so a command with too few arguments gets its usage
    // and not a complaint about an address.
    if (cmd.ArgCount() < info->MinArgs || cmd.ArgCount() > info->MaxArgs)
        return Usage(*info);
    TUnit *u = nullptr;
    // From here on Run() can rely on u being set for each command that requires an address, and on
    // u having the part the command works with. Only status and hangup can arrive with a device
    // requirement and no device.
    if (info->Needs != TNeeds::Nothing && cmd.ArgCount() > 0) {
        u = Find(cmd.Arg(0));
        if (!u)
            return QStringLiteral("error no device at %1").arg(cmd.Arg(0));
        const char *lacks = info->Needs == TNeeds::Calls && !u->Call          ? "has no calls"
                            : info->Needs == TNeeds::Access && !u->Access     ? "is no access controller"
                            : info->Needs == TNeeds::Intercom && !u->Intercom ? "has no test key"
                                                                              : nullptr;
        if (lacks)
            return QStringLiteral("error %1 %2").arg(u->Title(), QLatin1String(lacks));
    }
    return Run(*info, u, cmd);
}

QString TSimSite::Usage(const TSimCommandInfo &info)
{
    return QStringLiteral("error usage: %1 %2")
        .arg(QLatin1String(info.Name), QLatin1String(info.Args))
        .trimmed();
}

// Sleeps in slices of at most 100 ms and asks Stopped() between them, so a stop during "sleep
// 3600" is noticed within about a tenth of a second.
void TSimSite::SleepFor(int ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !Stopped())
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            100ms,
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())));
}

// Tests the condition about every 10 ms until it holds, the time is up or a stop is asked for. The
// condition is tested before the clock, so ms = 0 is a plain check of the present state. It is
// evaluated repeatedly and must not change anything.
bool TSimSite::WaitFor(const std::function<bool()> &done, int ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && !Stopped() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    // Asked once more because the condition may have come true during the last sleep.
    return done();
}

// The command, its arguments counted and its device (u) checked.
QString TSimSite::Run(const TSimCommandInfo &info, TUnit *u, const TSimCommandLine &cmd)
{
    const QString name = QLatin1String(info.Name);
    auto ok = [](const QString &what) { return QStringLiteral("ok ") + what; };
    auto error = [](const QString &why) { return QStringLiteral("error ") + why; };

    if (name == QLatin1String("help")) {
        QStringList all;
        for (const TSimCommandInfo &c : kCommands)
            all << QStringLiteral("%1 %2").arg(QLatin1String(c.Name), QLatin1String(c.Args)).trimmed();
        // Joined into one line, since a reader expects a single line for each command.
        return ok(QStringLiteral("commands: ") + all.join(QStringLiteral("; ")));
    }
    if (name == QLatin1String("quit")) {
        // Only sets the flag. RunSimSite() checks it after each command, so lines already read
        // behind the quit are not carried out.
        FQuit = true;
        return ok(QStringLiteral("bye"));
    }
    if (name == QLatin1String("sleep")) {
        bool good = false;
        const double secs = cmd.Arg(0).toDouble(&good);
        if (!good || secs < 0 || secs > 3600)
            return Usage(info);
        // Fractions are allowed: "sleep 0.25" waits 250 ms.
        SleepFor(int(secs * 1000));
        return Stopped() ? error(QStringLiteral("stopped")) : ok(QStringLiteral("slept"));
    }
    if (name == QLatin1String("status")) {
        if (u)
            return ok(Status(*u));
        QStringList all;
        for (const auto &unit : FUnits)
            all << Status(*unit);
        return ok(all.join(QStringLiteral(" | ")));
    }
    // Has to come before the branches that use u without a test, the hangup of a single device
    // among them.
    if (name == QLatin1String("hangup") && !u) {
        QStringList done;
        for (const auto &unit : FUnits)
            if (unit->Call && unit->Call->HangUp())
                done << unit->IP;
        return done.isEmpty() ? error(QStringLiteral("no device is in a call"))
                              : ok(QStringLiteral("hung up %1").arg(done.join(QStringLiteral(", "))));
    }
    if (name == QLatin1String("call")) {
        if (cmd.ArgCount() == 2 && cmd.Arg(1) != QLatin1String("video") &&
            cmd.Arg(1) != QLatin1String("audio"))
            return Usage(info);
        // Without a second argument Arg(1) is empty and the call is made with video.
        const bool video = cmd.Arg(1) != QLatin1String("audio");
        // A device holds one call at a time in this command, so a script is started only from the
        // idle state.
        if (u->Call->State().CallState != 0x00)
            return error(
                QStringLiteral("%1 is %2 already").arg(u->IP, StateName(u->Call->State().CallState)));
        // Links first, then starts the status checks, then dials. The checks begin before the dial
        // so that the PC does not take the caller for silent while the dial is being answered.
        u->Call->StartScript({SimStep::Link().Expecting(0x31), SimStep::KeepAlive(kKeepAliveMs),
                              SimStep::Dial(video ? 0x01 : 0x00).Expecting(0x3A)});
        // Leaves each of the three steps its full answer time and adds a second, so the script can
        // report its own failure before this wait runs out.
        const TSimScriptResult r = u->Call->WaitScript(3 * SimStep::kAnswerWait + 1000);
        if (r.Ok)
            return ok(QStringLiteral("%1 rings at the PC (%2)").arg(u->IP, video ? "video" : "audio only"));
        // Without this the device would stay linked, and the next call command would be turned
        // away by the idle check above.
        if (u->Call->State().CallState != 0x00)
            u->Call->UnLink();  // linked but not rung: the device gives up
        const char *what = r.FailedStep == 0 ? "link" : "dial";
        const size_t at = r.FailedStep == 0 ? 0 : 1;
        // A step that got an answer, though not the expected one, counts as refused, and the
        // answer's bytes are shown. With no answer recorded the PC is reported as not answering.
        if (r.Answers.size() > at && r.Answers[at])
            return error(QStringLiteral("the PC refused the %1 (answer %2)")
                             .arg(QLatin1String(what), Hex(*r.Answers[at])));
        return error(QStringLiteral("the PC did not answer the %1").arg(QLatin1String(what)));
    }
    if (name == QLatin1String("answer")) {
        const uint16_t id = u->Call->PickUp();
        // An id of 0 means that there was nothing to pick up.
        if (!id)
            return error(QStringLiteral("no call of the PC rings at %1").arg(u->IP));
        return u->Call->WaitAnswer(id, kAnswerWaitMs)
                   ? ok(QStringLiteral("%1 picked up").arg(u->IP))
                   : error(QStringLiteral("the PC did not answer the pick-up"));
    }
    if (name == QLatin1String("hangup")) {
        const uint16_t id = u->Call->HangUp();
        if (!id)
            return error(QStringLiteral("%1 is not in a call").arg(u->IP));
        // Both outcomes are "ok": the device has ended its call on its own side whether or not the
        // PC answers.
        return u->Call->WaitAnswer(id, kAnswerWaitMs)
                   ? ok(QStringLiteral("%1 hung up").arg(u->IP))
                   : ok(QStringLiteral("%1 hung up; the PC did not answer").arg(u->IP));
    }
    if (name == QLatin1String("alarm") || name == QLatin1String("service")) {
        const bool alarm = name == QLatin1String("alarm");
        // Any value that fits the code's single byte is let through, not just the codes listed in
        // the help. The default of 1 serves only the service command, as alarm cannot get here
        // without a code.
        const auto code = cmd.ArgCount() == 2 ? Number(cmd.Arg(1), 0, 255) : std::optional<int>(1);
        if (!code)
            return Usage(info);
        const uint16_t id =
            alarm ? u->Call->RaiseAlarm(uint8_t(*code)) : u->Call->ServiceRequest(uint8_t(*code));
        const QString what =
            QStringLiteral("%1 %2 from %3").arg(alarm ? "alarm" : "service request").arg(*code).arg(u->IP);
        if (u->Call->WaitAnswer(id, kAnswerWaitMs))
            return ok(QStringLiteral("the PC answered ") + what);
        return error(
            QStringLiteral("the PC did not answer %1 (sent %2 times)").arg(what).arg(u->Call->Sends(id)));
    }
    if (name == QLatin1String("cardpass")) {
        bool good = false;
        const qlonglong card = cmd.Arg(1).toLongLong(&good);
        // The limit 0xFFFFFF is 16777215, the largest 24-bit number. The search for a minus sign
        // catches "-0", which converts to 0 and would pass the range test.
        if (!good || card < 0 || card > 0xFFFFFF || cmd.Arg(1).contains(QLatin1Char('-')))
            return error(QStringLiteral("card number %1 is not a number up to 16777215").arg(cmd.Arg(1)));
        uint16_t room = 0x0101;
        bool passed = true;
        // The room and the outcome are told apart by their text, so they may come in either order.
        // If one kind is given twice, the last one counts.
        for (int i = 2; i < cmd.ArgCount(); ++i) {
            const QString a = cmd.Arg(i);
            if (a == QLatin1String("passed") || a == QLatin1String("refused")) {
                passed = a == QLatin1String("passed");
                continue;
            }
            const uint v = a.toUInt(&good, 16);
            // The length is tested separately because "101" is valid hex too, but is one digit
            // short of a room.
            if (a.size() != 4 || !good)
                return error(QStringLiteral("room %1 is not four hexadecimal digits").arg(a));
            room = uint16_t(v);
        }
        const uint16_t id = u->Access->PushCardPass(FOptions.PcIP, uint32_t(card), room, passed,
                                                    QDateTime::currentDateTime(), 1000, 10);
        // The card is padded to eight digits, 1234 appearing as 00001234. The room is formatted by
        // itself so that toUpper() touches its hex digits and not the rest of the sentence.
        const QString what = QStringLiteral("the card pass of card %1 (room %2, %3)")
                                 .arg(card, 8, 10, QLatin1Char('0'))
                                 .arg(QStringLiteral("%1").arg(room, 4, 16, QLatin1Char('0')).toUpper())
                                 .arg(passed ? "passed" : "refused");
        if (WaitFor([&] { return u->Access->PushAnswered(id); }, kAnswerWaitMs))
            return ok(QStringLiteral("the PC answered ") + what);
        return error(QStringLiteral("the PC did not answer %1 (sent %2 times)")
                         .arg(what)
                         .arg(u->Access->PushSends(id)));
    }
    if (name == QLatin1String("message-report")) {
        std::optional<int> id;
        uint8_t code = 0x01;
        for (int i = 1; i < cmd.ArgCount(); ++i) {
            const QString a = cmd.Arg(i);
            if (a == QLatin1String("delivered") || a == QLatin1String("failed"))
                code = a == QLatin1String("delivered") ? 0x01 : 0x00;
            else if (!(id = Number(a, 0, 65535)))
                return Usage(info);
        }
        if (!id) {
            const TSimCallState st = u->Call->State();
            if (st.Messages.empty())
                return error(QStringLiteral("%1 received no short message; name its command id").arg(u->IP));
            // Messages are kept in the order they came, so the last entry is the newest.
            id = st.Messages.back().CmdID;
        }
        u->Call->PushMessageReport(uint16_t(*id), code);
        const QString what = QStringLiteral("the delivery report (%1) of message %2")
                                 .arg(code ? "delivered" : "failed")
                                 .arg(*id);
        // The report has no id of its own: the PC's answer is awaited under the command id of the
        // message reported on.
        if (u->Call->WaitAnswer(uint16_t(*id), kAnswerWaitMs))
            return ok(QStringLiteral("the PC answered ") + what);
        return error(QStringLiteral("the PC did not answer ") + what);
    }
    if (name == QLatin1String("trace-line")) {
        // Takes the text from the typed line and not from the words, so that runs of spaces reach
        // the trace window unchanged.
        u->Call->PushTraceLine(cmd.Rest(1).toLocal8Bit());
        return ok(QStringLiteral("sent"));  // the PC does not answer trace lines
    }
    if (name == QLatin1String("tip")) {
        const auto action = cmd.ArgCount() == 2 ? Number(cmd.Arg(1), 0, 255) : std::optional<int>(0);
        if (!action)
            return Usage(info);
        // Sends the tip under the address the device calls with. For an IP controller that is its
        // door station, whatever the order of its units. The intercom's first address stands in if
        // no calling address is set.
        const ByteString addr = u->CallAddr.isEmpty() ? u->Intercom->Addresses().front() : u->CallAddr;
        const uint16_t id = u->Intercom->PushTestTip(FOptions.PcIP, addr, uint8_t(*action), 1000, 10);
        if (WaitFor([&] { return u->Intercom->Tip(id).Answers > 0; }, kAnswerWaitMs))
            return ok(QStringLiteral("the PC answered the tip of %1").arg(Hex(addr)));
        return error(QStringLiteral("the PC did not answer the tip"));
    }
    if (name == QLatin1String("wait")) {
        const QString want = cmd.Arg(1);
        // "busy" is not the name of a state but stands for each one except idle, so it is handled
        // beside the table.
        const bool anyCall = want == QLatin1String("busy");
        const bool known =
            anyCall || std::any_of(std::begin(kStates), std::end(kStates),
                                   [&want](const auto &s) { return want == QLatin1String(s.second); });
        // The upper limit of 3600 s makes 3,600,000 ms, which fits an int. With 0 the state is
        // tested without waiting.
        const auto secs = cmd.ArgCount() == 3 ? Number(cmd.Arg(2), 0, 3600) : std::optional<int>(60);
        if (!known || !secs)
            return Usage(info);
        const bool reached = WaitFor(
            [&] {
                const uint8_t st = u->Call->State().CallState;
                // Compares names, not codes, so codes that share a name satisfy the same wait.
                return anyCall ? st != 0x00 : StateName(st) == want;
            },
            *secs * 1000);
        // Read again after the wait, so the answer names the state at this moment, which may
        // already have moved on from the one waited for.
        const QString now = StateName(u->Call->State().CallState);
        return reached ? ok(QStringLiteral("%1 %2").arg(u->IP, now))
                       : error(QStringLiteral("%1 still %2 after %3 s").arg(u->IP, now).arg(*secs));
    }
    // Reached when a name in kCommands has no branch above. A new row in the table needs its
    // branch in this method.
    return Usage(info);
}

// Reports what has changed since the last call and records it as reported, so each change appears
// once. It sees states and not events: a call state that comes and goes between two calls leaves
// no note.
QStringList TSimSite::Poll()
{
    QStringList notes;
    if (FOptions.Quiet)
        return notes;
    for (const auto &up : FUnits) {
        TUnit &u = *up;
        if (FOptions.Trace) {
            const std::vector<TSimFrame> frames = u.Endpoint()->Frames();
            // Frames() returns the frames received so far, and FramesShown marks where the last
            // call stopped. With 5 shown and 7 received, entries 5 and 6 are written.
            for (; u.FramesShown < frames.size(); ++u.FramesShown) {
                const TSimFrame &f = frames[u.FramesShown];
                notes << QStringLiteral("R %1:%2 -> %3:%4 %5")
                             .arg(f.FromIP)
                             .arg(f.FromPort)
                             .arg(u.IP)
                             .arg(f.LocalPort)
                             .arg(QString::fromLatin1(BytesToHex(f.Bytes)));
            }
        }
        const QString who = u.IP + QStringLiteral(": ");
        if (u.Call) {
            const TSimCallState st = u.Call->State();
            if (st.CallState != u.CallState) {
                u.CallState = st.CallState;
                notes << who + StateName(st.CallState);
            }
            // Goes through the entries one by one, so several openings between two calls each get
            // their own note.
            for (; u.Locks < st.LocksOpened.size(); ++u.Locks)
                notes << who + QStringLiteral("lock %1 opened").arg(st.LocksOpened[u.Locks]);
            for (; u.Messages < st.Messages.size(); ++u.Messages)
                notes << who + QStringLiteral("short message \"%1\" received (command id %2)")
                                   .arg(QString::fromLocal8Bit(st.Messages[u.Messages].Subject).trimmed())
                                   .arg(st.Messages[u.Messages].CmdID);
        }
        if (u.Access) {
            const TSimAccessState st = u.Access->State();
            // Tested for inequality because the number of cards can fall as well as rise.
            if (st.Cards.size() != u.Cards) {
                u.Cards = st.Cards.size();
                notes << who + QStringLiteral("%1 card(s) in memory").arg(u.Cards);
            }
            // Several openings since the last call make a single note here, since only the count
            // is kept.
            if (st.OpenLockCount != u.AccessOpens) {
                u.AccessOpens = st.OpenLockCount;
                notes << who + QStringLiteral("lock opened");
            }
        }
        if (u.Intercom) {
            const auto [params, tables] = Writes(*u.Intercom);
            if (params != u.ParamWrites) {
                u.ParamWrites = params;
                notes << who + QStringLiteral("parameters written");
            }
            if (tables != u.TableWrites) {
                u.TableWrites = tables;
                notes << who + QStringLiteral("call table written");
            }
        }
        // Noted when the address differs from the one noted last. Being told the same address
        // again gives no second note.
        if (u.Nc && u.Nc->NewIP() != u.NewIP) {
            u.NewIP = u.Nc->NewIP();
            notes << who + QStringLiteral("told to move to %1 (mask %2, gateway %3, MAC %4)")
                               .arg(u.NewIP, u.Nc->NewMask(), u.Nc->NewGateway(), u.Nc->NewMac());
        }
    }
    return notes;
}

// ---- the program ----------------------------------------------------------------------------

int RunSimSite(const QStringList &args, int inFd, FILE *out, FILE *err, const std::atomic<bool> &stop)
{
    auto write = [](FILE *to, const QString &line) {
        std::fputs(line.toLocal8Bit().constData(), to);
        std::fputc('\n', to);
        // Output to a pipe is buffered in blocks, so without the flush a script waiting for the
        // answer to its command could wait for ever.
        std::fflush(to);
    };
    const TSimSiteArgs parsed = ParseSimSiteArgs(args);
    if (parsed.Help) {
        std::fputs(SimSiteUsage().toLocal8Bit().constData(), out);
        std::fflush(out);
        return 0;
    }
    if (!parsed.Error.isEmpty()) {
        write(err, QStringLiteral("devsim: %1 (devsim --help lists the options)").arg(parsed.Error));
        return 2;
    }
    TSimSite site(parsed.Options);
    // Set before Start() and the first command, so that the waits inside commands can be cut short
    // from the beginning.
    site.SetStopFlag(&stop);
    QString error;
    if (!site.Start(&error)) {
        write(err, QStringLiteral("devsim: ") + error);
        return 1;
    }
    if (!parsed.Options.Quiet)
        for (const QString &line : site.Describe())
            write(err, QStringLiteral("devsim: ") + line);

    // Bytes read but not yet carried out. A read may end in the middle of a line or bring several
    // lines, so lines are cut from here and not from the read buffer.
    QByteArray pending;
    bool inputOpen = true;
    while (!stop && !site.QuitRequested()) {
        pollfd p{inFd, POLLIN, 0};
        // The 200 ms limit brings the loop round to check the stop flag and write notes when no
        // input comes. After the end of the input a plain sleep takes over, because poll() on a
        // closed pipe returns at once and the loop would spin.
        const int ready = inputOpen ? ::poll(&p, 1, 200) : (std::this_thread::sleep_for(200ms), 0);
        if (ready > 0) {
            char buf[4096];
            const ssize_t n = ::read(inFd, buf, sizeof buf);
            if (n > 0)
                pending.append(buf, int(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                inputOpen = false;  // the devices stay up until a signal
        }
        // Carries out each complete line that is pending and leaves an unfinished rest for the
        // next read. The quit test comes first, so nothing behind a quit is run.
        for (qsizetype nl; !site.QuitRequested() && (nl = pending.indexOf('\n')) >= 0;) {
            const QString line = QString::fromLocal8Bit(pending.left(nl));
            pending.remove(0, nl + 1);
            const QString answer = site.Execute(line);
            // Notes caused by the command are written before its answer, so whoever has read the
            // answer can already find them in the log.
            for (const QString &note : site.Poll())
                write(err, note);
            if (!answer.isEmpty())
                write(out, answer);
        }
        // Runs at most once: the text is cleared and a closed input brings no more.
        if (!inputOpen && !pending.isEmpty() && !site.QuitRequested()) {
            const QString answer =
                site.Execute(QString::fromLocal8Bit(pending));  // a last line without its end
            pending.clear();
            if (!answer.isEmpty())
                write(out, answer);
        }
        // Picks up what the PC did by itself, without a command, about every 200 ms while no input
        // arrives.
        for (const QString &note : site.Poll())
            write(err, note);
    }
    return 0;
}
