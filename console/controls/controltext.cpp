/*
 * Draws plain text into a rectangle, either as one elided line or as word-wrapped lines.
 * WrapTextLines serves both measuring and drawing, so WrappedTextSize and DrawWrappedText break a
 * text at the same places when font metrics and width agree. Line ends are normalised first, to
 * spaces for the single line and to paragraph breaks for wrapped text.
 */
#include "controltext.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
QString OneLine(QString s)
{
    // The pair goes first, or CR LF would become two spaces.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

// Greedy word wrap of one paragraph; a word wider than the line is broken
// where it no longer fits.
void WrapParagraph(const QFontMetrics &fm, const QString &paragraph, int width, QStringList &lines)
{
    QString line;
    const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A blank paragraph still yields one empty line, so it keeps its height in the text.
    if (words.isEmpty()) {
        lines << QString();
        return;
    }
    for (QString word : words) {
        const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (fm.horizontalAdvance(joined) <= width) {
            line = joined;
            continue;
        }
        if (!line.isEmpty()) {
            lines << line;
            line.clear();
        }
        while (fm.horizontalAdvance(word) > width && word.size() > 1) {
            // Drops one character at a time until the prefix fits. n stops at 1, so each pass
            // consumes something and the loop ends even when the width is less than one glyph.
            int n = word.size() - 1;
            while (n > 1 && fm.horizontalAdvance(word.left(n)) > width)
                --n;
            lines << word.left(n);
            word = word.mid(n);
        }
        line = word;
    }
    lines << line;
}
}  // namespace

void DrawElidedLine(QPainter &g, const QRect &rect, const QString &text, int horizontal)
{
    if (rect.width() <= 0 || rect.height() <= 0 || text.isEmpty())
        return;
    const QString shown = g.fontMetrics().elidedText(OneLine(text), Qt::ElideRight, rect.width());
    g.drawText(rect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QStringList WrapTextLines(const QFontMetrics &fm, const QString &text, int width)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines;
    for (const QString &paragraph : t.split(QLatin1Char('\n')))
        WrapParagraph(fm, paragraph, qMax(1, width), lines);
    return lines;
}

QSize WrappedTextSize(const QFontMetrics &fm, const QString &text, int width)
{
    const QStringList lines = WrapTextLines(fm, text, width);
    int w = 0;
    for (const QString &line : lines)
        w = qMax(w, fm.horizontalAdvance(line));
    return QSize(w, int(lines.size()) * fm.lineSpacing());
}

void DrawWrappedText(QPainter &g, const QRect &rect, const QString &text, int horizontal, bool vcenter)
{
    if (rect.width() <= 0 || rect.height() <= 0 || text.isEmpty())
        return;
    const QFontMetrics fm = g.fontMetrics();
    const QStringList lines = WrapTextLines(fm, text, rect.width());
    const int spacing = qMax(1, fm.lineSpacing());
    // With 5 lines at spacing 15, a height of 40 gives 2 lines; a height of 10 still gives 1.
    const int fit = qMax(1, qMin(int(lines.size()), rect.height() / spacing));
    const int used = fit * spacing;
    int y = rect.top();
    if (vcenter && used < rect.height())
        y += (rect.height() - used) / 2;
    for (int i = 0; i < fit; ++i) {
        QString shown = lines[i];
        // All remaining lines are joined, because line i alone normally fits the width and would
        // get no ellipsis.
        if (i == fit - 1 && fit < lines.size())
            shown = fm.elidedText(lines.mid(i).join(QLatin1Char(' ')), Qt::ElideRight, rect.width());
        g.drawText(QRect(rect.left(), y, rect.width(), spacing),
                   horizontal | Qt::AlignTop | Qt::TextSingleLine, shown);
        y += spacing;
    }
}
