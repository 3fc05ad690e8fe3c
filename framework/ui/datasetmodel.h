#pragma once
// TDataSetTableModel: a table model over a TMyADODataSet for the grids.
//
// Columns are the data set's fields in field order, or in the order a
// window gives with SetColumns; a field whose Visible is off is never a
// column, so a key, a password hash or SYS_TSP reaches neither the grid nor
// the print nor the export. Each cell shows its field's display text (value
// lists, hidden zeros, Boolean texts, date and number formats, the mask of a
// field with CanVisible off); a Boolean field shows as a check box unless
// the window turns that off (its print and export text is then the
// field's Yes/No text, nothing for a null).
//
// The grid, its print and its export read the same cells: CellText is what
// the print shows, ExportValue what the spreadsheet gets (numbers and dates
// as native values, everything shown through the field's rules as text).
//
// An editable model writes a typed cell into its field, opening the edit of
// that row first. While a row is in edit, the cells of the other rows take
// no input: the edited row is saved or cancelled first. The model listens
// to the data set's change notification beside any other listener.
//
// A field can show as pictures instead of text (SetColumnPictures: an
// online state, say), and check boxes can post their row at once
// (SetPostCheckBoxes: a selection column).

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>
#include <QStringList>

class QTableView;
class TField;
class TMyADODataSet;

enum TGridRole {
    // The stored value of the cell (a QVariant of the field's own form).
    GridValueRole = Qt::UserRole,
    // What the spreadsheet export writes for the cell.
    GridExportRole = Qt::UserRole + 1,
    // What the print shows for the cell.
    GridPrintRole = Qt::UserRole + 2,
};

// A field's text in a visible row as printed: its display text, except
// that a null Boolean prints nothing.
QString FieldPrintText(const TMyADODataSet &dataSet, int row, const TField *field);

// The model columns a grid shows, in the order it shows them (a column
// hidden or sized to nothing is not shown): what its print and export take.
QList<int> GridShownColumns(const QTableView &grid);

class TDataSetTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TDataSetTableModel(TMyADODataSet *dataSet, QObject *parent = nullptr, bool editable = false);
    ~TDataSetTableModel() override;

    TMyADODataSet *DataSet() const { return FDataSet; }
    // The columns by field name, in this order (names match without case;
    // a name the data set lacks is skipped). Empty: every field.
    void SetColumns(const QStringList &fieldNames);
    // Boolean fields as check boxes (the default) or as their texts.
    void SetBooleanCheckBoxes(bool on);
    bool ShowsCheckBox(int column) const;
    // The field's cells show the picture whose index is the value (none
    // outside the list, or for a null) and no text; its print and export
    // keep the field's text.
    void SetColumnPictures(const QString &fieldName, const QList<QPixmap> &pictures);
    // A click on a check box posts the row at once (off by default: the
    // row stays in edit like any other typed cell).
    void SetPostCheckBoxes(bool on) { FPostChecks = on; }
    TField *FieldOfColumn(int column) const;
    int ColumnOfField(const QString &fieldName) const;
    // Re-reads the column list and rows (the data set's fields changed).
    void Reload();

    QString CellText(int row, int column) const;
    QVariant ExportValue(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // The data set changed (a value, its state, its rows); RecNo is current.
    void DataSetChanged();

private:
    void OnChange(TField *field);
    QList<int> VisibleColumns() const;
    bool RowEditable(int row) const;

    TMyADODataSet *FDataSet;
    bool FEditable;
    bool FCheckBoxes = true;
    bool FPostChecks = false;
    QHash<QString, QList<QPixmap>> FPictures;  // by lower-case field name
    const QList<QPixmap> *PicturesOf(const TField *f) const;
    QStringList FColumnNames;
    QList<int> FColumns;  // field index per column
    int FRows = 0;
};
