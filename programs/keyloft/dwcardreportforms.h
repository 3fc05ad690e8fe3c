#pragma once
// The two card-side reports on the query-report window (grid, .xlsx
// export, print preview and PDF):
//
// TDW_EventReportForm: the pass events between two dates (whole days), by
// controller, card type, card number and pass result.
// TDW_CardReportForm: the cards added between two dates (either may stay
// empty), whose room number, holder and remark begin with the typed texts,
// by card type and by the controller that holds them.
//
// Date bounds are half-open: from the start day's midnight to the midnight
// after the end day. Every filter value is a bound parameter.

#include "basequeryrepform.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

class TDWCardRepFilters;

class TDW_EventReportForm : public TBaseQueryRepForm {
    Q_OBJECT

public:
    explicit TDW_EventReportForm(QWidget *owner = nullptr, TMyADOConnection *db = nullptr);
    void ApplyLanguage() override;
    void Btn_QueryClick();

    QLabel *Label_StartDate = nullptr, *Label_EndDate = nullptr, *Label_Device = nullptr,
           *Label_CardNo = nullptr, *Label_CardType = nullptr, *Label_PassType = nullptr;
    QDateEdit *Edit_StartDate = nullptr, *Edit_EndDate = nullptr;
    QComboBox *CB_Device = nullptr, *CB_CardType = nullptr, *CB_PassType = nullptr;
    QLineEdit *Edit_CardNo = nullptr;

private:
    void SetUpFields();
};

class TDW_CardReportForm : public TBaseQueryRepForm {
    Q_OBJECT

public:
    explicit TDW_CardReportForm(QWidget *owner = nullptr, TMyADOConnection *db = nullptr);
    void ApplyLanguage() override;
    void Btn_QueryClick();
    // A date edit showing nothing: no bound on that side.
    static void SetEmpty(QDateEdit *edit);
    static bool IsEmpty(const QDateEdit *edit);

    QLabel *Label_AddedDate = nullptr, *Label_To = nullptr, *Label_Device = nullptr, *Label_RoomNo = nullptr,
           *Label_CardPerson = nullptr, *Label_Remark = nullptr, *Label_CardType = nullptr;
    QDateEdit *Edit_StartDate = nullptr, *Edit_EndDate = nullptr;
    QComboBox *CB_Device = nullptr, *CB_CardType = nullptr;
    QLineEdit *Edit_RoomNo = nullptr, *Edit_CardPerson = nullptr, *Edit_Remark = nullptr;

private:
    void SetUpFields();
};
