#include "keyloftstartup.h"

#include "access_strings.h"
#include "appmessage.h"
#include "dwbiz.h"
#include "dwdataparse.h"
#include "dwmainform.h"
#include "framework_strings.h"
#include "keyloftlog.h"
#include "keyloftwindows.h"
#include "languagestartup.h"
#include "myapplication.h"
#include "quorvinini.h"
#include "sysipconfig.h"

#include <QGuiApplication>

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
    QGuiApplication::setApplicationDisplayName(APP_DWMainCaption);
}

bool SwitchAccessLanguage(const QString &code)
{
    return SwitchProgramLanguage(code, DW_STRING_GROUPS, false);
}

void BindAccessServices(TMyApplication &app)
{
    TDW_BizObject &biz = DW_BizObject();
    biz.SetConnection(&app.MainDB);
    biz.OperatorID = [&app] { return app.User() ? QString::fromLatin1(app.User()->UserID) : QString(); };
}

std::unique_ptr<TMainForm> LoginAndCreateMainForm(TMyApplication &app)
{
    app.LoginRightID = KeyloftRightID;
    if (!app.DoLogin())
        return nullptr;
    // The login already refuses such an account; this stays as a second
    // guard for a login path that does not.
    if (!app.User() || !app.User()->HasRight(KeyloftRightID)) {
        ShowError(APP_Tip_NoRightEnter);
        return nullptr;
    }
    RegisterDWParses();
    RegisterKeyloftWindows();
    BindAccessServices(app);
    return std::make_unique<TMainForm>();
}

std::unique_ptr<TMainForm> StartKeyloft(TMyApplication &app, TTransferSettings transfer)
{
    InitAccessApp();
    // The ports are bound on the configured PC address when it is one of
    // this machine's, else on all addresses.
    transfer.BindIP = SysIP();
    InitUDPCmdTransfer(std::move(transfer));
    std::unique_ptr<TMainForm> mainForm = LoginAndCreateMainForm(app);
    if (mainForm)
        mainForm->show();
    return mainForm;
}
