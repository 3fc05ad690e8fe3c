/*
 * Serves a data set's rows and visible fields to Qt's grid views, and to their print and export
 * through extra roles. FColumns (field indexes) and FRows are a snapshot of the data set's shape,
 * rebuilt by Reload inside a model reset; OnChange compares the live shape with it and either
 * reloads or just announces changed cells. Reads go from a column through FieldOfColumn to the
 * field, then to the data set by row number. setData goes the other way: it moves to the row,
 * opens the edit and writes the field. Model rows count from 0, RecNo from 1.
 */
#include "datasetmodel.h"

#include "dbdataset.h"
#include "guardedslot.h"

#include <QHeaderView>
#include <QTableView>

namespace {
bool IsEditing(const TMyADODataSet &ds)
{
    return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

bool IsIntegerType(TFieldType t)
{
    using T = TFieldType;
    return t == T::ftSmallint || t == T::ftInteger || t == T::ftWord || t == T::ftAutoInc ||
           t == T::ftLargeint || t == T::ftLongWord || t == T::ftShortint || t == T::ftByte;
}

bool IsFloatType(TFieldType t)
{
    using T = TFieldType;
    return t == T::ftFloat || t == T::ftCurrency || t == T::ftBCD || t == T::ftFMTBcd || t == T::ftExtended ||
           t == T::ftSingle;
}

bool ZeroHidden(const TField *f)
{
    if (const auto *i = dynamic_cast<const TMyIntegerFamily *>(f))
        return i->ZeroHide;
    if (const auto *d = dynamic_cast<const TMyFloatFamily *>(f))
        return d->ZeroHide;
    return false;
}

// The stored code of a text typed as one of a value list's texts.
QString CodeOfText(const TField *f, const QString &text)
{
    // With the lines "1=Open" and "2=Closed", the text "Closed" gives "2". A text that matches no
    // line is returned as it came, so a code typed directly passes through; when two lines share a
    // text, the first one wins.
    const auto *s = dynamic_cast<const TMyStringField *>(f);
    if (!s || s->DisplayValues.isEmpty() || s->MultiValue)
        return text;
    for (const QString &line : s->DisplayValues) {
        // The first "=" splits the line, so a text may itself contain "=", but a code cannot.
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq >= 0 && line.mid(eq + 1) == text)
            return line.left(eq);
    }
    return text;
}
}  // namespace

QString FieldPrintText(const TMyADODataSet &dataSet, int row, const TField *field)
{
    // The null check applies to readable fields; with CanVisible off, even a null goes through
    // FieldTextAt, so the print shows what that gives for it.
    if (field && field->DataType() == TFieldType::ftBoolean && field->CanVisible &&
        dataSet.RowValue(row, field->Index()).isNull())
        return {};
    return dataSet.FieldTextAt(row, field, true);
}

TDataSetTableModel::TDataSetTableModel(TMyADODataSet *dataSet, QObject *parent, bool editable)
    : QAbstractTableModel(parent), FDataSet(dataSet), FEditable(editable)
{
    Connect(FDataSet->Notifier(), &TDataSetNotifier::DataChanged, this, [this](TField *f) { OnChange(f); });
    // A model may outlive its data set's notification (a window's members
    // go in reverse order); it then shows nothing.
    Connect(FDataSet->Notifier(), &QObject::destroyed, this, [this] {
        beginResetModel();
        // Cleared within the reset, so that views asking again afterwards find no rows or columns,
        // and FieldOfColumn returns null instead of reaching into the destroyed data set.
        FDataSet = nullptr;
        FColumns.clear();
        FRows = 0;
        endResetModel();
    });
    Reload();
}

TDataSetTableModel::~TDataSetTableModel() = default;

QList<int> TDataSetTableModel::VisibleColumns() const
{
    QList<int> out;
    if (!FDataSet || !FDataSet->Active())
        return out;
    if (FColumnNames.isEmpty()) {
        for (int i = 0; i < FDataSet->FieldCount(); ++i)
            if (FDataSet->Fields(i)->Visible)
                out << i;
        return out;
    }
    for (const QString &name : FColumnNames) {
        const TField *f = FDataSet->FindField(name);
        // A field named twice, even in different case, gets one column, at the place of its first
        // mention.
        if (f && f->Visible && !out.contains(f->Index()))
            out << f->Index();
    }
    return out;
}

void TDataSetTableModel::SetColumns(const QStringList &fieldNames)
{
    FColumnNames = fieldNames;
    Reload();
}

void TDataSetTableModel::SetBooleanCheckBoxes(bool on)
{
    FCheckBoxes = on;
    Reload();
}

void TDataSetTableModel::SetColumnPictures(const QString &fieldName, const QList<QPixmap> &pictures)
{
    // PicturesOf looks up the lower-case name, so the key has to be lowered here too or a name in
    // another case would not be found.
    FPictures.insert(fieldName.toLower(), pictures);
    Reload();
}

const QList<QPixmap> *TDataSetTableModel::PicturesOf(const TField *f) const
{
    if (!f || FPictures.isEmpty())
        return nullptr;
    auto it = FPictures.constFind(f->FieldName.toLower());
    // The pointer leads into FPictures itself and holds until that hash is next changed, so use it
    // at once and do not keep it.
    return it == FPictures.constEnd() ? nullptr : &it.value();
}

void TDataSetTableModel::Reload()
{
    // FColumns and FRows may change only between begin and end: the views drop their old indexes
    // here and ask for the new counts afterwards.
    beginResetModel();
    FColumns = VisibleColumns();
    FRows = FDataSet && FDataSet->Active() ? FDataSet->RecordCount() : 0;
    endResetModel();
}

void TDataSetTableModel::OnChange(TField *field)
{
    const int rows = FDataSet->Active() ? FDataSet->RecordCount() : 0;
    // The row count alone is not enough: a field's Visible can be switched while the number of
    // records stays the same.
    if (rows != FRows || VisibleColumns() != FColumns) {
        Reload();
    } else if (rows > 0 && !FColumns.isEmpty()) {
        // A value changes the whole row: calculated fields follow it.
        if (field && FDataSet->RecNo() > 0) {
            // RecNo 3 is model row 2. Without a field, or without a current record, there is no
            // single row to name, so the branch below refreshes them all.
            const int r = FDataSet->RecNo() - 1;
            emit dataChanged(index(r, 0), index(r, int(FColumns.size()) - 1));
        } else {
            emit dataChanged(index(0, 0), index(rows - 1, int(FColumns.size()) - 1));
        }
    }
    // Sent last, so that a listener which reads the model finds it already in step with the data
    // set.
    emit DataSetChanged();
}

TField *TDataSetTableModel::FieldOfColumn(int column) const
{
    if (!FDataSet || column < 0 || column >= FColumns.size())
        return nullptr;
    // With FColumns holding 0, 3 and 5, column 1 is the field with index 3.
    return FDataSet->Fields(FColumns.at(column));
}

int TDataSetTableModel::ColumnOfField(const QString &fieldName) const
{
    for (int c = 0; c < FColumns.size(); ++c)
        if (FieldOfColumn(c)->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

bool TDataSetTableModel::ShowsCheckBox(int column) const
{
    const TField *f = FieldOfColumn(column);
    return FCheckBoxes && f && f->DataType() == TFieldType::ftBoolean && f->CanVisible;
}

int TDataSetTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent, which is a cell, must answer 0.
    return parent.isValid() ? 0 : FRows;
}

int TDataSetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QString TDataSetTableModel::CellText(int row, int column) const
{
    const TField *f = FieldOfColumn(column);
    return f ? FieldPrintText(*FDataSet, row, f) : QString();
}

QVariant TDataSetTableModel::ExportValue(int row, int column) const
{
    const TField *f = FieldOfColumn(column);
    if (!f)
        return {};
    const QVariant v = FDataSet->RowValue(row, f->Index());
    const TFieldType t = f->DataType();
    // A number or date with CanVisible off skips the native branches and leaves as CellText, so
    // the export does not give away a value the grid masks.
    if (f->CanVisible && (IsIntegerType(t) || IsFloatType(t))) {
        if (v.isNull())
            return {};
        const double d = v.toDouble();
        if (d == 0 && ZeroHidden(f))
            return {};
        // Integers are read again from the variant because a double is exact only up to 2^53:
        // 9007199254740993 would come out as 9007199254740992.
        return IsIntegerType(t) ? QVariant(v.toLongLong()) : QVariant(d);
    }
    if (f->CanVisible && (t == TFieldType::ftDate || t == TFieldType::ftTime || t == TFieldType::ftDateTime))
        return v.isNull() ? QVariant() : v;
    const QString text = CellText(row, column);
    // An empty text becomes an invalid variant, so the export can tell an empty cell from a text.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant TDataSetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FRows || index.column() >= FColumns.size())
        return {};
    const TField *f = FieldOfColumn(index.column());
    const int row = index.row();
    const bool box = ShowsCheckBox(index.column());
    const QList<QPixmap> *pictures = PicturesOf(f);
    switch (role) {
    case Qt::DisplayRole:
        return box || pictures ? QVariant() : QVariant(FDataSet->FieldTextAt(row, f, true));
    case Qt::DecorationRole: {
        if (!pictures)
            return {};
        const QVariant v = FDataSet->RowValue(row, f->Index());
        bool ok = false;
        // A null or a value that is no number leaves ok false. With three pictures, value 2 shows
        // the last one and value 3 shows none.
        const int i = v.isNull() ? -1 : v.toInt(&ok);
        return ok && i >= 0 && i < pictures->size() ? QVariant(pictures->at(i)) : QVariant();
    }
    case Qt::EditRole:
        return FDataSet->FieldTextAt(row, f, false);
    case Qt::CheckStateRole: {
        if (!box)
            return {};
        const QVariant v = FDataSet->RowValue(row, f->Index());
        // With no check state returned the view draws no box at all, which keeps a null apart from
        // an unchecked false.
        if (v.isNull())
            return {};
        return v.toBool() ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::TextAlignmentRole:
        if (box || pictures)
            return int(Qt::AlignCenter);
        if (IsIntegerType(f->DataType()) || IsFloatType(f->DataType()))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case GridValueRole:
        return FDataSet->RowValue(row, f->Index());
    case GridExportRole:
        return ExportValue(row, index.column());
    case GridPrintRole:
        return CellText(row, index.column());
    default:
        return {};
    }
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    const TField *f = FieldOfColumn(section);
    return f ? f->DisplayName() : QVariant();
}

bool TDataSetTableModel::RowEditable(int row) const
{
    if (!FEditable || !FDataSet || !FDataSet->Active())
        return false;
    // While a row is in edit, only that row takes input.
    return !IsEditing(*FDataSet) || row == FDataSet->RecNo() - 1;
}

Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    if (!index.isValid() || !RowEditable(index.row()))
        return fl;
    const TField *f = FieldOfColumn(index.column());
    if (!f || f->FieldKind != TFieldKind::fkData || f->ReadOnly)
        return fl;
    // EditReadOnly locks a field in existing records but leaves it open in the one being inserted.
    const bool inserting =
        FDataSet->State() == TDataSetState::dsInsert && index.row() == FDataSet->RecNo() - 1;
    if (f->EditReadOnly && !inserting)
        return fl;
    // A cell gets one flag or the other, never both; setData tests the one that belongs to its
    // role.
    return fl | (ShowsCheckBox(index.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool TDataSetTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    // The flags are checked again because setData can be called by code that never asked for them.
    const Qt::ItemFlags fl = flags(index);
    if (!(fl & (role == Qt::CheckStateRole ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable)))
        return false;
    if (!IsEditing(*FDataSet)) {
        // The move has to come before Edit, which works on the current record. If an edit is
        // already open, flags has made sure that it is on this row.
        if (FDataSet->RecNo() != index.row() + 1)
            FDataSet->SetRecNo(index.row() + 1);
        FDataSet->Edit();
    }
    TField *f = FieldOfColumn(index.column());
    if (role == Qt::CheckStateRole) {
        f->SetAsBoolean(value.toInt() == Qt::Checked);
        if (FPostChecks)
            FDataSet->Post();
    } else {
        // The editor may hold a value list's text, while the field stores its code. The repaint is
        // left to OnChange.
        f->SetAsString(CodeOfText(f, value.toString()));
    }
    return true;
}

QList<int> GridShownColumns(const QTableView &grid)
{
    QList<int> out;
    const QHeaderView *header = grid.horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        // The loop runs in visual order and the result holds model columns: if column 2 was
        // dragged to the front, the list starts with 2.
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical) && header->sectionSize(logical) > 0)
            out << logical;
    }
    return out;
}
