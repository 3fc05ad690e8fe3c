#pragma once
// Text files of the program folder (language files, Quorvin.ini): the
// encoding is told by a byte-order mark (UTF-8, UTF-16 LE or BE); a file
// without one is in the ANSI code page of its language, converted through
// iconv. Lines end in CR LF, CR or LF.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Utf8 is UTF-8 without a mark (only "Quorvin.ini" reads it; a language
// file without a mark is always ANSI).
enum class TTextEncoding { Ansi, Utf8Bom, Utf8, Utf16LE, Utf16BE };

struct TDecodedText {
    QString Text;
    TTextEncoding Encoding = TTextEncoding::Ansi;
};

// Bytes the charset cannot convert become U+FFFD; an iconv charset that does
// not exist reads as Latin-1.
QString AnsiToUnicode(const QByteArray &bytes, const QByteArray &charset);
// Characters the charset cannot hold become '?'.
QByteArray UnicodeToAnsi(const QString &text, const QByteArray &charset);

TDecodedText DecodeTextBytes(const QByteArray &bytes, const QByteArray &ansiCharset);
// The bytes of a file in that encoding, with its byte-order mark.
QByteArray EncodeTextBytes(const QString &text, TTextEncoding encoding, const QByteArray &ansiCharset);

// The lines of a text; a final line break does not start another line.
// lineBreak, when given, receives the first break found (CR LF when none).
QStringList SplitTextLines(const QString &text, QString *lineBreak = nullptr);
