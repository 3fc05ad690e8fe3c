/*
 * Routes the console's duplicate check through one filter created on first use.
 */
#include "wardruncmdfilter.h"

TDWCommandFilter &WardrunCommandFilter()
{
    static TDWCommandFilter filter;
    return filter;
}

bool IsNewWardrunCommand(const QString &ip, uint16_t cmdID)
{
    return WardrunCommandFilter().IsNew(ip, cmdID);
}
