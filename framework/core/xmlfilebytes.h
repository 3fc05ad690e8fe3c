#pragma once
// The suite's XML files (card files, project files) as the older programs
// write them: UTF-16 LE with its byte-order mark, CR LF line ends, the
// declaration first.

#include <QByteArray>
#include <QString>
#include <QXmlStreamWriter>

// How deep the readers of these files let elements nest. The files' own
// structure is a few levels deep (a project file: root, project, node,
// group, device, extended monitor); anything deeper is no such file, and
// is refused before anything is built of it: a parser's work and a tree's
// teardown grow with the depth, and a few megabytes of nested elements
// would keep a program busy for minutes or exhaust its stack.
inline constexpr int kMaxXmlNesting = 32;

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
