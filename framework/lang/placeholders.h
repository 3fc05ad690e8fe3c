#pragma once
// The places of a language text: "%s" for a name, "%d" for a number, as
// the texts of the tables and of the language files write them.

#include <QList>
#include <QString>
#include <QStringList>

// The text with its places filled: each "%s" takes the next of texts and
// each "%d" the next of numbers, in the order the places stand (a
// translation may put a number before a name); a place with no value left,
// and what the values bring, stay as they are.
QString FillPlaceholders(QString text, const QStringList &texts, const QList<qint64> &numbers = {});
