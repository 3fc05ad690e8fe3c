#pragma once
// The access-control program from its start to its shown main window:
// settings, language and title; the login with right 3 (card management);
// the process-wide objects its windows work on, wired in one place.

#include "udptransfer.h"

#include <QString>

#include <memory>

class TMainForm;
class TMyApplication;

// The right an account needs in this program.
inline constexpr int KeyloftRightID = 3;

// Before the login: `IP` of "Quorvin.ini" (when the file exists) becomes the
// PC address setting, its `Language` the current language when the list
// holds it; the language file is loaded, the string tables reloaded (field
// messages, common, account and access-control strings), the application
// title set from APP_DWMainCaption and the regional formats applied.
void InitAccessApp();

// The language command: the code becomes current, its file is loaded, the
// four string tables reloaded and Language written to "Quorvin.ini" (every
// other line kept). The regional formats stay as they are. False for a code
// outside the language list.
bool SwitchAccessLanguage(const QString &code);

// What the windows work on, for the life of the object: the access-control
// business object on the module's database with its operator, the payload
// classes the program receives, the windows' openers, and the program's
// transport bound on the PC address (SysIP) with these ports. The main
// window's first activation tests the ports and starts the transport; the
// object stops it and takes the business object off the database.
class TKeyloftServices {
public:
    explicit TKeyloftServices(TMyApplication &app, TTransferSettings transfer = {});
    ~TKeyloftServices();
    TKeyloftServices(const TKeyloftServices &) = delete;
    TKeyloftServices &operator=(const TKeyloftServices &) = delete;
};

// The program as StartKeyloft made it; its parts go in the reverse order.
struct TKeyloftProgram {
    std::unique_ptr<TMyApplication> App;
    std::unique_ptr<TKeyloftServices> Services;
    std::unique_ptr<TMainForm> MainForm;
    ~TKeyloftProgram();
};

// The program: the first start (the database made when none is set up
// yet), the application module, InitAccessApp, the login, the
// services and the main window, shown (its first activation starts the
// device traffic). Null when the program is to end: the login cancelled or
// refused, or an account without right 3.
std::unique_ptr<TKeyloftProgram> StartKeyloft();
