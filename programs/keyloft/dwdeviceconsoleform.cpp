/*
 * Shows the controllers of DW_Device in a grid and lets the operator refresh, inspect and load the
 * selected one. The dataset's current row is the shared state: labels, button enabling and actions
 * all work from it. RefreshDevice probes that controller, writes what it learns to the database
 * and puts the same values into the open row, from which the display is redrawn. A timer calls it
 * when the current device changes, passes over the whole list hold that timer, and actions run
 * through ThenRefresh re-read the counters when they end.
 */
#include "dwdeviceconsoleform.h"

#include "access_strings.h"
#include "appmessage.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwformhelpers.h"
#include "dwcmdsender.h"
#include "dwdevicecarddialogs.h"
#include "dwdevicecheck.h"
#include "dwdevicemanagementform.h"
#include "dwdownloadcardform.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "keyloftlog.h"
#include "keyloftwindows.h"
#include "myapplication.h"
#include "tipforms.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Compared with "greater than" in UpdateButtons: 200 unsorted cards leave Btn_OptiDownload
// disabled, 201 enable it.
constexpr int kOptimiseUnsorted = 200;

QPushButton *ConsoleButton(QWidget *parent, const char *name)
{
    return NewFormButton(parent, name, {104, 26});
}

QLabel *ValueLabel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Device names and addresses are data, so text that looks like markup is shown as typed
    // instead of being rendered.
    l->setTextFormat(Qt::PlainText);
    l->setMinimumWidth(60);
    return l;
}

// "-" for an empty or negative counter.
QString CountToText(const QString &value)
{
    // The ok flag tells an unreadable value from a real zero: "" and "-1" give "-", while "0"
    // gives "0".
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok && n >= 0 ? QString::number(n) : QStringLiteral("-");
}

int CountOf(const QString &value)
{
    // Text that is not a number yields 0, so an unknown counter keeps the buttons that need a
    // count above zero disabled.
    return value.toInt();
}

// The refresh timer runs again after a pass over all controllers.
class TRefreshPause {
public:
    // The destructor restarts the timer however the pass is left, early returns and aborts
    // included. It starts the timer without asking whether it ran before, and copying is ruled out
    // because the end of a copy would restart it in mid-pass.
    explicit TRefreshPause(QTimer *timer) : FTimer(timer) { FTimer->stop(); }
    ~TRefreshPause() { FTimer->start(); }
    TRefreshPause(const TRefreshPause &) = delete;
    TRefreshPause &operator=(const TRefreshPause &) = delete;

private:
    QTimer *FTimer;
};

// Takes the progress tip down when the scope ends, also when a step inside the pass aborts it.
struct TProgressTipScope {
    ~TProgressTipScope() { HideProgressTip(); }
};
}  // namespace

// Writes the parameters just read from a controller to its DW_Device row. Values bind by position,
// so their order must follow the question marks, with DeviceID last for the WHERE clause. The
// unsorted count is derived: 1200 cards in total with 1000 sorted store 200. Online is set to 1
// outright because RefreshDevice calls this after the controller has answered. RefreshDevice
// repeats the same fields for the open row, so a field added here belongs there too.
void StoreDeviceCounters(const QString &deviceID, const TDRDeviceParam &p)
{
    TMyADOConnection &db = DWBiz().DB();
    TDbTransaction trans(db);
    db.ExecSQL("UPDATE DW_Device SET LockDelay = ?, UpStatu = ?, HDVersion = ?, SoftVersion = ?, "
               "CardCount_Optimized = ?, CardCount_UnSorted = ?, CardCount_AddFromDS = ?, CardCount_SP = ?, "
               "CardCount_Black = ?, CardCount_Total = ?, CardCount_Valid = ?, PassRuleStr = ?, "
               "EventCount_UnUpLoaded = ?, Online = 1 WHERE DeviceID = ?",
               {p.OpenDelay, p.UpStatu ? 1 : 0, p.HDVer.trimmed(), p.SoftVer.trimmed(), p.CardCount_Sorted,
                p.CardCount_Total - p.CardCount_Sorted, p.CardCount_AddFromDS, p.CardCount_SP,
                p.CardCount_Black, p.CardCount_Total, p.CardCount_Valid, p.PassRuleStr, p.EventCount,
                deviceID});
    trans.Commit();
}

TDW_DeviceConsoleForm::TDW_DeviceConsoleForm(QWidget *owner)
    : TBaseForm(owner), Query_Device(std::make_unique<TMyADODataSet>(&DWBiz().DB()))
{
    setObjectName(QStringLiteral("TDW_DeviceConsoleForm"));
    resize(1040, 620);
    setSizeGripEnabled(true);

    TMyADODataSet &q = *Query_Device;
    // Everything but the controller's passwords: the console never shows
    // or keeps them.
    q.SQL = QStringLiteral(
        "SELECT DeviceID, Online, DeviceNo, DeviceName, Remark, IP, IntIP, DevAddr, DevType, HDVersion, "
        "SoftVersion, LockDelay, UpStatu, PassRuleStr, CardCount_Optimized, CardCount_UnSorted, "
        "CardCount_AddFromDS, CardCount_Total, CardCount_SP, CardCount_Black, CardCount_Valid, "
        "EventCount_UnUpLoaded, EventCount_UpLoaded, CardCount_CPDownloaded, CardCount_CPUnDownloaded "
        "FROM DW_Device ORDER BY IntIP, DeviceID");
    // RefreshDevice edits rows of this set for the display, while the database itself is written
    // by separate statements in StoreDeviceCounters and the TDW_BizObject calls.
    q.LockType = TLockType::ltBatchOptimistic;
    q.KeyFieldName = QStringLiteral("DeviceID");
    q.AfterOpen = [](TMyADODataSet &ds) {
        SetDeviceListLabels(ds);
        ds.FieldByName(QStringLiteral("SoftVersion"))->DisplayLabel = APP_DW_Field_SoftVersion;
        ds.FieldByName(QStringLiteral("HDVersion"))->DisplayLabel = APP_DW_Field_HDVersion;
        // A counter of 0 reads as 0; only an unknown one is "-".
        for (int i = 0; i < ds.FieldCount(); ++i)
            if (auto *n = dynamic_cast<TMyIntegerFamily *>(ds.Fields(i)))
                n->ZeroHide = false;
    };

    GridModel = NewDeviceListModel(Query_Device.get(), this);
    Grid_Device = NewDeviceGrid(BKPanel, GridModel);
    // Moving to another row shows the stored values at once and contacts no controller; the timer
    // does that afterwards, so browsing the grid does not wait for the network.
    FollowGridRow(Grid_Device, *Query_Device, [this] {
        ShowDeviceInfo();
        UpdateButtons();
    });

    Btn_Configure = ConsoleButton(BKPanel, "Btn_Configure");
    Btn_DownloadAllDevice = ConsoleButton(BKPanel, "Btn_DownloadAllDevice");
    Btn_RefreshALL = ConsoleButton(BKPanel, "Btn_RefreshALL");
    Btn_Close = ConsoleButton(BKPanel, "Btn_Close");

    // The selected controller.
    GB_Device = new QGroupBox(BKPanel);
    GB_Device->setObjectName(QStringLiteral("GB_Device"));
    Label_DeviceName = ValueLabel(GB_Device, "Label_DeviceName");
    Label_IP = ValueLabel(GB_Device, "Label_IP");
    Label_DeviceID = ValueLabel(GB_Device, "Label_DeviceID");
    // The name gets the spare width of the row, while address and device ID keep to their own size
    // with a prompt before each.
    auto *devRow = new QHBoxLayout(GB_Device);
    devRow->addWidget(Label_DeviceName, 1);
    Label_IP->setMinimumWidth(110);
    for (auto [value, name] :
         {std::pair{Label_IP, "Prompt_Label_IP"}, std::pair{Label_DeviceID, "Prompt_Label_DeviceID"}}) {
        // The prompts get no text here. ApplyLanguage finds them by these object names, so a name
        // changed in one place must be changed in the other.
        auto *prompt = new QLabel(GB_Device);
        prompt->setObjectName(QLatin1String(name));
        devRow->addWidget(prompt);
        devRow->addWidget(value);
    }

    // Builds one counter box, a grid row per label: prompt in column 0, value in column 1, buttons
    // in columns 2 and 3. The value labels are created here and stored through the pointers passed
    // in. Entry i of labels belongs to entry i of buttons, so both lists need the same length, and
    // the buttons must exist before the call because their pointers are copied into the list.
    auto counterGroup = [this](const char *name, QGroupBox *&box,
                               const QList<std::pair<QLabel **, const char *>> &labels,
                               const QList<QList<QPushButton *>> &buttons) {
        box = new QGroupBox(BKPanel);
        box->setObjectName(QLatin1String(name));
        auto *grid = new QGridLayout(box);
        grid->setHorizontalSpacing(8);
        for (int i = 0; i < labels.size(); ++i) {
            auto *prompt = new QLabel(box);
            prompt->setObjectName(QStringLiteral("Prompt_%1").arg(QLatin1String(labels[i].second)));
            *labels[i].first = ValueLabel(box, labels[i].second);
            grid->addWidget(prompt, i, 0);
            grid->addWidget(*labels[i].first, i, 1);
            // A row with one button puts it in column 2 and a placeholder in column 3; with two
            // buttons col reaches 4 and no placeholder is added.
            int col = 2;
            for (QPushButton *b : buttons[i]) {
                // The buttons were created on BKPanel and move into the box they are shown in.
                b->setParent(box);
                grid->addWidget(b, i, col++);
            }
            // A placeholder widget, not a spacer: a column of spacers counts
            // as empty and loses its spacing, which would shift this group's
            // buttons against the other group's.
            for (; col <= 3; ++col) {
                auto *gap = new QWidget(box);
                gap->setFixedSize(104, 1);
                grid->addWidget(gap, i, col);
            }
        }
        grid->setColumnStretch(1, 1);
        // The buttons of both groups line up in two columns.
        grid->setColumnMinimumWidth(0, 170);
        grid->setColumnMinimumWidth(2, 104);
        grid->setColumnMinimumWidth(3, 104);
    };
    // Created ahead of the two counterGroup calls, which take these pointers by value.
    Btn_ViewDeviceCards = ConsoleButton(BKPanel, "Btn_ViewDeviceCards");
    Btn_OptiDownload = ConsoleButton(BKPanel, "Btn_OptiDownload");
    Btn_ProcessUnRegisterCards = ConsoleButton(BKPanel, "Btn_ProcessUnRegisterCards");
    Btn_UploadEvent = ConsoleButton(BKPanel, "Btn_UploadEvent");
    Btn_ViewDBCards_Downloaded = ConsoleButton(BKPanel, "Btn_ViewDBCards_Downloaded");
    Btn_ViewDBCards_UnDownloaded = ConsoleButton(BKPanel, "Btn_ViewDBCards_UnDownloaded");
    Btn_DownloadCard = ConsoleButton(BKPanel, "Btn_DownloadCard");
    Btn_ViewDBEvent = ConsoleButton(BKPanel, "Btn_ViewDBEvent");
    Btn_ExportDBEvent = ConsoleButton(BKPanel, "Btn_ExportDBEvent");
    counterGroup(
        "GB_CardInfo_Device", GB_CardInfo_Device,
        {{&Label_ValidCard, "Label_ValidCard"},
         {&Label_UnsortCards, "Label_UnsortCards"},
         {&Label_UnregisterCards, "Label_UnregisterCards"},
         {&Label_NewEvent, "Label_NewEvent"}},
        {{Btn_ViewDeviceCards}, {Btn_OptiDownload}, {Btn_ProcessUnRegisterCards}, {Btn_UploadEvent}});
    counterGroup("GB_CardInfo_Database", GB_CardInfo_Database,
                 {{&Label_DownloadedCards, "Label_DownloadedCards"},
                  {&Label_NotDownloadCards, "Label_NotDownloadCards"},
                  {&Label_EventRecord, "Label_EventRecord"}},
                 {{Btn_ViewDBCards_Downloaded},
                  {Btn_ViewDBCards_UnDownloaded, Btn_DownloadCard},
                  {Btn_ViewDBEvent, Btn_ExportDBEvent}});

    GB_Utilities = new QGroupBox(BKPanel);
    GB_Utilities->setObjectName(QStringLiteral("GB_Utilities"));
    Btn_ExportCards = ConsoleButton(GB_Utilities, "Btn_ExportCards");
    Btn_AuthorizeCards = ConsoleButton(GB_Utilities, "Btn_AuthorizeCards");
    Btn_ImportCards = ConsoleButton(GB_Utilities, "Btn_ImportCards");
    auto *util = new QGridLayout(GB_Utilities);
    int utilRow = 0;
    for (auto [b, name] : {std::pair{Btn_ExportCards, "Label_PExportCards"},
                           std::pair{Btn_AuthorizeCards, "Label_PAuthorizeCards"},
                           std::pair{Btn_ImportCards, "Label_PImportCards"}}) {
        auto *l = new QLabel(GB_Utilities);
        l->setObjectName(QLatin1String(name));
        util->addWidget(l, utilRow, 0);
        util->addWidget(b, utilRow, 1);
        ++utilRow;
    }
    util->setColumnStretch(0, 1);
    // The card-file windows come with their own module.
    const TKeyloftWindows &w = KeyloftWindows();
    // An unset entry in the window table hides its button. The click handlers of these three call
    // their entry without testing it, so the hiding is what keeps an unset one from being called.
    Btn_ExportCards->setVisible(bool(w.ExportDeviceCards));
    Btn_ImportCards->setVisible(bool(w.ImportDeviceCards));
    Btn_ExportDBEvent->setVisible(bool(w.ExportDeviceEvents));
    // The prompts follow their buttons. isHidden is asked rather than isVisible, because the form
    // is not on screen yet and isVisible would be false for all of them.
    for (auto [b, name] :
         {std::pair{Btn_ExportCards, "Label_PExportCards"}, std::pair{Btn_ImportCards, "Label_PImportCards"}})
        GB_Utilities->findChild<QLabel *>(QLatin1String(name))->setVisible(!b->isHidden());

    Btn_DownloadALL = ConsoleButton(BKPanel, "Btn_DownloadALL");
    Btn_ViewProperty = ConsoleButton(BKPanel, "Btn_ViewProperty");
    Btn_Refresh = ConsoleButton(BKPanel, "Btn_Refresh");

    auto *top = new QHBoxLayout;
    top->addWidget(Btn_Configure);
    top->addWidget(Btn_DownloadAllDevice);
    top->addWidget(Btn_RefreshALL);
    top->addStretch();
    auto *left = new QVBoxLayout;
    left->addLayout(top);
    left->addWidget(Grid_Device, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Btn_DownloadALL);
    bottom->addWidget(Btn_ViewProperty);
    bottom->addWidget(Btn_Refresh);
    bottom->addStretch();
    bottom->addWidget(Btn_Close);
    auto *right = new QVBoxLayout;
    right->addWidget(GB_Device);
    right->addWidget(GB_CardInfo_Device);
    right->addWidget(GB_CardInfo_Database);
    right->addWidget(GB_Utilities);
    right->addStretch();
    right->addLayout(bottom);
    auto *main = new QHBoxLayout(BKPanel);
    main->setContentsMargins(10, 10, 10, 10);
    // From here the list side takes the extra width when the window grows, and the right-hand
    // column keeps its own.
    main->setSpacing(10);
    main->addLayout(left, 1);
    main->addLayout(right);

    // Btn_OptiDownload and Btn_DownloadALL run the same OverlayDownload; they differ in when
    // UpdateButtons enables them. Importing and exporting cards is followed by a refresh,
    // exporting events is not. The record returned by DeviceRecord is a temporary that lives until
    // the window call it is passed to has returned.
    const struct {
        QPushButton *Button;
        std::function<void()> Handler;
    } handlers[] = {
        {Btn_Configure, [this] { Btn_ConfigureClick(); }},
        {Btn_DownloadAllDevice, [this] { Btn_DownloadAllDeviceClick(); }},
        {Btn_RefreshALL, [this] { RefreshAllDevices(); }},
        {Btn_ViewDeviceCards, [this] { Btn_ViewDeviceCardsClick(); }},
        {Btn_OptiDownload, [this] { OverlayDownload(); }},
        {Btn_ProcessUnRegisterCards, [this] { Btn_ProcessUnRegisterCardsClick(); }},
        {Btn_UploadEvent, [this] { UploadEvents(); }},
        {Btn_ViewDBCards_Downloaded, [this] { ViewDBCards(true); }},
        {Btn_ViewDBCards_UnDownloaded, [this] { ViewDBCards(false); }},
        {Btn_ViewDBEvent, [this] { ViewDBEvents(); }},
        {Btn_DownloadCard, [this] { DownloadCards(); }},
        {Btn_ViewProperty, [this] { ViewProperty(); }},
        {Btn_AuthorizeCards, [this] { AuthorizeCards(); }},
        {Btn_DownloadALL, [this] { OverlayDownload(); }},
        {Btn_Refresh, [this] { RefreshDevice(); }},
        {Btn_ExportCards,
         [this] { ThenRefresh([this] { KeyloftWindows().ExportDeviceCards(this, *DeviceRecord()); }); }},
        {Btn_ImportCards,
         [this] { ThenRefresh([this] { KeyloftWindows().ImportDeviceCards(this, *DeviceRecord()); }); }},
        {Btn_ExportDBEvent, [this] { KeyloftWindows().ExportDeviceEvents(this, *DeviceRecord()); }},
    };
    for (const auto &h : handlers)
        Connect(h.Button, &QPushButton::clicked, this, h.Handler);
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { done(11); });

    RefreshTimer = NewGuardedTimer(this, 100, [this] { RefreshTimerTimer(); });

    // The order matters from here on: captions need the finished widgets, the rows are opened
    // next, then grid, labels and buttons are brought in line with the current row. The timer
    // starts last, when all that its tick touches is in place. Until that tick the window shows
    // the values stored in the database.
    ApplyLanguage();
    FSaveID.clear();
    OpenIntoGrid(q, GridModel, Grid_Device, {50, 76, 130, 100});
    SyncGrid();
    ShowDeviceInfo();
    RefreshTimer->start();
}

TDW_DeviceConsoleForm::~TDW_DeviceConsoleForm()
{
    // No tick may start a refresh once the model is gone.
    RefreshTimer->stop();
    // The model works on the dataset owned by Query_Device. Members are destroyed after this body,
    // so deleting the model here makes it go while its dataset still exists.
    delete GridModel;
    GridModel = nullptr;
}

// Sets all captions of the window. It uses the buttons and group boxes without testing them, so
// the constructor calls it after creating them.
void TDW_DeviceConsoleForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_DeviceConsoleForm);
    GB_Device->setTitle(APP_DW_Label_Device);
    GB_CardInfo_Device->setTitle(APP_DW_Label_DevCardsInfo);
    GB_CardInfo_Database->setTitle(APP_DW_Label_PCCardsInfo);
    GB_Utilities->setTitle(APP_DW_Label_Utilities);
    // The text is held by value because the first two entries are put together on the spot with a
    // colon.
    const struct {
        const char *Name;
        QString Text;
    } prompts[] = {{"Prompt_Label_IP", APP_DW_Label_DeviceIP + QLatin1Char(':')},
                   {"Prompt_Label_DeviceID", APP_DW_Label_DevAddr + QLatin1Char(':')},
                   {"Prompt_Label_ValidCard", APP_DW_Label_ValidCards},
                   {"Prompt_Label_UnsortCards", APP_DW_Label_UnsortCards},
                   {"Prompt_Label_UnregisterCards", APP_DW_Label_UnRegisterCards},
                   {"Prompt_Label_NewEvent", APP_DW_Label_NewEvent},
                   {"Prompt_Label_DownloadedCards", APP_DW_Label_DownloadCards},
                   {"Prompt_Label_NotDownloadCards", APP_DW_Label_NotDownloadCards},
                   {"Prompt_Label_EventRecord", APP_DW_Label_EventRecord},
                   {"Label_PExportCards", APP_DW_Label_ExportCards},
                   {"Label_PAuthorizeCards", APP_DW_Label_AuthorizeCards},
                   {"Label_PImportCards", APP_DW_Label_ImportCards}};
    // Prompts are found by object name, and a name without a matching label is passed over without
    // a message.
    for (const auto &p : prompts)
        if (auto *l = findChild<QLabel *>(QLatin1String(p.Name)))
            l->setText(p.Text);
    const struct {
        QPushButton *Button;
        const QString &Text;
    } texts[] = {{Btn_Configure, APP_DW_Btn_Configure},
                 {Btn_DownloadAllDevice, App_DW_Btn_DownloadAllDevice},
                 {Btn_RefreshALL, APP_DW_Btn_RefreshAll},
                 {Btn_ViewDeviceCards, APP_DW_Btn_ViewCards},
                 {Btn_OptiDownload, APP_DW_Btn_OptiDownload},
                 {Btn_ProcessUnRegisterCards, APP_DW_Btn_Process},
                 {Btn_UploadEvent, APP_DW_Btn_Upload},
                 {Btn_ViewDBCards_Downloaded, APP_DW_Btn_ViewCards},
                 {Btn_ViewDBCards_UnDownloaded, APP_DW_Btn_ViewCards},
                 {Btn_ViewDBEvent, APP_DW_Btn_ViewEvent},
                 {Btn_DownloadCard, APP_DW_Btn_DownloadCard},
                 {Btn_ExportDBEvent, APP_DW_Btn_ExportEvent},
                 {Btn_ViewProperty, APP_DW_Btn_ViewProperty},
                 {Btn_ImportCards, APP_DW_Btn_ImportCards},
                 {Btn_ExportCards, APP_DW_Btn_ExportCards},
                 {Btn_AuthorizeCards, APP_DW_Btn_AuthorizeCards},
                 {Btn_DownloadALL, APP_DW_Btn_DownloadAll},
                 {Btn_Refresh, APP_DW_Btn_Refresh},
                 {Btn_Close, APP_Btn_Close}};
    for (const auto &t : texts)
        t.Button->setText(t.Text);
    // The counter groups' buttons take the width of the widest caption, so
    // that the columns of both groups line up in every language.
    const QList<QPushButton *> counters = {
        Btn_ViewDeviceCards, Btn_OptiDownload,           Btn_ProcessUnRegisterCards,
        Btn_UploadEvent,     Btn_ViewDBCards_Downloaded, Btn_ViewDBCards_UnDownloaded,
        Btn_ViewDBEvent,     Btn_DownloadCard,           Btn_ExportDBEvent};
    // With a widest caption of 131 all nine buttons get 131; if no caption needs more than 104
    // they stay at 104. The size hint follows the caption and not the minimum set earlier, so
    // changing to a language with shorter captions can narrow the columns again.
    int width = 104;
    for (QPushButton *b : counters)
        width = std::max(width, b->sizeHint().width());
    for (QPushButton *b : counters)
        b->setMinimumWidth(width);
}

// ---- the list -----------------------------------------------------------------------

QString TDW_DeviceConsoleForm::Selected(const char *field) const
{
    return CurrentField(*Query_Device, field);
}

QString TDW_DeviceConsoleForm::SelectedDeviceID() const
{
    return Selected("DeviceID");
}

// Carries the position from the dataset to the grid, then sets the buttons for that row. Needed
// after code moves the dataset itself or reloads the model.
void TDW_DeviceConsoleForm::SyncGrid()
{
    ShowCurrentRow(Grid_Device, *Query_Device);
    UpdateButtons();
}

// Grid and labels are redrawn even when the device is not found, so they match whichever row is
// current afterwards.
bool TDW_DeviceConsoleForm::Locate(const QString &deviceID)
{
    const bool found = LocateDevice(*Query_Device, deviceID);
    SyncGrid();
    ShowDeviceInfo();
    return found;
}

// Fetches the rows anew from the database. A caller that wants to stay on its device calls
// SavePosition before and RestorePosition after it, as Btn_ConfigureClick does.
void TDW_DeviceConsoleForm::ReRead()
{
    ReopenRows(*Query_Device, GridModel);
}

void TDW_DeviceConsoleForm::SavePosition()
{
    // The device ID is kept and not the row number, since a row number may mean another controller
    // once the list has been read again.
    FSaveID = SelectedDeviceID();
}

void TDW_DeviceConsoleForm::RestorePosition()
{
    ReturnToDevice(*Query_Device, FSaveID);
    SyncGrid();
    ShowDeviceInfo();
}

// Fills the right-hand side from the values in the current row without contacting the controller.
// With no rows the name, address and ID go blank, and the counters read "-" because CountToText
// gets an empty string.
void TDW_DeviceConsoleForm::ShowDeviceInfo()
{
    const bool rows = Query_Device->Active() && !Query_Device->IsEmpty();
    Label_IP->setText(rows ? Selected("IP") : QString());
    Label_DeviceName->setText(rows ? Selected("DeviceName") : QString());
    Label_DeviceID->setText(rows ? Selected("DevAddr") : QString());
    const struct {
        QLabel *Label;
        const char *Field;
    } counts[] = {{Label_ValidCard, "CardCount_Valid"},
                  {Label_UnsortCards, "CardCount_UnSorted"},
                  {Label_UnregisterCards, "CardCount_AddFromDS"},
                  {Label_NewEvent, "EventCount_UnUpLoaded"},
                  {Label_DownloadedCards, "CardCount_CPDownloaded"},
                  {Label_NotDownloadCards, "CardCount_CPUnDownloaded"},
                  {Label_EventRecord, "EventCount_UpLoaded"}};
    for (const auto &c : counts)
        c.Label->setText(CountToText(rows ? Selected(c.Field) : QString()));
}

void TDW_DeviceConsoleForm::UpdateButtons()
{
    // The row callback is set up in the constructor before the buttons are created. Btn_Refresh is
    // the last one created of those listed below, so once it exists the others do too.
    if (!Btn_Refresh)
        return;
    const bool rows = Query_Device->Active() && !Query_Device->IsEmpty();
    // Only state 1 counts as online here; not tested (0) and both failure states disable the
    // buttons that depend on it.
    const bool online = rows && Selected("Online").toInt() == 1;
    // Without rows each count is 0, which disables the buttons that depend on a counter.
    auto count = [&](const char *field) { return rows ? CountOf(Selected(field)) : 0; };
    // Three kinds of rules: what talks to the controller needs it online, what reads stored cards
    // or events needs a count above zero, and the rest needs just a row in the list. The values
    // are those of the last refresh, which is why several actions probe the controller again
    // before they start.
    const struct {
        QPushButton *Button;
        bool Enabled;
    } rules[] = {
        {Btn_ViewDeviceCards, online && count("CardCount_Valid") > 0},
        {Btn_OptiDownload, online && count("CardCount_UnSorted") > kOptimiseUnsorted},
        {Btn_ProcessUnRegisterCards, online && count("CardCount_AddFromDS") > 0},
        {Btn_UploadEvent, online && count("EventCount_UnUpLoaded") > 0},
        {Btn_ViewDBCards_Downloaded, count("CardCount_CPDownloaded") > 0},
        {Btn_ViewDBCards_UnDownloaded, count("CardCount_CPUnDownloaded") > 0},
        {Btn_ViewDBEvent, count("EventCount_UpLoaded") > 0},
        {Btn_ExportDBEvent, count("EventCount_UpLoaded") > 0},
        {Btn_DownloadCard, online && count("CardCount_CPUnDownloaded") > 0},
        {Btn_DownloadALL, online},
        {Btn_ViewProperty, online},
        {Btn_Refresh, online},
        {Btn_ImportCards, rows},
        {Btn_ExportCards, rows},
        {Btn_AuthorizeCards, rows},
        {Btn_DownloadAllDevice, rows},
        {Btn_RefreshALL, rows},
    };
    for (const auto &r : rules)
        r.Button->setEnabled(r.Enabled);
}

// ---- refreshing ---------------------------------------------------------------------

void TDW_DeviceConsoleForm::RefreshTimerTimer()
{
    // FLastDeviceID stands for the device already dealt with. Methods that have just refreshed a
    // controller set it themselves, so the next tick does not read the same one again.
    if (CurrentDeviceChanged(*Query_Device, FLastDeviceID))
        RefreshDevice();
}

// Brings one controller up to date: probe, stored online state, parameters if it answers, then the
// counts kept in the database. Each result goes both to the database and into the open row, so the
// list need not be read again. It works on the current row, which lets RefreshAllDevices reuse it
// by moving the dataset.
void TDW_DeviceConsoleForm::RefreshDevice()
{
    TMyADODataSet &q = *Query_Device;
    if (!q.Active() || q.IsEmpty()) {
        ShowDeviceInfo();
        UpdateButtons();
        return;
    }
    // Only noted inside the block and reported after it, when the wait cursor is gone and the row
    // edit has been posted.
    bool deleted = false;
    {
        TWaitCursor wait;
        const QString id = SelectedDeviceID();
        const QString ip = Selected("IP");
        const QByteArray addr = Selected("DevAddr").toLatin1();
        TDWCmdSender &sender = DWCmdSender();
        TDW_BizObject &biz = DWBiz();
        const int online = sender.GetOnline2(ip, addr);
        // The result is stored whatever it is, so a controller that stopped answering also loses
        // its online mark in the database.
        biz.UpdateOnline(id, online);
        q.Edit();
        q.FieldByName(QStringLiteral("Online"))->SetAsInteger(online);
        TDRDeviceParam p;
        // Parameters are asked for only when the probe gave state 1. If the read fails, the
        // counters in the row and in the database keep their earlier values, while the online
        // state stays as probed.
        if (online == 1 && sender.ReadParamter(ip, addr, p)) {
            StoreDeviceCounters(id, p);
            // The same fields and the same derived unsorted count as in StoreDeviceCounters; if
            // the two lists drift apart, the window shows something else than the database holds
            // until the next reopening.
            const struct {
                const char *Field;
                QVariant Value;
            } values[] = {{"LockDelay", p.OpenDelay},
                          {"UpStatu", p.UpStatu},
                          {"HDVersion", p.HDVer.trimmed()},
                          {"SoftVersion", p.SoftVer.trimmed()},
                          {"CardCount_Optimized", p.CardCount_Sorted},
                          {"CardCount_UnSorted", p.CardCount_Total - p.CardCount_Sorted},
                          {"CardCount_AddFromDS", p.CardCount_AddFromDS},
                          {"CardCount_SP", p.CardCount_SP},
                          {"CardCount_Black", p.CardCount_Black},
                          {"CardCount_Total", p.CardCount_Total},
                          {"CardCount_Valid", p.CardCount_Valid},
                          {"PassRuleStr", p.PassRuleStr},
                          {"EventCount_UnUpLoaded", p.EventCount}};
            for (const auto &v : values)
                q.FieldByName(QLatin1String(v.Field))->SetValue(v.Value);
        }
        // Runs for offline controllers too, since it needs just the device ID. It comes before
        // GetDeviceItem so that the counts taken from the item are read after the update.
        biz.UpdateDeviceCardDownLoadState(id);
        std::unique_ptr<TDRDeviceItem> item(biz.GetDeviceItem(id));
        // No item means the controller's record is gone, for instance deleted in the meantime. The
        // row then keeps its old counts and the operator is told below.
        if (item) {
            q.FieldByName(QStringLiteral("CardCount_CPDownloaded"))
                ->SetAsInteger(item->FCardCount_CPDownloaded);
            q.FieldByName(QStringLiteral("CardCount_CPUnDownloaded"))
                ->SetAsInteger(item->FCardCount_CPUnDownloaded);
            q.FieldByName(QStringLiteral("EventCount_UpLoaded"))->SetAsInteger(item->FEventCount_UpLoaded);
        } else {
            deleted = true;
        }
        // Ends the edit begun above on both paths, with or without an item.
        q.Post();
    }
    if (deleted)
        ShowError(APP_DW_Tip_DeviceDeleted);
    // The row was changed behind the grid, so the model is reloaded first, then position, labels
    // and buttons are set from the new values.
    GridModel->Reload();
    SyncGrid();
    ShowDeviceInfo();
    UpdateButtons();
}

// Walks the dataset through all rows and runs RefreshDevice on each, then returns to the device
// selected at the start. An offline controller does not stop the pass, since RefreshDevice records
// that state and carries on.
void TDW_DeviceConsoleForm::RefreshAllDevices()
{
    TMyADODataSet &q = *Query_Device;
    if (!q.Active() || q.IsEmpty())
        return;
    SavePosition();
    {
        // Each SetRecNo below changes the current device, which a timer tick would take for a new
        // selection and answer with a refresh of its own.
        TRefreshPause pause(RefreshTimer);
        TProgressTipScope tip;
        const int n = q.RecordCount();
        const TField *ip = q.FieldByName(QStringLiteral("IP"));
        for (int row = 0; row < n; ++row) {
            // Rows count from 0 for FieldTextAt and from 1 for SetRecNo and the progress tip: with
            // three controllers, row 0 is record 1 and shows as 1 of 3. The address is read by row
            // number, so the tip appears before the dataset moves.
            ShowProgressTip(APP_DW_Tip_Checking + q.FieldTextAt(row, ip, false), row + 1, n);
            q.SetRecNo(row + 1);
            RefreshDevice();
        }
    }
    RestorePosition();
    // The timer is already running again. Recording the device now keeps its next tick from
    // reading a controller that the pass has just covered.
    FLastDeviceID = SelectedDeviceID();
}

// ---- actions ------------------------------------------------------------------------

std::unique_ptr<TDRDeviceItem> TDW_DeviceConsoleForm::DeviceRecord()
{
    std::unique_ptr<TDRDeviceItem> item(DWBiz().GetDeviceItem(SelectedDeviceID()));
    if (!item)
        ShowErrorAndAbort(APP_DW_Tip_DeviceDeleted);
    return item;
}

void TDW_DeviceConsoleForm::CheckSelectedOnline()
{
    // Probes the controller now instead of relying on the Online value in the row, which may be
    // out of date. It returns only if the controller answers; otherwise the action ends here with
    // the reason.
    CheckDeviceOnline(DWCmdSender(), Selected("DeviceName"), Selected("IP"), Selected("DevAddr").toLatin1());
}

// Runs an action and then RefreshDevice, also when the action aborts halfway, for example in
// CheckSelectedOnline or DeviceRecord. The refresh sits in the destructor of a local object, which
// runs on both ways out.
void TDW_DeviceConsoleForm::ThenRefresh(const std::function<void()> &action)
{
    // The counters are read again whatever the action did or where it stopped.
    struct TRefreshAfter {
        TDW_DeviceConsoleForm *Form;
        ~TRefreshAfter()
        {
            // This may run while an abort is already unwinding the stack. An exception leaving a
            // destructor then would end the program, so the refresh gets a guard of its own.
            RunGuarded([this] {
                Form->RefreshDevice();
                return true;
            });
        }
    } after{this};
    action();
}

void TDW_DeviceConsoleForm::Btn_ConfigureClick()
{
    if (KeyloftWindows().DeviceManagement)
        KeyloftWindows().DeviceManagement(this);
    // The position is taken from the rows still open, before ReRead replaces them. The management
    // window may have added, changed or removed controllers, so the list is read again in full and
    // the device looked up by its ID.
    SavePosition();
    ReRead();
    RestorePosition();
    RefreshDevice();
    FLastDeviceID = SelectedDeviceID();
}

// Downloads cards to each controller in turn and reports at the end. Failures are collected
// instead of aborting, so one dead controller does not keep the others from being served. That is
// why it uses DeviceOfflineText and GetDeviceItem directly: CheckSelectedOnline and DeviceRecord
// would abort the whole pass.
void TDW_DeviceConsoleForm::Btn_DownloadAllDeviceClick()
{
    TMyADODataSet &q = *Query_Device;
    if (!q.Active() || q.IsEmpty())
        return;
    TRefreshPause pause(RefreshTimer);
    TDWCmdSender &sender = DWCmdSender();
    QStringList failed;
    const int n = q.RecordCount();
    for (int row = 0; row < n; ++row) {
        q.SetRecNo(row + 1);
        const QString name = Selected("DeviceName"), ip = Selected("IP");
        const QString offline = DeviceOfflineText(sender, name, ip, Selected("DevAddr").toLatin1());
        if (!offline.isEmpty()) {
            failed << DeviceIPName(name, ip) + QStringLiteral(": ") + APP_DW_Error_DeviceNotOnline;
            continue;
        }
        std::unique_ptr<TDRDeviceItem> item(DWBiz().GetDeviceItem(SelectedDeviceID()));
        if (!item) {
            failed << DeviceIPName(name, ip) + QStringLiteral(": ") + APP_DW_Tip_DeviceDeleted;
            continue;
        }
        const int result = SyncDeviceCards(*item, false, this);
        // Just these two results count as failures; any other result of SyncDeviceCards leaves the
        // controller out of the report.
        if (result == TDW_DownloadCardForm::drFailed || result == TDW_DownloadCardForm::drStopped)
            failed << DeviceIPName(name, ip) + QStringLiteral(": ") + APP_DW_Error_DownloadCardFail;
    }
    // The pass ends on the first controller, not on the one selected before. Only that one is
    // refreshed here; the others keep their earlier counters until they are selected or refreshed.
    q.First();
    GridModel->Reload();
    SyncGrid();
    RefreshDevice();
    FLastDeviceID = SelectedDeviceID();
    // An empty list means that no controller was skipped or failed. Otherwise the error box shows
    // one line for each failure, in list order.
    if (failed.isEmpty())
        ShowInfo(APP_DW_Tip_DownloadAllDeviceFinished);
    else
        ShowError(APP_DW_Error_DownloadAllDeviceFail + QLatin1Char('\n') + failed.join(QLatin1Char('\n')));
}

void TDW_DeviceConsoleForm::Btn_ViewDeviceCardsClick()
{
    ThenRefresh([this] {
        // The probe comes first, so an offline controller ends the action before the record is
        // fetched or a window is built.
        CheckSelectedOnline();
        // Declared before the form and therefore destroyed after it, so the record stays valid for
        // as long as the form exists. The other actions keep the same order.
        auto device = DeviceRecord();
        TDW_AddAllDeviceCardForm form(this);
        form.LoadDevice(*device);
        ExecModal(form);
    });
}

void TDW_DeviceConsoleForm::Btn_ProcessUnRegisterCardsClick()
{
    // The refresh afterwards renews CardCount_AddFromDS, and the button goes disabled once that
    // count is down to zero.
    ThenRefresh([this] {
        CheckSelectedOnline();
        auto device = DeviceRecord();
        TDW_AddNewDeviceCardForm form(this);
        form.LoadDevice(*device);
        ExecModal(form);
    });
}

void TDW_DeviceConsoleForm::UploadEvents()
{
    ThenRefresh([this] {
        auto device = DeviceRecord();
        TDW_DeviceEventsForm form(this);
        // The flag is all that separates this from ViewDBEvents, which opens the same window with
        // true.
        form.ViewEvent(*device, false);
    });
}

void TDW_DeviceConsoleForm::ViewDBCards(bool viewDownloaded)
{
    // The flag is captured by value. The button beside the downloaded count passes true, the one
    // beside the count still to be downloaded passes false.
    ThenRefresh([this, viewDownloaded] {
        auto device = DeviceRecord();
        TDW_DeviceCardsForm form(this);
        form.ViewCard(*device, viewDownloaded);
    });
}

void TDW_DeviceConsoleForm::ViewDBEvents()
{
    ThenRefresh([this] {
        auto device = DeviceRecord();
        TDW_DeviceEventsForm form(this);
        form.ViewEvent(*device, true);
    });
}

void TDW_DeviceConsoleForm::DownloadCards()
{
    ThenRefresh([this] {
        // The button was enabled from the stored state, and the controller may have dropped out
        // since, so it is probed again before cards are sent.
        CheckSelectedOnline();
        auto device = DeviceRecord();
        DownloadDeviceCards(*device, this);
    });
}

void TDW_DeviceConsoleForm::OverlayDownload()
{
    // Asked outside ThenRefresh, so an operator who declines does not wait for a refresh of the
    // controller.
    if (!ShowConfirm(APP_DW_Tip_QueryOverlayDevice))
        return;
    ThenRefresh([this] {
        CheckSelectedOnline();
        auto device = DeviceRecord();
        OverlayDeviceCards(*device, this);
    });
}

void TDW_DeviceConsoleForm::AuthorizeCards()
{
    // Works from the device's database record without probing the controller, in line with
    // UpdateButtons, which enables this button for any row, online or not.
    ThenRefresh([this] {
        auto device = DeviceRecord();
        TDW_AddExistCardForm form(this);
        form.LoadCard(*device);
        ExecModal(form);
    });
}

// Address and versions come from the current row, the clock is read live. An offline controller
// does not abort here: the window opens all the same with "-" for the time.
void TDW_DeviceConsoleForm::ViewProperty()
{
    TDW_DevicePropertyForm form(this);
    const QString ip = Selected("IP");
    const QByteArray addr = Selected("DevAddr").toLatin1();
    // A value of blanks alone counts as missing and shows as "-"; anything else is shown trimmed.
    auto orDash = [](const QString &s) { return s.trimmed().isEmpty() ? QStringLiteral("-") : s.trimmed(); };
    form.Label_IP->setText(ip);
    form.Label_DevAddr->setText(QString::fromLatin1(addr));
    form.Label_HDVer->setText(orDash(Selected("HDVersion")));
    form.Label_SoftVer->setText(orDash(Selected("SoftVersion")));
    QString clock = QStringLiteral("-");
    {
        // The inner block ends the wait cursor before the modal window opens.
        TWaitCursor wait;
        TDWCmdSender &sender = DWCmdSender();
        QDateTime devTime, referTime;
        // The tests run from left to right and stop at the first failure: the clock is not asked
        // for unless the probe succeeds, and a reply without a valid time leaves the "-" in place.
        if (sender.GetOnline(ip, addr) && sender.ReadTime(ip, addr, devTime, referTime) && devTime.isValid())
            clock = FormatDateTimeStr(QStringLiteral("ddddd tt"), devTime);
    }
    form.Label_Timer->setText(clock);
    ExecModal(form);
}

// ---- the property window ------------------------------------------------------------

TDW_DevicePropertyForm::TDW_DevicePropertyForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_DevicePropertyForm"));
    resize(380, 240);
    GB_DeviceInfo = new QGroupBox(BKPanel);
    GB_DeviceInfo->setObjectName(QStringLiteral("GB_DeviceInfo"));
    auto *form = new QFormLayout(GB_DeviceInfo);
    form->setLabelAlignment(Qt::AlignRight);
    // Each row names the two members that receive the new labels. Only the value label gets an
    // object name; the prompts are reached through their members in ApplyLanguage.
    const struct {
        QLabel **Prompt, **Value;
        const char *Name;
    } rows[] = {{&Label_PIP, &Label_IP, "Label_IP"},
                {&Label_PDevAddr, &Label_DevAddr, "Label_DevAddr"},
                {&Label_PHDVer, &Label_HDVer, "Label_HDVer"},
                {&Label_PSoftVer, &Label_SoftVer, "Label_SoftVer"},
                {&Label_PTimer, &Label_Timer, "Label_Timer"}};
    for (const auto &r : rows) {
        *r.Prompt = new QLabel(GB_DeviceInfo);
        *r.Value = ValueLabel(GB_DeviceInfo, r.Name);
        form->addRow(*r.Prompt, *r.Value);
    }
    Btn_Close = ConsoleButton(BKPanel, "Btn_Close");
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    auto *v = new QVBoxLayout(BKPanel);
    v->setContentsMargins(12, 12, 12, 12);
    v->addWidget(GB_DeviceInfo, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Close);
    v->addLayout(buttons);
    // Comes last because it writes to the prompts, the group box and the button created above.
    ApplyLanguage();
}

// Touches captions and prompts but not the value labels, so applying a language again leaves the
// values shown for the controller as they are.
void TDW_DevicePropertyForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_DevicePropertyForm);
    GB_DeviceInfo->setTitle(APP_DW_Label_DeviceInfo);
    Label_PIP->setText(APP_DW_Label_DeviceIP);
    Label_PDevAddr->setText(APP_DW_Label_DevAddr);
    Label_PHDVer->setText(APP_DW_Label_HDVersion);
    Label_PSoftVer->setText(APP_DW_Label_SoftVersion);
    Label_PTimer->setText(APP_DW_Label_Timer);
    Btn_Close->setText(APP_Btn_Close);
}
