#pragma once
// Simulated intercom devices on top of TSimDevice: one IP with the units
// behind it, each under its two-byte unified address (PC form): the IP unit
// of a door station or IP controller (C0 C0), door station n (0xCF + n
// twice), indoor monitors (packed decimal, 01 01), a guard unit or PC
// console (00 00). Each unit has a parameter store (index 2 the 14-byte
// model text) and the four call tables with their capacities.
//
// It answers the device-management command set for its units: parameter
// read and write (01 01/01 02), table clear, count, read, lock, unlock and
// write (01 03 .. 01 08), the online question (20 01 -> 20 81) over any
// number of addresses, "Find This Device" (E0 07 -> E0 87), and it pushes
// test tips (E2 06) that it sends again with the same id until the PC
// answers them (E2 86). Requests for an address it has no unit for, or for
// an offline or silent unit, are acknowledged and never answered.
//
// It installs handlers for exactly these (code, sub code) pairs, so other
// behaviour (console calls, access control) can be installed on the same
// TSimDevice:
//
//   TSimDevice dev({"127.0.0.30"});
//   TSimIntercom ds(dev);
//   ds.AddIPUnit("RW-DS-IPU");
//   ds.AddDoorStation(1, "RW-DS10");     // D0 D0
//   dev.Start();
//   ... ds.Unit(SimDoorStationAddr(1)).Params ... ds.Dump() ...
//
// Faults beyond those of TSimDevice (silence, refusal of whole frames) are
// scripted per unit (TSimUnitFaults) or for the whole IP (TSimIntercomFaults).

#include "devsim.h"
#include "sim_pusher.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

enum class TSimUnitKind { IPUnit, DoorStation, IndoorMonitor, GuardUnit, PCConsole, Other };

// One parameter as the device keeps it.
struct TSimParam {
    int Len = 1;
    ByteString Value;  // always Len bytes
    bool ReadOnly = false;
};

// One parameter definition a unit is seeded with.
struct TSimParamDef {
    int Index = 0;
    int Len = 1;
    ByteString Value;  // cut or padded with 0x00 to Len
    bool ReadOnly = false;
};

struct TSimCallTable {
    int RowLength = 0;
    int Capacity = 0;
    std::vector<ByteString> Rows;  // row 1 first
    bool Locked = false;
    int Clears = 0;
    int Locks = 0;
    int Unlocks = 0;
    int Writes = 0;  // successful 01 08 requests
};

struct TSimUnitFaults {
    bool Silent = false;            // acknowledged, never answered
    bool RefuseParams = false;      // every parameter entry answered with error code 2
    int WrongIndexOffset = 0;       // parameter replies name index + this
    std::set<int> OmitParams{};     // indexes left out of parameter replies
    uint8_t TableState = 1;         // result state of table replies (0: refused)
    bool CountWithoutFlag = false;  // 01 84 says that no count follows
    int OverCount = 0;              // parameter and row replies name this many entries more than they hold
    bool TipRefused = false;        // "Find This Device" answered with status 0
    int SilentAfterWrites = -1;     // falls silent once this many table writes are answered
};

struct TSimIntercomFaults {
    int OnlineOverCount = 0;  // online reports name this many entries more than they hold
};

struct TSimUnitState {
    ByteString Addr;  // PC form
    TSimUnitKind Kind = TSimUnitKind::Other;
    bool Online = true;
    std::map<int, TSimParam> Params;
    std::map<int, TSimCallTable> Tables;  // by table ID 1..4
    TSimUnitFaults Faults;
    int MaxRowsPerRead = 0;           // 0: as many as one frame carries
    std::map<uint8_t, int> Requests;  // code 01 sub code -> requests answered
    int FindRequests = 0;
    uint8_t LastFindAction = 0;

    // The model text (index 2) without its padding.
    QString Model() const;
};

// One test tip this device pushed.
struct TSimTipState {
    uint16_t CmdID = 0;
    ByteString Addr;
    uint8_t Action = 0;
    int Sends = 0;
    int Answers = 0;           // E2 86 with this id from the PC
    uint8_t AnswerStatus = 0;  // of the last answer
    ByteString AnswerAddr;     // PC form, of the last answer
};

// The usual unit addresses (PC form).
ByteString SimIPUnitAddr();                                  // C0 C0
ByteString SimDoorStationAddr(int stationNo);                // 0xCF + n twice
ByteString SimIndoorMonitorAddr(const QString &fourDigits);  // "0101" -> 01 01
ByteString SimGuardAddr();                                   // 00 00

class TSimIntercom {
public:
    // Installs the handlers of the command set on device (removed again by
    // the destructor). The device may be started before or after.
    explicit TSimIntercom(TSimDevice &device);
    ~TSimIntercom();
    TSimIntercom(const TSimIntercom &) = delete;
    TSimIntercom &operator=(const TSimIntercom &) = delete;

    TSimDevice &Device() const { return FDevice; }
    const QString &IP() const { return FDevice.IP(); }

    // ---- units
    // A unit with the model text at index 2 and the seeded parameters; an
    // address already present is replaced.
    void AddUnit(const ByteString &addr, TSimUnitKind kind, const QString &model,
                 const std::vector<TSimParamDef> &params = {});
    void AddIPUnit(const QString &model, const std::vector<TSimParamDef> &params = {});
    void AddDoorStation(int stationNo, const QString &model, const std::vector<TSimParamDef> &params = {});
    void AddIndoorMonitor(const QString &fourDigits, const QString &model,
                          const std::vector<TSimParamDef> &params = {});
    void AddGuardUnit(const QString &model, const std::vector<TSimParamDef> &params = {});
    void AddPCConsole(const QString &model, const std::vector<TSimParamDef> &params = {});
    bool HasUnit(const ByteString &addr) const;
    std::vector<ByteString> Addresses() const;

    // ---- scripting (an unknown address is ignored)
    void SetOnline(const ByteString &addr, bool online);
    void SetModel(const ByteString &addr, const QString &model);
    void SetParam(const ByteString &addr, int index, const ByteString &value, int len = -1);
    void SetFaults(const ByteString &addr, TSimUnitFaults faults);
    void SetIntercomFaults(TSimIntercomFaults faults);
    void SetTableCapacity(const ByteString &addr, int tableID, int capacity);
    void SetTableRows(const ByteString &addr, int tableID, const std::vector<ByteString> &rows);
    void SetMaxRowsPerRead(const ByteString &addr, int rows);

    // ---- state
    // A copy of one unit (an empty state for an unknown address).
    TSimUnitState Unit(const ByteString &addr) const;
    ByteString Param(const ByteString &addr, int index) const;
    std::vector<ByteString> TableRows(const ByteString &addr, int tableID) const;
    // The address lists of the online questions received, in arrival order.
    std::vector<std::vector<ByteString>> OnlineQuestions() const;
    // Everything as readable text, for failure messages.
    QString Dump() const;

    // ---- test tips
    // Pushes E2 06 (address and action) to the PC and sends it again with
    // the same id every retryMs until answered or maxSends went out.
    uint16_t PushTestTip(const QString &pcIP, const ByteString &addr, uint8_t action, int retryMs = 200,
                         int maxSends = 10);
    TSimTipState Tip(uint16_t cmdID) const;
    // E2 86 answers whose id names no tip of ours.
    int StrayTipAnswers() const;

private:
    std::optional<ByteString> HandleGetParams(const TSimRequest &req);
    std::optional<ByteString> HandleSetParams(const TSimRequest &req);
    std::optional<ByteString> HandleTable(const TSimRequest &req);
    std::optional<ByteString> HandleOnline(const TSimRequest &req);
    std::optional<ByteString> HandleFind(const TSimRequest &req);
    std::optional<ByteString> HandleTipAnswer(const TSimRequest &req);
    // The unit a request's first two bytes name, when it answers (under FMutex).
    TSimUnitState *Answering(const ByteString &data);
    TSimUnitState *Find(const ByteString &addr);
    const TSimUnitState *Find(const ByteString &addr) const;
    void Install(bool on);

    TSimDevice &FDevice;
    mutable std::mutex FMutex;
    std::map<ByteString, TSimUnitState> FUnits;
    TSimIntercomFaults FFaults;
    std::vector<std::vector<ByteString>> FOnlineQuestions;
    std::map<uint16_t, TSimTipState> FTips;
    int FStrayTipAnswers = 0;
    TSimRetryPusher FPusher;
};
