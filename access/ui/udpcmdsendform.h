#pragma once
// The modal "Sending" window over TUDPCmdBatchSender: a progress bar, a Stop
// button and the timer that drives the batch on its 20 ms tick schedule. Result 1 when every
// command finished, 11 when some failed or were parked, 2 when stopped.

#include "baseform.h"
#include "udpcmdbatch.h"

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TUDPCmdTransfer;

class TUDPCmdSendForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TUDPCmdSendForm(QWidget *owner = nullptr, TUDPCmdTransfer *transfer = nullptr);
    ~TUDPCmdSendForm() override;

    void ApplyLanguage() override;
    int SendCmd(const std::vector<TUDPCmd *> &cmdList, bool allowStop, bool ignoreError);

    const TUDPCmdBatchSender &Batch() const { return *FBatch; }

    QLabel *Label_Sending = nullptr;
    QProgressBar *Progress_Sending = nullptr;
    QPushButton *Btn_Stop = nullptr;
    QTimer *SendTimer = nullptr;

public slots:
    void Btn_StopClick();
    void SendTimerTimer();

protected:
    void reject() override;  // Escape: only as Stop, when Stop is allowed

private:
    std::unique_ptr<TUDPCmdBatchSender> FBatch;
};
