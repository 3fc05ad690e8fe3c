#pragma once
// The console's main window: header with the page buttons, the monitor page
// (left column of list panels, 12 monitor tiles, their buttons), the record
// page (12 playback tiles, the play bar and its buttons) and the capture
// page, and their wiring. It is the view of the event pump, works its lists
// through the lists' records, and has the start-up run at its first
// activation and the orderly shutdown at its close.

#include "mylist.h"
#include "skinnedforms.h"
#include "wardrunagingtest.h"
#include "wardruneventpump.h"
#include "wardrunlists.h"
#include "wardrunrecords.h"
#include "wardrunchannelmedia.h"
#include "wardrunstartup.h"
#include "wardruntiles.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

class TWardrunMainForm : public TBaseBlackForm, public IWardrunPumpView {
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

    TWardrunEventPump &Pump() { return *FPump; }
    TWardrunLists &Lists() { return *FLists; }
    TWardrunStartup &Startup() { return *FStartup; }
    TWardrunAgingTest &Aging() { return *FAging; }
    // The close was accepted: the window is on its way out.
    bool Closing() const override { return FCloseing; }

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

    // ---- the pump's view (wardrunmainview.cpp)
    bool DispatchTalkEvent(TUDPCmd &cmd) override;
    bool DispatchTileEvent(TUDPCmd &cmd, const QString &forcedIP) override;
    void CallWindowNeeded() override;
    void DispatchInComing(TUDPCmd &cmd) override;
    void DispatchTraceLine(const TUDPCmd &cmd) override;
    void DispatchTalkHSEvent(const THSBaseCmd &cmd) override;
    bool DispatchPadHSEvent(const THSBaseCmd &cmd) override;
    bool PadOpen() const override { return FInputForm != nullptr; }
    // Opens the dial pad as its button does.
    void OpenInputForm() override;
    void ShowAlarm(const QString &alarmID) override;
    void ShowAlarm2(const QString &alarmID);
    void AddAlarm(std::unique_ptr<TAlarmItem> item) override;
    void RecordMissCall(TWardrunCallItem &item) override;
    void OnAlarmTipShown(const QString &alarmID) override;
    void ShowHandsetState(bool online) override;
    void MessageReported() override;
    // The header counters' blink.
    void TipTimerTimer();

    // ---- the list panels (wardrunmainpanels.cpp)
    void CallDevice(const TDeviceItem &dev, TMyListItem *entry);
    bool IsBusyIP(const QString &ip) const;
    TMyList *MonitorGLList = nullptr, *MonitorDSList = nullptr, *MonitorIMList = nullptr,
            *MonitorCameraList = nullptr, *MonitorCallList = nullptr, *MonitorAlarmList = nullptr,
            *MonitorEventList = nullptr, *MyList_Record = nullptr, *MyList_Cap = nullptr;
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

    // ---- online refresh of the device lists (wardrunmainpanels.cpp; the
    // asking is the lists', wardrunlistsonline.cpp)
    // Guard units and PCs, door stations, indoor monitors, cameras.
    QToolButton *Btn_RefreshGL = nullptr, *Btn_RefreshDS = nullptr, *Btn_RefreshIM = nullptr,
                *Btn_RefreshCamera = nullptr;
    // The "Search..." label of each device panel, shown while it refreshes.
    QList<QLabel *> SearchLabels;

    // The hidden toggle of the aging test of door stations and cameras.
    QToolButton *Btn_AgingTest = nullptr;

signals:
    // The alarm popup was shown for this alarm.
    void AlarmTipShown(const QString &alarmID);

protected:
    // Runs the alarm view; its modal result.
    virtual int ExecAlarmView(TAlarmViewForm &view, const QString &alarmID, bool unviewedOnly);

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
    bool FormCloseQuery();
    QToolButton *ToolButton(QWidget *parent, const QString &glyph);

    // The start-up runs the window's event timer.
    friend class TWardrunStartup;
    bool FFirstActive = true;
    bool FCloseing = false;
    bool FCloseAccepted = false;
    TPageParts FPages[3];
    // The control bar, left panel and their edge bars that were shown when
    // full screen began.
    QList<QWidget *> FPartsShownBeforeFullScreen;
    QWidget *FLeftContent = nullptr;  // moves inside the monitor page's left panel
    TTilePane *FMonitorPane = nullptr;
    TTilePane *FRecordPane = nullptr;
    QTimer *FEventTimer = nullptr;
    std::unique_ptr<TPCHSCommThread> FHandset;
    QTimer *FTipTimer = nullptr;
    // The handset state shown (none before the first tick) and its two
    // pictures: online, offline.
    std::optional<bool> FHSOnlineShown;
    QString FProjectLabel;
    TMyImageList *FHSIcons = nullptr;

    void BuildLists();
    void BuildAgingTest();
    void BuildOnlineRefresh();
    void RunAlarmView(const QString &alarmID, bool unviewedOnly);
    void LayoutListPanels();
    void TalkFormNeeded();
    void PausePlayback();

    // The pump first: the lists store through it; the start-up last, so
    // that it goes first.
    std::unique_ptr<TWardrunEventPump> FPump;
    std::unique_ptr<TWardrunLists> FLists;
    std::unique_ptr<TWardrunAgingTest> FAging;
    std::unique_ptr<TWardrunStartup> FStartup;

public:
    // The call window, created on the first call and kept until the window
    // goes or the video type changes; the dial pad and the message window
    // exist only while shown; the trace window from its first use on.
    TWardrunTalkForm *FTalkForm = nullptr;
    TWardrunInputKBForm *FInputForm = nullptr;
    TWardrunMessageForm *FMsgForm = nullptr;
    TWardrunTraceForm *FTraceForm = nullptr;
};
