// Stewardo, the administration program: operator accounts and rights,
// database backup and data clear.
#include "adminstartup.h"
#include "firstrun.h"
#include "myapplication.h"
#include "qtuiservice.h"
#include "sysmainform.h"

#include <QSettings>

#include <iostream>

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stewardo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Stewardo"));
    InstallQtUIService();

    // Before the application module: it reads the database-login settings
    // that the first run writes.
    const TFirstRunResult first = EnsureFirstRunDatabase();
    if (!first.Error.isEmpty())
        std::cerr << "stewardo: the database could not be created: " << first.Error.toStdString() << "\n";

    TMyApplication myApp;
    if (first.Created) {
        myApp.SaveLoginInfo(first.Server.isEmpty() ? QStringLiteral("(local)") : first.Server,
                            first.Database);
        OpenSuiteSettings()->setValue(QStringLiteral("Loginfo/UserNo"), QStringLiteral("Admin"));
        std::cout << "Log in as Admin with the password above." << std::endl;
    }
    InitAdminApp();
    if (!myApp.DoLogin())
        return 0;
    TMainForm mainForm;
    mainForm.show();
    return app.exec();
}
