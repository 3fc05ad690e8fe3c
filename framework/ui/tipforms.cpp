/*
 * Shows two shared windows, a progress tip and a message tip, and runs lists of work steps that
 * use them. The progress tip is created on first show and deleted on hide, while the message tip
 * is created once and then only hidden. The show calls paint directly when the window is exposed
 * and run no event loop, except for ShowProgressTipNow, which pumps events for a limited time. The
 * step runner moves by a single-shot timer: Start arms Next, Next shows the tips, RunWhenShown
 * waits for them and does the work, then Next follows again until Finish.
 */
#include "tipforms.h"

#include "eabort.h"
#include "guardedslot.h"
#include "qtuiservice.h"
#include "skindraw.h"
#include "uistrings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

// The result is not clamped: 9 of 3 gives 300, and SetPos cuts it to 100. Working in double keeps
// pos * 100 from overflowing an int.
int ProgressPercent(int pos, int max)
{
    if (max <= 0)
        return 0;
    // nearbyint in the default rounding mode rounds halves to even.
    return int(std::nearbyint(double(pos) * 100.0 / double(max)));
}

// Visible is not enough: after show() a window counts as visible before the window system exposes
// it, and a repaint in that gap puts nothing on the screen. Null gives false, so the shared
// pointers can be passed unchecked.
static bool OnScreen(const QWidget *w)
{
    return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

// ---- TProgressTipForm ----------------------------------------------------------

TProgressTipForm::TProgressTipForm(QWidget *owner) : TBaseForm(owner)
{
    // CustomizeWindowHint with only the title hint leaves a title bar without a close button.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    BKPanel->hide();
    setFixedSize(425, 82);
    Label_Tip = new QLabel(this);
    Label_Tip->setObjectName(QStringLiteral("Label_Tip"));
    // Plain text keeps characters such as < in a message from being read as markup.
    Label_Tip->setTextFormat(Qt::PlainText);
    Label_Tip->setGeometry(16, 12, 395, 20);
    Label_Tip->setAttribute(Qt::WA_TranslucentBackground);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(16, 40, 390, 22);
    ProgressBar->setTextVisible(true);
    ProgressBar->setFormat(QStringLiteral("%p%"));
    ProgressBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #8DB2E3; background: #FFFFFF; text-align: center; }"
                       "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                       " stop:0 #2DB52D, stop:1 #A6E8A6); }"));
    ProgressBar->setMaximum(100);
    ProgressBar->setValue(0);
    ApplyLanguage();
}

void TProgressTipForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(UIText(APP_Caption_TipForm));
}

// An unchanged percentage repaints only the label, which keeps long runs cheap: 1 of 3 and 10 of
// 30 are both 33. A changed one repaints the whole window, label included.
void TProgressTipForm::SetPos(const QString &Msg, int pos, int max)
{
    // The bar holds 0 to 100; a count beyond the maximum shows as full.
    const int percent = qBound(0, ProgressPercent(pos, max), 100);
    Label_Tip->setText(Msg);
    // Painted at once where the window is on the screen, else when it is.
    if (ProgressBar->value() != percent) {
        ProgressBar->setValue(percent);
        if (OnScreen(this))
            repaint();
    } else if (OnScreen(this)) {
        Label_Tip->repaint();
    }
}

// QPointer turns null when its window is destroyed elsewhere, for instance a tip deleted along
// with its owner, so the next request creates a new one.
static QPointer<TProgressTipForm> GProgressTip;
static QPointer<TTipForm> GTipForm;
static QPointer<QWidget> GTipOwner;

// Runs as the application object goes down, since widgets must not outlive it. A tip window with a
// parent is left to that parent.
static void FreeSharedWindows()
{
    delete GProgressTip.data();
    if (GTipForm && !GTipForm->parentWidget())
        delete GTipForm.data();
}

static void RegisterCleanup()
{
    static bool registered = false;
    if (!registered) {
        qAddPostRoutine(FreeSharedWindows);
        registered = true;
    }
}

// The window whose work the progress tip tells of: the one the operator
// works in when the tip first shows.
static QWidget *StartingWindow()
{
    QWidget *w = QApplication::activeWindow();
    if (!w || !w->isVisible())
        w = QApplication::activeModalWidget();
    return w && w->isVisible() ? w : nullptr;
}

// Over the middle of that window, kept on its screen; with none, the
// middle of the screen.
static void PlaceOver(QWidget *tip, const QWidget *starter)
{
    QScreen *s = starter && starter->screen() ? starter->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    MoveFrameCentredOn(tip, starter ? starter->frameGeometry().center() : s->availableGeometry().center(), s);
}

void ShowProgressTip(const QString &Msg, int pos, int max)
{
    if (!GProgressTip) {
        RegisterCleanup();
        // Looked up before the tip is shown, so the tip cannot be taken for the active window
        // itself.
        QWidget *starter = StartingWindow();
        GProgressTip = new TProgressTipForm(nullptr);
        GProgressTip->SetPos(QString(), 0, 1);
        PlaceOver(GProgressTip, starter);
        GProgressTip->show();
    }
    // Placing happens only at creation, so later calls leave the window where it is. Right after
    // the first show it is usually not exposed yet, and this text then appears once events run.
    GProgressTip->SetPos(Msg, pos, max);
}

void HideProgressTip()
{
    delete GProgressTip.data();
    GProgressTip = nullptr;
}

TProgressTipForm *CurrentProgressTip()
{
    return GProgressTip.data();
}

// For callers about to block the event loop. It runs events in slices of up to 10 ms until the tip
// is exposed or maxMs is over, leaving user input queued. An event may delete the tip meanwhile,
// so the pointer is tested on each pass and again before the repaint.
void ShowProgressTipNow(int maxMs)
{
    QDeadlineTimer deadline(maxMs);
    while (GProgressTip && !OnScreen(GProgressTip) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    if (OnScreen(GProgressTip))
        GProgressTip->repaint();
}

// ---- TTipForm ------------------------------------------------------------------

static const QColor TipBackground(0xE7, 0xF2, 0xFF);
static const QColor TipText(0x08, 0x37, 0x72);

TTipForm::TTipForm(QWidget *owner) : QWidget(owner)
{
    // Qt::Window keeps this a top-level window even when it has an owner.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, TipBackground);
    setPalette(pal);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(16);
    f.setBold(true);
    setFont(f);
    setCursor(Qt::WaitCursor);

    Label_Tip = new QLabel(this);
    Label_Tip->setObjectName(QStringLiteral("Label_Tip"));
    Label_Tip->setTextFormat(Qt::PlainText);
    Label_Tip->setAlignment(Qt::AlignCenter);
    Label_Tip->setAttribute(Qt::WA_TranslucentBackground);
    Label_Tip->setFont(f);
    QPalette lp = Label_Tip->palette();
    lp.setColor(QPalette::WindowText, TipText);
    Label_Tip->setPalette(lp);

    Timer = new QTimer(this);
    Timer->setInterval(3000);
    // The timer repeats by default, so the handler has to stop it after hiding the window.
    Connect(Timer, &QTimer::timeout, this, [this] {
        hide();
        Timer->stop();
    });

    resize(650, 99);
    CentreOnScreen();
    ApplyShape();
}

// 60 pixels are added to the text, with 200 as the minimum: a text of 100 gives 200, one of 300
// gives 360.
int TTipForm::WidthFor(const QString &Str) const
{
    return qMax(200, QFontMetrics(font()).horizontalAdvance(Str) + 60);
}

void TTipForm::ApplyShape()
{
    const QPainterPath path = CreateRoundRectPath(0, 0, width(), height(), 10);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TTipForm::CentreOnScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    // In an area of 1920 x 1040 at the origin, a 200 x 99 window goes to (959 - 100, 519 - 49) =
    // (859, 470).
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void TTipForm::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Label_Tip->setGeometry(rect());
    ApplyShape();
}

void TTipForm::ShowTip(const QString &Str, int waittime)
{
    resize(WidthFor(Str), height());
    // Qt holds back the resize event of a hidden window until it is shown, so the mask is set here
    // as well as in resizeEvent.
    ApplyShape();
    Label_Tip->setText(Str);
    // Stopped first, so that the time left from an earlier message cannot hide this one.
    Timer->stop();
    if (waittime >= 1) {
        Timer->setInterval(waittime);
        Timer->start();
    }
    // Only a hidden window is centred; a visible one keeps its top-left corner when its width
    // changes.
    if (!isVisible()) {
        CentreOnScreen();
        show();
        raise();
    } else if (OnScreen(this)) {
        repaint();
    }
    update();
}

void TTipForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRect(0, 0, width(), 24), TipBackground);
    DrawRoundRect(p, 2, 2, width() - 4, height() - 4, 8, TipText, 2);
}

// Takes effect when the tip window is next created; an existing one keeps its parent.
void SetTipFormOwner(QWidget *owner)
{
    GTipOwner = owner;
}

TTipForm *GetTipForm()
{
    if (!GTipForm) {
        RegisterCleanup();
        GTipForm = new TTipForm(GTipOwner.data());
    }
    return GTipForm.data();
}

void ShowTipMsg(const QString &Msg, int waittime)
{
    GetTipForm()->ShowTip(Msg, waittime);
}

// Goes through GetTipForm, so hiding before any message creates the window and leaves it hidden.
void HideTipMsg()
{
    GetTipForm()->hide();
}

// ---- TTipSteps ------------------------------------------------------------------

namespace {
// How long a step waits for its tip to reach the screen before it runs
// anyway (a window system that never exposes it).
constexpr int kShowWaitMs = 500;
// Polling every 10 ms up to 500 ms gives at most 50 retries before the work runs regardless.
constexpr int kShowPollMs = 10;
}  // namespace

TTipSteps::TTipSteps(QObject *parent) : QObject(parent), FTimer(new QTimer(this))
{
    FTimer->setSingleShot(true);
}

// Destroyed in mid-run, it undoes what Start did to the busy window and cursor, and Finished is
// not emitted.
TTipSteps::~TTipSteps()
{
    if (FRunning) {
        if (Busy) {
            Busy->setEnabled(true);
            QApplication::restoreOverrideCursor();
        }
    }
}

void TTipSteps::Add(const TStep &step)
{
    FSteps << step;
}

void TTipSteps::Add(const QString &tip, std::function<void()> work, int tipMs)
{
    TStep s;
    s.Tip = tip;
    s.TipMs = tipMs;
    s.Work = std::move(work);
    Add(s);
}

// A maximum above zero is what marks a progress step; with 0 the work runs without the progress
// window.
void TTipSteps::AddProgress(const QString &message, int pos, int max, std::function<void()> work)
{
    TStep s;
    s.Progress = message;
    s.ProgressPos = pos;
    s.ProgressMax = max;
    s.Work = std::move(work);
    Add(s);
}

// Ignored during a run, because FDone indexes this list.
void TTipSteps::Clear()
{
    if (!FRunning)
        FSteps.clear();
}

void TTipSteps::Start()
{
    if (FRunning)
        return;
    FRunning = true;
    FStop = false;
    FDone = 0;
    FUsedProgress = FUsedTip = false;
    if (Busy) {
        Busy->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // The timer is shared by Next and the polling in RunWhenShown, so old connections are dropped
    // before each new one; otherwise both would fire.
    FTimer->disconnect();
    Connect(FTimer, &QTimer::timeout, this, &TTipSteps::Next);
    FTimer->start(0);
}

// Only sets a flag that Next reads. A step already waiting for its tip or working still completes,
// and the run then finishes as false with an empty message.
void TTipSteps::Stop()
{
    FStop = true;
}

void TTipSteps::Next()
{
    // Tested before the end of the list, so a Stop during the last step still reports false
    // although all the work is done.
    if (FStop) {
        Finish(false, QString());
        return;
    }
    if (FDone >= FSteps.size()) {
        Finish(true, QString());
        return;
    }
    const TStep step = FSteps[FDone];
    if (!step.Tip.isEmpty()) {
        ShowTipMsg(step.Tip, step.TipMs);
        FUsedTip = true;
    }
    if (step.ProgressMax > 0) {
        ShowProgressTip(step.Progress, step.ProgressPos, step.ProgressMax);
        FUsedProgress = true;
    }
    RunWhenShown(0);
}

void TTipSteps::RunWhenShown(int waitedMs)
{
    // A copy, since the work may add steps and move the list's storage.
    const TStep step = FSteps[FDone];
    const bool tipShown = step.Tip.isEmpty() || OnScreen(GetTipForm());
    const bool progressShown = step.ProgressMax <= 0 || OnScreen(CurrentProgressTip());
    if ((!tipShown || !progressShown) && waitedMs < kShowWaitMs) {
        FTimer->disconnect();
        Connect(FTimer, &QTimer::timeout, this, [this, waitedMs] { RunWhenShown(waitedMs + kShowPollMs); });
        FTimer->start(kShowPollMs);
        return;
    }
    // Whatever the windows still have to paint goes before the work.
    if (!step.Tip.isEmpty())
        GetTipForm()->repaint();
    if (step.ProgressMax > 0 && CurrentProgressTip())
        CurrentProgressTip()->repaint();
    QString error;
    bool ok = true;
    // Nothing thrown by the work may escape into the event loop. EAbort ends the run without a
    // message; other failures carry a text. A failed step is not counted, so a failure in the
    // second of three leaves FDone at 1.
    try {
        if (step.Work)
            step.Work();
    } catch (const EAbort &) {
        ok = false;
    } catch (const std::exception &e) {
        ok = false;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        // Not a standard exception: the work still ends as failed, with a
        // text of its own.
        ok = false;
        error = QStringLiteral("Unknown error");
    }
    if (!ok) {
        Finish(false, error);
        return;
    }
    ++FDone;
    FTimer->disconnect();
    Connect(FTimer, &QTimer::timeout, this, &TTipSteps::Next);
    // With PauseMs at 30 and three steps the delays are 30, 30 and 0. Even the last one goes
    // through the loop, so events posted by the work run before Finish.
    FTimer->start(FDone < FSteps.size() ? qMax(0, PauseMs) : 0);
}

// Hides only windows that this run showed. FRunning is cleared and the busy window enabled before
// the signal, so a connected slot can call Start again at once.
void TTipSteps::Finish(bool ok, const QString &error)
{
    FTimer->stop();
    FRunning = false;
    if (FUsedProgress)
        HideProgressTip();
    if (FUsedTip)
        HideTipMsg();
    if (Busy) {
        Busy->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    emit Finished(ok, error);
}
