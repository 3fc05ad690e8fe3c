#pragma once
// Small pieces the card windows share.
#include "dbfields.h"

#include "myapplication.h"  // TWaitCursor

#include <QTimer>

// A flag field shows Yes and No where it is shown as text.
void SetYesNo(TField *flag);

// A timer stopped for the life of the object, and started again on every
// path out of the work it brackets.
class TTimerPause {
public:
    explicit TTimerPause(QTimer *timer) : FTimer(timer) { FTimer->stop(); }
    ~TTimerPause() { FTimer->start(); }
    TTimerPause(const TTimerPause &) = delete;
    TTimerPause &operator=(const TTimerPause &) = delete;

private:
    QTimer *FTimer;
};
