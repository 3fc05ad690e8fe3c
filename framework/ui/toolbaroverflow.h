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

class QMenu;
class QToolBar;

void EnableToolBarOverflowMenu(QToolBar *bar);
// The menu the "»" button opens (null before EnableToolBarOverflowMenu).
QMenu *ToolBarOverflowMenu(const QToolBar *bar);
