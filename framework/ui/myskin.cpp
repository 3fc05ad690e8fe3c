/*
 * Keeps style sheets in one map shared by the whole process, keyed by skin name, and puts them on
 * widgets. A skin has to be registered before a window asks for it, since ApplySkin only looks the
 * name up. The widget is given the sheet's text and no link to the map, so replacing or removing
 * an entry later does not restyle windows that already have it. The map has no lock.
 */
#include "myskin.h"

#include <QGuiApplication>
#include <QMap>
#include <QWidget>

const char *const SkinOffice2007Blue2 = "Office2007Blue2";

// Built on the first call, so a registration made during static initialisation still finds a
// constructed map.
static QMap<QString, QString> &Skins()
{
    static QMap<QString, QString> skins;
    return skins;
}

void RegisterSkin(const QString &name, const QString &styleSheet)
{
    // A name already registered gets the new sheet in place of the old one.
    Skins().insert(name, styleSheet);
}

void UnregisterSkin(const QString &name)
{
    Skins().remove(name);
}

bool IsSkinRegistered(const QString &name)
{
    return Skins().contains(name);
}

QStringList RegisteredSkins()
{
    // QMap keeps its keys sorted, so the names come in ascending order, not in order of
    // registration.
    return Skins().keys();
}

QString SkinStyleSheet(const QString &name)
{
    return Skins().value(name);
}

bool ApplySkin(QWidget *widget, const QString &name)
{
    // The name is tested first because an unknown one yields an empty sheet, and setting that
    // would wipe the style the widget already has.
    if (!widget || !IsSkinRegistered(name))
        return false;
    widget->setStyleSheet(SkinStyleSheet(name));
    return true;
}

// A pale-blue office look: gradient headers and tabs, light blue frames.
static const char Office2007Blue2Sheet[] = R"(
QWidget { color: #15428B; }
QTabWidget::pane { border: 1px solid #8DB2E3; background: #EAF2FB; }
QTabBar::tab {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F2F7FD, stop:1 #C9DDF6);
  border: 1px solid #8DB2E3; border-bottom: none; padding: 4px 12px; margin-right: 1px;
}
QTabBar::tab:selected { background: #FFFFFF; }
QTabBar::tab:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFF9E3, stop:1 #FFD56B); }
QHeaderView::section {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F5F9FF, stop:1 #D4E3F7);
  border: 0; border-right: 1px solid #9EB6CE; border-bottom: 1px solid #9EB6CE; padding: 3px;
}
QTableView, QTreeView, QListView {
  background: #FFFFFF; alternate-background-color: #F3F7FC; gridline-color: #D5E1F2;
  selection-background-color: #FBE39C; selection-color: #000000; border: 1px solid #8DB2E3;
}
QPushButton {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F5F9FF, stop:1 #C3D9F5);
  border: 1px solid #8DB2E3; border-radius: 3px; padding: 4px 10px;
}
QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFF9E3, stop:1 #FFD56B); }
QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F9B35A, stop:1 #FDDD8C); }
QLineEdit, QComboBox, QSpinBox, QDateEdit, QTimeEdit, QDateTimeEdit {
  background: #FFFFFF; border: 1px solid #A5C7EC; padding: 2px;
}
QGroupBox { border: 1px solid #8DB2E3; border-radius: 4px; margin-top: 8px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
)";

void RegisterMySkin()
{
    // The cast gives null both without an application object and with a plain QCoreApplication, so
    // a console program registers nothing.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    RegisterSkin(QString::fromLatin1(SkinOffice2007Blue2), QString::fromLatin1(Office2007Blue2Sheet));
}

void UnregisterMySkin()
{
    UnregisterSkin(QString::fromLatin1(SkinOffice2007Blue2));
}
