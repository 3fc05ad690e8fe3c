#pragma once
// The editors of a device's members as lists: the existing members in a
// grid, edited in place; each saved row and each deletion is written to the
// database at once, and Close posts a pending edit and returns OK so the
// console reloads the group.
//
//   TDM_MonitorConfigForm      the indoor monitors of an M7 controller; a
//                              monitor's address is four decimal digits and
//                              no other monitor (nor extension monitor) of
//                              the controller has it; Batch Add adds a range
//   TDM_BatchAddMonitorForm    the range (a row of addresses, or floors and
//                              rooms) and the model of the monitors to add
//   TDM_OtherDeviceConfigForm  the other devices of a top device

#include "basedbforms.h"
#include "deviceitem.h"
#include "dmrecordeditors.h"
#include "dmwinhelpers.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QComboBox;
class QRadioButton;
class TField;

class TDM_DeviceListConfigForm : public TBaseDBListForm {
    Q_OBJECT

public:
    TDM_DeviceListConfigForm(QWidget *owner, const QString &groupType);

    QGroupBox *GB_Building = nullptr;
    QLabel *Label_Device = nullptr;

    void ApplyLanguage() override;
    const TDMModelList &Models() const { return FModels; }

protected:
    // Opens the members of group FGroupType whose parent is parent, with the
    // models of group modelGroup under the parent's model to choose from.
    void LoadMembers(const TDeviceItem &parent, const QString &modelGroup);
    // Refuses a row (ShowErrorAndAbort) before it is posted.
    virtual void CheckRow();
    // Whether a row other than the edited one has value in the field
    // (blanks around it ignored); sameAs: only rows whose field sameAs
    // equals the edited row's.
    bool UsedByOtherRow(const QString &field, const QString &value, const QString &sameAs = {}) const;
    // The unique device number and name of every list editor.
    void CheckNoAndName();
    QString Text(const QString &field) const;
    TField *Field(const QString &name) const;
    // Captions, value lists and checks of the fields, after every opening.
    virtual void SetUpFields();

    TDeviceItem FParent;
    QString FGroupType;
    TDMModelList FModels;
    bool FNewRowTakesModel = false;  // a new row starts with the first model

private:
    void NewRow();
    void Store();
    QString FDeletedID;
};

class TDM_MonitorConfigForm : public TDM_DeviceListConfigForm {
    Q_OBJECT

public:
    explicit TDM_MonitorConfigForm(QWidget *owner = nullptr);

    QPushButton *Btn_BatchAdd = nullptr;
    // How the batch dialog is shown (tests answer it).
    TExecDialog ExecDialog = ExecModal;

    void LoadFDs(const TDeviceItem &controller);
    void UpdateButtons() override;
    void Btn_BatchAddClick();
    // Adds a monitor of the model for each address the list lacks, each
    // posted (and so checked and written) on its own; the first refused one
    // stops the batch and stays in edit, those before it stay.
    void AddMonitors(const QStringList &addresses, const QString &modelID);

protected:
    void CheckRow() override;
    void SetUpFields() override;
};

class TDM_BatchAddMonitorForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDM_BatchAddMonitorForm(QWidget *owner = nullptr);

    QGroupBox *GB_Address = nullptr;
    QRadioButton *RB_RowAddr = nullptr;
    QRadioButton *RB_MatrixAddr = nullptr;
    QLineEdit *Edit_From = nullptr, *Edit_To = nullptr;
    QLineEdit *Edit_FloorFrom = nullptr, *Edit_FloorTo = nullptr;
    QLineEdit *Edit_RoomFrom = nullptr, *Edit_RoomTo = nullptr;
    QComboBox *Edit_Model = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    void Init(const TDMModelList &models);
    void ApplyLanguage() override;
    // Checks the entries (error box and abort on the first failure; a
    // refused confirmation aborts silently) and returns OK.
    void Btn_OKClick();

    // After OK: the addresses in the order they are added, and the model.
    QStringList Addresses() const;
    QString ModelID() const;

private:
    void ModeChanged();
    QLabel *FLabelFrom = nullptr, *FLabelTo = nullptr, *FLabelFloorFrom = nullptr, *FLabelFloorTo = nullptr,
           *FLabelRoomFrom = nullptr, *FLabelRoomTo = nullptr, *FLabelModel = nullptr;
};

class TDM_OtherDeviceConfigForm : public TDM_DeviceListConfigForm {
    Q_OBJECT

public:
    explicit TDM_OtherDeviceConfigForm(QWidget *owner = nullptr);
    void LoadDevice(const TDeviceItem &device);

protected:
    void CheckRow() override;
};
