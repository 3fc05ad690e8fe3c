#pragma once
// TMyPlayControlBar: the playback position bar: an upper band with the
// segment labels, a lower band with segment lines and the position mark.
// A press in the lower band seeks; there is no dragging. TPlayBarGeometry
// holds the arithmetic, which tests drive without a window.

#include "controlprops.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <vector>

class QFontMetrics;

struct TPlayBarGeometry {
    int Width = 0, Height = 31;
    int LeftMargin = 50, RightMargin = 20;
    int Seg = 10, Max = 100, Pos = 0, MarkWidth = 2;

    // The pixels between the margins.
    int Track() const { return Width - LeftMargin - RightMargin; }
    // x of segment line k (0 .. Seg; 0 is the left margin): k / Seg of the
    // track, where the mark stands at the position k / Seg of Max. The
    // left margin when there are no segments or no track.
    int SegX(int k) const;
    // x of the Seg segment lines (k = 1 .. Seg), none below one segment.
    std::vector<int> SegLines() const;
    // Left edge of the position mark; at the left margin when Max or the
    // track is empty.
    int MarkX() const;
    // Where a press seeks.
    QRect ClickArea() const;
    // The position a press at x sets, rounded, within 0 .. Max.
    int PosAt(int x) const;
    // Labels k = 0 .. Seg centred on their segment lines in the upper band;
    // a label that would touch the one drawn before it is left out.
    struct TLabel {
        int Index;
        QRect Rect;
    };
    std::vector<TLabel> LabelRects(const QFontMetrics &fm, const QStringList &labels) const;
};

class TMyPlayControlBar : public QWidget {
    Q_OBJECT

public:
    explicit TMyPlayControlBar(QWidget *parent = nullptr);

    // Kept within 0 .. Max; writing raises no PosChange.
    int Pos() const { return FPos; }
    void SetPos(int value);
    int Max() const { return FMax; }
    void SetMax(int value);
    int Seg() const { return FSeg; }
    void SetSeg(int value) { StoreAndRepaint(*this, FSeg, value); }
    QStringList SagLableList() const { return FLabelList; }
    void SetSagLableList(const QStringList &value) { StoreAndRepaint(*this, FLabelList, value); }
    QFont LabelFont() const { return FLabelFont; }
    void SetLabelFont(const QFont &value) { StoreAndRepaint(*this, FLabelFont, value); }
    QColor LabelColor() const { return FLabelColor; }
    void SetLabelColor(const QColor &value) { StoreAndRepaint(*this, FLabelColor, value); }
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor &value) { StoreAndRepaint(*this, FBorderColor, value); }
    QColor MarkColor() const { return FMarkColor; }
    void SetMarkColor(const QColor &value) { StoreAndRepaint(*this, FMarkColor, value); }
    int MarkWidth() const { return FMarkWidth; }
    void SetMarkWidth(int value) { StoreAndRepaint(*this, FMarkWidth, value); }
    QColor SegColor() const { return FSegColor; }
    void SetSegColor(const QColor &value) { StoreAndRepaint(*this, FSegColor, value); }
    QColor TopColor() const { return FTopColor; }
    void SetTopColor(const QColor &value) { StoreAndRepaint(*this, FTopColor, value); }
    QColor BottomColor() const { return FBottomColor; }
    void SetBottomColor(const QColor &value) { StoreAndRepaint(*this, FBottomColor, value); }
    int LeftMargin() const { return FLeftMargin; }
    void SetLeftMargin(int value) { StoreAndRepaint(*this, FLeftMargin, value); }
    int RightMargin() const { return FRightMargin; }
    void SetRightMargin(int value) { StoreAndRepaint(*this, FRightMargin, value); }

    TPlayBarGeometry Geometry() const;
    QSize sizeHint() const override { return QSize(200, 31); }

signals:
    // A press moved the position.
    void PosChange();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;

private:
    int FMax = 100;
    int FSeg = 10;
    int FPos = 0;
    QStringList FLabelList;
    QColor FBorderColor;
    QFont FLabelFont;
    QColor FLabelColor;
    QColor FMarkColor;
    QColor FSegColor;
    QColor FTopColor;
    QColor FBottomColor;
    int FLeftMargin = 50;
    int FRightMargin = 20;
    int FMarkWidth = 2;
};
