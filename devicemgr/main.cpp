// Rigbench, the device-management program: the project, its device tree
// and online states, the project defaults and the project file.
#include "dmbiz.h"
#include "dmdeviceconsoleform.h"
#include "dmstartup.h"
#include "dmwindowcatalog.h"
#include "myapplication.h"
#include "qtuiservice.h"
#include "udptransfer.h"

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
    DM_BizObject().SetConnection(&myApp.MainDB);
    InitUDPCmdTransfer(RigbenchTransferSettings());
    RegisterRigbenchWindows(DMWindows());

    TDM_DeviceConsoleForm console;
    console.show();
    return app.exec();
}
