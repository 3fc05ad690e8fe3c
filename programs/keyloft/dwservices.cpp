/*
 * Resolves each service at the moment of the call: the current scope's own when set, else the
 * process-wide one. Scopes may nest but must end in reverse order.
 */
#include "dwservices.h"

#include "dwbiz.h"

#include <QDialog>

namespace {
TDWServices g_services;
}  // namespace

TDW_BizObject &DWBiz()
{
    return g_services.Biz ? *g_services.Biz : DW_BizObject();
}

const TModalRunner &DWModalRunner()
{
    static const TModalRunner exec = [](QDialog &d) { return d.exec(); };
    return g_services.ModalRunner ? g_services.ModalRunner : exec;
}

TDWServicesScope::TDWServicesScope(TDWServices services) : FPrevious(std::move(g_services))
{
    g_services = std::move(services);
}

TDWServicesScope::~TDWServicesScope()
{
    g_services = std::move(FPrevious);
}
