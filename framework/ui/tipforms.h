#pragma once
// Two shared windows that tell the operator a long operation is running on
// the GUI thread: the progress tip (message and percentage bar) and the tip
// window (one rounded, self-hiding message). Each is one shared instance,
// created on first use. Both paint at once when changed, so the text shows
// while the caller keeps the GUI thread busy.

#include "baseform.h"

#include <QWidget>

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

void ShowTipMsg(const QString &Msg, int waittime);
void HideTipMsg();
// The shared tip window, created on first use with the tip owner.
TTipForm *GetTipForm();
// The owner of the tip window (the program's main window); set before the
// first tip. The window goes with its owner.
void SetTipFormOwner(QWidget *owner);
