/*
 * Prepares the database on a first start and keeps the new login for the login step that follows.
 * PrepareFirstStart returns early when settings load or cannot be read; otherwise it runs the init
 * tool, directly or through TFirstStartForm. A newly set password goes into g_firstLogin, which
 * TakeFirstStartLogin hands out and empties.
 */
#include "firstrun.h"

#include "appmessage.h"
#include "dbsettings.h"
#include "firststartform.h"
#include "framework_strings.h"
#include "myapplication.h"
#include "sysuser.h"
#include "uilog.h"

#include <QSettings>

namespace {
// Held from the first start's window to the login that follows it.
std::optional<TFirstStartLogin> g_firstLogin;
}  // namespace

std::optional<TFirstStartLogin> TakeFirstStartLogin()
{
    std::optional<TFirstStartLogin> taken;
    // Swapping with an empty optional clears the global; a plain move would leave it engaged, and
    // a second call would return a login again.
    taken.swap(g_firstLogin);
    return taken;
}

TFirstRunResult PrepareFirstStart(const char *program, const QString &initTool)
{
    TFirstRunResult r;
    const QString settingsPath = DefaultDbSettingsPath();
    TDbLoginSettings settings;
    if (settings.Load(settingsPath, &r.SettingsError)) {
        r.Server = settings.Server;
        r.Database = settings.Database;
        return r;
    }
    if (!r.SettingsError.isEmpty())
        return r;
    QString password;
    r.Error = CheckInitTool(initTool);
    if (r.Error.isEmpty() && AdminAccountExists(settings)) {
        // Only the settings file was missing: the account keeps its
        // password, so there is nothing to ask.
        r.Error = RunInitTool(initTool, settingsPath, settings, QString());
    } else if (r.Error.isEmpty()) {
        TFirstStartForm form;
        // The captures are references, which holds because exec() blocks while these locals live.
        // The form reports failures itself, so Accepted means the tool succeeded.
        form.OnCreate = [&](const QString &typed) {
            return RunInitTool(initTool, settingsPath, settings, typed);
        };
        if (form.exec() != QDialog::Accepted) {
            r.Cancelled = true;
            return r;
        }
        password = form.Password();
    }
    if (!r.Error.isEmpty()) {
        qCWarning(lcUi).noquote() << QStringLiteral("%1: the database could not be created: %2")
                                         .arg(QLatin1String(program), r.Error);
        ShowError(APP_FirstStart_CreateError + QStringLiteral(":\n") + r.Error);
        return r;
    }
    // Loaded again because the tool has just written the file; the result then carries the stored
    // server and database.
    settings.Load(settingsPath);
    r.Created = true;
    r.Server = settings.Server;
    r.Database = settings.Database;
    OpenSuiteSettings()->setValue(QStringLiteral("Loginfo/UserNo"), AdminUserNo());
    // The password is empty when the account already existed, so the operator logs in as usual.
    if (!password.isEmpty())
        g_firstLogin = TFirstStartLogin{AdminUserNo(), password};
    return r;
}
