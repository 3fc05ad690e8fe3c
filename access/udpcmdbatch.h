#pragma once
// The logic of the batch sending dialog, driven by a 20 ms tick: at most one
// new datagram per tick, at most one command in flight per controller
// address, one retry of a datagram that was never acknowledged, and a
// controller's later commands parked after one of its commands failed
// (unless errors are ignored). The commands stay the caller's.

#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

class TUDPCmd;
class TUDPCmdTransfer;

// Ticks at a fixed rate on the tick clock: tick n is due at start + n x
// period, so a tick that runs late does not push back the ones after it, and
// the ticks a late caller missed are skipped, never made up in a burst.
class TTickSchedule {
public:
    explicit TTickSchedule(uint32_t periodMs) : FPeriod(periodMs) {}
    // Tick 0 is due now.
    void Start();
    // Whether a tick is due; when it is, it counts as run, and the next one
    // due is the first whose time has not yet come.
    bool Take();
    // Milliseconds until the next tick is due; 0 when one is due now.
    uint32_t MsToNext() const;
    uint32_t PeriodMs() const { return FPeriod; }

private:
    uint32_t FPeriod;
    uint32_t FStart = 0;
    uint64_t FNext = 0;  // the number of the next tick due
};

class TUDPCmdBatchSender {
public:
    enum TResult { brRunning = 0, brAllFinished = 1, brStopped = 2, brSomeFailed = 11 };

    explicit TUDPCmdBatchSender(TUDPCmdTransfer &transfer);
    ~TUDPCmdBatchSender();  // withdraws what is still in flight

    static constexpr uint32_t kTickMs = 20;

    // Starts the batch and its tick schedule (the first tick is due at once).
    void Start(const std::vector<TUDPCmd *> &cmdList, bool ignoreError);
    // One step; brRunning while the batch goes on, then 1 or 11.
    TResult Tick();
    // The step of the tick now due, if one is: at most one per 20 ms counted
    // from Start, whenever it is called (the dialog's timer and the benchmark
    // both drive the batch this way). brRunning also when none was due.
    TResult TickWhenDue();
    // Milliseconds until the next tick is due (the caller's wait).
    uint32_t MsToNextTick() const { return FSchedule.MsToNext(); }
    // Withdraws the batch from the transport; the result becomes 2.
    void Stop();
    // Withdraws every command of the batch from the transport (the caller may
    // then free them). Called by Stop, at the end of a batch and on destruction.
    void Withdraw();

    TResult Result() const { return FResult; }
    int Maximum() const { return FMaximum; }
    int Position() const { return FPosition; }
    int SentDatagrams() const { return FSentDatagrams; }
    const std::vector<TUDPCmd *> &Succeeded() const { return FSuccList; }
    const std::vector<TUDPCmd *> &Failed() const { return FErrorList; }
    const std::vector<TUDPCmd *> &Parked() const { return FPendingList; }
    int InFlight() const { return int(FSendingList.size() + FExecuteList.size()); }

    // Whether an answered command carries success (a bare return must hold
    // the success code; other answers count as they come).
    static bool AnswerSucceeded(const TUDPCmd &cmd);

private:
    bool Busy(const QString &ip) const;
    bool HasFailed(const QString &ip) const;
    void Fail(TUDPCmd *cmd);
    void Finish(TUDPCmd *cmd);
    static bool Take(std::vector<TUDPCmd *> &list, TUDPCmd *cmd);

    TUDPCmdTransfer &FTransfer;
    std::vector<TUDPCmd *> FAll;
    std::deque<TUDPCmd *> FWaitList;
    std::vector<TUDPCmd *> FErrorList;
    std::vector<TUDPCmd *> FSendingList;
    std::vector<TUDPCmd *> FExecuteList;
    std::vector<TUDPCmd *> FPendingList;
    std::vector<TUDPCmd *> FSuccList;
    bool FIgnoreError = false;
    int FMaximum = 0;
    int FPosition = 0;
    int FSentDatagrams = 0;
    TResult FResult = brRunning;
    TTickSchedule FSchedule{kTickMs};
};
