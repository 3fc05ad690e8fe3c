// Each command in arrival order within the tick's budget; alarms and
// service requests shown at once and answered once stored or journaled,
// as message reports are once their message is marked; card passes of one
// tick stored in one transaction.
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
#include "dbstorethread.h"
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

#include <QTimer>

#include <mutex>
#include <optional>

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

// A call link or report from a stranger, a few lines a second for each
// sender (trace counts the rest): a flood of them (a line for each) would
// push the log's earlier lines out.
void TraceStranger(TDropTrace &trace, const QString &from,
                   const std::function<QString(const QString &)> &text)
{
    trace.Tell(from, text, [](const QString &line) { qCWarning(lcWardrun).noquote() << line; });
}

// A pushed event neither stored nor journaled goes unanswered; its device's
// next sending is taken as new, past the duplicate filter and the
// transport's hold.
void TakeNextSending(const QString &ip, uint16_t id, const QByteArray &key)
{
    WardrunCommandFilter().Forget(ip, id);
    UDPCmdTransfer().ReleaseHeld(key);
}

}  // namespace

bool WardrunHeldEvent(const TUDPCmd &cmd)
{
    return cmd.FCmdCode == WR_EventCode &&
           (cmd.FSubCode == WR_Sub_Alarm || cmd.FSubCode == WR_Sub_ServiceRequest ||
            cmd.FSubCode == DW_Sub_CardPassEvent || cmd.FSubCode == WR_Sub_MessageReport);
}

// One write the ticks hand on: a card pass (stored with the batch's others
// in one statement), or an event of the console's own.
struct TWardrunEventPump::TWrite {
    std::optional<TPumpPass> Pass;
    TStoreFn Store;
    std::function<void()> Answer;  // the store thread's, after the commit
    std::optional<TDbJournalEntry> Journal;
    std::function<void(bool stored)> Done;  // the pump's thread's, at a later tick
    QString What;                           // for the log when it is not stored
    bool Failed = false;
};

// The store thread and what it does with the writes the ticks hand it.
class TWardrunEventPump::TStore : public TDbStoreThread<TWrite> {
public:
    explicit TStore(const TDbConnectInfo &info)
        : TDbStoreThread(info, TDbJournal::Program(),
                         [this](TMyADOConnection &conn, const QString &away, std::vector<TWrite> &writes) {
                             StoreBatch(conn, away, writes);
                         })
    {}
    ~TStore() { Finish(); }

private:
    void StoreBatch(TMyADOConnection &conn, const QString &away, std::vector<TWrite> &writes) noexcept;
};

void TWardrunEventPump::TStore::StoreBatch(TMyADOConnection &conn, const QString &away,
                                           std::vector<TWrite> &writes) noexcept
{
    std::vector<TPumpPass> passes;
    std::vector<size_t> passAt;  // each pass's write
    try {
        TDbStoreBatch batch(
            conn, [this](const QString &why) { Error(why); }, &TDbJournal::Program());
        if (!away.isEmpty())
            batch.Outage(away);
        for (size_t i = 0; i < writes.size(); ++i) {
            TWrite &w = writes[i];
            if (w.Pass) {
                passes.push_back(*w.Pass);
                passAt.push_back(i);
                continue;
            }
            batch.Add([&conn, &w] { w.Store(conn); }, w.Answer,
                      [&w](const QString &why) {
                          qCWarning(lcWardrun).noquote() << w.What << "not stored:" << why;
                          w.Failed = true;
                      },
                      w.Journal);
        }
        // Nothing is shown for a pass; a device of the project that is no
        // registered controller is answered all the same.
        TDWCmdSender sender(&UDPCmdTransfer(), nullptr);
        AddPumpPasses(batch, conn, passes, sender, true, [this](const QString &why) { Error(why); });
        batch.Flush();
    } catch (...) {
        Error(DbErrorText(std::current_exception()));
        for (TWrite &w : writes)
            w.Failed = true;
    }
    for (size_t i = 0; i < passes.size(); ++i)
        writes[passAt[i]].Failed = writes[passAt[i]].Failed || passes[i].Failed;
}

TWardrunEventPump::TWardrunEventPump(IWardrunPumpView &view) : FView(view) {}

TWardrunEventPump::~TWardrunEventPump()
{
    StopStore();
    // What the strangers sent since their last lines.
    for (TDropTrace *trace : {&FStrangerLinks, &FStrangerReports})
        for (const QString &line : trace->Flush())
            qCWarning(lcWardrun).noquote() << line;
}

bool TWardrunEventPump::HandsetReady() const
{
    return FHandset && FHandset->GetConnected() && FHandset->DeviceLinked();
}

void TWardrunEventPump::Tick()
{
    // The drain does no database work that waits: the stores go to the
    // store thread, the answers are posted; the budget bounds the tick.
    if (TMyApplication::Instance()) {
        // The store moves what the journal holds into the database even
        // before the first event comes.
        if (!FStore && MyApp().MainDB.Connected())
            FStore = std::make_unique<TStore>(MyApp().MainDB.ConnectInfo());
        TakeResults();
        FInTick = true;
        DrainCmds(UDPCmdTransfer(), kEventTickBudgetMs,
                  [&](TUDPCmd &cmd) { Guarded("Device command", [&] { DoProcUDPCmd(cmd); }); });
        FInTick = false;
        HandWrites();
    }
    if (FHandset) {
        if (HandsetReady())
            if (std::unique_ptr<THSBaseCmd> hs = FHandset->PickCmd())
                Guarded("Handset event", [&] { DoProcHSCmd(*hs); });
        FView.ShowHandsetState(HandsetReady());
    }
}

void TWardrunEventPump::HandWrites()
{
    if (FWrites.empty())
        return;
    if (!FStore) {
        if (!TMyApplication::Instance())
            return;
        FStore = std::make_unique<TStore>(MyApp().MainDB.ConnectInfo());
    }
    FStore->Hand(FWrites);
}

void TWardrunEventPump::TakeResults()
{
    if (!FStore)
        return;
    std::vector<TWrite> done;
    QStringList errors;
    FStore->Take(done, errors);
    for (TWrite &w : done)
        if (w.Done)
            Guarded("Stored event", [&] { w.Done(!w.Failed); });
    for (const QString &e : errors)
        ReportStoreFailure(e);
}

void TWardrunEventPump::StopStore()
{
    HandWrites();
    if (!FStore)
        return;
    FStore->Finish();
    TakeResults();
    FStore.reset();
}

void TWardrunEventPump::StoreThenAnswer(TStoreFn store, std::function<void()> answer,
                                        std::function<void(bool stored)> done, TDbJournalEntry journal,
                                        QString what)
{
    TWrite w;
    w.Store = std::move(store);
    w.Answer = std::move(answer);
    w.Done = std::move(done);
    w.Journal = std::move(journal);
    w.What = std::move(what);
    AddWrite(std::move(w));
}

void TWardrunEventPump::AddWrite(TWrite w)
{
    FWrites.push_back(std::move(w));
    // Outside a tick (a call's end, a test) it goes at once.
    if (!FInTick)
        HandWrites();
}

bool TWardrunEventPump::IsProjectSender(const QString &ip) const
{
    // Never a broadcast or network address, nor the console's own.
    const std::optional<uint32_t> addr = ParseIPv4(ip);
    if (!addr || (*addr & 0xFF) == 0 || (*addr & 0xFF) == 0xFF || ip == SysIP())
        return false;
    // Door stations, monitors, guard units and consoles are enabled rows of
    // the device table; access controllers, whose card passes come here
    // too, rows of their own table; the guard units and consoles the
    // project's record names, and the default guard unit. While the
    // database cannot say, as the console last read them.
    TMyADOConnection *db = TMyApplication::Instance() ? &MyApp().MainDB : nullptr;
    return WardrunProjectDevices().IsProjectIP(db, ip) || WardrunProjectDevices().IsNamedByProject(db, ip);
}

bool TWardrunEventPump::ProjectSenderLately(const QString &ip)
{
    const auto it = FSendersLately.constFind(ip);
    if (it != FSendersLately.constEnd() && GetTickDiff(*it) < kSenderMemoryMs)
        return true;
    if (!IsProjectSender(ip)) {
        FSendersLately.remove(ip);
        return false;
    }
    FSendersLately.insert(ip, GetTickCount32());
    return true;
}

void TWardrunEventPump::DoProcUDPCmd(TUDPCmd &cmd)
{
    if (!IsNewWardrunCommand(cmd.FFromIP, cmd.FCmdID))
        return;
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
            // devices, guard units and consoles: a stranger keeps the
            // transport's acknowledgement alone and never rings here.
            if (!ProjectSenderLately(from)) {
                TraceStranger(FStrangerLinks, from, [](const QString &sender) {
                    return QStringLiteral("Call link from %1 dropped: not a device of the project")
                        .arg(sender);
                });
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
    // Reports: only from the project's devices, guard units and consoles. One
    // whose answer is remembered came from one lately: no need to ask the
    // database again.
    if (!UDPCmdTransfer().AnswerRemembered(cmd) && !ProjectSenderLately(from)) {
        const QString kind = QString::number(cmd.FSubCode, 16);
        TraceStranger(FStrangerReports, from, [&kind](const QString &sender) {
            return QStringLiteral("Report %1 from %2 dropped: not a device of the project").arg(kind, sender);
        });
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
    // A repeat within the window: answered again, stored and shown once.
    // A resend answered lately is answered from the transport's memory
    // (mostly on receipt), without the database; one of an alarm stored
    // before that is stored once by the store thread.
    if (IsRepeat(FLastAlarm.get(), ip, addrText, alarm->FAlarmCode)) {
        // Shown already; answered once the first sending is safe.
        if (FUnstoredAlarm && FUnstoredAlarm->FAlarmID == FLastAlarm->FAlarmID)
            StoreAlarm(FUnstoredAlarm, reply, PushedKey(cmd));
        else
            reply();
        return;
    }
    if (UDPCmdTransfer().RepostAnswer(cmd))
        return;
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
    StoreAlarm(stored, reply, PushedKey(cmd));
}

void TWardrunEventPump::StoreAlarm(const std::shared_ptr<TAlarmItem> &alarm,
                                   const std::function<void()> &reply, const QByteArray &key)
{
    const QString ip = alarm->FIP;
    const uint16_t id = uint16_t(alarm->FCmdID);
    // Only the database knows what was stored before the transport's
    // memory: a resend of that is answered without a second row.
    StoreThenAnswer(
        [alarm](TMyADOConnection &db) {
            TWardrun_BizObject biz(&db);
            if (!biz.AlarmStored(alarm->FIP, alarm->FDevAddr, alarm->FCmdID,
                                 QDateTime::currentDateTime().addSecs(-kResendWindowSecs)))
                biz.SaveAlarm(*alarm);
        },
        reply,
        [this, alarm, ip, id, key](bool stored) {
            if (stored) {
                if (FUnstoredAlarm == alarm)
                    FUnstoredAlarm.reset();
                return;
            }
            TakeNextSending(ip, id, key);
            // Its next sending, a repeat, tries the same row again.
            FUnstoredAlarm = alarm;
        },
        WardrunJournalEntry(*alarm), QStringLiteral("alarm from %1 (id %2)").arg(ip).arg(id));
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
            .PostCardPassReply(cmd.FFromIP, p ? p->FDevAddr : ByteString(), cmd.FCmdID, PushedKey(cmd));
        return;
    }
    // A repeat of a pass stored lately: its answer again, from memory.
    if (UDPCmdTransfer().RepostAnswer(cmd))
        return;
    TWrite w;
    w.Pass = PumpPassOf(cmd);
    if (!w.Pass)
        return;
    w.Done = [ip = cmd.FFromIP, id = cmd.FCmdID, key = w.Pass->Key](bool stored) {
        if (!stored)
            TakeNextSending(ip, id, key);
    };
    AddWrite(std::move(w));
}

void TWardrunEventPump::DoMessageReport(TUDPCmd &cmd)
{
    auto *p = Payload<TParse_Event_Message_R>(cmd);
    const ByteString addr = p ? p->FDevAddr : ByteString();
    const QString ip = cmd.FFromIP;
    const uint16_t id = cmd.FCmdID;
    const QByteArray key = PushedKey(cmd);
    auto reply = [ip, addr, id, key] { WardrunCmdSender().PostReplyMessageEvent(ip, addr, id, key); };
    if (!p || cmd.ParseFailed()) {
        reply();
        return;
    }
    // A repeat of a report stored lately: its answer again, from memory.
    if (UDPCmdTransfer().RepostAnswer(cmd))
        return;
    const bool delivered = p->FReplyCode == WR_Result_Succ;
    // The tip shows at once; the answer waits for the mark, as an answered
    // device never sends its report again.
    ShowWardrunTip(delivered ? APP_Wardrun_Tip_MessageTransSucc : APP_Wardrun_Tip_MessageTransFail, kTipMs);
    StoreThenAnswer(
        [ip, id, delivered](TMyADOConnection &db) {
            TWardrun_BizObject(&db).StoreMessageReport(ip, id, delivered);
        },
        reply,
        [this, ip, id, key](bool stored) {
            if (!stored) {
                TakeNextSending(ip, id, key);
                return;
            }
            // The message window shows the row once it is marked.
            FView.MessageReported();
        },
        WardrunMessageReportEntry(ip, id, delivered),
        QStringLiteral("message report from %1 (id %2)").arg(ip).arg(id));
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
