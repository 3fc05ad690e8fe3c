/*
 * Paints gradients as series of solid bands, and outlines as four filled strips. GradientBands
 * only computes rectangles and colours; DrawGradient fills them in order, and DrawMirrorGradient
 * combines one or two gradients with an optional outline. All painting goes through fillRect, so
 * the painter's pen and brush stay as they were.
 */
#include "gradient.h"

#include <QPainter>
#include <cmath>

std::vector<TGradientBand> GradientBands(const QColor &from, const QColor &to, bool horizontal,
                                         const QRect &rect, int steps)
{
    std::vector<TGradientBand> bands;
    if (rect.width() <= 0 || rect.height() <= 0)
        return bands;
    steps = qBound(1, steps, 32);
    const QColor a = from.toRgb(), b = to.toRgb();
    const int extent = horizontal ? rect.width() : rect.height();
    const int edge = horizontal ? rect.left() : rect.top();
    const int farEdge = edge + extent;  // one past the last pixel
    const double s = double(extent) / steps;
    // Dividing by steps makes band 0 exactly `from`, while the last band stays one step short of
    // `to`: 0 to 255 in 32 steps ends at 247.
    const auto channel = [steps](int x, int y, int i) {
        return int(std::lround(x + double(i) * (y - x) / steps));
    };
    for (int i = 0; i < steps; ++i) {
        const int start = edge + int(std::lround(i * s));
        // The extra pixel closes rounding gaps; where bands overlap, the later one paints over.
        // Extent 10 in 4 steps has s = 2.5, so bands start at 0, 3, 5 and 8 with length 3, the
        // last cut to 2.
        const int end = qMin(start + int(s) + 1, farEdge);
        // With more steps than pixels, a start can round up to the far edge and leave an empty
        // band.
        if (end <= start)
            continue;
        const QColor c(channel(a.red(), b.red(), i), channel(a.green(), b.green(), i),
                       channel(a.blue(), b.blue(), i));
        const QRect r = horizontal ? QRect(start, rect.top(), end - start, rect.height())
                                   : QRect(rect.left(), start, rect.width(), end - start);
        bands.push_back({r, c});
    }
    return bands;
}

void DrawGradient(QPainter &g, const QColor &from, const QColor &to, bool horizontal, const QRect &rect,
                  int steps)
{
    for (const TGradientBand &band : GradientBands(from, to, horizontal, rect, steps))
        g.fillRect(band.Rect, band.Color);
}

void DrawMirrorGradient(QPainter &g, const QRect &rect, const QColor &color, bool enabled,
                        const QColor &frameColor, int direction, const QColor &mirrorToColor,
                        const QColor &mirrorColor, const QColor &toColor)
{
    if (enabled && color.isValid()) {
        if (!mirrorColor.isValid()) {
            DrawGradient(g, color, toColor, direction == 0, rect, 32);
        } else if (direction == 1) {
            // The second half takes the rest, so an odd width is covered: 101 splits into 50 and
            // 51.
            const int half = rect.width() / 2;
            DrawGradient(g, color, toColor, true, QRect(rect.left(), rect.top(), half, rect.height()), 32);
            DrawGradient(g, mirrorColor, mirrorToColor, true,
                         QRect(rect.left() + half, rect.top(), rect.width() - half, rect.height()), 32);
        } else {
            const int half = rect.height() / 2;
            DrawGradient(g, color, toColor, false, QRect(rect.left(), rect.top(), rect.width(), half), 32);
            DrawGradient(g, mirrorColor, mirrorToColor, false,
                         QRect(rect.left(), rect.top() + half, rect.width(), rect.height() - half), 32);
        }
    }
    if (frameColor.isValid())
        DrawOutline(g, rect, frameColor);
}

void DrawOutline(QPainter &g, const QRect &rect, const QColor &color, int width)
{
    if (rect.width() <= 0 || rect.height() <= 0 || width <= 0)
        return;
    // Keeps the strips inside a rectangle thinner than the outline.
    const int w = qMin(width, qMin(rect.width(), rect.height()));
    g.fillRect(QRect(rect.left(), rect.top(), rect.width(), w), color);
    // bottom() is the last row itself, hence the + 1: rows 0 to 19 with w = 2 start the strip at
    // 18.
    g.fillRect(QRect(rect.left(), rect.bottom() - w + 1, rect.width(), w), color);
    g.fillRect(QRect(rect.left(), rect.top(), w, rect.height()), color);
    g.fillRect(QRect(rect.right() - w + 1, rect.top(), w, rect.height()), color);
}
