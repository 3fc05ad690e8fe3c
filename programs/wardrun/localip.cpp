/*
 * Reads the machine's IPv4 addresses from the system and checks the console's address setting
 * against such a list. CheckLocalIPs takes the list as an argument and makes no system call of its
 * own, so it works the same on a list from GetLocalIPList or a made-up one. The two range tests
 * work on the number ParseIPv4 gives, while membership in the list is a comparison of text.
 */
#include "localip.h"

#include "wardrunlog.h"
#include "utils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

QStringList GetLocalIPList()
{
    constexpr int MaxEntries = 21;
    QStringList out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        qCWarning(lcWardrun) << "The interface list could not be read:" << std::strerror(errno);
        return out;
    }
    for (ifaddrs *a = list; a && out.size() < MaxEntries; a = a->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            out << QString::fromLatin1(text);
    }
    freeifaddrs(list);
    return out;
}

bool IsConsoleIP(const QString &ip)
{
    const auto addr = ParseIPv4(ip.trimmed());
    if (!addr)
        return false;
    // The last part of the address is the low byte of the parsed number: 241 and 246 pass, 240 and
    // 247 do not.
    const int last = int(*addr & 0xFF);
    return last >= 241 && last <= 246;
}

bool IsLoopbackIP(const QString &ip)
{
    const auto addr = ParseIPv4(ip.trimmed());
    return addr && (*addr >> 24) == 127;
}

TLocalIPCheck CheckLocalIPs(const QStringList &interfaceIPs, const QString &ipSetting)
{
    TLocalIPCheck r;
    const QString setting = ipSetting.trimmed();
    // The loopback interface answers the whole of 127.0.0.0/8 and the
    // transport binds such an address, so a setting there is one of this
    // machine's although the interface list leaves the loopback out.
    QStringList localIPs = interfaceIPs;
    if (IsLoopbackIP(setting) && !localIPs.contains(setting))
        localIPs.prepend(setting);
    bool anyConsole = false;
    for (const QString &ip : localIPs)
        anyConsole = anyConsole || IsConsoleIP(ip);
    // Tested before the setting, so a machine without a console address reports MachineIP whatever
    // the setting is. Past this point the list has at least one entry, which first() below relies
    // on.
    if (!anyConsole) {
        r.Fault = TLocalIPCheck::MachineIP;
        return r;
    }
    if (localIPs.contains(setting)) {
        // A local address outside the console range, such as one ending in 12, fails here and
        // leaves Proposal empty.
        r.Ok = IsConsoleIP(ipSetting);
        if (!r.Ok)
            r.Fault = TLocalIPCheck::IPSetting;
        return r;
    }
    r.Fault = TLocalIPCheck::IPSetting;
    for (const QString &ip : localIPs)
        if (ip.startsWith(QLatin1String("192.168.0."))) {
            r.Proposal = ip;
            break;
        }
    if (r.Proposal.isEmpty())
        r.Proposal = localIPs.first();
    return r;
}
