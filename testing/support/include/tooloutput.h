#pragma once
// What a command-line tool prints, for tests that read their files back
// with one (pdftotext for a PDF, unzip for a workbook).
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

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

// One cell of a worksheet: its text and whether it is a number cell.
struct TXlsxCell {
    QString Text;
    bool Number = false;
};
using TXlsxSheet = QMap<QString, TXlsxCell>;  // "A1" -> cell

// The first worksheet of an .xlsx workbook, read back through unzip.
inline TXlsxSheet ReadXlsx(const QString &file)
{
    QStringList shared;
    QXmlStreamReader ss(RunTool(QStringLiteral("unzip"),
                                {QStringLiteral("-p"), file, QStringLiteral("xl/sharedStrings.xml")}));
    while (!ss.atEnd())
        if (ss.readNext() == QXmlStreamReader::StartElement && ss.name() == QLatin1String("t"))
            shared << ss.readElementText();
    TXlsxSheet out;
    QXmlStreamReader x(RunTool(QStringLiteral("unzip"),
                               {QStringLiteral("-p"), file, QStringLiteral("xl/worksheets/sheet1.xml")}));
    QString ref, type;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("c")) {
            ref = x.attributes().value(QLatin1String("r")).toString();
            type = x.attributes().value(QLatin1String("t")).toString();
        } else if (x.name() == QLatin1String("v")) {
            const QString v = x.readElementText();
            if (type == QLatin1String("s"))
                out[ref] = {shared.value(v.toInt()), false};
            else
                out[ref] = {v, type.isEmpty() || type == QLatin1String("n")};
        }
    }
    return out;
}
