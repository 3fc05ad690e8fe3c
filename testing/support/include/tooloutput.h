#pragma once
// What a command-line tool prints, for tests that read their files back
// with one (pdftotext for a PDF, unzip for a workbook).
#include <QProcess>
#include <QString>
#include <QStringList>

// The tool's standard output; on failure a marker text with its error
// output, which no expectation matches by accident.
inline QString RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A PDF's text in layout order, pages separated by form feeds.
inline QString PdfText(const QString &pdf)
{
    return RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}
