#pragma once
// Data-aware editors for the record windows. Each shows one field of a data
// set's current record and writes the operator's input back into it:
//
//   TDBLineEdit      any field as its edit text; an input mask: SetIPv4Mask,
//                    SetRegExpMask or QLineEdit's own setInputMask
//   TDBCheckBox      a Boolean field
//   TDBComboBox      a value list: the field's DisplayValues (Code=Text
//                    lines) or SetValueList shows the texts and stores the
//                    codes; SetItems offers plain values; setEditable(true)
//                    also takes typed text
//   TDBSpinBox       an integer field, within the field's MinValue and
//                    MaxValue when one of them is set
//   TDBDateTimeEdit  a date, time or date-time field in the regional formats
//
//     auto *ip = new TDBLineEdit(MPage1);
//     ip->SetField(MQuery.get(), "IP");
//     ip->SetIPv4Mask();
//
// The field is looked up by name at every change, so a data set that makes
// its fields anew at each opening keeps its editors. The first keystroke or
// click on a browsed record starts its edit (the record window's Browse
// turns into Edit). An editor takes no input while its field cannot be
// changed: ReadOnly, EditReadOnly outside an insert, a calculated field, a
// field whose value is masked (CanVisible off), a closed data set.
//
// Typed text reaches the field when the editor is left or Enter is pressed
// (a refused text shows the field's message and stays for correcting) and,
// at the latest, when the record is posted: a refused text then stops the
// post with the field's message. Until then the record counts as modified,
// so Cancel and Escape ask before they drop it. A check box and a chosen
// list entry are written at once.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QSpinBox>

#include <functional>

class QValidator;
class TDataSetNotifier;
class TField;
class TMyADODataSet;

// The IPv4 mask: four dotted groups of up to three digits, each 0 to 255.
// A keystroke that cannot lead to such an address is refused.
QValidator *CreateIPv4Validator(QObject *parent);

// The tie of one control to one field.
class TDBFieldLink : public QObject {
    Q_OBJECT

public:
    explicit TDBFieldLink(QObject *control);
    ~TDBFieldLink() override;

    void SetField(TMyADODataSet *dataSet, const QString &fieldName);
    TMyADODataSet *DataSet() const;
    const QString &FieldName() const { return FFieldName; }
    TField *Field() const;
    // The field takes input now (a browsed record would go into edit).
    bool CanEdit() const;
    // On the operator's first input: starts the record's edit when it is
    // browsed; false (nothing started) when the field takes no input. A
    // control bound to nothing is a plain control.
    bool BeginInput();
    bool Dirty() const { return FDirty; }
    // Writes a pending input; throws with the field's message.
    void Flush();
    // Writes a pending input; a refusal goes to the error box and the input
    // stays pending. False when refused.
    bool TryFlush();

    // Set by the control.
    std::function<void()> ShowValue;        // the field's value into the control
    std::function<void(bool)> SetReadOnly;  // the control takes input or not
    std::function<void()> WriteValue;       // the control's value into the field

private:
    void Changed(TField *field);
    void Refresh();
    void Detach();

    QPointer<TDataSetNotifier> FNotifier;
    QMetaObject::Connection FConnection;
    QString FFieldName;
    int FHook = 0;
    bool FDirty = false;
    bool FBusy = false;      // our own write or edit start is running
    bool FFlushing = false;  // an error box of ours is up
};

class TDBLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TDBLineEdit(QWidget *parent = nullptr);
    void SetField(TMyADODataSet *dataSet, const QString &fieldName);
    TDBFieldLink *Link() const { return FLink; }
    void SetIPv4Mask();
    // A regular expression the whole text must match; keystrokes that
    // cannot lead to a match are refused.
    void SetRegExpMask(const QString &pattern);

private:
    TDBFieldLink *FLink;
};

class TDBCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit TDBCheckBox(QWidget *parent = nullptr);
    void SetField(TMyADODataSet *dataSet, const QString &fieldName);
    TDBFieldLink *Link() const { return FLink; }

protected:
    void nextCheckState() override;

private:
    TDBFieldLink *FLink;
};

class TDBComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TDBComboBox(QWidget *parent = nullptr);
    void SetField(TMyADODataSet *dataSet, const QString &fieldName);
    TDBFieldLink *Link() const { return FLink; }
    // Code=Text lines: the texts are offered, the codes stored.
    void SetValueList(const QStringList &lines);
    // Plain values, offered and stored as they stand.
    void SetItems(const QStringList &values);
    bool IsReadOnly() const { return FReadOnly; }
    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    void FillFromField();
    void Chosen();
    QString CodeOfText(const QString &text) const;
    TDBFieldLink *FLink;
    bool FReadOnly = false;
    bool FOwnList = false;  // items from SetValueList / SetItems
    bool FShowing = false;
};

class TDBSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit TDBSpinBox(QWidget *parent = nullptr);
    void SetField(TMyADODataSet *dataSet, const QString &fieldName);
    TDBFieldLink *Link() const { return FLink; }

private:
    TDBFieldLink *FLink;
    bool FShowing = false;
};

class TDBDateTimeEdit : public QDateTimeEdit {
    Q_OBJECT

public:
    explicit TDBDateTimeEdit(QWidget *parent = nullptr);
    // Takes the field's kind (date, time or date-time) for its format.
    void SetField(TMyADODataSet *dataSet, const QString &fieldName);
    TDBFieldLink *Link() const { return FLink; }

private:
    TDBFieldLink *FLink;
    bool FShowing = false;
};
