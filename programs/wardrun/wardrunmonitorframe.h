#pragma once
// One live monitor tile: it watches one door station, community door
// station or camera module through its own monitor call item and its own
// Mediaweave channel (the tile number). It links, sends the monitor
// command, waits for the device's confirmation (0x3B), shows the video,
// checks the device every 2 s, keeps the time limits, records and takes
// snapshots on request, opens the locks and switches a camera module's
// video source.
//
// The event pump hands it the call-control commands of its device and the
// force-unlinks naming it (DoProcEvent); the main window starts and stops
// it and hears of every state change through the call item.

#include "wardrunchannelmedia.h"
#include "wardruncallitem.h"
#include "wardruntiles.h"

#include <QDateTime>
#include <QImage>

#include <cstdint>
#include <functional>

class QLabel;
class QMenu;
class QTimer;
class TDeviceItem;
class TUDPCmd;
class TWardrunCmdSender;
class TWardrunEventLoger;

inline constexpr int MonDialWaitSec = 10;
inline constexpr uint32_t MonStatusEveryMs = 2000;
inline constexpr int MonStatusMissLimit = 3;

class TWardrunMonitorFrame : public TWardrunChannelFrame {
    Q_OBJECT

public:
    TWardrunMonitorFrame(int channelIndex, QWidget *parent);
    ~TWardrunMonitorFrame() override;

    // The tile's monitor call item (owned by the call manager).
    TWardrunCallItem *FCallItem = nullptr;
    // A call-control command (0x10) for the device this tile watches, or a
    // force-unlink naming it; true when the tile handled it.
    bool DoProcEvent(TUDPCmd &cmd);
    bool ShowsCaption() const override;

    bool Idle() const override { return !FCallItem || FCallItem->State() == acsNone; }
    void ApplyLanguage() override;

    void StartMon(const TDeviceItem &dev);
    void CloseMon(bool breakByCall);
    // Snapshot when the video runs; the JPEG's path or empty.
    QString DoCap();
    bool StartRecord(const QString &name);
    void StopRecord();
    bool Recording() const { return FMedia.FRecording; }
    // Lock 1 or 2.
    bool DoUnLock(int lockIndex);
    bool SwitchVideo(int videoIndex);

    // The 20 ms step (link, monitor, limits) and the 100 ms status check.
    void StepTimer();
    void StatusTimer();

    // What the main window does with the tile's progress (all optional).
    std::function<void(const QString &ip, const ByteString &addr, TWardrunCallState state)> UpdateDSMonState;
    std::function<void()> UpdateMonitorButton;
    TWardrunMediaSaver SaveRecord;
    TWardrunMediaSaver SaveCap;
    // Milliseconds now (a monotonic clock unless replaced) and the waits
    // that let the guard read a text (tests make them instant).
    std::function<uint32_t()> Tick;
    std::function<void(int ms)> Pause;
    // The command sender of the force-unlink answer and the event log of
    // the device's reports (null: the program's).
    TWardrunCmdSender *FSender = nullptr;
    TWardrunEventLoger *FLoger = nullptr;

    TWardrunChannelMedia &Media() { return FMedia; }
    QString TipText() const;
    bool TipVisible() const;
    // The menu entries the popup menu would show now, by object name.
    QStringList MenuEntries();
    const QImage &Overlay() const { return FOverlayBitmap; }
    void PaintOverlay();

    QWidget *VideoPanel = nullptr;
    QLabel *Label_Tip = nullptr;
    QMenu *PopupMenu = nullptr;
    QTimer *StatuCheckTimer = nullptr, *StatuCheckTimer2 = nullptr, *OverlayTimer = nullptr,
           *PaintOverlayTimer = nullptr, *TipTimer = nullptr;

protected:
    void resizeEvent(QResizeEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void DoLink();
    void DoMonDial();
    void CheckTimeOut();
    void EnterMon();
    void DoStatuCheck();
    void OpenVideo();
    void ShowTip(const QString &text);
    void Report();
    void ApplyOverlay();
    void PopupMenuPopup();
    QRect VideoRect() const;

    TWardrunChannelMedia FMedia;
    uint32_t FStartTick = 0;
    uint32_t FCheckTick = 0;
    uint32_t FLastStateCheckTick = 0;
    bool FCheckAtOnce = true;
    int FStatuCheckFailNum = 0;
    QImage FOverlayBitmap;
    bool FOverlayChanged = false;
    bool FPaintRecording = false;
    int FCapedTip = -1;
};
