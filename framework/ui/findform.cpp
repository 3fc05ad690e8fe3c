/*
 * Lets the operator pick a grid column and type a value, and turns that text into a QVariant of
 * the column's type. BuildFromGrid fills CB_Field and FFieldList in step, so the combo box index
 * is also the index into the field list, which GetSelField relies on. On OK, Btn_OKClick takes
 * that field, has CheckFindValue convert the text, stores the result in FFindValue and closes the
 * dialog. BuildFromGrid appends without clearing, so a second call on the same dialog adds its
 * fields after the earlier ones.
 */
#include "findform.h"

#include "appmessage.h"
#include "datasetmodel.h"
#include "formatsettings.h"
#include "guardedslot.h"
#include "uistrings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// Decides which fields reach the combo box. A type added here without its own case in
// CheckFindValue is searched as trimmed text, as the two string types are.
bool IsFindableFieldType(TFieldType type)
{
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftInteger:
    case TFieldType::ftBoolean:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return true;
    default:
        return false;
    }
}

// `out` is written just before an empty message is returned; on a refusal it keeps what it held.
// For an integer field " 42 " gives the int 42, while "4x" and "2147483648" (beyond int) give the
// message.
QString CheckFindValue(TFieldType type, const QString &text, QVariant &out)
{
    const QString v = text.trimmed();
    switch (type) {
    case TFieldType::ftInteger: {
        bool ok = false;
        const int i = v.toInt(&ok);
        if (!ok)
            return UIText(APP_InvalidIntValue);
        out = i;
        return {};
    }
    // Accepts the two English words in upper or lower case; "1" or "yes" is refused.
    case TFieldType::ftBoolean:
        if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            out = true;
        else if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            out = false;
        else
            return UIText(APP_InvalidBooleanValue);
        return {};
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: {
        double d = 0;
        if (!TryStrToFloat(v, d))
            return UIText(APP_InvalidFloatValue);
        out = d;
        return {};
    }
    case TFieldType::ftDate: {
        QDate d;
        if (!TryStrToDate(v, d))
            return UIText(APP_InvalidDateValue);
        // A date becomes midnight of that day, so date, time and date-time fields all yield a
        // QDateTime.
        out = QDateTime(d, QTime(0, 0));
        return {};
    }
    case TFieldType::ftTime: {
        QTime t;
        if (!TryStrToTime(v, t))
            return UIText(APP_InvalidTimeValue);
        out = QDateTime(QDate(1899, 12, 30), t);  // a time alone sits on the zero date
        return {};
    }
    case TFieldType::ftDateTime: {
        QDateTime dt;
        if (!TryStrToDateTime(v, dt))
            return UIText(APP_InvalidDateTimeValue);
        out = dt;
        return {};
    }
    default:
        out = v;
        return {};
    }
}

TFindConditionForm::TFindConditionForm(QWidget *owner) : TBaseForm(owner)
{
    setFixedSize(319, 170);
    GB_CardInfo = new QGroupBox(BKPanel);
    GB_CardInfo->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid #AFD2FF; border-radius: 6px; }"));
    Label_Field = new QLabel(GB_CardInfo);
    CB_Field = new QComboBox(GB_CardInfo);
    CB_Field->setEditable(false);
    Label_Value = new QLabel(GB_CardInfo);
    Edit_Value = new QLineEdit(GB_CardInfo);
    auto *grid = new QGridLayout(GB_CardInfo);
    grid->addWidget(Label_Field, 0, 0);
    grid->addWidget(CB_Field, 0, 1);
    grid->addWidget(Label_Value, 1, 0);
    grid->addWidget(Edit_Value, 1, 1);
    Btn_OK = new QPushButton(BKPanel);
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_OK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    auto *v = new QVBoxLayout(BKPanel);
    v->addWidget(GB_CardInfo, 1);
    v->addLayout(buttons);
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it writes to the labels and buttons created above.
    ApplyLanguage();
}

void TFindConditionForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(UIText(APP_Caption_FindConditionForm));
    Label_Field->setText(UIText(APP_Label_Field));
    Label_Value->setText(UIText(APP_Label_Value));
    Btn_OK->setText(UIText(APP_Btn_OK));
    Btn_Cancel->setText(UIText(APP_Btn_Cancel));
}

void TFindConditionForm::BuildFromGrid(const QList<TGridColumn> &View)
{
    for (const TGridColumn &c : View) {
        // The null test must stay ahead of DataType(), since a column may come without a field.
        if (!c.Visible || !c.Field || !IsFindableFieldType(c.Field->DataType()))
            continue;
        // These two lines belong together: skipping one of them would shift the fields against the
        // combo box entries.
        CB_Field->addItem(c.Field->DisplayName());
        FFieldList << c.Field;
    }
    // The first field is chosen for the operator, who mostly looks for it.
    CB_Field->setCurrentIndex(FFieldList.isEmpty() ? -1 : 0);
}

// Gives an empty list for a null view or a model that is not a TDataSetTableModel.
QList<TGridColumn> TFindConditionForm::GridColumns(const QTableView *View)
{
    QList<TGridColumn> out;
    const auto *model = View ? qobject_cast<const TDataSetTableModel *>(View->model()) : nullptr;
    if (!model)
        return out;
    const QHeaderView *header = View->horizontalHeader();
    for (int visual = 0; visual < model->columnCount(); ++visual) {
        // Translates screen position to model column. If the operator dragged column 2 to the
        // front, position 0 gives column 2, so the list follows what is on screen.
        const int column = header->logicalIndex(visual);
        out << TGridColumn{model->FieldOfColumn(column), !View->isColumnHidden(column)};
    }
    return out;
}

void TFindConditionForm::BuildFromGrid(const QTableView *View)
{
    BuildFromGrid(GridColumns(View));
}

// An empty combo box has index -1, which gives nullptr here.
TField *TFindConditionForm::GetSelField() const
{
    const int i = CB_Field->currentIndex();
    return i >= 0 && i < FFieldList.size() ? FFieldList[i] : nullptr;
}

// Each check counts on ShowErrorAndAbort leaving this method: `field` is dereferenced right after
// the first one.
void TFindConditionForm::Btn_OKClick()
{
    TField *field = GetSelField();
    if (!field)
        ShowErrorAndAbort(UIText(APP_TipSelectFindField));
    if (Edit_Value->text().isEmpty())
        ShowErrorAndAbort(UIText(APP_TipInputFindValue));
    QVariant value;
    const QString message = CheckFindValue(field->DataType(), Edit_Value->text(), value);
    if (!message.isEmpty())
        ShowErrorAndAbort(message);
    // Reached after a successful conversion, so a refused entry leaves the value of the previous
    // OK in place.
    FFindValue = value;
    accept();
}
