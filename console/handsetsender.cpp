/*
 * Turns each console call into a command object that Execute packs, hands to the command cache and
 * waits on, reducing the outcome to a bool or a status byte.
 */
#include "handsetsender.h"

#include "handsetlink.h"

namespace {

TCmdExecuteResult Execute(THSBaseCmd &cmd)
{
    cmd.DoPacking();
    TCmdExecuteResult result;
    ExecuteHSCmd(cmd, result);
    return result;
}

}  // namespace

bool THSCmdSender::StartRing(uint8_t ringType, uint8_t ringVolume)
{
    THSCmd_StartRing cmd;
    cmd.FRingType = ringType;
    cmd.FRingVolume = ringVolume;
    return Execute(cmd).ExecuteSucc;
}

bool THSCmdSender::StopRing()
{
    THSCmd_StopRing cmd;
    return Execute(cmd).ExecuteSucc;
}

uint8_t THSCmdSender::GetHookStatu()
{
    THSCmd_QueryHook_S cmd;
    cmd.FWantReturnData = true;
    const TCmdExecuteResult result = Execute(cmd);
    // A missing answer and one of another type both cast to null, so both give 0.
    auto *answer = dynamic_cast<THSCmd_QueryHook_R *>(result.ReturnCmd.get());
    return result.ExecuteSucc && answer ? answer->FHookStatu : 0;
}

THSCmdSender &HSCmdSender()
{
    static THSCmdSender sender;
    return sender;
}
