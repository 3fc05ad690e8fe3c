#pragma once
// TFilterForm: the operator builds a filter over the columns of a record
// list, one condition row per column, and keeps named filters in SYS_Query.
// The caller creates it once, calls Init once and shows it as often as the
// operator asks; after OK it reads GetFilterSQL (the where text with "?"
// placeholders and the values to bind) and the record limit in
// CB_RecordCount.
//
// The action operations (Btn_...Click, RenameFilter, SetCondition) report a
// refused input with its error box and then throw EAbort, as every handler
// of the programs does; the buttons run them guarded.

#include "baseform.h"
#include "filtercondition.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;
class QToolButton;
class TField;
class TMyADOConnection;
class TMyADODataSet;
class TQueryStore;
class QDateTimeEdit;

// One saved or new filter, owned by its list entry.
class TQueryItem {
public:
    QString FObjName;
    QString FConditionStr;  // the condition lines
    QString FQueryName;
    QString FQueryID;       // record key of its SYS_Query row
    QString FConditionSQL;  // the where text built at saving (never run)
    bool FIsNew = true;     // not stored yet
};

class TInputFilterNameForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TInputFilterNameForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    // An empty name: error box and abort; the dialog stays open.
    void Btn_OKClick();

    QLabel *Label_FilterName = nullptr;
    QLineEdit *Edit_FilterName = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;
};

// The value of a date, time or date-time condition, typed into the date
// and time editors of every window (datetimeentry.h) in the regional
// formats; "between" shows a second editor for the end of the range, and
// the button beside them offers the values of the column's list
// ("[Null]"). Its text is the condition's value: the date as the regional
// format writes it, "first,second" for a range, the chosen list value, or
// empty while nothing is typed.
class TFilterDateTimeValue : public QWidget {
    Q_OBJECT

public:
    TFilterDateTimeValue(TFilterKind kind, QWidget *parent = nullptr);
    QString Text() const;
    void SetText(const QString &text);
    void SetBetween(bool between);
    void SetValues(const QStringList &values);
    // A range with one end typed and the other not yet.
    bool RangeIncomplete() const;

    QDateTimeEdit *First = nullptr, *Second = nullptr;
    QToolButton *ValueButton = nullptr;

signals:
    // The operator finished typing a value, or chose one from the list.
    void Edited();

private:
    QString EditText(const QDateTimeEdit *edit) const;
    void ShowValue(QDateTimeEdit *edit, const QString &text);
    TFilterKind FKind;
};

class TFilterForm : public TBaseForm {
    Q_OBJECT

public:
    // On the application module's connection MainDB.
    explicit TFilterForm(QWidget *owner);
    TFilterForm(QWidget *owner, TMyADOConnection &db);
    ~TFilterForm() override;
    void ApplyLanguage() override;

    // One condition row per field, in list order (calculated fields are
    // left out); loads the saved filters of the object name. The fields
    // stay the caller's.
    void Init(const QString &ObjName, const QList<TField *> &FieldList);
    TFilterSQL GetFilterSQL() const;
    // The record limit typed in CB_RecordCount (0 when it is no number).
    int RecordLimit() const;
    QString GetConditionLines() const;

    // ---- condition rows
    int ConditionCount() const { return int(FRows.size()); }
    QString ConditionField(int row) const;
    QString ConditionOperator(int row) const;
    QString ConditionValue(int row) const;
    // Writes a row and posts it: the check of its type runs (outside Init).
    void SetCondition(int row, const QString &op, const QString &value);
    int RowOfField(const QString &fieldNo) const;

    // ---- saved filters
    QList<TQueryItem *> QueryItems() const;
    TQueryItem *CurrentQueryItem() const { return FCurrQueryItem; }
    int SelectedFilter() const;
    void SelectFilter(int index);
    // The filter name asked at saving; true with a name, false when the
    // operator cancelled. By default TInputFilterNameForm.
    std::function<bool(QString &name)> AskFilterName;

    // ---- actions
    void Btn_NewClick();
    void Btn_EditClick();
    void Btn_SaveClick();
    void Btn_DeleteClick();
    void Btn_ClearFilterClick();
    void Btn_OKClick();
    void RenameFilter(int index, const QString &newName);

    QLabel *Label_RecordCount = nullptr;
    QComboBox *CB_RecordCount = nullptr;
    QFrame *Bevel1 = nullptr;
    QLabel *Label_SaveFilter = nullptr;
    QListWidget *QueryList = nullptr;
    QToolButton *Btn_New = nullptr;
    QToolButton *Btn_Edit = nullptr;
    QToolButton *Btn_Delete = nullptr;
    QToolButton *Btn_Save = nullptr;
    QLabel *Label_Condition = nullptr;
    QTableWidget *Grid_Condition = nullptr;
    QPushButton *Btn_ClearFilter = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

private:
    struct TRowState {
        TFilterRow Row;
        QStringList Operators, Values;  // the row's drop-down lists
        QComboBox *OpBox = nullptr;
        QComboBox *ValueBox = nullptr;            // every kind but dates and times
        TFilterDateTimeValue *DateBox = nullptr;  // dates and times
    };
    void ShowRow(int row);
    void PostRow(int row);  // the check; error box and abort on failure
    void RowEdited(int row);
    void ClearConditions();
    void LoadConditionLines(const QString &lines);
    QListWidgetItem *AddListEntry(TQueryItem *item);
    TQueryItem *ItemAt(int index) const;

    TMyADOConnection &FDb;
    TQueryStore *FStore = nullptr;
    QString FObjName;
    QList<TField *> FFieldList;
    QList<TRowState> FRows;
    bool FInInit = false;
    bool FUpdating = false;
    TQueryItem *FCurrQueryItem = nullptr;
};

// The parts of a list window's statement that a filter is put into.
struct TFilteredQuery {
    QString Select;       // "SELECT ... FROM ..." with its joins, no WHERE
    QString Where;        // the window's own condition, may be empty
    QVariantList Params;  // the values of the "?" in Select and Where
    QString OrderBy;      // "PassTime DESC", may be empty
};
// Sets the data set's statement and parameters: the window's condition and
// the filter's where text joined with "and", the filter's values bound
// after the window's, then the order and, above 0, the record limit. The
// data set is not opened.
void BindFilter(TMyADODataSet &dataSet, const TFilteredQuery &query, const TFilterSQL &filter,
                int recordLimit = 0);
// The same with the dialog's current conditions and record limit.
void BindFilter(TMyADODataSet &dataSet, const TFilteredQuery &query, const TFilterForm &form);
