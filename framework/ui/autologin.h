#pragma once
// The console's automatic login at desktop log-on. The autostart entry
// names the account ("-A -U<hex of the account number>") and carries no
// secret; what lets it in is a machine credential that the console writes
// when it enables the automatic start: a random 32-byte token in a file
// only this user can read (0600, in the per-user configuration folder),
// bound to one account by a keyed hash kept in the suite settings. The
// account number alone logs nobody in.

#include <QString>
#include <QStringList>

#include <optional>

// The account number named by a command line (arguments after the program
// name): the first "-A", the second "-U" and hexadecimal text, letter case
// ignored in both. Nothing when the line does not ask for it.
std::optional<QString> ParseAutoLoginArguments(const QStringList &arguments);
// The command-line arguments that ask for the account (for the autostart
// entry): "-A", "-U" + upper-case hex of the account number.
QStringList AutoLoginArguments(const QString &userNo);

// $XDG_CONFIG_HOME/quorvin/autologin.key
QString AutoLoginCredentialPath();
// A fresh token for the account, replacing any earlier one. False when the
// file cannot be written (nothing is then stored).
bool WriteAutoLoginCredential(const QString &userNo);
void RemoveAutoLoginCredential();
// Whether the stored credential exists, is private to this user and was
// made for this account (constant-time comparisons).
bool CheckAutoLoginCredential(const QString &userNo);
