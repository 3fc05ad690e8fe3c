// Rigbench, the device-management program: the project, its device tree
// and online states, the project defaults and the project file.
#include "dmdeviceconsoleform.h"
#include "dmstartup.h"
#include "myapplication.h"
#include "qtuiservice.h"

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rigbench"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Rigbench"));
    InstallQtUIService();

    TMyApplication myApp;
    InitDeviceApp();
    if (!RigbenchLogin(myApp))
        return 0;
    const auto console = OpenRigbenchConsole(myApp);
    return app.exec();
}
