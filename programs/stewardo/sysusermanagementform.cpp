/*
 * Shows the accounts held in FModel and passes the operator's edits to it; the data lives in the
 * model, not in the widgets. Typing and right boxes call its setters directly, while selecting,
 * adding and deleting go through Guard. The model reports back through OnChanged, and ShowCurrUser
 * then fills the widgets again. FShowing keeps that refill from being taken for a selection by the
 * operator. Closing passes through done, where the model saves first.
 */
#include "sysusermanagementform.h"

#include "admin_strings.h"
#include "appmessage.h"
#include "framework_strings.h"
#include "guardedslot.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSYSUserManagementForm::TSYSUserManagementForm(TMyADOConnection &db, const QByteArray &loggedInUserID,
                                               QWidget *owner)
    : TBaseForm(owner), FModel(db, loggedInUserID)
{
    setObjectName(QStringLiteral("TSYSUserManagementForm"));
    resize(560, 380);
    auto *root = new QHBoxLayout(BKPanel);

    auto *left = new QVBoxLayout;
    Label_Accounts = new QLabel(BKPanel);
    LB_User = new QListWidget(BKPanel);
    LB_User->setObjectName(QStringLiteral("LB_User"));
    auto *listButtons = new QHBoxLayout;
    Btn_Add = new QPushButton(AdminBtnAdd, BKPanel);
    Btn_Delete = new QPushButton(AdminBtnDelete, BKPanel);
    for (QPushButton *b : {Btn_Add, Btn_Delete}) {
        b->setAutoDefault(false);
        listButtons->addWidget(b);
    }
    left->addWidget(Label_Accounts);
    left->addWidget(LB_User, 1);
    left->addLayout(listButtons);
    root->addLayout(left, 2);

    auto *right = new QVBoxLayout;
    Group_AcctInfo = new QGroupBox(BKPanel);
    auto *form = new QFormLayout(Group_AcctInfo);
    Edit_AcctID = new QLineEdit(Group_AcctInfo);
    Edit_AcctName = new QLineEdit(Group_AcctInfo);
    Edit_Password = new QLineEdit(Group_AcctInfo);
    Edit_ConfirmPassword = new QLineEdit(Group_AcctInfo);
    Edit_AcctID->setObjectName(QStringLiteral("Edit_AcctID"));
    Edit_AcctName->setObjectName(QStringLiteral("Edit_AcctName"));
    Edit_Password->setObjectName(QStringLiteral("Edit_Password"));
    Edit_ConfirmPassword->setObjectName(QStringLiteral("Edit_ConfirmPassword"));
    // These limits hold for setText as well as for typing, so a longer text from the model would
    // show cut off.
    Edit_AcctID->setMaxLength(20);
    Edit_AcctName->setMaxLength(50);
    for (QLineEdit *e : {Edit_Password, Edit_ConfirmPassword})
        e->setEchoMode(QLineEdit::Password);
    Label_AcctID = new QLabel(Group_AcctInfo);
    Label_AcctName = new QLabel(Group_AcctInfo);
    Label_Password = new QLabel(Group_AcctInfo);
    Label_ConfirmPassword = new QLabel(Group_AcctInfo);
    form->addRow(Label_AcctID, Edit_AcctID);
    form->addRow(Label_AcctName, Edit_AcctName);
    form->addRow(Label_Password, Edit_Password);
    form->addRow(Label_ConfirmPassword, Edit_ConfirmPassword);
    right->addWidget(Group_AcctInfo);

    Group_Authorization = new QGroupBox(BKPanel);
    auto *grid = new QGridLayout(Group_Authorization);
    // All the boxes start hidden and InitRightBoxes shows the first AccountRightBoxes of them, a
    // number that must not exceed 14. Object names count from 1: index 5 is Chk_Authorization6, in
    // row 2, column 1.
    for (int i = 0; i < 14; ++i) {
        auto *c = new QCheckBox(Group_Authorization);
        c->setObjectName(QStringLiteral("Chk_Authorization%1").arg(i + 1));
        c->setVisible(false);
        grid->addWidget(c, i / 2, i % 2);
        Chk_Authorization[i] = c;
    }
    right->addWidget(Group_Authorization);
    right->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    Btn_Close = new QPushButton(BKPanel);
    Btn_Close->setAutoDefault(false);
    bottom->addWidget(Btn_Close);
    right->addLayout(bottom);
    root->addLayout(right, 3);

    // textEdited fires for typing but not for setText, so filling the boxes in ShowCurrUser does
    // not write back into the model.
    Connect(Edit_AcctID, &QLineEdit::textEdited, this, [this](const QString &t) { FModel.SetID(t); });
    Connect(Edit_AcctName, &QLineEdit::textEdited, this, [this](const QString &t) { FModel.SetName(t); });
    Connect(Edit_Password, &QLineEdit::textEdited, this, [this](const QString &t) { FModel.SetPassword(t); });
    Connect(Edit_ConfirmPassword, &QLineEdit::textEdited, this,
            [this](const QString &t) { FModel.SetConfirmPassword(t); });
    // clicked, unlike toggled, is not sent by setChecked, so showing an account changes no rights.
    // SetRight counts from 1: the box at index 0 sets right 1.
    for (int i = 0; i < AccountRightBoxes; ++i)
        Connect(Chk_Authorization[i], &QCheckBox::clicked, this,
                [this, i](bool on) { FModel.SetRight(i + 1, on); });
    // currentRowChanged also fires when code changes the list, as clear() and setCurrentRow() do
    // in ShowCurrUser. Without the two tests a refill would select accounts in the model.
    Connect(LB_User, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!FShowing && !FModel.InLoading())
            Guard([this, row] { FModel.Select(row); });
    });
    Connect(Btn_Add, &QPushButton::clicked, this, [this] { Guard([this] { FModel.Add(); }); });
    Connect(Btn_Delete, &QPushButton::clicked, this, [this] { Guard([this] { FModel.Delete(); }); });
    Connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);

    // ShowCurrUser touches nearly every widget, so the hook is set only after they are all made,
    // and before LoadUsers so that a change reported while loading is shown.
    FModel.OnChanged = [this] { ShowCurrUser(); };
    FModel.LoadUsers();
    InitRightBoxes();
    ApplyLanguage();
    ShowCurrUser();
}

// Runs one model action under RunGuarded and refreshes the widgets whether it succeeded or not.
// The step is used before this returns, so a temporary lambda may be passed.
void TSYSUserManagementForm::Guard(const std::function<void()> &step)
{
    RunGuarded([&] {
        step();
        return true;
    });
    // After a refused step the widgets show the model again (the list
    // selection goes back to the account still shown).
    ShowCurrUser();
}

void TSYSUserManagementForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_SYS_Caption_AcctManagement);
    Label_Accounts->setText(APP_SYS_Label_Acctouns);
    Group_AcctInfo->setTitle(APP_SYS_Label_AcctInfo);
    Group_Authorization->setTitle(APP_SYS_Label_Autorization);
    Label_AcctID->setText(APP_SYS_Label_AcctID);
    Label_AcctName->setText(APP_SYS_Label_AcctName);
    Label_Password->setText(APP_SYS_Label_Password);
    Label_ConfirmPassword->setText(APP_SYS_Label_ConfirmPassword);
    Btn_Close->setText(APP_Btn_Close);
}

void TSYSUserManagementForm::InitRightBoxes()
{
    for (int i = 0; i < AccountRightBoxes; ++i) {
        // RightNames counts from 1 like SetRight, so the box at index 0 takes RightNames[1].
        Chk_Authorization[i]->setText(RightNames[i + 1]);
        Chk_Authorization[i]->setVisible(true);
    }
}

void TSYSUserManagementForm::ShowCurrUser()
{
    // A call made while the widgets are being filled returns at once, and so does one made before
    // the list exists.
    if (FShowing || !LB_User)
        return;
    FShowing = true;
    LB_User->clear();
    for (int i = 0; i < FModel.Count(); ++i)
        LB_User->addItem(FModel.ItemText(i));
    // Clearing the list dropped its current row, so the row is set again from the model.
    LB_User->setCurrentRow(FModel.CurrentIndex());
    const TAccountEdits &e = FModel.Edits();
    const bool has = FModel.CurrUser() != nullptr;
    const bool admin = FModel.CurrIsAdmin();
    // setText moves the cursor to the end. If a refresh comes while the operator types in the
    // middle of a text, a box that already matches the model is left alone and the cursor stays.
    auto setText = [](QLineEdit *edit, const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    setText(Edit_AcctID, e.ID);
    setText(Edit_AcctName, e.Name);
    setText(Edit_Password, e.Password);
    setText(Edit_ConfirmPassword, e.ConfirmPassword);
    // With no account everything is locked. For the admin account the ID, name and rights are
    // locked, but the password can still be changed.
    Edit_AcctID->setReadOnly(admin || !has);
    Edit_AcctName->setReadOnly(admin || !has);
    Edit_Password->setReadOnly(!has);
    Edit_ConfirmPassword->setReadOnly(!has);
    for (int i = 0; i < AccountRightBoxes; ++i) {
        Chk_Authorization[i]->setChecked(e.Rights[i]);
        Chk_Authorization[i]->setEnabled(has && !admin);
    }
    // Delete needs only an account, admin or not, so any further condition has to come from
    // FModel.Delete.
    Btn_Delete->setEnabled(has);
    FShowing = false;
}

// In QDialog both accept and reject end here, so the Close button and Escape cannot get past the
// save.
void TSYSUserManagementForm::done(int result)
{
    // Unsaved changes are saved first; a failing check keeps the window
    // open with its error.
    bool saved = false;
    RunGuarded([&] {
        FModel.BeforeClose();
        // Reached only if BeforeClose returned normally; an error leaves the flag false, and the
        // base done, which closes the window, is not called.
        saved = true;
        return true;
    });
    if (!saved) {
        ShowCurrUser();
        return;
    }
    TBaseForm::done(result);
}
