#pragma once
// The access-control program before and right after the login: settings,
// language and title; the login with right 3 (card management); the
// program's business object and sender put on the logged-in database.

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

// The login (at most three attempts in the dialog) and the right check;
// null when the program is to end: login cancelled or refused, or an
// account without right 3 ("You haven't authorization"). Otherwise the
// access-control work is bound to the connection and the main window made.
std::unique_ptr<TMainForm> LoginAndCreateMainForm(TMyApplication &app);

// The program from its settings to its shown main window: InitAccessApp,
// the transport prepared with these settings bound on the PC address, the
// login and the main window, which starts the device traffic at its first
// activation. Null when the program is to end.
std::unique_ptr<TMainForm> StartKeyloft(TMyApplication &app, TTransferSettings transfer = {});

// Binds the program's access-control business object to the module's
// database and its logged-in operator.
void BindAccessServices(TMyApplication &app);
