#pragma once
// The button call table of a controller: whom each of its 32 buttons calls
// (TDM_ButtonInputTableForm), and the chooser of a project device for a
// button (TDM_ButtonDevicePickForm).
//
// A button's target is a project device (picked), the project's default
// guard unit ("DefGL": <segment>.254, address FFFF), or an IP and address
// typed by hand. A row is stored in DM_BtnCallTable when it is posted:
// on leaving it, before "Write To Device" and on closing; a button without
// a target has no stored row.

#include "baseform.h"
#include "deviceitem.h"
#include "dmwinhelpers.h"

#include <array>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

inline const QString kDefGLKey = QStringLiteral("DefGL");

class TDM_ButtonDevicePickForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDM_ButtonDevicePickForm(QWidget *owner = nullptr);
    QLineEdit *Edit_Filter = nullptr;
    QTableWidget *Grid = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;

    struct TPickRow {
        QString DeviceID, DeviceName, DevAddr, UnifyAddr, IP;
    };
    // Build type 1: the callable devices without door stations (a
    // common-door-station controller's buttons may call monitors); 2: the
    // guard units and PCs. The default guard unit comes first; excluded
    // keys are left out.
    void BuildDevList(int buildType, const QStringList &exclusions);
    const std::vector<TPickRow> &Rows() const { return FRows; }
    // The rows the filter lets through, in order.
    std::vector<TPickRow> VisibleRows() const;
    // The key of the current row; empty when none.
    QString SelectedDeviceID() const;
    void SelectDevice(const QString &deviceID);
    void ApplyLanguage() override;

private:
    void ApplyFilter();

    std::vector<TPickRow> FRows;
};

class TDM_ButtonInputTableForm : public TBaseForm {
    Q_OBJECT

public:
    static constexpr int kButtons = 32;
    enum TColumn { colIndex = 0, colDevice, colIP, colDevAddr, colModel, colCount };

    explicit TDM_ButtonInputTableForm(QWidget *owner = nullptr);

    QLabel *Label_Device = nullptr;
    QGroupBox *GB_Map = nullptr;
    QTableWidget *Grid = nullptr;
    QPushButton *Btn_WriteToDevice = nullptr;
    QPushButton *Btn_Close = nullptr;
    // Shows the picker; tests answer it.
    TExecDialog ExecDialog = ExecModal;

    struct TBtnRow {
        int BtnIndex = 0;
        QString DeviceID, DeviceName, IP, DevAddr, UnifyAddr, ModelID, ModelName;
    };

    void Init(const TDeviceItem &controller);
    const TBtnRow &Row(int row) const { return FRows[size_t(row)]; }

    // The edits of a row (row 0 is button 1); false when the value is
    // refused (error box shown, the row keeps what it had).
    bool SetIP(int row, const QString &typed);
    bool SetDevAddr(int row, const QString &typed);
    bool SetDeviceID(int row, const QString &deviceID);
    // The device cell's buttons.
    void ClearTarget(int row);
    void PickTarget(int row);
    // Stores the pending row; false when its post is refused.
    bool PostPending();
    void Btn_WriteToDeviceClick();
    void ApplyLanguage() override;
    void reject() override;
    void accept() override;

    // The project's segment (first three octets) the default guard unit
    // and typed IPs belong to.
    const QString &IPSeg() const { return FIPSeg; }

private:
    bool PostRow(int row);
    void ShowRow(int row);
    void CellChanged(QTableWidgetItem *item);
    void ClearTargetFields(TBtnRow &r);

    TDeviceItem FDevItem;
    QString FIPSeg;
    std::array<TBtnRow, kButtons> FRows;
    int FPendingRow = -1;
    bool FInLoading = false;
};

// A typed button target's address as a unified address ("0000" the IP
// unit C0C0, two digits n door station CF+n, four digits a monitor as
// they stand, FFFF the default guard unit); empty when it is no address.
QString ButtonAddrToUnifyAddr(const QString &typed);
