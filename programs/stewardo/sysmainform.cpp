/*
 * Builds the main window, opens the three administration dialogs and switches the interface
 * language. Each dialog button calls CheckRight1 first, then runs a dialog made on the stack
 * through ExecDialog, so the dialog is gone when the click ends. The menu items are made once from
 * MenuCodes, and the code stored in each action's data links it to its display name, its language
 * file and the check mark.
 */
#include "sysmainform.h"

#include <QKeyEvent>

#include "adminright.h"
#include "adminstartup.h"
#include "appmessage.h"
#include "apppaths.h"
#include "dbawaynotice.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "language.h"
#include "myapplication.h"
#include "sysbackupform.h"
#include "sysdataclearform.h"
#include "sysusermanagementform.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

// The order here is the order in the menu. A code added here also belongs in the list in
// PressedCode, else the English item is marked for it.
const QStringList &TMainForm::MenuCodes()
{
    static const QStringList codes{"ENU", "FRA", "DEU", "ITA", "PTG", "ESP",
                                   "RUS", "TRK", "SKY", "CHS", "CHT", "CUS"};
    return codes;
}

TMainForm::TMainForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Stewardo"));
    ShowDbAwayNotice(this);
    auto *layout = new QVBoxLayout(BKPanel);
    layout->setContentsMargins(40, 30, 40, 30);
    layout->setSpacing(14);
    auto makeButton = [&](const char *name) {
        auto *b = new QPushButton(BKPanel);
        b->setObjectName(QLatin1String(name));
        b->setMinimumHeight(40);
        b->setAutoDefault(false);
        layout->addWidget(b);
        return b;
    };
    Btn_UserManagement = makeButton("Btn_UserManagement");
    Btn_DatabaseBackup = makeButton("Btn_DatabaseBackup");
    Btn_DataClear = makeButton("Btn_DataClear");
    Btn_Language = makeButton("Btn_Language");

    pop_Language = new QMenu(this);
    pop_Language->setObjectName(QStringLiteral("pop_Language"));
    auto *group = new QActionGroup(this);
    // Checking one item unchecks the others, so CheckCurrLanguage only has to set the new one.
    group->setExclusive(true);
    for (const QString &code : MenuCodes()) {
        QAction *a = pop_Language->addAction(code);
        a->setData(code);
        a->setCheckable(true);
        group->addAction(a);
        FItems << a;
        // The code is captured as a copy, since the loop variable is gone by the time the item is
        // chosen.
        Connect(a, &QAction::triggered, this, [this, code] {
            RunGuarded([this, code] {
                ChangeLanguage(code);
                return true;
            });
        });
    }
    // The language files are looked for at every opening.
    Connect(pop_Language, &QMenu::aboutToShow, this, &TMainForm::ShowLanguageItems);

    Connect(Btn_UserManagement, &QAbstractButton::clicked, this, [this] { Btn_UserManagementClick(); });
    Connect(Btn_DatabaseBackup, &QAbstractButton::clicked, this, [this] { Btn_DatabaseBackupClick(); });
    Connect(Btn_DataClear, &QAbstractButton::clicked, this, [this] { Btn_DataClearClick(); });
    Connect(Btn_Language, &QAbstractButton::clicked, this, [this] { Btn_LanguageClick(); });

    FFirstActive = true;
    // These calls need the buttons and FItems made above.
    CheckCurrLanguage();
    ApplyLanguage();
    ShowLanguageItems();
    setFixedSize(360, 300);
}

// The match is case-sensitive and an unknown code gives null. PressedCode returns upper case,
// which fits the codes in the items.
QAction *TMainForm::LanguageItem(const QString &code) const
{
    for (QAction *a : FItems)
        if (a->data().toString() == code)
            return a;
    return nullptr;
}

void TMainForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_SYSMainCaption);
    Btn_UserManagement->setText(APP_SYS_Btn_AcctManagement);
    Btn_DatabaseBackup->setText(APP_SYS_Btn_Backup);
    Btn_DataClear->setText(APP_SYS_Btn_ClearData);
    Btn_Language->setText(APP_Menu_Language);
    for (QAction *a : FItems) {
        const int i = Languages().IndexOfCode(a->data().toString());
        a->setText(Languages().DisplayName(i));
    }
}

// For example "deu" gives DEU, while an unlisted code gives ENU. ENU itself takes the fallback
// too, so the list need not name it.
QString TMainForm::PressedCode(const QString &code)
{
    static const QStringList own{"DEU", "FRA", "ESP", "ITA", "PTG", "RUS", "TRK", "SKY", "CHS", "CHT", "CUS"};
    const QString c = code.toUpper();
    return own.contains(c) ? c : QStringLiteral("ENU");
}

void TMainForm::CheckCurrLanguage()
{
    if (QAction *a = LanguageItem(PressedCode(GetCurrLanguageCode())))
        a->setChecked(true);
}

// An item shows only if its file exists, such as Quorvin.DEU for DEU. The name is joined straight
// on, so the directory must end with a separator. Items are hidden, not removed, so a file added
// later brings its item back.
void TMainForm::ShowLanguageItems()
{
    const QString dir = GetProgramDir();
    for (QAction *a : FItems)
        a->setVisible(QFileInfo::exists(dir + QStringLiteral("Quorvin.") + a->data().toString()));
}

// The switch comes first because ApplyLanguage reads the texts of the language then in force. The
// click has already checked its own item; CheckCurrLanguage sets the mark by the current language
// code instead.
void TMainForm::ChangeLanguage(const QString &code)
{
    SwitchAdminLanguage(code);
    ApplyLanguage();
    CheckCurrLanguage();
}

// With nobody logged in, an empty ID is checked. The click handlers go straight on to their
// dialogs, so a refusal must leave by an error and not by a plain return.
void TMainForm::CheckRight1()
{
    TMyApplication &app = MyApp();
    CheckAdminRight(app.MainDB, app.User() ? app.User()->UserID : QByteArray());
}

void TMainForm::Btn_UserManagementClick()
{
    CheckRight1();
    TSYSUserManagementForm form(MyApp().MainDB, MyApp().User()->UserID, this);
    ExecDialog(form);
}

void TMainForm::Btn_DatabaseBackupClick()
{
    CheckRight1();
    TSYS_BackupForm form(MyApp().MainDB, this);
    ExecDialog(form);
}

void TMainForm::Btn_DataClearClick()
{
    CheckRight1();
    TSYS_DataClearForm form(MyApp().MainDB, this);
    ExecDialog(form);
}

void TMainForm::Btn_LanguageClick()
{
    ShowLanguageItems();
    // The menu opens with its corner at the button's lower left.
    pop_Language->popup(Btn_Language->mapToGlobal(QPoint(0, Btn_Language->height())));
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    // QDialog would turn Escape into reject(). Only the bare key is swallowed; with a modifier
    // held it still goes to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    TBaseForm::keyPressEvent(event);
}
