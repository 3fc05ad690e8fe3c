#pragma once
// The console's event pump: what the devices push and the handset reports,
// taken every 20 ms and handed to the call windows, the tiles and the
// alarm, message and trace handlers; the alarms, service requests and card
// passes stored and answered. A plain class: what shows things is its view
// (the main window; tests put a stand-in there), so the pump runs without a
// window.

#include "dbjournal.h"
#include "droptrace.h"
#include "dweventpump.h"
#include "wardrunrecords.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TDbStoreBatch;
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
    // A message report came in (its tip is shown already).
    virtual void MessageReported() = 0;
    // The console is closing.
    virtual bool Closing() const = 0;
};

class TWardrunEventPump {
public:
    explicit TWardrunEventPump(IWardrunPumpView &view);
    ~TWardrunEventPump();
    TWardrunEventPump(const TWardrunEventPump &) = delete;
    TWardrunEventPump &operator=(const TWardrunEventPump &) = delete;

    // One tick of the 20 ms timer.
    void Tick();
    void DoProcUDPCmd(TUDPCmd &cmd);
    void DoProcHSCmd(const THSBaseCmd &cmd);
    // The handset the keys come from (null: none).
    void SetHandset(TPCHSCommThread *handset) { FHandset = handset; }
    bool HandsetReady() const;

    // Stores within the tick's transaction (a transaction of its own
    // outside a tick) and runs answer after the commit, failed instead;
    // while the database cannot take it, journal goes to the event journal
    // and answer runs once that is on the disk.
    void StoreThenAnswer(std::function<void()> store, std::function<void()> answer,
                         std::function<void(const QString &)> failed, TDbJournalEntry journal);
    void RingAlarm(const TAlarmItem &alarm);
    void StopRingAlarm();
    // Reports are taken only from a device of the device table, an access
    // controller of the access tables, or a PC or guard-unit address (last
    // octet 241 and up) of the system.
    bool IsProjectSender(const QString &ip) const;
    bool InRingAlarm() const { return FInRingAlarm; }
    const TAlarmItem *LastAlarm() const { return FLastAlarm.get(); }

private:
    void DoAlarm(TUDPCmd &cmd);
    void DoServiceRequest(TUDPCmd &cmd);
    void DoCardPassEvent(TUDPCmd &cmd);
    void DoMessageReport(TUDPCmd &cmd);
    // An alarm or service request with its kind filled in: answered, stored
    // and shown once, or only answered again when it repeats or was stored.
    void AcceptAlarm(const TUDPCmd &cmd, const ByteString &addr, std::unique_ptr<TAlarmItem> alarm,
                     const std::function<void()> &reply);
    // Stores (or journals) an alarm that is shown, and answers it then.
    void StoreAlarm(const std::shared_ptr<TAlarmItem> &alarm, const std::function<void()> &reply);
    // Whether the database holds this alarm already (a resend); false when
    // it cannot say.
    bool AlarmStoredAlready(const QString &ip, const QString &addrText, uint16_t id);
    // Commits the tick's stores so far and sends their answers.
    void FlushStored();
    // use with the tick's batch, or outside a tick with one of its own.
    void WithStoreBatch(const std::function<void(TDbStoreBatch &)> &use);
    // The popup of an accepted alarm or service request, and the ring when idle.
    void AlarmTipAndRing(const TAlarmItem &alarm);

    IWardrunPumpView &FView;
    TPCHSCommThread *FHandset = nullptr;
    TDbStoreBatch *FStoreBatch = nullptr;  // the running tick's, if any
    TPumpBudget FPumpBudget;               // the event tick's share for the drain
    std::unique_ptr<TAlarmItem> FLastAlarm;
    // The alarm shown but neither stored nor journaled (its repeats store it).
    std::shared_ptr<TAlarmItem> FUnstoredAlarm;
    bool FInRingAlarm = false;
    QString FLastRingAlarmID;
    // Call links from strangers: a few lines a second for each sender.
    TDropTrace FStrangerLinks{TDropTrace::kFewLines,
                              QStringLiteral("Call link from %1: %2 more dropped after the last line")};
    // A hook off waits for the end of the pump's tick to open its window.
    bool FHookOffPending = false;
    // What the calls queued after a tick run on: they go with the pump.
    QObject FLater;
    // Callbacks that outlive a tick (answers after a journal flush) ask it
    // whether the pump is still there.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
