/*
 * Runs a batch of controller commands behind a modal window. SendCmd starts the batch, arms a
 * single-shot timer and blocks in exec(). Each timeout runs the step that is due, moves the
 * progress bar, and either arms the timer again or ends exec() with the batch's result. A click on
 * Stop ends the same wait with brStopped.
 */
#include "udpcmdsendform.h"

#include "guardedslot.h"
#include "udptransfer.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "framework_strings.h"

TUDPCmdSendForm::TUDPCmdSendForm(QWidget *owner, TUDPCmdTransfer *transfer)
    : TBaseForm(owner), FBatch(std::make_unique<TUDPCmdBatchSender>(transfer ? *transfer : UDPCmdTransfer()))
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(389, 114);
    setModal(true);
    Label_Sending = new QLabel(this);
    Label_Sending->setTextFormat(Qt::PlainText);
    Label_Sending->move(26, 18);
    Progress_Sending = new QProgressBar(this);
    Progress_Sending->setGeometry(25, 37, 344, 18);
    Progress_Sending->setTextVisible(false);
    Progress_Sending->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: qlineargradient(x1:0, "
                                                   "y1:0, x2:1, y2:0, stop:0 #3cb043, stop:1 #9be29b); }"));
    Btn_Stop = new QPushButton(this);
    Btn_Stop->setGeometry(154, 68, 81, 29);
    Connect(Btn_Stop, &QPushButton::clicked, this, &TUDPCmdSendForm::Btn_StopClick);
    // Single shots, each armed for the next tick of the batch's fixed-rate
    // schedule: a repeating timer restarted after each late tick would let the
    // lateness add up over a long batch.
    SendTimer = new QTimer(this);
    SendTimer->setInterval(int(TUDPCmdBatchSender::kTickMs));
    SendTimer->setSingleShot(true);
    SendTimer->setTimerType(Qt::PreciseTimer);
    Connect(SendTimer, &QTimer::timeout, this, &TUDPCmdSendForm::SendTimerTimer);
    ApplyLanguage();
}

TUDPCmdSendForm::~TUDPCmdSendForm() = default;

void TUDPCmdSendForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(QString(APP_Caption_UDPCmdSendForm));
    Label_Sending->setText(QString(APP_Label_Sending));
    Label_Sending->adjustSize();
    Btn_Stop->setText(QString(APP_Btn_Stop));
}

int TUDPCmdSendForm::SendCmd(const std::vector<TUDPCmd *> &cmdList, bool allowStop, bool ignoreError)
{
    FBatch->Start(cmdList, ignoreError);
    Btn_Stop->setEnabled(allowStop);
    // An empty batch would give the range 0 to 0, which QProgressBar draws as an endless busy bar.
    Progress_Sending->setRange(0, qMax(1, FBatch->Maximum()));
    Progress_Sending->setValue(0);
    // The timeout is delivered only by the event loop that exec() runs, so arming the timer first
    // loses no tick.
    SendTimer->start(int(FBatch->MsToNextTick()));
    const int result = exec();
    SendTimer->stop();
    // The caller may free its commands once this returns, so the transport must hold none of them
    // by then.
    FBatch->Withdraw();
    return result;
}

void TUDPCmdSendForm::Btn_StopClick()
{
    SendTimer->stop();
    FBatch->Stop();
    done(TUDPCmdBatchSender::brStopped);
}

void TUDPCmdSendForm::SendTimerTimer()
{
    const TUDPCmdBatchSender::TResult r = FBatch->TickWhenDue();
    Progress_Sending->setValue(FBatch->Position());
    if (r != TUDPCmdBatchSender::brRunning) {
        SendTimer->stop();
        done(r);
        return;
    }
    // The wait is worked out afresh: a tick handled 5 ms late leaves 15 ms until the next.
    SendTimer->start(int(FBatch->MsToNextTick()));
}

void TUDPCmdSendForm::reject()
{
    // The base reject() is not called, so while Stop is disabled Escape leaves the window open.
    if (Btn_Stop->isEnabled())
        Btn_StopClick();
}
