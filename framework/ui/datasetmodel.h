#pragma once
// TDataSetTableModel: a table model over a TMyADODataSet for the grids of
// the base forms. Columns are the data set's visible fields; the display
// text follows the regional formats, Qt::UserRole gives the stored value
// (the spreadsheet export writes numbers and dates natively from it). An
// editable model writes a typed cell into the field, opening the edit of
// that row first; the field's checks decide.

#include <QAbstractTableModel>

class TField;
class TMyADODataSet;

class TDataSetTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TDataSetTableModel(TMyADODataSet *dataSet, QObject *parent = nullptr, bool editable = false);
    ~TDataSetTableModel() override;

    TMyADODataSet *DataSet() const { return FDataSet; }
    TField *FieldOfColumn(int column) const;
    // Re-reads the column list and rows (after the data set was reopened
    // with other fields).
    void Reload();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The display text of a stored value.
    static QString ValueText(const QVariant &value);

signals:
    // The data set changed (a value, its state, its rows); RecNo is current.
    void DataSetChanged();

private:
    void OnChange(TField *field);
    QVariant RawValue(int row, int column) const;

    TMyADODataSet *FDataSet;
    bool FEditable;
    QList<int> FColumns;  // field index per column
    int FRows = 0;
};
