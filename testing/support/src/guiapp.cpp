#include "guiapp.h"

#include "qtuiservice.h"

bool UseWidgetsTestApplication()
{
    return RequireTestApplication(TTestAppKind::Widgets, [](int &argc, char **argv) -> QCoreApplication * {
        return new QApplication(argc, argv);
    });
}

bool UseGuardedTestApplication()
{
    return RequireTestApplication(TTestAppKind::Guarded, [](int &argc, char **argv) -> QCoreApplication * {
        return new TGuardedApplication(argc, argv);
    });
}

QApplication &TestApp()
{
    return *qobject_cast<QApplication *>(&TestApplication());
}
