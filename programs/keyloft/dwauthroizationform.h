#pragma once
// TDW_AuthroizationForm: the operator picks the entrances for "Auth +" and
// "Re Auth". It opens with the public entrances authorised; OK with no
// authorised entrance is refused. The controller records are the dialog's:
// the caller reads the chosen ones (Authorised()) before freeing it.

#include "baseform.h"
#include "dwrecords.h"

class QGroupBox;
class QPushButton;
class TDWEntranceLists;

class TDW_AuthroizationForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_AuthroizationForm(QWidget *owner = nullptr);
    ~TDW_AuthroizationForm() override;
    void ApplyLanguage() override;

    QList<TDRDeviceItem *> Authorised() const;
    // Refused with "Please select authorized entrances!" when none is chosen.
    void Btn_OKClick();

    QGroupBox *GB_Authorization = nullptr;
    TDWEntranceLists *Entrances = nullptr;
    QPushButton *Btn_OK = nullptr, *Btn_Cancel = nullptr;
    TDRDeviceList FDevList;
};
