#include "adminstartup.h"

#include "admin_strings.h"
#include "framework_strings.h"
#include "languagestartup.h"

#include <QGuiApplication>

#define ADMIN_STRING_GROUPS                                                                                  \
    {                                                                                                        \
        LoadDBLanguageStrings, LoadAppLanguageStrings, LoadSYSLanguageStrings, LoadAdminLanguageStrings      \
    }

void InitAdminApp()
{
    StartProgramLanguage(ADMIN_STRING_GROUPS, false);
    QGuiApplication::setApplicationDisplayName(APP_SYSMainCaption);
}

bool SwitchAdminLanguage(const QString &code)
{
    if (!SwitchProgramLanguage(code, ADMIN_STRING_GROUPS, false))
        return false;
    QGuiApplication::setApplicationDisplayName(APP_SYSMainCaption);
    return true;
}
