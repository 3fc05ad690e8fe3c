/*
 * Sets up device grids and keeps a grid's current row in step with a data set. FollowGridRow
 * carries grid moves to the data set and ShowCurrentRow carries them back; both compare the rows
 * first, so neither repeats a move already made. Record numbers count from 1, grid rows from 0.
 */
#include "dwformhelpers.h"

#include "dbdataset.h"
#include "framework_strings.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

void SetYesNo(TField *flag)
{
    // A null field or one of another type fails the cast and is left alone.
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

void FollowGridRow(QTableView *grid, TMyADODataSet &rows, std::function<void()> moved)
{
    // The selection model belongs to the grid's present model, so set the model before this call.
    // `rows` is held by reference and must outlive the grid.
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, grid,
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
    // Without a current cell column() is -1, hence the floor of 0.
    if (grid->currentIndex().row() != row)
        grid->setCurrentIndex(grid->model()->index(row, qMax(0, grid->currentIndex().column())));
}

QString CurrentField(const TMyADODataSet &rows, const char *field)
{
    if (!rows.Active() || rows.IsEmpty())
        return {};
    return rows.FieldByName(QLatin1String(field))->AsString();
}
