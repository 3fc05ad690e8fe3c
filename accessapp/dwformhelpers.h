#pragma once
// Small pieces the card windows share.
#include "dbfields.h"

#include "myapplication.h"  // TWaitCursor

#include <QTimer>

#include <functional>

class QAbstractItemModel;
class QTableView;
class QWidget;
class TMyADODataSet;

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

// The read-only, one-row-at-a-time grid of the controller windows, named
// Grid_Device, on the given model.
QTableView *NewDeviceGrid(QWidget *parent, QAbstractItemModel *model);
// The row set follows the grid's current row while it browses; `moved`
// runs after each move.
void FollowGridRow(QTableView *grid, TMyADODataSet &rows, std::function<void()> moved);
// The other way: the grid's current row moves to the row set's.
void ShowCurrentRow(QTableView *grid, const TMyADODataSet &rows);
// A field of the row set's current row as text; empty without a row.
QString CurrentField(const TMyADODataSet &rows, const char *field);
