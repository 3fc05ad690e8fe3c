/*
 * Makes one pass from left to right, with a separate counter for names and for numbers.
 */
#include "placeholders.h"

QString FillPlaceholders(QString text, const QStringList &texts, const QList<qint64> &numbers)
{
    qsizetype nextText = 0, nextNumber = 0;
    for (qsizetype at = text.indexOf(QLatin1Char('%')); at >= 0 && at + 1 < text.size();
         at = text.indexOf(QLatin1Char('%'), at)) {
        const QChar kind = text[at + 1];
        QString value;
        if (kind == QLatin1Char('s') && nextText < texts.size())
            value = texts[nextText++];
        else if (kind == QLatin1Char('d') && nextNumber < numbers.size())
            value = QString::number(numbers[nextNumber++]);
        else {
            ++at;
            continue;
        }
        text.replace(at, 2, value);
        // Goes on behind the inserted value: "%d %s" with "a%d" and 5, 6 gives "5 a%d", and 6
        // stays unused.
        at += value.size();
    }
    return text;
}
