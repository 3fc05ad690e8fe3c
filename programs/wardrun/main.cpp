// Wardrun, the attendant console.
#include "qtuiservice.h"
#include "wardrunstartup.h"

int main(int argc, char **argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wardrun"));
    InstallQtUIService();
    const std::unique_ptr<TWardrunProgram> program = StartWardrun(QApplication::arguments().mid(1));
    // Without a program the process ends with 0 and no event loop; otherwise the program is
    // destroyed before app.
    return program ? app.exec() : 0;
}
