#include "firstrun.h"

#include "myapplication.h"

#include <QSettings>

#include <iostream>

TFirstRunResult PrepareFirstStart(const char *program, const QString &initTool)
{
    const TFirstRunResult first = EnsureFirstRunDatabase(initTool);
    if (!first.Error.isEmpty())
        std::cerr << program << ": the database could not be created: " << first.Error.toStdString() << "\n";
    if (first.Created) {
        TMyApplication::SaveLoginInfo(first.Server.isEmpty() ? QStringLiteral("(local)") : first.Server,
                                      first.Database);
        OpenSuiteSettings()->setValue(QStringLiteral("Loginfo/UserNo"), QStringLiteral("Admin"));
        std::cout << "Log in as Admin with the password above." << std::endl;
    }
    return first;
}
