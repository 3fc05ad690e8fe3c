#include "datasetmodel.h"

#include "dbdataset.h"
#include "formatsettings.h"
#include "framework_strings.h"

TDataSetTableModel::TDataSetTableModel(TMyADODataSet *dataSet, QObject *parent, bool editable)
    : QAbstractTableModel(parent), FDataSet(dataSet), FEditable(editable)
{
    FDataSet->OnDataChange = [this](TMyADODataSet &, TField *f) { OnChange(f); };
    Reload();
}

TDataSetTableModel::~TDataSetTableModel()
{
    FDataSet->OnDataChange = nullptr;
}

void TDataSetTableModel::Reload()
{
    beginResetModel();
    FColumns.clear();
    if (FDataSet->Active())
        for (int i = 0; i < FDataSet->FieldCount(); ++i)
            if (FDataSet->Fields(i)->CanVisible)
                FColumns << i;
    FRows = FDataSet->Active() ? FDataSet->RecordCount() : 0;
    endResetModel();
}

void TDataSetTableModel::OnChange(TField *field)
{
    const int rows = FDataSet->Active() ? FDataSet->RecordCount() : 0;
    int visible = 0;
    if (FDataSet->Active())
        for (int i = 0; i < FDataSet->FieldCount(); ++i)
            visible += FDataSet->Fields(i)->CanVisible ? 1 : 0;
    if (rows != FRows || visible != FColumns.size() || (FColumns.isEmpty() && FDataSet->Active())) {
        Reload();
    } else if (rows > 0 && !FColumns.isEmpty()) {
        if (field && FDataSet->RecNo() > 0) {
            const int r = FDataSet->RecNo() - 1;
            emit dataChanged(index(r, 0), index(r, FColumns.size() - 1));
        } else {
            emit dataChanged(index(0, 0), index(rows - 1, FColumns.size() - 1));
        }
    }
    emit DataSetChanged();
}

TField *TDataSetTableModel::FieldOfColumn(int column) const
{
    if (column < 0 || column >= FColumns.size())
        return nullptr;
    return FDataSet->Fields(FColumns.at(column));
}

int TDataSetTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FRows;
}

int TDataSetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TDataSetTableModel::RawValue(int row, int column) const
{
    const bool editing =
        FDataSet->State() == TDataSetState::dsEdit || FDataSet->State() == TDataSetState::dsInsert;
    // The row being edited shows its buffer.
    if (editing && row == FDataSet->RecNo() - 1)
        return FieldOfColumn(column)->Value();
    return FDataSet->RowValue(row, FColumns.at(column));
}

QString TDataSetTableModel::ValueText(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return DateTimeToStr(v.toDateTime());
    case QMetaType::QDate:
        return DateToStr(v.toDate());
    case QMetaType::QTime:
        return TimeToStr(v.toTime());
    case QMetaType::Bool:
        return v.toBool() ? DB_BooleanTrue : DB_BooleanFalse;
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(v.toDouble());
    case QMetaType::QByteArray:
        return QString::fromLatin1(v.toByteArray());
    default:
        return v.toString();
    }
}

QVariant TDataSetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= FRows || index.column() >= FColumns.size())
        return {};
    const QVariant v = RawValue(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return ValueText(v);
    case Qt::UserRole:
        return v;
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

Qt::ItemFlags TDataSetTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (FEditable && index.isValid()) {
        const TField *field = FieldOfColumn(index.column());
        if (field && !field->ReadOnly)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

bool TDataSetTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!FEditable || role != Qt::EditRole || !index.isValid())
        return false;
    const TDataSetState st = FDataSet->State();
    if (st == TDataSetState::dsBrowse) {
        if (FDataSet->RecNo() != index.row() + 1)
            FDataSet->SetRecNo(index.row() + 1);
        FDataSet->Edit();
    } else if (FDataSet->RecNo() != index.row() + 1) {
        return false;  // another row is being edited
    }
    FieldOfColumn(index.column())->SetAsString(value.toString());
    return true;
}
