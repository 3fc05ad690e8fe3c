#pragma once
// The suite's XML files (card files, project files) as the older programs
// write them: UTF-16 LE with its byte-order mark, CR LF line ends, the
// declaration first.

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

// The bytes of a document that a QXmlStreamWriter wrote into `text` (which
// opens with a line break before the declaration when auto-formatting).
QByteArray XmlFileBytes(QString text);

// A document of such a file being written: indented by two, the
// declaration already in; Bytes() once the document is ended.
struct TXmlFileWriter {
    TXmlFileWriter();
    QByteArray Bytes() const { return XmlFileBytes(Text); }

    QString Text;
    QXmlStreamWriter Writer{&Text};
};
