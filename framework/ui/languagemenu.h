#pragma once
// TLanguageMenu: the language sub-menu of a program's main window. One check
// item per language code, in the order the window gives, in one exclusive
// group; each item selects its language by its code, never by its place.
//
//   FLanguages = new TLanguageMenu(MM_Language, {{"ENU", "MM_Language_English"}, ...});
//   Connect(FLanguages, &TLanguageMenu::Chosen, this, &TMainForm::ChangeLanguage);
//
// An item is shown only while its language file ("Quorvin." + code) lies in
// the program folder (looked for again each time the menu opens); its
// caption is the language's display name from the language list.

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;

class TLanguageMenu : public QObject {
    Q_OBJECT

public:
    struct TItem {
        QString Code;
        QString ObjectName;
    };
    TLanguageMenu(QMenu *menu, const QList<TItem> &items);

    QMenu *Menu() const { return FMenu; }
    const QList<QAction *> &Items() const { return FActions; }
    QAction *Item(const QString &code) const;
    QAction *CheckedItem() const;

    // Shows the items whose language file exists, hides the others.
    void ShowItems();
    // Ticks the item of the code; a code without an item of its own ticks
    // the first item (English).
    void CheckCode(const QString &code);
    // Captions from the language list's display names.
    void ApplyCaptions();

signals:
    // The operator picked the item of this code.
    void Chosen(const QString &code);

private:
    QMenu *FMenu;
    QActionGroup *FGroup;
    QList<QAction *> FActions;
};
