/*
 * Drives a main window around a device tree: it shows the project and its devices, asks
 * controllers over UDP which devices answer, and opens configuration windows from the tree's
 * context menu. The constructor builds the widgets and an empty root; the first show queues
 * StartWork, which needs the UDP ports before it loads the devices and starts the tip timer.
 * Online checks share one step queue, FCheckSteps, so a new one is refused while another runs.
 * Steps run later than they are queued, so they find their nodes again by device ID. Most
 * configuration handlers refresh just the part of the tree their window can change.
 */
#include "dmdeviceconsoleform.h"

#include "appmessage.h"
#include "apppaths.h"
#include "dbawaynotice.h"
#include "deviceparam.h"
#include "devicemgr_strings.h"
#include "devicemgrlog.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "dmdataparse.h"
#include "dmdefconfigforms.h"
#include "dmdevicereport.h"
#include "dmprojectfile.h"
#include "dmprojsettingform.h"
#include "dmservices.h"
#include "dmstartup.h"
#include "dmwindowcatalog.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "language.h"
#include "logunit.h"
#include "myapplication.h"
#include "passworddialogs.h"
#include "programstart.h"
#include "tipforms.h"
#include "treeicons.h"
#include "udptransfer.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Members handled by one step of a monitor-group check. Extension monitors count as members too,
// so one monitor with four extensions already takes five of the ten places.
constexpr int kIMBatch = 10;

const QString kDAFFilter = QStringLiteral("Device Architecture File (*.DAF *.daf);;All File (*)");

// The types the top-level refresh asks for. A first-level node of another type gets no step there
// and keeps the state it shows.
bool IsTopCheckType(TDeviceType t)
{
    return t == dtIPC_DS || t == dtIPC_CDS || t == dtGL || t == dtPC || t == dtX470CAM;
}

}  // namespace

// The order here is the order of the menu. Each code is also the extension of a file in the
// program directory, such as "Quorvin.DEU"; without that file UpdateLanguageMenu hides the item,
// so a new code needs its file as well. The static list is built on the first call, and the
// returned reference stays valid.
const QStringList &TDM_DeviceConsoleForm::MenuLanguageCodes()
{
    static const QStringList codes{"ENU", "FRA", "DEU", "ITA", "PTG", "ESP",
                                   "TRK", "SKY", "RUS", "CHS", "CHT", "CUS"};
    return codes;
}

TDM_DeviceConsoleForm::TDM_DeviceConsoleForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDM_DeviceConsoleForm"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    SetTipFormOwner(this);
    ShowDbAwayNotice(this);

    // The language items made here must exist before ApplyLanguage and DoInit run below, as both
    // walk through them.
    BuildMenus();

    auto *outer = new QVBoxLayout(BKPanel);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    auto *middle = new QHBoxLayout;
    middle->setSpacing(8);
    DeviceTree = new TDM_DeviceTree(BKPanel);
    DeviceTree->setContextMenuPolicy(Qt::CustomContextMenu);
    middle->addWidget(DeviceTree, 1);

    auto *right = new QVBoxLayout;
    GB_OnlineInfo = new QGroupBox(BKPanel);
    GB_OnlineInfo->setObjectName(QStringLiteral("GB_OnlineInfo"));
    auto *legend = new QGridLayout(GB_OnlineInfo);
    legend->setHorizontalSpacing(8);
    // The row number is the state number: row s shows the picture for state s, and ApplyLanguage
    // fills label s from an array with five entries. A sixth row would read past the end of that
    // array unless it grows too.
    for (int s = 0; s < 5; ++s) {
        auto *pic = new QLabel(GB_OnlineInfo);
        pic->setPixmap(QPixmap::fromImage(DrawStateImage(s)));
        pic->setFixedSize(kTreeImageSize, kTreeImageSize);
        auto *text = new QLabel(GB_OnlineInfo);
        legend->addWidget(pic, s, 0);
        legend->addWidget(text, s, 1);
        Image_Online << pic;
        Label_Online << text;
    }
    legend->setColumnStretch(1, 1);
    right->addWidget(GB_OnlineInfo);

    GB_ProjInfo = new QGroupBox(BKPanel);
    GB_ProjInfo->setObjectName(QStringLiteral("GB_ProjInfo"));
    auto *proj = new QVBoxLayout(GB_ProjInfo);
    Label_ProjectNameCaption = new QLabel(GB_ProjInfo);
    Label_ProjectName = new QLabel(GB_ProjInfo);
    Label_ProjectName->setObjectName(QStringLiteral("Label_ProjectName"));
    Label_DescriptionCaption = new QLabel(GB_ProjInfo);
    Label_Description = new QLabel(GB_ProjInfo);
    Label_Description->setObjectName(QStringLiteral("Label_Description"));
    Label_Description->setWordWrap(true);
    Label_Description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Name and description are free text from the project record. With the automatic format of
    // QLabel, text that looks like HTML would be drawn as formatted text instead of being shown as
    // typed.
    for (QLabel *l : {Label_ProjectName, Label_Description})
        l->setTextFormat(Qt::PlainText);
    for (QLabel *l : {Label_ProjectNameCaption, Label_DescriptionCaption}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    proj->addWidget(Label_ProjectNameCaption);
    proj->addWidget(Label_ProjectName);
    proj->addSpacing(6);
    proj->addWidget(Label_DescriptionCaption);
    proj->addWidget(Label_Description, 1);
    right->addWidget(GB_ProjInfo, 1);
    auto *rightPanel = new QWidget(BKPanel);
    rightPanel->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    rightPanel->setFixedWidth(230);
    middle->addWidget(rightPanel);
    outer->addLayout(middle, 1);

    auto *bottom = new QHBoxLayout;
    auto makeButton = [&](const char *name) {
        auto *b = new QPushButton(BKPanel);
        b->setObjectName(QLatin1String(name));
        b->setMinimumSize(120, 30);
        // Push buttons inside a dialog are auto-default in Qt, so Enter in the tree could press
        // one of them; this turns that off.
        b->setAutoDefault(false);
        bottom->addWidget(b);
        return b;
    };
    Btn_RefreshOnline = makeButton("Btn_RefreshOnline");
    Btn_Import = makeButton("Btn_Import");
    Btn_Export = makeButton("Btn_Export");
    Btn_ReportDevice = makeButton("Btn_ReportDevice");
    bottom->addStretch();
    outer->addLayout(bottom);

    EventCheckTimer = new QTimer(this);
    EventCheckTimer->setObjectName(QStringLiteral("EventCheckTimer"));
    EventCheckTimer->setInterval(kEventTickMs);
    Connect(EventCheckTimer, &QTimer::timeout, this, &TDM_DeviceConsoleForm::EventCheckTimerTimer);

    FCheckSteps = new TTipSteps(this);
    FCheckSteps->setObjectName(QStringLiteral("CheckSteps"));
    FCheckSteps->Busy = this;
    Connect(FCheckSteps, &TTipSteps::Finished, this, &TDM_DeviceConsoleForm::CheckFinished);

    BuildPopupMenu();
    Connect(DeviceTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        RunGuarded([this, pos] {
            // The menu handlers work on the focused node, so the node under the pointer is made
            // current first. A click on an empty area leaves the current node alone, and the menu
            // then belongs to that one.
            if (QTreeWidgetItem *item = DeviceTree->itemAt(pos))
                DeviceTree->setCurrentItem(item);
            TDeviceTreeNode *node = DeviceTree->FocusedNode();
            if (!node)
                return true;
            // Visibility and captions are worked out anew at each opening, because one menu object
            // serves the nodes of every level.
            UpdatePopupMenu(node);
            PopupMenu->popup(DeviceTree->viewport()->mapToGlobal(pos));
            return true;
        });
    });
    Connect(Btn_RefreshOnline, &QPushButton::clicked, this, [this] { Btn_RefreshOnlineClick(); });
    Connect(Btn_Import, &QPushButton::clicked, this, [this] { Btn_ImportClick(); });
    Connect(Btn_Export, &QPushButton::clicked, this, [this] { Btn_ExportClick(); });
    Connect(Btn_ReportDevice, &QPushButton::clicked, this, [this] { Btn_ReportDeviceClick(); });

    resize(940, 660);
    // Comes after all widgets and menu items are made: they were created with empty captions, and
    // this call writes to each of them without a null test.
    ApplyLanguage();
    RunGuarded([this] {
        DoInit();
        return true;
    });
}

// The timer and the check steps stop first, since both call back into this window and the steps
// look up nodes in the tree that is cleared next. The UDP transfer comes from DMTransfer() and is
// not a child of the window, so it has to be stopped by hand.
TDM_DeviceConsoleForm::~TDM_DeviceConsoleForm()
{
    EventCheckTimer->stop();
    FCheckSteps->Stop();
    DeviceTree->clear();
    TUDPCmdTransfer &transfer = DMTransfer();
    if (transfer.Running())
        transfer.Stop();
}

// ---- menus --------------------------------------------------------------------------

void TDM_DeviceConsoleForm::BuildMenus()
{
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    // Keeps the bar inside the window on platforms that would move it to a global menu bar.
    MainMenu->setNativeMenuBar(false);
    // The window is no QMainWindow, so the bar is hung into the layout that the base class has
    // already set up.
    layout()->setMenuBar(MainMenu);

    MM_File = MainMenu->addMenu(QString());
    MM_File->setObjectName(QStringLiteral("MM_File"));
    MM_Management_ChgPassword = MM_File->addAction(QString());
    MM_Management_ChgPassword->setObjectName(QStringLiteral("MM_Management_ChgPassword"));
    MM_File->addSeparator();
    MM_Management_Exit = MM_File->addAction(QString());
    MM_Management_Exit->setObjectName(QStringLiteral("MM_Management_Exit"));
    Connect(MM_Management_ChgPassword, &QAction::triggered, this,
            [this] { MM_Management_ChgPasswordClick(); });
    Connect(MM_Management_Exit, &QAction::triggered, this, &QWidget::close);

    MM_Language = MainMenu->addMenu(QString());
    MM_Language->setObjectName(QStringLiteral("MM_Language"));
    auto *group = new QActionGroup(this);
    // Checking one item unchecks the others, which is why CheckCurrLanguage sets a single item and
    // clears none.
    group->setExclusive(true);
    for (const QString &code : MenuLanguageCodes()) {
        QAction *a = MM_Language->addAction(code);
        a->setObjectName(QStringLiteral("MM_Language_") + code);
        // The code is kept as data because ApplyLanguage replaces the item's text by the
        // language's display name; later lookups read the data, not the text.
        a->setData(code);
        a->setCheckable(true);
        group->addAction(a);
        FLanguageItems << a;
        // The triggered signal comes from a user's choice and not from setChecked, so the
        // setChecked call at the end of a language change does not start another change.
        Connect(a, &QAction::triggered, this, [this, code] { ChangeLanguage(code); });
    }
    Connect(MM_Language, &QMenu::aboutToShow, this, &TDM_DeviceConsoleForm::UpdateLanguageMenu);

    MM_Help = MainMenu->addMenu(QString());
    MM_Help->setObjectName(QStringLiteral("MM_Help"));
    MM_Help_Content = MM_Help->addAction(QString());
    MM_Help_Content->setObjectName(QStringLiteral("MM_Help_Content"));
    MM_Help_About = MM_Help->addAction(QString());
    MM_Help_About->setObjectName(QStringLiteral("MM_Help_About"));
}

// Adds an item without caption, which ApplyLanguage sets, and ties it to a member function without
// arguments. A null handler leaves the item unconnected, so that the caller can connect it itself,
// as is done for pop_tipIPC, whose method takes a node.
QAction *TDM_DeviceConsoleForm::AddPopupItem(const char *name, void (TDM_DeviceConsoleForm::*handler)())
{
    QAction *a = PopupMenu->addAction(QString());
    a->setObjectName(QLatin1String(name));
    if (handler)
        Connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
}

void TDM_DeviceConsoleForm::BuildPopupMenu()
{
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // UpdatePopupMenu leaves all separators visible and hides only items. Qt then drops separators
    // that end up at the top, at the bottom or next to each other, so no code has to work out
    // which ones are needed.
    PopupMenu->setSeparatorsCollapsible(true);
    pop_Management = AddPopupItem("pop_Management", &TDM_DeviceConsoleForm::pop_ManagementClick);
    pop_ProjectProperty =
        AddPopupItem("pop_ProjectProperty", &TDM_DeviceConsoleForm::pop_ProjectPropertyClick);
    PopupMenu->addSeparator();
    pop_IPNodeConfig = AddPopupItem("pop_IPNodeConfig", &TDM_DeviceConsoleForm::pop_IPNodeConfigClick);
    pop_GuardCenterPriority =
        AddPopupItem("pop_GuardCenterPriority", &TDM_DeviceConsoleForm::pop_GuardCenterPriorityClick);
    pop_EventUpSetting = AddPopupItem("pop_EventUpSetting", &TDM_DeviceConsoleForm::pop_EventUpSettingClick);
    PopupMenu->addSeparator();
    pop_DSConfig = AddPopupItem("pop_DSConfig", &TDM_DeviceConsoleForm::pop_DSConfigClick);
    pop_IMConfig = AddPopupItem("pop_IMConfig", &TDM_DeviceConsoleForm::pop_IMConfigClick);
    pop_ExtendMonitorConfig =
        AddPopupItem("pop_ExtendMonitorConfig", &TDM_DeviceConsoleForm::pop_ExtendMonitorConfigClick);
    pop_OtherDeviceConfig =
        AddPopupItem("pop_OtherDeviceConfig", &TDM_DeviceConsoleForm::pop_OtherDeviceConfigClick);
    PopupMenu->addSeparator();
    pop_CheckDSOnline = AddPopupItem("pop_CheckDSOnline", &TDM_DeviceConsoleForm::pop_CheckDSOnlineClick);
    pop_CheckIMOnline = AddPopupItem("pop_CheckIMOnline", &TDM_DeviceConsoleForm::pop_CheckIMOnlineClick);
    pop_CheckOtherDeviceOnline = AddPopupItem("pop_CheckOtherDeviceOnline", nullptr);
    pop_CheckNetworkDeviceOnline =
        AddPopupItem("pop_CheckNetworkDeviceOnline", &TDM_DeviceConsoleForm::RefreshTopDeviceOnline);
    PopupMenu->addSeparator();
    pop_CommonInputTable =
        AddPopupItem("pop_CommonInputTable", &TDM_DeviceConsoleForm::pop_CommonInputTableClick);
    pop_IPInputTable = AddPopupItem("pop_IPInputTable", &TDM_DeviceConsoleForm::pop_IPInputTableClick);
    PopupMenu->addSeparator();
    pop_tipIPC = AddPopupItem("pop_tipIPC", nullptr);
    // The focused node is read when the item is chosen, not when the menu is built, as the node
    // changes with each right click.
    Connect(pop_tipIPC, &QAction::triggered, this, [this] { FindThisDevice(DeviceTree->FocusedNode()); });
    // No node shows these two.
    pop_OtherDeviceConfig->setVisible(false);
    pop_CheckOtherDeviceOnline->setVisible(false);
}

// Compares the codes exactly, so a caller passes them in upper case. An unknown code gives null.
QAction *TDM_DeviceConsoleForm::LanguageItem(const QString &code) const
{
    for (QAction *a : FLanguageItems)
        if (a->data().toString() == code)
            return a;
    return nullptr;
}

// ---- creation and first activation ---------------------------------------------------------

void TDM_DeviceConsoleForm::DoInit()
{
    CheckCurrLanguage();
    UpdateLanguageMenu();
    DeviceTree->LoadImages();
    // The custom model list is optional: without the file the step is skipped and the start goes
    // on.
    const QString cusModel = GetProgramDir() + QStringLiteral("QuorvinCusModel.ini");
    if (QFileInfo::exists(cusModel))
        DMBiz().LoadCusModeList(cusModel);
    const TProjectInfo p = DMBiz().GetProjectInfo();
    // Only the root with the project name appears at this stage. The devices follow in StartWork,
    // once the UDP transfer is running.
    DeviceTree->CreateRoot(p.ProjectName);
    ShowProjectInfo();
}

// The zero-delay timer lets the show finish first, so that StartWork, which may show boxes or
// close the window, runs from the event loop and not inside the show event. Further shows before
// it runs can queue it again; the test of FFirstActive in StartWork makes the later calls do
// nothing.
void TDM_DeviceConsoleForm::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (FFirstActive)
        QTimer::singleShot(0, this, GuardedSlot([this] { StartWork(); }));
}

void TDM_DeviceConsoleForm::StartWork()
{
    if (!FFirstActive)
        return;
    // Cleared before the work begins, so a second queued call returns at once even if it arrives
    // while a box below is still open.
    FFirstActive = false;
    if (!LogFileName.isEmpty())
        SetLogFile(LogFileName);
    // With a transfer that already runs, both the port test and Start are skipped. Otherwise a
    // failure in either one reports the reason and closes the window before any device is loaded
    // and before the timer starts.
    TUDPCmdTransfer &transfer = DMTransfer();
    // Another program of the suite holding the ports on the PC address would
    // take our answers.
    if (!transfer.Running() && TakenUDPPort(transfer.Settings())) {
        ReportStartFailure(lcDeviceMgr(), APP_Tip_UDPPortUsed);
        CloseWithoutQuery();
        return;
    }
    // Values that device records repeat are the installer's to mend.
    if (const QString repeated = DMBiz().DoAutoPatch(); !repeated.isEmpty())
        ShowError(repeated);
    // The earlier port test does not replace this check: Start can still fail, and its own error
    // text then goes into the report.
    if (!transfer.Running() && !transfer.Start()) {
        ReportStartFailure(lcDeviceMgr(), APP_Tip_UDPPortUsed, transfer.LastError());
        CloseWithoutQuery();
        return;
    }
    DMBiz().LoadParamDefineTable();
    const QString paramTexts = GetProgramDir() + QStringLiteral("QuorvinParam.dat");
    if (QFileInfo::exists(paramTexts))
        DMParams().LoadParamTableLangRes(paramTexts);
    DeviceTree->LoadTree();
    // Started last, so ticks begin only after the parameter tables and the tree are loaded.
    EventCheckTimer->start();
}

// Sets the flag that closeEvent reads, so that a failed start ends without the question whether to
// quit. Nothing here resets the flag, as the window is not meant to go on after it.
void TDM_DeviceConsoleForm::CloseWithoutQuery()
{
    FCloseWithoutQuery = true;
    close();
}

// ---- language -------------------------------------------------------------------------

void TDM_DeviceConsoleForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(App_DMMainCaption);
    MM_File->setTitle(App_Menu_File);
    MM_Management_ChgPassword->setText(App_Menu_ChangePassword);
    MM_Management_Exit->setText(APP_Menu_Exit);
    MM_Language->setTitle(APP_Menu_Language);
    MM_Help->setTitle(APP_Menu_Help);
    MM_Help_Content->setText(APP_Menu_Content);
    MM_Help_About->setText(APP_Menu_About);
    for (QAction *a : FLanguageItems)
        a->setText(Languages().DisplayName(Languages().IndexOfCode(a->data().toString())));

    Btn_RefreshOnline->setText(APP_DM_Btn_RefreshOnline);
    Btn_Import->setText(APP_DM_Btn_Import);
    Btn_Export->setText(APP_DM_Btn_Export);
    Btn_ReportDevice->setText(APP_DM_Btn_ReportDevice);
    GB_OnlineInfo->setTitle(APP_DM_Label_OnlineInfo);
    // The order must match the state numbers drawn in the constructor: 0 unchecked, 1 online, 2
    // offline, 3 net online, 4 invalid model. Swapping two entries would put a text beside the
    // wrong picture.
    const QString *legend[] = {&APP_DM_Label_OnlineUnCheckd, &APP_DM_Label_OnlineOnline,
                               &APP_DM_Label_OnlineOffline, &APP_DM_Label_OnlineNetOnline,
                               &APP_DM_Label_OnlineInvalidModel};
    for (int i = 0; i < Label_Online.size(); ++i)
        Label_Online[i]->setText(*legend[i]);
    GB_ProjInfo->setTitle(APP_DM_Label_ProjectInfo);
    Label_ProjectNameCaption->setText(APP_DM_Label_ProjectName);
    Label_DescriptionCaption->setText(APP_DM_Label_ProjectDesc);
    DeviceTree->setHeaderLabels({APP_DM_Label_DeviceName, APP_DM_Label_Online, APP_DM_Label_IP});

    pop_Management->setText(APP_DM_Btn_Management);
    pop_ProjectProperty->setText(APP_DM_Btn_ProjectProperty);
    pop_IPNodeConfig->setText(APP_DM_Btn_IPNodeConfig);
    pop_GuardCenterPriority->setText(APP_DM_Btn_GuardCenterPriority);
    pop_EventUpSetting->setText(APP_DM_Btn_EventUpSetting);
    // Only a starting caption: UpdatePopupMenu sets this text and that of pop_CheckDSOnline again
    // to suit the device type.
    pop_DSConfig->setText(APP_DM_Btn_DSConfig);
    pop_IMConfig->setText(APP_DM_Btn_IMConfig);
    pop_ExtendMonitorConfig->setText(DMText_ExtendMonitorConfig);
    pop_OtherDeviceConfig->setText(APP_DM_Btn_OhterDeviceConfig);
    pop_CheckDSOnline->setText(APP_DM_Btn_CheckDSOnline);
    pop_CheckIMOnline->setText(APP_DM_Btn_CheckIMOnline);
    pop_CheckOtherDeviceOnline->setText(APP_DM_Btn_OtherConfig);
    pop_CheckNetworkDeviceOnline->setText(APP_DM_Btn_CheckNetworkDeviceOnline);
    pop_CommonInputTable->setText(APP_DM_Btn_CommonInputTable);
    pop_IPInputTable->setText(APP_DM_Btn_IPTable);
    pop_tipIPC->setText(APP_DM_Btn_TipDevice);
}

// Ticks the item of the language in use. The list leaves out ENU, because everything not in it
// falls back to ENU: "deu" becomes DEU and ticks that item, while "ENU" and a code such as "JPN"
// both tick ENU.
void TDM_DeviceConsoleForm::CheckCurrLanguage()
{
    static const QStringList own{"DEU", "FRA", "ESP", "ITA", "PTG", "RUS", "TRK", "SKY", "CHS", "CHT", "CUS"};
    const QString code = GetCurrLanguageCode().toUpper();
    if (QAction *a = LanguageItem(own.contains(code) ? code : QStringLiteral("ENU")))
        a->setChecked(true);
}

// Shows just the languages whose file exists. It runs at creation and again each time the menu
// opens, so a file added while the program runs appears without a restart.
void TDM_DeviceConsoleForm::UpdateLanguageMenu()
{
    const QString dir = GetProgramDir();
    for (QAction *a : FLanguageItems)
        a->setVisible(QFileInfo::exists(dir + QStringLiteral("Quorvin.") + a->data().toString()));
}

// The switch comes first, because ApplyLanguage reads the global texts as they are at that moment.
// The tick is then set from the language really in use, not from the code that was asked for, and
// the tree is rebuilt last, with the new texts in place.
void TDM_DeviceConsoleForm::ChangeLanguage(const QString &code)
{
    SwitchDeviceAppLanguage(code);
    ApplyLanguage();
    CheckCurrLanguage();
    ReloadTree();
}

// ---- project and tree -------------------------------------------------------------------

void TDM_DeviceConsoleForm::ShowProjectInfo()
{
    const TProjectInfo p = DMBiz().GetProjectInfo();
    Label_ProjectName->setText(p.ProjectName);
    Label_Description->setText(p.Description);
}

void TDM_DeviceConsoleForm::ReloadTree()
{
    // A check under way holds device IDs, never nodes: it finds nothing
    // more to mark once its nodes are gone.
    const TProjectInfo p = DMBiz().GetProjectInfo();
    DeviceTree->ReloadTree(p.ProjectName);
    ShowProjectInfo();
}

// ---- test tips ------------------------------------------------------------------------------

void TDM_DeviceConsoleForm::EventCheckTimerTimer()
{
    // Stopped while a command is handled and started again afterwards, so a tick cannot come in on
    // top of one that is still at work, for example inside a nested event loop.
    EventCheckTimer->stop();
    RunGuarded([this] {
        // Takes at most one command per tick. The pointer owns it, so a command that is not a test
        // tip is dropped at the end of the block.
        std::unique_ptr<TUDPCmd> cmd = DMTransfer().PickCmd();
        if (cmd && cmd->FCmdCode == DM_CmdCode_Event && cmd->FSubCode == DM_Sub_DeviceTip)
            DoDeviceTip(*cmd);
        return true;
    });
    EventCheckTimer->start();
}

void TDM_DeviceConsoleForm::DoDeviceTip(const TUDPCmd &cmd)
{
    // The cast gives null both for a missing parse result and for one of another class, so the
    // single test below covers both cases before any field is read.
    const auto *tip = dynamic_cast<const TParse_DM_DeviceTip_R *>(cmd.FParse.get());
    if (!tip || tip->ParseFailed()) {
        qCWarning(lcDeviceMgr).noquote() << "an undecodable test tip from" << cmd.FFromIP << "is dropped";
        return;
    }
    // The reply goes out before the database lookup and the message, so the sender gets its answer
    // even when its address matches no stored device.
    DMSender().RepDeviceTip(cmd, 1);
    std::unique_ptr<TDeviceItem> device = DMBiz().GetDeviceByAddr(cmd.FFromIP, tip->FDevAddr);
    // A known device is named by its stored name and IP. An unknown one is shown by the sender's
    // IP and the address from the tip, so that an installer can still tell where it came from.
    const QString who = device ? device->FDeviceName + QStringLiteral(" (") + device->FIP + QLatin1Char(')')
                               : cmd.FFromIP + QLatin1Char(':') + UnifyAddrText(tip->FDevAddr);
    ShowTipMsg(APP_DM_Tip_DeviceTip + QLatin1Char(' ') + who, 5000);
}

// ---- online checks --------------------------------------------------------------------------

bool TDM_DeviceConsoleForm::OnlineCheckRunning() const
{
    return FCheckSteps->Running();
}

void TDM_DeviceConsoleForm::CheckFinished(bool ok, const QString &error)
{
    // Set only by group checks, which must restore the caption of their group whether the check
    // succeeded or failed. A top-level refresh leaves it empty.
    if (FCheckCleanup) {
        // Moved out and emptied before the call, so it runs once at most. The explicit null is
        // needed because a moved-from std::function may still hold something.
        auto cleanup = std::move(FCheckCleanup);
        FCheckCleanup = nullptr;
        cleanup();
    }
    // A check shows no box of its own; a database error ends in its box.
    if (!ok && !error.isEmpty())
        ShowError(error);
}

void TDM_DeviceConsoleForm::Btn_RefreshOnlineClick()
{
    RefreshTopDeviceOnline();
}

// Queues one step for each first-level device of a checkable type. A step asks with the record its
// node holds at that moment, so a change made by a reload in between is used, and a device that
// has gone is passed over.
void TDM_DeviceConsoleForm::RefreshTopDeviceOnline()
{
    if (OnlineCheckRunning())
        return;
    FCheckSteps->Clear();
    for (int i = 0; i < DeviceTree->FRootNode->childCount(); ++i) {
        TDeviceTreeNode *n = TDM_DeviceTree::Node(DeviceTree->FRootNode->child(i));
        if (!n->Device() || !IsTopCheckType(n->Device()->FDeviceType))
            continue;
        // Nodes go with a reload; the step finds its device again by key.
        const QString id = n->Device()->FDeviceID;
        FCheckSteps->Add(App_DM_Tip_CheckOnline + QLatin1Char(' ') + n->text(0) + QStringLiteral("..."),
                         [this, id] {
                             TDeviceTreeNode *node = DeviceTree->FindTopNode(id);
                             if (!node)
                                 return;
                             DeviceTree->SetNodeOnline(node, DMSender().GetDevOnline2(*node->Device(), true));
                         });
    }
    FCheckSteps->Start();
}

// Lists the device IDs of a group, with each member followed directly by its sub-devices when
// withSubs is set: monitors M1 and M2, where M1 has extensions A and B, give M1, A, B, M2. Nodes
// without a device are left out.
QStringList TDM_DeviceConsoleForm::GroupMemberIDs(TDeviceTreeNode *group, bool withSubs)
{
    QStringList ids;
    for (int i = 0; i < group->childCount(); ++i) {
        TDeviceTreeNode *m = TDM_DeviceTree::Node(group->child(i));
        if (!m->Device())
            continue;
        ids << m->Device()->FDeviceID;
        if (withSubs)
            for (int j = 0; j < m->childCount(); ++j)
                if (TDeviceItem *s = TDM_DeviceTree::Node(m->child(j))->Device())
                    ids << s->FDeviceID;
    }
    return ids;
}

// The character at position j of flags belongs to ids[j], so both must be in the same order. With
// three IDs and the answer "10", the first is stored as online and the other two as offline. An
// empty string therefore marks all of them offline.
void TDM_DeviceConsoleForm::ApplyMemberStates(const QString &topID, const QStringList &ids,
                                              const QString &flags)
{
    TDeviceTreeNode *top = DeviceTree->FindTopNode(topID);
    for (int j = 0; j < ids.size(); ++j) {
        // A member the answer does not list (or no answer at all) is offline.
        const int state = flags.size() > j && flags[j] == QLatin1Char('1') ? DM_Online : DM_Offline;
        // The state is stored even if the top device is no longer in the tree; only the marking of
        // nodes depends on finding it.
        DMBiz().SetDeviceOnline(ids[j], state);
        if (top)
            DeviceTree->SetNodeOnline(TDM_DeviceTree::FindDeviceNode(top, ids[j]), state);
    }
}

void TDM_DeviceConsoleForm::CheckGroupOnline(TDeviceTreeNode *group)
{
    // The door-station check asks for the whole group at once, in as many
    // questions as its members need.
    RunGroupCheck(group, DM_MaxOnlineAddrs, false);
}

// Differs from the door-station check in two ways: it works in smaller batches, and it includes
// the extension monitors below each monitor.
void TDM_DeviceConsoleForm::CheckIMGroupOnline(TDeviceTreeNode *group)
{
    RunGroupCheck(group, kIMBatch, true);
}

// Prepares a group check and leaves the asking to FCheckSteps: first a step for the controller,
// then one for each batch of members. It does nothing for a null group, during another check, or
// when the parent node holds no device, so callers need not test these cases.
void TDM_DeviceConsoleForm::RunGroupCheck(TDeviceTreeNode *group, int batchSize, bool withSubs)
{
    if (!group || OnlineCheckRunning())
        return;
    TDeviceTreeNode *top = TDM_DeviceTree::Node(group->parent());
    if (!top || !top->Device())
        return;
    // Must come before the IDs are gathered, or a group not yet filled would give an empty list.
    // The group pointer is used again afterwards, so this call has to keep existing group nodes in
    // place.
    DeviceTree->LoadSubNodes(top);
    FLastCheckNode = group;

    // What the steps and the cleanup share. It is held by shared_ptr because they outlive this
    // method, and it stores IDs, addresses and a copy of the controller's record instead of node
    // pointers, which a reload would leave dangling. IDs and Addrs run in parallel: Addrs[i] is
    // the address of IDs[i].
    struct TGroupCheck {
        QString TopID;
        TDeviceItem Controller;
        QStringList IDs;
        QList<ByteString> Addrs;
        int BatchSize = 0;
        bool Done = false;  // the controller is not online
    };
    auto job = std::make_shared<TGroupCheck>();
    job->TopID = top->Device()->FDeviceID;
    job->Controller = *top->Device();
    job->BatchSize = batchSize;
    job->IDs = GroupMemberIDs(group, withSubs);
    // The node is used without a null test because the IDs were taken from this same group just
    // above, with no return to the event loop in between.
    for (const QString &id : job->IDs)
        job->Addrs << TDM_DeviceTree::FindDeviceNode(group, id)->Device()->GetUnifyAddr2();

    const QString caption = group->text(0);
    // The type is kept in place of the pointer: the cleanup finds the top device by ID and then
    // its group by type, which works for rebuilt nodes as well.
    const TDeviceTreeItemType groupType = group->Data.ItemType;
    group->setText(0, caption + QStringLiteral("     ") + App_DM_Tip_Searching);
    top->setExpanded(true);
    DeviceTree->scrollToItem(group);
    FCheckCleanup = [this, job, caption, groupType] {
        if (TDeviceTreeNode *t = DeviceTree->FindTopNode(job->TopID))
            if (TDeviceTreeNode *g = TDM_DeviceTree::FindChildOfType(t, groupType)) {
                g->setText(0, caption);
                g->setExpanded(true);
            }
    };
    FCheckSteps->Clear();
    // The controller first: when it is not online, every member is offline
    // and nothing is asked.
    FCheckSteps->Add(QString(), [this, job] {
        const int state = DMSender().GetDevOnline2(job->Controller, false);
        DeviceTree->SetNodeOnline(DeviceTree->FindTopNode(job->TopID), state);
        if (state != DM_Online) {
            ApplyMemberStates(job->TopID, job->IDs, QString());
            job->Done = true;
        }
    });
    // With 23 members and a batch size of 10, first takes the values 0, 10 and 20, and the steps
    // handle 10, 10 and 3 members. A group without members gets only the controller step.
    for (int first = 0; first < job->IDs.size(); first += job->BatchSize) {
        FCheckSteps->Add(QString(), [this, job, first] {
            // An offline controller does not empty the queue; the remaining steps still run but
            // return here, as the first step has already marked all members.
            if (job->Done)
                return;
            const int n = std::min(job->BatchSize, int(job->IDs.size()) - first);
            // Members that can be asked are packed without gaps, so the answer lines up with ids
            // and not with the batch. If B of A, B, C has no usable address, addrs holds the four
            // bytes of A and C, and the answer "01" means A offline and C online; B is marked
            // offline separately.
            QStringList ids, unaddressed;
            ByteString addrs;
            for (int i = first; i < first + n; ++i) {
                // A member without a two-byte address cannot be asked for.
                if (job->Addrs[i].size() != 2) {
                    unaddressed << job->IDs[i];
                    continue;
                }
                ids << job->IDs[i];
                addrs += job->Addrs[i];
            }
            ApplyMemberStates(job->TopID, unaddressed, QString());
            if (!ids.isEmpty())
                ApplyMemberStates(job->TopID, ids, DMSender().GetDevOnLine(job->Controller.FIP, addrs));
        });
    }
    FCheckSteps->Start();
}

// ---- context menu ---------------------------------------------------------------------------

TDeviceTreeNode *TDM_DeviceConsoleForm::ConfigTopFor(TDeviceTreeNode *node) const
{
    if (!node)
        return nullptr;
    // Level 0 is the project root, 1 a top device, 2 its groups and 3 their members. The extension
    // monitors below a member are at level 4 and give null, as does the root.
    const int level = TDM_DeviceTree::Level(node);
    if (level < 1 || level > 3)
        return nullptr;
    return TDM_DeviceTree::TopDeviceNode(node);
}

TDeviceTreeNode *TDM_DeviceConsoleForm::CheckGroupFor(TDeviceTreeNode *node, TDeviceTreeItemType type) const
{
    if (!node)
        return nullptr;
    // A top device leads to its child group of the wanted type, and a member goes up to its top
    // device and down again to that group. Null means there is nothing to check, and RunGroupCheck
    // accepts it.
    switch (TDM_DeviceTree::Level(node)) {
    case 1:
        return TDM_DeviceTree::FindChildOfType(node, type);
    case 2:
        return node->Data.ItemType == dtitDevice ? nullptr : node;
    case 3:
        return TDM_DeviceTree::FindChildOfType(TDM_DeviceTree::TopDeviceNode(node), type);
    default:
        return nullptr;
    }
}

namespace {

// Picks the property window by device type, and for the two controller types also by system type.
// The menu and the click handler both ask this function, so an item is offered only where the
// click finds a window. No value means the device has none.
std::optional<TDMWindow> PropertyWindowFor(const TDeviceItem &d)
{
    switch (d.FDeviceType) {
    case dtIPC_DS:
    case dtIPC_CDS:
        if (d.FSystemType == stM7 || d.FSystemType == stRW)
            return TDMWindow::IPCProperty;
        return std::nullopt;
    case dtGL:
        return TDMWindow::GLProperty;
    case dtX470CAM:
        return TDMWindow::BaseDeviceProperty;
    default:
        return std::nullopt;
    }
}

}  // namespace

void TDM_DeviceConsoleForm::UpdatePopupMenu(TDeviceTreeNode *node)
{
    // Starts with every item hidden, so each branch below only switches on what its node needs and
    // nothing remains from the previous opening.
    for (QAction *a : PopupMenu->actions())
        a->setVisible(a->isSeparator());
    if (!node)
        return;
    const TDM_WindowCatalog &windows = DMWindows();
    const int level = TDM_DeviceTree::Level(node);
    if (level == 0) {
        pop_ProjectProperty->setVisible(true);
        // Items that open a window from the catalog appear only if the catalog has it. Those whose
        // form is created directly in this class, such as the project properties, need no such
        // test.
        pop_IPNodeConfig->setVisible(windows.Has(TDMWindow::TopDeviceConfig));
        pop_GuardCenterPriority->setVisible(true);
        pop_EventUpSetting->setVisible(true);
        pop_CheckNetworkDeviceOnline->setVisible(true);
        pop_CommonInputTable->setVisible(windows.Has(TDMWindow::CommonInputTable));
        pop_IPInputTable->setVisible(windows.Has(TDMWindow::IPInputTable));
        return;
    }
    // A group node shows the menu of its top device.
    TDeviceTreeNode *subject = node->Data.ItemType == dtitDevice ? node : TDM_DeviceTree::TopDeviceNode(node);
    const TDeviceItem *d = subject ? subject->Device() : nullptr;
    if (!d)
        return;
    TDeviceTreeNode *top = TDM_DeviceTree::TopDeviceNode(node);
    // The tests on childCount below need the groups to be filled; without this a controller whose
    // children are not loaded yet would seem to have none.
    DeviceTree->LoadSubNodes(top);
    const bool cds = d->FDeviceType == dtIPC_CDS;

    if (const auto w = PropertyWindowFor(*d))
        pop_Management->setVisible(windows.Has(*w));
    if (d->FDeviceType == dtIPC_DS || cds) {
        pop_DSConfig->setVisible(windows.Has(TDMWindow::DoorStationConfig));
        pop_DSConfig->setText(cds ? APP_DM_Btn_CDSConfig : APP_DM_Btn_DSConfig);
    }
    if (d->FDeviceType == dtIPC_DS) {
        if (d->FSystemType == stRW)
            pop_IMConfig->setVisible(windows.Has(TDMWindow::RWMonitorConfig));
        else if (d->FSystemType == stM7)
            pop_IMConfig->setVisible(windows.Has(TDMWindow::MonitorConfig));
    }
    // Extensions belong to a main monitor, so the item is kept off monitors that are extensions
    // themselves.
    if (d->FDeviceType == dtIM && d->FSystemType == stM7 && !d->FIsExtendIM && level == 3)
        pop_ExtendMonitorConfig->setVisible(windows.Has(TDMWindow::SubIMConfig));

    const TDeviceTreeNode *dsGroup = TDM_DeviceTree::FindDSGroupNode(subject);
    const TDeviceTreeNode *imGroup = TDM_DeviceTree::FindIMGroupNode(subject);
    // A controller offers the check only if its door-station group has members. A door station is
    // a member itself, so its type is enough.
    const bool dsShown = ((d->FDeviceType == dtIPC_DS || cds) && dsGroup && dsGroup->childCount() > 0) ||
                         d->FDeviceType == dtDS || d->FDeviceType == dtCDS;
    pop_CheckDSOnline->setVisible(dsShown);
    pop_CheckDSOnline->setText(cds ? APP_DM_Btn_CheckCDSOnline : APP_DM_Btn_CheckDSOnline);
    pop_CheckIMOnline->setVisible((d->FDeviceType == dtIPC_DS && imGroup && imGroup->childCount() > 0) ||
                                  d->FDeviceType == dtIM);
    // At level 1 with node equal to subject, the focus is on the top device itself and not on a
    // group that merely borrows its menu.
    pop_tipIPC->setVisible(level == 1 && node == subject &&
                           (d->FDeviceType == dtIPC_DS || cds || d->FDeviceType == dtX470CAM));
}

void TDM_DeviceConsoleForm::FindThisDevice(TDeviceTreeNode *node)
{
    if (!node || TDM_DeviceTree::Level(node) != 1 || !node->Device())
        return;
    const TDeviceItem &d = *node->Device();
    // No return follows, so the code counts on this call to leave the method; the lines below need
    // a device with an IP.
    if (!DeviceHasIP(d))
        ShowErrorAndAbort(d.FDeviceName + QStringLiteral(": ") + APP_DM_tip_InvalidIP);
    bool ok = false;
    {
        // The inner block ends the wait cursor before the result box appears.
        TWaitCursor wait;
        ok = DMSender().TipDevice(d.FIP, d.GetUnifyAddr2(), 0);
    }
    if (ok)
        ShowInfo(APP_DM_Tip_TipDeviceSucc);
    else
        ShowError(APP_DM_Tip_TipDeviceFail);
}

void TDM_DeviceConsoleForm::pop_ManagementClick()
{
    TDeviceTreeNode *node = DeviceTree->FocusedNode();
    if (!node || TDM_DeviceTree::Level(node) < 1)
        return;
    TDeviceTreeNode *subject = node->Data.ItemType == dtitDevice ? node : TDM_DeviceTree::TopDeviceNode(node);
    if (!subject || !subject->Device())
        return;
    const auto w = PropertyWindowFor(*subject->Device());
    if (!w)
        return;
    // The window gets the device and its controller; for a top device both are the same record.
    TDMWindowArgs args{subject->Device(), TDM_DeviceTree::TopDeviceNode(subject)->Device()};
    // The window's online check stores the state whichever way it closes.
    DMWindows().Open(*w, this, args);
    DeviceTree->RefreshNodeDevice(subject);
}

void TDM_DeviceConsoleForm::pop_ProjectPropertyClick()
{
    if (TDM_DeviceTree::Level(DeviceTree->FocusedNode()) != 0)
        return;
    TDM_ProjSettingForm form(this);
    // The segment can be edited only while the root has no devices below it.
    form.SetSegmentEditable(DeviceTree->FRootNode->childCount() == 0);
    if (ExecDialog(form) != QDialog::Accepted)
        return;
    // Only the name and the description are refreshed. A full reload would rebuild the nodes for a
    // change that does not touch the devices.
    DeviceTree->SetRootText(DMBiz().GetProjectInfo().ProjectName);
    ShowProjectInfo();
}

void TDM_DeviceConsoleForm::pop_IPNodeConfigClick()
{
    if (DMWindows().Open(TDMWindow::TopDeviceConfig, this) == QDialog::Accepted)
        ReloadTree();
}

void TDM_DeviceConsoleForm::pop_GuardCenterPriorityClick()
{
    TDM_DefGLConfigForm form(this);
    ExecDialog(form);
}

void TDM_DeviceConsoleForm::pop_EventUpSettingClick()
{
    TDM_DefEventUpConfigForm form(this);
    ExecDialog(form);
}

void TDM_DeviceConsoleForm::pop_DSConfigClick()
{
    TDeviceTreeNode *top = ConfigTopFor(DeviceTree->FocusedNode());
    if (!top || !top->Device())
        return;
    DeviceTree->LoadSubNodes(top);
    // The ID is copied before the window opens, because the node is looked up again once it
    // closes; if the device has gone by then, the method ends quietly.
    const QString topID = top->Device()->FDeviceID;
    if (DMWindows().Open(TDMWindow::DoorStationConfig, this, {top->Device(), top->Device()}) !=
        QDialog::Accepted)
        return;
    top = DeviceTree->FindTopNode(topID);
    TDeviceTreeNode *group = top ? TDM_DeviceTree::FindDSGroupNode(top) : nullptr;
    if (!group)
        return;
    // Emptied before loading, so members that were kept are not listed twice and deleted ones
    // disappear. The check at the end then asks for the state of the new list.
    DeviceTree->ClearChildNodes(group);
    DeviceTree->LoadGroupMembers(group, kGroupDS);
    top->Data.SubOnlineLoaded = false;
    group->setExpanded(true);
    CheckGroupOnline(group);
}

void TDM_DeviceConsoleForm::pop_IMConfigClick()
{
    TDeviceTreeNode *top = ConfigTopFor(DeviceTree->FocusedNode());
    if (!top || !top->Device() || top->Device()->FDeviceType != dtIPC_DS ||
        !TDM_DeviceTree::FindIMGroupNode(top))
        return;
    DeviceTree->LoadSubNodes(top);
    // Held in a local variable because it decides twice: which window opens, and after OK how the
    // monitor group is brought up to date. The stRW series starts an online check, while stM7
    // loads its extension monitors instead.
    const TSystemType series = top->Device()->FSystemType;
    if (series != stRW && series != stM7)
        return;
    const QString topID = top->Device()->FDeviceID;
    const TDMWindow window = series == stRW ? TDMWindow::RWMonitorConfig : TDMWindow::MonitorConfig;
    if (DMWindows().Open(window, this, {top->Device(), top->Device()}) != QDialog::Accepted)
        return;
    top = DeviceTree->FindTopNode(topID);
    TDeviceTreeNode *group = top ? TDM_DeviceTree::FindIMGroupNode(top) : nullptr;
    if (!group)
        return;
    DeviceTree->ClearChildNodes(group);
    DeviceTree->LoadGroupMembers(group, kGroupIM);
    if (series == stRW)
        CheckIMGroupOnline(group);
    else
        DeviceTree->LoadExtendIMs(top);
}

void TDM_DeviceConsoleForm::pop_ExtendMonitorConfigClick()
{
    TDeviceTreeNode *monitor = DeviceTree->FocusedNode();
    if (!monitor || TDM_DeviceTree::Level(monitor) != 3 || !monitor->Device())
        return;
    TDeviceTreeNode *top = TDM_DeviceTree::TopDeviceNode(monitor);
    // OK rebuilds only the extensions of this one monitor; the rest of the tree stays as it is.
    if (DMWindows().Open(TDMWindow::SubIMConfig, this, {monitor->Device(), top->Device()}) ==
        QDialog::Accepted)
        DeviceTree->ReloadSubIMs(monitor);
}

void TDM_DeviceConsoleForm::pop_OtherDeviceConfigClick()
{
    // The tree holds no other-device group, so no node shows the item and
    // there is no group to reload.
    TDeviceTreeNode *top = ConfigTopFor(DeviceTree->FocusedNode());
    if (top && top->Device())
        DMWindows().Open(TDMWindow::OtherDeviceConfig, this, {top->Device(), top->Device()});
}

void TDM_DeviceConsoleForm::pop_CheckDSOnlineClick()
{
    CheckGroupOnline(CheckGroupFor(DeviceTree->FocusedNode(), dtitDSGroup));
}

void TDM_DeviceConsoleForm::pop_CheckIMOnlineClick()
{
    CheckIMGroupOnline(CheckGroupFor(DeviceTree->FocusedNode(), dtitIMGroup));
}

void TDM_DeviceConsoleForm::pop_CommonInputTableClick()
{
    DMWindows().Open(TDMWindow::CommonInputTable, this);
}

void TDM_DeviceConsoleForm::pop_IPInputTableClick()
{
    DMWindows().Open(TDMWindow::IPInputTable, this);
}

// ---- buttons and the File menu -------------------------------------------------------------

void TDM_DeviceConsoleForm::MM_Management_ChgPasswordClick()
{
    // The dialog stores the new password itself before it closes with OK.
    TSYS_ChangePasswordForm form(this, &MyApp());
    ExecDialog(form);
}

// The leading colons are needed: this method has the same name as the free function and hides it,
// so a plain call would look for the member.
void TDM_DeviceConsoleForm::ExportProject(const QString &fileName)
{
    ::ExportProject(DMBiz(), fileName);
}

void TDM_DeviceConsoleForm::ImportProject(const QString &fileName)
{
    // Reloads the tree in its destructor, so it also happens when reading or storing throws, and
    // the tree then shows what is really in the database. The reload is wrapped in RunGuarded
    // because an exception leaving a destructor during unwinding would end the program.
    struct TReload {
        TDM_DeviceConsoleForm *Form;
        ~TReload()
        {
            RunGuarded([this] {
                Form->ReloadTree();
                return true;
            });
        }
    } reload{this};
    // The whole file is read before anything is stored, so a read that throws leaves the database
    // untouched.
    const TDAFProject project = ReadProjectFile(fileName);
    StoreProject(DMBiz(), project);
}

void TDM_DeviceConsoleForm::Btn_ExportClick()
{
    QString file = UIService().GetSaveFileName(APP_DM_Btn_Export, QString(), kDAFFilter);
    if (file.isEmpty())
        return;
    // Only a name without any suffix gets one: "site" becomes "site.DAF", while "site.v2" already
    // has the suffix "v2" and stays as typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".DAF");
    {
        TWaitCursor wait;
        // Brings the tree in line with the database and opens it fully. The export itself reads
        // from DMBiz() and not from these nodes.
        ReloadTree();
        DeviceTree->LoadAllSubNodes();
        DeviceTree->expandAll();
        ExportProject(file);
    }
    ShowInfo(APP_DM_Tip_ExportComplete);
}

void TDM_DeviceConsoleForm::Btn_ImportClick()
{
    // Asked before the file dialog, so a refusal ends the import before a file is even chosen.
    if (!ShowConfirm(APP_DM_Tip_QueryImportArchi))
        return;
    const QString file = UIService().GetOpenFileName(APP_DM_Btn_Import, QString(), kDAFFilter);
    if (file.isEmpty())
        return;
    TWaitCursor wait;
    ImportProject(file);
}

void TDM_DeviceConsoleForm::Btn_ReportDeviceClick()
{
    TDeviceReport report = BuildDeviceReport(DMBiz());
    report.ShowPreview(this);
}

// ---- closing -----------------------------------------------------------------------------

void TDM_DeviceConsoleForm::closeEvent(QCloseEvent *event)
{
    // A refused quit returns before anything is stopped, so the timer and a running check carry
    // on. A close after a failed start skips the question.
    if (!FCloseWithoutQuery && !ShowConfirm(APP_QueryQuit)) {
        event->ignore();
        return;
    }
    EventCheckTimer->stop();
    FCheckSteps->Stop();
    event->accept();
    // Calls the QWidget version on purpose: QDialog's own closeEvent calls reject(), which this
    // class turns into close(), and that would lead back here.
    QWidget::closeEvent(event);
}

void TDM_DeviceConsoleForm::keyPressEvent(QKeyEvent *event)
{
    // The main window is a dialog underneath: Escape must not end the program.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// A plain dialog reject hides the window without a close event. Going through close() makes sure
// the quit question is asked and the timer and checks are stopped.
void TDM_DeviceConsoleForm::reject()
{
    close();
}
