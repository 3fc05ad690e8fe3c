#pragma once
// The console's event pump: what the devices push and the handset reports,
// taken every 20 ms and handed to the call windows, the tiles and the
// alarm, message and trace handlers; the alarms, service requests, card
// passes, message results and calls stored and answered. A plain class:
// what shows things is its view (the main window; tests put a stand-in
// there), so the pump runs without a window.
//
// The ticks never wait on the database: what is to be stored goes to the
// pump's store thread, which has a connection of its own and stores what
// the ticks hand it many events a transaction, answering each event after
// the commit, or after the event journal has it on the disk while the
// database cannot take it (TDbStoreThread, TDbStoreBatch). What the guard
// must see at once (a ringing call, an alarm's tip, sound and list row,
// the header counters) shows from memory when the event is taken, before
// it is stored. The transport holds the pushed events (WardrunHeldEvent):
// a sending of one queued, being stored or answered lately is known on
// receipt and costs the pump nothing.

#include "dbjournal.h"
#include "droptrace.h"
#include "dweventpump.h"
#include "wardrunrecords.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TMyADOConnection;
class THSBaseCmd;
class TPCHSCommThread;
class TUDPCmd;
class TWardrunCallItem;

// What the pump shows and hands on, all on the pump's (the GUI) thread.
class IWardrunPumpView {
public:
    virtual ~IWardrunPumpView() = default;
    // A call command from the main call's peer, for the call window; true
    // when it took it.
    virtual bool DispatchTalkEvent(TUDPCmd &cmd) = 0;
    // A call command for the monitor tile that watches its sender (or
    // forcedIP, the IP a forced unlink names); true when a tile took it.
    virtual bool DispatchTileEvent(TUDPCmd &cmd, const QString &forcedIP) = 0;
    // The call window exists and playback is paused, before a call rings.
    virtual void CallWindowNeeded() = 0;
    // A call rings at the idle console.
    virtual void DispatchInComing(TUDPCmd &cmd) = 0;
    virtual void DispatchTraceLine(const TUDPCmd &cmd) = 0;
    // A handset key during a call (the call window's).
    virtual void DispatchTalkHSEvent(const THSBaseCmd &cmd) = 0;
    // A handset key for the dial pad; false when no pad is open.
    virtual bool DispatchPadHSEvent(const THSBaseCmd &cmd) = 0;
    virtual bool PadOpen() const = 0;
    // Opens the dial pad as its button does.
    virtual void OpenInputForm() = 0;
    // The alarm view on this alarm (unviewed alarms), as the tip's click.
    virtual void ShowAlarm(const QString &alarmID) = 0;
    // An accepted alarm's list row and header counter.
    virtual void AddAlarm(std::unique_ptr<TAlarmItem> item) = 0;
    // A caller turned away while the console is in a call.
    virtual void RecordMissCall(TWardrunCallItem &item) = 0;
    // The alarm popup was shown for this alarm.
    virtual void OnAlarmTipShown(const QString &alarmID) = 0;
    virtual void ShowHandsetState(bool online) = 0;
    // A message report was stored or journaled (its tip showed as it came).
    virtual void MessageReported() = 0;
    // The console is closing.
    virtual bool Closing() const = 0;
};

// The pushed events the console's transport holds (TTransferSettings::
// HeldEvent): alarms, service requests, card passes and message reports.
bool WardrunHeldEvent(const TUDPCmd &cmd);

class TWardrunEventPump {
public:
    explicit TWardrunEventPump(IWardrunPumpView &view);
    ~TWardrunEventPump();
    TWardrunEventPump(const TWardrunEventPump &) = delete;
    TWardrunEventPump &operator=(const TWardrunEventPump &) = delete;

    // One tick of the 20 ms timer.
    void Tick();
    // Stores what was handed on and not yet stored, with the answers, then
    // ends the store thread (the window's close, a benchmark's count); a
    // later write starts it again.
    void StopStore();
    void DoProcUDPCmd(TUDPCmd &cmd);
    void DoProcHSCmd(const THSBaseCmd &cmd);
    // The handset the keys come from (null: none).
    void SetHandset(TPCHSCommThread *handset) { FHandset = handset; }
    bool HandsetReady() const;

    // store runs on the store thread with its connection, in a transaction
    // with others; answer runs there after the commit. While the database
    // cannot take it, journal goes to the event journal and answer runs
    // once that is on the disk. done runs on the pump's thread at a later
    // tick: stored (or journaled), or not.
    using TStoreFn = std::function<void(TMyADOConnection &)>;
    void StoreThenAnswer(TStoreFn store, std::function<void()> answer, std::function<void(bool stored)> done,
                         TDbJournalEntry journal, QString what);
    void RingAlarm(const TAlarmItem &alarm);
    void StopRingAlarm();
    // Calls and reports are taken only from a device of the device table
    // (guard units and consoles among them), an access controller of the
    // access tables, or a guard unit or console the project's record names
    // (the default guard unit, .254 of the project's segment, among them);
    // never from a broadcast or network address or the console's own.
    bool IsProjectSender(const QString &ip) const;
    // IsProjectSender without the database for a sender it found in the
    // project within the last kSenderMemoryMs: a flood of one device's
    // events costs the tick no read a report.
    bool ProjectSenderLately(const QString &ip);
    static constexpr uint32_t kSenderMemoryMs = 3000;
    bool InRingAlarm() const { return FInRingAlarm; }
    const TAlarmItem *LastAlarm() const { return FLastAlarm.get(); }

private:
    class TStore;
    struct TWrite;

    void DoAlarm(TUDPCmd &cmd);
    void DoServiceRequest(TUDPCmd &cmd);
    void DoCardPassEvent(TUDPCmd &cmd);
    void DoMessageReport(TUDPCmd &cmd);
    // An alarm or service request with its kind filled in: answered, stored
    // and shown once, or only answered again when it repeats or was stored.
    void AcceptAlarm(const TUDPCmd &cmd, const ByteString &addr, std::unique_ptr<TAlarmItem> alarm,
                     const std::function<void()> &reply);
    // Stores (or journals) an alarm that is shown, and answers it then; a
    // resend of one the database holds already is answered only.
    void StoreAlarm(const std::shared_ptr<TAlarmItem> &alarm, const std::function<void()> &reply,
                    const QByteArray &key);
    // What became of the writes handed on: their done callbacks, and the
    // store's failures in the log and the tip.
    void TakeResults();
    // The writes of this tick go to the store thread.
    void HandWrites();
    void AddWrite(TWrite w);
    // The popup of an accepted alarm or service request, and the ring when idle.
    void AlarmTipAndRing(const TAlarmItem &alarm);

    IWardrunPumpView &FView;
    TPCHSCommThread *FHandset = nullptr;
    std::unique_ptr<TAlarmItem> FLastAlarm;
    // The alarm shown but neither stored nor journaled (its repeats store it).
    std::shared_ptr<TAlarmItem> FUnstoredAlarm;
    bool FInRingAlarm = false;
    QString FLastRingAlarmID;
    // Call links and reports from strangers: a few lines a second for each
    // sender, the rest counted (and the counts written at the end).
    TDropTrace FStrangerLinks{TDropTrace::kFewLines,
                              QStringLiteral("Call link from %1: %2 more dropped after the last line")};
    TDropTrace FStrangerReports{
        TDropTrace::kFewLines,
        QStringLiteral("Report from %1: %2 more dropped after the last line (not a device of the project)")};
    // The senders IsProjectSender took lately, and when.
    QHash<QString, uint32_t> FSendersLately;
    // A hook off waits for the end of the pump's tick to open its window.
    bool FHookOffPending = false;
    // What the calls queued after a tick run on: they go with the pump.
    QObject FLater;
    // The writes taken by the running tick, handed on at its end.
    std::vector<TWrite> FWrites;
    bool FInTick = false;
    std::unique_ptr<TStore> FStore;  // started with the first write
};
