#pragma once
// The UI service of the programs: real modal boxes and file dialogs with
// Qt Widgets, owned by the active window. Box texts are plain text.

#include "appmessage.h"

#include <QApplication>

class QPoint;
class QScreen;
class QWidget;

// The owner of a box: the modal window in front, else the window whose
// click or key is being handled (its handler raised the box), else the
// active window; null (the application) when there is none.
QWidget *GetOwnerWindow();

// Moves a window so that its frame (as far as the platform knows it yet)
// stands centred on centre; with a screen, kept inside that screen's
// available area.
void MoveFrameCentredOn(QWidget *window, const QPoint &centre, const QScreen *screen);

// A window's title as the title bar shows it (the program's name added),
// and the width a window needs for that title to show whole.
QString ShownWindowTitle(const QString &title);
int TitleBarWidth(const QString &title);

// Sets window's title so that its title bar names the program once: a
// title that begins with the program's name (a main window's "Keyloft
// Card Op One") is shown as it stands, where the platform would add the
// name after it once more.
void SetWindowTitleOnce(QWidget *window, const QString &title);

class TQtUIService : public TUIService {
public:
    TMsgResult MessageBox(const QString &text, const QString &caption, TMsgIcon icon,
                          TMsgButtons buttons) override;
    QString GetOpenFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString GetSaveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString GetExistingDirectory(const QString &caption, const QString &dir) override;
};

// Installs one process-wide TQtUIService (the application module does this
// once its QApplication exists).
void InstallQtUIService();

// The application object of every program: its event dispatch ends an
// EAbort silently (its box has been shown) and any other exception in one
// error box, so no exception leaves an event handler.
class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
