/*
 * Carries cards and pass events between the database and one controller, through a set of modal
 * dialogs. One offers stored cards for authorisation and downloads them. Two share a base class
 * that reads the controller's card list frame by frame on a timer and then lets the operator add
 * or clear cards. Another lists stored pass events or uploads new ones, and the last shows the
 * authorised cards by download state and deletes them. Each dialog keeps its own copy of the
 * controller's record, which must be set before use. Commands to the controller are sent outside
 * the database transactions opened here.
 */
#include "dwdevicecarddialogs.h"

#include "access_strings.h"
#include "appmessage.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwcounters.h"
#include "dwservices.h"
#include "dwcmdsender.h"
#include "dwdevicecheck.h"
#include "dwdeviceconsoleform.h"
#include "dwdownloadcardform.h"
#include "dwformhelpers.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "keyloftlog.h"
#include "keyloftwindows.h"
#include "udpcmdsendform.h"
#include "udptransfer.h"
#include "xlsxexport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kAddCard = 0x40;
constexpr int kDeleteCard = 0x50;
constexpr int kReadAllCards = 0x30;
constexpr int kReadUnregisteredCards = 0x34;
// Entries in a full frame of a card list. A frame with fewer entries is taken as the last one, so
// this must match what the controller sends.
constexpr int kFrameCards = 36;
// Events in a full batch; a smaller batch ends the upload in the same way.
constexpr int kEventBatch = 20;
constexpr int kReadTickMs = 100;

QPushButton *DialogButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(96, 28);
    // A QPushButton in a dialog is auto-default unless told otherwise, and Enter pressed in a grid
    // or list could then trigger it.
    b->setAutoDefault(false);
    return b;
}

QTableView *DialogGrid(QWidget *parent, const char *name, TDataSetTableModel *model)
{
    auto *g = new QTableView(parent);
    g->setObjectName(QLatin1String(name));
    g->setModel(model);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    g->setAlternatingRowColors(true);
    return g;
}

// The grid's current row follows into the row set.
void FollowCurrentRow(QTableView *grid, TMyADODataSet *ds)
{
    // The view counts rows from 0 and the data set from 1, so view row 4 becomes record 5. The
    // move is skipped when that record is already current, and while the data set is not browsing,
    // since leaving a record in the middle of an edit would disturb the pending change. The grid
    // must have its model by now, because setModel is what creates the selection model.
    Connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, grid,
            [ds](const QModelIndex &cur) {
                if (cur.isValid() && ds->Active() && ds->State() == TDataSetState::dsBrowse &&
                    ds->RecNo() != cur.row() + 1)
                    ds->SetRecNo(cur.row() + 1);
            });
}

QString Caption(const QString &caption, const TDRDeviceItem &device)
{
    return caption + QStringLiteral(" - ") + device.FDeviceName;
}

// Writes the grid to an .xlsx workbook the operator names.
void ExportGrid(const TDataSetTableModel &model)
{
    // An empty name means the operator cancelled. A name without a suffix gets .xlsx, so "cards"
    // becomes "cards.xlsx"; a name that has a suffix is kept as typed.
    QString file = UIService().GetSaveFileName(APP_Btn_Export, QString(),
                                               QStringLiteral("Excel File (*.xlsx);;All File (*)"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".xlsx");
    QString error;
    if (!ExportModelToXlsx(model, file, &error))
        ShowError(error);
}

// The controller no longer holds the card: its authorisation there counts
// as not downloaded, so that the next synchronisation sends it again.
void MarkCardNotOnDevice(const QString &cardNo, const QString &deviceID)
{
    TMyADOConnection &db = DWBiz().DB();
    // Both calls run inside one transaction, so that the flag and whatever DWDeviceCardsChanged
    // stores take effect together.
    TDbTransaction trans(db);
    db.ExecSQL("UPDATE DW_CardPass SET Downloaded = 0 WHERE CardNo = ? AND DeviceID = ?", {cardNo, deviceID});
    DWDeviceCardsChanged(db, deviceID);
    trans.Commit();
}

// Brings the download state of the cards up to date first and that of the controller second.
// Callers run it after their own changes, so that it starts from the new rows.
void RefreshDownloadState(const QString &deviceID)
{
    TDW_BizObject &biz = DWBiz();
    biz.UpdateCardDownLoadState(deviceID);
    biz.UpdateDeviceCardDownLoadState(deviceID);
}
}  // namespace

// ---- add existing cards -------------------------------------------------------------

TDW_AddExistCardForm::TDW_AddExistCardForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_AddExistCardForm"));
    resize(620, 480);
    auto label = [this](const char *name) {
        auto *l = new QLabel(BKPanel);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    Label_Device = label("Label_Device");
    Label_CardType = label("Label_CardType");
    Label_UnAdded = label("Label_UnAdded");
    Label_Added = label("Label_Added");
    Label_NoAddedCount = label("Label_NoAddedCount");
    Label_AddedCount = label("Label_AddedCount");
    CB_Device = new QComboBox(BKPanel);
    CB_Device->setObjectName(QStringLiteral("CB_Device"));
    CB_Device->setMinimumWidth(160);
    CB_CardType = new QComboBox(BKPanel);
    CB_CardType->setObjectName(QStringLiteral("CB_CardType"));
    CB_CardType->setMinimumWidth(120);
    LV_UnAdded = new QListWidget(BKPanel);
    LV_UnAdded->setObjectName(QStringLiteral("LV_UnAdded"));
    LV_Added = new QListWidget(BKPanel);
    LV_Added->setObjectName(QStringLiteral("LV_Added"));
    for (QListWidget *lv : {LV_UnAdded, LV_Added})
        lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Btn_AddAll = DialogButton(BKPanel, "Btn_AddAll");
    Btn_AddOne = DialogButton(BKPanel, "Btn_AddOne");
    Btn_RemoveOne = DialogButton(BKPanel, "Btn_RemoveOne");
    Btn_RemoveAll = DialogButton(BKPanel, "Btn_RemoveAll");
    for (QPushButton *b : {Btn_AddAll, Btn_AddOne, Btn_RemoveOne, Btn_RemoveAll})
        b->setMinimumSize(48, 28);
    Btn_Add = DialogButton(BKPanel, "Btn_Add");
    Btn_Close = DialogButton(BKPanel, "Btn_Close");

    auto *filters = new QHBoxLayout;
    filters->addWidget(Label_Device);
    filters->addWidget(CB_Device);
    filters->addSpacing(16);
    filters->addWidget(Label_CardType);
    filters->addWidget(CB_CardType);
    filters->addStretch();
    auto *lists = new QGridLayout;
    lists->addWidget(Label_UnAdded, 0, 0);
    lists->addWidget(Label_Added, 0, 2);
    lists->addWidget(LV_UnAdded, 1, 0);
    auto *moves = new QVBoxLayout;
    moves->addStretch();
    for (QPushButton *b : {Btn_AddAll, Btn_AddOne, Btn_RemoveOne, Btn_RemoveAll})
        moves->addWidget(b);
    moves->addStretch();
    lists->addLayout(moves, 1, 1);
    lists->addWidget(LV_Added, 1, 2);
    lists->addWidget(Label_NoAddedCount, 2, 0);
    lists->addWidget(Label_AddedCount, 2, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Add);
    buttons->addWidget(Btn_Close);
    auto *v = new QVBoxLayout(BKPanel);
    v->setContentsMargins(12, 12, 12, 12);
    v->addLayout(filters);
    v->addLayout(lists, 1);
    v->addLayout(buttons);

    Connect(Btn_AddAll, &QPushButton::clicked, this, &TDW_AddExistCardForm::Btn_AddAllClick);
    Connect(Btn_AddOne, &QPushButton::clicked, this, &TDW_AddExistCardForm::Btn_AddOneClick);
    Connect(Btn_RemoveOne, &QPushButton::clicked, this, &TDW_AddExistCardForm::Btn_RemoveOneClick);
    Connect(Btn_RemoveAll, &QPushButton::clicked, this, &TDW_AddExistCardForm::Btn_RemoveAllClick);
    Connect(Btn_Add, &QPushButton::clicked, this, &TDW_AddExistCardForm::Btn_AddClick);
    Connect(LV_UnAdded, &QListWidget::itemDoubleClicked, this, &TDW_AddExistCardForm::Btn_AddOneClick);
    Connect(LV_Added, &QListWidget::itemDoubleClicked, this, &TDW_AddExistCardForm::Btn_RemoveOneClick);
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    // Refilling the boxes in LoadCard changes their current index too; FInLoad keeps those changes
    // from starting a query at each step.
    for (QComboBox *cb : {CB_Device, CB_CardType})
        Connect(cb, &QComboBox::currentIndexChanged, this, [this] {
            if (!FInLoad)
                QueryCards();
        });
    ApplyLanguage();
}

TDW_AddExistCardForm::~TDW_AddExistCardForm() = default;

void TDW_AddExistCardForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_AddExistCardForm);
    Label_Device->setText(APP_DW_Label_Device);
    Label_CardType->setText(APP_DW_Label_CardType);
    Label_UnAdded->setText(APP_DW_Label_UnAddedCards);
    Label_Added->setText(APP_DW_Label_AddedCards);
    Btn_AddAll->setText(QStringLiteral(">>"));
    Btn_AddOne->setText(QStringLiteral(">"));
    Btn_RemoveOne->setText(QStringLiteral("<"));
    Btn_RemoveAll->setText(QStringLiteral("<<"));
    Btn_Add->setText(APP_Btn_Add);
    Btn_Close->setText(APP_Btn_Close);
    UpdateCounters();
}

// Fills the filters and runs the first query. Call it before showing the dialog, since FDevice
// decides which cards are offered and where they are sent.
void TDW_AddExistCardForm::LoadCard(const TDRDeviceItem &device)
{
    FDevice = device;
    FInLoad = true;
    CB_Device->clear();
    CB_Device->addItem(APP_DW_Label_AllDevice, QStringLiteral("ALL"));
    TDRDeviceList list = DWBiz().GetDeviceList();
    // The items belong to the caller and are deleted here one by one. This controller is left out
    // as a filter: its cards are the ones QueryCards excludes, so choosing it could never find
    // anything.
    for (TDRDeviceItem *d : list) {
        if (d->FDeviceID != device.FDeviceID)
            CB_Device->addItem(d->FDeviceName, d->FDeviceID);
        delete d;
    }
    CB_CardType->clear();
    CB_CardType->addItem(APP_DW_Label_AllCardType, QStringLiteral("ALL"));
    CB_CardType->addItem(APP_DW_Label_UserCard, QStringLiteral("User"));
    CB_CardType->addItem(APP_DW_Label_ControlCard, QStringLiteral("Control"));
    CB_Device->setCurrentIndex(0);
    CB_CardType->setCurrentIndex(0);
    FInLoad = false;
    QueryCards();
}

// Rebuilds the left list from the database and empties the right one, so cards moved over but not
// yet added are forgotten when a filter changes.
void TDW_AddExistCardForm::QueryCards()
{
    TWaitCursor wait;
    // The cards offered: those of the filter controller (or of the whole
    // database), of the chosen type, not yet authorised on this controller.
    QString sql = QStringLiteral("SELECT CardNo FROM DW_Card WHERE CardNo NOT IN "
                                 "(SELECT CardNo FROM DW_CardPass WHERE DeviceID = ?)");
    // The parameters are bound by position, so each condition appended below must add its value at
    // the same moment. With a filter controller and type User the list holds this controller, the
    // filter controller and then "User".
    TSqlParams params{FDevice.FDeviceID};
    const QString filterDevice = CB_Device->currentData().toString();
    if (!filterDevice.isEmpty() && filterDevice != QStringLiteral("ALL")) {
        sql += QStringLiteral(" AND CardNo IN (SELECT CardNo FROM DW_CardPass WHERE DeviceID = ?)");
        params << filterDevice;
    }
    const QString type = CB_CardType->currentData().toString();
    if (type == QStringLiteral("User")) {
        sql += QStringLiteral(" AND CardType = ?");
        params << type;
    } else if (type == QStringLiteral("Control")) {
        // A control card is one whose type is anything but User. The NULL test is needed because
        // in SQL a NULL type compares as neither equal nor different, and such cards would drop
        // out of both type filters.
        sql += QStringLiteral(" AND (CardType IS NULL OR CardType <> ?)");
        params << QStringLiteral("User");
    }
    sql += QStringLiteral(" ORDER BY CardNo");
    auto ds = DWBiz().DB().OpenSQL(sql, params);
    LV_UnAdded->clear();
    LV_Added->clear();
    for (ds->First(); !ds->Eof(); ds->Next())
        LV_UnAdded->addItem(ds->FieldByName(QStringLiteral("CardNo"))->AsString());
    UpdateCounters();
    if (LV_UnAdded->count() == 0)
        ShowInfo(APP_DW_Tip_NoCardNeedAdd);
}

void TDW_AddExistCardForm::UpdateCounters()
{
    Label_NoAddedCount->setText(APP_DW_Label_TotalCount + QStringLiteral(": ") +
                                QString::number(LV_UnAdded->count()));
    Label_AddedCount->setText(APP_DW_Label_TotalCount + QStringLiteral(": ") +
                              QString::number(LV_Added->count()));
}

// Moves the selected rows, or the whole list when all is set. takeItem hands over ownership and
// closes the gap, so the index advances only past rows that stay: from A, B, C with A and B
// selected, index 0 yields A, then B, then finds C and moves on to 1, which ends the loop. Only
// the receiving list is sorted; the other keeps its order.
void TDW_AddExistCardForm::Move(QListWidget *from, QListWidget *to, bool all)
{
    for (int i = 0; i < from->count();) {
        if (all || from->item(i)->isSelected())
            to->addItem(from->takeItem(i));
        else
            ++i;
    }
    to->sortItems();
    UpdateCounters();
}

void TDW_AddExistCardForm::Btn_AddAllClick()
{
    Move(LV_UnAdded, LV_Added, true);
}

void TDW_AddExistCardForm::Btn_AddOneClick()
{
    Move(LV_UnAdded, LV_Added, false);
}

void TDW_AddExistCardForm::Btn_RemoveOneClick()
{
    Move(LV_Added, LV_UnAdded, false);
}

void TDW_AddExistCardForm::Btn_RemoveAllClick()
{
    Move(LV_Added, LV_UnAdded, true);
}

// Authorises the cards in the right list on this controller, then tries to download them. The
// dialog closes with accept whatever the download brings, because the authorisations are already
// committed by then.
void TDW_AddExistCardForm::Btn_AddClick()
{
    if (LV_Added->count() == 0)
        ShowErrorAndAbort(APP_DW_Error_SelectCard);
    TDW_BizObject &biz = DWBiz();
    QStringList cards;
    {
        TWaitCursor wait;
        TDbTransaction trans(biz.DB());
        for (int i = 0; i < LV_Added->count(); ++i) {
            const QString cardNo = LV_Added->item(i)->text();
            // A card for which AddCardDevice returns false is left alone and not sent. For the
            // others, the card as a whole is marked as not downloaded, and an entry of number and
            // room, such as "1234=0101", is kept for the command list.
            if (biz.AddCardDevice(cardNo, FDevice.FDeviceID)) {
                biz.DB().ExecSQL("UPDATE DW_Card SET Downloaded = 0 WHERE CardNo = ?", {cardNo});
                cards << cardNo + QLatin1Char('=') + QString::fromLatin1(biz.GetCardRoomNo(cardNo));
            }
        }
        trans.Commit();
    }
    FCardList = cards;
    DownloadAddedCards();
    accept();
}

void TDW_AddExistCardForm::DownloadAddedCards()
{
    TDWCmdSender &sender = DWCmdSender();
    // An absent controller keeps the new authorisations for a later download.
    if (FCardList.isEmpty() || !sender.GetOnline(FDevice.FIP, FDevice.FDevAddress))
        return;
    TDWCmdList list = sender.GetDownloadCardCmdList(FDevice.FIP, FDevice.FDevAddress, kAddCard, FCardList);
    // The commands are built from network addresses; the controller's ID is added here so that it
    // is there when UpdateCardDownLoad gets the list.
    for (auto &cmd : list)
        cmd->FDeviceID = FDevice.FDeviceID;
    int result = 0;
    {
        TUDPCmdSendForm form(this);
        result = form.SendCmd(CmdPointers(list), true, false);
    }
    // Runs even when the sending failed, as part of the list may have been answered. The states
    // refreshed after it depend on what it records.
    sender.UpdateCardDownLoad(list);
    RefreshDownloadState(FDevice.FDeviceID);
    DWBiz().UpdateDeletedCard();
    if (result == 1)
        ShowInfo(APP_DW_Tip_DownloadCardSucc);
    else
        ShowError(APP_DW_Error_DownloadCardFail);
}

// ---- reading a controller's cards ---------------------------------------------------

TDW_ReadDeviceCardsForm::TDW_ReadDeviceCardsForm(QWidget *owner, int readType)
    : TBaseForm(owner), Query_Card(std::make_unique<TMyADODataSet>()), FReadType(readType)
{
    // Query_Card is filled by hand, not by a query: its fields are declared here and CreateDataSet
    // opens it empty. Of the columns shown, only Selected can be edited, as the tick the action
    // buttons go by. RoomNo holds the value read with the card.
    resize(600, 460);
    TMyADODataSet &q = *Query_Card;
    q.AddField<TMyBooleanField>(QStringLiteral("Selected"))->DisplayLabel = APP_DW_Field_Selected;
    auto *no = q.AddField<TMyStringField>(QStringLiteral("CardNo"), 10);
    no->DisplayLabel = APP_DW_Field_CardNo;
    no->EditReadOnly = true;
    auto *room = q.AddField<TMyStringField>(QStringLiteral("RoomNo"), 10);
    room->DisplayLabel = APP_DW_Field_RoomNo;
    room->EditReadOnly = true;
    auto *type = q.AddField<TMyStringField>(QStringLiteral("CardType"), 10);
    type->Visible = false;
    // CardType keeps the code that the add step compares; CardType2 is the translated text for the
    // grid.
    auto *type2 = q.AddField<TMyWideStringField>(QStringLiteral("CardType2"), 50);
    type2->DisplayLabel = APP_DW_Field_CardType;
    type2->EditReadOnly = true;
    auto *exists = q.AddField<TMyBooleanField>(QStringLiteral("Exists"));
    exists->DisplayLabel = APP_DW_Field_Exists;
    exists->EditReadOnly = true;
    q.CreateDataSet();

    GridModel = new TDataSetTableModel(Query_Card.get(), this, true);
    QStringList columns{QStringLiteral("Selected"), QStringLiteral("CardNo"), QStringLiteral("RoomNo")};
    if (readType == kReadAllCards)
        columns << QStringLiteral("CardType2");
    columns << QStringLiteral("Exists");
    GridModel->SetColumns(columns);
    GridModel->SetBooleanCheckBoxes(true);
    GridModel->SetPostCheckBoxes(true);
    Grid_Card = DialogGrid(BKPanel, "Grid_Card", GridModel);
    Grid_Card->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_Card->setEditTriggers(QAbstractItemView::AllEditTriggers);
    FollowCurrentRow(Grid_Card, Query_Card.get());

    Label_Reading = new QLabel(BKPanel);
    Label_Reading->setObjectName(QStringLiteral("Label_Reading"));
    Label_Tip = new QLabel(BKPanel);
    Label_Tip->setObjectName(QStringLiteral("Label_Tip"));
    Label_Tip->setTextFormat(Qt::PlainText);
    Label_Tip->hide();
    ProgressBar = new QProgressBar(BKPanel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedHeight(18);
    Btn_SelAll = DialogButton(BKPanel, "Btn_SelAll");
    Btn_UnSelAll = DialogButton(BKPanel, "Btn_UnSelAll");
    Btn_Export = DialogButton(BKPanel, "Btn_Export");
    Btn_Add = DialogButton(BKPanel, "Btn_Add");
    Btn_Close = DialogButton(BKPanel, "Btn_Close");
    // The action buttons stay hidden until EndReading shows those the derived dialog names, so
    // nothing can be added from a list still being read.
    for (QPushButton *b : {Btn_SelAll, Btn_UnSelAll, Btn_Export, Btn_Add})
        b->hide();

    auto *v = new QVBoxLayout(BKPanel);
    v->setContentsMargins(12, 12, 12, 12);
    v->addWidget(Grid_Card, 1);
    auto *progress = new QHBoxLayout;
    progress->addWidget(Label_Reading);
    progress->addWidget(ProgressBar, 1);
    progress->addWidget(Label_Tip, 1);
    v->addLayout(progress);
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("ButtonRow"));
    buttons->addWidget(Btn_SelAll);
    buttons->addWidget(Btn_UnSelAll);
    buttons->addWidget(Btn_Export);
    buttons->addStretch();
    buttons->addWidget(Btn_Add);
    buttons->addWidget(Btn_Close);
    v->addLayout(buttons);

    ReadTimer = NewGuardedTimer(this, kReadTickMs, [this] { ReadTimerTimer(); });
    // Btn_Add is not connected here, because each derived dialog adds cards in its own way.
    Connect(Btn_SelAll, &QPushButton::clicked, this, &TDW_ReadDeviceCardsForm::Btn_SelAllClick);
    Connect(Btn_UnSelAll, &QPushButton::clicked, this, &TDW_ReadDeviceCardsForm::Btn_UnSelAllClick);
    Connect(Btn_Export, &QPushButton::clicked, this, [this] { Btn_ExportClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
}

TDW_ReadDeviceCardsForm::~TDW_ReadDeviceCardsForm()
{
    // The model is a child of the dialog and would otherwise be deleted by QObject's destructor,
    // which runs after the Query_Card member has gone. Deleting it here means that it never
    // outlives the data set it points to.
    ReadTimer->stop();
    delete GridModel;
    GridModel = nullptr;
}

void TDW_ReadDeviceCardsForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    Label_Reading->setText(APP_DW_Label_Reading);
    Btn_SelAll->setText(APP_Btn_SelectAll);
    Btn_UnSelAll->setText(APP_Btn_UnSelectAll);
    Btn_Export->setText(APP_Btn_Export);
    Btn_Close->setText(APP_Btn_Close);
}

void TDW_ReadDeviceCardsForm::LoadDevice(const TDRDeviceItem &device)
{
    FDevItem = device;
    // The leading colons pick the helper function above; inside the class the plain name means the
    // member that returns the dialog's title.
    setWindowTitle(::Caption(Caption(), device));
}

void TDW_ReadDeviceCardsForm::showEvent(QShowEvent *e)
{
    TBaseForm::showEvent(e);
    // Reading starts on the first show only. The zero timer lets the show event finish, so that
    // the dialog is up before the controller is asked.
    if (!FFirstActive)
        return;
    FFirstActive = false;
    QTimer::singleShot(0, this, GuardedSlot([this] { StartReading(); }));
}

bool TDW_ReadDeviceCardsForm::Reading() const
{
    return ReadTimer->isActive();
}

void TDW_ReadDeviceCardsForm::StartReading()
{
    // Also cleared here, so that a direct call before the dialog is shown does not lead to a
    // second reading from showEvent.
    FFirstActive = false;
    setWindowTitle(::Caption(Caption(), FDevItem));
    TDRDeviceParam p;
    bool read = false;
    {
        TWaitCursor wait;
        read = DWCmdSender().ReadParamter(FDevItem.FIP, FDevItem.FDevAddress, p);
    }
    if (!read)
        ShowErrorAndAbort(APP_DW_Error_ReadParamFail);
    const int toRead = CardsToRead(p);
    // Nothing to read is not an error: the timer never starts, the action buttons stay hidden and
    // closing needs no confirmation.
    if (toRead <= 0) {
        Label_Reading->hide();
        ProgressBar->hide();
        Label_Tip->setText(NothingToRead());
        Label_Tip->show();
        FFinished = true;
        return;
    }
    // A controller that keeps answering full frames must not keep the
    // dialog reading for ever: its own count says how many frames there
    // can be, and one more when the last one is exactly full.
    FMaxFrames = toRead / kFrameCards + 1;
    // A QProgressBar with the range 0 to 0 shows a busy animation, so the maximum is kept at 1 or
    // more.
    ProgressBar->setRange(0, qMax(1, BarMaximum(p)));
    ProgressBar->setValue(0);
    FFrameNo = 1;
    FFinished = false;
    ReadTimer->start();
}

// Reads one frame. The timer is stopped for the duration and restarted only if another frame is
// due, so a slow answer cannot let two requests overlap.
void TDW_ReadDeviceCardsForm::ReadTimerTimer()
{
    ReadTimer->stop();
    TDWCmdSender &sender = DWCmdSender();
    auto cmd = sender.GetReadCardCmd(FDevItem.FIP, FDevItem.FDevAddress, FFrameNo, FReadType);
    // This points into the command's reply, so cmd has to live until its last use below. It stays
    // null when the sending fails, when the reply cannot be parsed or when it is of another kind,
    // and these cases are reported alike.
    const TParse_DW_ReadCard_R *answer = nullptr;
    {
        TWaitCursor wait;
        if (sender.Transfer().SendCmd(cmd.get(), cmd->FIP) && cmd->FReturnCmd &&
            !cmd->FReturnCmd->ParseFailed())
            answer = dynamic_cast<const TParse_DW_ReadCard_R *>(cmd->FReturnCmd->FParse.get());
    }
    if (!answer) {
        // Rows from earlier frames are kept, and EndReading shows the buttons, so the operator can
        // work with the part that was read.
        EndReading();
        ShowError(APP_DW_Error_ReadCardFail);
        return;
    }
    AddReadCards(answer->FCardList);
    // The frame's own entry count ends the reading, not the cards kept from
    // it (empty entries are left out).
    const bool last = answer->FPackCount < kFrameCards;
    if (last) {
        EndReading();
        return;
    }
    // With 72 cards reported the limit is 72 / 36 + 1 = 3: two full frames and an empty third one
    // end normally above. A third full frame comes here, and the reading stops with the rows it
    // has.
    if (FFrameNo >= FMaxFrames) {
        EndReading();
        ShowError(APP_DW_Tip_ReadCardsCapped);
        return;
    }
    ++FFrameNo;
    AdvanceBar();
    ReadTimer->start();
}

// Common end of a reading, whether complete, failed, capped or stopped by the operator. It leaves
// the rows in place, shows the derived dialog's buttons and puts the data set on its first row.
void TDW_ReadDeviceCardsForm::EndReading()
{
    ReadTimer->stop();
    FFinished = true;
    Label_Reading->hide();
    ProgressBar->hide();
    for (QPushButton *b : ActionButtons())
        b->show();
    if (!Query_Card->IsEmpty())
        Query_Card->First();
    GridModel->Reload();
}

// The Close button comes here, as does Escape in a QDialog. During a reading the operator is asked
// first, and a refusal leaves the dialog open.
void TDW_ReadDeviceCardsForm::reject()
{
    if (Reading()) {
        if (!ConfirmStopping(ReadTimer, APP_DW_Tip_QueryStopReadCard))
            return;
        EndReading();
    }
    TBaseForm::reject();
}

QStringList TDW_ReadDeviceCardsForm::SelectedCards() const
{
    QStringList out;
    const TField *sel = Query_Card->FieldByName(QStringLiteral("Selected"));
    for (int row = 0; row < Query_Card->RecordCount(); ++row)
        if (Query_Card->RowValue(row, sel->Index()).toBool())
            out << Query_Card->RowText(row, "CardNo");
    return out;
}

// Goes through the records by number, from 1, because each has to become current before it can be
// edited. The old position is restored afterwards, unless there was none to restore.
void TDW_ReadDeviceCardsForm::SetAllSelected(bool selected)
{
    TMyADODataSet &q = *Query_Card;
    const int keep = q.RecNo();
    for (int row = 1; row <= q.RecordCount(); ++row) {
        q.SetRecNo(row);
        q.Edit();
        q.FieldByName(QStringLiteral("Selected"))->SetAsBoolean(selected);
        q.Post();
    }
    if (keep > 0)
        q.SetRecNo(keep);
    GridModel->Reload();
}

void TDW_ReadDeviceCardsForm::Btn_SelAllClick()
{
    SetAllSelected(true);
}

void TDW_ReadDeviceCardsForm::Btn_UnSelAllClick()
{
    SetAllSelected(false);
}

void TDW_ReadDeviceCardsForm::Btn_ExportClick()
{
    ExportGrid(*GridModel);
}

namespace {
void AppendCardRow(TMyADODataSet &q, const QString &cardNo, const QString &value, const QString &type,
                   const QString &type2, bool exists, bool selected)
{
    q.Append();
    q.FieldByName(QStringLiteral("CardNo"))->SetAsString(cardNo);
    q.FieldByName(QStringLiteral("RoomNo"))->SetAsString(value);
    q.FieldByName(QStringLiteral("CardType"))->SetAsString(type);
    q.FieldByName(QStringLiteral("CardType2"))->SetAsString(type2);
    q.FieldByName(QStringLiteral("Exists"))->SetAsBoolean(exists);
    q.FieldByName(QStringLiteral("Selected"))->SetAsBoolean(selected);
    q.Post();
}
}  // namespace

// ---- unregistered cards -------------------------------------------------------------

TDW_AddNewDeviceCardForm::TDW_AddNewDeviceCardForm(QWidget *owner)
    : TDW_ReadDeviceCardsForm(owner, kReadUnregisteredCards)
{
    setObjectName(QStringLiteral("TDW_AddNewDeviceCardForm"));
    Btn_Clear = DialogButton(BKPanel, "Btn_Clear");
    Btn_Clear->hide();
    // The base class names its button row so that it can be found here; Btn_Clear goes in just
    // left of Btn_Add.
    if (auto *row = BKPanel->findChild<QHBoxLayout *>(QStringLiteral("ButtonRow")))
        row->insertWidget(row->indexOf(Btn_Add), Btn_Clear);
    Btn_Add->setMinimumWidth(150);
    Connect(Btn_Add, &QPushButton::clicked, this, [this] { Btn_AddClick(); });
    Connect(Btn_Clear, &QPushButton::clicked, this, [this] { Btn_ClearClick(); });
    ApplyLanguage();
}

void TDW_AddNewDeviceCardForm::ApplyLanguage()
{
    TDW_ReadDeviceCardsForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_AddNewDeviceCardForm);
    Btn_Add->setText(APP_DW_Btn_AddSelAndClear);
    if (Btn_Clear)
        Btn_Clear->setText(APP_DW_Btn_ClearFromDevice);
}

const QString &TDW_AddNewDeviceCardForm::NothingToRead() const
{
    return APP_DW_Tip_NoNewCardsOnDevice;
}

const QString &TDW_AddNewDeviceCardForm::Caption() const
{
    return APP_DW_Caption_AddNewDeviceCardForm;
}

QList<QPushButton *> TDW_AddNewDeviceCardForm::ActionButtons() const
{
    return {Btn_Add, Btn_SelAll, Btn_UnSelAll, Btn_Clear, Btn_Export};
}

void TDW_AddNewDeviceCardForm::AddReadCards(const QStringList &cards)
{
    TDW_BizObject &biz = DWBiz();
    for (const QString &entry : cards) {
        // An entry is split at its first equals sign: "1234=0101" gives card 1234 and value 0101.
        // An entry without one becomes a card with an empty value.
        const QString cardNo = entry.section(QLatin1Char('='), 0, 0);
        const QString value = entry.section(QLatin1Char('='), 1);
        // Cards from this list are taken as user cards and start ticked, even when the database
        // already has them on this controller.
        AppendCardRow(*Query_Card, cardNo, value, QStringLiteral("User"), APP_DW_Label_UserCard,
                      biz.CheckCardNoOnDevice(cardNo, FDevItem.FDeviceID), true);
    }
    GridModel->Reload();
}

// Moves one step for each frame and stops one short of the end: with a maximum of 3 it goes to 1,
// then 2, and stays there. So the bar does not look finished while frames are still coming.
void TDW_AddNewDeviceCardForm::AdvanceBar()
{
    if (ProgressBar->value() < ProgressBar->maximum() - 1)
        ProgressBar->setValue(ProgressBar->value() + 1);
}

void TDW_AddNewDeviceCardForm::Btn_AddClick()
{
    const QStringList chosen = SelectedCards();
    if (chosen.isEmpty())
        ShowErrorAndAbort(APP_DW_Error_NoSelCard);
    TDWCmdSender &sender = DWCmdSender();
    TDW_BizObject &biz = DWBiz();
    {
        TWaitCursor wait;
        for (int row = 0; row < Query_Card->RecordCount(); ++row) {
            const QString cardNo = Query_Card->RowText(row, "CardNo");
            if (!chosen.contains(cardNo))
                continue;
            const QString value = Query_Card->RowText(row, "RoomNo");
            // A card the controller did not take is recorded all the same, with sent as false. The
            // command goes out before the transaction opens, so no transaction waits on the
            // network, and each card is committed on its own: an error at the third card leaves
            // the first two stored.
            const bool sent =
                sender.DownloadOneCard(FDevItem.FIP, FDevItem.FDevAddress, kAddCard, cardNo, value);
            TDbTransaction trans(biz.DB());
            biz.AddUserCard(FDevItem.FDeviceID, cardNo, value, sent);
            trans.Commit();
        }
        RefreshDownloadState(FDevItem.FDeviceID);
    }
    if (!Query_Card->IsEmpty())
        Query_Card->First();
    accept();
}

void TDW_AddNewDeviceCardForm::Btn_ClearClick()
{
    const QStringList chosen = SelectedCards();
    if (chosen.isEmpty())
        ShowErrorAndAbort(APP_DW_Error_NoSelCard);
    if (!ShowConfirm(APP_DW_Tip_QueryClearSelCardsFromDevice))
        return;
    TDWCmdSender &sender = DWCmdSender();
    TDW_BizObject &biz = DWBiz();
    QStringList failed;
    {
        TWaitCursor wait;
        for (int row = 0; row < Query_Card->RecordCount(); ++row) {
            const QString cardNo = Query_Card->RowText(row, "CardNo");
            if (!chosen.contains(cardNo))
                continue;
            // A card whose delete fails is noted and the loop goes on with the next. The
            // authorisation is marked only after the controller has confirmed the delete, and only
            // if the database has the card on this controller.
            if (!sender.DownloadOneCard(FDevItem.FIP, FDevItem.FDevAddress, kDeleteCard, cardNo,
                                        Query_Card->RowText(row, "RoomNo"))) {
                failed << cardNo;
                continue;
            }
            if (biz.CheckCardNoOnDevice(cardNo, FDevItem.FDeviceID))
                MarkCardNotOnDevice(cardNo, FDevItem.FDeviceID);
        }
        RefreshDownloadState(FDevItem.FDeviceID);
    }
    // The error comes after the states are refreshed, so the deletes that worked are accounted
    // for. It aborts the handler before accept, which leaves the dialog open.
    if (!failed.isEmpty())
        ShowErrorAndAbort(APP_DW_Error_ClearSelCardsFromDevice + QLatin1Char('\n') +
                          failed.join(QStringLiteral(", ")));
    accept();
}

// ---- all cards ----------------------------------------------------------------------

TDW_AddAllDeviceCardForm::TDW_AddAllDeviceCardForm(QWidget *owner)
    : TDW_ReadDeviceCardsForm(owner, kReadAllCards)
{
    setObjectName(QStringLiteral("TDW_AddAllDeviceCardForm"));
    Connect(Btn_Add, &QPushButton::clicked, this, [this] { Btn_AddClick(); });
    ApplyLanguage();
    setWindowTitle(APP_DW_Caption_AllDeviceCardForm);
    Btn_Add->setText(APP_Btn_Add);
}

const QString &TDW_AddAllDeviceCardForm::NothingToRead() const
{
    return APP_DW_Tip_NoCardsOnDevice;
}

const QString &TDW_AddAllDeviceCardForm::Caption() const
{
    return APP_DW_Caption_AllDeviceCardForm;
}

QList<QPushButton *> TDW_AddAllDeviceCardForm::ActionButtons() const
{
    return {Btn_Add, Btn_SelAll, Btn_UnSelAll, Btn_Export};
}

void TDW_AddAllDeviceCardForm::AddReadCards(const QStringList &cards)
{
    // One lookup serves the whole frame instead of one for each card. The result is compared with
    // bare numbers below, so it must come without the part after the equals sign.
    const QStringList held = DWBiz().CheckCardListOnDevice(FDevItem.FDeviceID, cards, true);
    for (const QString &entry : cards) {
        const QString cardNo = entry.section(QLatin1Char('='), 0, 0);
        const QString value = entry.section(QLatin1Char('='), 1);
        // A value that starts with 99 marks a control card: "1234=9901" goes in as Control,
        // "1234=0101" as User.
        const bool control = value.startsWith(QStringLiteral("99"));
        const bool exists = held.contains(cardNo);
        // Cards the lookup found start unticked, so that by default just the missing ones are
        // added.
        AppendCardRow(*Query_Card, cardNo, value,
                      control ? QStringLiteral("Control") : QStringLiteral("User"),
                      control ? APP_DW_Label_ControlCard : APP_DW_Label_UserCard, exists, !exists);
    }
    GridModel->Reload();
}

// Counts rows rather than frames: after 36 rows with a maximum of 100 it reads "36/100". This
// works because AddReadCards has already appended the current frame's rows.
void TDW_AddAllDeviceCardForm::AdvanceBar()
{
    const int rows = Query_Card->RecordCount();
    ProgressBar->setValue(qMin(rows, ProgressBar->maximum()));
    ProgressBar->setFormat(QStringLiteral("%1/%2").arg(rows).arg(ProgressBar->maximum()));
}

void TDW_AddAllDeviceCardForm::Btn_AddClick()
{
    const QStringList chosen = SelectedCards();
    if (chosen.isEmpty())
        ShowErrorAndAbort(APP_DW_Error_NoSelCard);
    TDW_BizObject &biz = DWBiz();
    {
        TWaitCursor wait;
        // The cards came from the controller itself, so nothing is sent and the last argument
        // records them as downloaded. One transaction covers the whole choice, and the states are
        // refreshed once it is committed.
        TDbTransaction trans(biz.DB());
        for (int row = 0; row < Query_Card->RecordCount(); ++row) {
            const QString cardNo = Query_Card->RowText(row, "CardNo");
            if (!chosen.contains(cardNo))
                continue;
            const QString value = Query_Card->RowText(row, "RoomNo");
            if (Query_Card->RowText(row, "CardType") == QStringLiteral("User"))
                biz.AddUserCard(FDevItem.FDeviceID, cardNo, value, true);
            else
                biz.AddControlCard(FDevItem.FDeviceID, cardNo, value, true);
        }
        trans.Commit();
        RefreshDownloadState(FDevItem.FDeviceID);
    }
    accept();
}

// ---- events -------------------------------------------------------------------------

TDW_DeviceEventsForm::TDW_DeviceEventsForm(QWidget *owner)
    : TBaseForm(owner), Query_Event(std::make_unique<TMyADODataSet>())
{
    setObjectName(QStringLiteral("TDW_DeviceEventsForm"));
    resize(760, 480);
    // Holds the rows in memory; stored and newly uploaded events both arrive through AppendRows,
    // which goes by these field names. PassID is not shown but is the key by which a deletion
    // finds its rows.
    TMyADODataSet &q = *Query_Event;
    q.AddField<TMyStringField>(QStringLiteral("PassID"), 10)->Visible = false;
    q.AddField<TMyStringField>(QStringLiteral("CardNo"), 10)->DisplayLabel = APP_DW_Field_CardNo;
    q.AddField<TMyDateTimeField>(QStringLiteral("PassTime"))->DisplayLabel = APP_DW_Field_PassTime;
    q.AddField<TMyBooleanField>(QStringLiteral("Passed"))->DisplayLabel = APP_DW_Field_Passed;
    q.AddField<TMyWideStringField>(QStringLiteral("CusCardTypeName"), 50)->DisplayLabel =
        APP_DW_Field_CardType2;
    q.AddField<TMyStringField>(QStringLiteral("RoomNo"), 20)->DisplayLabel = APP_DW_Field_RoomNo;
    q.AddField<TMyWideStringField>(QStringLiteral("CardPerson"), 50)->DisplayLabel = APP_DW_Field_CardPerson;
    q.AddField<TMyWideStringField>(QStringLiteral("Remark"), 200)->DisplayLabel = APP_DW_Field_Remark;
    q.KeyFieldName = QStringLiteral("PassID");
    q.CreateDataSet();
    GridModel = new TDataSetTableModel(Query_Event.get(), this, false);
    GridModel->SetColumns({QStringLiteral("CardNo"), QStringLiteral("PassTime"), QStringLiteral("Passed"),
                           QStringLiteral("CusCardTypeName"), QStringLiteral("RoomNo"),
                           QStringLiteral("CardPerson"), QStringLiteral("Remark")});
    GridModel->SetBooleanCheckBoxes(true);
    Grid_Event = DialogGrid(BKPanel, "Grid_Event", GridModel);
    Grid_Event->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Grid_Event->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_Event->setColumnWidth(0, 90);
    Grid_Event->setColumnWidth(1, 150);
    Grid_Event->setColumnWidth(2, 60);
    FollowCurrentRow(Grid_Event, Query_Event.get());
    ProgressBar = new QProgressBar(BKPanel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedHeight(18);
    ProgressBar->hide();
    Btn_Upload = DialogButton(BKPanel, "Btn_Upload");
    Btn_Upload->hide();
    Btn_Delete = DialogButton(BKPanel, "Btn_Delete");
    Btn_Close = DialogButton(BKPanel, "Btn_Close");
    auto *v = new QVBoxLayout(BKPanel);
    v->setContentsMargins(12, 12, 12, 12);
    v->addWidget(Grid_Event, 1);
    v->addWidget(ProgressBar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Upload);
    buttons->addWidget(Btn_Delete);
    buttons->addWidget(Btn_Close);
    v->addLayout(buttons);
    ReadTimer = NewGuardedTimer(this, kReadTickMs, [this] { ReadTimerTimer(); });
    Connect(Btn_Upload, &QPushButton::clicked, this, [this] { Btn_UploadClick(); });
    Connect(Btn_Delete, &QPushButton::clicked, this, [this] { Btn_DeleteClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    ApplyLanguage();
}

TDW_DeviceEventsForm::~TDW_DeviceEventsForm()
{
    ReadTimer->stop();
    delete GridModel;
    GridModel = nullptr;
}

void TDW_DeviceEventsForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_DeviceEventsForm);
    Btn_Upload->setText(APP_DW_Btn_Upload);
    Btn_Delete->setText(APP_Btn_Delete);
    Btn_Close->setText(APP_Btn_Close);
}

// Copies values by field name. A field the source lacks stays unset in the new row, so both the
// query in ViewEvent and the rows from SaveEvent can be passed in.
void TDW_DeviceEventsForm::AppendRows(TMyADODataSet &rows)
{
    TMyADODataSet &q = *Query_Event;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        q.Append();
        for (const char *f :
             {"PassID", "CardNo", "PassTime", "Passed", "CusCardTypeName", "RoomNo", "CardPerson", "Remark"})
            if (TField *src = rows.FindField(QLatin1String(f)))
                q.FieldByName(QLatin1String(f))->SetValue(src->Value());
        q.Post();
    }
}

// Shows the events stored for the controller or, with loadDB false, starts reading them from it.
// ExecModal runs the event loop, so the timer ticks of that reading arrive once the dialog is
// open.
void TDW_DeviceEventsForm::ViewEvent(const TDRDeviceItem &device, bool loadDB)
{
    FDevice = device;
    setWindowTitle(::Caption(APP_DW_Caption_DeviceEventsForm, device));
    if (loadDB) {
        // The left join keeps events whose card View_DW_Card does not list; their type, holder and
        // remark are empty. The newest events come first.
        auto rows = DWBiz().DB().OpenSQL(
            "SELECT r.PassID, r.CardNo, r.PassTime, r.Passed, r.RoomNo, c.CusCardTypeName, c.CardPerson, "
            "c.Remark FROM DW_PassRecord r LEFT JOIN View_DW_Card c ON c.CardNo = r.CardNo "
            "WHERE r.DeviceID = ? ORDER BY r.PassTime DESC, r.PassID",
            {device.FDeviceID});
        AppendRows(*rows);
        if (!Query_Event->IsEmpty())
            Query_Event->First();
        GridModel->Reload();
    } else {
        Btn_UploadClick();
    }
    ExecModal(*this);
}

void TDW_DeviceEventsForm::Btn_UploadClick()
{
    // Disabled during the reading so that a second one cannot be started over it; StartReading and
    // ReadTimerTimer enable it again when the reading fails or ends.
    Btn_Upload->setEnabled(false);
    StartReading();
}

bool TDW_DeviceEventsForm::Reading() const
{
    return ReadTimer->isActive();
}

void TDW_DeviceEventsForm::StartReading()
{
    TDRDeviceParam p;
    bool read = false;
    {
        TWaitCursor wait;
        read = DWCmdSender().ReadParamter(FDevice.FIP, FDevice.FDevAddress, p);
    }
    if (!read) {
        Btn_Upload->setEnabled(true);
        ShowErrorAndAbort(APP_DW_Error_ReadParamFail);
    }
    if (p.EventCount <= 0) {
        ShowInfo(APP_DW_Tip_NoEventOnDevice);
        Btn_Upload->setEnabled(true);
        return;
    }
    // As many batches as the controller reported, and one more for the
    // empty batch after an exactly full last one; events that arrive
    // meanwhile wait for the next upload.
    FReadsLeft = p.EventCount / kEventBatch + 1;
    FFinished = false;
    ProgressBar->setRange(0, p.EventCount);
    ProgressBar->setValue(0);
    ProgressBar->show();
    ReadTimer->start();
}

void TDW_DeviceEventsForm::ReadTimerTimer()
{
    ReadTimer->stop();
    TDRPassEventList events;
    bool read = false;
    {
        TWaitCursor wait;
        read = DWCmdSender().ReadEvent(FDevice.FIP, FDevice.FDevAddress, events);
    }
    --FReadsLeft;
    if (read && !events.isEmpty()) {
        TDW_BizObject &biz = DWBiz();
        // The grid gets the rows that SaveEvent returns, not the events as read, because deleting
        // later needs the stored PassID; a null result adds nothing. The batch is committed before
        // it is shown, so stopping the upload later loses nothing that is on the screen.
        TDataSetPtr added;
        {
            TDbTransaction trans(biz.DB());
            added = biz.SaveEvent(FDevice.FDeviceID, events, true);
            trans.Commit();
        }
        if (added)
            AppendRows(*added);
        biz.UpdateDeviceCardDownLoadState(FDevice.FDeviceID);
        ProgressBar->setValue(qMin(ProgressBar->maximum(), ProgressBar->value() + int(events.size())));
        GridModel->Reload();
    }
    // The count is taken first: qDeleteAll frees the events but leaves their pointers in the list,
    // so nothing below may look into it.
    const int n = int(events.size());
    qDeleteAll(events);
    // A full batch suggests that more will come. With 45 events reported, FReadsLeft starts at 45
    // / 20 + 1 = 3, and batches of 20, 20 and 5 end on the short one; with 40 reported the third
    // is empty. A third full batch also ends the upload, because no reads are left.
    if (read && n >= kEventBatch && FReadsLeft > 0) {
        ReadTimer->start();
        return;
    }
    // Failure and normal end share this path: what was stored earlier stays in the grid, and the
    // error is shown after the dialog is usable again.
    FFinished = true;
    if (!Query_Event->IsEmpty())
        Query_Event->First();
    GridModel->Reload();
    ProgressBar->hide();
    Btn_Upload->setEnabled(true);
    if (!read)
        ShowError(APP_DW_Error_ReadEvent);
}

void TDW_DeviceEventsForm::reject()
{
    if (Reading()) {
        if (!ConfirmStopping(ReadTimer, APP_DW_Tip_QueryStopReadEvent))
            return;
        FFinished = true;
    }
    TBaseForm::reject();
}

QStringList TDW_DeviceEventsForm::SelectedPassIDs() const
{
    QStringList out;
    const TField *id = Query_Event->FieldByName(QStringLiteral("PassID"));
    for (const QModelIndex &i : Grid_Event->selectionModel()->selectedRows())
        out << Query_Event->FieldTextAt(i.row(), id, false);
    return out;
}

void TDW_DeviceEventsForm::Btn_DeleteClick()
{
    const QStringList ids = SelectedPassIDs();
    if (ids.isEmpty() || !ShowConfirm(APP_DW_Tip_QueryDeleteEvents))
        return;
    TDW_BizObject &biz = DWBiz();
    TMyADODataSet &q = *Query_Event;
    ProgressBar->setRange(0, int(ids.size()));
    ProgressBar->setValue(0);
    ProgressBar->show();
    {
        TWaitCursor wait;
        // One transaction covers the whole choice. The controller is not asked here; this removes
        // the stored records.
        TDbTransaction trans(biz.DB());
        for (const QString &id : ids) {
            biz.DeleteEvent(id);
            ProgressBar->setValue(ProgressBar->value() + 1);
        }
        trans.Commit();
    }
    // Only after the commit: a failed delete leaves the list as it was.
    for (const QString &id : ids)
        if (q.Locate(QStringLiteral("PassID"), {id}))
            q.Delete();
    ProgressBar->hide();
    if (!q.IsEmpty())
        q.First();
    GridModel->Reload();
    biz.UpdateDeviceCardDownLoadState(FDevice.FDeviceID);
}

// ---- the database's cards of the controller -----------------------------------------

TDW_DeviceCardsForm::TDW_DeviceCardsForm(QWidget *owner)
    : TBaseForm(owner), Query_Downloaded(std::make_unique<TMyADODataSet>(&DWBiz().DB())),
      Query_UnDownloaded(std::make_unique<TMyADODataSet>(&DWBiz().DB()))
{
    setObjectName(QStringLiteral("TDW_DeviceCardsForm"));
    resize(760, 480);
    PageControl = new QTabWidget(BKPanel);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    const QStringList columns{QStringLiteral("CardNo"),     QStringLiteral("CardType2"),
                              QStringLiteral("CardPerson"), QStringLiteral("RoomNo"),
                              QStringLiteral("PassRule1"),  QStringLiteral("PassRule2"),
                              QStringLiteral("PassRule3"),  QStringLiteral("PassRule4"),
                              QStringLiteral("PassRule5"),  QStringLiteral("PassRule6")};
    // Builds one page. The two differ in the Downloaded value, which is written into the SQL as 1
    // or 0. The model parameter is a reference, so the member itself receives the new object. The
    // first two question marks take the translated card type names and the third the controller,
    // in the order in which LoadCards sets Params.
    auto page = [&](TMyADODataSet &q, bool downloaded, const char *gridName, TDataSetTableModel *&model) {
        q.SQL = QStringLiteral(
                    "SELECT p.DetailID, p.CardNo, p.CardType, CASE WHEN p.CardType = 'User' THEN "
                    "CAST(? AS varchar(50)) ELSE CAST(? AS varchar(50)) END AS CardType2, c.CardPerson, "
                    "p.RoomNo, p.PassRule1, p.PassRule2, p.PassRule3, p.PassRule4, p.PassRule5, p.PassRule6, "
                    "p.PassRuleStr FROM DW_CardPass p LEFT JOIN DW_Card c ON c.CardID = p.CardID "
                    "WHERE p.DeviceID = ? AND p.Downloaded = %1 ORDER BY p.CardNo")
                    .arg(downloaded ? 1 : 0);
        // Under batch locking a deleted row leaves only the local row set, and nothing here
        // applies such deletes; DeleteCard changes the database through a call of its own.
        q.LockType = TLockType::ltBatchOptimistic;
        q.KeyFieldName = QStringLiteral("DetailID");
        q.AfterOpen = [](TMyADODataSet &ds) {
            ds.SetDisplayLabels({{"CardNo", APP_DW_Field_CardNo},
                                 {"CardType2", APP_DW_Field_CardType},
                                 {"CardPerson", APP_DW_Field_CardPerson},
                                 {"RoomNo", APP_DW_Field_RoomNo}});
            for (int i = 1; i <= 6; ++i)
                ds.FieldByName(QStringLiteral("PassRule%1").arg(i))->DisplayLabel = QString::number(i);
        };
        model = new TDataSetTableModel(&q, this, false);
        model->SetColumns(columns);
        model->SetBooleanCheckBoxes(true);
        QTableView *grid = DialogGrid(PageControl, gridName, model);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Lets eventFilter see the grid's key presses, since they go to the focused grid and not
        // to the dialog.
        grid->installEventFilter(this);
        FollowCurrentRow(grid, &q);
        grid->horizontalHeader()->setStretchLastSection(false);
        grid->setColumnWidth(0, 90);
        grid->setColumnWidth(1, 80);
        grid->setColumnWidth(2, 150);
        grid->setColumnWidth(3, 80);
        // Columns 4 to 9 are the six pass rules, which AfterOpen heads with 1 to 6.
        for (int c = 4; c < 10; ++c)
            grid->setColumnWidth(c, 52);
        return grid;
    };
    Grid_Downloaded = page(*Query_Downloaded, true, "Grid_Downloaded", Model_Downloaded);
    Grid_UnDownloaded = page(*Query_UnDownloaded, false, "Grid_UnDownloaded", Model_UnDownloaded);
    PageControl->addTab(Grid_Downloaded, QString());
    PageControl->addTab(Grid_UnDownloaded, QString());
    Btn_Download = DialogButton(BKPanel, "Btn_Download");
    Btn_Close = DialogButton(BKPanel, "Btn_Close");
    auto *v = new QVBoxLayout(BKPanel);
    v->setContentsMargins(12, 12, 12, 12);
    v->addWidget(PageControl, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Download);
    buttons->addWidget(Btn_Close);
    v->addLayout(buttons);
    Connect(Btn_Download, &QPushButton::clicked, this, [this] { Btn_DownloadClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    ApplyLanguage();
}

TDW_DeviceCardsForm::~TDW_DeviceCardsForm()
{
    // The models go first, as the data sets they point to are members and are destroyed before
    // QObject deletes the dialog's children.
    delete Model_Downloaded;
    delete Model_UnDownloaded;
    Model_Downloaded = Model_UnDownloaded = nullptr;
}

void TDW_DeviceCardsForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_DeviceCardsForm);
    PageControl->setTabText(0, APP_DW_Lable_DownloadCards);
    PageControl->setTabText(1, APP_DW_Lable_UnDownloadCards);
    Btn_Download->setText(APP_DW_Btn_Download);
    Btn_Close->setText(APP_Btn_Close);
}

// Both pages are loaded whichever is asked for; viewDownloaded just picks the tab in front.
// Closing the data sets first lets the method run again with new parameters.
void TDW_DeviceCardsForm::LoadCards(const TDRDeviceItem &device, bool viewDownloaded)
{
    FDevice = device;
    for (auto [q, model] : {std::pair{Query_Downloaded.get(), Model_Downloaded},
                            std::pair{Query_UnDownloaded.get(), Model_UnDownloaded}}) {
        q->Close();
        q->Params = {APP_DW_Label_UserCard, APP_DW_Label_ControlCard, device.FDeviceID};
        q->Open();
        model->Reload();
    }
    PageControl->setCurrentIndex(viewDownloaded ? 0 : 1);
    setWindowTitle(::Caption(APP_DW_Caption_DeviceCardsForm, device));
}

void TDW_DeviceCardsForm::ViewCard(const TDRDeviceItem &device, bool viewDownloaded)
{
    LoadCards(device, viewDownloaded);
    ExecModal(*this);
}

void TDW_DeviceCardsForm::Btn_DownloadClick()
{
    DWCmdSender().CheckOnline(FDevice.FIP, FDevice.FDevAddress);
    // The controller's record is fetched afresh, since it may have changed after the dialog was
    // opened. The returned object is owned here, and if it is null the copy from LoadCards serves
    // instead.
    std::unique_ptr<TDRDeviceItem> current(DWBiz().GetDeviceItem(FDevice.FDeviceID));
    DownloadDeviceCards(current ? *current : FDevice, this);
}

bool TDW_DeviceCardsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            TMyADODataSet *page = watched == Grid_Downloaded     ? Query_Downloaded.get()
                                  : watched == Grid_UnDownloaded ? Query_UnDownloaded.get()
                                                                 : nullptr;
            if (page) {
                // An exception must not travel through Qt's event delivery, hence RunGuarded
                // around the delete. The key counts as handled even if the operator declines, so
                // the grid does not act on it as well.
                RunGuarded([this, page] {
                    DeleteCard(*page);
                    return true;
                });
                return true;
            }
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDW_DeviceCardsForm::DeleteCard(TMyADODataSet &page)
{
    if (!page.Active() || page.IsEmpty() || !ShowConfirm(APP_DW_Tip_QueryDeleteCard))
        return;
    // The number, type, room and rules are read before page.Delete removes the row they stand in;
    // the controller's delete command needs the value they make up.
    const QString cardNo = page.FieldByName(QStringLiteral("CardNo"))->AsString();
    if (cardNo.isEmpty())
        return;
    const QByteArray value =
        CardValueOf(page.FieldByName(QStringLiteral("CardType"))->AsString(),
                    page.FieldByName(QStringLiteral("RoomNo"))->AsString().toLatin1(),
                    page.FieldByName(QStringLiteral("PassRuleStr"))->AsString().toLatin1());
    TDW_BizObject &biz = DWBiz();
    // The database goes first and the controller second. DeleteOneCardPass takes the authorisation
    // away, the row then leaves the page, and DelDeleteCard below drops the pending delete once
    // the controller has carried it out.
    biz.DeleteOneCardPass(cardNo, FDevice.FDeviceID);
    page.Delete();
    (&page == Query_Downloaded.get() ? Model_Downloaded : Model_UnDownloaded)->Reload();
    TDWCmdSender &sender = DWCmdSender();
    TWaitCursor wait;
    // An absent or refusing controller keeps the pending delete for the next
    // synchronisation.
    if (sender.GetOnline(FDevice.FIP, FDevice.FDevAddress) &&
        sender.DownloadOneCard(FDevice.FIP, FDevice.FDevAddress, kDeleteCard, cardNo,
                               QString::fromLatin1(value)))
        biz.DelDeleteCard(cardNo, FDevice.FDeviceID);
    biz.UpdateDeviceCardDownLoadState(FDevice.FDeviceID);
}
