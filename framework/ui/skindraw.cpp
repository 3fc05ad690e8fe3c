/*
 * Paints the skin's graphics: outlined text with a shadow, rounded outlines and small
 * caption-button pictures. The two routines that draw on a caller's painter save its state first
 * and restore it at the end, so pen, font and brush do not leak out. The button pictures are built
 * pixel by pixel in an image, from fill and frame to glyph, and nothing is kept between calls.
 */
#include "skindraw.h"

#include <QImage>
#include <QPainter>

static Qt::Alignment HorizontalFlag(int code)
{
    switch (code) {
    case sdAlignRight:
        return Qt::AlignRight;
    case sdAlignHCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

static Qt::Alignment VerticalFlag(int code)
{
    switch (code) {
    case sdAlignVCenter:
        return Qt::AlignVCenter;
    case sdAlignBottom:
        return Qt::AlignBottom;
    default:
        return Qt::AlignTop;
    }
}

void DrawShadowString(QPainter &g, const QString &text, const QString &fontName, int fontSize, int x, int y,
                      const QColor &faceColor, const QColor &outlineColor, const QColor &shadowColor,
                      int /*reserved*/, int hAlign, int vAlign)
{
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font(fontName);
    // QFont takes only pixel sizes above 0, so a zero or negative size becomes 1.
    font.setPixelSize(fontSize > 0 ? fontSize : 1);
    font.setBold(true);
    g.setFont(font);
    // Without TextDontClip the zero-sized rectangle used below would clip the text away.
    const int flags = int(HorizontalFlag(hAlign) | VerticalFlag(vAlign)) | Qt::TextDontClip;

    auto drawAt = [&](int px, int py, QColor c) {
        c.setAlpha(255);
        g.setPen(c);
        // A rectangle of size 0 at the point: the alignment places the text
        // relative to the point itself.
        g.drawText(QRectF(px, py, 0, 0), flags, text);
    };
    // Later copies cover earlier ones, so the order is shadow, outline, face; an outline drawn
    // last would paint over the face.
    drawAt(x + 2, y + 2, shadowColor);
    static const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (const auto &o : offsets)
        drawAt(x + o[0], y + o[1], outlineColor);
    drawAt(x, y, faceColor);
    g.restore();
}

// Goes clockwise from the left end of the top-left arc. For left 0, top 0, width 100, height 40
// and radius 8 the first arc runs from (0, 8) to (8, 0), the top edge goes on to (92, 0) and the
// next arc ends at (100, 8).
QPainterPath CreateRoundRectPath(int left, int top, int width, int height, int radius)
{
    // The angles below are those of a y-down drawing surface, clockwise;
    // QPainterPath counts counter-clockwise, hence the negated angles.
    const qreal L = left, T = top, W = width, H = height, R = radius, D = 2.0 * radius;
    QPainterPath path;
    bool first = true;
    auto arc = [&](qreal ax, qreal ay, qreal start, qreal sweep) {
        const QRectF r(ax, ay, D, D);
        // Only the first arc moves to its start; without that the path would begin with a line
        // from (0, 0). The later arcs continue from the edge before them.
        if (first)
            path.arcMoveTo(r, -start);
        first = false;
        path.arcTo(r, -start, -sweep);
    };
    arc(L, T, 180, 90);
    path.lineTo(L + W - R, T);
    arc(L + W - D, T, 270, 90);
    path.lineTo(L + W, T + H - R);
    arc(L + W - D, T + H - D, 360, 90);
    path.lineTo(L + R, T + H);
    arc(L, T + H - D, 90, 90);
    path.lineTo(L, T + R);
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// The pen is centred on the path, so half of penWidth falls outside the given rectangle. Smoothing
// is left to the caller's render hints.
void DrawRoundRect(QPainter &g, int left, int top, int width, int height, int radius, const QColor &color,
                   int penWidth)
{
    const QPainterPath path = CreateRoundRectPath(left, top, width, height, radius);
    QColor c = color;
    c.setAlpha(255);
    g.save();
    g.setPen(QPen(c, penWidth));
    g.setBrush(Qt::NoBrush);
    g.drawPath(path);
    g.restore();
}

QPixmap SkinButtonPicture(TSkinGlyph glyph, TSkinFace face)
{
    const QRgb frame = qRgb(0x37, 0x37, 0x37);
    const QRgb corner = qRgb(0x42, 0x42, 0x42);
    const QRgb fill = face == TSkinFace::Up ? qRgb(0x4B, 0x4B, 0x4B) : qRgb(0x41, 0x41, 0x41);
    const QRgb mark = face == TSkinFace::Up    ? qRgb(0xC4, 0xC4, 0xC4)
                      : face == TSkinFace::Hot ? qRgb(0x76, 0xC7, 0xFF)
                                               : qRgb(0x00, 0x96, 0xF5);
    QImage img(13, 13, QImage::Format_RGB32);
    img.fill(fill);
    for (int i = 0; i < 13; ++i) {
        img.setPixel(i, 0, frame);
        img.setPixel(i, 12, frame);
        img.setPixel(0, i, frame);
        img.setPixel(12, i, frame);
    }
    // Comes after the frame loop, which paints the corners too and would overwrite this colour.
    for (auto [cx, cy] : {std::pair{0, 0}, {12, 0}, {0, 12}, {12, 12}})
        img.setPixel(cx, cy, corner);
    if (face == TSkinFace::Down) {
        // The pressed face sinks in: a darker inner edge at the top and sides.
        for (int i = 1; i < 12; ++i)
            img.setPixel(i, 1, qRgb(0x3C, 0x3C, 0x3C));
        for (int i = 2; i < 12; ++i) {
            img.setPixel(1, i, qRgb(0x3E, 0x3E, 0x3E));
            img.setPixel(11, i, qRgb(0x3F, 0x3F, 0x3F));
        }
    }
    // The glyph lives in a 7 x 7 area whose top-left pixel is (3, 3).
    auto dot = [&](int gx, int gy, QRgb c) { img.setPixel(3 + gx, 3 + gy, c); };
    // Outline from (x0, y0) to (x1, y1), both included, with topRows rows at the top. For Max,
    // box(0, 0, 6, 6, 2) fills glyph rows 0, 1 and 6 and columns 0 and 6, within image pixels 3 to
    // 9.
    auto box = [&](int x0, int y0, int x1, int y1, int topRows) {
        for (int gx = x0; gx <= x1; ++gx) {
            for (int r = 0; r < topRows; ++r)
                dot(gx, y0 + r, mark);
            dot(gx, y1, mark);
        }
        for (int gy = y0; gy <= y1; ++gy) {
            dot(x0, gy, mark);
            dot(x1, gy, mark);
        }
    };
    switch (glyph) {
    case TSkinGlyph::Close:
        for (int i = 0; i < 7; ++i) {
            dot(i, i, mark);
            dot(6 - i, i, mark);
        }
        break;
    case TSkinGlyph::Min:
        for (int gx = 0; gx < 7; ++gx) {
            dot(gx, 5, mark);
            dot(gx, 6, mark);
        }
        break;
    case TSkinGlyph::Max:
        box(0, 0, 6, 6, 2);
        break;
    case TSkinGlyph::Restore:
        // The back box goes first: its left column and bottom row cross the inside of the front
        // box, where the fill below wipes them out at columns 1 to 3, rows 3 to 5.
        box(2, 0, 6, 4, 1);
        for (int gx = 1; gx < 4; ++gx)  // the front box hides the back one
            for (int gy = 3; gy < 6; ++gy)
                dot(gx, gy, fill);
        box(0, 2, 4, 6, 1);
        break;
    }
    return QPixmap::fromImage(img);
}
