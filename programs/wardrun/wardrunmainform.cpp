/*
 * Builds the guard console's main window: a header line over three pages (monitor, record,
 * capture), of which one is shown at a time. Clicks and keys act on the selected tile of the
 * page's pane, and the two Update...Button methods then bring the buttons back in line with that
 * tile's state. The pump, the lists, the aging test and the start-up are helper objects that work
 * on this window, so they are made first and taken down in a fixed order. Tiles can be freed and
 * made again while the window lives, which a change of video type does. Geometry is computed by
 * hand from FormResize downwards, and full screen goes round most of it.
 */
#include "wardrunmainform.h"

#include "appmessage.h"
#include "console_strings.h"
#include "dbawaynotice.h"
#include "wardrunlog.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "handsetlink.h"
#include "language.h"
#include "localip.h"
#include "mediaweave.h"
#include "mycaptionpanel.h"
#include "myimagepanel.h"
#include "myapplication.h"
#include "myplaycontrolbar.h"
#include "mythinscrollbar.h"
#include "programstart.h"
#include "sysipconfig.h"
#include "udptransfer.h"
#include "utils.h"
#include "mylist.h"
#include "wardrunbiz.h"
#include "wardruncallmanager.h"
#include "wardruninputkbform.h"
#include "wardruntalkform.h"
#include "wardruncmdsender.h"
#include "wardrundataparse.h"
#include "wardrunmessageform.h"
#include "wardrunmonitorframe.h"
#include "wardrunoptions.h"
#include "wardruntraceform.h"
#include "wardrunpopups.h"
#include "wardrunsettingform.h"
#include "wardrunsettings.h"
#include "wardrunstartup.h"
#include "dmbiz.h"
#include "deviceitem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// Fixed sizes in pixels. The edge bars are the thin strips that carry the fold buttons; they stay
// when their panel is folded away, so kEdgeBar is counted separately from kLeftWidth and
// kBottomHeight in LayoutPage.
constexpr int kLeftWidth = 240;
constexpr int kEdgeBar = 10;
constexpr int kBottomHeight = 44;
// The header line under the title strip, and the pages' top.
constexpr int kHeaderTop = 39;
// The header labels and buttons are placed between kHeaderTop and this value, which leaves 37
// pixels. A taller page button style has to fit that strip or this value has to grow.
constexpr int kPageTop = 76;

// The rules pick widgets by object name, and the names are given in BuildPage and the constructor.
// Renaming an object there without changing the rule here silently drops its colours and sizes.
const char *kDarkStyle =
    "QFrame#Page { background: #1c1c1c; }"
    "QFrame#LeftPanel { background: #262626; }"
    "QFrame#EdgeBar { background: #333333; }"
    "QFrame#VideoPanel { background: #101010; }"
    "QFrame#BottomPanel { background: #2a2a2a; }"
    "QToolButton { color: #d8d8d8; background: #3a3a3a; border: 1px solid #505050; border-radius: 3px;"
    " padding: 1px 4px; }"
    "QToolButton:checked { background: #1d5fb4; border-color: #4a90e2; }"
    "QToolButton:disabled { color: #6a6a6a; background: #2e2e2e; border-color: #3a3a3a; }"
    // Low enough to stand whole between the title strip and the pages.
    "QToolButton#PageButton { font-weight: bold; min-width: 110px; min-height: 28px; }"
    "QLabel#UserLabel { color: #d8d8d8; }";

}  // namespace

// Without a focus policy a click leaves the keyboard focus where it was. The arrow keys therefore
// still reach the tiles after a button press, since eventFilter looks at the focused widget before
// it passes a key to the pane.
QToolButton *TWardrunMainForm::ToolButton(QWidget *parent, const QString &glyph)
{
    auto *b = new QToolButton(parent);
    b->setText(glyph);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(30, 28);
    return b;
}

// The order of the steps matters. Helper objects come first because handlers use them, pages
// before the panes that sit in their areas, and every button before ApplyLanguage, which writes to
// all of them without null checks.
TWardrunMainForm::TWardrunMainForm(QWidget *owner) : TBaseBlackForm(owner)
{
    setObjectName(QStringLiteral("TWardrunMainForm"));
    setStyleSheet(QString::fromLatin1(kDarkStyle));
    SetSizeable(true);
    resize(1280, 800);
    setMinimumSize(900, 600);
    ShowDbAwayNotice(this);
    // The lists take a reference to the pump, so the pump has to exist before them.
    FPump = std::make_unique<TWardrunEventPump>(*this);
    FLists = std::make_unique<TWardrunLists>(*this, *FPump);
    FAging = std::make_unique<TWardrunAgingTest>(*this);
    FStartup = std::make_unique<TWardrunStartup>(*this);

    ImgBtn_Monitor = ToolButton(this, QString());
    ImgBtn_Record = ToolButton(this, QString());
    ImgBtn_Capture = ToolButton(this, QString());
    // Auto-exclusive buttons with the same parent act as one group: checking one releases the
    // others, and a click on the checked one leaves it checked. ShowPage relies on this and checks
    // only the new button.
    for (QToolButton *b : {ImgBtn_Monitor, ImgBtn_Record, ImgBtn_Capture}) {
        b->setObjectName(QStringLiteral("PageButton"));
        b->setCheckable(true);
        b->setAutoExclusive(true);
    }
    ImgBtn_Setting = ToolButton(this, QStringLiteral("\u2699"));
    ImgBtn_Help = ToolButton(this, QStringLiteral("?"));
    Label_ID = new QLabel(this);
    Label_UserID = new QLabel(this);
    for (QLabel *l : {Label_ID, Label_UserID}) {
        l->setObjectName(QStringLiteral("UserLabel"));
        // Plain text keeps a name that happens to contain markup characters from being rendered as
        // rich text.
        l->setTextFormat(Qt::PlainText);
    }

    FPages[0] = BuildPage(QStringLiteral("Monitor"), true);
    FPages[1] = BuildPage(QStringLiteral("Record"), true);
    FPages[2] = BuildPage(QStringLiteral("Capture"), false);
    Panel_Monitor = FPages[0].Page;
    Panel_Record = FPages[1].Page;
    Panel_Capture = FPages[2].Page;
    FMonitorPane = new TTilePane(FPages[0].Area, this);
    FRecordPane = new TTilePane(FPages[1].Area, this);

    // Left column of the monitor page: seven caption panels, "Event" kept
    // hidden by the window's design.
    FLeftContent = new QWidget(FPages[0].Left);
    MonitorLeftScrollbar = new TMyThinScrollbar(FPages[0].Left);
    MonitorLeftScrollbar->SetKind(TMyThinScrollbar::sbVertical);
    // A panel's index is its identity throughout the window. The captions in ApplyLanguage,
    // LeftSplitters and SearchLabels pair with it by position, and eventFilter opens panel 4 for
    // calls and panel 5 for alarms, so a panel can't be inserted without moving all of these.
    for (int i = 0; i < 7; ++i) {
        auto *p = new TMyCaptionPanel(FLeftContent);
        TMyPanelCaption *c = p->PanelCaption();
        c->SetVisible(true);
        c->SetHeight(28);
        c->SetColor(QColor(70, 70, 70));
        c->SetColorTo(QColor(44, 44, 44));
        c->SetFontColor(QColor(230, 230, 230));
        c->SetMinMaxButton(true);
        c->SetTopLineColor(QColor(90, 90, 90));
        c->SetBottomLineColor(QColor(20, 20, 20));
        p->SetColor(QColor(34, 34, 34));
        p->SetColorTo(QColor(34, 34, 34));
        p->SetFullHeight(220);
        p->SetHeight(220);
        p->SetCollaps(true);
        LeftPanels << p;
        Connect(p, &TMyCaptionPanel::EndCollapsExpand, this, [this, p] { PanelExpanded(p); });
    }
    LeftPanels[6]->hide();
    // The column scrolls by moving the whole content widget up: position 100 puts its top at -100.
    // The x offset is kept, because LayoutLeftColumn sets it.
    Connect(MonitorLeftScrollbar, &TMyThinScrollbar::PosChange, this,
            [this] { FLeftContent->move(FLeftContent->x(), -MonitorLeftScrollbar->Pos()); });

    // Monitor buttons.
    QWidget *mc = FPages[0].Controls;
    auto *mh = new QHBoxLayout(mc);
    mh->setContentsMargins(0, 0, 0, 0);
    ImgBtn_CloseMonitor = ToolButton(mc, QStringLiteral("\u2715"));
    ImgBtn_CapMonitor = ToolButton(mc, QStringLiteral("\u25a3"));
    ImgBtn_RecordMonitor = ToolButton(mc, QStringLiteral("\u25cf"));
    ImgBtn_RecordMonitor->setCheckable(true);
    ImgBtn_UnLock1 = ToolButton(mc, QStringLiteral("\u26b7 1"));
    ImgBtn_UnLock2 = ToolButton(mc, QStringLiteral("\u26b7 2"));
    ImgBtn_InputKB = ToolButton(mc, QStringLiteral("\u2328"));
    ImgBtn_Message = ToolButton(mc, QStringLiteral("\u2709"));
    ImgBtn_Trace = ToolButton(mc, QStringLiteral("\u2630"));
    ImgBtn_MonFullScreen = ToolButton(mc, QStringLiteral("\u21f2"));
    for (QToolButton *b :
         {ImgBtn_CloseMonitor, ImgBtn_CapMonitor, ImgBtn_RecordMonitor, ImgBtn_UnLock1, ImgBtn_UnLock2,
          ImgBtn_InputKB, ImgBtn_Message, ImgBtn_Trace, ImgBtn_MonFullScreen})
        mh->addWidget(b);
    mh->addSpacing(16);
    // Both panes bring their own layout buttons, first the two aspect ratios and then the tile
    // counts. Adding them to the row also makes them children of the row's widget, so folding the
    // bottom panel hides them too.
    auto addPaneButtons = [](QHBoxLayout *h, TTilePane *pane) {
        h->addWidget(pane->AspectButton(TTileAspect::a4x3));
        h->addWidget(pane->AspectButton(TTileAspect::a16x9));
        h->addSpacing(6);
        for (QToolButton *b : pane->CountButtons())
            h->addWidget(b);
    };
    addPaneButtons(mh, FMonitorPane);

    // Playback buttons and the play bar.
    QWidget *rc = FPages[1].Controls;
    auto *rh = new QHBoxLayout(rc);
    rh->setContentsMargins(0, 0, 0, 0);
    // The order of these eight is shared with posNames, the hints in ApplyLanguage, the click
    // handlers and the enabling in UpdateRecordButton. Indexes 0 to 2 go back, 3 pauses, 4 plays
    // and 5 to 7 go forward.
    for (const char *g :
         {"|\u25c0", "\u00ab10", "\u00ab5", "\u2016", "\u25b6", "5\u00bb", "10\u00bb", "\u25b6|"}) {
        QToolButton *b = ToolButton(rc, QString::fromUtf8(g));
        RecordPosButtons << b;
        rh->addWidget(b);
    }
    RecordPlayBar = new TMyPlayControlBar(rc);
    // Small enough that the row's buttons never cover its right end; the
    // labels thin out on a narrow bar.
    RecordPlayBar->setMinimumWidth(160);
    rh->addWidget(RecordPlayBar, 1);
    ImgBtn_RecordCap = ToolButton(rc, QStringLiteral("\u25a3"));
    ImgBtn_RecordClose = ToolButton(rc, QStringLiteral("\u2715"));
    ImgBtn_AudioUp = ToolButton(rc, QStringLiteral("\u266a+"));
    ImgBtn_AudioDown = ToolButton(rc, QStringLiteral("\u266a\u2212"));
    ImgBtn_MicUp = ToolButton(rc, QStringLiteral("\u25c9+"));
    ImgBtn_MicDown = ToolButton(rc, QStringLiteral("\u25c9\u2212"));
    ImgBtn_RecFullScreen = ToolButton(rc, QStringLiteral("\u21f2"));
    for (QToolButton *b : {ImgBtn_RecordCap, ImgBtn_RecordClose, ImgBtn_AudioUp, ImgBtn_AudioDown,
                           ImgBtn_MicUp, ImgBtn_MicDown, ImgBtn_RecFullScreen})
        rh->addWidget(b);
    rh->addSpacing(16);
    addPaneButtons(rh, FRecordPane);

    // The buttons go by their members' names (the page buttons keep the
    // name their style sheet rule uses).
    const std::pair<QToolButton *, const char *> names[] = {{ImgBtn_Setting, "ImgBtn_Setting"},
                                                            {ImgBtn_Help, "ImgBtn_Help"},
                                                            {ImgBtn_CloseMonitor, "ImgBtn_CloseMonitor"},
                                                            {ImgBtn_CapMonitor, "ImgBtn_CapMonitor"},
                                                            {ImgBtn_RecordMonitor, "ImgBtn_RecordMonitor"},
                                                            {ImgBtn_UnLock1, "ImgBtn_UnLock1"},
                                                            {ImgBtn_UnLock2, "ImgBtn_UnLock2"},
                                                            {ImgBtn_InputKB, "ImgBtn_InputKB"},
                                                            {ImgBtn_Message, "ImgBtn_Message"},
                                                            {ImgBtn_Trace, "ImgBtn_Trace"},
                                                            {ImgBtn_MonFullScreen, "ImgBtn_MonFullScreen"},
                                                            {ImgBtn_RecordCap, "ImgBtn_RecordCap"},
                                                            {ImgBtn_RecordClose, "ImgBtn_RecordClose"},
                                                            {ImgBtn_AudioUp, "ImgBtn_AudioUp"},
                                                            {ImgBtn_AudioDown, "ImgBtn_AudioDown"},
                                                            {ImgBtn_MicUp, "ImgBtn_MicUp"},
                                                            {ImgBtn_MicDown, "ImgBtn_MicDown"},
                                                            {ImgBtn_RecFullScreen, "ImgBtn_RecFullScreen"}};
    for (const auto &[button, name] : names)
        button->setObjectName(QLatin1String(name));
    const char *posNames[] = {"ImgBtn_RecordFirst",  "ImgBtn_RecordPrior10", "ImgBtn_RecordPrior5",
                              "ImgBtn_RecordPause",  "ImgBtn_RecordPlay",    "ImgBtn_RecordNext5",
                              "ImgBtn_RecordNext10", "ImgBtn_RecordLast"};
    for (int i = 0; i < RecordPosButtons.size(); ++i)
        RecordPosButtons[i]->setObjectName(QLatin1String(posNames[i]));

    Connect(ImgBtn_Monitor, &QToolButton::clicked, this, [this] { ShowPage(0); });
    // The record and capture pages show what was stored since their last visit.
    Connect(ImgBtn_Record, &QToolButton::clicked, this, [this] {
        ShowPage(1);
        FLists->ReloadRecordList();
    });
    Connect(ImgBtn_Capture, &QToolButton::clicked, this, [this] {
        ShowPage(2);
        FLists->LoadCapList();
    });
    Connect(ImgBtn_Setting, &QToolButton::clicked, this, &TWardrunMainForm::ImgBtn_SettingClick);
    for (QToolButton *b : {ImgBtn_MonFullScreen, ImgBtn_RecFullScreen})
        Connect(b, &QToolButton::clicked, this, [this] { SetFullScreenPage(!FullScreen()); });
    Connect(ImgBtn_CloseMonitor, &QToolButton::clicked, this, &TWardrunMainForm::CloseAllMonitors);
    // The snapshot, recording and lock buttons act on the selected monitor
    // tile, each only in the states where it belongs.
    const auto selectedMon = [this] {
        // The cast gives null both when no tile is selected and when the selected one is of
        // another kind, so each handler has a single check to make.
        return qobject_cast<TWardrunMonitorFrame *>(FMonitorPane->Selected());
    };
    Connect(ImgBtn_CapMonitor, &QToolButton::clicked, this, [selectedMon] {
        if (TWardrunMonitorFrame *t = selectedMon(); t && !t->Idle() && t->FCallItem->State() == acsMon)
            t->DoCap();
    });
    Connect(ImgBtn_RecordMonitor, &QToolButton::clicked, this, [this, selectedMon] {
        TWardrunMonitorFrame *t = selectedMon();
        // Where watches are recorded automatically the guard can't start or stop a recording by
        // hand. UpdateMonitorButton disables the button under the same setting.
        if (t && !t->Idle() && !WardrunSettings().AutoMonRecord) {
            if (t->Recording())
                t->StopRecord();
            else
                t->StartRecord(t->FCallItem->GetRecordFileName());
        }
        // The button shows whether the tile records, whatever the click did.
        UpdateMonitorButton();
    });
    // A lambda can't capture a structured binding by name in C++17, hence the copy in the capture
    // list. The copy also gives each of the two handlers its own lock number after the loop has
    // ended.
    for (const auto &[button, lock] : {std::pair{ImgBtn_UnLock1, 1}, std::pair{ImgBtn_UnLock2, 2}})
        Connect(button, &QToolButton::clicked, this, [selectedMon, lock = lock] {
            if (TWardrunMonitorFrame *t = selectedMon(); t && !t->Idle() && t->FCallItem->State() == acsMon)
                t->DoUnLock(lock);
        });
    Connect(ImgBtn_InputKB, &QToolButton::clicked, this, &TWardrunMainForm::OpenInputForm);
    Connect(ImgBtn_Message, &QToolButton::clicked, this, [this] {
        // exec runs its own event loop, so this handler could be entered again while the form is
        // open. FMsgForm is set just for that time and stops a second form; the unique_ptr deletes
        // the form when the handler ends.
        if (FMsgForm)
            return;
        auto form = std::make_unique<TWardrunMessageForm>(this);
        FMsgForm = form.get();
        form->exec();
        FMsgForm = nullptr;
    });
    Connect(ImgBtn_Trace, &QToolButton::clicked, this, [this] {
        // Kept from its first use on, without an owner.
        if (!FTraceForm)
            FTraceForm = new TWardrunTraceForm(nullptr);
        // All three calls are needed because the form may already be open behind other windows:
        // show alone would leave it there.
        FTraceForm->show();
        FTraceForm->raise();
        FTraceForm->activateWindow();
    });
    // The playback buttons act on the selected playback tile.
    const auto selectedPlay = [this] {
        return qobject_cast<TWardrunRecordPlayFrame *>(FRecordPane->Selected());
    };
    // Moves the selected recording to its start, to its end or by a number of units, kept within
    // its length. With a length of 60, +10 from 55 lands on 60 and -10 from 7 lands on 0. Empty
    // tiles and still pictures have no position to move and are left alone.
    const auto moveBy = [this, selectedPlay](int delta, bool toStart, bool toEnd) {
        TWardrunRecordPlayFrame *t = selectedPlay();
        if (!t || t->State() == TRecordPlayState::rpsNone || t->State() == TRecordPlayState::rpsJPEG)
            return;
        const int length = t->Length();
        // The upper bound is raised to 0 because std::clamp is undefined when the upper bound lies
        // below the lower one, which a negative length would cause.
        const int to = toStart ? 0
                       : toEnd ? length
                               : std::clamp(t->Position() + delta, 0, std::max(0, length));
        t->SetPosition(to);
        UpdateRecordButton();
    };
    if (RecordPosButtons.size() == 8) {
        Connect(RecordPosButtons[0], &QToolButton::clicked, this, [moveBy] { moveBy(0, true, false); });
        Connect(RecordPosButtons[1], &QToolButton::clicked, this, [moveBy] { moveBy(-10, false, false); });
        Connect(RecordPosButtons[2], &QToolButton::clicked, this, [moveBy] { moveBy(-5, false, false); });
        Connect(RecordPosButtons[3], &QToolButton::clicked, this, [this, selectedPlay] {
            if (TWardrunRecordPlayFrame *t = selectedPlay(); t && t->State() == TRecordPlayState::rpsPlaying)
                t->Pause();
            UpdateRecordButton();
        });
        Connect(RecordPosButtons[4], &QToolButton::clicked, this, [this, selectedPlay] {
            TWardrunRecordPlayFrame *t = selectedPlay();
            if (t &&
                (t->State() == TRecordPlayState::rpsPaused || t->State() == TRecordPlayState::rpsStopped)) {
                // Playing on from the end would have nothing left to play, so a recording that
                // stands at its end starts again from 0.
                if (t->Position() >= t->Length())
                    t->SetPosition(0);
                t->Resume();
            }
            UpdateRecordButton();
        });
        Connect(RecordPosButtons[5], &QToolButton::clicked, this, [moveBy] { moveBy(5, false, false); });
        Connect(RecordPosButtons[6], &QToolButton::clicked, this, [moveBy] { moveBy(10, false, false); });
        Connect(RecordPosButtons[7], &QToolButton::clicked, this, [moveBy] { moveBy(0, false, true); });
    }
    Connect(ImgBtn_RecordCap, &QToolButton::clicked, this, [this, selectedPlay] {
        TWardrunRecordPlayFrame *t = selectedPlay();
        if (t && ImgBtn_RecordCap->isEnabled())
            t->DoCap();
    });
    Connect(ImgBtn_RecordClose, &QToolButton::clicked, this, [this] {
        // Unlike the other playback buttons this one closes all the playback tiles, not just the
        // selected one.
        for (TWardrunChannelFrame *tile : FRecordPane->Tiles())
            if (auto *t = qobject_cast<TWardrunRecordPlayFrame *>(tile))
                t->Close();
        UpdateRecordButton();
    });
    Connect(RecordPlayBar, &TMyPlayControlBar::PosChange, this, [this, selectedPlay] {
        // Only a playing recording follows the bar. While it is paused or stopped, a new bar
        // position does not reach the tile.
        if (TWardrunRecordPlayFrame *t = selectedPlay(); t && t->State() == TRecordPlayState::rpsPlaying)
            // The bar runs on to its last label: no seek past the end.
            t->SetPosition(std::min(RecordPlayBar->Pos(), t->Length()));
    });
    Connect(ImgBtn_AudioUp, &QToolButton::clicked, this, [] { GetVolumeForm()->AddAudioVolume(); });
    Connect(ImgBtn_AudioDown, &QToolButton::clicked, this, [] { GetVolumeForm()->SubAudioVolume(); });
    Connect(ImgBtn_MicUp, &QToolButton::clicked, this, [] { GetVolumeForm()->AddMicVolume(); });
    Connect(ImgBtn_MicDown, &QToolButton::clicked, this, [] { GetVolumeForm()->SubMicVolume(); });
    Connect(FMonitorPane, &TTilePane::SelectionChanged, this, &TWardrunMainForm::UpdateMonitorButton);
    Connect(FRecordPane, &TTilePane::SelectionChanged, this, &TWardrunMainForm::UpdateRecordButton);

    FMonitorPane->EnableMaxButtons(WardrunSettings().EnableMaxChannel);
    FRecordPane->EnableMaxButtons(WardrunSettings().EnableMaxChannel);
    SetWardrunPopupOwner(this);
    // A click on the alarm tip shows its alarm here.
    Connect(GetAlarmTipForm(), &TAlarmTipForm::Clicked, this, &TWardrunMainForm::ShowAlarm);
    // The list widgets, their buttons and the search fields have to be there before ApplyLanguage
    // runs below, since it sets hints and placeholder texts on them.
    BuildLists();
    BuildOnlineRefresh();
    BuildAgingTest();
    // The event timer is only set up here and not started, whereas the tip timer below runs from
    // now on. Each timeout hands the pump one tick on the GUI thread.
    FEventTimer = new QTimer(this);
    FEventTimer->setObjectName(QStringLiteral("EventCheckTimer"));
    FEventTimer->setInterval(kEventTickMs);
    Connect(FEventTimer, &QTimer::timeout, this, [this] { FPump->Tick(); });
    FTipTimer = new QTimer(this);
    FTipTimer->setInterval(1000);
    Connect(FTipTimer, &QTimer::timeout, this, &TWardrunMainForm::TipTimerTimer);
    FTipTimer->start();
    // From here on logged events get rows in the lists. This waits until the lists are built, and
    // the destructor takes the sink back before it frees the records.
    WardrunEventLoger().SetSink(FLists.get());
    ShowPage(0);
    ApplyLanguage();
    UpdateMonitorButton();
    UpdateRecordButton();
    FormResize();
}

// Takes the window down in dependency order: first what produces work (timer, talk window, event
// sink), then the records, the pump's storing and the transport, and last the tiles. Moving a step
// can leave a callback reaching for something already gone.
TWardrunMainForm::~TWardrunMainForm()
{
    // No further tick may enter the pump while the parts it works with are being taken down.
    FEventTimer->stop();
    // The call window goes first, while the lists, the database, the
    // transport and the media it ends its call through are still here; the
    // shared main call item then forgets this window.
    delete FTalkForm;
    // Cleared at once, because code such as ApplyLanguage takes a non-null pointer as a sign that
    // the talk window is there.
    FTalkForm = nullptr;
    WardrunCallManager().MainCallItem()->OnStateChange = nullptr;
    // The sink is global to the program. It is cleared only if it still points at this window's
    // lists, so a sink that someone else has set since stays in place.
    if (WardrunEventLoger().Sink() == FLists.get())
        WardrunEventLoger().SetSink(nullptr);
    FLists->Free();
    delete FTraceForm;
    FTraceForm = nullptr;
    // What the pump handed on is stored and answered while the transport runs.
    FPump->StopStore();
    FStartup->StopTransport();
    StopHandset();
    // The position is stored only after a login, so a start that was given up does not overwrite
    // the saved one.
    if (FStartup->Logined() && TMyApplication::Instance()) {
        // Closed in full screen, the window still starts next time as it was before.
        const QRect g = NormalGeometry();
        MyApp().SaveWinPos(QStringLiteral("TWardrunMainForm"), g.x(), g.y(), g.width(), g.height());
    }
    // Application-wide events must not reach a half-destroyed window. Qt ignores the call if the
    // filter was not installed.
    qApp->removeEventFilter(this);
    // A confirmed close has already freed the tiles in FormCloseQuery; this covers the ways out
    // that skip that step, such as a failed start.
    FreeChannels();
    FStartup->Finish();
}

// Makes the frames of one page and hands them back by value; the caller stores them in FPages.
// Nothing is placed here, as LayoutPage does that once sizes are known. A page without a pane gets
// its bottom parts too, but hidden, so the other code needs no null checks.
TWardrunMainForm::TPageParts TWardrunMainForm::BuildPage(const QString &name, bool withPane)
{
    TPageParts p;
    p.Page = new QFrame(this);
    p.Page->setObjectName(QStringLiteral("Page"));
    p.Page->setProperty("pageName", name);
    p.Page->installEventFilter(this);
    p.Left = new QFrame(p.Page);
    p.Left->setObjectName(QStringLiteral("LeftPanel"));
    p.LeftBar = new QFrame(p.Page);
    p.LeftBar->setObjectName(QStringLiteral("EdgeBar"));
    p.LeftToggle = ToolButton(p.LeftBar, QStringLiteral("\u25c2"));
    p.LeftToggle->setMinimumSize(0, 0);
    p.LeftToggle->setFixedSize(kEdgeBar, 15);
    p.Video = new QFrame(p.Page);
    p.Video->setObjectName(QStringLiteral("VideoPanel"));
    p.Area = new QWidget(p.Video);
    p.Area->installEventFilter(this);
    p.Bottom = new QFrame(p.Page);
    p.Bottom->setObjectName(QStringLiteral("BottomPanel"));
    p.BottomBar = new QFrame(p.Page);
    p.BottomBar->setObjectName(QStringLiteral("EdgeBar"));
    p.BottomToggle = ToolButton(p.BottomBar, QStringLiteral("\u25be"));
    p.BottomToggle->setMinimumSize(0, 0);
    p.BottomToggle->setFixedSize(15, kEdgeBar);
    p.Controls = new QWidget(p.Bottom);
    if (!withPane) {
        p.Bottom->hide();
        p.BottomBar->hide();
    }
    // The fold handlers keep the page's index rather than a reference to p, because p is a local
    // that is gone once this returns. They look up the stored copy in FPages when they are
    // clicked.
    const int index = name == QLatin1String("Monitor") ? 0 : name == QLatin1String("Record") ? 1 : 2;
    Connect(p.LeftToggle, &QToolButton::clicked, this, [this, index] {
        TPageParts &q = FPages[index];
        // isHidden tells whether the panel itself was hidden, whatever its parents do, so this
        // line flips the state. The arrow is then chosen from the new state and the page laid out
        // again to give the space away or take it back.
        q.Left->setVisible(q.Left->isHidden());
        q.LeftToggle->setText(q.Left->isHidden() ? QStringLiteral("\u25b8") : QStringLiteral("\u25c2"));
        LayoutPage(q);
    });
    Connect(p.BottomToggle, &QToolButton::clicked, this, [this, index] {
        TPageParts &q = FPages[index];
        q.Bottom->setVisible(q.Bottom->isHidden());
        q.BottomToggle->setText(q.Bottom->isHidden() ? QStringLiteral("\u25b4") : QStringLiteral("\u25be"));
        LayoutPage(q);
    });
    return p;
}

// Shares out a page from the outside in: left panel, its bar, the bottom parts, and the video area
// gets the rest. On a page of 1278 by 723 with everything shown, x ends at 250 and bottomH is 54,
// so the video panel is 1028 by 669 and the tile area in it 1028 by 664. Hidden parts take no
// space.
void TWardrunMainForm::LayoutPage(TPageParts &p)
{
    const int w = p.Page->width(), h = p.Page->height();
    const bool left = !p.Left->isHidden(), leftBar = !p.LeftBar->isHidden();
    const bool bottom = !p.Bottom->isHidden(), bottomBar = !p.BottomBar->isHidden();
    int x = 0;
    if (left) {
        p.Left->setGeometry(0, 0, kLeftWidth, h);
        x = kLeftWidth;
    }
    if (leftBar) {
        p.LeftBar->setGeometry(x, 0, kEdgeBar, h);
        p.LeftToggle->move(0, (h - p.LeftToggle->height()) / 2);
        x += kEdgeBar;
    }
    // The bar lies above the bottom panel, so its top is the page height less both heights: 723 -
    // 54 = 669. With the panel folded away only the bar's 10 pixels remain, and it moves down to
    // 713.
    int bottomH = (bottom ? kBottomHeight : 0) + (bottomBar ? kEdgeBar : 0);
    if (bottomBar) {
        p.BottomBar->setGeometry(x, h - bottomH, w - x, kEdgeBar);
        p.BottomToggle->move((w - x - p.BottomToggle->width()) / 2, 0);
    }
    if (bottom) {
        p.Bottom->setGeometry(x, h - kBottomHeight, w - x, kBottomHeight);
        // The row of controls keeps its natural height and is centred in the panel, with 15 pixels
        // left free at either side.
        const QSize hint = p.Controls->sizeHint();
        const int cw = qMin(p.Bottom->width() - 30, qMax(hint.width(), p.Bottom->width() - 30));
        p.Controls->setGeometry((p.Bottom->width() - cw) / 2, (kBottomHeight - hint.height()) / 2, cw,
                                hint.height());
    }
    p.Video->setGeometry(x, 0, w - x, h - bottomH);
    p.Area->setGeometry(0, 5, p.Video->width(), p.Video->height() - 5);
}

// Stacks the visible panels from the top, each at its present height, and then fits the scroll
// position to the new total. It must run after any change of a panel's height or visibility,
// because the scrollbar's range is set only here.
void TWardrunMainForm::LayoutLeftColumn()
{
    QFrame *content = FPages[0].Left;
    const int width = content->width() - 9;
    int total = 0;
    for (int i = 0; i < LeftPanels.size(); ++i) {
        TMyCaptionPanel *p = LeftPanels[i];
        // value gives null past the end of the list, so a panel without a splitter is allowed.
        QWidget *splitter = LeftSplitters.value(i);
        if (p->isHidden()) {
            if (splitter)
                splitter->hide();
            continue;
        }
        p->setGeometry(0, total, width - 6, p->height());
        total += p->height();
        if (splitter) {
            // A splitter belongs to the expanded panel above it. Under a collapsed panel there is
            // nothing to resize, so it is hidden and takes no height.
            splitter->setVisible(!p->Collaps());
            if (!p->Collaps()) {
                splitter->setGeometry(0, total, width - 6, splitter->height());
                total += splitter->height();
            }
        }
    }
    LayoutListPanels();
    // The widget may be taller than its panels; the scroll range below goes by total, so the extra
    // height can't be scrolled into.
    FLeftContent->resize(width - 6, qMax(total, 3000));
    const int viewH = content->height();
    int top = FLeftContent->y();
    // Keeps the column from ending above the bottom of the view after panels have shrunk. With a
    // total of 900, a view of 723 and a top of -300, the panels would end at 600, so the top moves
    // to 723 - 900 = -177. A column that fits goes back to 0.
    if (total <= viewH)
        top = 0;
    else if (top + total < viewH)
        top = viewH - total;
    FLeftContent->move(9, top);
    MonitorLeftScrollbar->setGeometry(content->width() - 7, 0, 6, viewH);
    MonitorLeftScrollbar->SetRange(total, viewH);
    MonitorLeftScrollbar->SetPos(-top);
}

// Runs when a panel has finished folding or unfolding. With AutoCollapsList an unfolded panel
// folds the others; a panel that has just folded skips that part, so the panels folded from here
// don't set off another round.
void TWardrunMainForm::PanelExpanded(TMyCaptionPanel *panel)
{
    if (QLabel *label = SearchLabels.value(int(LeftPanels.indexOf(panel))))
        label->hide();
    const TWardrunSettings &s = WardrunSettings();
    if (!panel->Collaps() && s.AutoCollapsList) {
        int others = 0;
        for (TMyCaptionPanel *p : LeftPanels) {
            if (p == panel || p->isHidden())
                continue;
            if (!p->Collaps())
                p->SetCollaps(true);
            others += p->height();
            const int i = int(LeftPanels.indexOf(p));
            if (!p->Collaps() && LeftSplitters.value(i))
                others += LeftSplitters[i]->height();
        }
        // The open panel takes what the others leave. In a column 723 high with five others of 28
        // each it gets 723 - 140 - 3 = 580. It never gets less than its caption and 20 pixels,
        // even when the column is too short.
        if (s.AutoSizeList)
            panel->SetHeight(qMax(panel->CollapsedHeight() + 20, FPages[0].Left->height() - others - 3));
    }
    LayoutLeftColumn();
}

// Places the header in two chains: the buttons from the right edge leftwards and the labels from
// the left edge rightwards, with the project label in the gap. Each position builds on the one
// before, so the order of the moves matters. It does nothing until the widgets exist, since a
// resize may come during construction.
void TWardrunMainForm::LayoutHeaderLabels()
{
    if (!ImgBtn_Help || !Label_HSStatu || FullScreen())
        return;
    const int w = width();
    ImgBtn_Help->move(w - 10 - ImgBtn_Help->width(), 42);
    ImgBtn_Setting->move(ImgBtn_Help->x() - 5 - ImgBtn_Setting->width(), 42);
    // The page buttons stand between the title strip and the pages, whole.
    for (QToolButton *b : {ImgBtn_Capture, ImgBtn_Record, ImgBtn_Monitor})
        b->adjustSize();
    // Centres the buttons in the strip: a button 32 high stands at 39 + (76 - 39 - 32) / 2 = 41.
    const int buttonTop = kHeaderTop + (kPageTop - kHeaderTop - ImgBtn_Monitor->height()) / 2;
    ImgBtn_Capture->move(ImgBtn_Setting->x() - 20 - ImgBtn_Capture->width(), buttonTop);
    ImgBtn_Record->move(ImgBtn_Capture->x() - ImgBtn_Record->width(), buttonTop);
    ImgBtn_Monitor->move(ImgBtn_Record->x() - ImgBtn_Monitor->width(), buttonTop);
    // The labels left to right, each after the one before at its present
    // width: the counters' texts grow while the console runs.
    for (QLabel *l : {Label_ID, Label_UserID, Label_UnviewAlarmCount, Label_MissIncommingCount})
        l->adjustSize();
    Label_ID->move(12, 48);
    Label_UserID->move(Label_ID->x() + Label_ID->width() + 10, 48);
    // The handset mark has a fixed slot of 26 pixels, from 14 to 40 after the user's name. The
    // counters start after the slot whether the mark is shown or not, so they don't jump when the
    // handset is switched on or off.
    Label_HSStatu->move(Label_UserID->x() + Label_UserID->width() + 14, 48);
    Label_UnviewAlarmCount->move(Label_UserID->x() + Label_UserID->width() + 40, 48);
    Label_MissIncommingCount->move(Label_UnviewAlarmCount->x() + Label_UnviewAlarmCount->width() + 16, 48);
    // The project label ends 20 pixels before the page buttons and starts
    // after the counters; what does not fit between them is cut short.
    const int from = Label_MissIncommingCount->x() + Label_MissIncommingCount->width() + 16;
    // With the counters ending so that from is 420 and the page buttons starting at 700, the room
    // is 260 pixels. In a narrow window it can turn negative; it then counts as 0, and a label
    // with no text left is hidden.
    const int room = ImgBtn_Monitor->x() - 20 - from;
    const QString shown =
        Label_MyName->fontMetrics().elidedText(FProjectLabel, Qt::ElideRight, qMax(0, room));
    Label_MyName->setText(shown);
    // The full text is offered as a tooltip only when it was cut.
    Label_MyName->setToolTip(shown == FProjectLabel ? QString() : FProjectLabel);
    Label_MyName->adjustSize();
    Label_MyName->setVisible(!shown.isEmpty());
    Label_MyName->move(ImgBtn_Monitor->x() - 20 - Label_MyName->width(), 48);
}

void TWardrunMainForm::SetProjectLabel(const QString &text)
{
    // The full text is kept apart from the label's. Each new layout shortens it afresh, so a label
    // that was cut in a narrow window grows back when the window is widened.
    FProjectLabel = text;
    LayoutHeaderLabels();
}

void TWardrunMainForm::FormResize()
{
    TBaseBlackForm::FormResize();
    // In full screen the page's size is not set from here; eventFilter lays out its parts when the
    // page itself is resized.
    if (!ImgBtn_Help || !Label_HSStatu || FullScreen())
        return;
    LayoutHeaderLabels();
    const int w = width();
    // Hidden pages are placed as well, so ShowPage only has to switch visibility. In a window of
    // 1280 by 800 each page is 1278 by 723.
    for (TPageParts &p : FPages) {
        p.Page->setGeometry(1, kPageTop, w - 2, height() - kPageTop - 1);
        LayoutPage(p);
    }
    LayoutLeftColumn();
}

// Handles resizes of the pages and tile areas, clicks on the header's two counters, and the keys
// for the tiles. Returning true ends an event here; a resize is passed on in any case, so that the
// widget still handles it.
bool TWardrunMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        // A page that the window system resizes (full screen) lays out its parts.
        for (TPageParts &p : FPages)
            if (watched == p.Page && FullScreen())
                LayoutPage(p);
        if (watched == FPages[0].Area)
            FMonitorPane->Layout();
        else if (watched == FPages[1].Area)
            FRecordPane->Layout();
        return false;
    }
    if (event->type() == QEvent::KeyPress && watched == Edit_DSSearch &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        MonitorDSList->setFocus();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == Label_UnviewAlarmCount || watched == Label_MissIncommingCount)) {
        const bool alarms = watched == Label_UnviewAlarmCount;
        // A click on a counter opens the matching panel and then presses its list button as the
        // guard would, so the list shows what was counted. The counter is cleared after that.
        LeftPanels[alarms ? 5 : 4]->SetCollaps(false);
        QToolButton *b = alarms ? AlarmListButtons[1] : CallListButtons[3];
        b->click();
        if (alarms)
            FLists->ClearAlarmCount();
        else
            FLists->ClearMissIncomingCount();
        return true;
    }
    // Keys count only while this window is the active one and not closing, so those typed into a
    // dialog are left to it.
    if (event->type() == QEvent::KeyPress && isActiveWindow() && !FCloseing) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape && FullScreen()) {
            SetFullScreenPage(false);
            return true;
        }
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
            key == Qt::Key_Return || key == Qt::Key_Enter) {
            const int page = PageIndex();
            if (page == 2)
                return false;
            TTilePane *pane = page == 0 ? FMonitorPane : FRecordPane;
            QWidget *focus = QApplication::focusWidget();
            // The arrow and Enter keys go to the tiles only when nothing or one of the pane's own
            // tiles has the focus. A search field or list keeps them for itself: the cast gives
            // null there, and null is not among the tiles.
            const bool ownTile =
                !focus || pane->Tiles().contains(qobject_cast<TWardrunChannelFrame *>(focus));
            if (ownTile && pane->KeyDown(key))
                return true;
        }
    }
    return TBaseBlackForm::eventFilter(watched, event);
}

void TWardrunMainForm::ShowPage(int index)
{
    for (int i = 0; i < 3; ++i)
        FPages[i].Page->setVisible(i == index);
    QToolButton *buttons[] = {ImgBtn_Monitor, ImgBtn_Record, ImgBtn_Capture};
    buttons[index]->setChecked(true);
}

// isHidden is used instead of isVisible, because it also gives the right answer before the window
// is first shown, when no child counts as visible yet.
int TWardrunMainForm::PageIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (!FPages[i].Page->isHidden())
            return i;
    return 0;
}

QWidget *TWardrunMainForm::FullScreenContent() const
{
    return FPages[PageIndex()].Page;
}

// Switches the current page between full screen and its normal place. The page must stay the same
// in between, as the parts noted on the way in are compared with those of the page found on the
// way out; hiding the page buttons helps to ensure that.
void TWardrunMainForm::SetFullScreenPage(bool on)
{
    // A second call to switch on would note the parts while they are all hidden, and they would
    // then stay hidden after leaving full screen.
    if (on == FullScreen())
        return;
    TPageParts &p = FPages[PageIndex()];
    QWidget *const parts[] = {p.Bottom, p.BottomBar, p.Left, p.LeftBar};
    if (on) {
        // What the guard had hidden stays hidden when the window comes back.
        FPartsShownBeforeFullScreen.clear();
        for (QWidget *w : parts)
            if (!w->isHidden())
                FPartsShownBeforeFullScreen << w;
        for (QWidget *w : parts)
            w->hide();
        for (QWidget *w : {ImgBtn_Monitor, ImgBtn_Record, ImgBtn_Capture})
            w->hide();
        SetFullScreen(true);
        LayoutPage(p);
    } else {
        for (QWidget *w : {ImgBtn_Monitor, ImgBtn_Record, ImgBtn_Capture})
            w->show();
        for (QWidget *w : parts)
            w->setVisible(FPartsShownBeforeFullScreen.contains(w));
        FPartsShownBeforeFullScreen.clear();
        // Full screen has to end before FormResize is called, which returns early as long as it
        // lasts and would leave the page without its normal place.
        SetFullScreen(false);
        FormResize();
    }
}

// Sets every text from the current language strings, at construction and after a change of
// language. Forms that are made on demand are updated only if they exist. The arrays pair with the
// panels and buttons by position.
void TWardrunMainForm::ApplyLanguage()
{
    TBaseBlackForm::ApplyLanguage();
    setWindowTitle(APP_WardrunMainCaption);
    if (Label_Caption2)
        Label_Caption2->setText(APP_WardrunMainCaption);
    // Pointers are kept instead of copies, and the strings are read through them below; the order
    // is that of LeftPanels. A doubled ampersand in a caption is reduced to one, so "A && B" shows
    // as "A & B".
    const QString *captions[] = {&APP_Wardrun_Label_Panel_GLAndPC,  &APP_Wardrun_Label_Panel_DSAndCDS,
                                 &APP_Wardrun_Label_Panel_Monitor,  &APP_Wardrun_Label_Panel_Camera,
                                 &APP_Wardrun_Label_Panel_CallList, &APP_Wardrun_Label_Panel_Alarm,
                                 &APP_Wardrun_Label_Panel_Event};
    for (int i = 0; i < LeftPanels.size(); ++i)
        LeftPanels[i]->PanelCaption()->SetText(
            QString(*captions[i]).replace(QStringLiteral("&&"), QStringLiteral("&")));
    const QString pad(8, QLatin1Char(' '));
    ImgBtn_Monitor->setText(pad + APP_Wardrun_Btn_Monitor);
    ImgBtn_Record->setText(pad + APP_Wardrun_Btn_Record);
    ImgBtn_Capture->setText(pad + APP_Wardrun_Btn_Capture);
    ImgBtn_Setting->setToolTip(APP_Wardrun_Hint_Setting);
    ImgBtn_Help->setToolTip(APP_Wardrun_Hint_Help);
    ImgBtn_CloseMonitor->setToolTip(APP_Wardrun_Hint_CloseMonitor);
    ImgBtn_CapMonitor->setToolTip(APP_Wardrun_Hint_MonitorCap);
    ImgBtn_RecordMonitor->setToolTip(APP_Wardrun_Hint_RecordMonitor);
    ImgBtn_UnLock1->setToolTip(APP_Wardrun_Hint_UnLock1);
    ImgBtn_UnLock2->setToolTip(APP_Wardrun_Hint_UnLock2);
    ImgBtn_InputKB->setToolTip(APP_Wardrun_Hint_InputKB);
    ImgBtn_Message->setToolTip(APP_Wardrun_Hint_Message);
    ImgBtn_Trace->setToolTip(App_Wardrun_Hint_Trace);
    ImgBtn_MonFullScreen->setToolTip(APP_Wardrun_Hint_FullScreen);
    ImgBtn_RecFullScreen->setToolTip(APP_Wardrun_Hint_FullScreen);
    const QString *pos[] = {&APP_Wardrun_Hint_RecrodGo_First,  &APP_Wardrun_Hint_RecrodGo_Prior1,
                            &APP_Wardrun_Hint_RecrodGo_Prior2, &APP_Wardrun_Hint_RecrodGo_Pause,
                            &APP_Wardrun_Hint_RecrodGo_Play,   &APP_Wardrun_Hint_RecrodGo_Next2,
                            &APP_Wardrun_Hint_RecrodGo_Next1,  &APP_Wardrun_Hint_RecrodGo_Last};
    for (int i = 0; i < RecordPosButtons.size(); ++i)
        RecordPosButtons[i]->setToolTip(*pos[i]);
    ImgBtn_RecordCap->setToolTip(APP_Wardrun_Hint_RecordCap);
    ImgBtn_RecordClose->setToolTip(APP_Wardrun_Hint_RecordClose);
    ImgBtn_AudioUp->setToolTip(APP_Wardrun_Hint_AudioVolumeUp);
    ImgBtn_AudioDown->setToolTip(APP_Wardrun_Hint_AudioVolumeDown);
    ImgBtn_MicUp->setToolTip(APP_Wardrun_Hint_MicVolumeUp);
    ImgBtn_MicDown->setToolTip(APP_Wardrun_Hint_MicVolumeDown);
    Label_ID->setText(APP_Label_UserID);
    const QString *callHints[] = {&APP_Wardrun_Hint_CallList_ALL, &APP_Wardrun_Hint_CallList_Call,
                                  &APP_Wardrun_Hint_CallList_InComing, &APP_Wardrun_Hint_CallList_Miss};
    const QString *alarmHints[] = {&APP_Wardrun_Hint_Alarm_All, &APP_Wardrun_Hint_Alarm_Alarm,
                                   &APP_Wardrun_Hint_Alarm_Event, &APP_Wardrun_Hint_Alarm_Missed};
    const QString *recHints[] = {&APP_Wardrun_Hint_ViewRecord_All, &APP_Wardrun_Hint_ViewRecord_Audio,
                                 &APP_Wardrun_Hint_ViewRecord_Mon, &APP_Wardrun_Hint_ViewRecord_VideoTalk};
    for (int i = 0; i < 4; ++i) {
        CallListButtons[i]->setToolTip(*callHints[i]);
        AlarmListButtons[i]->setToolTip(*alarmHints[i]);
        RecordListButtons[i]->setToolTip(*recHints[i]);
    }
    Btn_RecordFilter->setToolTip(APP_Wardrun_Hint_ViewRecord_Filter);
    Btn_CapFilter->setToolTip(APP_Wardrun_Hint_ViewCap_Filter);
    Btn_RefreshGL->setToolTip(APP_Wardrun_Hint_RefreshGLStatu);
    Btn_RefreshDS->setToolTip(APP_Wardrun_Hint_RefreshDSStatu);
    Btn_RefreshIM->setToolTip(APP_Wardrun_Hint_RefreshIMStatu);
    CapViewPanel->SetMissedText(APP_Wardrun_Tip_MissFile);
    Edit_DSSearch->setPlaceholderText(APP_Wardrun_Label_SearchDS);
    Edit_IMSearch->setPlaceholderText(APP_Wardrun_Label_SearchIM);
    for (TTilePane *pane : {FMonitorPane, FRecordPane})
        for (TWardrunChannelFrame *t : pane->Tiles())
            t->ApplyLanguage();
    if (FTalkForm)
        FTalkForm->ApplyLanguage();
    if (FInputForm)
        FInputForm->ApplyLanguage();
    if (FTraceForm)
        FTraceForm->ApplyLanguage();
    // New texts have new widths, so the header and pages are laid out again at the end.
    FormResize();
}

// Makes the monitor and playback tiles, wires them to the lists and buttons, and hands them to the
// panes. The old tiles must have been freed before; ResetVideoType does so. The default layout
// from the settings is pressed again each time.
void TWardrunMainForm::CreateChannels()
{
    QList<TWardrunChannelFrame *> mon, rec;
    // The call in progress is the main call item's; the talk window drives it.
    if (!CallInProgress)
        CallInProgress = [] { return WardrunCallManager().MainCallItem()->State() != acsNone; };
    for (int n = 1; n <= WardrunTileCount; ++n) {
        auto *tile = new TWardrunMonitorFrame(n, FPages[0].Area);
        // Each tile watches through a monitor item of its own; a re-created
        // tile gets a new one and the old items stay idle in the list.
        tile->FCallItem = WardrunCallManager().CreateMon();
        // The lists go first, so the device icons follow the call, and the buttons then take the
        // tile's new state.
        tile->FCallItem->OnStateChange = [this](TWardrunCallItem *item) {
            FLists->OnCallItemStateChange(item);
            UpdateMonitorButton();
        };
        tile->UpdateMonitorButton = [this] { UpdateMonitorButton(); };
        tile->UpdateDSMonState = [this](const QString &ip, const ByteString &addr, TWardrunCallState state) {
            FLists->UpdateDSMonState(ip, addr, int(state));
        };
        tile->SaveRecord = FLists->MediaSaver(false);
        tile->SaveCap = FLists->MediaSaver(true);
        mon << tile;
        auto *play = new TWardrunRecordPlayFrame(n, FPages[1].Area);
        play->OnSaveCap = [this](TRecordItem &r) {
            FLists->SaveCap(r.FIP, r.FDevAddr, r.FDispAddr, r.FRecordTime, r.FFileName, r.FMediaType);
        };
        // The selected tile's position moves the play bar; any change of
        // state updates the buttons.
        Connect(play, &TWardrunRecordPlayFrame::UpdateStatu, this, [this](TWardrunRecordPlayFrame *t) {
            if (t == FRecordPane->Selected())
                UpdateRecordButton();
        });
        Connect(play, &TWardrunRecordPlayFrame::StateChange, this, [this] { UpdateRecordButton(); });
        rec << play;
    }
    FMonitorPane->SetTiles(mon);
    FRecordPane->SetTiles(rec);
    const TWardrunSettings &s = WardrunSettings();
    FMonitorPane->PressButtons(DefaultTileButtons(s.DefChannelLayout, s.DefChannelNum, true));
    FRecordPane->PressButtons(DefaultTileButtons(s.DefChannelLayout, s.DefChannelNum, false));
    FMonitorPane->ForgetLayout();
    FRecordPane->ForgetLayout();
    FMonitorPane->Layout();
    FRecordPane->Layout();
    UpdateMonitorButton();
    UpdateRecordButton();
}

void TWardrunMainForm::FreeChannels()
{
    FMonitorPane->FreeTiles();
    FRecordPane->FreeTiles();
}

void TWardrunMainForm::CloseAllChannels()
{
    ImgBtn_CloseMonitor->click();
    ImgBtn_RecordClose->click();
}

// Brings the monitor buttons in line with the selected tile. With no tile or an idle one busy is
// false, and the && keeps the null pointer from being used. A snapshot also needs an opened
// picture, so its button comes on later than the unlock buttons.
void TWardrunMainForm::UpdateMonitorButton()
{
    auto *t = qobject_cast<TWardrunMonitorFrame *>(FMonitorPane->Selected());
    const bool busy = t && !t->Idle();
    for (QToolButton *b : {ImgBtn_CloseMonitor, ImgBtn_UnLock1, ImgBtn_UnLock2})
        b->setEnabled(busy);
    ImgBtn_CapMonitor->setEnabled(busy && t->Media().FVideoOpened);
    ImgBtn_RecordMonitor->setChecked(busy && t->Recording());
    ImgBtn_RecordMonitor->setEnabled(busy && !WardrunSettings().AutoMonRecord);
}

// Brings the playback buttons and the play bar in line with the selected tile. All position
// buttons are switched off first, and only those that fit the state come back on.
void TWardrunMainForm::UpdateRecordButton()
{
    auto *t = qobject_cast<TWardrunRecordPlayFrame *>(FRecordPane->Selected());
    const TRecordPlayState st = t ? t->State() : TRecordPlayState::rpsNone;
    for (QToolButton *b : RecordPosButtons)
        b->setEnabled(false);
    ImgBtn_RecordCap->setEnabled(false);
    ImgBtn_RecordClose->setEnabled(st != TRecordPlayState::rpsNone);
    // An empty tile and a still picture have no time line, so the bar goes back to its idle scale.
    // A missing tile counts as empty and also returns here, which is why t can be used without a
    // check below.
    if (st == TRecordPlayState::rpsNone || st == TRecordPlayState::rpsJPEG) {
        const TPlayBarScale idle = IdlePlayBarScale();
        RecordPlayBar->setEnabled(false);
        RecordPlayBar->SetMax(idle.Max);
        RecordPlayBar->SetPos(0);
        RecordPlayBar->SetSeg(idle.Segments);
        RecordPlayBar->SetSagLableList(idle.Labels);
        return;
    }
    const int pos = t->Position(), length = t->Length();
    // Going back needs something before the position and going forward something after it. At 0 of
    // 60 only the forward buttons work; at 60 of 60 only the backward ones do.
    for (int i : {0, 1, 2})
        RecordPosButtons[i]->setEnabled(pos > 0);
    RecordPosButtons[3]->setEnabled(st == TRecordPlayState::rpsPlaying);
    RecordPosButtons[4]->setEnabled(st == TRecordPlayState::rpsPaused || st == TRecordPlayState::rpsStopped);
    for (int i : {5, 6, 7})
        RecordPosButtons[i]->setEnabled(pos < length);
    // A sound recording has no picture to take a snapshot of.
    ImgBtn_RecordCap->setEnabled(t->RecordItem() && t->RecordItem()->FMediaType != QLatin1String("Audio"));
    const TPlayBarScale scale = PlayBarScale(length);
    RecordPlayBar->SetMax(scale.Max);
    RecordPlayBar->SetPos(pos);
    RecordPlayBar->SetSeg(scale.Segments);
    RecordPlayBar->SetSagLableList(scale.Labels);
    RecordPlayBar->setEnabled(true);
}

void TWardrunMainForm::showEvent(QShowEvent *e)
{
    TBaseBlackForm::showEvent(e);
    // The start-up runs once, and the flag goes first: a box shown by the
    // start-up activates the window again on its way out.
    if (FFirstActive) {
        FFirstActive = false;
        // Run waits for the event loop, so the show event is finished before any box of the
        // start-up appears. With the window as the timer's context, nothing is run if the window
        // is gone by then.
        QTimer::singleShot(0, this, GuardedSlot([this] { FStartup->Run(); }));
    }
}

// Does nothing if the handset already runs; a new port therefore needs StopHandset first. The pump
// gets a plain pointer while the window keeps ownership, so the pump has to be told before the
// thread goes.
void TWardrunMainForm::StartHandset()
{
    if (FHandset)
        return;
    FHandset = std::make_unique<TPCHSCommThread>();
    // The setting counts ports from 0 and the thread gets the number plus one: 0 becomes port 1.
    FHandset->SetComPort(WardrunSettings().HSComPort + 1);
    FHandset->SetBaud(WardrunFixed::HSBaudRate);
    if (!HandsetDevicePath.isEmpty())
        FHandset->SetDevicePath(HandsetDevicePath);
    FHandset->Start();
    FPump->SetHandset(FHandset.get());
}

void TWardrunMainForm::StopHandset()
{
    // The thread's own destructor asks it to end and waits for it.
    FPump->SetHandset(nullptr);
    FHandset.reset();
}

namespace {

// Collects the choices offered in the settings dialog. Without a connected database the list is
// empty and the dialog still opens.
QList<TWardrunDSChoice> DoorStations()
{
    QList<TWardrunDSChoice> out;
    if (!TMyApplication::Instance() || !MyApp().MainDB.Connected())
        return out;
    TDM_BizObject dm;
    dm.SetConnection(&MyApp().MainDB);
    const TDeviceNameList list = dm.LoadAllDSs(QString());
    for (int i = 0; i < list.Count(); ++i) {
        const TDeviceItem *d = list.Items(i);
        out << TWardrunDSChoice{d->FDeviceID, d->GetDeviceName2(), d->FIP};
    }
    return out;
}

}  // namespace

// Opens the settings, after a password where that is required, and then applies only what differs
// from the values noted beforehand. Settings that take effect by themselves are simply saved; the
// handset, the labels, the language and the video type need extra steps.
void TWardrunMainForm::ImgBtn_SettingClick()
{
    if (FCloseing)
        return;
    TWardrunOptionValues &o = WardrunOptions();
    if (o.SettingPasswordCtrl && FStartup->Options()) {
        TWardrunPasswordForm prompt(
            [this](const QString &typed) { return CheckSettingPassword(*FStartup->Options(), typed); }, this);
        if (prompt.exec() != QDialog::Accepted)
            return;
    }
    TWardrunSettings &s = WardrunSettings();
    // s refers to the live settings, so the old values have to be copied before the dialog can
    // change them.
    const QString oldVideo = s.VideoType;
    const int oldLang = CurrLanguageIndex();
    const bool oldShowIP = s.OSD_ShowIP, oldUseHS = s.UseHS;
    const int oldPort = s.HSComPort;
    bool ok = false;
    {
        TWardrunSettingForm form(FStartup->Options(), DoorStations(), GetLocalIPList(), this);
        ok = form.exec() == QDialog::Accepted;
    }
    if (ok) {
        // A change of language or video type frees the tiles and the talk
        // window: during a call it is refused and the old values stay.
        const bool inCall = CallInProgress && CallInProgress();
        // The old values are put back before the settings are saved, so the refused change does
        // not reach the file. The comparisons at the end then find no difference and leave tiles
        // and talk window alone. Other changes made in the same dialog are kept.
        if (inCall && (s.VideoType != oldVideo || CurrLanguageIndex() != oldLang)) {
            s.VideoType = oldVideo;
            s.ApplyVideoType();
            SetCurrLanguageIndex(oldLang);
            ShowError(APP_Wardrun_Tip_ChangeInCall);
        }
        if (!SaveWardrunSetting())
            qCWarning(lcWardrun) << "Quorvin.ini could not be written";
        FMonitorPane->EnableMaxButtons(s.EnableMaxChannel);
        FRecordPane->EnableMaxButtons(s.EnableMaxChannel);
        if (s.OSD_ShowIP != oldShowIP)
            FLists->RelabelDeviceLists();
        if (s.UseHS != oldUseHS) {
            Label_HSStatu->setVisible(s.UseHS);
            if (oldUseHS)
                StopHandset();
            else
                StartHandset();
        } else if (s.UseHS && s.HSComPort != oldPort) {
            StopHandset();
            // A short pause between closing the old port and opening the new one. It blocks the
            // GUI thread for 200 ms.
            QThread::msleep(200);
            StartHandset();
        }
        // The autostart entry follows the option each time the dialog is accepted. It is written
        // for the logged-in user's number, so without a user it is removed.
        TUser *u = TMyApplication::Instance() ? MyApp().User() : nullptr;
        if (u && o.AutoStartupWardrun)
            WriteAutoStart(u->UserNo);
        else
            RemoveAutoStart();
    }
    if (CurrLanguageIndex() != oldLang) {
        CloseAllChannels();
        SetWardrunLanguage(CurrLanguageIndex());
        ApplyLanguage();
        // The rows carry texts of the old language, so they are loaded again once the new strings
        // are in place.
        FLists->ReloadLists();
    }
    if (s.VideoType != oldVideo)
        ResetVideoType();
}

// The media libraries are restarted between freeing the old tiles and making new ones, so no tile
// lives across the change. Before the media has been started only the setting and the tiles are
// renewed.
void TWardrunMainForm::ResetVideoType()
{
    CloseAllChannels();
    FreeChannels();
    if (FStartup->MediaStarted())
        UnInitMediaLibraries();
    WardrunSettings().ApplyVideoType();
    if (FStartup->MediaStarted())
        InitMediaLibraries(WardrunSettings());
    CreateChannels();
}

// Decides whether the window may close. It asks either for the password or for a plain
// confirmation, never both; after a yes the answer is remembered, so a second close request passes
// without asking again.
bool TWardrunMainForm::FormCloseQuery()
{
    // A start that failed has nothing to lose: the window goes at once.
    if (FStartup->Failed() || FCloseAccepted)
        return true;
    if (WardrunSettings().ExitPasswordCtrl) {
        TUser *u = TMyApplication::Instance() ? MyApp().User() : nullptr;
        const QString userNo = u ? u->UserNo : QString();
        TWardrunPasswordForm prompt(
            [userNo](const QString &typed) { return MyApp().CheckUser(userNo, typed); }, this);
        if (prompt.exec() != QDialog::Accepted)
            return false;
    } else if (!ShowConfirm(APP_QueryQuit)) {
        return false;
    }
    FAging->Stop();
    // From here on the settings button and the tile keys do nothing, as both check this flag. It
    // is set before the tiles are freed.
    FCloseing = true;
    FCloseAccepted = true;
    FreeChannels();
    return true;
}

void TWardrunMainForm::closeEvent(QCloseEvent *e)
{
    if (!FormCloseQuery()) {
        // An ignored close event leaves the window open and running as before.
        e->ignore();
        return;
    }
    TBaseBlackForm::closeEvent(e);
}
