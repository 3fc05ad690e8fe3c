/*
 * Scans one address segment for controllers and registers the ones the operator keeps ticked. The
 * constructor starts SearchTimer, each tick probes one address through ProbeOne, and an address
 * that answers and is not yet registered becomes a row of Query_Device. The grid edits those same
 * rows through GridModel, so ProbeOne, SetAllSelected and Btn_AddClick each post an open edit
 * before they move through the dataset. The selection and Add buttons appear only after the last
 * address. Btn_AddClick then walks the rows twice, first to check them and then to save each
 * through a TDW_DeviceForm.
 */
#include "dwdevicesearchform.h"

#include "access_strings.h"
#include "appmessage.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwcmdsender.h"
#include "dwdeviceform.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "keyloftlog.h"
#include "utils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A DeviceID that no row has: the uniqueness checks then look at every
// registered controller.
const QString kNoDevice = QStringLiteral("*");

// Auto default is off because Enter in a dialog would otherwise press one of these buttons while
// the focus is elsewhere, such as in the grid.
QPushButton *SearchButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(90, 30);
    b->setAutoDefault(false);
    return b;
}
}  // namespace

TDW_DeviceSearchForm::TDW_DeviceSearchForm(QWidget *owner)
    : TBaseForm(owner), Query_Device(std::make_unique<TMyADODataSet>())
{
    setObjectName(QStringLiteral("TDW_DeviceSearchForm"));
    resize(560, 420);

    TMyADODataSet &q = *Query_Device;
    // The key only tells the rows of this list apart. Btn_AddClick does not copy it, so a
    // registered controller does not take over this value.
    q.AddField<TMyStringField>(QStringLiteral("DeviceID"), 10)->Visible = false;
    q.AddField<TMyBooleanField>(QStringLiteral("Selected"));
    auto *ip = q.AddField<TMyStringField>(QStringLiteral("IP"), 15);
    // The address is the one that answered the probe, so the operator may change the number, name
    // and remark but not this.
    ip->EditReadOnly = true;
    q.AddField<TMyWideStringField>(QStringLiteral("DeviceNo"), 20);
    q.AddField<TMyWideStringField>(QStringLiteral("DeviceName"), 50);
    q.AddField<TMyWideStringField>(QStringLiteral("Remark"), 50);
    q.AddField<TMyStringField>(QStringLiteral("DevAddr"), 3)->Visible = false;
    q.AddField<TMyStringField>(QStringLiteral("DevType"), 20)->Visible = false;
    q.KeyFieldName = QStringLiteral("DeviceID");
    q.AutoGenKey = true;
    // Neither field has a grid column, so each new row gets its values here, and Btn_AddClick
    // copies them into the device record. "0" is the same device address that ProbeOne uses.
    q.OnNewRecord = [](TMyADODataSet &ds) {
        ds.FieldByName(QStringLiteral("DevAddr"))->SetAsString(QStringLiteral("0"));
        ds.FieldByName(QStringLiteral("DevType"))->SetAsString(QStringLiteral("NSW"));
    };
    q.CreateDataSet();

    Grid_Card = new QTableView(BKPanel);
    Grid_Card->setObjectName(QStringLiteral("Grid_Card"));
    GridModel = new TDataSetTableModel(Query_Device.get(), this, true);
    GridModel->SetColumns({QStringLiteral("Selected"), QStringLiteral("IP"), QStringLiteral("DeviceNo"),
                           QStringLiteral("DeviceName"), QStringLiteral("Remark")});
    GridModel->SetPostCheckBoxes(true);
    Grid_Card->setModel(GridModel);
    Grid_Card->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Card->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_Card->verticalHeader()->hide();
    Grid_Card->horizontalHeader()->setStretchLastSection(true);
    Grid_Card->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    // Keeps the dataset on the grid's current row. Model rows count from 0 and RecNo from 1, so
    // row 4 is record 5. Outside browse state the move is skipped, so that an open edit or append
    // keeps its record.
    Connect(Grid_Card->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur) {
                TMyADODataSet &ds = *Query_Device;
                if (cur.isValid() && ds.State() == TDataSetState::dsBrowse && ds.RecNo() != cur.row() + 1)
                    ds.SetRecNo(cur.row() + 1);
            });

    Label_Searching = new QLabel(BKPanel);
    Label_Searching->setObjectName(QStringLiteral("Label_Searching"));
    ProgressBar = new QProgressBar(BKPanel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // The bar never fills: octets 2 to 240 are 239 probes, and the last one hides the bar instead
    // of stepping it, so it gets to 238 of 250.
    ProgressBar->setRange(0, 250);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(16);

    Btn_SelAll = SearchButton(BKPanel, "Btn_SelAll");
    Btn_UnSelAll = SearchButton(BKPanel, "Btn_UnSelAll");
    Btn_Add = SearchButton(BKPanel, "Btn_Add");
    Btn_Close = SearchButton(BKPanel, "Btn_Close");
    // Hidden until the search ends, so Add cannot be clicked while rows are still arriving. Close
    // stays visible and can end the search early.
    for (QPushButton *b : {Btn_SelAll, Btn_UnSelAll, Btn_Add})
        b->hide();

    auto *v = new QVBoxLayout(BKPanel);
    v->setContentsMargins(12, 12, 12, 12);
    v->addWidget(Grid_Card, 1);
    auto *progress = new QHBoxLayout;
    progress->addWidget(Label_Searching);
    progress->addWidget(ProgressBar, 1);
    v->addLayout(progress);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Btn_SelAll);
    buttons->addWidget(Btn_UnSelAll);
    buttons->addStretch();
    buttons->addWidget(Btn_Add);
    buttons->addWidget(Btn_Close);
    v->addLayout(buttons);

    Connect(Btn_SelAll, &QPushButton::clicked, this, &TDW_DeviceSearchForm::Btn_SelALLClick);
    Connect(Btn_UnSelAll, &QPushButton::clicked, this, &TDW_DeviceSearchForm::Btn_UnSelAllClick);
    Connect(Btn_Add, &QPushButton::clicked, this, &TDW_DeviceSearchForm::Btn_AddClick);
    // Differs from the 1 that Btn_AddClick closes with, so the caller can tell leaving from
    // registering.
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { done(11); });

    SearchTimer = new QTimer(this);
    SearchTimer->setInterval(100);
    Connect(SearchTimer, &QTimer::timeout, this, &TDW_DeviceSearchForm::SearchTimerTimer);
    FCurrIP = 2;
    FIPSegStr = DWBiz().GetIPSeg();
    // FCurrIP and FIPSegStr must be set by now, since the first tick builds its address from them.
    // The tick needs a running event loop, so ApplyLanguage below still comes before the first
    // probe.
    SearchTimer->start();
    ApplyLanguage();
}

TDW_DeviceSearchForm::~TDW_DeviceSearchForm()
{
    // The model points into Query_Device, which is a member and is destroyed before QObject
    // deletes its children. Deleting the model here keeps it from outliving its dataset.
    delete GridModel;
    GridModel = nullptr;
}

void TDW_DeviceSearchForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_DeviceSearchForm);
    Label_Searching->setText(APP_DW_Label_Searching);
    Btn_SelAll->setText(APP_Btn_SelectAll);
    Btn_UnSelAll->setText(APP_Btn_UnSelectAll);
    Btn_Add->setText(APP_Btn_Add);
    Btn_Close->setText(APP_Btn_Close);
    Query_Device->SetDisplayLabels({{"Selected", APP_DW_Field_Selected},
                                    {"IP", APP_DW_Field_DeviceIP},
                                    {"DeviceNo", APP_DW_Field_DeviceNo},
                                    {"DeviceName", APP_DW_Field_DeviceName},
                                    {"Remark", APP_DW_Field_Remark}});
    GridModel->Reload();
}

bool TDW_DeviceSearchForm::Searching() const
{
    // Reads the timer itself, so the result is also false inside a tick, while SearchTimerTimer
    // has the timer stopped.
    return SearchTimer->isActive();
}

void TDW_DeviceSearchForm::SearchTimerTimer()
{
    // Stopped during the probe and started again after it, so the 100 ms pause counts from the end
    // of one probe and slow answers cannot pile up ticks.
    SearchTimer->stop();
    ProbeOne();
    // ProbeOne has already moved FCurrIP on: after octet 240 it is 241, which ends the search with
    // the timer left stopped.
    if (FCurrIP > FLastIP) {
        for (QPushButton *b : {Btn_SelAll, Btn_UnSelAll, Btn_Add})
            b->show();
        Label_Searching->hide();
        ProgressBar->hide();
        return;
    }
    ProgressBar->setValue(ProgressBar->value() + 1);
    SearchTimer->start();
}

void TDW_DeviceSearchForm::ProbeOne()
{
    // Advanced before anything can return, so an address without an answer is not probed again.
    const int octet = FCurrIP++;
    const QString ip = FIPSegStr + QString::number(octet);
    // The registration check runs only for an address that answered; most silent addresses
    // therefore cost no lookup.
    if (!DWCmdSender().GetOnline(ip, QByteArrayLiteral("0")) || DWBiz().CheckDevExists(ip, kNoDevice))
        return;
    TMyADODataSet &q = *Query_Device;
    if (q.State() != TDataSetState::dsBrowse)
        q.Post();  // an edit of the operator's goes in first
    const QString name = IntToStrZero(octet, 3);
    q.Append();
    // Rows start ticked, so the operator only has to untick the controllers that are not wanted.
    q.FieldByName(QStringLiteral("Selected"))->SetAsBoolean(true);
    q.FieldByName(QStringLiteral("IP"))->SetAsString(ip);
    q.FieldByName(QStringLiteral("DeviceNo"))->SetAsString(name);
    q.FieldByName(QStringLiteral("DeviceName"))->SetAsString(name);
    q.Post();
}

// Writes the tick into every row by walking the dataset, then goes back to the record it started
// on. On an empty list the loop does nothing, and the check on the saved position skips the move
// back.
void TDW_DeviceSearchForm::SetAllSelected(bool on)
{
    TMyADODataSet &q = *Query_Device;
    if (q.State() != TDataSetState::dsBrowse)
        q.Post();
    const int at = q.RecNo();
    for (q.First(); !q.Eof(); q.Next()) {
        q.Edit();
        q.FieldByName(QStringLiteral("Selected"))->SetAsBoolean(on);
        q.Post();
    }
    if (at > 0)
        q.SetRecNo(at);
}

void TDW_DeviceSearchForm::Btn_SelALLClick()
{
    SetAllSelected(true);
}

void TDW_DeviceSearchForm::Btn_UnSelAllClick()
{
    SetAllSelected(false);
}

// Registers the ticked rows in two passes. The first only compares numbers and names with the
// registered controllers, so a clash in the fifth row stops the command before the first row has
// been saved. The second pass does the saving.
void TDW_DeviceSearchForm::Btn_AddClick()
{
    TMyADODataSet &q = *Query_Device;
    if (q.State() != TDataSetState::dsBrowse)
        q.Post();
    // Reads whichever row the dataset is on, so it has to be called again after each Next.
    auto selected = [&q] { return q.FieldByName(QStringLiteral("Selected"))->AsBoolean(); };

    const int at = q.RecNo();
    bool any = false;
    TDW_BizObject &biz = DWBiz();
    try {
        for (q.First(); !q.Eof(); q.Next()) {
            if (!selected())
                continue;
            any = true;
            if (biz.CheckDevNoExists(q.FieldText("DeviceNo"), kNoDevice))
                ShowErrorAndAbort(APP_DW_Error_DeviceNoExists + QLatin1Char(':') + q.FieldText("DeviceNo"));
            if (biz.CheckDevNameExists(q.FieldText("DeviceName"), kNoDevice))
                ShowErrorAndAbort(APP_DW_Error_DeviceNameExists + QLatin1Char(':') +
                                  q.FieldText("DeviceName"));
        }
    } catch (...) {
        // ShowErrorAndAbort leaves by an exception. The position is put back before it travels on,
        // so the operator returns to the row that was current before the check.
        if (at > 0)
            q.SetRecNo(at);
        throw;
    }
    if (at > 0)
        q.SetRecNo(at);
    // Covers an empty list as well as one with nothing ticked; the dialog stays open in both
    // cases.
    if (!any)
        ShowErrorAndAbort(APP_DW_Error_NoSelDevice);

    for (q.First(); !q.Eof(); q.Next()) {
        if (!selected())
            continue;
        // A fresh record form for each row, used without being shown: its fields are filled from
        // the row and its OK handler is called directly, so a controller found here goes through
        // the same path as one typed in by hand.
        TDW_DeviceForm form(this);
        form.SetCallParams(QStringLiteral("CallState=Insert"));
        TMyADODataSet &d = *form.MQuery;
        for (const char *f : {"DeviceNo", "DeviceName", "Remark", "IP", "DevAddr", "DevType"})
            d.FieldByName(QLatin1String(f))->SetAsString(q.FieldText(f));
        // The controller answered the probe, so it is entered as online.
        d.FieldByName(QStringLiteral("Online"))->SetAsInteger(1);
        form.Btn_OKClick();
        qCInfo(lcKeyloft).noquote() << "controller registered from the search:" << q.FieldText("IP");
    }
    // Reached only when Btn_OKClick returned for every ticked row; an exception from it leaves the
    // dialog open.
    done(1);
}
