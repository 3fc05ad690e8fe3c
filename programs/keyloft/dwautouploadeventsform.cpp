/*
 * Collects pass events from the controllers on a timer and shows the progress. The constructor
 * copies each controller record into FCheckList and into a row of the in-memory MQuery; DeviceID
 * ties the two together. UploadTimerTimer runs CheckDevice for the item at FCurrCheckIndex, which
 * talks to the controller, stores a batch in the database and lets WriteRow bring the item's
 * counters to the grid. FUnUpLoaded decides the path: at 0 the controller rests or is due for a
 * check, above 0 it has events to read.
 */
#include "dwautouploadeventsform.h"

#include "access_strings.h"
#include "appmessage.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwformhelpers.h"
#include "dwcmdsender.h"
#include "dwdevicecheck.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {
// Counts from its own first call, so the first reading is about 0 and a change of the system time
// does not move it. A tick of 0 can therefore belong to a real check, which is why an item keeps
// FChecked beside FCheckTick.
qint64 MonotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}
}  // namespace

TDW_AutoUploadEventsForm::TDW_AutoUploadEventsForm(QWidget *owner)
    : TBaseForm(owner), Now(MonotonicMs), MQuery(std::make_unique<TMyADODataSet>())
{
    setObjectName(QStringLiteral("TDW_AutoUploadEventsForm"));
    resize(720, 440);
    setSizeGripEnabled(true);
    TWaitCursor wait;

    TMyADODataSet &q = *MQuery;
    q.AddField<TMyStringField>(QStringLiteral("DeviceID"), 10)->Visible = false;
    q.AddField<TMyIntegerField>(QStringLiteral("Online"));
    q.AddField<TMyWideStringField>(QStringLiteral("DeviceName"), 50);
    q.AddField<TMyStringField>(QStringLiteral("IP"), 15);
    q.AddField<TMyStringField>(QStringLiteral("DevAddr"), 3)->Visible = false;
    q.AddField<TMyStringField>(QStringLiteral("DevType"), 20)->Visible = false;
    q.AddField<TMyIntegerField>(QStringLiteral("EventCount_Total"));
    q.AddField<TMyIntegerField>(QStringLiteral("EventCount_UnUpLoaded"));
    q.AddField<TMyIntegerField>(QStringLiteral("EventCount_UpLoaded"));
    q.KeyFieldName = QStringLiteral("DeviceID");
    // A counter of 0 is shown as 0.
    for (const char *f : {"EventCount_Total", "EventCount_UnUpLoaded", "EventCount_UpLoaded"})
        static_cast<TMyIntegerFamily *>(q.FieldByName(QLatin1String(f)))->ZeroHide = false;
    q.CreateDataSet();

    // Every controller starts due: its online state is learnt on the first
    // visit, so the window opens at once however many controllers are away.
    TDRDeviceList devices = DWBiz().GetDeviceList();
    for (TDRDeviceItem *d : devices) {
        TCheckItem item;
        item.FDevType = d->FDevType;
        item.FDevAddress = d->FDevAddress;
        item.FDeviceName = d->FDeviceName;
        item.FIP = d->FIP;
        item.FDeviceID = d->FDeviceID;
        // The total starts from the events already stored for the controller, while the two
        // counters of the current upload start at 0.
        item.FTotalCount = d->FEventCount_UpLoaded;
        FCheckList << item;
        q.Append();
        q.FieldByName(QStringLiteral("DeviceID"))->SetAsString(item.FDeviceID);
        q.FieldByName(QStringLiteral("Online"))->SetAsInteger(0);
        q.FieldByName(QStringLiteral("DeviceName"))->SetAsString(item.FDeviceName);
        q.FieldByName(QStringLiteral("IP"))->SetAsString(item.FIP);
        q.FieldByName(QStringLiteral("DevAddr"))->SetAsString(QString::fromLatin1(item.FDevAddress));
        q.FieldByName(QStringLiteral("DevType"))->SetAsString(item.FDevType);
        q.FieldByName(QStringLiteral("EventCount_Total"))->SetAsInteger(item.FTotalCount);
        q.FieldByName(QStringLiteral("EventCount_UnUpLoaded"))->SetAsInteger(0);
        q.FieldByName(QStringLiteral("EventCount_UpLoaded"))->SetAsInteger(0);
        q.Post();
        // The records are freed one by one here; the item and the row hold their own copies of
        // what is needed later.
        delete d;
    }
    if (!q.IsEmpty())
        q.First();
    FCurrCheckIndex = 0;

    GridModel = new TDataSetTableModel(MQuery.get(), this, false);
    GridModel->SetColumns({QStringLiteral("Online"), QStringLiteral("DeviceName"), QStringLiteral("IP"),
                           QStringLiteral("EventCount_Total"), QStringLiteral("EventCount_UnUpLoaded"),
                           QStringLiteral("EventCount_UpLoaded")});
    GridModel->SetColumnPictures(QStringLiteral("Online"), DWOnlinePictures());
    Grid_Device = NewDeviceGrid(BKPanel, GridModel);

    auto label = [this](const char *name) {
        auto *l = new QLabel(BKPanel);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    Label_Timer = label("Label_Timer");
    Label_FTimer = label("Label_FTimer");
    Label_ScanTimer = label("Label_ScanTimer");
    Label_FScanTimer = label("Label_FScanTimer");
    Edit_Timer = new QSpinBox(BKPanel);
    Edit_Timer->setObjectName(QStringLiteral("Edit_Timer"));
    Edit_Timer->setRange(1, 100);
    Edit_Timer->setValue(3);
    Edit_ScanTimer = new QSpinBox(BKPanel);
    Edit_ScanTimer->setObjectName(QStringLiteral("Edit_ScanTimer"));
    Edit_ScanTimer->setRange(100, 10000);
    Edit_ScanTimer->setSingleStep(100);
    Edit_ScanTimer->setValue(500);
    Btn_Close = new QPushButton(BKPanel);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    Btn_Close->setMinimumSize(96, 28);
    Btn_Close->setAutoDefault(false);

    auto *settings = new QHBoxLayout;
    settings->addWidget(Label_Timer);
    settings->addWidget(Edit_Timer);
    settings->addWidget(Label_FTimer);
    settings->addSpacing(24);
    settings->addWidget(Label_ScanTimer);
    settings->addWidget(Edit_ScanTimer);
    settings->addWidget(Label_FScanTimer);
    settings->addStretch();
    settings->addWidget(Btn_Close);
    auto *v = new QVBoxLayout(BKPanel);
    v->setContentsMargins(12, 12, 12, 12);
    v->addWidget(Grid_Device, 1);
    v->addLayout(settings);

    UploadTimer = new QTimer(this);
    UploadTimer->setInterval(500);
    Connect(UploadTimer, &QTimer::timeout, this, &TDW_AutoUploadEventsForm::UploadTimerTimer);
    // QTimer takes a new interval at once, also while it is running.
    Connect(Edit_ScanTimer, &QSpinBox::valueChanged, this, [this](int ms) { UploadTimer->setInterval(ms); });
    Connect(Btn_Close, &QPushButton::clicked, this, [this] {
        UploadTimer->stop();
        reject();
    });
    ApplyLanguage();
    Grid_Device->setColumnWidth(0, 56);
    Grid_Device->setColumnWidth(1, 160);
    Grid_Device->setColumnWidth(2, 110);
    Grid_Device->setColumnWidth(3, 100);
    Grid_Device->setColumnWidth(4, 130);
}

TDW_AutoUploadEventsForm::~TDW_AutoUploadEventsForm()
{
    UploadTimer->stop();
    // The model reads from MQuery. Members are destroyed before QObject deletes its children, so a
    // model left to its parent would outlive the data set.
    delete GridModel;
    GridModel = nullptr;
}

void TDW_AutoUploadEventsForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Catpion_AutoUploadEventsForm);
    Label_Timer->setText(APP_DW_Label_AEUp_ScanDeviceTimer);
    Label_FTimer->setText(APP_DW_Label_AEUp_FScanDeviceTimer);
    Label_ScanTimer->setText(APP_DW_Label_AEUp_ScanTimer);
    Label_FScanTimer->setText(APP_DW_Label_AEUp_FScanTimer);
    Btn_Close->setText(APP_Btn_Close);
    MQuery->SetDisplayLabels({{"Online", APP_DW_Field_Online},
                              {"DeviceName", APP_DW_Field_DeviceName},
                              {"IP", APP_DW_Field_DeviceIP},
                              {"EventCount_Total", APP_DW_Field_TotalEvent},
                              {"EventCount_UnUpLoaded", APP_DW_Field_UnUpLoadedEvent},
                              {"EventCount_UpLoaded", APP_DW_Field_UpLoadedEvent}});
}

void TDW_AutoUploadEventsForm::showEvent(QShowEvent *e)
{
    TBaseForm::showEvent(e);
    // A show event can come more than once, for example when a hidden window is shown again, and a
    // cycle that is already running must not be started anew.
    if (UploadTimer->isActive())
        return;
    UploadTimer->start();
    // The first visit does not wait for the first interval.
    QTimer::singleShot(0, this, GuardedSlot([this] {
                           // The window may have been closed between the show event and this call;
                           // Btn_Close stops the timer.
                           if (UploadTimer->isActive())
                               UploadTimerTimer();
                       }));
}

// Read at each visit, so a changed setting counts from the next one. The preset 3 minutes give
// 180000 ms, the upper limit of 100 gives 6000000.
qint64 TDW_AutoUploadEventsForm::RestMs() const
{
    return qint64(Edit_Timer->value()) * 60000;
}

void TDW_AutoUploadEventsForm::UploadTimerTimer()
{
    // The timer stands still during the visit, so a slow controller or a message box with its own
    // event loop cannot bring in a second visit. The interval thus runs from the end of one visit
    // to the start of the next.
    UploadTimer->stop();
    RunGuarded([this] {
        CheckDevice();
        return true;
    });
    UploadTimer->start();
}

void TDW_AutoUploadEventsForm::CheckDevice()
{
    if (FCheckList.isEmpty())
        return;
    // The index is a public field, so it is brought back into the list before use.
    FCurrCheckIndex = qBound(0, FCurrCheckIndex, int(FCheckList.size()) - 1);
    TCheckItem &item = FCheckList[FCurrCheckIndex];
    item.FChanged = false;
    bool stay = false;
    // The cycle moves on also when storing failed: one controller's trouble
    // must not hold up the others.
    struct TAdvance {
        TDW_AutoUploadEventsForm *Form;
        // A reference, so that the destructor sees the value stay has when CheckDevice ends, be it
        // by a return or by an exception. With three controllers the index runs 0, 1, 2, 0.
        const bool &Stay;
        ~TAdvance()
        {
            if (!Stay)
                Form->FCurrCheckIndex = (Form->FCurrCheckIndex + 1) % int(Form->FCheckList.size());
        }
    } advance{this, stay};

    TDWCmdSender &sender = DWCmdSender();
    auto setOnline = [&item](int state) {
        if (item.FOnline != state) {
            item.FOnline = state;
            item.FChanged = true;
        }
    };
    if (item.FUnUpLoaded < 1) {
        // A resting controller uses up its tick without any traffic. With a rest of 3 minutes it
        // still rests at 180000 ms and is due at 180001.
        if (item.FChecked && Now() - item.FCheckTick <= RestMs())
            return;
        // Noted before the controller is asked, so one that is offline or fails to answer also
        // waits a full rest before the next try.
        item.FCheckTick = Now();
        item.FChecked = true;
        const int online = sender.GetOnline2(item.FIP, item.FDevAddress);
        setOnline(online);
        TDRDeviceParam p;
        if (online == 1 && sender.ReadParamter(item.FIP, item.FDevAddress, p) && p.EventCount >= 1) {
            item.FUnUpLoaded = p.EventCount;
            item.FUpLoaded = 0;
            item.FChanged = true;
            // The next tick comes back to this controller for its first batch. After that batch
            // the index moves on as usual.
            stay = true;
        }
    } else {
        // Events are known to be waiting, so no rest applies. An offline controller keeps its
        // counters and is asked again when its turn comes round.
        const int online = sender.GetOnline2(item.FIP, item.FDevAddress);
        setOnline(online);
        if (online == 1) {
            item.FCheckTick = Now();
            TDRPassEventList events;
            if (sender.ReadEvent(item.FIP, item.FDevAddress, events)) {
                const int n = int(events.size());
                if (n > 0) {
                    TDW_BizObject &biz = DWBiz();
                    try {
                        TDbTransaction trans(biz.DB());
                        biz.SaveEvent(item.FDeviceID, events, false);
                        trans.Commit();
                    } catch (...) {
                        // The raw event pointers are freed here because the exception passes over
                        // the qDeleteAll below. The counters are still untouched, so the next turn
                        // tries to read again.
                        qDeleteAll(events);
                        throw;
                    }
                    biz.UpdateDeviceCardDownLoadState(item.FDeviceID);
                    // The events the database holds for it: an event stored
                    // before (pushed) is no other row, and another program
                    // may have deleted some since the window opened.
                    std::unique_ptr<TDRDeviceItem> stored(biz.GetDeviceItem(item.FDeviceID));
                    item.FTotalCount = stored ? stored->FEventCount_UpLoaded : item.FTotalCount + n;
                    item.FUpLoaded += n;
                    // A controller can record more events while it is being emptied, so a batch
                    // may be larger than the rest that was noted. From 25, batches of 10, 10 and 8
                    // leave 15, 5 and 0.
                    item.FUnUpLoaded = qMax(0, item.FUnUpLoaded - n);
                } else {
                    // The controller holds nothing more: it rests until its
                    // next check rather than being asked on every visit.
                    item.FUnUpLoaded = 0;
                }
                // Once nothing is left the upload is over: both of its counters show 0 and only
                // the total stays.
                if (item.FUnUpLoaded == 0)
                    item.FUpLoaded = 0;
                item.FChanged = true;
            }
            qDeleteAll(events);
        }
    }
    if (item.FChanged)
        WriteRow(item);
}

void TDW_AutoUploadEventsForm::WriteRow(const TCheckItem &item)
{
    TMyADODataSet &q = *MQuery;
    // The item and its row share only the DeviceID. Locate also makes that row the current one,
    // which Edit needs.
    if (!q.Locate(QStringLiteral("DeviceID"), {item.FDeviceID}))
        return;
    q.Edit();
    q.FieldByName(QStringLiteral("Online"))->SetAsInteger(item.FOnline);
    q.FieldByName(QStringLiteral("EventCount_Total"))->SetAsInteger(item.FTotalCount);
    q.FieldByName(QStringLiteral("EventCount_UnUpLoaded"))->SetAsInteger(item.FUnUpLoaded);
    q.FieldByName(QStringLiteral("EventCount_UpLoaded"))->SetAsInteger(item.FUpLoaded);
    q.Post();
    GridModel->Reload();
}
