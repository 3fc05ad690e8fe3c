#pragma once
// Drawing routines of the owner-drawn console windows and the tip window:
// shadowed, outlined text and rounded rectangles, on QPainter.

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QString>

class QPainter;

// Horizontal codes: 0 left, 1 right, 2 centre. Vertical codes: 0 top,
// 1 centre, 2 bottom. The point (x, y) is where the text is anchored.
enum { sdAlignLeft = 0, sdAlignRight = 1, sdAlignHCenter = 2 };
enum { sdAlignTop = 0, sdAlignVCenter = 1, sdAlignBottom = 2 };

// Bold text in the named family at a pixel size, drawn as a shadow at
// (x + 2, y + 2), a one-pixel outline at the eight neighbours and the face
// at (x, y). `reserved` is accepted for the callers' sake and not used.
void DrawShadowString(QPainter &g, const QString &text, const QString &fontName, int fontSize, int x, int y,
                      const QColor &faceColor, const QColor &outlineColor, const QColor &shadowColor,
                      int reserved, int hAlign, int vAlign);

// Four quarter arcs of a 2R x 2R ellipse joined by the four edges, odd-even
// fill, as one closed figure.
QPainterPath CreateRoundRectPath(int left, int top, int width, int height, int radius);
void DrawRoundRect(QPainter &g, int left, int top, int width, int height, int radius, const QColor &color,
                   int penWidth);

// The 13 x 13 caption-button pictures, drawn here rather than shipped.
enum class TSkinGlyph { Close, Min, Max, Restore };
enum class TSkinFace { Up, Hot, Down };
QPixmap SkinButtonPicture(TSkinGlyph glyph, TSkinFace face);
