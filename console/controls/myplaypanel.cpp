/*
 * Fills the panel with its colour unless Playing is set, and turns paints, left releases inside
 * the panel and left double-clicks into signals.
 */
#include "myplaypanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

TMyPlayPanel::TMyPlayPanel(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
}

void TMyPlayPanel::SetColor(const QColor &value)
{
    if (FColor == value)
        return;
    FColor = value;
    update();
}

void TMyPlayPanel::PaintPanel(QPainter &g)
{
    if (!FPlaying)
        g.fillRect(rect(), FColor);
    emit Paint();
}

void TMyPlayPanel::paintEvent(QPaintEvent *)
{
    // Lets the second Paint be skipped if a slot on the first one deleted the panel.
    const QPointer<TMyPlayPanel> alive(this);
    {
        // The painter ends with this block, before the second Paint goes out.
        QPainter g(this);
        PaintPanel(g);
    }
    if (alive)
        emit Paint();
}

void TMyPlayPanel::mouseReleaseEvent(QMouseEvent *e)
{
    QWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit Click();
}

void TMyPlayPanel::mouseDoubleClickEvent(QMouseEvent *e)
{
    QWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton)
        emit DblClick();
}
