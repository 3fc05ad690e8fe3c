#pragma once
// Bringing one controller's card memory in line with the database.
//
// DownloadDeviceCards chooses from the controller's counters: more than 30
// cards not downloaded or more than 100 unsorted cards make an overlay worth
// proposing (clear the controller, load all its cards again); otherwise,
// or when the operator declines the optimised download, a synchronisation
// sends only what changed (pending deletes, then cards not yet downloaded).
//
// TDW_DownloadCardForm sends a card-download list one command at a time,
// one blocking send per 20 ms tick, with a progress bar over the cards.
// A command counts as done only when the controller answered with the
// success return code. Its result: 1 when every command succeeded, 11 at
// the first failure (the rest is not sent, or, with GoOnPastFailure, only
// the rest of that controller's commands is held back), 2 when the
// operator pressed Stop or closed the window. Answered commands are marked
// by the caller (TDWCmdSender::UpdateCardDownLoad) whatever the result.

#include "baseform.h"

#include <QSet>

#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TDRDeviceItem;
class TDWCmdSender;
class TUDPCmd;

class TDW_DownloadCardForm : public TBaseForm {
    Q_OBJECT

public:
    enum { drAllDone = 1, drStopped = 2, drFailed = 11 };

    explicit TDW_DownloadCardForm(QWidget *owner = nullptr, TDWCmdSender *sender = nullptr);
    void ApplyLanguage() override;

    // Shows the dialog modally, sends the list and returns the result.
    int SendCmd(const std::vector<TUDPCmd *> &cmdList);
    // After a failure, hold back only the failed controller's later
    // commands and go on with the others (the result is still 11).
    bool GoOnPastFailure = false;

    QLabel *Label_Downloading = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *Btn_Stop = nullptr;
    QTimer *SendTimer = nullptr;

    void SendTimerTimer();
    void Btn_StopClick();

protected:
    void showEvent(QShowEvent *e) override;
    void reject() override;

private:
    bool NextSendable();
    TDWCmdSender &Sender() const;
    TDWCmdSender *FSender;
    std::vector<TUDPCmd *> FCmdList;
    int FCurrIndex = 0;
    bool FFirstActive = true;
    bool FFailed = false;
    QSet<QString> FFailedIPs;
};

// The card count that a download command carries (0 for other commands).
int DownloadCmdCardCount(const TUDPCmd &cmd);

// The decision and the two ways of downloading; they report through boxes.
void DownloadDeviceCards(const TDRDeviceItem &device, QWidget *owner = nullptr);
// The synchronisation's result: 0 when there was nothing to send, else the
// download dialog's (drAllDone, drStopped, drFailed).
int SyncDeviceCards(const TDRDeviceItem &device, bool showMsg, QWidget *owner = nullptr);
void OverlayDeviceCards(const TDRDeviceItem &device, QWidget *owner = nullptr);
