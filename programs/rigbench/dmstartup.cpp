/*
 * Starts the program in steps that build on each other: settings and language, the session with
 * its login, the shared services, then the console. InitDeviceApp runs as a callback of
 * StartProgramSession, and TRigbenchServices undoes its wiring when it is destroyed.
 */
#include "dmstartup.h"

#include "devicemgr_strings.h"
#include "devicemgrlog.h"
#include "dmbiz.h"
#include "dmdataparse.h"
#include "dmdeviceconsoleform.h"
#include "dmwindowcatalog.h"
#include "framework_strings.h"
#include "languagestartup.h"
#include "myapplication.h"
#include "programstart.h"
#include "quorvinini.h"
#include "sysipconfig.h"

#include <QGuiApplication>

// Written once so that the start and a language switch reload the same string groups.
#define DM_STRING_GROUPS                                                                                     \
    {                                                                                                        \
        LoadDBLanguageStrings, LoadAppLanguageStrings, LoadSYSLanguageStrings, LoadDMLanguageStrings         \
    }

namespace {

// Must follow the loading of the strings, because the title is one of them.
void ApplyTitleAndFormats()
{
    QGuiApplication::setApplicationDisplayName(App_DMMainCaption);
    if (TMyApplication *app = TMyApplication::Instance())
        app->InitSystemSetting();
}

}  // namespace

void InitDeviceApp()
{
    TNameValueFile ini;
    if (LoadQuorvinIni(ini)) {
        QString message;
        // A failure is logged only when it brings a message; the start goes on in either case.
        if (!LoadSysIPSetting(ini, &message) && !message.isEmpty())
            qCWarning(lcDeviceMgr).noquote() << message;
    }
    StartProgramLanguage(DM_STRING_GROUPS);
    ApplyTitleAndFormats();
}

bool SwitchDeviceAppLanguage(const QString &code)
{
    if (!SwitchProgramLanguage(code, DM_STRING_GROUPS))
        return false;
    ApplyTitleAndFormats();
    return true;
}

TRigbenchServices::TRigbenchServices(TMyApplication &app, TTransferSettings transfer)
{
    DM_BizObject().SetConnection(&app.MainDB);
    RegisterDMParses();
    // The ports are bound on the configured PC address when it is one of
    // this machine's, else on all addresses.
    transfer.BindIP = SysIP();
    InitUDPCmdTransfer(std::move(transfer));
    RegisterRigbenchWindows(DMWindows());
}

TRigbenchServices::~TRigbenchServices()
{
    // The transport stops first, while the device model still has its database.
    UDPCmdTransfer().Stop();
    DMWindows() = TDM_WindowCatalog();
    DM_BizObject().SetConnection(nullptr);
}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
TRigbenchProgram::~TRigbenchProgram() = default;

std::unique_ptr<TRigbenchProgram> StartRigbench()
{
    auto program = std::make_unique<TRigbenchProgram>();
    program->App = StartProgramSession("rigbench", lcDeviceMgr(), kRigbenchRight,
                                       [](TMyApplication &) { InitDeviceApp(); });
    if (!program->App)
        return nullptr;
    // The services come before the console, whose windows work on them.
    program->Services = std::make_unique<TRigbenchServices>(*program->App);
    program->Console = std::make_unique<TDM_DeviceConsoleForm>();
    program->Console->show();
    return program;
}
