#pragma once
// A simulated access controller on top of TSimDevice: it answers the 0xE6
// command set for its one-byte address (commands for other addresses get no
// answer), keeps card memory, pass rules, the parameter block, a clock and
// stored pass events, and pushes card-pass events (0xE2 0x02) that it sends
// again with the same id until the PC answers them (0xE2 0x82).
//
//   TSimDevice dev({"127.0.0.20"});
//   TSimAccessController ctl(dev);   // installs its handlers
//   dev.Start();
//   ... ctl.State().Cards ...

#include "devsim.h"
#include "sim_pusher.h"

#include <QDateTime>

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

struct TSimAccessCard {
    uint16_t Value = 0;      // the two-byte card value as stored
    bool Registered = true;  // downloaded by the PC (false: added at the door)
    bool operator==(const TSimAccessCard &o) const { return Value == o.Value && Registered == o.Registered; }
};

struct TSimAccessState {
    uint8_t Address = 0;
    std::map<uint32_t, TSimAccessCard> Cards;  // by card number
    ByteString RuleDates;                      // 36 bytes: six rules x six D2 bytes
    std::array<ByteString, 6> RuleSlots;       // 140 bytes per rule
    std::array<ByteString, 6> Holidays;        // count byte + 48 bytes per rule
    ByteString Password = ByteString("00000000");
    bool UpStatu = false;
    ByteString OpenPass1 = ByteString("0000");
    ByteString OpenPass2 = ByteString("0000");
    int OpenDelay = 3;
    ByteString HDVer = ByteString("SIM-HW-0001    ");
    ByteString SoftVer = ByteString("SIM-1.00");
    int CardCount_SP = 0;
    int CardCount_Black = 0;
    int RuleMask = 0x3F;
    std::deque<ByteString> Events;  // 9-byte records, oldest first
    int OpenLockCount = 0;
    int ClearCardCount = 0;
    int ClearEventCount = 0;
    std::map<uint8_t, int> Requests;  // sub code -> requests answered
    // Clock: the time last set and when it was set.
    QDateTime ClockSetTo;
    std::chrono::steady_clock::time_point ClockSetAt;
    int PushedAnswered = 0;  // card-pass events the PC answered
};

class TSimAccessController {
public:
    explicit TSimAccessController(TSimDevice &device, uint8_t address = 0);
    ~TSimAccessController();
    TSimAccessController(const TSimAccessController &) = delete;
    TSimAccessController &operator=(const TSimAccessController &) = delete;

    // A copy of the whole state, for assertions.
    TSimAccessState State() const;
    // The state as readable text (for failure messages); secrets masked.
    QString Dump() const;
    // Card memory as CardNo(8 digits)=value(4 hex digits) lines, by number.
    QStringList CardLines() const;

    // Scripting.
    void AddLocalCard(uint32_t cardNo, uint16_t value);  // an unregistered card
    void AddStoredEvent(uint32_t cardNo, uint16_t value, bool passed, int month, int day, int hour,
                        int minute);
    // The return code of bare returns (0x30 success); per sub code, or 0 for all.
    void SetReturnCode(uint8_t code, uint8_t subCode = 0);
    void SetRuleMask(int mask);
    QDateTime Clock() const;

    // Pushes a card-pass event to the PC and sends it again with the same
    // id every retryMs until answered or maxSends datagrams went out.
    uint16_t PushCardPass(const QString &pcIP, uint32_t cardNo, uint16_t value, bool passed,
                          const QDateTime &when, int retryMs = 200, int maxSends = 10);
    // Datagrams sent for the event of this id so far, and whether it was answered.
    int PushSends(uint16_t cmdID) const;
    bool PushAnswered(uint16_t cmdID) const;
    // From the event's first sending to the PC's first answer.
    std::optional<std::chrono::microseconds> PushAnswerDelay(uint16_t cmdID) const;

private:
    std::optional<ByteString> HandleE6(const TSimRequest &req);
    std::optional<ByteString> HandleReply(const TSimRequest &req);
    ByteString Ret(uint8_t sub) const;

    TSimDevice &FDevice;
    mutable std::mutex FMutex;
    TSimAccessState FState;
    std::map<uint8_t, uint8_t> FReturnCodes;
    uint8_t FAllReturnCode = 0x30;
    TSimRetryPusher FPusher;  // after FDevice: it sends through it
};
