#pragma once
// The strip at the foot of a main window that tells the operator the
// database cannot be reached. It stops nothing (no box, no focus taken):
// it shows when the connection reports the database gone and hides when
// the connection is open again, while the program keeps running.

#include <QLabel>

class TMyADOConnection;

class TDbAwayNotice : public QLabel {
    Q_OBJECT

public:
    TDbAwayNotice(TMyADOConnection &conn, QWidget *owner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowAway(const QString &reason);
    void Place();
};

// The notice for the program's own connection (the application module's
// database) on mainWindow; null when there is no module.
TDbAwayNotice *ShowDbAwayNotice(QWidget *mainWindow);
