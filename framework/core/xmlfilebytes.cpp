/*
 * Converts between the suite's XML documents and their bytes. TXmlFileWriter builds a document in
 * its Text, and XmlFileBytes turns that text into the file form. ScanXmlElements goes the other
 * way: it parses bytes once, stops at the first thing it refuses and reports the reason and
 * position in a TXmlScanResult.
 */
#include "xmlfilebytes.h"

#include <QStringEncoder>

QByteArray XmlFileBytes(QString text)
{
    if (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    // Expects bare LF line ends; a text already holding CR LF would come out with CR CR LF.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

TXmlScanResult ScanXmlElements(const QByteArray &bytes, const TXmlStartHandler &onStart)
{
    QXmlStreamReader x(bytes);
    TXmlScanResult r;
    auto stop = [&x, &r](TXmlScanResult::TFault fault) {
        r.Fault = fault;
        r.Line = x.lineNumber();
        r.Column = x.columnNumber();
        return r;
    };
    int depth = 0;
    while (!x.atEnd()) {
        switch (x.readNext()) {
        case QXmlStreamReader::DTD:
            return stop(TXmlScanResult::DocType);
        case QXmlStreamReader::StartElement:
            // The root counts as 1, so an element at depth 32 still reaches the handler and one at
            // 33 ends the pass before it.
            if (++depth > kMaxXmlNesting)
                return stop(TXmlScanResult::TooDeep);
            if (onStart && !onStart(x, depth))
                return stop(TXmlScanResult::Refused);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // A parse error also makes atEnd() true, so truncated or broken input leaves the loop and is
    // told from a clean end only here.
    if (x.hasError()) {
        r.Message = x.errorString();
        return stop(TXmlScanResult::Malformed);
    }
    return r;
}

TXmlFileWriter::TXmlFileWriter()
{
    Writer.setAutoFormatting(true);
    Writer.setAutoFormattingIndent(2);
    // Written as a processing instruction because writeStartDocument would choose the
    // declaration's text itself.
    Writer.writeProcessingInstruction(QStringLiteral("xml"),
                                      QStringLiteral("version=\"1.0\" encoding=\"Unicode\""));
}
