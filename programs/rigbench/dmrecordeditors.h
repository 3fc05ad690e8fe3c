#pragma once
// The editors of a controller's members, in slots: a fixed number of
// possible members, each with its address; a tick decides whether the slot
// exists as a device record. Save checks the ticked slots, stores them and
// deletes the records of the unticked ones (one transaction); Cancel
// stores nothing.
//
//   TDM_DoorStationConfigForm  the door stations of an IP controller
//                              (4 for a common-station or RW controller,
//                              12 for an M7 door-station controller)
//   TDM_RWMonitorConfigForm    the 32 indoor monitors of an RW controller
//   TDM_SubIMConfigForm        the 4 extension monitors of an M7 monitor,
//                              each with an address of its own that no
//                              other monitor of the controller may have

#include "baseform.h"
#include "deviceitem.h"

#include <QList>
#include <QPair>

#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The models a member of the group may have under a parent model:
// ModelID and ModelName, by model number.
using TDMModelList = QList<QPair<QString, QString>>;
TDMModelList LoadMemberModels(const QString &parentModelID, const QString &groupType);
// n with two or four digits, leading zeros.
QString TwoDigits(int n);
QString FourDigits(int n);
// The "Building information" box with the label that names the device.
QGroupBox *NewBuildingBox(QWidget *parent, QLabel *&label);

class TDM_SlotConfigForm : public TBaseForm {
    Q_OBJECT

public:
    enum TColumn { colEnabled = 0, colAddress, colModel, colName };

    explicit TDM_SlotConfigForm(QWidget *owner = nullptr);

    QGroupBox *GB_Building = nullptr;
    QLabel *Label_Device = nullptr;
    QGroupBox *GB_Slots = nullptr;
    QTableWidget *Grid = nullptr;
    QPushButton *Btn_Select = nullptr;    // hidden where the window has none
    QPushButton *Btn_UnSelect = nullptr;  // hidden where the window has none
    QPushButton *Btn_Save = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    struct TSlot {
        TDeviceItem Item;
        bool Ticked = false;
        bool Stored = false;  // a record of the slot exists
    };
    const std::vector<TSlot> &Slots() const { return FSlots; }

    // Ticks or unticks every selected row.
    void Btn_SelectClick();
    void Btn_UnSelectClick();
    void Btn_SaveClick();

protected:
    // What the grid shows: the model column, and whether addresses are typed.
    void SetColumns(bool model, bool addressEditable);
    void ShowSlots();
    // The grid's ticks, models, addresses and names into the slots.
    void ReadGrid();
    // Raise (ShowErrorAndAbort) to refuse the save.
    virtual void CheckSlots();
    // Stores the slots inside the save's transaction.
    virtual void StoreSlots();
    // The first model for new members (empty when none).
    QString DefaultModel() const;
    void LoadModels(const QString &parentModelID, const QString &groupType);

    std::vector<TSlot> FSlots;
    TDeviceItem FController;
    TDMModelList FModels;
    bool FHasModel = true;
    bool FAddressEditable = false;
};

class TDM_DoorStationConfigForm : public TDM_SlotConfigForm {
    Q_OBJECT

public:
    explicit TDM_DoorStationConfigForm(QWidget *owner = nullptr);
    void LoadDSs(const TDeviceItem &controller);
    int FMaxDS = 0;
};

class TDM_RWMonitorConfigForm : public TDM_SlotConfigForm {
    Q_OBJECT

public:
    explicit TDM_RWMonitorConfigForm(QWidget *owner = nullptr);
    void LoadFDs(const TDeviceItem &controller);
};

class TDM_SubIMConfigForm : public TDM_SlotConfigForm {
    Q_OBJECT

public:
    explicit TDM_SubIMConfigForm(QWidget *owner = nullptr);
    void LoadFDs(const TDeviceItem &controller, const TDeviceItem &monitor);

protected:
    void CheckSlots() override;
    void StoreSlots() override;

private:
    TDeviceItem FMonitor;
};
