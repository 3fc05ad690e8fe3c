// The main window as the event pump's view: the call window, the tiles,
// the dial pad, the trace and message windows, the alarm view and the
// header take what the pump hands on.
#include "wardrunmainform.h"

#include "console_strings.h"
#include "deviceitem.h"
#include "handsetlink.h"
#include "myapplication.h"
#include "myimagelist.h"
#include "udpcmd.h"
#include "wardrunalarmview.h"
#include "wardruncallmanager.h"
#include "wardruninputkbform.h"
#include "wardrunmessageform.h"
#include "wardrunmonitorframe.h"
#include "wardrunprojectdevices.h"
#include "wardrunrecordplayframe.h"
#include "wardruntalkform.h"
#include "wardruntraceform.h"

#include <QLabel>

void TWardrunMainForm::ShowHandsetState(bool online)
{
    // The pixmap and hint are set just when the state differs from the one shown, so repeated
    // reports of the same state cost nothing. Image 0 is the online picture and image 1 the
    // offline one.
    if (FHSOnlineShown == online)
        return;
    FHSOnlineShown = online;
    Label_HSStatu->setPixmap(FHSIcons->Image(online ? 0 : 1));
    Label_HSStatu->setToolTip(online ? APP_Wardrun_Hint_PCHSOnline : APP_Wardrun_Hint_PCHSOffline);
}

bool TWardrunMainForm::DispatchTalkEvent(TUDPCmd &cmd)
{
    // False means that no call window exists or that it did not take the command.
    return FTalkForm && FTalkForm->DoProcEvent(cmd);
}

bool TWardrunMainForm::DispatchTileEvent(TUDPCmd &cmd, const QString &forcedIP)
{
    // The first tile whose watch runs with the sender (or the IP a forced
    // unlink names) has it; no other tile is asked.
    for (TWardrunChannelFrame *t : FMonitorPane->Tiles()) {
        auto *tile = qobject_cast<TWardrunMonitorFrame *>(t);
        TWardrunCallItem *item = tile ? tile->FCallItem : nullptr;
        // An idle tile may still carry the IP of its last watch. Without this test it could catch
        // a command meant for a later tile.
        if (!item || item->State() == acsNone)
            continue;
        // The empty test on forcedIP matters: without it, an ordinary command would match a call
        // item whose IP is empty.
        if (item->IP() == cmd.FFromIP || (!forcedIP.isEmpty() && item->IP() == forcedIP))
            return tile->DoProcEvent(cmd);
    }
    return false;
}

void TWardrunMainForm::CallWindowNeeded()
{
    // Playback is paused before the call window is built, so recordings stop playing when a call
    // needs the window.
    PausePlayback();
    TalkFormNeeded();
}

void TWardrunMainForm::DispatchInComing(TUDPCmd &cmd)
{
    // FTalkForm is used without a null test, so CallWindowNeeded or TalkFormNeeded has to run
    // before this.
    FTalkForm->DoInComing(cmd);
}

void TWardrunMainForm::DispatchTraceLine(const TUDPCmd &cmd)
{
    if (FTraceForm)
        FTraceForm->DoProcEvent(cmd);
}

void TWardrunMainForm::DispatchTalkHSEvent(const THSBaseCmd &cmd)
{
    if (FTalkForm)
        FTalkForm->DoProcHSEvent(cmd);
}

bool TWardrunMainForm::DispatchPadHSEvent(const THSBaseCmd &cmd)
{
    // An open pad takes the handset event whatever it does with it, since its result is not asked
    // for. False leaves the event to the caller.
    if (!FInputForm)
        return false;
    FInputForm->DoProcHSEvent(cmd);
    return true;
}

void TWardrunMainForm::AddAlarm(std::unique_ptr<TAlarmItem> item)
{
    FLists->AddAlarm(std::move(item));
}

void TWardrunMainForm::RecordMissCall(TWardrunCallItem &item)
{
    FLists->RecordMissCall(item);
}

void TWardrunMainForm::OnAlarmTipShown(const QString &alarmID)
{
    emit AlarmTipShown(alarmID);
}

void TWardrunMainForm::MessageReported()
{
    if (FMsgForm)
        FMsgForm->ReloadMsg();
}

void TWardrunMainForm::TalkFormNeeded()
{
    // The hooks below are set once, when the window is created. A second call returns here and
    // leaves a running call's wiring alone.
    if (FTalkForm)
        return;
    TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    FTalkForm = new TWardrunTalkForm(this);
    FTalkForm->SetCallItem(main);
    // The device lists' icons follow the call; its records and files go
    // to the lists and the database through the window.
    main->OnStateChange = [this](TWardrunCallItem *item) { FLists->OnCallItemStateChange(item); };
    TWardrunCallReports &r = FTalkForm->Call().Reports;
    r.UpdateCallState = [this](const QString &ip, const ByteString &addr, TWardrunCallState state) {
        FLists->UpdateCallState(ip, addr, int(state));
    };
    r.RecordCall = [this](TWardrunCallItem &item) { FLists->RecordCall(item); };
    r.RecordMissCall = [this](TWardrunCallItem &item) { FLists->RecordMissCall(item); };
    // The flag picks the kind of file the saver handles: false for recordings, true for captures.
    r.SaveRecord = FLists->MediaSaver(false);
    r.SaveCap = FLists->MediaSaver(true);
    FTalkForm->Call().HandsetLinked = [this] { return FPump->HandsetReady(); };
}

void TWardrunMainForm::PausePlayback()
{
    // Just the playback tiles in the playing state are paused; the others keep their state. The
    // button is refreshed once, after the loop, when the tiles have settled.
    for (TWardrunChannelFrame *tile : RecordPane()->Tiles())
        if (auto *t = qobject_cast<TWardrunRecordPlayFrame *>(tile);
            t && t->State() == TRecordPlayState::rpsPlaying)
            t->Pause();
    UpdateRecordButton();
}

int TWardrunMainForm::ExecAlarmView(TAlarmViewForm &view, const QString &alarmID, bool unviewedOnly)
{
    return unviewedOnly ? view.ShowAlarm(alarmID) : view.ShowAlarm2(alarmID);
}

void TWardrunMainForm::RunAlarmView(const QString &alarmID, bool unviewedOnly)
{
    // The ring and the alarm count are dealt with before the view opens, because the view is modal
    // and the code after it waits until it closes.
    FPump->StopRingAlarm();
    FLists->ClearAlarmCount();
    TAlarmViewForm view(&MyApp().MainDB, this);
    // A call back needs both the "yes" result and a current row. Any other way of closing the view
    // ends here without a call.
    if (ExecAlarmView(view, alarmID, unviewedOnly) != TAlarmViewForm::mrYes || !view.Current())
        return;
    // The guard calls back the device of the alarm shown last.
    const TAlarmViewForm::TRow row = *view.Current();
    // The alarm row holds the address as hex text, while the device lookups take it as bytes.
    const ByteString addr = DevAddrFromHex(row.DevAddr);
    CallDevice(*DeviceOrTemp(row.IP, addr), FLists->FindDeviceEntry(row.IP, addr));
}

void TWardrunMainForm::ShowAlarm(const QString &alarmID)
{
    RunAlarmView(alarmID, true);
}

void TWardrunMainForm::ShowAlarm2(const QString &alarmID)
{
    RunAlarmView(alarmID, false);
}

void TWardrunMainForm::TipTimerTimer()
{
    // Each tick flips the label while there is something to tell: hidden becomes visible, visible
    // becomes hidden. Once the list has nothing to tell, the first operand is false and the label
    // stays hidden.
    Label_UnviewAlarmCount->setVisible(FLists->TipAlarm() && Label_UnviewAlarmCount->isHidden());
    Label_MissIncommingCount->setVisible(FLists->TipMissIncoming() && Label_MissIncommingCount->isHidden());
}
