// Keyloft, the access-control program: cards, card holders, controllers,
// pass rules and pass events.
#include "dwmainform.h"
#include "keyloftstartup.h"
#include "myapplication.h"
#include "qtuiservice.h"

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Keyloft"));
    InstallQtUIService();

    TMyApplication myApp;
    const std::unique_ptr<TMainForm> mainForm = StartKeyloft(myApp);
    if (!mainForm)
        return 0;
    return app.exec();
}
