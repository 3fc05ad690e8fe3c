#pragma once
// The record filter dialog: a time range and a device (a building or guard
// unit, then one of its units) for the recording and snapshot lists.

#include "skinnedforms.h"
#include "wardrunrecords.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class TMyADOConnection;

class TWardrunRecordFilterForm : public TBaseWhiteForm {
    Q_OBJECT

public:
    // Null means the program's database.
    explicit TWardrunRecordFilterForm(TMyADOConnection *conn = nullptr, QWidget *owner = nullptr);
    ~TWardrunRecordFilterForm() override;
    void ApplyLanguage() override;

    void SetRecordFilter(const TRecordFilter &value);
    void GetRecordFilter(TRecordFilter &filter) const;
    void Btn_ClearClick();
    // Refills the unit box for the chosen building.
    void Edit_BuildingPropertiesChange();

    QGroupBox *GB_FilterCondition = nullptr;
    QLabel *Label_From = nullptr, *Label_To = nullptr, *Label_BuildingAndGL = nullptr,
           *Label_DoorAndIM = nullptr;
    QDateEdit *Edit_StartDate = nullptr, *Edit_EndDate = nullptr;
    QTimeEdit *Edit_StartTime = nullptr, *Edit_EndTime = nullptr;
    QComboBox *Edit_Building = nullptr, *Edit_Room = nullptr;
    QPushButton *Btn_Clear = nullptr, *Btn_OK = nullptr, *Btn_Cancel = nullptr;

private:
    TMyADOConnection &DB() const;
    TMyADOConnection *FConn;
};
