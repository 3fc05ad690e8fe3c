/*
 * Binds Qt editors to one data set field each through TDBFieldLink, which calls back into its
 * control to show a value, write it or lock it. Input goes to BeginInput, which opens the record's
 * edit and marks the link dirty; Flush later writes the value, when the editor is finished or when
 * the data set runs its update hook. Changes in the data set arrive at Changed and refresh the
 * control unless typed input is waiting. FBusy in the link and FShowing in the controls keep the
 * program's own updates from being taken for outside changes or input.
 */
#include "dbcontrols.h"

#include "datetimeentry.h"

#include "appmessage.h"
#include "dbdataset.h"
#include "formatsettings.h"
#include "guardedslot.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <climits>

namespace {
bool IsEditing(const TMyADODataSet &ds)
{
    return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

// The lines of a value list as (code, text) pairs.
QList<QPair<QString, QString>> ValuePairs(const QStringList &lines)
{
    QList<QPair<QString, QString>> out;
    for (const QString &line : lines) {
        const int eq = int(line.indexOf(QLatin1Char('=')));
        // A line without "=" is left out. The first "=" splits, so "A=x=y" gives the code "A" and
        // the text "x=y".
        if (eq >= 0)
            out << qMakePair(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

// A text editor that takes no input shows it: the window's colour behind
// its text instead of the editing colour.
void ShowReadOnly(QWidget *w, bool readOnly)
{
    QPalette p = w->palette();
    // The colour comes from the application's palette, not the widget's own, so unlocking brings
    // back the normal one after the widget's was changed here.
    p.setColor(QPalette::Base, QApplication::palette(w).color(readOnly ? QPalette::Window : QPalette::Base));
    w->setPalette(p);
}

// The null date of the date editors: shown as a blank.
const QDateTime NullDateTime(QDate(1900, 1, 1), QTime(0, 0));
}  // namespace

QValidator *CreateIPv4Validator(QObject *parent)
{
    // The alternatives cover 250-255, 200-249, 100-199 and 0-99 in turn. "256" and a leading zero
    // as in "01" match none of them.
    static const QString octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("%1\\.%1\\.%1\\.%1").arg(octet)),
                                           parent);
}

// ---- the link ------------------------------------------------------------------

TDBFieldLink::TDBFieldLink(QObject *control) : QObject(control) {}

TDBFieldLink::~TDBFieldLink()
{
    // The hook captures this link, and Qt does not end it as it ends a connection, so it must be
    // taken out before the link is gone.
    Detach();
}

void TDBFieldLink::Detach()
{
    if (FNotifier) {
        disconnect(FConnection);
        if (FHook)
            FNotifier->RemoveUpdateRecordHook(FHook);
    }
    FNotifier = nullptr;
    FHook = 0;
    FDirty = false;
}

void TDBFieldLink::SetField(TMyADODataSet *dataSet, const QString &fieldName)
{
    // Leaves the old data set first, so that the link never has two hooks. Typed input not yet
    // flushed is dropped.
    Detach();
    FFieldName = fieldName;
    if (dataSet) {
        FNotifier = dataSet->Notifier();
        FConnection =
            Connect(FNotifier, &TDataSetNotifier::DataChanged, this, [this](TField *f) { Changed(f); });
        FHook = FNotifier->AddUpdateRecordHook([this] { Flush(); });
    }
    // With a null data set Refresh returns at once, and the control keeps what it last showed.
    Refresh();
}

TMyADODataSet *TDBFieldLink::DataSet() const
{
    return FNotifier ? FNotifier->DataSet() : nullptr;
}

TField *TDBFieldLink::Field() const
{
    TMyADODataSet *ds = DataSet();
    // Looked up by name on each call, so no field pointer is kept that could outlive the data
    // set's fields.
    return ds ? ds->FindField(FFieldName) : nullptr;
}

bool TDBFieldLink::CanEdit() const
{
    const TMyADODataSet *ds = DataSet();
    const TField *f = Field();
    // A field with CanVisible off is refused too: its editor shows a mask, which must not be
    // written back as the value.
    return ds && ds->Active() && f && f->FieldKind == TFieldKind::fkData && f->CanVisible && f->CanModify();
}

bool TDBFieldLink::BeginInput()
{
    if (!FNotifier)
        return true;  // bound to nothing: a plain editor
    if (!CanEdit())
        return false;
    TMyADODataSet *ds = DataSet();
    if (!IsEditing(*ds)) {
        // Edit can notify while it runs. Without the flag, Changed would refresh the control and
        // replace the first typed character with the old value.
        FBusy = true;
        try {
            ds->Edit();
        } catch (...) {
            // Cleared on a throw as well, or the link would ignore every later change.
            FBusy = false;
            throw;
        }
        FBusy = false;
        // Asked again, because Edit may return without an open edit, and CanModify can answer
        // differently once the state has changed.
        if (!IsEditing(*ds) || !CanEdit())
            return false;
    }
    // Set only once the edit is open. From here Changed protects the control's content and Flush
    // has something to write.
    FDirty = true;
    ds->MarkModified();
    return true;
}

void TDBFieldLink::Flush()
{
    TMyADODataSet *ds = DataSet();
    if (!FDirty || !ds || !IsEditing(*ds))
        return;
    FBusy = true;
    try {
        if (WriteValue)
            WriteValue();
    } catch (...) {
        // FDirty stays set after a failed write, so the input is kept and a later flush tries it
        // again.
        FBusy = false;
        throw;
    }
    FBusy = false;
    // Cleared before Refresh, as the control no longer holds anything the field lacks.
    FDirty = false;
    Refresh();  // the value as the field keeps it
}

bool TDBFieldLink::TryFlush()
{
    // A nested call, such as a second editingFinished during a running flush, stops here and
    // returns false, because the input is still unwritten.
    if (FFlushing || !FDirty)
        return !FDirty;
    FFlushing = true;
    const bool ok = RunGuarded([this] {
        Flush();
        return true;
    });
    FFlushing = false;
    return ok;
}

void TDBFieldLink::Refresh()
{
    if (!FNotifier)
        return;
    if (SetReadOnly)
        SetReadOnly(!CanEdit());
    if (ShowValue)
        ShowValue();
}

void TDBFieldLink::Changed(TField *field)
{
    // Notifications caused by the link's own Edit or write are skipped; Flush refreshes by itself
    // afterwards.
    if (FBusy)
        return;
    if (FDirty) {
        const TMyADODataSet *ds = DataSet();
        // The typed input stays until the record is left or its own field
        // is set by the program.
        if (ds && IsEditing(*ds) && field != Field()) {
            if (SetReadOnly)
                SetReadOnly(!CanEdit());
            return;
        }
        FDirty = false;
    }
    Refresh();
}

// ---- line edit -------------------------------------------------------------------

TDBLineEdit::TDBLineEdit(QWidget *parent) : QLineEdit(parent), FLink(new TDBFieldLink(this))
{
    FLink->ShowValue = [this] {
        const TField *f = FLink->Field();
        const TMyADODataSet *ds = FLink->DataSet();
        // RecNo 0 means there is no current record, and the editor is then blank. setText does not
        // emit textEdited, so this needs no guard against being taken for input.
        setText(f && ds && ds->Active() && ds->RecNo() > 0 ? f->Text() : QString());
        // A text longer than the editor shows from its beginning, not its end.
        setCursorPosition(0);
    };
    FLink->SetReadOnly = [this](bool ro) {
        setReadOnly(ro);
        ShowReadOnly(this, ro);
    };
    FLink->WriteValue = [this] { FLink->Field()->SetAsString(text()); };
    Connect(this, &QLineEdit::textEdited, this, [this] {
        // The first keystroke opens the edit; later ones find the link dirty and have nothing to
        // do. If the edit is refused, the field's value replaces what was typed.
        if (FLink->Dirty())
            return;
        const bool started = RunGuarded([this] { return FLink->BeginInput(); });
        if (!started)
            FLink->ShowValue();
    });
    Connect(this, &QLineEdit::editingFinished, this, [this] { FLink->TryFlush(); });
}

void TDBLineEdit::SetField(TMyADODataSet *dataSet, const QString &fieldName)
{
    FLink->SetField(dataSet, fieldName);
}

void TDBLineEdit::SetIPv4Mask()
{
    setValidator(CreateIPv4Validator(this));
}

void TDBLineEdit::SetRegExpMask(const QString &pattern)
{
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

// ---- check box -------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(QWidget *parent) : QCheckBox(parent), FLink(new TDBFieldLink(this))
{
    FLink->ShowValue = [this] {
        const TField *f = FLink->Field();
        const TMyADODataSet *ds = FLink->DataSet();
        setChecked(f && ds && ds->Active() && ds->RecNo() > 0 && !f->IsNull() && f->AsBoolean());
    };
    FLink->WriteValue = [this] { FLink->Field()->SetAsBoolean(isChecked()); };
    // Qt emits clicked after nextCheckState, which has called BeginInput. A link that is not dirty
    // was therefore refused or is unbound, and there is nothing to write.
    Connect(this, &QCheckBox::clicked, this, [this] {
        if (!FLink->Dirty())
            return;
        if (!FLink->TryFlush())
            FLink->ShowValue();
    });
}

void TDBCheckBox::SetField(TMyADODataSet *dataSet, const QString &fieldName)
{
    FLink->SetField(dataSet, fieldName);
}

void TDBCheckBox::nextCheckState()
{
    // A field that takes no input keeps its box as it is.
    if (!RunGuarded([this] { return FLink->BeginInput(); }))
        return;
    // The box turns only after BeginInput agreed, so a refusal needs no turning back. A line edit
    // has to ask after its text has changed.
    QCheckBox::nextCheckState();
}

// ---- combo box -------------------------------------------------------------------

TDBComboBox::TDBComboBox(QWidget *parent) : QComboBox(parent), FLink(new TDBFieldLink(this))
{
    FLink->ShowValue = [this] {
        // The list is brought up to date first, because findData below searches it for the stored
        // code.
        FillFromField();
        const TField *f = FLink->Field();
        const TMyADODataSet *ds = FLink->DataSet();
        const bool has = f && ds && ds->Active() && ds->RecNo() > 0;
        FShowing = true;
        const int at = has ? findData(f->Value().toString()) : -1;
        setCurrentIndex(has && !f->IsNull() ? at : -1);
        // Comes after setCurrentIndex, which puts its own item text into the line. A value outside
        // the list has index -1 but still shows its text here.
        if (isEditable())
            setEditText(has ? f->Text() : QString());
        FShowing = false;
    };
    FLink->SetReadOnly = [this](bool ro) {
        FReadOnly = ro;
        if (lineEdit()) {
            lineEdit()->setReadOnly(ro);
            ShowReadOnly(lineEdit(), ro);
        }
    };
    FLink->WriteValue = [this] {
        const int i = currentIndex();
        // An editable box may hold a text or a code, and CodeOfText settles which. Without a line
        // to type in, the chosen item's code is taken, or an empty text for no item.
        const QString text =
            isEditable() ? CodeOfText(currentText()) : (i >= 0 ? itemData(i).toString() : QString());
        FLink->Field()->SetAsString(text);
    };
    Connect(this, &QComboBox::activated, this, [this] { Chosen(); });
    Connect(this, &QComboBox::editTextChanged, this, [this] {
        // The signal also fires when the program changes the text. The focus test lets only typing
        // through; a choice from the list goes through Chosen.
        if (FShowing || !lineEdit() || !lineEdit()->hasFocus() || FLink->Dirty())
            return;
        if (!RunGuarded([this] { return FLink->BeginInput(); }))
            FLink->ShowValue();
    });
}

void TDBComboBox::SetField(TMyADODataSet *dataSet, const QString &fieldName)
{
    if (isEditable()) {
        // The line edit exists only once the box is editable, which may be after construction, so
        // it is connected here. Disconnecting first keeps a second SetField from connecting it
        // twice.
        disconnect(lineEdit(), &QLineEdit::editingFinished, FLink, nullptr);
        Connect(lineEdit(), &QLineEdit::editingFinished, FLink, &TDBFieldLink::TryFlush);
    }
    FLink->SetField(dataSet, fieldName);
}

void TDBComboBox::SetValueList(const QStringList &lines)
{
    // clear and addItem can change the current item and its text, which must not count as input.
    FShowing = true;
    clear();
    for (const auto &[code, text] : ValuePairs(lines))
        addItem(text, code);
    // From now on FillFromField leaves the list alone, whatever DisplayValues the field has.
    FOwnList = true;
    FShowing = false;
    FLink->ShowValue();
}

void TDBComboBox::SetItems(const QStringList &values)
{
    FShowing = true;
    clear();
    for (const QString &v : values)
        addItem(v, v);
    FOwnList = true;
    FShowing = false;
    FLink->ShowValue();
}

void TDBComboBox::FillFromField()
{
    if (FOwnList)
        return;
    const auto *f = dynamic_cast<const TMyStringField *>(FLink->Field());
    const QList<QPair<QString, QString>> pairs =
        f ? ValuePairs(f->DisplayValues) : QList<QPair<QString, QString>>();
    // ShowValue runs on every refresh, so the items are rebuilt only when they differ. Equal sizes
    // are settled first, which keeps pairs[i] within range.
    bool same = pairs.size() == count();
    for (int i = 0; same && i < count(); ++i)
        same = itemData(i).toString() == pairs[i].first && itemText(i) == pairs[i].second;
    if (same)
        return;
    FShowing = true;
    clear();
    for (const auto &[code, text] : pairs)
        addItem(text, code);
    FShowing = false;
}

QString TDBComboBox::CodeOfText(const QString &text) const
{
    const int i = findText(text);
    return i >= 0 ? itemData(i).toString() : text;
}

void TDBComboBox::Chosen()
{
    if (FShowing)
        return;
    const bool ok = RunGuarded([this] { return FLink->BeginInput(); });
    // The choice is written at once, without waiting for the focus to leave. If that fails, the
    // box goes back to the field's value.
    if (!ok || !FLink->TryFlush())
        FLink->ShowValue();
}

void TDBComboBox::showPopup()
{
    if (!FReadOnly)
        QComboBox::showPopup();
}

void TDBComboBox::keyPressEvent(QKeyEvent *e)
{
    // Tab and the window's keys (Escape, F10) go on; the value stays.
    if (FReadOnly && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab && e->key() != Qt::Key_Escape &&
        e->key() != Qt::Key_F10) {
        // Accepted, so that a swallowed key does not travel on to the parent widget.
        e->accept();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void TDBComboBox::mousePressEvent(QMouseEvent *e)
{
    if (FReadOnly) {
        // The list stays shut, but a click still takes the focus as on any other editor.
        setFocus(Qt::MouseFocusReason);
        e->accept();
        return;
    }
    QComboBox::mousePressEvent(e);
}

void TDBComboBox::wheelEvent(QWheelEvent *e)
{
    if (FReadOnly) {
        // Ignored rather than accepted, so that a scroll area around the box can scroll.
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

// ---- spin box --------------------------------------------------------------------

TDBSpinBox::TDBSpinBox(QWidget *parent) : QSpinBox(parent), FLink(new TDBFieldLink(this))
{
    // QSpinBox starts with 0 to 99, which would show a stored 250 as 99.
    setRange(INT_MIN, INT_MAX);
    FLink->ShowValue = [this] {
        const TField *f = FLink->Field();
        const TMyADODataSet *ds = FLink->DataSet();
        FShowing = true;
        // A null shows as 0, or as the minimum when that is higher: with a range from 5 it shows
        // 5.
        setValue(f && ds && ds->Active() && ds->RecNo() > 0 && !f->IsNull() ? int(f->AsInteger())
                                                                            : qMax(0, minimum()));
        FShowing = false;
    };
    FLink->SetReadOnly = [this](bool ro) {
        setReadOnly(ro);
        ShowReadOnly(this, ro);
    };
    FLink->WriteValue = [this] { FLink->Field()->SetAsInteger(value()); };
    Connect(this, &QSpinBox::valueChanged, this, [this] {
        // valueChanged also fires for setValue, so FShowing has to tell a shown value from an
        // entered one.
        if (FShowing || FLink->Dirty())
            return;
        if (!RunGuarded([this] { return FLink->BeginInput(); }))
            FLink->ShowValue();
    });
    Connect(this, &QSpinBox::editingFinished, FLink, &TDBFieldLink::TryFlush);
}

void TDBSpinBox::SetField(TMyADODataSet *dataSet, const QString &fieldName)
{
    if (dataSet)
        if (const auto *f = dynamic_cast<const TMyIntegerFamily *>(dataSet->FindField(fieldName)))
            if (f->MinValue != 0 || f->MaxValue != 0)
                setRange(int(qBound<qint64>(INT_MIN, f->MinValue, qint64(INT_MAX))),
                         int(qBound<qint64>(INT_MIN, f->MaxValue, qint64(INT_MAX))));
    FLink->SetField(dataSet, fieldName);
}

// ---- date and time ---------------------------------------------------------------

TDBDateTimeEdit::TDBDateTimeEdit(QWidget *parent) : QDateTimeEdit(parent), FLink(new TDBFieldLink(this))
{
    InstallDateTimeEntry();
    setMinimumDateTime(NullDateTime);
    // Qt shows this text at the minimum, which is the null date. It must not be empty, or Qt would
    // show the date itself and DateTimeEditIsEmpty would answer false.
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    FLink->ShowValue = [this] {
        const TField *f = FLink->Field();
        const TMyADODataSet *ds = FLink->DataSet();
        FShowing = true;
        if (f && ds && ds->Active() && ds->RecNo() > 0 && !f->IsNull()) {
            const QDateTime v = f->AsDateTime();
            // A time alone is shown on a day after the null one.
            setDateTime(f->DataType() == TFieldType::ftTime ? QDateTime(QDate(2000, 1, 1), v.time()) : v);
        } else {
            setDateTime(NullDateTime);
        }
        FShowing = false;
    };
    FLink->SetReadOnly = [this](bool ro) {
        setReadOnly(ro);
        ShowReadOnly(this, ro);
    };
    FLink->WriteValue = [this] {
        TField *f = FLink->Field();
        // The minimum stands for no value, so an editor left blank stores a null and not a date in
        // 1900.
        if (dateTime() == NullDateTime)
            f->Clear();
        else
            f->SetAsDateTime(dateTime());
    };
    Connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        // Showing a value emits this signal too; FShowing keeps a mere move to another record from
        // opening an edit.
        if (FShowing || FLink->Dirty())
            return;
        if (!RunGuarded([this] { return FLink->BeginInput(); }))
            FLink->ShowValue();
    });
    Connect(this, &QDateTimeEdit::editingFinished, FLink, &TDBFieldLink::TryFlush);
}

void TDBDateTimeEdit::SetField(TMyADODataSet *dataSet, const QString &fieldName)
{
    const TField *f = dataSet ? dataSet->FindField(fieldName) : nullptr;
    const TFormatSettings &fs = FormatSettings();
    // A missing data set or field falls back to date and time together. The format is chosen
    // before the link shows its first value.
    const TFieldType type = f ? f->DataType() : TFieldType::ftDateTime;
    if (type == TFieldType::ftDate)
        setDisplayFormat(QtDateTimeFormat(fs.ShortDateFormat));
    else if (type == TFieldType::ftTime)
        setDisplayFormat(QtDateTimeFormat(fs.LongTimeFormat));
    else
        setDisplayFormat(QtDateTimeFormat(fs.ShortDateFormat) + QLatin1Char(' ') +
                         QtDateTimeFormat(fs.LongTimeFormat));
    FLink->SetField(dataSet, fieldName);
}
