// Keyloft, the access-control program: cards, card holders, controllers,
// pass rules and pass events.
#include "keyloftstartup.h"
#include "qtuiservice.h"

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Keyloft"));
    InstallQtUIService();
    const std::unique_ptr<TKeyloftProgram> program = StartKeyloft();
    return program ? app.exec() : 0;
}
