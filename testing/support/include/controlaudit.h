#pragma once
// Finds the controls of a window that do nothing when used: every visible
// button, tool button, menu item and tool-bar action of the window and of
// its shown child windows, and the suite's own click-reporting controls
// (a widget whose class declares a Click or Clicked signal), whose use
// reaches no handler.
//
// A control has a handler when a signal of its use is connected, however
// the connection was made (clicked, pressed, released, toggled; triggered,
// toggled; the control's own Click, DblClick...), when it opens a submenu,
// when the group it belongs to (button group, action group, dialog button
// box, its menu or tool bar) passes the use on to a connected signal, or
// when it closes its dialog with a modal result of its own (the bitmap
// button's ModalResult). Check boxes and radio buttons hold values that
// the window reads; they are not commands and are left out.
//
// A control counts as visible when it is not hidden in its window, a page
// of a stacked widget (tab pages, settings pages) counting as shown; a
// menu item when it is visible in a menu reachable from the window (its
// menu bar, a tool button's menu, a popup menu the window owns).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>

class QWidget;

struct TDeadControl {
    QString Window;  // the object name of the control's window, else its class
    QString Name;    // the control's object name
    QString Text;    // its caption without mnemonics
    QString Hint;    // its tool tip
    QString Class;
    // Window/Name "Text" [Hint] (Class)
    QString ToString() const;
};

// A control that does nothing on purpose, and why.
struct TInertControl {
    QString Window;   // object name or class of the control's window; empty: any window
    QString Control;  // the control's object name, else its caption or hint
    QString Reason;
};

// The visible controls of window and its shown child windows that have no
// handler.
QList<TDeadControl> FindDeadControls(QWidget *window);
// Whether the control (a button, an action or a click-reporting widget) has
// a handler as described above.
bool HasControlHandler(QObject *control);

// Audits windows: the ones given to Audit, and while it is alive every
// window the program shows (dialogs, main windows, non-modal tool windows),
// once the window's own start-up events have run, or as it hides when it
// is done before that (a window whose work is over in a tick or two). A
// window shown modally is closed (rejected) after its audit; a test that
// wants a nested window opened first gives the step that opens it
// (OnShown).
class TControlAudit : public QObject {
public:
    explicit TControlAudit(QList<TInertControl> inert = {});
    ~TControlAudit() override;

    void Audit(QWidget *window);
    // Runs step in each window of this class (or object name) when it is
    // shown, after its audit and before a modal window is closed.
    void OnShown(const QString &window, std::function<void(QWidget &)> step);

    // The windows audited (class names, each once, in order), and how many
    // audits ran.
    QStringList Windows() const { return FWindows; }
    int Audited() const { return FAudited; }
    // What no inert entry covers, each control once.
    QList<TDeadControl> Dead() const;
    // Inert entries that matched no control found without a handler (a
    // control since wired, or a stale name).
    QStringList UnusedInert() const;
    // What keeps a program's audit from passing, one line each: a window
    // of expected that was not audited, a control without a handler, an
    // unused inert entry; empty when there is nothing.
    QString Problems(const QStringList &expected) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Shown(QWidget *window);
    void CloseModal(QPointer<QWidget> window, int attempt);
    static constexpr int kCloseAttempts = 600;
    static constexpr int kCloseRetryMs = 100;
    bool Covered(const TDeadControl &c, int *entry) const;

    QList<TInertControl> FInert;
    std::set<int> FInertUsed;
    QStringList FWindows;
    int FAudited = 0;
    QList<TDeadControl> FFound;
    std::set<QString> FFoundKeys;
    std::map<QString, std::function<void(QWidget &)>> FSteps;
    // Windows shown whose audit is still to come, with their class then.
    // A window's address comes back for the next one made in its place (a
    // dialog on the stack): each showing has a number of its own, so that
    // what is still due for a window gone is never taken for its
    // successor's.
    struct TPendingShow {
        const QMetaObject *Class;
        QPointer<QWidget> Window;
        quint64 Showing;
    };
    std::map<QWidget *, TPendingShow> FPending;
    quint64 FShowings = 0;
};
