/*
 * Fills a menu with one checkable action per language and reports the operator's choice through
 * the Chosen signal. Each action carries its language code as data, which the lookups, the
 * captions and the file test read back. An exclusive group keeps at most one of them checked.
 */
#include "languagemenu.h"

#include "appmessage.h"
#include "apppaths.h"
#include "guardedslot.h"
#include "language.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>

TLanguageMenu::TLanguageMenu(QMenu *menu, const QList<TItem> &items)
    : QObject(menu), FMenu(menu), FGroup(new QActionGroup(this))
{
    FGroup->setExclusive(true);
    for (const TItem &item : items) {
        QAction *a = FMenu->addAction(item.Code);
        a->setObjectName(item.ObjectName);
        a->setData(item.Code);
        a->setCheckable(true);
        FGroup->addAction(a);
        FActions << a;
        const QString code = item.Code;
        Connect(a, &QAction::triggered, this, [this, code] { emit Chosen(code); });
    }
    Connect(FMenu, &QMenu::aboutToShow, this, &TLanguageMenu::ShowItems);
    ApplyCaptions();
}

QAction *TLanguageMenu::Item(const QString &code) const
{
    for (QAction *a : FActions)
        if (a->data().toString().compare(code, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

QAction *TLanguageMenu::CheckedItem() const
{
    return FGroup->checkedAction();
}

// Runs each time the menu is about to open, so a language file added or removed meanwhile shows or
// hides its entry.
void TLanguageMenu::ShowItems()
{
    const QString dir = GetProgramDir();
    for (QAction *a : FActions)
        a->setVisible(QFileInfo::exists(dir + QStringLiteral("Quorvin.") + a->data().toString()));
}

// An unknown code falls back to the first entry. setChecked does not emit triggered, so Chosen is
// not sent from here.
void TLanguageMenu::CheckCode(const QString &code)
{
    QAction *a = Item(code);
    if (!a && !FActions.isEmpty())
        a = FActions.first();
    if (a)
        a->setChecked(true);
}

void TLanguageMenu::ApplyCaptions()
{
    for (QAction *a : FActions) {
        const int i = Languages().IndexOfCode(a->data().toString());
        a->setText(Languages().DisplayName(i));
    }
}
