#pragma once
// The records behind the main window's lists: devices, calls, alarms, call
// events, recordings and snapshots; their loading and what is added to
// them while the console runs (stored first where it is the console's to
// store); the header's counters of unviewed alarms and missed calls; the
// device icons that follow the calls and watches; and the online refresh
// of the device lists (wardrunlistsonline.cpp), which asks the devices and
// keeps what they say in the device records. The window owns the list
// widgets and wires them; this works on them.

#include "mylist.h"
#include "wardruneventlog.h"
#include "wardrunrecords.h"
#include "wardrunchannelmedia.h"

#include <QString>

#include <memory>

class TDeviceItem;
class TDeviceNameList;
class TMyListItem;
class TWardrunCallItem;
class TWardrunEventPump;
class TWardrunMainForm;
class TWardrunMonitorFrame;

// A device record shown in a device list.
struct TMonitorDevItem {
    std::unique_ptr<TDeviceItem> FDevItem;
    bool FConnected = false;
    TWardrunMonitorFrame *FVideoFrame = nullptr;
    explicit TMonitorDevItem(std::unique_ptr<TDeviceItem> dev);
    ~TMonitorDevItem();
};

// The device lists' state pictures: the call and monitor buttons.
enum TWardrunDeviceIcon : int {
    icCallBusy = 5,
    icCallIdle = 6,
    icMonOn = 7,
    icMonOff = 8,
};

class TWardrunLists : public IWardrunEventSink {
public:
    // pump: where calls are stored.
    TWardrunLists(TWardrunMainForm &window, TWardrunEventPump &pump);
    ~TWardrunLists() override;
    TWardrunLists(const TWardrunLists &) = delete;
    TWardrunLists &operator=(const TWardrunLists &) = delete;

    // The records go with the window's list widgets, once they are made.
    void AttachLists();
    // Every record, the gallery's first.
    void Free();

    void AddEvent(std::unique_ptr<TEventItem> event) override;
    void AddCallList(std::unique_ptr<TCallListItem> item);
    // An accepted alarm's row; one with a popup counts as unviewed.
    void AddAlarm(std::unique_ptr<TAlarmItem> item);
    void AddRecord(std::unique_ptr<TRecordItem> item);
    void AddCap(std::unique_ptr<TRecordItem> item);
    // A finished or missed call of the talk window or a busy-time caller.
    void RecordCall(TWardrunCallItem &item);
    void RecordMissCall(TWardrunCallItem &item);
    // Lists a call's row and stores it (or journals it) after the call has
    // ended on the devices.
    void StoreCall(std::unique_ptr<TCallListItem> c);
    // A recording ("AV", "Audio", "Video") or snapshot ("JPG") file.
    void SaveRecord(const QString &ip, const ByteString &devAddr, const QString &dispAddr,
                    const QDateTime &startTime, const QString &fileName, const QString &mediaType);
    void SaveCap(const QString &ip, const ByteString &devAddr, const QString &dispAddr,
                 const QDateTime &startTime, const QString &fileName, const QString &mediaType);
    // SaveRecord or SaveCap as the call window and the tiles hand them over.
    TWardrunMediaSaver MediaSaver(bool snapshot);

    // Every device list and the building choice (start-up); each search or
    // choice reloads only its own list.
    void LoadDeviceLists();
    void LoadGLList();
    void LoadDSList();
    // The indoor monitors of the chosen building with the search text.
    void LoadIMList();
    void LoadCameraList();
    // Every device list's entries named again by the "Show IP" setting.
    void RelabelDeviceLists();
    void LoadCallList(TCallListType type);
    void LoadAlarmList(TAlarmType type);
    // The newest events of every type (start-up).
    void LoadEventList();
    void LoadRecordList(const QString &type);
    void LoadCapList();
    void ReloadLists();
    // The recordings again, with the pressed recording button.
    void ReloadRecordList();
    // The filter dialog of the recordings or the snapshots; their list again.
    void OpenRecordFilter(bool capture);
    const TRecordFilter &RecordFilter() const { return FRecordFilter; }
    // The snapshot list and the gallery select the same record.
    void SyncCapSelection(bool fromList);

    TMyListItem *FindDeviceEntry(const QString &ip, const ByteString &devAddr) const;
    void OnCallItemStateChange(TWardrunCallItem *item);
    void UpdateCallState(const QString &ip, const ByteString &devAddr, int callState);
    void UpdateDSMonState(const QString &ip, const ByteString &devAddr, int callState);

    // 1 online, 2 offline, 3 the IP answers but the device does not; stored
    // in the device table and shown as the entry's image.
    void RefreshOnlineState(TMyList *list);

    // The header's counters; a blink shows each while it is set.
    int AlarmCount() const { return FAlarmCount; }
    int MissIncomingCount() const { return FMissIncomingCount; }
    bool TipAlarm() const { return FTipAlarm; }
    bool TipMissIncoming() const { return FTipMissIncoming; }
    void ClearAlarmCount();
    void ClearMissIncomingCount();

private:
    void ClearCaps();
    void TrimCaps();
    void AlarmEntryText(TMyListItem &entry, const TAlarmItem &alarm);
    // Refills a device list; the icons show the calls and watches that run.
    void FillDeviceList(TMyListRecords<TMonitorDevItem> &rows, TDeviceNameList devices);
    template <class T>
    void InsertOwned(TMyListRecords<T> &rows, std::unique_ptr<T> obj, const QString &title,
                     const QString &text, int image, const QColor &color, int limit);

    TWardrunMainForm &FWindow;
    TWardrunEventPump &FPump;
    // The records behind the lists' rows: the lists only point at them.
    TMyListRecords<TMonitorDevItem> FGLRows, FDSRows, FIMRows, FCameraRows;
    TMyListRecords<TCallListItem> FCallRows;
    TMyListRecords<TAlarmItem> FAlarmRows;
    TMyListRecords<TEventItem> FEventRows;
    TMyListRecords<TRecordItem> FRecordRows, FCapRows;
    TRecordFilter FRecordFilter, FCapFilter;
    bool FSyncingCaps = false;
    int FAlarmCount = 0;
    bool FTipAlarm = false;
    int FMissIncomingCount = 0;
    bool FTipMissIncoming = false;
};
