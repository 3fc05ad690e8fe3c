#pragma once
// Two shared windows that tell the operator a long operation is running on
// the GUI thread: the progress tip (message and percentage bar) and the tip
// window (one rounded, self-hiding message). Each is one shared instance,
// created on first use.
//
// Showing them never runs the event loop: a window is put on the screen,
// and painted, by the loop the program is in. Work that should run with a
// tip or a progress bar on the screen runs in steps from timers with
// TTipSteps: each step shows its tip, its work starts once the window is
// on the screen, and the loop runs between the steps, so the windows
// repaint, a pause is a timer and no nested event loop ever runs in the
// middle of database work.

#include "baseform.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

// Percentage of pos in max, rounded to the nearest integer, halves to the
// even neighbour. A maximum of 0 or below counts as no progress (0).
int ProgressPercent(int pos, int max);

class TProgressTipForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TProgressTipForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    // Sets the message and the bar; repaints the whole window when the
    // percentage moved, else the label alone.
    void SetPos(const QString &Msg, int pos, int max);

    QLabel *Label_Tip = nullptr;
    QProgressBar *ProgressBar = nullptr;
};

class TTipForm : public QWidget {
    Q_OBJECT

public:
    explicit TTipForm(QWidget *owner = nullptr);
    // Shows Str; the window becomes the text's width plus 60 (at least 200).
    // A waittime of 1 ms or more hides it after that time, else it stays
    // until HideTipMsg.
    void ShowTip(const QString &Str, int waittime);
    // The width ShowTip gives the window for a text.
    int WidthFor(const QString &Str) const;

    QLabel *Label_Tip = nullptr;
    QTimer *Timer = nullptr;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void ApplyShape();
    void CentreOnScreen();
};

void ShowProgressTip(const QString &Msg, int pos, int max);
void HideProgressTip();
// The shared progress window, or nullptr when none is shown.
TProgressTipForm *CurrentProgressTip();
// Before blocking work on the GUI thread: a progress window just shown is
// not on the screen yet and would stay empty while the work holds the
// thread. Waits (at most maxMs, window-system events only, no input) until
// it is shown, then paints it.
void ShowProgressTipNow(int maxMs = 500);

void ShowTipMsg(const QString &Msg, int waittime);
void HideTipMsg();
// The shared tip window, created on first use with the tip owner.
TTipForm *GetTipForm();
// The owner of the tip window (the program's main window); set before the
// first tip. The window goes with its owner.
void SetTipFormOwner(QWidget *owner);

// Work in steps on the GUI thread, one per timer tick. A step shows its tip
// (ShowTipMsg) and its progress (ShowProgressTip) when it has them, runs its
// work once those windows are on the screen, then the runner waits PauseMs
// before the next step. The first step that throws ends the run. Finished
// reports the outcome: ok, or the failing step's message (empty for an
// abort, whose box was shown already, and for Stop). At the end the
// progress window is freed and the tip hidden.
class TTipSteps : public QObject {
    Q_OBJECT

public:
    struct TStep {
        QString Tip;  // empty: no tip for this step
        int TipMs = 3000;
        QString Progress;  // the progress window's message, with ProgressMax above 0
        int ProgressPos = 0;
        int ProgressMax = 0;
        std::function<void()> Work;
    };

    explicit TTipSteps(QObject *parent = nullptr);
    ~TTipSteps() override;

    void Add(const TStep &step);
    void Add(const QString &tip, std::function<void()> work, int tipMs = 3000);
    void AddProgress(const QString &message, int pos, int max, std::function<void()> work);
    void Clear();
    int PauseMs = 0;
    // Disabled, under the wait cursor, while the steps run.
    QWidget *Busy = nullptr;

    void Start();
    // No further step starts; the running one ends first.
    void Stop();
    bool Running() const { return FRunning; }
    int StepsDone() const { return FDone; }

signals:
    void Finished(bool ok, const QString &error);

private:
    void Next();
    void RunWhenShown(int waitedMs);
    void Finish(bool ok, const QString &error);
    QList<TStep> FSteps;
    int FDone = 0;
    bool FRunning = false;
    bool FStop = false;
    bool FUsedProgress = false, FUsedTip = false;
    QTimer *FTimer;
};
