#pragma once
// TDW_DeviceForm: the record of one access controller in DW_Device: name,
// number, IP address and remark. Opened with "CallState=Insert" (a new
// controller, device address "0", type "NSW") or "CallState=Edit,RecID="
// and its DeviceID. Blanks typed into the address are dropped; an address
// that is not a usable device address is refused at once; on OK the
// address, the number and the name must each be free among the other
// controllers.

#include "basedbforms.h"

class QLabel;
class TDBLineEdit;

class TDW_DeviceForm : public TBaseDBForm {
    Q_OBJECT

public:
    explicit TDW_DeviceForm(QWidget *owner = nullptr, TMyADOConnection *db = nullptr);

    QLabel *Label_DevName = nullptr, *Label_DevNo = nullptr, *Label_IP = nullptr, *Label_Remark = nullptr;
    TDBLineEdit *Edit_DevName = nullptr, *Edit_DevNo = nullptr, *Edit_IP = nullptr, *Edit_Remark = nullptr;

    void ApplyLanguage() override;
    void MQueryBeforePost() override;

protected:
    void InitData() override;

private:
    void SetUpFields();
};
