// Calculated fields of TMyADODataSet and reading a field in a row other
// than the current one.
#include "dbdataset.h"

#include "dbstrings.h"

#include <algorithm>

void TMyADODataSet::AddCalcFieldObject(TField *f, const QString &name, int size)
{
    // Added like a declared field, without making the others persistent.
    const bool persistent = FPersistentFields;
    AddFieldObject(f, name, size);
    FPersistentFields = persistent;
    f->FieldKind = TFieldKind::fkCalculated;
    f->InUpdate = false;
    f->AllowEmpty = true;
}

// Creates the field object for the type and hands it to AddCalcFieldObject; a type with no field
// class raises before anything is added.
TField *TMyADODataSet::AddCalcField(TFieldType type, const QString &name, int size)
{
    TField *f = CreateFieldForType(type);
    if (!f)
        DatabaseError(DBText(DB_NoSupportFieldType));
    AddCalcFieldObject(f, name, size);
    return f;
}

bool TMyADODataSet::HasCalcFields() const
{
    for (const auto &f : FFields)
        if (f->FieldKind == TFieldKind::fkCalculated)
            return true;
    return false;
}

std::vector<std::unique_ptr<TField>> TMyADODataSet::TakeCalcFields()
{
    std::vector<std::unique_ptr<TField>> calc;
    // Moving a field out leaves a null pointer in FFields, which the erase below removes; both the
    // taken and the remaining fields keep their relative order.
    for (auto &f : FFields)
        if (f && f->FieldKind == TFieldKind::fkCalculated)
            calc.push_back(std::move(f));
    FFields.erase(std::remove(FFields.begin(), FFields.end(), nullptr), FFields.end());
    return calc;
}

void TMyADODataSet::PutBackCalcFields(std::vector<std::unique_ptr<TField>> calc)
{
    for (auto &f : calc) {
        // The fields go to the end and are renumbered to their new positions: with four fields
        // left in the list, the first one put back gets index 4.
        f->FIndex = int(FFields.size());
        FFields.push_back(std::move(f));
    }
    // The added entries get -1, as a calculated field has no column in the result.
    FColumnOf.resize(FFields.size(), -1);
}

// Needs a slot in values for the index of each calculated field. The slots are emptied first, even
// without a handler, so a field the handler leaves alone reads as null and not as its previous
// result.
void TMyADODataSet::CalculateFields(std::vector<QVariant> &values)
{
    if (!HasCalcFields())
        return;
    for (const auto &f : FFields)
        if (f->FieldKind == TFieldKind::fkCalculated)
            values[size_t(f->Index())] = QVariant();
    if (!OnCalcFields)
        return;
    // A calculation never nests: the fields read the one row being
    // calculated, and only the calculated fields take values.
    std::vector<QVariant> *saved = FCalcValues;
    FCalcValues = &values;
    try {
        OnCalcFields(*this);
    } catch (...) {
        // FCalcValues points at the caller's vector, so it must be restored on a throw too, or it
        // would outlive that vector.
        FCalcValues = saved;
        throw;
    }
    FCalcValues = saved;
}

QString TMyADODataSet::FieldTextAt(int row, const TField *field, bool displayText) const
{
    return TextInRow(row, field, displayText ? TRowText::Display : TRowText::Edit);
}

QString TMyADODataSet::RowText(int row, const QString &name) const
{
    // Takes the plain value through AsString, where FieldTextAt uses the display or edit text.
    return TextInRow(row, FieldByName(name), TRowText::Value);
}

// Points FReadValues at the wanted row for the time of one field read, so the field's own text
// methods work on it without moving the cursor. A null field, a field of another data set or a row
// outside the view gives an empty text.
QString TMyADODataSet::TextInRow(int row, const TField *field, TRowText kind) const
{
    if (!field || field->DataSet() != this || row < 0 || row >= int(FView.size()))
        return {};
    const bool editedRow =
        row == FCursor && (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert);
    const std::vector<QVariant> *saved = FReadValues;
    // The row under edit is read from FBuffer, so unposted changes show: while row 3 is edited,
    // row 3 comes from the buffer and row 4 from its stored Cur values.
    FReadValues = editedRow ? &FBuffer : &FView[size_t(row)]->Cur;
    QString text;
    try {
        text = kind == TRowText::Display ? field->DisplayText()
               : kind == TRowText::Edit  ? field->Text()
                                         : field->AsString();
    } catch (...) {
        FReadValues = saved;
        throw;
    }
    FReadValues = saved;
    return text;
}
