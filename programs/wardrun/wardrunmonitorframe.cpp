/*
 * Runs one video watch on a door device inside a tile. StartMon sets the call item to
 * acsOutPrepare; StepTimer then links and dials, one step per tick, up to acsOutDialed. The
 * device's confirmation reaches DoProcEvent, which opens the video and enters acsMon, where a
 * second timer keeps asking the device for its status. Failures, timeouts, device commands and the
 * user's close all end in CloseMon, which brings the state back to acsNone. The call item's state
 * is what the timers, menu and overlay go by. The overlay is drawn into a bitmap by one timer and
 * handed to the video by a faster one.
 */
#include "wardrunmonitorframe.h"

#include "console_strings.h"
#include "wardrunlog.h"
#include "deviceitem.h"
#include "guardedslot.h"
#include "mediaweave.h"
#include "skindraw.h"
#include "udpcmd.h"
#include "udptransfer.h"
#include "wardruncallmanager.h"
#include "wardrunresources.h"
#include "wardruncmdsender.h"
#include "wardrundataparse.h"
#include "wardruneventlog.h"
#include "wardrunpopups.h"
#include "wardrunsettings.h"
#include "wardruntalkcall.h"
#include "waveplayer.h"

#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>

TWardrunMonitorFrame::TWardrunMonitorFrame(int channelIndex, QWidget *parent)
    : TWardrunChannelFrame(channelIndex, QString::number(channelIndex), parent), FMedia(channelIndex)
{
    setObjectName(QStringLiteral("MonitorChannelFrame%1").arg(channelIndex));
    // The watch reads the clock and waits through these two members, so both can be replaced
    // together.
    Tick = WardrunTickMs;
    Pause = WardrunWait;

    VideoPanel = new QWidget(this);
    VideoPanel->setObjectName(QStringLiteral("VideoPanel"));
    // The panel needs a native window of its own because its handle is given to the media channel
    // below. Mouse events pass through it, so clicks and the context menu reach the tile.
    VideoPanel->setAttribute(Qt::WA_NativeWindow);
    VideoPanel->setAttribute(Qt::WA_TransparentForMouseEvents);
    VideoPanel->hide();
    Label_Tip = new QLabel(this);
    Label_Tip->setAlignment(Qt::AlignCenter);
    Label_Tip->setTextFormat(Qt::PlainText);
    Label_Tip->setWordWrap(true);
    Label_Tip->setStyleSheet(QStringLiteral("color:#f0f0f0;font-weight:bold;"));
    Label_Tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *shadow = new QGraphicsDropShadowEffect(Label_Tip);
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(2);
    shadow->setColor(Qt::black);
    Label_Tip->setGraphicsEffect(shadow);
    Label_Tip->hide();

    PopupMenu = new QMenu(this);
    // The object name given here is the key by which ApplyLanguage finds the caption and
    // PopupMenuPopup decides on visibility. A changed name has to be changed there too.
    auto add = [this](const char *name, int data) {
        QAction *a = PopupMenu->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        a->setData(data);
        return a;
    };
    Connect(add("Pop_Close", 0), &QAction::triggered, this, [this] {
        if (!Idle())
            CloseMon(false);
    });
    Connect(add("Pop_Record", 0), &QAction::triggered, this, [this] {
        // Recording by hand is for a running watch with automatic recording switched off. The
        // state is tested again here because the watch may have ended while the menu was open.
        if (FCallItem && FCallItem->State() == acsMon && !WardrunSettings().AutoMonRecord) {
            if (Recording())
                StopRecord();
            else
                StartRecord(FCallItem->GetRecordFileName());
            if (UpdateMonitorButton)
                UpdateMonitorButton();
        }
    });
    Connect(add("Pop_Cap", 0), &QAction::triggered, this, [this] {
        if (FCallItem && FCallItem->State() == acsMon)
            DoCap();
    });
    Connect(add("Pop_UnLock1", 0), &QAction::triggered, this, [this] { DoUnLock(1); });
    Connect(add("Pop_UnLock2", 0), &QAction::triggered, this, [this] { DoUnLock(2); });
    PopupMenu->addSeparator()->setObjectName(QStringLiteral("Pop_Separator"));
    // Each entry captures its own v by value, so pop_Video3 switches to video 3 whatever the loop
    // does afterwards.
    for (int v = 0; v <= 4; ++v)
        Connect(add(QStringLiteral("pop_Video%1").arg(v).toLatin1().constData(), v), &QAction::triggered,
                this, [this, v] { SwitchVideo(v); });

    // This timer is not started here; StartMon starts it and CloseMon stops it. The status and
    // overlay timers below run for the whole life of the tile.
    StatuCheckTimer = new QTimer(this);
    StatuCheckTimer->setInterval(kEventTickMs);
    Connect(StatuCheckTimer, &QTimer::timeout, this, &TWardrunMonitorFrame::StepTimer);
    StatuCheckTimer2 = new QTimer(this);
    StatuCheckTimer2->setInterval(100);
    Connect(StatuCheckTimer2, &QTimer::timeout, this, &TWardrunMonitorFrame::StatusTimer);
    OverlayTimer = new QTimer(this);
    OverlayTimer->setInterval(50);
    Connect(OverlayTimer, &QTimer::timeout, this, &TWardrunMonitorFrame::ApplyOverlay);
    PaintOverlayTimer = new QTimer(this);
    PaintOverlayTimer->setInterval(500);
    Connect(PaintOverlayTimer, &QTimer::timeout, this, &TWardrunMonitorFrame::PaintOverlay);
    TipTimer = new QTimer(this);
    TipTimer->setInterval(3000);
    TipTimer->setSingleShot(true);
    Connect(TipTimer, &QTimer::timeout, this, [this] { ShowTip(QString()); });
    StatuCheckTimer2->start();
    OverlayTimer->start();
    PaintOverlayTimer->start();

    FMedia.VideoWindow = [this] { return uintptr_t(VideoPanel->winId()); };
    FMedia.VideoRect = [this] {
        const QRect r = VideoRect();
        // QRect::right() is left + width - 1, so the far edges are worked out from the size. A
        // rectangle at 10 with width 100 gives 110 here, not 109.
        return MwRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    };
    VideoPanel->installEventFilter(this);
    ApplyLanguage();
}

TWardrunMonitorFrame::~TWardrunMonitorFrame()
{
    // The watch ends with the tile; the window that would hear of it may be
    // going too, so nobody is told.
    UpdateDSMonState = nullptr;
    UpdateMonitorButton = nullptr;
    if (FCallItem)
        FCallItem->OnStateChange = nullptr;
    // The hooks above are cut first because closing a running watch sets the state and reports it.
    // SaveRecord is left in place, so a recording still running is filed. The channel closes after
    // the watch, which still needs it to stop recording and video.
    CloseMon(false);
    FMedia.CloseChannel();
}

void TWardrunMonitorFrame::ApplyLanguage()
{
    const std::pair<const char *, QString> captions[] = {
        {"Pop_Close", APP_Wardrun_Btn_Close},         {"Pop_Cap", APP_Wardrun_Btn_Cap},
        {"Pop_UnLock1", APP_Wardrun_Btn_Unlock1},     {"Pop_UnLock2", APP_Wardrun_Btn_Unlock2},
        {"pop_Video0", App_Wardrun_Btn_SwitchVideo0}, {"pop_Video1", App_Wardrun_Btn_SwitchVideo1},
        {"pop_Video2", App_Wardrun_Btn_SwitchVideo2}, {"pop_Video3", App_Wardrun_Btn_SwitchVideo3},
        {"pop_Video4", App_Wardrun_Btn_SwitchVideo4}};
    for (QAction *a : PopupMenu->actions()) {
        for (const auto &[name, text] : captions)
            if (a->objectName() == QLatin1String(name))
                a->setText(text);
        // The record entry's caption depends on whether a recording runs, which is why StartRecord
        // and StopRecord call this method as well.
        if (a->objectName() == QLatin1String("Pop_Record"))
            a->setText(Recording() ? APP_Wardrun_Btn_StopRecord : APP_Wardrun_Btn_Record);
    }
}

QRect TWardrunMonitorFrame::VideoRect() const
{
    return WardrunVideoRect(VideoPanel->size());
}

void TWardrunMonitorFrame::resizeEvent(QResizeEvent *e)
{
    TWardrunChannelFrame::resizeEvent(e);
    // The margin keeps the panel off the tile's border, which gets two pixels when selected. A
    // selected tile of 100 by 80 leaves a panel of 96 by 76.
    const int m = Selected() ? 2 : 1;
    VideoPanel->setGeometry(rect().adjusted(m, m, -m, -m));
    Label_Tip->setGeometry(rect().adjusted(4, 4, -4, -4));
    QFont f = Label_Tip->font();
    // The tip's size follows the tile within limits: a height of 140 gives 10, raised to 11; 238
    // gives 17; 420 gives 30, cut to 20.
    f.setPixelSize(qBound(11, height() / 14, 20));
    Label_Tip->setFont(f);
    if (FMedia.FVideoOpened)
        FMedia.UpdateVideo();
    StatusTimer();
}

bool TWardrunMonitorFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The overlay bitmap has the size of the video area. It is redrawn and applied at once here,
    // without waiting for the timers, so that the old size does not stay on the picture.
    if (watched == VideoPanel && event->type() == QEvent::Resize && FMedia.FVideoOpened) {
        PaintOverlay();
        ApplyOverlay();
    }
    return TWardrunChannelFrame::eventFilter(watched, event);
}

void TWardrunMonitorFrame::ShowTip(const QString &text)
{
    Label_Tip->setText(text);
    Label_Tip->setVisible(!text.isEmpty());
    Label_Tip->raise();
    update();  // the tile's number gives way to the text and comes back
    // Callers often go on to a blocking step right after showing a text. A plain update would wait
    // for the event loop, so the label is painted immediately.
    Label_Tip->repaint();
}

bool TWardrunMonitorFrame::ShowsCaption() const
{
    // Tip and channel number share the tile: the number shows while the tip is hidden or empty.
    return Label_Tip->isHidden() || Label_Tip->text().isEmpty();
}

QString TWardrunMonitorFrame::TipText() const
{
    return Label_Tip->text();
}

bool TWardrunMonitorFrame::TipVisible() const
{
    return !Label_Tip->isHidden();
}

void TWardrunMonitorFrame::Report()
{
    // The state is read from the call item at this moment, so callers set the new state first and
    // report afterwards.
    if (UpdateDSMonState && FCallItem)
        UpdateDSMonState(FCallItem->IP(), FCallItem->DevAddr(), FCallItem->State());
}

// ---- the watch ---------------------------------------------------------------------

void TWardrunMonitorFrame::StartMon(const TDeviceItem &dev)
{
    if (!FCallItem)
        return;
    // A running watch is closed before the call item is filled with the new device, because the
    // unlink has to go to the old one.
    if (!Idle())
        CloseMon(false);
    FCapedTip = -1;
    FCheckAtOnce = true;
    // CloseMon above may have armed the tip timer. Left running, it would wipe the linking text
    // three seconds later.
    TipTimer->stop();
    ShowTip(APP_Wardrun_Tip_Linking);
    FCallItem->SetDirection(acdMon);
    FCallItem->SetCallType(WR_CallType_Monitor);
    FCallItem->SetIP(dev.FIP);
    FCallItem->SetDevAddr(dev.GetUnifyAddr2());
    // The call item gets a clone, so the watch does not depend on how long the caller's device
    // object lives.
    FCallItem->SetDevItem(dev.Clone());
    // The state is set once the device data is in place, since StepTimer starts to link as soon as
    // it sees acsOutPrepare.
    FCallItem->SetState(acsOutPrepare);
    FStatuCheckFailNum = 0;
    StatuCheckTimer->start();
    Report();
}

void TWardrunMonitorFrame::StepTimer()
{
    if (Idle())
        return;
    // The steps block; a tick that comes meanwhile must not run them again.
    StatuCheckTimer->blockSignals(true);
    // One step is done per tick. A successful link changes the state, and the dial follows on the
    // next tick.
    if (FCallItem->State() == acsOutPrepare)
        DoLink();
    else if (FCallItem->State() == acsOutLinked)
        DoMonDial();
    // The step may have closed the watch itself, so the state is asked again before the time
    // limits are checked.
    if (!Idle())
        CheckTimeOut();
    StatuCheckTimer->blockSignals(false);
}

void TWardrunMonitorFrame::DoLink()
{
    const TDeviceType t = FCallItem->DevType();
    // Just these three device types can be watched. Another type gets the no-response text without
    // any link attempt.
    if (t != dtDS && t != dtCDS && t != dtX470CAM) {
        ShowTip(APP_Wardrun_Tip_LinkNoResponse);
        Pause(2000);
        CloseMon(false);
        return;
    }
    TLinkInfo info;
    const uint8_t r = FCallItem->Link(info);
    if (r == WR_Link_Succ) {
        FCallItem->SetState(acsOutLinked);
        ShowTip(APP_Wardrun_Tip_LinkSucc);
        Report();
        return;
    }
    ShowTip(WardrunLinkResultText(r));
    // The reason stays readable for two seconds; CloseMon then puts its own text in its place.
    Pause(2000);
    CloseMon(false);
}

void TWardrunMonitorFrame::DoMonDial()
{
    ShowTip(APP_Wardrun_Tip_Dialing);
    const uint8_t r = FCallItem->MonDial();
    if (r == WR_Dial_Succ) {
        FCallItem->SetState(acsOutDialed);
        ShowTip(APP_Wardrun_Tip_DialSucc);
        Report();
        // The wait for the device's confirmation counts from here, and CheckTimeOut measures it.
        FCheckTick = Tick();
        return;
    }
    ShowTip(r == WR_Dial_Busy ? APP_Wardrun_Tip_DialBusy : APP_Wardrun_Tip_DialFail);
    Pause(500);
    CloseMon(false);
}

void TWardrunMonitorFrame::CheckTimeOut()
{
    // The difference is cut to 32 unsigned bits, so it stays right when a 32-bit counter wraps:
    // from 0xFFFFFF00 to 0x00000100 is 512 ms. Whole seconds are compared with "greater than", so
    // a limit of 60 ends the watch at 61.
    const int64_t secs = int64_t(uint32_t(Tick() - FCheckTick) / 1000);
    if (FCallItem->State() == acsOutDialed && secs > MonDialWaitSec) {
        // The text comes after CloseMon, which would otherwise overwrite it with the ordinary
        // closing text. The tip timer CloseMon started clears this one too.
        CloseMon(false);
        ShowTip(APP_Wardrun_Tip_DialTimeOutClose);
    } else if (FCallItem->State() == acsMon && secs > WardrunSettings().MaxMonitorTime) {
        CloseMon(false);
        ShowTip(APP_Wardrun_Tip_MonTimeOutClose);
    }
}

void TWardrunMonitorFrame::EnterMon()
{
    FCheckAtOnce = true;
    ShowTip(APP_Wardrun_Tip_OpenVideo);
    // The IP from the device entry goes before the one in the call item, which serves when there
    // is no entry.
    if (TDeviceItem *dev = FCallItem->DevItem())
        FMedia.SetDestIP(dev->FIP);
    else
        FMedia.SetDestIP(FCallItem->IP());
    // This is the zero point of the running time drawn on the overlay.
    FStartTick = Tick();
    OpenVideo();
    if (WardrunSettings().AutoMonRecord)
        StartRecord(FCallItem->GetRecordFileName());
    FStatuCheckFailNum = 0;
    // The state changes after the video and any automatic recording were started. The status
    // check, the overlay text and the menu look for acsMon and so begin after that.
    FCallItem->SetState(acsMon);
    ShowTip(QString());
    Report();
    // FCheckTick held the time of the dial until now. Setting it again makes the limit for the
    // watch count from here, without the wait for the confirmation.
    FCheckTick = Tick();
}

void TWardrunMonitorFrame::OpenVideo()
{
    // The panel is shown before the channel opens, since the channel draws into its window.
    VideoPanel->show();
    FMedia.OpenChannel(true, false, false, false);
    // Opening the channel may already have started the video; it is started separately just when
    // the channel is open without it.
    if (FMedia.FOpened && !FMedia.FVideoOpened)
        FMedia.StartVideo();
    FMedia.FVideoOpened = true;
    FMedia.UpdateVideo();
}

void TWardrunMonitorFrame::StatusTimer()
{
    if (!FCallItem || FCallItem->State() != acsMon)
        return;
    // The timer ticks every 100 ms, but the device is asked again after more than
    // MonStatusEveryMs. FCheckAtOnce skips that wait for the first question of a watch.
    if (!FCheckAtOnce && uint32_t(Tick() - FLastStateCheckTick) <= MonStatusEveryMs)
        return;
    // The query may take a while, so the timer rests meanwhile. The time is noted after the
    // answer, which makes the gap count from the end of one query to the start of the next.
    StatuCheckTimer2->stop();
    DoStatuCheck();
    StatuCheckTimer2->start();
    FCheckAtOnce = false;
    FLastStateCheckTick = Tick();
}

void TWardrunMonitorFrame::DoStatuCheck()
{
    const uint8_t r = FCallItem->StatuCheck();
    // 255 counts as a miss, and the watch ends when the count passes the limit: with a limit of 3,
    // the fourth miss closes it. A 0 ends it at once, and other answers let it go on.
    if (r == 255) {
        if (++FStatuCheckFailNum > MonStatusMissLimit) {
            PlayWave(WardrunSoundFile(QString::fromLatin1(WardrunSound_CallFailed)), false);
            CloseMon(false);
        }
    } else if (r == 0) {
        PlayWave(WardrunSoundFile(QString::fromLatin1(WardrunSound_CallFailed)), false);
        CloseMon(false);
    }
}

void TWardrunMonitorFrame::CloseMon(bool breakByCall)
{
    StatuCheckTimer->stop();
    // An idle tile skips this block, so several paths may call CloseMon for the same watch without
    // a second unlink or report.
    if (!Idle()) {
        // IP and address are taken first because the report further down needs them after the
        // unlink and the change of state.
        const QString ip = FCallItem->IP();
        const ByteString addr = FCallItem->DevAddr();
        FCallItem->UnLink();
        // The recording is stopped while the video still runs and the call item still describes
        // the device, since the saved entry takes its IP, address and name from there.
        StopRecord();
        FMedia.StopVideo();
        VideoPanel->hide();
        FCallItem->SetState(acsNone);
        // The state is already acsNone when the hooks run, so a listener that asks the tile finds
        // it idle. Without an address there is no device to report, and just the button is
        // refreshed.
        if (!addr.isEmpty()) {
            if (UpdateDSMonState)
                UpdateDSMonState(ip, addr, acsNone);
        } else if (UpdateMonitorButton) {
            UpdateMonitorButton();
        }
        FCallItem->SetDevItem(nullptr);
        ShowTip(breakByCall ? APP_Wardrun_Tip_MonBreakByCall : APP_Wardrun_Tip_CloseMon);
        TipTimer->start();
        update();
    }
    FStatuCheckFailNum = 0;
}

// ---- device commands -------------------------------------------------------------

bool TWardrunMonitorFrame::DoProcEvent(TUDPCmd &cmd)
{
    // True means that the tile took the command, even when it had nothing to do; false means no
    // call item or an unknown sub code.
    if (!FCallItem)
        return false;
    switch (cmd.FSubCode) {
    case WR_Sub_UnLink:
        (FLoger ? *FLoger : WardrunEventLoger()).WriteOnUnLink(FCallItem->CallID(), cmd.FFromIP);
        CloseMon(false);
        return true;
    case WR_Sub_State: {
        const auto *p = dynamic_cast<const TParse_Wardrun_Call_State *>(cmd.FParse.get());
        // A state command whose content could not be parsed is taken here and goes no further.
        if (!p)
            return true;
        // A repeated confirmation of a running watch is no change of state:
        // nothing to do and nothing to store.
        if (p->FState == WR_State_Dial2Succ && FCallItem->State() == acsMon)
            return true;
        (FLoger ? *FLoger : WardrunEventLoger())
            .WriteOnStateChange(FCallItem->CallID(), cmd.FFromIP, FCallItem->DevAddr(), p->FState,
                                FCallItem->DevItem());
        // The change is logged before this test, so a late report for an ended watch still reaches
        // the log but starts nothing.
        if (Idle())
            return true;
        switch (p->FState) {
        case WR_State_CalleeClose:
        case WR_State_CallerClose:
            CloseMon(false);
            break;
        case WR_State_Dial2NoResponse:
        case WR_State_Dial2Error:
        case WR_State_Dial2Fail: {
            // The video stops first, then the reason is shown for two seconds before CloseMon
            // replaces it with its own text.
            FMedia.StopVideo();
            Pause(100);
            ShowTip(WardrunDial2FailText(p->FState));
            Pause(2000);
            CloseMon(false);
            break;
        }
        case WR_State_Dial2Succ:
            // Only the dialled watch waits for the confirmation.
            if (FCallItem->State() == acsOutDialed)
                EnterMon();
            break;
        default:
            break;
        }
        return true;
    }
    case WR_Sub_ForceUnLink: {
        // The reply has to name a call type. The monitor type stands in when the command brings no
        // parsed content of its own.
        uint8_t callType = WR_CallType_Monitor;
        if (const auto *p = dynamic_cast<const TBaseWardrunCallParse *>(cmd.FParse.get()))
            callType = p->FCallType;
        CloseMon(false);
        (FSender ? *FSender : WardrunCmdSender()).RepForceUnLink(cmd.FFromIP, cmd.FCmdID, callType, 1);
        // CloseMon armed the three-second tip timer. It is stopped so that this text gets its own
        // two seconds.
        TipTimer->stop();
        ShowTip(APP_Wardrun_Tip_MonitorBreakByOther);
        // The text is cleared just when the tile is still idle, so a watch started within the two
        // seconds keeps its own tip. With this as context, Qt drops the call if the tile is gone
        // by then.
        QTimer::singleShot(2000, this, GuardedSlot([this] {
                               if (Idle())
                                   ShowTip(QString());
                           }));
        return true;
    }
    default:
        return false;
    }
}

// ---- actions -----------------------------------------------------------------------

QString TWardrunMonitorFrame::DoCap()
{
    if (!FMedia.FVideoOpened || !FCallItem)
        return {};
    const QString jpg =
        FMedia.Capture(JoinFolder(WardrunSettings().AbsoluteCapturePath(), FCallItem->GetCapFileName()));
    // An empty name means that no picture was written: nothing is saved to the lists and no notice
    // appears.
    if (jpg.isEmpty())
        return {};
    if (SaveCap)
        SaveCap(FCallItem->IP(), FCallItem->DevAddr(), QStringLiteral("JPG"), jpg,
                QDateTime::currentDateTime(), FCallItem->DispName());
    // Each overlay painting takes one off this count. At one painting every 500 ms, 4 keeps the
    // capture notice up for about two seconds.
    FCapedTip = 4;
    return jpg;
}

bool TWardrunMonitorFrame::StartRecord(const QString &name)
{
    const bool ok = FMedia.StartRecord(JoinFolder(WardrunSettings().AbsoluteRecordPath(), name));
    // The menu caption is refreshed whether or not the start succeeded, because it is taken from
    // the real recording state.
    ApplyLanguage();
    return ok;
}

void TWardrunMonitorFrame::StopRecord()
{
    // Without a running recording nothing is filed, so CloseMon can call this at the end of any
    // watch.
    if (!FMedia.FRecording)
        return;
    FMedia.StopRecord();
    // The entry is saved after the recording was stopped. File name and start time are still read
    // from the media object, so this has to come before another recording starts.
    if (SaveRecord && FCallItem)
        SaveRecord(FCallItem->IP(), FCallItem->DevAddr(), QStringLiteral("Video"), FMedia.FRecordFileName,
                   FMedia.FRecordStartTime, FCallItem->DispName());
    ApplyLanguage();
}

bool TWardrunMonitorFrame::DoUnLock(int lockIndex)
{
    if (!FCallItem || FCallItem->State() != acsMon)
        return false;
    const bool ok = FCallItem->UnLock(lockIndex);
    ShowWardrunTip(ok ? APP_Wardrun_Tip_UnLockSucc : APP_Wardrun_Tip_UnLockFail, 3000);
    return ok;
}

bool TWardrunMonitorFrame::SwitchVideo(int videoIndex)
{
    return FCallItem && FCallItem->State() == acsMon && FCallItem->SwitchVideo(videoIndex);
}

void TWardrunMonitorFrame::PopupMenuPopup()
{
    // Idle is asked first, so the call item is not touched when the tile has none.
    const TWardrunCallState st = Idle() ? acsNone : FCallItem->State();
    const bool mon = st == acsMon;
    // Switching between videos is offered for this camera type alone; the separator is shown or
    // hidden with those entries.
    const bool camera = mon && FCallItem->DevType() == dtX470CAM;
    for (QAction *a : PopupMenu->actions()) {
        const QString n = a->objectName();
        if (n == QLatin1String("Pop_Close"))
            a->setVisible(true);
        else if (n == QLatin1String("Pop_Record"))
            a->setVisible(mon && !WardrunSettings().AutoMonRecord);
        else if (n == QLatin1String("Pop_Cap") || n.startsWith(QLatin1String("Pop_UnLock")))
            a->setVisible(mon);
        else if (n == QLatin1String("Pop_Separator") || n.startsWith(QLatin1String("pop_Video")))
            a->setVisible(camera);
    }
    ApplyLanguage();
}

QStringList TWardrunMonitorFrame::MenuEntries()
{
    QStringList out;
    if (Idle())
        return out;
    // Visibility is worked out anew first, as it may still be that of an earlier state. The result
    // holds object names, which do not change with the language.
    PopupMenuPopup();
    for (QAction *a : PopupMenu->actions())
        if (a->isVisible() && !a->isSeparator())
            out << a->objectName();
    return out;
}

void TWardrunMonitorFrame::contextMenuEvent(QContextMenuEvent *e)
{
    if (Idle())
        return;
    PopupMenuPopup();
    PopupMenu->popup(e->globalPos());
}

// ---- overlay -----------------------------------------------------------------------

void TWardrunMonitorFrame::PaintOverlay()
{
    const QRect vr = VideoRect();
    // At least one pixel is kept in each direction, because a painter cannot work on an empty
    // image when the panel has no size yet.
    const QSize size = vr.size().expandedTo(QSize(1, 1));
    if (FOverlayBitmap.size() != size)
        FOverlayBitmap = QImage(size, QImage::Format_ARGB32);
    FOverlayBitmap.fill(WardrunOverlayKey);
    // The flag is set even without a watch, so that a blank bitmap can replace the last text.
    FOverlayChanged = true;
    if (!FCallItem || FCallItem->State() != acsMon)
        return;
    const TWardrunSettings &s = WardrunSettings();
    // The text height is a twentieth of the picture, between 10 and 25: a height of 288 gives 14,
    // while 600 gives 30 and is cut to 25.
    const int fs = qBound(10, size.height() / 20, 25);
    const QString font =
        APP_Wardrun_OSDFontName.isEmpty() ? QStringLiteral("Tahoma") : APP_Wardrun_OSDFontName;
    const QColor face(255, 255, 0), outline(0, 0, 0), shadow(48, 48, 48);
    QPainter g(&FOverlayBitmap);
    g.setRenderHint(QPainter::Antialiasing);
    const int secs = int(uint32_t(Tick() - FStartTick) / 1000);
    if (s.OSD_DispTime)
        DrawShadowString(g, WardrunMinSec(secs), font, fs, size.width() - 5, 5, face, outline, shadow, 0,
                         sdAlignRight, sdAlignTop);
    // The flag flips at each painting, so the red dot blinks: shown for one 500 ms round and left
    // out in the next.
    FPaintRecording = !FPaintRecording;
    if (FMedia.FRecording && FPaintRecording) {
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(230, 0, 0));
        g.drawEllipse(QRect(6, 6, fs, fs));
    }
    if (s.OSD_DispName && FCallItem->DevItem())
        DrawShadowString(g, FCallItem->DevItem()->FDeviceName, font, fs, 5, size.height() - 5, face, outline,
                         shadow, 0, sdAlignLeft, sdAlignBottom);
    if (Maximized())
        DrawShadowString(g, QStringLiteral("CH:%1").arg(FChannelIndex), font, fs, size.width() - 5,
                         size.height() - 5, face, outline, shadow, 0, sdAlignRight, sdAlignBottom);
    if (FCapedTip > 0) {
        DrawShadowString(g, APP_Wardrun_Tip_CapTip, font, qMax(10, size.height() / 10), size.width() / 2,
                         size.height() / 2, face, outline, shadow, 0, sdAlignHCenter, sdAlignVCenter);
        --FCapedTip;
    }
}

void TWardrunMonitorFrame::ApplyOverlay()
{
    // While no video is open the flag stays set, so the bitmap already drawn is applied once the
    // video opens. Otherwise each drawn bitmap is handed over once, although this timer runs ten
    // times as often as the painting.
    if (!FOverlayChanged || !FMedia.FVideoOpened)
        return;
    FOverlayChanged = false;
    FMedia.ApplyOverlay(FOverlayBitmap);
}
