// Wardrun, the attendant console.
#include "console_strings.h"
#include "appmessage.h"
#include "firstrun.h"
#include "framework_strings.h"
#include "myapplication.h"
#include "qtuiservice.h"
#include "wardrunmainform.h"
#include "wardrunoptions.h"
#include "wardrunstartup.h"

#include <QApplication>
#include <QSettings>

#include <iostream>

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wardrun"));
    InstallQtUIService();

    // Before the application module: it reads the database-login settings
    // that the first run writes.
    PrepareFirstStart("wardrun");
    TMyApplication myApp;
    LoadWardrunSetting();
    myApp.InitSystemSetting();
    myApp.LoginRightID = WardrunLoginRightID;
    // "-A -U<hex>" from the autostart entry: accepted only while the
    // console's auto-start option is on (and with the machine credential).
    myApp.EnableAutoLogin(QApplication::arguments().mid(1), [](TMyADOConnection &db) {
        TWardrunOption options(&db);
        TWardrunOptionValues values;
        try {
            options.CheckAndCreateTable();
            LoadWardrunOptions(options, values);
        } catch (const std::exception &e) {
            // No option table yet: no automatic start either.
            qWarning("Wardrun: the options could not be read: %s", e.what());
            return false;
        }
        return values.AutoStartupWardrun;
    });
    if (!myApp.DoLogin())
        return 0;
    // The login checks the right already; this guards the automatic login
    // and any account changed on the way.
    if (!myApp.User() || !HasWardrunRight(myApp.User()->RightStr)) {
        ShowError(APP_Tip_NoRightEnter);
        return 0;
    }
    auto *main = new TWardrunMainForm;
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->show();
    return app.exec();
}
