#include "controlaudit.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// Qt answers whether a signal is connected, and to how many receivers,
// only to the object itself (both are protected); the audit asks from
// outside.
class TSignalPeek : public QObject {
public:
    static bool Connected(const QObject *object, const QMetaMethod &signal)
    {
        return signal.isValid() && static_cast<const TSignalPeek *>(object)->isSignalConnected(signal);
    }
    static int Receivers(const QObject *object, const char *signal)
    {
        return static_cast<const TSignalPeek *>(object)->receivers(signal);
    }
};

bool Connected(const QObject *object, const QMetaMethod &signal)
{
    return TSignalPeek::Connected(object, signal);
}

template <class Func>
bool Connected(const QObject *object, Func signal)
{
    return Connected(object, QMetaMethod::fromSignal(signal));
}

// Qt connects some signals of its own controls to itself: a tool button
// listens to its pressed and released (for its menu), a dialog button box
// to its buttons' clicked, and each menu, menu bar, action group, line
// edit and tool button that shows an action to the action's triggered.
// Only receivers beyond those are handlers.
bool MoreThan(const QObject *object, const char *signal, int internal)
{
    return TSignalPeek::Receivers(object, signal) > internal;
}

int QtOwnTriggerReceivers(QAction *a)
{
    int n = a->actionGroup() ? 1 : 0;
    for (QObject *o : a->associatedObjects()) {
        if (qobject_cast<QMenu *>(o) || qobject_cast<QMenuBar *>(o) || qobject_cast<QLineEdit *>(o))
            ++n;
        else if (auto *tb = qobject_cast<QToolButton *>(o); tb && tb->defaultAction() == a)
            ++n;
    }
    return n;
}

// The meta-object levels of the suite's own classes: Qt's start with Q.
bool OwnLevel(const QMetaObject *mo)
{
    return mo && mo->className()[0] != 'Q';
}

// The signals the suite's own controls report a click by (Click, Clicked,
// DblClick, DoubleClicked...), declared by the control's own classes.
QList<QMetaMethod> OwnClickSignals(const QObject *object)
{
    QList<QMetaMethod> out;
    for (const QMetaObject *mo = object->metaObject(); OwnLevel(mo); mo = mo->superClass())
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            if (m.methodType() == QMetaMethod::Signal &&
                QString::fromLatin1(m.name()).contains(QLatin1String("click"), Qt::CaseInsensitive))
                out << m;
        }
    return out;
}

// A widget that reports its click as a whole (not an item's click).
bool ClickReporter(const QWidget *w)
{
    for (const QMetaMethod &m : OwnClickSignals(w)) {
        const QByteArray n = m.name();
        if (n.compare("Click", Qt::CaseInsensitive) == 0 || n.compare("Clicked", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool AnyOwnClickConnected(const QObject *object)
{
    for (const QMetaMethod &m : OwnClickSignals(object))
        if (Connected(object, m))
            return true;
    return false;
}

bool ButtonInBoxHandled(QAbstractButton *b, QDialogButtonBox *box)
{
    // The box itself listens to clicked; someone else must too, or the box
    // must pass the button's role on.
    if (MoreThan(b, SIGNAL(clicked(bool)), 1) || MoreThan(b, SIGNAL(pressed()), 0) ||
        MoreThan(b, SIGNAL(released()), 0) || MoreThan(b, SIGNAL(toggled(bool)), 0))
        return true;
    if (Connected(box, &QDialogButtonBox::clicked))
        return true;
    switch (box->buttonRole(b)) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::YesRole:
        return Connected(box, &QDialogButtonBox::accepted);
    case QDialogButtonBox::RejectRole:
    case QDialogButtonBox::NoRole:
        return Connected(box, &QDialogButtonBox::rejected);
    case QDialogButtonBox::HelpRole:
        return Connected(box, &QDialogButtonBox::helpRequested);
    default:
        return false;
    }
}

bool ActionHandled(QAction *a)
{
    if (a->menu<QMenu *>())
        return true;
    if (MoreThan(a, SIGNAL(triggered(bool)), QtOwnTriggerReceivers(a)) ||
        MoreThan(a, SIGNAL(toggled(bool)), 0))
        return true;
    if (QActionGroup *group = a->actionGroup(); group && Connected(group, &QActionGroup::triggered))
        return true;
    // A menu, menu bar or tool bar that hands its items' triggers on.
    for (QObject *o : a->associatedObjects()) {
        if (auto *m = qobject_cast<QMenu *>(o); m && Connected(m, &QMenu::triggered))
            return true;
        if (auto *mb = qobject_cast<QMenuBar *>(o); mb && Connected(mb, &QMenuBar::triggered))
            return true;
        if (auto *tb = qobject_cast<QToolBar *>(o); tb && Connected(tb, &QToolBar::actionTriggered))
            return true;
        // A button standing for the action, whose click is handled (a
        // repeating button is wired through its clicked).
        if (auto *b = qobject_cast<QToolButton *>(o);
            b && b->defaultAction() == a && MoreThan(b, SIGNAL(clicked(bool)), 0))
            return true;
    }
    return false;
}

bool ButtonHandled(QAbstractButton *b)
{
    if (auto *tb = qobject_cast<QToolButton *>(b)) {
        if (tb->menu())
            return true;
        // A tool bar's button, or a button standing for an action: the
        // action is the control.
        if (QAction *a = tb->defaultAction())
            return ActionHandled(a);
    }
    if (auto *pb = qobject_cast<QPushButton *>(b); pb && pb->menu())
        return true;
    for (QWidget *p = b->parentWidget(); p; p = p->parentWidget())
        if (auto *box = qobject_cast<QDialogButtonBox *>(p)) {
            if (box->buttons().contains(b))
                return ButtonInBoxHandled(b, box);
            break;
        }
    const int ownPress = qobject_cast<QToolButton *>(b) ? 1 : 0;
    if (MoreThan(b, SIGNAL(clicked(bool)), 0) || MoreThan(b, SIGNAL(pressed()), ownPress) ||
        MoreThan(b, SIGNAL(released()), ownPress) || MoreThan(b, SIGNAL(toggled(bool)), 0))
        return true;
    if (QButtonGroup *g = b->group())
        if (Connected(g, &QButtonGroup::buttonClicked) || Connected(g, &QButtonGroup::idClicked) ||
            Connected(g, &QButtonGroup::buttonPressed) || Connected(g, &QButtonGroup::idPressed) ||
            Connected(g, &QButtonGroup::buttonReleased) || Connected(g, &QButtonGroup::idReleased) ||
            Connected(g, &QButtonGroup::buttonToggled) || Connected(g, &QButtonGroup::idToggled))
            return true;
    // The bitmap button closes its dialog with its own result.
    if (const QVariant r = b->property("ModalResult"); r.isValid() && r.toInt() != 0)
        return true;
    return AnyOwnClickConnected(b);
}

// Shown in its window: neither it nor an ancestor below its window is
// hidden, a page of a stacked widget counting as shown. (The window itself
// may not be up yet: a window can be audited before it is shown.)
bool ShownInWindow(const QWidget *w)
{
    for (const QWidget *p = w; p && !p->isWindow(); p = p->parentWidget())
        if (p->isHidden() && !qobject_cast<const QStackedWidget *>(p->parentWidget()))
            return false;
    return true;
}

// Shown in the audited window: in it, or in a child window that is up.
bool Shown(const QWidget *w, const QWidget *window)
{
    if (!ShownInWindow(w))
        return false;
    const QWidget *own = w->window();
    return own == window || own->isVisible();
}

bool MenuReachable(const QMenu *menu, const QWidget *window, int depth = 0);

// Shown somewhere the user reaches it.
bool ActionReachable(const QAction *a, const QWidget *window, int depth = 0)
{
    if (!a->isVisible() || depth > 16)
        return false;
    for (QObject *o : a->associatedObjects()) {
        if (auto *m = qobject_cast<QMenu *>(o)) {
            if (MenuReachable(m, window, depth + 1))
                return true;
        } else if (auto *w = qobject_cast<QWidget *>(o)) {
            if (Shown(w, window))
                return true;
        }
    }
    return false;
}

bool MenuReachable(const QMenu *menu, const QWidget *window, int depth)
{
    const QAction *own = menu->menuAction();
    // A popup menu the window opens itself stands in no menu bar or menu.
    if (own->associatedObjects().isEmpty() ||
        (own->associatedObjects().size() == 1 && own->associatedObjects().first() == menu))
        return own->isVisible();
    return ActionReachable(own, window, depth);
}

QString Plain(QString text)
{
    text.replace(QLatin1String("&&"), QString(QChar(1)));
    text.remove(QLatin1Char('&'));
    return text.replace(QChar(1), QLatin1Char('&')).simplified();
}

QString WindowName(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

TDeadControl Describe(QObject *control, const QWidget *window)
{
    TDeadControl d;
    d.Name = control->objectName();
    d.Class = QString::fromLatin1(control->metaObject()->className());
    if (auto *a = qobject_cast<QAction *>(control)) {
        d.Window = WindowName(window);
        d.Text = Plain(a->text());
        d.Hint = a->toolTip() == a->text() || Plain(a->toolTip()) == d.Text ? QString() : a->toolTip();
    } else if (auto *w = qobject_cast<QWidget *>(control)) {
        d.Window = WindowName(w->window());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            d.Text = Plain(b->text());
        d.Hint = w->toolTip();
    }
    return d;
}

// A command button: not a value (check box, radio button), and not a
// part of a composite control of Qt's own (a line edit's clear button, a
// calendar's arrows), which Qt wires itself.
bool ButtonKind(const QAbstractButton *b)
{
    if (qobject_cast<const QCheckBox *>(b) || qobject_cast<const QRadioButton *>(b))
        return false;
    const QByteArray cls = b->metaObject()->className();
    return cls[0] != 'Q' || cls == "QPushButton" || cls == "QToolButton" || cls == "QCommandLinkButton";
}

}  // namespace

QString TDeadControl::ToString() const
{
    QString s = Window + QLatin1Char('/') + (Name.isEmpty() ? QStringLiteral("(no name)") : Name);
    if (!Text.isEmpty())
        s += QStringLiteral(" \"%1\"").arg(Text);
    if (!Hint.isEmpty())
        s += QStringLiteral(" [%1]").arg(Hint);
    return s + QStringLiteral(" (%1)").arg(Class);
}

bool HasControlHandler(QObject *control)
{
    if (auto *a = qobject_cast<QAction *>(control))
        return a->isSeparator() || qobject_cast<QWidgetAction *>(a) || ActionHandled(a);
    if (auto *b = qobject_cast<QAbstractButton *>(control))
        return ButtonHandled(b);
    return AnyOwnClickConnected(control);
}

QList<TDeadControl> FindDeadControls(QWidget *window)
{
    QList<TDeadControl> out;
    if (!window)
        return out;
    QList<QWidget *> widgets{window};
    widgets += window->findChildren<QWidget *>();
    std::set<QAction *> actions;
    std::function<void(QAction *)> addAction = [&](QAction *a) {
        if (!actions.insert(a).second)
            return;
        if (QMenu *m = a->menu<QMenu *>())
            for (QAction *sub : m->actions())
                addAction(sub);
    };
    for (QWidget *w : widgets) {
        for (QAction *a : w->actions())
            addAction(a);
        if (auto *tb = qobject_cast<QToolButton *>(w); tb && tb->menu())
            for (QAction *a : tb->menu()->actions())
                addAction(a);
        if (auto *menu = qobject_cast<QMenu *>(w)) {
            // A popup menu's items are checked in the menu's own loop above.
            Q_UNUSED(menu);
            continue;
        }
        if (!Shown(w, window))
            continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (!ButtonKind(b))
                continue;
            // A tool bar's button is its action, checked with the actions.
            if (auto *tb = qobject_cast<QToolButton *>(b); tb && tb->defaultAction())
                continue;
            if (!ButtonHandled(b))
                out << Describe(b, window);
        } else if (ClickReporter(w) && !AnyOwnClickConnected(w)) {
            out << Describe(w, window);
        }
    }
    for (QAction *a : actions) {
        if (a->isSeparator() || qobject_cast<QWidgetAction *>(a) || !ActionReachable(a, window))
            continue;
        if (!ActionHandled(a))
            out << Describe(a, window);
    }
    return out;
}

// ---- the audit ------------------------------------------------------------------------

TControlAudit::TControlAudit(QList<TInertControl> inert) : FInert(std::move(inert))
{
    qApp->installEventFilter(this);
}

TControlAudit::~TControlAudit()
{
    qApp->removeEventFilter(this);
}

void TControlAudit::OnShown(const QString &window, std::function<void(QWidget &)> step)
{
    FSteps[window] = std::move(step);
}

bool TControlAudit::Covered(const TDeadControl &c, int *entry) const
{
    for (int i = 0; i < FInert.size(); ++i) {
        const TInertControl &e = FInert[i];
        if (!e.Window.isEmpty() && e.Window != c.Window && e.Window != c.Class)
            continue;
        if (e.Control == c.Name || (!e.Control.isEmpty() && (e.Control == c.Text || e.Control == c.Hint))) {
            if (entry)
                *entry = i;
            return true;
        }
    }
    return false;
}

void TControlAudit::Audit(QWidget *window)
{
    if (!window)
        return;
    ++FAudited;
    const QString cls = QString::fromLatin1(window->metaObject()->className());
    if (!FWindows.contains(cls))
        FWindows << cls;
    for (const TDeadControl &c : FindDeadControls(window)) {
        int entry = -1;
        if (Covered(c, &entry))
            FInertUsed.insert(entry);
        const QString key = c.ToString();
        if (FFoundKeys.insert(key).second)
            FFound << c;
    }
}

QList<TDeadControl> TControlAudit::Dead() const
{
    QList<TDeadControl> out;
    for (const TDeadControl &c : FFound)
        if (!Covered(c, nullptr))
            out << c;
    return out;
}

QStringList TControlAudit::UnusedInert() const
{
    QStringList out;
    for (int i = 0; i < FInert.size(); ++i)
        if (!FInertUsed.count(i))
            out << FInert[i].Window + QLatin1Char('/') + FInert[i].Control;
    return out;
}

QString TControlAudit::Problems(const QStringList &expected) const
{
    QStringList lines;
    for (const QString &w : expected)
        if (!FWindows.contains(w))
            lines << QStringLiteral("not opened: ") + w;
    for (const TDeadControl &c : Dead())
        lines << QStringLiteral("no handler: ") + c.ToString();
    for (const QString &e : UnusedInert())
        lines << QStringLiteral("inert entry that matches nothing: ") + e;
    if (!lines.isEmpty())
        lines << QStringLiteral("windows audited: ") + FWindows.join(QStringLiteral(", "));
    return lines.join(QLatin1Char('\n'));
}

bool TControlAudit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        const Qt::WindowType type = w->windowType();
        if (w->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
            !qobject_cast<QMenu *>(w)) {
            // One still due for a window gone from this address is dropped.
            if (const auto stale = FPending.find(w); stale != FPending.end() && !stale->second.Window)
                FPending.erase(stale);
            const quint64 showing = ++FShowings;
            if (FPending.emplace(w, TPendingShow{w->metaObject(), QPointer<QWidget>(w), showing}).second) {
                // Twice deferred: the window's own queued start-up goes first.
                QTimer::singleShot(0, this, [this, w, showing] {
                    QTimer::singleShot(0, this, [this, w, showing] {
                        const auto due = FPending.find(w);
                        if (due == FPending.end() || due->second.Showing != showing)
                            return;
                        const QPointer<QWidget> window = due->second.Window;
                        FPending.erase(due);
                        if (window && window->isVisible())
                            Shown(window);
                    });
                });
            }
        }
    } else if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        // Done before its audit came (on a busy machine a window's own
        // timer can run before the deferred audit): audited as it hides,
        // unless it hides because it is being destroyed (its class is no
        // longer the one shown).
        auto *w = static_cast<QWidget *>(watched);
        const auto pending = FPending.find(w);
        if (pending != FPending.end() && pending->second.Window) {
            const bool whole = pending->second.Class == w->metaObject();
            FPending.erase(pending);
            if (whole)
                Audit(w);
        }
    }
    return QObject::eventFilter(watched, event);
}

void TControlAudit::Shown(QWidget *window)
{
    Audit(window);
    QPointer<QWidget> guard(window);
    const QString cls = QString::fromLatin1(window->metaObject()->className());
    auto step = FSteps.find(cls);
    if (step == FSteps.end())
        step = FSteps.find(window->objectName());
    if (step != FSteps.end())
        step->second(*window);
    if (guard && guard->isVisible() && guard->windowModality() != Qt::NonModal)
        CloseModal(guard, 0);
}

void TControlAudit::CloseModal(QPointer<QWidget> window, int attempt)
{
    if (!window || !window->isVisible())
        return;
    // As the close box does (a window with a loop of its own ends it in its
    // close handler); a dialog that stays is rejected. A window busy with
    // its device refuses both until it is done: it is asked again.
    window->close();
    if (auto *d = qobject_cast<QDialog *>(window.data()); d && d->isVisible())
        d->reject();
    if (window && window->isVisible() && attempt < kCloseAttempts)
        QTimer::singleShot(kCloseRetryMs, this, [this, window, attempt] { CloseModal(window, attempt + 1); });
}
