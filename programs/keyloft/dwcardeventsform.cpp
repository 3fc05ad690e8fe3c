/*
 * Shows the stored pass events of one card and fetches new ones from the controllers on which the
 * card is authorised. A refresh first asks those controllers for their event counts, then a timer
 * reads them one batch at a time, stores each batch and moves on when a controller has no full
 * batch left. The controller list and the index into it carry the state between timer ticks, and a
 * running timer means that reading is in progress. The grid is loaded again only at the end, and
 * closing the window during a read needs the operator's consent.
 */
#include "dwcardeventsform.h"

#include "access_strings.h"
#include "appmessage.h"
#include "basedbforms.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwformhelpers.h"
#include "dwcmdsender.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "keyloftwindows.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A full batch: the controller may hold more.
constexpr int kEventBatch = 20;
}  // namespace

TDW_CardEventsForm::TDW_CardEventsForm(QWidget *owner)
    : TBaseForm(owner), Query_Event(std::make_unique<TMyADODataSet>(FormConnection(nullptr)))
{
    setObjectName(QStringLiteral("TDW_CardEventsForm"));
    resize(560, 400);
    Query_Event->KeyFieldName = QStringLiteral("PassID");
    // The left join keeps events whose controller is no longer in the device table; their name is
    // then empty. The card number is bound in OpenEvents, so the query must not be opened before
    // that.
    Query_Event->SQL = QStringLiteral(
        "SELECT r.PassID, r.DeviceID, r.CardNo, r.RoomNo, r.Passed, r.PassTime, d.DeviceName FROM "
        "DW_PassRecord "
        "r LEFT JOIN DW_Device d ON d.DeviceID = r.DeviceID WHERE r.CardNo = ? ORDER BY r.PassTime DESC");
    // Labels and the yes/no display are set again at each open, since they apply to the fields of
    // the opened data set.
    Query_Event->AfterOpen = [](TMyADODataSet &ds) {
        ds.SetDisplayLabels({{"DeviceName", APP_DW_Field_DeviceName},
                             {"RoomNo", APP_DW_Field_RoomNo},
                             {"Passed", APP_DW_Field_Passed},
                             {"PassTime", APP_DW_Field_PassTime},
                             {"CardNo", APP_DW_Field_CardNo}});
        SetYesNo(ds.FieldByName(QStringLiteral("Passed")));
    };
    Grid_Event = new QTableView(BKPanel);
    Grid_Event->setObjectName(QStringLiteral("Grid_Event"));
    EventModel = new TDataSetTableModel(Query_Event.get(), this, false);
    EventModel->SetColumns({QStringLiteral("DeviceName"), QStringLiteral("RoomNo"), QStringLiteral("Passed"),
                            QStringLiteral("PassTime")});
    Grid_Event->setModel(EventModel);
    Grid_Event->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_Event->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_Event->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_Event->horizontalHeader()->setStretchLastSection(true);
    ProgressBar = new QProgressBar(BKPanel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFormat(QStringLiteral("%v / %m"));
    ProgressBar->hide();
    auto button = [this](const char *name) {
        auto *b = new QPushButton(BKPanel);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(81, 30);
        // In a dialog an auto-default button would be pressed by the Enter key, which could delete
        // an event by accident.
        b->setAutoDefault(false);
        return b;
    };
    Btn_Refresh = button("Btn_Refresh");
    Btn_Delete = button("Btn_Delete");
    Btn_Close = button("Btn_Close");
    ReadTimer = new QTimer(this);
    // Each read blocks the window; the pause between two reads lets it repaint and take clicks,
    // such as the one on Close.
    ReadTimer->setInterval(100);

    auto *v = new QVBoxLayout(BKPanel);
    v->addWidget(Grid_Event, 1);
    v->addWidget(ProgressBar);
    auto *h = new QHBoxLayout;
    h->addWidget(Btn_Refresh);
    h->addWidget(Btn_Delete);
    h->addStretch();
    h->addWidget(Btn_Close);
    v->addLayout(h);

    Connect(Btn_Refresh, &QPushButton::clicked, this, [this] { Btn_RefreshClick(); });
    Connect(Btn_Delete, &QPushButton::clicked, this, [this] { Btn_DeleteClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, [this] {
        if (MayClose())
            done(11);
    });
    Connect(ReadTimer, &QTimer::timeout, this, [this] { ReadTimerTimer(); });
    // Keeps the grid on the data set's record. RecNo counts from 1 and grid rows from 0, so record
    // 3 is row 2. The comparison here and in the opposite handler below stops the two from calling
    // each other endlessly.
    Connect(EventModel, &TDataSetTableModel::DataSetChanged, this, [this] {
        if (Query_Event->Active() && Query_Event->RecNo() > 0 &&
            Grid_Event->currentIndex().row() != Query_Event->RecNo() - 1)
            Grid_Event->setCurrentIndex(EventModel->index(Query_Event->RecNo() - 1, 0));
    });
    Connect(Grid_Event->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur) {
                if (cur.isValid() && Query_Event->Active() && Query_Event->RecNo() != cur.row() + 1)
                    Query_Event->SetRecNo(cur.row() + 1);
            });
    // Comes last because it sets the texts of buttons that must exist by then.
    ApplyLanguage();
}

TDW_CardEventsForm::~TDW_CardEventsForm()
{
    ReadTimer->stop();
    qDeleteAll(FDevList);
    // The model uses Query_Event, which is destroyed with the members. Left to its parent, the
    // model would be deleted only after that, so it goes first.
    delete EventModel;
    EventModel = nullptr;
}

void TDW_CardEventsForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(FCardNo.isEmpty() ? APP_DW_Caption_CardEventsForm
                                     : APP_DW_Caption_CardEventsForm + QStringLiteral(" - ") + FCardNo);
    Btn_Refresh->setText(APP_DW_Btn_Refresh);
    Btn_Delete->setText(APP_Btn_Delete);
    Btn_Close->setText(APP_Btn_Close);
}

void TDW_CardEventsForm::OpenEvents(const QString &cardNo)
{
    // The number is kept for the title and for the refresh, which looks up the card's controllers
    // by it.
    FCardNo = cardNo;
    Query_Event->Close();
    Query_Event->Params = {cardNo};
    Query_Event->Open();
    EventModel->Reload();
    ApplyLanguage();
}

int TDW_CardEventsForm::ViewEvent(const QString &cardNo)
{
    OpenEvents(cardNo);
    return ExecModal(*this);
}

bool TDW_CardEventsForm::Reading() const
{
    return ReadTimer->isActive();
}

void TDW_CardEventsForm::Btn_RefreshClick()
{
    // Stays disabled until FinishReading, so a second run cannot replace the controller list while
    // the timer is using it.
    Btn_Refresh->setEnabled(false);
    qDeleteAll(FDevList);
    FDevList.clear();
    int total = 0;
    TDRDeviceList holders = DWBiz().GetCardDeviceList(FCardNo);
    for (TDRDeviceItem *d : holders) {
        TDRDeviceParam param;
        // A controller that answers moves into FDevList, which owns it from then on; one that does
        // not is freed and left out of this run. Counts of 45 and 0 give a progress range of 45.
        if (DWCmdSender().ReadParamter(d->FIP, d->FDevAddress, param)) {
            FDevList << d;
            total += param.EventCount;
        } else {
            delete d;
        }
    }
    if (FDevList.isEmpty() || total <= 0) {
        // Nothing to read: the button is usable again at once.
        Btn_Refresh->setEnabled(true);
        return;
    }
    ProgressBar->setRange(0, total);
    ProgressBar->setValue(0);
    ProgressBar->show();
    FDevIndex = 0;
    FFinished = false;
    ReadTimer->start();
}

void TDW_CardEventsForm::ReadTimerTimer()
{
    // Stopped during the blocking read and started again at the end, so ticks do not pile up
    // behind a slow controller.
    ReadTimer->stop();
    // Stays true when the read fails, so a silent controller is skipped and not tried forever.
    bool next = true;
    if (FDevIndex < FDevList.size()) {
        const TDRDeviceItem *d = FDevList[FDevIndex];
        TDRPassEventList events;
        if (DWCmdSender().ReadEvent(d->FIP, d->FDevAddress, events)) {
            const int n = int(events.size());
            DWBiz().SaveEvent(d->FDeviceID, events, false);
            DWBiz().UpdateDeviceCardDownLoadState(d->FDeviceID);
            ProgressBar->setValue(qMin(ProgressBar->maximum(), ProgressBar->value() + n));
            // A controller with 45 events answers with 20, 20 and 5, and the third read moves on.
            // With exactly 40 a third, empty read is needed. This relies on each read returning
            // events not returned before.
            next = n < kEventBatch;
        }
        qDeleteAll(events);
    }
    if (next)
        ++FDevIndex;
    FFinished = FDevIndex >= FDevList.size();
    if (FFinished) {
        FinishReading();
        return;
    }
    // Creeps one step per tick to show activity, but stops one short of the end. For 45 events the
    // bar goes to 20, 21, 41, 42 and then to 45, where the limit above cuts off the surplus.
    if (ProgressBar->value() < ProgressBar->maximum() - 1)
        ProgressBar->setValue(ProgressBar->value() + 1);
    ReadTimer->start();
}

void TDW_CardEventsForm::FinishReading()
{
    // The data set is read again before the model, which would otherwise show the old rows.
    Query_Event->Requery();
    EventModel->Reload();
    ProgressBar->hide();
    Btn_Refresh->setEnabled(true);
}

void TDW_CardEventsForm::Btn_DeleteClick()
{
    if (Query_Event->IsEmpty())
        return;
    // Holds just the current event, as the grid allows a single selection; the loop would also
    // handle several. The IDs are taken before the first delete.
    const QStringList ids{Query_Event->FieldByName(QStringLiteral("PassID"))->AsString()};
    ProgressBar->setRange(0, int(ids.size()));
    ProgressBar->setValue(0);
    ProgressBar->show();
    for (const QString &id : ids) {
        DWBiz().DeleteEvent(id);
        ProgressBar->setValue(ProgressBar->value() + 1);
    }
    ProgressBar->hide();
    Query_Event->Requery();
    EventModel->Reload();
    // Returns to the newest event, since the deleted row can no longer be the current one.
    Query_Event->First();
}

bool TDW_CardEventsForm::MayClose()
{
    if (!Reading())
        return true;
    // Passes the timer along because a running timer is what marks the read as active; the
    // operator's answer decides.
    return ConfirmStopping(ReadTimer, APP_DW_Tip_QueryStopReadEvent);
}

void TDW_CardEventsForm::closeEvent(QCloseEvent *e)
{
    if (!MayClose()) {
        e->ignore();
        return;
    }
    TBaseForm::closeEvent(e);
}

// Takes the Escape key through the same question as the Close button and ends with the same result
// code.
void TDW_CardEventsForm::reject()
{
    if (MayClose())
        done(11);
}
