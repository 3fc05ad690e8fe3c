#pragma once
// Named skins: style sheets that windows pick by name. The programs
// register the custom "Office2007Blue2" skin at start-up and remove it at
// the end; a window that names an unknown skin keeps the default look.

#include <QString>
#include <QStringList>

class QWidget;

void RegisterSkin(const QString &name, const QString &styleSheet);
void UnregisterSkin(const QString &name);
bool IsSkinRegistered(const QString &name);
QStringList RegisteredSkins();
// The style sheet of a registered skin, empty for an unknown name.
QString SkinStyleSheet(const QString &name);
// Gives the widget (and its children) the named skin; false when the name is
// not registered, which leaves the widget as it was.
bool ApplySkin(QWidget *widget, const QString &name);

extern const char *const SkinOffice2007Blue2;  // "Office2007Blue2"
// Start-up and end of a program. Registration needs a GUI application.
void RegisterMySkin();
void UnregisterMySkin();
