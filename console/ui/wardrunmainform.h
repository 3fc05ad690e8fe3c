#pragma once
// The console's main window: header with the page buttons, the monitor page
// (left column of list panels, 12 monitor tiles, their buttons), the record
// page (12 playback tiles, the play bar and its buttons) and the capture
// page; the start-up at the first activation and the orderly shutdown.

#include "skinnedforms.h"
#include "wardruntiles.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLockFile;
class QTimer;
class QToolButton;
class TAppOption;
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

class TWardrunMainForm : public TBaseBlackForm {
    Q_OBJECT

public:
    explicit TWardrunMainForm(QWidget *owner = nullptr);
    ~TWardrunMainForm() override;
    void ApplyLanguage() override;
    void FormResize() override;

    // The start-up; run once by the first activation (also callable by
    // tests before the window is shown).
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

protected:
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
    void CheckMediaFilters();
    bool CheckLocalIP();
    bool FormCloseQuery();
    QToolButton *ToolButton(QWidget *parent, const QString &glyph);

    TWardrunStartState FStart;
    bool FFirstActive = true;
    bool FLogined = false;
    bool FCloseing = false;
    bool FStartFailed = false;
    bool FCloseAccepted = false;
    bool FMediaStarted = false;
    TPageParts FPages[3];
    QWidget *FLeftContent = nullptr;  // moves inside the monitor page's left panel
    TTilePane *FMonitorPane = nullptr;
    TTilePane *FRecordPane = nullptr;
    QTimer *FEventTimer = nullptr;
    std::unique_ptr<QLockFile> FInstanceLock;
    std::unique_ptr<TAppOption> FOptions;
    std::unique_ptr<TPCHSCommThread> FHandset;

public:
    // The call window, created on the first call and kept until the window
    // goes or the video type changes; the dial pad and the message window
    // exist only while shown; the trace window from its first use on.
    TWardrunTalkForm *FTalkForm = nullptr;
    TWardrunInputKBForm *FInputForm = nullptr;
    TWardrunMessageForm *FMsgForm = nullptr;
    TWardrunTraceForm *FTraceForm = nullptr;
};
