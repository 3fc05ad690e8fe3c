/*
 * Gives windows that show a data set in a grid their common parts: building the grid and its
 * model, opening and rereading the rows, and keeping the two current positions together. The data
 * set counts its rows from 1 (RecNo) and the model from 0, and the functions here convert between
 * them. A grid needs its model before FollowGridRow, which connects to the selection model that
 * setModel creates. No state is kept here; a remembered DeviceID belongs to the caller.
 */
#include "dwformhelpers.h"

#include "access_strings.h"
#include "appmessage.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dwdevicecheck.h"
#include "framework_strings.h"
#include "guardedslot.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

// A null pointer or a field of another class fails the cast and is left as it is.
void SetYesNo(TField *flag)
{
    if (auto *b = dynamic_cast<TMyBooleanField *>(flag)) {
        b->CustomDisplayTrue = DB_Yes;
        b->CustomDisplayFalse = DB_No;
    }
}

QTableView *NewDeviceGrid(QWidget *parent, QAbstractItemModel *model)
{
    auto *grid = new QTableView(parent);
    grid->setObjectName(QStringLiteral("Grid_Device"));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setAlternatingRowColors(true);
    return grid;
}

// The row set is captured by reference and must outlive the grid. The RecNo test stops an echo:
// when ShowCurrentRow puts the grid on row 4 for RecNo 5, 4 + 1 equals RecNo and `moved` does not
// run. Giving the grid another model later installs a new selection model, which this connection
// does not follow.
void FollowGridRow(QTableView *grid, TMyADODataSet &rows, std::function<void()> moved)
{
    Connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, grid,
            [&rows, moved = std::move(moved)](const QModelIndex &cur) {
                if (cur.isValid() && rows.Active() && rows.State() == TDataSetState::dsBrowse &&
                    rows.RecNo() != cur.row() + 1) {
                    rows.SetRecNo(cur.row() + 1);
                    moved();
                }
            });
}

void ShowCurrentRow(QTableView *grid, const TMyADODataSet &rows)
{
    if (!rows.Active() || rows.RecNo() <= 0)
        return;
    const int row = rows.RecNo() - 1;
    // The current column is kept; a grid without a current cell reports column -1, which qMax
    // raises to 0.
    if (grid->currentIndex().row() != row)
        grid->setCurrentIndex(grid->model()->index(row, qMax(0, grid->currentIndex().column())));
}

QString CurrentField(const TMyADODataSet &rows, const char *field)
{
    if (!rows.Active() || rows.IsEmpty())
        return {};
    return rows.FieldText(field);
}

// The owner is both the timer's parent and the connection's context, so no tick can arrive after
// the owner is gone.
QTimer *NewGuardedTimer(QObject *owner, int intervalMs, std::function<void()> tick)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(intervalMs);
    Connect(timer, &QTimer::timeout, owner, std::move(tick));
    return timer;
}

// On Yes the timer stays stopped and the caller ends the work. On No, start begins a whole new
// interval.
bool ConfirmStopping(QTimer *timer, const QString &question)
{
    timer->stop();
    if (ShowConfirm(question))
        return true;
    timer->start();
    return false;
}

QPushButton *NewFormButton(QWidget *parent, const char *name, QSize minimum)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(minimum);
    b->setAutoDefault(false);
    return b;
}

TDataSetTableModel *NewDeviceListModel(TMyADODataSet *rows, QObject *owner)
{
    auto *model = new TDataSetTableModel(rows, owner, false);
    model->SetColumns({QStringLiteral("Online"), QStringLiteral("DeviceNo"), QStringLiteral("DeviceName"),
                       QStringLiteral("Remark"), QStringLiteral("IP")});
    model->SetColumnPictures(QStringLiteral("Online"), DWOnlinePictures());
    return model;
}

void SetDeviceListLabels(TMyADODataSet &rows)
{
    rows.SetDisplayLabels({{"Online", APP_DW_Field_Online},
                           {"DeviceNo", APP_DW_Field_DeviceNo},
                           {"DeviceName", APP_DW_Field_DeviceName},
                           {"Remark", APP_DW_Field_Remark},
                           {"IP", APP_DW_Field_DeviceIP}});
}

void OpenIntoGrid(TMyADODataSet &rows, TDataSetTableModel *model, QTableView *grid,
                  std::initializer_list<int> widths)
{
    rows.Open();
    model->Reload();
    // Widths go by position: {60, 80} sets columns 0 and 1, and the columns after them keep
    // theirs.
    int column = 0;
    for (int w : widths)
        grid->setColumnWidth(column++, w);
}

void ReopenRows(TMyADODataSet &rows, TDataSetTableModel *model)
{
    rows.Close();
    rows.Open();
    model->Reload();
}

bool LocateDevice(TMyADODataSet &rows, const QString &deviceID)
{
    // An empty ID is refused before the search, so it cannot match a row whose DeviceID is blank.
    return !deviceID.isEmpty() && rows.Locate(QStringLiteral("DeviceID"), {deviceID});
}

// Going to the first row before the search makes it the fallback when the remembered controller is
// no longer in the list.
void ReturnToDevice(TMyADODataSet &rows, const QString &savedID)
{
    if (rows.Active() && !rows.IsEmpty())
        rows.First();
    LocateDevice(rows, savedID);
}

// With lastID A and the current row at B, this stores B and answers true, and the next tick
// answers false. A closed, empty or edited row set leaves lastID alone, so the same controller is
// not reported as new after a reread.
bool CurrentDeviceChanged(const TMyADODataSet &rows, QString &lastID)
{
    if (!rows.Active() || rows.IsEmpty() || rows.State() != TDataSetState::dsBrowse)
        return false;
    const QString id = CurrentField(rows, "DeviceID");
    if (id == lastID)
        return false;
    lastID = id;
    return true;
}

void ShowSkippedPassRules(const QStringList &skipped)
{
    if (!skipped.isEmpty())
        ShowError(APP_DW_Error_RuleDateSkipped + QLatin1Char('\n') + skipped.join(QLatin1Char('\n')));
}
