// Stewardo, the administration program: operator accounts and rights,
// database backup and data clear.
#include "adminstartup.h"
#include "qtuiservice.h"

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stewardo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Stewardo"));
    InstallQtUIService();
    const std::unique_ptr<TStewardoProgram> program = StartStewardo();
    return program ? app.exec() : 0;
}
