/*
 * Shows a strip over the foot of a window while the connection is lost. Lost leads to ShowAway,
 * which sets the text, places the strip and raises it; Restored hides it. As the strip is in no
 * layout, it filters its owner's events and places itself again on a resize.
 */
#include "dbawaynotice.h"

#include "dbconnection.h"
#include "dbstrings.h"
#include "myapplication.h"

#include <QEvent>

TDbAwayNotice::TDbAwayNotice(TMyADOConnection &conn, QWidget *owner) : QLabel(owner)
{
    setObjectName(QStringLiteral("DbAwayNotice"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel#DbAwayNotice { background: #fff3c4; color: #5a3b00; "
                                 "border: 1px solid #d9a400; border-radius: 4px; padding: 6px 12px; }"));
    hide();
    connect(&conn.Events(), &TDbConnectionEvents::Lost, this, &TDbAwayNotice::ShowAway);
    connect(&conn.Events(), &TDbConnectionEvents::Restored, this, &QWidget::hide);
    if (owner)
        owner->installEventFilter(this);
}

void TDbAwayNotice::ShowAway(const QString &reason)
{
    // Read when shown, so a language loaded since is used.
    setText(DBText(DBMsg_DatabaseAway));
    setToolTip(reason);
    Place();
    show();
    raise();
}

void TDbAwayNotice::Place()
{
    QWidget *owner = parentWidget();
    if (!owner)
        return;
    const int margin = 8;
    // An owner 500 wide gives 484, one 1000 wide gives 640, and one 150 wide still gives 200. The
    // height follows from the wrapped text, so the text must be set before Place.
    const int width = qMax(200, qMin(owner->width() - 2 * margin, 640));
    const int height = heightForWidth(width);
    setGeometry((owner->width() - width) / 2, owner->height() - height - margin, width, height);
}

bool TDbAwayNotice::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden strip can skip this, because ShowAway places it anew.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        Place();
    return QLabel::eventFilter(watched, event);
}

TDbAwayNotice *ShowDbAwayNotice(QWidget *mainWindow)
{
    if (!TMyApplication::Instance() || !mainWindow)
        return nullptr;
    return new TDbAwayNotice(MyApp().MainDB, mainWindow);
}
