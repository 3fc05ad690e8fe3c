#pragma once
// The console's one call window. It drives the main call item through its
// call states, for calls the guard places and calls a device places, and
// shows and plays the call's media (Mediaweave channel 0).
//
// The event pump hands it every call-control command from the main call's
// peer and the handset's keys while the call runs; the lists hand it the
// guard's calls. The state machine itself is TWardrunTalkCall; this window
// is its view: texts, pictures, buttons, the video panel and its overlay.

#include "skinnedforms.h"
#include "wardrunchannelmedia.h"
#include "wardruntalkcall.h"

#include <QImage>

#include <memory>

class QEventLoop;
class QLabel;
class QMovie;
class QPushButton;
class QTimer;
class QToolButton;
class TDeviceItem;
class THSBaseCmd;
class TUDPCmd;
class TWardrunCallItem;

class TWardrunTalkForm : public TBaseBlackForm, public TWardrunTalkView {
    Q_OBJECT

public:
    explicit TWardrunTalkForm(QWidget *owner = nullptr);
    ~TWardrunTalkForm() override;

    // The call manager's main call item (not owned); every entry below
    // hands it to the state machine.
    TWardrunCallItem *FCallItem = nullptr;
    void SetCallItem(TWardrunCallItem *item);

    // A call-control command (0x10) from the main call's peer; true when
    // the window handled it.
    bool DoProcEvent(TUDPCmd &cmd);
    // A link request while the console is idle: answers the link and
    // shows the window.
    void DoInComing(TUDPCmd &cmd);
    // Hook off, hang up and open lock while a call runs.
    void DoProcHSEvent(const THSBaseCmd &cmd);
    // The guard calls a device; returns when the call has ended.
    void DoCallDev(const TDeviceItem &dev);
    void CloseTalk(bool pcClose) { FCall.CloseTalk(pcClose); }
    // Snapshot without the on-screen texts: the overlay is cleared now and
    // the picture taken CapOverlayClearMs later, from the event loop.
    void DoCap();
    bool CapPending() const { return FCapPending; }
    // The JPEG of the last snapshot taken, or empty when it failed.
    QString LastCap() const { return FLastCap; }
    static constexpr int CapOverlayClearMs = 100;

    TWardrunTalkCall &Call() { return FCall; }
    // The window goes only while its call item is idle: every way of
    // closing or hiding it (the window manager's close, Escape, a reject)
    // asks this, so that the guard always keeps the buttons that end the call.
    bool FormCloseQuery() const;
    void setVisible(bool visible) override;
    void done(int result) override;
    void ApplyLanguage() override;
    void FormResize() override;

    // ---- the view ----
    void ShowTipText(const QString &text) override;
    void ShowTipImage(const QString &file) override;
    void VideoChanged() override;
    void ShowCallButtons(bool acceptRefuse, bool hangup) override;
    void UpdateButtons() override;
    void ShowCallWindow(bool modal) override;
    void CloseCallWindow() override;
    void Pause(int ms) override;
    TWardrunChannelMedia &Media() override { return FMedia; }

    // The overlay as last painted (tests look at it).
    const QImage &Overlay() const { return FOverlayBitmap; }
    void PaintOverlay();
    // The video's size and rectangle in the panel.
    QSize GetVideoSize() const;
    QRect GetVideoRect() const;

    QWidget *VideoPanel = nullptr;
    // The video's window in the panel (Mediaweave's): shown while the video runs.
    QWidget *VideoHost = nullptr;
    QLabel *Label_Tip = nullptr;
    QLabel *Label_Time = nullptr;
    QLabel *Image_tip = nullptr;
    QFrame *Shape_Recording = nullptr;
    QFrame *BottomBar = nullptr;
    QToolButton *Btn_Cap = nullptr, *Btn_Record = nullptr, *Btn_UnLock1 = nullptr, *Btn_UnLock2 = nullptr;
    QToolButton *Btn_AudioVolumeUp = nullptr, *Btn_AudioVolumeDown = nullptr, *Btn_MicVolumeUp = nullptr,
                *Btn_MicVolumeDown = nullptr;
    QLabel *Image_AudioVolume = nullptr, *Image_MicVolume = nullptr;
    QPushButton *Btn_Accept = nullptr, *Btn_Refuse = nullptr, *Btn_Hangup = nullptr;
    QTimer *StatuCheckTimer = nullptr, *StatuCheckTimer2 = nullptr, *OverlayTimer = nullptr,
           *PaintOverlayTimer = nullptr;

protected:
    void closeEvent(QCloseEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ApplyOverlay();
    // The video's window comes up with its first picture; until then the
    // texts and the picture of a call without video stay in sight.
    void WatchForPicture();
    bool PictureShown() const { return FMedia.FVideoSucc && FMedia.FPictureShown; }
    void ShowParty();
    void LayoutVideoPanel();
    QToolButton *BarButton(const QString &glyph);

    TWardrunChannelMedia FMedia{0};
    TWardrunTalkCall FCall;
    std::unique_ptr<QMovie> FMovie;
    QEventLoop *FModalLoop = nullptr;
    QImage FOverlayBitmap;
    bool FOverlayChanged = false;
    bool FPaintRecording = false;
    int FCapedTip = 0;
    bool FCapPending = false;
    QString FLastCap;
    void GrabSnapshot();
};
