#pragma once
// One playback tile of the record page: plays a stored recording (video
// and audio, video only, audio only) through the playback library on its
// own channel, or shows a snapshot picture; overlays the recording's time
// and device, reports its state and position, is audible only while
// selected, and takes snapshots of the played video.

#include "wardruntiles.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QTimer;
class TRecordItem;

class TWardrunRecordPlayFrame : public TWardrunChannelFrame {
    Q_OBJECT

public:
    TWardrunRecordPlayFrame(int channelIndex, QWidget *parent);
    ~TWardrunRecordPlayFrame() override;

    TRecordPlayState State() const { return FState; }
    bool Idle() const override { return FState == TRecordPlayState::rpsNone; }
    void ApplyLanguage() override;

    // Opens a recording or picture. False when the file could not be
    // opened: the tile then shows "the file missed" and stays idle.
    bool OpenRecord(const TRecordItem &item);
    void Close();
    void Start();
    void Resume() { Start(); }
    void Pause();
    void Stop();
    void Mute(bool mute);
    // Hundredths of a decibel, 0 full, -10000 silent; kept when accepted.
    void SetAudioVolume(int volume);
    int AudioVolume() const { return FAudioVolume; }
    // Whole seconds.
    int Position() const;
    void SetPosition(int seconds);
    int Length() const;
    // Snapshot of a playing video recording; true when one was stored.
    bool DoCap();
    void UpdateVideo();
    void UpdateVideo2();
    // Draws the overlay (or the audio labels) for the current position;
    // every 500 ms and after each refit.
    void PaintOverlay();

    const TRecordItem *RecordItem() const { return FRecordItem.get(); }
    bool FileOpened() const { return FFileOpened; }
    bool FileMissed() const { return FFileMissed; }
    bool Running() const { return FRunning; }
    // What the overlay and the labels show now (tests read it).
    QString TimeText() const;
    QString PauseText() const { return FPauseText; }
    bool CapturedShown() const { return FCapedTip > 0; }
    const QImage &Overlay() const { return FOverlayBitmap; }
    // The snapshot picture shown (null while none).
    QImage Picture() const;

    // Stores a snapshot (the main window's store and list); by default the
    // console's record store.
    std::function<void(TRecordItem &)> OnSaveCap;

    // Drains the channel's graph events (posted by the library's notify).
    Q_INVOKABLE void WM_PlayMessage();

signals:
    void UpdateStatu(TWardrunRecordPlayFrame *tile);
    void StateChange(TWardrunRecordPlayFrame *tile);

protected:
    void SelectedChanged() override;
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void OnGraphEvent(int32_t code, intptr_t, intptr_t, void *user);
    void GraphEvent(int32_t code);
    void OverlayTimerTimer();
    void LayoutChildren();
    void SetAnimation(bool on);
    bool IsAudio() const;
    bool IsPicture() const;
    QRect VideoRect() const;

    TRecordPlayState FState = TRecordPlayState::rpsNone;
    std::unique_ptr<TRecordItem> FRecordItem;
    bool FOpened = false;
    bool FFileOpened = false;
    bool FFileMissed = false;
    bool FRunning = false;
    bool FInPause = false;
    bool FInStop = false;
    int FAudioVolume = 0;
    int FDrawPStr = 0;
    int FCapedTip = -1;
    int FAnimFrame = 0;
    QString FPauseText;
    QImage FOverlayBitmap;
    bool FOverlayChanged = false;

    QWidget *BKPanel = nullptr;
    QWidget *VideoPanel = nullptr;
    QLabel *Image_tip = nullptr;
    QLabel *Label_TimerTip = nullptr;
    QLabel *Label_DevAddr = nullptr;
    QLabel *Label_PauseTip = nullptr;
    QLabel *Image_CapView = nullptr;  // the picture panel
    QImage FPicture;
    QTimer *StateCheckTimer = nullptr;
    QTimer *PaintOverlayTimer = nullptr;
    QTimer *OverlayTimer = nullptr;
    QTimer *UpdateTimer = nullptr;
    QTimer *AnimTimer = nullptr;
};
