#pragma once
// What the start-up of every program shares: its login with the right its
// accounts need, and the one way a start-up step that cannot go on is told.

#include <QString>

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
