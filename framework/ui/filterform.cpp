/*
 * Runs a filter dialog over the columns of a record list and turns its rows into a where text with
 * bound values. Init makes one row per usable column; an edit goes from the row's widgets through
 * RowEdited into FRows, is checked by PostRow, and GetFilterSQL and GetConditionLines read FRows,
 * not the widgets. ShowRow goes the other way, from FRows to the widgets, with FUpdating set so
 * that filling them is not taken for an edit. Saved filters hang on the entries of QueryList, and
 * FCurrQueryItem is the one the next save writes to. Once the dialog is accepted, BindFilter
 * merges the conditions and the record limit into a list window's statement.
 */
#include "filterform.h"

#include "appmessage.h"
#include "datetimeentry.h"
#include "dbconnection.h"
#include "dbdataset.h"
#include "dbfields.h"
#include "formatsettings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "querystore.h"
#include "uistrings.h"
#include "utils.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Buttons run their action guarded: an abort after its box ends silently,
// any other failure (a database error) ends in one error box.
template <class F>
static void Guarded(F &&action)
{
    // RunGuarded is handed a function with a result, so the action, which has none, is wrapped in
    // one that returns true. The result is dropped: callers of Guarded do not learn whether the
    // action was aborted.
    RunGuarded([&] {
        action();
        return true;
    });
}

// ---- TInputFilterNameForm -------------------------------------------------------

TInputFilterNameForm::TInputFilterNameForm(QWidget *owner) : TBaseForm(owner)
{
    setFixedSize(347, 118);
    Label_FilterName = new QLabel(BKPanel);
    Edit_FilterName = new QLineEdit(BKPanel);
    Edit_FilterName->setMaxLength(100);
    Btn_OK = new QPushButton(BKPanel);
    Btn_Cancel = new QPushButton(BKPanel);
    // The default button also answers the Enter key, so a typed name can be confirmed from the
    // edit field.
    Btn_OK->setDefault(true);
    auto *grid = new QGridLayout(BKPanel);
    grid->addWidget(Label_FilterName, 0, 0);
    grid->addWidget(Edit_FilterName, 0, 1, 1, 3);
    grid->addWidget(Btn_OK, 1, 2);
    grid->addWidget(Btn_Cancel, 1, 3);
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it writes the captions into the labels and buttons created above.
    ApplyLanguage();
}

void TInputFilterNameForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(UIText(APP_Caption_InputFilterNameForm));
    Label_FilterName->setText(UIText(APP_Label_FilterName));
    Btn_OK->setText(UIText(APP_Btn_OK));
    Btn_Cancel->setText(UIText(APP_Btn_Cancel));
}

void TInputFilterNameForm::Btn_OKClick()
{
    // A name of blanks counts as empty. ShowErrorAndAbort leaves by an exception, so accept is
    // reached only with a name; the text itself is left untrimmed for the caller to trim.
    if (Edit_FilterName->text().trimmed().isEmpty())
        ShowErrorAndAbort(UIText(APP_InputFilterName));
    accept();
}

// ---- TFilterDateTimeValue ------------------------------------------------------

namespace {
// The editors' empty value (their special text shows at the minimum).
const QDateTime kNoDate(QDate(1900, 1, 1), QTime(0, 0));
// A time alone is shown on a day after the empty one.
const QDate kTimeDay(2000, 1, 1);
}  // namespace

// Builds both editors at once and hides the second. Whether Second is hidden is the widget's only
// record of the range mode; Text, SetText and RangeIncomplete all go by it.
TFilterDateTimeValue::TFilterDateTimeValue(TFilterKind kind, QWidget *parent) : QWidget(parent), FKind(kind)
{
    InstallDateTimeEntry();
    const TFormatSettings &fs = FormatSettings();
    const QString format =
        kind == TFilterKind::Date ? QtDateTimeFormat(fs.ShortDateFormat)
        : kind == TFilterKind::Time
            ? QtDateTimeFormat(fs.LongTimeFormat)
            : QtDateTimeFormat(fs.ShortDateFormat) + QLatin1Char(' ') + QtDateTimeFormat(fs.LongTimeFormat);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto editor = [&](const char *name) {
        auto *e = new QDateTimeEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setDisplayFormat(format);
        // The minimum stands for "no value": an editor at its minimum shows its special text in
        // place of the date. ShowValue goes back to this minimum to empty an editor.
        e->setMinimumDateTime(kNoDate);
        // One blank, not an empty string: Qt takes an empty special text as none at all and would
        // then display the minimum date itself.
        e->setSpecialValueText(QStringLiteral(" "));
        e->setCalendarPopup(kind != TFilterKind::Time);
        e->setDateTime(kNoDate);
        e->setFrame(false);
        row->addWidget(e, 1);
        return e;
    };
    First = editor("Edit_FilterValue");
    Second = editor("Edit_FilterValue2");
    Second->hide();
    ValueButton = new QToolButton(this);
    ValueButton->setObjectName(QStringLiteral("Btn_FilterValues"));
    // Not a second arrow beside the calendar's: the list's other values.
    ValueButton->setText(QStringLiteral("..."));
    ValueButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // A click opens the menu directly; the button has no action of its own.
    ValueButton->setPopupMode(QToolButton::InstantPopup);
    ValueButton->setMenu(new QMenu(ValueButton));
    row->addWidget(ValueButton);
    setFocusProxy(First);
    // A range is taken when its end is typed, or when its start changes
    // with the end already there.
    Connect(First, &QDateTimeEdit::editingFinished, this, [this] {
        // With "between" and no end typed yet, a finished start stays silent; the signal then
        // comes from Second.
        if (Second->isHidden() || !DateTimeEditIsEmpty(Second))
            emit Edited();
    });
    Connect(Second, &QDateTimeEdit::editingFinished, this, [this] { emit Edited(); });
}

// Gives one editor's part of the condition value. At the minimum the special text is the answer:
// the single blank trims to an empty string, while a list value such as "[Null]" comes back as it
// was put there by ShowValue. Otherwise the moment is written in the regional format of the
// column's kind.
QString TFilterDateTimeValue::EditText(const QDateTimeEdit *edit) const
{
    if (DateTimeEditIsEmpty(edit))
        return edit->specialValueText().trimmed();  // empty, or the chosen list value
    switch (FKind) {
    case TFilterKind::Date:
        return DateToStr(edit->date());
    case TFilterKind::Time:
        return TimeToStr(edit->time());
    default:
        return DateTimeToStr(edit->dateTime());
    }
}

// In range mode the comma is written even if one end is missing, so a start alone gives "start,"
// and an end alone ",end". Only when both are empty is the result empty, so that an untouched
// range does not look like a value.
QString TFilterDateTimeValue::Text() const
{
    const QString first = EditText(First);
    if (Second->isHidden())
        return first;
    const QString second = EditText(Second);
    return first.isEmpty() && second.isEmpty() ? QString() : first + QLatin1Char(',') + second;
}

bool TFilterDateTimeValue::RangeIncomplete() const
{
    // True when exactly one end is empty. isHidden is asked rather than isVisible, because
    // isVisible is also false for every child of a window that is not on screen, and rows are
    // filled before the dialog is shown.
    return !Second->isHidden() && EditText(First).isEmpty() != EditText(Second).isEmpty();
}

// Puts one value into one editor without a signal, so a caller that acts for the operator must
// emit Edited itself. Text that ParseMoment cannot read is not lost: it becomes the special text
// of the empty editor, and EditText returns it again.
void TFilterDateTimeValue::ShowValue(QDateTimeEdit *edit, const QString &text)
{
    const QSignalBlocker block(edit);
    const QString t = text.trimmed();
    QVariant v;
    // Reset first, or a "[Null]" shown earlier would come back the next time this editor is
    // emptied.
    edit->setSpecialValueText(QStringLiteral(" "));
    // A time needs a day to sit on, and it must not be the minimum's. Midnight on kTimeDay is
    // 2000-01-01 00:00, above the minimum of 1900-01-01 00:00, so it shows as a time; on the
    // minimum's own day it would read as empty.
    if (ParseMoment(FKind, t, v))
        edit->setDateTime(FKind == TFilterKind::Time   ? QDateTime(kTimeDay, v.toTime())
                          : FKind == TFilterKind::Date ? QDateTime(v.toDate(), QTime(0, 0))
                                                       : v.toDateTime());
    else {
        // Nothing, or a list value ("[Null]") shown as the empty value's text.
        if (!t.isEmpty())
            edit->setSpecialValueText(t);
        edit->setDateTime(kNoDate);
    }
}

// Splits by the mode already set, so SetBetween has to be called before it. With Second shown,
// "a,b" fills both editors; with Second hidden only "a" is kept and Second is emptied.
void TFilterDateTimeValue::SetText(const QString &text)
{
    const TBetweenParts parts = SplitBetween(text);
    if (parts.HasComma && !Second->isHidden()) {
        ShowValue(First, parts.First);
        ShowValue(Second, parts.Second);
    } else {
        ShowValue(First, parts.HasComma ? parts.First : text);
        ShowValue(Second, QString());
    }
}

// Changes the mode only. Both editors keep their contents, so callers follow it with SetText to
// fit the value to the new mode.
void TFilterDateTimeValue::SetBetween(bool between)
{
    Second->setVisible(between);
}

// Can be called again for each showing of the row: clear deletes the menu's former actions and
// their connections with them, so choices do not pile up.
void TFilterDateTimeValue::SetValues(const QStringList &values)
{
    QMenu *menu = ValueButton->menu();
    menu->clear();
    for (const QString &v : values)
        Connect(menu->addAction(v), &QAction::triggered, this, [this, v] {
            // A list value stands for the whole condition value, so it goes into First and the end
            // is emptied. ShowValue blocks the editors' signals, which is why Edited is emitted by
            // hand.
            ShowValue(First, v);
            ShowValue(Second, QString());
            emit Edited();
        });
    ValueButton->setToolTip(values.join(QStringLiteral(", ")));
    ValueButton->setVisible(!values.isEmpty());
}

// ---- TFilterForm ----------------------------------------------------------------

static QIcon FilterIcon()
{
    // The same 32 by 32 pixels as the icon size set for QueryList.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x08, 0x37, 0x72), 1.5));
    p.setBrush(QColor(0xC7, 0xD8, 0xED));
    const QPointF funnel[] = {{3, 5}, {29, 5}, {19, 17}, {19, 28}, {13, 25}, {13, 17}};
    p.drawPolygon(funnel, 6);
    return QIcon(pm);
}

// DatabaseError has to leave by an exception, since app is dereferenced right after the test. The
// lookup runs before the delegated constructor starts, so a failure leaves no half-built form.
static TMyADOConnection &ApplicationDB()
{
    TMyApplication *app = TMyApplication::Instance();
    if (!app)
        DatabaseError(QStringLiteral("The application module has no database connection"));
    return app->MainDB;
}

TFilterForm::TFilterForm(QWidget *owner) : TFilterForm(owner, ApplicationDB()) {}

// Keeps a reference to db and hands it to the store as well, so the connection must outlive the
// form. The condition grid stays empty until Init is called.
TFilterForm::TFilterForm(QWidget *owner, TMyADOConnection &db)
    : TBaseForm(owner), FDb(db), FStore(new TQueryStore(db))
{
    resize(700, 588);
    Label_RecordCount = new QLabel(BKPanel);
    CB_RecordCount = new QComboBox(BKPanel);
    // Any text can be typed here; Btn_OKClick refuses what is no number and RecordLimit turns it
    // into an int.
    CB_RecordCount->setEditable(true);
    CB_RecordCount->addItems({"50", "100", "150", "200", "500", "1000", "2000", "5000", "10000"});
    CB_RecordCount->setCurrentText(QStringLiteral("5000"));
    Bevel1 = new QFrame(BKPanel);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    Label_SaveFilter = new QLabel(BKPanel);
    QueryList = new QListWidget(BKPanel);
    QueryList->setViewMode(QListView::IconMode);
    QueryList->setIconSize(QSize(32, 32));
    QueryList->setMovement(QListView::Static);
    QueryList->setResizeMode(QListView::Adjust);
    // Renaming happens in place, by the edit key or a click on the selected entry, and arrives
    // through itemChanged. A double click is left free to load the filter.
    QueryList->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    QueryList->setSelectionMode(QAbstractItemView::SingleSelection);
    QueryList->setFixedWidth(190);

    auto toolButton = [this](QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(BKPanel);
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(24, 24));
        return b;
    };
    Btn_New = toolButton(QStyle::SP_FileIcon);
    Btn_Edit = toolButton(QStyle::SP_DialogOpenButton);
    Btn_Delete = toolButton(QStyle::SP_TrashIcon);
    Btn_Save = toolButton(QStyle::SP_DialogSaveButton);

    Label_Condition = new QLabel(BKPanel);
    Grid_Condition = new QTableWidget(0, 3, BKPanel);
    Grid_Condition->verticalHeader()->hide();
    Grid_Condition->horizontalHeader()->setStretchLastSection(true);
    Grid_Condition->setColumnWidth(0, 150);
    Grid_Condition->setColumnWidth(1, 90);
    Grid_Condition->setSelectionMode(QAbstractItemView::SingleSelection);

    Btn_ClearFilter = new QPushButton(BKPanel);
    Btn_OK = new QPushButton(BKPanel);
    Btn_Cancel = new QPushButton(BKPanel);
    Btn_OK->setDefault(true);

    auto *left = new QVBoxLayout;
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(Label_RecordCount);
    countRow->addWidget(CB_RecordCount, 1);
    left->addLayout(countRow);
    left->addWidget(Bevel1);
    left->addWidget(Label_SaveFilter);
    left->addWidget(QueryList, 1);
    auto *listButtons = new QHBoxLayout;
    for (QToolButton *b : {Btn_New, Btn_Edit, Btn_Delete, Btn_Save})
        listButtons->addWidget(b);
    left->addLayout(listButtons);
    auto *right = new QVBoxLayout;
    right->addWidget(Label_Condition);
    right->addWidget(Grid_Condition, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    for (QPushButton *b : {Btn_ClearFilter, Btn_OK, Btn_Cancel}) {
        b->setMinimumSize(81, 32);
        bottom->addWidget(b);
    }
    right->addLayout(bottom);
    auto *main = new QHBoxLayout(BKPanel);
    main->addLayout(left);
    main->addLayout(right, 1);

    Connect(Btn_New, &QToolButton::clicked, this, [this] { Btn_NewClick(); });
    Connect(Btn_Edit, &QToolButton::clicked, this, [this] { Btn_EditClick(); });
    Connect(Btn_Delete, &QToolButton::clicked, this, [this] { Btn_DeleteClick(); });
    Connect(Btn_Save, &QToolButton::clicked, this, [this] { Btn_SaveClick(); });
    Connect(QueryList, &QListWidget::itemDoubleClicked, this, [this] { Btn_EditClick(); });
    // itemChanged comes for changes made by the program too. FUpdating and the signal blockers
    // around setText keep those from being treated as a rename by the operator.
    Connect(QueryList, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (FUpdating)
            return;
        const int index = QueryList->row(item);
        const QString text = item->text();
        Guarded([&] { RenameFilter(index, text); });
    });
    Connect(Btn_ClearFilter, &QPushButton::clicked, this, [this] { Btn_ClearFilterClick(); });
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The default way to ask for a name; a caller may put another function in its place. The name
    // passed in is offered for editing and is overwritten only when the dialog is accepted.
    AskFilterName = [this](QString &name) {
        TInputFilterNameForm dlg(this);
        dlg.Edit_FilterName->setText(name);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        name = dlg.Edit_FilterName->text().trimmed();
        return true;
    };
    ApplyLanguage();
}

// The list entries hold their items as plain numbers, so Qt deletes the entries but not the items.
// They are collected here while QueryList still exists; the child widgets go later, in the base
// class destructor.
TFilterForm::~TFilterForm()
{
    for (TQueryItem *item : QueryItems())
        delete item;
    delete FStore;
}

void TFilterForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(UIText(APP_Caption_FilterForm));
    Label_RecordCount->setText(UIText(APP_Label_RecordCount));
    Label_SaveFilter->setText(UIText(APP_Label_SaveFilter));
    Label_Condition->setText(UIText(APP_Label_Condition));
    Grid_Condition->setHorizontalHeaderLabels(
        {UIText(APP_Label_FieldName), UIText(APP_Label_Operator), UIText(APP_Label_FilterValue)});
    Btn_ClearFilter->setText(UIText(APP_Btn_ClearFilter));
    Btn_OK->setText(UIText(APP_Btn_OK));
    Btn_Cancel->setText(UIText(APP_Btn_Cancel));
}

// Appends to the grid and to FRows together, so a grid row and its FRows index are the same
// number. Every other method relies on that.
void TFilterForm::Init(const QString &ObjName, const QList<TField *> &FieldList)
{
    FInInit = true;
    FObjName = ObjName;
    QStringList ops, values;  // a column of another type keeps the lists before it
    for (TField *field : FieldList) {
        // A calculated field is no column of the statement.
        if (!field || field->FieldKind == TFieldKind::fkCalculated)
            continue;
        FFieldList << field;
        TRowState st;
        st.Row.FieldNo = field->FieldName;
        st.Row.Kind = FilterKindOf(field->DataType());
        if (st.Row.Kind != TFilterKind::Unsupported) {
            QStringList display;
            // Only string fields of this class carry display values; for any other field the list
            // stays empty.
            if (auto *sf = dynamic_cast<TMyStringField *>(field))
                display = sf->DisplayValues;
            ops = FilterOperators(st.Row.Kind);
            values = FilterValues(st.Row.Kind, display);
        }
        st.Operators = ops;
        st.Values = values;
        const int r = Grid_Condition->rowCount();
        Grid_Condition->insertRow(r);
        auto *name = new QTableWidgetItem(field->DisplayName());
        // Leaves out the editable flag, so the column name can be selected but not overwritten.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        Grid_Condition->setItem(r, 0, name);
        st.OpBox = new QComboBox(Grid_Condition);
        Grid_Condition->setCellWidget(r, 1, st.OpBox);
        const bool dates = st.Row.Kind == TFilterKind::Date || st.Row.Kind == TFilterKind::Time ||
                           st.Row.Kind == TFilterKind::DateTime;
        if (dates) {
            st.DateBox = new TFilterDateTimeValue(st.Row.Kind, Grid_Condition);
            Grid_Condition->setCellWidget(r, 2, st.DateBox);
        } else {
            st.ValueBox = new QComboBox(Grid_Condition);
            st.ValueBox->setEditable(true);
            // Without this, pressing Enter would add each typed value to the row's drop-down list.
            st.ValueBox->setInsertPolicy(QComboBox::NoInsert);
            Grid_Condition->setCellWidget(r, 2, st.ValueBox);
        }
        FRows << st;
        ShowRow(r);
        // The row number can be captured because rows are only ever appended, never removed or
        // moved. The connections are made after ShowRow, so the first filling reaches no handler.
        Connect(st.OpBox, &QComboBox::activated, this, [this, r] { RowEdited(r); });
        if (dates) {
            Connect(st.DateBox, &TFilterDateTimeValue::Edited, this, [this, r] { RowEdited(r); });
        } else {
            Connect(st.ValueBox, &QComboBox::activated, this, [this, r] { RowEdited(r); });
            // A choice from the list comes through activated, typed text through editingFinished.
            // Both may fire for the same value; RowEdited ignores the second because nothing
            // differs from the stored row.
            Connect(st.ValueBox->lineEdit(), &QLineEdit::editingFinished, this, [this, r] { RowEdited(r); });
        }
    }
    FUpdating = true;
    for (const TQueryRecord &rec : FStore->Load(ObjName)) {
        auto *item = new TQueryItem;
        item->FQueryID = rec.QueryID;
        item->FQueryName = rec.QueryName;
        item->FObjName = rec.ObjName;
        item->FConditionStr = rec.Condition;
        item->FConditionSQL = rec.ConditionSQL;
        item->FIsNew = false;
        AddListEntry(item);
    }
    FUpdating = false;
    FInInit = false;
}

// Puts a row's state into its two drop-downs.
void TFilterForm::ShowRow(int row)
{
    TRowState &st = FRows[row];
    // The old value is put back at the end instead of false, so a call made while FUpdating is
    // already set does not clear it for its caller.
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    // A row has either a ValueBox or a DateBox and the other pointer is null, which QSignalBlocker
    // accepts.
    const QSignalBlocker b1(st.OpBox), b2(st.ValueBox), b3(st.DateBox);
    QStringList ops = st.Operators;
    if (!st.Row.Operator.isEmpty() && !ops.contains(st.Row.Operator))
        ops << st.Row.Operator;  // a stored operator outside the list stays visible
    st.OpBox->clear();
    st.OpBox->addItems(ops);
    // An empty operator that is not in the list gives index -1, which leaves the box blank.
    st.OpBox->setCurrentIndex(ops.indexOf(st.Row.Operator));
    if (st.DateBox) {
        st.DateBox->SetValues(st.Values);
        // Must come before SetText, which fills the second editor only if it is already shown.
        st.DateBox->SetBetween(st.Row.Operator == QLatin1String("between"));
        st.DateBox->SetText(st.Row.Value);
    } else {
        st.ValueBox->clear();
        st.ValueBox->addItems(st.Values);
        st.ValueBox->setCurrentIndex(-1);
        st.ValueBox->setEditText(st.Row.Value);
    }
    FUpdating = wasUpdating;
}

// Takes the widgets' contents into FRows and then checks them. The row is stored before the check,
// so a refused value stays in the row for correction, and leaving the field again unchanged does
// not bring up the same error box twice.
void TFilterForm::RowEdited(int row)
{
    if (FUpdating)
        return;
    TRowState &st = FRows[row];
    const QString op = st.OpBox->currentText();
    // Runs only when the operator changes to or from "between". Going from "between" with "a,b" to
    // "=" hides the end and leaves "a"; going from "=" with "a" to "between" shows an empty end,
    // so the value becomes "a," and the check below waits for the end.
    if (st.DateBox && (op == QLatin1String("between")) != !st.DateBox->Second->isHidden()) {
        // The range's end comes and goes with "between".
        const QSignalBlocker block(st.DateBox);
        st.DateBox->SetBetween(op == QLatin1String("between"));
        st.DateBox->SetText(st.Row.Value);
    }
    // Values are single-line, so that each condition stays one stored line.
    QString value = st.DateBox ? st.DateBox->Text() : st.ValueBox->currentText();
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (op == st.Row.Operator && value == st.Row.Value)
        return;
    st.Row.Operator = op;
    st.Row.Value = value;
    // A range whose end is still to be typed is checked once it is (or by OK).
    if (st.DateBox && st.DateBox->RangeIncomplete())
        return;
    Guarded([&] { PostRow(row); });
}

// Refuses a row by throwing after the error box, so code behind the call runs only if the row
// passed. The cell is made current first, so the operator sees which value is meant.
void TFilterForm::PostRow(int row)
{
    if (FInInit)
        return;
    const TRowState &st = FRows[row];
    if (st.Row.Kind == TFilterKind::Unsupported)
        return;
    const QString message = CheckFilterCondition(st.Row.Kind, st.Row.Operator, st.Row.Value);
    if (!message.isEmpty()) {
        Grid_Condition->setCurrentCell(row, 2);
        ShowErrorAndAbort(message);
    }
}

// A row outside the range gives an empty string, since QList::value returns a default row there.
// ConditionOperator and ConditionValue behave the same.
QString TFilterForm::ConditionField(int row) const
{
    return FRows.value(row).Row.FieldNo;
}

QString TFilterForm::ConditionOperator(int row) const
{
    return FRows.value(row).Row.Operator;
}

QString TFilterForm::ConditionValue(int row) const
{
    return FRows.value(row).Row.Value;
}

// An exact match anywhere wins over one that differs in letter case. With columns "ID" and "id",
// "id" finds the second, while "Id" falls to the second loop and finds the first. The result is -1
// if neither loop matches.
int TFilterForm::RowOfField(const QString &fieldNo) const
{
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows[i].Row.FieldNo == fieldNo)
            return i;
    for (int i = 0; i < FRows.size(); ++i)
        if (FRows[i].Row.FieldNo.compare(fieldNo, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TFilterForm::SetCondition(int row, const QString &op, const QString &value)
{
    if (row < 0 || row >= FRows.size())
        return;
    QString v = value;
    // Line breaks become blanks, as in RowEdited, because GetConditionLines stores one condition
    // per line.
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    FRows[row].Row.Operator = op;
    FRows[row].Row.Value = v;
    ShowRow(row);
    PostRow(row);
}

// Text still being typed in an editor is not included until RowEdited has stored it.
TFilterSQL TFilterForm::GetFilterSQL() const
{
    QList<TFilterRow> rows;
    for (const TRowState &st : FRows)
        rows << st.Row;
    return BuildFilterSQL(rows);
}

QString TFilterForm::GetConditionLines() const
{
    QList<TFilterRow> rows;
    for (const TRowState &st : FRows)
        rows << st.Row;
    return BuildConditionLines(rows);
}

// Goes through ShowRow for each row, which also hides the second editor of a range because the
// operator is now empty.
void TFilterForm::ClearConditions()
{
    for (int i = 0; i < FRows.size(); ++i) {
        FRows[i].Row.Operator.clear();
        FRows[i].Row.Value.clear();
        ShowRow(i);
    }
}

void TFilterForm::Btn_ClearFilterClick()
{
    ClearConditions();
}

// Replaces all conditions: rows not named in the lines end up empty. A line whose field has no row
// in this form is skipped.
void TFilterForm::LoadConditionLines(const QString &lines)
{
    ClearConditions();
    for (const TConditionLine &c : ParseConditionLines(lines)) {
        const int row = RowOfField(c.FieldNo);
        if (row < 0)
            continue;
        SetCondition(row, c.Operator, c.Value);
    }
}

// ---- saved filters ----------------------------------------------------------------

static TQueryItem *ItemOf(const QListWidgetItem *entry)
{
    // Reads back the pointer that AddListEntry stored as a number. A null entry gives a null item,
    // so ItemAt with -1, the "nothing selected" answer of SelectedFilter, is harmless and callers
    // test only the item.
    return entry ? reinterpret_cast<TQueryItem *>(entry->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

QListWidgetItem *TFilterForm::AddListEntry(TQueryItem *item)
{
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    auto *entry = new QListWidgetItem(FilterIcon(), item->FQueryName);
    entry->setFlags(entry->flags() | Qt::ItemIsEditable);
    entry->setData(Qt::UserRole, QVariant::fromValue(quintptr(item)));
    QueryList->addItem(entry);
    FUpdating = wasUpdating;
    return entry;
}

TQueryItem *TFilterForm::ItemAt(int index) const
{
    return ItemOf(QueryList->item(index));
}

QList<TQueryItem *> TFilterForm::QueryItems() const
{
    QList<TQueryItem *> out;
    for (int i = 0; i < QueryList->count(); ++i)
        out << ItemAt(i);
    return out;
}

int TFilterForm::SelectedFilter() const
{
    const QList<QListWidgetItem *> sel = QueryList->selectedItems();
    return sel.isEmpty() ? -1 : QueryList->row(sel.first());
}

void TFilterForm::SelectFilter(int index)
{
    QueryList->setCurrentRow(index);
}

// Adds an entry to the list with a fresh record key but writes nothing to the store; that happens
// in Btn_SaveClick. Until then FIsNew makes renaming and deleting work on the list alone.
void TFilterForm::Btn_NewClick()
{
    ClearConditions();
    auto *item = new TQueryItem;
    item->FQueryName = UIText(APP_NewQuery);
    item->FIsNew = true;
    item->FQueryID = QString::fromLatin1(GetNextRecordKey());
    item->FObjName = FObjName;
    QListWidgetItem *entry = AddListEntry(item);
    QueryList->setCurrentItem(entry);
    FCurrQueryItem = item;
}

void TFilterForm::Btn_EditClick()
{
    TQueryItem *item = ItemAt(SelectedFilter());
    if (!item)
        return;
    // Makes this the filter that the next save writes back to; selecting an entry alone does not
    // do so.
    FCurrQueryItem = item;
    LoadConditionLines(item->FConditionStr);
}

// Stores the current conditions under the name asked for and then brings the list into line with
// the stored row. Cancelling, an empty name or a "no" to overwriting returns before anything is
// written.
void TFilterForm::Btn_SaveClick()
{
    QString name = FCurrQueryItem ? FCurrQueryItem->FQueryName : QString();
    if (!AskFilterName || !AskFilterName(name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // Only the name is passed, so the store cannot tell the current filter from another: saving a
    // stored filter under its own name asks as well.
    if (FStore->NameExists(name) && !ShowConfirm(UIText(APP_QueryOverlayFilter)))
        return;
    const QString lines = GetConditionLines();
    // The where text has "?" in place of its values, so only the condition lines can bring the
    // filter back; LoadConditionLines reads those.
    const TQueryRecord rec = FStore->Save(name, FObjName, lines, GetFilterSQL().Where);

    QListWidgetItem *entry = nullptr;
    // Saving without New or Edit before it gives the conditions an entry of their own, whose name
    // is filled in below.
    if (!FCurrQueryItem) {
        FCurrQueryItem = new TQueryItem;
        entry = AddListEntry(FCurrQueryItem);
        QueryList->setCurrentItem(entry);
    }
    for (int i = 0; i < QueryList->count(); ++i) {
        if (ItemAt(i) == FCurrQueryItem)
            entry = QueryList->item(i);
    }
    // Another entry of the same row (saved over by name) would now be a
    // second, stale copy of it.
    for (int i = QueryList->count() - 1; i >= 0; --i) {
        TQueryItem *other = ItemAt(i);
        if (other != FCurrQueryItem && !other->FIsNew && other->FQueryID == rec.QueryID) {
            delete QueryList->takeItem(i);
            delete other;
        }
    }
    // The key comes from the saved record and may replace the one given by Btn_NewClick; later
    // renames and deletes must use the stored one.
    FCurrQueryItem->FQueryID = rec.QueryID;
    FCurrQueryItem->FQueryName = rec.QueryName;
    FCurrQueryItem->FObjName = FObjName;
    FCurrQueryItem->FConditionStr = lines;
    FCurrQueryItem->FConditionSQL = rec.ConditionSQL;
    FCurrQueryItem->FIsNew = false;
    if (entry) {
        const QSignalBlocker block(QueryList);
        entry->setText(rec.QueryName);
    }
}

// Called after the entry already shows the typed text, so each refusal has to put the old name
// back. The item's FQueryName is the reference for that and changes only after the store has
// accepted the new name.
void TFilterForm::RenameFilter(int index, const QString &newName)
{
    QListWidgetItem *entry = QueryList->item(index);
    TQueryItem *item = ItemOf(entry);
    if (!item)
        return;
    auto revert = [&] {
        const QSignalBlocker block(QueryList);
        entry->setText(item->FQueryName);
    };
    const QString name = newName.trimmed();
    if (name.isEmpty()) {
        revert();
        return;
    }
    // Reverting also covers added blanks: "Today " trims to "Today", equals the old name, and the
    // entry is set back to the text without the blank.
    if (name == item->FQueryName) {
        revert();
        return;
    }
    if (FStore->NameTakenByOther(name, item->FQueryID)) {
        revert();
        ShowError(UIText(APP_FilterNameExist));
        return;
    }
    // A filter not stored yet is renamed in the list; its row takes the
    // name when it is saved.
    if (!item->FIsNew)
        FStore->Rename(item->FQueryID, name);
    item->FQueryName = name;
    const QSignalBlocker block(QueryList);
    entry->setText(name);
}

// Asks for confirmation only for a stored filter, and deletes its row before the entry, so a
// database error leaves the entry in the list.
void TFilterForm::Btn_DeleteClick()
{
    const int index = SelectedFilter();
    TQueryItem *item = ItemAt(index);
    if (!item)
        return;
    if (!item->FIsNew) {
        if (!ShowConfirm(UIText(APP_QueryDelFilter)))
            return;
        FStore->Delete(item->FQueryID);
    }
    // takeItem hands the entry over to the caller, and the item behind it is a separate object, so
    // both are deleted.
    delete QueryList->takeItem(index);
    delete item;
    if (QueryList->count() > 0 && SelectedFilter() < 0)
        QueryList->setCurrentRow(0);
    // The entry selected above is not loaded: the rows are empty and there is no current item, so
    // the next save adds a new entry.
    ClearConditions();
    FCurrQueryItem = nullptr;
}

// Checks again although edits were checked as they came, because a refused value stays in its row
// and an incomplete range has not been checked yet. The first failure throws, so the dialog stays
// open.
void TFilterForm::Btn_OKClick()
{
    // Every row as posted: a row left in a refused state stops here.
    for (int i = 0; i < FRows.size(); ++i)
        PostRow(i);
    const QString count = CB_RecordCount->currentText();
    if (count.isEmpty() || !IsDigits(count))
        ShowErrorAndAbort(UIText(APP_InvalidRecordCount));
    accept();
}

// Text that is no plain number, or one too large for an int, gives 0, which BindFilter takes as no
// limit.
int TFilterForm::RecordLimit() const
{
    const QString count = CB_RecordCount->currentText().trimmed();
    bool ok = false;
    const int n = count.toInt(&ok);
    return ok && IsDigits(count) ? n : 0;
}

void BindFilter(TMyADODataSet &dataSet, const TFilteredQuery &query, const TFilterSQL &filter,
                int recordLimit)
{
    QStringList conditions;
    // The brackets keep an OR inside one part: "A = 1 OR B = 2" with the filter "C > ?" becomes (A
    // = 1 OR B = 2) AND (C > ?). Without them the AND would bind to B = 2 alone.
    if (!query.Where.trimmed().isEmpty())
        conditions << QStringLiteral("(%1)").arg(query.Where);
    if (!filter.IsEmpty())
        conditions << QStringLiteral("(%1)").arg(filter.Where);
    QString sql = query.Select;
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (!query.OrderBy.trimmed().isEmpty())
        sql += QStringLiteral(" ORDER BY ") + query.OrderBy;
    // The limit is a number the program formats, never typed text.
    if (recordLimit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(recordLimit);
    dataSet.SQL = sql;
    // The "?" are bound by position, and the filter's text stands after Select and Where, so its
    // values must come last. OrderBy must hold no "?", as no value is provided for it.
    dataSet.Params = query.Params + filter.Params;
}

void BindFilter(TMyADODataSet &dataSet, const TFilteredQuery &query, const TFilterForm &form)
{
    // The form is read once, here; conditions changed later reach the data set only by another
    // call.
    BindFilter(dataSet, query, form.GetFilterSQL(), form.RecordLimit());
}
