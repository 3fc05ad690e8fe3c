/*
 * Sends card commands to controllers one at a time behind a progress dialog, and decides how a
 * controller's cards are brought up to date. DownloadDeviceCards chooses between SyncDeviceCards,
 * which sends a list of differences, and OverlayDeviceCards, which clears the controller and sends
 * all its cards. Both build a command list and pass it to SendAndMark, which runs the dialog and
 * then records the outcome. Inside the dialog a timer sends one command per tick, and FCurrIndex,
 * FFailed and FFailedIPs carry the progress from tick to tick.
 */
#include "dwdownloadcardform.h"

#include "access_strings.h"
#include "appmessage.h"
#include "dwbiz.h"
#include "dwformhelpers.h"
#include "dwcmdsender.h"
#include "dwdataparse.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "udpcmd.h"
#include "udptransfer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Both limits are exclusive: 30 cards not downloaded still means a plain synchronisation, 31 makes
// an overlay worth offering.
constexpr int kOverlayUnDownloaded = 30;
constexpr int kOverlayUnSorted = 100;
}  // namespace

// The number of cards a command carries, used as its weight on the progress bar. A command with
// another parser, or with none, counts 0 and does not move the bar.
int DownloadCmdCardCount(const TUDPCmd &cmd)
{
    const auto *p = dynamic_cast<const TParse_DW_DownloadCard_S *>(cmd.FParse.get());
    return p ? int(p->FCardList.size()) : 0;
}

TDW_DownloadCardForm::TDW_DownloadCardForm(QWidget *owner, TDWCmdSender *sender)
    : TBaseForm(owner), FSender(sender)
{
    setObjectName(QStringLiteral("TDW_DownloadCardForm"));
    resize(380, 130);
    Label_Downloading = new QLabel(BKPanel);
    Label_Downloading->setObjectName(QStringLiteral("Label_Downloading"));
    ProgressBar = new QProgressBar(BKPanel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFormat(QStringLiteral("%v/%m"));
    ProgressBar->setTextVisible(true);
    Btn_Stop = new QPushButton(BKPanel);
    Btn_Stop->setObjectName(QStringLiteral("Btn_Stop"));
    Btn_Stop->setFixedSize(81, 30);
    Btn_Stop->setAutoDefault(false);
    SendTimer = new QTimer(this);
    // The short gap returns to the event loop between commands, which lets the bar repaint and a
    // click on Stop arrive.
    SendTimer->setInterval(20);

    auto *v = new QVBoxLayout(BKPanel);
    v->addWidget(Label_Downloading);
    v->addWidget(ProgressBar);
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(Btn_Stop);
    v->addLayout(h);

    Connect(SendTimer, &QTimer::timeout, this, [this] { SendTimerTimer(); });
    Connect(Btn_Stop, &QPushButton::clicked, this, [this] { Btn_StopClick(); });
    ApplyLanguage();
}

void TDW_DownloadCardForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_DW_DownloadCardForm);
    Label_Downloading->setText(APP_DW_Btn_Dwonloading);
    Btn_Stop->setText(APP_Btn_Stop);
}

// A sender given to the constructor takes precedence over the shared one. The form keeps only the
// pointer, so that sender must last as long as the sending does.
TDWCmdSender &TDW_DownloadCardForm::Sender() const
{
    return FSender ? *FSender : DWCmdSender();
}

// Runs the whole list modally and returns the dialog's result. Only pointers are kept, so the
// caller must hold the commands until this returns. All counters are reset first, which allows the
// form to be used again.
int TDW_DownloadCardForm::SendCmd(const std::vector<TUDPCmd *> &cmdList)
{
    FCmdList = cmdList;
    FCurrIndex = 0;
    FFailed = false;
    FFailedIPs.clear();
    int total = 0;
    for (const TUDPCmd *c : FCmdList)
        total += DownloadCmdCardCount(*c);
    // At least 1, because Qt shows a bar with the range 0 to 0 as a busy indicator.
    ProgressBar->setRange(0, qMax(1, total));
    ProgressBar->setValue(0);
    FFirstActive = true;
    const int result = exec();
    SendTimer->stop();
    return result;
}

void TDW_DownloadCardForm::showEvent(QShowEvent *e)
{
    TBaseForm::showEvent(e);
    // Sending starts once the dialog is on screen. The flag makes later show events, such as after
    // minimising, leave the timer alone.
    if (FFirstActive) {
        FFirstActive = false;
        SendTimer->start();
    }
}

// Moves FCurrIndex past commands for addresses that have already failed and tells whether one is
// left. With commands for A, A, B and a failure of the first, the index goes from 1 to 2 and B is
// next.
bool TDW_DownloadCardForm::NextSendable()
{
    while (FCurrIndex < int(FCmdList.size()) && FFailedIPs.contains(FCmdList[size_t(FCurrIndex)]->FIP))
        ++FCurrIndex;
    return FCurrIndex < int(FCmdList.size());
}

void TDW_DownloadCardForm::SendTimerTimer()
{
    // One command per tick, with the timer off during the transfer and started again only if
    // another command remains.
    SendTimer->stop();
    // Ends an empty list at once as all done, since nothing has failed.
    if (!NextSendable()) {
        done(FFailed ? drFailed : drAllDone);
        return;
    }
    TUDPCmd *cmd = FCmdList[size_t(FCurrIndex)];
    bool ok = false;
    {
        TWaitCursor wait;
        // A refusal (an answer without the success code) is a failure like
        // silence: the card is not on the controller.
        ok = Sender().Transfer().SendCmd(cmd, cmd->FIP) && TDWCmdSender::CmdSucceeded(*cmd);
    }
    if (!ok) {
        FFailed = true;
        if (!GoOnPastFailure) {
            done(drFailed);
            return;
        }
        // Further commands to this address are skipped, so a silent controller costs one failed
        // transfer and not one for each command. FFailed stays set, and the final result is
        // drFailed even if the other controllers succeed.
        FFailedIPs.insert(cmd->FIP);
    } else {
        ProgressBar->setValue(
            qMin(ProgressBar->maximum(), ProgressBar->value() + DownloadCmdCardCount(*cmd)));
    }
    ++FCurrIndex;
    // Checked again here so that the dialog closes right after the last command instead of waiting
    // for another tick.
    if (!NextSendable()) {
        done(FFailed ? drFailed : drAllDone);
        return;
    }
    SendTimer->start();
}

void TDW_DownloadCardForm::Btn_StopClick()
{
    SendTimer->stop();
    done(drStopped);
}

// Escape and the window's close button arrive here, and so give drStopped instead of Qt's plain
// rejected result.
void TDW_DownloadCardForm::reject()
{
    Btn_StopClick();
}

// ---- the decision and the two downloads -----------------------------------------

namespace {
// Sends the list with the dialog, marks what was answered, refreshes the
// counters and, with messages, reports 1 and 11 (a stop shows nothing).
// Returns the dialog's result.
int SendAndMark(const TDRDeviceItem &device, TDWCmdList &list, bool showMsg, QWidget *owner)
{
    TDWCmdSender &sender = DWCmdSender();
    int result = 0;
    {
        // The form works on pointers into list, so list must not change until SendCmd returns. The
        // block removes the dialog before the database work starts.
        TDW_DownloadCardForm form(owner ? owner : QApplication::activeWindow());
        result = form.SendCmd(CmdPointers(list));
    }
    {
        TWaitCursor wait;
        // Done whatever the result was, so that cards answered before a stop or a failure are
        // recorded too. The commands are marked first because the two state updates after it build
        // on those marks.
        sender.UpdateCardDownLoad(list);
        sender.Biz().UpdateCardDownLoadState(device.FDeviceID);
        sender.Biz().UpdateDeviceCardDownLoadState(device.FDeviceID);
    }
    if (showMsg) {
        if (result == TDW_DownloadCardForm::drAllDone)
            ShowInfo(APP_DW_Tip_DownloadCardSucc);
        else if (result == TDW_DownloadCardForm::drFailed)
            ShowInfo(APP_DW_Error_DownloadCardFail);
    }
    return result;
}
}  // namespace

int SyncDeviceCards(const TDRDeviceItem &device, bool showMsg, QWidget *owner)
{
    TDWCmdList list;
    {
        TWaitCursor wait;
        list = DWCmdSender().GetSynchronizeCardCmdList(device.FDeviceID, device.FIP, device.FDevAddress);
    }
    // Returns 0 without opening the dialog. This message appears even when showMsg is false, which
    // only governs the report after sending.
    if (list.empty()) {
        ShowInfo(APP_DW_Tip_NoCardNeedDownload);
        return 0;
    }
    return SendAndMark(device, list, showMsg, owner);
}

void OverlayDeviceCards(const TDRDeviceItem &device, QWidget *owner)
{
    TDWCmdSender &sender = DWCmdSender();
    TDWCmdList list;
    {
        TWaitCursor wait;
        list = sender.GetDownloadAllCardCmdList(device.FDeviceID, device.FIP, device.FDevAddress);
        if (!sender.ClearCard(device.FIP, device.FDevAddress, 0x30)) {
            // The database stays as it was: the controller may still hold
            // every card.
            ShowErrorAndAbort(APP_DW_Error_ClearDeviceCard);
        }
        // Reached only after the controller accepted the clear, and placed before the sending so
        // that the marks SendAndMark makes for answered cards come later and stand.
        sender.Biz().MarkDeviceCardClear(device.FDeviceID);
    }
    // Tested after the clear, so a controller that should hold no cards is still emptied.
    if (list.empty()) {
        ShowInfo(APP_DW_Tip_NoCardNeedDownload);
        return;
    }
    SendAndMark(device, list, true, owner);
}

// With no cards counted in FCardCount_AddFromDS, 31 cards not downloaded lead to one question and
// then the overlay. With 5 of them and 120 unsorted there are up to three questions: No to the
// first ends the command, No to the second falls back to synchronising.
void DownloadDeviceCards(const TDRDeviceItem &device, QWidget *owner)
{
    const bool worthOverlay = device.FCardCount_CPUnDownloaded > kOverlayUnDownloaded ||
                              device.FCardCount_UnSorted > kOverlayUnSorted;
    bool optimise = true;
    if (device.FCardCount_AddFromDS > 0) {
        if (!ShowConfirm(APP_DW_Tip_ProcUnRegisterCard))
            return;
        if (worthOverlay)
            optimise = ShowConfirm(APP_DW_Tip_DelUnRegisterCard);
    }
    if (worthOverlay && optimise) {
        if (ShowConfirm(APP_DW_Tip_QueryOverlayDevice))
            OverlayDeviceCards(device, owner);
        // Declining the overlay at this point sends nothing; it does not fall back to
        // SyncDeviceCards.
        return;
    }
    SyncDeviceCards(device, true, owner);
}
