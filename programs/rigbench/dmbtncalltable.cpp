/*
 * Edits the call targets behind the buttons of one device, in a grid with a row per button and a
 * picker dialog for choosing a target. FRows holds the values and ShowRow copies them to the grid,
 * with FInLoading raised so that the copy is not taken for typing. An edit changes FRows, marks
 * its row in FPendingRow and is stored by PostPending through PostRow: at once for a picked or
 * cleared target, for a typed one when the user leaves the row, writes to the device or closes.
 * Init has to run before any edit, because it sets the device whose ID goes with each stored row.
 */
#include "dmbtncalltable.h"

#include "gridcolumns.h"
#include "appmessage.h"
#include "dbdataset.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmcalltablewriters.h"
#include "dminputtables.h"
#include "dmservices.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "utils.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Accepts just the ASCII digits, where QChar::isDigit would also pass digits of other scripts. The
// empty test is needed because all_of is true for an empty range.
bool AllDigits(const QString &s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Turns a typed address into the four-character form held in UnifyAddr. An empty result means the
// text is no valid address, and SetDevAddr uses that as its check. "0000" is also four digits, so
// it has to be handled before the last case, which returns such text unchanged.
QString ButtonAddrToUnifyAddr(const QString &typed)
{
    const QString t = typed.trimmed().toUpper();
    if (t == QLatin1String("FFFF"))
        return t;
    if (t == QLatin1String("0000"))
        return QStringLiteral("C0C0");
    if (t.size() == 2 && AllDigits(t)) {
        // Door stations 1..48: 0xCF + n still fits one byte.
        const int n = t.toInt();
        // The upper limit is 0xFF - 0xCF = 48, so "00" and "49" are refused. "07" gives 0xCF + 7 =
        // 0xD6 and so "D6D6"; "48" gives 0xFF, the last value that fits two hex digits.
        if (n < 1 || n > 0xFF - 0xCF)
            return {};
        const QString code = QStringLiteral("%1").arg(0xCF + n, 2, 16, QLatin1Char('0')).toUpper();
        return code + code;
    }
    if (t.size() == 4 && AllDigits(t))
        return t;
    return {};
}

// ---- picker -----------------------------------------------------------------------

TDM_ButtonDevicePickForm::TDM_ButtonDevicePickForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDM_ButtonDevicePickForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *outer = new QVBoxLayout(BKPanel);
    outer->setContentsMargins(12, 12, 12, 12);
    auto *filter = new QHBoxLayout;
    auto *label = new QLabel(DMText_Filter + QLatin1Char(':'), BKPanel);
    Edit_Filter = new QLineEdit(BKPanel);
    Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
    Edit_Filter->setMaxLength(20);
    filter->addWidget(label);
    filter->addWidget(Edit_Filter, 1);
    outer->addLayout(filter);
    Grid = new QTableWidget(0, 3, BKPanel);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setStretchLastSection(true);
    outer->addWidget(Grid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_OK = new QPushButton(BKPanel);
    Btn_Cancel = new QPushButton(BKPanel);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    outer->addLayout(buttons);
    Connect(Edit_Filter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    Connect(Grid, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    Connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 420);
    // Comes last because it sets texts on the grid and the buttons, which must exist by then.
    ApplyLanguage();
}

void TDM_ButtonDevicePickForm::ApplyLanguage()
{
    setWindowTitle(DMText_PickDevice);
    Grid->setHorizontalHeaderLabels({APP_DM_Label_DeviceName, APP_DM_Label_IP, APP_DM_Label_DeviceAddr});
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

// Fills FRows with the targets on offer, leaving out the IDs in exclusions, and shows them through
// ApplyFilter. buildType 1 starts from the callable devices, any other value from the GL and PC
// list.
void TDM_ButtonDevicePickForm::BuildDevList(int buildType, const QStringList &exclusions)
{
    FRows.clear();
    // The default GL is no entry of the device lists but a fixed row under the key kDefGLKey, put
    // first. Init and SetDeviceID build the same target from the same IP ending and "FFFF", so the
    // three places have to change together.
    if (!exclusions.contains(kDefGLKey))
        FRows.push_back({kDefGLKey, APP_DM_Label_DefGL, QStringLiteral("FFFF"), QStringLiteral("FFFF"),
                         ProjectIPPrefix3() + QStringLiteral(".254")});
    const TDeviceItemList devices = buildType == 1 ? DMBiz().GetCallableDevice() : DMBiz().LoadGLandPCList();
    for (const auto &d : devices) {
        if (buildType == 1 && (d->FDeviceType == dtDS || d->FDeviceType == dtCDS))
            continue;
        if (exclusions.contains(d->FDeviceID))
            continue;
        FRows.push_back({d->FDeviceID, d->GetDeviceIPName(), d->GetDispAddr(), d->FUnifyAddr, d->FIP});
    }
    ApplyFilter();
}

// Matches the filter against the device name only, as a case-sensitive part of it; an empty or
// blank filter lets each row through.
std::vector<TDM_ButtonDevicePickForm::TPickRow> TDM_ButtonDevicePickForm::VisibleRows() const
{
    const QString filter = Edit_Filter->text().trimmed();
    std::vector<TPickRow> out;
    for (const TPickRow &r : FRows)
        if (filter.isEmpty() || r.DeviceName.contains(filter))
            out.push_back(r);
    return out;
}

// Rebuilds the grid from the visible rows, so a selection made before the filter changed is
// replaced by the first match.
void TDM_ButtonDevicePickForm::ApplyFilter()
{
    const std::vector<TPickRow> rows = VisibleRows();
    Grid->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const TPickRow &r = rows[size_t(i)];
        const QStringList cells{r.DeviceName, r.IP, r.DevAddr};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // The device ID travels with the first cell. Grid positions shift with the filter and
            // can't serve as an index into FRows.
            if (c == 0)
                item->setData(Qt::UserRole, r.DeviceID);
            Grid->setItem(i, c, item);
        }
    }
    FitGridColumns(Grid);
    if (!rows.empty())
        Grid->selectRow(0);
}

// Returns an empty string when no row is current, for example when the filter matches nothing;
// PickTarget then leaves its button unchanged.
QString TDM_ButtonDevicePickForm::SelectedDeviceID() const
{
    const int row = Grid->currentRow();
    const QTableWidgetItem *item = row >= 0 ? Grid->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Looks only among the rows the filter shows; an ID that is not there leaves the selection as it
// is.
void TDM_ButtonDevicePickForm::SelectDevice(const QString &deviceID)
{
    for (int r = 0; r < Grid->rowCount(); ++r)
        if (Grid->item(r, 0) && Grid->item(r, 0)->data(Qt::UserRole).toString() == deviceID)
            Grid->selectRow(r);
}

// ---- editor ----

namespace {

// Gives a row without a target that still knows its button number, which ShowRow displays and
// PostRow stores under.
TDM_ButtonInputTableForm::TBtnRow EmptyRow(int btnIndex)
{
    TDM_ButtonInputTableForm::TBtnRow r;
    r.BtnIndex = btnIndex;
    return r;
}

}  // namespace

TDM_ButtonInputTableForm::TDM_ButtonInputTableForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDM_ButtonInputTableForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Typed IPs are checked against this prefix, and the default GL's IP is built from it.
    FIPSeg = ProjectIPPrefix3();
    auto *outer = new QVBoxLayout(BKPanel);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);
    auto *selection = new QGroupBox(APP_DM_Label_Selection, BKPanel);
    auto *top = new QHBoxLayout(selection);
    top->addWidget(new QLabel(APP_DM_Label_Building + QLatin1Char(':'), selection));
    Label_Device = new QLabel(selection);
    Label_Device->setTextFormat(Qt::PlainText);
    top->addWidget(Label_Device, 1);
    outer->addWidget(selection);
    GB_Map = new QGroupBox(APP_DM_Label_ButtonCallMap, BKPanel);
    auto *map = new QVBoxLayout(GB_Map);
    Grid = new QTableWidget(kButtons, colCount, GB_Map);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setStretchLastSection(true);
    map->addWidget(Grid);
    outer->addWidget(GB_Map, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_WriteToDevice = new QPushButton(BKPanel);
    // In a dialog an auto-default button can be pressed by Enter, which would start a device write
    // while the user is working in the grid.
    Btn_WriteToDevice->setAutoDefault(false);
    Btn_Close = new QPushButton(BKPanel);
    Btn_Close->setAutoDefault(false);
    buttons->addWidget(Btn_WriteToDevice);
    buttons->addWidget(Btn_Close);
    outer->addLayout(buttons);

    for (int r = 0; r < kButtons; ++r) {
        // Button numbers count from 1 and rows from 0. The number must be set before ShowRow below
        // displays it.
        FRows[size_t(r)].BtnIndex = r + 1;
        auto *cell = new QWidget(Grid);
        auto *lay = new QHBoxLayout(cell);
        lay->setContentsMargins(4, 0, 0, 0);
        lay->setSpacing(2);
        auto *name = new QLabel(cell);
        name->setObjectName(QStringLiteral("Name"));
        // Keeps a device name that contains markup from being rendered as rich text.
        name->setTextFormat(Qt::PlainText);
        auto *pick = new QToolButton(cell);
        pick->setObjectName(QStringLiteral("Pick"));
        pick->setText(QStringLiteral("..."));
        auto *clear = new QToolButton(cell);
        clear->setObjectName(QStringLiteral("Clear"));
        clear->setText(QStringLiteral("X"));
        lay->addWidget(name, 1);
        lay->addWidget(pick);
        lay->addWidget(clear);
        Grid->setCellWidget(r, colDevice, cell);
        // The row is captured by value, which holds because the grid keeps its fixed kButtons rows
        // in order.
        Connect(pick, &QToolButton::clicked, this, [this, r] { PickTarget(r); });
        Connect(clear, &QToolButton::clicked, this, [this, r] { ClearTarget(r); });
        for (int c : {int(colIndex), int(colIP), int(colDevAddr), int(colModel)}) {
            auto *item = new QTableWidgetItem;
            // Index and model follow from the button and its target, so they lose the editable
            // flag; IP and address keep it and can be typed.
            if (c == colIndex || c == colModel)
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            Grid->setItem(r, c, item);
        }
        ShowRow(r);
    }
    Grid->setColumnWidth(colIndex, 60);
    Grid->setColumnWidth(colDevice, 280);
    Grid->setColumnWidth(colIP, 130);
    Grid->setColumnWidth(colDevAddr, 80);
    // Connected after the loop so that creating the items does not count as an edit.
    Connect(Grid, &QTableWidget::itemChanged, this, &TDM_ButtonInputTableForm::CellChanged);
    Connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row) {
        // Moving within the pending row posts nothing, so IP and address can be typed one after
        // the other. The same test keeps PostRow from being entered again when it moves the
        // current cell back to a refused row.
        if (FPendingRow >= 0 && row != FPendingRow && !FInLoading)
            PostPending();
    });
    Connect(Btn_WriteToDevice, &QPushButton::clicked, this, [this] { Btn_WriteToDeviceClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, &TDM_ButtonInputTableForm::accept);
    resize(760, 560);
    ApplyLanguage();
}

void TDM_ButtonInputTableForm::ApplyLanguage()
{
    setWindowTitle(App_DM_Caption_ButtonCallTableView);
    Grid->setHorizontalHeaderLabels({DMText_Index, APP_DM_Label_DeviceName, APP_DM_Label_IP,
                                     APP_DM_Label_DeviceAddr, APP_DM_Label_Model});
    Btn_WriteToDevice->setText(APP_DM_Btn_WriteToDevice);
    Btn_Close->setText(APP_Btn_Close);
}

// Copies one row of FRows to the grid. The former FInLoading is put back instead of false, because
// Init calls this while its own loading is still under way.
void TDM_ButtonInputTableForm::ShowRow(int row)
{
    const TBtnRow &r = FRows[size_t(row)];
    const bool loading = FInLoading;
    FInLoading = true;
    Grid->item(row, colIndex)->setText(TwoDigits(r.BtnIndex));
    Grid->item(row, colIP)->setText(r.IP);
    Grid->item(row, colDevAddr)->setText(r.DevAddr);
    Grid->item(row, colModel)->setText(r.ModelName);
    if (auto *name = Grid->cellWidget(row, colDevice)->findChild<QLabel *>(QStringLiteral("Name")))
        name->setText(r.DeviceName);
    FInLoading = loading;
}

// Loads the stored targets of a device and replaces what the rows held. Buttons without a record
// stay empty, and an edit not yet posted is dropped with FPendingRow.
void TDM_ButtonInputTableForm::Init(const TDeviceItem &controller)
{
    FDevItem = controller;
    Label_Device->setText(controller.GetDeviceIPName());
    FInLoading = true;
    for (TBtnRow &r : FRows)
        r = EmptyRow(r.BtnIndex);
    auto data = DMBiz().LoadButtonCallTable(controller.FDeviceID);
    for (data->First(); !data->Eof(); data->Next()) {
        const int index = int(data->FieldByName(QStringLiteral("BtnIndex"))->AsInteger());
        // A record whose number has no row in the grid is skipped; without this test the index
        // below would leave FRows.
        if (index < 1 || index > kButtons)
            continue;
        TBtnRow &r = FRows[size_t(index - 1)];
        r.IP = data->FieldByName(QStringLiteral("IP"))->AsString();
        r.UnifyAddr = data->FieldByName(QStringLiteral("DevAddr"))->AsString().toUpper();
        // The default GL has no device record to look up, so it is recognised by its IP and
        // address together.
        if (r.IP == FIPSeg + QStringLiteral(".254") && r.UnifyAddr == QLatin1String("FFFF")) {
            r.DeviceID = kDefGLKey;
            r.DeviceName = APP_DM_Label_DefGL;
            r.DevAddr = QStringLiteral("FFFF");
            continue;
        }
        r.DeviceID = data->FieldByName(QStringLiteral("DeviceID2"))->AsString();
        // The address is the matching device's: a typed target that is no
        // project device shows its IP and an empty address.
        if (r.DeviceID.isEmpty())
            continue;
        r.DevAddr = data->FieldByName(QStringLiteral("DevAddr2"))->AsString();
        // The device's current name and address win over those of the record. When the lookup
        // finds nothing, the address from DevAddr2 stays and the name remains empty.
        if (auto d = DMBiz().GetDeviceByID(r.DeviceID)) {
            r.DeviceName = d->GetDeviceIPName();
            r.DevAddr = d->GetDispAddr();
        }
        r.ModelID = data->FieldByName(QStringLiteral("ModelID"))->AsString();
        r.ModelName = data->FieldByName(QStringLiteral("ModelName"))->AsString();
    }
    for (int r = 0; r < kButtons; ++r)
        ShowRow(r);
    FPendingRow = -1;
    FInLoading = false;
}

// Drops what was derived from the former target but keeps IP and DevAddr, the two typed values.
// The empty DeviceID makes PostRow search for the device again.
void TDM_ButtonInputTableForm::ClearTargetFields(TBtnRow &r)
{
    r.DeviceID.clear();
    r.DeviceName.clear();
    r.ModelID.clear();
    r.ModelName.clear();
    r.UnifyAddr.clear();
}

// Receives changes from the user and from setText alike; FInLoading tells them apart. Without that
// test ShowRow would end in SetIP or SetDevAddr and clear the target it is showing.
void TDM_ButtonInputTableForm::CellChanged(QTableWidgetItem *item)
{
    if (FInLoading || !item)
        return;
    const int row = item->row();
    const QString text = item->text();
    if (item->column() == colIP)
        SetIP(row, text);
    else if (item->column() == colDevAddr)
        SetDevAddr(row, text);
}

// Takes a typed IP into the row without storing it yet. Blanks are removed anywhere in the text,
// and an empty IP is allowed because it is how a target is typed away.
bool TDM_ButtonInputTableForm::SetIP(int row, const QString &typed)
{
    TBtnRow &r = FRows[size_t(row)];
    QString ip = typed;
    ip.remove(QLatin1Char(' '));
    if (!ip.isEmpty() && !IsProjectHostIP(ip, FIPSeg)) {
        ShowError(APP_DM_tip_InvalidIP);
        // The row still has its former IP, so showing it again overwrites the refused text in the
        // cell.
        ShowRow(row);
        return false;
    }
    r.IP = ip;
    ClearTargetFields(r);
    FPendingRow = row;
    ShowRow(row);
    return true;
}

// Works like SetIP for the address. The row keeps the form the user typed, such as "07"; the
// conversion here only tests it, and PostRow works out UnifyAddr once the IP is known too.
bool TDM_ButtonInputTableForm::SetDevAddr(int row, const QString &typed)
{
    TBtnRow &r = FRows[size_t(row)];
    const QString addr = typed.trimmed().toUpper();
    if (!addr.isEmpty() && ButtonAddrToUnifyAddr(addr).isEmpty()) {
        ShowError(APP_DM_tip_InvalidDevAddr);
        ShowRow(row);
        return false;
    }
    r.DevAddr = addr;
    ClearTargetFields(r);
    FPendingRow = row;
    ShowRow(row);
    return true;
}

// Sets a whole target from an ID: empty clears the button, kDefGLKey gives the default GL,
// anything else is looked up. Returns false when the device is gone or the row is refused.
bool TDM_ButtonInputTableForm::SetDeviceID(int row, const QString &deviceID)
{
    TBtnRow &r = FRows[size_t(row)];
    const int index = r.BtnIndex;
    if (deviceID.isEmpty()) {
        r = EmptyRow(index);
    } else if (deviceID == kDefGLKey) {
        r = EmptyRow(index);
        r.DeviceID = kDefGLKey;
        r.IP = FIPSeg + QStringLiteral(".254");
        r.DevAddr = r.UnifyAddr = QStringLiteral("FFFF");
        r.DeviceName = APP_DM_Label_DefGL;
    } else {
        auto d = DMBiz().GetDeviceByID(deviceID);
        if (!d)
            return false;  // deleted meanwhile: the row keeps what it had
        r = EmptyRow(index);
        r.DeviceID = d->FDeviceID;
        r.DeviceName = d->GetDeviceIPName();
        r.IP = d->FIP;
        r.DevAddr = d->GetDispAddr();
        r.UnifyAddr = d->FUnifyAddr;
        r.ModelID = d->FModelID;
        r.ModelName = d->FModelName;
    }
    FPendingRow = row;
    ShowRow(row);
    // A picked target is complete, so it is stored at once and does not wait for the user to leave
    // the row.
    return PostPending();
}

void TDM_ButtonInputTableForm::ClearTarget(int row)
{
    SetDeviceID(row, QString());
}

// Targets already assigned to a button, this row's own included, are not offered. A typed target
// without a matching device has no ID to exclude; the check in PostRow covers it.
void TDM_ButtonInputTableForm::PickTarget(int row)
{
    QStringList exclusions;
    for (const TBtnRow &r : FRows)
        if (!r.DeviceID.isEmpty())
            exclusions << r.DeviceID;
    TDM_ButtonDevicePickForm picker(this);
    picker.BuildDevList(FDevItem.FDeviceType == dtIPC_CDS ? 1 : 2, exclusions);
    if (ExecDialog(picker) != QDialog::Accepted)
        return;
    const QString chosen = picker.SelectedDeviceID();
    if (!chosen.isEmpty())
        SetDeviceID(row, chosen);
}

// Stores the pending row, if there is one, and returns false when it is refused. The mark is
// cleared only after success, so a refused row is tried again at the next attempt and holds up
// writing and closing until it is accepted.
bool TDM_ButtonInputTableForm::PostPending()
{
    if (FPendingRow < 0)
        return true;
    const int row = FPendingRow;
    if (!PostRow(row))
        return false;
    FPendingRow = -1;
    return true;
}

// Completes a typed target, checks it against the targets in use and stores it. A row with a
// DeviceID skips the search, since SetDeviceID has filled it.
bool TDM_ButtonInputTableForm::PostRow(int row)
{
    TBtnRow &r = FRows[size_t(row)];
    if (r.DeviceID.isEmpty()) {
        if (!r.IP.isEmpty() && !r.DevAddr.isEmpty()) {
            // Door stations keep their number without a leading zero.
            auto d = DMBiz().GetDeviceByDevAddr(r.IP, r.DevAddr);
            // For a typed "07" the first search uses "07" and this one "7".
            if (!d && r.DevAddr.size() == 2 && AllDigits(r.DevAddr))
                d = DMBiz().GetDeviceByDevAddr(r.IP, QString::number(r.DevAddr.toInt()));
            // A disabled device is treated as not found: the target stays as typed, without name
            // or model.
            if (d && d->FEnabled) {
                r.DeviceID = d->FDeviceID;
                r.DeviceName = d->GetDeviceIPName();
                r.UnifyAddr = d->FUnifyAddr;
                r.ModelID = d->FModelID;
                r.ModelName = d->FModelName;
            }
            // Without a device's own address the typed one is converted, so a target outside the
            // project's devices can still be stored.
            if (r.UnifyAddr.isEmpty())
                r.UnifyAddr = ButtonAddrToUnifyAddr(r.DevAddr);
        } else {
            // An incomplete typed target is dropped.
            r.IP.clear();
            r.DevAddr.clear();
            r.UnifyAddr.clear();
        }
    }
    // Shown before the check, so that a refused row already displays the device that was found for
    // it.
    ShowRow(row);
    // An empty target is not checked, so several buttons can be without one.
    if (!r.IP.isEmpty() && !r.UnifyAddr.isEmpty() &&
        DMBiz().CheckButtonDeviceUsed(FDevItem.FDeviceID, r.BtnIndex, r.IP, r.UnifyAddr)) {
        ShowError(APP_DM_Tip_ButtonDeviceSelected);
        Grid->setCurrentCell(row, colIP);
        return false;
    }
    // Also runs for an emptied row, with empty IP and address, so that clearing a button reaches
    // the stored table.
    DMBiz().UpdateButtonCall(FDevItem.FDeviceID, r.BtnIndex, r.IP, r.UnifyAddr);
    return true;
}

void TDM_ButtonInputTableForm::Btn_WriteToDeviceClick()
{
    // The row being edited is stored before the write starts, and a refused one stops the write.
    if (!PostPending())
        return;
    WriteToOneDevice(FDevItem, WriteButtonCallTable, App_DM_Tip_DownloadButtonCallTableSucc);
}

// The window stays open while the pending row is refused; PostRow has shown the reason and moved
// to the row.
void TDM_ButtonInputTableForm::accept()
{
    if (PostPending())
        TBaseForm::accept();
}

// Leaving this way stores the pending row too and does not undo edits, so a refused row blocks it
// just as it blocks accept.
void TDM_ButtonInputTableForm::reject()
{
    if (PostPending())
        TBaseForm::reject();
}
