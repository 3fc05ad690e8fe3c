/*
 * Drives one voice or video call of the console as a state machine kept in the call item. An
 * outgoing call starts in CallDev and an incoming one in InComing; StepTimer then links, dials and
 * applies the time limits, while ProcEvent feeds in what the peer sends. StartWait, DoRinging and
 * StartTalk enter the waiting and talking states and open the media through the view. Every ending
 * passes through CloseTalk, which tells the device, reports the call, closes the media and returns
 * the item to acsNone, the state both starts require. The tick fields shared by these steps are
 * the bases of the limits.
 */
#include "wardruntalkcall.h"

#include "appmessage.h"
#include "console_strings.h"
#include "wardrunlog.h"
#include "dmbiz.h"
#include "deviceitem.h"
#include "handsetsender.h"
#include "myapplication.h"
#include "sysipconfig.h"
#include "udpcmd.h"
#include "wardrunchannelmedia.h"
#include "wardruncallmanager.h"
#include "wardrunresources.h"
#include "wardruncmdsender.h"
#include "wardrundataparse.h"
#include "wardrunpopups.h"
#include "wardrunprojectdevices.h"
#include "wardrunsettings.h"
#include "waveplayer.h"

namespace {

void PlaySound(const char *file, bool loop)
{
    PlayWave(WardrunSoundFile(QString::fromLatin1(file)), loop);
}

}  // namespace

// A code without a case of its own reads as "no response", so a new link result needs a case here
// to get its own text.
QString WardrunLinkResultText(uint8_t result)
{
    switch (result) {
    case WR_Link_Busy:
        return APP_Wardrun_Tip_LinkBusy;
    case WR_Link_Fail:
        return APP_Wardrun_Tip_LinkFail;
    case WR_Link_Error:
        return APP_Wardrun_Tip_LinkERROR;
    case WR_Link_TXFail:
        return APP_Wardrun_Tip_LinkTXFAIL;
    case WR_Link_ZLBFail:
        return APP_Wardrun_Tip_LinkZLBFAIL;
    default:
        return APP_Wardrun_Tip_LinkNoResponse;
    }
}

QString WardrunDial2FailText(uint8_t state)
{
    switch (state) {
    case WR_State_Dial2NoResponse:
        return APP_Wardrun_Tip_DAIL2NONE;
    case WR_State_Dial2Error:
        return APP_Wardrun_Tip_DAIL2ERROR;
    default:
        return APP_Wardrun_Tip_DAIL2FAIL;
    }
}

// Until they are replaced, the clock is WardrunTickMs and the handset counts as not linked, so
// ringing goes to the PC's sound alone.
TWardrunTalkCall::TWardrunTalkCall(TWardrunCallItem *item, TWardrunTalkView &view)
    : FCallItem(item), Tick(WardrunTickMs), HandsetLinked([] { return false; }), FView(view)
{}

TWardrunTalkCall::~TWardrunTalkCall() = default;

// A connection set in FDB wins; otherwise the application's main database is used, but only while
// connected. The instance is tested before MyApp() is called. Null is a valid result, and
// DoRinging passes it on to DeviceOrTemp.
TMyADOConnection *TWardrunTalkCall::DB() const
{
    if (FDB)
        return FDB;
    if (TMyApplication::Instance() && MyApp().MainDB.Connected())
        return &MyApp().MainDB;
    return nullptr;
}

TDeviceType TWardrunTalkCall::PeerType() const
{
    return FCallItem ? FCallItem->DevType() : dtUnknown;
}

// IMCallUseIPCamera is the master switch: with it off, no call uses the camera. With it on, dtIM
// peers use it in both directions, but dtGL and dtPC only when the console calls them and
// GLCallUseIPCamera is on too.
bool TWardrunTalkCall::UseIPCamera() const
{
    const TWardrunSettings &s = WardrunSettings();
    if (!s.IMCallUseIPCamera || !FCallItem)
        return false;
    const TDeviceType t = PeerType();
    if (t == dtIM)
        return true;
    return FCallItem->Direction() == acdCallOut && (t == dtGL || t == dtPC) && s.GLCallUseIPCamera;
}

// Whether the call has a picture, which is not the same question as UseIPCamera. With
// IMCallUseIPCamera off and GLCallUseIPCamera on, an incoming dtGL call that asked for video gives
// true here and false there: the video opens, but no command goes to the camera.
bool TWardrunTalkCall::IsVideoCall() const
{
    if (!FCallItem)
        return false;
    const TWardrunSettings &s = WardrunSettings();
    const TDeviceType t = PeerType();
    if (t == dtDS || t == dtCDS)
        return true;
    const bool glOrPc = t == dtGL || t == dtPC;
    if (t == dtIM || (FCallItem->Direction() == acdCallOut && glOrPc && s.GLCallUseIPCamera))
        return s.IMCallUseIPCamera;
    // The caller decides here: NeedVideo comes from its dial command, so the answer is meaningful
    // only after DoDeviceDial has stored it.
    if (FCallItem->Direction() == acdCallIn && glOrPc && s.GLCallUseIPCamera)
        return FCallItem->NeedVideo();
    return false;
}

// The subtraction is done in 32 bits so that it survives the tick counter's wrap: since 4294967000
// and now 704 give 1000 ms. The limit itself is still allowed; with a limit of 1000 the call is
// exceeded from 1001 on.
bool TWardrunTalkCall::Exceeded(uint32_t since, int64_t limitMs) const
{
    return int64_t(uint32_t(Tick() - since)) > limitMs;
}

// Whole seconds, rounded down: 2999 ms gives 2. FStartTick is also set when waiting begins, so
// before the talk this counts the waiting time; StartTalk starts it again from zero.
int TWardrunTalkCall::TalkSeconds() const
{
    return int(uint32_t(Tick() - FStartTick) / 1000);
}

void TWardrunTalkCall::Report()
{
    if (Reports.UpdateCallState && FCallItem)
        Reports.UpdateCallState(FCallItem->IP(), FCallItem->DevAddr(), FCallItem->State());
}

void TWardrunTalkCall::StopRing()
{
    if (HandsetLinked && HandsetLinked())
        HSCmdSender().StopRing();
}

// ---- outgoing ----------------------------------------------------------------------

void TWardrunTalkCall::CallDev(const TDeviceItem &dev)
{
    // An item that already carries a call is left untouched, so a second start cannot overwrite
    // the running call's address and times.
    if (!FCallItem || FCallItem->State() != acsNone)
        return;
    FStatuCheckFailNum = 0;
    TWardrunCallItem &item = *FCallItem;
    item.SetDirection(acdCallOut);
    item.SetIP(dev.FIP);
    item.SetDevAddr(dev.GetUnifyAddr2());
    item.SetDevItem(dev.Clone());
    item.SetCallTime(QDateTime::currentDateTime());
    item.SetStartTime(item.CallTime());
    const TDeviceType t = item.DevType();
    if (t == dtDS || t == dtCDS)
        item.SetCallType(WR_CallType_DoorStation);
    else if (t == dtGL || t == dtPC)
        item.SetCallType(WR_CallType_GuardUnit);
    else
        item.SetCallType(WR_CallType_IndoorMonitor);
    item.SetState(acsOutPrepare);
    // IsVideoCall reads the direction and the device type, so both must be set by now. For an
    // outgoing call it does not read NeedVideo, the value being set here.
    item.SetNeedVideo(IsVideoCall());
    FView.Media().SetDestIP(dev.FIP);

    FView.ShowTipImage(QString());
    FView.ShowTipText(APP_Wardrun_Tip_Linking);
    FView.ShowCallButtons(false, true);
    FStepTimerOn = true;
    Report();
    FView.ShowCallWindow(true);
}

// One link attempt per step. Success moves on to acsOutLinked, a device busy with a monitor can be
// freed after a question, and any other result ends the call.
void TWardrunTalkCall::DoLink()
{
    FView.ShowTipImage(QString::fromLatin1(WardrunPicture_Calling));
    TLinkInfo info;
    const uint8_t r = FCallItem->Link(info);
    if (r == WR_Link_Succ) {
        FCallItem->SetState(acsOutLinked);
        FView.ShowTipText(APP_Wardrun_Tip_LinkSucc);
        Report();
        FView.UpdateButtons();
        return;
    }
    // Only a device that is busy with monitoring may be taken over; one busy with another kind of
    // call falls through to the failure path below.
    if (r == WR_Link_Busy && info.CallType == WR_CallType_Monitor) {
        // The step timer is off while the question is open; otherwise a tick would find
        // acsOutPrepare again and start another link behind the box.
        FStepTimerOn = false;
        if (ShowConfirm(APP_Wardrun_Tip_DeviceInMonitor)) {
            const QString peer = FCallItem->IP();
            const QString none = WardrunPlaceholderIP();
            // Both addresses in the link info may be empty or hold the placeholder, which names no
            // device to unlink. The peer itself is unlinked in any case, after these two.
            if (!info.MIP.isEmpty() && info.MIP != none)
                FCallItem->ForceUnLink(info.MIP, peer);
            if (!info.SIP.isEmpty() && info.SIP != none)
                FCallItem->ForceUnLink(info.SIP, peer);
            FCallItem->ForceUnLink(peer, peer);
            // Still acsOutPrepare: the next step links again.
            FStepTimerOn = true;
        } else {
            PlaySound(WardrunSound_CallBusy, false);
            Close("Close Talk:Link Busy");
        }
        return;
    }
    FView.ShowTipText(WardrunLinkResultText(r));
    FView.Pause(500);
    PlaySound(r == WR_Link_Busy ? WardrunSound_CallBusy : WardrunSound_CallFailed, false);
    Close("Close Talk:Link Fail");
}

void TWardrunTalkCall::DoDial()
{
    FView.ShowTipText(APP_Wardrun_Tip_Dialing);
    const uint8_t r = FCallItem->Dial();
    const TDeviceType t = PeerType();
    // These peers have no second dial stage: a successful dial starts the waiting at once. For the
    // others it only means acsOutDialed, and WR_State_Dial2Succ has to follow.
    if (r == WR_Dial_Succ && (t == dtGL || t == dtPC)) {
        StartWait();
    } else if (r == WR_Dial_Succ) {
        FCallItem->SetState(acsOutDialed);
        FView.ShowTipText(APP_Wardrun_Tip_DialSucc);
        Report();
        FView.UpdateButtons();
        // Restarts the limit for the second stage, so the time already spent on linking and
        // dialling does not count against it.
        FWaitTick = Tick();
    } else {
        FView.ShowTipText(r == WR_Dial_Busy ? APP_Wardrun_Tip_DialBusy : APP_Wardrun_Tip_DialFail);
        PlaySound(r == WR_Dial_Busy ? WardrunSound_CallBusy : WardrunSound_CallFailed, false);
        Close("Close Talk:Dail Busy");
    }
}

// The called side is ringing. Reached from DoDial for dtGL and dtPC, and from the second dial
// stage for peers other than door stations.
void TWardrunTalkCall::StartWait()
{
    // FStartTick is the base of the waiting limit in CheckTimeOut; without this line the wait
    // would be measured from an earlier call.
    FWaitTick = FStartTick = Tick();
    FCallItem->SetState(acsWait);
    FCallItem->SetStartTime(QDateTime::currentDateTime());
    FStatuCheckFailNum = 0;
    if (TDeviceItem *dev = FCallItem->DevItem())
        FView.Media().SetDestIP(dev->FIP);
    if (IsVideoCall()) {
        FView.ShowTipText(APP_Wardrun_Tip_OpenVideo);
        FView.ShowTipImage(QString());
        // The video source has to be set before OpenVideo, which starts the video straight away.
        if (UseIPCamera())
            FView.Media().SetVideoSrcIP(SysCamIP());
        OpenVideo();
        FView.ShowTipText(QString());
        Report();
    } else {
        FView.ShowTipText(APP_Wardrun_Tip_WaitingTakePhone);
        Report();
        FView.UpdateButtons();
    }
    PlaySound(WardrunSound_Calling, true);
}

// Both directions meet here: Accept for an incoming call, the peer's pick-up for an outgoing one,
// and the second dial stage for dtDS and dtCDS.
void TWardrunTalkCall::StartTalk()
{
    FCallItem->SetState(acsTalk);
    FCallItem->SetStartTime(QDateTime::currentDateTime());
    // From here the same tick measures the talk against MaxCallTime, so the seconds spent ringing
    // are not taken off the talk.
    FStartTick = Tick();
    FStartTime = QDateTime::currentDateTime();
    FStatuCheckFailNum = 0;
    StopWave();
    StopRing();
    const TDeviceType t = PeerType();
    // An outgoing call to these stations skips StartWait, so the destination and the video that
    // StartWait would have set up are handled here.
    if (FCallItem->Direction() == acdCallOut && (t == dtDS || t == dtCDS)) {
        FView.ShowTipText(QString());
        FView.ShowTipImage(QString());
        if (TDeviceItem *dev = FCallItem->DevItem())
            FView.Media().SetDestIP(dev->FIP);
        OpenVideo();
    }
    // DoRinging opens no video for an incoming dtIM call; its camera picture starts only once the
    // call is answered.
    if (FCallItem->Direction() == acdCallIn && t == dtIM && UseIPCamera()) {
        FView.ShowTipText(QString());
        FView.ShowTipImage(QString());
        FView.Media().SetVideoSrcIP(SysCamIP());
        OpenVideo();
    }
    // The talk picture would cover a running video, so it is shown only when the call has none or
    // no picture has arrived yet.
    if (!IsVideoCall() || !FView.Media().FPictureShown)
        FView.ShowTipImage(QString::fromLatin1(WardrunPicture_Talk));
    OpenAudio();
    OpenMic();
    if (WardrunSettings().AutoCallRecord)
        StartRecord(FCallItem->GetRecordFileName());
    Report();
    FView.UpdateButtons();
}

// ---- incoming ----------------------------------------------------------------------

void TWardrunTalkCall::InComing(TUDPCmd &cmd)
{
    if (!FCallItem || FCallItem->State() != acsNone)
        return;
    TWardrunCallItem &item = *FCallItem;
    // Both limits that apply to a linked incoming call start now. With an old FLastCheckTick the
    // first step could take the caller for lost and close at once.
    FLastCheckTick = FWaitTick = Tick();
    item.SetIP(cmd.FFromIP);
    item.SetDirection(acdCallIn);
    item.SetCallTime(QDateTime::currentDateTime());
    item.SetStartTime(item.CallTime());
    if (const auto *p = dynamic_cast<const TBaseWardrunCallParse *>(cmd.FParse.get()))
        item.SetCallType(p->FCallType);
    FStatuCheckFailNum = 0;
    FView.ShowTipImage(QString());
    if (!item.AcceptLink(cmd.FCmdID)) {
        // Nobody heard the answer: the device stays unanswered and the
        // console idle.
        item.SetIP(QString());
        return;
    }
    item.SetStartTime(QDateTime::currentDateTime());
    item.SetState(acsInLinked);
    FView.ShowCallButtons(true, false);
    FStepTimerOn = true;
    FView.ShowCallWindow(false);
}

// The address and the video wish are stored before DoRinging, which looks up the device and
// decides on the video from them. Ringing starts only if the reply to the dial succeeded;
// otherwise the call is closed.
void TWardrunTalkCall::DoDeviceDial(TUDPCmd &cmd)
{
    FWaitTick = FStartTick = Tick();
    if (const auto *p = dynamic_cast<const TParse_Wardrun_Call_Dail *>(cmd.FParse.get())) {
        FCallItem->SetDevAddr(p->FNTDevAddr);
        // Only bit 0 carries the video wish: a property of 3 gives true, a property of 2 gives
        // false.
        FCallItem->SetNeedVideo(p->FCallProperty & 0x01);
    }
    if (FCallItem->RepDial(cmd.FCmdID, WR_Dial_Succ)) {
        DoRinging();
        Report();
    } else {
        Close("Close Talk:Dial Fail");
    }
}

void TWardrunTalkCall::DoRinging()
{
    TWardrunCallItem &item = *FCallItem;
    item.SetState(acsWait);
    item.SetStartTime(QDateTime::currentDateTime());
    FView.Media().SetDestIP(item.IP());
    if (UseIPCamera())
        FView.Media().SetVideoSrcIP(SysCamIP());

    // Without the database the call is named from the devices as last read.
    item.SetDevItem(DeviceOrTemp(DB(), item.IP(), item.DevAddr()));

    // Who calls stays in sight until the video has a picture: a station
    // that sends none would otherwise ring behind a black panel.
    FView.ShowTipText(APP_Wardrun_Tip_Incoming + QLatin1Char('\n') + item.DispName());
    FView.ShowTipImage(QString::fromLatin1(WardrunPicture_BeCall));
    const TDeviceType t = PeerType();
    // dtIM is missing from this list because its video waits for StartTalk.
    if ((t == dtGL || t == dtDS || t == dtCDS || t == dtPC) && IsVideoCall())
        OpenVideo();
    const TWardrunSettings &s = WardrunSettings();
    // A linked handset is told to ring with the set index and volume. Index 0 also plays the PC's
    // sound, any other index leaves the PC quiet; without a handset the PC rings in every case.
    if (HandsetLinked && HandsetLinked()) {
        HSCmdSender().StartRing(uint8_t(s.HSRingIndex), uint8_t(s.HSRingVolume));
        if (s.HSRingIndex == 0)
            PlaySound(WardrunSound_BeCall, true);
    } else {
        PlaySound(WardrunSound_BeCall, true);
    }
    FView.UpdateButtons();
}

// Checks neither the item nor the state, so the caller must make sure an incoming call is waiting,
// as ProcHSEvent does. The ringing stops before the audio opens.
void TWardrunTalkCall::Accept()
{
    StopWave();
    StopRing();
    FCallItem->TakePhone();
    StartTalk();
    FView.ShowCallButtons(false, true);
}

void TWardrunTalkCall::Refuse()
{
    Close("Close Talk:Refuse");
}

void TWardrunTalkCall::Hangup()
{
    StopWave();
    Close("Close Talk:Hangup");
}

// ---- peer commands ---------------------------------------------------------------

bool TWardrunTalkCall::ProcEvent(TUDPCmd &cmd)
{
    if (!FCallItem)
        return false;
    switch (cmd.FSubCode) {
    case WR_Sub_Link:
        return true;
    case WR_Sub_UnLink:
        // The peer has already ended the call, so an incoming call is closed without sending it a
        // hang-up.
        CloseTalk(false);
        return true;
    case WR_Sub_Dial:
        // Only an incoming call that is linked waits for the peer's dial.
        if (FCallItem->Direction() == acdCallIn && FCallItem->State() == acsInLinked)
            DoDeviceDial(cmd);
        return true;
    case WR_Sub_State:
        DoDeviceStateChange(cmd);
        return true;
    case WR_Sub_StatuCheck:
        FCallItem->RepStatuCheck(cmd.FCmdID);
        // The peer's checks are the sign of life of an incoming call; CheckTalkActive closes it
        // when this tick gets too old.
        FLastCheckTick = Tick();
        return true;
    default:
        return false;
    }
}

// The reply goes out first, so the peer is answered even when the content cannot be used or no
// call is running.
void TWardrunTalkCall::DoDeviceStateChange(TUDPCmd &cmd)
{
    FCallItem->RepStateChange(cmd.FCmdID);
    const auto *p = dynamic_cast<const TParse_Wardrun_Call_State *>(cmd.FParse.get());
    if (!p)
        return;
    const uint8_t code = p->FState;
    const TWardrunCallState st = FCallItem->State();
    const TDeviceType t = PeerType();
    if (st == acsNone)
        return;
    switch (code) {
    case WR_State_CalleeClose:
    case WR_State_CallerClose:
        CloseTalk(false);
        break;
    case WR_State_Dial2NoResponse:
    case WR_State_Dial2Error:
    case WR_State_Dial2Fail:
        // The video goes first, then the reason is shown and left readable for two seconds,
        // because the closing clears the text and the window.
        CloseVideo();
        FView.Pause(100);
        FView.ShowTipText(WardrunDial2FailText(code));
        PlaySound(WardrunSound_CallFailed, false);
        FView.Pause(2000);
        Close("Close Talk:Dial2 Error");
        break;
    case WR_State_Dial2Succ:
        // Only the dialled state waits for the second stage; a repeat during
        // the ring or the talk must not start them again.
        if (FCallItem->Direction() != acdCallOut || st != acsOutDialed)
            break;
        // A door station has nobody to lift a receiver, so the talk starts directly; other peers
        // ring until WR_State_PickUp.
        if (t == dtDS || t == dtCDS)
            StartTalk();
        else
            StartWait();
        break;
    case WR_State_PickUp:
        if (FCallItem->Direction() == acdCallOut && st == acsWait && (t == dtGL || t == dtIM || t == dtPC))
            StartTalk();
        break;
    default:
        break;
    }
}

// Each handset code counts only in a fitting state: '0' answers a waiting incoming call, '1' hangs
// up a talk, '2' opens the lock while waiting or talking. Anything else is ignored.
void TWardrunTalkCall::ProcHSEvent(char code, int lockIndex)
{
    if (!FCallItem)
        return;
    const TWardrunCallState st = FCallItem->State();
    if (code == '0' && FCallItem->Direction() == acdCallIn && st == acsWait)
        Accept();
    else if (code == '1' && st == acsTalk)
        Hangup();
    else if (code == '2' && (st == acsWait || st == acsTalk))
        UnLock(lockIndex);
}

bool TWardrunTalkCall::UnLock(int lockIndex)
{
    if (!FCallItem)
        return false;
    const bool ok = FCallItem->UnLock(lockIndex);
    ShowWardrunTip(ok ? APP_Wardrun_Tip_UnLockSucc : APP_Wardrun_Tip_UnLockFail, 3000);
    return ok;
}

// ---- timers ------------------------------------------------------------------------

void TWardrunTalkCall::StepTimer()
{
    if (!FCallItem || !FStepTimerOn)
        return;
    const TWardrunCallState st = FCallItem->State();
    if (FCallItem->Direction() == acdCallOut) {
        if (st == acsOutPrepare)
            DoLink();
        else if (st == acsOutLinked)
            DoDial();
        else if (st == acsOutDialed || st == acsWait || st == acsTalk)
            CheckTimeOut();
    } else {
        if (st == acsInLinked || st == acsWait || st == acsTalk)
            CheckTimeOut();
        // CheckTimeOut may just have closed the call, which clears this flag; without the test the
        // closed call would be closed a second time with another reason.
        if (FStepTimerOn)
            CheckTalkActive();
    }
}

// Each state has its own base: FWaitTick while a dial stage is awaited, FStartTick while ringing
// and talking.
void TWardrunTalkCall::CheckTimeOut()
{
    const TWardrunCallState st = FCallItem->State();
    if ((st == acsOutDialed && FCallItem->Direction() == acdCallOut) ||
        (st == acsInLinked && FCallItem->Direction() == acdCallIn)) {
        if (Exceeded(FWaitTick, TalkLinkLimitSec * 1000))
            Close("Close Talk:MaxLinkTimeOut");
    } else if (st == acsWait) {
        if (Exceeded(FStartTick, TalkWaitLimitSec * 1000))
            Close("Close Talk:MaxWaitTimeOut");
    } else if (st == acsTalk) {
        // Widened before the multiplication: 3000000 seconds make 3000000000 ms, more than a
        // 32-bit int holds.
        if (Exceeded(FStartTick, int64_t(WardrunSettings().MaxCallTime) * 1000))
            Close("Close Talk:MaxTalkTimeOut");
    }
}

void TWardrunTalkCall::CheckTalkActive()
{
    if (Exceeded(FLastCheckTick, TalkActiveLimitMs))
        Close("Close Talk:Check Talk Active");
}

// For outgoing calls the console does the asking; in an incoming call the peer asks and
// CheckTalkActive watches for it.
void TWardrunTalkCall::StatusTimer()
{
    if (!FCallItem || !FStatusTimerOn)
        return;
    const TWardrunCallState st = FCallItem->State();
    if (FCallItem->Direction() == acdCallOut && (st == acsWait || st == acsTalk)) {
        // Off during the check, so a tick that arrives before it has finished returns at once
        // instead of starting a nested one.
        FStatusTimerOn = false;
        DoStatuCheck();
        FStatusTimerOn = true;
    }
}

void TWardrunTalkCall::DoStatuCheck()
{
    // Only an idle answer counts; a silent peer is caught by the limits.
    if (FCallItem->StatuCheck() != 0)
        return;
    // The call ends on the answer after the limit: with a limit of 3, the fourth idle answer
    // closes it. Other answers do not reset the count; a new phase of the call does.
    if (++FStatuCheckFailNum > TalkIdleAnswerLimit) {
        PlaySound(WardrunSound_CallFailed, false);
        Close("Close Talk:Check Statu");
    }
}

// ---- end ---------------------------------------------------------------------------

void TWardrunTalkCall::Close(const char *reason, bool pcClose)
{
    FLastCloseReason = QString::fromLatin1(reason);
    qCInfo(lcWardrun) << reason;
    CloseTalk(pcClose);
}

// May be called at any time: the tip picture, the sounds and the step timer are cleared even when
// idle, and everything after the state test runs once per call.
void TWardrunTalkCall::CloseTalk(bool pcClose)
{
    FView.ShowTipImage(QString());
    StopWave();
    StopRing();
    FStepTimerOn = false;
    FStatuCheckFailNum = 0;
    if (!FCallItem || FCallItem->State() == acsNone)
        return;
    TWardrunCallItem &item = *FCallItem;
    const QString ip = item.IP();
    const ByteString addr = item.DevAddr();
    // The state is kept from before the reset, as it decides below between a talk and a missed
    // call.
    const TWardrunCallState st = item.State();
    item.SetEndTime(QDateTime::currentDateTime());
    // The device first: its command never waits on the database. The
    // call's row follows (to the database or the event journal).
    if (item.Direction() == acdCallOut)
        item.UnLink();
    else if (pcClose && !addr.isEmpty())
        item.Hangup();
    // A call that reached the talk is recorded as a call. An outgoing one that did not, or an
    // incoming one that rang, counts as missed; an incoming one that was linked but never dialled
    // leaves no record.
    if (st == acsTalk) {
        if (Reports.RecordCall)
            Reports.RecordCall(item);
    } else if (item.Direction() == acdCallOut || st == acsWait) {
        if (Reports.RecordMissCall)
            Reports.RecordMissCall(item);
    }
    // Must come before the device item is dropped: a running recording is saved here with the
    // call's address and display name.
    CloseMedia();
    item.SetState(acsNone);
    if (!addr.isEmpty() && Reports.UpdateCallState)
        Reports.UpdateCallState(ip, addr, acsNone);
    item.SetDevItem(nullptr);
    FView.ShowTipText(QString());
    FView.CloseCallWindow();
}

// ---- media -------------------------------------------------------------------------

void TWardrunTalkCall::OpenVideo()
{
    TWardrunChannelMedia &m = FView.Media();
    m.OpenChannel(true, true, true, true);
    if (!m.FOpened || m.FVideoOpened)
        return;
    m.StartVideo();
    FView.VideoChanged();
    // The camera sends only on command, so it is addressed after the local video has started;
    // CloseVideo sends the matching close.
    if (UseIPCamera()) {
        (FSender ? *FSender : WardrunCmdSender()).CloseX470Video(SysCamIP());
        (FSender ? *FSender : WardrunCmdSender()).OpenX470Video(SysCamIP());
    }
}

void TWardrunTalkCall::CloseVideo()
{
    TWardrunChannelMedia &m = FView.Media();
    if (!m.FVideoOpened)
        return;
    m.StopVideo();
    FView.VideoChanged();
    if (UseIPCamera())
        (FSender ? *FSender : WardrunCmdSender()).CloseX470Video(SysCamIP());
}

// A negative result from StartAudio is shown as an error, but the call goes on without sound from
// the peer.
void TWardrunTalkCall::OpenAudio()
{
    TWardrunChannelMedia &m = FView.Media();
    m.OpenChannel(true, true, true, true);
    if (m.FOpened && !m.FAudioOpened && m.StartAudio() < 0)
        ShowError(QStringLiteral("Audio open failed!"));
}

void TWardrunTalkCall::OpenMic()
{
    TWardrunChannelMedia &m = FView.Media();
    m.OpenChannel(true, true, true, true);
    m.StartMic();
}

void TWardrunTalkCall::StartRecord(const QString &name)
{
    FView.Media().StartRecord(JoinFolder(WardrunSettings().AbsoluteRecordPath(), name));
    FView.UpdateButtons();
}

// Does nothing without a running recording, so CloseMedia can call it for every call.
void TWardrunTalkCall::StopRecord()
{
    TWardrunChannelMedia &m = FView.Media();
    if (!m.FRecording)
        return;
    // Read before the recording stops: "AV" if the video had succeeded, otherwise "Audio".
    const QString media = m.FVideoSucc ? QStringLiteral("AV") : QStringLiteral("Audio");
    m.StopRecord();
    if (Reports.SaveRecord && FCallItem)
        Reports.SaveRecord(FCallItem->IP(), FCallItem->DevAddr(), media, m.FRecordFileName,
                           m.FRecordStartTime, FCallItem->DispName());
    FView.UpdateButtons();
}

// A running recording can be stopped in any state, but a new one starts only during a talk.
void TWardrunTalkCall::ToggleRecord()
{
    if (FView.Media().FRecording)
        StopRecord();
    else if (FCallItem && FCallItem->State() == acsTalk)
        StartRecord(FCallItem->GetRecordFileName());
}

// Returns the path of the saved picture, or an empty string when there is no video, no call item
// or the capture failed; only a saved picture is reported.
QString TWardrunTalkCall::DoCap()
{
    TWardrunChannelMedia &m = FView.Media();
    if (!m.FVideoSucc || !FCallItem)
        return {};
    const QString jpg =
        m.Capture(JoinFolder(WardrunSettings().AbsoluteCapturePath(), FCallItem->GetCapFileName()));
    if (!jpg.isEmpty() && Reports.SaveCap)
        Reports.SaveCap(FCallItem->IP(), FCallItem->DevAddr(), QStringLiteral("JPG"), jpg,
                        QDateTime::currentDateTime(), FCallItem->DispName());
    return jpg;
}

// The recording ends first, while the streams it takes from are still open, and the channel closes
// last, after everything that runs on it.
void TWardrunTalkCall::CloseMedia()
{
    StopRecord();
    TWardrunChannelMedia &m = FView.Media();
    m.StopMic();
    m.StopAudio();
    CloseVideo();
    m.CloseChannel();
}

// Only waiting and talking have a text; linking, dialling and idle give an empty string.
QString TWardrunTalkCall::StateText() const
{
    if (!FCallItem)
        return {};
    const TWardrunCallState st = FCallItem->State();
    if (st == acsWait)
        return (FCallItem->Direction() == acdCallIn ? APP_Wardrun_Tip_Incoming : APP_Wardrun_Tip_WaitPickup);
    if (st == acsTalk)
        return APP_Wardrun_Tip_TalkingTo;
    return {};
}
