#pragma once
// Messages of the data layer, by their language keys (the DB_ texts of the
// framework string table). Code reads a text through DBText(DB_Key) at the
// moment it shows it, so a language reload is seen at once.

#include "framework_strings.h"

#include <QString>

#define DBText(key) (key)

// A message with "%s" filled by one argument (a field's display label).
inline QString DBFormat(const QString &text, const QString &arg)
{
    QString out = text;
    const int at = out.indexOf(QLatin1String("%s"));
    if (at >= 0)
        out.replace(at, 2, arg);
    return out;
}
