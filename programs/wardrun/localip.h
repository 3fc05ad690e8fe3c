#pragma once
// The PC's own IPv4 addresses and the start-up check of the console's
// address setting against them.

#include <QString>
#include <QStringList>

// The addresses of the interfaces that are up and not the loopback, in the
// order the system reports them, at most 21; whatever was found before a
// failure (possibly nothing).
QStringList GetLocalIPList();

// The console's own addresses end in 241 to 246.
bool IsConsoleIP(const QString &ip);

// An address of 127.0.0.0/8, which the loopback interface answers whole.
bool IsLoopbackIP(const QString &ip);

struct TLocalIPCheck {
    bool Ok = false;
    // The message shown when not Ok: the machine has no console address, or
    // the IP setting is not one of them.
    enum TFault { None, MachineIP, IPSetting } Fault = None;
    // When the setting is not a local address: the address the settings
    // window proposes (the first local 192.168.0.x, else the first local
    // one); empty otherwise.
    QString Proposal;
};
// The console's address setting against the machine's addresses: the
// interface addresses (GetLocalIPList) and, when the setting is a loopback
// address, that address itself.
TLocalIPCheck CheckLocalIPs(const QStringList &interfaceIPs, const QString &ipSetting);
