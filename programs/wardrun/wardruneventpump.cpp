// Each command in arrival order within the tick's budget; alarms and
// service requests shown at once and answered once stored or journaled;
// card passes of one tick stored in one transaction.
#include "wardruneventpump.h"

#include "appmessage.h"
#include "framework_strings.h"
#include "console_strings.h"
#include "wardrunlog.h"
#include "dbconnection.h"
#include "dbdataset.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "dbjournal.h"
#include "droptrace.h"
#include "dbstorebatch.h"
#include "dwbiz.h"
#include "dwcmdsender.h"
#include "dweventpump.h"
#include "dwdataparse.h"
#include "guardedslot.h"
#include "handsetlink.h"
#include "handsetsender.h"
#include "myapplication.h"
#include "sysipconfig.h"
#include "udpcmd.h"
#include "udptransfer.h"
#include "utils.h"
#include "wardrunbiz.h"
#include "wardruncallmanager.h"
#include "wardruncmdfilter.h"
#include "wardruncmdsender.h"
#include "wardrundataparse.h"
#include "wardrunoptions.h"
#include "wardrunpopups.h"
#include "wardrunprojectdevices.h"
#include "wardrunsettings.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

constexpr uint32_t kAlarmRepeatMs = 5000;
constexpr int kTipMs = 3000;
constexpr uint8_t kOnlineCode = 0x20;
constexpr uint8_t kOnlineQuery = 0x01;

struct TAlarmKind {
    QString Type;
    QString Desc;
    bool IsAlarm = false;
    bool Tip = false;
    int Region = 0;
};

TAlarmKind AlarmKind(uint8_t code)
{
    const TWardrunOptionValues &o = WardrunOptions();
    switch (code) {
    case 1:
        return {APP_Wardrun_Label_AlarmType_CallCenter, APP_Wardrun_Label_AlarmType_CallCenter, false,
                o.AlarmTip_CallCenter};
    case 2:
        return {APP_Wardrun_Label_AlarmType_EmergencyCall, APP_Wardrun_Label_AlarmType_EmergencyCall, true,
                o.AlarmTip_EmergencyCall};
    case 3:
        return {APP_Wardrun_Label_AlarmType_DefendAtHome, APP_Wardrun_Label_AlarmType_DefendAtHome, false,
                o.AlarmTip_DefendAtHome};
    case 4:
        return {APP_Wardrun_Label_AlarmType_DefendOutHome, APP_Wardrun_Label_AlarmType_DefendOutHome, false,
                o.AlarmTip_DefendOutHome};
    case 5:
        return {APP_Wardrun_Label_AlarmType_ThreatUnDefend, APP_Wardrun_Label_AlarmType_ThreatUnDefend, true,
                o.AlarmTip_ThreatUnDefend};
    case 6:
        return {APP_Wardrun_Label_AlarmType_UnDefend, APP_Wardrun_Label_AlarmType_UnDefend, false,
                o.AlarmTip_UnDefend};
    default:
        break;
    }
    if (code >= 7 && code <= 14) {
        const int n = code - 6;
        return {APP_Wardrun_Label_AlarmType_RegionAlarm,
                APP_Wardrun_Label_AlarmType_RegionAlarm + QLatin1Char(':') + o.AlarmRegionName[size_t(n - 1)],
                true, o.AlarmTip_RegionAlarm[size_t(n - 1)], n};
    }
    return {};
}

QString ServiceRequestText(uint8_t code)
{
    switch (code) {
    case 1:
        return APP_Wardrun_Label_FDEvent_MandateRequisition;
    case 2:
        return APP_Wardrun_Label_FDEvent_ElectricPowerRepair;
    case 3:
        return APP_Wardrun_Label_FDEvent_WaterSupplyRepair;
    case 4:
        return APP_Wardrun_Label_FDEvent_NetworkRepair;
    case 5:
        return APP_Wardrun_Label_FDEvent_TVRepair;
    default:
        return QString();
    }
}

template <class P>
P *Payload(TUDPCmd &cmd)
{
    return dynamic_cast<P *>(cmd.FParse.get());
}

// How long the tip shows a failure of the event pump, and how far back a
// resent alarm or service request is looked for among the stored ones
// (a device's command ids come round again only after 65,536 commands).
constexpr int kPumpNoticeMs = 5000;
constexpr qint64 kResendWindowSecs = 600;

// A failure of the pump goes to the log and the tip; a box would stop the
// pump until the guard closes it, and later events would wait.
void ReportPumpFailure(const char *what, const QString &error)
{
    qCWarning(lcWardrun).noquote() << what << "failed:" << error;
    ShowWardrunTip(EventsNotStoredNotice(error), kPumpNoticeMs);
}

void ReportStoreFailure(const QString &error)
{
    ReportPumpFailure("Storing events", error);
}

// An aborted handler ends silently (its box, if any, was its own), a
// failed one in the log and the tip, and the pump goes on: nothing may
// escape the timer's slot.
template <class F>
void Guarded(const char *what, F &&handler) noexcept
{
    try {
        handler();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ReportPumpFailure(what, QString::fromUtf8(e.what()));
    } catch (...) {
        ReportPumpFailure(what, QStringLiteral("unknown error"));
    }
}

// A call link from a stranger, a few lines a second for each sender: a
// flood of link requests (a line for each) would push the log's earlier
// lines out.
void TraceStrangerLink(TDropTrace &links, const QString &from)
{
    QStringList due;
    const TDropTrace::TLine line = links.Drop(from, due);
    for (const QString &d : due)
        qCWarning(lcWardrun).noquote() << d;
    if (line.Count > 0)
        qCWarning(lcWardrun).noquote() << TDropTrace::WithCount(
            QStringLiteral("Call link from %1 dropped: not a device of the project").arg(line.Sender),
            line.Count);
}

}  // namespace

TWardrunEventPump::TWardrunEventPump(IWardrunPumpView &view) : FView(view) {}

TWardrunEventPump::~TWardrunEventPump()
{
    *FAlive = false;
}

bool TWardrunEventPump::HandsetReady() const
{
    return FHandset && FHandset->GetConnected() && FHandset->DeviceLinked();
}

void TWardrunEventPump::Tick()
{
    // Device commands wait while a window holds a transaction open on the
    // connection: its rollback would take the pump's rows along after their
    // answers went out.
    // The answers of the tick are posted (not waited for), so the budget,
    // less what the commit took lately, bounds the whole tick.
    if (TMyApplication::Instance() && !MyApp().MainDB.InTransaction()) {
        // What the journal holds goes first, within half the tick.
        QElapsedTimer tick;
        tick.start();
        TDbJournal::Program().Replay(MyApp().MainDB, kEventTickBudgetMs / 2);
        TDbStoreBatch batch(MyApp().MainDB, ReportStoreFailure);
        FStoreBatch = &batch;
        DrainCmds(UDPCmdTransfer(),
                  FPumpBudget.DrainBudget(qMax(1, kEventTickBudgetMs - int(tick.elapsed()))),
                  [&](TUDPCmd &cmd) { Guarded("Device command", [&] { DoProcUDPCmd(cmd); }); });
        FStoreBatch = nullptr;
        if (batch.Pending() > 0) {
            QElapsedTimer flush;
            flush.start();
            batch.Flush();
            FPumpBudget.FlushTook(flush.nsecsElapsed());
        }
    }
    if (FHandset) {
        if (HandsetReady())
            if (std::unique_ptr<THSBaseCmd> hs = FHandset->PickCmd())
                Guarded("Handset event", [&] { DoProcHSCmd(*hs); });
        FView.ShowHandsetState(HandsetReady());
    }
}

void TWardrunEventPump::WithStoreBatch(const std::function<void(TDbStoreBatch &)> &use)
{
    if (FStoreBatch) {
        use(*FStoreBatch);
        return;
    }
    // Outside a tick: a batch of its own, committed and answered here.
    TDbStoreBatch batch(MyApp().MainDB, ReportStoreFailure);
    use(batch);
}

void TWardrunEventPump::StoreThenAnswer(std::function<void()> store, std::function<void()> answer,
                                        std::function<void(const QString &)> failed, TDbJournalEntry journal)
{
    WithStoreBatch([&](TDbStoreBatch &batch) {
        batch.Add(std::move(store), std::move(answer), std::move(failed), std::move(journal));
    });
}

void TWardrunEventPump::FlushStored()
{
    if (FStoreBatch)
        FStoreBatch->Flush();
}

bool TWardrunEventPump::IsProjectSender(const QString &ip) const
{
    const std::optional<uint32_t> addr = ParseIPv4(ip);
    if (!addr)
        return false;
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.value(3).toInt() > 240 && ip.startsWith(GetSysIPPrefix2() + QLatin1Char('.')))
        return true;
    // Door stations and monitors are enabled rows of the device table;
    // access controllers, whose card passes come here too, rows of their
    // own table. While the database cannot say, the devices as the console
    // last read them.
    return WardrunProjectDevices().IsProjectIP(TMyApplication::Instance() ? &MyApp().MainDB : nullptr, ip);
}

void TWardrunEventPump::DoProcUDPCmd(TUDPCmd &cmd)
{
    if (!IsNewWardrunCommand(cmd.FFromIP, cmd.FCmdID))
        return;
    // Card passes of one tick share a transaction; anything else first has
    // the stored ones answered, and runs with no transaction held open.
    if (cmd.FCmdCode != WR_EventCode || cmd.FSubCode != DW_Sub_CardPassEvent)
        FlushStored();
    TWardrunCallManager &calls = WardrunCallManager();
    TWardrunCallItem *main = calls.MainCallItem();
    const QString &from = cmd.FFromIP;

    if (cmd.FCmdCode == WR_CallCode) {
        // The main call's peer goes to the call window; the tiles are asked
        // only for other senders.
        const bool mainPeer = main->State() != acsNone && main->IP() == from;
        if (mainPeer && FView.DispatchTalkEvent(cmd))
            return;
        QString forced;
        if (auto *f = Payload<TParse_Wardrun_Call_ForceUnLink_S>(cmd))
            forced = f->FBreakIP;
        if (!mainPeer && FView.DispatchTileEvent(cmd, forced))
            return;
        TWardrunCallItem *extra = nullptr;
        for (int i = 0; i < calls.CallCount(); ++i) {
            TWardrunCallItem *c = calls.GetCallItem(i);
            if (c != main && c->ItemType() == actCall && c->IP() == from)
                extra = c;
        }
        switch (cmd.FSubCode) {
        case WR_Sub_Link: {
            auto *link = Payload<TParse_Wardrun_Call_Link>(cmd);
            const uint8_t callType = link ? link->FCallType : 0;
            if (callType == WR_CallType_Monitor)
                return;
            // A call, like a report, is taken only from the project's
            // devices and the system's PCs: a stranger keeps the transport's
            // acknowledgement alone and never rings here.
            if (!IsProjectSender(from)) {
                TraceStrangerLink(FStrangerLinks, from);
                return;
            }
            if (main->State() == acsNone) {
                FView.CallWindowNeeded();
                main->SetStartTime(QDateTime::currentDateTime());
                FView.DispatchInComing(cmd);
            } else if (!extra) {
                TWardrunCallItem *item = calls.CreateCall();
                item->SetStartTime(QDateTime::currentDateTime());
                item->SetIP(from);
                item->SetCallType(callType);
                item->AcceptLink(cmd.FCmdID);
                item->SetState(acsInLinked);
            }
            return;
        }
        case WR_Sub_UnLink:
            if (extra)
                calls.CloseCall(extra);
            return;
        case WR_Sub_Dial:
            if (extra && extra->State() == acsInLinked) {
                if (auto *dial = Payload<TParse_Wardrun_Call_Dail>(cmd)) {
                    extra->SetDevAddr(dial->FNTDevAddr);
                    extra->SetCallType(dial->FCallType);
                }
                extra->RepDial(cmd.FCmdID, WR_Dial_Busy);
                // Listed and stored by the name it would have rung with.
                if (TMyApplication::Instance())
                    extra->SetDevItem(DeviceOrTemp(extra->IP(), extra->DevAddr()));
                extra->SetEndTime(QDateTime::currentDateTime());
                FView.RecordMissCall(*extra);
                calls.CloseCall(extra);
            }
            return;
        case WR_Sub_StatuCheck:
            if (extra)
                extra->RepStatuCheck(cmd.FCmdID);
            return;
        default:
            return;
        }
    }
    if (cmd.FCmdCode == kOnlineCode && cmd.FSubCode == kOnlineQuery) {
        WardrunCmdSender().ReplyOnline(from, cmd.FCmdID);
        return;
    }
    if (cmd.FCmdCode != WR_EventCode)
        return;
    // Reports: only from the project's devices and the system's PCs. One
    // whose answer is remembered came from one lately: no need to ask the
    // database again.
    if (!UDPCmdTransfer().AnswerRemembered(cmd) && !IsProjectSender(from)) {
        qCWarning(lcWardrun).noquote() << "Report" << Qt::hex << int(cmd.FSubCode) << "from" << from
                                       << "dropped: not a device of the project";
        return;
    }
    switch (cmd.FSubCode) {
    case WR_Sub_Alarm:
        DoAlarm(cmd);
        break;
    case DW_Sub_CardPassEvent:
        DoCardPassEvent(cmd);
        break;
    case WR_Sub_MessageReport:
        DoMessageReport(cmd);
        break;
    case WR_Sub_TraceLine:
        FView.DispatchTraceLine(cmd);
        break;
    case WR_Sub_ServiceRequest:
        DoServiceRequest(cmd);
        break;
    default:
        break;
    }
}

void TWardrunEventPump::DoProcHSCmd(const THSBaseCmd &cmd)
{
    const bool idle = WardrunCallManager().MainCallItem()->State() == acsNone;
    if (!idle) {
        if (cmd.FCmdCode == '0' || cmd.FCmdCode == '1' || cmd.FCmdCode == '2')
            FView.DispatchTalkHSEvent(cmd);
        // The pad that lifting opened goes with the hang-up, whatever rang
        // in between: the call had the hang-up first.
        if (cmd.FCmdCode == '1')
            FView.DispatchPadHSEvent(cmd);
        return;
    }
    if (cmd.FCmdCode == '0') {
        // The alarm view and the dial pad are modal: opened from here they
        // would hold the pump's tick, and with it every call and alarm,
        // until the guard closed them. They open after the tick instead.
        if (FHookOffPending)
            return;
        if (FInRingAlarm) {
            FHookOffPending = true;
            QTimer::singleShot(0, &FLater, GuardedSlot([this, alarmID = FLastRingAlarmID] {
                                   FHookOffPending = false;
                                   FView.ShowAlarm(alarmID);
                               }));
        } else if (!FView.PadOpen()) {
            FHookOffPending = true;
            QTimer::singleShot(0, &FLater, GuardedSlot([this] {
                                   FHookOffPending = false;
                                   // A call may have come in meanwhile.
                                   if (!FView.PadOpen() && !FView.Closing() &&
                                       WardrunCallManager().MainCallItem()->State() == acsNone)
                                       FView.OpenInputForm();
                               }));
        }
    } else if (cmd.FCmdCode == '1') {
        FView.DispatchPadHSEvent(cmd);
    }
}

namespace {

// The repeat window: a report from the same device with the same code
// within 5 s of the last accepted one only renews the window.
bool IsRepeat(TAlarmItem *last, const QString &ip, const QString &addr, uint8_t code)
{
    if (!last || GetTickDiff(last->FTimeTick) >= kAlarmRepeatMs || last->FIP != ip ||
        last->FDevAddr != addr || last->FAlarmCode != code)
        return false;
    last->FTimeTick = GetTickCount32();
    return true;
}

}  // namespace

void TWardrunEventPump::DoAlarm(TUDPCmd &cmd)
{
    auto *p = Payload<TParse_Wardrun_Alarm_R>(cmd);
    const ByteString addr = p ? p->FDevAddr : ByteString();
    const QString ip = cmd.FFromIP;
    const uint16_t id = cmd.FCmdID;
    auto reply = [ip, addr, id, key = PushedKey(cmd)] {
        WardrunCmdSender().PostReplyAlarm(ip, addr, id, key);
    };
    if (!p || cmd.ParseFailed()) {
        reply();
        return;
    }
    const TAlarmKind kind = AlarmKind(p->FAlarmCode);
    auto alarm = std::make_unique<TAlarmItem>();
    alarm->FAlarmCode = p->FAlarmCode;
    alarm->FAlarmType = kind.Type;
    alarm->FAlarmDesc = kind.Desc;
    alarm->FIsAlarm = kind.IsAlarm;
    alarm->FRegionIndex = kind.Region;
    alarm->FTip = kind.Tip;
    AcceptAlarm(cmd, addr, std::move(alarm), reply);
}

void TWardrunEventPump::AcceptAlarm(const TUDPCmd &cmd, const ByteString &addr,
                                    std::unique_ptr<TAlarmItem> alarm, const std::function<void()> &reply)
{
    const QString ip = cmd.FFromIP;
    const uint16_t id = cmd.FCmdID;
    const QString addrText = QString::fromLatin1(DevAddrToHex(addr));
    // A repeat within the window, or a resend of what is stored already
    // (it waited in the queue past the filter's memory): answered again,
    // stored and shown once. A resend answered lately is answered from the
    // transport's memory, without the database.
    if (IsRepeat(FLastAlarm.get(), ip, addrText, alarm->FAlarmCode)) {
        // Shown already; answered once the first sending is safe.
        if (FUnstoredAlarm && FUnstoredAlarm->FAlarmID == FLastAlarm->FAlarmID)
            StoreAlarm(FUnstoredAlarm, reply);
        else
            reply();
        return;
    }
    if (UDPCmdTransfer().RepostAnswer(cmd))
        return;
    if (AlarmStoredAlready(ip, addrText, id)) {
        reply();
        return;
    }
    alarm->FAlarmID = QString::fromLatin1(GetNextRecordKey());
    alarm->FAlarmTime = QDateTime::currentDateTime();
    alarm->FIP = ip;
    alarm->FDevAddr = addrText;
    alarm->FCmdID = id;
    alarm->FComputerName = GetComputerNameStr();
    alarm->FTimeTick = GetTickCount32();
    // Shown at once, whatever the database does: the guard must see an
    // emergency now. Answered once it is stored or journaled; a report that
    // is neither is not answered (the device sends again, and the repeat
    // window keeps that sending from showing twice).
    std::shared_ptr<TAlarmItem> stored(std::move(alarm));
    {
        const TAlarmItem shown = *stored;
        // The repeat window starts with the alarm shown.
        FLastAlarm = std::make_unique<TAlarmItem>(shown);
        FLastAlarm->FTimeTick = GetTickCount32();
        FView.AddAlarm(std::make_unique<TAlarmItem>(shown));
        if (shown.FTip)
            AlarmTipAndRing(shown);
    }
    StoreAlarm(stored, reply);
}

void TWardrunEventPump::StoreAlarm(const std::shared_ptr<TAlarmItem> &alarm,
                                   const std::function<void()> &reply)
{
    const QString ip = alarm->FIP;
    const uint16_t id = uint16_t(alarm->FCmdID);
    // The answer may come after the pump has gone (a journal flush).
    StoreThenAnswer([alarm] { Wardrun_BizObject().SaveAlarm(*alarm); },
                    [this, alive = FAlive, alarm, reply] {
                        reply();
                        if (*alive && FUnstoredAlarm == alarm)
                            FUnstoredAlarm.reset();
                    },
                    [this, alive = FAlive, alarm, ip, id](const QString &) {
                        WardrunCommandFilter().Forget(ip, id);
                        // Its next sending, a repeat, tries the same row again.
                        if (*alive)
                            FUnstoredAlarm = alarm;
                    },
                    WardrunJournalEntry(*alarm));
    // Now, so that the answer goes out with this command.
    FlushStored();
}

namespace {

// The alarm tip's title from the devices as the console last read them.
QString CachedAlarmTipTitle(const QString &ip, const ByteString &addr)
{
    const TWardrunProjectDevices &devices = WardrunProjectDevices();
    std::unique_ptr<TDeviceItem> dev = devices.Find(ip, addr);
    std::unique_ptr<TDeviceItem> parent =
        dev && !dev->FParentID.isEmpty() ? devices.FindByID(dev->FParentID) : nullptr;
    return AlarmTipTitleOf(dev.get(), parent.get(), ip, addr);
}

}  // namespace

bool TWardrunEventPump::AlarmStoredAlready(const QString &ip, const QString &addrText, uint16_t id)
{
    // Only the database knows what was stored before the repeat window;
    // while it cannot say, a resend counts as new (the window and the
    // command filter catch the quick ones).
    try {
        return Wardrun_BizObject().AlarmStored(ip, addrText, id,
                                               QDateTime::currentDateTime().addSecs(-kResendWindowSecs));
    } catch (const std::exception &e) {
        qCDebug(lcWardrun) << "resend check of an alarm from" << ip << "not made:" << e.what();
        return false;
    }
}

void TWardrunEventPump::AlarmTipAndRing(const TAlarmItem &alarm)
{
    QString title;
    try {
        TDM_BizObject dm(&MyApp().MainDB);
        title = AlarmTipTitle(dm, alarm.FIP, alarm.UnifyAddr());
    } catch (const std::exception &e) {
        // The tip shows all the same, named from the devices as last read.
        qCDebug(lcWardrun) << "alarm tip named without the database:" << e.what();
        title = CachedAlarmTipTitle(alarm.FIP, alarm.UnifyAddr());
    }
    if (ShowAlarmTip(title, alarm.FAlarmDesc, alarm.FAlarmID))
        FView.OnAlarmTipShown(alarm.FAlarmID);
    if (WardrunCallManager().MainCallItem()->State() == acsNone)
        RingAlarm(alarm);
}

void TWardrunEventPump::DoServiceRequest(TUDPCmd &cmd)
{
    auto *p = Payload<TParse_Wardrun_FDEvent_R>(cmd);
    const ByteString addr = p ? p->FDevAddr : ByteString();
    const QString ip = cmd.FFromIP;
    const uint16_t id = cmd.FCmdID;
    auto reply = [ip, addr, id, key = PushedKey(cmd)] {
        WardrunCmdSender().PostReplyFDEvent(ip, addr, id, key);
    };
    if (!p || cmd.ParseFailed()) {
        reply();
        return;
    }
    auto alarm = std::make_unique<TAlarmItem>();
    alarm->FAlarmCode = p->FEventCode;
    alarm->FAlarmType = ServiceRequestText(p->FEventCode);
    alarm->FAlarmDesc = alarm->FAlarmType;
    alarm->FIsAlarm = false;
    alarm->FTip = true;
    AcceptAlarm(cmd, addr, std::move(alarm), reply);
}

void TWardrunEventPump::DoCardPassEvent(TUDPCmd &cmd)
{
    auto *p = dynamic_cast<TParse_Event_CardPass_R *>(cmd.FParse.get());
    if (!p || cmd.ParseFailed()) {
        TDWCmdSender(&UDPCmdTransfer(), nullptr)
            .PostCardPassReply(cmd.FFromIP, p ? p->FDevAddr : ByteString(), cmd.FCmdID);
        return;
    }
    // A repeat of a pass stored lately: its answer again, from memory.
    if (UDPCmdTransfer().RepostAnswer(cmd))
        return;
    TDW_BizObject dw(&MyApp().MainDB);
    const QString ip = cmd.FFromIP;
    const uint16_t id = cmd.FCmdID;
    auto forget = [ip, id] { WardrunCommandFilter().Forget(ip, id); };
    // Nothing is shown in the console; a device of the project that is no
    // registered controller is answered all the same.
    WithStoreBatch([&](TDbStoreBatch &batch) {
        TDWCmdSender(&UDPCmdTransfer(), &dw).ProcessCardPassEvent(cmd, batch, forget, nullptr, true);
    });
}

void TWardrunEventPump::DoMessageReport(TUDPCmd &cmd)
{
    auto *p = Payload<TParse_Event_Message_R>(cmd);
    WardrunCmdSender().ReplyMessageEvent(cmd.FFromIP, p ? p->FDevAddr : ByteString(), cmd.FCmdID);
    if (!p || cmd.ParseFailed())
        return;
    const bool delivered = p->FReplyCode == WR_Result_Succ;
    Wardrun_BizObject().SetMessageReturn(cmd.FFromIP, cmd.FCmdID, delivered);
    ShowWardrunTip(delivered ? APP_Wardrun_Tip_MessageTransSucc : APP_Wardrun_Tip_MessageTransFail, kTipMs);
    FView.MessageReported();
}

void TWardrunEventPump::RingAlarm(const TAlarmItem &alarm)
{
    const TWardrunSettings &s = WardrunSettings();
    if (!HandsetReady() || !s.UseHS || !s.HSRingForAlarm)
        return;
    HSCmdSender().StartRing(uint8_t(s.HSAlarmRingIndex), uint8_t(s.HSAlarmRingVolume));
    FInRingAlarm = true;
    FLastRingAlarmID = alarm.FAlarmID;
}

void TWardrunEventPump::StopRingAlarm()
{
    const TWardrunSettings &s = WardrunSettings();
    if (HandsetReady() && s.UseHS && s.HSRingForAlarm)
        HSCmdSender().StopRing();
    FInRingAlarm = false;
}
