#pragma once
// The fonts of the console's windows. Nothing is installed at run time: the
// clock displays use the seven-segment family of the Debian package
// fonts-dseg, and DejaVu Sans (fonts-dejavu) stands in wherever a window
// names Tahoma. Families are looked up through fontconfig (QFontDatabase);
// a missing one falls back to the platform's general or fixed-pitch font.

#include <QFont>
#include <QString>
#include <QStringList>

inline const QString &WardrunClockFamily()
{
    static const QString family = QStringLiteral("DSEG7 Classic");
    return family;
}

// The family to use for a requested one, given the families installed:
// "Tahoma" becomes DejaVu Sans, the clock families ("DS-Digital" and its
// styles) the seven-segment family, else DejaVu Sans Mono; any other family
// is itself when installed. Empty when nothing fits (the caller takes the
// platform's font).
QString ResolveFontFamily(const QString &requested, const QStringList &installed);

// The same against this machine's fonts, with the platform's font as the
// last resort. Needs the GUI application (without one it answers the first
// choice unchecked).
QString WardrunFontFamily(const QString &requested);
// The clock displays' font (regular, bold, italic, bold italic).
QFont WardrunClockFont(int pointSize, bool bold = false, bool italic = false);
// The text font of the windows that name Tahoma.
QFont WardrunTextFont(int pointSize, bool bold = false);

// True when the clock family is installed; otherwise a warning names the
// package that brings it.
bool CheckDigitalFonts();
