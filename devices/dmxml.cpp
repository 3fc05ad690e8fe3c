/*
 * Turns XML bytes or a file into a QDomDocument, or raises an EConvertError that starts with the
 * source's name. ReadXmlFile applies the size cap and hands the bytes to ParseXmlBytes, which
 * scans them first and builds the DOM only when the scan reports no fault.
 */
#include "dmxml.h"

#include "utils.h"
#include "xmlfilebytes.h"

#include <QFile>

QDomDocument ParseXmlBytes(const QByteArray &bytes, const QString &what)
{
    // A first pass refuses a DTD before the DOM would act on it, and a
    // nesting deeper than our files have before the DOM would build it.
    const TXmlScanResult scan = ScanXmlElements(bytes);
    switch (scan.Fault) {
    case TXmlScanResult::None:
    case TXmlScanResult::Refused:  // no handler refuses
        break;
    case TXmlScanResult::DocType:
        throw EConvertError(what.toStdString() + ": a document type declaration is not accepted");
    case TXmlScanResult::TooDeep:
        // A type of its own, derived from EConvertError, so a caller can tell excessive nesting
        // from other faults or catch both together.
        throw EXmlNestingError(QStringLiteral("%1: elements nested deeper than %2 levels (line %3)")
                                   .arg(what)
                                   .arg(kMaxXmlNesting)
                                   .arg(scan.Line)
                                   .toStdString());
    case TXmlScanResult::Malformed:
        throw EConvertError(QStringLiteral("%1: %2 (line %3, column %4)")
                                .arg(what, scan.Message)
                                .arg(scan.Line)
                                .arg(scan.Column)
                                .toStdString());
    }
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    // The DOM parser may still refuse what the scan let through, so its message and position are
    // reported in the same form.
    if (!doc.setContent(bytes, &message, &line, &column))
        throw EConvertError(QStringLiteral("%1: %2 (line %3, column %4)")
                                .arg(what, message)
                                .arg(line)
                                .arg(column)
                                .toStdString());
    return doc;
}

QDomDocument ReadXmlFile(const QString &fileName, qint64 maxBytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EConvertError(QStringLiteral("%1: %2").arg(fileName, file.errorString()).toStdString());
    if (file.size() > maxBytes)
        throw EConvertError(
            QStringLiteral("%1: the file is larger than %2 bytes").arg(fileName).arg(maxBytes).toStdString());
    // The read is bounded too, so a file that grows after the size check cannot fill the memory.
    return ParseXmlBytes(file.read(maxBytes + 1), fileName);
}
