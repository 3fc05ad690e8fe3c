/*
 * Takes a program from its first start to a logged-in module, stopping at the first step that
 * fails. Failures reported here go through one function that writes the log before showing the
 * box, so the record exists while the box still waits.
 */
#include "programstart.h"

#include "appmessage.h"
#include "firstrun.h"
#include "framework_strings.h"
#include "logunit.h"
#include "myapplication.h"

#include <QCoreApplication>
#include <QLoggingCategory>

void ReportStartFailure(const QLoggingCategory &category, const QString &text, const QString &cause)
{
    const QString logged = cause.isEmpty() ? text : text + QStringLiteral(": ") + cause;
    qCWarning(category).noquote() << "the start cannot go on:" << logged;
    WriteLog(QCoreApplication::applicationName() + QStringLiteral(" cannot start: ") + logged);
    ShowError(cause.isEmpty() ? text : text + QLatin1Char('\n') + cause);
}

bool ProgramLogin(TMyApplication &app, const QLoggingCategory &category, int rightID)
{
    // Set before DoLogin, since the login itself checks this right.
    app.LoginRightID = rightID;
    if (!app.DoLogin())
        return false;
    // The login refuses such an account already; this guards a login path
    // that does not (the automatic one, an account changed on the way).
    if (rightID != 0 && (!app.User() || !app.User()->HasRight(rightID))) {
        // Logged out before the message, so the refused account is no longer logged in while the
        // box is open.
        app.Logout();
        ReportStartFailure(category, APP_Tip_NoRightEnter);
        return false;
    }
    return true;
}

std::unique_ptr<TMyApplication> StartProgramSession(const char *program, const QLoggingCategory &category,
                                                    int rightID,
                                                    const std::function<void(TMyApplication &)> &prepare)
{
    const TFirstRunResult first = PrepareFirstStart(program);
    if (!first.SettingsError.isEmpty()) {
        ReportStartFailure(category, APP_Tip_DbSettingsUnreadable, first.SettingsError);
        return nullptr;
    }
    auto app = std::make_unique<TMyApplication>();
    // Has to precede the login, which relies on the options set here.
    prepare(*app);
    // Returning null also destroys the module, as the local pointer owns it.
    if (!ProgramLogin(*app, category, rightID))
        return nullptr;
    return app;
}
