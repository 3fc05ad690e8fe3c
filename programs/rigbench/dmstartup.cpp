#include "dmstartup.h"

#include "appmessage.h"
#include "devicemgr_strings.h"
#include "devicemgrlog.h"
#include "dmbiz.h"
#include "dmdeviceconsoleform.h"
#include "dmwindowcatalog.h"
#include "framework_strings.h"
#include "languagestartup.h"
#include "myapplication.h"
#include "quorvinini.h"
#include "sysipconfig.h"

#include <QGuiApplication>

#define DM_STRING_GROUPS                                                                                     \
    {                                                                                                        \
        LoadDBLanguageStrings, LoadAppLanguageStrings, LoadSYSLanguageStrings, LoadDMLanguageStrings         \
    }

namespace {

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

bool RigbenchLogin(TMyApplication &app)
{
    app.LoginRightID = kRigbenchRight;
    if (!app.DoLogin())
        return false;
    // The login refuses such an account already; this stays as the second guard.
    const bool allowed = RunGuarded([&app] {
        app.CheckRight(kRigbenchRight);
        return true;
    });
    if (!allowed)
        app.Logout();
    return allowed;
}

TTransferSettings RigbenchTransferSettings()
{
    TTransferSettings s;
    s.BindIP = SysIP();
    return s;
}

std::unique_ptr<TDM_DeviceConsoleForm> OpenRigbenchConsole(TMyApplication &app)
{
    DM_BizObject().SetConnection(&app.MainDB);
    InitUDPCmdTransfer(RigbenchTransferSettings());
    RegisterRigbenchWindows(DMWindows());
    auto console = std::make_unique<TDM_DeviceConsoleForm>();
    console->show();
    return console;
}
