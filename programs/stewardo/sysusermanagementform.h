#pragma once
// TSYSUserManagementForm: the account editor window. It shows what its
// TUserManagement holds and hands every edit of the operator to it.

#include "baseform.h"
#include "sysaccounts.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TSYSUserManagementForm : public TBaseForm {
    Q_OBJECT

public:
    TSYSUserManagementForm(TMyADOConnection &db, const QByteArray &loggedInUserID, QWidget *owner = nullptr);

    TUserManagement &Model() { return FModel; }

    QListWidget *LB_User = nullptr;
    QLineEdit *Edit_AcctID = nullptr;
    QLineEdit *Edit_AcctName = nullptr;
    QLineEdit *Edit_Password = nullptr;
    QLineEdit *Edit_ConfirmPassword = nullptr;
    QCheckBox *Chk_Authorization[14] = {};
    QPushButton *Btn_Add = nullptr;
    QPushButton *Btn_Delete = nullptr;
    QPushButton *Btn_Close = nullptr;
    QLabel *Label_Accounts = nullptr, *Label_AcctID = nullptr, *Label_AcctName = nullptr,
           *Label_Password = nullptr, *Label_ConfirmPassword = nullptr;
    QGroupBox *Group_AcctInfo = nullptr, *Group_Authorization = nullptr;

    void ApplyLanguage() override;
    void InitRightBoxes();
    // Shows the model's list and account in the widgets.
    void ShowCurrUser();

    void done(int result) override;

private:
    void Guard(const std::function<void()> &step);
    TUserManagement FModel;
    bool FShowing = false;
};
