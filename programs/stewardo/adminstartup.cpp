/*
 * Brings the administration program up in a fixed order: session with language and login, then the
 * check for repeated account values, then the main window. A language change later goes through
 * the same string groups as the start, so both leave the same texts loaded.
 */
#include "adminstartup.h"

#include "admin_strings.h"
#include "appmessage.h"
#include "adminlog.h"
#include "framework_strings.h"
#include "languagestartup.h"
#include "myapplication.h"
#include "programstart.h"
#include "sysuser.h"
#include "sysmainform.h"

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
    // Set again after the reload, because the title was copied from the caption in the former
    // language.
    QGuiApplication::setApplicationDisplayName(APP_SYSMainCaption);
    return true;
}

// Defined here, where both classes are complete; the header only forward-declares them, and
// unique_ptr needs the full type to delete.
TStewardoProgram::~TStewardoProgram() = default;

std::unique_ptr<TStewardoProgram> StartStewardo()
{
    auto program = std::make_unique<TStewardoProgram>();
    program->App = StartProgramSession("stewardo", lcAdmin(), 0, [](TMyApplication &) { InitAdminApp(); });
    if (!program->App)
        return nullptr;
    // The accounts' and saved filters' unique values; repeated ones are
    // for an administrator (right 1) to mend, and stay in the log for
    // everyone else.
    RunGuarded([&program] {
        const QString repeated = PatchFrameworkUniqueRules(program->App->MainDB);
        // The guard's result is not used, so repeated values are reported without keeping the main
        // window from opening.
        if (!repeated.isEmpty() && program->App->User() && program->App->User()->HasRight(1))
            ShowError(repeated);
        return true;
    });
    program->MainForm = std::make_unique<TMainForm>();
    program->MainForm->show();
    return program;
}
