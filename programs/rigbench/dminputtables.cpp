/*
 * Lets the user edit the input codes of devices in a grid and starts the writing of call tables.
 * Each form's Init ends in Reload, which runs the form's query through LoadRows and fills the
 * grid, so grid row r and FItems[r] are the same device. A typed code goes through CodeChanged,
 * which normalizes, checks and saves it, then shows what is stored. The base class owns this path;
 * the derived forms supply the query, the read-only cells, the code's field and the check.
 * Refusals leave through ShowErrorAndAbort, and the code after such a call counts on it not
 * returning.
 */
#include "dminputtables.h"

#include "gridcolumns.h"
#include "appmessage.h"
#include "dbconnection.h"
#include "dbdataset.h"
#include "devicemgr_strings.h"
#include "devicemgrlog.h"
#include "dmbiz.h"
#include "dmcalltabledownload.h"
#include "dmcalltablewriters.h"
#include "dmcmdsender.h"
#include "dmservices.h"
#include "eabort.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The code column's editor takes no more characters than the code has.
class TCodeDelegate : public QStyledItemDelegate {
public:
    // The limit is on length alone: 3 characters in the IP table, 8 in the other two. Which
    // characters are allowed is left to CheckCode, once the edit is committed.
    TCodeDelegate(int maxLength, QObject *parent) : QStyledItemDelegate(parent), FMaxLength(maxLength) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setMaxLength(FMaxLength);
        return editor;
    }

private:
    int FMaxLength;
};

// Copies the whole result into memory in the query's order. The grid depends on that order,
// because the row number is the only link between a cell and its device. No hits give an empty
// vector.
std::vector<TDeviceItem> ReadDevices(const QString &sql, const TSqlParams &params)
{
    std::vector<TDeviceItem> out;
    auto data = DMBiz().DB().OpenSQL(sql, params);
    for (data->First(); !data->Eof(); data->Next()) {
        TDeviceItem d;
        d.BuildFromDataSet(*data);
        out.push_back(std::move(d));
    }
    return out;
}

// GL and PC share one filter box and so one flag: true, false, true gives DS, GL, PC.
QStringList Kinds(bool ds, bool im, bool glpc)
{
    QStringList kinds;
    if (ds)
        kinds << QStringLiteral("DS");
    if (im)
        kinds << QStringLiteral("IM");
    if (glpc)
        kinds << QStringLiteral("GL") << QStringLiteral("PC");
    return kinds;
}

// "DevType IN (?, ?)" with the kinds as bound values; a condition that
// holds for no row when no kind is chosen.
QString KindCondition(const QStringList &kinds, TSqlParams &params)
{
    // This return adds nothing to params, so bound values and question marks still match in
    // number. Standard SQL has no empty IN list.
    if (kinds.isEmpty())
        return QStringLiteral("1 = 0");
    QStringList marks;
    // Each kind appends one value and one mark behind whatever params already holds, so the caller
    // must put this condition at the matching place in its SQL.
    for (const QString &k : kinds) {
        params << k;
        marks << QStringLiteral("?");
    }
    return QStringLiteral("DevType IN (%1)").arg(marks.join(QStringLiteral(", ")));
}

}  // namespace

// Returns only for a device that passed every test. The address is tested first, so the two
// DMSender checks run only for a device that has one.
void CheckCallTableDevice(const TDeviceItem &device)
{
    if (!DeviceHasIP(device))
        ShowErrorAndAbort(device.FDeviceName + QStringLiteral(": ") + APP_DM_tip_InvalidIP);
    QString error;
    {
        // The failure text is carried out of this block so that the wait cursor is gone before the
        // error box opens. Only EDMCheckError becomes a box here; other exceptions go on to the
        // caller.
        TWaitCursor wait;
        try {
            DMSender().CheckDevOnline(device);
            DMSender().CheckDevModel(device);
        } catch (const EDMCheckError &e) {
            error = e.Text();
        }
    }
    if (!error.isEmpty())
        ShowErrorAndAbort(error);
}

// The writer is a plain function pointer, so a lambda with captures cannot be passed. It signals
// failure by returning false, with the reason in its second argument; on success that text is
// ignored.
void WriteToOneDevice(const TDeviceItem &device, bool (*writer)(const TDeviceItem &, QString &),
                      const QString &successText)
{
    CheckCallTableDevice(device);
    QString message;
    bool ok = false;
    {
        TWaitCursor wait;
        ok = writer(device, message);
    }
    if (!ok)
        ShowErrorAndAbort(message);
    ShowInfo(successText);
}

// ---- the base ---------------------------------------------------------------------

TDM_BaseInputTableForm::TDM_BaseInputTableForm(const QStringList &columns, int codeLength, QWidget *owner)
    : TBaseForm(owner), FColumns(columns)
{
    // Builds what the forms share and leaves GB_Top empty for the derived constructor to fill.
    // Texts and rows are not set here, because virtual calls in a base constructor do not reach
    // the derived class: derived constructors call ApplyLanguage, and their Init calls Reload.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *outer = new QVBoxLayout(BKPanel);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(10);
    GB_Top = new QGroupBox(BKPanel);
    TopLayout = new QGridLayout(GB_Top);
    TopLayout->setHorizontalSpacing(12);
    outer->addWidget(GB_Top);
    Grid = new QTableWidget(0, int(columns.size()), BKPanel);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setStretchLastSection(true);
    // A view does not take ownership of its delegate, so Grid is made the parent that deletes it.
    Grid->setItemDelegateForColumn(CodeColumn(), new TCodeDelegate(codeLength, Grid));
    outer->addWidget(Grid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_WriteToDevice = new QPushButton(BKPanel);
    Btn_WriteToDevice->setObjectName(QStringLiteral("Btn_WriteToDevice"));
    // Enter can press an auto-default button of a dialog, and this one starts a write to devices.
    Btn_WriteToDevice->setAutoDefault(false);
    Btn_Close = new QPushButton(BKPanel);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    Btn_Close->setAutoDefault(false);
    buttons->addWidget(Btn_WriteToDevice);
    buttons->addWidget(Btn_Close);
    outer->addLayout(buttons);
    Connect(Grid, &QTableWidget::itemChanged, this, &TDM_BaseInputTableForm::CodeChanged);
    Connect(Btn_WriteToDevice, &QPushButton::clicked, this, [this] { Btn_WriteToDeviceClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::accept);
    resize(760, 480);
}

int TDM_BaseInputTableForm::CodeColumn() const
{
    return int(FColumns.size()) - 1;
}

void TDM_BaseInputTableForm::Reload()
{
    // Filling cells can emit itemChanged. While the flag is up CodeChanged ignores it; otherwise
    // loading would save codes that nobody typed.
    FInLoading = true;
    FItems = LoadRows();
    Grid->setHorizontalHeaderLabels(FColumns);
    Grid->setRowCount(int(FItems.size()));
    for (int r = 0; r < int(FItems.size()); ++r) {
        const QStringList cells = Cells(FItems[size_t(r)]);
        // Where Cells returns fewer entries than there are columns, value() gives an empty string
        // and the cell stays blank.
        for (int c = 0; c < CodeColumn(); ++c) {
            auto *item = new QTableWidgetItem(cells.value(c));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            Grid->setItem(r, c, item);
        }
        // This item keeps the default flags, which include editing.
        Grid->setItem(r, CodeColumn(), new QTableWidgetItem(Code(FItems[size_t(r)])));
    }
    FitGridColumns(Grid);
    FInLoading = false;
}

// Handles one finished edit. The new code goes into a copy, and the row in FItems is replaced only
// after SaveDevItemChanges has returned, so a refused code or a failed save leaves the old one in
// memory for the cell to fall back to.
void TDM_BaseInputTableForm::CodeChanged(QTableWidgetItem *item)
{
    if (FInLoading || !item || item->column() != CodeColumn())
        return;
    const int row = item->row();
    if (row < 0 || row >= int(FItems.size()))
        return;
    TDeviceItem &stored = FItems[size_t(row)];
    // An empty result skips the check and clears the code. The base Normalize turns " a1 " into
    // "A1" and blanks alone into nothing, which also clears; the common table keeps blanks, so a
    // single blank there goes to CheckCode.
    const QString code = item->text().isEmpty() ? QString() : Normalize(item->text());
    // Stays false when the lambda is left early, which is how a refusal is told from a save below.
    bool accepted = false;
    RunGuarded([&] {
        if (!code.isEmpty())
            CheckCode(stored, code);
        TDeviceItem edited = stored;
        SetCode(edited, code);
        DMBiz().SaveDevItemChanges(stored, edited);
        stored = edited;
        accepted = true;
        return true;
    });
    // The cell shows what is stored: the code as accepted, or the old one.
    FInLoading = true;
    item->setText(Code(stored));
    FInLoading = false;
    if (!accepted)
        qCInfo(lcDeviceMgr) << "input code refused for" << stored.FDeviceName;
}

// ---- IP input table ---------------------------------------------------------------

TDM_IPInputTableForm::TDM_IPInputTableForm(QWidget *owner)
    : TDM_BaseInputTableForm(
          {APP_DM_Label_IP, APP_DM_Label_Model, APP_DM_Label_DeviceName, APP_DM_Label_IPInput}, 3, owner)
{
    setObjectName(QStringLiteral("TDM_IPInputTableForm"));
    auto *caption = new QLabel(APP_DM_Label_ProjectName + QLatin1Char(':'), GB_Top);
    Label_ProjectName = new QLabel(GB_Top);
    Label_ProjectName->setTextFormat(Qt::PlainText);
    TopLayout->addWidget(caption, 0, 0);
    TopLayout->addWidget(Label_ProjectName, 0, 1);
    TopLayout->setColumnStretch(1, 1);
    ApplyLanguage();
}

void TDM_IPInputTableForm::ApplyLanguage()
{
    setWindowTitle(App_DM_Caption_IPCallTable);
    GB_Top->setTitle(APP_DM_Label_ProjectInfo);
    Btn_WriteToDevice->setText(APP_DM_Btn_WriteToAllDevice);
    Btn_Close->setText(APP_Btn_Close);
}

void TDM_IPInputTableForm::Init()
{
    Label_ProjectName->setText(DMBiz().GetProjectInfo().ProjectName);
    Reload();
}

std::vector<TDeviceItem> TDM_IPInputTableForm::LoadRows()
{
    // Level 0 keeps units below a top device out of the list. COALESCE sorts a missing DevAddr
    // like an empty one, and DeviceID settles ties, so the order is the same at each reload.
    return ReadDevices(QStringLiteral("SELECT * FROM View_DM_Device WHERE Enabled = 1 AND DevLevel = 0 "
                                      "ORDER BY IntIP, COALESCE(DevAddr, ''), DeviceID"),
                       {});
}

QStringList TDM_IPInputTableForm::Cells(const TDeviceItem &d) const
{
    return {d.FIP, d.FModelName, d.FDeviceName};
}

namespace {

// A code makes a call-table row that carries the device's IP; without an
// address there the row could not reach the devices.
void CheckRowIP(const TDeviceItem &d)
{
    if (!ParseIPv4(d.FIP))
        ShowErrorAndAbort(d.FDeviceName + QStringLiteral(": ") + APP_DM_tip_InvalidIP);
}

}  // namespace

// AbortIfRefused turns the answer of CheckIPInputStr into an abort, which ends the lambda in
// CodeChanged before anything is saved.
void TDM_IPInputTableForm::CheckCode(const TDeviceItem &d, const QString &code) const
{
    CheckRowIP(d);
    AbortIfRefused(DMBiz().CheckIPInputStr(d.FDeviceID, code));
}

void TDM_IPInputTableForm::Btn_WriteToDeviceClick()
{
    // The download form lives on the stack, so ExecDialog must not return before that window is
    // finished.
    TDM_DownloadIPTableForm download(this);
    ExecDialog(download);
}

// ---- common input table -----------------------------------------------------------

TDM_CommonInputTableForm::TDM_CommonInputTableForm(QWidget *owner)
    : TDM_BaseInputTableForm({APP_DM_Label_IP, APP_DM_Label_DeviceAddr, APP_DM_Label_Model,
                              APP_DM_Label_DeviceName, APP_DM_Label_CDSInput},
                             8, owner)
{
    setObjectName(QStringLiteral("TDM_CommonInputTableForm"));
    auto *building = new QLabel(APP_DM_Label_Building + QLatin1Char(':'), GB_Top);
    Edit_IPList = new QComboBox(GB_Top);
    Edit_IPList->setObjectName(QStringLiteral("Edit_IPList"));
    Edit_IPList->setMinimumWidth(260);
    Chk_DS = new QCheckBox(GB_Top);
    Chk_IM = new QCheckBox(GB_Top);
    Chk_GL = new QCheckBox(GB_Top);
    for (QCheckBox *c : {Chk_DS, Chk_IM, Chk_GL})
        c->setChecked(true);
    TopLayout->addWidget(building, 0, 0);
    TopLayout->addWidget(Edit_IPList, 0, 1);
    TopLayout->addWidget(Chk_DS, 0, 2);
    TopLayout->addWidget(Chk_IM, 0, 3);
    TopLayout->addWidget(Chk_GL, 0, 4);
    TopLayout->setColumnStretch(5, 1);
    for (QCheckBox *c : {Chk_DS, Chk_IM, Chk_GL})
        Connect(c, &QCheckBox::toggled, this, [this] { FilterChanged(); });
    Connect(Edit_IPList, &QComboBox::currentIndexChanged, this, [this] { FilterChanged(); });
    ApplyLanguage();
}

void TDM_CommonInputTableForm::ApplyLanguage()
{
    setWindowTitle(App_DM_Caption_CommonCallTable);
    GB_Top->setTitle(APP_DM_Label_Selection);
    Chk_DS->setText(APP_DM_Label_ShowDS);
    Chk_IM->setText(APP_DM_Label_ShowIM);
    Chk_GL->setText(APP_DM_Label_ShowGLAndPC);
    Btn_WriteToDevice->setText(APP_DM_Btn_WriteToAllDevice);
    Btn_Close->setText(APP_Btn_Close);
}

void TDM_CommonInputTableForm::Init(const TDeviceItem *device)
{
    {
        // Clearing, adding and selecting would each emit currentIndexChanged and reload the grid.
        // Blocked, they leave the loading to the FilterChanged call at the end.
        const QSignalBlocker block(Edit_IPList);
        Edit_IPList->clear();
        // LoadRows compares the item data "ALL", not the translated text; the other entries carry
        // their IP as data.
        Edit_IPList->addItem(APP_DM_Label_ALL, QStringLiteral("ALL"));
        const TDeviceNameList top = DMBiz().LoadTopDeviceToList(false);
        for (int i = 0; i < top.Count(); ++i) {
            const TDeviceItem &d = *top.Items(i);
            if (d.FDeviceType == dtIPC_DS || d.FDeviceType == dtIPC_CDS)
                Edit_IPList->addItem(d.GetDeviceIPName(), d.FIP);
        }
        Edit_IPList->setCurrentIndex(0);
        if (device) {
            int at = Edit_IPList->findData(device->FIP);
            if (at < 0) {
                Edit_IPList->addItem(device->GetDeviceIPName(), device->FIP);
                at = Edit_IPList->count() - 1;
            }
            Edit_IPList->setCurrentIndex(at);
            // The list is disabled before Chk_GL is unticked, because that can run FilterChanged,
            // which leaves the box's visibility alone once the list is disabled. DS and IM keep
            // their ticks and go on filtering while hidden.
            Edit_IPList->setEnabled(false);
            Chk_GL->setChecked(false);
            for (QCheckBox *c : {Chk_DS, Chk_IM, Chk_GL})
                c->hide();
        }
    }
    FilterChanged();
}

// Index 0 is the entry for all addresses and -1 means no selection; both leave Chk_GL visible.
void TDM_CommonInputTableForm::FilterChanged()
{
    // Guard units and PCs have IPs of their own: with one controller chosen
    // the box has nothing to show, its state stays in force.
    if (Edit_IPList->isEnabled())
        Chk_GL->setVisible(Edit_IPList->currentIndex() <= 0);
    Reload();
}

std::vector<TDeviceItem> TDM_CommonInputTableForm::LoadRows()
{
    // Values must be appended in the order of their marks: kinds first, then the IP. With DS and
    // IM ticked and one IP chosen, the condition ends in "DevType IN (?, ?) AND IP = ?" and params
    // holds DS, IM and that IP.
    TSqlParams params;
    const QString kinds =
        KindCondition(Kinds(Chk_DS->isChecked(), Chk_IM->isChecked(), Chk_GL->isChecked()), params);
    QString ip;
    const QString chosen = Edit_IPList->currentData().toString();
    if (!chosen.isEmpty() && chosen != QLatin1String("ALL")) {
        ip = QStringLiteral(" AND IP = ?");
        params << chosen;
    }
    // Takes top devices and the level below them. Sorting by IntIP, then DevLevel, puts a top
    // device ahead of the units that share its IP.
    return ReadDevices(
        QStringLiteral("SELECT * FROM View_DM_Device WHERE Enabled = 1 AND DevLevel < 2 AND %1%2 "
                       "ORDER BY IntIP, DevLevel, GType, DevType, COALESCE(DevAddr, ''), DeviceID")
            .arg(kinds, ip),
        params);
}

QStringList TDM_CommonInputTableForm::Cells(const TDeviceItem &d) const
{
    return {d.FIP, d.FDevAddr, d.FModelName, d.FDeviceName};
}

void TDM_CommonInputTableForm::CheckCode(const TDeviceItem &d, const QString &code) const
{
    CheckRowIP(d);
    AbortIfRefused(DMBiz().CheckCDSInput(d.FDeviceID, code));
}

void TDM_CommonInputTableForm::Btn_WriteToDeviceClick()
{
    TDM_DownloadCommonInputTableForm download(this);
    ExecDialog(download);
}

// ---- local input table ------------------------------------------------------------

TDM_LocalInputTableForm::TDM_LocalInputTableForm(QWidget *owner)
    : TDM_BaseInputTableForm({APP_DM_Label_IP, APP_DM_Label_DeviceAddr, APP_DM_Label_Model,
                              APP_DM_Label_DeviceName, APP_DM_Label_DSInput},
                             8, owner)
{
    setObjectName(QStringLiteral("TDM_LocalInputTableForm"));
    auto *building = new QLabel(APP_DM_Label_Building + QLatin1Char(':'), GB_Top);
    Label_Device = new QLabel(GB_Top);
    Label_Device->setTextFormat(Qt::PlainText);
    Chk_DS = new QCheckBox(GB_Top);
    Chk_IM = new QCheckBox(GB_Top);
    Chk_DS->setChecked(true);
    Chk_IM->setChecked(true);
    TopLayout->addWidget(building, 0, 0);
    TopLayout->addWidget(Label_Device, 0, 1);
    TopLayout->addWidget(Chk_DS, 0, 2);
    TopLayout->addWidget(Chk_IM, 0, 3);
    TopLayout->setColumnStretch(1, 1);
    // Connected after the initial ticks, so these start no query while FController is still empty.
    for (QCheckBox *c : {Chk_DS, Chk_IM})
        Connect(c, &QCheckBox::toggled, this, [this] { Reload(); });
    ApplyLanguage();
}

void TDM_LocalInputTableForm::ApplyLanguage()
{
    setWindowTitle(App_DM_Caption_LocalCallTableView);
    GB_Top->setTitle(APP_DM_Label_Selection);
    Chk_DS->setText(APP_DM_Label_ShowDS);
    Chk_IM->setText(APP_DM_Label_ShowIM);
    Btn_WriteToDevice->setText(APP_DM_Btn_WriteToDevice);
    Btn_Close->setText(APP_Btn_Close);
}

// Has to run before the form is used, since the query, the check and the write all work with
// FController. It is a copy, so later changes to the caller's object are not seen, and it is set
// before Reload because LoadRows reads it.
void TDM_LocalInputTableForm::Init(const TDeviceItem &controller)
{
    FController = controller;
    Label_Device->setText(controller.GetDeviceIPName());
    Reload();
}

std::vector<TDeviceItem> TDM_LocalInputTableForm::LoadRows()
{
    if (FController.FDeviceID.isEmpty())
        return {};
    // These fill the marks for ParentID and IP, which stand ahead of the kinds in the SQL. With
    // only IM ticked, params ends as the controller's ID, its IP and IM.
    TSqlParams params{FController.FDeviceID, FController.FIP};
    const QString kinds = KindCondition(Kinds(Chk_DS->isChecked(), Chk_IM->isChecked(), false), params);
    return ReadDevices(
        QStringLiteral("SELECT * FROM View_DM_Device WHERE Enabled = 1 AND DevLevel = 1 AND "
                       "ParentID = ? AND IP = ? AND %1 "
                       "ORDER BY IntIP, DevLevel, GType, DevType, COALESCE(DevAddr, ''), DeviceID")
            .arg(kinds),
        params);
}

QStringList TDM_LocalInputTableForm::Cells(const TDeviceItem &d) const
{
    return {d.FIP, d.FDevAddr, d.FModelName, d.FDeviceName};
}

void TDM_LocalInputTableForm::CheckCode(const TDeviceItem &d, const QString &code) const
{
    // The row's IP is not tested here: the query admits only rows with the controller's own IP,
    // and WriteToOneDevice has that one tested before writing.
    AbortIfRefused(DMBiz().CheckDSInput(FController.FDeviceID, d.FDeviceID, code));
}

void TDM_LocalInputTableForm::Btn_WriteToDeviceClick()
{
    WriteToOneDevice(FController, WriteLocalCallTable, APP_DM_Tip_DownloadLocalCallTableSucc);
}
