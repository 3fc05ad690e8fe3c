/*
 * Edits the possible members of a device as a list of slots that travels from the records to a
 * grid and back. The load method of a derived window fills FSlots with copies of stored members or
 * with new ones from NewMember, then ShowSlots draws them. Btn_SaveClick runs ReadGrid, CheckSlots
 * and StoreSlots in that order, the last one inside a transaction. The position in FSlots ties
 * everything together: it is the grid row, and plus one it is the stored FDevIndex.
 */
#include "dmrecordeditors.h"

#include "appmessage.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmservices.h"
#include "dmwinhelpers.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "utils.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Pads but does not cut: 7 gives "07", 12 gives "12" and 100 would stay "100".
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString FourDigits(int n)
{
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}

// Keeps the order of the dataset, which matters because DefaultModel takes the first entry. In
// each pair the ID comes first and the name second; ShowSlots relies on that for the data and the
// text of its combo boxes.
TDMModelList LoadMemberModels(const QString &parentModelID, const QString &groupType)
{
    TDMModelList models;
    auto ds = DMBiz().LoadSubModel(parentModelID, groupType);
    for (ds->First(); !ds->Eof(); ds->Next())
        models << qMakePair(ds->FieldByName(QStringLiteral("ModelID"))->AsString(),
                            ds->FieldByName(QStringLiteral("ModelName"))->AsString());
    return models;
}

// The label is returned through the reference and belongs to the box as its Qt parent, so the
// caller must not delete it.
QGroupBox *NewBuildingBox(QWidget *parent, QLabel *&label)
{
    auto *box = new QGroupBox(APP_DM_Label_BuildingInfo, parent);
    box->setObjectName(QStringLiteral("GB_Building"));
    auto *row = new QHBoxLayout(box);
    label = new QLabel(box);
    label->setObjectName(QStringLiteral("Label_Device"));
    // Device names are user text; as plain text, a name with "<" in it is not taken for markup.
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    return box;
}

namespace {

// A new member of parent at level 1 (or of a monitor at level 2).
TDeviceItem NewMember(const TDeviceItem &parent, const QString &groupType)
{
    // FDeviceID is not set here: StoreSlots gives a slot its key when it is first saved, so a slot
    // that is never ticked uses up no key.
    TDeviceItem d;
    d.FIP = parent.FIP;
    d.FIntIP = parent.FIntIP;
    d.FParentID = parent.FDeviceID;
    d.FDevLevel = parent.FDevLevel + 1;
    d.FGroupType = groupType;
    d.FEnabled = true;
    d.FOnline = 0;
    return d;
}

}  // namespace

// ---- the slot editor ---------------------------------------------------------------

TDM_SlotConfigForm::TDM_SlotConfigForm(QWidget *owner) : TBaseForm(owner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *outer = new QVBoxLayout(BKPanel);
    outer->setContentsMargins(12, 12, 12, 12);
    GB_Building = NewBuildingBox(BKPanel, Label_Device);
    outer->addWidget(GB_Building);
    GB_Slots = new QGroupBox(BKPanel);
    GB_Slots->setObjectName(QStringLiteral("GB_Slots"));
    auto *box = new QVBoxLayout(GB_Slots);
    Grid = new QTableWidget(GB_Slots);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumnCount(4);
    // selectedRows(), used by the two tick methods, reports only rows that are selected in full,
    // hence the selection by rows.
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setHorizontalHeaderLabels(
        {APP_DM_Label_Enabled, APP_DM_Label_DeviceAddr, APP_DM_Label_Model, APP_DM_Label_DeviceName});
    box->addWidget(Grid);
    outer->addWidget(GB_Slots, 1);

    auto *buttons = new QHBoxLayout;
    // Adds each button to the row as it is made, so the order of the calls and the stretch between
    // them give the layout: the tick buttons left, Save and Cancel right.
    auto button = [this, buttons](const char *name, const QString &text) {
        auto *b = new QPushButton(text, BKPanel);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        b->setMinimumHeight(28);
        buttons->addWidget(b);
        return b;
    };
    Btn_Select = button("Btn_Select", APP_DM_Btn_Select);
    Btn_UnSelect = button("Btn_UnSelect", APP_DM_Btn_UnSelect);
    buttons->addStretch(1);
    Btn_Save = button("Btn_Save", APP_Btn_Save);
    Btn_Cancel = button("Btn_Cancel", APP_Btn_Cancel);
    outer->addLayout(buttons);
    Btn_Select->hide();
    Btn_UnSelect->hide();
    Connect(Btn_Select, &QPushButton::clicked, this, [this] { Btn_SelectClick(); });
    Connect(Btn_UnSelect, &QPushButton::clicked, this, [this] { Btn_UnSelectClick(); });
    Connect(Btn_Save, &QPushButton::clicked, this, [this] { Btn_SaveClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(620, 440);
}

// Must run before ShowSlots, which reads both flags to decide on the combo boxes and on the
// editing of addresses. ReadGrid reads the same flags, so the two stay in step.
void TDM_SlotConfigForm::SetColumns(bool model, bool addressEditable)
{
    FHasModel = model;
    FAddressEditable = addressEditable;
    Grid->setColumnHidden(colModel, !model);
}

// Load methods call this before they build slots, since DefaultModel and the combo boxes draw on
// FModels.
void TDM_SlotConfigForm::LoadModels(const QString &parentModelID, const QString &groupType)
{
    FModels = LoadMemberModels(parentModelID, groupType);
}

QString TDM_SlotConfigForm::DefaultModel() const
{
    return FModels.isEmpty() ? QString() : FModels.first().first;
}

// Rebuilds the cells from FSlots, row r from slot r. The table owns its items and cell widgets and
// drops the former ones when new ones are set, so calling this again is possible.
void TDM_SlotConfigForm::ShowSlots()
{
    Grid->setRowCount(int(FSlots.size()));
    for (int r = 0; r < int(FSlots.size()); ++r) {
        const TSlot &s = FSlots[size_t(r)];
        auto *tick = new QTableWidgetItem;
        // The flags leave out editing, so the cell offers its check box but no text entry.
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        tick->setCheckState(s.Ticked ? Qt::Checked : Qt::Unchecked);
        Grid->setItem(r, colEnabled, tick);
        auto *addr = new QTableWidgetItem(s.Item.FDevAddr);
        addr->setFlags(FAddressEditable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                        : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        Grid->setItem(r, colAddress, addr);
        // Without the model column no combo box exists, and the model ID stays as the load method
        // set it.
        if (FHasModel) {
            auto *combo = new QComboBox(Grid);
            combo->addItem(QString(), QString());
            for (const auto &m : FModels)
                combo->addItem(m.second, m.first);
            // findData gives -1 for a model that is not in the list, and qMax turns that into 0,
            // the blank entry. With models A and B, B is found at index 2. A blank choice is read
            // back as an empty ID, which CheckSlots refuses for a ticked slot.
            combo->setCurrentIndex(qMax(0, combo->findData(s.Item.FModelID)));
            Grid->setCellWidget(r, colModel, combo);
        }
        Grid->setItem(r, colName, new QTableWidgetItem(s.Item.FDeviceName));
    }
    Grid->resizeColumnToContents(colEnabled);
    Grid->setColumnWidth(colAddress, 90);
    Grid->setColumnWidth(colModel, 150);
}

// Takes back just what the window lets the user change; an address or model that cannot be edited
// keeps the slot's value. Addresses and names are trimmed, so that blanks alone count as empty in
// the checks that follow.
void TDM_SlotConfigForm::ReadGrid()
{
    // An edit in progress is committed first.
    if (QWidget *editor = Grid->focusWidget(); editor && editor != Grid)
        Grid->setFocus();
    for (int r = 0; r < int(FSlots.size()) && r < Grid->rowCount(); ++r) {
        TSlot &s = FSlots[size_t(r)];
        s.Ticked = Grid->item(r, colEnabled)->checkState() == Qt::Checked;
        if (FAddressEditable)
            s.Item.FDevAddr = Grid->item(r, colAddress)->text().trimmed();
        if (FHasModel)
            if (auto *combo = qobject_cast<QComboBox *>(Grid->cellWidget(r, colModel)))
                s.Item.FModelID = combo->currentData().toString();
        s.Item.FDeviceName = Grid->item(r, colName)->text().trimmed();
    }
}

// Changes the check marks in the grid only; the slots learn of it when ReadGrid runs on Save.
void TDM_SlotConfigForm::Btn_SelectClick()
{
    for (const QModelIndex &i : Grid->selectionModel()->selectedRows())
        Grid->item(i.row(), colEnabled)->setCheckState(Qt::Checked);
}

void TDM_SlotConfigForm::Btn_UnSelectClick()
{
    for (const QModelIndex &i : Grid->selectionModel()->selectedRows())
        Grid->item(i.row(), colEnabled)->setCheckState(Qt::Unchecked);
}

// Unticked slots are passed over, since they will not be saved and may be incomplete. Addresses
// are not tested here, because the windows that use this version fill them in themselves. The
// first refusal raises and ends the save before a transaction is opened.
void TDM_SlotConfigForm::CheckSlots()
{
    for (const TSlot &s : FSlots) {
        if (!s.Ticked)
            continue;
        if (s.Item.FModelID.isEmpty())
            ShowErrorAndAbort(APP_DM_Tip_InputModel);
        if (s.Item.FDeviceName.isEmpty())
            ShowErrorAndAbort(APP_DM_Tip_InputDeviceName);
    }
}

// A ticked slot is saved, an unticked one with a record is deleted, and an unticked one without a
// record is left alone.
void TDM_SlotConfigForm::StoreSlots()
{
    TDM_BizObject &biz = DMBiz();
    for (size_t i = 0; i < FSlots.size(); ++i) {
        TSlot &s = FSlots[i];
        if (s.Ticked) {
            // A loaded member keeps its ID, so its own record is saved again; only a new slot gets
            // a fresh key.
            if (s.Item.FDeviceID.isEmpty())
                s.Item.FDeviceID = QString::fromLatin1(GetNextRecordKey());
            // The index counts from 1 by position, ticked or not: if only the third slot is
            // ticked, it is stored with 3. TDM_SubIMConfigForm::LoadFDs finds its members again by
            // this number.
            s.Item.FDevIndex = int(i) + 1;
            biz.SaveOneDevItem(s.Item);
        } else if (s.Stored) {
            biz.DeleteDevice(s.Item.FDeviceID);
        }
    }
}

void TDM_SlotConfigForm::Btn_SaveClick()
{
    ReadGrid();
    CheckSlots();
    {
        // The block ends the transaction object's life before the flags are changed and the window
        // closes.
        TDbTransaction trans(DMBiz().DB());
        StoreSlots();
        trans.Commit();
    }
    // Done only after the commit, so the flags follow what was stored. A deleted slot becomes not
    // stored, and a later save would not delete it again.
    for (TSlot &s : FSlots)
        s.Stored = s.Ticked;
    accept();
}

// ---- door stations -----------------------------------------------------------------

TDM_DoorStationConfigForm::TDM_DoorStationConfigForm(QWidget *owner) : TDM_SlotConfigForm(owner)
{
    setObjectName(QStringLiteral("DM_DoorStationConfigForm"));
    setWindowTitle(APP_DM_Caption_DoorStationConfig);
    SetColumns(true, false);
    resize(620, 600);
}

void TDM_DoorStationConfigForm::LoadDSs(const TDeviceItem &controller)
{
    FController = controller;
    const bool cds = controller.FDeviceType == dtIPC_CDS;
    // The || binds tighter than the ?:, so either condition gives 4 slots and only a controller
    // that meets neither gets 12.
    FMaxDS = cds || controller.FSystemType == stRW ? 4 : 12;
    GB_Slots->setTitle(cds ? APP_DM_Label_CDSConfig : APP_DM_Label_DSConfig);
    Label_Device->setText(controller.GetDeviceIPName());
    LoadModels(controller.FModelID, QStringLiteral("D"));
    const TDeviceNameList members = DMBiz().LoadSubDevices(QStringLiteral("D"), controller.FDeviceID, true);
    FSlots.clear();
    for (int i = 1; i <= FMaxDS; ++i) {
        TSlot s;
        // Members are looked up by the plain number, "3" and not "03"; the padded form goes into
        // the device number and the name.
        const QString addr = QString::number(i);
        if (const TDeviceItem *m = members.Find(addr)) {
            s.Item = *m;
            // A disabled record is shown unticked but counts as stored, so Save deletes it unless
            // the user ticks it. FEnabled is set below so that a ticked one is stored as enabled.
            s.Ticked = m->FEnabled;
            s.Stored = true;
            s.Item.FEnabled = true;
        } else {
            s.Item = NewMember(controller, QStringLiteral("D"));
            s.Item.FDevAddr = addr;
            s.Item.FDeviceNo = TwoDigits(i);
            // For a controller named "A", slot 3 gets the address "3", the number "03" and the
            // name "A-03".
            s.Item.FDeviceName = controller.FDeviceName + QLatin1Char('-') + TwoDigits(i);
            s.Item.FUnifyAddr =
                QString::fromLatin1(BytesToHex(BuildUnifyAddr(addr, cds ? dtCDS : dtDS))).toUpper();
        }
        FSlots.push_back(s);
    }
    ShowSlots();
}

// ---- RW monitors -------------------------------------------------------------------

TDM_RWMonitorConfigForm::TDM_RWMonitorConfigForm(QWidget *owner) : TDM_SlotConfigForm(owner)
{
    setObjectName(QStringLiteral("DM_RWMonitorConfigForm"));
    setWindowTitle(APP_DM_Caption_MonitorConfig);
    // The user cannot pick a model here, so the load method supplies DefaultModel; CheckSlots
    // would refuse a ticked slot without one.
    SetColumns(false, false);
    Btn_Select->show();
    Btn_UnSelect->show();
    resize(560, 560);
}

void TDM_RWMonitorConfigForm::LoadFDs(const TDeviceItem &controller)
{
    FController = controller;
    GB_Slots->setTitle(APP_DM_Label_IMConfig);
    Label_Device->setText(controller.GetDeviceIPName());
    LoadModels(controller.FModelID, QStringLiteral("M"));
    const TDeviceNameList members = DMBiz().LoadSubDevices(QStringLiteral("M"), controller.FDeviceID, true);
    FSlots.clear();
    for (int i = 1; i <= 32; ++i) {
        TSlot s;
        // The four-digit form is tried first, so if both "0005" and "05" are stored, slot 5 takes
        // the record with "0005".
        const TDeviceItem *m = members.Find(FourDigits(i));
        if (!m)
            m = members.Find(TwoDigits(i));
        if (m) {
            // A member stored with a two-digit address keeps its record and
            // is stored with the four-digit one.
            s.Item = *m;
            s.Ticked = m->FEnabled;
            s.Stored = true;
            s.Item.FEnabled = true;
            s.Item.FDevAddr = FourDigits(i);
            s.Item.FDeviceNo = TwoDigits(i);
            if (s.Item.FModelID.isEmpty())
                s.Item.FModelID = DefaultModel();
        } else {
            s.Item = NewMember(controller, QStringLiteral("M"));
            s.Item.FDevAddr = FourDigits(i);
            s.Item.FUnifyAddr = FourDigits(i);
            s.Item.FDeviceNo = TwoDigits(i);
            // Slot 5 of a controller named "A" becomes "A-0005", with the address "0005" and the
            // number "05".
            s.Item.FDeviceName = controller.FDeviceName + QLatin1Char('-') + FourDigits(i);
            s.Item.FDevType = QStringLiteral("IM");
            s.Item.FModelID = DefaultModel();
        }
        FSlots.push_back(s);
    }
    ShowSlots();
}

// ---- extension monitors ------------------------------------------------------------

TDM_SubIMConfigForm::TDM_SubIMConfigForm(QWidget *owner) : TDM_SlotConfigForm(owner)
{
    setObjectName(QStringLiteral("DM_SubIMConfigForm"));
    setWindowTitle(QStringLiteral("Extend Indoor Monitor Configurations"));
    GB_Building->setTitle(QStringLiteral("Building Information"));
    GB_Slots->setTitle(QStringLiteral("Indoor Monitor Configurations"));
    // The address column is open for typing here, which is why this class has address checks of
    // its own.
    SetColumns(false, true);
    Btn_Select->show();
    Btn_UnSelect->show();
    resize(520, 330);
}

void TDM_SubIMConfigForm::LoadFDs(const TDeviceItem &controller, const TDeviceItem &monitor)
{
    FController = controller;
    // Kept for the save: CheckSlots compares with the monitor's address, and StoreSlots updates
    // its count.
    FMonitor = monitor;
    Label_Device->setText(monitor.GetDeviceIPName());
    LoadModels(controller.FModelID, QStringLiteral("M"));
    const TDeviceItemList subs = DMBiz().LoadSubIMs(monitor.FDeviceID);
    FSlots.clear();
    for (int i = 1; i <= 4; ++i) {
        TSlot s;
        const TDeviceItem *found = nullptr;
        // Matched by the stored index and not by address, because the user may choose any address
        // for a slot. A member with index 3 returns to the third row even when rows 1 and 2 have
        // no record.
        for (const auto &d : subs)
            if (d->FDevIndex == i)
                found = d.get();
        if (found) {
            s.Item = *found;
            s.Ticked = found->FEnabled;
            s.Stored = true;
            s.Item.FEnabled = true;
        } else {
            // The parent is the monitor and not the controller, so the new member hangs one level
            // below the monitor. Its address is not set here; the user types it, and CheckSlots
            // asks for it if the slot is ticked.
            s.Item = NewMember(monitor, QStringLiteral("M"));
            s.Item.FDeviceNo = TwoDigits(i);
            s.Item.FDeviceName = monitor.FDeviceName + QLatin1Char('-') + QString::number(i);
            s.Item.FDevType = QStringLiteral("IM");
            s.Item.FIsExtendIM = true;
            s.Item.FModelID = DefaultModel();
        }
        FSlots.push_back(s);
    }
    ShowSlots();
}

// Replaces the base check without calling it: the address is tested in place of the model, which
// this window does not show.
void TDM_SubIMConfigForm::CheckSlots()
{
    TDM_BizObject &biz = DMBiz();
    QStringList earlier;
    for (TSlot &s : FSlots) {
        if (!s.Ticked)
            continue;
        const QString &addr = s.Item.FDevAddr;
        if (addr.isEmpty())
            ShowErrorAndAbort(App_DM_Tip_InputDevAddr);
        if (s.Item.FDeviceName.isEmpty())
            ShowErrorAndAbort(APP_DM_Tip_InputDeviceName);
        AbortIfRefused(TDM_BizObject::CheckIMAddress(addr));
        // The address is compared with the monitor's own, with the ticked slots above it, and then
        // through the two lookups of the business object. If slots 1 and 2 both hold "0005", slot
        // 1 can pass and enters the list, and slot 2 is refused.
        if (addr == FMonitor.FDevAddr || earlier.contains(addr) ||
            biz.CheckIMAddrExist(FController.FDeviceID, addr) ||
            biz.CheckExtendIMAddrExist(FController.FDeviceID, FMonitor.FDeviceID, addr))
            ShowErrorAndAbort(APP_DM_Tip_DevAddrExist);
        earlier << addr;
    }
}

// The unified address follows the typed one, so it has to be set before the base class saves the
// items. The whole method runs inside the transaction of Btn_SaveClick, which keeps the members
// and the monitor's count together.
void TDM_SubIMConfigForm::StoreSlots()
{
    int ticked = 0;
    for (TSlot &s : FSlots)
        if (s.Ticked) {
            s.Item.FUnifyAddr = s.Item.FDevAddr;
            ++ticked;
        }
    TDM_SlotConfigForm::StoreSlots();
    // The monitor is saved only when its count changes: slots 1 and 3 ticked give 2, and nothing
    // is written if it already held 2.
    if (ticked != FMonitor.FExtendIMCount) {
        // SaveDevItemChanges takes the state before and after, so the copy must be made before the
        // count is changed.
        const TDeviceItem loaded = FMonitor;
        FMonitor.FExtendIMCount = ticked;
        DMBiz().SaveDevItemChanges(loaded, FMonitor);
    }
}
