/*
 * Tells a controller's repeated command from a new one by a short list of address-and-id keys with
 * their first-seen ticks.
 */
#include "dwcmdfilter.h"

#include "utils.h"

namespace {
QString FilterKey(const QString &ip, uint16_t cmdID)
{
    return ip + QLatin1Char('-') + QString::number(cmdID);
}
}  // namespace

void TDWCommandFilter::Forget(const QString &ip, uint16_t cmdID)
{
    const QString key = FilterKey(ip, cmdID);
    FKeys.removeIf([&](const Key &k) { return k.Text == key; });
}

bool TDWCommandFilter::IsNew(const QString &ip, uint16_t cmdID)
{
    const QString key = FilterKey(ip, cmdID);
    bool isNew = true;
    bool found = false;
    for (const Key &k : FKeys)
        if (k.Text == key) {
            found = true;
            // The old tick stays after the window: repeats at 3500 ms and 3600 ms are both new,
            // until the key is forgotten or pushed out.
            isNew = GetTickDiff(k.FirstSeen) > RepeatWindowMs;
            break;
        }
    if (!found)
        FKeys.append({key, GetTickCount32()});
    while (FKeys.size() > MaxKeys)
        FKeys.removeFirst();
    return isNew;
}

TDWCommandFilter &ProgramCommandFilter()
{
    static TDWCommandFilter filter;
    return filter;
}

bool IsNewCommand(const QString &ip, uint16_t cmdID)
{
    return ProgramCommandFilter().IsNew(ip, cmdID);
}
