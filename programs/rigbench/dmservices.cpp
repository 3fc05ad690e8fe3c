/*
 * Gives the windows the object set in g_services, or the process-wide one where that is null,
 * decided anew at each call.
 */
#include "dmservices.h"

#include "deviceparam.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "udptransfer.h"

namespace {
TDMServices g_services;
}  // namespace

TDM_BizObject &DMBiz()
{
    return g_services.Biz ? *g_services.Biz : DM_BizObject();
}

TDMCmdSender &DMSender()
{
    return g_services.Sender ? *g_services.Sender : DMCmdSender();
}

TUDPCmdTransfer &DMTransfer()
{
    return g_services.Transfer ? *g_services.Transfer : UDPCmdTransfer();
}

TDeviceParamTableManager &DMParams()
{
    return g_services.Params ? *g_services.Params : DMBiz().ParamTables();
}

TDMServicesScope::TDMServicesScope(const TDMServices &services) : FPrevious(g_services)
{
    g_services = services;
}

// Puts back the set found at construction, so nested scopes must end in reverse order.
TDMServicesScope::~TDMServicesScope()
{
    g_services = FPrevious;
}
