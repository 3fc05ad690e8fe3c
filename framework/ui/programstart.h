#pragma once
// What the start-up of every program shares: the first start, the
// application module and its login with the right the program's accounts
// need, and the one way a start-up step that cannot go on is told.

#include <QString>

#include <functional>
#include <memory>

class QLoggingCategory;
class TMyApplication;

// A start-up step that cannot go on: the error box with text and, when
// given, its cause on the next line; the same as a warning under the
// program's category and as a line of the debug log. The caller then ends
// the program (its main window closes without the quit question).
void ReportStartFailure(const QLoggingCategory &category, const QString &text,
                        const QString &cause = QString());

// The login of a program whose accounts need rightID (0: any account):
// LoginRightID set, the login dialog, then the right checked again on the
// account it gave (an automatic login included); such an account is logged
// out and refused with "You haven't authorization". False when the program
// is to end.
bool ProgramLogin(TMyApplication &app, const QLoggingCategory &category, int rightID);

// A program's start up to its logged-in application module: the first
// start on this machine (the database made when none is set up yet; before
// the module, which reads the database-login settings it writes, and
// logged under program's name), the module, prepare (the program's
// settings, language and login options), then ProgramLogin. Null when the
// program is to end; so it is, told as a start failure, when the
// database-login settings are there and cannot be read.
std::unique_ptr<TMyApplication> StartProgramSession(const char *program, const QLoggingCategory &category,
                                                    int rightID,
                                                    const std::function<void(TMyApplication &)> &prepare);
