#include "udpcmdbatch.h"

#include "udptransfer.h"
#include "utils.h"

#include <algorithm>

void TTickSchedule::Start()
{
    FStart = GetTickCount32();
    FNext = 0;
}

bool TTickSchedule::Take()
{
    const uint64_t elapsed = GetTickDiff(FStart);
    if (elapsed < FNext * FPeriod)
        return false;
    FNext = elapsed / FPeriod + 1;
    return true;
}

uint32_t TTickSchedule::MsToNext() const
{
    const uint64_t elapsed = GetTickDiff(FStart), due = FNext * FPeriod;
    return due > elapsed ? uint32_t(due - elapsed) : 0;
}

TUDPCmdBatchSender::TUDPCmdBatchSender(TUDPCmdTransfer &transfer) : FTransfer(transfer) {}

TUDPCmdBatchSender::~TUDPCmdBatchSender()
{
    Withdraw();
}

void TUDPCmdBatchSender::Start(const std::vector<TUDPCmd *> &cmdList, bool ignoreError)
{
    Withdraw();
    FAll = cmdList;
    FWaitList.assign(cmdList.begin(), cmdList.end());
    FErrorList.clear();
    FSendingList.clear();
    FExecuteList.clear();
    FPendingList.clear();
    FSuccList.clear();
    FIgnoreError = ignoreError;
    FMaximum = int(cmdList.size());
    FPosition = 0;
    FSentDatagrams = 0;
    FResult = brRunning;
    FSchedule.Start();
}

bool TUDPCmdBatchSender::Take(std::vector<TUDPCmd *> &list, TUDPCmd *cmd)
{
    auto it = std::find(list.begin(), list.end(), cmd);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

bool TUDPCmdBatchSender::AnswerSucceeded(const TUDPCmd &cmd)
{
    if (!cmd.FReturnCmd)
        return false;  // refused: handed over without an answer
    const TBaseParse *p = cmd.FReturnCmd->FParse.get();
    if (const auto *ret = dynamic_cast<const TParse_BaseReturn *>(p))
        return ret->GetSucc();
    return !p || !p->ParseFailed();
}

void TUDPCmdBatchSender::Fail(TUDPCmd *cmd)
{
    FErrorList.push_back(cmd);
    ++FPosition;
}

void TUDPCmdBatchSender::Finish(TUDPCmd *cmd)
{
    FSuccList.push_back(cmd);
    ++FPosition;
}

bool TUDPCmdBatchSender::Busy(const QString &ip) const
{
    auto same = [&](const TUDPCmd *c) { return c->FIP == ip; };
    return std::any_of(FSendingList.begin(), FSendingList.end(), same) ||
           std::any_of(FExecuteList.begin(), FExecuteList.end(), same);
}

bool TUDPCmdBatchSender::HasFailed(const QString &ip) const
{
    return std::any_of(FErrorList.begin(), FErrorList.end(), [&](const TUDPCmd *c) { return c->FIP == ip; });
}

TUDPCmdBatchSender::TResult TUDPCmdBatchSender::Tick()
{
    if (FResult != brRunning)
        return FResult;

    // 1. Acknowledged (or refused before any answer).
    for (TUDPCmd *cmd : FTransfer.GetSynSendList()) {
        if (!Take(FSendingList, cmd))
            continue;
        if (!cmd->FSendSucc)
            Fail(cmd);  // refused
        else if (cmd->FWantReturn)
            FExecuteList.push_back(cmd);
        else
            Finish(cmd);
    }
    // 2. Answered: finished only when the answer carries success.
    for (TUDPCmd *cmd : FTransfer.GetSynRetList()) {
        if (!Take(FExecuteList, cmd))
            continue;
        if (AnswerSucceeded(*cmd))
            Finish(cmd);
        else
            Fail(cmd);
    }
    // 3. Time-outs: an unacknowledged datagram goes out once more, ahead of
    // the controller's later commands; a missing answer is not retried.
    for (TUDPCmd *cmd : FTransfer.CheckSynCmdTimeOut()) {
        if (Take(FSendingList, cmd)) {
            if (cmd->FSendCount > 1)
                Fail(cmd);
            else
                FWaitList.push_front(cmd);
        } else if (Take(FExecuteList, cmd)) {
            Fail(cmd);
        }
    }
    // 4. At most one datagram sent, one command parked or one unsendable
    // command failed per tick.
    for (auto it = FWaitList.begin(); it != FWaitList.end(); ++it) {
        TUDPCmd *cmd = *it;
        const QString ip = cmd->FIP;
        if (!ParseIPv4(ip)) {
            // No address to send to: no later tick could send it either.
            FWaitList.erase(it);
            Fail(cmd);
            return brRunning;
        }
        const bool failed = HasFailed(ip);
        if (!Busy(ip) && (FIgnoreError || !failed)) {
            if (FTransfer.SynSendCmd(cmd, ip)) {
                ++cmd->FSendCount;
                ++FSentDatagrams;
                FSendingList.push_back(cmd);
                FWaitList.erase(it);
                return brRunning;
            }
            // Not sent: withdraw the registration so that its time-out cannot
            // be mistaken for that of a later attempt.
            FTransfer.ClearSynCmd({cmd});
        }
        if (FIgnoreError)
            continue;
        if (failed) {
            FPendingList.push_back(cmd);
            ++FPosition;
            FWaitList.erase(it);
            return brRunning;
        }
    }
    // 5. Done when every command is finished, failed or parked.
    if (int(FErrorList.size() + FSuccList.size() + FPendingList.size()) == FMaximum) {
        FResult = int(FSuccList.size()) == FMaximum ? brAllFinished : brSomeFailed;
        Withdraw();
    }
    return FResult;
}

TUDPCmdBatchSender::TResult TUDPCmdBatchSender::TickWhenDue()
{
    if (FResult != brRunning || !FSchedule.Take())
        return FResult;
    return Tick();
}

void TUDPCmdBatchSender::Stop()
{
    Withdraw();
    FResult = brStopped;
}

void TUDPCmdBatchSender::Withdraw()
{
    if (!FAll.empty())
        FTransfer.ClearSynCmd(FAll);
}
