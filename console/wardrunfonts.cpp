/*
 * Maps the font family a window asks for to one that can be used on this machine. A request
 * becomes a short list of candidates in order of preference, which is matched against the
 * installed families, and the platform's font is taken when none fits. The font builders and the
 * start-up check share the clock family name, and the font database is queried only when a GUI
 * application exists.
 */
#include "wardrunfonts.h"

#include "consolelog.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace {

const QString kTextFamily = QStringLiteral("DejaVu Sans");
const QString kFixedFamily = QStringLiteral("DejaVu Sans Mono");

bool IsClockFamily(const QString &family)
{
    // The prefix test also takes in styled names such as "DS-Digital Bold", while the
    // seven-segment family must match in full.
    return family.startsWith(QLatin1String("DS-Digital"), Qt::CaseInsensitive) ||
           family.compare(WardrunClockFamily(), Qt::CaseInsensitive) == 0;
}

QStringList Candidates(const QString &requested)
{
    // Tahoma itself is not a candidate, so DejaVu Sans is used even where Tahoma is installed.
    if (requested.compare(QLatin1String("Tahoma"), Qt::CaseInsensitive) == 0)
        return {kTextFamily};
    if (IsClockFamily(requested))
        return {WardrunClockFamily(), kFixedFamily};
    return {requested, kTextFamily};
}

bool HaveGui()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

QString ResolveFontFamily(const QString &requested, const QStringList &installed)
{
    // Candidates form the outer loop so that preference beats the order of the installed list: for
    // "DS-Digital" with "DejaVu Sans Mono" and "dseg7 classic" installed, the result is "dseg7
    // classic", in the installed spelling.
    for (const QString &c : Candidates(requested))
        for (const QString &f : installed)
            if (f.compare(c, Qt::CaseInsensitive) == 0)
                return f;
    return {};
}

QString WardrunFontFamily(const QString &requested)
{
    if (!HaveGui())
        return Candidates(requested).constFirst();
    const QString family = ResolveFontFamily(requested, QFontDatabase::families());
    if (!family.isEmpty())
        return family;
    // A clock falls back to a fixed-pitch font so that its width does not change with the digits.
    const auto kind = IsClockFamily(requested) ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont;
    return QFontDatabase::systemFont(kind).family();
}

QFont WardrunClockFont(int pointSize, bool bold, bool italic)
{
    QFont font(WardrunFontFamily(WardrunClockFamily()), pointSize, bold ? QFont::Bold : QFont::Normal,
               italic);
    // The hint guides Qt's font matching if the named family cannot be used.
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont WardrunTextFont(int pointSize, bool bold)
{
    QFont font(WardrunFontFamily(QStringLiteral("Tahoma")), pointSize, bold ? QFont::Bold : QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

bool CheckDigitalFonts()
{
    // HaveGui must come first, because the font database needs a QGuiApplication.
    if (HaveGui() && QFontDatabase::families().contains(WardrunClockFamily(), Qt::CaseInsensitive))
        return true;
    qCWarning(lcConsole) << "The clock font" << WardrunClockFamily()
                         << "is not installed (Debian package fonts-dseg); the clocks use a fixed-pitch font";
    return false;
}
