/*
 * Builds the windows that show and edit a device's parameters: property windows, paged parameter
 * windows and the guard-centre priority window. A constructor mostly lists rows of parameter
 * index, editor kind, name and caption, and the base form handles the reading, writing and import
 * of those rows. An opener constructs a window, calls SetDevItem and then runs it; the button
 * handlers rely on the device set there. Where a device can follow the project's targets instead
 * of its own, a check box locks the combo boxes and its flag is saved on the click, apart from the
 * Write button.
 */
#include "dmparamforms.h"

#include "deviceitem.h"
#include "devicemgr_strings.h"
#include "devicemgrlog.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "dmservices.h"
#include "dmwindowcatalog.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "placeholders.h"
#include "utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The guard-unit choices of each combo box, then the selection of the value
// stored (or the default).
void FillGuardChoices(const QList<QComboBox *> &combos)
{
    // The list is loaded once and shared by all the combo boxes. Each selection is read before the
    // refill, which replaces the entries it belongs to; a combo box without a selection ends on
    // kNoTarget.
    const TDeviceNameList choices = DMBiz().LoadGLandPC();
    for (QComboBox *combo : combos) {
        const QVariant current = combo->currentData();
        FillTargetCombo(*combo, choices);
        SelectTargetValue(*combo, current.isValid() ? current.toInt() : kNoTarget);
    }
}

// "<caption> %d IP %d duplicate!"-style refusal: of the first entry whose
// guard unit a later entry chooses again; empty when none is chosen twice.
QString DuplicateTargetRefusal(const QList<QComboBox *> &combos,
                               const std::function<QString(int, int)> &message)
{
    // With the entries none, 5, 7, 5 the second entry meets the fourth and the result is
    // message(2, 5): the position counts from 1 and names the earlier of the two. Entries without
    // a target, or with a negative value, may repeat.
    for (int i = 0; i + 1 < combos.size(); ++i) {
        const int v = combos[i]->currentData().isValid() ? combos[i]->currentData().toInt() : kNoTarget;
        if (v == kNoTarget || v < 0)
            continue;
        for (int j = i + 1; j < combos.size(); ++j)
            if (combos[j]->currentData().isValid() && combos[j]->currentData().toInt() == v)
                return message(i + 1, v);
    }
    return {};
}

// Stores the device's project-default flag at once.
void StoreDeviceFlag(TDeviceItem &device, bool TDeviceItem::*flag, bool value)
{
    // A plain copy: Clone leaves the project-default flags out.
    const TDeviceItem loaded = device;
    // The two copies differ in the one flag, so the save sees that single change. The caller's
    // device takes the new value only after the save has returned, and so keeps the old one if the
    // save leaves by an exception.
    TDeviceItem edited = loaded;
    edited.*flag = value;
    DMBiz().SaveDevItemChanges(loaded, edited);
    device.*flag = value;
}

}  // namespace

// ---- property windows ------------------------------------------------------------------

TDM_BaseDevicePropertyForm::TDM_BaseDevicePropertyForm(QWidget *owner) : TDM_BaseParametersForm(owner)
{
    setObjectName(QStringLiteral("DM_BaseDevicePropertyForm"));
    GB_DevInfo = new QGroupBox(BKPanel);
    GB_DevInfo->setObjectName(QStringLiteral("GB_DevInfo"));
    auto *info = new QGridLayout(GB_DevInfo);
    info->setColumnStretch(1, 1);
    ParamRows(info, {{2, 'L', "DeviceModel", "Model:"},
                     {4, 'L', "HardwareVersion", "Hardware version:"},
                     {5, 'L', "SoftwareVersion", "Software version:"},
                     {8, 'L', "ProductionDate", "Production date:"},
                     {15, 'L', "UpdateDate", "Update date:"}});
    ParamLayout->addWidget(GB_DevInfo);

    GB_ProjectTags = new QGroupBox(BKPanel);
    GB_ProjectTags->setObjectName(QStringLiteral("GB_ProjectTags"));
    auto *tags = new QVBoxLayout(GB_ProjectTags);
    auto *tagGrid = new QGridLayout;
    tagGrid->setColumnStretch(1, 1);
    tags->addLayout(tagGrid);
    ParamRows(tagGrid,
              {{13, 'E', "ProjectName", "Project name:"}, {14, 'E', "InstallPosition", "Install position:"}});
    // ParamRows names each editor Edit_ plus the row's name, so the two edits can be found only
    // after their rows exist. Renaming a row breaks this lookup.
    Edit_ProjectName = findChild<QLineEdit *>(QStringLiteral("Edit_ProjectName"));
    Edit_InstallPosition = findChild<QLineEdit *>(QStringLiteral("Edit_InstallPosition"));
    auto *tagButtons = new QHBoxLayout;
    tagButtons->addStretch(1);
    Btn_ClearTags = new QPushButton(GB_ProjectTags);
    Btn_ClearTags->setObjectName(QStringLiteral("Btn_ClearTags"));
    Btn_DownloadTags = new QPushButton(GB_ProjectTags);
    Btn_DownloadTags->setObjectName(QStringLiteral("Btn_DownloadTags"));
    for (QPushButton *b : {Btn_ClearTags, Btn_DownloadTags}) {
        b->setAutoDefault(false);
        tagButtons->addWidget(b);
    }
    tags->addLayout(tagButtons);
    ParamLayout->addWidget(GB_ProjectTags);

    Btn_ParameterManagement = new QPushButton(BKPanel);
    Btn_ParameterManagement->setObjectName(QStringLiteral("Btn_ParameterManagement"));
    Btn_CallTable = new QPushButton(BKPanel);
    Btn_CallTable->setObjectName(QStringLiteral("Btn_CallTable"));
    for (QPushButton *b : {Btn_ParameterManagement, Btn_CallTable}) {
        b->setAutoDefault(false);
        b->setMinimumHeight(28);
        // Both buttons start hidden; a derived window shows those it has a use for.
        b->hide();
        ExtraButtons->addWidget(b);
    }
    Connect(Btn_ClearTags, &QPushButton::clicked, this, [this] { Btn_ClearTagsClick(); });
    Connect(Btn_DownloadTags, &QPushButton::clicked, this, [this] { Btn_DownloadTagsClick(); });
    Connect(Btn_ParameterManagement, &QPushButton::clicked, this, [this] { Btn_ParameterManagementClick(); });
    Connect(Btn_CallTable, &QPushButton::clicked, this, [this] { Btn_CallTableClick(); });

    // Only Read is requested from the base; the tags are written through the two buttons of their
    // own box.
    SetButtons({.Read = true});
    FValueMarkTopPos = 30;
    setMinimumWidth(520);
    ApplyLanguage();
}

void TDM_BaseDevicePropertyForm::AddRunInfo(int callCountIndex, int succCountIndex)
{
    // The two counters have different parameter indexes on guard units and on controllers, so the
    // derived constructor passes them in.
    GB_RunInfo = new QGroupBox(BKPanel);
    GB_RunInfo->setObjectName(QStringLiteral("GB_RunInfo"));
    FRunGrid = new QGridLayout(GB_RunInfo);
    FRunGrid->setColumnStretch(1, 1);
    ParamRows(FRunGrid, {{callCountIndex, 'L', "CallCount", "Calls:"},
                         {succCountIndex, 'L', "SuccCallCount", "Successful calls:"}});
    // Position 1 puts the box ahead of the project tags, which were added earlier by the base
    // constructor.
    ParamLayout->insertWidget(1, GB_RunInfo);
    // The base constructor set the captions before this box existed, so they are set once more.
    ApplyLanguage();
}

void TDM_BaseDevicePropertyForm::ApplyLanguage()
{
    TDM_BaseParametersForm::ApplyLanguage();
    // Until the boxes have been made there is nothing to caption. GB_RunInfo is tested separately
    // because only windows that call AddRunInfo have it.
    if (!GB_DevInfo)
        return;
    setWindowTitle(APP_DM_Caption_DeviceProperty);
    GB_DevInfo->setTitle(APP_DM_Label_DevInfo);
    GB_ProjectTags->setTitle(APP_DM_Label_ProjectInfoTag);
    if (GB_RunInfo)
        GB_RunInfo->setTitle(APP_DM_Label_RunInfo);
    Btn_ClearTags->setText(APP_DM_Btn_ClearTags);
    Btn_DownloadTags->setText(APP_DM_Btn_DownloadTags);
    Btn_ParameterManagement->setText(APP_DM_Btn_ParameterManagement);
    Btn_CallTable->setText(APP_DM_Btn_CallTable);
}

void TDM_BaseDevicePropertyForm::SetDevItem(TDeviceItem *devItem)
{
    TDM_BaseParametersForm::SetDevItem(devItem);
    // Set after the base call, so that this caption is the one that remains.
    setWindowTitle(APP_DM_Caption_DeviceProperty);
}

void TDM_BaseDevicePropertyForm::Btn_ClearTagsClick()
{
    // The edits are emptied first: a device that cannot take the write
    // keeps its tags, and the window shows the cleared tags to download.
    Edit_ProjectName->clear();
    Edit_InstallPosition->clear();
    RunWriteAction(false);
}

void TDM_BaseDevicePropertyForm::Btn_DownloadTagsClick()
{
    // Sends the edits as they stand. Clearing the tags is the same write with both edits emptied
    // beforehand.
    RunWriteAction(false);
}

TDM_GLPropertyForm::TDM_GLPropertyForm(QWidget *owner) : TDM_BaseDevicePropertyForm(owner)
{
    setObjectName(QStringLiteral("DM_GLPropertyForm"));
    AddRunInfo(27, 28);
    Btn_ParameterManagement->show();
}

void TDM_GLPropertyForm::SetDevItem(TDeviceItem *devItem)
{
    TDM_BaseDevicePropertyForm::SetDevItem(devItem);
    // The call table is opened through the window catalogue, so the button appears only when the
    // catalogue has that window.
    Btn_CallTable->setVisible(DMWindows().Has(TDMWindow::GLCallTable));
}

void TDM_GLPropertyForm::Btn_ParameterManagementClick()
{
    TDM_GLParameterForm form(this);
    // The parameter window gets the same device object, not a copy, so the object must outlive the
    // dialog.
    form.SetDevItem(FDevItem);
    ExecDialog(form);
}

void TDM_GLPropertyForm::Btn_CallTableClick()
{
    DMWindows().Open(TDMWindow::GLCallTable, this, {FDevItem, FDevItem});
}

TDM_IPCPropertyForm::TDM_IPCPropertyForm(QWidget *owner) : TDM_BaseDevicePropertyForm(owner)
{
    setObjectName(QStringLiteral("DM_IPCPropertyForm"));
    AddRunInfo(84, 85);
    Btn_ParameterManagement->show();
}

namespace {
TDMWindow IPCCallTableWindow(const TDeviceItem &d)
{
    // Any system type other than stM7 gets the RW call table.
    return d.FSystemType == stM7 ? TDMWindow::M7IPCCallTable : TDMWindow::RWIPCCallTable;
}
}  // namespace

void TDM_IPCPropertyForm::SetDevItem(TDeviceItem *devItem)
{
    TDM_BaseDevicePropertyForm::SetDevItem(devItem);
    // Without a device there is no system type to choose a window by, so the button is hidden.
    Btn_CallTable->setVisible(devItem && DMWindows().Has(IPCCallTableWindow(*devItem)));
}

bool TDM_IPCPropertyForm::ReadFromDevice(bool showSuccess)
{
    // The segment is compared only after a successful read, so a device that failed to answer is
    // not asked again here.
    if (!TDM_BaseDevicePropertyForm::ReadFromDevice(showSuccess))
        return false;
    CheckIPSegment();
    return true;
}

void TDM_IPCPropertyForm::CheckIPSegment()
{
    // A device whose parameter table has no index 26 is skipped.
    const TDeviceParamItem *p = DMParams().FindParamItemByIndex(FDevItem->FParamTableID, 26);
    if (!p)
        return;
    const int segment = GetIPThirdOctet(DMBiz().GetProjectInfo().IP);
    // An address without a usable third octet ends the check here. The range also guarantees that
    // the cast to one byte below loses nothing.
    if (segment < 0 || segment > 255)
        return;
    // An unanswered read counts as 0, so the segment is written then too.
    const QVariant held =
        DMSender().ReadOneDeviceParam(FDevItem->FIP, FDevItem->GetUnifyAddr2(), *p, QVariant(0));
    if (held.toInt() != segment)
        DMSender().WriteOneByteDevParam(FDevItem->FIP, FDevItem->GetUnifyAddr2(), 26, uint8_t(segment));
}

// The choice has two steps, system type and then station type, and each has a fallback: what is
// not stRW gets an M7 window, and what is not dtIPC_CDS gets a door-station window. The caller
// owns the result; deleting it also takes it off its parent widget, so it is not deleted twice.
std::unique_ptr<TDM_BaseParametersForm> CreateIPCParameterForm(const TDeviceItem &device, QWidget *owner)
{
    const bool cds = device.FDeviceType == dtIPC_CDS;
    if (device.FSystemType == stRW) {
        if (cds)
            return std::make_unique<TDM_RWIPC_CDS_ParameterForm>(owner);
        return std::make_unique<TDM_RWIPC_DS_ParameterForm>(owner);
    }
    if (cds)
        return std::make_unique<TDM_M7IPC_CDS_ParameterForm>(owner);
    return std::make_unique<TDM_M7IPC_DS_ParameterForm>(owner);
}

void TDM_IPCPropertyForm::Btn_ParameterManagementClick()
{
    // The pointer keeps the window alive until ExecDialog returns and destroys it afterwards.
    auto form = CreateIPCParameterForm(*FDevItem, this);
    form->SetDevItem(FDevItem);
    ExecDialog(*form);
}

void TDM_IPCPropertyForm::Btn_CallTableClick()
{
    DMWindows().Open(IPCCallTableWindow(*FDevItem), this, {FDevItem, FDevItem});
}

// ---- paged parameter windows ----------------------------------------------------------

namespace {
void SetBoxTitle(QWidget *form, const char *name, const QString &title)
{
    // A missing box is passed over, which lets one ApplyLanguage serve windows with different
    // boxes.
    if (auto *box = form->findChild<QGroupBox *>(QLatin1String(name)))
        box->setTitle(title);
}

}  // namespace

TDM_PagedParametersForm::TDM_PagedParametersForm(QWidget *owner) : TDM_BaseParametersForm(owner)
{
    PageControl = new QTabWidget(BKPanel);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    ParamLayout->addWidget(PageControl);
    SetButtons({.Read = true, .Write = true, .Reset = true, .ImportExport = true});
    FValueMarkTopPos = 45;
    // The default caption is the controllers' one; a window for another device replaces it in its
    // constructor before calling ApplyLanguage.
    FCaption = APP_DM_Caption_IPC_ParameterManagement;
}

QGridLayout *TDM_PagedParametersForm::AddPage(const QString &objectName, QWidget **page)
{
    auto *w = new QWidget(PageControl);
    w->setObjectName(objectName);
    auto *grid = new QGridLayout(w);
    // Room on the right for the value mark over the page.
    grid->setContentsMargins(12, 12, 56, 12);
    grid->setHorizontalSpacing(10);
    // An empty row far below takes up the spare height, so the parameter rows stay together at the
    // top. A page must therefore stay below 100 rows.
    grid->setRowStretch(100, 1);
    // The tab starts without text. SetPageTitle finds it later by the object name, so a new page
    // needs an entry in ApplyLanguage as well.
    PageControl->addTab(w, QString());
    if (page)
        *page = w;
    return grid;
}

QGridLayout *TDM_PagedParametersForm::AddBox(QGridLayout *pageGrid, const QString &objectName, int row,
                                             int column)
{
    // The grid must already be installed on its page, as AddPage does, because the page becomes
    // the parent of the box.
    auto *box = new QGroupBox(pageGrid->parentWidget());
    box->setObjectName(objectName);
    auto *grid = new QGridLayout(box);
    // Top alignment keeps the box at its own height when its neighbour in the same row is taller.
    pageGrid->addWidget(box, row, column, Qt::AlignTop);
    return grid;
}

void TDM_PagedParametersForm::SetPageTitle(const QString &objectName, const QString &title)
{
    // Pages are searched by object name, so their order does not matter and a name that no page
    // has changes nothing.
    for (int i = 0; i < PageControl->count(); ++i)
        if (PageControl->widget(i)->objectName() == objectName)
            PageControl->setTabText(i, title);
}

void TDM_PagedParametersForm::AddCallPriorityBox(QGridLayout *pageGrid, int row, int column)
{
    ParamRows(AddBox(pageGrid, QStringLiteral("GB_CallPriority"), row, column),
              {{59, 'S', "CallPriority_GLToIM", "Guard unit to monitor:"},
               {61, 'S', "CallPriority_CDSToIM", "Common station to monitor:"},
               {62, 'S', "CallPriority_DSToIM", "Door station to monitor:"}});
}

void TDM_PagedParametersForm::AddX470Box(QGridLayout *pageGrid, int row, int column, int firstIndex)
{
    // The three parameters have consecutive indexes: 21 to 23 for a first index of 21, and 68 to
    // 70 for 68.
    ParamRows(AddBox(pageGrid, QStringLiteral("GB_X470Ctrl"), row, column),
              {{firstIndex, 'S', "X470ResetCheckNum", "Reset check count:"},
               {firstIndex + 1, 'S', "X470PowerCutTime", "Power cut time:"},
               {firstIndex + 2, 'S', "X470ResetNum", "Reset count:"}});
}

void TDM_PagedParametersForm::AddCallTableQuanBox(QGridLayout *pageGrid, int row, int column, bool localTable)
{
    QGridLayout *box = AddBox(pageGrid, QStringLiteral("GB_CallTableQuan"), row, column);
    ParamRows(box, {{94, 'S', "CommonCallTableRow", "Common call table:"},
                    {95, 'S', "IPCallTableRow", "IP call table:"}});
    // The local table row goes into the same grid, and only for devices that are given one.
    if (localTable)
        ParamRows(box, {{96, 'S', "LocalCallTableRow", "Local call table:"}});
}

void TDM_PagedParametersForm::AddRWDipPage()
{
    // These indexes hold for the RW controllers only. On the M7 door-station page, index 25 is
    // OpenVideoOnIMCall and WorkMode is at 23 instead of 79, so that window builds its own page.
    ParamRows(AddPage(QStringLiteral("Page_DIP")), {{24, 'C', "GLWorkMode", "Guard unit work mode:"},
                                                    {25, 'C', "DSWorkType", "Door station work type:"},
                                                    {79, 'C', "WorkMode", "Work mode:"}});
}

void TDM_PagedParametersForm::ApplyLanguage()
{
    TDM_BaseParametersForm::ApplyLanguage();
    // A window without one of these pages or boxes leaves it out.
    SetPageTitle(QStringLiteral("Page_General"), APP_DM_Label_General);
    SetPageTitle(QStringLiteral("Page_CallPriority"), App_DM_Label_CallPriority);
    SetPageTitle(QStringLiteral("Page_EventUp"), APP_DM_Label_EventUp);
    SetPageTitle(QStringLiteral("Page_MDS"), APP_DM_Label_MDS);
    SetPageTitle(QStringLiteral("Page_Monitor"), APP_DM_Label_MonList);
    SetPageTitle(QStringLiteral("Page_Advanced"), APP_DM_Label_Advanced);
    SetPageTitle(QStringLiteral("Page_DIP"), APP_DM_Label_DipStatus);
    SetBoxTitle(this, "GB_CallPriority", App_DM_Label_CallPriority);
    SetBoxTitle(this, "GB_X470Ctrl", App_DM_Label_X470Ctrl);
    SetBoxTitle(this, "GB_CallTableQuan", APP_DM_Label_CallTableQuan);
    setWindowTitle(DeviceCaption(FCaption));
}

void TDM_PagedParametersForm::SetDevItem(TDeviceItem *devItem)
{
    TDM_BaseParametersForm::SetDevItem(devItem);
    // The caption is built again because the device has changed since the constructor set it.
    setWindowTitle(DeviceCaption(FCaption));
}

TDM_GLParameterForm::TDM_GLParameterForm(QWidget *owner) : TDM_PagedParametersForm(owner)
{
    setObjectName(QStringLiteral("DM_GLParameterForm"));
    // Must precede ApplyLanguage at the end of the constructor, which builds the window title from
    // it.
    FCaption = DMText_ParamsManagement;
    QGridLayout *general = AddPage(QStringLiteral("Page_General"));
    ParamRows(general, {{25, 'S', "CallWaitTime", "Call wait time (s):"},
                        {26, 'S', "CallTalkTime", "Call talk time (s):"},
                        {24, 'S', "IMMonTime", "Monitor time (s):"},
                        {29, 'S', "IMRingNum", "Ring count:"}});
    QGridLayout *advanced = AddPage(QStringLiteral("Page_Advanced"));
    AddX470Box(advanced, 0, 0, 21);
    AddCallTableQuanBox(advanced, 1, 0, false);
    resize(560, 400);
    // Comes last because page and box titles are given by looking up objects that must already
    // exist.
    ApplyLanguage();
}

TDM_M7IPC_DS_ParameterForm::TDM_M7IPC_DS_ParameterForm(QWidget *owner) : TDM_PagedParametersForm(owner)
{
    setObjectName(QStringLiteral("DM_M7IPC_DS_ParameterForm"));
    QGridLayout *general = AddPage(QStringLiteral("Page_General"));
    ParamRows(general, {{71, 'S', "MonNum", "Monitors:"},
                        {72, 'C', "MonTalk", "Talk while monitoring:"},
                        {73, 'C', "MonUnlock", "Unlock while monitoring:"},
                        {74, 'S', "IMMonTime", "Monitor time (s):"},
                        {75, 'S', "CallWaitTime", "Call wait time (s):"},
                        {76, 'S', "CallTalkTime", "Call talk time (s):"}});
    // FGridColumn tells ParamRows which column of editors to fill. It belongs to the form, not to
    // the page, so it has to return to 0 before the next page or that page's rows would land in
    // the second column.
    FGridColumn = 1;
    ParamRows(general, {{77, 'S', "IMtoIMTalkTime", "Monitor to monitor talk (s):"},
                        {89, 'S', "CallTransferWaitTime", "Transfer wait time (s):"},
                        {82, 'C', "EXIMTableMode", "Extension monitor table:"},
                        {83, 'C', "IMToIMTalk", "Monitor to monitor talk:"}});
    FGridColumn = 0;
    QGridLayout *priority = AddPage(QStringLiteral("Page_CallPriority"));
    ParamRows(priority, {{59, 'S', "CallPriority_GLToIM", "Guard unit to monitor:"},
                         {60, 'S', "CallPriority_GlToDS", "Guard unit to door station:"},
                         {61, 'S', "CallPriority_CDSToIM", "Common station to monitor:"},
                         {62, 'S', "CallPriority_DSToIM", "Door station to monitor:"}});
    FGridColumn = 1;
    ParamRows(priority, {{63, 'S', "CallPriority_DSToGL", "Door station to guard unit:"},
                         {64, 'S', "CallPriority_IMToGL", "Monitor to guard unit:"},
                         {65, 'S', "CallPriority_InLineIMToIM", "Monitor to monitor (in line):"},
                         {66, 'S', "CallPriority_OutLineIMToIM", "Monitor to monitor (other line):"}});
    FGridColumn = 0;
    QWidget *eventPage = nullptr;
    QGridLayout *eventUp = AddPage(QStringLiteral("Page_EventUp"), &eventPage);
    chk_UseDefEventUp = new QCheckBox(eventPage);
    chk_UseDefEventUp->setObjectName(QStringLiteral("chk_UseDefEventUp"));
    // The check box takes row 0 across three grid columns, and the combo boxes it locks are added
    // after it.
    eventUp->addWidget(chk_UseDefEventUp, 0, 0, 1, 3);
    ParamRows(eventUp, {{104, 'C', "EventUpIP1", "Event up 1:"},
                        {105, 'C', "EventUpIP2", "Event up 2:"},
                        {106, 'C', "EventUpIP3", "Event up 3:"},
                        {107, 'C', "EventUpIP4", "Event up 4:"}});
    // The order of this list matters: position i is paired with entry i of the project's
    // EventUpIP, and a refusal reports i + 1 as the entry's number.
    for (const char *n : {"Edit_EventUpIP1", "Edit_EventUpIP2", "Edit_EventUpIP3", "Edit_EventUpIP4"})
        CB_EventUp << findChild<QComboBox *>(QLatin1String(n));

    QWidget *mdsPage = nullptr;
    AddPage(QStringLiteral("Page_MDS"), &mdsPage);
    auto *mdsTabs = new QTabWidget(mdsPage);
    mdsTabs->setObjectName(QStringLiteral("PageControl_MDS"));
    // The cast relies on AddPage having given the page a QGridLayout.
    static_cast<QGridLayout *>(mdsPage->layout())->addWidget(mdsTabs, 0, 0);
    static const char *const kLinkNames[4][4] = {{"MDS1Link1", "MDS1Link2", "MDS1Link3", "MDS1Link4"},
                                                 {"MDS2Link1", "MDS2Link2", "MDS2Link3", "MDS2Link4"},
                                                 {"MDS3Link1", "MDS3Link2", "MDS3Link3", "MDS3Link4"},
                                                 {"MDS4Link1", "MDS4Link2", "MDS4Link3", "MDS4Link4"}};
    static const char *const kLinkCaptions[4] = {"Link 1:", "Link 2:", "Link 3:", "Link 4:"};
    for (int m = 0; m < 4; ++m) {
        auto *sub = new QWidget(mdsTabs);
        sub->setObjectName(QStringLiteral("Page_MDS%1").arg(m + 1));
        auto *grid = new QGridLayout(sub);
        grid->setRowStretch(10, 1);
        grid->setColumnStretch(3, 1);
        // The sixteen links have consecutive indexes, four to each MDS. MDS1Link1 is 123,
        // MDS3Link2 is 123 + 2 * 4 + 1 = 132, and MDS4Link4 is 138, just below MDSMonTime at 139.
        for (int l = 0; l < 4; ++l)
            ParamComboBox(grid, 123 + m * 4 + l, QLatin1String(kLinkNames[m][l]),
                          QLatin1String(kLinkCaptions[l]));
        mdsTabs->addTab(sub, QStringLiteral("MDS%1").arg(m + 1));
    }

    QGridLayout *monitor = AddPage(QStringLiteral("Page_Monitor"));
    ParamRows(monitor, {{139, 'S', "MDSMonTime", "MDS monitor time (s):"},
                        {155, 'C', "AutoMon1", "Auto monitor 1:"},
                        {156, 'C', "AutoMon2", "Auto monitor 2:"},
                        {157, 'C', "AutoMon3", "Auto monitor 3:"},
                        {158, 'C', "AutoMon4", "Auto monitor 4:"}});
    FGridColumn = 1;
    ParamRows(monitor, {{159, 'C', "AutoMon5", "Auto monitor 5:"},
                        {160, 'C', "AutoMon6", "Auto monitor 6:"},
                        {161, 'C', "AutoMon7", "Auto monitor 7:"},
                        {162, 'C', "AutoMon8", "Auto monitor 8:"}});
    FGridColumn = 0;

    QGridLayout *advanced = AddPage(QStringLiteral("Page_Advanced"));
    AddX470Box(advanced, 0, 0, 68);
    ParamRows(AddBox(advanced, QStringLiteral("GB_Functions"), 0, 1),
              {{171, 'C', "IMCFunc", "Monitor function:"},
               {172, 'C', "V6XXDriver", "Video driver:"},
               {173, 'C', "GLCallInstrucType", "Guard call instruction:"},
               {174, 'S', "IMCMonSwitch", "Monitor switch:"}});
    AddCallTableQuanBox(advanced, 1, 0, true);

    QGridLayout *dip = AddPage(QStringLiteral("Page_DIP"));
    ParamRows(dip, {{24, 'C', "GLWorkMode", "Guard unit work mode:"},
                    {23, 'C', "WorkMode", "Work mode:"},
                    {20, 'C', "LinkMDS", "Linked MDS:"},
                    {21, 'C', "LinkDistributor", "Linked distributor:"},
                    {25, 'C', "OpenVideoOnIMCall", "Video on monitor call:"}});

    // The clicked signal comes from the user only, not from setChecked. Connected to toggled
    // instead, loading a device in SetDevItem could save its flag again.
    Connect(chk_UseDefEventUp, &QCheckBox::clicked, this, [this] { chk_UseDefEventUpClick(); });
    resize(720, 440);
    ApplyLanguage();
}

void TDM_M7IPC_DS_ParameterForm::ApplyLanguage()
{
    TDM_PagedParametersForm::ApplyLanguage();
    SetBoxTitle(this, "GB_Functions", QStringLiteral("Functions"));
    // The check box is created partway through the constructor, so it is tested before use.
    if (chk_UseDefEventUp)
        chk_UseDefEventUp->setText(QStringLiteral("Use Project Default Event up"));
}

namespace {
// Shows the project's entries and locks the combo boxes, or unlocks them.
void ApplyProjectTargets(const QList<QComboBox *> &combos, bool useDefault, const int *projectValues)
{
    // projectValues must hold at least one value for each combo box. Unlocking changes no
    // selection, so the project's targets stay in place as the starting point for the device's
    // own.
    for (int i = 0; i < combos.size(); ++i) {
        if (useDefault)
            SelectTargetValue(*combos[i], projectValues[i]);
        combos[i]->setEnabled(!useDefault);
    }
}
}  // namespace

void TDM_M7IPC_DS_ParameterForm::SetDevItem(TDeviceItem *devItem)
{
    TDM_PagedParametersForm::SetDevItem(devItem);
    // The choices are filled before any target is selected, since a value can be shown only when
    // its entry exists. The refill keeps what the base call had selected, and this remains visible
    // when the device does not follow the project.
    FillGuardChoices(CB_EventUp);
    chk_UseDefEventUp->setChecked(devItem && devItem->FUseDefEventUp);
    // The pointer is used only within this call, so it stays valid even if GetProjectInfo returns
    // a temporary.
    ApplyProjectTargets(CB_EventUp, chk_UseDefEventUp->isChecked(),
                        DMBiz().GetProjectInfo().EventUpIP.data());
}

void TDM_M7IPC_DS_ParameterForm::chk_UseDefEventUpClick()
{
    const bool on = chk_UseDefEventUp->isChecked();
    ApplyProjectTargets(CB_EventUp, on, DMBiz().GetProjectInfo().EventUpIP.data());
    // The flag is saved on the click and does not wait for Write. The targets themselves are not
    // stored here.
    StoreDeviceFlag(*FDevItem, &TDeviceItem::FUseDefEventUp, on);
}

QString TDM_M7IPC_DS_ParameterForm::ParamValuesRefusal() const
{
    // An empty text lets the values pass. If entries 1 and 3 name the same guard unit, the refusal
    // mentions entry 1; the unit's number is not part of this message.
    return DuplicateTargetRefusal(
        CB_EventUp, [](int i, int) { return FillPlaceholders(APP_DM_Tip_EventUpIPExist, {}, {i}); });
}

// Registered parameters of the M7 common-station and RW door-station
// controllers (the first thirteen are the same).
#define IPC_GENERAL_ROWS                                                                                     \
    {                                                                                                        \
        {75, 'S', "CallWaitTime", "Call wait time (s):"}, {76, 'S', "CallTalkTime", "Call talk time (s):"},  \
            {78, 'S', "IMRingNum", "Ring count:"},                                                           \
        {                                                                                                    \
            89, 'S', "CallTransferWaitTime", "Transfer wait time (s):"                                       \
        }                                                                                                    \
    }

TDM_M7IPC_CDS_ParameterForm::TDM_M7IPC_CDS_ParameterForm(QWidget *owner) : TDM_PagedParametersForm(owner)
{
    setObjectName(QStringLiteral("DM_M7IPC_CDS_ParameterForm"));
    // The shared list holds the call wait, call talk, ring count and transfer wait rows. A change
    // to it alters the RW door-station window too.
    ParamRows(AddPage(QStringLiteral("Page_General")), IPC_GENERAL_ROWS);
    QGridLayout *advanced = AddPage(QStringLiteral("Page_Advanced"));
    AddCallPriorityBox(advanced, 0, 0);
    AddX470Box(advanced, 0, 1, 68);
    AddCallTableQuanBox(advanced, 1, 0, true);
    // Replaces the value set by the paged base constructor, which has already run at this point.
    FValueMarkTopPos = 30;
    resize(680, 400);
    ApplyLanguage();
}

TDM_RWIPC_DS_ParameterForm::TDM_RWIPC_DS_ParameterForm(QWidget *owner) : TDM_PagedParametersForm(owner)
{
    setObjectName(QStringLiteral("DM_RWIPC_DS_ParameterForm"));
    ParamRows(AddPage(QStringLiteral("Page_General")), IPC_GENERAL_ROWS);
    QGridLayout *advanced = AddPage(QStringLiteral("Page_Advanced"));
    AddCallPriorityBox(advanced, 0, 0);
    AddX470Box(advanced, 0, 1, 68);
    AddCallTableQuanBox(advanced, 1, 0, true);
    // Apart from this page and the value mark's position, the window has the same pages and boxes
    // as the M7 common-station one.
    AddRWDipPage();
    resize(680, 400);
    ApplyLanguage();
}

TDM_RWIPC_CDS_ParameterForm::TDM_RWIPC_CDS_ParameterForm(QWidget *owner) : TDM_PagedParametersForm(owner)
{
    setObjectName(QStringLiteral("DM_RWIPC_CDS_ParameterForm"));
    // The shared list is not used because this controller's page has no ring count row (index 78).
    ParamRows(AddPage(QStringLiteral("Page_General")),
              {{75, 'S', "CallWaitTime", "Call wait time (s):"},
               {76, 'S', "CallTalkTime", "Call talk time (s):"},
               {89, 'S', "CallTransferWaitTime", "Transfer wait time (s):"}});
    QGridLayout *advanced = AddPage(QStringLiteral("Page_Advanced"));
    AddX470Box(advanced, 0, 0, 68);
    // The false leaves out the local call table, and there is no call priority box either, so the
    // two remaining boxes share row 0.
    AddCallTableQuanBox(advanced, 0, 1, false);
    AddRWDipPage();
    resize(680, 380);
    ApplyLanguage();
}

// ---- guard-centre priority of one controller ------------------------------------------

TDM_GLCallPriorityForm::TDM_GLCallPriorityForm(QWidget *owner, bool view)
    : TDM_BaseParametersForm(owner), FView(view)
{
    setObjectName(view ? QStringLiteral("DM_GLCallPriorityViewForm")
                       : QStringLiteral("DM_GLCallPriorityForm"));
    auto *box = new QGroupBox(BKPanel);
    box->setObjectName(QStringLiteral("GB_GLIP"));
    auto *outer = new QVBoxLayout(box);
    // Room on the right for the value mark.
    outer->setContentsMargins(10, 10, 56, 10);
    if (!view) {
        chk_UseDefGLTrans = new QCheckBox(box);
        chk_UseDefGLTrans->setObjectName(QStringLiteral("chk_UseDefGLTrans"));
        outer->addWidget(chk_UseDefGLTrans);
        // As with the event targets, clicked keeps SetDevItem's setChecked from saving the flag.
        Connect(chk_UseDefGLTrans, &QCheckBox::clicked, this, [this] { chk_UseDefGLTransClick(); });
    }
    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    for (int n = 1; n <= 8; ++n) {
        // The guard entries lie four indexes apart: GL1 is 27, GL2 is 31 and GL8 is 27 + 4 * 7 =
        // 55.
        QComboBox *combo = ParamComboBox(grid, 27 + 4 * (n - 1), QStringLiteral("GL%1IP").arg(n),
                                         QStringLiteral("GL %1").arg(n));
        combo->setMinimumWidth(240);
        // Filled in the order GL1 to GL8, which must match the project's GL values and the numbers
        // in a refusal.
        CB_GL << combo;
    }
    ParamLayout->addWidget(box);
    SetButtons({.Write = !view, .ImportExport = !view});
    setMinimumWidth(460);
    ApplyLanguage();
}

void TDM_GLCallPriorityForm::ApplyLanguage()
{
    TDM_BaseParametersForm::ApplyLanguage();
    // The viewing window has no check box, so the pointer stays null there.
    if (chk_UseDefGLTrans)
        chk_UseDefGLTrans->setText(APP_DM_Label_UseProjectDefault);
    setWindowTitle(
        DeviceCaption(FView ? App_DM_Caption_IPC_GLCallPriorityOnDevice : App_DM_Caption_IPC_GLCallPriority));
}

void TDM_GLCallPriorityForm::SetDevItem(TDeviceItem *devItem)
{
    TDM_BaseParametersForm::SetDevItem(devItem);
    FillGuardChoices(CB_GL);
    if (FView) {
        // The project default is left aside when viewing, so the project's targets do not replace
        // the values shown, whatever the device's flag says.
        for (QComboBox *c : CB_GL)
            c->setEnabled(false);
    } else {
        chk_UseDefGLTrans->setChecked(devItem && devItem->FUsedDefGLTrans);
        // Runs after FillGuardChoices, so the project's guard units can be found among the
        // choices. The project's GL must supply eight values, one for each combo box.
        ApplyProjectTargets(CB_GL, chk_UseDefGLTrans->isChecked(), DMBiz().GetProjectInfo().GL.data());
    }
    setWindowTitle(
        DeviceCaption(FView ? App_DM_Caption_IPC_GLCallPriorityOnDevice : App_DM_Caption_IPC_GLCallPriority));
}

void TDM_GLCallPriorityForm::chk_UseDefGLTransClick()
{
    const bool on = chk_UseDefGLTrans->isChecked();
    // Ticking replaces the selections with the project's. Unticking only unlocks them and does not
    // bring back what was selected before.
    ApplyProjectTargets(CB_GL, on, DMBiz().GetProjectInfo().GL.data());
    StoreDeviceFlag(*FDevItem, &TDeviceItem::FUsedDefGLTrans, on);
}

QString TDM_GLCallPriorityForm::ParamValuesRefusal() const
{
    // This message takes both numbers: if GL2 and GL5 both hold 250, it is filled with 2 and 250.
    return DuplicateTargetRefusal(CB_GL, [](int i, int v) {
        return FillPlaceholders(APP_DM_Tip_GLIPExist, {}, {i, v});
    });
}
