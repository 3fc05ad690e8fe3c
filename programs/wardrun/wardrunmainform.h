#pragma once
// The console's main window: header with the page buttons, the monitor page
// (left column of list panels, 12 monitor tiles, their buttons), the record
// page (12 playback tiles, the play bar and its buttons) and the capture
// page; the start-up at the first activation and the orderly shutdown.

#include "dbjournal.h"
#include "droptrace.h"
#include "mylist.h"
#include "dweventpump.h"
#include "skinnedforms.h"
#include "wardruneventlog.h"
#include "wardrunrecords.h"
#include "wardrunchannelmedia.h"
#include "wardruntiles.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDbStoreBatch;
class QComboBox;
class QLabel;
class QSlider;
class QLineEdit;
class QLockFile;
class QTimer;
class QToolButton;
class TAppOption;
class TAlarmViewForm;
class TDeviceItem;
class TDeviceNameList;
class THSBaseCmd;
class TMyImageList;
class TMyImagePanel;
class TMyImagePanelItem;
class TMyList;
class TMyListItem;
class TUDPCmd;
class TWardrunCallItem;
class TMyCaptionPanel;
class TMyPlayControlBar;
class TMyThinScrollbar;
class TPCHSCommThread;
class TWardrunInputKBForm;
class TWardrunMessageForm;
class TWardrunTalkForm;
class TWardrunTraceForm;

// What the start-up reports besides its boxes (tests read it).
struct TWardrunStartState {
    bool InstanceRefused = false;
    bool PortsTaken = false;
    bool MediaStarted = false;
    bool TransportStarted = false;
    bool LocalIPOk = false;
};

// A device record shown in a device list; the window keeps it (FGLRows...).
struct TMonitorDevItem {
    std::unique_ptr<TDeviceItem> FDevItem;
    bool FConnected = false;
    TWardrunMonitorFrame *FVideoFrame = nullptr;
    explicit TMonitorDevItem(std::unique_ptr<TDeviceItem> dev);
    ~TMonitorDevItem();
};

class TWardrunMainForm : public TBaseBlackForm, public IWardrunEventSink {
    Q_OBJECT

public:
    explicit TWardrunMainForm(QWidget *owner = nullptr);
    ~TWardrunMainForm() override;
    void ApplyLanguage() override;
    void FormResize() override;
    // The header's buttons and labels (user, handset, the two counters,
    // the project), placed again whenever one of their texts changes.
    void LayoutHeaderLabels();
    // The project and this PC, as the header's project label shows them
    // (shortened where the page buttons leave less room).
    void SetProjectLabel(const QString &text);

    // The start-up; run once by the first activation (also callable by
    // tests before the window is shown). The steps that need no window are
    // the console's start-up functions (wardrunstartup.h); this runs them
    // in order between its own and shows what they report.
    void StartWork();
    const TWardrunStartState &StartState() const { return FStart; }
    bool Logined() const { return FLogined; }

    void CreateChannels();
    void FreeChannels();
    void CloseAllChannels();
    void ResetVideoType();
    void ImgBtn_SettingClick();
    void UpdateMonitorButton();
    void UpdateRecordButton();
    void ShowPage(int index);  // 0 monitor, 1 record, 2 capture
    int PageIndex() const;
    void SetFullScreenPage(bool on);

    // Whether a call is in progress (the talk window's call); a language or
    // video-type change waits for its end.
    std::function<bool()> CallInProgress;

    TTilePane *MonitorPane() const { return FMonitorPane; }
    TTilePane *RecordPane() const { return FRecordPane; }
    TAppOption *Options() const { return FOptions.get(); }
    TPCHSCommThread *Handset() const { return FHandset.get(); }
    void StartHandset();
    void StopHandset();
    // The handset's serial device instead of the numbered port of the
    // settings (an adapter's path); empty for the numbered port.
    QString HandsetDevicePath;

    // Header
    QToolButton *ImgBtn_Monitor = nullptr, *ImgBtn_Record = nullptr, *ImgBtn_Capture = nullptr;
    QToolButton *ImgBtn_Setting = nullptr, *ImgBtn_Help = nullptr;
    QLabel *Label_ID = nullptr, *Label_UserID = nullptr;
    // Pages
    QFrame *Panel_Monitor = nullptr, *Panel_Record = nullptr, *Panel_Capture = nullptr;
    QList<TMyCaptionPanel *> LeftPanels;  // the seven list panels
    TMyThinScrollbar *MonitorLeftScrollbar = nullptr;
    // Monitor buttons
    QToolButton *ImgBtn_CloseMonitor = nullptr, *ImgBtn_CapMonitor = nullptr, *ImgBtn_RecordMonitor = nullptr,
                *ImgBtn_UnLock1 = nullptr, *ImgBtn_UnLock2 = nullptr, *ImgBtn_InputKB = nullptr,
                *ImgBtn_Message = nullptr, *ImgBtn_Trace = nullptr, *ImgBtn_MonFullScreen = nullptr;
    // Playback buttons
    QList<QToolButton *>
        RecordPosButtons;  // First, Prior 10s, Prior 5s, Pause, Play, Next 5s, Next 10s, Last
    QToolButton *ImgBtn_RecordCap = nullptr, *ImgBtn_RecordClose = nullptr, *ImgBtn_AudioUp = nullptr,
                *ImgBtn_AudioDown = nullptr, *ImgBtn_MicUp = nullptr, *ImgBtn_MicDown = nullptr,
                *ImgBtn_RecFullScreen = nullptr;
    TMyPlayControlBar *RecordPlayBar = nullptr;

    // ---- event pump (wardrunmainevents.cpp)
    void EventCheckTimerTimer();
    void DoProcUDPCmd(TUDPCmd &cmd);
    void DoProcHSCmd(const THSBaseCmd &cmd);
    void DoAlarm(TUDPCmd &cmd);
    void DoServiceRequest(TUDPCmd &cmd);
    void DoCardPassEvent(TUDPCmd &cmd);
    void DoMessageReport(TUDPCmd &cmd);
    // An alarm or service request with its kind filled in: answered, stored
    // and shown once, or only answered again when it repeats or was stored.
    void AcceptAlarm(const TUDPCmd &cmd, const ByteString &addr, std::unique_ptr<TAlarmItem> alarm,
                     const std::function<void()> &reply);
    // Stores within the tick's transaction (a transaction of its own
    // outside a tick) and runs answer after the commit, failed instead;
    // while the database cannot take it, journal goes to the event journal
    // and answer runs once that is on the disk.
    void StoreThenAnswer(std::function<void()> store, std::function<void()> answer,
                         std::function<void(const QString &)> failed, TDbJournalEntry journal);
    // Stores (or journals) an alarm that is shown, and answers it then.
    void StoreAlarm(const std::shared_ptr<TAlarmItem> &alarm, const std::function<void()> &reply);
    // Whether the database holds this alarm already (a resend); false when
    // it cannot say.
    bool AlarmStoredAlready(const QString &ip, const QString &addrText, uint16_t id);
    // Commits the tick's stores so far and sends their answers.
    void FlushStored();
    // use with the tick's batch, or outside a tick with one of its own.
    void WithStoreBatch(const std::function<void(TDbStoreBatch &)> &use);
    void RingAlarm(const TAlarmItem &alarm);
    void StopRingAlarm();
    void ShowAlarm(const QString &alarmID);
    void ShowAlarm2(const QString &alarmID);
    void TipTimerTimer();
    // Reports are taken only from a device of the device table, an access
    // controller of the access tables, or a PC or guard-unit address (last
    // octet 241 and up) of the system.
    bool IsProjectSender(const QString &ip) const;
    bool InRingAlarm() const { return FInRingAlarm; }
    const TAlarmItem *LastAlarm() const { return FLastAlarm.get(); }

    // ---- lists and records (wardrunlists.cpp)
    void AddEvent(std::unique_ptr<TEventItem> event) override;
    void AddCallList(std::unique_ptr<TCallListItem> item);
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
    void CallDevice(const TDeviceItem &dev, TMyListItem *entry);
    bool IsBusyIP(const QString &ip) const;
    void OnCallItemStateChange(TWardrunCallItem *item);
    void UpdateCallState(const QString &ip, const ByteString &devAddr, int callState);
    void UpdateDSMonState(const QString &ip, const ByteString &devAddr, int callState);
    TMyListItem *FindDeviceEntry(const QString &ip, const ByteString &devAddr) const;
    void OpenRecordFilter(bool capture);
    int AlarmCount() const { return FAlarmCount; }
    int MissIncomingCount() const { return FMissIncomingCount; }
    const TRecordFilter &RecordFilter() const { return FRecordFilter; }

    TMyList *MonitorGLList = nullptr, *MonitorDSList = nullptr, *MonitorIMList = nullptr,
            *MonitorCameraList = nullptr, *MonitorCallList = nullptr, *MonitorAlarmList = nullptr,
            *MonitorEventList = nullptr, *MyList_Record = nullptr, *MyList_Cap = nullptr;
    // The records behind the lists' rows: the lists only point at them.
    TMyListRecords<TMonitorDevItem> FGLRows, FDSRows, FIMRows, FCameraRows;
    TMyListRecords<TCallListItem> FCallRows;
    TMyListRecords<TAlarmItem> FAlarmRows;
    TMyListRecords<TEventItem> FEventRows;
    TMyListRecords<TRecordItem> FRecordRows, FCapRows;
    QLabel *Label_UnviewAlarmCount = nullptr, *Label_MissIncommingCount = nullptr, *Label_MyName = nullptr,
           *Label_HSStatu = nullptr;
    QComboBox *CB_BuildingList = nullptr;
    QLineEdit *Edit_DSSearch = nullptr, *Edit_IMSearch = nullptr;
    // All, outgoing, incoming, missed; all, alarms, events, unviewed; all,
    // audio, video, talk.
    QList<QToolButton *> CallListButtons, AlarmListButtons, RecordListButtons;
    QToolButton *Btn_RecordFilter = nullptr, *Btn_CapFilter = nullptr;
    // The splitter under each caption panel, shown while it is expanded.
    QList<QWidget *> LeftSplitters;
    // The snapshots as pictures (capture page), sharing the snapshot list's
    // records, and the picture size slider (0..20).
    TMyImagePanel *CapViewPanel = nullptr;
    QSlider *Slider_CapSize = nullptr;
    void SetCapViewSize(int position);
    // A double-click on a recording: the tile that holds it, else a free
    // playback tile opens it.
    void OpenRecordEntry(TMyListItem *entry);
    // The monitor icon of a door-station or camera entry: ends the tile's
    // watch of the device, or starts one in the selected or first free tile.
    void MonitorEntryClick(TMyListItem *entry);
    TWardrunMonitorFrame *MonitorTileOf(const QString &ip, const ByteString &devAddr) const;
    // Watches the device in the selected tile when it is idle, else in the
    // first free one; false without a free tile.
    bool StartMonitorIn(const TDeviceItem &dev);
    // Ends every monitoring (the "Close Monitor" button).
    void CloseAllMonitors();

    // ---- online state of the device lists (wardrunonline.cpp)
    // Guard units and PCs, door stations, indoor monitors, cameras.
    QToolButton *Btn_RefreshGL = nullptr, *Btn_RefreshDS = nullptr, *Btn_RefreshIM = nullptr,
                *Btn_RefreshCamera = nullptr;
    // The "Search..." label of each device panel, shown while it refreshes.
    QList<QLabel *> SearchLabels;
    // 1 online, 2 offline, 3 the IP answers but the device does not; stored
    // in the device table and shown as the entry's image.
    void RefreshOnlineState(TMyList *list);

    // ---- aging test of door stations and cameras (wardrunaging.cpp)
    // The hidden toggle that starts and ends it, and its 1 s cycle timer.
    QToolButton *Btn_AgingTest = nullptr;
    QTimer *AgingTimer = nullptr;
    void Btn_AgingTestClick();
    void AgingTimerTimer();
    bool AgingRunning() const { return FAgingRunning; }
    bool AgingPaused() const { return FAgingPause; }
    // Copies of the devices under test: a list reload frees its entries.
    const std::vector<std::unique_ptr<TDeviceItem>> &AgingList() const { return FAgingList; }
    // Monitoring time, pause and the wait after each started device.
    int AgingRunMs = 55000, AgingPauseMs = 5000, AgingStartWaitMs = 1000;

signals:
    // The alarm popup was shown for this alarm.
    void AlarmTipShown(const QString &alarmID);

protected:
    // Where the pump hands its commands on (tests count them).
    virtual bool DispatchTalkEvent(TUDPCmd &cmd);
    virtual bool DispatchTileEvent(TWardrunMonitorFrame &tile, TUDPCmd &cmd);
    virtual void DispatchInComing(TUDPCmd &cmd);
    virtual void DispatchTraceLine(const TUDPCmd &cmd);
    virtual void DispatchTalkHSEvent(const THSBaseCmd &cmd);
    // Runs the alarm view; its modal result.
    virtual int ExecAlarmView(TAlarmViewForm &view, const QString &alarmID, bool unviewedOnly);
    // Opens the dial pad as its button does.
    virtual void OpenInputForm();

    // The page in front fills the screen in full screen.
    QWidget *FullScreenContent() const override;
    void showEvent(QShowEvent *) override;
    void closeEvent(QCloseEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TPageParts {
        QFrame *Page = nullptr;
        QFrame *Left = nullptr;
        QFrame *LeftBar = nullptr;  // with the show/hide button
        QToolButton *LeftToggle = nullptr;
        QFrame *Video = nullptr;  // panel holding the area
        QWidget *Area = nullptr;
        QFrame *Bottom = nullptr;  // control bar
        QFrame *BottomBar = nullptr;
        QToolButton *BottomToggle = nullptr;
        QWidget *Controls = nullptr;  // centred in Bottom
    };
    TPageParts BuildPage(const QString &name, bool withPane);
    void LayoutPage(TPageParts &p);
    void LayoutLeftColumn();
    void PanelExpanded(TMyCaptionPanel *panel);
    bool CheckLocalIP();
    // Watches the devices of the settings' default monitors, each in its tile.
    void StartDefaultMonitors();
    bool FormCloseQuery();
    QToolButton *ToolButton(QWidget *parent, const QString &glyph);

    TWardrunStartState FStart;
    TDbStoreBatch *FStoreBatch = nullptr;  // the running tick's, if any
    TPumpBudget FPumpBudget;               // the event tick's share for the drain
    bool FFirstActive = true;
    bool FLogined = false;
    bool FCloseing = false;
    bool FStartFailed = false;
    bool FCloseAccepted = false;
    bool FMediaStarted = false;
    TPageParts FPages[3];
    // The control bar, left panel and their edge bars that were shown when
    // full screen began.
    QList<QWidget *> FPartsShownBeforeFullScreen;
    QWidget *FLeftContent = nullptr;  // moves inside the monitor page's left panel
    TTilePane *FMonitorPane = nullptr;
    TTilePane *FRecordPane = nullptr;
    QTimer *FEventTimer = nullptr;
    std::unique_ptr<QLockFile> FInstanceLock;
    std::unique_ptr<TAppOption> FOptions;
    std::unique_ptr<TPCHSCommThread> FHandset;

    // Event pump state.
    QTimer *FTipTimer = nullptr;
    std::unique_ptr<TAlarmItem> FLastAlarm;
    // The alarm shown but neither stored nor journaled (its repeats store it).
    std::shared_ptr<TAlarmItem> FUnstoredAlarm;
    int FAlarmCount = 0;
    bool FTipAlarm = false;
    int FMissIncomingCount = 0;
    bool FTipMissIncoming = false;
    bool FInRingAlarm = false;
    QString FLastRingAlarmID;
    // Call links from strangers: a few lines a second for each sender.
    TDropTrace FStrangerLinks{TDropTrace::kFewLines,
                              QStringLiteral("Call link from %1: %2 more dropped after the last line")};
    // A hook off waits for the end of the pump's tick to open its window.
    bool FHookOffPending = false;
    // The handset state shown (none before the first tick) and its two
    // pictures: online, offline.
    std::optional<bool> FHSOnlineShown;
    QString FProjectLabel;
    TMyImageList *FHSIcons = nullptr;
    void ShowHandsetState(bool online);
    // The popup of an accepted alarm or service request, and the ring when idle.
    void AlarmTipAndRing(const TAlarmItem &alarm);
    TRecordFilter FRecordFilter, FCapFilter;
    bool FSyncingCaps = false;

    // Aging test state.
    std::vector<std::unique_ptr<TDeviceItem>> FAgingList;
    bool FAgingRunning = false;
    bool FAgingPause = false;
    bool FAgingInStep = false;
    uint32_t FLastAgingTick = 0;
    void StartAgingTest();
    void StopAgingTest();
    // Starts watching each listed device in the first free tile; false when
    // the test ended meanwhile.
    bool RestartAgingMonitors();
    void BuildAgingTest();
    void BuildOnlineRefresh();
    void ClearCaps();
    void TrimCaps();
    void SyncCapSelection(bool fromList);

    void BuildLists();
    void FreeLists();
    void RunAlarmView(const QString &alarmID, bool unviewedOnly);
    void LayoutListPanels();
    void TalkFormNeeded();
    void PausePlayback();
    void AlarmEntryText(TMyListItem &entry, const TAlarmItem &alarm);
    // Refills a device list; the icons show the calls and watches that run.
    void FillDeviceList(TMyListRecords<TMonitorDevItem> &rows, TDeviceNameList devices);
    template <class T>
    void InsertOwned(TMyListRecords<T> &rows, std::unique_ptr<T> obj, const QString &title,
                     const QString &text, int image, const QColor &color, int limit);

public:
    // The call window, created on the first call and kept until the window
    // goes or the video type changes; the dial pad and the message window
    // exist only while shown; the trace window from its first use on.
    TWardrunTalkForm *FTalkForm = nullptr;
    TWardrunInputKBForm *FInputForm = nullptr;
    TWardrunMessageForm *FMsgForm = nullptr;
    TWardrunTraceForm *FTraceForm = nullptr;
};
