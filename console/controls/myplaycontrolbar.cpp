/*
 * Lays out and paints a two-part time bar, with labels in the upper half and segment lines and a
 * position mark in the lower, and turns a press on the lower half into a position. The arithmetic
 * is in TPlayBarGeometry, which the widget fills afresh from its fields for each paint and press,
 * so drawing and hit testing use the same numbers.
 */
#include "myplaycontrolbar.h"

#include "controlcolors.h"
#include "gradient.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

int TPlayBarGeometry::SegX(int k) const
{
    // As the mark's place is computed: a whole segment width would leave
    // the later lines (and their labels) short of the times they name.
    return LeftMargin + (Seg >= 1 && Track() > 0 ? int(qint64(Track()) * k / Seg) : 0);
}

std::vector<int> TPlayBarGeometry::SegLines() const
{
    // Starts at 1 because paintEvent draws the line at the left margin itself, in the border
    // colour.
    std::vector<int> lines;
    for (int k = 1; Seg >= 1 && k <= Seg; ++k)
        lines.push_back(SegX(k));
    return lines;
}

int TPlayBarGeometry::MarkX() const
{
    const int track = Track();
    // The product is taken in 64 bits, as track times Pos can exceed an int when Max is large.
    const int along = Max > 0 && track > 0 ? int(qint64(track) * std::clamp(Pos, 0, Max) / Max) : 0;
    return LeftMargin + along - MarkWidth / 2;
}

QRect TPlayBarGeometry::ClickArea() const
{
    return QRect(LeftMargin, Height / 2, std::max(0, Track()), Height - Height / 2);
}

int TPlayBarGeometry::PosAt(int x) const
{
    const int track = Track();
    if (Max <= 0 || track <= 0)
        return 0;
    // The inverse of MarkX, rounded to the nearest position: with a track of 200 and Max 10, a
    // press 30 pixels in gives 1.5, so 2, and the mark is then centred at 40.
    return std::clamp(int(std::lround(double(x - LeftMargin) * Max / track)), 0, Max);
}

std::vector<TPlayBarGeometry::TLabel> TPlayBarGeometry::LabelRects(const QFontMetrics &fm,
                                                                   const QStringList &labels) const
{
    std::vector<TLabel> out;
    if (Seg < 1)
        return out;
    // A label must start right of the last one kept, and the first right of x 0. Skipped labels
    // leave this value alone.
    int previousRight = 0;
    for (int k = 0; k <= Seg && k < labels.size(); ++k) {
        const QString &text = labels[k];
        if (text.isEmpty())
            continue;
        const int w = fm.horizontalAdvance(text);
        const int left = SegX(k) - w / 2;
        if (left <= previousRight)
            continue;
        out.push_back({k, QRect(left, 1, w, fm.height())});
        previousRight = left + w;
    }
    return out;
}

TMyPlayControlBar::TMyPlayControlBar(QWidget *parent)
    : QWidget(parent), FBorderColor(ControlColors::Border()), FLabelColor(Grey(161)),
      FMarkColor(ControlColors::Selected()), FSegColor(Grey(177)), FTopColor(Grey(79)),
      FBottomColor(Grey(134))
{
    // Qt no longer clears the background, so paintEvent has to fill every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(width(), 31);
}

void TMyPlayControlBar::SetPos(int value)
{
    StoreAndRepaint(*this, FPos, std::clamp(value, 0, std::max(0, FMax)));
}

void TMyPlayControlBar::SetMax(int value)
{
    StoreAndRepaint(*this, FMax, value);
    // Must follow the store, since SetPos clamps to FMax: lowering Max from 100 to 40 moves a
    // position of 70 to 40.
    SetPos(FPos);
}

TPlayBarGeometry TMyPlayControlBar::Geometry() const
{
    TPlayBarGeometry g;
    g.Width = width();
    g.Height = height();
    g.LeftMargin = FLeftMargin;
    g.RightMargin = FRightMargin;
    g.Seg = FSeg;
    g.Max = FMax;
    g.Pos = FPos;
    g.MarkWidth = FMarkWidth;
    return g;
}

void TMyPlayControlBar::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    const TPlayBarGeometry geo = Geometry();
    const int w = width(), h = height(), half = h / 2;
    // Both rectangles include row half, so their outlines meet there: at height 31 they cover rows
    // 0 to 15 and 15 to 30.
    const QRect upper(0, 0, w, half + 1), lower(0, half, w, h - half);
    g.fillRect(upper, FTopColor);
    DrawOutline(g, upper, FBorderColor);
    g.fillRect(lower, FBottomColor);
    DrawOutline(g, lower, FBorderColor);

    // Lines run from half + 1 down to h - 2.
    const int lineTop = half + 1, lineHeight = std::max(0, h - 1 - lineTop);
    g.fillRect(QRect(FLeftMargin, lineTop, 1, lineHeight), FBorderColor);
    for (const int x : geo.SegLines())
        g.fillRect(QRect(x, lineTop, 1, lineHeight), FSegColor);

    if (FMarkWidth > 0)
        g.fillRect(QRect(geo.MarkX(), lineTop, FMarkWidth, lineHeight), FMarkColor);

    g.setFont(FLabelFont);
    g.setPen(FLabelColor);
    const QFontMetrics fm(FLabelFont);
    for (const TPlayBarGeometry::TLabel &label : geo.LabelRects(fm, FLabelList))
        g.drawText(label.Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FLabelList[label.Index]);
}

void TMyPlayControlBar::mousePressEvent(QMouseEvent *e)
{
    QWidget::mousePressEvent(e);
    const TPlayBarGeometry geo = Geometry();
    const QPoint p = e->position().toPoint();
    if (!geo.ClickArea().contains(p))
        return;
    // PosAt has already clamped the value. PosChange follows even when the position is unchanged.
    FPos = geo.PosAt(p.x());
    update();
    emit PosChange();
}
