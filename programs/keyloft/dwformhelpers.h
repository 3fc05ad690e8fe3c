#pragma once
// Small pieces the card windows share.
#include "dbfields.h"

#include "myapplication.h"  // TWaitCursor

#include <QSize>
#include <QTimer>

#include <functional>
#include <initializer_list>

class QAbstractItemModel;
class QPushButton;
class QTableView;
class QWidget;
class TDataSetTableModel;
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

// A timer of the given interval (not started) whose ticks end in their
// error box, so nothing unwinds through Qt's signal delivery.
QTimer *NewGuardedTimer(QObject *owner, int intervalMs, std::function<void()> tick);
// Asks whether to stop the work the timer drives, with the timer stopped
// while the question is open; on No the timer runs again and the answer is
// false.
bool ConfirmStopping(QTimer *timer, const QString &question);

// A button of the given least size that Enter does not press.
QPushButton *NewFormButton(QWidget *parent, const char *name, QSize minimum);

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

// The controller lists: the grid's columns (Online with its pictures,
// DeviceNo, DeviceName, Remark, IP) and those fields' headings.
TDataSetTableModel *NewDeviceListModel(TMyADODataSet *rows, QObject *owner);
void SetDeviceListLabels(TMyADODataSet &rows);
// Opens the row set into its grid, the first columns as wide as given.
void OpenIntoGrid(TMyADODataSet &rows, TDataSetTableModel *model, QTableView *grid,
                  std::initializer_list<int> widths);
// Reads the row set again, and its grid with it.
void ReopenRows(TMyADODataSet &rows, TDataSetTableModel *model);
// The row set at the controller with this DeviceID; false when there is
// none (or no ID).
bool LocateDevice(TMyADODataSet &rows, const QString &deviceID);
// The row set back at its first row, then at the remembered controller
// where one was remembered.
void ReturnToDevice(TMyADODataSet &rows, const QString &savedID);
// A tick's test of a controller list: true when the browsing row set's
// current controller is another than at the last tick. The new one is
// remembered first, so that one whose work fails is not tried on every tick.
bool CurrentDeviceChanged(const TMyADODataSet &rows, QString &lastID);

// The pass rules a download list left closed (their dates lie outside the
// controller's years), named in one error box before the list goes out;
// nothing when there are none.
void ShowSkippedPassRules(const QStringList &skipped);
