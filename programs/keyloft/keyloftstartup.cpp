/*
 * Brings the program up in order and ties process-wide objects to one application session.
 * StartKeyloft opens the session with InitAccessApp as its callback, then builds the services on
 * it and the main window last. TKeyloftServices lends the shared business object a database and an
 * operator only while it lives.
 */
#include "keyloftstartup.h"

#include "access_strings.h"
#include "dwbiz.h"
#include "dweventpump.h"
#include "dwcmdfilter.h"
#include "dwdataparse.h"
#include "dwmainform.h"
#include "framework_strings.h"
#include "keyloftlog.h"
#include "keyloftwindows.h"
#include "languagestartup.h"
#include "myapplication.h"
#include "programstart.h"
#include "quorvinini.h"
#include "sysipconfig.h"

#include <QGuiApplication>

// Start and language switch both expand this one list, so a string table added here is reloaded by
// both.
#define DW_STRING_GROUPS                                                                                     \
    {                                                                                                        \
        LoadDBLanguageStrings, LoadAppLanguageStrings, LoadSYSLanguageStrings, LoadDWLanguageStrings         \
    }

void InitAccessApp()
{
    TNameValueFile ini;
    if (LoadQuorvinIni(ini)) {
        QString why;
        if (!LoadSysIPSetting(ini, &why) && !why.isEmpty())
            qCWarning(lcKeyloft).noquote() << "Quorvin.ini:" << why;
    }
    StartProgramLanguage(DW_STRING_GROUPS, true);
    // Comes after the string tables are loaded, since the caption is one of their strings.
    QGuiApplication::setApplicationDisplayName(APP_DWMainCaption);
}

bool SwitchAccessLanguage(const QString &code)
{
    return SwitchProgramLanguage(code, DW_STRING_GROUPS, false);
}

TKeyloftServices::TKeyloftServices(TMyApplication &app, TTransferSettings transfer)
{
    TDW_BizObject &biz = DW_BizObject();
    biz.SetConnection(&app.MainDB);
    // Asked anew at each call, so it follows the current login and is empty without a user. It
    // holds app by reference, so app must outlive this object.
    biz.OperatorID = [&app] { return app.User() ? QString::fromLatin1(app.User()->UserID) : QString(); };
    RegisterDWParses();
    // A start remembers no command of an earlier run.
    ProgramCommandFilter().Clear();
    RegisterKeyloftWindows();
    // The ports are bound on the configured PC address when it is one of
    // this machine's, else on all addresses.
    transfer.BindIP = SysIP();
    // The passes' sendings while one is queued or stored take no place.
    transfer.HeldEvent = DWHeldEvent;
    InitUDPCmdTransfer(std::move(transfer));
}

TKeyloftServices::~TKeyloftServices()
{
    UDPCmdTransfer().Stop();
    TDW_BizObject &biz = DW_BizObject();
    biz.OperatorID = nullptr;
    biz.SetConnection(nullptr);
}

// Defined here because destroying the unique_ptr members needs the complete types, which the
// header only declares.
TKeyloftProgram::~TKeyloftProgram() = default;

std::unique_ptr<TKeyloftProgram> StartKeyloft()
{
    auto program = std::make_unique<TKeyloftProgram>();
    program->App = StartProgramSession("keyloft", lcKeyloft(), KeyloftRightID,
                                       [](TMyApplication &) { InitAccessApp(); });
    if (!program->App)
        return nullptr;
    program->Services = std::make_unique<TKeyloftServices>(*program->App);
    program->MainForm = std::make_unique<TMainForm>();
    program->MainForm->show();
    return program;
}
