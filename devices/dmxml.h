#pragma once
// XML files of the device-management layer (the parameter text file, the
// project file): read whole under a size cap, encoding from the byte-order
// mark or the declaration, and refused when they carry a document type
// declaration (no entity definitions from outside input) or nest their
// elements deeper than kMaxXmlNesting (xmlfilebytes.h).

#include "utils.h"

#include <QDomDocument>
#include <QString>

inline constexpr qint64 kMaxXmlFileBytes = 32 * 1024 * 1024;

// Elements nested deeper than a file of ours can have.
class EXmlNestingError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

// Raises EConvertError (utils.h) with the reason: unreadable, too large,
// a DTD, too deep (EXmlNestingError), or the parser's message with line
// and column.
QDomDocument ReadXmlFile(const QString &fileName, qint64 maxBytes = kMaxXmlFileBytes);
QDomDocument ParseXmlBytes(const QByteArray &bytes, const QString &what);
