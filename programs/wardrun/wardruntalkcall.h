#pragma once
// The call state machine of the talk window, without a window: it drives
// the main call item through the call states for calls the guard places
// and calls a device places, answers the peer's commands during the call,
// rings, keeps the time limits and watches the peer with status checks;
// every end of a call goes through CloseTalk, which stores the call and
// returns the item to acsNone.
//
// What the call shows and plays goes through TWardrunTalkView (the talk
// window is one; tests use their own). The media channel is the one the
// view hands out. Time comes from Tick (milliseconds, wrapping at 32 bits)
// so that tests can move it.

#include "dmtypes.h"
#include "wardrunchannelmedia.h"
#include "wardruncallitem.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TDeviceItem;
class TMyADOConnection;
class TUDPCmd;
class TWardrunChannelMedia;
class TWardrunCmdSender;

// What the talk window does for the state machine.
class TWardrunTalkView {
public:
    virtual ~TWardrunTalkView() = default;
    // Label_Tip: the text shown at once; empty hides it.
    virtual void ShowTipText(const QString &text) = 0;
    // The animated picture of the Ani folder; empty hides it.
    virtual void ShowTipImage(const QString &file) = 0;
    // The video was started or stopped (the channel's flags tell which).
    virtual void VideoChanged() {}
    // "Accept" and "Refuse" / "Hangup".
    virtual void ShowCallButtons(bool acceptRefuse, bool hangup) = 0;
    virtual void UpdateButtons() = 0;
    // Shows the window (raised; modal for an outgoing call) / closes it.
    virtual void ShowCallWindow(bool modal) = 0;
    virtual void CloseCallWindow() = 0;
    // Lets the guard read a text before the next step.
    virtual void Pause(int ms) = 0;
    // The channel of the call.
    virtual TWardrunChannelMedia &Media() = 0;
};

// What the main window does with a call's progress (all optional).
struct TWardrunCallReports {
    std::function<void(const QString &ip, const ByteString &addr, TWardrunCallState state)> UpdateCallState;
    std::function<void(TWardrunCallItem &item)> RecordCall;
    std::function<void(TWardrunCallItem &item)> RecordMissCall;
    TWardrunMediaSaver SaveRecord;
    TWardrunMediaSaver SaveCap;
};

// What the guard reads for a link result and for a failed second stage.
QString WardrunLinkResultText(uint8_t result);
QString WardrunDial2FailText(uint8_t state);

// Limits of a call (seconds, not settings).
inline constexpr int TalkLinkLimitSec = 5;
inline constexpr int TalkWaitLimitSec = 60;
inline constexpr uint32_t TalkActiveLimitMs = 5000;
inline constexpr int TalkIdleAnswerLimit = 3;

class TWardrunTalkCall {
public:
    TWardrunTalkCall(TWardrunCallItem *item, TWardrunTalkView &view);
    ~TWardrunTalkCall();

    TWardrunCallItem *FCallItem;
    TWardrunCallReports Reports;
    // Milliseconds now (a monotonic clock unless replaced).
    std::function<uint32_t()> Tick;
    // True while a linked handset can ring (none: false).
    std::function<bool()> HandsetLinked;
    // The database for device lookups (null: the program's, when connected).
    TMyADOConnection *FDB = nullptr;
    // The sender of the camera module's video requests (null: the program's).
    TWardrunCmdSender *FSender = nullptr;

    // ---- entries ------------------------------------------------------------
    void CallDev(const TDeviceItem &dev);
    void InComing(TUDPCmd &cmd);
    bool ProcEvent(TUDPCmd &cmd);
    // Handset keys: '0' hook off, '1' hang up, '2' open lock (lock 1 or 2).
    void ProcHSEvent(char code, int lockIndex);
    // The 100 ms step and the 2000 ms status check.
    void StepTimer();
    void StatusTimer();
    void Accept();
    void Refuse();
    void Hangup();
    void CloseTalk(bool pcClose);
    // Opens lock 1 or 2 of the peer; the tip popup tells the outcome.
    bool UnLock(int lockIndex);
    // A snapshot when the video runs; the JPEG's path or empty.
    QString DoCap();
    // Record button: stop when recording, else start.
    void ToggleRecord();

    // ---- state --------------------------------------------------------------
    bool StepTimerOn() const { return FStepTimerOn; }
    bool StatusTimerOn() const { return FStatusTimerOn; }
    bool UseIPCamera() const;
    bool IsVideoCall() const;
    // Seconds of the talk so far.
    int TalkSeconds() const;
    // The last close reason (for the debug log and tests).
    const QString &LastCloseReason() const { return FLastCloseReason; }
    int StatuCheckFailNum() const { return FStatuCheckFailNum; }
    // "Incoming", "Wait pickup" or "Talking to" with the name, for the
    // overlay; empty when nothing is to be said.
    QString StateText() const;

private:
    void DoLink();
    void DoDial();
    void StartWait();
    void StartTalk();
    void DoDeviceDial(TUDPCmd &cmd);
    void DoRinging();
    void DoDeviceStateChange(TUDPCmd &cmd);
    void CheckTimeOut();
    void CheckTalkActive();
    void DoStatuCheck();
    void Close(const char *reason, bool pcClose = true);
    void Report();
    void StopRing();
    void OpenVideo();
    void CloseVideo();
    void OpenAudio();
    void OpenMic();
    void CloseMedia();
    void StopRecord();
    void StartRecord(const QString &name);
    bool Exceeded(uint32_t since, int64_t limitMs) const;
    TDeviceType PeerType() const;
    TMyADOConnection *DB() const;

    TWardrunTalkView &FView;
    uint32_t FLastCheckTick = 0;
    uint32_t FWaitTick = 0;
    uint32_t FStartTick = 0;
    QDateTime FStartTime;
    int FStatuCheckFailNum = 0;
    bool FStepTimerOn = false;
    bool FStatusTimerOn = true;
    QString FLastCloseReason;
};
