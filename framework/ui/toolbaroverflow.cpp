#include "toolbaroverflow.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {
const char *const kMenu = "quorvinOverflowMenu";

// Keeps one menu entry in the state of its button.
class TButtonEntry : public QObject {
public:
    TButtonEntry(QAction *entry, QAbstractButton *button) : QObject(entry), FEntry(entry), FButton(button)
    {
        button->installEventFilter(this);
        Sync();
    }
    void Sync()
    {
        if (!FButton)
            return;
        FEntry->setEnabled(FButton->isEnabled());
        FEntry->setCheckable(FButton->isCheckable());
        FEntry->setChecked(FButton->isChecked());
        if (!FButton->text().isEmpty())
            FEntry->setText(FButton->text());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FButton && event->type() == QEvent::EnabledChange)
            FEntry->setEnabled(FButton->isEnabled());
        return false;
    }

private:
    QAction *FEntry;
    QPointer<QAbstractButton> FButton;
};

QToolButton *ExtensionButton(const QToolBar *bar)
{
    return bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly);
}

// Whether the menu offers an entry for an item of the bar: a visible one
// that the bar laid out of sight, a plain action item or a tool button (a
// widget of another kind the menu cannot stand for).
bool IsOffered(const QToolBar &bar, QAction *action)
{
    if (!action->isVisible() || action->isSeparator())
        return false;
    QWidget *w = bar.widgetForAction(action);
    return !w || (!w->isVisible() && qobject_cast<QToolButton *>(w));
}

// The entry of an offered item.
void AddEntry(QMenu &menu, QAction *action, QWidget *widget)
{
    auto *button = qobject_cast<QToolButton *>(widget);
    if (!button) {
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

// Whether the menu would offer anything.
bool HasHiddenEntries(const QToolBar &bar)
{
    const QList<QAction *> actions = bar.actions();
    return std::any_of(actions.begin(), actions.end(), [&bar](QAction *a) { return IsOffered(bar, a); });
}

// Qt greys the "»" button when only widgets were laid out of sight, as its
// own menu cannot hold them; this menu can. The button stays usable, and
// once the bar has hidden what it hides (after the layout pass that greyed
// it) it is grey only when nothing it could offer is out of sight.
class TKeepExtensionEnabled : public QObject {
public:
    TKeepExtensionEnabled(QToolBar *bar, QToolButton *ext) : QObject(ext), FBar(bar), FExt(ext)
    {
        ext->installEventFilter(this);
    }
    void Check()
    {
        if (!FBar || !FExt || FExt->isHidden())
            return;
        const bool any = HasHiddenEntries(*FBar);
        if (any == FExt->testAttribute(Qt::WA_ForceDisabled)) {
            FOwnChange = true;
            FExt->setEnabled(any);
            FOwnChange = false;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FExt && event->type() == QEvent::EnabledChange && !FOwnChange &&
            FExt->testAttribute(Qt::WA_ForceDisabled)) {
            FOwnChange = true;
            FExt->setEnabled(true);
            FOwnChange = false;
            QMetaObject::invokeMethod(this, &TKeepExtensionEnabled::Check, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QToolBar> FBar;
    QPointer<QToolButton> FExt;
    bool FOwnChange = false;
};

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
        // What the bar shows needs no entry; what it laid out of sight does.
        if (!IsOffered(bar, a))
            continue;
        if (pendingSeparator)
            menu.addSeparator();
        pendingSeparator = false;
        AddEntry(menu, a, bar.widgetForAction(a));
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
    auto *keep = new TKeepExtensionEnabled(bar, ext);
    if (ext->testAttribute(Qt::WA_ForceDisabled)) {
        ext->setEnabled(true);
        QMetaObject::invokeMethod(keep, &TKeepExtensionEnabled::Check, Qt::QueuedConnection);
    }
    QPointer<QToolBar> owner(bar);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, owner] {
        if (owner)
            Fill(*menu, *owner);
    });
}

QAction *AddButtonEntry(QMenu *menu, QAbstractButton *button)
{
    QAction *entry = menu->addAction(button->text());
    auto *link = new TButtonEntry(entry, button);
    QPointer<QAbstractButton> target(button);
    QObject::connect(entry, &QAction::triggered, button, [target] {
        if (target && target->isEnabled())
            target->click();
    });
    QObject::connect(menu, &QMenu::aboutToShow, link, [link] { link->Sync(); });
    return entry;
}
