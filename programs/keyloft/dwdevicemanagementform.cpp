/*
 * Manages the list of controllers: adds, edits and deletes records, probes who answers, and sends
 * clock, pass rule and format commands to one or all of them. The grid shows Query_Device, a
 * working copy of DW_Device; changes meant for the database go through DWBiz() or the record form,
 * after which the list is reread. CheckTimer probes a newly selected row and is held while a bulk
 * action runs. FSaveID carries the selected controller across a reread. Commands to one controller
 * run in RunBusy, which aborts on an error text, so the code after it can count on success.
 */
#include "dwdevicemanagementform.h"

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
#include "dwdeviceform.h"
#include "dwdevicelistrepform.h"
#include "dwdevicesearchform.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "keyloftwindows.h"
#include "myapplication.h"
#include "tipforms.h"
#include "udpcmdbatch.h"
#include "udpcmdsendform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {
constexpr int kClearAllCards = 0x30;

QPushButton *ColumnButton(QWidget *parent, const char *name)
{
    return NewFormButton(parent, name, {132, 28});
}
}  // namespace

TDW_DeviceManagementForm::TDW_DeviceManagementForm(QWidget *owner)
    : TBaseForm(owner), Query_Device(std::make_unique<TMyADODataSet>(&DWBiz().DB()))
{
    setObjectName(QStringLiteral("TDW_DeviceManagementForm"));
    resize(860, 560);
    setSizeGripEnabled(true);

    TMyADODataSet &q = *Query_Device;
    // DeviceID breaks ties between equal IntIP values and keeps the order the same from one reread
    // to the next.
    q.SQL = QStringLiteral("SELECT DeviceID, Online, DeviceNo, DeviceName, Remark, IP, IntIP, DevAddr "
                           "FROM DW_Device ORDER BY IntIP, DeviceID");
    // With batch locking, Post and Delete change the rows in memory. No batch update is sent from
    // here, so whatever the database must learn needs its own call to DWBiz().
    q.LockType = TLockType::ltBatchOptimistic;
    q.KeyFieldName = QStringLiteral("DeviceID");
    q.AfterOpen = [this](TMyADODataSet &ds) {
        SetDeviceListLabels(ds);
        UpdateButtons();
    };
    q.AfterPost = [this](TMyADODataSet &) { UpdateButtons(); };
    q.AfterDelete = [this](TMyADODataSet &) { UpdateButtons(); };

    GridModel = NewDeviceListModel(Query_Device.get(), this);
    Grid_Device = NewDeviceGrid(BKPanel, GridModel);
    // The buttons depend on the Online value of the current row, so they are set again when the
    // user moves in the grid.
    FollowGridRow(Grid_Device, *Query_Device, [this] { UpdateButtons(); });

    auto prompt = [this](const char *name) {
        auto *l = new QLabel(BKPanel);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    Label_TotalDevicePrompt = prompt("Label_TotalDevicePrompt");
    Label_OnlinePrompt = prompt("Label_OnlinePrompt");
    Label_OfflinePrompt = prompt("Label_OfflinePrompt");
    Label_TotalDevice = prompt("Label_TotalDevice");
    Label_Online = prompt("Label_Online");
    Label_Offline = prompt("Label_Offline");
    auto *counts = new QHBoxLayout;
    counts->setSpacing(6);
    for (auto [p, v] :
         {std::pair{Label_TotalDevicePrompt, Label_TotalDevice}, std::pair{Label_OnlinePrompt, Label_Online},
          std::pair{Label_OfflinePrompt, Label_Offline}}) {
        counts->addWidget(p);
        counts->addWidget(v);
        v->setMinimumWidth(30);
        counts->addSpacing(18);
    }
    counts->addStretch();

    Btn_New = ColumnButton(BKPanel, "Btn_New");
    Btn_Edit = ColumnButton(BKPanel, "Btn_Edit");
    Btn_Delete = ColumnButton(BKPanel, "Btn_Delete");
    Btn_Search = ColumnButton(BKPanel, "Btn_Search");
    Btn_Format = ColumnButton(BKPanel, "Btn_Format");
    Btn_SetClock = ColumnButton(BKPanel, "Btn_SetClock");
    Btn_SetPassRule = ColumnButton(BKPanel, "Btn_SetPassRule");
    Btn_ViewPassRule = ColumnButton(BKPanel, "Btn_ViewPassRule");
    Btn_SetClockAll = ColumnButton(BKPanel, "Btn_SetClockAll");
    Btn_SetPassRuleAll = ColumnButton(BKPanel, "Btn_SetPassRuleAll");
    Btn_CheckOnlineAll = ColumnButton(BKPanel, "Btn_CheckOnlineAll");
    Btn_RefreshOnline = ColumnButton(BKPanel, "Btn_RefreshOnline");
    Btn_ReportDeviceList = ColumnButton(BKPanel, "Btn_ReportDeviceList");
    Btn_Close = ColumnButton(BKPanel, "Btn_Close");
    // The pass rules read back from a controller come with their window.
    Btn_ViewPassRule->setVisible(bool(KeyloftWindows().DevicePassRules));

    auto *column = new QVBoxLayout;
    column->setSpacing(5);
    const QList<QList<QPushButton *>> groups{
        {Btn_New, Btn_Edit, Btn_Delete, Btn_Search},
        {Btn_Format, Btn_SetClock, Btn_SetPassRule, Btn_ViewPassRule},
        {Btn_SetClockAll, Btn_SetPassRuleAll, Btn_CheckOnlineAll, Btn_RefreshOnline, Btn_ReportDeviceList}};
    for (const auto &group : groups) {
        for (QPushButton *b : group)
            column->addWidget(b);
        column->addSpacing(12);
    }
    column->addStretch();
    column->addWidget(Btn_Close);

    auto *left = new QVBoxLayout;
    left->addLayout(counts);
    left->addWidget(Grid_Device, 1);
    auto *main = new QHBoxLayout(BKPanel);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(12);
    main->addLayout(left, 1);
    main->addLayout(column);

    const struct {
        QPushButton *Button;
        void (TDW_DeviceManagementForm::*Handler)();
    } handlers[] = {{Btn_New, &TDW_DeviceManagementForm::Btn_NewClick},
                    {Btn_Edit, &TDW_DeviceManagementForm::Btn_EditClick},
                    {Btn_Delete, &TDW_DeviceManagementForm::Btn_DeleteClick},
                    {Btn_Search, &TDW_DeviceManagementForm::Btn_SearchClick},
                    {Btn_Format, &TDW_DeviceManagementForm::FormatDevice},
                    {Btn_SetClock, &TDW_DeviceManagementForm::SetClock},
                    {Btn_SetPassRule, &TDW_DeviceManagementForm::SetPassRule},
                    {Btn_ViewPassRule, &TDW_DeviceManagementForm::ViewPassRule},
                    {Btn_SetClockAll, &TDW_DeviceManagementForm::Btn_SetClockAllClick},
                    {Btn_SetPassRuleAll, &TDW_DeviceManagementForm::SetPassRuleAll},
                    {Btn_CheckOnlineAll, &TDW_DeviceManagementForm::Btn_CheckOnlineAllClick},
                    {Btn_RefreshOnline, &TDW_DeviceManagementForm::Btn_RefreshOnlineClick},
                    {Btn_ReportDeviceList, &TDW_DeviceManagementForm::Btn_ReportDeviceListClick}};
    // The member pointer is copied into the lambda because the handlers table is local to the
    // constructor and is gone by the time a button is clicked.
    for (const auto &h : handlers)
        Connect(h.Button, &QPushButton::clicked, this, [this, handler = h.Handler] { (this->*handler)(); });
    // The result 11 is neither QDialog::Accepted (1) nor Rejected (0), so a caller that tests for
    // Accepted does not see one.
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { done(11); });

    // Created before the first online refresh below, which pauses this timer.
    CheckTimer = NewGuardedTimer(this, 100, [this] { CheckTimerTimer(); });

    ApplyLanguage();
    FLastDeviceID.clear();
    // Opening fires AfterOpen, which sets the column labels and the buttons, so the model, the
    // grid and the buttons must all exist by now.
    OpenIntoGrid(q, GridModel, Grid_Device, {56, 90, 170, 170});
    SyncGrid();
    CheckTimer->start();
    // Probes the whole list before the constructor returns, so the window cannot appear until the
    // last controller has answered or been given up.
    Btn_RefreshOnlineClick();
}

// The order matters. The timer and the check steps call back into this form and its dataset, so
// they end first. The model reads Query_Device, a member that is destroyed before QObject deletes
// the form's children; left to that, the model would outlive its data.
TDW_DeviceManagementForm::~TDW_DeviceManagementForm()
{
    CheckTimer->stop();
    FCheckAll.reset();
    delete GridModel;
    GridModel = nullptr;
}

void TDW_DeviceManagementForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_DeviceManagementForm);
    Label_TotalDevicePrompt->setText(APP_DW_Lable_DeviceTotal);
    Label_OnlinePrompt->setText(APP_DW_Label_Online);
    Label_OfflinePrompt->setText(APP_DW_Lable_Offline);
    const struct {
        QPushButton *Button;
        const QString &Text;
    } texts[] = {{Btn_New, APP_DW_Btn_NewDevice},
                 {Btn_Edit, APP_DW_Btn_EditDevice},
                 {Btn_Delete, APP_DW_Btn_DeleteDevice},
                 {Btn_Search, APP_DW_Btn_Search},
                 {Btn_Format, APP_DW_Btn_FormatDevice},
                 {Btn_SetClock, APP_DW_Btn_SetClock},
                 {Btn_SetPassRule, APP_DW_Btn_SetPassRule},
                 {Btn_ViewPassRule, APP_DW_Btn_ViewPassRule},
                 {Btn_SetClockAll, APP_DW_Btn_SetClockAll},
                 {Btn_SetPassRuleAll, APP_DW_Btn_SetPassRuleAll},
                 {Btn_CheckOnlineAll, APP_DW_Btn_CheckOnlineAll},
                 {Btn_RefreshOnline, APP_DW_Btn_RefreshOnline},
                 {Btn_ReportDeviceList, APP_DW_Btn_ReportDevice},
                 {Btn_Close, APP_Btn_Close}};
    for (const auto &t : texts)
        t.Button->setText(t.Text);
}

// ---- the list -----------------------------------------------------------------------

QString TDW_DeviceManagementForm::Selected(const char *field) const
{
    return CurrentField(*Query_Device, field);
}

QString TDW_DeviceManagementForm::SelectedDeviceID() const
{
    return Selected("DeviceID");
}

// The grid is brought in line also when the controller was not found, since the dataset may stand
// on another row by then.
bool TDW_DeviceManagementForm::Locate(const QString &deviceID)
{
    const bool found = LocateDevice(*Query_Device, deviceID);
    SyncGrid();
    return found;
}

// The dataset's current row leads and the grid follows. Call this after code has moved the
// dataset, or the highlighted row and the row the actions work on can differ.
void TDW_DeviceManagementForm::SyncGrid()
{
    ShowCurrentRow(Grid_Device, *Query_Device);
    UpdateButtons();
}

// Loses the current position, so callers save it before or locate a row afterwards. The Online
// values come from the database again and replace states that had been posted to the working copy
// alone.
void TDW_DeviceManagementForm::ReRead()
{
    ReopenRows(*Query_Device, GridModel);
    SyncGrid();
}

void TDW_DeviceManagementForm::SavePosition()
{
    // The key is kept, not the row number, because a reread can add, drop or reorder rows.
    FSaveID = SelectedDeviceID();
}

void TDW_DeviceManagementForm::RestorePosition()
{
    ReturnToDevice(*Query_Device, FSaveID);
    SyncGrid();
}

void TDW_DeviceManagementForm::UpdateButtons()
{
    // The dataset hooks and the grid connection are set up before the buttons are created.
    // Btn_Edit stands for the whole set here.
    if (!Btn_Edit)
        return;
    const TMyADODataSet &q = *Query_Device;
    const bool rows = q.Active() && !q.IsEmpty();
    // Exactly 1 counts as online; 0, 2 and 3 all leave the commands to a single controller
    // disabled. The buttons for new records, search, online refresh and closing are not touched
    // here and so stay usable with an empty list.
    const bool online = rows && Selected("Online").toInt() == 1;
    for (QPushButton *b : {Btn_Edit, Btn_Delete, Btn_SetClockAll, Btn_SetPassRuleAll, Btn_CheckOnlineAll,
                           Btn_ReportDeviceList})
        b->setEnabled(rows);
    for (QPushButton *b : {Btn_Format, Btn_SetClock, Btn_SetPassRule, Btn_ViewPassRule})
        b->setEnabled(online);
}

// ---- online states ------------------------------------------------------------------

void TDW_DeviceManagementForm::CheckTimerTimer()
{
    // Ticks on an unchanged selection end here, so resting on a row does not probe it over and
    // over.
    if (!CurrentDeviceChanged(*Query_Device, FLastDeviceID))
        return;
    CheckDeviceOnline();
    UpdateButtons();
}

// Works on the current row and needs one to exist. The timer, each step of the full check and a
// finished edit all come through here.
void TDW_DeviceManagementForm::CheckDeviceOnline()
{
    TMyADODataSet &q = *Query_Device;
    const QString id = SelectedDeviceID();
    const int online = DWCmdSender().GetOnline2(Selected("IP"), Selected("DevAddr").toLatin1());
    q.Edit();
    q.FieldByName(QStringLiteral("Online"))->SetAsInteger(online);
    // Post changes the working row and this call the table; without it the new state would be lost
    // at the next reread.
    DWBiz().UpdateOnline(id, online);
    q.Post();
}

bool TDW_DeviceManagementForm::CheckingAll() const
{
    return FCheckAll && FCheckAll->Running();
}

// Unlike Btn_RefreshOnlineClick, this goes through CheckDeviceOnline, so each state also reaches
// the database. The probes run as separate steps with a progress tip, and the handler returns once
// they are started.
void TDW_DeviceManagementForm::Btn_CheckOnlineAllClick()
{
    if (CheckingAll())
        return;
    SavePosition();
    // The steps move the current row, and the timer would take each move for a new selection and
    // probe the controller a second time.
    CheckTimer->stop();
    // Replaces the steps of an earlier run. The CheckingAll test above makes sure that run is over
    // and not destroyed midway.
    FCheckAll = std::make_unique<TTipSteps>();
    FCheckAll->Busy = this;
    const TMyADODataSet &q = *Query_Device;
    const TField *ip = q.FieldByName(QStringLiteral("IP"));
    const int n = q.RecordCount();
    // The loop counts from 0, as FieldTextAt does, while SetRecNo and the progress count from 1:
    // with three controllers, row 0 shows as 1 of 3 and selects record 1. The lambda keeps its own
    // copy of row because it runs after the loop has ended.
    for (int row = 0; row < n; ++row)
        FCheckAll->AddProgress(APP_DW_Tip_Checking + q.FieldTextAt(row, ip, false), row + 1, n, [this, row] {
            Query_Device->SetRecNo(row + 1);
            CheckDeviceOnline();
        });
    // Handles both endings alike: tip, position and timer are put back first, and an error is
    // shown last, when the form is usable again.
    Connect(FCheckAll.get(), &TTipSteps::Finished, this, [this](bool, const QString &error) {
        HideProgressTip();
        RestorePosition();
        CheckTimer->start();
        if (!error.isEmpty())
            ShowError(error);
    });
    FCheckAll->Start();
}

// Probes all rows in one blocking pass and posts the states to the working copy alone, without
// UpdateOnline. It also fills the three count labels.
void TDW_DeviceManagementForm::Btn_RefreshOnlineClick()
{
    TMyADODataSet &q = *Query_Device;
    // Holds the timer until the method is left, since the loop moves the current row.
    TTimerPause pause(CheckTimer);
    TWaitCursor wait;
    const int total = q.RecordCount();
    int online = 0, offline = 0;
    const TField *ipField = q.FieldByName(QStringLiteral("IP"));
    const TField *addrField = q.FieldByName(QStringLiteral("DevAddr"));
    for (int row = 0; row < total; ++row) {
        const int state = DWCmdSender().GetOnline2(q.FieldTextAt(row, ipField, false),
                                                   q.FieldTextAt(row, addrField, false).toLatin1());
        q.SetRecNo(row + 1);
        q.Edit();
        q.FieldByName(QStringLiteral("Online"))->SetAsInteger(state);
        q.Post();
        // Whatever is not 1 adds to the offline count, so the two always sum to the total: states
        // 1, 2, 3, 1 give 2 online and 2 offline out of 4.
        ++(state == 1 ? online : offline);
    }
    // The loop leaves the last row current. The list goes back to its first row, not to the one
    // selected before.
    if (total > 0)
        q.First();
    SyncGrid();
    Label_TotalDevice->setText(QString::number(total));
    Label_Online->setText(QString::number(online));
    Label_Offline->setText(QString::number(offline));
}

// ---- records ------------------------------------------------------------------------

void TDW_DeviceManagementForm::Btn_NewClick()
{
    TDW_DeviceForm form(this);
    form.SetCallParams(QStringLiteral("CallState=Insert"));
    if (ExecModal(form) != QDialog::Accepted)
        return;
    // The form wrote to the database, not to this working copy, so the new row has to be read in
    // before Locate can find it by the DeviceID the form returns.
    ReRead();
    Locate(form.ResultParams());
    UpdateButtons();
}

void TDW_DeviceManagementForm::Btn_EditClick()
{
    const QString id = SelectedDeviceID();
    if (id.isEmpty())
        return;
    // The list may be older than the table. GetDeviceItem hands over ownership, hence the
    // unique_ptr, and a null means the record is gone; the list is then reread before the abort so
    // that it no longer offers the row.
    if (!std::unique_ptr<TDRDeviceItem>(DWBiz().GetDeviceItem(id))) {
        SavePosition();
        ReRead();
        RestorePosition();
        ShowErrorAndAbort(APP_DW_Tip_DeviceDeleted);
    }
    TDW_DeviceForm form(this);
    form.SetCallParams(QStringLiteral("CallState=Edit,RecID=") + id);
    if (ExecModal(form) != QDialog::Accepted)
        return;
    ReRead();
    Locate(id);
    // The address may have changed while the DeviceID did not, and the timer reacts to a change of
    // DeviceID, so the probe is made here.
    CheckDeviceOnline();
    UpdateButtons();
}

void TDW_DeviceManagementForm::Btn_DeleteClick()
{
    TMyADODataSet &q = *Query_Device;
    const QString id = SelectedDeviceID();
    if (id.isEmpty() || !ShowConfirm(APP_DW_Tip_DeleteDWDevice))
        return;
    const QString name = Selected("DeviceName"), ip = Selected("IP");
    TDW_BizObject &biz = DWBiz();
    // The controller keeps every card it was given; once its row is gone
    // nothing here could take them off it again.
    if (biz.GetDeviceHeldCardCount(id) > 0 && ShowConfirm(APP_DW_Tip_QueryClearDeviceCards)) {
        const QByteArray addr = Selected("DevAddr").toLatin1();
        // Declining the question above skips the clearing and still deletes the record. Once
        // clearing is chosen, an offline controller or a failed command aborts here, before
        // anything is deleted.
        RunBusy([&]() -> QString {
            const QString offline = DeviceOfflineText(DWCmdSender(), name, ip, addr);
            if (!offline.isEmpty())
                return offline;
            return DWCmdSender().ClearCard(ip, addr, kClearAllCards)
                       ? QString()
                       : DeviceMessage(APP_DW_Error_ClearDeviceCard, name, ip);
        });
    }
    {
        // If DeleteDevice throws, Commit is not reached and the working row below is not removed
        // either.
        TDbTransaction trans(biz.DB());
        biz.DeleteDevice(id);
        trans.Commit();
    }
    // The row that followed the deleted one, or the first row.
    const TField *idField = q.FieldByName(QStringLiteral("DeviceID"));
    // RecNo counts from 1 and FieldTextAt from 0, so passing RecNo reads the next row: on record 3
    // of 5, index 3 is the fourth row. On record 5 there is no next row and the key stays empty.
    // This must be read before q.Delete() shifts the rows.
    FSaveID = q.RecNo() < q.RecordCount() ? q.FieldTextAt(q.RecNo(), idField, false) : QString();
    q.Delete();
    ReRead();
    RestorePosition();
}

void TDW_DeviceManagementForm::Btn_SearchClick()
{
    TDW_DeviceSearchForm form(this);
    if (ExecModal(form) != QDialog::Accepted)
        return;
    // The search window may have changed the table, so the list is reread, with the selection kept
    // by its key.
    SavePosition();
    ReRead();
    RestorePosition();
}

void TDW_DeviceManagementForm::Btn_ReportDeviceListClick()
{
    TDW_DeviceListRepForm report(this);
    ExecModal(report);
}

// ---- commands to one controller --------------------------------------------------------

int TDW_DeviceManagementForm::SendBatch(const std::vector<TUDPCmd *> &cmds, bool ignoreError)
{
    TUDPCmdSendForm sending(this);
    return sending.SendCmd(cmds, true, ignoreError);
}

// Returns normally only when all commands finished, which is what lets SetPassRule and
// FormatDevice report success right after the call.
void TDW_DeviceManagementForm::DownloadPassRules()
{
    const QString ip = Selected("IP");
    const TDWCmdList cmds = DWCmdSender().GetDownloadPassRuleCmdList(ip, Selected("DevAddr").toLatin1());
    ShowSkippedPassRules(cmds.Skipped);
    // CmdPointers gives plain pointers to commands that cmds owns, so cmds has to live until the
    // batch has returned.
    const int result = SendBatch(CmdPointers(cmds), false);
    if (result == TUDPCmdBatchSender::brSomeFailed)
        DeviceErrorAndAbort(APP_DW_Error_DownloadDevicePassRuleFail, Selected("DeviceName"), ip);
    // Stopped by the operator: nothing was finished, so nothing is reported.
    if (result != TUDPCmdBatchSender::brAllFinished)
        throw EAbort();
}

void TDW_DeviceManagementForm::SetClock()
{
    const QString name = Selected("DeviceName"), ip = Selected("IP");
    const QByteArray addr = Selected("DevAddr").toLatin1();
    RunBusy([&]() -> QString {
        // Probing first tells a controller that does not answer from one that answers but fails
        // the command; each has its own message.
        const QString offline = DeviceOfflineText(DWCmdSender(), name, ip, addr);
        if (!offline.isEmpty())
            return offline;
        return DWCmdSender().DownloadTime(ip, addr) ? QString()
                                                    : DeviceMessage(APP_DW_Error_SynDeviceTimeFail, name, ip);
    });
    ShowInfo(APP_DW_Tip_SynDeviceTimeSucc);
}

void TDW_DeviceManagementForm::SetPassRule()
{
    // Only the probe runs under the wait cursor. The download opens its own sending window and so
    // comes after RunBusy.
    RunBusy([this]() -> QString {
        return DeviceOfflineText(DWCmdSender(), Selected("DeviceName"), Selected("IP"),
                                 Selected("DevAddr").toLatin1());
    });
    DownloadPassRules();
    ShowInfo(APP_DW_Tip_SynDevicePassRuleSucc);
}

void TDW_DeviceManagementForm::FormatDevice()
{
    if (!ShowConfirm(APP_DW_Tip_QueryFormatDevice))
        return;
    // Name, address and key are copied up front so that the whole sequence works on one
    // controller, whatever happens to the current row.
    const QString id = SelectedDeviceID(), name = Selected("DeviceName"), ip = Selected("IP");
    const QByteArray addr = Selected("DevAddr").toLatin1();
    TDWCmdSender &sender = DWCmdSender();
    // A failed step ends the sequence; the steps done before it stay done.
    RunBusy([&]() -> QString {
        const QString offline = DeviceOfflineText(sender, name, ip, addr);
        if (!offline.isEmpty())
            return offline;
        if (!sender.ClearCard(ip, addr, kClearAllCards))
            return DeviceMessage(APP_DW_Error_ClearDeviceCard, name, ip);
        // The controller holds no card now: none of its cards counts as
        // downloaded, and its pending deletes are done.
        TDW_BizObject &biz = DWBiz();
        // Recorded directly after the clearing, not at the end: if clearing the events or setting
        // the clock fails next, the database still matches the emptied controller. The marks come
        // first, then the download state is updated.
        biz.MarkDeviceCardClear(id);
        biz.UpdateDeviceCardDownLoadState(id);
        if (!sender.ClearEvent(ip, addr))
            return DeviceMessage(APP_DW_Error_ClearDeviceEvent, name, ip);
        if (!sender.DownloadTime(ip, addr))
            return DeviceMessage(APP_DW_Error_SynDeviceTimeFail, name, ip);
        return {};
    });
    DownloadPassRules();
    ShowInfo(APP_DW_Tip_FormatDeviceSucc);
}

void TDW_DeviceManagementForm::ViewPassRule()
{
    const TDevicePassRuleOpener &open = KeyloftWindows().DevicePassRules;
    if (!open)
        return;
    const QString id = SelectedDeviceID(), name = Selected("DeviceName"), ip = Selected("IP");
    const QByteArray addr = Selected("DevAddr").toLatin1();
    // Filled by ReadPassRuleTime inside the lambda and kept outside it, since the window is opened
    // after RunBusy has finished.
    std::array<QDate, 6> starts, ends;
    std::unique_ptr<TDRDeviceItem> device;
    RunBusy([&]() -> QString {
        const QString offline = DeviceOfflineText(DWCmdSender(), name, ip, addr);
        if (!offline.isEmpty())
            return offline;
        // The record is read fresh from the database. A null becomes an error text that makes
        // RunBusy abort, so device can be dereferenced below.
        device.reset(DWBiz().GetDeviceItem(id));
        if (!device)
            return APP_DW_Tip_DeviceDeleted;
        if (!DWCmdSender().ReadPassRuleTime(ip, addr, starts, ends))
            return DeviceMessage(APP_DW_Error_ReadDeviceTimeFail, name, ip);
        return {};
    });
    open(this, *device, starts, ends);
}

// ---- commands to all controllers --------------------------------------------------------

TDWCmdList TDW_DeviceManagementForm::CommandsForAll(
    const std::function<TDWCmdList(const QString &ip, const QByteArray &devAddr)> &build) const
{
    const TMyADODataSet &q = *Query_Device;
    const TField *idField = q.FieldByName(QStringLiteral("DeviceID"));
    const TField *ipField = q.FieldByName(QStringLiteral("IP"));
    const TField *addrField = q.FieldByName(QStringLiteral("DevAddr"));
    TDWCmdList cmds;
    // Goes through the rows by index, so the selection does not move, and includes controllers
    // last seen offline. Each row's commands are taken together with its DeviceID; cmds is later
    // passed to GetErrorDevNames to name the controllers that failed.
    for (int row = 0; row < q.RecordCount(); ++row)
        cmds.Take(build(q.FieldTextAt(row, ipField, false), q.FieldTextAt(row, addrField, false).toLatin1()),
                  q.FieldTextAt(row, idField, false));
    return cmds;
}

void TDW_DeviceManagementForm::Btn_SetClockAllClick()
{
    SavePosition();
    TTimerPause pause(CheckTimer);
    const TDWCmdList cmds = CommandsForAll([](const QString &ip, const QByteArray &devAddr) {
        TDWCmdList one;
        one.push_back(DWCmdSender().GetDownloadTimeCmd(ip, devAddr));
        return one;
    });
    // An empty list sends nothing and shows no message, but still reaches RestorePosition.
    if (!cmds.empty()) {
        // Every controller gets its command whatever the others answer.
        const int result = SendBatch(CmdPointers(cmds), true);
        if (result == TUDPCmdBatchSender::brAllFinished)
            ShowInfo(APP_DW_Tip_SetClockALLSucc);
        else if (result == TUDPCmdBatchSender::brSomeFailed)
            ShowError(APP_DW_Error_SetClockALLFail + DWCmdSender().GetErrorDevNames(cmds));
    }
    RestorePosition();
}

void TDW_DeviceManagementForm::SetPassRuleAll()
{
    SavePosition();
    TTimerPause pause(CheckTimer);
    const TDWCmdList cmds = CommandsForAll([](const QString &ip, const QByteArray &devAddr) {
        return DWCmdSender().GetDownloadPassRuleCmdList(ip, devAddr);
    });
    ShowSkippedPassRules(cmds.Skipped);
    // After a controller's failure its remaining commands are held back.
    const int result = SendBatch(CmdPointers(cmds), false);
    // A batch that was stopped matches neither branch and ends without a message. Controllers
    // already served keep their new rules.
    if (result == TUDPCmdBatchSender::brSomeFailed)
        ShowError(APP_DW_Error_SetALLDevicePassRuleFail + DWCmdSender().GetErrorDevNames(cmds));
    else if (result == TUDPCmdBatchSender::brAllFinished)
        ShowInfo(APP_DW_Tip_SetALLDevicePassRuleSucc);
    RestorePosition();
}

// The work returns an empty text for success or the message to show. After a message the call does
// not return but aborts the caller, so callers put their success message directly behind it.
void TDW_DeviceManagementForm::RunBusy(const std::function<QString()> &work)
{
    QString error;
    {
        // The inner block ends the wait cursor before the error box opens, and also when work
        // throws.
        TWaitCursor wait;
        error = work();
    }
    if (!error.isEmpty())
        ShowErrorAndAbort(error);
}
