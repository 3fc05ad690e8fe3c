#pragma once
// A program's first start on a computer: no database-login settings exist
// yet. The init tool beside the program then makes the embedded SQLite
// database in the per-user data folder, with the Admin account, and writes
// the settings, which the login that follows offers.
//
// A program started from the desktop menu has no terminal, so nothing is
// printed: the Admin password is asked in a window (TFirstStartForm, twice,
// by the change-password rules) and goes to the init tool on its standard
// input, never on its command line or in its environment. The login that
// follows in the same process is made with that account and password
// (TakeFirstStartLogin), without asking a third time. Cancelling the window
// makes nothing: the login dialog follows as on any start (another server
// may be named there), and the next start asks again.

#include <QString>

#include <optional>

struct TDbLoginSettings;

struct TFirstRunResult {
    bool Created = false;    // the init tool ran now
    bool Cancelled = false;  // the password window was cancelled; nothing was made
    QString Server;          // as the settings file holds them
    QString Database;
    QString Error;  // why the database could not be made (also shown in a box)
    // The settings file is there and cannot be read ("<path>: <reason>"):
    // nothing was made, and the start cannot go on (told by the caller).
    QString SettingsError;
};

// The init tool next to the running program (quorvin-dbinit).
QString InitToolProgram();

// Why the init tool cannot be run; empty when it can.
QString CheckInitTool(const QString &initTool);
// Runs the init tool for `settings`, which writes them to settingsPath.
// A non-empty adminPassword goes to the tool's standard input; its output
// stays out of the terminal. Returns why it failed, empty on success.
QString RunInitTool(const QString &initTool, const QString &settingsPath, const TDbLoginSettings &settings,
                    const QString &adminPassword);
// Whether the database of `settings` already holds the Admin account (a
// database whose settings file was removed).
bool AdminAccountExists(const TDbLoginSettings &settings);

// A program's first start, before its application module (which reads the
// database-login settings the first run writes): makes the database when
// none is set up yet, asking the Admin password in a window; a failure is
// shown in a box and logged under `program`'s name. Nothing happens when
// the settings exist, nor when they are there and cannot be read
// (SettingsError): the init tool would write over them.
TFirstRunResult PrepareFirstStart(const char *program, const QString &initTool = InitToolProgram());

// The account and password that this process's first start just set up,
// handed out once (TMyApplication::DoLogin logs in with them).
struct TFirstStartLogin {
    QString UserNo;
    QString Password;
};
std::optional<TFirstStartLogin> TakeFirstStartLogin();
