#pragma once
// Widget tests include this: the test program's application is a
// QApplication (at least), made before the first test and destroyed after
// the last.
#include "testapp.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <functional>

// Ask for a QApplication, or for the programs' guarded dispatch
// (TGuardedApplication: an aborted handler ends in the event dispatch).
bool UseWidgetsTestApplication();
bool UseGuardedTestApplication();

// The program's widgets application.
QApplication &TestApp();

#include <QEvent>
#include <QWidget>

// Counts the paint events a widget gets (a window that repaints is not
// frozen).
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget &w) { w.installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        Paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Pictures for a person to look at: w as the screen shows it (with what a
// media library draws into a window of its own), saved as <name>.png into
// the folder the environment variable envVar names, after settleMs for
// video to show; nothing at all while envVar is unset.
void SaveScreenShot(QWidget &w, const char *envVar, const QString &name, int settleMs = 0);

// The texts of the shown push buttons of window that are narrower than
// their text needs (a row squeezed into a window too small for it).
QStringList ClippedButtonTexts(const QWidget &window);

namespace {
[[maybe_unused]] const bool kQuorvinWidgetsTestApp = UseWidgetsTestApplication();
}

// Runs act once on the first modal window of type T that shows from now on
// (a window that runs its own loop, opened by a click of the test).
template <class T>
void WhenModalShown(std::function<void(T &)> act)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!w)
            return;
        // Once: act may run loops of its own in which the timer fires on.
        timer->stop();
        timer->deleteLater();
        act(*w);
    });
    timer->start(10);
}
