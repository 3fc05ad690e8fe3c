#pragma once
// Text drawing shared by the display controls: always plain text (never
// rich text), one elided line or word-wrapped lines whose last visible line
// ends in an ellipsis when the text does not fit. CR LF and LF start a new
// line in wrapped text.

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QFontMetrics;
class QPainter;

// One line, vertically centred in `rect`, cut with "..." at its end.
// `horizontal` is Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
void DrawElidedLine(QPainter &g, const QRect &rect, const QString &text, int horizontal = 0x0001);

// The lines `text` breaks into at `width` pixels (at least one line).
QStringList WrapTextLines(const QFontMetrics &fm, const QString &text, int width);
// The size the wrapped text needs at `width` pixels: widest line by lines.
QSize WrappedTextSize(const QFontMetrics &fm, const QString &text, int width);

// Word-wrapped text in `rect`; the lines that fit are drawn from `top` (or
// vertically centred when `vcenter`), the last of them elided when more
// text follows.
void DrawWrappedText(QPainter &g, const QRect &rect, const QString &text, int horizontal, bool vcenter);
