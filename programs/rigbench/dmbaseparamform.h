#pragma once
// The bases of the windows that work on one device.
//
// TDM_BaseDevParameterForm: the device (SetDevItem, not owned), the title
// with the device's name and IP, the online and model check before device
// work, and work run with a tip on the screen.
//
// TDM_BaseParametersForm: a window of device parameters. A derived window
// builds its controls with the Param* builders (or registers controls of
// its own in RegisterParamControls with AddParam*); the base then fills,
// reads, writes, stores, resets, exports and imports every registered
// parameter the same way:
//
//   TDM_MyForm::TDM_MyForm(QWidget *owner) : TDM_BaseParametersForm(owner)
//   {
//       auto *grid = new QGridLayout;
//       ParamLayout->addLayout(grid);
//       ParamSpinEdit(grid, 25, "CallWaitTime", "Call wait time");   // Edit_CallWaitTime
//       ParamComboBox(grid, 72, "MonTalk", "Talk while monitoring");
//       SetButtons({.Read = true, .Write = true, .Reset = true, .ImportExport = true});
//       ApplyLanguage();
//   }
//   form.SetDevItem(device);   // registers, fills, shows the stored values
//   form.exec();
//
// What is shown and stored:
// - SetDevItem shows the values stored for the device (DM_DeviceParam),
//   else the defaults; the value mark says "last read" when the first
//   parameter has a stored value, else "default".
// - A read shows and stores what the device delivered, and the mark says
//   "current". A read that gets no answer changes no control and stores
//   nothing; a parameter the device refuses or leaves out keeps what its
//   control showed.
// - A write stores the values the device confirmed, nothing else.
// - Closing stores what the controls show (not the labels, which show only
//   what was read; not a combo box without a selection; not a value whose
//   last write failed).
// - An import checks every value of the file before any control changes.
//
// Device work shows its tip while it blocks: Working() is true from the
// button until the work has ended.

#include "baseform.h"
#include "dmparamfile.h"
#include "dmwinhelpers.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QComboBox;
class QDateEdit;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QVBoxLayout;
class TDeviceItem;
class TDeviceParamItem;
class TTipSteps;

class TDM_BaseDevParameterForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDM_BaseDevParameterForm(QWidget *owner = nullptr);
    ~TDM_BaseDevParameterForm() override;

    // The device the window works on; the caller keeps it alive while the
    // window lives.
    virtual void SetDevItem(TDeviceItem *devItem);
    TDeviceItem *DevItem() const { return FDevItem; }

    // Shows the windows this one opens; tests put their own in.
    TExecDialog ExecDialog = ExecModal;

    // Device work with its tip under way (see RunWithTip).
    bool Working() const;

protected:
    // text, a blank, the device's name, " (", its IP and ")".
    QString DeviceCaption(const QString &text) const;
    // The device must have a usable IP and be online ("This device not
    // online"); with checkModel it must report its model. Error box and
    // abort otherwise.
    void CheckDeviceReady(bool checkModel) const;
    // Runs work once the tip is on the screen, with the window disabled
    // under the wait cursor; returns at once. An error of the work ends in
    // its error box. done, when given, runs after the work (also after an
    // error).
    void RunWithTip(const QString &tip, std::function<void()> work, std::function<void()> done = {});

    TDeviceItem *FDevItem = nullptr;

private:
    TTipSteps *FSteps = nullptr;
    std::function<void()> FDone;
};

class TDM_BaseParametersForm : public TDM_BaseDevParameterForm {
    Q_OBJECT

public:
    enum TParamKind { pkComboBox, pkSpinEdit, pkEdit, pkDateEdit, pkLabel };
    // One registered control.
    struct TParamControl {
        int Index = 0;
        TParamKind Kind = pkLabel;
        QWidget *Control = nullptr;
        const TDeviceParamItem *Param = nullptr;  // null when the device's table lacks it
    };
    enum TValueMark { vmDefault = 0, vmLastRead = 1, vmCurrent = 2 };
    struct TButtons {
        bool Read = false;
        bool Write = false;
        bool Reset = false;
        bool ImportExport = false;
    };

    explicit TDM_BaseParametersForm(QWidget *owner = nullptr);
    ~TDM_BaseParametersForm() override;

    // ---- controls
    QPushButton *Btn_ReadFromDevice = nullptr;
    QPushButton *Btn_WriteToDevice = nullptr;
    QPushButton *Btn_ResetToDefault = nullptr;
    QPushButton *Btn_Import = nullptr;
    QPushButton *Btn_Export = nullptr;
    QPushButton *Btn_Save = nullptr;  // hidden in every window of the program
    QPushButton *Btn_Close = nullptr;
    QLabel *Image_ValueTip1 = nullptr;  // default
    QLabel *Image_ValueTip2 = nullptr;  // last read
    QLabel *Image_ValueTip3 = nullptr;  // current
    QTimer *FirstReadTimer = nullptr;

    // ---- settings
    bool FCheckModelType = true;  // a read checks the device's model first
    bool FFirstActive = true;
    int FValueMarkTopPos = 30;

    void ApplyLanguage() override;
    void SetDevItem(TDeviceItem *devItem) override;
    void SetButtons(const TButtons &buttons);

    // ---- the steps of the base, in the order SetDevItem runs them
    virtual void RegisterParamControls();
    virtual void FillParamCombos();
    virtual void LoadStoredValues();
    virtual void ApplyParamLabels();
    // Shows the values of the value list: every control with all, else only
    // the enabled ones (labels only with all). A control whose parameter
    // has no value in the list keeps what it shows.
    virtual void ShowParamValues(bool all);
    // Reads every registered parameter; true when every batch was answered.
    virtual bool ReadFromDevice(bool showSuccess);
    // Writes the writable values of the value list; true when the device
    // confirmed every one.
    virtual bool WriteToDevice();
    // Stores what the controls show (see the header).
    virtual void SaveToDatabase();
    // Why the values shown break the window's own rules (a target chosen
    // twice...), empty when they keep them. A refusal stops a write,
    // export, save or close with its box, and an import with the file's.
    virtual QString ParamValuesRefusal() const { return {}; }
    // Its box, then EAbort, when the values are refused.
    void CheckParamValues() const;
    // The value list from the controls: combo boxes with a selection, spin
    // edits, edits; a value that does not fit its parameter raises its box.
    virtual void CollectParamValues();

    // ---- registration (from RegisterParamControls)
    void AddParamComboBox(int index, QComboBox *combo);
    void AddParamSpinEdit(int index, QSpinBox *spin);
    void AddParamEdit(int index, QLineEdit *edit);
    void AddParamEdit(int index, QDateEdit *edit);
    void AddParamLabel(int index, QLabel *label);

    // The Read button's work without its success box, for a window read
    // before it is shown: raises "This device not online" or "Invalide
    // Device Model" (error box, abort) and reports a failed read.
    bool LoadFromDevice();
    void ShowValueMark(TValueMark kind);
    TValueMark ValueMark() const { return FValueMark; }

    const QList<TParamControl> &ParamControls() const { return FParamList; }
    const TParamValueList &ValueList() const { return FValueList; }
    // The registered control of a parameter index (the first), or null.
    QWidget *ParamControl(int index) const;
    // The caption of a parameter in the current language: its label text,
    // else the window's caption, else its ParamNo.
    QString ParamCaption(const TDeviceParamItem &param) const;

    // ---- buttons
    void Btn_ReadFromDeviceClick();
    void Btn_WriteToDeviceClick();
    void Btn_ResetToDefaultClick();
    void Btn_SaveClick();
    void Btn_ExportClick();
    void Btn_ImportClick();
    void ExportParamFile(const QString &fileName);
    void ImportParamFile(const QString &fileName);
    // Whether closing now would store the shown values first.
    bool StoresOnClose() const;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The first activation's read.
    virtual void FirstReadTimerTimer();
    // The Write action behind the button (also of hidden buttons): checks,
    // collects, then writes with its tip; checked says the online and model
    // check has run already.
    void RunWriteAction(bool checked);

    // ---- layout for derived windows
    QVBoxLayout *ParamLayout = nullptr;   // the window's own controls, above the buttons
    QHBoxLayout *ExtraButtons = nullptr;  // its own buttons, after Reset
    // A row of grid: the caption label Label_P<name>, the control
    // (Edit_<name> or Label_<name>) and the description label
    // Label_A<name>; the control is registered with index by
    // RegisterParamControls. caption is the window's own text, replaced by
    // the parameter text where one is loaded.
    QSpinBox *ParamSpinEdit(QGridLayout *grid, int index, const QString &name, const QString &caption);
    QComboBox *ParamComboBox(QGridLayout *grid, int index, const QString &name, const QString &caption);
    QLineEdit *ParamEdit(QGridLayout *grid, int index, const QString &name, const QString &caption);
    QLabel *ParamLabel(QGridLayout *grid, int index, const QString &name, const QString &caption);
    // Rows of such controls: kind 'S' spin edit, 'C' combo box, 'E' edit,
    // 'L' label.
    struct TParamRow {
        int Index;
        char Kind;
        const char *Name;
        const char *Caption;
    };
    void ParamRows(QGridLayout *grid, std::initializer_list<TParamRow> rows);
    // The column of rows the builders fill (for grids with two columns of rows).
    int FGridColumn = 0;

private:
    struct TDeclared {
        int Index;
        TParamKind Kind;
        QWidget *Control;
    };
    void AddParamControl(int index, TParamKind kind, QWidget *control);
    void Declare(QGridLayout *grid, int index, TParamKind kind, QWidget *control, const QString &name,
                 const QString &caption);
    void PlaceValueMark();
    QList<TParamControl> ControlsOfKind(TParamKind kind) const;
    void ShowControlValue(const TParamControl &c, const QVariant &value);
    QVariant ShownValue(const TParamControl &c, bool *has) const;
    // Stores each value of the list (one transaction).
    void StoreValues(const TParamValueList &values);
    // One batch; false (error box shown) when it got no answer.
    bool ReadParamBatch(const std::vector<const TDeviceParamItem *> &params, TParamValueList &read);
    std::vector<const TDeviceParamItem *> CollectedParams() const;
    bool QueryClose();

    QList<TDeclared> FDeclared;
    QList<TParamControl> FParamList;
    TParamValueList FValueList;
    // Values whose last write failed, by parameter: closing does not store
    // them while the control still shows them.
    QHash<const TDeviceParamItem *, QVariant> FUnconfirmed;
    TValueMark FValueMark = vmDefault;
    QHBoxLayout *FButtonRow = nullptr;
};

// The default marks: 32 x 32 pictures drawn by the program.
QPixmap ValueMarkPicture(TDM_BaseParametersForm::TValueMark kind);
