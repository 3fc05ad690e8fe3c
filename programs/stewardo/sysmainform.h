#pragma once
// TMainForm: Stewardo's main window: three buttons for the account editor,
// the backup and the data clear (each behind right 1 of the logged-in
// account as stored now) and the language button with its menu.

#include "baseform.h"

#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QPushButton;

class TMainForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TMainForm(QWidget *owner = nullptr);

    QPushButton *Btn_UserManagement = nullptr;
    QPushButton *Btn_DatabaseBackup = nullptr;
    QPushButton *Btn_DataClear = nullptr;
    QPushButton *Btn_Language = nullptr;
    QMenu *pop_Language = nullptr;
    bool FFirstActive = true;

    // The menu's languages in their order, and the item of each.
    static const QStringList &MenuCodes();
    QAction *LanguageItem(const QString &code) const;

    void ApplyLanguage() override;
    void ChangeLanguage(const QString &code);

protected:
    // The main window is a dialog underneath: Escape must not end the program.
    void keyPressEvent(QKeyEvent *event) override;

public:
    void CheckCurrLanguage();
    void ShowLanguageItems();
    // The item pressed for a language code: its own, Custom, or English.
    static QString PressedCode(const QString &code);

    void Btn_UserManagementClick();
    void Btn_DatabaseBackupClick();
    void Btn_DataClearClick();
    void Btn_LanguageClick();

    // Shows a dialog modally; tests replace it to look at the dialog.
    std::function<int(QDialog &)> ExecDialog = [](QDialog &d) { return d.exec(); };

private:
    void CheckRight1();
    QList<QAction *> FItems;
};
