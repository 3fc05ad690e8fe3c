#pragma once
// The two gradient routines of the thin scroll bar and the caption panel.
// Rectangles are Qt rectangles: a band covers rect.left() .. rect.right().

#include <QColor>
#include <QRect>
#include <vector>

class QPainter;

struct TGradientBand {
    QRect Rect;
    QColor Color;
};

// The bands DrawGradient paints: `steps` (clipped to 1 .. 32) bands side by
// side when `horizontal`, else stacked. Band i has the colour from +
// i * (to - from) / steps per channel, rounded, starts at the edge plus i * s
// (s = extent / steps, rounded) and is trunc(s) + 1 pixels long, never past
// the far edge. An empty rectangle gives no bands.
std::vector<TGradientBand> GradientBands(const QColor &from, const QColor &to, bool horizontal,
                                         const QRect &rect, int steps);
void DrawGradient(QPainter &g, const QColor &from, const QColor &to, bool horizontal, const QRect &rect,
                  int steps);

// With `mirrorColor` invalid: one gradient color -> toColor over the whole
// rectangle, horizontal when direction is 0. Otherwise the rectangle is
// halved (side by side when direction is 1, else stacked): color -> toColor
// in the first half, mirrorColor -> mirrorToColor in the second, each running
// horizontally when direction is 1; 32 steps. Nothing when !enabled or
// `color` is invalid; then the outline in `frameColor` when that is valid.
void DrawMirrorGradient(QPainter &g, const QRect &rect, const QColor &color, bool enabled,
                        const QColor &frameColor, int direction, const QColor &mirrorToColor,
                        const QColor &mirrorColor, const QColor &toColor);

// An outline `width` pixels wide along the inside of `rect`.
void DrawOutline(QPainter &g, const QRect &rect, const QColor &color, int width = 1);
