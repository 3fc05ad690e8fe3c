#pragma once
// TFindConditionForm: the operator picks one column of a grid and types a
// value; OK checks the value against the column's type and hands the field
// and the typed value to the caller, which looks it up in its data set. The
// caller builds the dialog once and reuses it; the last field and value stay.

#include "baseform.h"
#include "dbfields.h"

#include <QList>
#include <QVariant>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// Whether a column of this type can be searched.
bool IsFindableFieldType(TFieldType type);
// The value for a field of this type from the (trimmed) text, read with the
// program's regional formats: empty when it converts (the typed value in
// `out`), else the message of the error box.
QString CheckFindValue(TFieldType type, const QString &text, QVariant &out);

// One column of a grid view, in column order.
struct TGridColumn {
    TField *Field = nullptr;
    bool Visible = true;
};

class TFindConditionForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TFindConditionForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;

    // Offers every visible column whose field is of a searchable type.
    void BuildFromGrid(const QList<TGridColumn> &View);
    // The same from a grid view on a data set (TDataSetTableModel): its
    // columns in the order shown; a column the view hides is not offered.
    void BuildFromGrid(const QTableView *View);
    // The columns of such a view, in the order shown.
    static QList<TGridColumn> GridColumns(const QTableView *View);
    // Refused input: error box and abort; the dialog stays open.
    void Btn_OKClick();

    TField *GetSelField() const;
    QVariant GetFindValue() const { return FFindValue; }
    TField *SelField() const { return GetSelField(); }
    QVariant FindValue() const { return FFindValue; }

    QGroupBox *GB_CardInfo = nullptr;
    QLabel *Label_Field = nullptr;
    QComboBox *CB_Field = nullptr;
    QLabel *Label_Value = nullptr;
    QLineEdit *Edit_Value = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

private:
    QList<TField *> FFieldList;
    QVariant FFindValue;
};
