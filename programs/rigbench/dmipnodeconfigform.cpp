/*
 * Lets the installer set which addresses of the project's network segment are in use, with what
 * model and name. LoadNodes makes one row for each last octet from 2 to 254, from the stored top
 * device or from defaults. Edits go from the grid into FRows, and ShowRow brings a row back to the
 * screen. Each row also keeps the state it was loaded with, so SaveNodes writes only rows that
 * differ. A scan saves first, then marks rows through UpdateDevStatu. FInterEdit is up while code
 * fills cells, so those changes are not taken for the user's.
 */
#include "dmipnodeconfigform.h"

#include "appmessage.h"
#include "dbconnection.h"
#include "dbdataset.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmnetscanform.h"
#include "dmservices.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "utils.h"

#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kModelPC = QStringLiteral("0000000004");
const QString kModelGL = QStringLiteral("0000000005");
// Up to this octet the model can be chosen. Above it MakeRow sets the model by address: 241 to 246
// get kModelPC, 247 to 254 get kModelGL.
constexpr int kLastDoorStationOctet = 240;

}  // namespace

TDM_TopDeviceConfigForm::TDM_TopDeviceConfigForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDM_TopDeviceConfigForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FStateImages[kStateError] = TDM_TopDeviceSearchForm::StateImage(TDM_TopDeviceSearchForm::kImageConflict);
    FStateImages[kStateOK] = TDM_TopDeviceSearchForm::StateImage(TDM_TopDeviceSearchForm::kImageNormal);
    const TProjectInfo project = DMBiz().GetProjectInfo();
    FSystemType = project.SystemType;
    FProjectName = project.ProjectName;
    // MakeRow appends a dot and the last octet to this prefix, so it must hold the leading octets
    // without a closing dot.
    FSaveIPSeg = QString::fromLatin1(GetIPPrefix(project.IP));

    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(12, 10, 12, 10);
    auto *info = new QGroupBox(BKPanel);
    info->setObjectName(QStringLiteral("Group_ProjectInfo"));
    auto *infoLayout = new QHBoxLayout(info);
    Label_ProjectName = new QLabel(info);
    Edit_ProjectName = new QLabel(info);
    Edit_ProjectName->setTextFormat(Qt::PlainText);
    Edit_ProjectName->setObjectName(QStringLiteral("Edit_ProjectName"));
    Label_IPSeg = new QLabel(info);
    Edit_IPSeg = new QLabel(info);
    Edit_IPSeg->setObjectName(QStringLiteral("Edit_IPSeg"));
    infoLayout->addWidget(Label_ProjectName);
    infoLayout->addWidget(Edit_ProjectName, 1);
    infoLayout->addSpacing(20);
    infoLayout->addWidget(Label_IPSeg);
    infoLayout->addWidget(Edit_IPSeg, 1);
    layout->addWidget(info);
    FInfoGroup = info;

    auto *nodes = new QGroupBox(BKPanel);
    nodes->setObjectName(QStringLiteral("Group_NetworkConfig"));
    auto *nodesLayout = new QVBoxLayout(nodes);
    Grid = new QTableWidget(nodes);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumnCount(colCount);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(24);
    Grid->horizontalHeader()->setStretchLastSection(true);
    nodesLayout->addWidget(Grid);
    layout->addWidget(nodes, 1);
    FNodesGroup = nodes;

    auto *buttons = new QHBoxLayout;
    Btn_Select = new QPushButton(BKPanel);
    Btn_Select->setObjectName(QStringLiteral("Btn_Select"));
    Btn_UnSelect = new QPushButton(BKPanel);
    Btn_UnSelect->setObjectName(QStringLiteral("Btn_UnSelect"));
    Btn_NetScanCheck = new QPushButton(BKPanel);
    Btn_NetScanCheck->setObjectName(QStringLiteral("Btn_NetScanCheck"));
    Btn_Save = new QPushButton(BKPanel);
    Btn_Save->setObjectName(QStringLiteral("Btn_Save"));
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    for (QPushButton *b : {Btn_Select, Btn_UnSelect, Btn_NetScanCheck, Btn_Save, Btn_Cancel}) {
        // Keeps Enter, pressed while a name is being edited, from triggering a button such as
        // Save.
        b->setAutoDefault(false);
        b->setMinimumWidth(88);
    }
    buttons->addWidget(Btn_Select);
    buttons->addWidget(Btn_UnSelect);
    buttons->addStretch();
    buttons->addWidget(Btn_NetScanCheck);
    buttons->addWidget(Btn_Save);
    buttons->addWidget(Btn_Cancel);
    layout->addLayout(buttons);

    Connect(Btn_Select, &QPushButton::clicked, this, [this] { Btn_SelectClick(true); });
    Connect(Btn_UnSelect, &QPushButton::clicked, this, [this] { Btn_SelectClick(false); });
    Connect(Btn_NetScanCheck, &QPushButton::clicked, this, [this] { Btn_NetScanCheckClick(); });
    Connect(Btn_Save, &QPushButton::clicked, this, [this] { Btn_SaveClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    Connect(Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Cells filled by ShowRows and ShowRow arrive here too. Without this return a redraw would
        // feed back into SetEnabled, which redraws again.
        if (FInterEdit)
            return;
        if (item->column() == colEnabled)
            SetEnabled(item->row(), item->checkState() == Qt::Checked);
        else if (item->column() == colName)
            SetName(item->row(), item->text());
    });
    // Held in a member, so the way the scan window is run can be replaced without touching
    // Btn_NetScanCheckClick.
    ExecScan = [](TDM_TopDeviceSearchForm &form) { return ExecModal(form); };

    // Needs FSystemType from above and must come before Init, whose ShowRows copies FModels into
    // every combo box.
    LoadModelItems();
    ApplyLanguage();
    resize(760, 560);
}

void TDM_TopDeviceConfigForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_TopDeviceConfig);
    FInfoGroup->setTitle(APP_DM_Label_ProjectInfo);
    FNodesGroup->setTitle(APP_DM_Label_NetworkConfig);
    Label_ProjectName->setText(APP_DM_Label_ProjectName);
    Label_IPSeg->setText(APP_DM_Label_IPSeg);
    Grid->setHorizontalHeaderLabels({APP_DM_Label_IP, APP_DM_Label_Enabled, APP_DM_Label_Model,
                                     APP_DM_Label_DeviceName, APP_DM_Label_State, APP_DM_Label_MacAddr});
    Btn_Select->setText(APP_DM_Btn_Select);
    Btn_UnSelect->setText(APP_DM_Btn_UnSelect);
    // "&&" in the table shows as one "&" on a button.
    Btn_NetScanCheck->setText(APP_DM_Btn_NetScanCheck);
    Btn_Save->setText(APP_Btn_Save);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

void TDM_TopDeviceConfigForm::LoadModelItems()
{
    TDM_BizObject &biz = DMBiz();
    FModels.clear();
    auto ds = biz.LoadTopModel(FSystemType);
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const QString name = ds->FieldByName(QStringLiteral("ModelName"))->AsString();
        // The ID is what rows store and compare; the name beside it is only for display.
        FModels.emplace_back(ds->FieldByName(QStringLiteral("ModelID"))->AsString(),
                             biz.GetCusModelName(name));
    }
}

void TDM_TopDeviceConfigForm::Init()
{
    Edit_ProjectName->setText(FProjectName);
    Edit_IPSeg->setText(FSaveIPSeg);
    LoadNodes();
}

// Builds the row for one address without touching the grid. A stored address gets its device,
// sub-device count and version; the version goes back with the save, so that a change made
// elsewhere in between can be noticed.
TDM_TopDeviceConfigForm::TNodeRow TDM_TopDeviceConfigForm::MakeRow(int octet, const TDeviceNameList &stored,
                                                                   const QHash<QString, QVariant> &versions,
                                                                   const QDateTime &now)
{
    const QString ip = FSaveIPSeg + QLatin1Char('.') + QString::number(octet);
    TNodeRow row;
    if (const TDeviceItem *item = stored.Find(ip)) {
        row.Item = *item;
        row.SubDevices = DMBiz().GetSubDevCount(row.Item.FDeviceID);
        row.Version = versions.value(row.Item.FDeviceID);
        row.Stored = true;
    } else {
        TDeviceItem &d = row.Item;
        // A free address gets its key at once, but nothing is written unless the row is changed
        // later.
        d.FDeviceID = QString::fromLatin1(GetNextRecordKey());
        // One text made from the octet serves as number, name and IP input code until the
        // installer types another name.
        d.FDeviceNo = d.FDeviceName = d.FIPInputAddr = IntToStrZero(octet, 3);
        d.FIP = ip;
        d.FIntIP = IPToIntIP(ip);
        d.FDevIndex = octet;
        d.FDevLevel = 0;
        d.FEnabled = false;
        d.FSYS_CreateTime = d.FSYS_ModifyTime = now;
        // Octet 100 gets C0C0 and no model, so CheckInput will ask for one when the node is
        // enabled. Octet 243 gets 0000 and kModelPC, octet 250 gets 0000 and kModelGL.
        if (octet <= kLastDoorStationOctet) {
            d.FUnifyAddr = QStringLiteral("C0C0");
        } else {
            d.FUnifyAddr = QStringLiteral("0000");
            d.FModelID = octet <= 246 ? kModelPC : kModelGL;
        }
    }
    // The baseline for RowChanged. It is taken after the defaults are filled in, so an untouched
    // free address does not count as changed.
    row.Loaded = row.Item;
    return row;
}

void TDM_TopDeviceConfigForm::LoadNodes()
{
    QHash<QString, QVariant> versions;
    const TDeviceNameList stored = DMBiz().LoadTopDeviceToList(true, &versions);
    const QDateTime now = QDateTime::currentDateTime();
    FRows.clear();
    FRows.reserve(253);
    // Row r belongs to octet r + 2: row 0 is octet 2 and row 252 is octet 254.
    for (int octet = 2; octet <= 254; ++octet)
        FRows.push_back(MakeRow(octet, stored, versions, now));
    ShowRows();
    if (Grid->rowCount() > 0)
        Grid->setCurrentCell(0, colEnabled);
}

// Reads the database again after a refused save. Rows named in addresses are rebuilt and lose the
// installer's change; unchanged stored rows are refreshed too. A stored row whose device has since
// disappeared turns into a free address with defaults.
void TDM_TopDeviceConfigForm::ShowStoredRows(const QStringList &addresses)
{
    QHash<QString, QVariant> versions;
    const TDeviceNameList stored = DMBiz().LoadTopDeviceToList(true, &versions);
    const QDateTime now = QDateTime::currentDateTime();
    for (int r = 0; r < int(FRows.size()); ++r) {
        TNodeRow &row = FRows[size_t(r)];
        if (!addresses.contains(row.Item.FIP) && RowChanged(r))
            continue;  // the installer's change, still as read: kept for the next save
        if (!row.Stored && !stored.Find(row.Item.FIP))
            continue;  // a free address stays the row it was
        TNodeRow fresh = MakeRow(GetIPLastOctet(row.Item.FIP), stored, versions, now);
        // MakeRow knows nothing of the last scan, so its results are carried over by hand.
        fresh.Mac = row.Mac;
        fresh.State = row.State;
        row = std::move(fresh);
        ShowRow(r);
    }
}

void TDM_TopDeviceConfigForm::ShowRows()
{
    FInterEdit = true;
    Grid->setRowCount(int(FRows.size()));
    for (int r = 0; r < int(FRows.size()); ++r) {
        auto *ip = new QTableWidgetItem(FRows[size_t(r)].Item.FIP);
        ip->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        Grid->setItem(r, colIP, ip);
        auto *tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        Grid->setItem(r, colEnabled, tick);
        auto *combo = new QComboBox(Grid);
        // Index 0 has an empty ID and stands for no model.
        combo->addItem(QString(), QString());
        for (const auto &[key, text] : FModels)
            combo->addItem(text, key);
        // The activated signal comes only from a choice by the user, so setCurrentIndex in ShowRow
        // does not lead back into SetModel. Capturing r works because the rows keep their places.
        Connect(combo, &QComboBox::activated, this,
                [this, r, combo] { SetModel(r, combo->currentData().toString()); });
        Grid->setCellWidget(r, colModel, combo);
        Grid->setItem(r, colName, new QTableWidgetItem);
        auto *state = new QTableWidgetItem;
        state->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        Grid->setItem(r, colState, state);
        auto *mac = new QTableWidgetItem;
        mac->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        Grid->setItem(r, colMac, mac);
        // Comes after all cells of the row are set, because ShowRow uses the items without a null
        // test.
        ShowRow(r);
    }
    FInterEdit = false;
    Grid->setColumnWidth(colIP, 120);
    Grid->resizeColumnToContents(colEnabled);
    Grid->setColumnWidth(colModel, 160);
    Grid->setColumnWidth(colName, 160);
    Grid->setColumnWidth(colState, 60);
}

void TDM_TopDeviceConfigForm::ShowRow(int r)
{
    const TNodeRow &row = FRows[size_t(r)];
    // The old value is put back at the end instead of false: ShowRows calls this with the flag
    // already up and needs it to stay up for the rows that follow.
    const bool wasInter = FInterEdit;
    FInterEdit = true;
    Grid->item(r, colEnabled)->setCheckState(row.Item.FEnabled ? Qt::Checked : Qt::Unchecked);
    if (auto *combo = qobject_cast<QComboBox *>(Grid->cellWidget(r, colModel))) {
        int index = combo->findData(row.Item.FModelID);
        if (index < 0 && !row.Item.FModelID.isEmpty()) {
            // A stored model of another series still shows by its name.
            combo->addItem(row.Item.FModelName.isEmpty() ? row.Item.FModelID : row.Item.FModelName,
                           row.Item.FModelID);
            index = combo->count() - 1;
        }
        // An ID that was not found gives -1, which becomes the blank entry at 0.
        combo->setCurrentIndex(qMax(0, index));
        combo->setEnabled(ModelEditable(r));
    }
    Grid->item(r, colName)->setText(row.Item.FDeviceName);
    QTableWidgetItem *state = Grid->item(r, colState);
    // Any state other than none and OK shows the error image.
    state->setIcon(row.State == kStateNone ? QIcon()
                                           : FStateImages[row.State == kStateOK ? kStateOK : kStateError]);
    state->setData(Qt::UserRole, row.State);
    Grid->item(r, colMac)->setText(row.Mac);
    FInterEdit = wasInter;
}

int TDM_TopDeviceConfigForm::RowOf(const QString &ip) const
{
    for (int r = 0; r < int(FRows.size()); ++r)
        if (FRows[size_t(r)].Item.FIP == ip)
            return r;
    return -1;
}

bool TDM_TopDeviceConfigForm::ModelEditable(int row) const
{
    const TNodeRow &r = FRows.at(size_t(row));
    // Both conditions must hold: octet 240 without sub-devices can change its model, while 241, or
    // a node that has sub-devices, cannot.
    return GetIPLastOctet(r.Item.FIP) <= kLastDoorStationOctet && r.SubDevices == 0;
}

// Compares just the three fields that can be edited here, so an edit that was taken back is not
// written. A model filled in by a scan counts as a change as well.
bool TDM_TopDeviceConfigForm::RowChanged(int row) const
{
    const TNodeRow &r = FRows.at(size_t(row));
    return r.Item.FEnabled != r.Loaded.FEnabled || r.Item.FModelID != r.Loaded.FModelID ||
           r.Item.FDeviceName != r.Loaded.FDeviceName;
}

void TDM_TopDeviceConfigForm::SetEnabled(int row, bool enabled)
{
    FRows.at(size_t(row)).Item.FEnabled = enabled;
    // Brings the tick into step when the call came from Btn_SelectClick and not from the cell.
    ShowRow(row);
}

void TDM_TopDeviceConfigForm::SetModel(int row, const QString &modelID)
{
    TDeviceItem &d = FRows.at(size_t(row)).Item;
    if (!ModelEditable(row)) {
        // The combo box already shows the refused choice; redrawing returns it to the row's model.
        ShowRow(row);
        return;
    }
    // The PC and guard-unit models belong to their own address range.
    d.FModelID = modelID == kModelPC || modelID == kModelGL ? QString() : modelID;
    ShowRow(row);
}

// The row is not redrawn, so the cell may keep blanks around the name while FRows holds it
// trimmed. ReadNames trims in the same way.
void TDM_TopDeviceConfigForm::SetName(int row, const QString &name)
{
    FRows.at(size_t(row)).Item.FDeviceName = name.trimmed();
}

// Brings the names in FRows level with the grid before a check or save. Taking the focus away
// makes the view write the open editor's text into its cell; without that, a name still being
// typed would be left out.
void TDM_TopDeviceConfigForm::ReadNames()
{
    // An edit in progress is committed first.
    if (QWidget *editor = Grid->focusWidget(); editor && editor != Grid)
        Grid->setFocus();
    for (int r = 0; r < int(FRows.size()) && r < Grid->rowCount(); ++r)
        FRows[size_t(r)].Item.FDeviceName = Grid->item(r, colName)->text().trimmed();
}

// Takes one result of the scan; an address without a row is dropped. The reported model only fills
// a blank and does not replace one already set. Nothing is written here, so a model filled in this
// way waits for the next save.
void TDM_TopDeviceConfigForm::UpdateDevStatu(const QString &ip, const QString &mac, const QString &model,
                                             int stateIndex)
{
    const int r = RowOf(ip);
    if (r < 0)
        return;
    TNodeRow &row = FRows[size_t(r)];
    row.Mac = mac;
    row.State = stateIndex == kStateOK ? kStateOK : kStateError;
    if (row.Item.FModelID.isEmpty() && !model.isEmpty())
        row.Item.FModelID = DMBiz().GetModelIDByName(model, 0);
    ShowRow(r);
}

void TDM_TopDeviceConfigForm::Btn_SelectClick(bool enabled)
{
    // Row numbers are collected before the first SetEnabled, so the selection is not being walked
    // while rows are redrawn.
    QSet<int> rows;
    for (const QModelIndex &index : Grid->selectionModel()->selectedRows())
        rows.insert(index.row());
    for (int r : rows)
        SetEnabled(r, enabled);
}

// Stops at the first enabled row without a model or name, moves the cursor to the cell in question
// and aborts; if both are missing, the model is asked for first. Disabled rows are not tested and
// may be saved without a model.
void TDM_TopDeviceConfigForm::CheckInput()
{
    ReadNames();
    for (int r = 0; r < int(FRows.size()); ++r) {
        const TDeviceItem &d = FRows[size_t(r)].Item;
        if (!d.FEnabled)
            continue;
        if (d.FModelID.isEmpty() || d.FDeviceName.isEmpty()) {
            Grid->setCurrentCell(r, d.FModelID.isEmpty() ? colModel : colName);
            ShowErrorAndAbort(d.FModelID.isEmpty() ? APP_DM_Tip_SelectModel : APP_DM_Tip_InputDeviceName);
        }
    }
}

void TDM_TopDeviceConfigForm::SaveNodes()
{
    // Only what the installer changed here is written: a row left alone
    // may hold another PC's change that this window never read.
    std::vector<TDM_BizObject::TTopDeviceWrite> writes;
    // Holds the grid row of each entry in writes, as skipped rows make the numbering differ. With
    // changes in rows 4 and 9 only, writes[1] belongs to row 9.
    std::vector<int> rows;
    for (int r = 0; r < int(FRows.size()); ++r) {
        if (!RowChanged(r))
            continue;
        const TNodeRow &row = FRows[size_t(r)];
        // A copy is prepared for the save, so a refused save leaves the row itself as the
        // installer typed it.
        TDM_BizObject::TTopDeviceWrite w{row.Item, row.Version, row.Stored};
        // Only a disabled row arrives here without a name, since both callers run CheckInput
        // first.
        if (w.Item.FDeviceName.isEmpty())
            w.Item.FDeviceName = IntToStrZero(GetIPLastOctet(w.Item.FIP), 3);
        w.Item.FDevIndex = r + 1;
        w.Item.FDevLevel = 0;
        writes.push_back(std::move(w));
        rows.push_back(r);
    }
    // An empty answer means success. Otherwise it lists the addresses changed elsewhere; those
    // rows are read again before the message, and the abort keeps the caller from going on to
    // accept or to the scan.
    const QStringList changed = DMBiz().SaveTopDeviceChanges(writes);
    if (!changed.isEmpty()) {
        ShowStoredRows(changed);
        ShowErrorAndAbort(DB_DataModifyedByOtherProgram + QStringLiteral(": ") +
                          changed.join(QStringLiteral(", ")));
    }
    for (size_t i = 0; i < writes.size(); ++i) {
        TNodeRow &row = FRows[size_t(rows[i])];
        // Making Loaded equal to Item ends the changed state. Version and Stored come back from
        // writes, so another save from this window, as after a scan, starts from what this one
        // left.
        row.Item = row.Loaded = writes[i].Item;
        row.Version = writes[i].Version;
        row.Stored = writes[i].Stored;
        ShowRow(rows[i]);
    }
}

void TDM_TopDeviceConfigForm::Btn_SaveClick()
{
    TWaitCursor wait;
    // CheckInput and SaveNodes can both leave by abort. Then accept is not reached, and the window
    // stays open with its input.
    CheckInput();
    SaveNodes();
    accept();
}

void TDM_TopDeviceConfigForm::Btn_NetScanCheckClick()
{
    // The input is saved before the scan, and that save stays in force even if the window is
    // cancelled afterwards.
    CheckInput();
    {
        TWaitCursor wait;
        SaveNodes();
    }
    // Old results are cleared, so a mark seen after the scan comes from this scan and not an
    // earlier one.
    for (int r = 0; r < int(FRows.size()); ++r) {
        FRows[size_t(r)].State = kStateNone;
        FRows[size_t(r)].Mac.clear();
        ShowRow(r);
    }
    TDM_TopDeviceSearchForm scan(this);
    // Octet 1 belongs to no row, as the grid begins at 2.
    scan.ConfigIP = FSaveIPSeg + QStringLiteral(".1");
    // The callback uses this form, which outlives the local scan window as long as ExecScan
    // returns only after that window has finished.
    scan.DeviceFound = [this](const QString &ip, const QString &mac, const QString &model, int image) {
        UpdateDevStatu(ip, mac, model,
                       image == TDM_TopDeviceSearchForm::kImageNormal ? kStateOK : kStateError);
    };
    // A node that did not answer keeps no state: the PC consoles never
    // answer the search, and an empty state is what the scan found there.
    ExecScan(scan);
}
