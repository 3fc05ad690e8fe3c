#include "xmlfilebytes.h"

#include <QStringEncoder>

QByteArray XmlFileBytes(QString text)
{
    if (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

TXmlFileWriter::TXmlFileWriter()
{
    Writer.setAutoFormatting(true);
    Writer.setAutoFormattingIndent(2);
    Writer.writeProcessingInstruction(QStringLiteral("xml"),
                                      QStringLiteral("version=\"1.0\" encoding=\"Unicode\""));
}
