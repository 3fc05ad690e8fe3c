#pragma once
// The device-management program's start before the login, its login, and
// its language command.

#include "udptransfer.h"

#include <QString>

#include <memory>

class TDM_DeviceConsoleForm;
class TMyApplication;

// "Quorvin.ini" of the program folder (when it exists) gives the language
// and the PC address (IP); the language file is loaded and the string
// tables of the framework and the device model are reloaded; then the
// title and the regional formats.
void InitDeviceApp();
// The language command: the code becomes current, its file is loaded, the
// string tables are reloaded, the formats applied and Language is written
// to "Quorvin.ini" (its other lines unchanged). False for a code outside
// the language list.
bool SwitchDeviceAppLanguage(const QString &code);
// The login dialog for an account holding right 2 (device management);
// false when the login fails, is cancelled or the right is missing (the
// account is then logged out again).
bool RigbenchLogin(TMyApplication &app);
// The transport of the program: its ports bound on the PC address when
// that address is on this machine.
TTransferSettings RigbenchTransferSettings();
// After the login: the device model on the login's database, the program's
// transport on the PC address, the program's windows, and the console,
// shown (its first activation starts the transport).
std::unique_ptr<TDM_DeviceConsoleForm> OpenRigbenchConsole(TMyApplication &app);

// The right the program's account must hold.
constexpr int kRigbenchRight = 2;
