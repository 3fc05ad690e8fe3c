#pragma once
// A tool bar narrower than its buttons hides the last ones behind its "»"
// button. Outside a main window that button only toggles a state nothing
// shows; with this it opens a menu of the hidden buttons instead: each
// entry clicks its button (a button with a menu becomes a submenu), takes
// its text, icon, enabled and checked state at the moment the menu opens,
// and the separators between groups stay.
//
// Base forms enable it on every tool bar they hold when they first show;
// calling it again changes nothing.

class QAbstractButton;
class QAction;
class QMenu;
class QToolBar;

void EnableToolBarOverflowMenu(QToolBar *bar);
// The menu the "»" button opens (null before EnableToolBarOverflowMenu).
QMenu *ToolBarOverflowMenu(const QToolBar *bar);

// A menu entry that stands for a button (a window's menu offering its tool
// bar's buttons): it presses the button, and it is enabled, checked and
// captioned as the button is, following each change of the button's
// enabled state and taking the rest when the menu opens. An entry whose
// button is grey does nothing.
QAction *AddButtonEntry(QMenu *menu, QAbstractButton *button);
