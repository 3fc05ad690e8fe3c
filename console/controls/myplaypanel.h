#pragma once
// TMyPlayPanel: a plain surface a video renderer draws into. While Playing
// it leaves its area to the renderer and paints nothing of its own; its
// owner repaints overlays on Paint. A size change repaints only the area
// that was uncovered.

#include <QColor>
#include <QWidget>

class TMyPlayPanel : public QWidget {
    Q_OBJECT

public:
    explicit TMyPlayPanel(QWidget *parent = nullptr);

    bool Playing() const { return FPlaying; }
    void SetPlaying(bool value) { FPlaying = value; }
    QColor Color() const { return FColor; }
    void SetColor(const QColor &value);

signals:
    // Raised twice per paint: after the panel's own painting and once more
    // after the paint as a whole.
    void Paint();
    void Click();
    void DblClick();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

private:
    void PaintPanel(QPainter &g);

    bool FPlaying = false;
    QColor FColor = Qt::black;
};
