// Keyloft, the access-control program: cards, card holders, controllers,
// pass rules and pass events.
#include "dwmainform.h"
#include "keyloftstartup.h"
#include "myapplication.h"
#include "qtuiservice.h"
#include "sysipconfig.h"
#include "udptransfer.h"

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Keyloft"));
    InstallQtUIService();

    TMyApplication myApp;
    InitAccessApp();
    // The ports are bound on the configured PC address when it is one of
    // this machine's, else on all addresses.
    TTransferSettings transfer;
    transfer.BindIP = SysIP();
    InitUDPCmdTransfer(transfer);

    std::unique_ptr<TMainForm> mainForm = LoginAndCreateMainForm(myApp);
    if (!mainForm)
        return 0;
    mainForm->show();
    return app.exec();
}
