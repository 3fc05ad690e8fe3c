#include "toolbaroverflow.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace {
const char *const kMenu = "quorvinOverflowMenu";

QToolButton *ExtensionButton(const QToolBar *bar)
{
    return bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly);
}

void AddEntry(QMenu &menu, QAction *action, QWidget *widget)
{
    auto *button = qobject_cast<QToolButton *>(widget);
    if (!button) {
        // A plain action item, or a widget the menu cannot stand for.
        if (!widget)
            menu.addAction(action);
        return;
    }
    if (QMenu *own = button->menu(); own && button->popupMode() == QToolButton::InstantPopup) {
        QMenu *sub = menu.addMenu(button->icon(), button->text());
        sub->addActions(own->actions());
        sub->setEnabled(button->isEnabled());
        return;
    }
    QAction *entry = menu.addAction(button->icon(), button->text());
    entry->setEnabled(button->isEnabled());
    entry->setCheckable(button->isCheckable());
    entry->setChecked(button->isChecked());
    entry->setToolTip(button->toolTip());
    QPointer<QToolButton> target(button);
    QObject::connect(entry, &QAction::triggered, button, [target] {
        if (target)
            target->click();
    });
    // A split button's own menu entries follow it.
    if (QMenu *own = button->menu())
        menu.addActions(own->actions());
}

void Fill(QMenu &menu, QToolBar &bar)
{
    menu.clear();
    bool pendingSeparator = false;
    for (QAction *a : bar.actions()) {
        if (!a->isVisible())
            continue;
        if (a->isSeparator()) {
            pendingSeparator = !menu.isEmpty();
            continue;
        }
        QWidget *w = bar.widgetForAction(a);
        // What the bar shows needs no entry; what it laid out of sight does.
        if (w && w->isVisible())
            continue;
        if (pendingSeparator)
            menu.addSeparator();
        pendingSeparator = false;
        AddEntry(menu, a, w);
    }
}
}  // namespace

QMenu *ToolBarOverflowMenu(const QToolBar *bar)
{
    return qobject_cast<QMenu *>(bar->property(kMenu).value<QObject *>());
}

void EnableToolBarOverflowMenu(QToolBar *bar)
{
    if (ToolBarOverflowMenu(bar))
        return;
    QToolButton *ext = ExtensionButton(bar);
    if (!ext)
        return;
    auto *menu = new QMenu(bar);
    menu->setObjectName(QStringLiteral("ToolBarOverflowMenu"));
    bar->setProperty(kMenu, QVariant::fromValue(static_cast<QObject *>(menu)));
    // The bar's own expanding does nothing here; the menu replaces it.
    QObject::disconnect(ext, &QAbstractButton::clicked, nullptr, nullptr);
    ext->setCheckable(false);
    ext->setMenu(menu);
    ext->setPopupMode(QToolButton::InstantPopup);
    QPointer<QToolBar> owner(bar);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, owner] {
        if (owner)
            Fill(*menu, *owner);
    });
}
