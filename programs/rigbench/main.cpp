// Rigbench, the device-management program: the project, its device tree
// and online states, the project defaults and the project file.
#include "dmstartup.h"
#include "qtuiservice.h"

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rigbench"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Rigbench"));
    InstallQtUIService();
    const std::unique_ptr<TRigbenchProgram> program = StartRigbench();
    return program ? app.exec() : 0;
}
