#pragma once
// The device-management program from its start to its shown console: the
// settings and language before the login, the login with right 2, the
// process-wide objects its windows work on (wired in one place), and its
// language command.

#include "udptransfer.h"

#include <QString>

#include <memory>

class TDM_DeviceConsoleForm;
class TMyApplication;

// The right the program's account must hold.
constexpr int kRigbenchRight = 2;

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

// What the windows work on, for the life of the object: the device model
// on the module's database, the device-management payload classes, the
// program's transport bound on the PC address (SysIP) with these ports, and
// the windows the console opens. The console's first activation tests the
// ports and starts the transport; the object stops it and takes the device
// model off the database.
class TRigbenchServices {
public:
    explicit TRigbenchServices(TMyApplication &app, TTransferSettings transfer = {});
    ~TRigbenchServices();
    TRigbenchServices(const TRigbenchServices &) = delete;
    TRigbenchServices &operator=(const TRigbenchServices &) = delete;
};

// The program as StartRigbench made it; its parts go in the reverse order.
struct TRigbenchProgram {
    std::unique_ptr<TMyApplication> App;
    std::unique_ptr<TRigbenchServices> Services;
    std::unique_ptr<TDM_DeviceConsoleForm> Console;
    ~TRigbenchProgram();
};

// The program: the first start (the database made when none is set up
// yet), the application module, InitDeviceApp, the login, the
// services and the console, shown (its first activation starts the
// transport). Null when the program is to end: the login cancelled or
// refused, or an account without right 2.
std::unique_ptr<TRigbenchProgram> StartRigbench();
