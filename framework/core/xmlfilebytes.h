#pragma once
// The suite's XML files (card files, project files) as the older programs
// write them: UTF-16 LE with its byte-order mark, CR LF line ends, the
// declaration first; and the one guarded pass that reads such a file from
// outside.

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

// How deep the readers of these files let elements nest. The files' own
// structure is a few levels deep (a project file: root, project, node,
// group, device, extended monitor); anything deeper is no such file, and
// is refused before anything is built of it: a parser's work and a tree's
// teardown grow with the depth, and a few megabytes of nested elements
// would keep a program busy for minutes or exhaust its stack.
inline constexpr int kMaxXmlNesting = 32;

// What a guarded pass over a document found.
struct TXmlScanResult {
    enum TFault {
        None,
        DocType,    // a document type declaration: refused before anything of it could define an entity
        TooDeep,    // elements nested deeper than kMaxXmlNesting
        Refused,    // the element handler said no
        Malformed,  // the parser's own error, in Message
    };
    TFault Fault = None;
    QString Message;
    // Where the pass stopped.
    qint64 Line = 0;
    qint64 Column = 0;
    bool Ok() const { return Fault == None; }
};
// Each start element with its depth (the root 1); false ends the pass as
// Refused.
using TXmlStartHandler = std::function<bool(const QXmlStreamReader &reader, int depth)>;
// Reads a document element by element (the encoding from the byte-order
// mark, else from the declaration), refusing a document type declaration
// and a nesting deeper than kMaxXmlNesting before the handler, or anything
// else, meets them.
TXmlScanResult ScanXmlElements(const QByteArray &bytes, const TXmlStartHandler &onStart = {});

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
