/*
 * Draws a thin scroll bar and turns mouse input into a position. The widget keeps the colours and
 * the thumb's look; FMetrics keeps the range, the thumb's place and the drag, in pixels along the
 * track. Presses and drags pass FMetrics the one coordinate along the bar, then raise PosChange
 * and repaint. FMetrics needs the current track length before its thumb means anything, so
 * resizing, SetKind, SetRange and SetPos bring the length up to date first.
 */
#include "mythinscrollbar.h"

#include "controlcolors.h"
#include "gradient.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

// ---------------------------------------------------------------------------
// TThinScrollMetrics

void TThinScrollMetrics::PlaceThumb()
{
    // The position is scaled onto the track the thumb leaves free: length 170, thumb 68 and
    // position 5 of 12 give 102 * 5 / 12 = 42. The product is taken in 64 bits so that a large
    // range does not overflow it.
    const int span = MaxPos();
    FBarStart = span > 0 ? int(qint64(FLength - FBarLen) * FPos / span) : 0;
}

void TThinScrollMetrics::SetRange(int maxRange, int viewRange)
{
    FMaxRange = maxRange;
    FViewRange = viewRange;
    FPos = qBound(0, FPos, MaxPos());
    if (viewRange < maxRange && FLength > 0) {
        // A view of 8 in a range of 10 on 170 pixels gives 136. The lower bound is itself held to
        // the track length, since qBound needs a minimum no larger than its maximum.
        FBarLen = qBound(qMin(20, FLength), int(qint64(viewRange) * FLength / maxRange), FLength);
        PlaceThumb();
        FBarVisible = true;
    } else {
        FBarVisible = false;
        FBarStart = 0;
        // Without a thumb a running drag ends here, so later mouse moves count as hovering.
        FDragging = false;
    }
}

void TThinScrollMetrics::SetLength(int length)
{
    FLength = length;
    FPos = qBound(0, FPos, MaxPos());
    // Equal ranges keep a thumb over the whole track here; an empty range or
    // track has none.
    if (FMaxRange < FViewRange || FMaxRange <= 0 || FLength <= 0) {
        FBarVisible = false;
        FBarStart = 0;
        FDragging = false;
        return;
    }
    FBarLen = qBound(qMin(20, FLength), int(qint64(FLength) * FViewRange / FMaxRange), FLength);
    PlaceThumb();
    FBarVisible = true;
}

bool TThinScrollMetrics::SetPos(int pos)
{
    pos = qBound(0, pos, MaxPos());
    if (pos == FPos)
        return false;
    FPos = pos;
    PlaceThumb();
    return true;
}

bool TThinScrollMetrics::OnThumb(int p) const
{
    return FBarVisible && p >= FBarStart && p <= FBarStart + FBarLen;
}

TThinScrollMetrics::TPress TThinScrollMetrics::Press(int p)
{
    if (!FBarVisible)
        return TPress::None;
    if (p < FBarStart) {
        FPos = qMax(0, FPos - FPageSize);
        PlaceThumb();
        return TPress::PageBack;
    }
    if (p > FBarStart + FBarLen) {
        FPos = qBound(0, FPos + FPageSize, MaxPos());
        PlaceThumb();
        return TPress::PageForward;
    }
    FDragging = true;
    FSaveBarStart = FBarStart;
    return TPress::Thumb;
}

bool TThinScrollMetrics::DragBy(int delta)
{
    if (!FDragging)
        return false;
    const int room = FLength - FBarLen;
    // Measured from the thumb's start at the press, not from the last move, so a mouse that
    // overshoots the end and comes back finds the thumb under it again. The position follows from
    // the thumb, which is not placed again from the rounded position: 10 of 102 free pixels in a
    // range of 12 give position 1, yet the thumb stays at 10.
    FBarStart = qBound(0, FSaveBarStart + delta, qMax(0, room));
    FPos = room > 0 ? int(qint64(MaxPos()) * FBarStart / room) : 0;
    return true;
}

// ---------------------------------------------------------------------------
// TMyThinScrollbar

TMyThinScrollbar::TMyThinScrollbar(QWidget *parent)
    : QWidget(parent), FColor(Grey(197)), FColorTo(Grey(178)), FHotColor(Grey(255)), FHotColorTo(Grey(220)),
      FDownColor(Grey(220)), FDownColorTo(Grey(255)), FMarkColor(Grey(169)), FBKColor(Grey(65)),
      FBKColorTo(Grey(73)), FBKColorMirror(Grey(73)), FBKColorMirrorTo(Grey(65))
{
    // Moves must arrive with no button held, or hovering could not update the thumb's look.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(Thickness, height());
}

void TMyThinScrollbar::SetKind(TScrollBarKind value)
{
    FKind = value;
    // The other dimension becomes the track without any resize.
    if (FMetrics.Length() != TrackLength())
        FMetrics.SetLength(TrackLength());
    update();
}

void TMyThinScrollbar::SetColour(QColor &field, const QColor &value)
{
    field = value;
    update();
}

void TMyThinScrollbar::SetRange(int maxRange, int viewRange)
{
    // A hidden widget gets its resizeEvent when it is shown, so the length held until then may be
    // old.
    if (FMetrics.Length() != TrackLength())
        FMetrics.SetLength(TrackLength());
    FMetrics.SetRange(maxRange, viewRange);
    update();
}

void TMyThinScrollbar::SetPos(int value)
{
    if (FMetrics.Length() != TrackLength())
        FMetrics.SetLength(TrackLength());
    if (FMetrics.SetPos(value))
        update();
}

void TMyThinScrollbar::SetPageSize(int value)
{
    FMetrics.SetPageSize(value);
    update();
}

void TMyThinScrollbar::SetDrawState(TDrawState s)
{
    if (FDrawState == s)
        return;
    FDrawState = s;
    update();
}

void TMyThinScrollbar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    FMetrics.SetLength(TrackLength());
    update();
}

void TMyThinScrollbar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    switch (FMetrics.Press(Along(e->position().toPoint()))) {
    case TThinScrollMetrics::TPress::None:
        return;
    case TThinScrollMetrics::TPress::PageBack:
    case TThinScrollMetrics::TPress::PageForward:
        emit PosChange();
        update();
        return;
    case TThinScrollMetrics::TPress::Thumb:
        // Global coordinates keep the distance right even if the bar itself moves during the drag.
        FSaveMousePos = Along(e->globalPosition().toPoint());
        FDrawState = dsDown;
        update();
        return;
    }
}

void TMyThinScrollbar::mouseMoveEvent(QMouseEvent *e)
{
    if (FMetrics.Dragging()) {
        // PosChange goes out on each move of a drag, even one too short to change the position.
        FMetrics.DragBy(Along(e->globalPosition().toPoint()) - FSaveMousePos);
        emit PosChange();
        update();
        return;
    }
    SetDrawState(FMetrics.OnThumb(Along(e->position().toPoint())) ? dsHot : dsNormal);
}

void TMyThinScrollbar::mouseReleaseEvent(QMouseEvent *e)
{
    if (!FMetrics.Dragging())
        return;
    FMetrics.EndDrag();
    FDrawState = FMetrics.OnThumb(Along(e->position().toPoint())) ? dsHot : dsNormal;
    update();
}

void TMyThinScrollbar::enterEvent(QEnterEvent *e)
{
    if (!FMetrics.Dragging() && FMetrics.OnThumb(Along(e->position().toPoint())))
        SetDrawState(dsHot);
}

void TMyThinScrollbar::leaveEvent(QEvent *)
{
    if (!FMetrics.Dragging())
        SetDrawState(dsNormal);
}

void TMyThinScrollbar::PaintThumb(QPainter &g)
{
    const int start = FMetrics.BarStart(), end = start + FMetrics.BarLen();
    const bool vertical = FKind == sbVertical;
    const QRect thumb =
        vertical ? QRect(0, start, width(), FMetrics.BarLen()) : QRect(start, 0, FMetrics.BarLen(), height());
    QColor from = FColor, to = FColorTo;
    if (FDrawState == dsHot) {
        from = FHotColor;
        to = FHotColorTo;
    } else if (FDrawState == dsDown) {
        from = FDownColor;
        to = FDownColorTo;
    }
    // The gradient runs across the thickness.
    DrawGradient(g, from, to, vertical, thumb, 32);

    // Three grip lines two pixels apart: a thumb of 20 at 0 has them at 8, 10 and 12.
    const int m = start + FMetrics.BarLen() / 2;
    g.setPen(FMarkColor);
    for (const int at : {m - 2, m, m + 2}) {
        if (vertical)
            g.drawLine(2, at, width() - 3, at);
        else
            g.drawLine(at, 2, at, height() - 3);
    }

    g.setPen(Qt::black);
    g.setBrush(Qt::black);
    if (vertical) {
        // Small triangles near both thumb ends point outwards: in a bar 9 wide the base runs from
        // x 2 to 6 and the tip is at 4, two pixels nearer the end.
        const int mid = (width() - 1) / 2;
        g.drawPolygon(
            QPolygon({QPoint(2, start + 6), QPoint(width() - 3, start + 6), QPoint(mid, start + 4)}));
        g.drawPolygon(QPolygon({QPoint(2, end - 6), QPoint(width() - 3, end - 6), QPoint(mid, end - 4)}));
    } else {
        const int mid = (2 + height() - 3) / 2;
        g.drawPolygon(
            QPolygon({QPoint(start + 6, 2), QPoint(start + 6, height() - 3), QPoint(start + 4, mid)}));
        g.drawPolygon(QPolygon({QPoint(end - 6, 2), QPoint(end - 6, height() - 3), QPoint(end - 4, mid)}));
    }
    g.setBrush(Qt::NoBrush);
}

void TMyThinScrollbar::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    const QRect r = rect();
    const auto track = [&](const QRect &part) {
        // The halves split across the thickness.
        DrawMirrorGradient(g, part, FBKColor, true, QColor(), FKind == sbVertical ? 1 : 0, FBKColorMirrorTo,
                           FBKColorMirror, FBKColorTo);
    };
    // A vertical bar paints the track before and after the thumb; a horizontal one paints it whole
    // and the thumb goes over it.
    if (FKind == sbVertical && FMetrics.BarVisible()) {
        const int start = FMetrics.BarStart(), end = start + FMetrics.BarLen();
        track(QRect(0, 0, r.width(), start));
        track(QRect(0, end, r.width(), r.height() - end));
    } else {
        track(r);
    }
    if (FMetrics.BarVisible())
        PaintThumb(g);
}
