// Stewardo, the administration program: operator accounts and rights,
// database backup and data clear.
#include "adminstartup.h"
#include "firstrun.h"
#include "myapplication.h"
#include "qtuiservice.h"
#include "sysmainform.h"

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stewardo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Stewardo"));
    InstallQtUIService();

    // Before the application module: it reads the database-login settings
    // that the first run writes.
    PrepareFirstStart("stewardo");
    TMyApplication myApp;
    InitAdminApp();
    if (!myApp.DoLogin())
        return 0;
    TMainForm mainForm;
    mainForm.show();
    return app.exec();
}
