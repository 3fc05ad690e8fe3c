/*
 * Edits the devices stored below one parent device in a grid and writes each posted or deleted row
 * to the device table at once. LoadMembers must run first: it sets the parent, the model list and
 * the query parameters that the other steps read. The dataset's events then drive the work: NewRow
 * fills a fresh row, CheckRow may refuse it, and Store writes it in a transaction. The monitor and
 * other-device forms reuse this path with their own group type and stricter checks. Batch add
 * collects a range of addresses in a dialog and sends them one by one down the same path, so typed
 * and generated rows obey the same rules.
 */
#include "dmlisteditors.h"

#include "appmessage.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmservices.h"
#include "eabort.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "tipforms.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kDeviceID = QStringLiteral("DeviceID");
const QString kDevAddr = QStringLiteral("DevAddr");
const QString kDeviceNo = QStringLiteral("DeviceNo");
const QString kDeviceName = QStringLiteral("DeviceName");
const QString kModelID = QStringLiteral("ModelID");
const QString kDevType = QStringLiteral("DevType");

// The model column's editor: a choice of the model names (the grid's model
// stores the key of the chosen name).
class TModelChoiceDelegate : public QStyledItemDelegate {
public:
    TModelChoiceDelegate(const TDMModelList &models, QObject *parent)
        : QStyledItemDelegate(parent), FModels(models)
    {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *combo = new QComboBox(parent);
        for (const auto &m : FModels)
            combo->addItem(m.second, m.first);
        return combo;
    }
    // A shown text that matches no listed model gives index -1 and leaves the combo without a
    // choice. setModelData then writes nothing, so opening and closing the editor on such a row
    // keeps its stored model.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        combo->setCurrentIndex(combo->findText(index.data(Qt::DisplayRole).toString()));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        if (combo->currentIndex() >= 0)
            model->setData(index, combo->currentText(), Qt::EditRole);
    }

private:
    // Held by reference to the form's own list: the delegate is made in the form's constructor,
    // before LoadMembers fills the list, and a copy taken then would leave the combo empty. The
    // list must live as long as editors can be opened.
    const TDMModelList &FModels;
};

// Closes the progress window however the batch ends.
struct TProgressTipScope {
    ~TProgressTipScope() { HideProgressTip(); }
};

// Accepts the ASCII digits 0 to 9 only, not the other Unicode digits that QChar::isDigit would
// take. Empty text is no number and gives false.
bool AllDigits(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !s.isEmpty();
}

}  // namespace

// ---- the list editor ---------------------------------------------------------------

TDM_DeviceListConfigForm::TDM_DeviceListConfigForm(QWidget *owner, const QString &groupType)
    : TBaseDBListForm(owner, &DMBiz().DB()), FGroupType(groupType)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    GB_Building = NewBuildingBox(BKPanel, Label_Device);
    // The cast is unchecked, so the base class must already have given BKPanel a QVBoxLayout when
    // this line runs.
    static_cast<QVBoxLayout *>(BKPanel->layout())->insertWidget(0, GB_Building);

    // The members as the view shows them, written back to the device table
    // by their key.
    MQuery->SQL = QStringLiteral("SELECT * FROM View_DM_Device WHERE ParentID = ? AND GType = ? "
                                 "ORDER BY COALESCE(DevAddr, ''), DeviceID");
    MQuery->ApplyType = TMyDatasetApplyType::atView;
    MQuery->BaseTable = QStringLiteral("DM_Device");
    MQuery->KeyFieldName = kDeviceID;
    MQuery->AfterOpen = [this](TMyADODataSet &) { SetUpFields(); };
    MQuery->OnNewRecord = [this](TMyADODataSet &) { NewRow(); };
    MQuery->BeforePost = [this](TMyADODataSet &) { CheckRow(); };
    MQuery->AfterPost = [this](TMyADODataSet &) { Store(); };
    // The key is kept here because the row is gone by the time AfterDelete calls Store, which
    // needs it to delete the devices below.
    MQuery->BeforeDelete = [this](TMyADODataSet &ds) { FDeletedID = ds.FieldByName(kDeviceID)->AsString(); };
    MQuery->AfterDelete = [this](TMyADODataSet &) { Store(); };
    MGridModel->SetColumns({kDevAddr, kModelID, kDeviceName});
    MGrid->setItemDelegateForColumn(1, new TModelChoiceDelegate(FModels, MGrid));
    MGrid->horizontalHeader()->setStretchLastSection(true);
    MGrid->verticalHeader()->hide();
    resize(720, 480);
    ApplyLanguage();
}

void TDM_DeviceListConfigForm::ApplyLanguage()
{
    TBaseDBListForm::ApplyLanguage();
    GB_Building->setTitle(APP_DM_Label_BuildingInfo);
    // While the query is closed there are no fields to relabel; AfterOpen does it later. On an
    // open query the labels are set anew and the grid reloaded to show them.
    if (MQuery->Active()) {
        SetUpFields();
        MGridModel->Reload();
    }
}

TField *TDM_DeviceListConfigForm::Field(const QString &name) const
{
    return MQuery->FieldByName(name);
}

// Trims, so a field holding only blanks counts as empty, and compares equal to the trimmed row
// values in UsedByOtherRow.
QString TDM_DeviceListConfigForm::Text(const QString &field) const
{
    return Field(field)->AsString().trimmed();
}

// Runs after every opening of the query and again on a language change, so it must be repeatable;
// that is why the model list is cleared before it is filled. Each entry is a "key=name" pair,
// through which the grid shows the name while the field holds the key.
void TDM_DeviceListConfigForm::SetUpFields()
{
    Field(kDevAddr)->DisplayLabel = APP_DM_Label_DeviceAddr;
    Field(kModelID)->DisplayLabel = APP_DM_Label_Model;
    Field(kDeviceName)->DisplayLabel = APP_DM_Label_DeviceName;
    Field(kDevAddr)->Size = 10;
    Field(kDeviceName)->Size = 50;
    if (auto *model = dynamic_cast<TMyStringField *>(Field(kModelID))) {
        model->DisplayValues.clear();
        for (const auto &m : FModels)
            model->DisplayValues << m.first + QLatin1Char('=') + m.second;
    }
}

// The models and parameters have to be in place before Init: opening the query runs SetUpFields,
// which builds its pairs from FModels. The two parameters follow the order of the question marks
// in the SQL, ParentID and then GType.
void TDM_DeviceListConfigForm::LoadMembers(const TDeviceItem &parent, const QString &modelGroup)
{
    FParent = parent;
    Label_Device->setText(parent.GetDeviceIPName());
    FModels = LoadMemberModels(parent.FModelID, modelGroup);
    MQuery->Params = {parent.FDeviceID, FGroupType};
    Init();
    MGrid->setColumnWidth(0, 110);
    MGrid->setColumnWidth(1, 180);
}

// Fills what the grid has no column for. ParentID and GType must equal the query's two parameters,
// or the stored row would be missing from this list at its next opening. The level is one below
// the parent's, so a parent at level 1 gives members at level 2.
void TDM_DeviceListConfigForm::NewRow()
{
    Field(QStringLiteral("ParentID"))->SetAsString(FParent.FDeviceID);
    Field(QStringLiteral("IP"))->SetAsString(FParent.FIP);
    Field(QStringLiteral("IntIP"))->SetAsInteger(FParent.FIntIP);
    Field(QStringLiteral("Online"))->SetAsInteger(0);
    Field(QStringLiteral("Enabled"))->SetAsBoolean(true);
    Field(QStringLiteral("DevLevel"))->SetAsInteger(FParent.FDevLevel + 1);
    Field(QStringLiteral("GType"))->SetAsString(FGroupType);
    Field(QStringLiteral("IsExtendIM"))->SetAsBoolean(false);
    Field(QStringLiteral("ExtendIMCount"))->SetAsInteger(0);
    Field(QStringLiteral("DevIndex"))->SetAsInteger(MQuery->RecordCount());
    // With this flag the first model is preset, so a row added without touching the model column
    // still passes the model check; without it the installer has to choose.
    if (FNewRowTakesModel && !FModels.isEmpty())
        Field(kModelID)->SetAsString(FModels.first().first);
}

// Looks through the rows loaded in this list, not the whole device table. With sameAs given, only
// rows that share the current row's value in that field are compared. Pass value already trimmed.
// An empty value matches other empty ones, so a caller that allows blanks has to test for them
// first, as CheckNoAndName does for the number.
bool TDM_DeviceListConfigForm::UsedByOtherRow(const QString &field, const QString &value,
                                              const QString &sameAs) const
{
    const int f = Field(field)->Index();
    const int same = sameAs.isEmpty() ? -1 : Field(sameAs)->Index();
    const QString sameValue = sameAs.isEmpty() ? QString() : Text(sameAs);
    for (int row = 0; row < MQuery->RecordCount(); ++row) {
        // RecNo counts from 1 and row from 0: with the third record current, RecNo is 3 and row 2
        // is skipped. Without this a row would be found to clash with itself.
        if (row == MQuery->RecNo() - 1)
            continue;
        if (same >= 0 && MQuery->RowValue(row, same).toString().trimmed() != sameValue)
            continue;
        if (MQuery->RowValue(row, f).toString().trimmed() == value)
            return true;
    }
    return false;
}

void TDM_DeviceListConfigForm::CheckRow()
{
    if (Text(kModelID).isEmpty())
        ShowErrorAndAbort(APP_DM_Tip_SelectModel);
}

// Numbers and names have to be unique among the members of this parent. The comparison is exact
// and case-sensitive, so "Door" and "door" are two names.
void TDM_DeviceListConfigForm::CheckNoAndName()
{
    if (Text(kDeviceName).isEmpty())
        ShowErrorAndAbort(APP_DM_Tip_InputDeviceName);
    // The grid has no number column: rows typed there have none, and no
    // number is no number in use.
    const QString no = Text(kDeviceNo);
    if (!no.isEmpty() && UsedByOtherRow(kDeviceNo, no))
        ShowErrorAndAbort(APP_DM_Tip_DevNoExist);
    if (UsedByOtherRow(kDeviceName, Text(kDeviceName)))
        ShowErrorAndAbort(APP_DM_Tip_DevNameExist);
}

// Runs after posts as well as deletions. The row change and the removal of the devices below it
// share one transaction, so both take effect with the single commit. FDeletedID is filled in
// BeforeDelete alone, and clearing it after the commit keeps the next post from deleting below the
// same key again.
void TDM_DeviceListConfigForm::Store()
{
    TDbTransaction trans(*MQuery->Connection());
    MQuery->ApplyUpdates();
    // A monitor's extension monitors go with it.
    if (!FDeletedID.isEmpty())
        DMBiz().DeleteSubDevice(FDeletedID);
    trans.Commit();
    FDeletedID.clear();
}

// ---- the monitors of an M7 controller --------------------------------------------

TDM_MonitorConfigForm::TDM_MonitorConfigForm(QWidget *owner)
    : TDM_DeviceListConfigForm(owner, QStringLiteral("M"))
{
    setObjectName(QStringLiteral("DM_MonitorConfigForm"));
    setWindowTitle(APP_DM_Caption_MonitorConfig);
    FNewRowTakesModel = true;
    Btn_BatchAdd = AddButton(QStringLiteral("Btn_BatchAdd"), QStringLiteral("Batch Add"));
    Connect(Btn_BatchAdd, &QPushButton::clicked, this, [this] { Btn_BatchAddClick(); });
    UpdateButtons();
}

void TDM_MonitorConfigForm::LoadFDs(const TDeviceItem &controller)
{
    LoadMembers(controller, QStringLiteral("M"));
}

void TDM_MonitorConfigForm::SetUpFields()
{
    TDM_DeviceListConfigForm::SetUpFields();
    // The address is refused as it is typed.
    Field(kDevAddr)->BeforeAssignValue = [](TField *, QVariant &value) {
        // Trimmed in place through the reference, so the check sees the text without outer blanks
        // and the field receives it that way.
        value = value.toString().trimmed();
        AbortIfRefused(TDM_BizObject::CheckIMAddress(value.toString()));
    };
}

void TDM_MonitorConfigForm::UpdateButtons()
{
    TDM_DeviceListConfigForm::UpdateButtons();
    // The method can be called before the constructor has made the button, hence the null test.
    // Afterwards the button follows Btn_Add, because AddMonitors creates its rows through
    // Btn_AddClick.
    if (Btn_BatchAdd)
        Btn_BatchAdd->setEnabled(Btn_Add->isEnabled());
}

void TDM_MonitorConfigForm::CheckRow()
{
    TDM_DeviceListConfigForm::CheckRow();
    const QString addr = Text(kDevAddr);
    // Repeated although the field checks its input, because a row whose address was never entered
    // has not been through that check.
    AbortIfRefused(TDM_BizObject::CheckIMAddress(addr));
    // An extension monitor of another monitor of the controller has an
    // address of this controller too.
    if (UsedByOtherRow(kDevAddr, addr) ||
        DMBiz().CheckExtendIMAddrExist(FParent.FDeviceID, Text(kDeviceID), addr))
        ShowErrorAndAbort(APP_DM_Tip_DevAddrExist);
    CheckNoAndName();
    // Set last, when nothing can refuse the row any more, and still before the post, so it is
    // stored together with the address it copies.
    Field(QStringLiteral("UnifyAddr"))->SetAsString(addr);
}

void TDM_MonitorConfigForm::Btn_BatchAddClick()
{
    // A disabled button sends no clicks; the test covers direct calls of this method.
    if (!Btn_BatchAdd->isEnabled())
        return;
    TDM_BatchAddMonitorForm form(this);
    form.Init(FModels);
    if (ExecDialog(form) != QDialog::Accepted)
        return;
    AddMonitors(form.Addresses(), form.ModelID());
}

// Each address is posted by itself, so it passes CheckRow and is committed by Store before the
// next one starts. If the second of three is refused, the exception ends the loop: the first stays
// stored and the third is not tried.
void TDM_MonitorConfigForm::AddMonitors(const QStringList &addresses, const QString &modelID)
{
    TProgressTipScope tip;
    TDisabledControls frozen(*MQuery);
    for (int i = 0; i < addresses.size(); ++i) {
        const QString &addr = addresses[i];
        ShowProgressTip(addr, i + 1, int(addresses.size()));
        // Addresses already in the list are passed over, so a range may overlap existing monitors
        // and can be run again to fill gaps. They still count in the progress shown.
        if (MQuery->Locate(kDevAddr, {addr}))
            continue;
        Btn_AddClick();
        Field(kDevAddr)->SetAsString(addr);
        Field(kDeviceNo)->SetAsString(addr);
        // Derived from the parent to keep names distinct within the list: controller "Hall" and
        // address 0105 give "Hall-0105".
        Field(kDeviceName)->SetAsString(FParent.FDeviceName + QLatin1Char('-') + addr);
        // Replaces the first model that NewRow has preset with the one chosen in the dialog.
        Field(kModelID)->SetAsString(modelID);
        MQuery->Post();
    }
    frozen.Enable();
}

// ---- batch add ---------------------------------------------------------------------

TDM_BatchAddMonitorForm::TDM_BatchAddMonitorForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("DM_BatchAddMonitorForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *outer = new QVBoxLayout(BKPanel);
    outer->setContentsMargins(12, 12, 12, 12);
    GB_Address = new QGroupBox(BKPanel);
    GB_Address->setObjectName(QStringLiteral("GB_Address"));
    auto *grid = new QGridLayout(GB_Address);
    grid->setHorizontalSpacing(10);
    // The maximum lengths given below equal the exact lengths that Btn_OKClick demands: four
    // digits for a row address, two for a floor or room. Change them together.
    auto edit = [this](const char *name, int length) {
        auto *e = new QLineEdit(GB_Address);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(length);
        e->setMinimumWidth(80);
        return e;
    };
    auto label = [this](QLineEdit *buddy) {
        auto *l = new QLabel(GB_Address);
        l->setBuddy(buddy);
        return l;
    };
    RB_RowAddr = new QRadioButton(GB_Address);
    RB_RowAddr->setObjectName(QStringLiteral("RB_RowAddr"));
    RB_MatrixAddr = new QRadioButton(GB_Address);
    RB_MatrixAddr->setObjectName(QStringLiteral("RB_MatrixAddr"));
    Edit_From = edit("Edit_From", 4);
    Edit_To = edit("Edit_To", 4);
    Edit_FloorFrom = edit("Edit_FloorFrom", 2);
    Edit_FloorTo = edit("Edit_FloorTo", 2);
    Edit_RoomFrom = edit("Edit_RoomFrom", 2);
    Edit_RoomTo = edit("Edit_RoomTo", 2);
    FLabelFrom = label(Edit_From);
    FLabelTo = label(Edit_To);
    FLabelFloorFrom = label(Edit_FloorFrom);
    FLabelFloorTo = label(Edit_FloorTo);
    FLabelRoomFrom = label(Edit_RoomFrom);
    FLabelRoomTo = label(Edit_RoomTo);
    grid->addWidget(RB_RowAddr, 0, 0, 1, 4);
    grid->addWidget(FLabelFrom, 1, 0);
    grid->addWidget(Edit_From, 1, 1);
    grid->addWidget(FLabelTo, 1, 2);
    grid->addWidget(Edit_To, 1, 3);
    grid->addWidget(RB_MatrixAddr, 2, 0, 1, 4);
    grid->addWidget(FLabelFloorFrom, 3, 0);
    grid->addWidget(Edit_FloorFrom, 3, 1);
    grid->addWidget(FLabelFloorTo, 3, 2);
    grid->addWidget(Edit_FloorTo, 3, 3);
    grid->addWidget(FLabelRoomFrom, 4, 0);
    grid->addWidget(Edit_RoomFrom, 4, 1);
    grid->addWidget(FLabelRoomTo, 4, 2);
    grid->addWidget(Edit_RoomTo, 4, 3);
    Edit_Model = new QComboBox(GB_Address);
    Edit_Model->setObjectName(QStringLiteral("Edit_Model"));
    FLabelModel = new QLabel(GB_Address);
    FLabelModel->setBuddy(Edit_Model);
    grid->addWidget(FLabelModel, 5, 0);
    grid->addWidget(Edit_Model, 5, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    outer->addWidget(GB_Address);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Btn_OK = new QPushButton(BKPanel);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    for (QPushButton *b : {Btn_OK, Btn_Cancel}) {
        // Qt makes buttons in a dialog auto-default, so Enter in an edit field would press one of
        // them; this turns that off.
        b->setAutoDefault(false);
        b->setMinimumSize(81, 28);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);
    // One connection is enough: the two radio buttons exclude each other, so choosing either one
    // toggles this one.
    Connect(RB_RowAddr, &QRadioButton::toggled, this, [this] { ModeChanged(); });
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    RB_MatrixAddr->setChecked(true);
    // Needed despite the signal: RB_RowAddr was unchecked already, so checking the other button
    // does not toggle it and the edits would all stay enabled.
    ModeChanged();
    ApplyLanguage();
    resize(400, 300);
}

void TDM_BatchAddMonitorForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DM_Caption_BatchAddMonitor);
    GB_Address->setTitle(APP_DM_Label_AddressAndModel);
    RB_RowAddr->setText(APP_DM_Label_RowAddr);
    RB_MatrixAddr->setText(APP_DM_Label_MatrixAddr);
    FLabelFrom->setText(APP_DM_Label_From);
    FLabelTo->setText(APP_DM_Label_To);
    FLabelFloorFrom->setText(APP_DM_Label_FloorFrom);
    FLabelFloorTo->setText(APP_DM_Label_To);
    FLabelRoomFrom->setText(APP_DM_Label_RoomFrom);
    FLabelRoomTo->setText(APP_DM_Label_To);
    FLabelModel->setText(APP_DM_Label_Model);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

void TDM_BatchAddMonitorForm::Init(const TDMModelList &models)
{
    Edit_Model->clear();
    for (const auto &m : models)
        Edit_Model->addItem(m.second, m.first);
    // A single model is chosen at once. With several, or none, nothing is selected, and
    // Btn_OKClick refuses until there is a choice.
    Edit_Model->setCurrentIndex(models.size() == 1 ? 0 : -1);
}

void TDM_BatchAddMonitorForm::ModeChanged()
{
    const bool row = RB_RowAddr->isChecked();
    for (QWidget *w : {Edit_From, Edit_To})
        w->setEnabled(row);
    for (QWidget *w : {Edit_FloorFrom, Edit_FloorTo, Edit_RoomFrom, Edit_RoomTo})
        w->setEnabled(!row);
}

namespace {

// Filled by position in RowTexts, FloorTexts and RoomTexts. All members have the same type, so
// reordering them here without those lists would compile and show the wrong messages.
struct TRangeTexts {
    const QString &InputFrom, &InputTo, &FromLen, &ToLen, &Range, &FromInvalid, &ToInvalid;
};

// A From-To pair of digit texts of the given length; the number of values.
int CheckRange(const QString &from, const QString &to, int length, const TRangeTexts &t)
{
    if (from.isEmpty())
        ShowErrorAndAbort(t.InputFrom);
    if (to.isEmpty())
        ShowErrorAndAbort(t.InputTo);
    if (from.size() != length)
        ShowErrorAndAbort(t.FromLen);
    if (to.size() != length)
        ShowErrorAndAbort(t.ToLen);
    // Compares as text, which for digit strings of equal length gives the numeric order; the
    // length checks must therefore come first. Digits are tested only afterwards, so "0x00" to
    // "0100" is reported as a wrong range, not as an invalid number.
    if (to < from)
        ShowErrorAndAbort(t.Range);
    if (!AllDigits(from))
        ShowErrorAndAbort(t.FromInvalid);
    if (!AllDigits(to))
        ShowErrorAndAbort(t.ToInvalid);
    // Both ends count: "0101" to "0120" gives 120 - 101 + 1 = 20. With at most four digits the
    // result cannot overflow.
    return to.toInt() - from.toInt() + 1;
}

const TRangeTexts &RowTexts()
{
    static const TRangeTexts t{APP_DM_Tip_InputRowFrom,  APP_DM_Tip_InputRowTo,   APP_DM_Tip_RowFromLenError,
                               APP_DM_Tip_RowToLenError, APP_DM_Tip_RowRangError, APP_DM_Tip_RowFromInvalid,
                               APP_DM_Tip_RowToInvalid};
    return t;
}

const TRangeTexts &FloorTexts()
{
    static const TRangeTexts t{APP_DM_Tip_InputFloorFrom,    APP_DM_Tip_InputFloorTo,
                               APP_DM_Tip_FloorFromLenError, APP_DM_Tip_FloorToLenError,
                               APP_DM_Tip_FloorRangError,    APP_DM_Tip_FloorFromInvalid,
                               APP_DM_Tip_FloorToInvalid};
    return t;
}

const TRangeTexts &RoomTexts()
{
    static const TRangeTexts t{APP_DM_Tip_InputRoomFrom,    APP_DM_Tip_InputRoomTo,
                               APP_DM_Tip_RoomFromLenError, APP_DM_Tip_RoomToLenError,
                               APP_DM_Tip_RoomRangError,    APP_DM_Tip_RoomFromInvalid,
                               APP_DM_Tip_RoomToInvalid};
    return t;
}

// More monitors than this at once are added only after a confirmation.
constexpr int kConfirmAbove = 50;

}  // namespace

// Checks only the fields of the chosen mode; text left in the disabled ones is ignored. Every
// refusal leaves by an exception before accept, so the dialog stays open with the input kept.
void TDM_BatchAddMonitorForm::Btn_OKClick()
{
    int count = 0;
    if (RB_RowAddr->isChecked()) {
        count = CheckRange(Edit_From->text().trimmed(), Edit_To->text().trimmed(), 4, RowTexts());
    } else {
        const int floors =
            CheckRange(Edit_FloorFrom->text().trimmed(), Edit_FloorTo->text().trimmed(), 2, FloorTexts());
        const int rooms =
            CheckRange(Edit_RoomFrom->text().trimmed(), Edit_RoomTo->text().trimmed(), 2, RoomTexts());
        count = floors * rooms;
    }
    // Floors 01 to 05 with rooms 01 to 10 make 50 and pass without a question; rooms 01 to 11 make
    // 55 and ask.
    if (count > kConfirmAbove &&
        !ShowConfirm(
            QString(APP_DM_Tip_ConfirmMonitorNum).replace(QStringLiteral("%d"), QString::number(count))))
        throw EAbort();
    if (ModelID().isEmpty())
        ShowErrorAndAbort(APP_DM_Tip_SelectModel);
    accept();
}

// Relies on the checks of Btn_OKClick, as toInt turns unreadable text into 0 without a word. Row
// mode counts straight through, so 0103 to 0204 yields 102 addresses. Matrix mode pairs each floor
// with each room: floors 01 to 02 and rooms 03 to 04 yield 0103, 0104, 0203 and 0204.
QStringList TDM_BatchAddMonitorForm::Addresses() const
{
    QStringList out;
    if (RB_RowAddr->isChecked()) {
        for (int a = Edit_From->text().trimmed().toInt(); a <= Edit_To->text().trimmed().toInt(); ++a)
            out << FourDigits(a);
        return out;
    }
    const int roomFrom = Edit_RoomFrom->text().trimmed().toInt(),
              roomTo = Edit_RoomTo->text().trimmed().toInt();
    for (int f = Edit_FloorFrom->text().trimmed().toInt(); f <= Edit_FloorTo->text().trimmed().toInt(); ++f)
        for (int r = roomFrom; r <= roomTo; ++r)
            out << TwoDigits(f) + TwoDigits(r);
    return out;
}

// Empty means no model is chosen, which Btn_OKClick tests for.
QString TDM_BatchAddMonitorForm::ModelID() const
{
    return Edit_Model->currentIndex() < 0 ? QString() : Edit_Model->currentData().toString();
}

// ---- other devices -----------------------------------------------------------------

TDM_OtherDeviceConfigForm::TDM_OtherDeviceConfigForm(QWidget *owner)
    : TDM_DeviceListConfigForm(owner, QStringLiteral("O"))
{
    setObjectName(QStringLiteral("DM_OtherDeviceConfigForm"));
    setWindowTitle(APP_DM_Caption_OtherDeviceConfig);
}

void TDM_OtherDeviceConfigForm::LoadDevice(const TDeviceItem &device)
{
    LoadMembers(device, QStringLiteral("O"));
}

void TDM_OtherDeviceConfigForm::CheckRow()
{
    TDM_DeviceListConfigForm::CheckRow();
    // Derived from the model on every post, so it follows a changed model. It must be set before
    // the address check, which compares only rows of the same DevType.
    Field(kDevType)->SetAsString(DMBiz().GetModelDevType(Text(kModelID)));
    // Two devices below the same parent may share an address as long as their types differ; within
    // one type it has to be unique.
    if (UsedByOtherRow(kDevAddr, Text(kDevAddr), kDevType))
        ShowErrorAndAbort(APP_DM_Tip_DevAddrExist);
    CheckNoAndName();
}
