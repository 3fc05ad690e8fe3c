/*
 * Shows what a device's call tables hold and offers the windows from which they are edited, viewed
 * and downloaded. A view window gets its device through SetDevItem, then ViewOnDevice reads the
 * table in pages, and the derived class's Entry turns each row into cells with the help of project
 * devices gathered by LoadMatches. The call-table windows are built from a list of sections; Holds
 * decides which of them the chosen device has, and the enabled state of the buttons carries that
 * decision to the download of all tables. Views work on a copy of the device, while the call-table
 * windows use the pointer they were given.
 */
#include "dmcalltableforms.h"

#include "gridcolumns.h"
#include "appmessage.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmbtncalltable.h"
#include "dmcmdsender.h"
#include "dminputtables.h"
#include "dmparamforms.h"
#include "dmservices.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "tipforms.h"
#include "utils.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The letter case of the digits does not matter to the lookups, as Match compares addresses
// without regard to case.
QString HexText(const ByteString &bytes)
{
    return QString::fromLatin1(BytesToHex(bytes));
}

bool IsDefGLRow(const ByteString &addr, const QString &ip)
{
    return addr == ByteString("\xFF\xFF", 2) && GetIPLastOctet(ip) == 254;
}

// The IP case leaves the switch for the last return, so a value outside the enumeration also gets
// a text and the returned reference is always bound to a lasting string.
const QString &ReadFailText(TDMCallTable table)
{
    switch (table) {
    case TDMCallTable::Local:
        return APP_DM_Tip_ReadLocalCallTableFail;
    case TDMCallTable::Common:
        return APP_DM_Tip_ReadCDSCallTableFail;
    case TDMCallTable::Button:
        return App_DM_Tip_ReadButtonCallTableFail;
    case TDMCallTable::IP:
        break;
    }
    return APP_DM_Tip_ReadIPCallTableFail;
}

}  // namespace

// ---- views ------------------------------------------------------------------------

TDM_BaseCallTableViewForm::TDM_BaseCallTableViewForm(TDMCallTable table, const QStringList &columns,
                                                     const QString &caption, QWidget *owner)
    : TBaseForm(owner), FTable(table), FColumns(columns)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    auto *outer = new QVBoxLayout(BKPanel);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);
    auto *info = new QGroupBox(APP_DM_Label_BuildingInfo, BKPanel);
    auto *top = new QHBoxLayout(info);
    top->addWidget(new QLabel(APP_DM_Label_Building + QLatin1Char(':'), info));
    Label_Device = new QLabel(info);
    // Plain text keeps a device name containing something like <b> from being taken for markup,
    // which a label would otherwise detect and format.
    Label_Device->setTextFormat(Qt::PlainText);
    top->addWidget(Label_Device, 1);
    outer->addWidget(info);
    Grid = new QTableWidget(0, int(columns.size()), BKPanel);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setStretchLastSection(true);
    // The column order here is a contract with Entry of the same class, whose cells are placed by
    // position alone.
    Grid->setHorizontalHeaderLabels(columns);
    outer->addWidget(Grid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_Close = new QPushButton(APP_Btn_Close, BKPanel);
    buttons->addWidget(Btn_Close);
    outer->addLayout(buttons);
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::accept);
    resize(680, 440);
}

// The item is copied, so the caller's device need not outlive the view. Null gives a default item,
// which clears the device of an earlier call.
void TDM_BaseCallTableViewForm::SetDevItem(const TDeviceItem *devItem)
{
    FDevItem = devItem ? *devItem : TDeviceItem();
    Label_Device->setText(FDevItem.GetDeviceIPName());
}

int TDM_BaseCallTableViewForm::RowCount() const
{
    return Grid->rowCount();
}

// A cell without an item gives an empty string, so the list has one entry per column and positions
// stay aligned.
QStringList TDM_BaseCallTableViewForm::RowTexts(int row) const
{
    QStringList out;
    for (int c = 0; c < Grid->columnCount(); ++c)
        out << (Grid->item(row, c) ? Grid->item(row, c)->text() : QString());
    return out;
}

// Devices are copied because the callers pass temporary lists that are gone when LoadMatches
// returns.
void TDM_BaseCallTableViewForm::AddMatches(const TDeviceNameList &list)
{
    for (int i = 0; i < list.Count(); ++i)
        FMatches.push_back(*list.Items(i));
}

// The first fitting device wins, so the load order decides between duplicates. An empty ip skips
// the IP test, and FMatchAddress off skips the address test. The pointer leads into FMatches and
// is valid only until that vector is next changed.
const TDeviceItem *TDM_BaseCallTableViewForm::Match(const QString &ip, const QString &unifyAddr) const
{
    for (const TDeviceItem &d : FMatches)
        if ((ip.isEmpty() || d.FIP == ip) &&
            (!FMatchAddress || d.FUnifyAddr.compare(unifyAddr, Qt::CaseInsensitive) == 0))
            return &d;
    return nullptr;
}

// The result tells the caller whether to open the window. A device with an empty table also gives
// true: the operator then sees an empty grid instead of nothing.
bool TDM_BaseCallTableViewForm::ViewOnDevice()
{
    return RunGuarded([this] {
        CheckCallTableDevice(FDevItem);
        TWaitCursor wait;
        // Cleared before the device is asked, so a repeated call neither appends to old rows nor
        // leaves them standing when the read fails.
        Grid->setRowCount(0);
        const uint8_t tableID = CallTableKind(FTable).TableID;
        const ByteString addr = FDevItem.GetUnifyAddr2();
        const int count = DMSender().GetTableCount(FDevItem.FIP, addr, tableID);
        if (count <= 0)
            return true;
        // LoadMatches only appends; without the clear a second call would keep devices from the
        // first one.
        FMatches.clear();
        LoadMatches();
        // Row numbers on the device start at 1, and the device decides how many rows a read
        // returns. With 45 rows and 20 per read, start goes 1, 21, 41 and remaining goes 45, 25,
        // 5, 0. A read returning more than was expected makes remaining negative, which ends the
        // loop as well.
        int start = 1;
        int remaining = count;
        while (remaining > 0) {
            TTableRowList rows;
            if (!DMSender().ReadTable(FDevItem.FIP, addr, tableID, start, rows))
                ShowErrorAndAbort(ReadFailText(FTable));
            // A successful read without rows would leave start and remaining unchanged and repeat
            // forever. The rows read so far stay in the grid.
            if (rows.empty())
                break;
            for (const TTableRowPtr &row : rows) {
                const QStringList cells = Entry(*row);
                const int at = Grid->rowCount();
                Grid->insertRow(at);
                for (int c = 0; c < cells.size(); ++c)
                    Grid->setItem(at, c, new QTableWidgetItem(cells[c]));
            }
            start += int(rows.size());
            remaining -= int(rows.size());
        }
        // Done once after the last page, when the widest texts of all rows are known.
        FitGridColumns(Grid);
        return true;
    });
}

TDM_IPCallTableViewForm::TDM_IPCallTableViewForm(QWidget *owner)
    : TDM_BaseCallTableViewForm(
          TDMCallTable::IP,
          {APP_DM_Label_IP, APP_DM_Label_Model, APP_DM_Label_DeviceName, APP_DM_Label_IPInput},
          App_DM_Caption_IPCallTableViewOnDevice, owner)
{
    setObjectName(QStringLiteral("TDM_IPCallTableViewForm"));
    // IP table rows name a device by its IP alone. Entry passes an empty address, which would fail
    // the comparison for every device that has one.
    FMatchAddress = false;
}

void TDM_IPCallTableViewForm::LoadMatches()
{
    AddMatches(DMBiz().LoadTopDeviceToList(false));
}

QStringList TDM_IPCallTableViewForm::Entry(const TBaseTableRow &row) const
{
    // The cast is unchecked: it relies on the table given to the base constructor making ReadTable
    // deliver rows of this type. Table and Entry have to be changed together.
    const auto &r = static_cast<const TDM_IPCallTableRow &>(row);
    const TDeviceItem *d = Match(r.FIP, {});
    return {r.FIP, d ? d->FModelName : QString(), d ? d->FDeviceName : QString(), r.FInput.trimmed()};
}

TDM_CommonCallTableViewForm::TDM_CommonCallTableViewForm(QWidget *owner)
    : TDM_BaseCallTableViewForm(TDMCallTable::Common,
                                {APP_DM_Label_IP, APP_DM_Label_DeviceAddr, APP_DM_Label_Model,
                                 APP_DM_Label_DeviceName, APP_DM_Label_CDSInput},
                                App_DM_Caption_CommonCallTableViewOnDevice, owner)
{
    setObjectName(QStringLiteral("TDM_CommonCallTableViewForm"));
}

void TDM_CommonCallTableViewForm::LoadMatches()
{
    // All devices are loaded, not just the top ones, because a row's address may belong to a
    // device below the one that owns the IP.
    AddMatches(DMBiz().LoadAllDev());
}

QStringList TDM_CommonCallTableViewForm::Entry(const TBaseTableRow &row) const
{
    const auto &r = static_cast<const TDM_CommonCallTableRow &>(row);
    const QString input = r.FInput.trimmed();
    // The order matters: a project device with this IP and address is shown with its names, even
    // if it also fits the default guard unit. What is left is an unknown target, shown by its
    // address with empty model and name so that the row is not lost.
    if (const TDeviceItem *d = Match(r.FIP, HexText(r.FDevAddr)))
        return {r.FIP, d->GetDispAddr(), d->FModelName, d->FDeviceName, input};
    if (IsDefGLRow(r.FDevAddr, r.FIP))
        return {r.FIP, QStringLiteral("FFFF"), QString(), QString(), input};
    return {r.FIP, UnifyAddrToDispAddr(r.FDevAddr), QString(), QString(), input};
}

TDM_LocalCallTableViewForm::TDM_LocalCallTableViewForm(QWidget *owner)
    : TDM_BaseCallTableViewForm(
          TDMCallTable::Local,
          {APP_DM_Label_DeviceAddr, APP_DM_Label_Model, APP_DM_Label_DeviceName, APP_DM_Label_DSInput},
          App_DM_Caption_LocalCallTableViewOnDevice, owner)
{
    setObjectName(QStringLiteral("TDM_LocalCallTableViewForm"));
}

void TDM_LocalCallTableViewForm::LoadMatches()
{
    // The candidates depend on the controller, so SetDevItem has to come before ViewOnDevice.
    AddMatches(DMBiz().LoadSubDevices2(FDevItem.FDeviceID));
    // Extension monitors are called through their own addresses too.
    const TDeviceItemList extensions = DMBiz().LoadIPCSubIMs(FDevItem.FDeviceID);
    for (const auto &d : extensions)
        FMatches.push_back(*d);
}

QStringList TDM_LocalCallTableViewForm::Entry(const TBaseTableRow &row) const
{
    const auto &r = static_cast<const TDM_LocalCallTableRow &>(row);
    const QString input = r.FInput.trimmed();
    // Local rows carry no IP. The address alone is enough here because FMatches holds only devices
    // loaded for this controller.
    if (const TDeviceItem *d = Match({}, HexText(r.FDevAddr)))
        return {d->GetDispAddr(), d->FModelName, d->FDeviceName, input};
    return {UnifyAddrToDispAddr(r.FDevAddr), QString(), QString(), input};
}

TDM_ButtonCallTableViewForm::TDM_ButtonCallTableViewForm(QWidget *owner)
    : TDM_BaseCallTableViewForm(TDMCallTable::Button,
                                {DMText_Index, APP_DM_Label_Model, APP_DM_Label_DeviceName, APP_DM_Label_IP,
                                 APP_DM_Label_DeviceAddr},
                                App_DM_Caption_ButtonCallTableViewOnDevice, owner)
{
    setObjectName(QStringLiteral("TDM_ButtonCallTableViewForm"));
}

void TDM_ButtonCallTableViewForm::LoadMatches()
{
    AddMatches(DMBiz().LoadAllDev());
}

QStringList TDM_ButtonCallTableViewForm::Entry(const TBaseTableRow &row) const
{
    const auto &r = static_cast<const TDM_ButtonCallTableRow &>(row);
    // Padded to two digits: button 7 shows as 07, button 12 as 12.
    const QString index = QStringLiteral("%1").arg(r.FBtnIndex, 2, 10, QLatin1Char('0'));
    if (const TDeviceItem *d = Match(r.FIP, HexText(r.FDevAddr)))
        return {index, d->FModelName, d->FDeviceName, r.FIP, d->GetDispAddr()};
    // Unlike in the common table, the default guard unit gets its label in the name column, since
    // it is a regular choice for a button.
    if (IsDefGLRow(r.FDevAddr, r.FIP))
        return {index, QString(), APP_DM_Label_DefGL, r.FIP, QStringLiteral("FFFF")};
    return {index, QString(), QString(), r.FIP, UnifyAddrToDispAddr(r.FDevAddr)};
}

// ---- call-table windows -----------------------------------------------------------

namespace {

// Pointers to the global texts rather than copies: they are read at the moment of use, so the
// captions follow a change of language.
struct TSectionTexts {
    const QString *Label;
    const QString *View;
    const QString *ViewOnDevice;
    const QString *Tip;
};

TSectionTexts Texts(TDMCallSection kind)
{
    switch (kind) {
    case TDMCallSection::Button:
        return {&APP_DM_Label_ButtonCallTable, &APP_DM_Btn_ViewButtonCallTable,
                &APP_DM_Btn_ViewButtonCallTableOnDevice, &APP_DM_Tip_DownloadBtnCallTable};
    case TDMCallSection::Common:
        return {&APP_DM_Label_CommonCallTable, &APP_DM_Btn_ViewCommonCallTable,
                &APP_DM_Btn_ViewCommonCallTableOnDevice, &APP_DM_Tip_DownloadCommonCallTable};
    case TDMCallSection::IP:
        return {&APP_DM_Label_IPCallTable, &APP_DM_Btn_ViewIPCallTable, &APP_DM_Btn_ViewIPCallTableOnDevice,
                &APP_DM_Tip_DownloadIPCallTable};
    case TDMCallSection::Local:
        return {&APP_DM_Label_LocalCallTable, &APP_DM_Btn_ViewLocalCallTable,
                &APP_DM_Btn_ViewLocalCallTableOnDevice, &APP_DM_Tip_DownloadLocalCallTable};
    case TDMCallSection::Priority:
        break;
    }
    return {&App_DM_Label_CallPriority, &APP_DM_Btn_ViewGLCallPriority,
            &APP_DM_Btn_ViewGLCallPriorityOnDevice, &APP_DM_Tip_DownloadGLCallPriority};
}

// Each writer reports failure by returning false and its text in message. A new section needs its
// own case here, or it would be written as the call priority.
bool WriteSection(TDMCallSection kind, const TDeviceItem &device, QString &message)
{
    switch (kind) {
    case TDMCallSection::Button:
        return WriteButtonCallTable(device, message);
    case TDMCallSection::Common:
        return WriteCommonCallTable(device, message);
    case TDMCallSection::IP:
        return WriteIPCallTable(device, message);
    case TDMCallSection::Local:
        return WriteLocalCallTable(device, message);
    case TDMCallSection::Priority:
        break;
    }
    return WriteGLCallPriority(device, message);
}

}  // namespace

// The order of the sections is the order of the rows on screen and also the order in which the
// download of all tables writes them.
TDM_BaseCallTableForm::TDM_BaseCallTableForm(const std::vector<TDMCallSection> &order, QWidget *owner)
    : TDM_BaseDevParameterForm(owner)
{
    setWindowTitle(DMText_CallTable);
    auto *outer = new QVBoxLayout(BKPanel);
    outer->setContentsMargins(14, 14, 14, 12);
    outer->setSpacing(10);
    auto *box = new QGroupBox(BKPanel);
    auto *grid = new QGridLayout(box);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    for (TDMCallSection kind : order) {
        TSection s{kind};
        // Taken before the section is appended, so the first one lands in grid row 0.
        const int row = int(FSections.size());
        s.Label = new QLabel(box);
        s.Btn_View = new QPushButton(box);
        s.Btn_ViewOnDevice = new QPushButton(box);
        for (QPushButton *b : {s.Btn_View, s.Btn_ViewOnDevice}) {
            // In a dialog a push button is an auto-default button and Enter could press it;
            // switched off, a stray Enter opens no table and, on the button below, starts no
            // download.
            b->setAutoDefault(false);
            b->setMinimumWidth(200);
        }
        grid->addWidget(s.Label, row, 0);
        grid->addWidget(s.Btn_View, row, 1);
        grid->addWidget(s.Btn_ViewOnDevice, row, 2);
        // The kind is captured by value. A reference to the section would dangle, as s is local to
        // this pass and FSections may move its elements while it grows.
        Connect(s.Btn_View, &QPushButton::clicked, this, [this, kind] { ViewClick(kind); });
        Connect(s.Btn_ViewOnDevice, &QPushButton::clicked, this, [this, kind] { ViewOnDeviceClick(kind); });
        FSections.push_back(s);
    }
    grid->setColumnStretch(0, 1);
    outer->addWidget(box);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_DownloadAll = new QPushButton(BKPanel);
    Btn_DownloadAll->setObjectName(QStringLiteral("Btn_DownloadAll"));
    Btn_DownloadAll->setAutoDefault(false);
    Btn_Close = new QPushButton(BKPanel);
    Btn_Close->setAutoDefault(false);
    buttons->addWidget(Btn_DownloadAll);
    buttons->addWidget(Btn_Close);
    outer->addLayout(buttons);
    Connect(Btn_DownloadAll, &QPushButton::clicked, this, [this] { Btn_DownloadAllClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::accept);
    // A virtual call from a constructor reaches this class's version, not a derived one, so it can
    // use only the members created above.
    ApplyLanguage();
}

void TDM_BaseCallTableForm::ApplyLanguage()
{
    for (TSection &s : FSections) {
        const TSectionTexts t = Texts(s.Kind);
        s.Label->setText(*t.Label);
        s.Btn_View->setText(*t.View);
        s.Btn_ViewOnDevice->setText(*t.ViewOnDevice);
    }
    Btn_DownloadAll->setText(APP_DM_Btn_DownloadALL);
    Btn_Close->setText(APP_Btn_Close);
}

// Sections are enabled here and not in the constructor because Holds is answered by the derived
// window and needs a device. With null the test stops before Holds and every section is disabled.
void TDM_BaseCallTableForm::SetDevItem(TDeviceItem *devItem)
{
    TDM_BaseDevParameterForm::SetDevItem(devItem);
    setWindowTitle(DeviceCaption(APP_DM_Caption_IPC_CallTable));
    for (TSection &s : FSections) {
        const bool on = devItem && Holds(s.Kind, *devItem);
        s.Btn_View->setEnabled(on);
        s.Btn_ViewOnDevice->setEnabled(on);
    }
}

// Null means that this window has no such section, which SectionEnabled reports in the same way as
// a disabled one.
const TDM_BaseCallTableForm::TSection *TDM_BaseCallTableForm::Section(TDMCallSection kind) const
{
    for (const TSection &s : FSections)
        if (s.Kind == kind)
            return &s;
    return nullptr;
}

bool TDM_BaseCallTableForm::SectionEnabled(TDMCallSection kind) const
{
    const TSection *s = Section(kind);
    return s && s->Btn_View->isEnabled();
}

// The device is checked once, then the enabled sections are written in turn. The first failure
// ends the run and what was written before it stays on the device: if IP fails after Common,
// Common is already replaced and the later sections are untouched.
void TDM_BaseCallTableForm::Btn_DownloadAllClick()
{
    CheckDeviceReady(true);
    for (const TSection &s : FSections) {
        // The button state is the only record of what SetDevItem found, so disabling a view button
        // for another reason would also drop its table from the download.
        if (!s.Btn_View->isEnabled())
            continue;
        ShowTipMsg(*Texts(s.Kind).Tip, 3000);
        QString message;
        bool ok = false;
        {
            TWaitCursor wait;
            ok = WriteSection(s.Kind, *FDevItem, message);
        }
        HideTipMsg();
        if (!ok)
            ShowErrorAndAbort(message);
    }
    ShowInfo(APP_DM_Tip_DownloadAllCallTableSucc);
}

// Each editor lives on the stack for the length of its dialog. The button, local and priority
// editors get the device; the common and IP tables belong to the whole project, so their Init
// takes none.
void TDM_BaseCallTableForm::ViewClick(TDMCallSection kind)
{
    if (!FDevItem)
        return;
    switch (kind) {
    case TDMCallSection::Button: {
        TDM_ButtonInputTableForm form(this);
        form.Init(*FDevItem);
        ExecDialog(form);
        break;
    }
    case TDMCallSection::Common: {
        TDM_CommonInputTableForm form(this);
        form.Init();
        ExecDialog(form);
        break;
    }
    case TDMCallSection::IP: {
        TDM_IPInputTableForm form(this);
        form.Init();
        ExecDialog(form);
        break;
    }
    case TDMCallSection::Local: {
        TDM_LocalInputTableForm form(this);
        form.Init(*FDevItem);
        ExecDialog(form);
        break;
    }
    case TDMCallSection::Priority: {
        TDM_GLCallPriorityForm form(this);
        form.SetDevItem(FDevItem);
        ExecDialog(form);
        break;
    }
    }
}

void TDM_BaseCallTableForm::ViewOnDeviceClick(TDMCallSection kind)
{
    if (!FDevItem)
        return;
    // The call priority has a view form of its own outside the TDM_BaseCallTableViewForm family,
    // so it is dealt with before the shared path.
    if (kind == TDMCallSection::Priority) {
        TDM_GLCallPriorityViewForm form(this);
        form.SetDevItem(FDevItem);
        if (form.LoadFromDevice())
            ExecDialog(form);
        return;
    }
    std::unique_ptr<TDM_BaseCallTableViewForm> view;
    switch (kind) {
    case TDMCallSection::Button:
        view = std::make_unique<TDM_ButtonCallTableViewForm>(this);
        break;
    case TDMCallSection::Common:
        view = std::make_unique<TDM_CommonCallTableViewForm>(this);
        break;
    case TDMCallSection::IP:
        view = std::make_unique<TDM_IPCallTableViewForm>(this);
        break;
    // Only Local can arrive here, since Priority has returned above. A new section kind would
    // wrongly open the local view unless it gets a case.
    default:
        view = std::make_unique<TDM_LocalCallTableViewForm>(this);
        break;
    }
    // The device must be set first, as ViewOnDevice reads from the view's own copy. The dialog
    // opens only after a successful read, and the view is destroyed when the function returns.
    view->SetDevItem(FDevItem);
    if (view->ViewOnDevice())
        ExecDialog(*view);
}

TDM_GL_CallTableForm::TDM_GL_CallTableForm(QWidget *owner)
    : TDM_BaseCallTableForm({TDMCallSection::Common, TDMCallSection::IP}, owner)
{
    setObjectName(QStringLiteral("TDM_GL_CallTableForm"));
}

// Both sections of this window apply to whatever device it is given, so neither argument is looked
// at.
bool TDM_GL_CallTableForm::Holds(TDMCallSection, const TDeviceItem &) const
{
    return true;
}

TDM_RWIPC_CallTableForm::TDM_RWIPC_CallTableForm(QWidget *owner)
    : TDM_BaseCallTableForm(
          {TDMCallSection::Button, TDMCallSection::Common, TDMCallSection::IP, TDMCallSection::Priority},
          owner)
{
    setObjectName(QStringLiteral("TDM_RWIPC_CallTableForm"));
}

// Only the common table depends on the type: a dtIPC_CDS device has all four sections enabled,
// another type has Button, IP and Priority.
bool TDM_RWIPC_CallTableForm::Holds(TDMCallSection kind, const TDeviceItem &device) const
{
    return kind != TDMCallSection::Common || device.FDeviceType == dtIPC_CDS;
}

TDM_M7IPC_CallTableForm::TDM_M7IPC_CallTableForm(QWidget *owner)
    : TDM_BaseCallTableForm(
          {TDMCallSection::Common, TDMCallSection::IP, TDMCallSection::Local, TDMCallSection::Priority},
          owner)
{
    setObjectName(QStringLiteral("TDM_M7IPC_CallTableForm"));
}

// Common and Local exclude each other: a dtIPC_CDS device gets Common, IP and Priority, any other
// type gets IP, Local and Priority. The download of all tables therefore writes three tables in
// both cases.
bool TDM_M7IPC_CallTableForm::Holds(TDMCallSection kind, const TDeviceItem &device) const
{
    if (kind == TDMCallSection::Common)
        return device.FDeviceType == dtIPC_CDS;
    if (kind == TDMCallSection::Local)
        return device.FDeviceType != dtIPC_CDS;
    return true;
}
