#pragma once
// TMyThinScrollbar: the console's slim scroll bar, 9 pixels thick, drawn
// with two-tone gradients and without arrow buttons. It knows a range and a
// position in abstract units; its owner turns them into rows, pixels or
// items. The arithmetic lives in TThinScrollMetrics, which tests drive
// without a window.

#include <QColor>
#include <QPoint>
#include <QWidget>

// Thumb geometry along a track of Length() pixels.
class TThinScrollMetrics {
public:
    enum class TPress { None, PageBack, PageForward, Thumb };

    int Length() const { return FLength; }
    int MaxRange() const { return FMaxRange; }
    int ViewRange() const { return FViewRange; }
    int Pos() const { return FPos; }
    int MaxPos() const { return qMax(0, FMaxRange - FViewRange); }
    int PageSize() const { return FPageSize; }
    void SetPageSize(int value) { FPageSize = value; }
    int BarStart() const { return FBarStart; }
    int BarLen() const { return FBarLen; }
    bool BarVisible() const { return FBarVisible; }
    bool Dragging() const { return FDragging; }

    // The thumb shows when the view is smaller than the range; it is
    // ViewRange / MaxRange of the track, at least 20 pixels (at most the
    // track). The position is kept within 0 .. MaxRange - ViewRange.
    void SetRange(int maxRange, int viewRange);
    // A new track length (the control was resized): as SetRange, but the
    // thumb also shows when the two ranges are equal.
    void SetLength(int length);
    // Clamped to 0 .. MaxRange - ViewRange; true when the position changed.
    bool SetPos(int pos);
    // True when the point along the track lies on the shown thumb.
    bool OnThumb(int p) const;
    // A press at p: before the thumb pages back, after it pages forward (by
    // PageSize, clamped), on it begins a drag. Nothing while the thumb is
    // hidden.
    TPress Press(int p);
    // During a drag: the thumb follows the mouse moved by `delta` pixels
    // since the press; the position follows the thumb. True when dragging.
    bool DragBy(int delta);
    void EndDrag() { FDragging = false; }

private:
    void PlaceThumb();

    int FLength = 0;
    int FMaxRange = 200;
    int FViewRange = 100;
    int FPos = 0;
    int FPageSize = 10;
    int FBarStart = 0;
    int FBarLen = 0;
    bool FBarVisible = false;
    bool FDragging = false;
    int FSaveBarStart = 0;
};

class TMyThinScrollbar : public QWidget {
    Q_OBJECT

public:
    enum TScrollBarKind { sbHorizontal, sbVertical };
    Q_ENUM(TScrollBarKind)
    // Thumb look: 1 normal, 2 under the mouse, 3 dragged.
    enum TDrawState { dsNormal = 1, dsHot = 2, dsDown = 3 };

    explicit TMyThinScrollbar(QWidget *parent = nullptr);

    TScrollBarKind Kind() const { return FKind; }
    void SetKind(TScrollBarKind value);
    // Qt already paints every widget through a back buffer; the flag is kept
    // for the window designs that set it.
    bool Buffered() const { return FBuffered; }
    void SetBuffered(bool value) { FBuffered = value; }

    int Pos() const { return FMetrics.Pos(); }
    // Raises no PosChange.
    void SetPos(int value);
    int PageSize() const { return FMetrics.PageSize(); }
    void SetPageSize(int value);
    int MaxRange() const { return FMetrics.MaxRange(); }
    int ViewRange() const { return FMetrics.ViewRange(); }
    void SetRange(int maxRange, int viewRange);
    const TThinScrollMetrics &Metrics() const { return FMetrics; }
    TDrawState DrawState() const { return FDrawState; }

    QColor Color() const { return FColor; }
    void SetColor(const QColor &c) { SetColour(FColor, c); }
    QColor ColorTo() const { return FColorTo; }
    void SetColorTo(const QColor &c) { SetColour(FColorTo, c); }
    QColor HotColor() const { return FHotColor; }
    void SetHotColor(const QColor &c) { SetColour(FHotColor, c); }
    QColor HotColorTo() const { return FHotColorTo; }
    void SetHotColorTo(const QColor &c) { SetColour(FHotColorTo, c); }
    QColor DownColor() const { return FDownColor; }
    void SetDownColor(const QColor &c) { SetColour(FDownColor, c); }
    QColor DownColorTo() const { return FDownColorTo; }
    void SetDownColorTo(const QColor &c) { SetColour(FDownColorTo, c); }
    QColor MarkColor() const { return FMarkColor; }
    void SetMarkColor(const QColor &c) { SetColour(FMarkColor, c); }
    QColor BKColor() const { return FBKColor; }
    void SetBKColor(const QColor &c) { SetColour(FBKColor, c); }
    QColor BKColorTo() const { return FBKColorTo; }
    void SetBKColorTo(const QColor &c) { SetColour(FBKColorTo, c); }
    QColor BKColorMirror() const { return FBKColorMirror; }
    void SetBKColorMirror(const QColor &c) { SetColour(FBKColorMirror, c); }
    QColor BKColorMirrorTo() const { return FBKColorMirrorTo; }
    void SetBKColorMirrorTo(const QColor &c) { SetColour(FBKColorMirrorTo, c); }

    // The bar's thickness.
    static constexpr int Thickness = 9;

signals:
    // The user moved the position: a click on the track, every mouse move
    // of a drag.
    void PosChange();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void SetColour(QColor &field, const QColor &value);
    int Along(const QPoint &p) const { return FKind == sbVertical ? p.y() : p.x(); }
    int TrackLength() const { return FKind == sbVertical ? height() : width(); }
    void SetDrawState(TDrawState s);
    void PaintThumb(QPainter &g);

    TThinScrollMetrics FMetrics;
    TScrollBarKind FKind = sbVertical;
    bool FBuffered = false;
    TDrawState FDrawState = dsNormal;
    int FSaveMousePos = 0;
    QColor FColor, FColorTo, FHotColor, FHotColorTo, FDownColor, FDownColorTo, FMarkColor;
    QColor FBKColor, FBKColorTo, FBKColorMirror, FBKColorMirrorTo;
};
