#pragma once
// The administration program's language start-up and the string groups it
// reloads on every language change.

#include <QString>

// Language from "Quorvin.ini", its language file, the string groups, then
// the application title from APP_SYSMainCaption. The regional formats stay
// as the application module applied them.
void InitAdminApp();
// The language command: the code becomes current, its file is loaded, the
// string groups reloaded and Language written to "Quorvin.ini" (its other
// lines unchanged). False for a code outside the language list.
bool SwitchAdminLanguage(const QString &code);
