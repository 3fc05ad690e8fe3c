#pragma once
// The PC address of the system (the `IP` setting) and the address prefixes
// from which device addresses on the same network are formed.

#include <QString>

class TNameValueFile;

inline constexpr const char *kDefaultSysIP = "192.168.0.241";

const QString &SysIP();
const QString &SysCamIP();
// A text that is not a dotted IPv4 address (empty included) leaves the
// default address in force: an invalid address would make the prefixes
// address a network nobody configured. The reason is returned in message
// (and written to the debug log).
bool SetSysIP(const QString &ip, QString *message = nullptr);
bool SetSysCamIP(const QString &ip, QString *message = nullptr);
// `IP` of a loaded "Quorvin.ini", when the file has that line; a file
// without it, or with an unusable value, gives the default address.
bool LoadSysIPSetting(const TNameValueFile &ini, QString *message = nullptr);

// "192.168" and "192.168.0" for the default address.
QString GetSysIPPrefix2();
QString GetSysIPPrefix3();
