#pragma once
// The administration program from its start to its shown main window: the
// first start on a machine, the language start-up and the string groups it
// reloads on every language change, and the login.

#include <QString>

#include <memory>

class TMainForm;
class TMyApplication;

// Language from "Quorvin.ini", its language file, the string groups, then
// the application title from APP_SYSMainCaption. The regional formats stay
// as the application module applied them.
void InitAdminApp();
// The language command: the code becomes current, its file is loaded, the
// string groups reloaded and Language written to "Quorvin.ini" (its other
// lines unchanged). False for a code outside the language list.
bool SwitchAdminLanguage(const QString &code);

// The program as StartStewardo made it; its parts go in the reverse order.
// Its windows take the database and the account from the module.
struct TStewardoProgram {
    std::unique_ptr<TMyApplication> App;
    std::unique_ptr<TMainForm> MainForm;
    ~TStewardoProgram();
};

// The program: the first start (the database made when none is set up
// yet), the application module, InitAdminApp, the login (any account; each
// function checks right 1) and the main window, shown. Null when the login
// was cancelled or refused.
std::unique_ptr<TStewardoProgram> StartStewardo();
